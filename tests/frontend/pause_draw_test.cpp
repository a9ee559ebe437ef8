// The pause and question windows on screen, in software with the list screens' ASCII-font fixture
// (the 5 x 7 letters on a synthetic "ascii_font" texture): the console's window, a prompt, a
// question with message lines and the end window, each looked at once and pinned by FNV-64; the
// pointer regions of the rows; the hidden cursor.
#include <gtest/gtest.h>

#include <string>

#include "ui/hit_regions.h"
#include "support/list_env.h"
#include "frontend/pause_draw.h"
#include "game/pause.h"

namespace {

const char *pause_layout =
    "[pause]\nwindow = -6 12 48\ncursor = -2 16 6\nrows = 18 8\nprompt = 10\nhit = 18 -3\n"
    "ja = 180 98 152 52 12\nno_pad = 168 98 176 52 12\n"
    "[pause_defaults]\nbattle = 196 104 120\nview = 196 104 120\n";

struct pause_draw_env : list_env {
    explicit pause_draw_env(const char *layout = pause_layout) : list_env(512, 256, layout) {
        file("data/text.bdat",
             "[text: id text]\npause.retry \"RETRY\"\npause.quit \"QUIT\"\npause.exit_stage \"EXIT STAGE\"\n"
             "pause.yes \"YES\"\npause.no \"NO\"\npause.really_quit \"REALLY QUIT?\"\npause.continue \"CONTINUE\"\n"
             "pause.skip \"SKIP\"\n");
        reset();
    }
    uint64_t draw(const tarn_pause &p, const char *png = nullptr) {
        tarn_gfx_begin(g, 0x304050);
        tarn_pause_draw(&p, g, &art.ascii);
        tarn_gfx_end(g);
        tarn_hit_begin();
        if (png && getenv("TARN_TEST_PNG")) write_png(std::string(getenv("TARN_TEST_PNG")) + "/" + png);
        return hash();
    }
};

TEST(PauseDraw, WindowsPinned) {
    pause_draw_env env;
    tarn_pause p;
    struct pinned {
        const char *name;
        uint64_t hash;
    };
    std::vector<std::pair<std::string, uint64_t>> got;

    tarn_pause_init(&p, nullptr);
    tarn_pause_open(&p);
    tarn_pause_tick(&p, 0x20);  // the cursor on quit
    got.push_back({"battle", env.draw(p, "pause_battle.png")});

    tarn_pause_init_prompt(&p, nullptr);
    tarn_pause_open(&p);
    got.push_back({"prompt", env.draw(p, "pause_prompt.png")});

    tarn_pause_init_ask(&p, nullptr);
    tarn_pause_add_message(&p, "YOUR PROGRESS IS NOT SAVED");
    tarn_pause_open(&p);
    got.push_back({"ask", env.draw(p, "pause_ask.png")});

    tarn_pause_init_end(&p, nullptr, 1);
    tarn_pause_open(&p);
    tarn_pause_tick(&p, 0x20);
    got.push_back({"end", env.draw(p, "pause_end.png")});

    const pinned expect[] = {
        {"battle", 0x84561cf8da22db88ull},
        {"prompt", 0xfcd8742d4c40091aull},
        {"ask", 0x0bdeae0c9593cccbull},
        {"end", 0x8b8187ad6ac192d7ull},
    };
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(got[i].first);
        EXPECT_EQ(got[i].second, expect[i].hash) << std::hex << "0x" << got[i].second;
    }
}

TEST(PauseDraw, RowsAnswerThePointerAndTheCursorCanHide) {
    pause_draw_env env;
    tarn_pause p;
    tarn_pause_init_prompt(&p, nullptr);
    tarn_pause_open(&p);
    const uint64_t shown = env.draw(p);
    // Rows start 8 below the window's top (y 104) at a pitch of 18; regions reach 3 above a row.
    for (int r = 0; r < 3; r++) {
        int kind = -1, index = -1;
        ASSERT_EQ(tarn_hit_find(256, 104 + 8 + 18 * r + 4, &kind, &index), 1) << r;
        EXPECT_EQ(kind, TARN_HIT_PAUSE);
        EXPECT_EQ(index, r);
    }
    int kind = -1, index = -1;
    EXPECT_EQ(tarn_hit_find(256, 104 + 8 + 18 * 3 + 4, &kind, &index), 0);
    tarn_hit_set_cursor_hidden(1);
    EXPECT_NE(env.draw(p), shown);
    tarn_hit_set_cursor_hidden(0);
    EXPECT_EQ(env.draw(p), shown);
    // A closed window draws nothing.
    p.open = 0;
    tarn_gfx_begin(env.g, 0x304050);
    tarn_gfx_end(env.g);
    const uint64_t empty = env.hash();
    EXPECT_EQ(env.draw(p), empty);
}

TEST(PauseDraw, ConsoleWindowPlaces) {
    pause_draw_env env;
    tarn_pause p;
    tarn_pause_init(&p, nullptr);
    tarn_pause_open(&p);
    // The place (196, 104, 120) widened by 12 on each side from 6 above: x 184..328, y 98..146.
    env.draw(p);
    EXPECT_EQ(env.at(185, 99), 0u);
    EXPECT_EQ(env.at(327, 145), 0u);
    EXPECT_EQ(env.at(183, 99), 0x304050u);
    EXPECT_EQ(env.at(185, 147), 0x304050u);
    // Without a pad, on English text, the "pause.no_pad" window (168, 98, 176, 52) instead.
    p.no_pad = 1;
    env.draw(p);
    EXPECT_EQ(env.at(169, 99), 0u);
    EXPECT_EQ(env.at(343, 149), 0u);
    EXPECT_EQ(env.at(167, 99), 0x304050u);
    // The Japanese edition's window for the battle pause, but not for the view pause.
    p.no_pad = 0;
    tarn_region_set(TARN_REGION_JA);
    env.reset();
    env.draw(p);
    EXPECT_EQ(env.at(181, 99), 0u);
    EXPECT_EQ(env.at(331, 149), 0u);
    EXPECT_EQ(env.at(179, 99), 0x304050u);
    tarn_pause_init_view(&p, nullptr);
    tarn_pause_open(&p);
    env.draw(p);
    EXPECT_EQ(env.at(183, 99), 0x304050u);
    EXPECT_EQ(env.at(185, 99), 0u);
    tarn_region_set(TARN_REGION_PAL);
}

// The no-pad window's fifth value is the y of the notice drawn with it, not an inset of the rows:
// moving the notice leaves the window and its rows where they were.
TEST(PauseDraw, NoPadNoticeYLeavesTheWindowAlone) {
    uint64_t hashes[2] = {};
    const char *layouts[2] = {pause_layout,
                              "[pause]\nwindow = -6 12 48\ncursor = -2 16 6\nrows = 18 8\nprompt = 10\nhit = 18 -3\n"
                              "ja = 180 98 152 52 12\nno_pad = 168 98 176 52 200\n"
                              "[pause_defaults]\nbattle = 196 104 120\nview = 196 104 120\n"};
    for (int k = 0; k < 2; k++) {
        pause_draw_env env(layouts[k]);
        tarn_pause p;
        tarn_pause_init(&p, nullptr);
        tarn_pause_open(&p);
        p.no_pad = 1;
        hashes[k] = env.draw(p);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
