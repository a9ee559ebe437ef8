// Row styles: Lua modules "styles.<name>" that draw the rows of a list screen with the tarn.ui
// functions. Each row's drawing is recorded as operations and replayed while nothing the style
// could see has changed; under the strict data check a replayed row is drawn again and compared.
// Main thread only, inside the list look's draw.
#pragma once

struct tarn_list_draw_row;

int tarn_style_ready(const char *style);
int tarn_style_gap(const char *style, int *out);
int tarn_style_units(const char *style, int span, int dx, int label_w, int label_w1, int value_w, int slide_w);
// 1 when the style drew the row.
int tarn_style_row(const char *style, const tarn_list_draw_row *row);
void tarn_style_reset(void);
// -1 reads TARN_STRICT_DATA on first use, 0 off, 1 on.
void tarn_style_set_check(int check);
// Row-function calls made so far (the cache's misses), for measuring the replay.
long tarn_style_calls(void);
