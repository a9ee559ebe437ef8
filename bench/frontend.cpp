// The front end's looks: the CPU time of one frame's drawing of the title, the menu, the dancer
// select and the versus grid, with the UI record on, at 512 x 256 and 1920 x 1080, without the
// frame's rasterising, and the allocations it makes: the text look (the template backdrop and
// the text look) and the disc-art look (the art look and what the text look adds to it) over the
// test kit's synthetic disc art. The screens are at rest on a synthetic content of 14 dancers
// with the engine's own layout, texts and labels; "select_both" is the select in free play with
// side 1 choosing: both portraits, the noise and both curtains half closed. Medians of five passes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_content.h"
#include "ui/fe_art.h"
#include "frontend/fe_disc.h"
#include "ui/fe_template.h"
#include "frontend/fe_text.h"
#include "ui/hit_regions.h"
#include "ui/ui_record.h"
#include "bench_alloc.h"
#include "bench_clock.h"
#include "game/edition.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "format/assets.h"
#include "game/records.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/fe_art.h"
#include "writers/synth_content.h"

namespace {

tarn_menu_row menu_row(int art, const char *label) {
    tarn_menu_row r{};
    r.action = 9;
    r.art = uint8_t(art);
    r.available = 1;
    snprintf(r.label, sizeof r.label, "%s", label);
    r.section = -1;
    return r;
}

int source(void *, const char *, const uint8_t *, tarn_menu_row *rows, int capacity, char *title) {
    const tarn_menu_row all[6] = {menu_row(0, ""), menu_row(1, ""), menu_row(2, ""),
                                  menu_row(3, ""), menu_row(4, ""), menu_row(255, "menu.saves")};
    int n = 0;
    for (; n < 6 && n < capacity; n++) rows[n] = all[n];
    snprintf(title, 28, "main");
    return n;
}

bool write(const std::string &path, const void *data, size_t size) { return tarn_write_file(path.c_str(), data, size, 1); }

template <class F>
void settle(tarn_fe *fe, F done) {
    for (int t = 0; t < 3000 && !done(); t++) tarn_fe_tick2(fe, 0, 0);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench_frontend_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string root = tmpl, content = root + "/content";
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    if (!tw::synth_write_content(content, tw::synth_content(12, 14))) return 1;
    // The engine's own scripts with the art table of the test kit's disc art beside its archives.
    const std::string scripts = root + "/scripts", disc = root + "/disc";
    std::error_code ec;
    std::filesystem::copy(TARN_SOURCE_SCRIPTS, scripts, std::filesystem::copy_options::recursive, ec);
    if (ec) return 1;
    const std::string table = tw::fe_art_intl_table();
    if (!write(scripts + "/assets/art/intl.bdat", table.data(), table.size())) return 1;
    // The select's and versus' orders in which the art's portraits, cells and stages are laid out.
    std::string dancers, stages;
    for (int i = 0; i < 14; i++) dancers += " " + tw::synth_content_code(i);
    for (int i = 0; i < 12; i++) stages += " " + tw::synth_content_code(i);
    const std::string order = "[select]\nslots =" + dancers + "\nversus_cells =" + dancers + "\nversus_stages =" + stages + "\n";
    if (!write(scripts + "/data/select_order.bdat", order.data(), order.size())) return 1;
    for (const tw::iso_file &f : tw::fe_art_sample().files)
        if (!write(disc + "/" + f.path, f.data.data(), f.data.size())) return 1;
    tarn_content_set_engine_scripts(scripts.c_str());
    if (!tarn_content_ensure(nullptr, scripts.c_str(), content.c_str())) return 1;
    tarn_assets *assets = tarn_assets_open(disc.c_str());
    if (!assets) return 1;
    tarn_region_set(TARN_REGION_PAL);
    tarn_fe_set_menu_source(source, nullptr);
    tarn_records records;
    tarn_records_init(&records);

    tarn_fe screens[5];
    for (tarn_fe &fe : screens) tarn_fe_init(&fe, &records, 1);
    settle(&screens[0], [&] { return screens[0].title_fade >= 1024; });
    tarn_fe_open_menu(&screens[1]);
    settle(&screens[1], [&] { return screens[1].menu_intro.state == 4; });
    tarn_fe_enter_select(&screens[2], 1);
    settle(&screens[2], [&] { return screens[2].sel_intro.state == 4; });
    tarn_fe_open_versus(&screens[3]);
    settle(&screens[3], [&] { return screens[3].vs_intro.state == 5; });
    screens[4] = screens[2];
    screens[4].free_play = 1;
    screens[4].side_state = 1;
    screens[4].cursor1 = screens[4].slides[1].shown = 2;
    screens[4].sel_intro.shutter[0] = screens[4].sel_intro.shutter[1] = 60;
    const char *names[5] = {"title", "menu", "select", "versus", "select_both"};

    static tarn_ui_node nodes[1024];
    int count = 0;
    for (int look = 0; look < 2; look++) {
        uint64_t allocations = 0, frames = 0;
        for (int size = 0; size < 2; size++) {
            const int w = size ? 1920 : 512, h = size ? 1080 : 256;
            tarn_gfx *g = tarn_gfx_create(w, h);
            tarn_fe_art art{};
            if (look) tarn_fe_art_load(&art, assets, g);
            art.art_words = 1;
            for (int s = 0; s < 5; s++) {
                std::vector<double> passes;
                for (int p = 0; p < 6; p++) {
                    double spent = 0;
                    const int n = size ? 40 : 200;
                    for (int i = 0; i < n; i++) {
                        tarn_gfx_begin(g, 0);
                        tarn_ui_record(nodes, 1024, &count);
                        const uint64_t a0 = bench_allocations;
                        const double t0 = bench_now();
                        if (look) {
                            tarn_fe_draw(&screens[s], &art, g);
                            tarn_fe_draw_text(&screens[s], g, tarn_fe_art_drawn(&screens[s], &art));
                        } else {
                            tarn_tpl_backdrop(g, tarn_gfx_width(g), 256);
                            tarn_fe_draw_text(&screens[s], g, 0);
                        }
                        spent += bench_now() - t0;
                        // The first pass warms the caches (the backdrop's textures, the layout).
                        if (p > 0) allocations += bench_allocations - a0, frames++;
                        tarn_ui_record(nullptr, 0, nullptr);
                        tarn_gfx_end(g);
                        tarn_hit_begin();
                    }
                    if (p > 0) passes.push_back(spent * 1e6 / n);
                }
                printf("frontend_%s%s_%dx%d: %.1f us\n", look ? "art_" : "", names[s], w, h, bench_median(passes));
            }
            tarn_fe_art_free(&art, g);
            tarn_tpl_release(g);
            tarn_gfx_destroy(g);
        }
        printf("frontend_%sallocations_per_frame: %.2f allocations\n", look ? "art_" : "",
               frames ? double(allocations) / double(frames) : 0.0);
    }
    tarn_assets_close(assets);
    tarn_fe_set_menu_source(nullptr, nullptr);
    return 0;
}
