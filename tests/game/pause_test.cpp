// The pause and question windows' records: each variant's rows, the tick's cursor moves, guards
// and choices as a table of press sequences, and the place and first row read from a synthetic
// executable at the PAL addresses (and ignored on the Japanese edition).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/edition.h"
#include "game/exe.h"
#include "game/pause.h"
#include "script/engine_tree.h"
#include "writers/psx_exe.h"

namespace {

constexpr uint32_t UP = 0x10, DOWN = 0x20, BACK = 0x2, CROSS = 0x100, START = 0x8;

struct pause_env : engine_tree {
    pause_env() {
        tarn_region_set(TARN_REGION_PAL);
        file("data/layout/intl.bdat", "[pause_defaults]\nbattle = 190 100 130\nview = 200 90 110\n");
        file("data/layout/ja.bdat", "");
        file("data/text.bdat",
             "[text: id text]\npause.retry \"RETRY\"\npause.quit \"QUIT\"\npause.cancel \"CANCEL\"\n"
             "pause.exit_stage \"EXIT STAGE\"\npause.yes \"YES\"\npause.no \"NO\"\npause.really_quit \"REALLY QUIT?\"\n"
             "pause.restart_tutorial \"RESTART TUTORIAL\"\npause.rematch \"REMATCH\"\npause.exit \"EXIT\"\n"
             "pause.continue \"CONTINUE\"\npause.skip \"SKIP\"\npause.manual \"MANUAL\"\n");
        reset();
    }
    ~pause_env() { tarn_region_set(TARN_REGION_PAL); }
};

enum kind { BATTLE, VIEW, PROMPT, ASK, TUTORIAL, VERSUS, LOSS, END, END_SKIP, MANUAL };

void init(tarn_pause *p, kind k) {
    switch (k) {
    case BATTLE: tarn_pause_init(p, nullptr); break;
    case VIEW: tarn_pause_init_view(p, nullptr); break;
    case PROMPT: tarn_pause_init_prompt(p, nullptr); break;
    case ASK: tarn_pause_init_ask(p, nullptr); break;
    case TUTORIAL: tarn_pause_init_tutorial(p, nullptr); break;
    case VERSUS: tarn_pause_init_versus(p, nullptr); break;
    case LOSS: tarn_pause_init_loss(p, nullptr); break;
    case END: tarn_pause_init_end(p, nullptr, 0); break;
    case END_SKIP: tarn_pause_init_end(p, nullptr, 1); break;
    case MANUAL:
        tarn_pause_init(p, nullptr);
        tarn_pause_set_manual(p, 1);
        break;
    }
}

TEST(Pause, VariantsHoldTheirRows) {
    pause_env env;
    struct rows {
        kind k;
        std::vector<std::string> texts;
    } cases[] = {
        {BATTLE, {"RETRY", "QUIT"}},
        {VIEW, {"CANCEL", "QUIT"}},
        {PROMPT, {"RETRY", "EXIT STAGE", "QUIT"}},
        {ASK, {"YES", "NO"}},
        {TUTORIAL, {"RESTART TUTORIAL", "QUIT"}},
        {VERSUS, {"REMATCH", "EXIT"}},
        {LOSS, {"RETRY", "QUIT"}},
        {END, {"CONTINUE", "RETRY", "QUIT"}},
        {END_SKIP, {"CONTINUE", "SKIP", "QUIT"}},
        {MANUAL, {"RETRY", "MANUAL", "QUIT"}},
    };
    for (const rows &c : cases) {
        SCOPED_TRACE(c.k);
        tarn_pause p;
        init(&p, c.k);
        EXPECT_EQ(p.open, 0);
        ASSERT_EQ(tarn_pause_rows(&p), int(c.texts.size()));
        for (size_t i = 0; i < c.texts.size(); i++) EXPECT_EQ(tarn_pause_row_text(&p, int(i)), c.texts[i]);
    }
    tarn_pause p;
    tarn_pause_init(&p, nullptr);
    EXPECT_EQ(p.x, 190);
    EXPECT_EQ(p.width, 130);
    tarn_pause_init_view(&p, nullptr);
    EXPECT_EQ(p.y, 90);
    tarn_pause_init_ask(&p, nullptr);
    EXPECT_STREQ(p.question, "REALLY QUIT?");
    tarn_pause_set_manual(&p, 0);
    EXPECT_EQ(p.three_rows, 0);
}

TEST(Pause, TickGuardsMovesAndChoices) {
    pause_env env;
    struct step {
        uint32_t pressed;
        int times;
    };
    struct run {
        const char *name;
        kind k;
        std::vector<step> steps;
        int choice;  // of the last tick
        int cue;     // of the last tick
        int open;    // after the last tick
        int cursor;
    } cases[] = {
        // The 30-tick guard: confirm does nothing on the first 30 ticks, acts on the 31st.
        {"battle guard", BATTLE, {{CROSS, 30}}, 0, 0, 1, 0},
        {"battle tick 31", BATTLE, {{0, 30}, {CROSS, 1}}, 1, 36, 0, 0},
        {"battle start quits", BATTLE, {{DOWN, 1}, {0, 29}, {START, 1}}, 2, 36, 0, 1},
        {"battle down moves", BATTLE, {{DOWN, 1}}, 0, 31, 1, 1},
        {"battle down twice", BATTLE, {{DOWN, 2}}, 0, 0, 1, 1},
        {"battle back stays", BATTLE, {{BACK, 40}}, 0, 0, 1, 0},
        // The view pause acts from its second tick; its cancel closes with no choice.
        {"view first tick", VIEW, {{CROSS, 1}}, 0, 0, 1, 0},
        {"view cancel", VIEW, {{0, 1}, {CROSS, 1}}, 0, 36, 0, 0},
        {"view quit", VIEW, {{DOWN, 1}, {CROSS, 1}}, 2, 36, 0, 1},
        // Ask windows open on no; back answers no with the move cue; no guard.
        {"ask opens on no", ASK, {}, 0, 35, 1, 1},
        {"ask back", ASK, {{BACK, 1}}, 5, 31, 0, 1},
        {"ask confirm no", ASK, {{CROSS, 1}}, 5, 36, 0, 1},
        {"ask yes", ASK, {{UP, 1}, {CROSS, 1}}, 4, 36, 0, 0},
        {"ask up moves", ASK, {{UP, 1}}, 0, 31, 1, 0},
        {"ask up again", ASK, {{UP, 2}}, 0, 0, 1, 0},
        // Three-row prompts move a row at a time within their rows.
        {"prompt down twice quits", PROMPT, {{DOWN, 2}, {0, 28}, {CROSS, 1}}, 2, 36, 0, 2},
        {"prompt down three stays", PROMPT, {{DOWN, 3}}, 0, 0, 1, 2},
        {"prompt exit stage", PROMPT, {{DOWN, 1}, {0, 29}, {CROSS, 1}}, 3, 36, 0, 1},
        {"prompt retry", PROMPT, {{DOWN, 1}, {UP, 1}, {0, 28}, {CROSS, 1}}, 1, 36, 0, 0},
        {"prompt guarded", PROMPT, {{DOWN, 1}, {0, 28}, {CROSS, 1}}, 0, 0, 1, 1},
        {"manual row", MANUAL, {{DOWN, 1}, {0, 29}, {CROSS, 1}}, 8, 36, 0, 1},
        {"tutorial stops at row 1", TUTORIAL, {{DOWN, 2}, {0, 28}, {CROSS, 1}}, 2, 36, 0, 1},
        {"versus rematch", VERSUS, {{0, 30}, {CROSS, 1}}, 1, 36, 0, 0},
        {"loss quit", LOSS, {{DOWN, 1}, {0, 29}, {CROSS, 1}}, 2, 36, 0, 1},
        // The end window: back and continue both answer 6; no guard; rows 0..2 without wrap.
        {"end back", END, {{BACK, 1}}, 6, 31, 0, 0},
        {"end continue", END, {{CROSS, 1}}, 6, 36, 0, 0},
        {"end retry", END, {{DOWN, 1}, {CROSS, 1}}, 1, 36, 0, 1},
        {"end skip", END_SKIP, {{DOWN, 1}, {CROSS, 1}}, 7, 36, 0, 1},
        {"end quit", END, {{DOWN, 5}, {CROSS, 1}}, 2, 36, 0, 2},
        {"end up at top", END, {{UP, 1}}, 0, 0, 1, 0},
    };
    for (const run &c : cases) {
        SCOPED_TRACE(c.name);
        tarn_pause p;
        init(&p, c.k);
        tarn_pause_open(&p);
        int choice = 0;
        for (const step &s : c.steps)
            for (int i = 0; i < s.times; i++) choice = tarn_pause_tick(&p, s.pressed);
        EXPECT_EQ(choice, c.choice);
        EXPECT_EQ(p.cue, c.cue);
        EXPECT_EQ(p.open, c.open);
        EXPECT_EQ(p.cursor, c.cursor);
    }
    // A closed window answers nothing and clears its cue.
    tarn_pause p;
    tarn_pause_init(&p, nullptr);
    tarn_pause_open(&p);
    for (int i = 0; i < 31; i++) tarn_pause_tick(&p, CROSS);
    EXPECT_EQ(p.open, 0);
    EXPECT_EQ(tarn_pause_tick(&p, CROSS), 0);
    EXPECT_EQ(p.cue, 0);
    EXPECT_EQ(tarn_pause_tick(nullptr, CROSS), 0);
}

TEST(Pause, PlaceAndFirstRowFromTheExecutable) {
    pause_env env;
    tw::psx_exe exe;
    const char *word = "RIPROVA-A-LONG-WORD-THAT-RUNS-ON";
    for (int L = 0; L < 5; L++) {
        exe.poke16(0x80054DE0 + 2 * L, 150 + L);
        exe.poke16(0x80054DEC + 2 * L, 90 + L);
        exe.poke16(0x80054DF8 + 2 * L, 170 + L);
        exe.poke32(0x800555D4 + 4 * L, 0x80060000);
        exe.poke16(0x80059C08 + 2 * L, 10);
        exe.poke16(0x80059C14 + 2 * L, 20);
        exe.poke16(0x80059C20 + 2 * L, 30);
        exe.poke32(0x80055598 + 4 * L, 0x80060100);
    }
    exe.str(0x80060000, word);
    exe.str(0x80060100, "ANNULLA");
    tarn_exe view{};
    ASSERT_EQ(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()), 1);
    tarn_pause p;
    tarn_pause_init(&p, &view);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 90);
    EXPECT_EQ(p.width, 170);
    EXPECT_EQ(std::string(p.first), std::string(word).substr(0, 23));
    EXPECT_STREQ(p.second, "QUIT");
    tarn_pause_init_view(&p, &view);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.width, 30);
    EXPECT_STREQ(p.first, "ANNULLA");
    EXPECT_EQ(p.view, 1);
    // The end window's retry row is the executable's word too.
    tarn_pause_init_end(&p, &view, 0);
    EXPECT_EQ(std::string(p.middle), std::string(word).substr(0, 23));
    EXPECT_STREQ(p.first, "CONTINUE");

    // A pointer outside the executable, or an empty text, keeps the engine's word: a row without
    // words cannot be read; a table of no width keeps the engine's place. The Japanese edition
    // keeps the defaults.
    exe.poke32(0x800555D4, 0x807F0000);
    ASSERT_EQ(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()), 1);
    tarn_pause_init(&p, &view);
    EXPECT_STREQ(p.first, "RETRY");
    EXPECT_EQ(p.width, 170);
    exe.poke32(0x800555D4, 0x80060200);
    exe.poke16(0x80054DF8, 0);
    ASSERT_EQ(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()), 1);
    tarn_pause_init(&p, &view);
    EXPECT_STREQ(p.first, "RETRY");
    EXPECT_EQ(p.x, 190);
    tarn_pause_init_end(&p, &view, 0);
    EXPECT_STREQ(p.middle, "RETRY");
    tarn_region_set(TARN_REGION_JA);
    env.reset();
    tarn_pause_init(&p, &view);
    EXPECT_STREQ(p.first, "RETRY");
    EXPECT_EQ(p.x, 190);
}

}  // namespace
