// ctest-labels: window slow
// ctest-timeout: 300
// Practice in the whole program: the kit's synthetic disc with its ASCII font, then the program
// in a window of its own X server driven by tests/auto/practice.lua through the level select,
// two practices and their result pages; the script's expectations decide the status, the
// verdict line must name the sound its total calls for, and the pictures are pinned.
#include "support/tree_pack.h"
#include "support/test_support.h"
#include "writers/fe_art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct font_disc {
    std::string pack, scripts;
};

// The synthetic disc tree with the front end's art, its executable placing the ASCII font's
// glyphs and holding the practice screen's words, imported into a pack by the engine; and the
// engine scripts with an art table that names the font alone, so the other screens keep their
// template look.
font_disc font_pack(const tt::temp_dir &root) {
    tw::tree_spec spec = tw::tree_default();
    spec.fe_art = true;
    font_disc disc{tt::tree_pack(root, spec), root / "engine"};
    std::string table = "[art]\n";
    for (const tw::fe_art_entry &e : tw::fe_art_sample().entries)
        if (e.name == "ascii_font") table += "ascii_font = \"" + e.archive + "\" " + std::to_string(e.numbers.at(0)) + "\n";
    std::error_code ec;
    std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", disc.scripts,
                          std::filesystem::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(tt::write_file(disc.scripts + "/assets/art/intl.bdat", table));
    return disc;
}

}  // namespace

TEST(PracticeRun, LevelSelectResultRetryAndQuit) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    const font_disc disc = font_pack(root);
    std::string shots = root / "shots";
    ASSERT_TRUE(tt::write_file(shots + "/.keep", ""));
    std::vector<std::string> args = {"-k", "10", "280", tt::program_path(), "--pack", disc.pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/practice.lua", "--speed", "max"};
    tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                    {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software", "TARN_SHOTS=" + shots,
                                     "TARN_ENGINE_SCRIPTS=" + disc.scripts});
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
        {"level_0", 7249902336988394410ull},
        {"level_top", 9696813608191024112ull},
        {"first_play", 3617173815393781572ull},
        {"result", 16654964980661398736ull},
        {"level_6", 2641674535758256925ull},
        {"result_quit", 10659840608930637697ull},
    };
    const char *keep = getenv("TARN_TEST_PNG");
    for (const auto &p : pictures) {
        std::string path = shots + "/" + p.name + ".png";
        if (keep) tt::write_file(std::string(keep) + "/practice_run_" + p.name + ".png", tt::read_text(path));
        uint64_t h = tt::png_pixels_hash(path);
        EXPECT_EQ(h, p.hash) << p.name << ": " << h;
    }
}
