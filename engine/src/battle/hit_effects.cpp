// Hit effects, attack records and stage score effects. Every amount of a step is a per-tick rate
// times the step's ticks (the battle passes 2 on even ticks), and angles go through the console's
// quarter-wave sine table, so the sprites match the console's to the unit.
#include "battle/hit_effects.h"

#include <cstring>

#include "script/content.h"
#include "script/content_dir.h"
#include "script/script.h"
#include "game/rand.h"
#include "util/gte_math.h"

namespace {

// Angles are in 4096ths of a turn, so these are the four quarter turns, the next table lies
// halfway between them, and 819 is a fifth of a turn rounded down.
constexpr int32_t angles_axis[4] = {0, 1024, 2048, 3072};
constexpr int32_t angles_diag[4] = {512, 1536, 2560, 3584};
constexpr int32_t angles_fifth[5] = {819, 1638, 2457, 3276, 4095};
// Palette rows for the odd puffs of the orbit effect, indexed by a cell counter that runs 0 to 5,
// so the colour climbs and comes back.
constexpr uint8_t clut_cycle[6] = {8, 9, 10, 11, 10, 9};
// Texture cells of effect 102 as u, v, width and height, one row for each animation cell.
constexpr uint8_t cells7[8][4] = {{24, 72, 24, 24}, {48, 72, 24, 24}, {72, 72, 24, 24}, {0, 88, 24, 24},
                                  {0, 96, 24, 32},  {24, 96, 24, 32}, {72, 96, 16, 32}, {0, 112, 24, 24}};

int32_t isin(int32_t a) {
    int32_t s, c;
    tarn_lib_sincos(a, &s, &c);
    return s;
}
int32_t icos(int32_t a) {
    int32_t s, c;
    tarn_lib_sincos(a, &s, &c);
    return c;
}
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
// Each call advances the caller's random state. The number and order of draws therefore decide
// what everything after them gets, including draws whose result goes unused.
int32_t draw(uint32_t *rng, int32_t mod) { return tarn_rand(rng) % mod; }

// The sparks' and ring's centre x: the anchor's, moved beside it for a companion.
int32_t centre_x(const tarn_fx *fx) {
    // The battle passes side + 1 as the companion value, so side 0 shifts down in x and side 1 up.
    // With an anchor at 1000 and companion 2 the centre is 1256, or 1032 when wide.
    int32_t d = fx->wide ? 32 : 256;
    return fx->companion == 1 ? fx->anchor[0] - d : fx->companion == 2 ? fx->anchor[0] + d : fx->anchor[0];
}

// Shuffles by a single exchange; equal indices leave the set as it was. The indices are draws
// below 4, so the last entry of the five-angle set stays last.
void swap4(int32_t set[4], int a, int b) {
    int32_t t = set[a];
    set[a] = set[b];
    set[b] = t;
}

// Appends without a bounds check, so out must have room for a whole step: up to 16 sprites, when
// eight puffs are drawn twice each. Zeroing the slot clears the trail of the sprites that do not
// set one.
tarn_fx_sprite &emit(tarn_fx_sprite *out, int &n) {
    tarn_fx_sprite &s = out[n++];
    memset(&s, 0, sizeof s);
    return s;
}

void cell(tarn_fx_sprite &s, int u, int v, int w, int h, int palette, int blend, int page) {
    s.u = uint8_t(u);
    s.v = uint8_t(v);
    s.w = uint8_t(w);
    s.h = uint8_t(h);
    s.palette = uint8_t(palette);
    s.blend = uint8_t(blend);
    s.effect_page = uint8_t(page);
}

void spark_sprite(tarn_fx_sprite *out, int &n, int32_t x, int32_t y, int32_t z, int32_t brightness, int32_t size) {
    tarn_fx_sprite &s = emit(out, n);
    s.x = x;
    s.y = y;
    s.z = z;
    s.brightness = brightness;
    s.size = size;
    cell(s, 88, 96, 48, 48, 6, 2, 0);
}

// Sets up a wave of sparks that spark_fade then runs: five evenly spread, or eight with the
// diagonal ones further out. All four shuffle numbers are drawn even for five sparks, which use
// only two, so the random sequence moves on by the same amount before the delays.
void spark_init(tarn_fx *fx, int n, uint32_t *rng) {
    int32_t a = draw(rng, 4), b = draw(rng, 4), c = draw(rng, 4), d = draw(rng, 4);
    if (n == 5) {
        int32_t set[5];
        memcpy(set, angles_fifth, sizeof set);
        swap4(set, a, b);
        for (int i = 0; i < 5; i++) {
            fx->sparks[i].angle = set[i];
            fx->sparks[i].radius = 640;
            fx->sparks[i].delay = draw(rng, 10) + 2;
        }
    } else {
        int32_t axis[4], diag[4];
        memcpy(axis, angles_axis, sizeof axis);
        memcpy(diag, angles_diag, sizeof diag);
        swap4(axis, a, b);
        swap4(diag, c, d);
        for (int i = 0; i < 8; i++) {
            fx->sparks[i].angle = i < 4 ? axis[i] : diag[i - 4];
            fx->sparks[i].radius = i < 4 ? 640 : 800;
            fx->sparks[i].delay = draw(rng, 10);
        }
    }
    for (int i = 0; i < n; i++) {
        fx->sparks[i].brightness = 0;
        fx->sparks[i].fading = 0;
        fx->sparks[i].size = 0;
    }
    fx->appear_timer = 0;
    // shown is one more than the number of visible sparks, so the first spark is out at once and
    // its own delay is not waited for.
    fx->shown = 2;
}

// One more spark becomes visible once the timer passes its delay; at most `most` are shown.
void appear(tarn_fx *fx, int s, int most) {
    // shown - 1 is the index of the next hidden spark. With a delay of 5 and steps of 2 ticks the
    // timer reads 2, 4, 6, so the spark comes out on the third step. The range test on shown keeps
    // that index within the eight sparks.
    fx->appear_timer += s;
    if (fx->shown <= most && fx->shown >= 1 && fx->shown <= 8 && fx->appear_timer > fx->sparks[fx->shown - 1].delay) {
        fx->shown++;
        fx->appear_timer = 0;
    }
}

int visible(const tarn_fx *fx) { return imax(0, imin(fx->shown - 1, 8)); }

// Places the sparks on a circle around the centre, all at the anchor's z. Sine and cosine are
// scaled by 4096, hence the shift by 12: a radius of 640 with a cosine of 2048 gives an offset of
// 320.
void emit_sparks(const tarn_fx *fx, tarn_fx_sprite *out, int &n) {
    int32_t cx = centre_x(fx);
    for (int i = 0; i < visible(fx); i++) {
        const tarn_fx_spark &k = fx->sparks[i];
        int32_t a = k.angle + k.jitter;
        spark_sprite(out, n, cx + ((k.radius * icos(a)) >> 12), fx->anchor[1] + ((k.radius * isin(a)) >> 12),
                     fx->anchor[2], k.brightness, k.size);
    }
}

// Reveals, brightens and then dims a wave of n sparks. At 2 ticks a step, brightness climbs by 16,
// passes 128 on the ninth step and is clamped there, then drops below zero nine steps later.
void spark_fade(tarn_fx *fx, int n, int s) {
    appear(fx, s, n);
    for (int i = 0; i < visible(fx); i++) {
        tarn_fx_spark &k = fx->sparks[i];
        if (!k.fading) {
            k.size += 4 * s;
            k.brightness += 8 * s;
            if (k.brightness > 128) {
                k.brightness = 128;
                k.fading = 1;
            }
        } else {
            k.size -= 4 * s;
            k.brightness -= 8 * s;
            if (k.brightness < 0) {
                k.brightness = 0;
                // Sparks come out in index order and share the same rates, so when the last one
                // has faded the others are dark too and the effect can end.
                if (i == n - 1) fx->kind = 0;
            }
        }
    }
}

// The opening stage of kinds 7 and 8: sparks start bright, are pulled inward and fade. At 2 ticks
// a step a spark loses 6 a step, so 128 runs out on its 22nd step.
void burst_stage0(tarn_fx *fx, int s, int pull, int shrink) {
    for (int i = 0; i < visible(fx); i++) {
        tarn_fx_spark &k = fx->sparks[i];
        k.radius = imax(0, k.radius - pull * s);
        k.brightness -= 3 * s;
        if (k.brightness < 0) {
            k.brightness = 0;
            // The next stage takes a zero timer as the signal to initialise itself, so it must be
            // cleared before the stage changes. Spark 7 is the last to appear, and it starts at
            // 128, so finding it at zero means the whole burst is over.
            fx->stage_timer[0] = 0;
            if (fx->sparks[7].brightness == 0) fx->stage = 1;
        }
        k.size = imax(0, k.size - shrink * s);
    }
    // Runs after the loop, so a newly revealed spark is drawn once at its starting radius and
    // brightness before it begins to move.
    appear(fx, s, 8);
}

// The orbit follows the head position when head_flag is set; otherwise it uses a point 696 units
// along y from the anchor.
void orbit_centre(const tarn_fx *fx, int32_t c[3]) {
    if (fx->head_flag) {
        memcpy(c, fx->head, sizeof fx->head);
    } else {
        c[0] = fx->anchor[0];
        c[1] = fx->anchor[1] + 696;
        c[2] = fx->anchor[2];
    }
}

// Sets up the sparks that kinds 6, 7 and 8 open with: four diagonal ones for kind 6, eight in two
// rings for the others. They start at full brightness, unlike those from spark_init, because their
// stage only dims them.
void start_sparks(tarn_fx *fx, int kind, uint32_t *rng) {
    int32_t r1 = draw(rng, 4), r2 = draw(rng, 4), r3 = draw(rng, 4), r4 = draw(rng, 4);
    int32_t first[4], second[4];
    memcpy(first, kind == 6 ? angles_diag : angles_axis, sizeof first);
    memcpy(second, angles_diag, sizeof second);
    swap4(first, r1, r2);
    swap4(second, r3, r4);
    int count = kind == 6 ? 4 : 8;
    for (int i = 0; i < count; i++) {
        tarn_fx_spark &k = fx->sparks[i];
        k.brightness = 128;
        k.size = kind == 8 ? 160 : 128;
        // Turns a random value into a small angle offset: 0 gives 128, about 11 degrees, and 16384
        // gives none.
        k.jitter = (16384 - tarn_rand(rng)) >> 7;
        k.delay = draw(rng, 10);
        if (kind == 6)
            k.radius = 840;
        else if (kind == 7)
            k.radius = i < 4 ? 840 : 1160;
        else
            k.radius = i < 4 ? 1160 : 1320;
        k.angle = i < 4 ? first[i] : second[i - 4];
    }
}

// Steps the eight circling puffs of kind 1 and emits them. Even puffs alternate two cells and
// carry a trail; odd puffs keep one cell, cycle palettes and pulse in size.
int frame_orbit(tarn_fx *fx, int s, tarn_fx_sprite *out) {
    fx->pending_sound = 0;
    // The cue goes out on the first step and then, at 2 ticks a step, on every ninth: 16 takes
    // eight steps to count down. The battle sends and clears pending_sound on the live effect; one
    // raised on the look-ahead copy goes away with that copy.
    if (fx->sound_countdown < 1) {
        fx->pending_sound = 0x0E;
        fx->sound_countdown = 16;
    } else {
        fx->sound_countdown -= s ? s : 2;
    }
    int32_t c[3];
    orbit_centre(fx, c);
    int n = 0;
    for (int k = 0; k < 8; k++) {
        tarn_fx_puff &p = fx->puffs[k];
        // Kept before the move, because the trail is the difference between the old and new
        // positions.
        int32_t old[3] = {p.x, p.y, p.z};
        p.age += s;
        p.sub += s;
        p.angle += 22 * s;
        if (p.angle > 4096) p.angle -= 4096;
        p.radius += 4 * s;
        if (!(k & 1)) {
            p.size += 2 * s;
            p.cell = (p.age / 8) % 2;
        } else {
            // Odd puffs grow during one 26-tick span and shrink at half that rate during the next.
            p.size += (p.age / 26) & 1 ? -2 * s : 4 * s;
            if (p.sub >= 11) {
                p.sub = 0;
                p.cell = p.cell >= 5 ? 0 : p.cell + 1;
            }
        }
        if (p.age > 80) {
            p.blend = 2;
            p.brightness = imax(0, p.brightness - 4 * s);
        }
        p.x = c[0] + ((p.radius * isin(p.angle)) >> 12);
        p.y = c[1];
        p.z = c[2] - ((p.radius * icos(p.angle)) >> 12);
        // The trail points from the new position back to the old one. The indexing from p.x relies
        // on y and z following x directly in the puff.
        int16_t trail[3] = {0, 0, 0};
        if (!(k & 1))
            for (int i = 0; i < 3; i++) trail[i] = int16_t(old[i] - (&p.x)[i]);
        int u = k & 1 ? 72 : p.cell * 16 + 40;
        int palette = k & 1 ? clut_cycle[p.cell % 6] : 6;
        // From age 25 each puff is drawn a second time in the same place with palette 13 and blend
        // 3.
        for (int pass = 0; pass < (p.age >= 25 ? 2 : 1); pass++) {
            tarn_fx_sprite &sp = emit(out, n);
            sp.x = p.x;
            sp.y = p.y;
            sp.z = p.z;
            sp.brightness = p.brightness;
            sp.size = p.size;
            memcpy(sp.trail, trail, sizeof trail);
            if (pass == 0)
                cell(sp, u, 56, 16, 16, palette, p.blend, 1);
            else
                cell(sp, u, 56, 16, 16, 13, 3, 1);
        }
    }
    // The eight puffs age and fade in step, so the last one stands for them all.
    if (fx->puffs[7].brightness == 0) fx->kind = 0;
    return n;
}

// Steps kinds 2 and 102, a stream of puffs that appear one after another. The live ones are the
// range from first_live up to puffs_shown, and both ends only move forward.
int frame_puffs(tarn_fx *fx, int s, tarn_fx_sprite *out) {
    int n = 0;
    int last = imin(fx->puffs_shown, 8);
    for (int k = imax(fx->first_live, 0); k < last; k++) {
        tarn_fx_puff &p = fx->puffs[k];
        p.age += s;
        p.sub += s;
        // sub is cleared only when the cell wraps. At 2 ticks a step, cell 0 holds while sub reads
        // 2 to 8, then the cells advance one per step until they wrap and the hold begins again.
        if (p.sub > 8) {
            p.cell++;
            if (p.cell >= 8) {
                p.cell = 0;
                p.sub = 0;
            }
        }
        p.size += fx->kind == 102 ? 4 * s : 2 * s;
        // Even and odd puffs spiral in opposite directions from the same starting angle, since
        // 4096 and 0 are the same point on the circle.
        if (!(k & 1)) {
            p.angle -= 100 * s;
            if (p.angle < 0) p.angle += 4096;
        } else {
            p.angle += 100 * s;
            if (p.angle > 4096) p.angle -= 4096;
        }
        p.radius += 16 * s;
        if (p.age > 30) {
            p.blend = 2;
            p.brightness -= 8 * s;
        }
        if (p.brightness < 0) {
            p.brightness = 0;
            // Puffs appear and fade in index order, so everything up to this one is finished. This
            // puff is still emitted in this step, at brightness 0, and skipped from the next.
            fx->first_live = p.index + 1;
        }
        p.x = fx->anchor[0] + ((p.radius * isin(p.angle)) >> 12);
        // x and z are rebuilt around the anchor each step and so follow the dancer, while y only
        // adds up from the 0 set at the start and ignores the anchor's height.
        p.y += 32 * s;
        p.z = fx->anchor[2] - ((p.radius * icos(p.angle)) >> 12);
        const uint8_t *c = fx->kind == 102 ? cells7[((p.cell % 8) + 8) % 8] : nullptr;
        for (int pass = 0; pass < (p.age >= 25 ? 2 : 1); pass++) {
            tarn_fx_sprite &sp = emit(out, n);
            sp.x = p.x;
            sp.y = p.y;
            sp.z = p.z;
            sp.brightness = pass == 0 ? p.brightness : p.index / 2;
            sp.size = p.size;
            int row = pass == 0 ? fx->palette : 13, blend = pass == 0 ? p.blend : 3;
            if (c)
                cell(sp, c[0], c[1], c[2], c[3], row, blend, 1);
            else
                cell(sp, 96, 64, 32, 24, row, blend, 1);
        }
    }
    if (fx->first_live >= 8) fx->kind = 0;
    // Updated after the loop, so the first steps emit nothing. One more puff joins every 6 ticks,
    // and from 54 on, where the division would give 9, the count is held at 8.
    fx->age += s;
    fx->puffs_shown = fx->age < 54 ? fx->age / 6 : 8;
    return n;
}

}  // namespace

// Restarts the record for a new effect, replacing one still running. Any kind other than 1 to 8 or
// 102 switches the effect off, and a null position keeps the previous anchor.
void tarn_fx_start(tarn_fx *fx, int kind, const int32_t position[3], int32_t scale, int companion, int wide,
                   uint32_t *rng) {
    if (!fx) return;
    if (!((kind >= 1 && kind <= 8) || kind == 102)) {
        fx->kind = 0;
        return;
    }
    fx->kind = kind;
    if (position) memcpy(fx->anchor, position, sizeof fx->anchor);
    fx->companion = companion;
    fx->wide = uint8_t(wide != 0);
    fx->scale = scale;
    fx->pending_sound = 0;
    fx->sound_countdown = 0;
    if (kind == 1) {
        int32_t c[3];
        orbit_centre(fx, c);
        for (int k = 0; k < 8; k++) {
            tarn_fx_puff &p = fx->puffs[k];
            // The puffs start at the orbit's centre, an eighth of a turn (512) apart, with even
            // and odd ones differing in size.
            p = tarn_fx_puff{c[0], c[1], c[2], 128, 200, 0, 0, k, k & 1 ? 40 : 20, 0, 0, 512 * k};
        }
        return;
    }
    if (kind == 2 || kind == 102) {
        fx->palette = kind == 2 ? 0 : 7;
        for (int k = 0; k < 8; k++) {
            // x and z are left alone because frame_puffs computes both before it emits a puff.
            tarn_fx_puff &p = fx->puffs[k];
            p.y = 0;
            p.brightness = 128;
            p.radius = 0;
            p.age = 0;
            p.sub = 0;
            p.index = k;
            p.size = 40;
            p.blend = 0;
            // A random first cell keeps the puffs' animations from running in unison.
            p.cell = draw(rng, 8);
            p.angle = k & 1 ? 0 : 4096;
        }
        fx->first_live = fx->puffs_shown = fx->age = 0;
        return;
    }
    if (kind == 3) {
        // Kind 3 has no ring; red serves as its sprite's brightness.
        fx->red = 255;
        fx->flash_size = 20;
        return;
    }
    int32_t base = 300;
    if (kind == 4) {
        fx->sub_counter = 0;
    } else if (kind == 5) {
        spark_init(fx, 5, rng);
        base = 400;
    } else {
        base = kind == 6 ? 500 : 600;
        start_sparks(fx, kind, rng);
    }
    fx->red = fx->green = fx->blue = 0;
    // The ring's radius is fixed here and not changed by later steps. Kind 4 at a scale of 132
    // gets 300 x 132 = 39600.
    fx->radius = base * scale;
    fx->phase = 0;
    fx->appear_timer = 0;
    fx->stage = 0;
    fx->shown = 2;
}

// Advances the effect by s ticks and returns the number of sprites written. It changes nothing
// beyond fx, rng and out, which lets the battle step a copy ahead with a copied random state and
// leave the live effect untouched. The step that ends an effect may still return sprites.
int tarn_fx_frame(tarn_fx *fx, int s, uint32_t *rng, tarn_fx_sprite *out) {
    if (!fx || !out) return 0;
    int n = 0;
    switch (fx->kind) {
    case 1:
        return frame_orbit(fx, s, out);
    case 2:
    case 102:
        return frame_puffs(fx, s, out);
    case 3: {
        // At 2 ticks a step red falls by 32, so 255 drops below zero on the eighth step and the
        // flash ends there.
        fx->flash_size += 50 * s;
        fx->red -= 16 * s;
        if (fx->red < 0) {
            fx->red = 0;
            fx->kind = 0;
        }
        tarn_fx_sprite &sp = emit(out, n);
        memcpy(&sp.x, fx->anchor, sizeof fx->anchor);
        sp.brightness = fx->red;
        sp.size = fx->flash_size;
        cell(sp, 0, 72, 16, 16, 12, 2, 1);
        return n;
    }
    // Kind 4 is a ring alone, so it returns no sprites. At 2 ticks a step red reaches full in four
    // steps and takes 32 more to run out, which ends the effect.
    case 4:
        if (!fx->phase) {
            fx->red += 32 * s;
            fx->green = imin(16, fx->green + 2 * s);
            if (fx->red >= 256) {
                fx->red = 255;
                fx->phase = 1;
            }
        } else {
            fx->sub_counter += s;
            if (fx->sub_counter > 4) {
                fx->sub_counter = 0;
                fx->green = imax(0, fx->green - s);
            }
            fx->red -= 4 * s;
            if (fx->red < 0) {
                fx->red = 0;
                fx->phase = 0;
                fx->kind = 0;
            }
        }
        return 0;
    case 5:
        if (!fx->phase) {
            fx->red = imin(255, fx->red + 24 * s);
            fx->blue += 24 * s;
            if (fx->blue >= 256) {
                fx->blue = 255;
                fx->phase = 1;
            }
        } else {
            fx->red = imax(0, fx->red - 4 * s);
            fx->blue -= 4 * s;
            if (fx->blue < 0) {
                fx->blue = 0;
                // Going back to phase 0 lets the ring brighten again if sparks are still running;
                // this kind ends only in spark_fade, with its fifth spark.
                fx->phase = 0;
            }
        }
        spark_fade(fx, 5, s);
        emit_sparks(fx, out, n);
        return n;
    case 6:
        if (!fx->phase) {
            fx->green = imin(64, fx->green + 6 * s);
            fx->blue += 24 * s;
            if (fx->blue >= 256) {
                fx->blue = 255;
                fx->phase = 1;
            }
        } else {
            fx->green = imax(0, fx->green - s);
            fx->blue -= 3 * s;
            if (fx->blue < 0) {
                fx->blue = 0;
                // Here the ring's blue decides the end, whatever state the sparks are in.
                fx->kind = 0;
            }
        }
        for (int i = 0; i < visible(fx); i++) {
            tarn_fx_spark &k = fx->sparks[i];
            k.radius = imax(0, k.radius - 24 * s);
            k.brightness = imax(0, k.brightness - 3 * s);
            k.size = imax(0, k.size - 4 * s);
        }
        // Only four sparks are set up for this kind, so no more than four may be revealed.
        appear(fx, s, 4);
        emit_sparks(fx, out, n);
        return n;
    case 7:
        if (!fx->phase) {
            fx->green += 16 * s;
            if (fx->green >= 256) {
                fx->green = 255;
                fx->phase = 1;
            }
        } else {
            fx->green = imax(0, fx->green - 3 * s);
        }
        if (fx->stage == 0) burst_stage0(fx, s, 40, 3);
        // A separate test rather than an else, so the second wave begins in the same step in which
        // the burst finishes. The zero timer makes spark_init run once, as the timer is advanced
        // straight after.
        if (fx->stage == 1) {
            if (fx->stage_timer[0] == 0) spark_init(fx, 5, rng);
            spark_fade(fx, 5, s);
            fx->stage_timer[0] += s;
        }
        emit_sparks(fx, out, n);
        return n;
    // Three stages in turn: the inward burst, a single flash at the centre, then a wave of eight
    // sparks whose end ends the effect. The ring's colour runs alongside and has no say in when
    // the stages change.
    case 8: {
        if (!fx->phase) {
            fx->red = imin(255, fx->red + 16 * s);
            fx->green += 16 * s;
            if (fx->green >= 256) {
                fx->green = 255;
                fx->phase = 1;
            }
        } else {
            fx->red = imax(0, fx->red - 6 * s);
            fx->green = imax(0, fx->green - 6 * s);
        }
        if (fx->stage == 0) burst_stage0(fx, s, 48, 4);
        if (fx->stage == 1) {
            // f holds the flash's brightness, its size and whether it is shrinking. At 2 ticks a
            // step it grows for nine steps to a size of 576, then takes nine more to return to 0.
            // It is cleared on entry because tarn_fx_start does not reset it.
            int32_t *f = fx->centre_flash;
            if (fx->stage_timer[0] == 0) f[0] = f[1] = f[2] = 0;
            if (!f[2]) {
                f[0] += 8 * s;
                if (f[0] > 128) {
                    f[0] = 128;
                    f[2] = 1;
                }
                f[1] += 32 * s;
            } else {
                f[1] -= 32 * s;
                f[0] -= 8 * s;
                if (f[0] < 0) {
                    f[0] = 0;
                    fx->stage_timer[1] = 0;
                    fx->stage = 2;
                }
            }
            fx->stage_timer[0] += s;
            spark_sprite(out, n, centre_x(fx), fx->anchor[1], fx->anchor[2], f[0], f[1]);
        }
        if (fx->stage == 2) {
            if (fx->stage_timer[1] == 0) spark_init(fx, 8, rng);
            spark_fade(fx, 8, s);
            fx->stage_timer[1] += s;
        }
        // The burst's sparks are spent during the flash and are left out. If the flash ends in
        // this step, stage is already 2 and the new wave's first spark is drawn at once.
        if (fx->stage != 1) emit_sparks(fx, out, n);
        return n;
    }
    default:
        return 0;
    }
}

// Only kinds 4 to 8 have a ring, so it disappears in the step that sets kind to 0. The battle
// reads the result as seven consecutive 32-bit values and compares it bytewise, so the layout of
// tarn_fx_ring matters to it.
int tarn_fx_ring_get(const tarn_fx *fx, tarn_fx_ring *out) {
    if (!fx || !out || fx->kind < 4 || fx->kind > 8) return 0;
    *out = tarn_fx_ring{centre_x(fx), fx->anchor[1], fx->anchor[2], fx->radius, fx->red, fx->green, fx->blue};
    return 1;
}

int tarn_fx_active(const tarn_fx *fx) { return fx && fx->kind != 0; }

// Clears the record first, so a dancer with no definition or no attack effect keeps active at 0
// and tarn_attack_active reports it as idle.
void tarn_attack_init(tarn_attack *attack, int dancer, int side) {
    if (!attack) return;
    memset(attack, 0, sizeof *attack);
    attack->effect.character = dancer;
    attack->effect.side = side;
    const tarn_character_def *c = tarn_content_character_id(dancer);
    if (c && c->code[0] && c->attack_effect[0] && tarn_effect_make(&attack->effect, c->attack_effect, c->code)) {
        // The effect's state is copied for the look-ahead every frame; the garbage of those copies
        // grows the runtime's heap for a while before its collector catches up. A quarter of the
        // heap taken ahead here keeps that growth off the frames.
        if (tarn_script *rt = tarn_content_runtime()) tarn_script_reserve(rt, rt->pool.held / 4);
    }
}

int tarn_attack_active(const tarn_attack *attack) {
    if (!attack || attack->effect.active != 1) return 0;
    return tarn_effect_active(&attack->effect);
}

int tarn_attack_event(tarn_attack *attack, const tarn_attack_art *art, int32_t a, int32_t b, const int32_t own[3],
                      const int32_t other[3], int32_t other_scale, int small, const tarn_effect_body *body,
                      const tarn_effect_body *target, uint32_t *rng) {
    if (!attack) return -1;
    return tarn_effect_event(&attack->effect, art, a, b, own, other, other_scale, small, body, target, rng);
}

void tarn_attack_hand_command(tarn_attack *attack, const tarn_attack_art *art, int32_t command,
                              const tarn_effect_body *body, uint32_t *rng) {
    if (attack) tarn_effect_hand(&attack->effect, art, command, body, rng);
}

// The per-frame outputs are cleared even when no ticks pass, so a frame without a step does not
// present the previous frame's cues and voices again.
void tarn_attack_frame(tarn_attack *attack, int32_t ticks, uint32_t *rng, int wide, const tarn_effect_body *body,
                       const tarn_effect_body *target) {
    if (!attack) return;
    attack->effect.cue_count = 0;
    attack->effect.voice_count = 0;
    attack->reach = 0;
    attack->drift_hold = 0;
    if (ticks >= 1) tarn_effect_frame(&attack->effect, ticks, rng, wide, body, target);
}

int tarn_attack_draw(tarn_attack *attack, const tarn_attack_art *art, tarn_attack_project_fn project,
                     tarn_attack_project_fn project_view, void *user, tarn_attack_quad *out, int capacity) {
    if (!attack || !art || !project) return 0;
    return tarn_effect_draw(&attack->effect, project, project_view, user, out, capacity);
}

// Lower bounds are inclusive: 14999 is tier 0, 15000 is tier 1 and 45000 is tier 2.
int tarn_stage_tier(int32_t score) { return score < 15000 ? 0 : score < 45000 ? 1 : 2; }

void tarn_stage_fx_init(tarn_stage_fx *fx, int song) {
    (void)song;
    if (!fx) return;
    memset(fx, 0, sizeof *fx);
    // No stage is loaded yet; -1 makes the first tick or clear for a real stage run setup.
    fx->stage = -1;
}

namespace {

// Loads a stage's colour parameters once. A change of stage wipes the record, so the level starts
// again from 0.
void setup(tarn_stage_fx *fx, int stage) {
    if (fx->stage == stage) return;
    memset(fx, 0, sizeof *fx);
    // Recorded before the lookups, so a stage without these modules is not searched for again on
    // each call.
    fx->stage = stage;
    const char *code = tarn_stage_code(stage);
    if (!code || !code[0]) return;
    int count = 0;
    const uint16_t *t = tarn_stage_has_module(code, 1) ? tarn_content_table16(code, "clear_colours", &count) : nullptr;
    if (t && count >= 6) {
        // Each colour is stored as two 16-bit halves, low half first: 0x3456 then 0x0012 gives
        // 0x00123456.
        for (int k = 0; k < 3; k++) fx->colours[k] = uint32_t(t[2 * k]) | uint32_t(t[2 * k + 1]) << 16;
        fx->step = tarn_stage_module_param(code, 1, "step", 16);
        int32_t caps[2] = {4096, 8192};
        tarn_stage_module_params(code, 1, "cap", caps, 2);
        fx->caps[0] = uint32_t(caps[0]);
        fx->caps[1] = uint32_t(caps[1]);
        fx->has_clear = 1;
    }
    if (tarn_stage_has_module(code, 2)) {
        fx->tier = tarn_stage_module_param(code, 2, "tier", 2);
        fx->tier_colour = tarn_stage_module_param(code, 2, "colour", 0);
        fx->has_tier = 1;
    }
}

// Stored colours have red in bits 16 to 23, green in 8 to 15 and blue in the low byte.
uint32_t channel(uint32_t colour, int k) { return (colour >> (16 - 8 * k)) & 0xff; }

}  // namespace

void tarn_stage_fx_tick(tarn_stage_fx *fx, int stage, int tier) {
    if (!fx) return;
    setup(fx, stage);
    // Below tier 1 the level is held, not lowered.
    if (!fx->has_clear || tier < 1) return;
    uint32_t cap = tier == 1 ? fx->caps[0] : fx->caps[1];
    uint32_t next = fx->level + uint32_t(fx->step);
    // With a step of 16 and a cap of 4096 the level arrives after 256 ticks. A fall from tier 2 to
    // tier 1 pulls a level above the first cap straight down to it.
    fx->level = next < cap ? next : cap;
}

uint32_t tarn_stage_fx_clear(tarn_stage_fx *fx, int stage, int tier) {
    if (!fx) return 0;
    setup(fx, stage);
    // A stage without clear colours shows its single tier colour, unblended, once the tier is
    // reached, and 0 before that.
    if (!fx->has_clear) return fx->has_tier && tier >= fx->tier ? uint32_t(fx->tier_colour) : 0;
    // The level moves the colour from the first to the second as it nears c1, then on to the third
    // by c2. The shift by 12 divides by 4096, so the weights add up to one when c1 and c2 - c1 are
    // both 4096. A channel going from 40 to 200 at level 1024 gives (40 x 3072 + 200 x 1024) /
    // 4096 = 80.
    uint32_t L = fx->level, c1 = fx->caps[0], c2 = fx->caps[1], out = 0;
    for (int k = 0; k < 3; k++) {  // k = 0 red, 1 green, 2 blue
        uint32_t v;
        if (L <= c1)
            v = (channel(fx->colours[0], k) * (c1 - L) + channel(fx->colours[1], k) * L) >> 12;
        else
            v = (channel(fx->colours[1], k) * (c2 - L) + channel(fx->colours[2], k) * (L - c1)) >> 12;
        // The result puts red in the low byte, the reverse of the order in the stored colours.
        out |= (v & 0xff) << (8 * k);
    }
    return out;
}
