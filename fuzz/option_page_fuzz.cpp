// Feeds arbitrary bytes to the option page as a page file of the engine scripts ("menus/p.bdat"),
// also standing as a mod's extension of that page and the mod's settings declaration: the rows are
// read and filtered through tarn_option_page_rows with both unlock flags, the page is opened, and
// every row is stepped both ways, with and without wrapping; the first six rows and the last two
// are also slid to both ends, chosen at their first and last choice and confirmed, each time on
// fresh live settings. Sliding, choosing and every input reload the whole page, so doing them on every row
// made an input's work grow with the square of its rows (a full page ran at some 100 inputs a
// second); a row's kind and place are the input's, so any row can stand among those eight.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frontend/option_page.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "game/mods.h"
#include "game/records.h"
#include "game/rebind.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "script/mods.h"
#include "scratch.h"

namespace {

struct settings_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_put(fuzz_engine_scripts() + "/data/menus/p.bdat", data, size) ||
        !fuzz_put(fuzz_scratch() + "/mods/m/data/menus/extend/p.bdat", data, size) ||
        !fuzz_put(fuzz_scratch() + "/mods/m/data/settings.bdat", data, size))
        abort();
    tarn_modfiles_reset();
    tarn_modsettings_reset();
    tarn_menu_files_reset();

    std::unique_ptr<tarn_settings, settings_deleter> live(tarn_settings_create());
    tarn_settings_set_has_input(live.get(), 1, 1);
    tarn_rebind rebind;
    tarn_rebind_default(&rebind);
    tarn_page_values_set_settings(live.get());
    tarn_page_values_set_rebind(&rebind);
    tarn_mods mods;
    tarn_mods_default(&mods);
    tarn_records records{};

    static tarn_page_row rows[TARN_PAGE_ROWS];
    char title[40];
    tarn_option_ctx ctx{};
    ctx.settings = live.get();
    ctx.live = live.get();
    ctx.rebind = &rebind;
    for (int unlocked = 0; unlocked < 2; unlocked++) tarn_option_page_rows("p", &ctx, unlocked, rows, title, sizeof title);

    static tarn_option_page page;
    if (tarn_option_page_open(&page, "p", &mods, &records)) {
        for (int tab = 0; tab < page.tab_count || tab == 0; tab++) {
            tarn_option_page_tab(&page, tab);
            for (int i = 0; i < page.count && page.open; i++) {
                tarn_page_row row = page.rows[i];
                for (int wrap = 0; wrap < 2; wrap++) {
                    tarn_option_page_step(&page, &row, 1, wrap);
                    tarn_option_page_step(&page, &row, -1, wrap);
                }
                if (i >= 6 && i < page.count - 2) continue;
                tarn_option_page_slide(&page, i, 0);
                tarn_option_page_slide(&page, i, 1000);
                tarn_option_page_choose(&page, i, 0);
                tarn_option_page_choose(&page, i, row.choice_count - 1);
                tarn_option_page_cancel_capture(&page);
                page.cursor = i;
                tarn_option_page_input(&page, TARN_PAGE_RIGHT, nullptr, 0);
                tarn_option_page_input(&page, TARN_PAGE_LEFT, nullptr, 0);
                tarn_option_page_input(&page, TARN_PAGE_CROSS, nullptr, 0);
                // Whatever the row asked or started is answered or ended before the next one.
                if (page.asking) tarn_option_page_answer(&page, 0);
                tarn_option_page_cancel_capture(&page);
                tarn_option_page_follow(&page);
            }
        }
        tarn_option_page_abandon(&page);
    }
    tarn_page_values_set_settings(nullptr);
    tarn_page_values_set_rebind(nullptr);
    // The files read are let go before the input ends: an input that ends holding more heap
    // blocks than it started with is run a second time for a leak check.
    tarn_modfiles_reset();
    tarn_modsettings_reset();
    tarn_menu_files_reset();
    return 0;
}
