// ctest-labels: window slow
// ctest-timeout: 300
// The whole game under an automation script: the kit's synthetic disc imported into a pack by the
// engine, then the program in a window of its own X server, driven by tests/auto/main_road.lua through the screens
// of the main road; the script's expectations decide the status. One expectation changed in a
// copy of the script makes the same run fail with status 1.
#include "import/disc_import.h"
#include "frontend/slots.h"
#include "pack/png.h"
#include "util/core.h"
#include "util/sink.h"
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "support/ui_words.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string road_script() { return std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/main_road.lua"; }

// The synthetic disc (stages, dancers, announcer) as a raw image in root, imported into a pack in
// root/packs; the pack's path.
std::string make_pack(const tt::temp_dir &root) { return tt::tree_pack(root); }

tt::run_result play(const std::string &pack, const std::string &script, const tt::temp_dir &home,
                    const std::string &extra = "TARN_ROAD_FULL=1", const std::string &shots = "") {
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack",   pack,
                                     "--auto", script, "--autoplay", "best",            "--speed", "max"};
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "TARN_UI_WORDS=1", extra};
    if (!shots.empty()) env.push_back("TARN_SHOTS=" + shots);
    return tt::run_in_x("timeout", args, home.path, env);
}

uint64_t png_pixels_hash(const std::string &path) {
    std::vector<uint8_t> png = tt::read_file(path);
    tarn_image image{};
    if (png.empty() || tarn_png_decode(png.data(), png.size(), &image) != 1) return 0;
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, image.pixels, (size_t)image.width * image.height * image.channels);
    tarn_free(image.pixels);
    return h;
}

// The screens the road's script takes, each looked at once and pinned by the FNV-64 of its
// pixels: the front end in its text look (the kit's disc has no front-end art), the windows
// without the disc's ASCII font (their words in the fallback face). The saves screen in its plain look alone shows
// slot 1 autosaved (the current slot of a fresh start) and the others empty; the menu after the
// battle is the menu of the way in.
struct road_shot {
    const char *name;
    uint64_t pixels;
};
constexpr road_shot road_shots[] = {
    {"title", 9852998047596705121ull},
    {"menu", 15873837536573602732ull},
    {"saves", 14910872215507118756ull},
    {"select", 11252491701022143105ull},
    {"battle", 8388966742817970469ull},
    {"pause", 2224322012194063014ull},
    {"result", 15388794986974831472ull},
    {"end_prompt", 13542566352476343164ull},
    {"menu_again", 15873837536573602732ull},  // the menu of the way in
};

}  // namespace

TEST(MainRoad, TheScriptWalksTheRoadAndPasses) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = make_pack(root);
    ASSERT_EQ(mkdir((root / "shots").c_str(), 0755), 0);
    tt::run_result r = play(pack, road_script(), home, "TARN_ROAD_FULL=1", root / "shots");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: road: done")) << r.err;
    // Every screen and window shows words, never the ids of its texts; the windows have theirs.
    tt::expect_ui_words(r.err, {"quit_title", "menu", "options", "select", "pause", "end_prompt"});
    // The select calls the dancer the player chooses by the name the battle's plates call it: the
    // first slot's dancer has the disc's name DANCER00 (its roster code is no name a player sees).
    {
        auto screens = tt::logged_ui_words(r.err);
        std::string all;
        for (const char *name : {"select", "battle"})
            for (const std::string &t : screens[name]) all += std::string(name) + ": " + t + "\n";
        for (const char *name : {"select", "battle"}) {
            SCOPED_TRACE(name);
            const std::vector<std::string> &texts = screens[name];
            EXPECT_NE(std::find(texts.begin(), texts.end(), "DANCER00"), texts.end()) << all;
            for (const std::string &t : texts) EXPECT_EQ(t.find(tw::tree_dancer_code(0)), std::string::npos) << t;
        }
    }
    // The new game of the saves screen is slot 2, and the run ends with it current.
    std::string dir = home / "config/tarn_a_wimble/";
    EXPECT_TRUE(tt::file_exists(dir + "slot2.bin"));
    EXPECT_EQ(tt::read_text(dir + "last").substr(0, 1), "2");
    // Read back by the store: slot 2 holds the one round played, with the human side's score as
    // the script saw it at the result.
    int result = -1, score = -1, other = -1;
    size_t at = r.err.find("auto: road: result ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(sscanf(r.err.c_str() + at, "auto: road: result %d scores %d %d", &result, &score, &other), 3);
    tarn_slots *slots = tarn_slots_create();
    ASSERT_TRUE(tarn_slots_load(slots, dir.c_str()));
    const tarn_slot &slot = slots->slots[2];
    EXPECT_TRUE(slot.used);
    EXPECT_EQ(slot.songs_played, 1);
    EXPECT_GT(score, 0);
    EXPECT_EQ(slot.total_score, score);
    EXPECT_EQ(slot.best_score, score);
    EXPECT_EQ(slot.songs_cleared, result != 0 && result != 3 ? 1 : 0) << "result " << result;
    EXPECT_EQ(slots->current, 2);
    for (int i : {0, 1, 3, 4, 5}) EXPECT_EQ(slots->slots[i].songs_played, 0) << i;
    tarn_slots_destroy(slots);
    // Every screen on the way. TARN_ROAD_SHOTS_OUT names a folder that keeps the pictures.
    const char *keep = getenv("TARN_ROAD_SHOTS_OUT");
    for (const road_shot &shot : road_shots) {
        std::string path = root / ("shots/" + std::string(shot.name) + ".png");
        EXPECT_EQ(png_pixels_hash(path), shot.pixels) << shot.name;
        if (keep && *keep) tt::write_file(std::string(keep) + "/" + shot.name + ".png", tt::read_file(path));
    }
}

TEST(MainRoad, OneChangedExpectationFailsTheRun) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = make_pack(root);
    std::string text = tt::read_text(road_script());
    size_t at = text.find("\"title\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "\"titel\"");
    ASSERT_TRUE(tt::write_file(root / "changed.lua", text));
    tt::run_result r = play(pack, root / "changed.lua", home, "TARN_ROAD_SHORT=1");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "auto: FAIL: boot: the title first")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: road: done (short)")) << r.err;
}

TEST(MainRoad, YesToTheQuitQuestionOnTheTitleEndsWithZero) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = make_pack(root);
    ASSERT_TRUE(tt::write_file(root / "quit.lua", std::string(
        "wait(30) expect(state().screen == 'title', 'title')\n"
        "key('\\27') wait(2) expect(state().screen == 'quit', 'asked')\n"
        "press('up') wait(2) press('cross') wait(30)\n"
        "expect(false, 'still running after yes')\n")));
    tt::run_result r = play(pack, root / "quit.lua", home, "TARN_ROAD_SHORT=1");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
}
