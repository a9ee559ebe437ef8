// ctest-labels: window slow serial
// ctest-timeout: 300
// The debug freeze in the whole program: a software battle in a window of its own X server, driven
// by tests/auto/freeze.lua, is paused from the console, stepped three ticks and frozen again, then
// resumed. The still a frozen turn presents is the last frame drawn before the freeze (the
// script's screenshot of it is the reference) with the DEBUG FREEZE overlay over its top lines and
// its bottom line, and nothing else changed; it stands while frozen, and the console's HUD switch
// draws the battle again under the freeze.
#include "support/battle_game.h"
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
};

picture load(const std::string &path) {
    picture p;
    std::vector<uint8_t> bytes = tt::read_file(path);
    tarn_image img{};
    if (bytes.empty() || !tarn_png_decode(bytes.data(), bytes.size(), &img)) return p;
    p.w = int(img.width);
    p.h = int(img.height);
    p.px.resize(size_t(p.w) * size_t(p.h));
    for (size_t i = 0; i < p.px.size(); i++) {
        const uint8_t *s = img.pixels + i * size_t(img.channels);
        p.px[i] = img.channels >= 3 ? uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2] : uint32_t(s[0]) * 0x010101u;
    }
    tarn_free(img.pixels);
    return p;
}

// Within the console colour's rounding of each channel (5 bits a channel in the console look).
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(a >> shift & 0xff) - int(b >> shift & 0xff);
        if (d < -8 || d > 8) return false;
    }
    return true;
}

}  // namespace

TEST(FrozenTurnRun, PauseStepThreeAndResumeWithTheStillPresented) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    battle_game game(false);
    const std::string shots = game.root / "shots";
    ASSERT_TRUE(tt::write_file(shots + "/.keep", ""));
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--disc", game.disc, "--battle",
                                     "--p1", "SA", "--autoplay", "best", "--preset", "original",
                                     "--auto", std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/freeze.lua"};
    tt::run_result r = tt::run_in_x("timeout", args, game.home.path,
                                    {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software", "TARN_SHOTS=" + shots});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: freeze: done")) << r.err;
    EXPECT_TRUE(has(r.out, "console: pause: paused\n")) << r.out;
    EXPECT_TRUE(has(r.out, "console: step 3: stepping 3 frames\n")) << r.out;

    const picture before = load(shots + "/before.png"), still = load(shots + "/still.png");

    ASSERT_GT(before.w, 0);
    ASSERT_EQ(still.w, before.w);
    ASSERT_EQ(still.h, before.h);
    // The overlay's lines lie in the drawing view's top 80 units and its bottom 16; outside them
    // the still is the frame itself, inside them the title's yellow and the help line's grey show.
    // The frame itself was looked at once: the battle with its HUD, the overlay's title, tick,
    // players' and camera lines at the top and the key help at the bottom.
    const int top = 80 * still.h / 256, bottom = still.h - 16 * still.h / 256;
    int moved = 0, yellow = 0, grey = 0;
    for (int y = 0; y < still.h; y++)
        for (int x = 0; x < still.w; x++) {
            const size_t i = size_t(y) * size_t(still.w) + size_t(x);
            if (y >= top && y < bottom) moved += still.px[i] != before.px[i];
            if (y < top) yellow += near(still.px[i], 0xffff60);
            if (y >= bottom) grey += near(still.px[i], 0xb0b0b0);
        }
    EXPECT_EQ(moved, 0);
    EXPECT_GT(yellow, 100);
    EXPECT_GT(grey, 100);
    // The still stands (its overlay names the turn it was taken on), and a view switch changed
    // while frozen draws the battle again: the HUD's lower boxes go and come back as they were.
    // Drawn again, the stage and the dancers above the boxes may have moved (the stage goes on
    // under the console's hold, by as many ticks as the loaded machine's turns carried), so what
    // must come back is the HUD itself: nearly every pixel the switch took away.
    EXPECT_EQ(load(shots + "/still_later.png").px, still.px);
    const picture off = load(shots + "/hud_off.png"), on = load(shots + "/hud_on.png");
    ASSERT_EQ(off.px.size(), still.px.size());
    ASSERT_EQ(on.px.size(), still.px.size());
    const int hud = 100 * still.h / 256;
    int gone = 0, missing = 0;
    for (size_t i = size_t(hud) * size_t(still.w); i < size_t(bottom) * size_t(still.w); i++) {
        if (off.px[i] == before.px[i]) continue;
        gone++;
        missing += on.px[i] != before.px[i];
    }
    EXPECT_GT(gone, 200);
    EXPECT_LT(missing * 20, gone) << missing << " of the " << gone << " HUD pixels did not come back";
}
