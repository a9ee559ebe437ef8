// Duriv Ivod's state machine: the menu step the console ran once every two ticks, the routine
// player that chains the slots' moves, the fixed shots and the orbit camera. Moves come from the
// content's view table, whose length is the content's: a slot may hold an index past it (a
// preset base value near the end, a shorter table of a mod), and such a move plays the idle clip.
#include "round/dview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "battle/battle.h"
#include "round/battle_camera.h"
#include "battle/battle_clips.h"
#include "ui/button_glyphs.h"
#include "scene/camera.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "format/texture.h"
#include "game/rand.h"
#include "script/content.h"
#include "script/pages.h"
#include "script/stages.h"
#include "util/gte_math.h"

// Helpers of this file used before their definitions.
static void tarn_dview_fill(tarn_dview *dview, int preset);

namespace {

constexpr tarn_dview_shot OWN_SHOT[9] = {
    {0, -96, 3800, 0},    {-512, -128, 3400, 0}, {512, -128, 3400, 0}, {1024, -64, 3400, 0}, {2048, -128, 3800, 0},
    {256, -768, 4400, 0}, {-256, 48, 4200, 0},   {128, -64, 2200, 0},  {0, -160, 4000, 3},
};

constexpr uint32_t UP = 0x10, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80;
constexpr uint32_t TRIANGLE = 0x4, START = 0x8, CROSS = 0x100;
constexpr int32_t NEAR = 2000, FAR = 6000, PITCH_LIMIT = 896;

const tarn_content_frontend &view_table() { return tarn_content_get()->frontend; }

// An integer from the environment, when the variable is set and not empty.
bool env_int(const char *name, int *out) {
    const char *v = getenv(name);
    if (!v || !*v) return false;
    *out = atoi(v);
    return true;
}

int32_t random_of(tarn_battle *b, tarn_setup *s) {
    if (b) return tarn_rand(&b->ctx.random_state);
    return s ? tarn_rand(&s->fallback_rng) : 0;
}

// The last camera choice: the random one.
int camera_limit(const tarn_dview *d) { return d->own_shots ? 10 : d->stage_cameras + 22; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A fixed shot other than the one in use.
int other_shot(tarn_dview *d, tarn_battle *b, tarn_setup *s) {
    int r = int(unsigned(random_of(b, s)) % 8u);
    return r >= d->fixed_shot ? r + 1 : r;
}

// Picks the shot of a camera choice made with Duriv Ivod's own shots: 0 the round's own camera.
void choose_own(tarn_dview *d, tarn_battle *b, tarn_setup *s) {
    d->shot_age = 0;
    if (d->camera > 9)
        d->fixed_shot = int(unsigned(random_of(b, s)) % 9u);
    else if (d->camera >= 1)
        d->fixed_shot = d->camera - 1;
    else
        tarn_setup_reset_camera(s);
}

void raise_value(tarn_dview *d, int dir) {
    int row = d->cursor;
    if (row >= 0 && row < TARN_DVIEW_SLOTS) {
        int v = d->steps[row];
        if (dir > 0)
            v = v >= TARN_DVIEW_MOVES - 1 ? -1 : v + 1;
        else
            v = v <= -1 ? TARN_DVIEW_MOVES - 1 : v - 1 > TARN_DVIEW_MOVES - 1 ? TARN_DVIEW_MOVES - 1 : v - 1;
        d->steps[row] = int16_t(v);
    } else if (row == TARN_DVIEW_ROW_PRESET) {
        int p = d->preset + dir;
        d->preset = p > 64 ? 0 : p < 0 ? 64 : p;
        tarn_dview_fill(d, d->preset);
    } else if (row == TARN_DVIEW_ROW_SPEED) {
        int s = d->speed;
        if (dir > 0)
            d->speed = s >= 3 && s <= 59 ? s + 1 : 4;
        else
            d->speed = s >= 5 && s <= 61 ? s - 1 : 60;
    } else if (row == TARN_DVIEW_ROW_CAMERA) {
        int limit = camera_limit(d), c = d->camera;
        if (dir > 0)
            d->camera = c >= limit ? 0 : c + 1;
        else
            d->camera = c <= 0 ? limit : c - 1;
        d->shot = -1;
    }
}

// The held counts and the keys that act this step: new presses, and held keys past the repeat
// delay.
uint32_t directions(tarn_dview *d, uint32_t buttons, uint32_t fresh) {
    constexpr uint32_t keys[4] = {UP, DOWN, LEFT, RIGHT};
    uint32_t acting = fresh & (UP | DOWN | LEFT | RIGHT);
    for (int i = 0; i < 4; i++) {
        uint8_t &n = d->held[i];
        if (!(buttons & keys[i])) {
            n = 0;
            continue;
        }
        if (n < 126) n = uint8_t(n + 2);
        if (n > 20) acting |= keys[i];
    }
    return acting;
}

void free_camera_step(tarn_dview *d, uint32_t buttons, uint32_t fresh, tarn_setup *s) {
    if (fresh & TRIANGLE) d->menu = uint8_t(!d->menu);
    if (d->menu && (fresh & CROSS)) {
        d->free = 0;
        if (d->camera == 0) tarn_setup_dview_camera(s, 0, &d->shot);
    }
    int yaw = ((buttons & RIGHT) ? 24 : 0) - ((buttons & LEFT) ? 24 : 0);
    int pitch = ((buttons & DOWN) ? 16 : 0) - ((buttons & UP) ? 16 : 0);
    int zoom = ((buttons & TARN_DVIEW_ZOOM_OUT) ? 128 : 0) - ((buttons & TARN_DVIEW_ZOOM_IN) ? 128 : 0);
    d->yaw = int16_t((d->yaw + yaw) & 0xffff);
    d->pitch = int16_t(clamp(d->pitch + pitch, -PITCH_LIMIT, PITCH_LIMIT));
    d->distance = clamp(d->distance + zoom, NEAR, FAR);
}

void menu_rows_step(tarn_dview *d, uint32_t fresh, uint32_t acting, tarn_setup *s) {
    if (fresh & TRIANGLE) d->menu = uint8_t(!d->menu);
    if (!d->menu) return;
    if ((fresh & CROSS) && d->cursor == TARN_DVIEW_ROW_BACK) {
        d->free = 1;
        tarn_setup_dview_camera(s, 0, &d->shot);
    } else {
        if (acting & RIGHT) raise_value(d, 1);
        if (acting & LEFT) raise_value(d, -1);
        for (; d->wheel > 0; d->wheel--) raise_value(d, 1);
        for (; d->wheel < 0; d->wheel++) raise_value(d, -1);
    }
    d->wheel = 0;
    if (acting & DOWN) d->cursor = d->cursor >= TARN_DVIEW_ROW_BACK ? 0 : d->cursor + 1;
    if (acting & UP) d->cursor = d->cursor <= 0 ? TARN_DVIEW_ROW_BACK : d->cursor - 1;
}

void camera_step(tarn_dview *d, tarn_battle *b, tarn_setup *s) {
    bool changed = d->camera != d->camera_seen;
    d->camera_seen = d->camera;
    if (d->own_shots) {
        if (changed) {
            choose_own(d, b, s);
            return;
        }
        d->shot_age += 2;
        if (d->camera > 9 && d->shot_age > 397) {
            d->fixed_shot = other_shot(d, b, s);
            d->shot_age = 0;
        }
        return;
    }
    // The default view is the director's own; only a chosen cut is started again when it ends.
    if (changed || (d->camera > 0 && tarn_setup_camera_path_done(s))) tarn_setup_dview_camera(s, d->camera, &d->shot);
}

bool clip_finished(const tarn_battle *b) { return b && b->dancers[0].ended; }

void play(tarn_battle *b, int clip, int32_t ticks) {
    tarn_battle_dview_move(b, 0, clip, ticks, clip == TARN_DVIEW_IDLE);
}

void routine_step(tarn_dview *d, uint32_t fresh, tarn_battle *b) {
    if (!b) return;
    if (d->first) {
        // The routine opens on the idle clip at once, whatever the round left playing; the slots
        // follow from the first when it ends.
        d->first = 0;
        d->playing = -1;
        play(b, TARN_DVIEW_IDLE, 0);
        return;
    }
    if (!(clip_finished(b) || (fresh & CROSS))) return;
    for (int i = 1; i <= TARN_DVIEW_SLOTS; i++) {
        int slot = (d->playing + i + TARN_DVIEW_SLOTS) % TARN_DVIEW_SLOTS;
        if (d->steps[slot] < 0) continue;
        d->playing = slot;
        int32_t ticks = 0;
        int clip = tarn_dview_move_clip(d->steps[slot], d->speed, &ticks);
        play(b, clip, ticks);
        return;
    }
    d->playing = -1;
    play(b, TARN_DVIEW_IDLE, 0);
}

// One menu step: 1 when Duriv Ivod ends.
int menu_step(tarn_dview *d, uint32_t buttons, tarn_battle *b, tarn_setup *s) {
    uint32_t fresh = buttons & ~d->previous;
    d->previous = buttons;
    uint32_t acting = directions(d, buttons, fresh);
    if (fresh & START) {
        d->active = 0;
        return 1;
    }
    if (d->free)
        free_camera_step(d, buttons, fresh, s);
    else
        menu_rows_step(d, fresh, acting, s);
    camera_step(d, b, s);
    routine_step(d, fresh, b);
    return 0;
}

// The quarter-wave sine of an angle in 4096ths of a turn, in 4.12.
int32_t qsin(int32_t angle) {
    const int16_t *t = tarn_sin_table();
    int a = angle & 4095, q = a & 1023;
    int32_t v = (a & 1024) ? (q == 0 ? 4096 : t[1024 - q]) : t[q];
    return (a & 2048) ? -v : v;
}

}  // namespace

const tarn_dview_shot *tarn_dview_own_shot(int index) { return index >= 0 && index < 9 ? &OWN_SHOT[index] : nullptr; }

int tarn_dview_load(tarn_dview *d, tarn_assets *assets, tarn_gfx *gfx) {
    if (!d) return 0;
    d->art = 0;
    tarn_ascifont_load(&d->font, assets, gfx);
    int32_t number = 0;
    tarn_archive *ar = tarn_art_archive(assets, "dview_ui", 0, &number);
    tarn_texture t;
    if (ar && tarn_archive_texture(ar, uint32_t(number), &t)) {
        d->art = tarn_gfx_upload_texture(gfx, &t);
        tarn_texture_free(&t);
    }
    tarn_fe_set_button_sheet(d->art);
    return d->art != 0;
}

void tarn_dview_free(tarn_dview *d, tarn_gfx *gfx) {
    if (!d) return;
    tarn_ascifont_free(&d->font, gfx);
    if (d->art) {
        tarn_fe_set_button_sheet(0);
        tarn_gfx_free_texture(gfx, d->art);
    }
    d->art = 0;
}

// Fills the slots from preset p (1..64; 0 empties them) with the content's preset base values.
static void tarn_dview_fill(tarn_dview *d, int p) {
    if (!d) return;
    for (int16_t &s : d->steps) s = -1;
    if (p < 1 || p > 64) return;
    const uint8_t *base = view_table().view_presets;
    // Each slot's move is one of a group that widens by one move a slot: slot i picks by the
    // count of set bits among the lowest i bits of p - 1; the last base value opens the finishers.
    unsigned bits = unsigned(p - 1);
    int count = 0;
    d->steps[0] = base[0];
    for (int i = 1; i < 7; i++) {
        count += int((bits >> (i - 1)) & 1u);
        d->steps[i] = int16_t(base[i] + count);
    }
    d->steps[7] = int16_t(base[7] + count);
}

int tarn_dview_move_clip(int index, int speed, int32_t *ticks) {
    const tarn_content_frontend &f = view_table();
    if (ticks) *ticks = 0;
    if (index < 0 || index >= f.view_move_count || index >= TARN_FE_VIEW_MOVES) return TARN_DVIEW_IDLE;
    if (ticks) *ticks = int32_t(f.view_move_beats[index]) * speed * 5 / 6;
    return f.view_move_numbers[index];
}

void tarn_dview_format(char *out, int size, const char *format, int value) {
    if (!out || size <= 0) return;
    int n = 0;
    auto put = [&](const char *text, int len) {
        for (int i = 0; i < len && n < size - 1; i++) out[n++] = text[i];
    };
    for (const char *s = format ? format : ""; *s;) {
        if (s[0] == '%' && s[1] == '%') {
            put("%", 1);
            s += 2;
            continue;
        }
        if (s[0] == '%') {
            const char *p = s + 1;
            int width = 0;
            while (*p >= '0' && *p <= '9' && width < 32) width = width * 10 + (*p++ - '0');
            if (*p == 'd') {
                char number[48];
                int len = snprintf(number, sizeof number, "%*d", width, value);
                put(number, len);
                s = p + 1;
                continue;
            }
        }
        put(s, 1);
        s++;
    }
    out[n] = 0;
}

void tarn_dview_start(tarn_dview *d, tarn_battle *b, tarn_setup *s) {
    if (!d) return;
    tarn_battle_dview_place(b);
    if (s) {
        s->cam_override = 0;
        s->dview = 1;
    }
    d->active = 1;
    for (int16_t &step : d->steps) step = -1;
    d->cursor = 0;
    d->menu = 1;
    d->free = 0;
    d->speed = 30;
    d->preset = 0;
    d->shot = -1;
    const tarn_stage_def *def = b ? tarn_content_stage(b->stage) : nullptr;
    d->stage_cameras = def && def->dview_cameras[1] > 0 ? def->dview_cameras[1] : 0;
    d->own_shots = uint8_t(!(s && s->camdir_on));
    d->camera = d->camera_seen = 0;
    d->fixed_shot = d->shot_age = 0;
    d->playing = 0;
    d->first = 1;
    d->yaw = d->pitch = 0;
    d->distance = 3500;
    memset(d->held, 0, sizeof d->held);
    d->previous = d->pending = 0;
    d->wheel = 0;
    int n = 0;
    if (env_int("TARN_DVIEW_PRESET", &n)) {
        d->preset = (n & 0x40) ? 64 : n & 0x7f;
        tarn_dview_fill(d, d->preset);
    }
    if (env_int("TARN_DVIEW_CAM", &n)) {
        // A choice outside the camera row's range would pick a shot that does not exist.
        d->camera = d->camera_seen = clamp(n, 0, camera_limit(d));
        if (d->own_shots)
            choose_own(d, b, s);
        else
            tarn_setup_dview_camera(s, d->camera, &d->shot);
    }
    if (env_int("TARN_DVIEW_FREE", &n)) d->free = uint8_t(n != 0);
    if (env_int("TARN_DVIEW_MENU", &n)) d->menu = uint8_t(n != 0);
}

int tarn_dview_step(tarn_dview *d, uint32_t buttons, tarn_battle *b, tarn_setup *s) {
    if (!d || !d->active) return 0;
    d->pending |= buttons;
    if (!b || (b->beat.tick & 1u) == 0) {
        uint32_t gathered = d->pending;
        d->pending = 0;
        if (menu_step(d, gathered, b, s)) return 1;
    }
    tarn_battle_dview_step(b, 1);
    return 0;
}

void tarn_dview_wheel(tarn_dview *d, int notches) {
    if (!d) return;
    if (d->free)
        d->distance = clamp(d->distance - 128 * notches, NEAR, FAR);
    else if (d->menu)
        d->wheel += notches;
}

int tarn_dview_places_camera(const tarn_dview *d) {
    return d && d->active && (d->free || (d->own_shots && d->camera > 0)) ? 1 : 0;
}

void tarn_dview_camera(const tarn_dview *d, tarn_setup *s) {
    if (!d || !s || !s->scene) return;
    int32_t yaw = d->yaw, pitch = d->pitch, dist = d->distance;
    if (!d->free && d->own_shots && d->camera > 0) {
        const tarn_dview_shot &shot = OWN_SHOT[clamp(d->fixed_shot, 0, 8)];
        yaw = shot.yaw + d->shot_age * shot.yaw_speed;
        pitch = shot.pitch;
        dist = shot.distance;
    }
    float cp = float(qsin(pitch + 1024)) / 4096.0f, sp = float(qsin(pitch)) / 4096.0f;
    float cy = float(qsin(yaw + 1024)) / 4096.0f, sy = float(qsin(yaw)) / 4096.0f;
    tarn_camera_params p{};
    p.target[1] = 752.0f;
    p.eye[0] = float(dist) * cp * sy;
    p.eye[1] = 752.0f - float(dist) * sp;
    p.eye[2] = float(dist) * cp * cy;
    s->override_params = p;
    s->cam_params = p;
    tarn_camera_build(&s->scene->view, &s->scene->camera, &p);
}
