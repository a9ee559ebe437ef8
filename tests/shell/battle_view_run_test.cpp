// ctest-labels: slow
// ctest-timeout: 300
// What a player sees of a round: the program plays a round of the game-shaped synthetic disc
// (imported from its cue sheet) at the default camera and writes one frame's picture with its
// polygon dump, on a disc stage, on the built-in DEBUG stage and with a mod's glTF dancer of a
// 1.8 m figure. From the dump: each dancer's polygons span between a quarter and four fifths of
// the frame's height, and the floor reaches lower on the screen than the dancers' feet and lies
// behind them (the feet stand on it, the camera is above it); from the picture: the frame is not
// mostly black. A figure rooted at its hips stands where the one rooted at its feet stands.
#include "format/image.h"
#include "pack/png.h"
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "util/core.h"
#include "writers/glb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The screen rows a group of polygons covers, lowest and highest y.
struct span {
    float top = 1e9f, bottom = -1e9f;
    size_t polys = 0;
    float height() const { return bottom - top; }
};

// The polygon dump of one frame, by draw group ("G name" lines start a group).
std::map<std::string, span> spans_of(const std::string &dump) {
    std::map<std::string, span> out;
    std::istringstream lines(dump);
    std::string group = "none";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("G ", 0) == 0) group = line.substr(2);
        if (line.rfind("P ", 0) != 0) continue;
        const tt::dumped_poly p = tt::parse_dumped_poly(line.substr(2));
        span &s = out[group];
        s.polys++;
        for (int i = 0; i < p.n && i < 4; i++) {
            s.top = std::min(s.top, p.y[i]);
            s.bottom = std::max(s.bottom, p.y[i]);
        }
    }
    return out;
}

struct picture {
    int width = 0, height = 0;
    double lit = 0;  // share of pixels with a channel above 32
};

picture picture_of(const std::string &path) {
    picture out;
    std::vector<uint8_t> png = tt::read_file(path);
    tarn_image image{};
    if (png.empty() || tarn_png_decode(png.data(), png.size(), &image) != 1) return out;
    out.width = image.width;
    out.height = image.height;
    size_t lit = 0, n = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < n; i++) {
        const uint8_t *px = image.pixels + i * size_t(image.channels);
        if (px[0] > 32 || px[1] > 32 || px[2] > 32) lit++;
    }
    tarn_free(image.pixels);
    out.lit = n ? double(lit) / double(n) : 0;
    return out;
}

struct round_view {
    tt::temp_dir root, home;
    std::string pack = tt::tree_pack(root);
    round_view() {
        EXPECT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                                   std::string("# tarn_a_wimble settings\nrender_hz 0\nbg_active 1\n")));
    }
    // Plays the round to the given frame and writes its picture and dump; the run's result.
    tt::run_result shoot(const std::string &name, const std::vector<std::string> &extra, int frame,
                         const std::vector<std::string> &env = {}) {
        // The frames count from the start of a battle asked for with its announcer, whose round loads
        // behind the loading page; a plain --battle would stand its round at start-up instead.
        std::vector<std::string> args = {"--pack", pack, "--battle", "--announcer", "on", "--autoplay", "best",
                                         "--headless", "--speed", "max", "--frames", std::to_string(frame + 10), "--shot", root / (name + ".png"),
                                         "--shot-frame", std::to_string(frame)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> e = {"SDL_AUDIODRIVER=dummy", "TARN_POLY_DUMP=auto"};
        e.insert(e.end(), env.begin(), env.end());
        tt::run_result r = tt::run_program(args, home.path, e);
        if (const char *dir = getenv("TARN_TEST_PNG")) {
            tt::write_file(std::string(dir) + "/view_" + name + ".png", tt::read_file(root / (name + ".png")));
            tt::write_file(std::string(dir) + "/view_" + name + ".txt", tt::read_file(root / (name + ".png.txt")));
        }
        return r;
    }
    // The checks of what a player must see; floor_group names the group that draws the floor.
    void expect_seen(const std::string &name, const std::string &floor_group) {
        SCOPED_TRACE(name);
        picture pic = picture_of(root / (name + ".png"));
        ASSERT_GT(pic.height, 0);
        EXPECT_GT(pic.lit, 0.5) << "the frame is mostly black";
        std::map<std::string, span> g = spans_of(tt::read_text(root / (name + ".png.txt")));
        // The dump's corners are in the drawing space, 240 lines high in the console's look.
        const float h = 240.0f;
        for (const char *d : {"dancer1", "dancer2"}) {
            ASSERT_GT(g[d].polys, 0u) << d;
            EXPECT_GE(g[d].height(), h / 4) << d;
            EXPECT_LE(g[d].height(), h * 4 / 5) << d;
        }
        const span &floor = g[floor_group];
        ASSERT_GT(floor.polys, 0u);
        for (const char *d : {"dancer1", "dancer2"}) {
            EXPECT_GT(floor.bottom, g[d].bottom) << d << ": the floor reaches below the feet";
            EXPECT_LT(floor.top, g[d].bottom) << d << ": the feet stand on the floor";
        }
    }
};

// The frames: the stage's own camera path before the round, then the camera director's views
// of both dancers as the round goes on (its focus cuts, which fill the frame with one dancer's
// upper body, and its views from straight above the floor fall between them).
TEST(BattleViewRun, DancersStandUprightAtTheirSizeOnADiscStage) {
    round_view v;
    for (int frame : {300, 700, 900}) {
        const std::string name = "disc" + std::to_string(frame);
        tt::run_result r = v.shoot(name, {"--stage", tw::tree_stage_code(0)}, frame);
        ASSERT_EQ(r.status, 0) << r.err;
        v.expect_seen(name, "floor");
    }
}

// The DEBUG stage's floor is part of its mesh, drawn with the stage.
TEST(BattleViewRun, DancersStandUprightAtTheirSizeOnDebug) {
    round_view v;
    for (int frame : {300, 900, 1200}) {
        const std::string name = "debug" + std::to_string(frame);
        tt::run_result r = v.shoot(name, {"--stage", "DEBUG"}, frame);
        ASSERT_EQ(r.status, 0) << r.err;
        v.expect_seen(name, "stage");
    }
}

// A mod's dancer: a GLB figure 1.8 m tall whose unit takes metres to the world's units.
TEST(BattleViewRun, AGltfDancerOfAModStandsAtItsSize) {
    round_view v;
    const std::string mod = v.home / "config/tarn_a_wimble/mods/figure";
    ASSERT_TRUE(tt::write_file(mod + "/mod.bdat", "[mod]\nname = \"figure\"\n"));
    ASSERT_TRUE(tt::write_file(mod + "/data/roster.bdat", "[dancers: code base]\nFIG -\n"));
    ASSERT_TRUE(tt::write_file(mod + "/data/dancers/fig.bdat", "[dancer]\nmodel = \"fig.glb\"\nunit = 500\n"));
    ASSERT_TRUE(tt::write_file(mod + "/data/dancers/fig.glb", tw::glb_figure(1.8f)));
    for (int frame : {300, 700}) {
        const std::string name = "gltf" + std::to_string(frame);
        tt::run_result r = v.shoot(name, {"--stage", tw::tree_stage_code(0), "--p1", "FIG"}, frame);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("battle " + std::string(tw::tree_stage_code(0)) + ", FIG vs"), std::string::npos) << r.out << r.err;
        v.expect_seen(name, "floor");
    }
}

// A figure whose rig is rooted at the hips rather than at the feet stands where the same figure
// rooted at its feet stands: the round pins the root joint to the dancer's place, and the ground
// drop lifts the figure by its hip height so its feet are on the floor, not under it. Both runs
// play the same round to the same frame, so the camera and the pose are the same; the feet-rooted
// figure is the reference (the test above checks it stands on the floor).
TEST(BattleViewRun, AGltfDancerRootedAtTheHipsStandsOnTheFloor) {
    round_view v;
    const std::string mod = v.home / "config/tarn_a_wimble/mods/figure";
    ASSERT_TRUE(tt::write_file(mod + "/mod.bdat", "[mod]\nname = \"figure\"\n"));
    ASSERT_TRUE(tt::write_file(mod + "/data/roster.bdat", "[dancers: code base]\nFIG -\n"));
    ASSERT_TRUE(tt::write_file(mod + "/data/dancers/fig.bdat", "[dancer]\nmodel = \"fig.glb\"\nunit = 500\n"));
    std::map<std::string, span> seen[2];
    for (int hips = 0; hips < 2; hips++) {
        const std::string name = hips ? "hips300" : "feet300";
        ASSERT_TRUE(tt::write_file(mod + "/data/dancers/fig.glb", tw::glb_figure(1.8f, hips == 1)));
        tt::run_result r = v.shoot(name, {"--stage", tw::tree_stage_code(0), "--p1", "FIG"}, 300);
        ASSERT_EQ(r.status, 0) << r.err;
        v.expect_seen(name, "floor");
        seen[hips] = spans_of(tt::read_text(v.root / (name + ".png.txt")));
    }
    const span &feet = seen[0]["dancer1"], &hips = seen[1]["dancer1"];
    ASSERT_GT(feet.polys, 0u);
    ASSERT_GT(hips.polys, 0u);
    EXPECT_NEAR(hips.bottom, feet.bottom, 1.0f) << "the hips-rooted figure's feet";
    EXPECT_NEAR(hips.top, feet.top, 1.0f) << "the hips-rooted figure's head";
}

}  // namespace
