// The credits roll: the table read from the kit's ending overlay against the writer's own list of
// lines (a 60-character line cut to 47, signed x, the emblem codes), the refusals and the rows
// that end the table (past the overlay's data, a text outside it), the scroll's end and the
// Japanese edition's half speed, the pictures' fades, the glyph and emblem quads of a line, and
// a whole frame of the roll from the kit's synthetic art pinned by its FNV-64.
#include "frontend/credits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_art_env.h"
#include "support/poly_dump.h"
#include "writers/dbi.h"
#include "writers/synth_game_tree.h"

namespace {

std::vector<uint8_t> ending_of(const tw::tree_spec &spec = tw::tree_default()) {
    std::vector<uint8_t> out;
    tw::synth_tree_files(spec, [&](tw::iso_file &&f) {
        if (f.path == "BIN1/ENDING.DBI") out = f.data;
        return true;
    });
    return out;
}

// A BIN1 overlay of the given data size whose credits table holds `rows` rows, each with the
// text "ROW n" in a pool after the table; the file as the disc holds it (12-byte header, the
// data's size at offset 4).
std::vector<uint8_t> overlay_of(uint32_t data, int rows, uint32_t text_at) {
    tw::dbi o(tw::dbi_form::bin1, data);
    const uint32_t base = tw::dbi_bin1_base;
    for (int i = 0; i < rows; i++) {
        const uint32_t row = tw::tree_credits_table + 12 * uint32_t(i), text = text_at + 8 * uint32_t(i);
        o.poke16(row, uint32_t(i));
        o.poke16(row + 2, 10 * uint32_t(i));
        o.poke32(row + 8, text);
        const std::string t = "ROW " + std::to_string(i);
        for (size_t k = 0; k <= t.size(); k++)
            if (text + k < base + data) o.poke8(text + uint32_t(k), k < t.size() ? uint8_t(t[k]) : 0);
    }
    std::vector<uint8_t> b = o.image;
    b.erase(b.begin() + 12, b.begin() + 16);
    b.resize(12 + data);
    for (int k = 0; k < 4; k++) b[size_t(4 + k)] = uint8_t(data >> (8 * k));
    return b;
}

struct region_scope {
    explicit region_scope(tarn_region r) { tarn_region_set(r); }
    ~region_scope() { tarn_region_set(TARN_REGION_PAL); }
};

// Another edition with its ending overlay: the body loaded at that edition's overlay base, the
// PAL addresses of the body mapped there (as the edition's maps do), and the overlay the kit makes
// for that load address.
struct edition_scope {
    tarn_region region;
    const tarn_addr_range *saved = nullptr;
    size_t saved_count = 0;
    tarn_addr_range rows[1];
    std::vector<uint8_t> ending;
    explicit edition_scope(tarn_region r) : region(r) {
        tarn_region_set(r);
        const uint32_t base = tarn_region_mode_overlay_base();
        tw::tree_spec spec = tw::tree_default();
        spec.overlay_shift = int32_t(base) - int32_t(tw::dbi_bin1_base);
        ending = ending_of(spec);
        if (r == TARN_REGION_PAL) return;
        saved = tarn_region_table(r, TARN_MAP_OVERLAY + TARN_OVL_ENDING, &saved_count);
        rows[0] = {tw::dbi_bin1_base, tw::dbi_bin1_base + uint32_t(ending.size()), base};
        EXPECT_EQ(tarn_region_set_table(r, TARN_MAP_OVERLAY + TARN_OVL_ENDING, rows, 1), 1);
    }
    ~edition_scope() {
        if (region != TARN_REGION_PAL) tarn_region_set_table(region, TARN_MAP_OVERLAY + TARN_OVL_ENDING, saved, saved_count);
        tarn_region_set(TARN_REGION_PAL);
    }
};

}  // namespace

TEST(Credits, TheTableOfTheEndingOverlay) {
    const std::vector<uint8_t> file = ending_of();
    ASSERT_FALSE(file.empty());
    tarn_credits c;
    ASSERT_EQ(tarn_credits_load(&c, file.data(), file.size()), 1);
    const std::vector<tw::tree_credit> want = tw::tree_credits();
    ASSERT_EQ(c.count, int(want.size()));
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.lines[i].x, want[i].x);
        EXPECT_EQ(c.lines[i].y, want[i].y);
        EXPECT_EQ(std::string(c.lines[i].text), want[i].text.substr(0, 47));
    }
    // The line of 60 characters keeps its first 47; the emblem codes come through as bytes.
    ASSERT_EQ(want[3].text.size(), 60u);
    EXPECT_EQ(strlen(c.lines[3].text), 47u);
    EXPECT_EQ(uint8_t(c.lines[4].text[0]), 0xb1);
    EXPECT_EQ(c.lines[1].x, -40);
    EXPECT_EQ(c.scroll, 0);
    EXPECT_FALSE(c.skipped || c.ended);
}

TEST(Credits, RefusalsAndTheRowsThatEndTheTable) {
    const std::vector<uint8_t> file = ending_of();
    tarn_credits c;
    c.count = 9;
    EXPECT_EQ(tarn_credits_load(&c, nullptr, 100), 0);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(tarn_credits_load(&c, file.data(), 11), 0);
    std::vector<uint8_t> bad = file;
    bad[3] = 'X';
    EXPECT_EQ(tarn_credits_load(&c, bad.data(), bad.size()), 0);
    // One byte short of its data.
    EXPECT_EQ(tarn_credits_load(&c, file.data(), file.size() - 1), 0);
    const tw::tree_spec unmarked = [] {
        tw::tree_spec s = tw::tree_default();
        s.ending_marked = false;
        return s;
    }();
    const std::vector<uint8_t> plain = ending_of(unmarked);
    EXPECT_EQ(tarn_credits_load(&c, plain.data(), plain.size()), 0);

    const uint32_t table = tw::tree_credits_table - tw::dbi_bin1_base;
    struct end_case {
        const char *name;
        uint32_t data;
        int rows;
        uint32_t text_at;
        int lines;
        const char *last;
    } cases[] = {
        // Ten rows whose texts lie in the data; the eleventh row's text address is 0.
        {"texts inside", table + 12 * 10 + 200, 10, tw::tree_credits_table + 12 * 10 + 16, 10, "ROW 9"},
        // The data ends 6 bytes into the fourth row: a row past the data ends the table.
        {"a row past the data", table + 12 * 3 + 6, 4, tw::dbi_bin1_base + 16, 3, "ROW 2"},
        // Texts after the table: the second one is cut at the data's end, the third lies past it.
        {"a text cut at the data's end", table + 12 * 5 + 10, 5, tw::tree_credits_table + 12 * 5, 2, "RO"},
        // The texts lie past the data: not even the first row is read.
        {"texts outside", table + 12 * 4, 4, tw::dbi_bin1_base + table + 12 * 4, 0, ""},
    };
    for (const end_case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> o = overlay_of(k.data, k.rows, k.text_at);
        EXPECT_EQ(tarn_credits_load(&c, o.data(), o.size()), k.lines > 0);
        ASSERT_EQ(c.count, k.lines);
        if (k.lines) {
            EXPECT_STREQ(c.lines[k.lines - 1].text, k.last);
            EXPECT_EQ(c.lines[k.lines - 1].y, 10 * (k.lines - 1));
        }
    }
}

// The roll ends past tick 6252 on PAL and 7580 on NTSC; a skip stops the scroll; the Japanese
// edition scrolls at half speed.
TEST(Credits, TheScrollItsEndAndItsSpeed) {
    screen_art_env env;  // the layout's "credits_scroll.from" of 256
    const std::vector<uint8_t> file = ending_of();
    struct speed_case {
        tarn_region region;
        int last_tick, speed;
    } cases[] = {{TARN_REGION_PAL, 6252, 1}, {TARN_REGION_NTSC, 7580, 1}, {TARN_REGION_JA, 7580, 2}};
    for (const speed_case &k : cases) {
        SCOPED_TRACE(tarn_region_name(k.region));
        edition_scope scope(k.region);
        tarn_credits c;
        ASSERT_EQ(tarn_credits_load(&c, scope.ending.data(), scope.ending.size()), 1);
        ASSERT_EQ(c.count, int(tw::tree_credits().size()));
        EXPECT_STREQ(c.lines[2].text, "A. N. OTHER");
        EXPECT_EQ(tarn_credits_speed(), k.speed);
        EXPECT_EQ(tarn_credits_line_y(&c, 2), 60 + 256);
        for (int t = 0; t < 101; t++) tarn_credits_tick(&c, 0);
        EXPECT_EQ(tarn_credits_line_y(&c, 2), 60 + 256 - 101 / k.speed);
        for (int t = 101; t < k.last_tick; t++) tarn_credits_tick(&c, 0);
        EXPECT_FALSE(c.ended);
        tarn_credits_tick(&c, 0);
        EXPECT_TRUE(c.ended);
        EXPECT_EQ(c.scroll, k.last_tick + 1);
    }
    tarn_credits c;
    ASSERT_EQ(tarn_credits_load(&c, file.data(), file.size()), 1);
    tarn_credits_tick(&c, 0);
    tarn_credits_tick(&c, 1);
    EXPECT_TRUE(c.skipped);
    EXPECT_EQ(c.scroll, 2);
    tarn_credits_tick(&c, 0);
    EXPECT_EQ(c.scroll, 2);
}

// Each picture of a period fades in, holds and fades out; picture k shows in period k, up to 12.
TEST(Credits, ThePicturesFadeInAndOut) {
    struct shade_case {
        tarn_region region;
        int tick, shade;
    } cases[] = {
        {TARN_REGION_PAL, 0, 0},     {TARN_REGION_PAL, 25, 64},   {TARN_REGION_PAL, 50, 128},
        {TARN_REGION_PAL, 499, 128}, {TARN_REGION_PAL, 500, 128}, {TARN_REGION_PAL, 525, 64},
        {TARN_REGION_PAL, 549, 2},   {TARN_REGION_PAL, 550, 0},   {TARN_REGION_PAL, 575, 64},
        {TARN_REGION_NTSC, 30, 64},  {TARN_REGION_NTSC, 599, 128}, {TARN_REGION_NTSC, 630, 64},
        {TARN_REGION_NTSC, 660, 0},
    };
    for (const shade_case &k : cases) {
        region_scope scope(k.region);
        EXPECT_EQ(tarn_fe_credit_shade(k.tick), k.shade) << tarn_region_name(k.region) << " " << k.tick;
    }
    screen_art_env env;
    for (int tick : {25, 300, 550 * 3 + 525, 550 * 11 + 100, 550 * 12}) {
        SCOPED_TRACE(tick);
        const auto ps = tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_fe_draw_credit_picture(&env.art, g, tick); });
        const int k = tick / 550;
        if (k >= 12) {
            EXPECT_TRUE(ps.empty());
            continue;
        }
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].tex, env.art.credit_pictures[k]);
        EXPECT_EQ(ps[0].rgb[0], unsigned(tarn_fe_credit_shade(tick)) * 0x010101u);
        // "credits.picture": x 16, y 80, 128 x 96, the whole texture.
        EXPECT_FLOAT_EQ(ps[0].x[0], 16);
        EXPECT_FLOAT_EQ(ps[0].y[0], 80);
        EXPECT_FLOAT_EQ(ps[0].x[1], 144);
        EXPECT_FLOAT_EQ(ps[0].y[2], 176);
        EXPECT_FLOAT_EQ(ps[0].u[1], 128);
        EXPECT_FLOAT_EQ(ps[0].v[2], 96);
    }
}

// A line's characters: glyph cells of the credit font 10 apart (11 after W and M), the emblems
// at their sizes and offsets, nothing for other codes.
TEST(Credits, ALineInTheCreditFont) {
    screen_art_env env;
    ASSERT_NE(env.art.credit_font, 0);
    const char text[] = "AW\xb2M\x01Z";
    const auto ps = tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_fe_draw_credit_text(&env.art, g, 100, text, 40); });
    ASSERT_EQ(ps.size(), 5u);
    const int pens[5] = {100, 110, 121, 131, 152};
    const char chars[5] = {'A', 'W', 0, 'M', 'Z'};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        if (!chars[i]) {
            // Emblem 1 (code 178) at its offset {-1, -1} and its texture's size.
            EXPECT_EQ(ps[size_t(i)].tex, env.art.credit_emblems[1]);
            EXPECT_FLOAT_EQ(ps[size_t(i)].x[0], float(pens[i] - 1));
            EXPECT_FLOAT_EQ(ps[size_t(i)].y[0], 39);
            EXPECT_FLOAT_EQ(ps[size_t(i)].x[1] - ps[size_t(i)].x[0], float(env.art.credit_emblem_w[1]));
            EXPECT_FLOAT_EQ(ps[size_t(i)].y[2] - ps[size_t(i)].y[0], float(env.art.credit_emblem_h[1]));
            continue;
        }
        uint8_t cell[4];
        tw::credit_font_cell(chars[i] - 32, cell);
        EXPECT_EQ(ps[size_t(i)].tex, env.art.credit_font);
        EXPECT_FLOAT_EQ(ps[size_t(i)].x[0], float(pens[i]));
        EXPECT_FLOAT_EQ(ps[size_t(i)].y[0], 40);
        EXPECT_FLOAT_EQ(ps[size_t(i)].u[0], cell[0]);
        EXPECT_FLOAT_EQ(ps[size_t(i)].v[0], cell[1]);
        EXPECT_FLOAT_EQ(ps[size_t(i)].x[1] - ps[size_t(i)].x[0], cell[2]);
        EXPECT_FLOAT_EQ(ps[size_t(i)].y[2] - ps[size_t(i)].y[0], cell[3]);
        EXPECT_EQ(ps[size_t(i)].rgb[0], 0x808080u);
    }
}

// A frame of the roll at tick 230: picture 0 at full shade, the first seven lines scrolled up
// from the bottom, looked at once and pinned.
TEST(Credits, PictureOfTheRoll) {
    screen_art_env env;
    const std::vector<uint8_t> file = ending_of();
    tarn_credits c;
    ASSERT_EQ(tarn_credits_load(&c, file.data(), file.size()), 1);
    for (int t = 0; t < 230; t++) tarn_credits_tick(&c, 0);
    // Lines whose place lies in -11..256 only.
    const auto ps = tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_credits_draw(&c, &env.art, g, 0.5f); });
    for (const tt::dumped_poly &p : ps) {
        if (p.tex == env.art.credit_font) {
            EXPECT_LE(p.y[0], 256.0f);
        }
    }
    tarn_gfx_begin(env.g, 0);
    tarn_credits_draw(&c, &env.art, env.g, 0);
    tarn_gfx_end(env.g);
    env.show("credits230");
    EXPECT_EQ(env.hash(), 16166158737638973302ull);
}
