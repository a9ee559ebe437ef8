// ctest-labels: window slow serial
// ctest-timeout: 300
// The option pages in the whole program, driven by tests/auto/options.lua: the kit's synthetic
// disc with the front end's art imported into a pack by the engine, the engine's own scripts with
// the kit's art table, and the program in an X server of its own. The script opens the sound page
// from the options menu, steps the music volume, opens the calibration from the page's last row
// and applies a delay three steps up, leaves the page, then changes the language on the system
// page and applies it on the way out. The settings the program wrote at its end show each change;
// the log shows the language's reload (the kit's disc has no French front-end content, so the
// reloaded game data reports its problem); the pictures of each screen, looked at once, are pinned.
#include "support/test_support.h"
#include "support/tree_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The value of one "key value" line of a settings file, or "" when the key is absent.
std::string setting(const std::string &text, const std::string &key) {
    size_t at = 0;
    while ((at = text.find(key + " ", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            size_t end = text.find('\n', at);
            return text.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
        }
        at += key.size();
    }
    return "";
}

}  // namespace

TEST(OptionsRun, TheScriptChangesValuesOnThePagesAndCalibrates) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home, shots;
    const std::string pack = tt::art_tree_pack(root), scripts = tt::art_scripts(root);
    ASSERT_TRUE(tt::art_settings(home));
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/options.lua", "--speed", "max"};
    tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                    {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts, "TARN_SHOTS=" + shots.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: options: done")) << r.err;
    EXPECT_TRUE(has(r.err, "language F: loaded in")) << r.err;

    const std::string text = tt::read_text(home / "config/tarn_a_wimble/settings.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(setting(text, "music_volume"), "85");
    EXPECT_EQ(setting(text, "bt_delay"), "15");
    EXPECT_EQ(setting(text, "language"), "1");

    const struct {
        const char *name;
        uint64_t hash;
    } pictures[] = {{"options_sound", 353316112480942501ull},    {"options_volume", 17519638256797528437ull},
                    {"options_calibrate", 16310342445098114857ull}, {"options_menu", 17377818612366935809ull},
                    {"options_system", 7479813005928656305ull},    {"options_apply", 7002864546769002565ull},
                    {"options_language", 6468726610362281352ull}};
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string path = shots / (std::string(p.name) + ".png");
        if (const char *dir = getenv("TARN_TEST_PNG"))
            tt::write_file(std::string(dir) + "/" + p.name + ".png", tt::read_file(path));
        EXPECT_EQ(tt::png_pixels_hash(path), p.hash);
    }
}

// tests/auto/option_help.lua on the controls page: the state's page table (name, tabs, cursor row,
// capture) and the help key and text of the row in focus, its own help key on a menu key's row;
// the help box over that row shows the help table's line for it (the picture, looked at once, is
// pinned).
TEST(OptionsRun, ThePageAndItsRowsHelpReachTheScript) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home, shots;
    const std::string pack = tt::art_tree_pack(root), scripts = tt::art_scripts(root);
    ASSERT_TRUE(tt::art_settings(home));
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/option_help.lua", "--speed", "max"};
    tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                    {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts, "TARN_SHOTS=" + shots.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: option_help: done")) << r.err;
    const std::string path = shots / "option_help_row.png";
    if (const char *dir = getenv("TARN_TEST_PNG")) tt::write_file(std::string(dir) + "/option_help_row.png", tt::read_file(path));
    EXPECT_EQ(tt::png_pixels_hash(path), 9877124655644300355ull);
}

// The slot screen shows at start with --pick-slot; without it the latest save stays current and
// the title shows.
TEST(OptionsRun, PickSlotShowsTheSlotScreenAtStart) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root;
    const std::string pack = tt::art_tree_pack(root), scripts = tt::art_scripts(root);
    const struct {
        bool pick;
        const char *screen;
    } cases[] = {{true, "saves"}, {false, "title"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        tt::temp_dir home;
        ASSERT_TRUE(tt::art_settings(home));
        const std::string script = home / "start.lua";
        ASSERT_TRUE(tt::write_file(script, std::string("wait(30)\nexpect(state().screen == \"") + c.screen +
                                               "\", \"at start: \" .. state().screen)\nlog(\"start: done\")\nquit()\n"));
        std::vector<std::string> args = {"-k", "10", "120", tt::program_path(), "--pack", pack, "--auto", script,
                                         "--speed", "max"};
        if (c.pick) args.push_back("--pick-slot");
        tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                        {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "auto: start: done")) << r.err;
    }
}
