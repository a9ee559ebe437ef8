// ctest-labels: window
// ctest-timeout: 120
// The main loop in a window of its own X server: an automation screenshot of the title writes
// the polygon dump of TARN_POLY_DUMP=auto beside the picture, holding that one frame although
// the run draws more after it.
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(LoopRun, AutomationShotWritesTheDumpOfItsFrame) {
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                               std::string("# tarn_a_wimble settings\nbg_active 1\nshow_logos 0\nshow_intro 0\n")));
    const std::string shot = root / "a.png", script = root / "shot.lua";
    ASSERT_TRUE(tt::write_file(script, "wait(2)\nshot(\"" + shot + "\")\nwait(4)\nlog(\"shot: done\")\nquit()\n"));
    tt::run_result r = tt::run_in_x("timeout",
                                    {"-k", "10", "60", tt::program_path(), "--disc", root / "disc", "--preset",
                                     "original", "--auto", script},
                                    // The backdrop alone: the text faces, whose words are textured
                                    // quads too, stay unloaded.
                                    home.path, {"SDL_AUDIODRIVER=dummy", "TARN_POLY_DUMP=auto", "TARN_FONTS=" + home.path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "auto: shot: done")) << r.err;
    EXPECT_TRUE(has(r.out, "wrote " + shot + "\n")) << r.out;
    // The title's template backdrop: 128 x 128 noise tiles of one texture over the view, each
    // place once: a dump left open past its frame would hold every tile again.
    std::istringstream lines(tt::read_text(shot + ".txt"));
    std::set<std::pair<float, float>> places;
    size_t tiles = 0, polys = 0;
    int tex = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("P ", 0) != 0) continue;
        const tt::dumped_poly p = tt::parse_dumped_poly(line.substr(2));
        polys++;
        if (p.tex == 0) continue;
        tiles++;
        EXPECT_TRUE(tex < 0 || p.tex == tex);
        tex = p.tex;
        EXPECT_EQ(p.x[1] - p.x[0], 128.0f);
        places.insert({p.x[0], p.y[0]});
    }
    EXPECT_GT(polys, tiles);
    EXPECT_GE(tiles, 8u);
    EXPECT_EQ(places.size(), tiles) << "the dump holds the shot's frame alone";
}

// A script's picture whose folder is a file cannot be written: the run goes on to its end and
// fails, as a failed expectation would.
TEST(LoopRun, AutomationShotThatCannotBeWrittenFailsTheRun) {
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                               std::string("# tarn_a_wimble settings\nbg_active 1\nshow_logos 0\nshow_intro 0\n")));
    ASSERT_TRUE(tt::write_file(root / "file", "not a folder"));
    const std::string shot = root / "file/a.png", script = root / "shot.lua";
    ASSERT_TRUE(tt::write_file(script, "wait(2)\nshot(\"" + shot + "\")\nwait(4)\nlog(\"shot: done\")\nquit()\n"));
    tt::run_result r = tt::run_in_x("timeout",
                                    {"-k", "10", "60", tt::program_path(), "--disc", root / "disc", "--preset",
                                     "original", "--auto", script},
                                    home.path, {"SDL_AUDIODRIVER=dummy", "TARN_FONTS=" + home.path});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "auto: shot: done")) << r.err;
    EXPECT_TRUE(has(r.err, "cannot write " + shot)) << r.err;
    EXPECT_FALSE(has(r.out, "wrote " + shot)) << r.out;
}
