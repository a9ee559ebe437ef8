// One battle HUD frame's CPU cost in both looks: the text look over a round in play with every
// element (scores, name plates, lead bar, stock, combos, gauge, three prompt rows) and the
// art look over the test kit's HUD sheet with the same round, at 512 x 240 and 1920 x 1080. Only
// the HUD's drawing is timed (the front collects its polygons; the frame's rasterising is not
// counted), and the allocations made while it draws are counted (none is expected). Prints
// "<figure>: <value> <unit>" lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "battle/battle.h"
#include "ui/font_text.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "bench_alloc.h"
#include "bench_clock.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/mods.h"
#include "writers/console_formats.h"
#include "writers/hud_sheet.h"
#include "writers/psx_exe.h"

namespace {

bool copy_file(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb"), *out = in ? fopen(to.c_str(), "wb") : nullptr;
    bool ok = in && out;
    char buf[4096];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
    if (in) fclose(in);
    if (out) ok = fclose(out) == 0 && ok;
    return ok;
}

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return f ? fclose(f) == 0 && ok : false;
}

// The median time of one HUD frame over the runs, and the allocations made while drawing.
double time_frames(tarn_gfx *gfx, const tarn_battle *b, const tarn_hud_art *art, uint64_t *allocs) {
    std::vector<double> runs;
    *allocs = 0;
    for (int i = 0; i < 200; i++) {
        tarn_gfx_begin(gfx, 0);
        uint64_t a = bench_allocations;
        double t0 = bench_now();
        if (art) tarn_hud_art_draw(art, gfx, b, nullptr);
        tarn_hud_draw(gfx, b, nullptr);
        tarn_hud_draw_text(gfx, b, nullptr);
        double t1 = bench_now();
        if (i >= 10) *allocs += bench_allocations - a;  // the first frames fill the caches
        tarn_gfx_set_measure_only(gfx, 1);
        tarn_gfx_end(gfx);
        tarn_gfx_set_measure_only(gfx, 0);
        if (i >= 10) runs.push_back(t1 - t0);
    }
    return bench_median(runs);
}

}  // namespace

int main() {
    char root[] = "/tmp/tarn_bench_hud_XXXXXX";
    if (!mkdtemp(root)) return 1;
    std::string dir(root), scripts = dir + "/scripts", disc = dir + "/disc", mods = dir + "/mods";
    std::string source = __FILE__;
    source = source.substr(0, source.rfind("/bench/")) + "/engine/scripts/data/";
    if (system(("mkdir -p '" + scripts + "/data/layout' '" + scripts + "/assets/art' '" + disc + "' '" + mods + "'")
                   .c_str()) != 0)
        return 1;
    for (const char *f : {"layout/intl.bdat", "layout/ja.bdat", "labels.bdat", "text.bdat"})
        if (!copy_file(source + f, scripts + "/data/" + f)) return 1;
    FILE *art_table = fopen((scripts + "/assets/art/intl.bdat").c_str(), "w");
    if (!art_table || fputs("[art]\nhud_sheet = HUD.DFS 0\nhud_page = HUD.DFS 1 2 3 4\n", art_table) < 0 ||
        fclose(art_table) != 0)
        return 1;
    tw::hud_sheet sheet = tw::hud_sheet_make({"ROUND", "READY!", "DRAW", "GO!", "WINS!", "YOU LOSE", "GAME OVER",
                                              "CONTINUE?"});
    tw::psx_exe exe;
    sheet.poke(exe, 0);
    if (!write_bytes(disc + "/QRPE_410.27", exe.image) ||
        !write_bytes(disc + "/HUD.DFS", tw::dfs({sheet.tim(), tw::hud_page_image(), tw::hud_palette_block(14, 1),
                                                  tw::hud_palette_block(7, 5), tw::hud_palette_block(14, 9)})))
        return 1;
    setenv("TARN_MODS", mods.c_str(), 1);
    setenv("TARN_ENGINE_SCRIPTS", scripts.c_str(), 1);
    tarn_font_text_set_dir(dir.c_str());  // no TrueType faces: the built-in font draws every text
    tarn_modfiles_reset();
    tarn_menu_files_reset();
    tarn_region_set(TARN_REGION_PAL);
    tarn_lay_reset();
    tarn_assets *assets = tarn_assets_open(disc.c_str());

    std::unique_ptr<tarn_battle> b(new tarn_battle{});
    tw::hud_story_round(b.get());
    tw::hud_every_element(b.get());
    const struct {
        const char *name;
        int w, h;
    } sizes[] = {{"512x240", 512, 240}, {"1920x1080", 1920, 1080}};
    uint64_t allocations = 0;
    for (const auto &s : sizes) {
        tarn_gfx *gfx = tarn_gfx_create(s.w, s.h);
        tarn_hud_art art;
        if (!tarn_hud_art_load(&art, assets, gfx)) return 1;
        uint64_t a = 0;
        tarn_hud_set_art(nullptr);
        printf("hud_text_look_%s: %.2f us\n", s.name, time_frames(gfx, b.get(), nullptr, &a) * 1e6);
        allocations += a;
        tarn_hud_set_art(&art);
        printf("hud_art_look_%s: %.2f us\n", s.name, time_frames(gfx, b.get(), &art, &a) * 1e6);
        allocations += a;
        tarn_hud_set_art(nullptr);
        tarn_hud_art_free(&art, gfx);
        tarn_gfx_destroy(gfx);
    }
    printf("hud_frame_allocations: %llu count\n", (unsigned long long)allocations);
    tarn_assets_close(assets);
    return system(("rm -rf '" + dir + "'").c_str()) == 0 ? 0 : 1;
}
