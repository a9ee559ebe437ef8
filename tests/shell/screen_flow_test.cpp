// The screen flow's rules over fakes: the screen names, menus_up, the front-end results and the
// attract demo's end; through the input turn, where the front end's cues go.
#include "shell/screen_flow.h"

#include "battle/battle.h"
#include "frontend/slots.h"
#include "game/cues.h"
#include "game/fe.h"
#include "game/ladder.h"
#include "game/roster.h"
#include "support/loop_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Returns the name as a std::string, so the table below compares text and not the address of the
// local buffer.
std::string name_of(const tarn_flow_facts &f) {
    char out[TARN_SCREEN_NAME];
    tarn_screen_name_of(&f, out, sizeof out);
    return out;
}

// Setting a lower-ranked fact beside the tested one pins the order of two rules. The quit case
// also sets end_prompt, so if the end prompt were checked first the name would come back as
// "end_prompt".
TEST(ScreenFlow, TheFifteenNameRulesInTheirOrder) {
    // Each case sets its own fact over everything the later rules would name, so a rule that
    // is checked too late shows up as the wrong name.
    auto all_below = [](tarn_flow_facts f) {
        // These are the three battle-side facts that would otherwise give "loading", "pause" or
        // "practice_result". The last case lays them over a front end in mode 1 and still expects
        // "menu".
        f.loading = 1;
        f.pause = 1;
        f.practice_state = 3;
        return f;
    };
    // The records are copied into the vector with their page_name and list_name pointers. The
    // setters assign string literals, which live as long as the program, so the copies stay valid.
    struct named {
        const char *expect;
        tarn_flow_facts facts;
    };
    std::vector<named> cases;
    // The setter is a plain function pointer, so the lambdas passed in must not capture anything.
    // Each case starts from a zeroed record, and front_end is written before the setter runs, so a
    // setter may still override it.
    auto add = [&](const char *expect, void (*set)(tarn_flow_facts &), bool front_end) {
        tarn_flow_facts f{};
        f.front_end = front_end;
        set(f);
        cases.push_back({expect, f});
    };
    add("import_prompt", [](tarn_flow_facts &f) { f.import_question = 1; f.quit_question = 1; f.credits = 1; }, true);
    add("quit", [](tarn_flow_facts &f) { f.quit_question = 1; f.end_prompt = 1; }, true);
    add("end_prompt", [](tarn_flow_facts &f) { f.end_prompt = 1; f.free_state = 2; }, false);
    add("free_prompt", [](tarn_flow_facts &f) { f.free_state = 2; f.versus_state = 2; }, false);
    add("versus_prompt", [](tarn_flow_facts &f) { f.versus_state = 2; f.loss_prompt = 1; }, false);
    add("loss_prompt", [](tarn_flow_facts &f) { f.loss_prompt = 1; f.credits = 1; }, false);
    add("credits", [](tarn_flow_facts &f) { f.credits = 1; f.dance_view = 1; }, false);
    add("dance_view", [](tarn_flow_facts &f) { f.dance_view = 1; f.slot_screen = 1; }, false);
    // Four facts are on at once here: the slot screen has to win over the manual, the page and the
    // calibration. The next cases take the higher facts away one at a time.
    add("saves", [](tarn_flow_facts &f) { f.slot_screen = 1; f.manual = 1; f.page = 1; f.calibrate = 1; }, true);
    add("manual", [](tarn_flow_facts &f) { f.manual = 1; f.page = 1; }, true);
    // A page outside the settings list is named "page" plus its own name. With page_settings_list
    // set the first word becomes "options", and calibrate supplies the second word when there is
    // no page name.
    add("page sound", [](tarn_flow_facts &f) { f.page = 1; f.page_name = "sound"; }, true);
    add("options system", [](tarn_flow_facts &f) { f.page = 1; f.page_settings_list = 1; f.page_name = "system"; }, true);
    add("options calibrate", [](tarn_flow_facts &f) { f.page = 1; f.page_settings_list = 1; f.calibrate = 1; }, true);
    // Mode 0 is "title" even though a list name is set; mode 1 is the one that appends the list
    // name, and it falls back to plain "menu" when the pointer is null.
    add("title", [](tarn_flow_facts &f) { f.fe_mode = 0; f.list_name = "main"; }, true);
    add("menu main", [](tarn_flow_facts &f) { f.fe_mode = 1; f.list_name = "main"; }, true);
    add("menu", [](tarn_flow_facts &f) { f.fe_mode = 1; }, true);
    add("select", [](tarn_flow_facts &f) { f.fe_mode = 2; f.list_name = "main"; }, true);
    // Modes 3 and 7 share one name, so a script that goes by the name cannot tell them apart.
    add("versus", [](tarn_flow_facts &f) { f.fe_mode = 3; }, true);
    add("versus", [](tarn_flow_facts &f) { f.fe_mode = 7; }, true);
    add("loading", [](tarn_flow_facts &f) { f.loading = 1; f.pause = 1; f.practice_state = 3; }, false);
    add("pause", [](tarn_flow_facts &f) { f.pause = 1; f.practice_state = 3; }, false);
    add("practice_result", [](tarn_flow_facts &f) { f.practice_state = 3; }, false);
    // Being in practice or free play is not enough to name a screen: practice_state 3 and
    // free_state 2 have names of their own, while the playing states 2 and 1 fall through to
    // "battle".
    add("battle", [](tarn_flow_facts &f) { f.practice_state = 2; f.free_state = 1; f.loss_prompt = 0; }, false);
    // The loss prompt names the screen only away from the front end.
    add("title", [](tarn_flow_facts &f) { f.loss_prompt = 1; }, true);
    // The front end outranks the battle's own screens.
    cases.push_back({"menu", all_below([] { tarn_flow_facts f{}; f.front_end = 1; f.fe_mode = 1; return f; }())});
    for (const named &c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(name_of(c.facts), c.expect);
    }
}

// The caller's buffer has 300 bytes, so the cut does not come from its size. "page " and 200
// letters would make 205 characters; 95 are kept, which is the prefix and 90 letters. The page is
// named with front_end at 0.
TEST(ScreenFlow, TheNameIsCutAtNinetyFiveCharacters) {
    std::string page(200, 'x');
    tarn_flow_facts f{};
    f.page = 1;
    f.page_name = page.c_str();
    char out[300];
    tarn_screen_name_of(&f, out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 95u);
    EXPECT_EQ(std::string(out).substr(0, 5), "page ");
}

// Each case starts from zero and sets just the facts it lists, so a 1 is owed to those facts
// alone. The pairs around a state value show where it starts to count: free_state 2 is a menu,
// free_state 1 is a battle in play.
TEST(ScreenFlow, MenusUp) {
    struct item {
        const char *what;
        void (*set)(tarn_flow_facts &);
        int up;
    };
    // Some facts count only in company. practice_select raises the menus while practice_state is 2
    // but not while it is 1, and the dance view needs its window open, since dance_view by itself
    // leaves the menus down.
    const item cases[] = {
        {"nothing", [](tarn_flow_facts &) {}, 0},
        {"front end", [](tarn_flow_facts &f) { f.front_end = 1; }, 1},
        {"slot screen", [](tarn_flow_facts &f) { f.slot_screen = 1; }, 1},
        {"page", [](tarn_flow_facts &f) { f.page = 1; }, 1},
        {"manual", [](tarn_flow_facts &f) { f.manual = 1; }, 1},
        {"import", [](tarn_flow_facts &f) { f.import_question = 1; }, 1},
        {"quit", [](tarn_flow_facts &f) { f.quit_question = 1; }, 1},
        {"end prompt", [](tarn_flow_facts &f) { f.end_prompt = 1; }, 1},
        {"dance view window", [](tarn_flow_facts &f) { f.dance_view_window = 1; }, 1},
        {"dance view alone", [](tarn_flow_facts &f) { f.dance_view = 1; }, 0},
        {"free prompt", [](tarn_flow_facts &f) { f.free_state = 2; }, 1},
        {"free battle", [](tarn_flow_facts &f) { f.free_state = 1; }, 0},
        {"versus prompt", [](tarn_flow_facts &f) { f.versus_state = 2; }, 1},
        {"loss prompt", [](tarn_flow_facts &f) { f.loss_prompt = 1; }, 1},
        {"pause", [](tarn_flow_facts &f) { f.pause = 1; }, 1},
        {"practice result", [](tarn_flow_facts &f) { f.practice_state = 3; }, 1},
        {"practice select", [](tarn_flow_facts &f) { f.practice_state = 2; f.practice_select = 1; }, 1},
        {"practice playing", [](tarn_flow_facts &f) { f.practice_state = 2; }, 0},
        {"select shown, not practising", [](tarn_flow_facts &f) { f.practice_state = 1; f.practice_select = 1; }, 0},
        {"tutorial wait", [](tarn_flow_facts &f) { f.tutorial_wait = 1; }, 1},
        {"loading", [](tarn_flow_facts &f) { f.loading = 1; }, 0},
        {"credits", [](tarn_flow_facts &f) { f.credits = 1; }, 0},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_flow_facts f{};
        c.set(f);
        EXPECT_EQ(tarn_menus_up_of(&f), c.up);
    }
}

// A fake game that records the flow's calls in order.
struct fake {
    // One list takes the calls of every op, so a test can check the order between different ops
    // and not just that each was called.
    std::vector<std::string> calls;
    // Handed back by script_row. With -1 the flow leaves the front end up and starts nothing, as
    // the row for result 9 expects.
    int script_answer = -1;
    int screen_opens = 1;
    int ending_runs = 1;    // the ending's credits roll loads
    int roll_over_at = -1;  // the credits frame whose turn ends the roll (-1 never)
    int credit_frames = 0;
    // The ops are plain function pointers without captures, so each gets its fake back from the
    // user pointer through this cast.
    static fake &of(void *u) { return *static_cast<fake *>(u); }
    // The returned table holds the address of this fake, so the fake must outlive the table and
    // must not be copied or moved in between. An op that is not assigned here stays null from the
    // zero initialisation.
    tarn_flow_ops ops() {
        tarn_flow_ops o{};
        o.user = this;
        o.battle_free = [](void *u) { of(u).calls.push_back("free"); };
        o.start_story = [](void *u, uint32_t seed, int d, int diff) {
            of(u).calls.push_back("story " + std::to_string(seed) + " " + std::to_string(d) + " " + std::to_string(diff));
        };
        o.start_practice = [](void *u, uint32_t seed, int d, int level) {
            of(u).calls.push_back("practice " + std::to_string(seed) + " " + std::to_string(d) + " " +
                                  std::to_string(level));
        };
        o.start_free = [](void *u, uint32_t seed, int d, int opp, int diff, int costume) {
            of(u).calls.push_back("free_play " + std::to_string(seed) + " " + std::to_string(d) + " " +
                                  std::to_string(opp) + " " + std::to_string(diff) + " " + std::to_string(costume));
        };
        o.start_versus = [](void *u, uint32_t seed, int a, int b, int ca, int cb, int stage, int lead) {
            of(u).calls.push_back("versus " + std::to_string(seed) + " " + std::to_string(a) + " " + std::to_string(b) +
                                  " " + std::to_string(ca) + " " + std::to_string(cb) + " " + std::to_string(stage) +
                                  " " + std::to_string(lead));
        };
        o.start_dance_view = [](void *u, uint32_t seed, int d) {
            of(u).calls.push_back("dance_view " + std::to_string(seed) + " " + std::to_string(d));
        };
        o.start_tutorial = [](void *u) { of(u).calls.push_back("tutorial"); };
        o.start_demo = [](void *u, uint32_t seed, int i) {
            of(u).calls.push_back("demo " + std::to_string(seed) + " " + std::to_string(i));
        };
        // The kind tells the starts apart in the tables below: 0 after a story, free play, versus
        // or demo start, 1 after practice and 2 after the dance view.
        o.round_load = [](void *u, int kind) { of(u).calls.push_back("load " + std::to_string(kind)); };
        o.run_start = [](void *u, int d, int diff) {
            of(u).calls.push_back("run " + std::to_string(d) + " " + std::to_string(diff));
        };
        // A null page is written as an empty string, because building a std::string from a null
        // pointer is undefined. The entry then ends in a space.
        o.open_screen = [](void *u, int r, const char *page) {
            of(u).calls.push_back("open " + std::to_string(r) + " " + (page ? page : ""));
            return of(u).screen_opens;
        };
        // The buffer for the row is left unwritten, so a test that changes script_answer to accept
        // a row would have to fill it too.
        o.script_row = [](void *u, char *) {
            of(u).calls.push_back("script");
            return of(u).script_answer;
        };
        o.music_stop = [](void *u) { of(u).calls.push_back("music_stop"); };
        o.stop_voices = [](void *u) { of(u).calls.push_back("voices_stop"); };
        o.play_logos = [](void *u) { of(u).calls.push_back("logos"); };
        o.play_movie = [](void *u, const char *n) { of(u).calls.push_back(std::string("movie ") + n); };
        o.fe_init = [](void *u) { of(u).calls.push_back("fe_init"); };
        o.reset_clock = [](void *u) { of(u).calls.push_back("clock"); };
        o.ending_start = [](void *u) {
            of(u).calls.push_back("ending");
            return of(u).ending_runs;
        };
        // The count is compared before it goes up, so roll_over_at is zero-based: 2 ends the roll
        // on the third call. The default of -1 never matches, because the count starts at 0.
        o.credits_turn = [](void *u, int ticks) {
            fake &f = of(u);
            f.calls.push_back("roll " + std::to_string(ticks));
            return f.credit_frames++ == f.roll_over_at ? 1 : 0;
        };
        return o;
    }
};

// Turns the list into one string, so a single comparison covers the calls, their arguments and
// their order. No calls give an empty string, which the tables use for "nothing happened".
std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &c : v) s += (s.empty() ? "" : "; ") + c;
    return s;
}

// Sends each result from 0 to 13 through a fresh flow and a fresh fake, so no row depends on the
// one before. The start functions show which counter they were given: story and free play get
// 12352, the initial 12345 advanced by 7, while practice, the dance view and versus get 12345
// itself.
TEST(ScreenFlow, EachFrontEndResult) {
    struct item {
        int result;
        const char *calls;
        int32_t front_end_after;
        int32_t practice, free_state, versus, actors, unavailable;
    };
    // The columns after the calls are the state left behind. actors drops to 1 for practice and
    // the dance view and is 2 elsewhere. Result 10 makes no call at all and shows itself only
    // through the unavailable mark of 100.
    const item cases[] = {
        {0, "", 1, 0, 0, 0, 2, 0},
        {1, "free; story 12352 5 2; run 5 2; load 0", 0, 0, 0, 0, 2, 0},
        {2, "voices_stop; free; practice 12345 5 0; load 1", 0, 2, 0, 0, 1, 0},
        {3, "free; free_play 12352 5 9 2 1; load 0", 0, 0, 1, 0, 2, 0},
        {4, "tutorial", 1, 0, 0, 0, 2, 0},
        {5, "free; dance_view 12345 5; load 2", 0, 0, 0, 0, 1, 0},
        {6, "open 6 sound", 1, 0, 0, 0, 2, 0},
        {7, "open 7 sound", 1, 0, 0, 0, 2, 0},
        {8, "open 8 sound", 1, 0, 0, 0, 2, 0},
        {9, "script", 1, 0, 0, 0, 2, 0},
        {10, "", 1, 0, 0, 0, 2, 100},
        {11, "free; versus 12345 3 4 1 0 6 1; load 0", 0, 0, 0, 1, 2, 0},
        {12, "open 12 sound", 1, 0, 0, 0, 2, 0},
        {13, "open 13 sound", 1, 0, 0, 0, 2, 0},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.result);
        // The two dancers of each pair differ, so swapped arguments would show in the recorded
        // call. For versus the expected "3 4 1 0 6 1" is dancers 3 and 4, costumes 1 and 0 (the
        // second left at zero), stage 6 and the chooser 1.
        tarn_fe fe{};
        fe.dancer0 = 5;
        fe.dancer1 = 9;
        fe.costume = 1;
        fe.vs_dancer[0] = 3;
        fe.vs_dancer[1] = 4;
        fe.vs_costume[0] = 1;
        fe.vs_stage = 6;
        fe.stage_chooser = 1;
        snprintf(fe.page_name, sizeof fe.page_name, "sound");
        tarn_flow flow;
        tarn_flow_init(&flow);
        // Both flags start at 1 so that clearing them can be seen; from 0 a missing clear would
        // pass unnoticed.
        flow.back_to_menu = 1;
        flow.round_reported = 1;
        fake game;
        tarn_flow_ops ops = game.ops();
        int32_t front_end = 1;
        tarn_flow_result(&flow, &ops, &fe, c.result, 2, &front_end);
        EXPECT_EQ(joined(game.calls), c.calls);
        EXPECT_EQ(front_end, c.front_end_after);
        EXPECT_EQ(flow.practice_state, c.practice);
        EXPECT_EQ(flow.free_state, c.free_state);
        EXPECT_EQ(flow.versus_state, c.versus);
        EXPECT_EQ(flow.round_actors, c.actors);
        EXPECT_EQ(flow.unavailable, c.unavailable);
        // Of all the results only the story start clears back_to_menu. The other battle starts
        // leave it as they found it.
        EXPECT_EQ(flow.back_to_menu, c.result == 1 ? 0 : 1);
        // A battle start clears the round-report flag.
        EXPECT_EQ(flow.round_reported, c.front_end_after ? 1 : 0);
    }
}

// The fake refuses to open any screen, and both results run through the same flow. Result 12 has
// to come first: after result 13 the mark is 100 and could no longer show that 12 leaves it alone.
TEST(ScreenFlow, AManualThatDoesNotOpenSetsTheUnavailableMark) {
    tarn_fe fe{};
    tarn_flow flow;
    tarn_flow_init(&flow);
    fake game;
    game.screen_opens = 0;
    tarn_flow_ops ops = game.ops();
    int32_t front_end = 1;
    tarn_flow_result(&flow, &ops, &fe, 12, 0, &front_end);
    EXPECT_EQ(flow.unavailable, 0);  // only the manual sets it
    tarn_flow_result(&flow, &ops, &fe, 13, 0, &front_end);
    EXPECT_EQ(flow.unavailable, 100);
}

// The counter goes from 12345 to 12352 with the story start and to 12359 with free play, then
// stays there through versus and practice. It is the seed passed to the starts, so a change in
// which modes advance it changes the rounds' seeds.
TEST(ScreenFlow, StoryBattlesAdvanceTheCounterBySeven) {
    tarn_fe fe{};
    tarn_flow flow;
    tarn_flow_init(&flow);
    fake game;
    tarn_flow_ops ops = game.ops();
    int32_t front_end = 1;
    tarn_flow_result(&flow, &ops, &fe, 1, 0, &front_end);
    tarn_flow_result(&flow, &ops, &fe, 3, 0, &front_end);
    tarn_flow_result(&flow, &ops, &fe, 11, 0, &front_end);  // versus keeps the counter
    tarn_flow_result(&flow, &ops, &fe, 2, 0, &front_end);   // so does practice
    EXPECT_EQ(flow.counter, 12345u + 14u);
}

// The step takes, after the ops, whether a button was pressed, the tick, whether the battle is
// done, then the NTSC, logos and movie switches. It returns 1 while the demo goes on and 0 on the
// call that ends it.
TEST(ScreenFlow, TheAttractDemoRunsToItsLimitThenLogosOnPalOnly) {
    struct item {
        int ntsc, logos, movie;
        uint32_t limit;
        const char *ending;
    };
    // The second row has the logos switched on and still expects none, because NTSC suppresses
    // them; its movie plays all the same. The last two rows show that the logos and the movie are
    // switched separately.
    const item cases[] = {
        {0, 1, 1, 1500, "music_stop; voices_stop; free; logos; movie OPENING; fe_init; clock"},
        {1, 1, 1, 1800, "music_stop; voices_stop; free; movie OPENING; fe_init; clock"},
        {0, 0, 0, 1500, "music_stop; voices_stop; free; fe_init; clock"},
        {0, 1, 0, 1500, "music_stop; voices_stop; free; logos; fe_init; clock"},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.limit);
        tarn_flow flow;
        tarn_flow_init(&flow);
        fake game;
        tarn_flow_ops ops = game.ops();
        int32_t front_end = 1;
        tarn_flow_attract_start(&flow, &ops, &front_end);
        // The start advances both the seed counter by 7, to 12352, and the demo index from 0 to 1
        // before using them, so the first demo played is number 1 and not 0.
        EXPECT_EQ(joined(game.calls), "music_stop; free; demo 12352 1; load 0");
        EXPECT_EQ(front_end, 0);
        EXPECT_EQ(flow.attract_on, 1);
        // Drops the calls of the start, so what is recorded next belongs to the steps alone.
        game.calls.clear();
        // One tick short of the limit the demo still runs and makes no call; the next check, at
        // the limit itself, ends it. Together they fix the comparison as "reached", not "passed".
        EXPECT_EQ(tarn_flow_attract_step(&flow, &ops, 0, c.limit - 1, 0, c.ntsc, c.logos, c.movie, &front_end), 1);
        EXPECT_TRUE(game.calls.empty());
        EXPECT_EQ(tarn_flow_attract_step(&flow, &ops, 0, c.limit, 0, c.ntsc, c.logos, c.movie, &front_end), 0);
        EXPECT_EQ(joined(game.calls), c.ending);
        EXPECT_EQ(front_end, 1);
        EXPECT_EQ(flow.attract_on, 0);
    }
}

// Uses one flow throughout, because the demo index has to carry over from start to start: 1, 2, 3,
// then back to 0 on the fourth.
TEST(ScreenFlow, APressOrTheDonePhaseEndsTheDemo) {
    tarn_flow flow;
    tarn_flow_init(&flow);
    fake game;
    tarn_flow_ops ops = game.ops();
    int32_t front_end = 1;
    tarn_flow_attract_start(&flow, &ops, &front_end);
    // A second start without an end in between, there to move the index on to 2.
    tarn_flow_attract_start(&flow, &ops, &front_end);
    EXPECT_EQ(flow.attract_index, 2);
    game.calls.clear();
    // A press returns straight to the title: no logos, no movie.
    EXPECT_EQ(tarn_flow_attract_step(&flow, &ops, 1, 10, 0, 0, 1, 1, &front_end), 0);
    EXPECT_EQ(joined(game.calls), "music_stop; voices_stop; free; fe_init; clock");
    tarn_flow_attract_start(&flow, &ops, &front_end);
    game.calls.clear();
    // The same early tick as the press above, but ended by the done flag. This counts as a natural
    // end, so the logos play; the movie is missing because its switch is 0 in this call.
    EXPECT_EQ(tarn_flow_attract_step(&flow, &ops, 0, 10, 1, 0, 1, 0, &front_end), 0);
    EXPECT_EQ(joined(game.calls), "music_stop; voices_stop; free; logos; fe_init; clock");
    // The index wraps after four demos.
    tarn_flow_attract_start(&flow, &ops, &front_end);
    EXPECT_EQ(flow.attract_index, 0);
}

// After a run either the credits or the front end must take over. A completed run asks for the
// ending, and if that reports that it did not load, the flow falls back to fe_init so that the
// player is not left without a screen.
TEST(ScreenFlow, ARunsEndPlaysTheEndingOnlyWhenCompleted) {
    struct item {
        const char *what;
        int completed, rolls;
        const char *calls;
        int credits;
    };
    // The lost run could load the ending (rolls is 1) yet its calls hold no "ending", so the flow
    // does not even ask for it.
    const item cases[] = {
        {"completed", 1, 1, "music_stop; ending", 1},
        {"completed, the credits do not load", 1, 0, "music_stop; ending; fe_init", 0},
        {"lost", 0, 1, "music_stop; fe_init", 0},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_flow flow;
        tarn_flow_init(&flow);
        fake game;
        game.ending_runs = c.rolls;
        tarn_flow_ops ops = game.ops();
        int32_t front_end = 0;
        tarn_flow_run_end(&flow, &ops, c.completed, &front_end);
        EXPECT_EQ(joined(game.calls), c.calls);
        EXPECT_EQ(flow.credits_on, c.credits);
        // Exactly one of the two is on afterwards, so the expected front end is the inverse of the
        // credits.
        EXPECT_EQ(front_end, !c.credits);
    }
}

TEST(ScreenFlow, TheCreditsRollUntilTheirTurnEndsThemThenTheFrontEnd) {
    tarn_flow flow;
    tarn_flow_init(&flow);
    // Set by hand in place of a completed run's end, which keeps the music_stop of that step out
    // of the recorded calls.
    flow.credits_on = 1;
    fake game;
    game.roll_over_at = 2;
    tarn_flow_ops ops = game.ops();
    int32_t front_end = 0;
    // The first two turns return 1 and keep the roll going. The ticks are handed on as they come,
    // and a frame of 0 ticks still takes its turn, so a credits turn happens on each step and not
    // only when time has passed.
    EXPECT_EQ(tarn_flow_credits_step(&flow, &ops, 3, &front_end), 1);
    EXPECT_EQ(tarn_flow_credits_step(&flow, &ops, 0, &front_end), 1);
    EXPECT_EQ(front_end, 0);
    EXPECT_EQ(tarn_flow_credits_step(&flow, &ops, 2, &front_end), 0);
    EXPECT_EQ(joined(game.calls), "roll 3; roll 0; roll 2; music_stop; fe_init");
    EXPECT_EQ(flow.credits_on, 0);
    EXPECT_EQ(front_end, 1);
    // Off, the step does nothing.
    EXPECT_EQ(tarn_flow_credits_step(&flow, &ops, 1, &front_end), 0);
    // Three rolls, music_stop and fe_init make five; the step taken with the credits off has added
    // no sixth. It returned 0 as well, so a caller sees "not rolling" both on the ending step and
    // after it.
    EXPECT_EQ(game.calls.size(), 5u);
}

// A battle whose ladder rows are set by hand: dancers 1..5 in order 0, 5 the final opponent, and
// 2, 6, 3 in order 1.
std::unique_ptr<tarn_battle> ladder_battle() {
    // The rows go in after the start so that they are what the ladder data finally holds. loaded
    // is set by hand because the story order refuses a battle without it. The codes D0 to D7 go to
    // the roster, not to this battle, and are the names the order's line is built from.
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, -1);
    const int8_t rows0[] = {1, 2, 3, 4, 5}, rows1[] = {2, 6, 3};
    memcpy(b->data.ladder_rows[0], rows0, sizeof rows0);
    memcpy(b->data.ladder_rows[1], rows1, sizeof rows1);
    b->data.ladder_len[0] = 5;
    b->data.ladder_len[1] = 3;
    b->loaded = 1;
    for (int id = 0; id < 8; id++) tarn_roster_set_code(id, ("D" + std::to_string(id)).c_str());
    return b;
}

// The two refusals come first, on the same battle, and must leave it untouched. After the draw the
// opponents are checked as a set, since the order itself is up to the weights and the counter.
TEST(ScreenFlow, TheWeightedStoryOrder) {
    std::unique_ptr<tarn_battle> b = ladder_battle();
    tarn_mods mods{};
    char line[256];
    EXPECT_EQ(tarn_flow_story_order(b.get(), &mods, 12352, line, sizeof line), 0) << "stage_order off";
    EXPECT_FALSE(b->ladder.custom);
    mods.stage_order = 1;
    b->loaded = 0;
    EXPECT_EQ(tarn_flow_story_order(b.get(), &mods, 12352, line, sizeof line), 0) << "a battle that did not load";
    b->loaded = 1;
    ASSERT_EQ(tarn_flow_story_order(b.get(), &mods, 12352, line, sizeof line), 1);
    EXPECT_TRUE(b->ladder.custom);
    // Every dancer of the orders but the final one once, in some order, then the final one; the
    // line names them as the ladder holds them (no stages of the content's own here).
    std::vector<int> drawn;
    std::string expected = "stage order (weighted):";
    for (int i = 0; i < 6; i++) {
        // Six entries come from the two orders: 1, 2, 3, 4 and 6, then the final 5. Dancers 2 and
        // 3 stand in both orders but are drawn once.
        drawn.push_back(b->ladder.custom_opponents[i]);
        expected += " D" + std::to_string(b->ladder.custom_opponents[i]);
        EXPECT_EQ(b->ladder.custom_stages[i], -1);
    }
    EXPECT_EQ(line, expected);
    EXPECT_EQ(drawn.back(), 5);
    // Leaves out the last entry, the final opponent, whose place is fixed and was checked just
    // above.
    std::vector<int> sorted(drawn.begin(), drawn.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 6}));
    // The same counter draws the same order; the draw depends on the counter.
    std::set<std::string> lines;
    // 12352 is listed twice to show that a repeat gives the same line. The others go up by 7, as
    // story starts advance the counter. Two counters may happen to draw the same order, so the
    // test asks only for more than one distinct line among them.
    for (uint32_t counter : {12352u, 12352u, 12359u, 12366u, 12373u, 12380u}) {
        // Each draw gets a new battle, because drawing writes the custom order into the ladder and
        // a reused one would already carry it.
        std::unique_ptr<tarn_battle> again = ladder_battle();
        char other[256];
        ASSERT_EQ(tarn_flow_story_order(again.get(), &mods, counter, other, sizeof other), 1);
        if (counter == 12352u) {
            EXPECT_STREQ(other, line);
        }
        lines.insert(other);
    }
    EXPECT_GT(lines.size(), 1u);
}

// The expected levels come from the ladder's own function, so the test fixes which round score
// goes into it and not the level numbers. The slot's mean is 240000 / 4 = 60000, kept apart from
// the default of 45000 so that the two cannot be confused.
TEST(ScreenFlow, TheFreePlayLevelFollowsTheCurve) {
    std::unique_ptr<tarn_battle> b = ladder_battle();
    b->stage = 3;
    tarn_slot slot{};
    slot.songs_played = 4;
    slot.total_score = 4 * 60000;
    // Read from a battle that no case has touched. Each case builds its own in the same way, so
    // this is also its level before the call.
    const int start = b->ladder.cpu_level;
    struct item {
        const char *what;
        int curve;
        bool no_slot;
        int level;
    } cases[] = {
        {"curve 0 keeps the start's level", 0, false, start},
        {"curve 1: 45000 a round", 1, false, tarn_ladder_story_level(&b->data, 1, 3, 45000)},
        {"no slot: the same", 2, true, tarn_ladder_story_level(&b->data, 1, 3, 45000)},
        {"curve 2: the slot's mean round score", 2, false, tarn_ladder_story_level(&b->data, 1, 3, 60000)},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<tarn_battle> one = ladder_battle();
        one->stage = 3;
        slot.mods.free_play_curve = (uint8_t)c.curve;
        // The curve is read from the slot, so with a null slot the 2 set above is out of reach and
        // the level for 45000 is expected instead.
        tarn_flow_free_level(one.get(), c.no_slot ? nullptr : &slot, 1);
        EXPECT_EQ(one->ladder.cpu_level, c.level);
    }
    // With no rounds recorded the mean is 45000.
    slot.songs_played = slot.total_score = 0;
    // The slot still carries curve 2 from the last case, so this goes down the mean score path
    // with zero rounds, where a plain division would be by zero.
    tarn_flow_free_level(b.get(), &slot, 1);
    EXPECT_EQ(b->ladder.cpu_level, tarn_ladder_story_level(&b->data, 1, 3, 45000));
}

// Runs the whole loop with the front end up and no battle, and collects the sound number of each
// cue that reaches the sink.
struct ScreenFlowLoop : LoopEnv {
    static void sink(void *user, const tarn_cue *cue) { static_cast<std::vector<int> *>(user)->push_back(cue->sound); }
    std::vector<int> heard;
    void SetUp() override {
        // The base set-up has to come first: the application record used below belongs to it.
        LoopEnv::SetUp();
        a->front_end_on = 1;
        a->fight.running = 0;
        tarn_fe_init(&a->fe, nullptr, 1);
        tarn_cue_set_sink(sink, &heard);
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture's vector, so it is taken out before the fixture
        // goes away; a cue played later would otherwise write into a dead object.
        tarn_cue_set_sink(nullptr, nullptr);
        LoopEnv::TearDown();
    }
};

TEST_F(ScreenFlowLoop, TheTitlesStartCueReachesTheCueSink) {
    int32_t pad = plug(1);
    turns(30);
    // Forgets whatever was played while the title settled, so the exact comparison at the end
    // covers the press alone.
    heard.clear();
    // The title's start is a game sound (not one of the select screen's): the cue sink plays it,
    // once.
    tap(pad, SDL_CONTROLLER_BUTTON_START);
    turns(200);
    // Checked before the sound, so that a press that never left the title is reported as such and
    // not as a missing cue.
    ASSERT_EQ(a->fe.mode, 1) << "on the menu";
    // Comparing the whole vector rules out a second playing as well as any other cue during the
    // 200 turns.
    EXPECT_EQ(heard, std::vector<int>{36});
}

}  // namespace
