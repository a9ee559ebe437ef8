// The battle picture, the practice level select's frame, the debug free camera and the freeze
// buffers. The free camera, the idle pacing, the TARN_POLY_DUMP lookup and the freeze buffers are
// file-level state that lives for the run.
#include "shell/battle_picture.h"
#include "shell/manual_flow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/app.h"
#include "round/attack_figures.h"
#include "round/battle_pose.h"
#include "ui/button_glyphs.h"
#include "ui/hit_regions.h"
#include "ui/ui_record.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "shell/loop_rules.h"
#include "shell/round_services.h"
#include "frontend/manual.h"
#include "shell/bar_frame.h"
#include "battle/practice.h"
#include "scene/scene.h"
#include "settings/settings.h"
#include "ui/translate.h"
#include "shell/tutorial_shell.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/frame_clock.h"
#include "platform/input.h"
#include "ui/lay_frame.h"
#include "round/stage_host.h"
#include "util/core.h"

namespace {

// ---- free camera ----

constexpr float look_rate = 0.0025f;  // radians a unit of mouse motion
constexpr float turn_rate = 1.5f;     // radians a second
constexpr float move_rate = 1500.0f;  // units a second
// Just short of a quarter turn (about 1.571), so the cosine of the pitch stays above zero and the
// view direction keeps a horizontal part for the yaw to turn.
constexpr float pitch_limit = 1.5f;
// The farthest the free camera may get from the world's origin, in units.
constexpr float reach = 50000.0f;

// Engine key codes of the free camera's keys: characters, 128 + scancode, 248 + modifier.
enum {
    KEY_RIGHT = 128 + 79,
    KEY_LEFT = 128 + 80,
    KEY_DOWN = 128 + 81,
    KEY_UP = 128 + 82,
    KEY_LCTRL = 248,
    KEY_LSHIFT = 249,
    KEY_RSHIFT = 253,
};

// Holds the staged camera to give back, the free position and angles, and the time of the last
// step; a last_us of 0 means no step has been timed yet.
tarn_freecam g_freecam;

// Keeps a NaN or an infinity out of the camera state, where each later sum would carry it on.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The camera the round staging builds into the scene's view.
tarn_camera_params *camera_params(tarn_app *a) { return &a->setup.cam_params; }

// Builds the scene's view from a copy of the staged parameters, so the build cannot alter the set
// that tarn_freecam_move goes on changing.
void rebuild(tarn_app *a) {
    tarn_camera_params p = a->setup.cam_params;
    tarn_camera_build(&a->scene.view, &a->scene.camera, &p);
}

// ---- idle pacing ----

tarn_idle_pace g_idle;

// ---- polygon dump ----

int dump_read = 0;
char dump_value[600];
char dump_path[600];

// The flag, not the string, records that the lookup was made, so an unset variable reads as empty
// and is not looked up again until tarn_poly_dump_forget. A value of 600 characters or more is
// cut.
const char *dump_env() {
    if (!dump_read) {
        dump_read = 1;
        const char *v = getenv("TARN_POLY_DUMP");
        snprintf(dump_value, sizeof dump_value, "%s", v ? v : "");
    }
    return dump_value;
}

// The screenshot this frame writes, or null.
const char *frame_shot(const tarn_app *a) {
    // A screenshot asked for by path wins over the automatic one when both fall on the same turn.
    if (a->shot_path && a->turn == tarn_shot_turn(a->shot_frame, a->front_end_on, a->frames)) return a->shot_path;
    if (a->auto_shot_path[0]) return a->auto_shot_path;
    return nullptr;
}

// Starts the dump with one T line per stage image, its index and texture number, ahead of the
// frame's drawing. When no dump was opened nothing is written, so the file pointer is known to be
// set below.
void open_dump(tarn_app *a) {
    if (!tarn_poly_dump_open(frame_shot(a))) return;
    const tarn_setup &s = a->setup;
    if (s.stage_loaded)
        for (int i = 0; i < s.stage.image_count && i < TARN_STAGE_IMAGES; i++)
            fprintf(tarn_gfx_poly_dump, "T %d %u\n", i, (unsigned)s.stage.textures[i]);
}

void dump_mark(const char *line) {
    if (tarn_gfx_poly_dump) fputs(line, tarn_gfx_poly_dump);
}

// ---- overlays ----

int text_width(const char *text) { return 6 * int(strlen(text)); }

// The continue banner of a lost round: Retry with Start, Speed up with Cross (or the dancer's face).
void continue_banner(tarn_app *a, tarn_gfx *gfx) {
    const char *retry = tarn_tr_id("hud.count.retry", "Retry");
    const char *faster = tarn_tr_id("hud.count.faster", "Speed up");
    // The return value serves as the prompt's width, asked for with a null gfx because centring
    // needs it before anything is drawn.
    int start = tarn_fe_named_action(nullptr, 0, 0, 1, 0);
    int w1 = text_width(retry), w2 = text_width(faster);
    const tarn_lay_frame frame = tarn_lay_frame_of(gfx);
    int k = tarn_lay_y("hud.banner_y", 2, &frame);
    // 48 is the room for the gaps and the second button. With the fallback words of 30 and 48
    // units and a prompt 20 wide, the row is 146 wide and starts 73 left of the middle; the tile
    // adds 8 on each side.
    int x = tarn_gfx_width(gfx) / 2 - (start + w1 + w2 + 48) / 2;
    tarn_gfx_tile(gfx, x - 8, k + 26, start + w1 + w2 + 64, 15, 0xa0a0a0, 0, 2);
    tarn_fe_named_action(gfx, x, k + 28, 1, 1);
    tarn_hud_text(gfx, x + start + 4, k + 30, retry, 0xffffff);
    // This region ends at x2 + 9, exactly where the second one begins, and the second ends at the
    // tile's right edge, so a press on the banner meets no gap between the two.
    tarn_hit_add(TARN_HIT_PAD, 0x8, x - 8, k + 24, x + start + 4 + w1 + 9, k + 43);
    int x2 = x + start + 4 + w1;
    // The face is tried first; a 0 answer means it was not drawn, and the plain button takes its
    // place.
    if (!tarn_hud_face(gfx, a->fight.human_side & 1, x2 + 18, k + 27, 22, 13, 2, 0))
        tarn_fe_named_button(gfx, x2 + 21, k + 28, 0, 1);
    tarn_hud_text(gfx, x2 + 44, k + 30, faster, 0xffffff);
    tarn_hit_add(TARN_HIT_PAD, 0x100, x2 + 9, k + 24, x2 + w2 + 52, k + 43);
}

// Covers the full width from the view's top to its bottom with one grey level. k must already be
// within 0..255, since the byte cast would turn 256 into 0.
void skip_fade(tarn_gfx *gfx, int k) {
    tarn_poly p{};
    p.n = 4;
    float w = float(tarn_gfx_width(gfx)), top = float(tarn_gfx_view_top(gfx)), bottom = float(tarn_gfx_view_bottom(gfx));
    const float xs[4] = {0, w, w, 0}, ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.r[i] = p.g[i] = p.b[i] = uint8_t(k);
    }
    p.blend = 2;
    tarn_gfx_submit(gfx, &p);
}

void debug_notices(tarn_app *a, tarn_gfx *gfx) {
    int level = a->fight.autoplay;
    int free = a->scene.free_camera;
    int tier = a->tier_override;
    // Tier 0 is a real override, so a negative number is what stands for none.
    if (!level && !free && tier < 0) return;
    char autoplay[40] = "", freecam[40] = "", tier_word[40] = "", tier_number[16] = "";
    if (level)
        snprintf(autoplay, sizeof autoplay, "%s%s", tarn_tr_id("notice.auto", "AUTO "),
                 level == 1 ? "LOW " : level == 2 ? "GOOD " : "BEST ");
    if (free) snprintf(freecam, sizeof freecam, "%s", tarn_tr_id("notice.free_cam", "FREE CAM "));
    char text[64];
    if (tier >= 0) {
        snprintf(tier_word, sizeof tier_word, "%s", tarn_tr_id("notice.tier", "TIER "));
        snprintf(tier_number, sizeof tier_number, "%d", tier);
    }
    // Unused pieces are empty strings and vanish from the line; a line longer than the buffer is
    // cut at 63 characters.
    snprintf(text, sizeof text, "%s%s%s%s", autoplay, freecam, tier_word, tier_number);
    const tarn_lay_frame frame = tarn_lay_frame_of(gfx);
    // A character is 6 units wide, so 3 a character is half the line and centres it on the layout
    // point: 18 characters start 54 units to the left.
    int x = tarn_lay_x("notice.debug_keys", 0, &frame) - 3 * int(strlen(text));
    tarn_hud_text(gfx, x, tarn_lay_y("notice.debug_keys", 1, &frame), text, 0xffff);
}

// Null until the font is ready; the callers then leave out whatever they would draw with it.
const tarn_ascifont *practice_font(const tarn_app *a) {
    return tarn_ascifont_ready(&a->fe_art.ascii) ? &a->fe_art.ascii : nullptr;
}

// Practice in play: the overlay, and the hint that Start retries or opens the manual.
void practice_play(tarn_app *a, tarn_gfx *gfx, bool paused) {
    const tarn_battle *b = &a->fight;
    const tarn_ascifont *font = practice_font(a);
    // The level select is ruled out here and drawn by practice_pages under the opposite test, so
    // the two do not overlap.
    if (a->practice_state != 2 || !font || paused || tarn_practice_select_shown(b)) return;
    tarn_practice_screen_draw_play(&a->practice_screen, gfx, font, b);
    // The overlay above ignores the HUD switches; only the hint obeys them, and it waits for the
    // play phase.
    if (a->dev_console.hud_off || !tarn_settings_show_hud(a->settings) || b->phase != TARN_PHASE_PLAY) return;
    const char *hint = tarn_tr_id("hud.practice.pause", "Retry or read the manual");
    int w = tarn_fe_named_action(nullptr, 0, 0, 1, 0) + 4, tw = text_width(hint);
    int x = tarn_gfx_width(gfx) / 2 - (w + tw) / 2;
    int y = tarn_gfx_view_bottom(gfx) -
            (tarn_settings_show_score(a->settings) ? tarn_lay_i("hud.gauge", 1) + 16 : 14);
    tarn_gfx_tile(gfx, x - 6, y, w + tw + 12, 13, 0xa0a0a0, 0, 2);
    tarn_fe_named_action(gfx, x, y + 1, 1, 1);
    tarn_hud_text(gfx, x + w, y + 3, hint, 0xffffff);
    // Reaches 2 units above and below the 13-unit tile, which makes the strip easier to hit.
    tarn_hit_add(TARN_HIT_PAD, 0x8, x - 6, y - 2, x + w + tw + 6, y + 15);
}

// The result page over the stopped round, and the level select before the first beat.
void practice_pages(tarn_app *a, tarn_gfx *gfx, bool paused) {
    const tarn_battle *b = &a->fight;
    const tarn_ascifont *font = practice_font(a);
    if (!font) return;
    // State 3 is set by the battle frame's prompts once a practice round is done. An open question
    // in ask[0] hides the page so that they do not cover each other.
    if (a->practice_state == 3 && !a->ask[0].open)
        tarn_practice_screen_draw_result(&a->practice_screen, gfx, font, b->practice_points, tarn_practice_rate(b),
                                         b->practice_specials, tarn_practice_total(b), a->flow.practice_choice);
    if (a->practice_state == 2 && tarn_practice_select_shown(b) && !paused)
        tarn_practice_screen_draw_level(&a->practice_screen, gfx, font, tarn_hud_art_in_use(),
                                        b->ctx.players[b->human_side & 1].level);
}

// The attract demo's word over the round, blinking 25 ticks on and 25 off.
void demo_word(tarn_app *a, tarn_gfx *gfx) {
    // The dark half comes first: ticks 0 to 24 of each 50 show nothing, 25 to 49 show the word.
    const tarn_ascifont *font = practice_font(a);
    if (!a->attract_demo || !font || a->fight.beat.tick % 50 <= 24) return;
    const char *word = a->fe_art.demo[0] ? a->fe_art.demo : tarn_label("title.demo");
    const tarn_lay_frame f = tarn_lay_frame_of(gfx);
    const int w = tarn_ascifont_width(word, 2);
    const int x = tarn_lay_x("title.demo", 0, &f) - w / 2, y = tarn_lay_y("title.demo", 1, &f);
    if (tarn_ui_add(TARN_UI_TEXT, "title.demo", -1, x, y, x + w, y + tarn_ascifont_cell(2), 2, 0, word))
        tarn_ascifont_draw(font, gfx, 0, 0, x, y, word, 2, 0);
}

}  // namespace

// ---- free camera ----

int tarn_freecam_apply(tarn_freecam *fc, int on, tarn_camera_params *params) {
    // Acts only on a change of state. A second switch-on returns 0 before the save, so the free
    // camera's own position cannot replace the staged camera kept for the way back.
    if (!fc || !params || (on != 0) == (fc->on != 0)) return 0;
    fc->on = on ? 1 : 0;
    if (on) {
        fc->saved = *params;
        float d[3];
        for (int i = 0; i < 3; i++) {
            fc->pos[i] = finite_or(params->eye[i], 0.0f);
            d[i] = finite_or(params->target[i], 0.0f) - fc->pos[i];
        }
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Eye and target less than a unit apart give no usable direction, and dividing by the
        // length could divide by zero; the camera then looks level along +z.
        if (length < 1.0f) {
            fc->yaw = fc->pitch = 0.0f;
        } else {
            // The inverse of the direction tarn_freecam_move builds, so the first free frame looks
            // where the staged camera did. A target straight along +x gives a yaw of a quarter
            // turn, one along +z gives 0.
            fc->yaw = std::atan2(d[0], d[2]);
            fc->pitch = std::asin(d[1] / length);
        }
        // Makes the first freecam_step use a time step of 0, so time spent with the free camera
        // off does not count as movement.
        fc->last_us = 0;
    } else {
        *params = fc->saved;
    }
    return 1;
}

// Tells whether a growing yaw turns toward the view's positive or negative horizontal axis, so
// that turning right looks like right in a mirrored view too. At yaw 0 the test comes down to the
// sign of m[0].
float tarn_freecam_turn_sign(const tarn_mat4 *view, float yaw) {
    if (!view) return 1.0f;
    // The horizontal view direction (sin yaw, cos yaw) turns along (cos yaw, -sin yaw).
    float along = std::cos(yaw) * view->m[0] - std::sin(yaw) * view->m[2];
    return along < 0.0f ? -1.0f : 1.0f;
}

// Works in a fixed order: angles first, then the directions they give, then the position, and last
// the eye and target. Answers 1 when there was input, even if opposite keys cancelled out.
int tarn_freecam_move(tarn_freecam *fc, const tarn_freecam_input *in, float dt, float turn_sign,
                      tarn_camera_params *params) {
    if (!fc || !in || !params) return 0;
    // Written as a negated comparison so that a NaN fails it as well as a negative step. With a
    // step of 0 the keys do nothing, but the mouse still turns the camera.
    if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
    float s = turn_sign < 0.0f ? -1.0f : 1.0f;
    float mx = in->mouse_look ? finite_or(in->mx, 0.0f) : 0.0f, my = in->mouse_look ? finite_or(in->my, 0.0f) : 0.0f;
    // Mouse motion is already a distance and is not scaled by time, while keys are. At a sixtieth
    // of a second a held key turns 0.025 radians, as much as 10 units of mouse motion.
    float turn = mx * look_rate + float(int(in->turn_right) - int(in->turn_left)) * turn_rate * dt;
    float tilt = float(int(in->tilt_up) - int(in->tilt_down)) * turn_rate * dt;
    fc->yaw = finite_or(fc->yaw + s * turn, 0.0f);
    // Wraps the yaw to within half a turn either side of 0, so long turning does not eat into the
    // float's precision: 4.0 becomes about -2.28.
    fc->yaw = std::remainder(fc->yaw, 6.2831853f);
    fc->pitch = finite_or(fc->pitch - my * look_rate + tilt, 0.0f);
    if (fc->pitch > pitch_limit) fc->pitch = pitch_limit;
    if (fc->pitch < -pitch_limit) fc->pitch = -pitch_limit;

    float cp = std::cos(fc->pitch);
    float d[3] = {std::sin(fc->yaw) * cp, std::sin(fc->pitch), std::cos(fc->yaw) * cp};
    // The direction the view swings toward when turning right, with the same sign applied, so
    // sidestepping and turning agree. It has no height, so a sidestep stays level whatever the
    // pitch.
    float right[3] = {s * std::cos(fc->yaw), 0.0f, -s * std::sin(fc->yaw)};
    // At a sixtieth of a second this is 25 units, or 100 with the fast key.
    float step = move_rate * dt * (in->fast ? 4.0f : 1.0f);
    float ahead = float(int(in->forward) - int(in->back)) * step;
    float aside = float(int(in->right) - int(in->left)) * step;
    // World y grows upward, as the battle's view shows it.
    float lift = float(int(in->up) - int(in->down)) * step;
    for (int i = 0; i < 3; i++) fc->pos[i] = finite_or(fc->pos[i] + d[i] * ahead + right[i] * aside, 0.0f);
    fc->pos[1] = finite_or(fc->pos[1] + lift, 0.0f);
    // Summed in double because the square of a large but finite float could overflow a float.
    double far = std::sqrt(double(fc->pos[0]) * fc->pos[0] + double(fc->pos[1]) * fc->pos[1] +
                           double(fc->pos[2]) * fc->pos[2]);
    // Pulls the position back along the line to the origin instead of clamping each axis: (0, 0,
    // 60000) becomes (0, 0, 50000).
    if (far > reach)
        for (float &p : fc->pos) p = float(double(p) * (reach / far));

    // d has length 1, so the target lies 1000 units ahead, well clear of the one-unit case that
    // tarn_freecam_apply treats as having no direction.
    for (int i = 0; i < 3; i++) {
        params->eye[i] = fc->pos[i];
        params->target[i] = fc->pos[i] + 1000.0f * d[i];
    }
    // The free camera is always upright; a staged roll comes back with the saved parameters.
    params->roll = 0.0f;
    bool keys = in->forward || in->back || in->left || in->right || in->up || in->down || in->turn_left ||
                in->turn_right || in->tilt_up || in->tilt_down;
    return keys || (in->mouse_look && (mx != 0.0f || my != 0.0f)) ? 1 : 0;
}

// Compares the scene's switch with the state g_freecam holds and acts only when they differ.
// Switching off rebuilds the view at once from the restored parameters; while on, freecam_step
// does the rebuilding.
int freecam_switch(tarn_app *a) {
    if (!a) return 0;
    tarn_camera_params *params = camera_params(a);
    int on = a->scene.free_camera != 0;
    if (!tarn_freecam_apply(&g_freecam, on, params)) return 0;
    a->setup.free_cam = uint8_t(on);
    if (!on) rebuild(a);
    printf("debug: free camera %s\n", on ? "on" : "off");
    return 1;
}

int freecam_step(tarn_app *a) {
    if (!a) return 0;
    uint64_t now = tarn_platform_micros();
    // The first step and any gap of a quarter second or more count as no time, so a stall does not
    // fling the camera: one second would be 1500 units. A clock that stepped back wraps to a huge
    // difference and also gives 0.
    float dt = g_freecam.last_us && now - g_freecam.last_us < 250000 ? float(now - g_freecam.last_us) / 1e6f : 0.0f;
    g_freecam.last_us = now;
    const tarn_platform &p = a->platform;
    const uint8_t *k = p.keys_held;
    tarn_freecam_input in{};
    in.forward = uint8_t(tarn_key_in(k, 'w'));
    in.back = uint8_t(tarn_key_in(k, 's'));
    in.left = uint8_t(tarn_key_in(k, 'a'));
    in.right = uint8_t(tarn_key_in(k, 'd'));
    in.up = uint8_t(tarn_key_in(k, ' '));
    in.down = uint8_t(tarn_key_in(k, 'c') || tarn_key_in(k, KEY_LCTRL));
    in.turn_left = uint8_t(tarn_key_in(k, KEY_LEFT));
    in.turn_right = uint8_t(tarn_key_in(k, KEY_RIGHT));
    in.tilt_up = uint8_t(tarn_key_in(k, KEY_UP));
    in.tilt_down = uint8_t(tarn_key_in(k, KEY_DOWN));
    in.fast = uint8_t(tarn_key_in(k, KEY_LSHIFT) || tarn_key_in(k, KEY_RSHIFT));
    in.mouse_look = p.mouse_look;
    in.mx = p.look_dx;
    in.my = p.look_dy;
    // Read before the move, while the yaw and the view last built still belong together.
    float sign = tarn_freecam_turn_sign(&a->scene.view.matrix, g_freecam.yaw);
    int active = tarn_freecam_move(&g_freecam, &in, dt, sign, camera_params(a));
    rebuild(a);
    return active;
}

// ---- practice idle frame ----

int tarn_idle_skip(tarn_idle_pace *pace, int ticks, int console_look, double hz, int rate, uint32_t frame) {
    // The practice idle frame's counterpart of tarn_console_look_draws, with the answer turned
    // round: 1 means skip. The counts are kept even without the console look, so they are current
    // if it is switched on.
    if (!pace) return 0;
    if (ticks >= 0) pace->steps += ticks;
    pace->still = ticks <= 0 ? pace->still + 1 : 0;
    if (!console_look) return 0;
    if (hz < 55.0) {
        if (rate < 45) return 0;
        // Frames per drawn picture: a render rate of 60 gives 2, and 144 gives 5.
        uint32_t every = uint32_t((rate + 15) / 30);
        return every > 0 && frame % every != 0 ? 1 : 0;
    }
    // Odd steps are skipped, but if the clock stands on an odd step the fourth frame in a row
    // without ticks is drawn, so the picture cannot stay stale.
    return pace->still < 4 && (pace->steps & 1) ? 1 : 0;
}

int draw_practice_idle(tarn_app *a, int ticks) {
    if (!a) return 0;
    int look = tarn_settings_ps1_look(a->settings);
    int skip = tarn_idle_skip(&g_idle, ticks, look, tarn_region_vblank_hz(), tarn_settings_render_hz(a->settings),
                              uint32_t(a->turn));
    // A skip needs an earlier picture for the caller to show again; headless and screenshot runs
    // draw every frame.
    if (skip && a->picture_drawn && !a->headless && !a->shot_path) return 0;
    a->picture_drawn = 1;
    tarn_setup_pose_dancers(&a->setup, &a->fight);
    tarn_gfx *gfx = a->gfx;
    tarn_gfx_begin(gfx, 0);
    tarn_scene_render(&a->scene, gfx);
    tarn_gfx_flat_begin(gfx);
    if (!a->pause.open && practice_font(a))
        tarn_practice_screen_draw_level(&a->practice_screen, gfx, practice_font(a), tarn_hud_art_in_use(),
                                        a->fight.ctx.players[a->fight.human_side & 1].level);
    end_frame(gfx);
    return 1;
}

// ---- polygon dump ----

const char *tarn_poly_dump_path(const char *value, const char *shot, char *buf, size_t size) {
    // The value "auto" names the dump after the screenshot, so a.png gives a.png.txt; any other
    // value is the path itself.
    if (!value || !*value || !buf || size == 0) return nullptr;
    int n;
    if (strcmp(value, "auto") == 0) {
        if (!shot || !*shot) return nullptr;
        n = snprintf(buf, size, "%s.txt", shot);
    } else {
        n = snprintf(buf, size, "%s", value);
    }
    // snprintf returns the length it wanted, so a result of size or more means the path was cut,
    // and null is better than writing to a wrong file.
    return n < 0 || size_t(n) >= size ? nullptr : buf;
}

// Opens a dump only on a frame that writes a screenshot and only when none is open. With a fixed
// path each later screenshot overwrites the file.
int tarn_poly_dump_open(const char *shot) {
    const char *value = dump_env();
    if (!*value || tarn_gfx_poly_dump || !shot) return 0;
    const char *path = tarn_poly_dump_path(value, shot, dump_path, sizeof dump_path);
    if (!path) return 0;
    FILE *f = fopen(path, "w");
    if (!f) {
        tarn_log_at(TARN_LOG_WARN, "picture: cannot write the polygon dump %s\n", path);
        return 0;
    }
    tarn_gfx_poly_dump = f;
    return 1;
}

// Clearing the pointer matters as much as closing: it is what tarn_poly_dump_open and dump_mark
// test. Calling this with no dump open does nothing, so battle_picture can do so every frame.
void tarn_poly_dump_close(void) {
    if (!tarn_gfx_poly_dump) return;
    fclose(tarn_gfx_poly_dump);
    tarn_gfx_poly_dump = nullptr;
}

// Drops only the remembered variable, so the next lookup reads the environment again; a dump
// already open stays open.
void tarn_poly_dump_forget(void) {
    dump_read = 0;
    dump_value[0] = 0;
}

// ---- the battle picture ----

void battle_picture(tarn_app *a, int frozen, int held) {
    if (!a) return;
    tarn_gfx *gfx = a->gfx;
    tarn_scene *scene = &a->scene;
    tarn_battle *b = &a->fight;
    tarn_setup *setup = &a->setup;
    // The console's hold freezes the round too but is not a pause, so the HUD and effects stay in
    // the picture under it.
    bool paused = frozen && !held;
    bool hud_switch = !a->dev_console.hud_off;

    // The half spreads the blend over two ticks: one tick after the lights were noted, a fraction
    // of 0.5 gives 0.75. At a fraction of 0 nothing is blended.
    if (scene->frame_frac > 0.0f)
        tarn_scene_blend_lights(scene,
                                (scene->frame_frac + float(int64_t(b->beat.tick) - scene->light_note_tick)) * 0.5f);
    // The tier the stage tick gives the stage effects: the score's, unless TARN_FORCE_TIER (as the
    // round services read it) or the console's override forces one.
    int tier = tarn_stage_tier(b->ctx.score[b->human_side & 1]);
    const int forced = tarn_force_tier(tarn_round_services_get()->force_tier, b->beat.tick);
    if (forced >= 0) tier = forced;
    // The last assignment wins: the console's override beats the forced tier, which beats the
    // score's. The tier must be settled here because the clear below depends on it.
    if (a->tier_override >= 0) tier = a->tier_override;
    tarn_gfx_begin(gfx, scene->clear_hold ? 0 : tarn_stage_fx_clear(&a->stage_fx, b->stage, tier));
    // Has to come before the first drawing, so that the texture lines lead the file.
    open_dump(a);

    tarn_scene_render(scene, gfx);
    tarn_gfx_set_group(gfx, 8);
    tarn_setup_draw_attacks(setup, gfx, b);
    tarn_gfx_set_group(gfx, 0);
    tarn_stage_scripts_draw_late(setup, gfx);
    tarn_gfx_set_group(gfx, -1);
    dump_mark("H\n");

    if (hud_switch && !b->dview && !paused) {
        tarn_gfx_flat_begin(gfx);
        tarn_gfx_set_group(gfx, 9);
        tarn_hud_art_draw(tarn_hud_art_in_use(), gfx, b, a->settings);
        tarn_hud_draw_text(gfx, b, a->settings);
        tarn_gfx_set_group(gfx, -1);
        tarn_gfx_flat_end(gfx);
    }
    dump_mark("O\n");
    tarn_scene_unblend_lights(scene);

    if (!paused) {
        tarn_gfx_set_group(gfx, 8);
        tarn_hud_art_draw_fx_rings(gfx, scene, b);
        tarn_hud_art_draw_fx(tarn_hud_art_in_use(), gfx, scene, b);
        tarn_gfx_set_group(gfx, -1);
    }

    tarn_gfx_flat_begin(gfx);
    if (a->view.active) tarn_dview_draw(&a->view, gfx);
    practice_play(a, gfx, paused);
    if (!paused && hud_switch) tutorial_picture(a, gfx);
    if (!paused && b->phase == TARN_PHASE_RESULT && b->continue_state == 1 && hud_switch) continue_banner(a, gfx);
    practice_pages(a, gfx, paused);
    demo_word(a, gfx);
    manual_draw_app(a);
    battle_bar_frame(a);
    int k = tarn_battle_skip_fade(b);
    // The clamp protects the byte cast in skip_fade. While the fade shows, the HUD drawn below is
    // left out.
    if (k > 0) skip_fade(gfx, k > 255 ? 255 : k);
    // The HUD proper and the debug notices go in before the frame's last overlays close the frame:
    // the renderer drops polygons submitted after its end.
    if (k == 0 && !paused && hud_switch && !b->dview) tarn_hud_draw(gfx, b, a->settings);
    debug_notices(a, gfx);
    end_frame(gfx);
    // Closed after end_frame, so the dump is still open for whatever is submitted while the frame
    // ends.
    tarn_poly_dump_close();
}

// ---- the debug freeze's pictures ----

namespace {
uint32_t *freeze_buffers[3];
int freeze_count = 0;
}  // namespace

// Answers 1 only when all three buffers of count pixels exist. The same count keeps them and their
// contents; a new one frees them and starts from zeroed memory, so pointers taken earlier from
// dbg_picture must not be kept. A count of 0 or less releases them and answers 0.
int dbg_pictures(int count) {
    if (count < 0) count = 0;
    if (count != freeze_count) {
        for (uint32_t *&p : freeze_buffers) {
            tarn_free(p);
            p = count > 0 ? static_cast<uint32_t *>(tarn_calloc(size_t(count), sizeof(uint32_t))) : nullptr;
        }
        freeze_count = count;
    }
    return freeze_buffers[0] && freeze_buffers[1] && freeze_buffers[2] ? 1 : 0;
}

// Null for an index outside 0..2 and while no buffers are held; the buffers stay owned here, and
// the caller must not free them.
uint32_t *dbg_picture(int which) { return which >= 0 && which < 3 ? freeze_buffers[which] : nullptr; }
