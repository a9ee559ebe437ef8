// ctest-labels: window slow
// ctest-timeout: 400
// The main road in the disc-art look: the kit's game-shaped synthetic disc with the front end's
// art imported into a pack by the engine, the engine's own scripts (its own layout) with the kit's
// art table, and the program in an X server of its own driven by tests/auto/art_road.lua through
// the title, the menu, the ladder's select, the loading page, a battle quit from its pause, the
// menu again and the versus grid; the script's expectations decide the status. Every picture
// was looked at once and is pinned; the screen art is loaded once at start-up, released when the
// round loads and loaded once again when the menu returns. The same road at 640 wide.
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// The engine's own scripts with the kit's art table beside them, and the select's and versus'
// orders in which the kit's sheets, portraits, cells and stage pictures are laid out.
std::string make_scripts(const tt::temp_dir &root) {
    const std::string dir = tt::art_scripts(root);
    std::string dancers, stages;
    for (int i = 0; i < tw::tree_dancers; i++) dancers += std::string(" ") + tw::tree_dancer_code(i);
    for (int i = 0; i < tw::tree_stages; i++) stages += std::string(" ") + tw::tree_stage_code(i);
    EXPECT_TRUE(tt::write_file(dir + "/data/select_order.bdat", "[select]\nslots =" + dancers + "\nversus_cells =" +
                                                                   dancers + "\nversus_stages =" + stages + "\n"));
    return dir;
}

struct road_run {
    tt::run_result result;
    tt::temp_dir shots;
};

// The road with the window's size given by the settings file (empty: the default window).
void walk(road_run &run, const std::string &window, bool wide) {
    tt::temp_dir root, home;
    const std::string pack = tt::art_tree_pack(root), scripts = make_scripts(root);
    std::string settings = "bg_active 1\n";
    if (!window.empty()) settings += "window " + window + "\n";
    ASSERT_TRUE(tt::art_settings(home, settings));
    std::vector<std::string> args = {"-k", "10", "300", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/art_road.lua",
                                     "--autoplay", "best", "--speed", "max"};
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts,
                                    "TARN_SHOTS=" + run.shots.path};
    if (wide) env.push_back("TARN_ROAD_WIDE=1");
    run.result = tt::run_in_x("timeout", args, home.path, env);
}

struct pin {
    const char *name;
    uint64_t hash;
};

void check_pictures(const road_run &run, const pin *pins, size_t count, const char *suffix) {
    for (size_t i = 0; i < count; i++) {
        const std::string name = std::string(pins[i].name) + suffix;
        SCOPED_TRACE(name);
        const std::string path = run.shots / (name + ".png");
        if (const char *dir = getenv("TARN_TEST_PNG"))
            tt::write_file(std::string(dir) + "/" + name + ".png", tt::read_file(path));
        EXPECT_EQ(tt::png_pixels_hash(path), pins[i].hash);
    }
}

void check_run(const road_run &run) {
    const tt::run_result &r = run.result;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: road: done")) << r.err;
    // Loaded at start-up, released for the round, loaded once more when the front end returns.
    EXPECT_EQ(count_of(r.err, "fe_art: screen art loaded"), 2) << r.err;
    EXPECT_EQ(count_of(r.err, "fe_art: screen art released"), 1) << r.err;
    // The engine's layout has every key the disc-art screens read.
    EXPECT_FALSE(has(r.err, "layout: no ")) << r.err;
}

// The road's pictures, in the order the script takes them: at the default window (a drawing space
// 684 wide) and at 640 wide.
const pin road_pins[] = {
    {"title", 2390655051470018225ull},        {"menu_enter", 876213398002288569ull},
    {"menu", 16672718178391044385ull},         {"select", 2374118933068727121ull},
    {"loading", 1042346366390040088ull},      {"battle", 16959285427180330105ull},
    {"menu_again", 16516575658011801589ull},  {"versus", 10248853834284251573ull},
    {"versus_stage", 17087123637606776421ull}, {"versus_out", 7516208489583824621ull},
};
const pin wide_pins[] = {
    {"title", 15266774284176060081ull},        {"menu_enter", 10641330421590912417ull},
    {"menu", 2544653961852848221ull},          {"select", 10774403984427541269ull},
    {"loading", 8800831724086229809ull},       {"battle", 17810335952972491950ull},
    {"menu_again", 3456035136266610225ull},    {"versus", 12205106453423690309ull},
    {"versus_stage", 8733501830745226821ull}, {"versus_out", 1414963092190175377ull},
};

}  // namespace

TEST(ArtRoad, TheRoadInTheDiscArtLook) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    road_run run;
    walk(run, "", false);
    check_run(run);
    check_pictures(run, road_pins, std::size(road_pins), "");
}

TEST(ArtRoad, TheRoadAt640Wide) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    road_run run;
    // A 1200 x 720 window makes a 853 x 512 frame: a drawing space of 640 x 256.
    walk(run, "1200 720", true);
    check_run(run);
    check_pictures(run, wide_pins, std::size(wide_pins), "_wide");
}
