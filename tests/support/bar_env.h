// The bottom bar's test setting: an engine scripts tree with a synthetic layout and text table,
// a 512 x 256 software front in plain colour, the built-in glyph scheme with the action slots
// filled, and the front end's least-form art (no disc art; an ASCII font handle whose glyphs are
// all missing, so labels take room and record but draw nothing).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/action_bar.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/font_text.h"
#include "ui/hit_regions.h"
#include "ui/pad_icons.h"
#include "ui/ui_font.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "script/engine_tree.h"
#include "util/sink.h"

// The layout numbers, with the bar's height.
inline std::string bar_layout(int bar_h) {
    return "[bar]\nh = " + std::to_string(bar_h) +
           "\ngap = 4\nbutton = 8 6 20 60\nicon_h = 12\n"
           "[help]\nbutton = 0 4\n"
           "[help_box]\nbox = 200 4 3\nbar_lines = 4\n"
           "[versus]\ncell = 24 16\n";
}

struct bar_env : engine_tree {
    tt::temp_dir no_fonts;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_fe_art art{};
    explicit bar_env(int bar_h = 24) {
        tarn_region_set(TARN_REGION_PAL);
        file("data/layout/intl.bdat", bar_layout(bar_h));
        file("data/layout/ja.bdat", "");
        file("data/text.bdat", "[text: id text]\nbar.confirm \"OK\"\nbar.back \"BACK\"\nbar.help \"HELP\"\n");
        tarn_font_text_reset();
        tarn_font_text_set_dir(no_fonts.path.c_str());
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        tarn_icon_scheme s{TARN_ICONS_GLYPHS, -1, 0, 0};
        tarn_padicons_set_scheme(&s);
        tarn_fe_set_icon(0, "X", 1);  // back: circle
        tarn_fe_set_icon(2, "F1", 2);  // help: square
        tarn_fe_set_icon(3, "Z", 0);  // confirm: cross
        tarn_fe_set_icon(4, "S", 3);  // stop: triangle
        art.ascii.tex = 999;          // a handle with no glyphs behind it
        fresh_frame();
    }
    ~bar_env() {
        fresh_frame();
        tarn_ui_font_free(g);
        tarn_gfx_destroy(g);
        tarn_font_text_reset();
    }
    // Module state back to rest: no bar, no help, nothing busy, nothing held.
    void fresh_frame() {
        tarn_fe_frame_end(g);
        tarn_fe_set_help_button(-1);
        tarn_fe_set_bar_busy(0);
        tarn_fe_set_bar_hold(0);
        tarn_fe_set_safe_x(0, 0);
        tarn_fe_set_help_slide(0);
        tarn_hit_begin();
        tarn_hit_begin();
    }
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
    uint64_t hash() const {
        const uint32_t *px = tarn_gfx_pixels(g);
        return tarn_fnv64(TARN_FNV64_BASIS, px, sizeof(uint32_t) * static_cast<size_t>(tarn_gfx_pixel_width(g)) *
                                                     static_cast<size_t>(tarn_gfx_pixel_height(g)));
    }
    // The frame as an RGB PNG, to be looked at.
    void write_png(const std::string &path) const {
        tt::write_rgb_png(path, tarn_gfx_pixels(g), tarn_gfx_pixel_width(g), tarn_gfx_pixel_height(g));
    }
    int count(uint32_t rgb) const {
        int n = 0;
        for (int y = 0; y < tarn_gfx_pixel_height(g); y++)
            for (int x = 0; x < tarn_gfx_pixel_width(g); x++) n += at(x, y) == rgb;
        return n;
    }
};
