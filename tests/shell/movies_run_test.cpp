// ctest-labels: window slow serial
// ctest-timeout: 300
// Movies, logos and credits in the whole program, in an X server of its own: the kit's synthetic
// disc imported into a pack by the engine; at boot the opening movie plays with its soundtrack
// (SDL's disk audio driver captures what the mixer plays: not silent) and its line is printed;
// `--credits` opens the roll at its tick 600, which tests/auto/credits.lua pictures (looked at once
// and pinned) and skips back to the title; `--ending`
// of a dancer without an ending movie ends with status 1.
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "util/sink.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The settings of the runs: the boot logos on or off, the opening movie on or off.
void settings(const tt::temp_dir &home, int logos, int intro) {
    EXPECT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                               "# tarn_a_wimble settings\nshow_logos " + std::to_string(logos) + "\nshow_intro " +
                                   std::to_string(intro) + "\n"));
}

// The engine's scripts with the kit's art table.
std::string make_scripts(const tt::temp_dir &root) {
    const std::string dir = root / "scripts";
    std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", dir,
                          std::filesystem::copy_options::recursive);
    for (const auto &[name, text] : tw::synth_engine_scripts(true)) EXPECT_TRUE(tt::write_file(dir + "/" + name, text));
    return dir;
}

}  // namespace

TEST(MoviesRun, TheOpeningMoviePlaysWithItsSoundtrackAtBoot) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    tw::tree_spec spec = tw::tree_default();
    spec.opening_frames = 120;
    const std::string pack = tt::tree_pack(root, spec);
    settings(home, 0, 1);
    const std::string capture = root / "audio.raw";
    tt::run_result r = tt::run_in_x("timeout", {"-k", "10", "120", tt::program_path(), "--pack", pack, "--frames", "2"},
                                    home.path, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "movie OPENING: 120 frames\n")) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "(skipped)")) << r.out;
    const size_t loud = tt::loud_samples(tt::read_file(capture), 256);

    // With the movie off nothing plays, and the capture of the same run holds far less sound.
    settings(home, 0, 0);
    const std::string quiet = root / "quiet.raw";
    r = tt::run_in_x("timeout", {"-k", "10", "120", tt::program_path(), "--pack", pack, "--frames", "2"}, home.path,
                     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + quiet});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "movie OPENING")) << r.out;
    const size_t without = tt::loud_samples(tt::read_file(quiet), 256);
    EXPECT_GT(loud, without + 20000) << loud << " loud samples with the movie, " << without << " without";
}

TEST(MoviesRun, TheCreditsOpenDirectlyAndAnEndingNeedsItsMovie) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    tw::tree_spec spec = tw::tree_default();
    spec.fe_art = true;
    const std::string pack = tt::tree_pack(root, spec), scripts = make_scripts(root);
    settings(home, 0, 0);
    tt::temp_dir shots;
    tt::run_result r = tt::run_in_x(
        "timeout",
        {"-k", "10", "120", tt::program_path(), "--pack", pack, "--credits", "--speed", "max", "--auto",
         std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/credits.lua"},
        home.path, {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts, "TARN_SHOTS=" + shots.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: credits: done")) << r.err;
    const std::string shot = shots / "credits.png";
    ASSERT_TRUE(tt::file_exists(shot)) << r.out << r.err;
    if (const char *dir = getenv("TARN_TEST_PNG"))
        tt::write_file(std::string(dir) + "/credits_run.png", tt::read_file(shot));
    EXPECT_EQ(tt::png_pixels_hash(shot), 5987581236719367229ull);

    r = tt::run_in_x("timeout", {"-k", "10", "120", tt::program_path(), "--pack", pack, "--ending", "0"}, home.path,
                     {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "ending: dancer 0 has no ending movie")) << r.err;
}
