// ctest-labels: window slow
// ctest-timeout: 700
// The tutorial in the whole program: the kit's synthetic disc imported into a pack, then the
// program in a window of its own X server driven by tests/auto/tutorial.lua from the menu into the
// tutorial and through its lessons and duel; the script's expectations decide the status. Its
// pictures are pinned by hash.
#include "pack/png.h"
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "util/core.h"
#include "util/sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(TutorialRun, TheScriptPlaysTheLessonsAndTheDuel) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = tt::tree_pack(root);
    std::string shots = root / "shots";
    ASSERT_TRUE(tt::write_file(shots + "/.keep", ""));
    std::string script = std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/tutorial.lua";
    std::vector<std::string> args = {"-k",     "10", "600",      tt::program_path(), "--pack", pack,
                                     "--auto", script, "--autoplay", "best",          "--speed", "max"};
    tt::run_result r = tt::run_in_x("timeout", args, home.path, {"SDL_AUDIODRIVER=dummy", "TARN_SHOTS=" + shots});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: tutorial: done")) << r.err;
    EXPECT_TRUE(has(r.out, "tutorial: stage ")) << r.out;

    // The pages as the window showed them, each pinned by the FNV-64 of its pixels.
    const struct {
        const char *name;
        uint64_t hash;
    } pictures[] = {
        {"page0", 0x0a9865963b025aceull}, {"page2", 0x3c319f934421244eull}, {"page7", 0x5fcad4560277b445ull}};
    const char *keep = getenv("TARN_TEST_PNG");
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        std::string path = shots + "/" + p.name + ".png", bytes = tt::read_text(path);
        tarn_image image{};
        ASSERT_TRUE(tarn_png_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &image));
        uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, image.pixels, (size_t)image.width * image.height * image.channels);
        tarn_free(image.pixels);
        if (keep) tt::write_file(std::string(keep) + "/tutorial_run_" + p.name + ".png", bytes);
        EXPECT_EQ(h, p.hash) << std::hex << h;
    }
}
