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
#include "writers/battle_content.h"
#include "writers/synth_game.h"
#include "writers/synth_content.h"
#include "writers/synth_game_tree.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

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
