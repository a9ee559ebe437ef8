// The battle camera. The director steps every second tick in the console's integers; the view is
// the float blend of its previous and next outputs by the part of the step the frame has reached,
// or the next output at once after a cut. The cut lists point into blobs that stay loaded for the
// round: the common archive's entry (kept open by the round's asset mark), the stage's camera
// data, or the engine's built-in cuts.
#include "round/battle_camera.h"

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "battle/hit_effects.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "game/rand.h"
#include "model/cam_path.h"
#include "model/camcuts.h"
#include "script/content.h"
#include "script/rules.h"
#include "round/stage_host.h"

namespace {

// Chooses the round's camera and writes it into the scene's view. A reset picks a given fixed
// view, the director running on the cut lists, or the stage's playhead path, in that order. Each
// later step advances the chosen source and may then replace its result with an override or a
// stage script's camera. Every source leaves its result in cam_params, and build_view turns that
// into the view, so it has to come last. The director is handed the battle through env and its
// hooks, and env is refilled before each director frame.
constexpr const char *common_archive = "DFS1/G_COMM_E.DFS";
constexpr int plain_height = 782;
constexpr int plain_side_offset = 784;

// A full turn is 4096 units, so 1024 units are 90 degrees.
float roll_degrees(int32_t units) { return float(units) * 360.0f / 4096.0f; }

int32_t round_int(float v) {
    if (!std::isfinite(v)) return 0;
    if (v > 2.0e9f) return 2000000000;
    if (v < -2.0e9f) return -2000000000;
    return int32_t(std::lround(v));
}

// ---- the director's hooks ----

int32_t cd_rand(void *user) {
    tarn_setup *s = static_cast<tarn_setup *>(user);
    // With a battle, the director draws from the battle's own random state. Adding or dropping a
    // draw here therefore shifts the numbers that later users of that state receive.
    return s->battle ? tarn_rand(&s->battle->ctx.random_state) : tarn_rand(&s->fallback_rng);
}

const uint8_t *cd_cut(void *user, int n) {
    tarn_setup *s = static_cast<tarn_setup *>(user);
    // The index is held against the array size as well as the count, so a bad index gives null
    // instead of reading past the list.
    return n >= 0 && n < s->cut_count && n < TARN_SETUP_CUTS ? s->cuts[n] : nullptr;
}

const uint8_t *cd_stage(void *user, int n) {
    tarn_setup *s = static_cast<tarn_setup *>(user);
    return n >= 0 && n < s->stage_cut_count && n < TARN_SETUP_CUTS ? s->stage_cuts[n] : nullptr;
}

// The shift that divides by the divisor rounded up to a power of two.
int divisor_shift(int32_t divisor) {
    // A divisor of 5 gives shift 3, which divides by 8; 1, 0 and negative divisors give shift 0.
    // The limit of 30 keeps the shifted 1 inside 32 bits.
    int shift = 0;
    while (shift < 30 && (int32_t(1) << shift) < divisor) shift++;
    return shift;
}

void cd_clip_root(void *user, int side, int last, int32_t out[3]) {
    tarn_setup *s = static_cast<tarn_setup *>(user);
    // Cleared first, so that a missing battle, a missing clip or an empty clip answers with a root
    // of zero.
    out[0] = out[1] = out[2] = 0;
    const tarn_battle *b = s->battle;
    if (!b) return;
    side &= 1;
    const tarn_dancer_anim &d = b->dancers[side];
    const tarn_clip *clip = tarn_dancer_clip(&d, b->anims[side]);
    if (!clip || clip->frames == 0) return;
    tarn_anim_root(clip, last ? clip->frames - 1 : 0, out);
    int shift = d.wide ? 0 : divisor_shift(tarn_stage_world_div(b->stage));
    // The root is halved, then scaled to the stage: 1000 with a divisor of 4 becomes 500, then
    // 125. Wide dancers are only halved. The shift rounds negative values down, so -3 halves to
    // -2, not -1.
    for (int i = 0; i < 3; i++) out[i] = (out[i] >> 1) >> shift;
}

// ---- cut lists ----

int load_generic_cuts(tarn_setup *s) {
    s->cut_count = 0;
    if (tarn_archive *archive = s->assets ? tarn_assets_archive(s->assets, common_archive) : nullptr) {
        size_t size = 0;
        const uint8_t *raw = tarn_archive_raw(archive, 0, &size);
        s->cut_count = tarn_cam_records(raw, size, s->cuts, TARN_SETUP_CUTS);
    }
    // Indexes 0 to 20 are offered as choices by tarn_setup_dview_camera, so a shorter list is
    // replaced as a whole by the built-in one.
    if (s->cut_count <= 20) {
        size_t size = 0;
        const uint8_t *blob = tarn_camcuts_generic(&size);
        s->cut_count = tarn_cam_records(blob, size, s->cuts, TARN_SETUP_CUTS);
    }
    return s->cut_count;
}

int load_stage_cuts(tarn_setup *s) {
    s->stage_cut_count = 0;
    if (s->stage_loaded && s->stage.cam_source)
        s->stage_cut_count = tarn_cam_records(s->stage.cam_source, s->stage.cam_size, s->stage_cuts, TARN_SETUP_CUTS);
    // This also covers a round with no stage loaded, or a stage with no camera data.
    if (s->stage_cut_count <= 0) {
        size_t size = 0;
        const uint8_t *blob = tarn_camcuts_intro(&size);
        s->stage_cut_count = tarn_cam_records(blob, size, s->stage_cuts, TARN_SETUP_CUTS);
    }
    return s->stage_cut_count;
}

// ---- the view ----

void build_view(tarn_setup *s) {
    if (!s->scene) return;
    tarn_camera_params p = s->cam_params;
    tarn_camera_build(&s->scene->view, &s->scene->camera, &p);
}

void set_params(tarn_camera_params *p, const float eye[3], const float target[3], float roll) {
    for (int i = 0; i < 3; i++) {
        p->eye[i] = eye[i];
        p->target[i] = target[i];
    }
    p->roll = roll;
}

void fixed_view(tarn_setup *s) {
    // The given camera is six floats in a row, the eye first and then the target.
    set_params(&s->cam_params, s->cam, s->cam + 3, 0.0f);
}

// The director's output as the next camera, the next as the previous.
void take_output(tarn_setup *s, bool first) {
    tarn_setup_smooth &m = s->smooth;
    float eye[3], target[3];
    for (int i = 0; i < 3; i++) {
        eye[i] = float(s->camdir.eye[i]);
        target[i] = float(s->camdir.target[i]);
    }
    float roll = roll_degrees(s->camdir.roll);
    // The first output becomes both ends of the blend, so the view stands still on it until the
    // next director step.
    if (first) {
        memcpy(m.prev_eye, eye, sizeof eye);
        memcpy(m.prev_target, target, sizeof target);
        m.prev_roll = roll;
        m.jump = 0;
    } else {
        memcpy(m.prev_eye, m.next_eye, sizeof eye);
        memcpy(m.prev_target, m.next_target, sizeof target);
        m.prev_roll = m.next_roll;
        double de = 0, dt = 0;
        for (int i = 0; i < 3; i++) {
            de += double(eye[i] - m.next_eye[i]) * double(eye[i] - m.next_eye[i]);
            dt += double(target[i] - m.next_target[i]) * double(target[i] - m.next_target[i]);
        }
        // The sums are squared distances, so an eye or target that moves more than 1000 units in
        // one step counts as a cut. A move of exactly 1000 is still blended.
        m.jump = de > 1000000.0 || dt > 1000000.0 ? 1 : 0;
    }
    memcpy(m.next_eye, eye, sizeof eye);
    memcpy(m.next_target, target, sizeof target);
    m.next_roll = roll;
}

void blend_view(tarn_setup *s) {
    const tarn_setup_smooth &m = s->smooth;
    float fraction = 0.0f;
    if (s->battle && s->scene && s->scene->smooth_props) fraction = s->battle->frame_fraction;
    // Written as a negated range test so that not-a-number also falls to 0; a plain pair of
    // comparisons would let it through into the camera.
    if (!(fraction >= 0.0f && fraction <= 1.0f)) fraction = 0.0f;
    // A step lasts two ticks and acc holds the whole ticks already passed, so acc 1 with a
    // fraction of 0.5 gives 0.75. After a jump, a fraction above 0 goes straight to the next
    // output, which keeps the camera from gliding between two unrelated shots.
    float f = fraction > 0.0f && m.jump ? 1.0f : (fraction + float(m.acc)) / 2.0f;
    tarn_camera_params &p = s->cam_params;
    for (int i = 0; i < 3; i++) {
        p.eye[i] = m.prev_eye[i] + (m.next_eye[i] - m.prev_eye[i]) * f;
        p.target[i] = m.prev_target[i] + (m.next_target[i] - m.prev_target[i]) * f;
    }
    p.roll = m.prev_roll + (m.next_roll - m.prev_roll) * f;
}

bool sample_playhead(tarn_setup *s) {
    if (!s->stage_loaded) return false;
    float eye[3], target[3], roll = 0.0f;
    // A failed sample leaves cam_params untouched: a step then keeps the last view, and a reset
    // falls back to its fixed one.
    if (!tarn_cam_playhead_sample(&s->playhead, &s->stage.cams, eye, target, &roll)) return false;
    set_params(&s->cam_params, eye, target, roll);
    return true;
}

// ---- the environment ----

// A dancer's base point plus the side's staging offset.
void base_point(const tarn_setup *s, int side, int32_t out[3]) {
    const tarn_battle *b = s->battle;
    for (int i = 0; i < 3; i++)
        out[i] = (b ? b->dancers[side].place.base[i] : 0) + round_int(s->offset[side][i]);
}

void fill_dancer(tarn_setup *s, int side, tarn_camdir_dancer *d) {
    const tarn_battle *b = s->battle;
    memset(d, 0, sizeof *d);
    const tarn_dancer_anim *a = b ? &b->dancers[side] : nullptr;
    d->id = b ? b->ctx.dancer[side] : -1;
    d->flag_a = a ? a->cpu : 0;
    d->flag_b = a ? a->wide : 0;
    d->side = side;
    base_point(s, side, d->position);
    memcpy(d->position2, d->position, sizeof d->position);
    // Needs the id set above, and has to run before the pair test below, because the memset has
    // left pair at 0.
    tarn_camdir_dancer_traits(d);
    if (a && a->giant) d->flag_c = 1;
    const tarn_character_def *def = tarn_content_character_id(d->id);
    if (d->pair == 1) {
        int32_t look = def ? def->couple_dance_view_x : 0;
        // The two sides look opposite ways: a value of 100 puts position2 100 lower in x for side
        // 0 and 100 higher for side 1, while position stays put.
        d->position2[0] = d->position[0] + (side == 0 ? -look : look);
    }
    int32_t height = plain_height;
    if (def && def->aim_plus_scale) height += def->scale;
    d->height = height;
    // A stand_x of 0 counts as not given and takes the plain offset; side 0 gets the negative of
    // either.
    int32_t offset = def && def->stand_x ? def->stand_x : plain_side_offset;
    d->side_offset = side == 0 ? -offset : offset;
    d->height_offset = 0;
    d->current = a ? a->clip_index : 0;
    d->dramatic_height[0] = 1199;
    d->dramatic_height[1] = 1062;
}

int mode_of(const tarn_battle *b) { return !b ? 0 : b->dview ? 4 : b->practice ? 3 : 0; }

void start_env(tarn_setup *s) {
    tarn_camdir_env &e = s->env;
    const tarn_battle *b = s->battle;
    // This clears the hooks too, so they have to be set again after it.
    memset(&e, 0, sizeof e);
    e.user = s;
    e.random = cd_rand;
    e.cut = cd_cut;
    e.stage_cut = cd_stage;
    e.root = cd_clip_root;
    e.phase = mode_of(b);
    e.stage = b ? b->stage : -1;
    e.special = uint8_t(b ? tarn_stage_camera_special(b->stage) : 0);
    bool giant = b && (b->dancers[0].giant || b->dancers[1].giant);
    // The fixed shot is centred between the two dancers: for a midpoint of (0, 0, 0) the target is
    // (0, 50, 0) and the eye (0, 1250, 3400). It needs the markers set, and giants, dview and
    // practice rule it out.
    if (b && e.special && b->markers_set && !giant && !b->dview && !b->practice) {
        e.override_on = 1;
        int32_t p0[3], p1[3];
        base_point(s, 0, p0);
        base_point(s, 1, p1);
        int32_t mid[3] = {(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2, (p0[2] + p1[2]) / 2};
        e.override_target[0] = mid[0];
        e.override_target[1] = mid[1] + 50;
        e.override_target[2] = mid[2];
        e.override_eye[0] = mid[0];
        e.override_eye[1] = mid[1] + 1250;
        e.override_eye[2] = mid[2] + 3400;
    }
    // Without saved values the first fill passes the current ones straight through, so nothing
    // from an earlier run reaches the new director.
    memset(&s->env_saved, 0, sizeof s->env_saved);
}

void step_director(tarn_setup *s, int elapsed) {
    tarn_setup_fill_camera_env(s, elapsed);
    tarn_camdir_frame(&s->camdir, &s->env);
}

void start_director(tarn_setup *s) {
    start_env(s);
    tarn_setup_fill_camera_env(s, 0);
    tarn_camdir_start(&s->camdir, &s->env);
    tarn_camdir_frame(&s->camdir, &s->env);
    // Outside dview the director runs six more frames while the battle stands still, and only the
    // last output is taken as the opening view.
    if (!(s->battle && s->battle->dview))
        for (int i = 0; i < 6; i++) step_director(s, 0);
    take_output(s, true);
    s->smooth.acc = 0;
    s->camdir_on = 1;
    set_params(&s->cam_params, s->smooth.next_eye, s->smooth.next_target, s->smooth.next_roll);
}

}  // namespace

void tarn_setup_fill_camera_env(tarn_setup *s, int elapsed) {
    if (!s) return;
    (void)elapsed;  // the director's traits of a dancer do not depend on the ticks
    tarn_camdir_env &e = s->env;
    const tarn_battle *b = s->battle;
    uint32_t late_bits = 0;
    if (b && b->phase == TARN_PHASE_RESULT) late_bits |= 0x100;
    if (b && b->finale_state >= 2 && b->finale_state <= 5) late_bits |= 0x200;
    // Only the two 0xC bits of the battle's flags are passed on; 0x100 and 0x200 are worked out
    // here.
    e.flags = (b ? b->ctx.tick_flags & 0xC : 0) | late_bits;
    // Finale state 2 already raises 0x200 but still runs on the beat's tick; finale_ticks takes
    // over from state 3.
    e.time = b ? (b->finale_state > 2 ? b->finale_ticks : int32_t(b->beat.tick)) : 0;
    e.tick_step = 2;
    for (int i = 0; i < 2; i++) {
        e.meter[i] = b ? b->ctx.score[i] : 0;
        e.state_flags[i] = b ? b->ctx.players[i].flags : 0;
        fill_dancer(s, i, &e.dancer[i]);
    }
    e.phase = mode_of(b);
    e.stage = b ? b->stage : -1;
    e.side = b ? b->human_side & 1 : 0;
    e.t0 = b ? int32_t(tarn_beat_time(&b->beat, 0)) : 0;
    e.t16 = b ? int32_t(tarn_beat_time(&b->beat, 16)) : 0;

    // The values that reach the director one fill late.
    tarn_setup_env_saved now{};
    // The record is filled from the fresh values before the saved ones overwrite them in env.
    // Filled afterwards, it would store the old values again and the director would see the first
    // fill's numbers for good.
    now.held = 1;
    now.flag_bits = late_bits;
    for (int i = 0; i < 2; i++) {
        now.scores[i] = e.meter[i];
        now.player_flags[i] = e.state_flags[i];
        const tarn_camdir_dancer &d = e.dancer[i];
        for (int k = 0; k < 3; k++) {
            now.dancer_pos[i][k] = d.position[k];
            // Slots 0 to 2 hold position and 4 to 6 hold position2; the read-back below relies on
            // the same offset.
            now.dancer_pos[i][4 + k] = d.position2[k];
        }
        now.dancer_clip[i] = d.current;
    }
    tarn_setup_env_saved &was = s->env_saved;
    if (was.held) {
        // Of the flags only 0x100 and 0x200 come late; the 0xC bits, the time and the beat times
        // are always those of this fill.
        e.flags = (e.flags & ~0x300u) | was.flag_bits;
        for (int i = 0; i < 2; i++) {
            e.meter[i] = was.scores[i];
            e.state_flags[i] = was.player_flags[i];
            tarn_camdir_dancer &d = e.dancer[i];
            for (int k = 0; k < 3; k++) {
                d.position[k] = was.dancer_pos[i][k];
                d.position2[k] = was.dancer_pos[i][4 + k];
            }
            d.current = was.dancer_clip[i];
        }
    }
    was = now;
}

void tarn_setup_reset_camera(tarn_setup *s) {
    if (!s) return;
    s->camdir_on = 0;
    memset(&s->smooth, 0, sizeof s->smooth);
    memset(&s->env_saved, 0, sizeof s->env_saved);
    if (s->cam_given) {
        fixed_view(s);
        build_view(s);
        return;
    }
    tarn_battle *b = s->battle;
    // The rules' camdir call has to succeed before rebuild_timeline is read, and the timeline is
    // rebuilt before the director starts.
    if (b && b->loaded && tarn_rules_camdir(&s->camdir)) {
        if (s->camdir.rebuild_timeline)
            tarn_camdir_beat_timeline(&s->camdir,
                                      int32_t(tarn_beat_time(&b->beat, 16)) - int32_t(tarn_beat_time(&b->beat, 0)));
        load_generic_cuts(s);
        load_stage_cuts(s);
        // The same minimum of 21 generic cuts as in load_generic_cuts, plus at least one stage
        // cut. If either falls short, camdir_on stays 0 and the playhead below takes over.
        if (s->cut_count > 20 && s->stage_cut_count >= 1) {
            start_director(s);
            build_view(s);
            return;
        }
    }
    tarn_cam_playhead_start(&s->playhead, 0);
    if (!sample_playhead(s)) {
        const float eye[3] = {0, 2000, -4000}, target[3] = {0, 1000, 0};
        set_params(&s->cam_params, eye, target, 0.0f);
    }
    build_view(s);
}

void tarn_setup_step_camera(tarn_setup *s, int ticks) {
    if (!s) return;
    if (ticks < 0) ticks = 0;
    tarn_battle *b = s->battle;
    if (s->cam_given) {
        // The fixed camera stays where --cam put it.
        fixed_view(s);
    } else if (!s->camdir_on) {
        if (s->stage_loaded)
            for (int i = 0; i < ticks; i++) tarn_cam_playhead_advance(&s->playhead, &s->stage.cams);
        // The playhead still advances under the free camera, which only keeps its result out of
        // cam_params; the director branch does the same.
        if (!s->free_cam) sample_playhead(s);
    } else {
        // Ticks pile up and the director runs once for every two: 3 ticks from an acc of 0 make
        // one step and leave 1, and 5 make two steps and leave 1. blend_view counts on acc being 0
        // or 1 here.
        s->smooth.acc += ticks;
        bool first = true;
        while (s->smooth.acc > 1) {
            s->smooth.acc -= 2;
            step_director(s, first ? ticks : 0);
            first = false;
            take_output(s, false);
        }
        if (!s->free_cam) blend_view(s);
    }
    // The stage scripts are asked only when ticks have passed, so on frames between ticks the last
    // answer and its parameters keep holding.
    if (ticks > 0 && b && s->stage_loaded && !s->cam_given) {
        tarn_camera_params p{};
        s->script_cam_hold = uint8_t(tarn_stage_scripts_camera(s, b, tarn_stage_tier(b->ctx.score[b->human_side & 1]), &p) ? 1 : 0);
        if (s->script_cam_hold) s->script_params = p;
    }
    // An override wins over a script's camera, and both replace what the director or playhead has
    // just written. A given or free camera is left as it is.
    if (!s->cam_given && !s->free_cam) {
        if (s->cam_override)
            s->cam_params = s->override_params;
        else if (s->script_cam_hold)
            s->cam_params = s->script_params;
    }
    build_view(s);
}

int tarn_setup_camera_path_done(const tarn_setup *s) {
    // With no setup or no director the answer is done, so a caller that waits for a path does not
    // wait for one that is not playing.
    if (!s || !s->camdir_on) return 1;
    return s->camdir.state == TARN_CAMDIR_PATH && s->camdir.play ? 0 : 1;
}

void tarn_setup_dview_camera(tarn_setup *s, int choice, int *last) {
    if (!s || !s->camdir_on) return;
    const tarn_battle *b = s->battle;
    const tarn_stage_def *def = b ? tarn_content_stage(b->stage) : nullptr;
    int c = def ? def->dview_cameras[0] : 0;
    int extra = def ? def->dview_cameras[1] : 0;
    if (extra < 0) extra = 0;
    // The 21 generic cuts come first and the stage's extra ones after them; a negative extra was
    // raised to 0 so it cannot shorten the generic part.
    int count = 21 + extra;
    if (choice == 0) {
        tarn_camdir_reset_default(&s->camdir);
        if (last) *last = -1;
        return;
    }
    bool side1 = b && (b->human_side & 1) == 1;
    bool special = b && tarn_stage_camera_special(b->stage);
    const uint8_t *path = nullptr;
    bool mirror;
    if (choice >= 1 && choice <= 21) {
        path = cd_cut(s, choice - 1);
        mirror = side1 && special;
    } else if (choice <= count) {
        // Choice 22 is the first stage cut, index c, and choice 23 is c + 1.
        path = cd_stage(s, c + choice - 22);
        mirror = side1;
    } else {
        int previous = last ? *last : -1;
        int r;
        if (previous >= 0 && previous < count && count > 1) {
            // Draws from one fewer number and steps over the previous pick, so the same cut does
            // not come twice running. With a count of 23 and a previous pick of 5, a draw of 4
            // stays 4 and a draw of 5 becomes 6.
            r = cd_rand(s) % (count - 1);
            if (r >= previous) r++;
        } else {
            r = cd_rand(s) % count;
        }
        // Picks 0 to 20 are generic cuts and 21 is the stage's index c, the same cut as choice 22.
        path = r > 20 ? cd_stage(s, c + r - 21) : cd_cut(s, r);
        if (last) *last = r;
        mirror = side1 && special;
    }
    // An index outside its list gives null, and the director then keeps what it was doing.
    if (!path) return;
    int32_t at[3];
    base_point(s, 0, at);
    const int32_t offset[4] = {at[0], at[1], at[2], mirror ? 5 : 1};
    tarn_camdir_path_start(&s->camdir, path, -2048, offset);
}
