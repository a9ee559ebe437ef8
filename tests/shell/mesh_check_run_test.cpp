// ctest-labels: window gpu serial
// ctest-timeout: 240
// TARN_GPU_MESH_CHECK in a whole battle run: the round's scene is drawn with the meshes placed on
// the CPU and on the GPU and the log tells how many pixels differ. Under OpenGL (llvmpipe) and
// Vulkan (lavapipe) the two agree almost everywhere; the software renderer has no GPU meshes and
// says so. The meshes go to the GPU under the enhanced projection (the "enhanced" preset). Each run
// gets an X server of its own.
#include "support/battle_game.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

tt::run_result run(battle_game &g, const std::string &renderer) {
    std::vector<std::string> args = {"--disc", g.disc, "--battle", "--p1", "SA", "--speed", "4", "--frames", "150"};
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0",
                                    "TARN_RENDERER=" + renderer, "TARN_GPU_MESH_CHECK=" + g.root / "mc"};
    if (!tt::have_tool("Xvfb")) return tt::run_program(args, g.home.path, env);
    return tt::run_in_x(tt::program_path(), args, g.home.path, env);
}

}  // namespace

TEST(MeshCheckRun, GpuMeshesAgainstTheCpuPass) {
    if (!getenv("DISPLAY") && !tt::have_tool("Xvfb")) GTEST_SKIP() << "no display";
    battle_game g(false);
    for (const char *renderer : {"gl", "vk"}) {
        SCOPED_TRACE(renderer);
        tt::run_result r = run(g, renderer);
        EXPECT_EQ(r.status, 0) << r.err;
        // The check at the round's tick 250, when the dancers stand on the stage.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m,
                                      std::regex("mesh check: tick (2[5-9][0-9]), ([0-9]+) faces on the GPU: ([0-9]+) of "
                                                 "([0-9]+) pixels differ from the CPU's mesh pass by more than 1, "
                                                 "([0-9]+) by more than 12, ([0-9]+) by more than 48\n")))
            << r.err;
        const long faces = std::stol(m[2]), over1 = std::stol(m[3]), total = std::stol(m[4]), over12 = std::stol(m[5]),
                   over48 = std::stol(m[6]);
        EXPECT_GT(faces, 0) << r.err;
        EXPECT_GT(total, 0);
        EXPECT_LE(over48, over12);
        EXPECT_LE(over12, over1);
        EXPECT_LE(over1, total);
        EXPECT_LT(over12 * 100, total) << "the GPU's meshes draw what the CPU's draw";
    }
    tt::run_result r = run(g, "software");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("mesh check: this renderer has no GPU meshes\n"), std::string::npos) << r.err;
}
