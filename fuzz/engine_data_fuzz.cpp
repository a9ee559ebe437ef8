// Feeds arbitrary bytes to the readers of the engine's data files: the same text stands at once
// for a menu and page file, the layout file, the text table, the art list, the help table and the
// story order, and every reader walks it (menu rows with both flag bytes, page rows, a lookup of
// every key the file names as a layout name and an art name, help and story order). The same bytes
// are also a mod's settings declaration and the saved "mod_settings.txt".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/bdat.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "script/mods.h"
#include "script/pages.h"
#include "scratch.h"
#include "util/core.h"
#include "util/dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const char *p : {"data/menus/m.bdat", "data/menus/help.bdat", "data/layout/intl.bdat", "data/text.bdat",
                          "data/story_order.bdat", "assets/art/intl.bdat"})
        if (!fuzz_put(fuzz_engine_scripts() + "/" + p, data, size)) abort();
    if (!fuzz_put(fuzz_scratch() + "/mods/m/data/settings.bdat", data, size) ||
        !fuzz_put(std::string(tarn_config_dir()) + "mod_settings.txt", data, size))
        abort();
    tarn_modsettings_reset();
    tarn_menu_files_reset();
    tarn_lay_reset();

    static tarn_menu_row rows[TARN_MENU_ROWS];
    static tarn_page_row page[TARN_PAGE_ROWS];
    char title[40], text[96];
    for (uint8_t a = 0; a < 2; a++) {
        const uint8_t flags[2] = {a, static_cast<uint8_t>(1 - a)};
        int n = tarn_script_menu_rows(nullptr, "m", flags, rows, TARN_MENU_ROWS, title);
        (void)n;
        tarn_script_page_rows("m", &a, page, title, sizeof title);
    }
    const tarn_bdat *f = tarn_data_file("layout/intl");
    char section[48], key[48];
    int32_t numbers[8];
    for (int s = 0; s < bdat_sections(f) && s < 32; s++) {
        bdat_section_name(f, s, section, sizeof section);
        for (int k = 0; k < bdat_keys(f, s) && k < 32; k++) {
            bdat_key_name(f, s, k, key, sizeof key);
            std::string name = std::string(section) + "." + key;
            int count = 0;
            tarn_lay(name.c_str(), &count);
            tarn_lay_i(name.c_str(), count);
            tarn_art_entries(key, text, sizeof text, numbers, 8);
            tarn_art_ints(key, numbers, 8);
            tarn_script_help(section, key, text, sizeof text);
        }
    }
    // Every setting the declaration makes: read, set past both ends and folded.
    tarn_bdat *decl = bdat_load((fuzz_scratch() + "/mods/m/data/settings.bdat").c_str(), nullptr, 0);
    for (int s = bdat_section(decl, "setting"); s >= 0; s = bdat_section_next(decl, s, "setting")) {
        char name[32], setting[80];
        if (!bdat_text(decl, s, "name", name, sizeof name)) continue;
        snprintf(setting, sizeof setting, "fuzz_mod.%s", name);
        if (!tarn_modsetting(setting)) continue;
        tarn_modsetting_set(setting, INT32_MIN);
        tarn_modsetting_set(setting, INT32_MAX);
    }
    bdat_free(decl);
    tarn_modsettings_fold(TARN_FNV_BASIS);
    double weights[64], spread, custom;
    tarn_script_story_order(weights, &spread, &custom);
    // The files read are let go before the input ends: an input that ends holding more heap
    // blocks than it started with is run a second time for a leak check.
    tarn_modsettings_reset();
    tarn_menu_files_reset();
    tarn_lay_reset();
    return 0;
}
