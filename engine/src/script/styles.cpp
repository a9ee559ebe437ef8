// Row styles.
#include "script/styles.h"

// Constant answers without any state: queries return 0, the gap call leaves its output unwritten,
// and units returns 1.
int tarn_style_ready(const char *) { return 0; }
int tarn_style_gap(const char *, int *) { return 0; }
int tarn_style_units(const char *, int, int, int, int, int, int) { return 1; }
int tarn_style_row(const char *, const tarn_list_draw_row *) { return 0; }
void tarn_style_reset(void) {}
void tarn_style_set_check(int) {}
long tarn_style_calls(void) { return 0; }
