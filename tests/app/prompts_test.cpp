// Prompts and shortcuts: what ESCAPE does on each screen, when a battle can pause, and the end
// windows with and without the finale's skip row.
#include "app/prompts.h"

#include <gtest/gtest.h>

#include "game/pause.h"

#include <cstring>

namespace {

// The baseline both fact tests start from: a battle under way with the escape key pressed and all
// else zero. A field added to the facts should therefore mean "not so" at zero, or every case
// below changes its meaning.
tarn_escape_facts in_play() {
    tarn_escape_facts f{};
    f.battle = 1;
    f.escape_key = 1;
    return f;
}

// Each row changes the baseline only where its name says, so a row that sets several facts shows
// which one wins. Phase 1 alone brings the end prompt, but with attract set it is the start action
// again. A reported run end silences the key, unless free_state is 1. In phase 2 the continue
// state decides: 0 gives the end prompt, 1 gives cross, and 2 and 4 give nothing.
TEST(Prompts, WhatEscapeDoes) {
    struct item {
        const char *what;
        void (*set)(tarn_escape_facts &);
        int action;
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in item.
    const item cases[] = {
        {"in play: the pause", [](tarn_escape_facts &) {}, TARN_ESCAPE_START},
        {"after the song: the end prompt", [](tarn_escape_facts &f) { f.phase = 1; }, TARN_ESCAPE_END_PROMPT},
        {"in the finale's result phase", [](tarn_escape_facts &f) { f.phase = 2; }, TARN_ESCAPE_END_PROMPT},
        {"the continue countdown: cross", [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 1; },
         TARN_ESCAPE_CROSS},
        {"the countdown, from the platform's pause",
         [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 1; f.platform_pause = 1; }, TARN_ESCAPE_NOTHING},
        {"game over", [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 2; }, TARN_ESCAPE_NOTHING},
        {"asking to continue", [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 4; }, TARN_ESCAPE_NOTHING},
        {"the pause already open", [](tarn_escape_facts &f) { f.pause_open = 1; }, TARN_ESCAPE_NOTHING},
        {"the title: the quit question", [](tarn_escape_facts &f) { f.front_end = 1; f.battle = 0; },
         TARN_ESCAPE_QUIT_QUESTION},
        {"the title on a phone: circle", [](tarn_escape_facts &f) { f.front_end = 1; f.phone = 1; },
         TARN_ESCAPE_CIRCLE},
        {"the free-play prompt", [](tarn_escape_facts &f) { f.free_state = 2; }, TARN_ESCAPE_NOTHING},
        {"the versus prompt", [](tarn_escape_facts &f) { f.versus_state = 2; }, TARN_ESCAPE_NOTHING},
        {"the practice result", [](tarn_escape_facts &f) { f.practice_state = 3; }, TARN_ESCAPE_NOTHING},
        {"the manual", [](tarn_escape_facts &f) { f.manual = 1; }, TARN_ESCAPE_CIRCLE},
        {"the attract demo", [](tarn_escape_facts &f) { f.attract = 1; f.phase = 1; }, TARN_ESCAPE_START},
        {"Duriv Ivod", [](tarn_escape_facts &f) { f.dance_view = 1; }, TARN_ESCAPE_START},
        {"the loading page", [](tarn_escape_facts &f) { f.loading = 1; }, TARN_ESCAPE_NOTHING},
        {"a story run that ended", [](tarn_escape_facts &f) { f.run_end_reported = 1; }, TARN_ESCAPE_NOTHING},
        {"a free-play battle after its run", [](tarn_escape_facts &f) { f.run_end_reported = 1; f.free_state = 1; },
         TARN_ESCAPE_START},
        {"the credits: the quit question", [](tarn_escape_facts &f) { f.battle = 0; f.credits = 1; },
         TARN_ESCAPE_QUIT_QUESTION},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        // The facts are built anew for each row, so no setting carries over to the next.
        tarn_escape_facts f = in_play();
        c.set(f);
        EXPECT_EQ(tarn_escape_action(&f), c.action);
    }
}

// Starting from a battle that can pause, each setter adds one fact that alone must forbid it.
TEST(Prompts, PausableOnlyInPlay) {
    tarn_escape_facts f = in_play();
    EXPECT_TRUE(tarn_pausable(&f));
    // The unary plus turns each lambda into a function pointer. Every lambda has a type of its
    // own, and without a common type the braced list could not be deduced.
    for (auto set : {+[](tarn_escape_facts &g) { g.front_end = 1; }, +[](tarn_escape_facts &g) { g.phase = 1; },
                     +[](tarn_escape_facts &g) { g.credits = 1; }, +[](tarn_escape_facts &g) { g.slot_screen = 1; },
                     +[](tarn_escape_facts &g) { g.page = 1; }, +[](tarn_escape_facts &g) { g.pause_open = 1; },
                     +[](tarn_escape_facts &g) { g.free_state = 2; }}) {
        tarn_escape_facts g = in_play();
        set(g);
        EXPECT_FALSE(tarn_pausable(&g));
    }
    // Phase 1 forbids the pause above, yet with dance_view set it is allowed. The same facts are
    // then kept and dance_view_window added, which shows that the window overrides the view.
    tarn_escape_facts view = in_play();
    view.dance_view = 1;
    view.phase = 1;
    EXPECT_TRUE(tarn_pausable(&view));
    view.dance_view_window = 1;
    EXPECT_FALSE(tarn_pausable(&view));
}

// The pause record also serves as a yes or no question: it is initialised for asking, then opened,
// then ticked once per frame's presses.
TEST(Prompts, TheQuitQuestionAnswersYes) {
    tarn_pause quit;
    tarn_pause_init_ask(&quit, nullptr);
    // The question opens on no; moving to yes and confirming answers yes.
    tarn_pause_open(&quit);
    int choice = 0;
    // The first tick has nothing pressed, the second moves to yes and the third confirms. The
    // order matters, since a confirm before the move would fall on no. Each tick overwrites
    // choice, so the check sees the answer of the confirming one.
    for (uint32_t press : {0u, 0x10u, 0x100u}) choice = tarn_pause_tick(&quit, press);
    EXPECT_EQ(choice, TARN_PAUSE_YES);
}

}  // namespace
