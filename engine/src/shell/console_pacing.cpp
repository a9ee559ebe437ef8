// The console's requests served between frames; the battle request is the round start's
// (serve_battle_request), which the --battle start-up leaves too.
#include "shell/console_pacing.h"

#include "shell/app.h"
#include "devtools/console_edit.h"
#include "devtools/debug_layer.h"
#include "shell/end_frame.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "frontend/page_values.h"
#include "frontend/slot_screen.h"
#include "frontend/slots.h"
#include "battle/battle.h"
#include "ui/styles.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/debugd.h"
#include "platform/platform.h"
#include "script/chunk_run.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "script/host.h"
#include "script/mod_pack.h"
#include "script/mods.h"
#include "script/play_key.h"
#include "util/core.h"

#include <cstdio>
#include <cstring>

namespace {

// What the commands read of the game this turn.
void refresh_context(tarn_app *a) {
    tarn_console &c = a->dev_console;
    c.battle = &a->fight;
    c.in_battle = !a->front_end_on && !tarn_round_loading() && a->fight.running;
    c.stage_tier = a->scene.tier;
    c.settings = a->settings;
    c.slot_mods = a->current_slot ? &a->current_slot->mods : nullptr;
    c.lua = tarn_host_state();
}

// A mod named by path goes into the mods root; the content loads it back on the title or a menu.
void install_mod(tarn_app *a) {
    tarn_console &c = a->dev_console;
    char name[128] = "", error[400] = "";
    if (tarn_mod_install(c.mod_path, tarn_modfiles_root(), name, sizeof name, error, sizeof error)) {
        tarn_log_at(TARN_LOG_INFO, "mods: installed %s into %s\n", name, tarn_modfiles_root());
        c.mods_changed = 1;
        // The second line is the mod's own name, not a text id.
        notice_set(a, "notice.mod_installed", "", a->front_end_on ? "" : "notice.it_loads_after_this_round");
        snprintf(a->notice[1], sizeof a->notice[1], "%.71s", name);
    } else {
        tarn_log_at(TARN_LOG_ERROR, "mods: %s\n", error);
        notice_set(a, "notice.not_installed", "notice.the_file_is_not_a_mod", "notice.a_folder_or_a_zip_with_a_mod_bdat");
    }
    c.mod_path[0] = 0;
}

// Everything read from the mods is read again: their settings (saved first), the row styles, the
// parsed data files, the mod list and the content; a new play key moves the slots to its folder,
// and the current slot is taken again by everything that points into it.
void reload_content(tarn_app *a) {
    a->dev_console.mods_changed = 0;
    tarn_modsettings_save();
    tarn_modsettings_reset();
    tarn_style_reset();
    tarn_menu_files_reset();
    tarn_modfiles_reset();
    if (!tarn_content_reload(a->assets)) tarn_log_at(TARN_LOG_ERROR, "mods: the content did not load again\n");
    tarn_modfiles_install();
    uint64_t key = tarn_play_key();
    if (!a->slots || key == a->slots->content_key) return;
    tarn_slots_autosave(a->slots);
    tarn_slots_set_content(a->slots, key);
    if (!tarn_slots_current(a->slots) && tarn_slots_select(a->slots, 0) && tarn_slots_current(a->slots))
        tarn_slots_current(a->slots)->used = 1;
    tarn_slot *slot = a->current_slot = tarn_slots_current(a->slots);
    a->settings = tarn_slots_settings(a->slots);
    a->dev_console.settings = a->settings;
    a->dev_console.slot_mods = slot ? &slot->mods : nullptr;
    tarn_page_values_set_settings(a->settings);
    tarn_battle_set_mods(slot ? &slot->mods : nullptr);
    tarn_battle_set_records(slot ? &slot->records : nullptr);
    tarn_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    tarn_page_values_set_input(slot ? &slot->input_map : nullptr);
    tarn_slot_screen_refresh(&a->saves);
    tarn_slot_screen_open_restore(&a->saves, a->slots, 1);
    tarn_log_at(TARN_LOG_INFO, "slots: the content's own (%s)\n", key ? "modded" : "the original");
}

}  // namespace

int console_cmd(void *user, const char *line, char *reply, size_t size) {
    tarn_app *a = static_cast<tarn_app *>(user);
    if (!a) return 0;
    tarn_console_remote(&a->dev_console, line, reply, size);
    return reply ? (int)strnlen(reply, size) : 0;
}

void pace_console(tarn_app *a) {
    if (!a) return;
    tarn_console &c = a->dev_console;
    refresh_context(a);
    tarn_debugd_poll(c.lua, tarn_lua_run_chunk_reply, console_cmd, a);
    if (c.pause_request == 0 || (c.pause_request == 1 && !a->front_end_on)) {
        a->steps.frozen = (uint8_t)c.pause_request;
        if (!a->headless && !a->in_background) tarn_platform_set_audio_paused(&a->platform, c.pause_request);
        if (c.pause_request == 0) a->steps.refreeze = 0, a->steps.step_count = 0;
    }
    c.pause_request = -1;
    if (c.step_request > 0 && !a->front_end_on) {
        a->steps.frozen = 0;
        a->steps.step_count = c.step_request;
    }
    c.step_request = 0;
    serve_battle_request(a);
    // The on-screen error line follows the error_line setting whenever the setting changes.
    int line = tarn_error_line_on(a->settings);
    if (a->error_line_known && line != a->error_line_seen) tarn_error_line_get()->on = (uint8_t)line;
    a->error_line_known = 1;
    a->error_line_seen = (uint8_t)line;
    if (c.mod_path[0]) install_mod(a);
    if (c.mods_changed && a->front_end_on && (a->fe.mode == 0 || a->fe.mode == 1)) reload_content(a);
    if (c.end_request && !a->front_end_on && a->fight.running) {
        tarn_battle_force_end(&a->fight, c.end_request != 2);
        if (c.end_request == 3) a->fight.ctx.players[a->fight.human_side & 1].level = 6;
    }
    c.end_request = 0;
}

void console_freeze_overlay(tarn_app *a, tarn_gfx *gfx) {
    if (!a || !a->steps.frozen || a->overlay_hidden || a->freeze.console_pause || a->freeze.bare) return;
    freeze_overlay_draw(a, gfx);
}

void freeze_overlay_draw(tarn_app *a, tarn_gfx *gfx) {
    if (!a) return;
    tarn_debug_layer_draw(gfx, &a->fight, &a->scene, !a->front_end_on && a->fight.running, a->fe.mode, a->turn);
}

void console_edit(tarn_app *a) {
    if (!a || !a->dev_console.open) return;
    tarn_console *c = &a->dev_console;
    const tarn_platform *p = &a->platform;
    constexpr int enter = 13;
    const uint8_t e = p->edit_keys;
    tarn_console_type(c, p->text);
    tarn_console_key(c, tarn_key_in(p->keys_pressed, enter), e & TARN_EDIT_BACKSPACE, e & TARN_EDIT_UP,
                     e & TARN_EDIT_DOWN);
    if (e & TARN_EDIT_TAB) tarn_console_complete(c);
    const int half = tarn_console_geometry(tarn_gfx_pixel_width(a->gfx), tarn_gfx_pixel_height(a->gfx)).rows / 2;
    if (e & TARN_EDIT_PAGE_UP) tarn_console_scroll(c, half);
    if (e & TARN_EDIT_PAGE_DOWN) tarn_console_scroll(c, -half);
}
