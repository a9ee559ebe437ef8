// ctest-labels: window slow serial
// ctest-timeout: 300
// Practice in the whole program: the kit's synthetic disc imported into a pack, then the program
// in a window of its own X server driven by tests/auto/practice.lua through the level select,
// two practices and their result pages; the script's expectations decide the status, the
// verdict line must name the sound its total calls for, and the pictures are pinned.
#include "support/tree_pack.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(PracticeRun, LevelSelectResultRetryAndQuit) {
    if (!tt::have_tool("xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    tt::temp_dir root, home;
    std::string pack = tt::tree_pack(root);
    std::string shots = root / "shots";
    ASSERT_TRUE(tt::write_file(shots + "/.keep", ""));
    std::vector<std::string> args = {"-a", "-s", "-screen 0 1280x1024x24", "timeout", "280", tt::program_path(),
                                     "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/practice.lua", "--speed", "max"};
    tt::run_result r = tt::run_command("xvfb-run", args, home.path,
                                       {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software", "TARN_SHOTS=" + shots});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: practice: done")) << r.err;

    // Each practice ends with the verdict its total calls for.
    int verdicts = 0;
    for (size_t at = r.out.find("practice: total "); at != std::string::npos;
         at = r.out.find("practice: total ", at + 1)) {
        int total = -1;
        unsigned cue = 0;
        ASSERT_EQ(sscanf(r.out.c_str() + at, "practice: total %d, verdict 0x%x", &total, &cue), 2);
        unsigned want = total < 200 ? 0x4c00u : total < 270 ? 0x4c02u : 0x4c01u;
        EXPECT_EQ(cue, want) << total;
        verdicts++;
    }
    EXPECT_EQ(verdicts, 2) << r.out;

    const struct {
        const char *name;
        uint64_t hash;
    } pictures[] = {  // each looked at once
        {"level_0", 18322587804730775685ull},
        {"level_top", 5002806577755512616ull},
        {"first_play", 10519021831489158945ull},
        {"result", 425024252015182629ull},
        {"level_6", 5060343101188703707ull},
        {"result_quit", 425024252015182629ull},
    };
    for (const auto &p : pictures) {
        uint64_t h = tt::png_pixels_hash(shots + "/" + p.name + ".png");
        EXPECT_EQ(h, p.hash) << p.name << ": " << h;
    }
}
