// ctest-labels: window slow
// ctest-timeout: 240
// Whole battle runs of the program over the test kit's disc tree (with its XA songs) and the
// battle content: --battle shows the loading page, loads the round behind it, starts the stage's
// song and, played by autoplay, reaches the round's result and its report. The settings file lets
// the headless runs go unpaced (render rate 0) and every run play on in the background; the sound
// run plays into SDL's disk driver.
#include "format/image.h"
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"
#include "support/battle_game.h"
#include "support/timing_log.h"
#include "writers/battle_content.h"
#include "writers/synth_game.h"
#include "writers/synth_content.h"
#include "writers/synth_game_tree.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

}  // namespace

TEST(BattleRun, PlaysTheRoundToItsResult) {
    battle_game g;
    tt::run_result r = g.run({"--headless", "--speed", "max", "--frames", "2100"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *line : {"console: battle SA, SA vs SA\n", "music: song 0 (file 0, channel 0, 60 s)\n",
                             "round won: score 972 against 396, ladder cursor 1, next opponent 1, AI counter 20\n",
                             "round 2: stage SB, SA vs SB\n"})
        EXPECT_TRUE(has(r.out, line)) << line << r.out << r.err;
    EXPECT_LT(r.out.find("music: "), r.out.find("round won"));
    EXPECT_FALSE(has(r.err, "cannot load the round")) << r.err;
}

// The loading page in its template look holds the screen while the round loads behind it.
TEST(BattleRun, ShowsTheLoadingPage) {
    battle_game g;
    tt::run_result r = g.run({"--headless", "--speed", "max", "--frames", "100", "--shot", g.root / "f.png",
                              "--shot-frame", "30"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "music: ")) << r.out;  // the page still holds
    if (const char *dir = getenv("TARN_TEST_PNG"))
        tt::write_file(std::string(dir) + "/loading_page.png", tt::read_file(g.root / "f.png"));
    // Looked at once; the backdrop's noise is the interface clock's at tick 31.
    EXPECT_EQ(tt::png_pixels_hash(g.root / "f.png"), 8972953446658331434ull);
}

// The stage's song reaches the audio device once the round's music start tick has passed.
TEST(BattleRun, TheSongIsHeard) {
    battle_game g(false);
    std::string wav = g.root / "out.raw";
    tt::run_result r = g.run({"--frames", "240"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + wav,
                                                   "SDL_VIDEODRIVER=x11", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0",
                                                   "TARN_RENDERER=software"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "music: song 0")) << r.out;
    std::vector<uint8_t> bytes = tt::read_file(wav);
    ASSERT_GT(bytes.size(), 44100u);
    size_t loud = tt::loud_samples(bytes, 256);
    EXPECT_GT(loud, bytes.size() / 20) << "of " << bytes.size() / 2 << " samples";
}

// A frame of the round itself: the round's picture with its HUD over the stage (what it shows
// grows with the posing and the camera, so only its being drawn is checked here).
TEST(BattleRun, DrawsTheBattleFrame) {
    battle_game g;
    tt::run_result r = g.run({"--headless", "--speed", "max", "--frames", "500", "--shot", g.root / "b.png",
                              "--shot-frame", "400"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> png = tt::read_file(g.root / "b.png");
    tarn_image image{};
    ASSERT_EQ(tarn_png_decode(png.data(), png.size(), &image), 1);
    size_t lit = 0, n = (size_t)image.width * image.height;
    for (size_t i = 0; i < n; i++) {
        const uint8_t *px = image.pixels + i * image.channels;
        if (px[0] > 32 || px[1] > 32 || px[2] > 32) lit++;
    }
    tarn_free(image.pixels);
    EXPECT_GT(lit, n / 100);
}

// An attack effect whose init hook plays a sound: every round's load runs it while the last
// round's sound player is being freed, and the cue sink must not reach that player.
TEST(BattleRun, ASoundInAnInitHookPlaysInEveryRound) {
    // A ladder of three dancers on three stages, so that three rounds load from nothing.
    auto content = [](tw::synth_content_tree &t) { t = tw::battle_content(3, 3, tw::chart_worked()); };
    auto disc = [](std::vector<tw::iso_file> &files) {
        tw::tree_spec spec = tw::tree_default();
        files.push_back({"DFS1/ST_SC.DFS", tw::tree_stage_archive(spec, 2)});
        for (int v = 0; v < 4; v++) {
            std::string name = std::string("sc") + (v < 2 ? "A" : "B") + std::to_string(v % 2 + 1);
            files.push_back({name, tw::tree_dancer_textures(spec, 2, v)});
            files.push_back({"m_" + name, tw::tree_dancer_meshes(spec, 2)});
        }
    };
    battle_game g(true, content, disc);
    // The engine's scripts with each dancer's attack effect named in its module file, as a mod
    // gives them.
    std::string engine = g.root / "engine";
    std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", engine,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(tt::write_file(engine + "/fx_chime.lua",
                               std::string("local M = {}\nfunction M.init(self, ctx) tarn.sound.play(0, 0x1105) end\n"
                                           "return M\n")));
    for (const char *d : {"sa", "sb", "sc"})
        ASSERT_TRUE(tt::write_file(engine + "/data/dancers/" + d + ".bdat",
                                   std::string("[effect]\nscript = \"fx_chime\"\n")));
    tt::run_result r = g.run({"--headless", "--speed", "max", "--frames", "8000", "--cue-debug"},
                             {"TARN_ENGINE_SCRIPTS=" + engine});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "round 3: ")) << r.out << r.err;
    // The hook ran in every round's load, one cue a side.
    EXPECT_GE(count_of(r.err, "cue: slot 0 id 0x1105"), 6) << r.err;
    EXPECT_FALSE(has(r.err, "fx_chime")) << r.err;
}

// A --battle run whose round cannot be built (its dancer's body archives are gone) reports no
// round, tells the player why in words and ends with status 1; a missing stage is not such a
// round: it plays on the debug stage to its result.
TEST(BattleRun, ARoundThatCannotBeBuiltFailsTheRun) {
    battle_game broken(true, {}, [](std::vector<tw::iso_file> &files) {
        std::erase_if(files, [](const tw::iso_file &f) { return f.path.rfind("m_sa", 0) == 0; });
    });
    tt::run_result r = broken.run({"--headless", "--speed", "max", "--frames", "600"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "stage SA: ")) << r.out;
    EXPECT_TRUE(has(r.err, "cannot load the first round: NO DANCER FILE")) << r.err;
    EXPECT_TRUE(has(r.err, "notice: THIS ROUND CANNOT BE LOADED / ITS FILES ARE MISSING OR BROKEN")) << r.err;
    EXPECT_FALSE(has(r.err, "HAS NO STAGE")) << r.err;

    battle_game stageless(true, {}, [](std::vector<tw::iso_file> &files) {
        std::erase_if(files, [](const tw::iso_file &f) { return f.path == "DFS1/ST_SA.DFS"; });
    });
    r = stageless.run({"--headless", "--speed", "max", "--frames", "6000"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "the round plays on the debug stage")) << r.err;
    EXPECT_TRUE(has(r.out, "stage DEBUG: ")) << r.out;
    EXPECT_TRUE(has(r.out, "round won: ") || has(r.out, "round lost: ")) << r.out;
    EXPECT_FALSE(has(r.err, "notice: ")) << r.err;
}


// A windowed round at normal speed whose song data ends long before its table's length (about
// five seconds of a 60-second song): the battle clock runs at the edition's rate while the song is
// heard and goes on at that rate once it is not, until the round reaches its result (whose fade
// stops the song: its position falls back to 0) and ends with its report. The chart has a long
// free section before a short one, so that autoplay outscores the computer: in a chart of equal
// short free sections both sides of this mirror match score alike, and a tie goes to the computer,
// whose lost round then waits, rightly, on the continue question (loss_countdown off) without a
// report.
TEST(BattleRun, ARoundWhoseSongEndsEarlyPlaysOnAtNormalSpeed) {
    tw::chart_shape chart = tw::chart_worked();
    chart.total_ticks = 85 * 8;
    chart.beats = 32;
    chart.intro = 4;
    chart.sections = {{0, 16, "one"}, {0, 8, "two"}};
    battle_game g(false, [&](tw::synth_content_tree &t) { t = tw::battle_content(2, 2, chart); });
    std::string wav = g.root / "out.raw";
    tt::run_result r = g.run({"--frames", "1800"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + wav,
                                                    "SDL_VIDEODRIVER=x11", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0",
                                                    "TARN_RENDERER=software", "TARN_TIMING_LOG=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<tt::timing_report> reports = tt::timing_reports(r.err);
    const double hz = tt::pal_tick_hz;
    int heard = 0, unheard = 0, result = 0;
    for (size_t i = 1; i < reports.size(); i++) {
        const tt::timing_report &a = reports[i - 1], &b = reports[i];
        if (a.tick == 0) continue;  // the loading page and the round's start
        double rate = (b.tick - a.tick) * 1000.0 / b.ms;
        SCOPED_TRACE(testing::Message() << "tick " << a.tick << " to " << b.tick << " in " << b.ms << " ms, music "
                                        << a.music << " to " << b.music);
        if (b.music > a.music) heard++;
        else if (b.music == a.music && b.music > 0) unheard++;
        else if (a.music > 0 && b.music == 0) result++;
        // A round that stands still advances no tick in a second; a loaded machine that drops turns
        // still advances most of its ticks.
        EXPECT_GT(rate, hz * 0.5);
        EXPECT_LT(rate, hz * 1.3);
    }
    EXPECT_GE(heard, 3) << r.err;
    EXPECT_GE(unheard, 3) << r.err;
    EXPECT_EQ(result, 1) << r.err;
    // The round ends and is reported, the one line a --battle run gives of its result.
    EXPECT_TRUE(has(r.out, "round won: score ")) << r.out;
}
