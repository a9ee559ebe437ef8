/*
 * Tests the text form of a settings record: what a save writes, what a load accepts, refuses or
 * clamps, and what happens to damaged files and failed writes. Text goes through a real file in a
 * temporary directory, is loaded into a fresh record, and is checked by field or by saving it
 * again and comparing bytes. The fingerprint is held to the same text, since it must equal the
 * hash of what a save writes. Input maps and preset checks run as part of loading, so their
 * results are read from the loaded record.
 */
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "util/sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};
using record = std::unique_ptr<tarn_settings, record_deleter>;

// A load changes only what the file names, so each test starts from a new record to have known
// defaults under it.
record fresh() { return record(tarn_settings_create()); }

// Compared byte for byte, so the order of the lines counts as much as the values. Lines such as
// bt_delay, touch_block and window_of_type are absent because a record at its defaults does not
// write them.
const char *const DEFAULT_TEXT =
    "# tarn_a_wimble settings\n"
    "render_scale 2\nmatch_times 0\nwindow_type 0\ndisplay_aspect 1\nicon_text 0\nmusic_volume 80\n"
    "sfx_volume 90\nshow_fps 0\ntouch_buttons 0\norientation 0\nmenu_lettering 1\nbg_active 0\nbg_mute 1\n"
    "display_out 0\nlanguage 0\nshow_logos 1\nshow_intro 1\nannounce 1\nshow_score 0\nshow_hud 1\n"
    "difficulty 1\nalt_song 0\nmono 0\nshow_prompt 1\nmenu_help 0\nvsync 1\nfilter 0\nrenderer 3\n"
    "render_hz 60\nlock_rate 0\nps1_colour 0\ndither 0\naspect 0\nprojection 0\ndepth 0\nlighting 0\nfog 0\n"
    "texturing 0\npreset 1\n"
    "window 1280 720\noutput_res 0 0\nicon_brand auto\ninput_map 3\n"
    "bind 0 13 99\nbind 1 8 -1\nbind 2 112 -1\nbind 3 210 -1\nbind 4 209 -1\nbind 5 208 -1\nbind 6 207 -1\n"
    "bind 7 32 259\nbind 8 99 256\nbind 9 122 260\nbind 10 120 257\nbind 11 113 -1\nbind 12 101 -1\n"
    "bind 13 49 -1\nbind 14 9 -1\nbind 15 27 -1\nbind 16 210 -1\nbind 17 209 -1\nbind 18 208 -1\n"
    "bind 19 207 -1\n";

// Hashes the expected text independently of the record, to compare with the fingerprint.
uint64_t fnv64(const std::string &text) { return tarn_fnv64(TARN_FNV64_BASIS, text.data(), text.size()); }

// Loads `text` into a fresh record.
record loaded(const std::string &text, int *ok = nullptr) {
    tt::temp_dir dir;
    std::string path = dir / "settings.txt";
    tt::write_file(path, text);
    record s = fresh();
    int r = tarn_settings_load(s.get(), path.c_str());
    if (ok) *ok = r;
    return s;
}

// The failure text cannot equal a real save, so a failed write shows up in the caller's
// comparison.
std::string saved_text(const tarn_settings *s) {
    tt::temp_dir dir;
    std::string path = dir / "settings.txt";
    if (!tarn_settings_save(s, path.c_str())) return "<save failed>";
    return tt::read_text(path);
}

// Replaces the first match anywhere in the text, not a whole line, so callers include the newline
// to keep "preset 1" from matching a longer number. Without a match the text comes back unchanged.
std::string replace_line(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A record far from the defaults, touching every kind of line.
record busy() {
    record s = fresh();
    tarn_settings_set_music_volume(s.get(), 33);
    tarn_settings_set_bt_delay(s.get(), -120);
    tarn_settings_set_press_early(s.get(), 4);
    tarn_settings_set_intro_poses(s.get(), 0);
    tarn_settings_set_menu_confirm(s.get(), 1);
    tarn_settings_set_versus_unlock(s.get(), 1);
    tarn_settings_set_render_rate(s.get(), 144);
    tarn_settings_set_window_size(s.get(), 1600, 900);
    tarn_settings_set_window_type(s.get(), 2);
    tarn_settings_set_output_res(s.get(), 1920, 1080);
    tarn_settings_set_present_mode(s.get(), 2);
    tarn_settings_set_icon_brand(s.get(), "padx");
    tarn_settings_set_icon_layout(s.get(), "padx", "swap");
    tarn_settings_set_icon_layout(s.get(), "pady", "");  // an empty layout is not written
    tarn_settings_set_touch_block(s.get(), 1, 3, 0.125f, 0.5f, 0.33333f);
    tarn_settings_set_preset(s.get(), 4);
    tarn_settings_set_fog(s.get(), 1);
    tarn_settings_set_preset(s.get(), 2);  // leaves the ps1_custom block filled
    tarn_settings_set_icon_brand(s.get(), "padz");
    tarn_settings_set_preset(s.get(), 0);  // remembers padz
    // The map is edited in place through the pointer the record hands out: action 7, slot 0, key
    // 97, which saves as "bind 7 97 259" with the default second key kept.
    tarn_input_map_put(tarn_settings_input_map(s.get()), 7, 0, 97);
    tarn_input_map_put(tarn_settings_input_map(s.get()), 16, 1, 119);
    return s;
}

}  // namespace

TEST(SettingsFile, GoldenDefaultText) {
    record s = fresh();
    std::string text = saved_text(s.get());
    EXPECT_EQ(text, DEFAULT_TEXT);
    // With -1 the projection and preset arguments are both ignored: the text still says preset 1,
    // although 0 is passed.
    EXPECT_EQ(tarn_settings_fingerprint(s.get(), -1, 0), fnv64(DEFAULT_TEXT));
    std::string changed = replace_line(replace_line(DEFAULT_TEXT, "projection 0\n", "projection 1\n"), "preset 1\n", "preset 2\n");
    EXPECT_EQ(tarn_settings_fingerprint(s.get(), 1, 2), fnv64(changed));
    EXPECT_EQ(tarn_settings_fingerprint(nullptr, -1, 0), 0u);

    tt::temp_dir dir;
    std::string path = dir / "settings.txt";
    // The two overrides go into the file only; the record's own projection is still 0 afterwards.
    ASSERT_EQ(tarn_settings_save_with_projection(s.get(), path.c_str(), 1, 2), 1);
    EXPECT_EQ(tt::read_text(path), changed);
    EXPECT_EQ(s->projection, 0);
}

TEST(SettingsFile, SaveLoadSaveIsStable) {
    record s = busy();
    std::string first = saved_text(s.get());
    EXPECT_NE(first.find("ps1_custom 1 0 0 1 1 0 0 0 1 0 2\n"), std::string::npos) << first;
    // Touch block values are stored in ten-thousandths: 0.125 becomes 1250 and 0.33333 becomes
    // 3333. Rounding happens on the first save, so the second save can match it exactly.
    EXPECT_NE(first.find("touch_block 1 3 1250 5000 3333\n"), std::string::npos);
    EXPECT_NE(first.find("window_of_type 0 1600 900\n"), std::string::npos);
    EXPECT_NE(first.find("icon_brand original\nicon_brand_before padz\n"), std::string::npos);
    EXPECT_NE(first.find("icon_layout padx swap\n"), std::string::npos);
    EXPECT_EQ(first.find("icon_layout pady"), std::string::npos);
    EXPECT_NE(first.find("present_mode 0\n"), std::string::npos);  // explicit since the presets set it
    EXPECT_NE(first.find("preset 0\n"), std::string::npos);
    EXPECT_NE(first.find("bt_delay -120\n"), std::string::npos);
    EXPECT_NE(first.find("bind 7 97 259\n"), std::string::npos);
    tt::temp_dir dir;
    std::string path = dir / "settings.txt";
    ASSERT_TRUE(tt::write_file(path, first));
    record again = fresh();
    ASSERT_EQ(tarn_settings_load(again.get(), path.c_str()), 1);
    std::string second = saved_text(again.get());
    EXPECT_EQ(second, first);
    EXPECT_EQ(tarn_settings_fingerprint(again.get(), -1, 0), tarn_settings_fingerprint(s.get(), -1, 0));
    EXPECT_EQ(tarn_settings_fingerprint(s.get(), -1, 0), fnv64(first));
    // The write replaced the file whole and left no temporary beside it.
    ASSERT_EQ(tarn_settings_save(again.get(), path.c_str()), 1);
    EXPECT_TRUE(tt::temporaries_of(path).empty());
}

// A file without any setting still counts as a successful load and raises both change bits, though
// every value stays at its default.
TEST(SettingsFile, OnlyTheFirstLine) {
    int ok = 0;
    record s = loaded("# tarn_a_wimble settings\n", &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(saved_text(s.get()), DEFAULT_TEXT);
    EXPECT_EQ(tarn_settings_take_changes(s.get()), 3u);
}

// The reader works on words, not lines, so a name and its number may stand on different lines.
// Volumes and bt_delay are clamped, while choices such as render_scale keep their old value when
// the number is out of range or malformed. A word that is no number is not used up: in
// "render_scale vsync 0" vsync is still read as a name.
TEST(SettingsFile, ReadRules) {
    struct {
        const char *text;
        // A pointer to member lets one table check different int32_t fields; it is applied to the
        // loaded record as (*s).*c.field.
        int32_t tarn_settings::*field;
        int32_t want;
    } cases[] = {
        {"music_volume 150", &tarn_settings::music_volume, 100},
        {"music_volume -3", &tarn_settings::music_volume, 0},
        {"music_volume 99999999999", &tarn_settings::music_volume, 100},
        {"render_scale 9", &tarn_settings::render_scale, 2},
        {"render_scale 99999999999999999999", &tarn_settings::render_scale, 2},
        {"render_scale 3x", &tarn_settings::render_scale, 2},
        {"render_scale +3", &tarn_settings::render_scale, 3},
        {"language 9", &tarn_settings::language, 0},
        {"lighting 7", &tarn_settings::lighting, 0},
        {"lighting 2", &tarn_settings::lighting, 2},
        {"bt_delay -900", &tarn_settings::bt_delay, -200},
        {"show_fps 5", &tarn_settings::show_fps, 1},
        {"show_fps -5", &tarn_settings::show_fps, 1},
        {"menu_confirm 4", &tarn_settings::menu_confirm, 0},
        {"difficulty 3", &tarn_settings::difficulty, 1},
        {"renderer_mobile 1", &tarn_settings::renderer_mobile, 0},
        {"renderer_mobile 3", &tarn_settings::renderer_mobile, 3},
        {"render_scale vsync 0", &tarn_settings::vsync, 0},
        {"render_scale vsync 0", &tarn_settings::render_scale, 2},
        {"render_scale", &tarn_settings::render_scale, 2},
        {"music_volume\n\n  12", &tarn_settings::music_volume, 12},
        {"unknown 5 music_volume 7", &tarn_settings::music_volume, 7},
        {"resolution 1280 720", &tarn_settings::render_scale, 2},
        {"resolution 640 3000", &tarn_settings::render_scale, 8},
        {"resolution 320 200", &tarn_settings::render_scale, 1},
        {"resolution 320 0", &tarn_settings::render_scale, 2},
        {"render_rate 2", &tarn_settings::render_hz, 90},
        {"render_rate 5", &tarn_settings::render_hz, 0},
        {"render_rate 6", &tarn_settings::render_hz, 60},
        {"present_mode 1", &tarn_settings::present_mode, 0},
        {"present_mode 2", &tarn_settings::present_mode, 2},
        {"window_scale 3 music_volume 4", &tarn_settings::music_volume, 4},
        {"icon_set 3 render_scale 4", &tarn_settings::render_scale, 4},
        {"window 800 600", &tarn_settings::window_width, 800},
        {"window 800 0", &tarn_settings::window_width, 1280},
        {"window 800", &tarn_settings::window_width, 1280},
        {"output_res 0 0 output_res 1920 -1", &tarn_settings::output_width, 0},
        {"window_of_type 2 1920 1080", &tarn_settings::window_width, 1280},
        {"music_volume 10 input_map sfx_volume 5", &tarn_settings::sfx_volume, 90},
        {"music_volume 10 input_map sfx_volume 5", &tarn_settings::music_volume, 10},
        {"input_map 3 sfx_volume 5", &tarn_settings::sfx_volume, 5},
        {"window 2560 1080", &tarn_settings::display_aspect, 3},
        {"window 1000 1000", &tarn_settings::display_aspect, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        int ok = 0;
        record s = loaded(c.text, &ok);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ((*s).*c.field, c.want);
    }
    // Value 1 loads as 0, yet the line still marks the present mode as explicitly chosen.
    record p = loaded("present_mode 1");
    EXPECT_EQ(p->present_explicit, 1);
    // Type 3 does not exist and a zero width is refused, so of the three entries only the one for
    // type 2 is kept.
    record t = loaded("window_of_type 2 1920 1080 window_of_type 3 5 5 window_of_type 1 0 5");
    EXPECT_EQ(t->type_size[2][0], 1920);
    EXPECT_EQ(t->type_size[1][0], 0);
    // Positions are clamped to 0 through 1 after division by 10000, so -7 gives 0 and 20000 gives
    // 1. The other two blocks have an index out of range and change nothing.
    record b = loaded("touch_block 1 2 5000 -7 20000 touch_block 2 0 1 1 1 touch_block 0 4 1 1 1");
    EXPECT_EQ(b->touch_blocks[1][2][0], 0.5f);
    EXPECT_EQ(b->touch_blocks[1][2][1], 0.0f);
    EXPECT_EQ(b->touch_blocks[1][2][2], 1.0f);
    EXPECT_EQ(b->touch_blocks[0][0][2], 0.0f);
    // The brand keeps 23 characters, a to w. The leftover "xyz" is an unknown name and is skipped,
    // which lets icon_brand_before still be read.
    record brand = loaded("icon_brand abcdefghijklmnopqrstuvwxyz icon_brand_before q");
    EXPECT_STREQ(brand->icon_brand, "abcdefghijklmnopqrstuvw");  // the rest is a word of its own
    EXPECT_STREQ(brand->icon_brand_before, "q");
    record one = loaded("renderer 1");
    EXPECT_EQ(tarn_settings_renderer(one.get()), 0);
    // The block needs all 11 numbers; with 10 it is left unfilled.
    record c = loaded("ps1_custom 1 2 3 4 5 6 7 8 9 10");
    EXPECT_EQ(c->ps1_custom_filled, 0);
    record d = loaded("ps1_custom 1 0 0 1 1 0 0 0 1 0 2");
    EXPECT_EQ(d->ps1_custom_filled, 1);
    EXPECT_EQ(d->ps1_custom[8], 1);
}

// A named preset survives a load only if the other values fit its row, otherwise it becomes 1. The
// scale is not compared but replaced: preset 3 turns 1 into 0 and preset 0 turns 2 into 1, even
// where a filter or projection then demotes the preset. Presets 1 and 4 keep the file's own
// values.
TEST(SettingsFile, PresetCheck) {
    struct {
        const char *what;
        const char *text;
        int preset, render_scale;
    } cases[] = {
        {"performance row", "preset 3 render_scale 1 ps1_colour 1 aspect 1 renderer 2", 3, 0},
        {"performance with projection", "preset 3 render_scale 1 ps1_colour 1 aspect 1 renderer 2 projection 1", 1, 0},
        {"original row", "preset 0 render_scale 2 ps1_colour 1 aspect 1 renderer 2", 0, 1},
        {"original with a filter", "preset 0 render_scale 1 ps1_colour 1 aspect 1 renderer 2 filter 1", 1, 1},
        {"original with a present mode", "preset 0 render_scale 1 ps1_colour 1 aspect 1 renderer 2 present_mode 2", 1, 1},
        {"ps1-custom stays", "preset 4 render_scale 7", 4, 7},
        {"custom stays", "preset 1 render_scale 7", 1, 7},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        record s = loaded(c.text);
        EXPECT_EQ(s->preset, c.preset);
        EXPECT_EQ(s->render_scale, c.render_scale);
    }
    // An enhanced file names the enhanced renderer.
    record e = loaded("preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 2");
    EXPECT_EQ(e->preset, 2);
    // The enhanced renderer is read without a record, so it is shared state that a load sets. It
    // has to be checked before the next load, which changes it to 3.
    EXPECT_EQ(tarn_settings_enhanced_renderer(), 2);
    record v = loaded("preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 3");
    EXPECT_EQ(v->preset, 2);
    EXPECT_EQ(tarn_settings_enhanced_renderer(), 3);
    // Renderer 0 does not fit the enhanced row, so the same values fall back to preset 1.
    record sw = loaded("preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 0");
    EXPECT_EQ(sw->preset, 1);
}

TEST(SettingsFile, BindLinesAndTheLegacyKeyForm) {
    std::string binds;
    // Gives actions 0 to 15 the keys 97 to 112 and leaves out the menu directions 16 to 19, which
    // must then copy actions 3 to 6; hence a - 13 below.
    for (int a = 0; a < 16; a++) binds += "bind " + std::to_string(a) + " " + std::to_string(97 + a) + " -1\n";
    binds += "bind 15 98 -1\n";  // ESCAPE is fixed whatever the file says
    record s = loaded(binds);
    const tarn_input_map &m = s->input_map;
    EXPECT_EQ(m.keys[15][0], 27);
    EXPECT_EQ(m.keys[15][1], -1);
    for (int a = 16; a < 20; a++) EXPECT_EQ(m.keys[a][0], m.keys[a - 13][0]) << a;
    // The refused line for action 15 also named key 98, and action 1 must not lose that key to it.
    EXPECT_EQ(m.keys[1][0], 98);

    // Key 300 is out of range and empties only its own slot, so the second key 4 stays. Action 20
    // does not exist and its line is skipped.
    record r = loaded("bind 4 300 4 bind 20 1 2 bind 2 27 -1");
    EXPECT_EQ(r->input_map.keys[4][0], -1);
    EXPECT_EQ(r->input_map.keys[4][1], 4);
    EXPECT_EQ(r->input_map.keys[2][0], 112);  // ESCAPE taken away, PAUSE gets "p" back
    // No bind line named a menu direction: they were cleared, then copied from the game's.
    EXPECT_EQ(r->input_map.keys[16][0], 210);
    EXPECT_EQ(r->input_map.keys[17][1], 4);

    // Legacy key lines win over bind lines.
    record k = loaded("key 97 2\nbind 8 120 -1\n");
    EXPECT_EQ(k->input_map.keys[8][0], 97);
    EXPECT_EQ(k->input_map.keys[8][1], 99);
    // An out of range key and a line missing its second number both leave action 8 at its default
    // 99.
    record none = loaded("key 300 2 key 97");
    EXPECT_EQ(none->input_map.keys[8][0], 99);
}

TEST(SettingsFile, DamagedFilesLoadWhatTheyCan) {
    std::string good = saved_text(busy().get());
    // Every cut of a good file loads, keeping what came before the cut.
    for (size_t n = 0; n <= good.size(); n += 7) {
        SCOPED_TRACE(n);
        int ok = 0;
        record s = loaded(good.substr(0, n), &ok);
        EXPECT_EQ(ok, 1);
        size_t at = good.find("music_volume 33\n");
        // "music_volume 33\n" is 16 bytes long, so the value is checked only when the cut lies
        // beyond the whole line; an earlier cut could leave just "3".
        if (n > at + 16) {
            EXPECT_EQ(s->music_volume, 33);
        }
    }
    // Deterministic garbage: random bytes, and good lines with bytes flipped.
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int round = 0; round < 200; round++) {
        std::string text = good;
        for (int i = 0; i < 20; i++) text[next() % text.size()] = (char)(next() >> 24);
        // One round in four drops the good text for 300 to 599 random bytes, which may include
        // zeros and other control characters.
        if (round % 4 == 0) {
            text.assign(300 + next() % 300, ' ');
            for (char &c : text) c = (char)(next() >> 24);
        }
        int ok = 0;
        record s = loaded(text, &ok);
        EXPECT_EQ(ok, 1);
        EXPECT_GE(s->music_volume, 0);
        EXPECT_LE(s->music_volume, 100);
        EXPECT_GE(s->preset, 0);
        EXPECT_LE(s->preset, 4);
    }
    // A word far longer than the reader's word buffer.
    record big = loaded(std::string(5000, 'x') + " music_volume 12");
    EXPECT_EQ(big->music_volume, 12);
    // The largest window a file can name is cut to the largest any display offers, and gives a
    // framebuffer within the limit.
    record huge = loaded("render_scale 0\naspect 1\nwindow 2147483647 2147483647\n");
    EXPECT_EQ(huge->window_width, 16384);
    EXPECT_EQ(huge->window_height, 16384);
    EXPECT_EQ(huge->fb_width, 16384);
    EXPECT_EQ(huge->fb_height, 8192);
}

TEST(SettingsFile, PathsThatOpenButAreNoFileReadAsEmpty) {
    // A directory or a FIFO opens (1) but gives no words: the record reads as an empty file, and
    // the FIFO without a writer never holds the reader up.
    tt::temp_dir dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const char *name : {"folder", "fifo"}) {
        SCOPED_TRACE(name);
        // The value 3 is loaded first to show that an empty read changes nothing: the later load
        // must keep it and not go back to 80.
        record s = loaded("music_volume 3\n");
        EXPECT_EQ(tarn_settings_load(s.get(), (dir / name).c_str()), 1);
        EXPECT_EQ(saved_text(s.get()), saved_text(loaded("music_volume 3\n").get()));
    }
}

TEST(SettingsFile, FailuresLeaveTheRecordAlone) {
    tt::temp_dir dir;
    record s = fresh();
    // Unlike a file that opens but is empty, a missing one returns 0 and raises no change bits.
    EXPECT_EQ(tarn_settings_load(s.get(), (dir / "missing.txt").c_str()), 0);
    EXPECT_EQ(tarn_settings_take_changes(s.get()), 0u);
    EXPECT_EQ(tarn_settings_load(nullptr, (dir / "x").c_str()), 0);
    EXPECT_EQ(tarn_settings_load(s.get(), nullptr), 0);
    EXPECT_EQ(tarn_settings_save(s.get(), (dir / "no/such/dir/settings.txt").c_str()), 0);
    ASSERT_TRUE(tt::write_file(dir / "plain", "x"));
    EXPECT_EQ(tarn_settings_save(nullptr, (dir / "s.txt").c_str()), 0);
    EXPECT_EQ(tarn_settings_save(s.get(), nullptr), 0);
    EXPECT_EQ(tarn_settings_save(s.get(), (dir / "plain/settings.txt").c_str()), 0) << "parent is a file";
    // A save whose writes fail keeps the old file whole and leaves no temporary beside it.
    std::string path = dir / "settings.txt";
    ASSERT_TRUE(tt::write_file(path, "music_volume 5\n"));
    int ok;
    {
        // The default text is far longer than 64 bytes, so the write fails partway. The inner
        // scope ends the limit before the later save, which has to succeed.
        tt::file_size_limit limit(64);
        ok = tarn_settings_save(s.get(), path.c_str());
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(tt::read_text(path), "music_volume 5\n");
    // Counts regular files, so a leftover temporary would make it 3.
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "only settings.txt and plain";
    // The same record and path now succeed, which shows that the failed attempt left nothing in
    // the way.
    EXPECT_EQ(tarn_settings_save(s.get(), path.c_str()), 1);
    EXPECT_NE(tt::read_text(path), "music_volume 5\n");
}
