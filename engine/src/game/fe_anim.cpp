// The front end's animation records.
#include "game/fe_anim.h"

#include <cstring>

#include "game/edition.h"
#include "game/rand.h"
#include "script/layout.h"
#include "util/gte_math.h"

// Runs the front end's motions as state machines over plain records, with one quarter-wave sine
// table behind the easing, shakes and collapses. An init function clears a record, seeds its
// random state and loads start positions from the layout; the step functions then advance it, and
// the rect, noise and place functions turn the record into something to draw. Successive states
// share one phase field, so a state that ends has to leave the phase where the next one starts.
// The intros come to rest in a state their step has no case for, and the outro or confirm runs
// once a field or tarn_sel_confirm starts it.
int32_t tarn_fe_sin(int32_t phase) {
    const int16_t *t = tarn_sin_table();
    // The unsigned mask wraps negative and large phases into one turn: -1 becomes 4095.
    uint32_t p = static_cast<uint32_t>(phase) & 4095u;
    uint32_t q = p & 1023u;
    switch (p >> 10) {
    case 0: return t[q];
    // The second quarter reads the table backwards. At q = 0 that would be index 1024, so the peak
    // 4096 is returned directly and the table is read only at 0..1023.
    case 1: return q ? t[1024 - q] : 4096;
    case 2: return -t[q];
    default: return q ? -t[1024 - q] : -4096;
    }
}

int32_t tarn_fe_cos(int32_t phase) { return tarn_fe_sin(phase + 1024); }

namespace {

int lay(const char *name, int index) { return tarn_lay_i(name, index); }

// An installed source replaces the record's own generator, whose state then stays still.
int draw(tarn_fe_rng *r) { return r->fn ? r->fn(r->user) : tarn_rand(&r->state); }

// Setting 0x200 and keeping bits from 10 up leaves 512, 1536, 2560 or 3584 within a turn, so a
// shake runs along one of the four diagonals. Higher bits drop out in the sine's mask.
uint16_t draw_direction(tarn_fe_rng *r) { return static_cast<uint16_t>(0x200 | ((draw(r) >> 3) & 0xFC00)); }

// Takes two draws per step, the first forced even. Adding, dropping or reordering draws changes
// every later direction from the same seed.
void draw_noise(tarn_fe_rng *r, int32_t *noise) {
    noise[0] = draw(r) & 0x7E;
    noise[1] = draw(r) & 0x7F;
}

int16_t s16(int64_t v) { return static_cast<int16_t>(v); }

// Raises the phase by speed (capped at 1024) and answers the distance a value moves this tick:
// down by up to 48 a tick when down is set, else up by up to 48.
int ease(int16_t *phase, int speed, int down, int ticks) {
    // The phase moves once per call whatever ticks is; only the distance scales with ticks. At
    // speed 48 the cap is reached on the 22nd call, and from there one tick moves the full 48.
    // Callers zero the phase between motions so that the next one starts slowly.
    int p = *phase + speed;
    if (p > 1024) p = 1024;
    *phase = s16(p);
    int64_t s = tarn_fe_sin(p);
    return down ? static_cast<int>((ticks * s * -48) >> 12) : static_cast<int>((ticks * s * 3) >> 8);
}

// One tick of a settling shake: 1 when its amplitude has run out.
int shake(int16_t *phase, uint16_t *direction, int16_t *amplitude, int16_t *bob_phase, int16_t *sx, int16_t *sy,
          tarn_fe_rng *rng) {
    // A quarter turn per call gives the offsets peak, zero, opposite peak, zero. The wrap on the
    // fourth call picks a new direction and takes 4 off the amplitude, so starting from phase 0 an
    // amplitude of 16 lasts 16 calls.
    int p = *phase + 1024;
    if (p >= 4096) {
        p -= 4096;
        *direction = draw_direction(rng);
        *amplitude = s16(*amplitude - 4);
    }
    *phase = s16(p);
    // Two 4.12 factors are divided out by the shift of 24. The product needs 64 bits, since an
    // amplitude of 128 at full sine already exceeds 32. With amplitude 16 and direction 512 the
    // peak offset is about 11 on both axes.
    int64_t a = *amplitude, s = tarn_fe_sin(p);
    *sx = static_cast<int8_t>((a * s * tarn_fe_sin(*direction)) >> 24);
    *sy = static_cast<int8_t>((a * s * tarn_fe_cos(*direction)) >> 24);
    // The bob phase stays within half a turn, where the sine is not negative, so the bob swings to
    // one side only.
    int b = *bob_phase + 512;
    if (b >= 2048) b -= 2048;
    *bob_phase = s16(b);
    // The end is tested after the offsets are worked out, so callers clear the offsets themselves
    // when this answers 1.
    return *amplitude <= 0;
}

// Drops any installed random source, so a caller that wants its own must install it after init.
void seed(tarn_fe_rng *r, uint32_t serial) {
    r->fn = nullptr;
    r->user = nullptr;
    tarn_rng_seed(&r->state, serial);
}

}  // namespace

// ---- menu intro

void tarn_menu_intro_init(tarn_menu_intro *intro, uint32_t serial) {
    std::memset(intro, 0, sizeof *intro);
    seed(&intro->rng, serial);
    intro->header = s16(lay("menu_intro.header", 0));
    intro->rows = s16(lay("menu_intro.rows", 0));
    intro->amplitude = s16(lay("menu_intro.amp", 0));
    intro->direction = draw_direction(&intro->rng);
}

// States 0 to 3 bring the menu in: fade, header, rows, shake. State 4 rests, and the step does not
// leave it; the outro begins when the state is set to 5 and runs to 10, which rests again.
void tarn_menu_intro_step(tarn_menu_intro *intro, int ticks) {
    tarn_menu_intro *m = intro;
    m->frame = (m->frame + 1) & 3;
    // The sound flag is a pulse: it is cleared on each step and set only on the step where state 5
    // ends.
    m->outro_sound = 0;
    if (m->state > 4) m->outro_ticks += ticks;
    draw_noise(&m->rng, m->noise);
    // Taken before the switch, so on the step that changes state a reader can still tell which
    // state produced the values.
    m->prev_state = m->state;
    switch (m->state) {
    case 0:
        m->fade = s16(m->fade + 32 * ticks);
        if (m->fade >= 1024) {
            m->fade = 1024;
            m->state = 1;
        }
        break;
    case 1:
        m->header = s16(m->header + ease(&m->phase, 48, 1, ticks));
        // The ease can overshoot, so the header is snapped to 0 and the phase cleared for the
        // rows' own slow start.
        if (m->header <= 0) {
            m->header = 0;
            m->phase = 0;
            m->state = 2;
        }
        break;
    case 2: {
        int end = lay("menu.rows_end", 0);
        m->rows = s16(m->rows + ease(&m->phase, 48, 0, ticks));
        if (m->rows >= end) {
            m->rows = s16(end);
            m->phase = 0;
            m->state = 3;
        }
        break;
    }
    case 3: {
        // The rows settle: a shake whose strength falls from 8 by one every four ticks, under a bob
        // whose amplitude drops by 4 at each of its wraps. It ends at an amplitude of 0 or below, so
        // that an amplitude that is no multiple of 4 ends too.
        m->wobble = s16(m->wobble + 1024 * ticks);
        int p = m->phase + 1024;
        // Unlike shake(), this wrap only redraws the direction; the amplitude is lowered by the
        // bob's wrap below.
        if (p >= 4096) {
            p -= 4096;
            m->direction = draw_direction(&m->rng);
        }
        m->phase = s16(p);
        int64_t a = 8 - m->wobble / 4096;
        if (a < 0) a = 0;
        int64_t s = tarn_fe_sin(p);
        m->shake_x = static_cast<int8_t>((a * s * tarn_fe_sin(m->direction)) >> 24);
        m->shake_y = static_cast<int8_t>((a * s * tarn_fe_cos(m->direction)) >> 24);
        int b = m->bob_phase + 512;
        if (b >= 2048) {
            b -= 2048;
            m->amplitude = s16(m->amplitude - 4);
        }
        m->bob_phase = s16(b);
        int64_t bs = tarn_fe_sin(b);
        // The horizontal bob is twice the vertical one: an amplitude of 16 peaks at 32 and 16.
        m->bob_x = s16((bs * m->amplitude) >> 11);
        m->bob_y = s16((bs * m->amplitude) >> 12);
        if (m->amplitude <= 0) {
            m->amplitude = 0;
            m->phase = 0;
            // Every offset is cleared so that the menu rests exactly on its layout positions.
            m->shake_x = m->shake_y = m->bob_x = m->bob_y = 0;
            m->state = 4;
        }
        break;
    }
    case 5:
        // The count starts with the first step in state 5, so at one tick a step the 49th step
        // leaves. It is zeroed here but goes on counting in the later states.
        if (m->outro_ticks >= 49) {
            m->phase = 0;
            m->outro_sound = 1;
            m->outro_ticks = 0;
            m->state = 6;
        }
        break;
    case 6:
        // Speed 24 ramps up half as fast as the other slides. The layout's second rows value is
        // the limit to pass, the third the place where the rows are then parked.
        m->rows = s16(m->rows + ease(&m->phase, 24, 1, ticks));
        if (m->rows < lay("menu_intro.rows", 1)) {
            m->rows = s16(lay("menu_intro.rows", 2));
            m->phase = 0;
            m->state = 7;
        }
        break;
    case 7: {
        int end = lay("menu_intro.header", 1);
        m->header = s16(m->header + ease(&m->phase, 48, 1, ticks));
        if (m->header <= end) {
            m->header = s16(end);
            m->phase = 0;
            m->fade = 1024;
            m->state = 8;
        }
        break;
    }
    // Both states run the fade from 1024 to 2048, the falling quarter of the sine. State 8 hands
    // on 1024 so that state 9 can repeat the run; state 9 leaves 0 and goes to 10.
    case 8:
    case 9: {
        // At one tick a step, 96 takes 11 steps to cover the 1024 and 112 takes 10.
        int speed = m->state == 8 ? 96 : (tarn_region_is_ntsc() ? 96 : 112);
        m->fade = s16(m->fade + speed * ticks);
        if (m->fade >= 2048) {
            // The copy holds the end value on the step where the fade itself is already reset for
            // the next state.
            m->fade_copy = 2048;
            m->fade = m->state == 8 ? 1024 : 0;
            m->state++;
        } else {
            m->fade_copy = m->fade;
        }
        break;
    }
    default: break;
    }
}

// ---- select intro, confirm and side panels

void tarn_sel_intro_init(tarn_sel_intro *intro, uint32_t serial) {
    std::memset(intro, 0, sizeof *intro);
    seed(&intro->rng, serial);
    intro->band = s16(lay("select_intro.band", 0));
    for (int i = 0; i < 6; i++) intro->edge[i] = s16(lay("select_intro.start", i));
    intro->amplitude = s16(lay("select_intro.amp", 0));
    intro->direction = draw_direction(&intro->rng);
    intro->parity = 1;
    // Phase 1024 is the sine's peak, so both side panels start fully shown in state 0.
    for (int s = 0; s < 2; s++) intro->side_phase[s] = intro->shown_phase[s] = 1024;
    // The second shutter starts at full height and the first at 0; with both directions 0 they
    // stay there until a direction is set.
    intro->shutter[1] = s16(lay("select.body_h", 0));
}

namespace {

// One shake step plus a bob at three strengths: an amplitude of 16 peaks at 32, 16 and 8. The
// intro and the confirm both use it on the same phase and amplitude fields.
void sel_shake(tarn_sel_intro *in, int *ended) {
    *ended = shake(&in->phase, &in->direction, &in->amplitude, &in->bob_phase, &in->shake_x, &in->shake_y, &in->rng);
    int64_t s = tarn_fe_sin(in->bob_phase), a = *ended ? 0 : in->amplitude;
    in->bob[0] = s16((s * a) >> 11);
    in->bob[1] = s16((s * a) >> 12);
    in->bob[2] = s16((s * a) >> 13);
    if (*ended) in->shake_x = in->shake_y = 0;
}

}  // namespace

void tarn_sel_intro_step(tarn_sel_intro *intro, int ticks) {
    tarn_sel_intro *in = intro;
    in->parity ^= 1;
    // The exit fade runs beside the state machine, whatever the state. It stops at 1024, where the
    // cosine that scales the panel and noise shades is 0.
    if (in->exiting) {
        int f = in->exit_fade + 32 * ticks;
        in->exit_fade = s16(f > 1024 ? 1024 : f);
    }
    draw_noise(&in->rng, in->noise);
    in->prev_state = in->state;
    switch (in->state) {
    case 0:
        in->fade = s16(in->fade + 32 * ticks);
        if (in->fade >= 1024) {
            in->fade = 1024;
            in->state = 1;
        }
        break;
    case 1:
        in->band = s16(in->band + ease(&in->phase, 48, 1, ticks));
        if (in->band <= 0) {
            in->band = 0;
            in->phase = 0;
            in->state = 2;
        }
        break;
    case 2: {
        // Two distances come from one phase. The first ease works on a copy, since easing the real
        // phase twice would advance it by 96 a step.
        int16_t p = in->phase;
        int down = ease(&p, 48, 1, ticks);
        int up = ease(&in->phase, 48, 0, ticks);
        in->edge[5] = s16(in->edge[5] + down);
        in->edge[1] = s16(in->edge[1] + up);
        in->edge[3] = s16(in->edge[3] + up);
        int top = lay("select.body_top", 0);
        // Edge 3 decides the arrival, and edge 5, coming the other way, is set to the same line
        // with it.
        if (in->edge[3] >= top) {
            in->edge[3] = in->edge[5] = s16(top);
            in->phase = 0;
            in->state = 3;
        }
        break;
    }
    case 3: {
        int ended;
        sel_shake(in, &ended);
        if (ended) {
            in->amplitude = 0;
            in->phase = 0;
            in->state = 4;
        }
        break;
    }
    default: break;
    }
}

// Restarts the shake for the confirm. It reloads fields that the intro's states 1 to 3 also use,
// so the intro should be at rest in state 4 first, or both steps would drive the same phase.
void tarn_sel_confirm(tarn_sel_intro *intro) {
    intro->amplitude = s16(lay("select_intro.amp", 0));
    intro->direction = draw_direction(&intro->rng);
    intro->phase = 0;
    intro->bob_phase = 0;
    intro->shutter_dir[0] = 1;
    if (intro->shutter[1] < lay("select.body_h", 0)) intro->shutter_dir[1] = 1;
    intro->confirm = 1;
}

int tarn_sel_confirm_step(tarn_sel_intro *intro, int ticks) {
    tarn_sel_intro *in = intro;
    int body_h = lay("select.body_h", 0), cue = 0;
    for (int i = 0; i < 2; i++) {
        // The shutters move even while no confirm runs: 8 a tick in their direction, held between
        // 0 and the body height.
        int h = in->shutter[i] + 8 * ticks * in->shutter_dir[i];
        in->shutter[i] = s16(h < 0 ? 0 : h > body_h ? body_h : h);
    }
    // Counted before the switch, so the step that closes the shutter leaves 0 and the next one
    // counts first.
    if (in->closed) in->shut_ticks += ticks;
    if (in->confirm >= 3) in->confirm_ticks += ticks;
    in->confirm_prev = in->confirm;
    switch (in->confirm) {
    case 1:
        // Nothing shakes until the first shutter is fully closed. The closed flag keeps the cue to
        // a single step, while the shake goes on over the following ones.
        if (in->shutter[0] >= body_h) {
            if (!in->closed) {
                in->closed = 1;
                in->shut_ticks = 0;
                cue = 258;
            }
            int ended;
            sel_shake(in, &ended);
            if (ended) {
                in->amplitude = 0;
                in->confirm = 2;
            }
        }
        break;
    case 2:
        // The 50 ticks run from the closing, so the time spent shaking is part of them. Phase 1024
        // starts the next state at the sine's peak.
        if (in->shut_ticks >= 50) {
            in->phase = 1024;
            in->confirm_ticks = 0;
            in->confirm = 3;
        }
        break;
    case 3: {
        // The sine falls from 4096 to 0 in 16 single ticks. With n as the layout's noise value,
        // edge 0 goes from 0 to -n, edge 2 from 512 - n to 512, and edge 5 down to the view's
        // bottom at 256.
        int p = in->phase + 64 * ticks;
        in->phase = s16(p > 2048 ? 2048 : p);
        int64_t n = lay("select_intro.noise", 0), s = tarn_fe_sin(in->phase);
        in->edge[0] = s16(((n * s) >> 12) - n);
        in->edge[2] = s16(512 - ((n * s) >> 12));
        in->edge[5] = s16(256 - ((lay("select.fill_h", 0) * s) >> 12));
        if (in->phase >= 2048) {
            in->phase = 1024;
            in->confirm = 4;
        }
        break;
    }
    case 4: {
        int p = in->phase + 32 * ticks;
        in->phase = s16(p > 2048 ? 2048 : p);
        // 4096 >> 3 is 512, so the band starts at 0 and ends at -512, the full view width.
        in->band = s16((tarn_fe_sin(in->phase) >> 3) - 512);
        if (in->phase >= 2048) {
            in->fade = 1024;
            in->phase = 0;
            in->confirm_fade = 0;
            in->confirm = 5;
        }
        break;
    }
    // Two runs of the fade from 1024 to 2048, as in the menu's outro; confirm_fade keeps 2048 on
    // the step where fade is reset.
    case 5:
    case 6:
        in->fade = s16(in->fade + 96 * ticks);
        in->confirm_fade = in->fade;
        if (in->fade >= 2048) {
            in->confirm_fade = 2048;
            in->fade = in->confirm == 6 ? 0 : 1024;
            in->confirm++;
        }
        break;
    case 7:
        // The count began in state 3. At one tick a step, states 3 to 6 take 16, 32, 11 and 11
        // steps, so this state is entered at 71 and holds until 82.
        if (in->confirm_ticks >= 82) in->confirm = 8;
        break;
    default: break;
    }
    return cue;
}

// Panel states: 0 fades in and stays, 1 collapses to a line, 2 shrinks the line to a point, 3 is
// hidden. The shown fields are refreshed at the end, and tarn_sel_side_rect reads those.
void tarn_sel_side_step(tarn_sel_intro *intro, int side, int sliding_out, int idle, int ticks) {
    if (side < 0 || side > 1) return;
    tarn_sel_intro *in = intro;
    int fast = in->fast ? 1 : 0, p = in->side_phase[side];
    switch (in->side_state[side]) {
    case 0:
        p += (fast ? 57 : 32) * ticks;
        if (p > 1024) p = 1024;
        if (sliding_out) {
            // A fully lit panel gives 128 * 4096 = 0x80000. The limit 0x21000 is 33 * 4096, so a
            // panel with a shade below 33 skips the collapse and is hidden at once.
            int64_t open = static_cast<int64_t>(tarn_fe_sin(p) / 32) * tarn_fe_cos(in->exit_fade);
            if (open < 0x21000) {
                in->side_state[side] = 3;
                p = 0;
            } else {
                in->side_state[side] = 1;
            }
            in->idle_ticks[side] = 0;
        }
        break;
    case 1:
        p += (fast ? 171 : 96) * ticks;
        if (p > 2047) {
            p = 1024;
            in->side_state[side] = 2;
        }
        break;
    case 2:
        p += (fast ? 256 : 128) * ticks;
        if (p > 2047) {
            p = 0;
            in->side_state[side] = 3;
            in->idle_ticks[side] = 0;
        }
        break;
    default:
        if (!idle) {
            in->idle_ticks[side] = 0;
        } else if (in->quick && in->idle_ticks[side] < 11) {
            in->idle_ticks[side]++;
        } else {
            in->side_state[side] = 0;
            in->idle_ticks[side] = 0;
        }
        break;
    }
    in->side_phase[side] = s16(p);
    in->shown_state[side] = in->side_state[side];
    in->shown_phase[side] = s16(in->side_state[side] == 1 && p > 2048 ? 2048 : p);
}

// Either output may be null. A hidden panel gives an empty rectangle and shade 0.
int tarn_sel_side_rect(const tarn_sel_intro *intro, int side, int width, int height, int top, tarn_fe_rect *out,
                       int *shade) {
    if (side < 0 || side > 1) return 0;
    int64_t c = tarn_fe_cos(intro->exit_fade), s = tarn_fe_sin(intro->shown_phase[side]);
    tarn_fe_rect r = {0, 0, 0, 0};
    int sh = 0, visible;
    switch (intro->shown_state[side]) {
    case 0:
        r = {0, top, width, height - top};
        sh = static_cast<int>(((s / 32) * c) >> 12);
        visible = r.h > 0;
        break;
    case 1: {
        // The height shrinks about the middle and is cut at top. With height 200, top 60 and a
        // sine of 2048, h1 is 100 at y 50, which becomes 90 at y 60.
        int h1 = static_cast<int>(((height - 1) * s) >> 12) + 1, y = (height - h1) / 2;
        if (y < top) {
            h1 -= top - y;
            y = top;
        }
        r = {0, y, width, h1};
        // Rises from 128 to 255 as the phase goes from 1024 to 2048, so the panel brightens while
        // it collapses.
        sh = static_cast<int>(((128 + ((127 * tarn_fe_sin(intro->shown_phase[side] - 1024)) >> 12)) * c) >> 12);
        visible = h1 > 0;
        break;
    }
    case 2: {
        int w2 = static_cast<int>(((width - 1) * s) >> 12) + 1;
        r = {(width - w2) / 2, height / 2, w2, 1};
        sh = static_cast<int>((255 * c) >> 12);
        visible = height / 2 > top;
        break;
    }
    default: visible = 0; break;
    }
    if (out) *out = r;
    if (shade) *shade = sh;
    return visible;
}

// Builds the noise areas from the state the last step started in, so the step that ends a state
// still shows that state's final shape. Confirm states are tested first; when no branch matches,
// the count stays 0.
void tarn_sel_intro_noise(const tarn_sel_intro *intro, tarn_sel_noise *out) {
    const tarn_sel_intro *in = intro;
    std::memset(out, 0, sizeof *out);
    int64_t ce = tarn_fe_cos(in->exit_fade);
    out->shade = static_cast<int>(ce / 32);
    out->noise[0] = in->noise[0];
    out->noise[1] = in->noise[1];
    out->parity = in->parity;
    int top = lay("select.body_top", 0), fill = lay("select.fill_h", 0);
    int n0 = lay("select_intro.noise", 0), n1 = lay("select_intro.noise", 1), n2 = lay("select_intro.noise", 2),
        n3 = lay("select_intro.noise", 3);
    const int16_t *e = in->edge;
    auto add = [out](int x, int y, int w, int h) {
        if (out->count < 4) out->rects[out->count++] = {x, y, w, h};
    };
    if (in->confirm_prev == 5 && in->confirm >= 5) {
        // k falls from 255 to 0, so the area closes from 256 lines to one about its middle while
        // the shade rises to 255. It reads confirm_fade because fade is already reset on the last
        // step.
        int k = static_cast<int>((255 * tarn_fe_sin(in->confirm_fade)) >> 12);
        add(0, lay("select_intro.tube", 0) + (255 - k) / 2, 512, k + 1);
        out->shade = static_cast<int>(((128 + ((127 * tarn_fe_sin(in->confirm_fade - 1024)) >> 12)) * ce) >> 12);
    } else if (in->confirm_prev == 6 && in->confirm >= 6) {
        int k = static_cast<int>((511 * tarn_fe_sin(in->confirm_fade)) >> 12);
        add((511 - k) / 2, lay("select_intro.tube", 1), k + 1, 1);
        out->shade = static_cast<int>((255 * ce) >> 12);
    } else if (in->confirm_prev == 4) {
        // The band is negative here, so the area grows leftward from the view's right edge at 512.
        if (in->band < 0) add(in->band + 512, 0, -in->band, top);
        add(0, top, 512, fill);
    } else if (in->state == 4 && in->confirm_prev == 3) {
        // The first strip grows leftward from n0 and the second rightward from n1, both by -e[0].
        add(n0 + e[0], top, -e[0], fill);
        add(n1, top, -e[0], fill);
        if (e[5] < top) add(n0, top, n2, e[5] - top);
    } else if (in->prev_state == 0) {
        add(0, 0, 512, 256);
        out->shade = static_cast<int>(((tarn_fe_sin(in->fade) / 32) * ce) >> 12);
    } else if (in->prev_state == 1) {
        if (in->band > 0) add(0, 0, in->band, top);
        add(0, top, 512, fill);
    } else if (in->prev_state == 2) {
        if (e[1] < top) {
            // Both strips keep their bottom at top + fill and lose height as their edges climb to
            // top.
            add(e[0], e[1] + fill, n0, top - e[1]);
            add(e[2], e[3] + fill, n0, top - e[3]);
        }
        if (e[5] > top) add(e[4], top, n3, e[5] - top);
    }
}

// ---- select slides

void tarn_sel_slide_init(tarn_sel_slide *slide, int slot) {
    slide->shown = slot;
    slide->state = 0;
    slide->backwards = 0;
    slide->phase = 0;
    slide->speed = 96;
}

// The target is read when idle and when a slide ends, so a change during a slide waits for its
// end. A new slide takes its first phase step in the same call. At speed 96 a slide reaches 1024
// in 11 calls.
void tarn_sel_slide_step(tarn_sel_slide *slide, int target, int backwards) {
    tarn_sel_slide *s = slide;
    if (s->state == 0) {
        if (target == s->shown) return;
        s->state = 1;
        s->phase = 0;
        s->backwards = backwards ? 1 : 0;
    } else if (s->state == 1 && s->phase >= 1024) {
        s->state = 2;
        s->phase = 0;
        s->shown = target;
        s->backwards = backwards ? 1 : 0;
    } else if (s->state == 2 && s->phase >= 1024) {
        s->state = 0;
        s->phase = 0;
        // If the target changed while the row slid in, the next slide out starts at once, without
        // an idle step between.
        if (target == s->shown) return;
        s->state = 1;
        s->backwards = backwards ? 1 : 0;
    }
    int p = s->phase + (s->speed ? s->speed : 96);
    s->phase = static_cast<uint16_t>(p > 1024 ? 1024 : p);
}

void tarn_sel_slide_place(const tarn_sel_slide *slide, int x, int width, int limit, int *out_x, int *out_width) {
    int from = x, to = x;
    int64_t k = 4096;
    if (slide->state == 2) {
        from = slide->backwards ? limit : -width;
        to = x;
        // Sliding in follows the sine and slows toward x; sliding out follows 1 - cosine and
        // gathers speed away from it.
        k = tarn_fe_sin(slide->phase);
    } else if (slide->state == 1) {
        from = x;
        to = slide->backwards ? -width : limit;
        k = 4096 - tarn_fe_cos(slide->phase);
    }
    int px = from + static_cast<int>(((to - from) * k) >> 12);
    // The width is at most twice the row's and is cut at limit. With limit 512 and width 80, a row
    // at 100 gets 160, one at 400 gets 112 and one at 512 gets 0.
    int w = limit - px < 2 * width ? limit - px : 2 * width;
    if (out_x) *out_x = px;
    if (out_width) *out_width = w < 0 ? 0 : w;
}

// ---- versus intro

namespace {

// The remainder gives both rows of seven the same columns: cells 3 and 10 share one.
int grid_x(int k) { return lay("versus.cell_x", 0) + lay("versus.cell_x", 1) * (k % 7); }

// Speed grows with the phase: base 96 gives 32 at phase 0, 96 at 1024 and 160 at 2048.
int fly_speed(int base, int phase) { return base - 64 * tarn_fe_cos(phase) / 4096; }

// Moves the pair k (cell k right, cell 13 - k left) toward the grid; 1 when it has arrived and
// snapped.
int fly_pair(tarn_vs_intro *v, int k, int speed) {
    if (k < 0 || k > 6) return 1;
    v->cell_x[k] = s16(v->cell_x[k] + speed);
    v->cell_x[13 - k] = s16(v->cell_x[13 - k] - speed);
    // Only cell k is tested; its partner is snapped along with it, wherever it has got to.
    if (v->cell_x[k] < grid_x(k)) return 0;
    v->cell_x[k] = s16(grid_x(k));
    v->cell_x[13 - k] = s16(grid_x(13 - k));
    return 1;
}

void snap_cells(tarn_vs_intro *v) {
    for (int k = 0; k < 14; k++) v->cell_x[k] = s16(grid_x(k));
}

// The low 16 bits carry the cue and bit 16 says the shake has ended. Ending clears the flag and
// reloads the amplitude, so the outro's shake starts at full strength and cues again.
int vs_shake(tarn_vs_intro *v) {
    int cue = 0;
    if (!v->shaking) {
        v->shaking = 1;
        cue = 259;
    }
    int ended = shake(&v->phase, &v->direction, &v->amplitude, &v->bob_phase, &v->shake_x, &v->shake_y, &v->rng);
    v->bob = s16((static_cast<int64_t>(tarn_fe_sin(v->bob_phase)) * (ended ? 0 : v->amplitude)) >> 12);
    if (ended) {
        v->shaking = 0;
        v->amplitude = s16(lay("vs_intro.amp", 0));
        v->phase = 0;
        v->shake_x = v->shake_y = 0;
        return cue | 0x10000;
    }
    return cue;
}

}  // namespace

void tarn_vs_intro_init(tarn_vs_intro *intro, uint32_t serial) {
    std::memset(intro, 0, sizeof *intro);
    seed(&intro->rng, serial);
    intro->header = s16(lay("vs_intro.start", 0));
    intro->names_x[0] = s16(lay("vs_intro.start", 1));
    intro->names_x[1] = s16(lay("vs_intro.start", 2));
    intro->stage_x = s16(lay("vs_intro.start", 3));
    for (int k = 0; k < 14; k++) intro->cell_x[k] = s16(lay("vs_intro.start", k < 7 ? 4 : 5));
    intro->pair = 6;
    intro->amplitude = s16(lay("vs_intro.amp", 0));
    intro->direction = draw_direction(&intro->rng);
}

// States 0 to 4 bring the grid in and 5 rests. The outro begins when the state is set to 6, with a
// second shake, and ends in 13.
int tarn_vs_intro_step(tarn_vs_intro *intro, int ticks) {
    tarn_vs_intro *v = intro;
    int cue = 0;
    if (v->leaving) {
        int f = v->leave_fade + 32 * ticks;
        v->leave_fade = s16(f > 1024 ? 1024 : f);
    }
    if (v->state >= 7) v->outro_ticks += ticks;
    v->parity ^= 1;
    draw_noise(&v->rng, v->noise);
    v->prev_state = v->state;
    switch (v->state) {
    case 0:
        v->fade = s16(v->fade + 32 * ticks);
        v->glow = s16(tarn_fe_sin(v->fade) >> 5);
        if (v->fade >= 1024) {
            v->fade = 0;
            v->glow = 128;
            v->state = 1;
        }
        break;
    case 1:
        v->header = s16(v->header + ease(&v->phase, 48, 1, ticks));
        if (v->header <= 0) {
            v->header = 0;
            v->phase = 0;
            v->state = 2;
        }
        break;
    case 2: {
        v->phase = s16(v->phase + 256 * ticks);
        // Pairs fly one at a time from 6 down to 1, each starting slowly because the phase is
        // cleared. Pair 0 is left for state 3, where it flies with the names.
        if (fly_pair(v, v->pair, fly_speed(96, v->phase) * ticks)) {
            v->pair--;
            v->phase = 0;
            if (v->pair < 1) v->state = 3;
        }
        break;
    }
    case 3: {
        v->phase = s16(v->phase + 256 * ticks);
        int speed = fly_speed(96, v->phase) * ticks;
        // Setting the pair to -1 stops the landed cells from being moved again while the names are
        // still on their way.
        if (v->pair >= 0 && fly_pair(v, v->pair, speed)) v->pair = -1;
        v->names_x[0] = s16(v->names_x[0] + speed);
        v->names_x[1] = s16(v->names_x[1] - speed);
        v->stage_x = s16(v->stage_x - speed);
        if (v->names_x[0] > lay("vs_intro.snap", 0)) {
            snap_cells(v);
            v->names_x[0] = s16(lay("versus.names_x", 0));
            v->names_x[1] = s16(lay("versus.names_x", 1));
            v->stage_x = s16(lay("versus.stage", 1));
            // The outro's state 7 counts its columns up from this 0.
            v->pair = 0;
            v->phase = 0;
            v->state = 4;
        }
        break;
    }
    case 4:
    case 6: {
        int r = vs_shake(v);
        cue = r & 0xffff;
        if (r & 0x10000) {
            if (v->state == 6) {
                v->outro = 1;
                v->outro_ticks = 0;
            }
            v->state++;
        }
        break;
    }
    case 7: {
        v->phase = s16(v->phase + 64 * ticks);
        int speed = fly_speed(88, v->phase) * ticks, k = v->pair;
        // Columns leave from the outside in: k goes left and 6 - k right, in both rows. With k = 0
        // these are cells 0 and 7, and 6 and 13.
        if (k >= 0 && k <= 2) {
            v->cell_x[k] = s16(v->cell_x[k] - speed);
            v->cell_x[k + 7] = s16(v->cell_x[k + 7] - speed);
            v->cell_x[6 - k] = s16(v->cell_x[6 - k] + speed);
            v->cell_x[13 - k] = s16(v->cell_x[13 - k] + speed);
        }
        // The names and stage leave along with the first cells. Once parked they are skipped,
        // which needs the parked names value to lie below this limit.
        if (v->names_x[0] >= lay("vs_intro.leave", 0)) {
            v->names_x[0] = s16(v->names_x[0] - speed);
            v->names_x[1] = s16(v->names_x[1] + speed);
            v->stage_x = s16(v->stage_x + speed);
            if (v->names_x[0] < lay("vs_intro.leave", 0)) {
                v->names_x[0] = s16(lay("vs_intro.leave", 1));
                v->names_x[1] = s16(lay("vs_intro.leave", 2));
                v->stage_x = s16(lay("vs_intro.leave", 3));
            }
        }
        if (k >= 0 && k <= 2 && v->cell_x[k] < lay("vs_intro.cells_leave", 0)) {
            v->cell_x[k] = v->cell_x[k + 7] = s16(lay("vs_intro.cells_leave", 1));
            v->cell_x[6 - k] = v->cell_x[13 - k] = s16(lay("vs_intro.cells_leave", 2));
            v->pair = k + 1;
            v->phase = 0;
            if (v->pair > 2) {
                v->pair = 3;
                v->state = 8;
            }
        }
        break;
    }
    case 8: {
        v->phase = s16(v->phase + 64 * ticks);
        int speed = fly_speed(88, v->phase) * ticks;
        // The middle column splits: its upper cell leaves to the left and its lower one to the
        // right.
        v->cell_x[3] = s16(v->cell_x[3] - speed);
        v->cell_x[10] = s16(v->cell_x[10] + speed);
        if (v->cell_x[3] < lay("vs_intro.cells_leave", 0)) {
            v->cell_x[3] = s16(lay("vs_intro.cells_leave", 1));
            v->cell_x[10] = s16(lay("vs_intro.cells_leave", 2));
            v->phase = 0;
            v->pair = 0;
            v->state = 9;
        }
        break;
    }
    case 9: {
        // The header ends at the negative of its start, so it goes on in the direction it came in
        // rather than back.
        int end = -lay("vs_intro.start", 0);
        v->header = s16(v->header + ease(&v->phase, 48, 1, ticks));
        if (v->header <= end) {
            v->header = s16(end);
            v->phase = 0;
            v->state = 10;
        }
        break;
    }
    // The fade runs from 0 to 1024 twice, and fade_copy keeps 1024 on the step where fade
    // restarts.
    case 10:
    case 11:
        v->fade = s16(v->fade + 96 * ticks);
        v->fade_copy = v->fade;
        if (v->fade > 1023) {
            v->fade = 0;
            v->fade_copy = 1024;
            v->state++;
        }
        break;
    case 12:
        // Counted from the start of state 7, so a slower way out shortens this last wait.
        if (v->outro_ticks >= 82) v->state = 13;
        break;
    default: break;
    }
    return cue;
}
