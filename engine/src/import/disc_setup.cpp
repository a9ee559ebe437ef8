// The disc-setup window. One static state (the window is not reentrant); it draws through a
// software renderer front of its own and a platform window of its own, and every sentence it
// shows goes through the translation by English sentence, except the title, the language names
// and the sizes. The import's hooks (the replace question and the progress screen) run inside the
// import's call and keep polling the window, so a quit asked for meanwhile is remembered and
// honoured once the import returns.
#include "import/disc_setup.h"

#include "import/disc_import.h"
#include "ui/font_text.h"
#include "import/import.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "ui/volume_bar.h"
#include "format/asset_lang.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "util/core.h"
#include "util/dirs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every position below, in drawing and in hit tests alike, is a pixel in this 480 by 270 frame, so
// moving a control means changing both its tile and its rectangle in the step functions.
constexpr int frame_w = 480, frame_h = 270;
constexpr uint32_t clear_rgb = 0x180c28, gold = 0xffd34d, pink = 0xff3d7f, plum = 0x301848, violet = 0x602880,
                   grey = 0xa090b0, white = 0xffffff;

// Indexes 0 to 5 are the language numbers, used as they are by the menu rows, the settings and
// TARN_SETUP_LANG; 6 to 8 are the editions, reached as 6 + edition. Reordering would mislabel
// both.
const char *const lang_name[] = {"English", "Français", "Deutsch", "Italiano", "Español", "日本語",
                                 "PAL (Europe)", "NTSC-U (North America)", "Japan"};

const char *edition_name(int edition) { return edition >= 0 && edition < 3 ? lang_name[6 + edition] : "Unknown edition"; }

// Cuts text that does not fit and still terminates it: size 4 and "abcdef" give "abc". Null text
// gives an empty string; a null or zero-sized out is left alone.
void copy_text(char *out, size_t size, const char *text) {
    if (!out || !size) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

// The right and bottom edges are outside, so adjoining rectangles never both match. It does not
// look at in->inside; the window step tests that before it asks.
bool in_rect(const tarn_setup_input *in, int x, int y, int w, int h) {
    return in->x >= x && in->x < x + w && in->y >= y && in->y < y + h;
}

// The item under the pointer: 0 language button, 1 Browse, 2 + r a pack row; -1 none.
int item_at(const tarn_setup_view *v, const tarn_setup_input *in) {
    // These rectangles repeat those draw_window uses for the language button, the Browse button
    // and the 14-pixel pack rows, which lie 16 apart.
    if (in_rect(in, 376, 6, 98, 14)) return 0;
    if (in_rect(in, 190, 110, 100, 20)) return 1;
    for (int r = 0; r < v->packs; r++)
        if (in_rect(in, 40, 168 + 16 * r, 400, 14)) return 2 + r;
    return -1;
}

}  // namespace

// Applies one frame of input to the view and answers what the caller has to carry out. Moving the
// focus and opening or closing the menu happen here in the view alone; choosing a language,
// browsing, opening a pack and quitting come back as actions.
tarn_setup_action tarn_disc_setup_step(tarn_setup_view *v, const tarn_setup_input *in) {
    tarn_setup_action none{TARN_SETUP_NONE, 0};
    // The open menu takes all the input and returns before the code below, so Escape closes the
    // menu here and does not quit the window.
    if (v->menu_open) {
        // Six rows of 12 pixels start at y 20 and end before 92. A pointer at y 45 gives (45 - 20)
        // / 12 = 2, Deutsch. Only a moved pointer counts, so a resting one does not undo the arrow
        // keys.
        if (in->moved && in->inside && in->x >= 376 && in->x < 474 && in->y >= 20 && in->y < 92)
            v->menu_row = (in->y - 20) / 12;
        if (in->down) v->menu_row = (v->menu_row + 1) % 6;
        // Adding 5 modulo 6 is one step back without going negative: row 0 goes to 5.
        if (in->up) v->menu_row = (v->menu_row + 5) % 6;
        int chosen = -1;
        if (in->enter) {
            chosen = v->menu_row;
            v->menu_open = 0;
        }
        if (in->escape) v->menu_open = 0;
        // A click anywhere closes the menu, but only one on a row chooses.
        if (in->clicked) {
            if (in->inside && in->x >= 376 && in->x < 474 && in->y >= 20 && in->y < 92) chosen = (in->y - 20) / 12;
            v->menu_open = 0;
        }
        // Picking the language already in use only closes the menu, which spares a reload and
        // leaves save_language as it was.
        if (chosen >= 0 && chosen != v->language) return {TARN_SETUP_LANGUAGE, chosen};
        return none;
    }
    // The focus order is the language button, Browse, then the packs, so with no packs the focus
    // still has two places.
    int items = v->packs + 2;
    if (in->moved && in->inside) {
        int at = item_at(v, in);
        // A pointer over empty space keeps the old focus, so the keyboard always has a place to go
        // on from.
        if (at >= 0) v->focus = at;
    }
    if (in->down || in->tab) v->focus = (v->focus + 1) % items;
    if (in->up) v->focus = (v->focus + items - 1) % items;
    int action = in->enter ? v->focus : -1;
    // A click replaces Enter's action, even with -1 when it hits nothing, so clicking empty space
    // never triggers the focused item.
    if (in->clicked && in->inside) action = item_at(v, in);
    // Tested before the action is carried out, so Escape wins over Enter or a click in the same
    // frame.
    if (in->escape) return {TARN_SETUP_QUIT, 0};
    if (action == 0) {
        v->menu_open = 1;
        // The menu opens on the current language, so Enter straight away changes nothing.
        v->menu_row = v->language;
    } else if (action == 1) {
        return {TARN_SETUP_BROWSE, 0};
    } else if (action >= 2) {
        return {TARN_SETUP_PACK, action - 2};
    }
    return none;
}

// Turns the import's result into the window's: 0 becomes 2 and 1 stays 1, both ending the window
// even if a quit was asked for meanwhile. Any other result ends it with 0 after a quit, else -1
// keeps it open for another try.
int tarn_disc_setup_after_import(int import_result, int quit) {
    if (import_result == 0) return 2;
    if (import_result == 1) return 1;
    return quit ? 0 : -1;
}

// Answers 1 to make the pack again, 0 to keep it and -1 while the question is open. The selection
// counts the other way round, 0 for the left button "Make it again" and 1 for "Keep it", hence the
// swap at Enter.
int tarn_disc_setup_replace_step(int *selection, const tarn_setup_input *in) {
    if (in->moved && in->inside && in->y >= 150 && in->y < 170) {
        if (in->x >= 110 && in->x < 230) *selection = 0;
        if (in->x >= 250 && in->x < 370) *selection = 1;
    }
    // With two buttons, left, right and tab all mean the other one.
    if (in->left || in->right || in->tab) *selection ^= 1;
    if (in->enter) return *selection == 0 ? 1 : 0;
    // Escape keeps the existing pack, whichever button is selected.
    if (in->escape) return 0;
    if (in->clicked && in->y >= 150 && in->y < 170) {
        if (in->x >= 110 && in->x < 230) return 1;
        if (in->x >= 250 && in->x < 370) return 0;
    }
    return -1;
}

// Answers the language number in TARN_SETUP_LANG, or -1 when it is unset, empty or not wholly a
// number from 0 to 5: "3" gives 3, while "3x" and "6" give -1.
int tarn_disc_setup_env_language(void) {
    const char *text = getenv("TARN_SETUP_LANG");
    if (!text || !*text) return -1;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (errno || end == text || *end || n < 0 || n > 5) return -1;
    return (int)n;
}

namespace {

struct setup_state {
    tarn_platform platform;
    tarn_gfx *gfx;
    // Nonzero when the window was opened to change the disc; it picks the subtitle, the window
    // title, the Escape hint and the language used when no settings load.
    uint8_t change;
    uint8_t lang_from_system;
    uint8_t dropped_from_env;
    uint8_t truetype;
    // Entry r belongs to pack row r of the view; view.packs says how many are filled.
    tarn_pack_info packs[8];
    tarn_setup_view view;
    // Set when the language must be written to the settings, which happens once, as the window
    // closes.
    uint8_t save_language;
    // Already translated text for the bar; empty means that no bar is drawn.
    char message[1024];
    // Set by the hooks when a quit arrives during an import, so that the main loop still sees it
    // after the import returns.
    uint8_t quit;
    // The PNG path from TARN_SETUP_SHOT, or null. When it is set, the window writes the first
    // frame that the main loop draws and ends.
    const char *shot;
};
setup_state g_setup;

const char *tr(const char *text) { return tarn_tr_sentence(text); }

void text_centred(tarn_gfx *gfx, int y, const char *text, uint32_t colour) {
    tarn_ui_text(gfx, 240 - tarn_ui_text_width(text) / 2, y, text, colour);
}

constexpr int message_lines = 8;
constexpr int message_width = 428;  // inside the 438-pixel bar

// Breaks text into at most max lines no wider than the bar: at blanks, and inside a word wider
// than a line (a long path) after its last "/" that fits, else at the last character that fits.
// Answers the lines made (at least 1).
int wrap_message(const char *text, char (*lines)[256], int max) {
    int n = 0;
    const char *p = text;
    while (*p && n < max) {
        while (*p == ' ') p++;
        // blank and slash hold the last break places that fit, as lengths from p; 0 means none was
        // found.
        size_t len = std::strlen(p), take = 0, blank = 0, slash = 0;
        char line[256];
        // Each longer prefix is measured as a whole; the buffer limits a line to 255 bytes,
        // whatever its width.
        for (size_t k = 1; k <= len && k < sizeof line; k++) {
            std::memcpy(line, p, k);
            line[k] = 0;
            if (tarn_ui_text_width(line) > message_width) break;
            take = k;
            // The break lies before the blank, which the next line then skips, whereas a "/" stays
            // at the end of its line.
            if (k < len && p[k] == ' ') blank = k;
            if (p[k - 1] == '/') slash = k;
        }
        if (take == 0) take = 1;
        // A blank is preferred to a slash. If "cannot make /long/path" is too wide, the first line
        // is "cannot make" and the path starts the second, where only slashes are left to break
        // at.
        if (take < len) take = blank ? blank : slash ? slash : take;
        std::snprintf(lines[n++], 256, "%.*s", (int)take, p);
        p += take;
    }
    // Empty text still gives one empty line, so the caller's n - 1 cannot go negative.
    if (n == 0) lines[n++][0] = 0;
    return n;
}

// A border tile with a filling one pixel smaller on each side. The text is centred both ways: in a
// button 20 high it starts (20 - 7) / 2 = 6 pixels down.
void button(setup_state *s, int x, int y, int w, int h, const char *text, bool focused) {
    if (w > 0 && h > 0) tarn_gfx_tile(s->gfx, x, y, w, h, focused ? gold : pink, 5, 0);
    if (w - 2 > 0 && h - 2 > 0) tarn_gfx_tile(s->gfx, x + 1, y + 1, w - 2, h - 2, focused ? violet : plum, 4, 0);
    tarn_ui_text(s->gfx, x + w / 2 - tarn_ui_text_width(text) / 2, y + (h - 7) / 2, text, focused ? gold : white);
}

void draw_head(setup_state *s) {
    // The title falls back to the plain interface font when the title face is not available or
    // drawing with it fails.
    if (!s->truetype || !tarn_font_text_draw_centred(s->gfx, TARN_FACE_TITLE, "Marshlight", 240, 12, 28, gold, TARN_NO_OUTLINE))
        text_centred(s->gfx, 22, "Marshlight", gold);
    text_centred(s->gfx, 50, tr(s->change ? "Change disc" : "Plays Tarn a Wimble from your own disc"), grey);
}

// The frame on the way out: present it, or with TARN_SETUP_SHOT write it as a PNG.
void finish_frame(setup_state *s) {
    // The volume bar has to be drawn before the frame is ended to be part of the picture, and the
    // pixels are fetched only after that. A null picture is not presented.
    tarn_volume_bar_draw(s->gfx, 0, 0);
    tarn_gfx_end(s->gfx);
    const uint32_t *pixels = tarn_gfx_pixels(s->gfx);
    if (pixels) tarn_platform_present(&s->platform, pixels);
}

// Draws the window from the view and the message without changing either. The frame is left open;
// finish_frame ends and presents it.
void draw_window(setup_state *s) {
    tarn_gfx *g = s->gfx;
    tarn_gfx_begin(g, clear_rgb);
    draw_head(s);
    tarn_gfx_tile(g, 40, 66, 400, 74, pink, 6, 0);
    tarn_gfx_tile(g, 41, 67, 398, 72, plum, 5, 0);
    text_centred(g, 76, tr("Drop your disc's .cue or .bin on this window"), white);
    text_centred(g, 90, tr("(a .cue / .bin dump keeps the music and movies)"), grey);
    // The highlight is hidden while the menu is open, because the keys then move the menu row and
    // not the focus.
    button(s, 190, 110, 100, 20, tr("Browse..."), s->view.focus == 1 && !s->view.menu_open);
    if (s->view.packs > 0) tarn_ui_text(g, 40, 152, tr("Or play a disc you already imported:"), white);
    for (int r = 0; r < s->view.packs; r++) {
        const tarn_pack_info &p = s->packs[r];
        int y = 168 + 16 * r;
        bool focused = s->view.focus == 2 + r;
        if (focused) tarn_gfx_tile(g, 40, y, 400, 14, violet, 3, 0);
        // Focus comes first, then white for a current pack and grey for one made by another
        // version.
        uint32_t colour = focused ? gold : p.current ? white : grey;
        tarn_ui_text(g, 44, y + 4, edition_name(p.edition), colour);
        char size[32];
        // Shifting by 20 divides by 1048576 and drops the rest: 734003200 bytes show as 700 MB.
        std::snprintf(size, sizeof size, "%u MB", (unsigned)(p.size >> 20));
        // Aligned right, so sizes of different lengths all end at x 260.
        tarn_ui_text(g, 260 - tarn_ui_text_width(size), y + 4, size, colour);
        tarn_ui_text(g, 276, y + 4, tr(p.current ? "up to date" : "made by another version"), colour);
    }
    if (s->message[0]) {
        // A long message (a folder under a deep home) is wrapped, the bar growing upwards, so
        // every character stays inside the window.
        char lines[message_lines][256];
        int n = wrap_message(s->message, lines, message_lines);
        // The bar's bottom edge stays at y 244: one line gives top 226 and height 18, three lines
        // give top 206 and height 38.
        int top = 226 - 10 * (n - 1);
        tarn_gfx_tile(g, 20, top, 440, 18 + 10 * (n - 1), pink, 4, 0);
        tarn_gfx_tile(g, 21, top + 1, 438, 16 + 10 * (n - 1), 0x400010, 3, 0);
        for (int i = 0; i < n; i++) text_centred(g, top + 6 + 10 * i, lines[i], white);
    }
    text_centred(g, 254, tr(s->change ? "Esc: back to the game" : "Esc: quit"), grey);
    bool lang_focus = s->view.focus == 0;
    char label[64];
    std::snprintf(label, sizeof label, "%s  v", lang_name[s->view.language]);
    tarn_gfx_tile(g, 376, 6, 98, 14, lang_focus ? gold : pink, 5, 0);
    tarn_gfx_tile(g, 377, 7, 96, 12, lang_focus ? violet : plum, 4, 0);
    tarn_ui_text(g, 381, 10, label, lang_focus ? gold : white);
    if (s->view.menu_open) {
        for (int i = 0; i < 6; i++) {
            tarn_gfx_tile(g, 376, 20 + 12 * i, 98, 12, i == s->view.menu_row ? violet : plum, 2, 0);
            tarn_ui_text(g, 381, 23 + 12 * i, lang_name[i], i == s->view.language ? gold : white);
        }
        // This frame covers the same area as the rows, yet comes after them. As with the other
        // borders, its sixth argument is one higher than that of what it surrounds, here 3 against
        // 2.
        tarn_gfx_tile(g, 375, 20, 100, 73, pink, 3, 0);
    }
}

// The replace question: which edition, whether its pack is current, and the two buttons.
void draw_replace(setup_state *s, const tarn_pack_info *info, int selection) {
    tarn_gfx_begin(s->gfx, clear_rgb);
    draw_head(s);
    text_centred(s->gfx, 90, tr("Already imported:"), white);
    text_centred(s->gfx, 102, edition_name(info->edition), gold);
    text_centred(s->gfx, 118,
                 tr(info->current ? "Its pack is up to date. Make it again anyway?"
                                  : "Its pack was made by another version. Make it again?"),
                 grey);
    // Both buttons must stay where tarn_disc_setup_replace_step tests for them: x 110 to 230 and
    // 250 to 370, y 150 to 170.
    button(s, 110, 150, 120, 20, tr("Make it again"), selection == 0);
    button(s, 250, 150, 120, 20, tr("Keep it"), selection == 1);
}

// The progress screen: the step's text over a bar filled by done / total (no total: no bar).
void draw_progress(setup_state *s, const char *text, int done, int total) {
    tarn_gfx *g = s->gfx;
    tarn_gfx_begin(g, clear_rgb);
    draw_head(s);
    text_centred(g, 110, tr(text), white);
    tarn_gfx_tile(g, 60, 128, 360, 14, pink, 5, 0);
    tarn_gfx_tile(g, 61, 129, 358, 12, plum, 4, 0);
    if (total <= 0) {
        text_centred(g, 156, tr("A few seconds"), grey);
    } else {
        // done is held between 0 and total, and the product is taken in 64 bits so that large
        // counts cannot overflow. 250 of 1000 gives 250 * 356 / 1000 = 89 pixels; 356 is the plum
        // area less one pixel at each side.
        int width = (int)((int64_t)(done < total ? (done > 0 ? done : 0) : total) * 356 / total);
        if (width > 0) tarn_gfx_tile(g, 62, 130, width, 10, gold, 3, 0);
        text_centred(g, 156, tr("Once for every disc"), grey);
    }
    text_centred(g, 184, tr("The language can be changed in the options at any time"), grey);
}

// Translates one poll of the platform into the input the step functions take, so
// tarn_platform_poll_input has to run first. Space counts as Enter, and the left mouse button is
// read from the same key table.
void read_input(setup_state *s, tarn_setup_input *in) {
    const uint8_t *k = s->platform.keys_pressed;
    std::memset(in, 0, sizeof *in);
    in->enter = tarn_key_in(k, '\r') || tarn_key_in(k, ' ');
    in->escape = tarn_key_in(k, 27);
    in->tab = tarn_key_in(k, '\t');
    // Arrow keys by scancode: 128 + the USB usage ids of Right, Left, Down and Up.
    in->right = tarn_key_in(k, 128 + 79);
    in->left = tarn_key_in(k, 128 + 80);
    in->down = tarn_key_in(k, 128 + 81);
    in->up = tarn_key_in(k, 128 + 82);
    in->x = s->platform.pointer_frame_x;
    in->y = s->platform.pointer_frame_y;
    in->inside = s->platform.pointer_in_picture;
    in->moved = s->platform.pointer_moved;
    in->clicked = tarn_key_in(k, TARN_KEY_MOUSE_LEFT);
}

// Switches the language at once, but only marks it for saving; tarn_disc_setup_run writes the
// settings on the way out. The translation is reloaded after the new language is chosen, the same
// order as at start-up.
void choose_language(setup_state *s, int language) {
    s->view.language = language;
    tarn_lang_choose(language);
    tarn_tr_reload(tarn_content_engine_scripts());
    s->save_language = 1;
}

// Asks whether to make an existing pack again, in a loop of its own because the import waits
// inside this call. Answers 1 for yes and 0 for keep; a quit counts as keep and is remembered in
// s->quit.
int on_replace(void *user, const tarn_pack_info *info) {
    setup_state *s = static_cast<setup_state *>(user);
    const char *env = getenv("TARN_SETUP_REPLACE");
    // TARN_SETUP_REPLACE answers without showing the question: a value beginning with "y" means
    // yes, any other text means keep.
    if (env && *env) return env[0] == 'y';
    // Enter alone keeps a pack that is up to date and remakes one from another version.
    int selection = info->current ? 1 : 0;
    for (;;) {
        tarn_platform_poll_input(&s->platform);
        // s->quit may already be set by an earlier progress call, and then the question is not
        // shown at all.
        if (tarn_platform_quit(&s->platform) || s->quit) {
            s->quit = 1;
            return 0;
        }
        tarn_setup_input in;
        read_input(s, &in);
        int answer = tarn_disc_setup_replace_step(&selection, &in);
        if (answer >= 0) return answer;
        draw_replace(s, info, selection);
        finish_frame(s);
        usleep(15000);
    }
}

// Draws one progress frame for each call. It has no answer to give, so a quit noted here does not
// stop the import; it takes effect at the next question or after the import returns.
void on_progress(void *user, const char *text, int done, int total) {
    setup_state *s = static_cast<setup_state *>(user);
    tarn_platform_poll_input(&s->platform);
    if (tarn_platform_quit(&s->platform)) s->quit = 1;
    draw_progress(s, text, done, total);
    finish_frame(s);
}

// The 8 is the size of s->packs and has to change with it.
void rescan(setup_state *s) { s->view.packs = tarn_packs_scan(s->packs, 8); }

// The import's English reason, translated. A reason that names a path is translated by its form
// ("cannot make %s") and the path put in place of the translation's first "%s" as text, so a
// translation can never act as a format.
void show_error(setup_state *s, const char *error) {
    static const char *const forms[] = {"cannot make %s", "cannot write %s",
                                        "An earlier import left the folder %s: remove it and try again"};
    size_t length = std::strlen(error);
    for (const char *form : forms) {
        const char *mark = std::strstr(form, "%s");
        // For "cannot make /a/b" the form has head 12 and tail 0, so of the 16 characters the last
        // 4 are the path.
        size_t head = (size_t)(mark - form), tail = std::strlen(mark + 2);
        // The length test comes first because the tail comparison starts at error + length - tail,
        // which would lie before the text if the error were shorter than the tail.
        if (length < head + tail || std::strncmp(error, form, head) != 0 ||
            std::strcmp(error + length - tail, mark + 2) != 0)
            continue;
        const char *shown = tr(form);
        const char *at = std::strstr(shown, "%s");
        // A translation that lost its "%s" has no place for the path, so the whole error goes
        // through the plain translation below.
        if (!at) break;
        std::snprintf(s->message, sizeof s->message, "%.*s%.*s%s", (int)(at - shown), shown,
                      (int)(length - head - tail), error + head, at + 2);
        return;
    }
    std::snprintf(s->message, sizeof s->message, "%s", tr(error));
}

// Writes the last ended frame, so it has to follow finish_frame. Answers false when there are no
// pixels or when encoding or writing fails.
bool write_shot(setup_state *s) {
    const uint32_t *pixels = tarn_gfx_pixels(s->gfx);
    if (!pixels) return false;
    static uint8_t rgba[frame_w * frame_h * 4];
    for (int i = 0; i < frame_w * frame_h; i++) {
        uint32_t p = pixels[i];
        // A pixel is 0xRRGGBB and the encoder is given bytes in the order red, green, blue, alpha:
        // gold, 0xffd34d, becomes ff d3 4d ff, with the alpha always opaque.
        rgba[4 * i] = (uint8_t)(p >> 16);
        rgba[4 * i + 1] = (uint8_t)(p >> 8);
        rgba[4 * i + 2] = (uint8_t)p;
        rgba[4 * i + 3] = 255;
    }
    size_t length = 0;
    uint8_t *png = tarn_png_encode(rgba, frame_w, frame_h, 4, &length);
    bool ok = png && tarn_write_file(s->shot, png, length, 0);
    tarn_free(png);
    return ok;
}

}  // namespace

// Runs the window until there is a result: 0 when it ends with nothing chosen or cannot open, 1
// when an existing pack was picked or the import answered 1, 2 after a finished import. For a
// picked pack the path is copied to out, cut to out_size.
int tarn_disc_setup_run(const char *exe_dir, const char *settings_path, int change, char *out, size_t out_size) {
    setup_state *s = &g_setup;
    std::memset(s, 0, sizeof *s);
    // Browse has the focus at first, so Enter opens the file dialog.
    s->view.focus = 1;
    s->change = change ? 1 : 0;
    if (out && out_size) out[0] = 0;
    char fonts[1200];
    // The fonts directory the start-up found, else the one beside the program.
    if (tarn_engine_fonts_dir()[0]) std::snprintf(fonts, sizeof fonts, "%s", tarn_engine_fonts_dir());
    else std::snprintf(fonts, sizeof fonts, "%sfonts", exe_dir ? exe_dir : "");
    tarn_font_text_set_dir(fonts);
    s->truetype = tarn_font_text_available(TARN_FACE_TITLE) ? 1 : 0;

    tarn_settings *settings = tarn_settings_create();
    int language = 0;
    if (settings && settings_path && tarn_settings_load(settings, settings_path) == 1) {
        language = tarn_settings_language(settings);
        s->lang_from_system = 0;
    } else {
        // Without settings a first start follows the system language, while a disc change falls
        // back to 0, English.
        s->lang_from_system = change ? 0 : 1;
        language = change ? 0 : tarn_system_language();
    }
    if (language < 0 || language > 5) language = 0;
    tarn_lang_choose(language);
    s->view.language = language;
    // A system language other than English is saved even if nobody touches the menu.
    s->save_language = s->lang_from_system && language != 0;
    tarn_tr_reload(tarn_content_engine_scripts());

    if (!tarn_platform_open(&s->platform, change ? "Marshlight: change disc" : "Marshlight", frame_w, frame_h)) {
        tarn_settings_destroy(settings);
        return 0;
    }
    s->gfx = tarn_gfx_create(frame_w, frame_h);
    rescan(s);
    int env_language = tarn_disc_setup_env_language();
    if (env_language >= 0 && env_language != s->view.language) choose_language(s, env_language);
    const char *drop = getenv("TARN_SETUP_DROP");
    s->shot = getenv("TARN_SETUP_SHOT");
    if (s->shot && !*s->shot) s->shot = nullptr;
    tarn_import_hooks hooks{on_replace, on_progress, s};

    int result = 0;
    bool first = true;
    while (!s->quit) {
        tarn_platform_poll_input(&s->platform);
        if (tarn_platform_quit(&s->platform)) break;
        char path[1100] = "";
        // TARN_SETUP_DROP counts on the first turn only; otherwise a failed import would be
        // repeated every frame.
        bool from_env = first && drop && *drop;
        if (from_env) {
            copy_text(path, sizeof path, drop);
            s->dropped_from_env = 1;
        }
        first = false;
        // A file dropped on the window replaces the path from the environment. The platform's copy
        // is cleared so that the next turn does not import it again.
        if (s->platform.drop_path[0]) {
            copy_text(path, sizeof path, s->platform.drop_path);
            s->platform.drop_path[0] = 0;
        }
        tarn_setup_input in;
        read_input(s, &in);
        tarn_setup_action act = tarn_disc_setup_step(&s->view, &in);
        if (act.kind == TARN_SETUP_QUIT) break;
        if (act.kind == TARN_SETUP_LANGUAGE) choose_language(s, act.arg);
        // A dismissed dialog must leave the path empty, or the code below would go on to import
        // it.
        if (act.kind == TARN_SETUP_BROWSE &&
            !tarn_platform_pick_file("Your Tarn a Wimble disc image (.cue, .bin, .iso) or a pack", "Disc image or pack",
                                     "cue;bin;iso;tarnpak", path, sizeof path))
            path[0] = 0;
        if (act.kind == TARN_SETUP_PACK) {
            copy_text(out, out_size, s->packs[act.arg].path);
            result = 1;
            break;
        }
        tarn_platform_host_path(path, sizeof path);
        size_t n = std::strlen(path);
        // More than 8 characters means that something stands before the suffix. A pack is handed
        // back directly, without an import, once its information can be read.
        if (n > 8 && std::strcmp(path + n - 8, ".tarnpak") == 0) {
            tarn_pack_info info;
            if (tarn_pack_info_read(path, &info)) {
                copy_text(out, out_size, path);
                result = 1;
                break;
            }
            std::snprintf(s->message, sizeof s->message, "%s", tr("That file is no pack"));
        } else if (n) {
            s->message[0] = 0;
            char error[1024];
            int r = tarn_disc_import(path, &hooks, out, out_size, error, sizeof error);
            // Done whatever the result, as the import may have changed the packs on disk, and
            // before a notice keeps the window open with the list in view.
            rescan(s);
            int after = tarn_disc_setup_after_import(r, s->quit);
            if (r == 0 && error[0]) {
                // Imported with a notice (a cooked image: no music, no movies): the window stays
                // to show it; the new pack is in the list, and a raw dump can be dropped next.
                tarn_log_at(TARN_LOG_WARN, "setup: %s\n", error);
                // Only a window with somebody at it stays open for the notice; with
                // TARN_SETUP_DROP or after a quit the result 2 stands and the loop ends.
                if (!from_env && !s->quit) after = -1;
            }
            if (after >= 0) {
                result = after;
                break;
            }
            show_error(s, error);
            if (r == 2) tarn_log_at(TARN_LOG_ERROR, "setup: the import failed: %s\n", error);
            // A disc handed over by TARN_SETUP_DROP has nobody at the window to try another
            // file: its failure ends the window (the log holds the message) instead of waiting.
            if (r == 2 && from_env && !s->shot) break;
        }
        draw_window(s);
        finish_frame(s);
        if (s->shot) {
            if (!write_shot(s)) tarn_log_at(TARN_LOG_ERROR, "setup: cannot write %s\n", s->shot);
            break;
        }
        usleep(15000);
    }

    // Reached on every way out of the loop, so a language chosen before quitting is kept too.
    if (settings_path && settings && s->save_language) {
        tarn_settings_set_language(settings, s->view.language);
        tarn_settings_save(settings, settings_path);
    }
    tarn_settings_destroy(settings);
    // Both fonts are released through the renderer, so this has to come before it is destroyed.
    tarn_font_text_release(s->gfx);
    tarn_ui_font_free(s->gfx);
    tarn_gfx_destroy(s->gfx);
    s->gfx = nullptr;
    tarn_platform_close(&s->platform);
    return result;
}

// Draws the question into a renderer of the caller's and ends the frame, without presenting it or
// touching the window's state. The empty local state means the first-start subtitle and the title
// in the interface font.
void tarn_disc_setup_draw_replace(tarn_gfx *gfx, const tarn_pack_info *info, int selection) {
    if (!gfx || !info) return;
    setup_state s{};
    s.gfx = gfx;
    draw_replace(&s, info, selection);
    tarn_gfx_end(gfx);
}

// The same for the progress screen; a null renderer or text draws nothing.
void tarn_disc_setup_draw_progress(tarn_gfx *gfx, const char *text, int done, int total) {
    if (!gfx || !text) return;
    setup_state s{};
    s.gfx = gfx;
    draw_progress(&s, text, done, total);
    tarn_gfx_end(gfx);
}
