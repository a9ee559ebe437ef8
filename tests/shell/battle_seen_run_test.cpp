// ctest-labels: window slow
// ctest-timeout: 240
// Pieces of the battle picture a player sees, each in a whole-program run: the attract demo's
// blinking word, the clear colour a forced stage tier gives a tier stage, and the dancers' name
// plates in the HUD's ASCII font.
#include "pack/png.h"
#include "support/battle_game.h"
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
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

// Within the console colour's rounding of each channel.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(a >> shift & 0xff) - int(b >> shift & 0xff);
        if (d < -10 || d > 10) return false;
    }
    return true;
}

// Pixels of a colour in a box of the picture.
int count_near(const picture &p, uint32_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < p.h; y++)
        for (int x = x0; x < x1 && x < p.w; x++) n += near(p.at(x, y), colour);
    return n;
}

}  // namespace

// The title left alone runs the attract demo, whose word the UI record holds in the frames it
// blinks on: 25 ticks on, 25 off.
TEST(BattleSeenRun, TheAttractDemoBlinksItsWord) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    const std::string pack = tt::tree_pack(root);
    ASSERT_TRUE(tt::write_file(root / "demo.lua", std::string(
        "expect(wait_until(function(s) return s.screen == 'battle' end, 3000), 'the demo starts')\n"
        "expect(wait_until(function(s) return s.battle and s.battle.tick >= 100 end, 3000), 'the demo plays')\n"
        "local on, off, other = 0, 0, 0\n"
        "for _ = 1, 100 do\n"
        "  wait()\n"
        "  local seen = false\n"
        "  for _, n in ipairs(ui()) do\n"
        "    if n.role == 'title.demo' then\n"
        "      if n.text == 'DEMO' then seen = true else other = other + 1 end\n"
        "    end\n"
        "  end\n"
        "  if seen then on = on + 1 else off = off + 1 end\n"
        "end\n"
        "log('demo: on', on, 'off', off, 'other', other)\n"
        "quit()\n")));
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                               std::string("# tarn_a_wimble settings\nrender_hz 0\nbg_active 1\n")));
    tt::run_result r = tt::run_in_x("timeout", {"-k", "10", "120", tt::program_path(), "--pack", pack, "--speed", "max",
                                                "--auto", root / "demo.lua"},
                                    home.path, {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    int on = -1, off = -1, other = -1;
    size_t at = r.err.find("auto: demo: on ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(sscanf(r.err.c_str() + at, "auto: demo: on %d off %d other %d", &on, &off, &other), 3);
    EXPECT_EQ(other, 0);
    EXPECT_GE(on, 48);
    EXPECT_LE(on, 52);
    EXPECT_GE(off, 48);
}

// A stage whose tier module clears the frame magenta from tier 2: forced to tier 2
// (TARN_FORCE_TIER), the frame's background is that colour; at the score's own tier (0 this early)
// it stays black.
TEST(BattleSeenRun, AForcedTierClearsATierStageInItsColour) {
    battle_game g;
    const std::string engine = g.root / "engine";
    std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", engine,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(tt::write_file(engine + "/data/stages/sa.bdat",
                               std::string("[module]\nname = clear_tier\ntier = 2\ncolour = 0xff00ff\n")));
    int magenta[2] = {-1, -1};
    for (int forced = 0; forced < 2; forced++) {
        const std::string shot = g.root / ("tier" + std::to_string(forced) + ".png");
        std::vector<std::string> env = {"TARN_ENGINE_SCRIPTS=" + engine};
        if (forced) env.push_back("TARN_FORCE_TIER=2");
        tt::run_result r =
            g.run({"--headless", "--speed", "max", "--frames", "420", "--shot", shot, "--shot-frame", "400"}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        const picture p = load(shot);
        ASSERT_GT(p.w, 0);
        magenta[forced] = count_near(p, 0xff00ff, 0, 0, p.w, p.h);
        if (forced) {
            EXPECT_GT(magenta[forced], p.w * p.h / 10);
        }
    }
    EXPECT_EQ(magenta[0], 0);
}

// The HUD writes each dancer's name in the front end's ASCII font (its face, as the kit's small
// disc has no font of its own): the first player's in the font's gold in the frame's top left,
// the second's in its slate grey in the top right. The text look's own plates are white.
TEST(BattleSeenRun, TheNamePlatesAreInTheAsciiFont) {
    battle_game g;
    const std::string shot = g.root / "names.png";
    tt::run_result r =
        g.run({"--headless", "--speed", "max", "--frames", "420", "--shot", shot, "--shot-frame", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    const picture p = load(shot);
    ASSERT_GT(p.w, 0);
    EXPECT_GT(count_near(p, 0xffd040, 0, 0, p.w / 2, p.h / 4), 150);
    EXPECT_GT(count_near(p, 0x606878, p.w / 2, 0, p.w, p.h / 4), 150);
}
