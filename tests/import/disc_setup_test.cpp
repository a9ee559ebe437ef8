// ctest-labels: window
// ctest-timeout: 300
// The disc-setup window: its turn as a pure step (focus, menu, hit rectangles, Escape), the
// replace question's turn, TARN_SETUP_LANG, and whole runs on SDL's dummy video driver: one frame
// written as a PNG (looked at once, pinned by its FNV-64), a dropped pack chosen without an import,
// a dropped disc imported, kept or made again, and the language saved on the way out.
#include "import/disc_setup.h"

#include "import/disc_import.h"
#include "import/disc_pack.h"
#include "import/import.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "format/asset_lang.h"
#include "gfx/gfx.h"
#include "util/core.h"
#include "extract/content.h"
#include "pack/pack_writer.h"
#include "pack/png.h"
#include "format/image.h"
#include "support/test_support.h"
#include "util/dirs.h"
#include "util/sink.h"
#include "writers/iso9660.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

tarn_setup_input moved_to(int x, int y) {
    tarn_setup_input in{};
    in.x = x;
    in.y = y;
    in.inside = 1;
    in.moved = 1;
    return in;
}
tarn_setup_input clicked_at(int x, int y) {
    tarn_setup_input in = moved_to(x, y);
    in.clicked = 1;
    return in;
}
tarn_setup_input key(uint8_t tarn_setup_input::*field) {
    tarn_setup_input in{};
    in.*field = 1;
    return in;
}

TEST(DiscSetupStep, FocusMenuAndHits) {
    struct {
        const char *what;
        tarn_setup_view before;
        tarn_setup_input in;
        int focus, menu_open, menu_row, kind, arg;
    } cases[] = {
        // focus packs menu row language
        {"down wraps over two items without packs", {1, 0, 0, 0, 0}, key(&tarn_setup_input::down), 0, 0, 0, 0, 0},
        {"tab from Browse without packs", {1, 0, 0, 0, 0}, key(&tarn_setup_input::tab), 0, 0, 0, 0, 0},
        {"up from the language button without packs", {0, 0, 0, 0, 0}, key(&tarn_setup_input::up), 1, 0, 0, 0, 0},
        {"tab from the last pack row", {3, 2, 0, 0, 0}, key(&tarn_setup_input::tab), 0, 0, 0, 0, 0},
        {"down from the last pack row", {3, 2, 0, 0, 0}, key(&tarn_setup_input::down), 0, 0, 0, 0, 0},
        {"up from the language button with packs", {0, 2, 0, 0, 0}, key(&tarn_setup_input::up), 3, 0, 0, 0, 0},
        {"pointer on Browse", {0, 2, 0, 0, 0}, moved_to(190, 110), 1, 0, 0, 0, 0},
        {"pointer past Browse", {0, 2, 0, 0, 0}, moved_to(290, 110), 0, 0, 0, 0, 0},
        {"pointer on the language button", {1, 2, 0, 0, 0}, moved_to(473, 19), 0, 0, 0, 0, 0},
        {"pointer on pack row 1", {1, 2, 0, 0, 0}, moved_to(40, 184), 3, 0, 0, 0, 0},
        {"pointer on a row that is not listed", {1, 1, 0, 0, 0}, moved_to(40, 184), 1, 0, 0, 0, 0},
        {"pointer moved outside the window", {1, 2, 0, 0, 0}, [] { auto i = moved_to(200, 115); i.inside = 0; return i; }(), 1, 0, 0, 0, 0},
        {"Return on Browse", {1, 0, 0, 0, 0}, key(&tarn_setup_input::enter), 1, 0, 0, TARN_SETUP_BROWSE, 0},
        {"Return on pack row 1", {3, 2, 0, 0, 0}, key(&tarn_setup_input::enter), 3, 0, 0, TARN_SETUP_PACK, 1},
        {"click on pack row 0", {1, 2, 0, 0, 0}, clicked_at(439, 181), 2, 0, 0, TARN_SETUP_PACK, 0},
        {"click on the language button opens the menu", {1, 0, 0, 0, 3}, clicked_at(400, 10), 0, 1, 3, 0, 0},
        {"Escape quits", {2, 1, 0, 0, 0}, key(&tarn_setup_input::escape), 2, 0, 0, TARN_SETUP_QUIT, 0},
        {"menu: down wraps", {0, 0, 1, 5, 0}, key(&tarn_setup_input::down), 0, 1, 0, 0, 0},
        {"menu: up wraps", {0, 0, 1, 0, 0}, key(&tarn_setup_input::up), 0, 1, 5, 0, 0},
        {"menu: pointer on row 2", {0, 0, 1, 0, 0}, moved_to(376, 44), 0, 1, 2, 0, 0},
        {"menu: pointer below the rows", {0, 0, 1, 1, 0}, moved_to(376, 92), 0, 1, 1, 0, 0},
        {"menu: Return chooses", {0, 0, 1, 4, 0}, key(&tarn_setup_input::enter), 0, 0, 4, TARN_SETUP_LANGUAGE, 4},
        {"menu: Return on the current language", {0, 0, 1, 2, 2}, key(&tarn_setup_input::enter), 0, 0, 2, 0, 0},
        {"menu: Escape only closes", {0, 0, 1, 3, 0}, key(&tarn_setup_input::escape), 0, 0, 3, 0, 0},
        {"menu: click on row 5", {0, 0, 1, 0, 0}, clicked_at(473, 91), 0, 0, 5, TARN_SETUP_LANGUAGE, 5},
        {"menu: click elsewhere closes", {0, 0, 1, 0, 0}, clicked_at(100, 100), 0, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_setup_view v = c.before;
        tarn_setup_action a = tarn_disc_setup_step(&v, &c.in);
        EXPECT_EQ(v.focus, c.focus);
        EXPECT_EQ(v.menu_open, c.menu_open);
        EXPECT_EQ(v.menu_row, c.menu_row);
        EXPECT_EQ(a.kind, c.kind);
        if (c.kind) {
            EXPECT_EQ(a.arg, c.arg);
        }
    }
}

TEST(DiscSetupStep, ReplaceQuestionAndLanguageVariable) {
    struct {
        int selection;
        tarn_setup_input in;
        int answer, after;
    } cases[] = {
        {1, key(&tarn_setup_input::enter), 0, 1},
        {0, key(&tarn_setup_input::enter), 1, 0},
        {1, key(&tarn_setup_input::tab), -1, 0},
        {0, key(&tarn_setup_input::right), -1, 1},
        {0, key(&tarn_setup_input::escape), 0, 0},
        {1, moved_to(110, 150), -1, 0},
        {0, clicked_at(369, 169), 0, 1},
        {1, clicked_at(229, 150), 1, 0},
        {1, clicked_at(240, 160), -1, 1},
    };
    for (auto &c : cases) {
        int selection = c.selection;
        EXPECT_EQ(tarn_disc_setup_replace_step(&selection, &c.in), c.answer);
        EXPECT_EQ(selection, c.after);
    }
    // A quit asked for during the import counts once it returns: an import that finished keeps
    // its result, a failed one ends the window instead of showing the failure.
    struct {
        int import_result, quit, window;
    } afters[] = {{0, 0, 2}, {0, 1, 2}, {1, 0, 1}, {1, 1, 1}, {2, 0, -1}, {2, 1, 0}};
    for (auto &a : afters) {
        SCOPED_TRACE(testing::Message() << a.import_result << " " << a.quit);
        EXPECT_EQ(tarn_disc_setup_after_import(a.import_result, a.quit), a.window);
    }
    struct {
        const char *text;
        int language;
    } langs[] = {{"0", 0}, {"5", 5}, {"3", 3}, {"6", -1}, {"7", -1}, {"-1", -1}, {"3x", -1}, {"", -1}, {" 2", 2}};
    for (auto &l : langs) {
        setenv("TARN_SETUP_LANG", l.text, 1);
        EXPECT_EQ(tarn_disc_setup_env_language(), l.language) << l.text;
    }
    unsetenv("TARN_SETUP_LANG");
    EXPECT_EQ(tarn_disc_setup_env_language(), -1);
}

// The window on SDL's dummy driver with its own packs directory and engine scripts.
struct window_env {
    tt::temp_dir root;
    std::string packs = root / "packs", scripts = root / "scripts", settings = root / "settings.ini";
    window_env() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("TARN_PACKS_DIR", packs.c_str(), 1);
        setenv("TARN_ENGINE_SCRIPTS", scripts.c_str(), 1);
        EXPECT_TRUE(tt::write_file(scripts + "/lang/f_text.txt",
                                   "Browse...=Parcourir...\nEsc: quit=Echap : quitter\nup to date=a jour\n"));
    }
    ~window_env() {
        for (const char *v : {"TARN_PACKS_DIR", "TARN_ENGINE_SCRIPTS", "TARN_SETUP_SHOT", "TARN_SETUP_DROP",
                              "TARN_SETUP_LANG", "TARN_SETUP_REPLACE"})
            unsetenv(v);
    }
    int run(char *out, size_t size, const char *settings_path = nullptr) {
        return tarn_disc_setup_run("", settings_path, 0, out, size);
    }
};

// The picture's pixels, not the PNG file's bytes: the encoder may pack the same pixels smaller.
uint64_t file_hash(const std::string &path) {
    std::vector<uint8_t> bytes = tt::read_file(path);
    tarn_image img{};
    if (bytes.empty() || !tarn_png_decode(bytes.data(), bytes.size(), &img)) return 0;
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, img.pixels, size_t(img.width) * img.height * img.channels);
    tarn_free(img.pixels);
    return h;
}

void write_pal_pack(const std::string &path, int version) {
    tarn_pack_writer *w = tarn_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    std::string text = "[content]\nversion = " + std::to_string(version) + "\n";
    ASSERT_EQ(tarn_pack_writer_add(w, "file/QRPE_410.27", 3, "x", 1, 0), 1);
    ASSERT_EQ(tarn_pack_writer_add(w, "content/version.bdat", 3, text.data(), text.size(), 0), 1);
    ASSERT_EQ(tarn_pack_writer_finish(w), 1);
}

TEST(DiscSetupWindow, ShotsOfTheIdleWindow) {
    window_env env;
    char out[1100] = "x";
    std::string shot = env.root / "idle.png";
    setenv("TARN_SETUP_SHOT", shot.c_str(), 1);
    setenv("TARN_SETUP_LANG", "0", 1);
    ASSERT_EQ(env.run(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    ASSERT_TRUE(tt::file_exists(shot));
    if (const char *look = getenv("TARN_LOOK_DIR")) tt::write_file(std::string(look) + "/setup_idle.png", tt::read_file(shot));
    uint64_t idle = file_hash(shot);

    // French with the fixture's sentences, two packs listed (the PAL one current), saved on the way out.
    ASSERT_TRUE(tarn_make_dirs(env.packs.c_str()));
    write_pal_pack(env.packs + "/QRPE_410.27.tarnpak", 97);
    write_pal_pack(env.packs + "/QRPU_582.16.tarnpak", 96);
    std::string french = env.root / "french.png";
    setenv("TARN_SETUP_SHOT", french.c_str(), 1);
    setenv("TARN_SETUP_LANG", "1", 1);
    ASSERT_EQ(env.run(out, sizeof out, env.settings.c_str()), 0);
    if (const char *look = getenv("TARN_LOOK_DIR"))
        tt::write_file(std::string(look) + "/setup_french.png", tt::read_file(french));
    uint64_t fr = file_hash(french);
    EXPECT_NE(idle, fr);
    tarn_settings *s = tarn_settings_create();
    ASSERT_EQ(tarn_settings_load(s, env.settings.c_str()), 1);
    EXPECT_EQ(tarn_settings_language(s), 1);
    tarn_settings_destroy(s);
    // Looked at once: the drop box with Browse focused, then French with both packs listed.
    EXPECT_EQ(idle, 0x574e9daf14b97368ull);
    EXPECT_EQ(fr, 0x2eb2ece0f9300b25ull);
    tarn_lang_choose(0);
}

// The import's two screens drawn whole: the progress bar half full at 500 of 1000 (and no fuller
// past the total, empty below 0, absent without a total), and the replace question for a current
// pack with "Keep it" chosen and for an old one with "Make it again". Looked at once, pinned.
TEST(DiscSetupWindow, ProgressAndReplaceScreens) {
    tarn_gfx *g = tarn_gfx_create(480, 270);
    ASSERT_NE(g, nullptr);
    auto frame_hash = [&](const char *look_name) {
        const uint32_t *px = tarn_gfx_pixels(g);
        EXPECT_NE(px, nullptr);
        if (!px) return uint64_t(0);
        tt::look_png("TARN_LOOK_DIR", look_name, px, 480, 270);
        return tarn_fnv64(TARN_FNV64_BASIS, px, 480 * 270 * sizeof *px);
    };
    tarn_disc_setup_draw_progress(g, "Packing the songs", 500, 1000);
    uint64_t half = frame_hash("setup_progress_500.png");
    // The bar's gold runs 178 pixels from x = 62 on its middle row; the rest stays the track's.
    const uint32_t *px = tarn_gfx_pixels(g);
    ASSERT_NE(px, nullptr);
    uint32_t gold = px[135 * 480 + 62];
    EXPECT_EQ(px[135 * 480 + 62 + 177], gold);
    EXPECT_NE(px[135 * 480 + 62 + 178], gold);
    tarn_disc_setup_draw_progress(g, "Packing the songs", 2000, 1000);
    EXPECT_EQ(px[135 * 480 + 62 + 355], gold);
    tarn_disc_setup_draw_progress(g, "Packing the songs", -5, 1000);
    EXPECT_NE(px[135 * 480 + 62], gold);
    tarn_disc_setup_draw_progress(g, "Reading the disc", 0, 0);
    EXPECT_NE(frame_hash("setup_progress_none.png"), half);

    tarn_pack_info info{};
    info.edition = 0;
    info.current = 1;
    tarn_disc_setup_draw_replace(g, &info, 1);
    uint64_t keep = frame_hash("setup_replace_current.png");
    info.current = 0;
    tarn_disc_setup_draw_replace(g, &info, 0);
    uint64_t remake = frame_hash("setup_replace_old.png");
    EXPECT_NE(keep, remake);
    tarn_gfx_destroy(g);
    EXPECT_EQ(half, 0x17cdbd0e8c30ce73ull);
    EXPECT_EQ(keep, 0x7e5c5b1632323b24ull);
    EXPECT_EQ(remake, 0x015f62c1c6c0ac82ull);
}

// A dropped pack is chosen as it is; a dropped file that is no pack shows its message.
TEST(DiscSetupWindow, DroppedPack) {
    window_env env;
    std::string pack = env.root / "mine.tarnpak";
    write_pal_pack(pack, 97);
    setenv("TARN_SETUP_DROP", pack.c_str(), 1);
    char out[1100] = "";
    EXPECT_EQ(env.run(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), pack);
    EXPECT_FALSE(tt::file_exists(env.packs + "/QRPE_410.27.tarnpak"));
    ASSERT_TRUE(tt::write_file(env.root / "no.tarnpak", "nothing"));
    setenv("TARN_SETUP_DROP", (env.root / "no.tarnpak").c_str(), 1);
    setenv("TARN_SETUP_SHOT", (env.root / "no.png").c_str(), 1);
    EXPECT_EQ(env.run(out, sizeof out), 0);
}

// The synthetic disc dropped as a raw image with its cue sheet: imported (2), then kept (1, the
// pack's bytes untouched) and made again (2) by TARN_SETUP_REPLACE.
TEST(DiscSetupWindow, DroppedDiscImportKeepRemake) {
    window_env env;
    tarn_disc_pack_set_extract([](tarn_assets *assets, const char *dir) { return tarn_content_extract_shared(assets, dir); });
    std::vector<tw::iso_file> files = tw::synth_tree();
    ASSERT_TRUE(tt::write_file(env.root / "game.bin", tw::iso_raw(files)));
    ASSERT_TRUE(tt::write_file(env.root / "game.cue", tw::cue_sheet("game.bin")));
    setenv("TARN_SETUP_DROP", (env.root / "game.cue").c_str(), 1);
    std::string pack = env.packs + "/QRPE_410.27.tarnpak";
    char out[1100] = "";
    ASSERT_EQ(env.run(out, sizeof out), 2);
    EXPECT_EQ(std::string(out), pack);
    std::vector<uint8_t> made = tt::read_file(pack);
    ASSERT_FALSE(made.empty());
    setenv("TARN_SETUP_REPLACE", "n", 1);
    EXPECT_EQ(env.run(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), pack);
    EXPECT_TRUE(tt::read_file(pack) == made);
    setenv("TARN_SETUP_REPLACE", "yes", 1);
    EXPECT_EQ(env.run(out, sizeof out), 2);
    tarn_pack_info info;
    ASSERT_EQ(tarn_pack_info_read(pack.c_str(), &info), 1);
    EXPECT_EQ(info.edition, 0);
    EXPECT_EQ(info.content_version, 97);
    EXPECT_FALSE(tt::file_exists(pack + ".part"));
    EXPECT_FALSE(tt::file_exists(env.packs + "/.import.tree"));
    tarn_disc_pack_set_extract(nullptr);
}

}  // namespace

namespace {

bool logged_line(const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES];
    for (uint32_t i = 0; i < TARN_LOG_RING_LINES; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && std::string(line).find(needle) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// The message that a leftover extraction folder blocks the import, under a deep packs folder: it
// is wider than the bar, so it is wrapped onto lines that all stay inside the bar.
TEST(DiscSetupWindow, LongMessageIsWrappedInsideTheBar) {
    window_env env;
    std::string deep = env.root / "a-folder-with-a-rather-long-name/and-another-one-below-it/packs-of-the-player";
    setenv("TARN_PACKS_DIR", deep.c_str(), 1);
    ASSERT_TRUE(tarn_make_dirs((deep + "/.import.tree").c_str()));
    std::string cnf = "BOOT = cdrom:\\QRPE_410.27;1\r\n";
    ASSERT_TRUE(tt::write_file(env.root / "game.iso",
                               tw::iso_cooked({{"SYSTEM.CNF", tw::bytes(cnf.begin(), cnf.end())},
                                               {"QRPE_410.27", tw::bytes(100, 7)}})));
    setenv("TARN_SETUP_DROP", (env.root / "game.iso").c_str(), 1);
    std::string shot = env.root / "message.png";
    setenv("TARN_SETUP_SHOT", shot.c_str(), 1);
    char out[1100] = "";
    ASSERT_EQ(env.run(out, sizeof out), 0);
    std::vector<uint8_t> png = tt::read_file(shot);
    tarn_image image{};
    ASSERT_EQ(tarn_png_decode(png.data(), png.size(), &image), 1);
    ASSERT_EQ(image.width, 480u);
    // White text pixels below the pack list: every one inside the bar, on more than one line.
    int left = 480, right = -1, lines = 0;
    bool in_line = false;
    for (uint32_t y = 150; y < 246; y++) {
        bool row_has = false;
        for (uint32_t x = 0; x < 480; x++) {
            const uint8_t *p = image.pixels + (size_t(y) * 480 + x) * image.channels;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                row_has = true;
                left = std::min(left, int(x));
                right = std::max(right, int(x));
            }
        }
        if (row_has && !in_line) lines++;
        in_line = row_has;
    }
    tarn_free(image.pixels);
    EXPECT_GE(lines, 2);
    EXPECT_GE(left, 21);
    EXPECT_LT(right, 459);
}

// A raw image with one XA file missing, dropped through TARN_SETUP_DROP with nobody at the
// window: the import refuses it naming the missing file, and the window ends instead of waiting.
TEST(DiscSetupWindow, DroppedDiscMissingASongFileEnds) {
    window_env env;
    tarn_disc_pack_set_extract([](tarn_assets *assets, const char *dir) { return tarn_content_extract_shared(assets, dir); });
    std::vector<tw::iso_file> files;
    for (tw::iso_file &f : tw::synth_tree())
        if (f.path != "XA/VIVIDAV3.XA") files.push_back(std::move(f));
    ASSERT_TRUE(tt::write_file(env.root / "game.bin", tw::iso_raw(files)));
    ASSERT_TRUE(tt::write_file(env.root / "game.cue", tw::cue_sheet("game.bin")));
    setenv("TARN_SETUP_DROP", (env.root / "game.cue").c_str(), 1);
    char out[1100] = "";
    EXPECT_EQ(env.run(out, sizeof out), 0);
    EXPECT_TRUE(logged_line("setup: the import failed: The disc's song file XA/VIVIDAV3.XA is missing (song 17 needs "
                            "it): copy it from the disc again"));
    EXPECT_FALSE(tt::file_exists(env.packs + "/QRPE_410.27.tarnpak"));
    tarn_disc_pack_set_extract(nullptr);
}
