// The screen flow's rules: the screen name, menus_up, the front-end results and the attract loop.
#include "shell/screen_flow.h"

#include "battle/battle.h"
#include "shell/round_start.h"
#include "frontend/slots.h"
#include "game/fe.h"
#include "game/ladder.h"
#include "game/mods.h"
#include "game/roster.h"
#include "script/content.h"

#include <cstdio>
#include <cstring>

namespace {

// The tests run from what lies on top to what lies beneath, and the first match wins, so their
// order is the priority. A quit question over an open page on the title reads "quit"; once it is
// answered, the same facts give "page" or "options", and "title" only when the page has closed
// too. A free_state or versus_state of 1 is a battle under way and falls through to the later
// tests; only 2 is its prompt.
const char *main_name(const tarn_flow_facts *f) {
    if (f->import_question) return "import_prompt";
    if (f->quit_question) return "quit";
    if (f->end_prompt) return "end_prompt";
    if (f->free_state == 2) return "free_prompt";
    if (f->versus_state == 2) return "versus_prompt";
    if (f->loss_prompt && !f->front_end) return "loss_prompt";
    if (f->credits) return "credits";
    if (f->dance_view) return "dance_view";
    if (f->slot_screen) return "saves";
    if (f->manual) return "manual";
    if (f->page) return f->page_settings_list ? "options" : "page";
    if (f->front_end) {
        switch (f->fe_mode) {
        case 0: return "title";
        case 1: return "menu";
        case 2: return "select";
        default: return "versus";
        }
    }
    if (f->loading) return "loading";
    if (f->pause) return "pause";
    if (f->practice_state == 3) return "practice_result";
    return "battle";
}

// Answers an empty string rather than null when there is no sub-name, because the caller reads its
// first character unchecked. It is chosen apart from the main name: a page named "sound" under the
// quit question gives "quit sound". The saves screen hides any page beneath it.
const char *sub_name(const tarn_flow_facts *f) {
    if (f->slot_screen) return "";
    if (f->calibrate) return "calibrate";
    if (f->page) return f->page_name ? f->page_name : "";
    if (f->front_end && f->fe_mode == 1 && f->list_name) return f->list_name;
    return "";
}

// Makes a null entry of the operations table a no-op. It fits only operations that take nothing
// but user; those with more arguments or an answer are tested where they are called.
void call(void (*fn)(void *), void *user) {
    if (fn) fn(user);
}

void leave_front_end(tarn_flow *flow, int32_t *front_end_on) {
    flow->round_reported = 0;
    if (front_end_on) *front_end_on = 0;
}

// Lets through only the results that name a screen; any other number is dropped without a trace. A
// missing operation counts as not opened, and only for the manual (13) does that raise the
// 100-frame mark.
void open_screen(tarn_flow *flow, const tarn_flow_ops *ops, const tarn_fe *fe, int result) {
    if (result != 6 && result != 7 && result != 8 && result != 12 && result != 13) return;
    int opened = ops->open_screen ? ops->open_screen(ops->user, result, fe->page_name) : 0;
    if (result == 13 && !opened) flow->unavailable = 100;
}

// attract_on falls here, so the next tarn_flow_attract_step answers 0 at once. The front end is
// not brought back yet, which leaves room for the logos and the movie in between.
void end_demo(tarn_flow *flow, const tarn_flow_ops *ops) {
    flow->attract_on = 0;
    call(ops->music_stop, ops->user);
    call(ops->stop_voices, ops->user);
    call(ops->battle_free, ops->user);
}

// The clock is reset last, after fe_init and, at a demo's full end, after the logos and movie that
// ran before this call.
void back_to_front_end(const tarn_flow_ops *ops, int32_t *front_end_on) {
    call(ops->fe_init, ops->user);
    if (front_end_on) *front_end_on = 1;
    call(ops->reset_clock, ops->user);
}

}  // namespace

void tarn_screen_name_of(const tarn_flow_facts *f, char *out, size_t size) {
    if (!out || size == 0) return;
    if (!f) {
        snprintf(out, size, "battle");
        return;
    }
    // The name is cut to the smaller of the caller's buffer and TARN_SCREEN_NAME, so a 200-byte
    // buffer still gets at most 95 characters and the terminator.
    size_t cap = size < (size_t)TARN_SCREEN_NAME ? size : (size_t)TARN_SCREEN_NAME;
    const char *sub = sub_name(f);
    if (*sub)
        snprintf(out, cap, "%s %s", main_name(f), sub);
    else
        snprintf(out, cap, "%s", main_name(f));
}

// The dance view counts only while its window is up, not for the round itself, and neither credits
// nor loading count. Practice counts at its result (3), or in state 2 while the level select is
// shown.
int tarn_menus_up_of(const tarn_flow_facts *f) {
    if (!f) return 0;
    if (f->front_end || f->slot_screen || f->page || f->manual || f->import_question || f->quit_question ||
        f->end_prompt || f->dance_view_window || f->free_state == 2 || f->versus_state == 2 || f->loss_prompt ||
        f->pause || f->practice_state == 3 || (f->practice_state == 2 && f->practice_select))
        return 1;
    return f->tutorial_wait ? 1 : 0;
}

void tarn_flow_init(tarn_flow *flow) {
    if (!flow) return;
    memset(flow, 0, sizeof *flow);
    flow->counter = 12345;
    flow->round_actors = 2;
    flow->chosen_dancer = 0;
}

// The battle cases share one order: the old battle is freed, the new one started, its round load
// begun, and only then is the front end left. Result 0 means nothing was chosen this frame.
void tarn_flow_result(tarn_flow *flow, const tarn_flow_ops *ops, tarn_fe *fe, int result, int difficulty,
                      int32_t *front_end_on) {
    if (!flow || !ops || !fe || result == 0) return;
    switch (result) {
    case 1:  // story battle
        flow->back_to_menu = 0;
        flow->chosen_dancer = tarn_fe_dancer(fe);
        flow->difficulty = difficulty;
        // Moves the seed on before it is used: the first story after tarn_flow_init is seeded
        // 12352. Free play and the demo do the same, while practice, versus and the Duriv Ivod
        // round pass the counter as it stands.
        flow->counter += 7;
        call(ops->battle_free, ops->user);
        if (ops->start_story) ops->start_story(ops->user, flow->counter, flow->chosen_dancer, difficulty);
        if (ops->run_start) ops->run_start(ops->user, flow->chosen_dancer, difficulty);
        flow->story_run = 1;
        if (ops->round_load) ops->round_load(ops->user, 0);
        flow->round_actors = 2;
        leave_front_end(flow, front_end_on);
        break;
    case 2:  // practice
        flow->chosen_dancer = tarn_fe_dancer(fe);
        flow->practice_level = 0;
        flow->practice_choice = 0;
        call(ops->stop_voices, ops->user);
        call(ops->battle_free, ops->user);
        if (ops->start_practice) ops->start_practice(ops->user, flow->counter, flow->chosen_dancer, 0);
        if (ops->round_load) ops->round_load(ops->user, 1);
        flow->round_actors = 1;
        flow->practice_state = 2;
        leave_front_end(flow, front_end_on);
        break;
    case 3:  // free play
        flow->chosen_dancer = tarn_fe_dancer(fe);
        flow->free_opponent = fe->dancer1;
        flow->free_costume = fe->costume;
        flow->difficulty = difficulty;
        flow->counter += 7;
        call(ops->battle_free, ops->user);
        if (ops->start_free)
            ops->start_free(ops->user, flow->counter, flow->chosen_dancer, flow->free_opponent, difficulty,
                            flow->free_costume);
        flow->free_state = 1;
        if (ops->round_load) ops->round_load(ops->user, 0);
        flow->round_actors = 2;
        leave_front_end(flow, front_end_on);
        break;
    // Neither the flow's fields nor *front_end_on change here; the operation gets the whole job.
    case 4:
        call(ops->start_tutorial, ops->user);
        break;
    case 5:  // Duriv Ivod round
        flow->chosen_dancer = tarn_fe_dancer(fe);
        call(ops->battle_free, ops->user);
        if (ops->start_dance_view) ops->start_dance_view(ops->user, flow->counter, flow->chosen_dancer);
        if (ops->round_load) ops->round_load(ops->user, 2);
        flow->round_actors = 1;
        flow->round_dance_view = 1;
        leave_front_end(flow, front_end_on);
        break;
    case 9: {
        char menu[24] = "";
        // Without a script operation the answer is -1 and the row does nothing. Otherwise
        // tarn_fe_perform turns the answer into a result, which goes to open_screen and not back
        // through this switch, so a battle result such as 1 starts nothing from here.
        int answer = ops->script_row ? ops->script_row(ops->user, menu) : -1;
        if (answer >= 0) open_screen(flow, ops, fe, tarn_fe_perform(fe, answer, menu));
        break;
    }
    case 10:
        flow->unavailable = 100;
        break;
    case 11:  // versus battle
        call(ops->battle_free, ops->user);
        if (ops->start_versus)
            ops->start_versus(ops->user, flow->counter, fe->vs_dancer[0], fe->vs_dancer[1], fe->vs_costume[0],
                              fe->vs_costume[1], fe->vs_stage, fe->stage_chooser == 1);
        flow->versus_state = 1;
        if (ops->round_load) ops->round_load(ops->user, 0);
        flow->round_actors = 2;
        leave_front_end(flow, front_end_on);
        break;
    default:
        open_screen(flow, ops, fe, result);
        break;
    }
}

void tarn_flow_run_end(tarn_flow *flow, const tarn_flow_ops *ops, int completed, int32_t *front_end_on) {
    if (!flow || !ops) return;
    // The music stops before ending_start, which brings the credits' own song; stopping it
    // afterwards would silence the roll. While the roll runs *front_end_on is left alone, and
    // tarn_flow_credits_step sets it at the end.
    call(ops->music_stop, ops->user);
    if (completed && ops->ending_start && ops->ending_start(ops->user)) {
        flow->credits_on = 1;
        return;
    }
    call(ops->fe_init, ops->user);
    if (front_end_on) *front_end_on = 1;
}

int tarn_flow_credits_step(tarn_flow *flow, const tarn_flow_ops *ops, int ticks, int32_t *front_end_on) {
    if (!flow || !ops || !flow->credits_on) return 0;
    // Without a roll to turn there is nothing to wait for.
    if (ops->credits_turn && !ops->credits_turn(ops->user, ticks > 0 ? ticks : 0)) return 1;
    flow->credits_on = 0;
    call(ops->music_stop, ops->user);
    call(ops->fe_init, ops->user);
    if (front_end_on) *front_end_on = 1;
    return 0;
}

// The demo's length in battle ticks.
static uint32_t tarn_attract_limit(int ntsc) { return ntsc ? TARN_ATTRACT_NTSC : TARN_ATTRACT_PAL; }

void tarn_flow_attract_start(tarn_flow *flow, const tarn_flow_ops *ops, int32_t *front_end_on) {
    if (!flow || !ops) return;
    // Steps before use and wraps at four: after tarn_flow_init the demos run 1, 2, 3, 0, 1.
    flow->attract_index = (flow->attract_index + 1) & 3;
    flow->counter += 7;
    call(ops->music_stop, ops->user);
    call(ops->battle_free, ops->user);
    if (ops->start_demo) ops->start_demo(ops->user, flow->counter, flow->attract_index);
    if (ops->round_load) ops->round_load(ops->user, 0);
    flow->round_actors = 2;
    flow->attract_on = 1;
    leave_front_end(flow, front_end_on);
}

int tarn_flow_attract_step(tarn_flow *flow, const tarn_flow_ops *ops, int pressed, uint32_t battle_ticks,
                           int phase_done, int ntsc, int logos, int intro_movie, int32_t *front_end_on) {
    if (!flow || !ops || !flow->attract_on) return 0;
    // A press is tested before the limit, so it skips the logos and the movie even on the demo's
    // last frame.
    if (pressed) {
        end_demo(flow, ops);
        back_to_front_end(ops, front_end_on);
        return 0;
    }
    // On PAL tick 1499 still runs on and tick 1500 ends the demo; phase_done ends it sooner.
    if (battle_ticks < tarn_attract_limit(ntsc) && !phase_done) return 1;
    end_demo(flow, ops);
    if (logos && !ntsc && ops->play_logos) ops->play_logos(ops->user);
    if (intro_movie && ops->play_movie) ops->play_movie(ops->user, "OPENING");
    back_to_front_end(ops, front_end_on);
    return 0;
}

int tarn_flow_story_order(tarn_battle *b, const tarn_mods *mods, uint32_t counter, char *line, size_t size) {
    // Emptied before the checks, so a caller that gets 0 finds no stale text in line.
    if (line && size) line[0] = 0;
    if (!b || !mods || mods->stage_order != 1 || !b->loaded) return 0;
    double values[64], spread = 0, custom_weight = 0;
    story_places(&b->data, values, &spread, &custom_weight);
    // Unsigned arithmetic wraps, so every counter gives a valid state: 0 gives 1, and 1 gives
    // 2654435762. The opponents and then the venues draw from this one state; swapping the two
    // draws would change both results for the same counter.
    uint32_t random_state = 1u - counter * 1640531535u;
    int32_t order[12];
    const int count = tarn_ladder_weighted_order(&b->data, values, &random_state, order, spread);
    int32_t venues[21];
    int n = 0;
    // Stops at the 21 entries venues can hold; stages past that are not considered.
    for (int id = 12; id < tarn_content_stage_count() && n < 21; id++) {
        const tarn_stage_def *st = tarn_content_stage(id);
        if (st && st->code[0] && tarn_stage_base(id) >= 0 && !st->debug) venues[n++] = id;
    }
    int32_t stages[12];
    tarn_ladder_weighted_venues(order, count, venues, n, &random_state, stages, custom_weight);
    if (count <= 0) return 0;
    tarn_battle_set_order(b, order, stages, count);
    if (line && size) {
        const tarn_roster *roster = tarn_roster_codes_store();
        // snprintf answers the length it wanted, not what it wrote. The opening text is 23
        // characters, so with a size of 16 used becomes 23 and the loop must not run, or size -
        // used would wrap to a huge number.
        size_t used = (size_t)snprintf(line, size, "stage order (weighted):");
        for (int i = 0; i < count && used < size; i++) {
            const char *dancer = order[i] >= 0 && order[i] < 64 ? roster->codes[order[i]] : "?";
            used += (size_t)(stages[i] >= 0 ? snprintf(line + used, size - used, " %s@%s", dancer, tarn_stage_code(stages[i]))
                                             : snprintf(line + used, size - used, " %s", dancer));
        }
    }
    return 1;
}

void tarn_flow_free_level(tarn_battle *b, const tarn_slot *slot, int difficulty) {
    if (!b) return;
    const int curve = slot ? slot->mods.free_play_curve : 1;
    if (curve == 0) return;
    int32_t score = 45000;
    // Curve 2 needs at least one song played, which also keeps the division from zero: 300000 over
    // 6 songs gives 50000. A slot with no songs yet stays at 45000.
    if (curve == 2 && slot && slot->songs_played > 0) score = slot->total_score / slot->songs_played;
    int level;
    // Without a slot the plain ladder order is used, since the modifier lives in the slot.
    if (slot && slot->mods.stage_order == 1) {
        double values[64], spread = 0, custom_weight = 0;
        story_places(&b->data, values, &spread, &custom_weight);
        level = tarn_ladder_story_level_weighted(&b->data, difficulty, b->stage, score, values,
                                                 TARN_FREE_LEVEL_SAMPLES, spread);
    } else {
        level = tarn_ladder_story_level(&b->data, difficulty, b->stage, score);
    }
    tarn_battle_set_ai_level(b, level);
}
