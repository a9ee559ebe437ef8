// The boot logos' and the credits' test setting: the test kit's front-end art (tests/writers/
// fe_art: every picture carries its name in blob letters) in DFS archives of a small disc tree,
// named by the kit's art table and loaded through the front end's own loader of the screen art;
// the engine's own layout numbers; the credit font's glyph cells in the content's front-end
// block; a software front in plain colour without TrueType fonts.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "ui/fe_art.h"
#include "ui/font_text.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "util/sink.h"
#include "writers/fe_art.h"

struct screen_art_env : engine_tree {
    tt::temp_dir tree, no_fonts;
    tarn_assets *assets = nullptr;
    tarn_gfx *g = nullptr;
    tarn_fe_art art{};

    explicit screen_art_env(int width = 512) {
        tarn_region_set(TARN_REGION_PAL);
        file("data/layout/intl.bdat", tt::read_text(std::string(TARN_TEST_SOURCE_DIR) +
                                                    "/engine/scripts/data/layout/intl.bdat"));
        file("data/layout/ja.bdat", "");
        file("assets/art/intl.bdat", tw::fe_art_intl_table());
        reset();
        for (const tw::iso_file &f : tw::fe_art_sample().files) tt::write_file(tree / f.path, f.data);
        assets = tarn_assets_open(tree.path.c_str());
        g = tarn_gfx_create(width, 256);
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        tarn_font_text_reset();
        tarn_font_text_set_dir(no_fonts.path.c_str());
        tarn_content_frontend &fe = tarn_content_get()->frontend;
        memset(&fe, 0, sizeof fe);
        for (int i = 0; i < 96; i++) {
            uint8_t cell[4];
            tw::credit_font_cell(i, cell);
            fe.credit_glyphs[i] = {cell[0], cell[1], cell[2], cell[3]};
        }
        for (int k = 0; k < 5; k++) fe.credit_emblem_offsets[k] = {int8_t(k - 2), int8_t(-k)};
        art.assets = assets;
        for (int32_t &w : art.logo_w) w = 256;
        tarn_fe_art_ensure_screens(&art, g);
    }
    ~screen_art_env() {
        tarn_fe_art_free(&art, g);
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
        tarn_assets_close(assets);
        memset(&tarn_content_get()->frontend, 0, sizeof(tarn_content_frontend));
        tarn_font_text_reset();
        tarn_region_set(TARN_REGION_PAL);
    }
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
    uint64_t hash() const {
        const uint32_t *px = tarn_gfx_pixels(g);
        return tarn_fnv64(TARN_FNV64_BASIS, px, sizeof(uint32_t) * size_t(tarn_gfx_pixel_width(g)) *
                                                     size_t(tarn_gfx_pixel_height(g)));
    }
    // With TARN_TEST_PNG set, the picture goes there to be looked at.
    void show(const std::string &name) const {
        if (const char *dir = getenv("TARN_TEST_PNG"))
            tt::write_rgb_png(std::string(dir) + "/" + name + ".png", tarn_gfx_pixels(g), tarn_gfx_pixel_width(g),
                              tarn_gfx_pixel_height(g));
    }
};
