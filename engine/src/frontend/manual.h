// The in-game manual: a paged reader over the data file "manual" ("manual.bdat" of the mods or
// the engine's data): tabs, pages, and on each page a column of blocks (titles, paragraphs,
// bullet items, button keys with their text, small figures drawn with the HUD art, and dancer
// cards with their notes from the asset file "lore/dancers"). The parsed data is one record of
// the module, read once on first use and kept for the run (tarn_manual_reset forgets it); rows in
// error are left out with their line numbers. The small state record (open, tab, page, the page
// turn) lives in the application record. The screen flow feeds it presses and ticks, the frame's
// owner draws it. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_fe;
struct tarn_fe_art;
struct tarn_gfx;
struct tarn_hud_art;

enum {
    TARN_MANUAL_BLOCKS = 256,
    TARN_MANUAL_TABS = 8,
    TARN_MANUAL_PAGES = 16,
    TARN_MANUAL_TEXT = 256,
    TARN_MANUAL_ID = 32,
    TARN_MANUAL_TURN = 10,   // ticks a page turn takes
    TARN_MANUAL_NO_FIT = 9999,
};

// Block kinds.
enum { TARN_MB_TITLE = 0, TARN_MB_TEXT = 1, TARN_MB_ITEM = 2, TARN_MB_KEY = 3, TARN_MB_FIGURE = 4, TARN_MB_DANCER = 5 };

struct tarn_manual {
    uint8_t open;
    int32_t tab, page;
    int32_t prev_tab, prev_page;
    int32_t turn;       // ticks left of a page turn, counting down from 10
    int32_t direction;  // 1 the new page comes from the right, -1 from the left
    int32_t cue;        // the UI cue of the last input: 31 closed, 257 turned, 0 none
};

// Opens on page 0 of the first tab with pages; 1 when the data holds blocks (else stays closed).
int tarn_manual_open(tarn_manual *m);
// One frame's new presses (tarn_buttons); 1 when they were the manual's.
int tarn_manual_input(tarn_manual *m, uint32_t presses);
// Counts the page turn down.
void tarn_manual_tick(tarn_manual *m, int ticks);
// Switches to page 0 of a tab with pages other than the page shown; 1 when it switched.
int tarn_manual_tab(tarn_manual *m, int tab);
// Draws the open manual over whatever is behind it (nothing without usable data).
void tarn_manual_draw(const tarn_manual *m, tarn_gfx *gfx, const tarn_fe_art *art, const tarn_hud_art *hud,
                      const tarn_fe *fe, uint32_t ui_ticks);

// Queries on the parsed data (parsed on first use).
int tarn_manual_tabs(void);
int tarn_manual_pages(int tab);
// The n-th block of a page: its kind name ("title", "text", "item", "key", "figure", "dancer"),
// the file's text (text_size bytes, may be null) and its text id (id_size, may be null). 1 when
// the page holds an n-th block.
int tarn_manual_block(int tab, int page, int n, const char **kind, char *text, size_t text_size, char *id,
                      size_t id_size);
// The height of the page's blocks with the gaps between them; 9999 when a dancer card's notes do
// not fit the card.
int tarn_manual_page_height(int tab, int page);
// The width the named button's glyph takes ("up" .. "dodge"); 0 when it draws nothing.
int tarn_manual_button_width(const tarn_hud_art *hud, const char *button);
// Forgets the parsed data; the next use parses again.
void tarn_manual_reset(void);
// The dancer's notes in the text language's section of "lore/dancers", else in "E"; 1 when found.
int tarn_manual_dancer_notes(const char *code, char *out, size_t size);
