// The list screens' test setting: an engine scripts tree with the list's layout numbers and texts,
// a software front in plain colour, the built-in glyph scheme, and the test kit's disc ASCII font
// (tests/writers/fe_art: the 5 x 7 HUD letters, fonts 1 and 2 with cells of 8 and 10 rows, one
// palette row per ink so that inks show as colours).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/font_text.h"
#include "ui/hit_regions.h"
#include "battle/hud.h"
#include "ui/list_look.h"
#include "ui/pad_icons.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "ui/ui_record.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "script/frontend.h"
#include "util/core.h"
#include "util/sink.h"
#include "format/tim.h"
#include "writers/fe_art.h"
#include "writers/frontend_writer.h"

// The layout sections the list screens read, as one text. It ends in a newline, so a section that
// a test hands to list_env as extra_layout starts on a line of its own after [settings].
inline std::string list_layout_text() {
    return "[bar]\nh = 20\ngap = 4\nbutton = 8 6 20 48\nicon_h = 12\napply_band = 22\n"
           "[help]\nbutton = 0 4\n"
           "[list]\nx = 24 488 8\ntop = 44 30\nbottom = 4 2 0\npitch_min = 14 14\npitch = 20 20\nrows_max = 15\n"
           "title = 14 400\nvalue_gap = 12\nline = 14\nview = 38\ntabs = 36 16 16 6 34 18\n"
           "scroll = 14 4 40 14 72 16\nslider = 96 48 4 9 6\nheading = 24 2\n"
           "[header]\ntitle = 0 0 0\nlabel_dy = 2\n"
           "[plate]\npill = 0 0 24 16 8 0\n"
           "[settings]\nline = 12 10 240\nmargin = 16 6 400\ncell = 6\nmark = 12\nfooter = 10\nheading_dx = 6\n";
}

// Much of what this sets up is reached without the object: the region, the icon scheme, the hit
// regions and the content's front-end block. Two of these alive at once would overwrite each
// other's settings, and the destructor of one would clear the tables the other draws with.
struct list_env : engine_tree {
    // Nothing is written here, so a font search in this folder finds no file and text stays with
    // the disc font.
    tt::temp_dir no_fonts;
    tarn_gfx *g;
    tarn_fe_art art{};
    explicit list_env(int w = 512, int h = 256, const std::string &extra_layout = "") : g(tarn_gfx_create(w, h)) {
        tarn_region_set(TARN_REGION_PAL);
        file("data/layout/intl.bdat", list_layout_text() + extra_layout);
        file("data/layout/ja.bdat", "");
        file("data/text.bdat", "[text: id text]\nbar.confirm \"OK\"\nbar.back \"BACK\"\nbar.help \"HELP\"\n"
                               "bar.apply \"APPLY\"\nlist.and \"and\"\n");
        tarn_font_text_reset();
        tarn_font_text_set_dir(no_fonts.path.c_str());
        // Dithering and PS1 colour are off so that a pixel can be compared with the exact ink
        // colour.
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        tarn_icon_scheme s{TARN_ICONS_GLYPHS, -1, 0, 0};
        tarn_padicons_set_scheme(&s);
        tarn_fe_set_icon(0, "X", 1);
        tarn_fe_set_icon(3, "Z", 0);
        tarn_fe_set_icon(4, "S", 3);
        tarn_fe_set_icon(5, "Q", 4);
        tarn_fe_set_icon(6, "E", 5);
        // Needs the renderer, since the glyph picture is uploaded to it.
        load_font();
        tarn_fe_list_view_reset();
        fresh_frame();
    }
    // Whatever was made on the renderer goes before the renderer itself. The shared state is put
    // back afterwards, so that the next test does not start with this one's tables, tabs or column
    // widths.
    ~list_env() {
        fresh_frame();
        tarn_ascifont_free(&art.ascii, g);
        tarn_ui_font_free(g);
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
        memset(&tarn_content_get()->frontend, 0, sizeof(tarn_content_frontend));
        tarn_font_text_reset();
        tarn_fe_set_list_tabs(nullptr, 0, 0);
        tarn_fe_set_list_widths(nullptr, nullptr, nullptr);
    }
    // The tables take the same way as a real script: the kit's sample is written out as text,
    // parsed, then read into the content block. The block is zeroed first, so text that does not
    // parse leaves it empty rather than half old. The glyph picture comes separately, from a TIM.
    void load_font() {
        tarn_content_frontend &fe = tarn_content_get()->frontend;
        memset(&fe, 0, sizeof fe);
        tw::frontend_tables t = tw::frontend_sample(false);
        tw::ascii_font_rows(t);
        std::string text = tw::frontend_text(t);
        char err[256];
        tarn_bdat *f = bdat_parse(text.c_str(), text.size(), "frontend.bdat", err, sizeof err);
        if (f) {
            tarn_frontend_read(&fe, f, err, sizeof err);
            bdat_free(f);
        }
        const tw::bytes tim = tw::ascii_font_tim();
        tarn_texture tex{};
        if (tarn_tim_decode(tim.data(), tim.size(), &tex)) art.ascii.tex = tarn_gfx_upload_texture(g, &tex);
        tarn_texture_free(&tex);
    }
    // Ends the frame and puts the pointer and prompt state back to neutral. It runs at both ends
    // of the object's life, and a test can call it between draws.
    void fresh_frame() {
        tarn_fe_frame_end(g);
        tarn_fe_set_help_button(-1);
        tarn_hit_set_cursor_hidden(0);
        tarn_hit_set_pointer_owns(0);
        tarn_hit_set_under_prompt(0);
        // The answers of these two calls are dropped on purpose: taking a drag or a wheel step
        // left over keeps it from reaching the next draw.
        tarn_hit_take_drag();
        tarn_hit_take_wheel();
        tarn_hit_begin();
        tarn_hit_begin();
    }
    // One whole frame of a list draw; the draw's answer.
    int frame(int tick, const char *title, const tarn_menu_look *look, const tarn_list_row *rows, int count,
              int cursor, int flags = 0) {
        // Starts from black, so at() reads 0 wherever the list has drawn nothing.
        tarn_gfx_begin(g, 0x000000);
        int r = tarn_fe_draw_list_look(&art, g, tick, title, look, rows, count, cursor, flags);
        tarn_fe_frame_end(g);
        tarn_gfx_end(g);
        tarn_hit_begin();
        return r;
    }
    // The row length is the renderer's own pixel width: at 512 wide, (3, 2) is element 2 * 512 + 3
    // = 1027. The top byte is masked off, so 0xFF102030 compares as 0x102030. The caller keeps x
    // and y inside the picture.
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
    // Hashes all four bytes of a pixel, unlike at(), so a change in the top byte alone gives
    // another hash.
    uint64_t hash() const {
        const uint32_t *px = tarn_gfx_pixels(g);
        return tarn_fnv64(TARN_FNV64_BASIS, px, sizeof(uint32_t) * static_cast<size_t>(tarn_gfx_pixel_width(g)) *
                                                     static_cast<size_t>(tarn_gfx_pixel_height(g)));
    }
    void write_png(const std::string &path) const {
        tt::write_rgb_png(path, tarn_gfx_pixels(g), tarn_gfx_pixel_width(g), tarn_gfx_pixel_height(g));
    }
};
