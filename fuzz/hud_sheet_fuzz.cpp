// Feeds arbitrary bytes to the battle HUD's art reader as its sheet: the bytes are entry 0 of the
// HUD archive that the art table names, beside the kit's page and palette blocks, on a disc whose
// executable holds the kit's HUD tables. The art is loaded (its banner letters cut from the sheet's
// cells), words are measured with it, and it is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "battle/hud_art.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "scratch.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/mods.h"
#include "writers/console_formats.h"
#include "writers/hud_sheet.h"
#include "writers/psx_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string disc = [] {
        const std::string scripts = fuzz_engine_scripts(), d = fuzz_scratch() + "/hud_disc";
        const char table[] = "[art]\nhud_sheet = HUD.DFS 0\nhud_page = HUD.DFS 1 2 3 4\n";
        tw::psx_exe exe;
        tw::hud_sheet_make({"ROUND", "READY!", "DRAW", "GO!", "WINS!", "YOU LOSE", "GAME OVER", "CONTINUE?"}).poke(exe, 0);
        const int8_t frames[4] = {0, 1, 2, -1};
        tw::hud_poke_stock(exe, frames);
        if (!fuzz_put(scripts + "/assets/art/intl.bdat", table, sizeof table - 1) ||
            !fuzz_put(d + "/QRPE_410.27", exe.image.data(), exe.image.size()))
            std::abort();
        tarn_modfiles_reset();
        tarn_menu_files_reset();
        tarn_lay_reset();
        tarn_region_set(TARN_REGION_PAL);
        return d;
    }();
    static tarn_gfx *gfx = tarn_gfx_create(64, 32);
    static const tw::bytes page = tw::hud_page_image(), blocks[3] = {tw::hud_palette_block(14, 1), tw::hud_palette_block(7, 5),
                                                                     tw::hud_palette_block(14, 9)};
    const tw::bytes archive = tw::dfs({tw::bytes(data, data + size), page, blocks[0], blocks[1], blocks[2]});
    if (!fuzz_put(disc + "/HUD.DFS", archive.data(), archive.size())) return 0;
    tarn_assets *assets = tarn_assets_open(disc.c_str());
    if (!assets) return 0;
    tarn_hud_art *art = new tarn_hud_art;
    if (tarn_hud_art_load(art, assets, gfx)) {
        tarn_hud_art_word_width(art, "READY GO WINS");
        tarn_hud_art_word_width(art, "QUIZ JAM VEX");
        int name_x = 0, wins_x = 0;
        tarn_hud_art_wins_layout(art, tarn_hud_art_name_width(art, 0), &name_x, &wins_x);
    }
    tarn_hud_art_free(art, gfx);
    delete art;
    tarn_assets_close(assets);
    return 0;
}
