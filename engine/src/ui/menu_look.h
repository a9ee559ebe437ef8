// Menu looks: a menu's data files may name a look and a style and give named lists of numbers
// that the list and option-page drawers read instead of their global layout numbers. A list is
// looked up in the menu's own lists, then in the layout key "look_<look>.<list>", then (for
// tarn_look_v) in "list.<list>". Nothing is reported: whatever is missing falls through. Main
// thread only.
#pragma once
#include <cstdint>

enum { TARN_LOOK_LISTS = 24, TARN_LOOK_VALUES = 40 };

struct tarn_look_list {
    char name[16];
    int16_t values[TARN_LOOK_VALUES];
};

struct tarn_menu_look {
    char look[24];
    char style[24];
    int32_t count;
    tarn_look_list lists[TARN_LOOK_LISTS];
};

// Fills the look from the menu's files (its own, then the extensions in order; a later file wins).
void tarn_look_of_menu(tarn_menu_look *look, const char *menu);
// The menu's own list (count 40), else the layout's look list (its count), else null (count 0).
const int16_t *tarn_look_opt(const tarn_menu_look *look, const char *list, int *count);
// tarn_look_opt, else the layout list "list.<list>"; never null.
const int16_t *tarn_look_v(const tarn_menu_look *look, const char *list);
