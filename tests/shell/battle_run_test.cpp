// ctest-labels: window slow
// ctest-timeout: 240
// Whole battle runs of the program over the test kit's disc tree (with its XA songs) and the
// battle content: a plain --battle stands its first round at start-up, one with parameters shows
// the loading page and loads the round behind it; either starts the stage's song and, played by
// autoplay, reaches the round's result and its report. The settings file lets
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
#include <map>
#include <sstream>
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
    // The round stood at start-up, without the console's battle request.
    EXPECT_FALSE(has(r.out, "console: battle")) << r.out;
    for (const char *line : {"stage SA: id 0, tempo 140.5 BPM, 16 bars; SA vs SA\n", "music: song 0 (file 0, channel 0, 60 s)\n",
                             "round won: score 972 against 396, ladder cursor 1, next opponent 1, AI counter 20\n",
                             "round 2: stage SB, SA vs SB\n"})
        EXPECT_TRUE(has(r.out, line)) << line << r.out << r.err;
    EXPECT_LT(r.out.find("music: "), r.out.find("round won"));
    EXPECT_FALSE(has(r.err, "cannot load the round")) << r.err;
}

// The loading page in its template look holds the screen while the round of a battle asked for
// with parameters loads behind it.
TEST(BattleRun, ShowsTheLoadingPage) {
    battle_game g;
    tt::run_result r = g.run({"--single", "--headless", "--speed", "max", "--frames", "100", "--shot", g.root / "f.png",
                              "--shot-frame", "30"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "music: ")) << r.out;  // the page still holds
    if (const char *dir = getenv("TARN_TEST_PNG"))
        tt::write_file(std::string(dir) + "/loading_page.png", tt::read_file(g.root / "f.png"));
    // Looked at once; the backdrop's noise is the interface clock's at tick 31.
    EXPECT_EQ(tt::png_pixels_hash(g.root / "f.png"), 8972953446658331434ull);
}

// A plain --battle stands its first round at start-up: the first frame of a windowed run is the
// round itself (the trace's first turn is the battle's, the frame's polygons hold both dancers and
// the floor) and the stage's song has started. One asked for with parameters (--single) shows the
// loading page first: the first turn is the page's, its frame holds no dancer but the second
// dancer's name in the page's red, and the song waits for the round.
TEST(BattleRun, APlainBattlesFirstFrameIsTheRound) {
    struct form {
        const char *name;
        std::vector<std::string> args;
        bool round;
    } forms[] = {{"plain", {}, true}, {"single", {"--single"}, false}};
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        battle_game g(false);
        const std::string shot = g.root / "first.png", trace = g.root / "trace.txt";
        std::vector<std::string> args = f.args;
        // The picture of the second turn, so that the first has its trace line too.
        args.insert(args.end(), {"--frames", "5", "--shot", shot, "--shot-frame", "1"});
        tt::run_result r = g.run(args, {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11", "TARN_NO_PICKER=",
                                        "TARN_RENDERER_BENCH=0", "TARN_RENDERER=software", "TARN_POLY_DUMP=auto",
                                        "TARN_TRACE=" + trace});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string turns = tt::read_text(trace);
        const std::string first = turns.substr(0, turns.find('\n'));
        EXPECT_TRUE(has(first, "loop=0\t")) << turns << r.err;
        EXPECT_TRUE(has(first, f.round ? "\tscreen=battle\t" : "\tscreen=loading\t")) << first;
        // The frame's polygons by draw group.
        std::map<std::string, int> polys;
        std::istringstream dump(tt::read_text(shot + ".txt"));
        std::string group = "none";
        for (std::string line; std::getline(dump, line);) {
            if (line.rfind("G ", 0) == 0) group = line.substr(2);
            if (line.rfind("P ", 0) == 0) polys[group]++;
        }
        for (const char *part : {"dancer1", "dancer2", "floor"})
            EXPECT_EQ(polys[part] > 0, f.round) << part << ": " << polys[part];
        // The page's red name: dancer 2's, right-aligned in the frame's right half.
        std::vector<uint8_t> png = tt::read_file(shot);
        tarn_image image{};
        ASSERT_EQ(tarn_png_decode(png.data(), png.size(), &image), 1);
        size_t red = 0;
        for (uint32_t y = 0; y < image.height; y++)
            for (uint32_t x = image.width / 2; x < image.width; x++) {
                const uint8_t *px = image.pixels + (size_t(y) * image.width + x) * image.channels;
                red += px[0] > 0xe0 && px[1] > 0x18 && px[1] < 0x48 && px[2] > 0x18 && px[2] < 0x48;
            }
        tarn_free(image.pixels);
        if (f.round)
            EXPECT_LT(red, 20u);
        else
            EXPECT_GT(red, 200u);
        EXPECT_EQ(has(r.out, "music: song 0"), f.round) << r.out;
    }
}

// The stage's song reaches the audio device once the loading page has given way to the round.
TEST(BattleRun, TheSongIsHeard) {
    battle_game g(false);
    std::string wav = g.root / "out.raw";
    tt::run_result r = g.run({"--single", "--frames", "240"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + wav,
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
// round and ends with status 1: a plain one at start-up, naming the missing file; one asked for
// with parameters from behind its loading page, which also tells the player why in words. A
// missing stage is not such a round: it plays on the debug stage to its result.
TEST(BattleRun, ARoundThatCannotBeBuiltFailsTheRun) {
    battle_game broken(true, {}, [](std::vector<tw::iso_file> &files) {
        std::erase_if(files, [](const tw::iso_file &f) { return f.path.rfind("m_sa", 0) == 0; });
    });
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single" : "plain");
        std::vector<std::string> args = {"--headless", "--speed", "max", "--frames", "600"};
        if (single) args.push_back("--single");
        tt::run_result r = broken.run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_FALSE(has(r.out, "stage SA: ")) << r.out;
        EXPECT_TRUE(has(r.err, "cannot load the first round: NO DANCER FILE m_saA1")) << r.err;
        EXPECT_EQ(has(r.err, "notice: THIS ROUND CANNOT BE LOADED / ITS FILES ARE MISSING OR BROKEN"), single) << r.err;
        EXPECT_FALSE(has(r.err, "HAS NO STAGE")) << r.err;
    }

    battle_game stageless(true, {}, [](std::vector<tw::iso_file> &files) {
        std::erase_if(files, [](const tw::iso_file &f) { return f.path == "DFS1/ST_SA.DFS"; });
    });
    tt::run_result r = stageless.run({"--headless", "--speed", "max", "--frames", "6000"});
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
