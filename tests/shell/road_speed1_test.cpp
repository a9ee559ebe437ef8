// ctest-labels: window slow serial
// ctest-timeout: 400
// The main road as a player plays it: the game-shaped synthetic disc imported from its cue sheet,
// the program in a window of its own X server at normal speed with its sound through SDL's disk
// driver, driven by tests/auto/main_road.lua through the title, the menus, the saves screen, the
// dancer select, a round to its result, the end prompt and back to the menu, then quit. What the
// player sees is checked at each step by its properties: the screens' and windows' words (never
// the ids of their texts), the dancers on screen at their size above the floor in the polygon
// dump of a frame in the middle of the round, the battle clock at the edition's rate from the
// timing log, the round saved in the slot. Once with the round's song heard whole, once with it
// cut short after a twentieth of a second (as the kit's small tree holds every song).
#include "frontend/slots.h"
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "support/timing_log.h"
#include "support/tree_pack.h"
#include "support/ui_words.h"
#include "writers/synth_game_tree.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Every round's chart lasts 600 ticks (12 s at the PAL rate) instead of the kit's minute.
constexpr int chart_ticks = 600;
// Pictures of the round at these ticks.
constexpr int mid_shots = 4;
const char *const mid_ticks = "150,250,350,450";

// The tree with short charts; with the whole song, channel 0 of the first song file (song 0, the
// one the ladder's first round plays) carries sound for longer than a round (each of its sectors a
// twentieth of a second of stereo at 37800 Hz), the other channels a sector each as before.
std::vector<tw::iso_file> road_tree(bool whole_song) {
    tw::tree_spec spec = tw::tree_default();
    spec.chart_ticks = chart_ticks;
    std::vector<tw::iso_file> files = tw::synth_tree(spec);
    if (!whole_song) return files;
    std::vector<xaw::channel> channels(8);
    for (int c = 0; c < 8; c++) {
        channels[size_t(c)].sig.freq_left = 220.0 + 40 * c;
        channels[size_t(c)].sig.seed = uint32_t(c + 1);
        channels[size_t(c)].audible = c == 0 ? 400 : 1;
    }
    for (tw::iso_file &f : files)
        if (f.path == "XA/VIVIDAV1.XA") f.data = xaw::xa_file(channels, 400, true);
    return files;
}

// The screen rows a draw group of one frame's polygon dump covers.
struct span {
    float top = 1e9f, bottom = -1e9f;
    size_t polys = 0;
    float height() const { return bottom - top; }
};

std::map<std::string, span> spans_of(const std::string &dump) {
    std::map<std::string, span> out;
    std::istringstream lines(dump);
    std::string group = "none";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("G ", 0) == 0) group = line.substr(2);
        if (line.rfind("P ", 0) != 0) continue;
        const tt::dumped_poly p = tt::parse_dumped_poly(line.substr(2));
        span &s = out[group];
        s.polys++;
        for (int i = 0; i < p.n && i < 4; i++) {
            s.top = std::min(s.top, p.y[i]);
            s.bottom = std::max(s.bottom, p.y[i]);
        }
    }
    return out;
}

struct road_run {
    tt::run_result r;
    std::string music;  // the song line of the round
    int result_tick = -1;
};

road_run play_road(bool whole_song) {
    road_run out;
    tt::temp_dir root, home;
    const std::string pack = tt::tree_pack_of(root, road_tree(whole_song));
    const std::string shots = root / "shots", sound = root / "sound.raw";
    EXPECT_TRUE(tt::write_file(shots + "/.keep", ""));
    // The game keeps playing, and sounding, when another window of the shared X server has the focus.
    EXPECT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                               std::string("# tarn_a_wimble settings\nbg_active 1\nbg_mute 0\n")));
    std::vector<std::string> args = {"-k",     "10",   "360",    tt::program_path(), "--pack",   pack,
                                     "--auto", std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/main_road.lua",
                                     "--autoplay", "best"};
    out.r = tt::run_in_x("timeout", args, home.path,
                         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound, "TARN_RENDERER=software",
                          "TARN_UI_WORDS=1", "TARN_ROAD_FULL=1", std::string("TARN_ROAD_MID=") + mid_ticks, "TARN_SHOTS=" + shots,
                          "TARN_POLY_DUMP=auto", "TARN_TIMING_LOG=1"});
    const tt::run_result &r = out.r;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: road: done")) << r.err;

    // Words on every screen and window on the way, never the ids of their texts.
    tt::expect_ui_words(r.err, {"quit_title", "menu", "options", "saves", "select", "pause", "end_prompt",
                                "menu_again"});

    // In the middle of the round both dancers are on screen in every picture, and in most of them
    // (the director's focus cuts fill the frame with one dancer's upper body) both stand on the
    // stage's floor at their size: each spans a quarter to four fifths of the frame's height, the
    // floor reaches below their feet and lies behind them.
    int standing = 0;
    for (int k = 1; k <= mid_shots; k++) {
        SCOPED_TRACE(testing::Message() << "battle_mid" << k);
        std::map<std::string, span> g = spans_of(tt::read_text(shots + "/battle_mid" + std::to_string(k) + ".png.txt"));
        const float h = 240.0f;
        bool at_size = g["floor"].polys > 0;
        for (const char *d : {"dancer1", "dancer2"}) {
            EXPECT_GT(g[d].polys, 0u) << d;
            at_size = at_size && g[d].height() >= h / 4 && g[d].height() <= h * 4 / 5 &&
                      g["floor"].bottom > g[d].bottom && g["floor"].top < g[d].bottom;
        }
        standing += at_size;
        if (!at_size)
            printf("battle_mid%d: dancers %.0f and %.0f lines high, floor %.0f..%.0f (a close view)\n", k,
                   g["dancer1"].height(), g["dancer2"].height(), g["floor"].top, g["floor"].bottom);
    }
    EXPECT_GE(standing, mid_shots / 2);
    // The round's result as the script saw it, saved in slot 2 (the saves screen's new game).
    int result = -1, score = -1, other = -1;
    size_t at = r.err.find("auto: road: result ");
    EXPECT_NE(at, std::string::npos) << r.err;
    if (at != std::string::npos) {
        EXPECT_EQ(sscanf(r.err.c_str() + at, "auto: road: result %d scores %d %d tick %d", &result, &score, &other,
                         &out.result_tick),
                  4);
    }
    EXPECT_GT(score, 0);
    const std::string dir = home / "config/tarn_a_wimble/";
    tarn_slots *slots = tarn_slots_create();
    EXPECT_TRUE(tarn_slots_load(slots, dir.c_str()));
    EXPECT_EQ(slots->current, 2);
    EXPECT_EQ(slots->slots[2].songs_played, 1);
    EXPECT_EQ(slots->slots[2].total_score, score);
    tarn_slots_destroy(slots);

    at = r.out.find("music: song ");
    if (at != std::string::npos) out.music = r.out.substr(at, r.out.find('\n', at) - at);
    // The sound device was fed.
    EXPECT_GT(tt::read_file(sound).size(), 44100u * 4);
    return out;
}

// The pairs of consecutive timing reports between the round's restart from the pause window and
// its result tick: each pair's tick rate, and whether the heard song moved over it. The restart
// sends the clock back to 0, but the first report after it may show a tick above the last one's
// before it, so the log's reset line marks it.
struct clock_pair {
    double rate;
    bool heard;
    std::string what;
    double ticks, ms;
};

// The clock keeps the edition's rate over the round, and no second of it stands still or races.
// A turn the machine delays is made up by the next one (the frame clock counts the ticks it
// missed), so one second may run slow and the next fast; over the round they even out.
void expect_edition_rate(const std::vector<clock_pair> &pairs, const std::string &err) {
    double ticks = 0, ms = 0;
    bool steady = true;
    for (const clock_pair &p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_GT(p.rate, tt::pal_tick_hz * 0.5);
        EXPECT_LT(p.rate, tt::pal_tick_hz * 1.6);
        steady = steady && p.rate > tt::pal_tick_hz * 0.5 && p.rate < tt::pal_tick_hz * 1.6;
        ticks += p.ticks;
        ms += p.ms;
    }
    // A second that stood still or raced: the program's own timing lines tell why.
    if (!steady) {
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            if (line.find("timing: ") != std::string::npos || line.find("auto: ") != std::string::npos)
                printf("%s\n", line.c_str());
    }
    ASSERT_GT(ms, 0);
    EXPECT_GT(ticks * 1000.0 / ms, tt::pal_tick_hz * 0.9);
    EXPECT_LT(ticks * 1000.0 / ms, tt::pal_tick_hz * 1.1);
}

std::vector<clock_pair> round_clock(const std::string &err, int result_tick) {
    std::vector<tt::timing_report> all = tt::timing_reports(err, false);
    std::vector<clock_pair> out;
    size_t from = 0;
    for (size_t i = 1; i < all.size(); i++)
        if (all[i].reset) {
            from = i;
            break;
        }
    EXPECT_GT(from, 0u) << "the round was never restarted from the pause window";
    for (size_t i = from + 1; i < all.size(); i++) {
        const tt::timing_report &a = all[i - 1], &b = all[i];
        if (a.tick == 0 || b.tick > double(result_tick) || b.tick < a.tick) continue;
        std::ostringstream what;
        what << "tick " << a.tick << " to " << b.tick << " in " << b.ms << " ms, music " << a.music << " to "
             << b.music;
        out.push_back({(b.tick - a.tick) * 1000.0 / b.ms, b.music > a.music, what.str(), double(b.tick - a.tick), b.ms});
    }
    return out;
}

}  // namespace

// The round's song is heard through the round: the clock follows it at the edition's rate.
TEST(RoadSpeed1, TheMainRoadAtNormalSpeed) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    road_run run = play_road(true);
    EXPECT_TRUE(has(run.music, "(file 0, channel 0, ")) << run.music;
    ASSERT_GT(run.result_tick, chart_ticks) << run.r.err;
    std::vector<clock_pair> pairs = round_clock(run.r.err, run.result_tick);
    expect_edition_rate(pairs, run.r.err);
    int heard = 0;
    for (const clock_pair &p : pairs) heard += p.heard;
    // The song sounds for the whole chart: it moves over every second of it.
    EXPECT_GE(pairs.size(), size_t(chart_ticks / 50 - 2)) << run.r.err;
    EXPECT_GE(heard, int(pairs.size()) - 3) << run.r.err;
}

// The round's song ends after a twentieth of a second: the clock runs on at the edition's rate
// by itself, and the road goes on to the result and the save all the same.
TEST(RoadSpeed1, TheMainRoadWithASongCutShort) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    road_run run = play_road(false);
    ASSERT_GT(run.result_tick, chart_ticks) << run.r.err;
    std::vector<clock_pair> pairs = round_clock(run.r.err, run.result_tick);
    expect_edition_rate(pairs, run.r.err);
    int heard = 0;
    for (const clock_pair &p : pairs) heard += p.heard;
    EXPECT_GE(pairs.size(), size_t(chart_ticks / 50 - 2)) << run.r.err;
    EXPECT_LE(heard, 1) << run.r.err;
}
