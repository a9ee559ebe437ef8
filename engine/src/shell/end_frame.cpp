// The end of every drawn frame and its overlays: notice, debug line, error line, question window,
// volume bar; the log pump and the help box.
#include "shell/end_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "shell/app.h"
#include "shell/console_pacing.h"
#include "ui/ascii_font.h"
#include "devtools/console_edit.h"
#include "devtools/auto.h"
#include "ui/fe_template.h"
#include "ui/help_box.h"
#include "battle/hud_art.h"
#include "ui/hit_regions.h"
#include "frontend/option_page.h"
#include "frontend/pause_draw.h"
#include "shell/pointer.h"
#include "settings/settings.h"
#include "frontend/slot_screen.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "ui/ui_record.h"
#include "ui/volume_bar.h"
#include "game/fe.h"
#include "game/pause.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "platform/platform.h"
#include "platform/present_gl.h"
#include "platform/present_vk.h"
#include "script/layout.h"
#include "script/pages.h"
#include "util/core.h"

namespace {

// Keeps the overlays' state between frames and closes each drawn frame. Screens leave their wishes
// beforehand: end_frame_window names a window for the coming frame only, while the notice, the
// debug line and the error line run until a deadline on the clock of now_us. end_frame_app then
// draws the layers from back to front, pumping the log before the error line, and ends the
// picture. The notice itself lives in the application record, the rest in one static record that
// end_frame_reset clears. help_target picks the help key of the screen in focus and draw_menu_help
// draws its text.
struct overlays {
    char debug[TARN_DEBUG_LINE_CHARS + 1];
    uint64_t debug_ends_us;
    tarn_error_line error;
    uint8_t error_started;  // the switch was taken from the settings
    char help_names[TARN_HELP_NAMES][TARN_HELP_NAME_BYTES];
    int32_t help_count;
    const tarn_pause *window;
    int32_t window_kind, window_owner;
    const tarn_ascifont *prompt_font, *second_font;
};

overlays g;
// When set, this clock replaces the platform's for every deadline here. It stands outside the
// overlay record, so end_frame_reset leaves it in place.
uint64_t (*clock_fn)(void);

uint64_t now_us() { return clock_fn ? clock_fn() : tarn_platform_micros(); }

// The notice box's layout (extra width, extra height, line height, text top, bottom gap, glyph
// width) with the line metrics' fallbacks.
int glyph_w(const int16_t *box) { return box[5] > 0 ? box[5] : 6; }
int line_h(const int16_t *box) { return box[2] > 0 ? box[2] : 10; }

// notice_draw works out the same left edge, centre minus half the width in whole pixels, for the
// UI record. Change the rounding in both or the recorded box moves off the text.
void text_centred(tarn_gfx *gfx, int cx, int y, const char *text, uint32_t rgb) {
    tarn_ui_text(gfx, cx - tarn_ui_text_width(text) / 2, y, text, rgb);
}

// The owner label of a two-player versus window: "P1" in yellow or "P2" in red on a grey tile.
void owner_label(tarn_gfx *gfx, const tarn_pause *w, int kind, int owner) {
    const char *label = owner == 2 ? "P2" : "P1";
    const uint32_t ink = owner == 2 ? 0xFF0000 : 0xFFFF00;
    const int16_t *win = tarn_layv("pause.window");
    const int tw = tarn_ui_text_width(label) + 8;
    const int ox = tarn_gfx_origin_x(gfx), oy = tarn_gfx_origin_y(gfx);
    // A pause window's label lines up with the window's left side; a versus label is centred in
    // 504 units. A text 12 wide gives a tile of 20 and an offset of 242.
    const int x = ox + (kind == TARN_WINDOW_PAUSE ? w->x - win[1] : (504 - tw) / 2);
    const int y = oy + w->y + win[0] - 13;
    tarn_tpl_rect(gfx, x, y, tw, 11, 0xA0A0A0);
    tarn_ui_text(gfx, x + 4, y + 2, label, ink);
}

void draw_window(tarn_app *app, tarn_gfx *gfx) {
    const tarn_pause *w = g.window;
    // The window is read now, not when it was named, so its owner must keep it alive until the
    // frame ends.
    if (!w || !w->open || (app && app->overlay_hidden)) return;
    const tarn_ascifont *font = g.window_kind == TARN_WINDOW_PROMPT ? g.prompt_font : g.second_font;
    if (!font) return;
    tarn_pause_draw(w, gfx, font);
    // A pause that a lost gamepad opened says so.
    if (app && w == &app->pause && w->no_pad) tarn_hud_art_draw_no_pad(&app->hud_art, gfx);
    // Owner 0 means no label. Any other value but 2 is labelled P1.
    if (g.window_owner && (g.window_kind == TARN_WINDOW_PAUSE || g.window_kind == TARN_WINDOW_VERSUS))
        owner_label(gfx, w, g.window_kind, g.window_owner);
}

}  // namespace

tarn_error_line *tarn_error_line_get(void) { return &g.error; }

// A null text or a time of zero or less clears the line, which is also how end_frame_app takes it
// down when its time is up.
void debug_line_set(const char *text, double seconds) {
    if (!text || seconds <= 0) {
        g.debug[0] = 0;
        g.debug_ends_us = 0;
        return;
    }
    snprintf(g.debug, sizeof g.debug, "%.47s", text);
    g.debug_ends_us = now_us() + uint64_t(seconds * 1e6);
}

namespace {

// A new notice replaces the one on screen and starts its seven seconds again. A null line is shown
// as empty, and the fourth row is always cleared.
void notice_show(tarn_app *app, const char *const lines[3]) {
    for (int i = 0; i < 3; i++) snprintf(app->notice[i], sizeof app->notice[i], "%.71s", lines[i] ? lines[i] : "");
    app->notice[3][0] = 0;
    app->notice_deadline_us = now_us() + 7000000;
    // The separators depend on the pointer, not on the text, so an empty second line still logs
    // its " / " and only a null one drops it.
    tarn_log_at(TARN_LOG_INFO, "notice: %s%s%s%s%s%s%s\n", app->notice[0], lines[1] ? " / " : "", app->notice[1],
                lines[2] ? " / " : "", app->notice[2], "", app->notice[3]);
}

}  // namespace

void notice_set(tarn_app *app, const char *line1, const char *line2, const char *line3) {
    if (!app) return;
    const char *in[3] = {line1, line2, line3};
    // Each line is a text id; its text is what the box shows.
    const char *text[3];
    // An empty id is not looked up: it stays an empty line, and null stays null, a difference that
    // shows only in the log.
    for (int i = 0; i < 3; i++) text[i] = in[i] && in[i][0] ? tarn_tr_text(in[i]) : (in[i] ? "" : nullptr);
    notice_show(app, text);
}

// For lines that are already text and must not be looked up as ids.
void notice_set_text(tarn_app *app, const char *line1, const char *line2, const char *line3) {
    if (!app) return;
    const char *text[3] = {line1, line2, line3};
    notice_show(app, text);
}

void notice_draw(tarn_app *app, tarn_gfx *gfx) {
    if (!app || !app->notice_deadline_us) return;
    // A deadline of 0 means that no notice is up, so the expiry clears it together with the text.
    if (now_us() >= app->notice_deadline_us) {
        memset(app->notice, 0, sizeof app->notice);
        app->notice_deadline_us = 0;
        return;
    }
    int lines = 0, longest = 0;
    for (int i = 0; i < 4; i++) {
        const int n = int(strlen(app->notice[i]));
        // The count runs to the last line with text, so a blank line in between keeps its row:
        // texts in rows 0 and 2 make a box three rows high.
        if (n) lines = i + 1;
        longest = std::max(longest, n);
    }
    if (!lines) return;
    const int16_t *box = tarn_layv("notice.box");
    const int gw = glyph_w(box), lh = line_h(box);
    const int w = box[0] + longest * gw, h = box[1] + lines * lh;
    // The box clears the action bar by 4 when one was drawn, and the larger of that and the
    // layout's gap wins. With a bar.h of 20 and a gap of 8 the box ends 24 above the view's
    // bottom.
    const int bar = tarn_fe_bar_drawn() ? tarn_lay_i("bar.h", 0) + 4 : 4;
    const int bottom = tarn_gfx_view_bottom(gfx) - std::max<int>(box[4], bar);
    const int x = (tarn_gfx_width(gfx) - w) / 2, y = bottom - h;
    tarn_tpl_rect(gfx, x - 2, y - 2, w + 4, h + 4, 0xE0B020);
    tarn_tpl_rect(gfx, x, y, w, h, 0x101018);
    const int cx = x + w / 2;
    for (int i = 0; i < lines; i++) {
        const char *line = app->notice[i];
        if (!line[0]) continue;
        // Each line goes into the UI record, so the probes read the notice as a player does.
        const int lw = tarn_ui_text_width(line), ly = y + box[3] + i * lh;
        const uint32_t ink = i == 0 ? 0xFFFFFF : 0xC0C0C0;
        // A line that the UI record does not take is not drawn either, so the record and the
        // picture agree.
        if (tarn_ui_add(TARN_UI_TEXT, "notice", -1, cx - lw / 2, ly, cx - lw / 2 + lw, ly + lh, 0, 0, line))
            text_centred(gfx, cx, ly, line, ink);
    }
}

// Moves the new log lines into the console and picks the one for the error line. The answer is the
// number of lines read.
int log_pump(tarn_console *console) {
    tarn_error_line *e = &g.error;
    const uint64_t now = now_us();
    // Dropping the level back to 1 with the text lets a milder line show again once the graver one
    // has run out.
    if (e->ends_us && now >= e->ends_us) {
        e->text[0] = 0;
        e->ends_us = 0;
        e->level = 1;
    }
    if (e->level < 1) e->level = 1;
    const uint32_t count = tarn_log_count();
    // The unsigned difference stays right when the counter wraps. After a burst only the newest
    // lines are read: with a limit of 64, next at 100 and count at 1000, reading goes on at 936.
    if (count - e->next > TARN_LOG_PUMP_LINES) e->next = count - TARN_LOG_PUMP_LINES;
    int read = 0;
    char line[TARN_ERROR_LINE_CHARS + 1];
    for (; e->next != count; e->next++) {
        int level = 0;
        if (!tarn_log_get(e->next, line, sizeof line, &level)) continue;
        read++;
        if (console) tarn_console_log(console, line);
        if (level < 2) continue;
        // A graver line replaces the shown one, and so does an equal one unless it starts with a
        // space, which keeps the head of an indented message on screen. While a level 3 line
        // stands, a level 2 line reaches only the console.
        if (level > e->level || (level == e->level && line[0] != ' ')) {
            memcpy(e->text, line, sizeof line);
            e->level = level;
            e->ends_us = now + 10000000;
        }
    }
    return read;
}

void end_frame_window(const tarn_pause *window, int kind, int owner) {
    g.window = window;
    g.window_kind = kind;
    g.window_owner = owner;
}

// Unlike the window, the fonts stay set from frame to frame. When both are null, end_frame_app
// puts in the disc's font as soon as it is ready.
void end_frame_fonts(const tarn_ascifont *prompt, const tarn_ascifont *second) {
    g.prompt_font = prompt;
    g.second_font = second;
}

// The tests run in order of focus: an open page hides the slots, those hide the window, and that
// hides the menu. The answer is null when nothing has help; otherwise it may point to a static
// buffer that the next call overwrites, so use it before calling again.
const char *help_target(const tarn_option_page *page, const tarn_slot_screen *slots, const tarn_pause *window,
                        const tarn_fe *fe, char *text, size_t size) {
    char scratch[4];
    // With a scratch buffer in place the code below can write the text without testing for null
    // each time.
    if (!text || !size) text = scratch, size = sizeof scratch;
    text[0] = 0;
    static char key[40];
    if (page && page->open) {
        // The question or the calibration over the page has no help of its own; the menus under
        // the page are not in focus.
        if (page->asking || page->calibrating) return nullptr;
        const tarn_page_row *row = page->cursor >= 0 && page->cursor < page->count ? &page->rows[page->cursor] : nullptr;
        // A locked row answers the reason for its lock in place of its help. draw_menu_help knows
        // this key and can show the reason itself.
        if (row && row->lock_reason) {
            snprintf(text, size, "%s", row->lock_reason);
            return "lock";
        }
        // The prefix keeps other pages apart from the settings lists: a page named "sound" gives
        // "page:sound", a settings list of that name just "sound".
        snprintf(key, sizeof key, "%s%s", page->settings_list ? "" : "page:", page->name);
        if (page->capture_action >= 0)
            snprintf(text, size, "CAPTURE");
        else if (row)
            snprintf(text, size, "%s", row->help[0] ? row->help : row->label);
        return key;
    }
    if (slots && slots->open) {
        if (slots->state == TARN_SLOT_SCREEN_RESTORE) snprintf(text, size, "RESTORE");
        return "saves";
    }
    if (window && window->open) {
        if (window->ask)
            snprintf(text, size, "%s", window->cursor == 0 ? "YES" : "NO");
        else if (window->cursor == 0)
            snprintf(text, size, "%s", window->first);
        else if (window->cursor == 1 && window->three_rows)
            snprintf(text, size, "%s", window->middle);
        else
            snprintf(text, size, "%s", window->second);
        return "pause";
    }
    if (fe && fe->mode == 1 && fe->cursor >= 0 && fe->cursor < fe->row_count && fe->cursor < TARN_FE_ROWS) {
        static const char *const fixed[5] = {"ladder", "versus", "practice", "option", "dance_view"};
        const tarn_menu_row &r = fe->rows[fe->cursor];
        // The five fixed entries get names that do not depend on their label; other rows are known
        // by the label alone.
        snprintf(text, size, "%s", r.art < 5 ? fixed[r.art] : r.label);
        snprintf(key, sizeof key, "%s", fe->list_name);
        return key;
    }
    return nullptr;
}

void draw_menu_help(tarn_gfx *gfx, const char *key, const char *text, int in_bar) {
    if (!key) return;
    char help[512];
    if (!tarn_script_help(key, text, help, sizeof help) || !help[0]) {
        // Only a lock has a text to fall back on, its reason. Any other key without a script text
        // draws no box.
        if (strcmp(key, "lock") != 0 || !text || !text[0]) return;
        snprintf(help, sizeof help, "%s", text);
    }
    const char *shown = tarn_tr_sentence(help);
    // An answer other than 0 means that the text was cut, and only then does the code below go on
    // to log it.
    if (!tarn_fe_draw_help_box(gfx, shown, in_bar)) return;
    char name[TARN_HELP_NAME_BYTES];
    snprintf(name, sizeof name, "%.20s/%.26s", key, text && text[0] ? text : "*");
    // The box is drawn again on every frame, so each name is logged once. When the list is full,
    // further names go unlogged until help_overflow_reset.
    for (int i = 0; i < g.help_count; i++)
        if (strcmp(g.help_names[i], name) == 0) return;
    if (g.help_count >= TARN_HELP_NAMES) return;
    memcpy(g.help_names[g.help_count++], name, sizeof name);
    tarn_log_at(TARN_LOG_WARN, "help: the text for %s overflows the box's %d lines (cut): \"%s\"\n", name, 2, shown);
}

void help_overflow_reset(void) { g.help_count = 0; }

void end_frame(tarn_gfx *gfx) { end_frame_app(tarn_app_get(), gfx); }

void end_frame_app(tarn_app *app, tarn_gfx *gfx) {
    if (!gfx) return;
    tarn_console *console = app ? &app->dev_console : nullptr;
    // The setting is taken once, on the first frame with an application; later changes come
    // through pace_console. The console gets a pointer to the same switch unless it already has
    // one.
    if (app && !g.error_started) {
        g.error_started = 1;
        g.error.on = uint8_t(tarn_error_line_on(app->settings));
        if (!console->error_line) console->error_line = &g.error.on;
    }
    tarn_gfx_flat_begin(gfx);
    notice_draw(app, gfx);
    // Pumped before the error line is drawn, so a line logged earlier in this frame already shows
    // in it.
    log_pump(console);
    const int16_t *box = tarn_layv("notice.box");
    const int gw = glyph_w(box), lh = line_h(box);
    const int bottom = tarn_gfx_view_bottom(gfx), width = tarn_gfx_width(gfx);
    const bool console_open = console && console->open;
    if (g.debug_ends_us && now_us() >= g.debug_ends_us) debug_line_set(nullptr, 0);
    if (g.debug[0] && !console_open) {
        // Two rows are kept at the bottom, the debug line above the error line: with a line height
        // of 10 they start 24 and 12 above the view's bottom.
        const int y = bottom - 2 * (lh + 2);
        tarn_tpl_rect(gfx, 0, y, int(strlen(g.debug)) * gw + 8, lh + 2, 0x101010);
        tarn_ui_text(gfx, 4, y + 2, g.debug, 0xFFFF60);
    }
    if (g.error.on && g.error.text[0] && !console_open) {
        char cut[TARN_ERROR_LINE_CHARS + 1];
        // The text is cut to what fits between the margins: a width of 320 with glyphs of 6 leaves
        // 52 characters. The clamp covers a view narrower than the margins.
        const int most = std::clamp((width - 8) / gw, 0, int(TARN_ERROR_LINE_CHARS));
        snprintf(cut, sizeof cut, "%.*s", most, g.error.text);
        tarn_tpl_rect(gfx, 0, bottom - lh - 2, width, lh + 2, 0x100808);
        tarn_ui_text(gfx, 4, bottom - lh, cut, 0xFF3030);
    }
    // Until the screen flow names the fonts, the windows draw with the disc's ASCII font.
    if (app && !g.prompt_font && !g.second_font && tarn_ascifont_ready(&app->fe_art.ascii))
        g.prompt_font = g.second_font = &app->fe_art.ascii;
    // The bars (the touch bar, the help button) before the window, which covers them.
    pointer_draw_layers(app, gfx);
    tarn_fe_help_button_now(gfx);
    draw_window(app, gfx);
    // With the controls over the whole window the volume bar stands in the overlay's space.
    const tarn_touch_space *space = pointer_space();
    if (space->window)
        tarn_volume_bar_draw(gfx, space->width, space->height);
    else
        tarn_volume_bar_draw(gfx, 0, 0);
    if (console_open) tarn_console_draw(console, gfx, tarn_gfx_pixel_width(gfx), tarn_gfx_pixel_height(gfx));
    console_freeze_overlay(app, gfx);
    tarn_fe_frame_end(gfx);
    tarn_gfx_end(gfx);
    tarn_auto_frame_drawn();
    // Forgotten after each frame, so a screen that has closed cannot leave its window on the next
    // picture; an open one must name it again.
    g.window = nullptr;
    tarn_hit_begin();
}

// Shows finished pixels without drawing a frame, through the back end in use. It answers 0 without
// presenting when running headless or when there is no picture.
int present_still(const uint32_t *pixels, int width, int height) {
    tarn_app *a = tarn_app_get();
    if (!a || a->headless || !pixels || width <= 0 || height <= 0) return 0;
    tarn_platform *p = &a->platform;
    if (tarn_vk *vk = tarn_gfx_vk(a->gfx)) {
        tarn_vk_upload_frame(vk, pixels, width, height);
        // The plain present below runs when no copy is wanted or when the copied one answers 0.
        if (tarn_platform_vk_copy_wanted(vk) && tarn_platform_present_vk_copied(p, vk)) return 0;
        return tarn_platform_present_vk(p, vk);
    }
    // A gfx without OpenGL of its own can still be presented through the application's present_gl.
    if (tarn_gl *gl = tarn_gfx_gl(a->gfx) ? tarn_gfx_gl(a->gfx) : a->present_gl) {
        tarn_gl_upload_frame(gl, pixels, width, height);
        return tarn_platform_present_gl(p, gl);
    }
    return tarn_platform_present_sized(p, pixels, width, height);
}

// Passing null goes back to the platform's clock.
void end_frame_set_clock(uint64_t (*now)(void)) { clock_fn = now; }

void end_frame_reset(void) {
    // The log's position is put back after the clearing. Left at 0, the next pump would read old
    // lines again and could raise an error line from before the reset.
    const uint32_t next = tarn_log_count();
    g = overlays{};
    g.error.next = next;
    g.error.level = 1;
}
