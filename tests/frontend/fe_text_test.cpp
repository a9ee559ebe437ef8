// The text look of the four front-end screens drawn in software over the template backdrop with
// the engine's own layout, texts and labels and no TrueType faces (so words are the 5 x 7
// glyphs): each screen at rest pinned by the FNV-64 of its pixels (each PNG looked at once), the
// words the UI record holds (the five fixed menu labels, "?????" for a locked slot, the versus
// pager), the dim ink of a locked cursor slot, and the pointer regions over the drawn boxes.
#include "frontend/fe_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/font_text.h"
#include "ui/hit_regions.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "game/edition.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "util/sink.h"
#include "writers/battle_rules.h"

namespace {

// Menu lists by name, answered by fake_source(). The text_env constructor empties the map, so a
// test must fill it after making its env.
std::map<std::string, std::vector<tarn_menu_row>> lists;

// Looks the list up in lists, copies its rows out and returns how many were copied, or -1 for a
// name no test has filled in. Rows past capacity are dropped without an error.
int fake_source(void *, const char *name, const uint8_t *, tarn_menu_row *rows, int capacity, char *title) {
    auto it = lists.find(name);
    if (it == lists.end()) return -1;
    int n = 0;
    for (const tarn_menu_row &r : it->second)
        if (n < capacity) rows[n++] = r;
    // title is a bare pointer here, so its size has to be spelled out: the caller's buffer must
    // hold 28 bytes, and a longer name is cut to 27 characters.
    snprintf(title, 28, "%s", name);
    return n;
}

// Builds one menu row with the fields not set here zeroed. A label longer than the row's field is
// cut to fit.
tarn_menu_row row(int art, int available, const char *label) {
    tarn_menu_row r{};
    r.action = 9;
    r.art = uint8_t(art);
    r.available = uint8_t(available);
    snprintf(r.label, sizeof r.label, "%s", label);
    r.section = -1;
    return r;
}

std::string engine_file(const std::string &relative) {
    const std::vector<uint8_t> bytes = tt::read_file(std::string(tt::source_dir()) + "/engine/scripts/" + relative);
    return std::string(bytes.begin(), bytes.end());
}

// Sets up one test: the engine's own data files, made-up content, and a 512 x 256 renderer. Many
// of the settings below are global and outlive a test, so the constructor sets each one again
// rather than relying on the state an earlier test left behind.
struct text_env : engine_tree {
    tt::temp_dir no_fonts;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_records records;
    explicit text_env(int dancers = 6, const std::function<void(tarn_content &)> &edit = {}) {
        for (const char *f : {"data/layout/intl.bdat", "data/layout/ja.bdat", "data/text.bdat", "data/labels.bdat"})
            file(f, engine_file(f));
        reset();
        tarn_region_set(TARN_REGION_PAL);
        tarn_font_text_reset();
        // An empty folder keeps the pinned hashes from depending on the fonts of the machine.
        tarn_font_text_set_dir(no_fonts.path.c_str());
        // With dithering and the PS1 colour mode off, a drawn pixel can be compared exactly with
        // its ink, as count_in() and the noise test do.
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        tarn_fe_set_title_fade_out(0);
        // TitleAtRest leaves this at 2, so it has to be put back for the tests after it.
        tarn_fe_set_touch_title(0);
        tarn_fe_set_title_push(1);
        tarn_fe_set_menu_source(fake_source, nullptr);
        tarn_tpl_set_clock(0);
        lists.clear();
        tw::commit_content(dancers, [&](tarn_content &c) {
            // One stage per dancer up to twelve: 6 dancers get 6 stages, 30 get 12.
            c.stage_count = dancers < 12 ? dancers : 12;
            for (int i = 0; i < c.stage_count; i++) {
                snprintf(c.stages[i].code, sizeof c.stages[i].code, "D%d", i);
                snprintf(c.stages[i].name, sizeof c.stages[i].name, "Stage %d", i);
                c.stages[i].id = i;
                c.stages[i].base = i;
                c.stages[i].needs_clear = -1;
            }
            // The second bound keeps home_stage on an existing stage; with 30 dancers, 12 to 29
            // are left as commit_content() made them.
            for (int i = 0; i < dancers && i < c.stage_count; i++) c.characters[i].home_stage = i;
            // Runs last, so a test's edit wins over the values set above.
            if (edit) edit(c);
        });
        tarn_records_init(&records);
        // One call makes the regions drawn so far the ones that tarn_hit_find() answers from, as
        // in draw(). The second replaces those with an empty set, so no region of an earlier test
        // can answer.
        tarn_hit_begin();
        tarn_hit_begin();
    }
    // The UI record is detached first because it may point into nodes, which goes away with this
    // object. The template and the font text release what they hold on g before g itself is
    // destroyed.
    ~text_env() {
        tarn_ui_record(nullptr, 0, nullptr);
        tarn_fe_set_menu_source(nullptr, nullptr);
        tw::unload_content();
        tarn_tpl_release(g);
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
        tarn_font_text_reset();
    }
    // One frame of the screen: the backdrop, then the text look; the UI record kept in nodes.
    void draw(const tarn_fe &fe) {
        // Each frame starts from zeroed nodes, so a pointer from text_node() describes its text
        // only until the next draw().
        nodes.assign(512, tarn_ui_node{});
        count = 0;
        tarn_ui_record(nodes.data(), int(nodes.size()), &count);
        tarn_gfx_begin(g, 0);
        tarn_tpl_backdrop(g, 512, 256);
        tarn_fe_draw_text(&fe, g, 0);
        tarn_gfx_end(g);
        tarn_ui_record(nullptr, 0, nullptr);
        // Makes this frame's regions current, so that a test can call tarn_hit_find() straight
        // after draw().
        tarn_hit_begin();
    }
    uint64_t hash() const {
        return tarn_fnv64(TARN_FNV64_BASIS, tarn_gfx_pixels(g), sizeof(uint32_t) * 512 * 256);
    }
    void png(const char *name) const {
        if (const char *dir = getenv("TARN_LOOK_DIR"))
            tt::write_rgb_png(std::string(dir) + "/" + name + ".png", tarn_gfx_pixels(g), 512, 256);
    }
    std::vector<std::string> texts(const char *role) const {
        std::vector<std::string> out;
        for (int i = 0; i < count; i++)
            if (nodes[i].kind == TARN_UI_TEXT && std::string(nodes[i].role) == role) out.push_back(nodes[i].text);
        return out;
    }
    // The index-th text with this role in recorded order, or nullptr if there are fewer. The index
    // drops only on a node whose kind and role match, since && stops before it otherwise: with
    // index 1 the first match lowers it to 0 and the second is returned.
    const tarn_ui_node *text_node(const char *role, int index = 0) const {
        for (int i = 0; i < count; i++)
            if (nodes[i].kind == TARN_UI_TEXT && std::string(nodes[i].role) == role && index-- == 0) return &nodes[i];
        return nullptr;
    }
    // Counts pixels of exactly this colour in a half-open box clipped to the screen. The mask
    // ignores the top byte, which hash() does include.
    int count_in(uint32_t rgb, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, 256); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, 512); x++) n += (tarn_gfx_pixels(g)[y * 512 + x] & 0xFFFFFF) == rgb;
        return n;
    }
    std::vector<tarn_ui_node> nodes;
    int count = 0;
};

// Ticks without input until done() holds. The condition is tested before each tick, so one that
// already holds costs no tick, and the limit turns a screen that never settles into a failed
// assertion instead of a hang.
template <class F>
bool tick_until(tarn_fe *fe, F done, int limit = 3000) {
    for (int t = 0; t < limit; t++) {
        if (done()) return true;
        tarn_fe_tick2(fe, 0, 0);
    }
    return done();
}

TEST(FrontEndText, TitleAtRest) {
    text_env env;
    lists["main"] = {row(0, 1, "")};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    // Both conditions matter: the prompt is drawn only in the lit half of the blink, so stopping
    // at the end of the fade alone could pin a picture without it.
    ASSERT_TRUE(tick_until(&fe, [&] { return fe.title_fade >= 1024 && fe.title_blink; }));
    env.draw(fe);
    env.png("title");
    EXPECT_EQ(env.texts("title.name"), (std::vector<std::string>{"MARSHLIGHT"}));
    EXPECT_EQ(env.texts("title.push"), (std::vector<std::string>{"PRESS START"}));
    EXPECT_EQ(env.hash(), 0xd5d85df197abd127ull);
    // The prompt blinks with the title and follows the touch-title mode.
    tarn_fe_set_touch_title(2);
    env.draw(fe);
    EXPECT_EQ(env.texts("title.push"), (std::vector<std::string>{"TOUCH THE SCREEN OR PRESS START"}));
    fe.title_blink = 0;
    env.draw(fe);
    EXPECT_TRUE(env.texts("title.push").empty());
}

TEST(FrontEndText, MenuShowsTheFixedLabelsAndAnswersThePointer) {
    text_env env;
    // The first five rows carry labels of their own to show that art 0 to 4 overrides them with
    // the fixed words. Art 255 has no fixed word, so that row's label is looked up and comes out
    // as "Saves". The fifth row is unavailable, yet is still drawn and still answers the pointer.
    lists["main"] = {row(0, 1, "own.one"), row(1, 1, "own.two"), row(2, 1, "own.three"), row(3, 1, "own.four"),
                     row(4, 0, "own.five"), row(255, 1, "menu.saves")};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_open_menu(&fe);
    ASSERT_TRUE(tick_until(&fe, [&] { return fe.menu_intro.state == 4; }));
    tarn_fe_tick2(&fe, 0x20, 0);  // the cursor on the second row
    ASSERT_EQ(fe.cursor, 1);
    // Moving the cursor may take the menu out of its rest state, so wait for state 4 again before
    // pinning the picture.
    ASSERT_TRUE(tick_until(&fe, [&] { return fe.menu_intro.state == 4; }));
    env.draw(fe);
    env.png("menu");
    EXPECT_EQ(env.texts("menu.label"), (std::vector<std::string>{"1 PLAYER", "2 PLAYER", "PRACTICE", "OPTIONS",
                                                                 "DANCE VIEW", "Saves"}));
    EXPECT_EQ(env.hash(), 0x5789c38d224493d0ull);
    // Each row's frame answers the pointer with its index.
    for (int i = 0; i < 6; i++) {
        const tarn_ui_node *n = env.text_node("menu.label", i);
        ASSERT_NE(n, nullptr);
        int kind = -1, index = -1;
        // Aims at the middle of the recorded text box, so the check follows the layout instead of
        // fixed coordinates.
        ASSERT_TRUE(tarn_hit_find((n->x0 + n->x1) / 2, (n->y0 + n->y1) / 2, &kind, &index));
        EXPECT_EQ(kind, TARN_HIT_MENU);
        EXPECT_EQ(index, i);
    }
}

TEST(FrontEndText, SelectWithALockedCursorSlot) {
    // With fresh records nothing has been cleared, so this requirement leaves slot 2 locked.
    text_env env(6, [](tarn_content &c) { c.characters[2].needs_clear = 0; });
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_enter_select(&fe, 1);
    ASSERT_TRUE(tick_until(&fe, [&] { return fe.sel_intro.state == 4; }));
    env.draw(fe);
    env.png("select");
    EXPECT_EQ(env.hash(), 0x5dc0be6e987199fdull);
    const std::vector<std::string> names = env.texts("select.row_name");
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[2], "?????");
    // A locked slot under the cursor: the card dimmed and its name in dim ink.
    fe.cursor0 = 2;
    env.draw(fe);
    const tarn_ui_node *name = env.text_node("select.name");
    ASSERT_NE(name, nullptr);
    // The pair of checks shows that the dim ink replaces the bright one: some pixels of the first,
    // none of the second. The card's two colours are checked the same way below.
    EXPECT_GT(env.count_in(0x606878, name->x0, name->y0, name->x1, name->y1), 20);
    EXPECT_EQ(env.count_in(0xE8E8F0, name->x0, name->y0, name->x1, name->y1), 0);
    const char *code = tarn_roster_codes_store()->codes[tarn_fe_slot_dancer(2)];
    EXPECT_GT(env.count_in(tarn_tpl_card_colour(code, 1), 16, 44, 152, 204), 100);
    EXPECT_EQ(env.count_in(tarn_tpl_card_colour(code, 0), 16, 44, 152, 204), 0);
}

TEST(FrontEndText, VersusGridAndItsPager) {
    // Thirty dancers at 14 cells a page make three pages of 14, 14 and 2. Pages count from 0, so
    // page 1 reads "2 / 3" and its first cell has index 14.
    text_env env(30);
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 1);
    tarn_fe_open_versus(&fe);
    ASSERT_TRUE(tick_until(&fe, [&] { return fe.vs_intro.state == 5; }));
    env.draw(fe);
    env.png("versus");
    EXPECT_EQ(env.hash(), 0x2340790abcd51708ull);
    EXPECT_EQ(env.texts("versus.pager"), (std::vector<std::string>{"< 1 / 3 >"}));
    fe.page = 1;
    env.draw(fe);
    EXPECT_EQ(env.texts("versus.pager"), (std::vector<std::string>{"< 2 / 3 >"}));
    // Cells of the second page answer with their own indices.
    const tarn_ui_node *code = env.text_node("versus.code");
    ASSERT_NE(code, nullptr);
    int kind = -1, index = -1;
    ASSERT_TRUE(tarn_hit_find((code->x0 + code->x1) / 2, code->y0, &kind, &index));
    EXPECT_EQ(kind, TARN_HIT_VERSUS);
    EXPECT_EQ(index, 14);
}

TEST(FrontEndText, WaitScreen) {
    text_env env;
    tarn_fe_art art{};
    // Cleared to grey, so black can only come from the wait screen itself; a pixel it missed would
    // stay grey and lower the count.
    tarn_gfx_begin(env.g, 0x808080);
    tarn_fe_draw_wait(&art, env.g, nullptr, 5, "LOADING");
    tarn_gfx_end(env.g);
    env.png("wait");
    // Without the noise and the font, the whole view is black.
    EXPECT_EQ(env.count_in(0x000000, 0, 0, 512, 256), 512 * 256);
}

TEST(FrontEndText, WaitScreenNoiseBandWrapsAt128) {
    text_env env;
    // A noise texture whose texel (u, v) is the colour (u, v, 0x40), so each pixel names its texel.
    tarn_texture t{};
    t.width = t.height = 128;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = static_cast<uint8_t *>(tarn_calloc(128 * 128, 4));
    for (int v = 0; v < 128; v++)
        for (int u = 0; u < 128; u++) {
            uint8_t *p = t.pixels + 4 * (v * 128 + u);
            p[0] = uint8_t(u), p[1] = uint8_t(v), p[2] = 0x40, p[3] = 255;
        }
    tarn_fe_art art{};
    art.menu_noise = tarn_gfx_upload_texture(env.g, &t);
    for (uint32_t tick : {0u, 5u, 77u}) {
        SCOPED_TRACE(tick);
        tarn_gfx_begin(env.g, 0x808080);
        tarn_fe_draw_wait(&art, env.g, nullptr, tick, "LOADING");
        tarn_gfx_end(env.g);
        // The band's shift at this tick: u loses its lowest bit and v runs the other way, wrapping
        // as unsigned. At tick 5, 37 x 5 is 185, so u is 56 and v is 71; at tick 77, 2849 gives 32
        // and 95.
        const int u = int((37 * tick) & 0x7E), v = int((0u - 37 * tick) & 0x7F);
        int wrong = 0;
        // Odd steps against a period of 128 make each repeat sample different texels. At tick 5
        // the first seam lies at x 72, where 56 + 72 comes back to texel 0.
        for (int y = 0; y < 256; y += 3)
            for (int x = 0; x < 512; x += 5) {
                const uint32_t want = uint32_t((u + x) & 127) << 16 | uint32_t((v + y) & 127) << 8 | 0x40;
                // Mismatches are summed so that a wrong shift reports one number per tick, not
                // thousands of failures.
                wrong += (tarn_gfx_pixels(env.g)[y * 512 + x] & 0xFFFFFF) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
