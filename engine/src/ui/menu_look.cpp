// Menu looks.
#include "ui/menu_look.h"

#include <cstdio>
#include <cstring>

#include "script/bdat.h"
#include "script/layout.h"
#include "script/menus.h"

// Gathers a menu's look name, style and number lists from its files, then answers lookups by list
// name. Files are read in order and a list is replaced whole by a later one with the same name.
// Lookups return pointers into the look itself when it holds the list, so the look must outlive
// them, and otherwise go on to the layout.
void tarn_look_of_menu(tarn_menu_look *look, const char *menu) {
    if (!look) return;
    *look = {};
    if (!menu) return;
    tarn_menu_file_entry files[TARN_MENU_FILE_LIST];
    int n = tarn_menu_files(menu, files);
    for (int i = 0; i < n; i++) {
        const tarn_bdat *f = files[i].file;
        int s = bdat_section(f, "menu");
        if (s < 0) continue;
        uint8_t ok = 1;
        // A file whose condition cannot be evaluated adds nothing.
        if (!tarn_menu_condition(f, s, "visible", nullptr, 0, &ok)) continue;
        bdat_text(f, s, "look", look->look, sizeof look->look);
        bdat_text(f, s, "style", look->style, sizeof look->style);
        int ls = bdat_section(f, "look");
        for (int k = 0; ls >= 0 && k < bdat_keys(f, ls); k++) {
            char name[sizeof look->lists[0].name];
            int64_t values[TARN_LOOK_VALUES];
            if (!bdat_key_name(f, ls, k, name, sizeof name) || !name[0]) continue;
            int got = bdat_key_ints(f, ls, k, values, TARN_LOOK_VALUES);
            if (got <= 0) continue;
            tarn_look_list *list = nullptr;
            for (int j = 0; j < look->count && !list; j++)
                if (strcmp(look->lists[j].name, name) == 0) list = &look->lists[j];
            if (!list) {
                // Skips instead of stopping, because a later key may still replace a list already
                // held.
                if (look->count >= TARN_LOOK_LISTS) continue;
                list = &look->lists[look->count++];
                snprintf(list->name, sizeof list->name, "%s", name);
            }
            // Without this, a list of 2 values replacing one of 5 would keep the last 3 old ones.
            memset(list->values, 0, sizeof list->values);
            for (int v = 0; v < got && v < TARN_LOOK_VALUES; v++) list->values[v] = static_cast<int16_t>(values[v]);
        }
    }
}

const int16_t *tarn_look_opt(const tarn_menu_look *look, const char *list, int *count) {
    if (count) *count = 0;
    if (!look || !list) return nullptr;
    for (int i = 0; i < look->count && i < TARN_LOOK_LISTS; i++)
        if (strcmp(look->lists[i].name, list) == 0) {
            if (count) *count = TARN_LOOK_VALUES;
            return look->lists[i].values;
        }
    if (!look->look[0]) return nullptr;
    char key[64];
    int n = snprintf(key, sizeof key, "look_%s.%s", look->look, list);
    // A key cut short could name a different layout list, so it is not looked up.
    if (n < 0 || n >= static_cast<int>(sizeof key)) return nullptr;
    int got = 0;
    const int16_t *v = tarn_lay_quiet(key, &got);
    if (!v) return nullptr;
    if (count) *count = got;
    return v;
}

const int16_t *tarn_look_v(const tarn_menu_look *look, const char *list) {
    if (const int16_t *v = tarn_look_opt(look, list, nullptr)) return v;
    return tarn_layvf("list.%s", list ? list : "");
}
