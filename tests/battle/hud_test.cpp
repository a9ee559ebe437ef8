// The battle HUD: the 5 x 7 text read back from the software frame; the text look's frames
// (intro, play with every element, result, continue) looked at once and pinned by FNV-64, with
// the lead bar, gauge, score and stock rows measured against the layout; the art look from the
// test kit's HUD sheet and the executable's tables, with the cut letters checked against a
// second reading of the sheet's blobs, the ROUND line centred on two digits, and combos and
// stocks that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "ui/button_glyphs.h"
#include "ui/font_text.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "scene/scene.h"
#include "shell/lang_reload.h"
#include "ui/fe_art.h"
#include "scene/scene_prims.h"
#include "settings/settings.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/engine_tree.h"
#include "script/layout.h"
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "util/sink.h"
#include "writers/console_formats.h"
#include "writers/hud_sheet.h"
#include "writers/psx_exe.h"

namespace {

constexpr int W = 512, H = 240;

uint64_t frame_hash(tarn_gfx *g) {
    return tarn_fnv64(TARN_FNV64_BASIS, tarn_gfx_pixels(g), sizeof(uint32_t) * (size_t)W * H);
}

uint32_t px(tarn_gfx *g, int x, int y) { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }

// The shipped layout, labels and texts in a fresh engine tree, with no TrueType faces, so that
// every text is the built-in font's.
struct hud_env {
    engine_tree tree;
    tt::temp_dir no_fonts;
    hud_env() {
        for (const char *f : {"layout/intl.bdat", "layout/ja.bdat", "labels.bdat", "text.bdat"})
            tree.file(std::string("data/") + f,
                      tt::read_text(std::string(tt::source_dir()) + "/engine/scripts/data/" + f));
        unsetenv("TARN_FONTS");
        tarn_font_text_set_dir(no_fonts.path.c_str());
        tarn_font_text_reset();
        tarn_region_set(TARN_REGION_PAL);
        engine_tree::reset();
        tarn_hud_set_art(nullptr);
        tarn_hud_set_font(nullptr);
    }
    ~hud_env() {
        tarn_hud_set_art(nullptr);
        tarn_font_text_reset();
    }
};

struct battle_box {
    std::unique_ptr<tarn_battle> b{new tarn_battle{}};
    tarn_battle *operator->() { return b.get(); }
    tarn_battle *get() { return b.get(); }
};

battle_box story_round() {
    battle_box box;
    tw::hud_story_round(box.get());
    return box;
}

void every_element(tarn_battle *b) { tw::hud_every_element(b); }

// The round's result: the human side won; or the continue countdown at 499 ticks.
void won(tarn_battle *r) {
    r->beat.tick = 4000;
    r->phase = TARN_PHASE_RESULT;
    r->ctx.score[0] = 900;
    r->ctx.players[0].flags = TARN_PF_WON;
}
void counting_down(tarn_battle *r) {
    r->beat.tick = 4000;
    r->phase = TARN_PHASE_RESULT;
    r->continue_state = 1;
    r->continue_countdown = 499;
}

void draw_text_look(tarn_gfx *g, const tarn_battle *b) {
    tarn_gfx_begin(g, 0);
    tarn_hud_draw(g, b, nullptr);
    tarn_gfx_end(g);
}

}  // namespace

TEST(HudText, LightsTheGlyphPixelsSixUnitsApart) {
    tarn_gfx *g = tarn_gfx_create(64, 16);
    tarn_gfx_begin(g, 0);
    tarn_hud_text(g, 3, 4, "H%~", 0xFFFFFF);
    tarn_gfx_end(g);
    const uint32_t *p = tarn_gfx_pixels(g);
    ASSERT_NE(p, nullptr);
    const char text[] = "H%~";
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(text[k]);
        const uint8_t *cols = tarn_hud_glyph5x7(text[k]);
        for (int row = -1; row <= 7; row++)
            for (int col = -1; col <= 5; col++) {
                bool want = col >= 0 && col < 5 && row >= 0 && row < 7 && ((cols[col] >> row) & 1);
                bool lit = (p[(4 + row) * 64 + 3 + 6 * k + col] & 0xFFFFFF) != 0;
                ASSERT_EQ(lit, want) << "column " << col << " row " << row;
            }
    }
    // Colours are drawn as given.
    tarn_gfx_begin(g, 0);
    tarn_hud_text(g, 0, 0, "I", 0x40C080);
    tarn_gfx_end(g);
    p = tarn_gfx_pixels(g);
    EXPECT_EQ(p[0 * 64 + 2] & 0xFFFFFF, 0x40C080u);
    // While the scheme is the built-in glyphs a face draws nothing.
    EXPECT_EQ(tarn_hud_face(g, 0, 0, 0, 10, 10, 1, 1), 0);
    tarn_gfx_destroy(g);
}

TEST(HudText, GlyphTableFollowsTheCommonDesign) {
    const struct {
        int c;
        uint8_t cols[5];
    } cases[] = {{'A', {0x7e, 0x11, 0x11, 0x11, 0x7e}}, {'?', {0x02, 0x01, 0x51, 0x09, 0x06}},
                 {'\\', {0x02, 0x04, 0x08, 0x10, 0x20}}, {126, {0x08, 0x08, 0x2a, 0x1c, 0x08}},
                 {127, {0, 0, 0, 0, 0}},                  {200, {0x02, 0x01, 0x51, 0x09, 0x06}},
                 {31, {0x02, 0x01, 0x51, 0x09, 0x06}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(memcmp(tarn_hud_glyph5x7(c.c), c.cols, 5), 0);
    }
    // Character 200 in a text draws as "?".
    tarn_gfx *g = tarn_gfx_create(32, 8);
    tarn_gfx_begin(g, 0);
    tarn_hud_text(g, 0, 0, "\xc8", 0xFFFFFF);
    tarn_gfx_end(g);
    std::vector<uint32_t> odd(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + 32 * 8);
    tarn_gfx_begin(g, 0);
    tarn_hud_text(g, 0, 0, "?", 0xFFFFFF);
    tarn_gfx_end(g);
    EXPECT_EQ(odd, std::vector<uint32_t>(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + 32 * 8));
    tarn_gfx_destroy(g);
}

TEST(HudTextLook, FramesArePinned) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    battle_box b = story_round();
    struct frame_case {
        const char *name;
        void (*set)(tarn_battle *);
        uint64_t hash;
    } cases[] = {
        {"intro", [](tarn_battle *r) { r->beat.tick = 600; }, 16726599562524432429ull},
        {"play", every_element, 6631739958274226329ull},
        {"result", won, 14360481854644773141ull},
        {"continue", counting_down, 9373586951670716821ull},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        b = story_round();
        c.set(b.get());
        if (std::string(c.name) == "intro") {
            ASSERT_EQ(tarn_battle_intro_banner(b.get(), 1), 1);
        }
        draw_text_look(g, b.get());
        tt::look_png("TARN_LOOK", std::string("hud_text_") + c.name + ".png", tarn_gfx_pixels(g), W, H);
        EXPECT_EQ(frame_hash(g), c.hash);  // looked at once
    }
    tarn_gfx_destroy(g);
}

namespace {

bool amber(uint32_t c) { return (c >> 16) > 200 && ((c >> 8) & 255) > 150 && (c & 255) < 100; }
bool yellowish(uint32_t c) { return (c >> 16) > 200 && ((c >> 8) & 255) > 200 && (c & 255) < 60; }

// Runs of lit pixels along a row between x0 and x1: their starts.
std::vector<int> runs(tarn_gfx *g, int y, int x0, int x1) {
    std::vector<int> out;
    for (int x = x0; x < x1; x++)
        if (px(g, x, y) && (x == x0 || !px(g, x - 1, y))) out.push_back(x);
    return out;
}

}  // namespace

TEST(HudTextLook, PiecesSitWhereTheLayoutPutsThem) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    battle_box b = story_round();
    b->beat.tick = 2000;
    b->ctx.score[0] = 300;
    b->ctx.score[1] = 100;
    b->ctx.meter[0] = 12800;
    draw_text_look(g, b.get());
    // Lead bar (y 12, half width 60, 6 high): 200 x 60 / 300 = 40 pixels of amber left of the centre.
    int lead = 0, right = 0;
    for (int x = 0; x < W; x++) {
        lead += amber(px(g, x, 14)) && x < 256;
        right += px(g, x, 14) && x > 256 && x < 316;
    }
    EXPECT_EQ(lead, 40);
    EXPECT_EQ(right, 0);
    EXPECT_TRUE(amber(px(g, 255, 14)));
    EXPECT_FALSE(amber(px(g, 215, 14)));
    EXPECT_EQ(px(g, 256, 11), 0xFFFFFFu);  // the centre line, taller than the bar
    // The gauge 6 above the view's bottom: a meter of 12800 fills half the frame.
    int gauge = 0;
    for (int x = 0; x < W; x++) gauge += yellowish(px(g, x, 235));
    EXPECT_EQ(gauge, 256);

    // A score of -120 ends just left of the score's x (120) and its minus starts 4 characters earlier.
    b->ctx.score[0] = -120;
    draw_text_look(g, b.get());
    int first = W, last = -1;
    for (int y = 10; y < 17; y++)
        for (int x = 0; x < 200; x++)
            if (px(g, x, y) == 0xFFFFFFu) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    EXPECT_EQ(last, 119);
    EXPECT_EQ(first, 120 - 23);

    // Stock on the right side (x 416, step 14, limit 496): 2 stay, 6 move left by 4 steps, 9 draw none.
    const struct {
        int count;
        std::vector<int> starts;
    } stocks[] = {{2, {419, 433}}, {6, {363, 377, 391, 405, 419, 433}}, {9, {}}};
    for (const auto &c : stocks) {
        SCOPED_TRACE(c.count);
        b->ctx.players[1].stock = (int16_t)c.count;
        draw_text_look(g, b.get());
        EXPECT_EQ(runs(g, 45, 300, W), c.starts);
    }

    // The continue countdown's digit: 499 ticks show 9, 49 show 0, at scale 2 centred on the frame.
    b->phase = TARN_PHASE_RESULT;
    b->continue_state = 1;
    for (int ticks : {499, 49}) {
        SCOPED_TRACE(ticks);
        b->continue_countdown = ticks;
        draw_text_look(g, b.get());
        const uint8_t *glyph = tarn_hud_glyph5x7(ticks == 499 ? '9' : '0');
        int y0 = tarn_lay_i("hud.banner_y", 2) - tarn_lay_i("hud.banner_y", 3);
        for (int y = 0; y < 14; y++)
            for (int x = 0; x < 10; x++)
                ASSERT_EQ(px(g, 250 + x, y0 + y) != 0, ((glyph[x / 2] >> (y / 2)) & 1) != 0) << x << "," << y;
    }
    tarn_gfx_destroy(g);
}

namespace {

constexpr const char *boot = "QRPE_410.27";

const std::vector<std::string> shipped_words = {"ROUND", "READY!", "DRAW", "GO!", "WINS!", "YOU LOSE", "GAME OVER",
                                                "CONTINUE?"};
const char *const cut_labels[8] = {"ROUND", "READY!", "DRAW", "GO!", "WINS!", "YOU LOSE", "GAME OVER", "CONTINUE?"};

// A disc holding the boot executable with the HUD tables and an archive of the sheet, the page
// and its three palette blocks; the art table names them.
struct art_disc {
    tt::temp_dir dir;
    tarn_assets *assets = nullptr;
    tw::hud_sheet sheet;
    art_disc(const hud_env &env, const std::vector<std::string> &words) : sheet(tw::hud_sheet_make(words)) {
        tw::psx_exe exe;
        sheet.poke(exe, 0);
        const int8_t frames[4] = {0, 1, 2, -1};
        tw::hud_poke_stock(exe, frames);
        tt::write_file(dir / boot, exe.image);
        tt::write_file(dir / "HUD.DFS", tw::dfs({sheet.tim(), tw::hud_page_image(), tw::hud_palette_block(14, 1),
                                                  tw::hud_palette_block(7, 5), tw::hud_palette_block(14, 9)}));
        env.tree.file("assets/art/intl.bdat", "[art]\nhud_sheet = HUD.DFS 0\nhud_page = HUD.DFS 1 2 3 4\n");
        engine_tree::reset();
        assets = tarn_assets_open(dir.path.c_str());
    }
    ~art_disc() { tarn_assets_close(assets); }
};

// The letters as the sheet's blobs give them: banners in cut order, each cut only when its blobs
// number its letters and marks, the n-th letter taking the n-th blob, the first cut kept.
struct letter {
    int u = 0, v = 0, w = 0;
};
std::vector<letter> expected_letters(const tw::hud_sheet &s) {
    std::vector<letter> out(26);
    for (size_t i = 0; i < s.banners.size(); i++) {
        const tw::hud_banner &b = s.banners[i];
        std::string letters;
        int marks = 0;
        for (const char *c = cut_labels[i]; *c; c++) {
            if (*c >= 'A' && *c <= 'Z') letters += *c;
            if (*c == '!' || *c == '?') marks++;
        }
        if (letters.empty() || b.blobs.size() != letters.size() + (size_t)marks) continue;
        for (size_t n = 0; n < letters.size(); n++) {
            letter &l = out[(size_t)(letters[n] - 'A')];
            if (l.w) continue;
            int u = std::max(b.cell.u, b.blobs[n].x0 - 2);
            l = {u, b.cell.v, std::min(b.blobs[n].x1 + 2, b.cell.u + b.cell.w) - u};
        }
    }
    return out;
}

}  // namespace

TEST(HudArt, LettersAreCutFromTheBannerCells) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    struct cut_case {
        const char *what;
        std::vector<std::string> words;
        int e_v;  // where E comes from: the ready cell, or the you-lose cell when ready is not cut
    } cases[] = {{"shipped words", shipped_words, 20}, {"an extra run in READY!", shipped_words, 100}};
    cases[1].words[1] = "READYY!";
    for (const cut_case &c : cases) {
        SCOPED_TRACE(c.what);
        art_disc disc(env, c.words);
        tarn_hud_art art;
        ASSERT_EQ(tarn_hud_art_load(&art, disc.assets, g), 1);
        EXPECT_NE(art.icon_page, 0);
        EXPECT_NE(art.level_page, 0);
        EXPECT_NE(art.fx_page, 0);
        std::vector<letter> want = expected_letters(disc.sheet);
        for (int i = 0; i < 26; i++) {
            SCOPED_TRACE(std::string(1, (char)('A' + i)));
            EXPECT_EQ(art.letter_w[i], want[(size_t)i].w);
            if (!want[(size_t)i].w) continue;
            EXPECT_EQ(art.letter_u[i], want[(size_t)i].u);
            EXPECT_EQ(art.letter_v[i], want[(size_t)i].v);
        }
        EXPECT_EQ(art.letter_v['E' - 'A'], c.e_v);
        // Word widths: a letter after a letter is 2 closer; a space is 12; anything else fails.
        int ready = 0;
        for (char ch : std::string("READY")) ready += want[(size_t)(ch - 'A')].w;
        EXPECT_EQ(tarn_hud_art_word_width(&art, "READY"), ready - 8);
        EXPECT_EQ(tarn_hud_art_word_width(&art, "ONE ROUND"),
                  tarn_hud_art_word_width(&art, "ONE") + 12 + tarn_hud_art_word_width(&art, "ROUND"));
        EXPECT_EQ(tarn_hud_art_word_width(&art, "READY!"), -1);
        EXPECT_EQ(tarn_hud_art_word_width(&art, "Ready"), -1);
        EXPECT_EQ(tarn_hud_art_word_width(&art, "QUIZ"), -1);  // no banner holds Q or Z
        tarn_hud_art_free(&art, g);
        EXPECT_EQ(tarn_hud_art_ready(&art), 0);
    }
    tarn_gfx_destroy(g);
}

TEST(HudArtLook, FramesArePinned) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    art_disc disc(env, shipped_words);
    tarn_hud_art art;
    ASSERT_EQ(tarn_hud_art_load(&art, disc.assets, g), 1);
    tarn_hud_set_art(&art);
    tarn_settings *no_hud = tarn_settings_create();
    tarn_settings_set_show_hud(no_hud, 0);
    auto draw = [&](const tarn_battle *r, const tarn_settings *st) {
        tarn_gfx_begin(g, 0);
        tarn_hud_art_draw(&art, g, r, st);
        tarn_hud_draw(g, r, st);
        tarn_gfx_end(g);
    };

    // ROUND 10 draws two digits and centres the line on both; ROUND 3 one.
    for (int round : {10, 3}) {
        SCOPED_TRACE(round);
        battle_box b = story_round();
        b->beat.tick = 600;
        b->ladder.round = (uint8_t)(round - 1);
        draw(b.get(), no_hud);
        tarn_gfx_bounds box{};
        ASSERT_TRUE(tarn_gfx_measured(g, 9, &box));
        int total = art.round.w + tarn_lay_i("hud_art.round", 0) + art.round_w[round % 10] +
                    (round >= 10 ? art.round_w[round / 10] : 0);
        EXPECT_EQ((int)box.max_x - (int)box.min_x, total);
        EXPECT_EQ((int)box.min_x, (512 - total) / 2);
        if (round == 10) {
            EXPECT_EQ(frame_hash(g), 6007012517309066116ull);  // looked at once
        }
        tt::look_png("TARN_LOOK", "hud_art_round" + std::to_string(round) + ".png", tarn_gfx_pixels(g), W, H);
    }

    // A combo of 8 and a stock of 9 draw nothing: the frame is the one without them; 7 draws.
    {
        battle_box b = story_round();
        b->beat.tick = 2000;
        draw(b.get(), nullptr);
        std::vector<uint32_t> plain(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + W * H);
        b->ctx.players[0].combo = 8;
        b->ctx.players[1].stock = 9;
        draw(b.get(), nullptr);
        EXPECT_EQ(std::vector<uint32_t>(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + W * H), plain);
        b->ctx.players[0].combo = 7;
        draw(b.get(), nullptr);
        EXPECT_NE(std::vector<uint32_t>(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + W * H), plain);
    }

    struct frame_case {
        const char *name;
        void (*set)(tarn_battle *);
        uint64_t hash;
    } cases[] = {
        {"ready", [](tarn_battle *r) { r->beat.tick = 960; }, 4098962946980645073ull},
        {"play", every_element, 14915722090502171869ull},
        {"result", won, 5989667030277592372ull},
        {"continue", counting_down, 12688709540811231077ull},
        {"flash",
         [](tarn_battle *r) {
             r->beat.tick = 4000;
             r->phase = TARN_PHASE_RESULT;
             r->finale_state = 1;
         },
         11467509922669911364ull},
    };
    for (const frame_case &c : cases) {
        SCOPED_TRACE(c.name);
        battle_box b = story_round();
        c.set(b.get());
        draw(b.get(), nullptr);
        tt::look_png("TARN_LOOK", std::string("hud_art_") + c.name + ".png", tarn_gfx_pixels(g), W, H);
        EXPECT_EQ(frame_hash(g), c.hash);  // looked at once
    }
    tarn_settings_destroy(no_hud);
    tarn_hud_set_art(nullptr);
    tarn_hud_art_free(&art, g);
    tarn_gfx_destroy(g);
}

TEST(HudArtFx, SparksAndRingsFollowTheirDepth) {
    hud_env env;
    std::unique_ptr<tarn_scene> scene(new tarn_scene);
    tarn_scene_init(scene.get());
    scene->view.matrix = mat_identity();
    battle_box b = story_round();
    tarn_projected centre = tarn_scene_project(scene.get(), &scene->view.matrix, nullptr, 0, 0, 1600);

    // A ring 400 deep with radius 40000: 16 triangles from the centre, 100 pixels out, x stretched
    // by 8 / 5; colours clamped; nothing nearer than 96 or from 4192 on.
    b->ring_valid[0][0] = 1;
    b->rings[0][0] = {0, 0, 1600, 40000, 300, 128, -5};
    auto rings = tt::poly_dump_polys([&](tarn_gfx *g) { tarn_hud_art_draw_fx_rings(g, scene.get(), b.get()); });
    ASSERT_EQ(rings.size(), 16u);
    for (const auto &p : rings) {
        EXPECT_EQ(p.n, 3);
        EXPECT_EQ(p.blend, 1);
        EXPECT_EQ(p.rgb[0], 0xFF8000u);
        EXPECT_FLOAT_EQ(p.x[0], centre.sx);
        EXPECT_FLOAT_EQ(p.y[0], centre.sy);
    }
    EXPECT_FLOAT_EQ(rings[0].x[1], centre.sx + 160);
    EXPECT_FLOAT_EQ(rings[0].y[1], centre.sy);
    EXPECT_FLOAT_EQ(rings[4].x[1], centre.sx);
    EXPECT_FLOAT_EQ(rings[4].y[1], centre.sy + 100);
    EXPECT_FLOAT_EQ(rings[15].x[2], rings[0].x[1]);  // the fan closes
    for (int z : {95 * 4, 4192 * 4}) {
        SCOPED_TRACE(z);
        b->rings[0][0].z = z;
        EXPECT_TRUE(tt::poly_dump_polys([&](tarn_gfx *g) {
                        tarn_hud_art_draw_fx_rings(g, scene.get(), b.get());
                    }).empty());
    }
    b->ring_valid[0][0] = 0;

    // A spark 400 deep: half sizes 8 x 100 x 32 / 5 / 400 = 12 and 100 x 8 x 4 / 400 = 8, its u run
    // mirrored while it moves left; hidden nearer than 24.
    art_disc disc(env, shipped_words);
    tarn_fx_sprite s{};
    s.z = 1600;
    s.brightness = 400;
    s.size = 100;
    s.u = 16;
    s.v = 32;
    s.w = 8;
    s.h = 8;
    s.palette = 5;
    s.blend = 3;
    s.trail[0] = 10;  // it was to the right: moving left
    b->sprites[1][0] = s;
    b->sprite_count[1] = 1;
    auto sparks = [&]() {
        return tt::poly_dump_polys([&](tarn_gfx *gg) {
            tarn_hud_art art;  // the pages live on the front they are loaded for
            if (tarn_hud_art_load(&art, disc.assets, gg)) tarn_hud_art_draw_fx(&art, gg, scene.get(), b.get());
        });
    };
    auto got = sparks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].x[0], centre.sx - 12);
    EXPECT_FLOAT_EQ(got[0].x[1], centre.sx + 12);
    EXPECT_FLOAT_EQ(got[0].y[0], centre.sy - 8);
    EXPECT_FLOAT_EQ(got[0].y[2], centre.sy + 8);
    EXPECT_FLOAT_EQ(got[0].u[0], 24);
    EXPECT_FLOAT_EQ(got[0].u[1], 16);
    EXPECT_EQ(got[0].palette, 5);
    EXPECT_EQ(got[0].blend, 2);
    EXPECT_EQ(got[0].rgb[0], 0xFFFFFFu);
    b->sprites[1][0].trail[0] = -10;
    EXPECT_FLOAT_EQ(sparks().at(0).u[0], 16);
    b->sprites[1][0].z = 23 * 4;
    EXPECT_TRUE(sparks().empty());
    tarn_scene_free(scene.get());
}

// The front-end art draws the select screen's mode icons from the HUD's icon and effect pages:
// the same pictures as the HUD's own, each with its own palette; none without a page entry.
TEST(HudArt, FrontEndArtTakesTheIconAndEffectPages) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    {
        art_disc disc(env, shipped_words);
        tarn_hud_art hud;
        ASSERT_EQ(tarn_hud_art_load(&hud, disc.assets, g), 1);
        tarn_fe_art fe{};
        fe_art_hud_pages(&fe, disc.assets, g);
        const struct {
            const char *what;
            tarn_texture_id got, same, other;
        } pages[] = {{"icons", fe.hud_icons, hud.icon_page, hud.fx_page},
                     {"effects", fe.hud_effects, hud.fx_page, hud.icon_page}};
        for (const auto &p : pages) {
            SCOPED_TRACE(p.what);
            ASSERT_NE(p.got, 0);
            EXPECT_NE(p.got, p.same);
            const tarn_texture *got = tarn_gfx_texture(g, p.got), *same = tarn_gfx_texture(g, p.same),
                               *other = tarn_gfx_texture(g, p.other);
            ASSERT_TRUE(got && same && other);
            ASSERT_EQ(got->kind, 0);
            ASSERT_EQ(got->width, same->width);
            ASSERT_EQ(got->height, same->height);
            ASSERT_EQ(got->palette_count, same->palette_count);
            ASSERT_GT(got->palette_count, 0u);
            EXPECT_EQ(memcmp(got->indices, same->indices, size_t(got->width) * got->height), 0);
            const size_t colours = size_t(got->palette_count) * 256 * sizeof(uint16_t);
            EXPECT_EQ(memcmp(got->palettes, same->palettes, colours), 0);
            EXPECT_NE(memcmp(got->palettes, other->palettes, colours), 0) << "the other page's palette";
        }
        tarn_gfx_free_texture(g, fe.hud_icons);
        tarn_gfx_free_texture(g, fe.hud_effects);
        tarn_hud_art_free(&hud, g);
    }
    env.tree.file("assets/art/intl.bdat", "[art]\nhud_sheet = HUD.DFS 0\n");
    engine_tree::reset();
    tt::temp_dir dir;
    tarn_assets *assets = tarn_assets_open(dir.path.c_str());
    tarn_fe_art fe{};
    fe_art_hud_pages(&fe, assets, g);
    EXPECT_EQ(fe.hud_icons, 0);
    EXPECT_EQ(fe.hud_effects, 0);
    tarn_assets_close(assets);
    tarn_gfx_destroy(g);
}

TEST(HudArt, JapaneseCellsComeFromTheDrawingCode) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(W, H);
    tw::hud_sheet sheet = tw::hud_sheet_make(shipped_words);
    tw::psx_exe exe;
    sheet.poke(exe, 0);  // the PAL tables are there too, and must not be read
    // Each cell's bytes are the low bytes of the drawing code's instruction words.
    const struct {
        uint32_t at;
        uint32_t value;
    } words[] = {{0x800244f8, 11}, {0x800244fc, 12}, {0x8002453c, 13}, {0x80024544, 14}, {0x80024644, 21},
                 {0x80024684, 22}, {0x8002468c, 23}, {0x800248d4, 31}, {0x80024914, 32}, {0x8002491c, 33},
                 {0x80024b88, 41}, {0x80024be4, 42}, {0x80024cb8, 43}, {0x800252d0, 44}, {0x800251bc, 51},
                 {0x80025218, 52}, {0x80025224, 53}};
    for (const auto &w : words) exe.poke32(w.at, 0x24020000u | w.value);  // li v0, value
    for (uint32_t k = 0; k < 10; k++) {
        exe.poke32(0x80024cc4 + 4 * k, 0x24030000u | (60 + k));
        exe.poke32(0x80025420 + 4 * k, 0x24030000u | (70 + k));
        exe.poke8(0x8005124c + k, 80 + k);
    }
    tt::temp_dir dir;
    tt::write_file(dir / "QRPJ_736.48", exe.image);
    tt::write_file(dir / "HUD.DFS", tw::dfs({sheet.tim()}));
    env.tree.file("assets/art/intl.bdat", "[art]\nhud_sheet = HUD.DFS 0\n");
    engine_tree::reset();
    tarn_assets *assets = tarn_assets_open(dir.path.c_str());
    tarn_region_set(TARN_REGION_JA);
    tarn_hud_art art;
    ASSERT_EQ(tarn_hud_art_load(&art, assets, g), 1);
    EXPECT_EQ(art.icon_page, 0);  // no page entry
    const struct {
        const char *what;
        tarn_hud_cell got, want;
    } cells[] = {{"draw", art.draw, {11, 12, 13, 14}},     {"game over", art.game_over, {0, 21, 22, 23}},
                 {"ready", art.ready, {0, 31, 32, 33}},    {"round", art.round, {0, 51, 52, 53}},
                 {"you lose", art.you_lose, {0, 0, 0, 0}}, {"continue", {art.cont_u, art.cont_v, art.cont_w, 0},
                                                            {0, 41, 42, 0}}};
    for (const auto &c : cells) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got.u, c.want.u);
        EXPECT_EQ(c.got.v, c.want.v);
        EXPECT_EQ(c.got.w, c.want.w);
        EXPECT_EQ(c.got.h, c.want.h);
    }
    EXPECT_EQ(art.digit_v, 43);
    EXPECT_EQ(art.round_v, 44);
    EXPECT_EQ(art.first_row, 44);
    for (int k = 0; k < 10; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(art.count_w[k], 60 + k);
        EXPECT_EQ(art.round_w[k], 70 + k);
        EXPECT_EQ(art.count_u[k], 80 + k);
        EXPECT_EQ(art.round_u[k], 80 + k);
    }
    for (int i = 0; i < 26; i++) EXPECT_EQ(art.letter_w[i], 0) << (char)('A' + i);  // nothing is cut here
    tarn_hud_art_free(&art, g);
    tarn_assets_close(assets);
    tarn_region_set(TARN_REGION_PAL);
    tarn_gfx_destroy(g);
}

TEST(HudArt, WinsLayoutTouchesOnTheSpanishEdition) {
    hud_env env;
    tarn_hud_art art{};
    art.wins.w = 40;
    int name_x = 0, wins_x = 0;
    tarn_hud_art_wins_layout(&art, 60, &name_x, &wins_x);
    EXPECT_EQ(name_x, 256 - 50);
    EXPECT_EQ(wins_x, name_x + 60 + tarn_lay_i("hud_art.wins_gap", 0));
    EXPECT_GT(tarn_lay_i("hud_art.wins_gap", 0), 0);
    tarn_lang_set(4);  // S
    tarn_hud_art_wins_layout(&art, 60, &name_x, &wins_x);
    EXPECT_EQ(wins_x, name_x + 60);
    tarn_lang_set(0);
}

TEST(HudFace, KeyCapsOfTheSidesOwnScheme) {
    hud_env env;
    tarn_gfx *g = tarn_gfx_create(128, 64);
    const tarn_icon_scheme caps{TARN_ICONS_KEYCAPS, -1, 0, 0};
    const char names[4][16] = {"W", "D", "S", "A"};
    tarn_hud_set_faces(1, &caps, nullptr, names);
    auto frame = [&](auto draw) {
        tarn_gfx_begin(g, 0);
        draw();
        tarn_gfx_end(g);
        return std::vector<uint32_t>(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + 128 * 64);
    };
    // Button bits pick the name: 1 the first, 2 the second, 4 the third, anything else the fourth;
    // the cap is centred in the box, vertically by the bar's icon height.
    const struct {
        int bits;
        const char *name;
    } cases[] = {{1, "W"}, {3, "W"}, {2, "D"}, {6, "D"}, {4, "S"}, {8, "A"}, {0, "A"}};
    int kh = tarn_lay_i("bar.icon_h", 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        int drawn = 0;
        auto got = frame([&] { drawn = tarn_hud_face(g, 1, 10, 10, 40, 30, c.bits, 1); });
        EXPECT_EQ(drawn, 1);
        int kw = tarn_fe_keycap_width(c.name);
        auto want = frame([&] { tarn_fe_keycap_at(g, 10 + (40 - kw) / 2, 10 + (30 - kh) / 2, c.name, 0); });
        EXPECT_EQ(got, want);
    }
    // The dimmed cap is darker; side 0 keeps the current scheme (the built-in glyphs: none).
    auto bright = frame([&] { tarn_hud_face(g, 1, 10, 10, 40, 30, 2, 1); });
    auto dim = frame([&] { tarn_hud_face_dimmed(g, 1, 10, 10, 40, 30, 2, 1); });
    EXPECT_NE(bright, dim);
    EXPECT_EQ(tarn_hud_face(g, 0, 10, 10, 40, 30, 2, 1), 0);
    tarn_hud_set_faces(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(tarn_hud_face(g, 1, 10, 10, 40, 30, 2, 1), 0);
    tarn_gfx_destroy(g);
}

TEST(HudText, TutorialDisplayRule) {
    battle_box b = story_round();
    // Outside a tutorial everything shows at full shade.
    for (int side = 0; side < 2; side++)
        for (int e : {TARN_HUD_PLAIN, TARN_HUD_STOCK, TARN_HUD_PLATE}) {
            EXPECT_EQ(tarn_hud_shows(b.get(), side, e), 1);
            EXPECT_EQ(tarn_hud_shade(b.get(), side, e), 128);
        }
    b->tutorial = 1;
    b->tut_highlight[0] = 100;
    b->tut_highlight[1] = 60;
    b->tut_highlight[2] = 30;
    const struct {
        int bits, side, element, shows, shade;
    } cases[] = {
        {0, 0, TARN_HUD_PLAIN, 1, 128}, {0, 0, TARN_HUD_STOCK, 0, 60}, {0, 0, TARN_HUD_PLATE, 0, 100},
        {4, 0, TARN_HUD_STOCK, 1, 60},  {2, 0, TARN_HUD_PLATE, 1, 100}, {6, 1, TARN_HUD_PLAIN, 0, 30},
        {8, 1, TARN_HUD_PLAIN, 1, 30},  {8, 1, TARN_HUD_STOCK, 0, 30},  {12, 1, TARN_HUD_STOCK, 1, 30},
        {10, 1, TARN_HUD_PLATE, 1, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " side " << c.side << " element " << c.element);
        b->tut_hud_bits = (uint8_t)c.bits;
        EXPECT_EQ(tarn_hud_shows(b.get(), c.side, c.element), c.shows);
        EXPECT_EQ(tarn_hud_shade(b.get(), c.side, c.element), c.shade);
    }
    // The stock override: set, and negative as two dimmed.
    b->ctx.players[0].stock = 5;
    int dimmed = -1;
    EXPECT_EQ(tarn_hud_stock(b.get(), 0, &dimmed), 5);
    EXPECT_EQ(dimmed, 0);
    b->tut_stock_set[0] = 1;
    b->tut_stock[0] = 1;
    EXPECT_EQ(tarn_hud_stock(b.get(), 0, &dimmed), 1);
    b->tut_stock[0] = -1;
    EXPECT_EQ(tarn_hud_stock(b.get(), 0, &dimmed), 2);
    EXPECT_EQ(dimmed, 1);
}
