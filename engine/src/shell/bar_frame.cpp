// The bottom bar's settings for one front-end frame.
#include "shell/bar_frame.h"

#include "ui/action_bar.h"
#include "shell/app.h"
#include "shell/end_frame.h"
#include "ui/fe_art.h"
#include "shell/front_end.h"
#include "ui/help_box.h"
#include "shell/pointer.h"
#include "settings/settings.h"
#include "frontend/slot_screen.h"
#include "frontend/slots.h"
#include "ui/touch.h"
#include "game/fe_select.h"
#include "platform/gamepad.h"
#include "platform/input.h"
#include "platform/platform.h"

void tarn_bar_choose(const tarn_bar_facts *f, tarn_bar_choice *out) {
    if (!out) return;
    *out = {};
    if (!f) return;
    // The middle of the bar belongs to the slot screen's own text or icons when it has them.
    out->help_button = f->slot_icons || f->slot_bar_text || !f->help_key ? -1 : f->menu_help;
    // On a touch device whose controls stand in for a pad on the title, the title asks for a touch,
    // or for a touch or START when a keyboard or a pad can press it too.
    out->touch_title = f->touch_device && f->title_controller ? (f->start_key ? 2 : 1) : 0;
    out->title_push = !f->prompt;
    // At the title and the menu's top level there is nothing to go back to.
    const bool top = f->fe_mode == 0 || (f->fe_mode == 1 && f->fe_depth == 0);
    out->bar_back = !(top && !f->slot_screen && !f->page && !f->manual && !f->prompt);
    out->hold = f->fe_mode == 3 ? 10 * f->back_hold_ticks : 0;
    out->room = f->touch_bar && f->overlay_visible;
}

int tarn_icon_pictures_on(int output_h, int icon_h, int draw_h) {
    return draw_h >= 1 && int64_t(output_h) * icon_h >= int64_t(24) * draw_h;
}

void bar_frame(tarn_app *a, int help_key) {
    if (!a) return;
    tarn_bar_facts f{};
    f.help_key = help_key != 0;
    f.slot_icons = tarn_slot_screen_icons_slot(&a->saves) >= 0;
    char text[128];
    f.slot_bar_text = tarn_slot_screen_bar_text(&a->saves, text, sizeof text) != 0;
    f.menu_help = tarn_settings_menu_help(a->settings);
    f.touch_device = !a->headless && tarn_platform_mobile();
    f.title_controller = pointer_title_controller() != 0;
    f.start_key = tarn_platform_has_keyboard() || tarn_platform_controller_count(&a->platform) > 0;
    f.prompt = a->ask[0].open || a->ask[1].open || a->end_prompt.open;
    f.fe_mode = a->fe.mode;
    f.fe_depth = a->fe.depth;
    f.slot_screen = a->saves.open;
    f.page = a->page.open;
    f.manual = a->manual.open;
    f.back_hold_ticks = a->fe.back_ticks;
    f.touch_bar = pointer_touch_bar_shows(a) != 0;
    f.overlay_visible = tarn_touch_overlay_visible(pointer_overlay(), tarn_settings_touch_buttons(a->settings)) != 0;
    tarn_bar_choice c;
    tarn_bar_choose(&f, &c);
    tarn_fe_set_help_button(c.help_button);
    tarn_fe_set_touch_title(c.touch_title);
    tarn_fe_set_title_push(c.title_push);
    pointer_set_bar_back(c.bar_back);
    tarn_fe_set_bar_hold(c.hold);
    tarn_fe_set_bar_room(c.room);
    // The select list shows the rows that fit above the bar, the last one lifted by the gap left.
    tarn_fe_set_sel_shown(&a->fe, tarn_fe_sel_rows_above_bar(a->gfx));
    a->fe.end_gap = tarn_fe_sel_end_gap(a->gfx);
}

void bar_help_area(tarn_app *a, const char *target, const char *text, int eased) {
    if (!a) return;
    char line[128];
    if (tarn_slot_screen_bar_text(&a->saves, line, sizeof line)) {
        tarn_fe_draw_help_box(a->gfx, line, 1);
        return;
    }
    const int slot = tarn_slot_screen_icons_slot(&a->saves);
    if (slot >= 0 && a->saves.store) {
        tarn_fe_draw_dancer_icons(&a->fe_art, a->gfx, &a->saves.store->slots[slot].records);
        return;
    }
    const bool bar = tarn_fe_bar_drawn() != 0;
    if (target && (bar ? tarn_settings_menu_help(a->settings) != 0 : eased > 0))
        draw_menu_help(a->gfx, target, text, bar ? 1 : 0);
}

void tarn_battle_bar_choose(const tarn_battle_bar_facts *f, tarn_battle_bar_choice *out) {
    if (!out) return;
    *out = {};
    out->help_button = -1;
    if (!f) return;
    // The manual covers the battle and its windows: their help is not in focus.
    const bool on = f->help_target && !f->manual && f->menu_help != 0;
    out->help_button = on ? f->menu_help : -1;
    out->reserve = on ? f->box_h + 3 : 0;
    out->menu_help = on;
    // Going back answers a question, leaves the round's end or closes the manual; a plain pause
    // or prompt is left by its own rows. With no window the bar goes back, but from the practice
    // result only by its rows.
    out->bar_back = f->window ? f->manual || f->window_ask || f->window_end : !f->practice_result;
}

void battle_bar_frame(tarn_app *a) {
    if (!a) return;
    const tarn_pause *window = a->free_prompt == 2 ? (a->fight.tutorial ? &a->tutorial_window : &a->free_window)
                               : a->pause.open     ? &a->pause
                                                   : nullptr;
    char text[128];
    const char *target = help_target(nullptr, nullptr, window, nullptr, text, sizeof text);
    const tarn_pause *top = top_window(a);
    tarn_battle_bar_facts f{};
    f.help_target = target != nullptr;
    f.manual = a->manual.open;
    f.menu_help = tarn_settings_menu_help(a->settings);
    f.box_h = tarn_fe_help_box_height();
    f.window = top != nullptr;
    f.window_ask = top && top->ask;
    f.window_end = top && top->end;
    f.practice_result = a->practice_state == 3;
    tarn_battle_bar_choice c;
    tarn_battle_bar_choose(&f, &c);
    tarn_fe_set_help_reserve(c.reserve);
    tarn_fe_set_help_button(c.help_button);
    pointer_set_bar_back(c.bar_back);
    if (c.menu_help) draw_menu_help(a->gfx, target, text, tarn_fe_bar_drawn() ? 1 : 0);
}
