// List screens: one draw of a 64-row list in the built-in look at 512 x 256 and 1920 x 1080, the
// same list through a row style with its rows replayed and with every row's Lua called afresh,
// and a whole --ui-dump run of the system page on the synthetic pack with the disc art, in the list
// look (start to JSON). Drawing is timed without the frame's rasterising, as the dump's --bench
// does. Medians of several runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_content.h"
#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "ui/menu_look.h"
#include "bench_clock.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "ui/styles.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

namespace {

const char *style = R"(
local ui = tarn.ui
local M = {gap = 2}
function M.value(row)
  ui.pill(row.x0, row.y, row.x1 - row.x0, row.pitch - 2, row.selected and 0x283c68 or 0x101830)
  ui.text(ui.fit(row.label or "", 200, 2), row.x0 + 8, row.y + 3, 2, row.selected and 0 or 1)
  if row.value then ui.text(row.value, row.x1 - 8 - ui.width(row.value, 1), row.y + 4, 1, 1) end
  ui.tap_row(row.x0, row.y, row.x1, row.y + row.pitch)
end
return M
)";

// Microseconds per draw, the median of five passes of n draws.
template <typename F>
double per_draw(tarn_gfx *g, int n, F draw) {
    std::vector<double> passes;
    for (int p = 0; p < 5; p++) {
        double spent = 0;
        for (int i = 0; i < n; i++) {
            tarn_gfx_begin(g, 0);
            const double t0 = bench_now();
            draw(i);
            spent += bench_now() - t0;
            tarn_fe_frame_end(g);
            tarn_gfx_end(g);
            tarn_hit_begin();
        }
        passes.push_back(spent * 1e6 / n);
    }
    return bench_median(passes);
}

}  // namespace

int main(int, char **argv) {
    char tmpl[] = "/tmp/bench_ui_list_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string root = tmpl, content = root + "/content", engine = root + "/engine";
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    tw::synth_content_tree engine_tree;
    engine_tree.files["styles/bench.lua"] = style;
    engine_tree.files["data/layout/intl.bdat"] =
        "[bar]\nh = 24\nbutton = 8 6 20 48\nicon_h = 14\n[list]\nx = 24 488 8\ntop = 44 30\nbottom = 4 2 0\n"
        "pitch_min = 14 14\npitch = 20 20\nrows_max = 15\ntitle = 14 400\nvalue_gap = 12\nline = 14\nview = 38\n"
        "scroll = 14 4 40 14 72 16\nslider = 96 48 4 9 6\nheading = 24 2\n";
    engine_tree.files["data/layout/ja.bdat"] = "";
    if (!tw::synth_write_content(content, tw::synth_content(2, 2)) || !tw::synth_write_content(engine, engine_tree)) return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str())) return 1;

    std::vector<std::string> labels;
    std::vector<tarn_list_row> rows;
    for (int i = 0; i < 64; i++) labels.push_back("ROW NUMBER " + std::to_string(i));
    for (int i = 0; i < 64; i++) rows.push_back({labels[i].c_str(), i % 3 ? "ON" : "OFF", 1, 0, 0, nullptr});
    tarn_menu_look styled{};
    snprintf(styled.style, sizeof styled.style, "bench");

    for (int size = 0; size < 2; size++) {
        const int w = size ? 1920 : 512, h = size ? 1080 : 256;
        tarn_gfx *g = tarn_gfx_create(w, h);
        tarn_fe_art art{};
        art.ascii.tex = 1;  // ready; the synthetic front end places no glyphs, so texts measure and record
        const double built_in = per_draw(g, 200, [&](int i) {
            tarn_fe_draw_list_look(&art, g, i, "BENCH", nullptr, rows.data(), 64, 10, 0);
        });
        printf("list_builtin_%dx%d: %.1f us\n", w, h, built_in);
        if (!size) {
            const long calls0 = tarn_style_calls();
            const double replayed = per_draw(g, 200, [&](int i) {
                tarn_fe_draw_list_look(&art, g, i, "BENCH", &styled, rows.data(), 64, 10, 0);
            });
            printf("list_styled_calls_while_replayed: %.1f calls\n", (tarn_style_calls() - calls0) / 1000.0);
            const double called = per_draw(g, 50, [&](int i) {
                tarn_style_reset();
                tarn_fe_draw_list_look(&art, g, i, "BENCH", &styled, rows.data(), 64, 10, 0);
            });
            printf("list_styled_replayed: %.1f us\n", replayed);
            printf("list_styled_called: %.1f us\n", called);
            // One styled row alone: replayed, called afresh (the slot emptied first), and its
            // primitives drawn straight from C, the floor both share. Rows go 32 to a frame and
            // only the rows are timed, so the frame's polygon store stays the size of a frame.
            tarn_list_draw_row d{&rows[3], 3, 24, 488, 80, 20, 1, 100, 80, 60, 50, 96, 80, 0, 7};
            auto row_us = [&](int how) {
                std::vector<double> runs;
                for (int p = 0; p < 5; p++) {
                    double spent = 0;
                    for (int frame = 0; frame < 64; frame++) {
                        tarn_gfx_begin(g, 0);
                        tarn_hit_begin();
                        const double t0 = bench_now();
                        for (int k = 0; k < 32; k++) {
                            if (how == 1) tarn_style_reset();
                            tarn_lst_begin(&art, g, &styled, &d);
                            if (how < 2) {
                                tarn_style_row("bench", &d);
                            } else {
                                char fitted[48];
                                tarn_lst_pill(d.x0, d.y, d.x1 - d.x0, d.pitch - 2, 0x283c68);
                                tarn_lst_fit(d.row->label, 200, 2, fitted, sizeof fitted);
                                tarn_lst_text(fitted, d.x0 + 8, d.y + 3, 2, 0);
                                tarn_lst_text(d.row->value, d.x1 - 8 - tarn_lst_width(d.row->value, 1), d.y + 4, 1, 1);
                                tarn_lst_tap_row(d.x0, d.y, d.x1, d.y + d.pitch);
                            }
                            tarn_lst_end();
                        }
                        spent += bench_now() - t0;
                        tarn_fe_frame_end(g);
                        tarn_gfx_end(g);
                    }
                    runs.push_back(spent * 1e6 / (64 * 32));
                }
                return bench_median(runs);
            };
            const double row_replayed = row_us(0), row_called = row_us(1), row_floor = row_us(2);
            printf("style_row_replayed: %.2f us\n", row_replayed);
            printf("style_row_called: %.2f us\n", row_called);
            printf("style_row_drawn_from_c: %.2f us\n", row_floor);
            printf("style_row_replay_gain_over_drawing: %.1f x\n",
                   row_replayed > row_floor ? (row_called - row_floor) / (row_replayed - row_floor) : 0.0);
            printf("style_row_replay_gain: %.1f x\n", row_replayed > 0 ? row_called / row_replayed : 0.0);
        }
        tarn_gfx_destroy(g);
    }

    // A whole dump, start to JSON, on the synthetic pack.
    const std::string bin = std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/') + 1) + "../bin/";
    const std::string make = "'" + bin + "tarn_synth_disc' '" + root + "/disc' --art >/dev/null";
    if (system(make.c_str()) == 0) {
        const std::string run = "HOME='" + root + "' XDG_STATE_HOME='" + root + "/state' XDG_DATA_HOME='" + root +
                                "/data' TARN_ENGINE_SCRIPTS='" + root + "/disc/engine' '" + bin +
                                "tarn_a_wimble' --ui-dump system --pack '" + root +
                                "/disc/game.tarnpak' >/dev/null 2>&1";
        std::vector<double> ms;
        for (int k = 0; k < 5; k++) {
            const double t0 = bench_now();
            if (system(run.c_str()) != 0) break;
            ms.push_back((bench_now() - t0) * 1000);
        }
        if (!ms.empty()) printf("ui_dump_whole: %.1f ms\n", bench_median(ms));
    }
    const std::string rm = "rm -rf '" + root + "'";
    return system(rm.c_str()) == 0 ? 0 : 1;
}
