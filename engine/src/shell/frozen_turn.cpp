// The frozen turn. The still pictures are the freeze buffers of shell/battle_picture.h: 0 the frame
// as it stood when the freeze took it, 1 the same with the DEBUG FREEZE overlay, 2 the copy the
// console is composed over. The overlay is drawn by a software front of its own over the frame's
// pixels, so the still looks the same whichever back end drew the frame.
#include "shell/frozen_turn.h"

#include "shell/app.h"
#include "shell/battle_frame.h"
#include "shell/battle_picture.h"
#include "devtools/console_edit.h"
#include "shell/console_pacing.h"
#include "shell/end_frame.h"
#include "shell/front_end.h"
#include "settings/input_map.h"
#include "shell/loop.h"
#include "shell/option_flow.h"
#include "format/file_out.h"
#include "shell/renderer.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "devtools/auto.h"
#include "util/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int key_escape = 27, key_grave = 96, key_h = 104, key_n = 110;
constexpr int key_f5 = 190, key_f6 = 191, key_f7 = 192;
constexpr uint64_t step_first_us = 300000, step_again_us = 100000;

void key_set(uint8_t *set, int key) {
    if (key >= 0 && key < TARN_KEY_COUNT) set[key >> 3] = (uint8_t)(set[key >> 3] | 1u << (key & 7));
}

// A battle owns the screen (not the front end, the credits or a round's loading page).
bool battle_shown(const tarn_app *a) { return !a->front_end_on && !a->flow.credits_on && !tarn_round_loading(); }

// The battle drawn again as the last frame drew it; bare leaves the freeze overlay out of it.
void draw_battle(tarn_app *a, bool bare) {
    a->freeze.bare = bare ? 1 : 0;
    battle_picture(a, a->scene.frozen, tarn_driver_get()->held_was);
    a->freeze.bare = 0;
}

// The overlay over a copy of the frame: a software front of the frame's size draws it over the
// frame's pixels. Without a front the copy stays bare.
void overlay_over(tarn_app *a, const uint32_t *frame, uint32_t *out, int w, int h) {
    const size_t bytes = (size_t)w * (size_t)h * sizeof(uint32_t);
    tarn_gfx *g = tarn_gfx_create(w, h);
    if (!g) {
        memcpy(out, frame, bytes);
        return;
    }
    apply_view(g, nullptr, 0, 0);
    tarn_gfx_set_ps1_colour(g, tarn_gfx_ps1_colour(a->gfx));
    tarn_gfx_begin(g, 0);
    tarn_gfx_load_pixels(g, frame);
    tarn_gfx_flat_begin(g);
    freeze_overlay_draw(a, g);
    tarn_gfx_end(g);
    const uint32_t *drawn = tarn_gfx_pixels(g);
    memcpy(out, drawn ? drawn : frame, bytes);
    tarn_gfx_destroy(g);
}

// Takes the frame into the still pictures; without room for them the freeze presents the frame
// itself.
void take_pictures(tarn_app *a) {
    tarn_freeze &fz = a->freeze;
    const int w = tarn_gfx_pixel_width(a->gfx), h = tarn_gfx_pixel_height(a->gfx);
    const uint32_t *frame = w > 0 && h > 0 ? tarn_gfx_pixels(a->gfx) : nullptr;
    fz.width = fz.height = 0;
    if (!frame || !dbg_pictures(w * h)) return;
    memcpy(dbg_picture(0), frame, (size_t)w * (size_t)h * sizeof(uint32_t));
    overlay_over(a, dbg_picture(0), dbg_picture(1), w, h);
    fz.width = w;
    fz.height = h;
}

// The still as it is presented now, or null when there is none.
const uint32_t *still_pixels(tarn_app *a) {
    tarn_freeze &fz = a->freeze;
    const uint32_t *still = fz.width > 0 ? dbg_picture(tarn_freeze_still(a->overlay_hidden, fz.console_pause)) : nullptr;
    if (!still || !a->dev_console.open) return still;
    uint32_t *work = dbg_picture(2);
    memcpy(work, still, (size_t)fz.width * (size_t)fz.height * sizeof(uint32_t));
    tarn_console_compose(&a->dev_console, work, fz.width, fz.height);
    return work;
}

void present(tarn_app *a, bool console_screen) {
    tarn_platform *p = &a->platform;
    if (console_screen) {
        if (battle_shown(a)) draw_battle(a, false);
        present_frame(a, p, a->gfx);
        return;
    }
    if (const uint32_t *still = still_pixels(a))
        present_still(still, a->freeze.width, a->freeze.height);
    else
        present_frame(a, p, a->gfx);
}

// An automation screenshot in a frozen turn shows what the turn presents: the still, or the
// renderer's frame when there is none.
void shot(tarn_app *a, const char *path) {
    const uint32_t *pixels = still_pixels(a);
    int w = a->freeze.width, h = a->freeze.height;
    if (!pixels) {
        pixels = tarn_gfx_pixels(a->gfx);
        w = tarn_gfx_pixel_width(a->gfx);
        h = tarn_gfx_pixel_height(a->gfx);
    }
    if (write_png(path, pixels, w, h))
        printf("wrote %s\n", path);
    else
        tarn_log_at(TARN_LOG_ERROR, "cannot write %s\n", path);
    const char *shown = getenv("TARN_SHOT_SHOWN");
    if (shown && *shown && tarn_gfx_vk(a->gfx)) renderer_write_shown(a, shown);
}

// The automation's frame inside a freeze: its console lines, keys, text and screenshot. 1 when
// it asks to quit.
int automation(tarn_app *a) {
    tarn_auto_view v;
    automation_view(a, &v);
    tarn_auto_frame f;
    tarn_auto_step(&v, &f);
    if (f.console[0]) run_console_lines(a, f.console);
    tarn_platform *p = &a->platform;
    for (const char *k = f.keys; *k; k++) key_set(p->keys_pressed, (unsigned char)*k);
    const size_t used = strlen(p->text), add = strlen(f.text);
    if (used + add < sizeof p->text) memcpy(p->text + used, f.text, add + 1);
    if (f.shot[0]) shot(a, f.shot);
    return f.quit;
}

// Settings, view switches and the debug keys while frozen; true when the picture must be drawn
// again.
bool changes(tarn_app *a, const uint8_t *keys) {
    tarn_freeze &fz = a->freeze;
    const tarn_console &c = a->dev_console;
    bool redraw = false;
    if (fz.shown && !c.open && !a->front_end_on) {
        if (tarn_key_in(keys, key_f5)) {
            a->autoplay_on = !a->autoplay_on;
            printf("debug: autoplay %s\n", a->autoplay_on ? "on" : "off");
            redraw = true;
        }
        if (tarn_key_in(keys, key_f6)) {
            static const char *const names[3] = {"LOW ", "GOOD ", "BEST "};
            a->autoplay_level = a->autoplay_level >= 1 && a->autoplay_level < 3 ? a->autoplay_level + 1 : 1;
            printf("debug: autoplay level %s\n", names[a->autoplay_level - 1]);
            redraw = true;
        }
        if (tarn_key_in(keys, key_f7)) {
            a->free_camera = !a->free_camera;
            redraw = true;
        }
    }
    a->scene.free_camera = a->free_camera;
    if (!a->front_end_on && freecam_switch(a)) redraw = true;
    if (a->settings_dirty) {
        a->settings_dirty = 0;
        redraw = true;
        if (a->front_end_on) fz.shown = 0;
    }
    const uint8_t switches[6] = {c.hide_p1, c.hide_p2, c.hud_off, c.lights_off, c.shadows_off, c.fog_off};
    if (memcmp(switches, fz.switches, sizeof switches) != 0) {
        memcpy(fz.switches, switches, sizeof switches);
        loop_settings(a, 0);
        redraw = true;
    }
    return redraw;
}

// The console's keys and text; true when what it shows changed.
bool console_turn(tarn_app *a, const uint8_t *keys, int tools) {
    tarn_freeze &fz = a->freeze;
    tarn_console &c = a->dev_console;
    const tarn_platform *p = &a->platform;
    const int console_key = tools && (p->console_key || tarn_key_in(keys, key_grave));
    const int escape = tools && tarn_key_in(p->keys_pressed, key_escape);
    const int was_open = c.open, was_hidden = a->overlay_hidden;
    const tarn_freeze_console r =
        tarn_freeze_console_rules(c.open, console_key, escape, tarn_key_in(keys, TARN_DEBUG_KEY_F9),
                                  tarn_key_in(keys, key_h), c.interactive, fz.console_pause);
    c.open = r.open;
    fz.console_pause = r.pause;
    if (r.unfreeze) a->steps.frozen = 0;
    if (r.toggle_overlay) a->overlay_hidden = !a->overlay_hidden;
    if (r.edit) console_edit(a);
    if (c.open) log_pump(&c);
    return c.open != was_open || a->overlay_hidden != was_hidden || (c.open && c.text_changes != fz.console_text);
}

// The freeze is over, or steps run: the picture goes; once no step is pending the console closes
// (unless the run is interactive), the audio plays again and the pictures and the renderer's
// read-back are freed.
void leave(tarn_app *a) {
    tarn_freeze &fz = a->freeze;
    fz.shown = 0;
    if (a->steps.step_count > 0 || a->steps.refreeze) return;
    if (!a->dev_console.interactive) a->dev_console.open = 0;
    if (!a->in_background) tarn_platform_set_audio_paused(&a->platform, 0);
    dbg_pictures(0);
    tarn_gfx_release_readback(a->gfx);
    fz = tarn_freeze{};
}

}  // namespace

int tarn_freeze_console_screen(int front_end, int automation, int screen_layer, int width, int height) {
    return !front_end && !automation && screen_layer && width > 0 && height > 0;
}

int tarn_freeze_presents(int turn, int changed) { return changed || turn % 30 == 0; }

void tarn_freeze_key_copy(const uint8_t *pressed, const tarn_input_map *map, int tools, uint8_t *out) {
    if (!out) return;
    memset(out, 0, TARN_KEY_SET_BYTES);
    if (!tools || !pressed) return;
    for (int k = 0; k < TARN_KEY_COUNT; k++)
        if (tarn_key_in(pressed, k) && !tarn_input_map_bound(map, k)) key_set(out, k);
}

int tarn_step_key_fires(tarn_step_key *key, int pressed, int held, uint64_t now_us) {
    if (!key) return 0;
    if (pressed) {
        key->held = 1;
        key->deadline_us = now_us + step_first_us;
        return 1;
    }
    if (!held) {
        key->held = 0;
        return 0;
    }
    if (!key->held || now_us < key->deadline_us) return 0;
    key->deadline_us = now_us + step_again_us;
    return 1;
}

tarn_freeze_console tarn_freeze_console_rules(int open, int console_key, int escape, int f9, int h, int interactive,
                                              int pause) {
    tarn_freeze_console r{};
    r.open = open ? 1 : 0;
    r.pause = pause ? 1 : 0;
    bool close = false;
    if (!open) {
        r.open = console_key && !escape;
    } else if (console_key || escape) {
        close = true;
    } else {
        if (f9) {
            if (!interactive || pause)
                r.pause = !r.pause;
            else
                r.unfreeze = 1;
        }
        r.edit = 1;
    }
    if (close) {
        r.open = 0;
        if (r.pause) r.unfreeze = 1;
        r.pause = 0;
    }
    r.toggle_overlay = !r.open && !open && h;
    return r;
}

int tarn_freeze_still(int overlay_hidden, int console_pause) { return overlay_hidden || console_pause ? 0 : 1; }

int tarn_freeze_nap_ms(int camera_moved, int console_screen) { return camera_moved && console_screen ? 1 : 16; }

int frozen_turn(tarn_app *a) {
    if (!a) return 0;
    tarn_freeze &fz = a->freeze;
    if (!a->steps.frozen || a->headless) {
        if (fz.active) leave(a);
        return 0;
    }
    tarn_platform *p = &a->platform;
    tarn_console &c = a->dev_console;
    if (!fz.active) {
        // A freeze begins: what changed before it asks for nothing.
        fz.active = 1;
        a->settings_dirty = 0;
        const uint8_t switches[6] = {c.hide_p1, c.hide_p2, c.hud_off, c.lights_off, c.shadows_off, c.fog_off};
        memcpy(fz.switches, switches, sizeof switches);
        fz.console_text = c.text_changes;
    }
    if ((int32_t)tarn_settings_revision(a->settings) != a->applied_revision) loop_settings(a, 0);
    const bool screen = tarn_freeze_console_screen(a->front_end_on, tarn_auto_active(), tarn_gfx_screen_layer(a->gfx),
                                                   p->drawable_width, p->drawable_height) != 0;
    const int tools = tarn_debug_tools_on(a->settings) != 0;
    const tarn_input_map *map = frame_bindings(a);
    uint8_t keys[TARN_KEY_SET_BYTES];
    tarn_freeze_key_copy(p->keys_pressed, map, tools, keys);

    bool redraw = changes(a, keys);
    tarn_platform_set_mouse_look(p, a->free_camera && !c.open && !p->unfocused);
    bool moved = false;
    if (fz.shown && !a->front_end_on && a->free_camera) moved = freecam_step(a) != 0;
    redraw = redraw || moved;
    if (!screen && redraw && battle_shown(a)) {
        draw_battle(a, true);
        fz.shown = 0;
    }
    bool taken = false;
    if (!fz.shown) {
        tarn_platform_set_audio_paused(p, 1);
        if (!screen) take_pictures(a);
        fz.shown = 1;
        taken = true;
    }
    redraw = console_turn(a, keys, tools) || redraw;

    if (tarn_freeze_presents(a->turn, redraw || taken)) {
        present(a, screen);
        fz.console_text = c.text_changes;
    } else {
        tarn_platform_poll_input(p);
    }
    bool quit = tarn_auto_active() && automation(a);

    // The keys of this turn's pump and the automation's.
    tarn_freeze_key_copy(p->keys_pressed, map, tools, keys);
    if (!c.open) tarn_debug_poll(&a->debug_keys, keys, TARN_KEY_COUNT, &a->steps.frozen);
    if (c.change_disc && loop_change_disc(a)) {
        page_abandon_app(a);
        return 2;
    }
    if (quit || tarn_platform_quit(p)) return 2;

    if (!a->steps.frozen && a->steps.step_count <= 0) {
        leave(a);
    } else if (a->steps.frozen) {
        // The step key, as a key no action takes; typing into the console steps nothing.
        const int pressed = !c.open && tarn_key_in(keys, key_n);
        const int held = !c.open && tools && tarn_key_in(p->keys_held, key_n) && !tarn_input_map_bound(map, key_n);
        if (tarn_step_key_fires(&fz.step_key, pressed, held, tarn_platform_micros())) {
            a->steps.frozen = 0;
            a->steps.step_count = 1;
            fz.shown = 0;
        }
    }
    a->turn++;
    tarn_platform_delay(tarn_freeze_nap_ms(moved, screen));
    return 1;
}
