// The frame trace. A line is built in a fixed buffer and written and flushed at once, so a run
// that dies leaves whole lines behind; nothing is allocated per turn.
#include "devtools/frame_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "round/battle_pose.h"
#include "battle/hit_effects.h"
#include "scene/scene.h"
#include "gfx/gfx.h"
#include "platform/frame_clock.h"
#include "util/core.h"

int g_trace_held = 0;
tarn_setup *g_trace_setup = nullptr;
int g_trace_draw = 0;
tarn_gfx *g_trace_r = nullptr;
int32_t g_trace_fb[2] = {0, 0};

namespace {

int trace_on = -1;  // -1 not yet looked up, 0 off, 1 writing
FILE *trace_file = nullptr;

// used counts the characters in text without the terminator. It stays at 4095 or below, which
// leaves the last byte for the terminator.
struct line {
    char text[4096];
    size_t used = 0;
};

void put(line &l, const char *fmt, ...) TARN_PRINTF(2, 3);
// Appends one formatted piece at the end of the line. A full line or a formatting error leaves
// used as it was, so callers need no check between pieces.
void put(line &l, const char *fmt, ...) {
    if (l.used >= sizeof l.text - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(l.text + l.used, sizeof l.text - l.used, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the piece wanted, not what fitted. With 4090 used, a
    // 10-character piece gives 4100 although 5 characters were written, so used is pulled back to
    // 4095, where the terminator stands.
    l.used += size_t(n);
    if (l.used > sizeof l.text - 1) l.used = sizeof l.text - 1;
}

bool open_trace() {
    if (trace_on >= 0) return trace_on == 1;
    // Set before the lookup, so a missing variable or a file that cannot be created is settled
    // once and not tried again on each turn.
    trace_on = 0;
    const char *path = getenv("TARN_TRACE");
    if (!path || !*path) return false;
    trace_file = fopen(path, "w");
    if (!trace_file) {
        tarn_log_at(TARN_LOG_WARN, "trace: cannot create %s\n", path);
        return false;
    }
    tarn_log_at(1, "trace: %s\n", path);
    trace_on = 1;
    return true;
}

void battle_fields(line &l, const tarn_battle *b) {
    put(l, "\tstage=%d\tladder=%d/%d\tphase=%d\ttick=%u\tbeat=%d\tintro=%d,%d\thud=%d\tfin=%d\tresult=%d\tfree=%d",
        b->stage, b->ladder.order, b->ladder.round, b->phase, b->beat.tick, b->ctx.beat_index,
        b->intro_state[0] & 0xff, b->intro_state[1] & 0xff, tarn_battle_hud_on(b), b->finale_state, b->result,
        b->free_play);
    // The mask keeps the side a valid index into the two scores.
    int human = b->human_side & 1;
    put(l, "\tscore=%d,%d\ttier=%d\trng=%08x", b->ctx.score[0], b->ctx.score[1], tarn_stage_tier(b->ctx.score[human]),
        b->ctx.random_state);
    for (int p = 0; p < 2; p++) {
        const tarn_dancer_anim &d = b->dancers[p];
        const tarn_placement &pl = d.place;
        // t is the ticks since the clip began over the clip's length. The subtraction is signed,
        // so a clip that starts at a later tick shows a negative time.
        put(l, "\tp%d=anim:%d,clip:%d,t:%d/%u,fin:%d,loop:%d,pos:%d/%d/%d,xf:%d/%d/%d,bl:%d/%d", p, d.clip_id,
            d.clip_index, int32_t(b->beat.tick) - d.start, uint32_t(d.length), d.ended, d.loop, pl.pos[0], pl.pos[1],
            pl.pos[2], pl.offset[0], pl.offset[1], pl.offset[2], d.weight, d.weight_cap);
    }
}

// b may be null, which leaves out the home points. A head or root point that cannot be had is left
// out too, not printed as zeros, so a reader must go by field name and not by column.
void staged_fields(line &l, tarn_setup *s, const tarn_battle *b) {
    const tarn_scene *scene = s->scene;
    const tarn_camera_params &c = s->cam_params;
    put(l, "\tcam=%.0f/%.0f/%.0f>%.0f/%.0f/%.0f", c.eye[0], c.eye[1], c.eye[2], c.target[0], c.target[1], c.target[2]);
    for (int side = 0; side < 2; side++) {
        int32_t x = 0, y = 0, z = 0;
        if (tarn_setup_head_point(s, side, &x, &y, &z)) put(l, "\thead%d=%d/%d/%d", side, x, y, z);
    }
    for (int side = 0; side < 2; side++) {
        if (b) {
            const int32_t *home = b->dancers[side].place.base;
            put(l, "\thome%d=%d/%d/%d", side, home[0], home[1], home[2]);
        }
        float root[3];
        // The dancer count and the hidden flag are tested first, so the node is asked for just
        // when the scene has that dancer on show.
        if (scene && side < scene->dancer_count && !scene->dancer_hidden[side] &&
            tarn_scene_node_point(scene, side, 0, root, 0, 0, 0))
            put(l, "\troot%d=%.1f/%.1f/%.1f", side, root[0], root[1], root[2]);
    }
}

void draw_fields(line &l) {
    put(l, "\tfb=%dx%d", g_trace_fb[0], g_trace_fb[1]);
    for (int group = 4; group <= 5; group++) {
        tarn_gfx_bounds box{};
        // A group without a measured box gets no field.
        if (g_trace_r && tarn_gfx_measured(g_trace_r, group, &box))
            put(l, "\tbox%d=%.1f/%.1f/%.1f/%.1f/%.1f/%.1f", group, box.min_x, box.min_y, box.max_x, box.max_y,
                box.sum_x, box.sum_y);
    }
}

}  // namespace

void trace_loop(int loop, int frames, const char *screen, const tarn_battle *battle, double music) {
    if (!open_trace()) return;
    line l;
    put(l, "loop=%d\tus=%llu\tframes=%d\theld=%d\tscreen=%s\tmusic=%.3f", loop,
        (unsigned long long)tarn_platform_micros(), frames, g_trace_held, screen ? screen : "", music);
    if (battle) battle_fields(l, battle);
    if (g_trace_setup) staged_fields(l, g_trace_setup, battle);
    if (g_trace_draw) draw_fields(l);
    put(l, "\n");
    // Written by length, straight from the buffer; the flush then hands the line to the system
    // before the turn goes on.
    fwrite(l.text, 1, l.used, trace_file);
    fflush(trace_file);
}

void trace_loop_close(void) {
    if (trace_file) fclose(trace_file);
    trace_file = nullptr;
    // Back to "not yet looked up", so that the next trace_loop opens the file anew and, with mode
    // "w", empties it.
    trace_on = -1;
}
