// ctest-labels: window slow
// ctest-timeout: 240
// A whole battle run whose stage has no song of its own: the built-in DEBUG stage's music is
// "@chart", so the round plays the track made from the stage's chart, and it reaches SDL's disk
// audio driver; the round never looks for a song file of the disc.
#include "support/test_support.h"
#include "writers/battle_content.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

TEST(ChartSongRun, TheChartMadeSongIsHeard) {
    tt::temp_dir root, home;
    std::string disc = root / "disc";
    // The dancers' archives the battle content names; the stage is the engine's own.
    std::vector<tw::iso_file> files = tw::synth_game().files;
    tw::tree_spec spec = tw::tree_default();
    std::string lower = tw::synth_content_code(0);
    for (char &c : lower) c = char(tolower((unsigned char)c));
    for (int v = 0; v < 4; v++) {
        std::string name = lower + (v < 2 ? "A" : "B") + std::to_string(v % 2 + 1);
        files.push_back({name, tw::tree_dancer_textures(spec, 0, v)});
        files.push_back({"m_" + name, tw::tree_dancer_meshes(spec, 0)});
    }
    ASSERT_TRUE(tw::synth_write_tree(files, disc));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::battle_content(2, 2, tw::chart_worked())));
    std::string raw = root / "out.raw";
    // The run keeps playing, and sounding, when another test's window takes the shared X server's
    // focus (by default the game pauses and mutes in the background).
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt", std::string("bg_active 1\nbg_mute 0\n")));
    tt::run_result r = tt::run_program({"--disc", disc, "--battle", "--stage", "DEBUG", "--p1", "SA", "--p2", "SA",
                                        "--autoplay", "best", "--frames", "300"},
                                       home.path,
                                       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "SDL_VIDEODRIVER=x11",
                                        "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0", "TARN_RENDERER=software"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("music: @chart ("), std::string::npos) << r.out << r.err;
    // The track is made from the chart: no song file of the disc is looked for.
    EXPECT_EQ(r.err.find("music: no "), std::string::npos) << r.err;
    std::vector<uint8_t> bytes = tt::read_file(raw);
    ASSERT_GT(bytes.size(), 44100u);
    size_t loud = tt::loud_samples(bytes, 256);
    EXPECT_GT(loud, bytes.size() / 20) << "of " << bytes.size() / 2 << " samples";
}
