// The front end as the shell drives it: its picture, the frame's end and the input turn. The
// input turn (loop_input) presents the frame, reads keys and gamepads into the frame input,
// names the screen in focus, hands the frame to a running automation script and applies what it
// asks for, gives the screen in focus its presses, turns what a screen finished with into the
// next screen (shell/screen_flow.h) and finally gives the battle its pads.
//
// Screens that are not built yet have their least form here: rounds load at once in place of the
// loading page; the run tracker is updated here in place of the battle frame.
#include "shell/front_end.h"
#include "shell/manual_flow.h"
#include "shell/calibrate_flow.h"

#include "shell/app.h"
#include "shell/end_frame.h"
#include "shell/ending.h"
#include "ui/fe_template.h"
#include "frontend/fe_text.h"
#include "devtools/frame_trace.h"
#include "ui/hit_regions.h"
#include "frontend/input_frame.h"
#include "settings/input_map.h"
#include "ui/action_bar.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "battle/hud.h"
#include "ui/pad_icons.h"
#include "shell/loop.h"
#include "battle/practice.h"
#include "battle/practice_screen.h"
#include "shell/pointer.h"
#include "shell/battle_sound.h"
#include "battle/calibrate.h"
#include "devtools/console.h"
#include "ui/translate.h"
#include "shell/battle_picture.h"
#include "frontend/manual.h"
#include "shell/option_flow.h"
#include "frontend/page_values.h"
#include "shell/movies.h"
#include "shell/dview_shell.h"
#include "shell/round_services.h"
#include "shell/round_start.h"
#include "frontend/prompts.h"
#include "shell/screen_flow.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "shell/tutorial_shell.h"
#include "format/music.h"
#include "format/sfx.h"
#include "game/cues.h"
#include "game/edition.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/rebind.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "platform/platform.h"
#include "devtools/auto.h"
#include "script/menus.h"
#include "util/core.h"

#include <cstdio>
#include <cstring>

namespace {

tarn_flow_facts facts_of(const tarn_app *a) {
    tarn_flow_facts f{};
    f.free_state = a->flow.free_state;
    f.versus_state = a->flow.versus_state;
    f.practice_state = a->flow.practice_state;
    f.credits = a->flow.credits_on;
    f.slot_screen = a->saves.open;
    f.calibrate = a->calibrate.open;
    f.manual = a->manual.open;
    f.page = a->page.open;
    f.page_settings_list = a->page.settings_list;
    f.page_name = a->page.name;
    f.front_end = a->front_end_on != 0;
    f.fe_mode = a->fe.mode;
    f.list_name = a->fe.mode == 1 && a->fe.list_name[0] ? a->fe.list_name : nullptr;
    f.practice_select = a->fight.practice_select;
    f.loading = (uint8_t)tarn_round_loading();
    f.import_question = a->ask[1].open;
    f.quit_question = a->ask[0].open;
    f.end_prompt = a->end_prompt.open;
    f.loss_prompt = a->loss_window.open;
    f.pause = a->pause.open;
    f.tutorial_wait = tutorial_running(a) && a->tutorial.page_shown;
    f.dance_view = a->view.active && !a->front_end_on;
    f.dance_view_window = a->view_pause.open;
    return f;
}

// The frame's rebinding: the current slot's, else the default.
const tarn_rebind *rebind_of(const tarn_app *a) { return a->current_slot ? &a->current_slot->rebind : nullptr; }

// What the device reading keeps between frames: the device the player used last (for the button
// glyphs) and, in a two-player battle, whether each player plays on keys.
struct device_memory {
    uint8_t keyboard_last, seen_pad, touch_last, touch_init;
    uint8_t p1_keys = 1, p2_keys = 1;
};
device_memory g_device;
tarn_dir_repeat g_nav;  // the direction repeat over overlays

bool any_key(const uint8_t *set) {
    for (int i = 0; i < TARN_KEY_SET_BYTES; i++)
        if (set[i]) return true;
    return false;
}

// The last device used picks the hand the button glyphs are drawn for.
void last_device(tarn_app *a, bool key_press, bool pad_press) {
    tarn_platform *p = &a->platform;
    device_memory &d = g_device;
    const int count = tarn_platform_controller_count(p);
    if (key_press || pad_press) {
        d.keyboard_last = pad_press ? 0 : 1;
        d.touch_last = 0;
    } else if (p->pointer_is_touch) {
        d.touch_last = 1;
    } else if (count > 0 && !d.seen_pad && !d.touch_last) {
        d.keyboard_last = 0;  // a gamepad connected for the first time
    }
    if (count > 0) d.seen_pad = 1;
    if (p->has_touch && !d.touch_init) {
        d.touch_init = 1;
        d.touch_last = 1;
    }
    tarn_padicons_set_hand(d.keyboard_last, tarn_pad_active(&p->pads), p->has_touch && d.touch_last);
    tarn_icon_scheme scheme = tarn_padicons_resolve_now(a->settings);
    tarn_padicons_set_scheme(&scheme);
}

// The bar's glyph slots: the first key of an action with the glyph row it stands for.
void bar_glyphs(const tarn_app *a, const tarn_input_map *map) {
    const tarn_rebind *rb = rebind_of(a);
    const bool circle_confirms = tarn_settings_menu_confirm(a->settings) == 1;
    const struct {
        int slot, action, row;
    } slots[] = {
        {0, 1, tarn_padicons_button_of(circle_confirms ? 0x100 : 0x2, rb)},  // BACK
        {3, 0, tarn_padicons_button_of(circle_confirms ? 0x2 : 0x100, rb)},  // CONFIRM
        {4, 9, tarn_padicons_button_of(0x4, rb)},                            // ATTACK
        {1, 2, 4},                                                           // PAUSE
        {5, 11, 6},                                                          // MODE <
        {6, 12, 7},                                                          // MODE >
        {2, 14, 5},                                                          // HELP / COSTUME
    };
    for (const auto &s : slots) tarn_fe_set_icon(s.slot, tarn_key_name(tarn_input_map_key(map, s.action, 0)), s.row);
}

// The platform's safe-area insets in drawing units, for the bar.
void safe_insets(const tarn_app *a) {
    const tarn_platform *p = &a->platform;
    const int64_t width = tarn_gfx_width(a->gfx), window = p->window_width > 1 ? p->window_width : 1;
    const int64_t left = p->inset_left > 0 ? p->inset_left : 0, right = p->inset_right > 0 ? p->inset_right : 0;
    tarn_fe_set_safe_x((int)(left * width / window), (int)(right * width / window));
}

// The HUD's face buttons of both sides: their glyph rows (triangle, circle, cross, square) and key
// caps, player 1's from the bindings, player 2's from the fixed second block.
void hud_faces(tarn_app *a, const tarn_input_map *map, int pad1, int pad2) {
    const tarn_rebind *rb = rebind_of(a);
    const uint32_t buttons[4] = {0x4, 0x2, 0x100, 0x1};
    const int actions[4] = {9, 8, 10, 7};  // ATTACK, MOVE 1, MOVE 2, DODGE
    int32_t codes1[4], codes2[4];
    char names1[4][16], names2[4][16];
    static const char *const p2_keys[4] = {"H", "G", "T", "F"};
    for (int i = 0; i < 4; i++) {
        codes1[i] = tarn_padicons_button_of(buttons[i], rb);
        codes2[i] = tarn_padicons_button_of(buttons[i], nullptr);
        snprintf(names1[i], sizeof names1[i], "%.15s", tarn_key_name(tarn_input_map_key(map, actions[i], 0)));
        snprintf(names2[i], sizeof names2[i], "%s", p2_keys[i]);
    }
    const tarn_platform *p = &a->platform;
    const bool two = !a->front_end_on && a->fight.versus;
    tarn_icon_scheme one = tarn_padicons_resolve_now(a->settings), first = one, second = one;
    if (two) {
        const tarn_pad *pad_of[2] = {pad1 >= 0 ? &p->pads.pads[pad1] : nullptr, pad2 >= 0 ? &p->pads.pads[pad2] : nullptr};
        first = tarn_padicons_resolve(a->settings, g_device.p1_keys || !pad_of[0], pad_of[0]);
        second = tarn_padicons_resolve(a->settings, g_device.p2_keys || !pad_of[1], pad_of[1]);
    }
    const int human = a->fight.human_side & 1;
    tarn_hud_set_faces(human, &first, codes1, names1);
    if (two)
        tarn_hud_set_faces(human ^ 1, &second, codes2, names2);
    else
        tarn_hud_set_faces(human ^ 1, &one, codes1, names1);
}

// Devices to buttons for both players (the frame input's words before the screens see them).
void input_read(tarn_app *a, int menus) {
    tarn_platform *p = &a->platform;
    tarn_frame_input &in = a->input;
    tarn_input_map *map = frame_bindings(a);
    a->fe.records = a->current_slot ? &a->current_slot->records : nullptr;
    if (a->front_end_on) {
        int count = tarn_platform_controller_count(p);
        int two = count > 1 || (count == 1 && tarn_platform_has_keyboard()) ||
                  tarn_versus_unlocked(a->settings) || tarn_auto_active();
        tarn_fe_set_two_pads(&a->fe, two);
    }
    int pad1 = tarn_pad_player(&p->pads, 0), pad2 = tarn_pad_player(&p->pads, 1);
    if (pad1 < 0 && !a->front_end_on && !a->fight.versus) {
        pad1 = pad2;
        pad2 = -1;
    }
    const tarn_rebind *rb = rebind_of(a);
    uint32_t pad_pressed = map_ctrl(rb, tarn_platform_controller_buttons_of(p, pad1));
    uint32_t pad_held = map_ctrl(rb, tarn_platform_controller_held_of(p, pad1));
    if (menus) {
        pad_pressed = tarn_settings_menu_buttons(a->settings, pad_pressed);
        pad_held = tarn_settings_menu_buttons(a->settings, pad_held);
    }
    // Keys never give START in a battle: the PAUSE action adds it when the battle can pause. While
    // the slot screen takes typed text the keys give no buttons.
    static const uint8_t no_keys[TARN_KEY_SET_BYTES] = {};
    const bool typing = a->saves.open && tarn_slot_screen_typing(&a->saves);
    uint32_t no_start = menus ? 0xffffffffu : ~0x8u;
    uint32_t key_pressed = tarn_input_map_pad(map, typing ? no_keys : p->keys_pressed, menus) & no_start;
    uint32_t pressed = pad_pressed | key_pressed;
    uint32_t key_held = tarn_input_map_pad(map, p->keys_held, menus) & no_start;
    uint32_t held = pad_held | key_held;
    tarn_input_latch(&in, &pressed, &held);
    in.p1_pressed = pressed;
    in.p1_held = held;
    in.p1_pad_held = pad_held & ~in.latch;
    in.p1_key_held = key_held & ~in.latch;
    uint32_t pad2_pressed = tarn_platform_controller_buttons_of(p, pad2);
    uint32_t p2_keys = tarn_input_p2_keys(p->keys_pressed);
    in.p2_pressed = map_ctrl(nullptr, pad2_pressed) | p2_keys;
    in.p2_held = map_ctrl(nullptr, tarn_platform_controller_held_of(p, pad2)) | tarn_input_p2_keys(p->keys_held);
    // Each player's hand in a two-player battle follows their last press.
    uint32_t pad1_pressed = tarn_platform_controller_buttons_of(p, pad1);
    if (pad1_pressed) g_device.p1_keys = 0;
    else if (key_pressed) g_device.p1_keys = 1;
    if (pad2_pressed) g_device.p2_keys = 0;
    else if (p2_keys) g_device.p2_keys = 1;
    last_device(a, any_key(p->keys_pressed), tarn_platform_controller_buttons(p) != 0);
    bar_glyphs(a, map);
    safe_insets(a);
    hud_faces(a, map, pad1, pad2);
}

// Over the overlays that do not repeat by themselves, a held direction repeats at the menus'
// pace: once per game tick of the frame (once on a press in a frame without a tick).
void direction_repeat(tarn_app *a, int ticks, int menus) {
    tarn_frame_input &in = a->input;
    if (menus) {
        in.p2_pressed = tarn_settings_menu_buttons(a->settings, in.p2_pressed);
        in.p2_held = tarn_settings_menu_buttons(a->settings, in.p2_held);
    }
    const bool overlay = a->saves.open || a->page.open || a->manual.open || a->ask[0].open || a->ask[1].open || a->end_prompt.open ||
                         a->view_pause.open || a->flow.free_state == 2 || a->flow.versus_state == 2 || a->pause.open;
    const bool on = !tarn_auto_active() && menus && (!a->front_end_on || overlay);
    const uint32_t pressed = in.p1_pressed & 0xf0, held = on ? in.p1_held & 0xf0 : 0;
    const int calls = ticks > 0 ? ticks : pressed ? 1 : 0;
    uint32_t fired = 0;
    for (int i = 0; i < calls; i++) fired |= tarn_dir_repeat_step(&g_nav, i == 0 ? pressed : 0, held);
    if (on) in.p1_pressed |= fired;
}

void key_add(uint8_t *set, int key) {
    if (key >= 0 && key < TARN_KEY_COUNT) set[key >> 3] = (uint8_t)(set[key >> 3] | 1 << (key & 7));
}

}  // namespace

void run_console_lines(tarn_app *a, const char *lines) {
    char line[TARN_AUTO_CONSOLE + 1];
    for (const char *s = lines; *s;) {
        const char *nl = strchr(s, '\n');
        size_t n = nl ? (size_t)(nl - s) : strlen(s);
        snprintf(line, sizeof line, "%.*s", (int)(n < (size_t)TARN_CONSOLE_LINE_CHARS ? n : (size_t)TARN_CONSOLE_LINE_CHARS), s);
        char reply[2048];
        tarn_console_exec(&a->dev_console, line, reply, sizeof reply);
        printf("console: %s: %s\n", line, reply);
        s += n + (nl ? 1 : 0);
    }
}

void automation_view(tarn_app *a, tarn_auto_view *v) {
    *v = tarn_auto_view{};
    v->loop = (uint32_t)a->turn;
    v->screen = a->flow.screen;
    v->battle = a->front_end_on ? nullptr : &a->fight;
    v->scene = a->front_end_on ? nullptr : &a->scene;
    v->gfx = a->gfx;
    v->help = (uint8_t)tarn_settings_menu_help(a->settings);
}

// The current slot taken (again) at start-up and whenever the slot screen or the console changed
// it: the battle's records and modifiers, the console's modifiers, the front end's records and
// the pages' bindings point into it.
void take_current_slot(tarn_app *a) {
    a->current_slot = tarn_slots_current(a->slots);
    a->autosave_slots = a->slots;
    tarn_slot *slot = a->current_slot;
    tarn_battle_set_mods(slot ? &slot->mods : nullptr);
    tarn_battle_set_records(slot ? &slot->records : nullptr);
    a->dev_console.slot_mods = slot ? &slot->mods : nullptr;
    a->fe.records = slot ? &slot->records : nullptr;
    tarn_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    tarn_page_values_set_input(slot ? &slot->input_map : nullptr);
}

namespace {

// The automation hand-off: the view of the frame, then the script's input in place of the
// devices'. 1 when the script asks to quit.
int automation(tarn_app *a, int menus) {
    tarn_auto_view v;
    automation_view(a, &v);
    const tarn_fe &fe = a->fe;
    if (a->front_end_on && fe.mode == 1) {
        v.menu_name = fe.list_name;
        v.menu_cursor = fe.cursor;
        v.menu_bottom = fe.row_count;
        v.menu_last_y = tarn_fe_menu_bottom(&fe);
    }
    if (a->front_end_on && fe.mode == 2) {
        v.select = 1;
        v.select_slot = fe.cursor0;
        v.opponent = fe.dancer1;
        v.top = fe.top_row;
        v.tutorial = fe.tutorial;
        v.roulette = fe.side_state == 2;
    }
    // The select's list as drawn: each row's slot and whether its dancer shows open.
    tarn_auto_sel_row sel[TARN_FE_SLOTS];
    if (v.select) {
        int slots[TARN_FE_SLOTS];
        const int n = tarn_fe_sel_rows(&fe, slots);
        const tarn_roster *roster = tarn_roster_codes_store();
        for (int i = 0; i < n; i++) {
            const int d = tarn_fe_slot_dancer(slots[i]);
            sel[i] = {slots[i], d, roster && d >= 0 && d < 64 ? roster->codes[d] : "",
                      uint8_t(tarn_fe_slot_open(&fe, slots[i]) != 0), uint8_t(tarn_fe_slot_cleared(&fe, slots[i]) != 0)};
        }
        v.sel_count = n;
        v.sel_rows = sel;
    }
    if (a->front_end_on && fe.mode == 3) {
        v.versus = 1;
        v.vs_phase = fe.vs_state[0];
        v.vs_stage = fe.stage;
        v.vs_hold = fe.back_ticks;
        v.vs_tag = fe.cell[0];
    }
    tarn_auto_tutorial tut{};
    if (tutorial_auto_view(a, &tut)) v.tut = &tut;
    tarn_auto_manual manual{a->manual.tab, a->manual.page, tarn_manual_pages(a->manual.tab), a->manual.turn};
    if (a->manual.open) v.manual = &manual;
    tarn_auto_dview dv{};
    if (a->view.active && !a->front_end_on) {
        const tarn_dview &d = a->view;
        const tarn_dancer_anim &clip = a->fight.dancers[0];
        dv = {d.cursor, d.speed, d.preset, d.camera, d.playing, d.free, d.menu, a->view_pause.open,
              clip.clip_id, clip.start, {}};
        for (int i = 0; i < 15; i++) dv.steps[i] = d.steps[i];
        v.dview = &dv;
    }
    tarn_auto_page page{};
    char help_text[96];
    if (a->page.open) {
        const tarn_option_page &pg = a->page;
        page = {pg.name, pg.title, pg.settings_list, pg.cursor, pg.count, pg.tab, pg.tab_count, pg.asking,
                pg.capture_action >= 0, nullptr, nullptr, nullptr, nullptr, nullptr, help_text};
        if (pg.cursor >= 0 && pg.cursor < pg.count) {
            const tarn_page_row &row = pg.rows[pg.cursor];
            page.row_label = row.label;
            page.row_option = row.option;
            page.row_help = row.help;
            page.row_lock = row.lock_reason;
        }
        page.help_key = help_target(&pg, nullptr, nullptr, nullptr, help_text, sizeof help_text);
        v.page = &page;
    }
    pointer_auto_boxes(a, &v);
    tarn_auto_frame f;
    tarn_auto_step(&v, &f);
    if (f.console[0]) run_console_lines(a, f.console);
    if (f.shot[0]) snprintf(a->auto_shot_path, sizeof a->auto_shot_path, "%s", f.shot);
    tarn_platform *p = &a->platform;
    if (f.touch_state) {
        int32_t dw = tarn_gfx_width(a->gfx), dh = tarn_gfx_height(a->gfx);
        int32_t pw = tarn_gfx_pixel_width(a->gfx), ph = tarn_gfx_pixel_height(a->gfx);
        int x = dw > 0 ? (int)((int64_t)f.touch_x * pw / dw) : f.touch_x;
        int y = dh > 0 ? (int)((int64_t)(f.touch_y - tarn_gfx_view_top(a->gfx)) * ph / dh) : f.touch_y;
        tarn_platform_inject_mouse(p, f.touch_state, x, y);
    }
    uint32_t pressed = f.pressed, held = f.held;
    if (menus) {
        pressed = tarn_settings_menu_buttons(a->settings, pressed);
        held = tarn_settings_menu_buttons(a->settings, held);
    }
    uint8_t keys[TARN_KEY_SET_BYTES] = {};
    for (const char *k = f.keys; *k; k++) key_add(keys, (unsigned char)*k);
    for (int i = 0; i < TARN_KEY_SET_BYTES; i++) {
        p->keys_pressed[i] |= keys[i];
        p->keys_held[i] |= keys[i];
    }
    // The script's keys also act as the bindings say, except while the slot screen takes typed text.
    uint32_t keyed = 0;
    if (!(a->saves.open && tarn_slot_screen_typing(&a->saves)))
        keyed = tarn_input_map_pad(frame_bindings(a), keys, menus) & (menus ? 0xffffffffu : ~0x8u);
    a->input.p1_pressed = pressed | keyed;
    a->input.p1_held = held | pressed | keyed;
    a->input.p1_pad_held = held | pressed;
    a->input.p1_key_held = keyed;
    a->input.p2_pressed = a->input.p2_held = 0;
    if ((a->front_end_on && fe.mode == 3) || a->fight.versus) {
        a->input.p2_pressed = tarn_input_p2_keys(keys);
        a->input.p2_held = a->input.p2_pressed;
    }
    size_t used = strlen(p->text), add = strlen(f.text);
    if (used + add <= TARN_AUTO_TEXT && used + add < sizeof p->text) memcpy(p->text + used, f.text, add + 1);
    return f.quit;
}

void consume(tarn_frame_input &in) { in.p1_pressed = in.p1_held = 0; }

// The game side of the flow's operations.
tarn_app *app_of(void *user) { return static_cast<tarn_app *>(user); }

void op_battle_free(void *u) { tarn_battle_free(&app_of(u)->fight); }

void op_start_story(void *u, uint32_t seed, int dancer, int difficulty) {
    tarn_app *a = app_of(u);
    tarn_battle_start(&a->fight, a->assets, seed, dancer, difficulty, -1);
    char line[512];
    if (a->current_slot && tarn_flow_story_order(&a->fight, &a->current_slot->mods, seed, line, sizeof line))
        printf("%s\n", line);
    a->fight.autoplay = a->autoplay;
    tarn_battle_set_human_costume(&a->fight, a->fe.costume);
    if (a->current_slot) {
        a->current_slot->last_dancer = dancer;
        a->current_slot->last_stage = a->fight.stage;
    }
}

void op_start_practice(void *u, uint32_t seed, int dancer, int level) {
    tarn_app *a = app_of(u);
    tarn_battle_start_practice(&a->fight, a->assets, seed, dancer, level);
    a->fight.autoplay = a->autoplay;
    tarn_battle_set_human_costume(&a->fight, a->fe.costume);
}

void op_start_free(void *u, uint32_t seed, int dancer, int opponent, int difficulty, int costume) {
    tarn_app *a = app_of(u);
    tarn_battle_start_free(&a->fight, a->assets, seed, dancer, opponent, difficulty);
    tarn_flow_free_level(&a->fight, a->current_slot, difficulty);
    a->fight.autoplay = a->autoplay;
    tarn_battle_set_human_costume(&a->fight, costume);
    printf("free play: stage %d, AI counter %d\n", a->fight.stage, a->fight.ladder.cpu_level);
}

void op_start_versus(void *u, uint32_t seed, int first, int second, int c1, int c2, int stage, int lead) {
    tarn_app *a = app_of(u);
    tarn_battle_start_versus(&a->fight, a->assets, seed, first, second, c1, c2, stage);
    a->fight.autoplay = a->autoplay;
    // The lead side places both dancers again (the lead's giant special stands taller).
    tarn_battle_set_lead(&a->fight, lead);
}

void op_start_dance_view(void *u, uint32_t seed, int dancer) {
    tarn_app *a = app_of(u);
    tarn_battle_start(&a->fight, a->assets, seed, dancer, a->flow.difficulty, tarn_battle_vs_stage(dancer));
    tarn_battle_set_human_costume(&a->fight, a->fe.costume);
    tarn_battle_set_dview(&a->fight);
    a->setup.dview = 1;
}

void op_start_tutorial(void *u) {
    tarn_app *a = app_of(u);
    start_tutorial(a);
    // The flow's own copies of the states it hands back to the application at the turn's end.
    a->flow.free_state = 1;
    a->flow.round_reported = 0;
}

void op_start_demo(void *u, uint32_t seed, int index) {
    tarn_app *a = app_of(u);
    tarn_battle_start_demo(&a->fight, a->assets, seed, index);
}

void op_fe_init(void *u) {
    tarn_app *a = app_of(u);
    tarn_fe_init(&a->fe, a->current_slot ? &a->current_slot->records : nullptr, 1);
    if (a->flow.back_to_menu) {
        a->flow.back_to_menu = 0;
        tarn_fe_open_menu(&a->fe);
    }
}

// The round loads behind the loading page (the round loader's thread); a round that cannot be
// built returns to the front end there.
void op_round_load(void *u, int kind) {
    tarn_app *a = app_of(u);
    int announce = kind == 0 ? tarn_settings_announce(a->settings) : 0;
    round_load_begin(a->assets, a->gfx, a->music_player, a->music, kind == 0 ? a->fight.ladder.round : -1, announce);
    if (kind == 2) round_load_dview();
}

void op_run_start(void *u, int dancer, int difficulty) {
    tarn_app *a = app_of(u);
    tarn_run_start(&a->run, dancer, difficulty, a->current_slot ? &a->current_slot->records : nullptr);
    tarn_run_set_hook(&a->run, run_ended, nullptr);
}

int op_open_screen(void *u, int result, const char *page) {
    tarn_app *a = app_of(u);
    if (result == 6) {
        tarn_slot_screen_open(&a->saves, a->slots);
        // A slot that another copy of the game saved while this one played waits for the player:
        // the screen asks about it at once.
        tarn_slot_screen_open_restore(&a->saves, a->slots, 0);
        return a->saves.open;
    }
    if (result == 13) return manual_open_app(a);
    if (result == 7) return page_open_app(a, "system");
    if (result == 8) return page_open_app(a, "controls");
    if (result == 12) return page_open_app(a, page);
    return 0;
}

int op_script_row(void *u, char *menu_out) {
    tarn_app *a = app_of(u);
    const tarn_menu_row *row = tarn_fe_script_row(&a->fe);
    if (!row) return -1;
    uint8_t flags[2] = {a->fe.two_pads, 0};
    if (a->current_slot)
        for (uint8_t c : a->current_slot->records.cleared) flags[1] |= c ? 1 : 0;
    return tarn_script_menu_run(row, flags, menu_out);
}

void op_music_stop(void *u) { tarn_music_stop(app_of(u)->music_player); }

void op_stop_voices(void *u) { tarn_platform_stop_voices(&app_of(u)->platform); }

void op_reset_clock(void *) { tarn_platform_reset_clock(); }

void op_play_logos(void *u) { play_logos(app_of(u)); }

void op_play_movie(void *u, const char *name) { play_movie(app_of(u), name); }

int op_ending_start(void *u) { return tarn_ending_start(app_of(u)); }

int op_credits_turn(void *u, int ticks) { return tarn_credits_turn(app_of(u), ticks); }

tarn_flow_ops ops_of(tarn_app *a) {
    tarn_flow_ops o{};
    o.user = a;
    o.battle_free = op_battle_free;
    o.start_story = op_start_story;
    o.start_practice = op_start_practice;
    o.start_free = op_start_free;
    o.start_versus = op_start_versus;
    o.start_dance_view = op_start_dance_view;
    o.start_tutorial = op_start_tutorial;
    o.start_demo = op_start_demo;
    o.round_load = op_round_load;
    o.run_start = op_run_start;
    o.open_screen = op_open_screen;
    o.script_row = op_script_row;
    o.music_stop = op_music_stop;
    o.stop_voices = op_stop_voices;
    o.fe_init = op_fe_init;
    o.reset_clock = op_reset_clock;
    o.play_logos = op_play_logos;
    o.play_movie = op_play_movie;
    o.ending_start = op_ending_start;
    o.credits_turn = op_credits_turn;
    return o;
}

// A UI cue of the screens over the front end: the engine's own sounds (256 and up) on the select
// screen's player; a game sound there too, else through the cue sink.
void play_ui_cue(int cue) {
    if (cue <= 0) return;
    tarn_sfx *player = select_sounds();
    if (player && tarn_sfx_play_cue(player, cue, -1, -1, -1)) return;
    if (cue >= 256) return;
    tarn_cue c{-1, cue, -1, 0, 0, 0};
    tarn_cue_play(&c);
}

// The slot screen in focus: typed text while it renames, then the frame's presses; its save and
// autosave requests are served, and when it closes the chosen slot becomes current.
// The platform's name keyboard follows the slot screen's typing: shown when it starts taking
// typed text or the player points at the text again, hidden when it stops.
void name_keyboard(tarn_app *a) {
    static int shown = 0;
    const tarn_slot_screen &s = a->saves;
    const int wanted = tarn_slot_screen_typing(&s) && s.rename_state == 0;
    if (wanted && (!shown || s.keyboard_request)) tarn_platform_name_keyboard(&a->platform, 1);
    if (!wanted && shown) tarn_platform_name_keyboard(&a->platform, 0);
    shown = wanted;
}

void saves_input(tarn_app *a) {
    tarn_slot_screen &s = a->saves;
    tarn_platform *p = &a->platform;
    if (tarn_slot_screen_typing(&s)) {
        tarn_slot_screen_type(&s, p->text, tarn_key_in(p->keys_pressed, 8), tarn_key_in(p->keys_pressed, 13),
                              tarn_key_in(p->keys_pressed, 27));
        p->text[0] = 0;
    }
    tarn_slot_screen_input(&s, a->input.p1_pressed);
    consume(a->input);
    if (s.save_request && !tarn_slots_save(a->slots, a->slots_dir))
        tarn_log_at(TARN_LOG_ERROR, "could not write the slots in %s\n", a->slots_dir);
    if (s.autosave_request) {
        tarn_slots_autosave(a->slots);
        take_current_slot(a);
    }
    play_ui_cue(s.sound);
    name_keyboard(a);
    s.sound = 0;
    s.save_request = s.autosave_request = s.keyboard_request = 0;
    if (s.open) return;
    int choice = s.closed_by_back ? -1 : s.cursor;
    if (choice >= 0 && choice != a->slots->current) tarn_slots_select(a->slots, choice);
    tarn_slots_autosave(a->slots);
    take_current_slot(a);
}

// The cue a front-end tick left. Select-screen sounds play on the select screen's player: a
// pointer's hover sound only while its slot is silent, the cursor sound on that slot in the
// select and versus screens (a hold's repeats wait for the last to end); every other cue goes
// through the cue sink.
void fe_cue(tarn_app *a, uint32_t presses) {
    const tarn_fe &fe = a->fe;
    const int cue = fe.cue;
    if (cue <= 0) return;
    if (!fe.select_sound) {
        tarn_cue c{-1, cue, -1, 0, 0, 0};
        tarn_cue_play(&c);
        return;
    }
    tarn_sfx *player = select_sounds();
    if (!player) return;
    constexpr int CURSOR_SLOT = 257;
    const bool silent = !tarn_platform_slot_playing(&a->platform, CURSOR_SLOT);
    const bool picking = fe.mode == 2 || fe.mode == 3;
    int slot = -1;
    if (fe.hover_cue) {
        if (!silent) return;
        slot = CURSOR_SLOT;
    } else if (cue == 257 && picking) {
        if (!(presses & 0xf0) && !silent) return;
        slot = CURSOR_SLOT;
    }
    tarn_sfx_play_cue(player, cue, -1, slot, -1);
}

// The front end in focus: presses wait for a tick; each tick may finish with a result.
void front_end_input(tarn_app *a, int ticks, const tarn_flow_ops &ops) {
    tarn_flow &flow = a->flow;
    if (a->saves.open || a->calibrate.open || a->manual.open || a->page.open) {
        for (int i = 0; i < ticks; i++) tarn_fe_tick2(&a->fe, 0, 0);
        return;
    }
    // The title's idle timer does not run under a question.
    if (a->fe.mode == 0 && (a->ask[0].open || a->ask[1].open || a->end_prompt.open)) a->fe.mode_ticks = 0;
    a->fe.held[0] = a->input.p1_held;
    a->fe.held[1] = a->input.p2_held;
    a->fe.quick_slides = tarn_settings_preset(a->settings) != TARN_PRESET_ORIGINAL;
    flow.pending[0] |= a->input.p1_pressed;
    flow.pending[1] |= a->input.p2_pressed;
    consume(a->input);
    a->input.p2_pressed = 0;
    int result = 0;
    for (int i = 0; i < ticks && result == 0; i++) {
        const uint32_t presses = flow.pending[0] | flow.pending[1];
        result = tarn_fe_tick2(&a->fe, flow.pending[0], flow.pending[1]);
        flow.pending[0] = flow.pending[1] = 0;
        fe_cue(a, presses);
    }
    if (result) tarn_flow_result(&flow, &ops, &a->fe, result, tarn_settings_difficulty(a->settings), &a->front_end_on);
    if (a->front_end_on && a->fe.attract) {
        a->fe.attract = 0;
        tarn_flow_attract_start(&flow, &ops, &a->front_end_on);
    }
}

// A story run's end: a completed run plays its ending and rolls the credits (shell/ending.h), any
// other end goes back to the front end (shell/screen_flow.h).
void run_end(tarn_app *a, const tarn_flow_ops &ops) {
    tarn_flow &flow = a->flow;
    if (a->front_end_on || flow.credits_on || flow.practice_state || flow.free_state || flow.versus_state ||
        flow.attract_on || a->saves.open || (a->view.active && !a->front_end_on) || !flow.story_run)
        return;
    // The frame driver updates the tracker; a run that is over goes back to the front end.
    if (a->run.state == TARN_RUN_RUNNING) return;
    flow.story_run = 0;
    const bool completed = a->run.state == TARN_RUN_ENDED;
    printf("run: %s after round %d, score %d\n", completed ? "completed" : "over", a->run.round + 1,
           a->run.total_score);
    tarn_slots_autosave(a->slots);
    tarn_flow_run_end(&flow, &ops, completed, &a->front_end_on);
    if (flow.credits_on) consume(a->input);
}

// The credits roll in focus: at its end the front end comes back.
void credits_input(tarn_app *a, int ticks) {
    tarn_flow_ops ops = ops_of(a);
    tarn_flow_credits_step(&a->flow, &ops, ticks, &a->front_end_on);
    consume(a->input);
}

// The facts the escape keys' rules read.
tarn_escape_facts escape_facts(const tarn_app *a) {
    tarn_escape_facts f{};
    f.front_end = a->front_end_on != 0;
    f.phone = (uint8_t)tarn_settings_phone(a->settings);
    f.free_state = a->flow.free_state;
    f.versus_state = a->flow.versus_state;
    f.practice_state = a->flow.practice_state;
    f.credits = a->flow.credits_on;
    f.slot_screen = a->saves.open;
    f.manual = a->manual.open;
    f.loading = (uint8_t)tarn_round_loading();
    f.page = a->page.open;
    f.attract = a->flow.attract_on;
    f.pause_open = a->pause.open;
    f.dance_view = a->view.active && !a->front_end_on;
    f.dance_view_window = a->view_pause.open;
    f.battle = !a->front_end_on && a->fight.running;
    f.phase = a->fight.phase;
    f.continue_state = a->fight.continue_state;
    f.run_end_reported = a->run.state != TARN_RUN_RUNNING && a->flow.story_run == 0 && !a->flow.free_state &&
                         !a->flow.versus_state && !a->flow.practice_state;
    return f;
}

tarn_window_facts window_facts(const tarn_app *a) {
    tarn_window_facts f{};
    f.import_open = a->ask[1].open;
    f.quit_open = a->ask[0].open;
    f.end_open = a->end_prompt.open;
    f.view_open = a->view_pause.open;
    f.loss_open = a->loss_window.open;
    f.pause_open = a->pause.open;
    f.free_state = a->flow.free_state;
    f.versus_state = a->flow.versus_state;
    f.tutorial = a->fight.tutorial != 0;
    f.front_end = a->front_end_on != 0;
    f.credits = a->flow.credits_on;
    f.practice_result = a->flow.practice_state == 3;
    f.slot_screen = a->saves.open;
    f.manual = a->manual.open;
    return f;
}

tarn_pause *window_of(tarn_app *a, int which) {
    switch (which) {
    case TARN_WIN_IMPORT: return &a->ask[1];
    case TARN_WIN_QUIT: return &a->ask[0];
    case TARN_WIN_END: return &a->end_prompt;
    case TARN_WIN_VIEW: return &a->view_pause;
    case TARN_WIN_FREE: return &a->free_window;
    case TARN_WIN_TUTORIAL: return &a->tutorial_window;
    case TARN_WIN_VERSUS: return &a->versus_window;
    case TARN_WIN_LOSS: return &a->loss_window;
    case TARN_WIN_PAUSE: return &a->pause;
    default: return nullptr;
    }
}

// A window's UI cue through the cue sink; the window's cue is spent.
void window_cue(tarn_pause *w) {
    if (w->cue > 0) {
        tarn_cue cue{-1, w->cue, -1, 0, 0, 0};
        tarn_cue_play(&cue);
    }
    w->cue = 0;
}

// Player 2 answers the windows of a versus battle that are theirs: the pause they opened, and the
// versus prompt of a round they won.
int window_owner(const tarn_app *a, int which) {
    if (which == TARN_WIN_PAUSE && a->fight.versus) return a->prompts.p2_owner ? 2 : 1;
    if (which == TARN_WIN_VERSUS) return a->p2_won ? 2 : 1;
    return 0;
}

// An option page captures a key for an input binding.
bool capturing(const tarn_app *a) { return a->page.open && a->page.capture_action >= 0; }

void clear_presses(tarn_app *a) {
    a->input.p1_pressed = a->input.p2_pressed = 0;
}

// The window in focus takes the frame's presses. 1 when the quit question was answered yes.
int window_input(tarn_app *a, int which, bool back_key) {
    tarn_prompts &pr = a->prompts;
    tarn_pause *w = window_of(a, which);
    uint32_t presses = window_owner(a, which) == 2 ? a->input.p2_pressed : a->input.p1_pressed;
    const bool question = which == TARN_WIN_QUIT || which == TARN_WIN_END || which == TARN_WIN_IMPORT;
    if (question && back_key) presses |= 0x2;
    int choice = tarn_pause_tick(w, presses);
    window_cue(w);
    // The help key stays for the windows that show help over the battle.
    const bool help = which == TARN_WIN_PAUSE || which == TARN_WIN_FREE || which == TARN_WIN_TUTORIAL;
    uint32_t keep = help ? a->input.p1_pressed & 0x1000 : 0;
    clear_presses(a);
    a->input.p1_pressed = keep;
    a->input.p1_held = 0;
    if (which == TARN_WIN_QUIT) {
        if (choice == TARN_PAUSE_YES) return 1;
    } else if (which == TARN_WIN_PAUSE && choice == TARN_PAUSE_MANUAL) {
        // The manual opens over the pause window, which stays open beneath it.
        w->open = 1;
        w->cue = manual_open_app(a) ? 36 : 31;
        window_cue(w);
    } else if (which == TARN_WIN_VIEW && choice == TARN_PAUSE_LAST) {
        dview_request_exit(a);
    } else if (which == TARN_WIN_IMPORT && (choice == TARN_PAUSE_YES || choice == TARN_PAUSE_NO)) {
        const bool again = choice == TARN_PAUSE_YES;
        tarn_log_at(TARN_LOG_INFO, "import: %s\n", again ? "trying again" : "not trying again");
        if (again)
            a->import_request = 1;
        else if (a->front_end_on && a->fe.mode == 0)
            tarn_fe_open_menu(&a->fe);
    } else if (which == TARN_WIN_END && !w->open) {
        tarn_input_latch_all(&a->input, 1);
        tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_PROMPT, 0, 0);
        tarn_platform_reset_clock();
        if (choice == TARN_PAUSE_SKIP) {
            tarn_battle_skip_finale(&a->fight);
        } else if (choice == TARN_PAUSE_FIRST || choice == TARN_PAUSE_LAST) {
            pr.answer = choice;
            pr.answer_window = which;
        }
    } else if (choice != TARN_PAUSE_NONE && which != TARN_WIN_IMPORT && which != TARN_WIN_VIEW) {
        pr.answer = choice;
        pr.answer_window = which;
    }
    // The last question closed: its hold ends (the console's or a tutorial page's stays).
    if (question && !a->ask[0].open && !a->ask[1].open && !a->end_prompt.open)
        tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_PROMPT, 0, 0);
    return 0;
}

// Whether a window over the battle is up, for the pointer's regions.
void hit_under_prompt(const tarn_app *a) {
    tarn_window_facts f = window_facts(a);
    bool battle_prompt = f.free_state == 2 || f.versus_state == 2 || (f.loss_open && !f.front_end) || f.pause_open;
    tarn_hit_set_under_prompt(f.quit_open || f.import_open || f.end_open || f.view_open || battle_prompt);
}

// The shortcuts and the question windows, before the screens. 1 when the quit question was
// answered yes.
int prompts_input(tarn_app *a, int menus) {
    // A key being captured for a binding goes to the page alone.
    if (capturing(a)) return 0;
    tarn_prompts &pr = a->prompts;
    tarn_input_map *map = frame_bindings(a);
    const uint8_t *keys = a->platform.keys_pressed;
    bool back = tarn_input_map_action(map, keys, 1), escape = tarn_input_map_action(map, keys, TARN_ACTION_ESCAPE);
    bool pause_key = tarn_input_map_action(map, keys, 2);
    tarn_escape_facts f = escape_facts(a);
    if (tarn_pausable(&f) && pause_key) a->input.p1_pressed |= 0x8;
    const bool root = a->front_end_on && !a->saves.open && !a->manual.open && !a->page.open &&
                      (a->fe.mode == 0 || (a->fe.mode == 1 && a->fe.depth == 0));
    // The system back key: on a phone layout only the menus take it.
    bool system_back = a->platform.back_pressed != 0 && !(f.phone && !menus);
    if (f.phone && root) {
        // The phone's root leaves the program for the background; the keys are spent.
        if (!a->ask[0].open && !a->ask[1].open && (back || escape || system_back)) {
            tarn_platform_send_to_back();
            a->input.p1_pressed &= ~0x2u;
        }
        back = escape = system_back = false;
    }
    // Outside the menus the system back key is ESCAPE, unless Duriv Ivod's own menu takes it.
    if (system_back && !menus && !(f.dance_view && a->view.menu)) escape = true;
    // The slot screen's name entry takes these keys itself; the loading page takes none.
    if ((a->saves.open && tarn_slot_screen_typing(&a->saves)) || f.loading) back = escape = false;
    if (a->ask[0].open && pr.quit_on_front_end && !a->front_end_on && !a->flow.credits_on) a->ask[0].open = 0;
    tarn_window_facts wf = window_facts(a);
    int which = tarn_prompt_window(&wf);
    if (which) {
        // Hidden by the debug freeze's hide key, the window takes no presses either.
        int quit = a->overlay_hidden ? 0 : window_input(a, which, back || escape);
        hit_under_prompt(a);
        return quit;
    }
    if (escape || (back && root && menus)) {
        f.escape_key = escape;
        switch (tarn_escape_action(&f)) {
        case TARN_ESCAPE_CIRCLE: a->input.p1_pressed |= 0x2; break;
        case TARN_ESCAPE_CROSS: a->input.p1_pressed |= 0x100; break;
        case TARN_ESCAPE_START: a->input.p1_pressed |= 0x8; break;
        case TARN_ESCAPE_END_PROMPT:
            a->end_prompt = tarn_battle_in_finale(&a->fight) ? a->end_window[1] : a->end_window[0];
            tarn_pause_open(&a->end_prompt);
            tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_PROMPT, 2, 0);
            window_cue(&a->end_prompt);
            clear_presses(a);
            break;
        case TARN_ESCAPE_QUIT_QUESTION:
            pr.quit_on_front_end = a->front_end_on != 0;
            tarn_pause_open(&a->ask[0]);
            tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_PROMPT, 1, 25);
            window_cue(&a->ask[0]);
            clear_presses(a);
            break;
        default: break;
        }
    }
    hit_under_prompt(a);
    return 0;
}

// The window-type key (the platform's, or F11 when no action has it) switches to a window and
// back to the window type it left.
void window_type_key(tarn_app *a) {
    static int32_t left_type = 1;
    tarn_platform *p = &a->platform;
    constexpr int F11 = 196;
    const bool f11 = tarn_key_in(p->keys_pressed, F11) && !tarn_input_map_bound(frame_bindings(a), F11);
    if ((!p->fullscreen_toggle && !f11) || capturing(a)) return;
    p->fullscreen_toggle = 0;
    const int type = tarn_settings_window_type(a->settings);
    if (type != 0) {
        left_type = type;
        tarn_settings_set_window_type(a->settings, 0);
    } else {
        tarn_settings_set_window_type(a->settings, left_type);
    }
}

// The debug keys: read from this frame's keys that no action is bound to, and only with the
// debug tools (which this build never carries: the copy stays empty and no key acts). The free
// camera follows its switch, and a reset that the console asked for restarts a battle that is
// free to be debugged.
void debug_keys(tarn_app *a) {
    constexpr int F5 = 190, F6 = 191, F7 = 192, F8 = 193;
    tarn_platform *p = &a->platform;
    const bool tools = tarn_debug_tools_on(a->settings) != 0;
    if (!tools) p->console_key = 0;
    uint8_t keys[TARN_KEY_SET_BYTES] = {};
    const tarn_input_map *map = frame_bindings(a);
    if (tools)
        for (int k = 0; k < TARN_KEY_COUNT; k++)
            if (tarn_key_in(p->keys_pressed, k) && !tarn_input_map_bound(map, k)) key_add(keys, k);
    auto drop = [](uint8_t *set, int k) { set[k >> 3] = (uint8_t)(set[k >> 3] & ~(1u << (k & 7))); };
    const bool free = !a->front_end_on && !a->saves.open && !a->page.open && !a->manual.open && !tarn_round_loading();
    if (!free) {
        drop(keys, TARN_DEBUG_KEY_F9);
        drop(keys, TARN_DEBUG_KEY_R);
        a->steps.frozen = 0;
    }
    tarn_window_facts wf = window_facts(a);
    wf.front_end = wf.credits = wf.practice_result = wf.slot_screen = 0;
    if (tarn_prompt_window(&wf)) drop(keys, TARN_DEBUG_KEY_R);
    const int poll = tarn_debug_poll(&a->debug_keys, keys, TARN_KEY_COUNT, &a->steps.frozen);
    if (poll == 2) drop(p->keys_pressed, TARN_DEBUG_KEY_F9);
    if (free && tarn_key_in(keys, F5)) {
        a->autoplay_on = !a->autoplay_on;
        printf("debug: autoplay %s\n", a->autoplay_on ? "on" : "off");
    }
    if (free && tarn_key_in(keys, F6)) {
        static const char *const names[3] = {"LOW ", "GOOD ", "BEST "};
        a->autoplay_level = a->autoplay_level >= 1 && a->autoplay_level < 3 ? a->autoplay_level + 1 : 1;
        printf("debug: autoplay level %s\n", names[a->autoplay_level - 1]);
    }
    if (free && tarn_key_in(keys, F7)) a->free_camera = !a->free_camera;
    if (tarn_key_in(keys, F8)) {
        tarn_error_line *e = tarn_error_line_get();
        e->on = !e->on;
        printf("debug: error line %s\n", e->on ? "on" : "off");
        debug_line_set(tarn_tr_text(e->on ? "notice.error_line_on" : "notice.error_line_off"), 2.0);
    }
    a->scene.free_camera = a->free_camera;
    if (!a->front_end_on) freecam_switch(a);
    const bool console_reset = a->dev_console.restart_request != 0;
    a->dev_console.restart_request = 0;
    if (free && (poll == 1 || console_reset)) {
        restart_round(a->music_player, a->music);
        a->flow.round_reported = 0;
        printf("reset\n");
    }
}

// At most once a second of platform time, while no round is in play, changed slots are written.
void autosave_slots(tarn_app *a) {
    static uint64_t last_us = 0;
    if (!a->slots || (!a->front_end_on && a->fight.running)) return;
    const uint64_t now = tarn_platform_micros();
    if (last_us && now - last_us < 1000000) return;
    // A fresh start's new slot and settings hold only what every start makes again: their first
    // write (six files, each synced) waits for the clock's first second instead of holding up the
    // first frames. Whatever the player changes is written as before, within the second.
    const bool waits = !last_us && tarn_slots_untouched(a->slots);
    last_us = now;
    if (!waits && tarn_slots_changed(a->slots)) tarn_slots_autosave(a->slots);
}

// The help key (SELECT) turns the help of the item in focus on or off, where it has one.
void help_key(tarn_app *a) {
    if (!(a->input.p1_pressed & 0x1000) || capturing(a)) return;
    tarn_window_facts f = window_facts(a);
    const tarn_pause *window = window_of(a, tarn_prompt_window(&f));
    char text[96];
    if (!help_target(a->page.open && !a->calibrate.open ? &a->page : nullptr, &a->saves, window, a->front_end_on ? &a->fe : nullptr, text, sizeof text)) return;
    const int on = !tarn_settings_menu_help(a->settings);
    tarn_settings_set_menu_help(a->settings, on);
    if (on) help_overflow_reset();
    a->input.p1_pressed &= ~0x1000u;
}

// Leaving the battle for the front end: the menu, the versus screen or the free-play select.
void leave_battle(tarn_app *a, int act) {
    a->flow.practice_state = a->flow.free_state = a->flow.versus_state = 0;
    a->flow.story_run = 0;
    a->tutorial.open = 0;
    a->flow.round_actors = 2;
    tarn_music_stop(a->music_player);
    tarn_platform_stop_voices(&a->platform);
    op_fe_init(a);
    if (act == TARN_ACT_TO_VERSUS)
        tarn_fe_open_versus(&a->fe);
    else if (act == TARN_ACT_TO_FREE_SELECT)
        tarn_fe_open_free_play(&a->fe);
    else
        tarn_fe_open_menu(&a->fe);
    a->front_end_on = 1;
}

// The same practice from its start on the staged round, its level select at the chosen level.
void practice_again(tarn_app *a) {
    tarn_flow &flow = a->flow;
    practice_begin(a->gfx, a->assets, flow.counter, flow.chosen_dancer, flow.practice_level, a->fe.costume,
                   a->music_player, a->music, 1);
    flow.practice_state = 2;
    flow.practice_choice = 0;
}

// The practice screens' presses, after the screens: the level select takes every press but
// START (left for the pause), the result page its choice.
void practice_input(tarn_app *a) {
    tarn_flow &flow = a->flow;
    tarn_battle *b = &a->fight;
    tarn_frame_input &in = a->input;
    int cue = 0;
    if (flow.practice_state == 2 && tarn_practice_select_shown(b) && !a->pause.open) {
        cue = tarn_battle_practice_input(b, in.p1_pressed & ~0x8u);
        flow.practice_level = b->ctx.players[b->human_side & 1].level;
        in.p1_pressed &= 0x8;
        in.p1_held &= 0x8;
    } else if (flow.practice_state == 3) {
        int act = tarn_practice_result_input(&flow.practice_choice, in.p1_pressed, &cue);
        consume(in);
        if (act == 2) {
            leave_battle(a, TARN_ACT_TO_MENU);
        } else if (act == 1) {
            practice_again(a);
        }
    }
    if (cue) tarn_cue_send(-1, cue);
}

// A remembered answer acts once.
void act_on_answer(tarn_app *a, int which, int choice) {
    tarn_answer_facts af{which, choice, a->flow.practice_state, a->flow.free_state, a->flow.versus_state,
                         (uint8_t)(a->fight.tutorial != 0)};
    int act = tarn_prompt_act(&af);
    bool battle_prompt = which == TARN_WIN_FREE || which == TARN_WIN_TUTORIAL || which == TARN_WIN_VERSUS;
    if (which != TARN_WIN_LOSS && !battle_prompt) {
        // The pause faded the music out; it comes back at the song's level.
        tarn_music_fade_reset(&tarn_round_services_get()->fade);
        tarn_platform_set_music_volume(&a->platform, tarn_round_music_get()->song_base);
    }
    switch (act) {
    case TARN_ACT_LOSS_YES: tarn_battle_loss_answer(&a->fight, 1); break;
    case TARN_ACT_LOSS_NO:
        tarn_battle_loss_answer(&a->fight, 0);
        a->flow.back_to_menu = 1;
        break;
    case TARN_ACT_PRACTICE_AGAIN:
        practice_again(a);
        break;
    case TARN_ACT_RESTART:
        restart_round(a->music_player, a->music);
        a->flow.round_reported = 0;
        if (which == TARN_WIN_VERSUS) a->flow.versus_state = 1;
        if (which == TARN_WIN_FREE || which == TARN_WIN_TUTORIAL) a->flow.free_state = 1;
        if (a->fight.tutorial) tutorial_solo(a);
        break;
    case TARN_ACT_TO_MENU:
    case TARN_ACT_TO_VERSUS:
    case TARN_ACT_TO_FREE_SELECT: leave_battle(a, act); break;
    default: break;
    }
}

// The pause opens from START in play, or when player 1's gamepad was lost this frame.
bool pause_may_open(const tarn_app *a) {
    const tarn_flow &flow = a->flow;
    bool song = !a->music_player || a->music_player->song != -1;
    bool run_on = a->run.state == TARN_RUN_RUNNING || flow.story_run;
    return a->fight.running && a->fight.phase == TARN_PHASE_PLAY && !tarn_round_loading() && song &&
           (flow.practice_state == 1 || flow.practice_state == 2 || flow.versus_state || flow.free_state || run_on);
}

// After the screens: a remembered answer acts once; else START (or a gamepad lost this frame)
// opens the pause in play.
void pause_answers(tarn_app *a) {
    tarn_prompts &pr = a->prompts;
    if (a->front_end_on || a->flow.credits_on || a->flow.practice_state == 3 || a->saves.open) {
        pr.answer = pr.answer_window = 0;
        return;
    }
    const tarn_pads *pads = &a->platform.pads;
    // Player 1 had a gamepad (the assignment remembers it) and has none now.
    bool lost = pads->player_identity[0][0] != 0 && tarn_pad_player(pads, 0) < 0;
    if (lost) a->pause.no_pad = 1;
    bool open = a->pause.open || a->end_prompt.open || a->ask[0].open || a->ask[1].open || a->loss_window.open ||
                a->flow.free_state == 2 || a->flow.versus_state == 2;
    bool p2_start = a->fight.versus && (a->input.p2_pressed & 0x8);
    if (pr.answer) {
        int choice = pr.answer, which = pr.answer_window;
        pr.answer = pr.answer_window = 0;
        act_on_answer(a, which, choice);
    } else if (!open && ((a->input.p1_pressed & 0x8) || p2_start || (lost && !pr.pad_lost_was)) && pause_may_open(a)) {
        pr.p2_owner = p2_start && !(a->input.p1_pressed & 0x8) ? 1 : 0;
        a->pause.no_pad = lost ? 1 : 0;
        tarn_pause_set_manual(&a->pause, a->flow.practice_state != 0);
        tarn_pause_open(&a->pause);
        tarn_music_fade_start(&tarn_round_services_get()->fade, 60);
        tarn_platform_stop_voices(&a->platform);
        window_cue(&a->pause);
        clear_presses(a);
    }
    pr.pad_lost_was = lost;
}

// The window on top: the first that is up (the loss prompt not over the front end).
int top_window_of(const tarn_app *a) {
    tarn_window_facts f = window_facts(a);
    f.front_end = f.credits = f.practice_result = f.slot_screen = 0;
    const int which = tarn_prompt_window(&f);
    return which == TARN_WIN_LOSS && a->front_end_on ? TARN_WIN_NONE : which;
}

// The window the frame's end draws: the one on top, with its font kind and owner label.
void frame_window(tarn_app *a) {
    const int which = top_window_of(a);
    int kind = which == TARN_WIN_PAUSE    ? TARN_WINDOW_PAUSE
               : which == TARN_WIN_VERSUS ? TARN_WINDOW_VERSUS
               : which == TARN_WIN_QUIT || which == TARN_WIN_END || which == TARN_WIN_IMPORT ? TARN_WINDOW_PROMPT
                                                                                              : TARN_WINDOW_OTHER;
    if (which) end_frame_window(window_of(a, which), kind, window_owner(a, which));
}

}  // namespace

tarn_pause *top_window(tarn_app *a) { return a ? window_of(a, top_window_of(a)) : nullptr; }

void import_failed(tarn_app *app, const char *reason) {
    if (!app) return;
    tarn_pause &w = app->ask[1];
    w.ask = 1;
    snprintf(w.question, sizeof w.question, "%s", "import.try_again");
    w.message_count = 0;
    for (const char *line : {"import.failed", reason ? reason : "", "import.later", "import.where",
                             "settings.import_game_data"})
        tarn_pause_add_message(&w, line);
    tarn_pause_open(&w);
    w.cursor = 0;
}

tarn_input_map *frame_bindings(tarn_app *app) {
    if (!app) return nullptr;
    if (app->current_slot) return &app->current_slot->input_map;
    return tarn_settings_input_map(app->settings);
}

int menus_up(const tarn_app *app) {
    if (!app) return 0;
    tarn_flow_facts f = facts_of(app);
    return tarn_menus_up_of(&f);
}

namespace {

// The flow's states that the frame driver reads and changes live in the application record too.
void flow_from_app(tarn_app *a) {
    a->flow.practice_state = a->practice_state;
    a->flow.free_state = a->free_prompt;
    a->flow.versus_state = a->versus_prompt;
    a->flow.attract_on = a->attract_demo;
    a->flow.round_reported = a->round_reported;
}

void flow_to_app(tarn_app *a) {
    a->practice_state = a->flow.practice_state;
    a->free_prompt = a->flow.free_state;
    a->versus_prompt = a->flow.versus_state;
    a->attract_demo = a->flow.attract_on;
    a->round_reported = a->flow.round_reported;
}

int input_turn(tarn_app *a, int game_ticks);

}  // namespace

int loop_input(tarn_app *app, int game_ticks) {
    if (!app) return 1;
    flow_from_app(app);
    int quit = input_turn(app, game_ticks);
    flow_to_app(app);
    return quit;
}

namespace {

int input_turn(tarn_app *a, int game_ticks) {
    int ticks = game_ticks > 0 ? game_ticks : 0;
    double music = a->music_player ? tarn_music_position(a->music_player) : -1.0;
    if (a->headless) {
        if (a->front_end_on)
            for (int i = 0; i < ticks; i++) tarn_fe_tick(&a->fe, 0);
        else if (a->flow.credits_on)
            credits_input(a, ticks);
        trace_loop(a->turn, game_ticks, a->front_end_on ? "front_end" : "battle",
                   a->front_end_on ? nullptr : &a->fight, music);
        return 0;
    }
    if (a->frame_held)
        tarn_platform_poll_input(&a->platform);
    else
        present_frame(a, &a->platform, a->gfx);
    int menus = menus_up(a);
    input_read(a, menus);
    tarn_flow_facts facts = facts_of(a);
    tarn_screen_name_of(&facts, a->flow.screen, sizeof a->flow.screen);
    trace_loop(a->turn, game_ticks, a->flow.screen, a->front_end_on ? nullptr : &a->fight, music);
    if (tarn_auto_active() && automation(a, menus)) return 1;
    if (tarn_platform_quit(&a->platform)) return 1;
    direction_repeat(a, ticks, menus);
    touch_buttons(a);
    menu_mouse(a);
    // The windows' fonts for the frame's end: the disc's ASCII font; a window whose font is not
    // loaded draws with the font fallback.
    end_frame_fonts(&a->fe_art.ascii, &a->fe_art.ascii);
    if (prompts_input(a, menus)) return 1;
    window_type_key(a);
    debug_keys(a);
    autosave_slots(a);
    help_key(a);
    tarn_flow_ops ops = ops_of(a);
    // The manual, else the calibration and the option page under it: their cues by the UI cue rule.
    if (a->manual.open) {
        play_ui_cue(manual_turn(a));
    } else if (a->calibrate.open) {
        play_ui_cue(calibrate_turn(a));
    } else if (a->page.open) {
        play_ui_cue(page_turn(a));
    }
    a->page.calibrating = a->calibrate.open;
    if (a->saves.open) saves_input(a);
    dview_input(a);
    run_end(a, ops);
    if (a->front_end_on) {
        front_end_input(a, ticks, ops);
    } else if (a->flow.credits_on) {
        credits_input(a, ticks);
    } else if (a->flow.attract_on) {
        int pressed = (a->input.p1_pressed | a->input.p2_pressed) != 0 ||
                      tarn_input_map_action(frame_bindings(a), a->platform.keys_pressed, 0);
        tarn_flow_attract_step(&a->flow, &ops, pressed, a->fight.beat.tick, a->fight.phase == TARN_PHASE_DONE,
                               tarn_region_is_ntsc(), tarn_settings_show_logos(a->settings),
                               tarn_settings_show_intro(a->settings), &a->front_end_on);
        consume(a->input);
    }
    practice_input(a);
    pause_answers(a);
    frame_window(a);
    if (a->flow.unavailable > 0) a->flow.unavailable--;
    if (!a->front_end_on) {
        // The frame driver spends the gathered presses after its first tick.
        tarn_frame_input &in = a->input;
        in.battle_presses = a->latched[0];
        in.battle_presses2 = a->latched[1];
        uint32_t pad1 = 0, pad2 = 0;
        if (!tutorial_take_presses(a, tarn_input_map_action(frame_bindings(a), a->platform.keys_pressed, 0))) {
            tarn_input_battle_pads(&in, tarn_platform_micros(), 0, &pad1, &pad2);
            tarn_battle_set_pad(&a->fight, pad1);
            tarn_battle_set_pad2(&a->fight, pad2);
        }
        a->latched[0] = in.battle_presses;
        a->latched[1] = in.battle_presses2;
        a->held[0] = in.p1_held;
        a->held[1] = in.p2_held;
        a->latch_us = in.first_press_us;
    }
    return 0;
}

}  // namespace
