// The loading page shown between the front end and a round while the round loader prepares the
// song and reads the round's files ahead: the two dancers' art and name plates (the art look),
// their names in large text over the noise backdrop (the template look) or one line saying that
// loading is under way (the plain look); the ladder's stage number; and the announcer calling
// both names. The battle's frame driver runs the loading frame:
//
//   tarn_gfx_begin (clear 0), open the flat layer, tarn_loading_page_draw, end the frame,
//   tarn_loading_page_draw_text; then tarn_loading_page_step with the frame's ticks; once
//   tarn_loading_page_done answers 1 (and the loader is done) it builds the round, and on a
//   failed build shows the notice of tarn_loading_page_fail_notice.
//
// The record is zeroed whole on open and on close; it owns the six textures it uploads.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_assets;
struct tarn_exe;
struct tarn_sfx;
struct tarn_ascifont;

struct tarn_loading_page {
    int32_t open;
    int32_t hold;  // ticks of the template look still to show
    tarn_texture_id art[2], plate[2], label[2];  // entries 0, 1 and 2 of each dancer's archive
    int32_t art_w[2], art_h[2], plate_w[2], plate_h[2];
    uint32_t dancer[2];  // dancer ids
    int32_t round;       // the ladder round shown as the stage number, -1 none
    int32_t announce_step;  // 0 dancer 1's name, 1 the fixed cue, 2 dancer 2's name, 3 end, 4 done
    uint8_t plain;          // the one-line look
    uint8_t tpl;            // the template look
    char stage_word[24];    // the edition's word for "stage", empty when none
    int32_t word_column, word_end;  // where the word starts and the number ends, in 9-pixel cells
};

// The announcer's cue between the two names.
constexpr int TARN_LOADING_VS_CUE = 0x20f0;
// The announcer's sound slot.
constexpr int TARN_LOADING_SLOT = 23;

// Uploads entries 0, 1 and 2 of each named archive (an empty or null name uploads nothing),
// holds the page 250 ticks, reads the stage word of the edition when it keeps one, and opens the
// page in the art look. 1 when either dancer's picture was uploaded.
int tarn_loading_page_open(tarn_loading_page *page, tarn_assets *assets, tarn_gfx *gfx, const char *archive1,
                           const char *archive2, uint32_t dancer1, uint32_t dancer2, int round);
// The stage word and its columns for the current language from the executable's tables, on the
// PAL and NTSC-U editions; the word is left empty when its end column is above 58 or leaves no
// room for the word. 1 when a word was kept.
int tarn_loading_page_stage_word(tarn_loading_page *page, const tarn_exe *exe);
// Zeroes the page and opens it in the plain look, with no stage number and no announcement.
void tarn_loading_page_open_plain(tarn_loading_page *page);
// Chooses the template look; a hold keeps it up for two seconds of ticks, else no hold.
void tarn_loading_page_template(tarn_loading_page *page, int hold);
// Frees the textures and zeroes the page.
void tarn_loading_page_close(tarn_loading_page *page, tarn_gfx *gfx);

// The shown name of a dancer: its definition's display name, else its roster code, else "?".
const char *tarn_loading_page_name(uint32_t dancer);

// Draws the page inside the frame; the template look's fallback text comes after the frame's end.
void tarn_loading_page_draw(const tarn_loading_page *page, tarn_gfx *gfx, const tarn_ascifont *font);
void tarn_loading_page_draw_text(const tarn_loading_page *page, tarn_gfx *gfx);

// The next announcement's cue id, or -1 for none now; busy: the announcer's slot is playing.
int tarn_loading_page_announce(tarn_loading_page *page, int busy);
// One frame's work after drawing: the hold runs down by the frame's ticks and the next
// announcement is played on the announcer's slot through sfx; one that cannot be played (or no
// player) ends the announcement.
void tarn_loading_page_step(tarn_loading_page *page, int ticks, tarn_sfx *sfx, int busy);
// 1 when the page may give way: closed, the template look's hold run out, or the announcement done.
int tarn_loading_page_done(const tarn_loading_page *page);

// The notice of a round that could not be built: "<name> <notice.has_no_stage>" for a missing
// stage (a non-empty name), else the two lines of a round whose files are missing or broken.
void tarn_loading_page_fail_notice(const char *missing_stage, char *line1, char *line2, size_t size);
