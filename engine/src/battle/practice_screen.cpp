// The practice screen. The executable's words are trusted only as far as the view answers: a
// pointer is followed only when it and the first byte it points at lie in the image, and every
// copy is cut to its field.
#include "battle/practice_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ui/ascii_font.h"
#include "battle/battle.h"
#include "ui/hit_regions.h"
#include "battle/hud_art.h"
#include "battle/practice.h"
#include "ui/translate.h"
#include "format/asset_lang.h"
#include "game/edition.h"
#include "game/exe.h"
#include "gfx/gfx.h"
#include "script/layout.h"

namespace {

// The sizes of the ASCII font the screen writes in, and the colour row of its banners.
constexpr int words_size = 2, message_size = 1, banner_ink = 4;

// The label of the key; a key without one leaves the word empty.
void put_label(char *dst, size_t size, const char *key) {
    // The comparison is between pointers, not texts: it catches a lookup that hands the key itself
    // back. That case and a null both end as an empty word, which text() later skips.
    const char *text = tarn_label(key);
    snprintf(dst, size, "%s", text && text != key ? text : "");
}

// The text behind the pointer at the address, when both are in the image.
void put_exe(char *dst, size_t size, const tarn_exe *exe, uint32_t address) {
    // Both checks come before any byte is written, so a failed one leaves the field as it was and
    // the label put there earlier stays. The first covers the four bytes of the pointer, the
    // second the first byte of the string.
    if (!tarn_exe_has(exe, address, 4)) return;
    uint32_t at = tarn_exe_ptr(exe, address);
    if (!tarn_exe_has(exe, at, 1)) return;
    tarn_exe_string(exe, at, dst, size);
}

// An address outside the image leaves the layout's x in place. The halfword is read unsigned, so a
// stored place cannot come out negative.
void put_x(int32_t *dst, const tarn_exe *exe, uint32_t address) {
    if (tarn_exe_has(exe, address, 2)) *dst = int32_t(tarn_exe_u16(exe, address));
}

// Each word of the record: its label and the executable's pointer table with its step per
// language.
struct word {
    // The offset and size of a char array in the record, which let one loop fill every word
    // through a byte pointer.
    size_t field, size;
    const char *key;
    // The address for a language is table + stride * language. The three messages share rows of
    // three pointers, hence their step of 12: for language 2, miss is read at 0x80054fe8 + 24 =
    // 0x80055000.
    uint32_t table, stride;
};

// Taking the size from the member keeps the cut right when a field's length changes. The member
// must be a char array, since a pointer would give its own size.
#define WORD(name, key, table, stride) \
    {offsetof(tarn_practice_screen, name), sizeof(tarn_practice_screen::name), key, table, stride}
constexpr word word_table[] = {
    WORD(title, "practice.title", 0x8005567c, 4),
    WORD(select, "practice.select", 0x80055690, 4),
    WORD(result, "practice.result", 0x800556a8, 4),
    WORD(dance_score, "practice.dance_score", 0x800556bc, 4),
    WORD(dance_rate, "practice.dance_rate", 0x800556d0, 4),
    WORD(finish, "practice.finish", 0x800556e4, 4),
    WORD(total, "practice.total", 0x800556f8, 4),
    WORD(retry, "pause.retry", 0x800555d4, 4),
    WORD(quit, "pause.quit", 0x800555ac, 4),
    WORD(level, "practice.level", 0x800555e8, 4),
    WORD(points, "practice.points", 0x800555fc, 4),
    WORD(rest, "practice.rest", 0x80055610, 4),
    WORD(level_up, "practice.level_up", 0x80055628, 4),
    WORD(max_level, "practice.max_level", 0x80055648, 4),
    WORD(great, "practice.great", 0x80055668, 4),
    WORD(miss, "hud.miss", 0x80054fe8, 12),
    WORD(dancin, "practice.dancin", 0x80054fec, 12),
    WORD(input_miss, "practice.input_miss", 0x80054ff0, 12),
};
#undef WORD

// Runs after the labels and layout numbers are in the record and only overwrites them. A null
// edition does not stop it. The address probed is the sixth x row's first entry, 0x80055a50 + 5 *
// 12.
void from_exe(tarn_practice_screen *s, const tarn_exe *exe) {
    const tarn_edition *ed = tarn_edition_get();
    if (!exe || (ed && ed->japanese) || !tarn_exe_has(exe, 0x80055a8c, 2)) return;
    // The tables are indexed by five languages, so the clamp keeps a language outside 0..4 from
    // reading a neighbouring row.
    const uint32_t L = uint32_t(std::clamp<int>(tarn_lang(), 0, 4));
    // One 16-bit x per language in rows 12 bytes apart: row 2 in language 3 is at 0x80055a50 + 6 +
    // 24 = 0x80055a6e.
    for (uint32_t i = 0; i < 6; i++) put_x(&s->word_x[i], exe, 0x80055a50 + 2 * L + 12 * i);
    for (uint32_t i = 0; i < 4; i++) put_x(&s->play_x[i], exe, 0x80055a0c + 2 * L + 16 * i);
    // These four rows do not follow the even 16-byte step above. They are listed in play_x order,
    // the second great banner and then the three messages, and the last two messages lie in
    // reverse address order.
    const uint32_t more_x[4] = {0x80055a46, 0x800559e8, 0x80055a00, 0x800559f4};
    for (int i = 0; i < 4; i++) put_x(&s->play_x[4 + i], exe, more_x[i] + 2 * L);
    char *base = reinterpret_cast<char *>(s);
    for (const word &w : word_table) put_exe(base + w.field, w.size, exe, w.table + w.stride * L);
}

struct origin {
    int x, y;
};

origin origin_of(const tarn_gfx *gfx) { return {tarn_gfx_origin_x(gfx), tarn_gfx_origin_y(gfx)}; }

void text(const tarn_ascifont *font, tarn_gfx *gfx, origin o, int x, int y, const char *words, int size = words_size,
          int ink = 0) {
    if (words && *words) tarn_ascifont_draw(font, gfx, o.x, o.y, x, y, words, size, ink);
}

void number(const tarn_ascifont *font, tarn_gfx *gfx, origin o, int x, int y, int value) {
    // Sixteen bytes hold any 32-bit value: the longest, -2147483648, takes eleven characters and
    // the end mark.
    char digits[16];
    snprintf(digits, sizeof digits, "%d", value);
    text(font, gfx, o, x, y, digits);
}

// A negative index reads as beat 0, so a bar that would begin before the first beat is cut there.
int32_t beat_tick(const tarn_battle *b, int i) { return int32_t(tarn_beat_time(&b->beat, uint32_t(i < 0 ? 0 : i))); }

// An icon of the HUD's icon page by its index in rows of size-wide cells.
void icon(const tarn_hud_art *art, tarn_gfx *gfx, int x, int y, int index, int size) {
    if (size <= 0 || index < 0) return;
    // The page is 256 pixels wide. With 16-pixel cells there are 16 to a row, so index 18 is
    // column 2 of row 1, at (32, 16). The lower bound of 1 avoids dividing by zero for cells wider
    // than the page.
    int per_row = std::max(1, 256 / size);
    tarn_hud_art_icon(art, gfx, x, y, (index % per_row) * size, (index / per_row) * size, 0);
}

}  // namespace

void tarn_practice_screen_init(tarn_practice_screen *s, const tarn_exe *exe) {
    if (!s) return;
    *s = tarn_practice_screen{};
    // The lists are read without a length, so practice.words_x must hold at least six numbers and
    // practice.play_x eight.
    const int16_t *wx = tarn_layv("practice.words_x"), *px = tarn_layv("practice.play_x");
    for (int i = 0; i < 6; i++) s->word_x[i] = wx[i];
    for (int i = 0; i < 8; i++) s->play_x[i] = px[i];
    char *base = reinterpret_cast<char *>(s);
    for (const word &w : word_table) put_label(base + w.field, w.size, w.key);
    from_exe(s, exe);
}

void tarn_practice_screen_draw_level(const tarn_practice_screen *s, tarn_gfx *gfx, const tarn_ascifont *font,
                                     const tarn_hud_art *art, int level) {
    if (!s || !gfx) return;
    const origin o = origin_of(gfx);
    const int16_t *rows = tarn_layv("practice.level_rows");
    text(font, gfx, o, s->word_x[0], rows[0], s->title);
    text(font, gfx, o, s->word_x[1], rows[1], s->select);
    number(font, gfx, o, rows[2], rows[3], level + 1);
    const int16_t *arrows = tarn_layv("practice.level_arrows");
    // The level counts from 0, so 6 is the highest choice and is shown as 7. Level 0 gets only the
    // first arrow, level 6 only the second.
    if (level < 6) icon(art, gfx, o.x + arrows[0], o.y + arrows[2], arrows[3], arrows[5]);
    if (level > 0) icon(art, gfx, o.x + arrows[1], o.y + arrows[2], arrows[4], arrows[5]);
    const int16_t *hits = tarn_layv("practice.level_hits");
    // Right, Left and Cross in the order of the x pairs in the layout; the three share one top and
    // bottom. They are added at each level, even where the matching arrow is not drawn.
    const uint32_t buttons[3] = {0x80, 0x40, 0x100};
    for (int i = 0; i < 3; i++)
        tarn_hit_add(TARN_HIT_PAD, int(buttons[i]), o.x + hits[2 * i], o.y + hits[6], o.x + hits[2 * i + 1],
                     o.y + hits[7]);
}

void tarn_practice_screen_draw_bar(tarn_gfx *gfx, const tarn_battle *b, int y_offset) {
    if (!gfx || !b) return;
    const origin o = origin_of(gfx);
    const int16_t *bar = tarn_layv("practice.bar");
    const int side = b->human_side & 1;
    const int x = o.x + bar[0] + bar[1] * side, y = o.y + y_offset + bar[2], w = bar[3], h = bar[4];
    if (w <= 0 || h <= 0) return;
    const int beat = b->practice_bar_beat;
    // The bar runs over the four beats that end at practice_bar_beat, and t3 is its last beat. At
    // beat 0 both ends fall on the same tick, and the test below then skips the window and its
    // division.
    const int64_t t0 = beat_tick(b, beat - 4), t1 = beat_tick(b, beat), t3 = beat_tick(b, beat - 1);
    tarn_gfx_tile(gfx, x, y, w, h, 0x808080, 0, 2);
    if (t1 > t0) {
        // The judging window: the ticks before the bar's last beat that the confirm reads.
        const int64_t n = t1 - t0, early = b->ctx.press_early, window = b->ctx.window;
        // Ticks become a 12-bit fraction of the bar, then pixels. With n 400, t3 - t0 300, early
        // 10, window 40 and w 170, from is 255 ticks or 108 pixels and to is 295 ticks or 125
        // pixels.
        const int64_t from = (t3 - t0 - early - window + 5) * 4096 / n * w / 4096;
        const int64_t to = (t3 - t0 - early + 5) * 4096 / n * w / 4096;
        // The four extra pixels keep a very short window visible. In the example the tile is 21
        // wide.
        if (to >= from) tarn_gfx_tile(gfx, x + int(from), y, int(to - from) + 4, h, 0x00a825, 0, 0);
    }
    // The playhead lines are two pixels wide, so this is the furthest start that stays inside the
    // bar.
    const int most = std::max(0, w - 2);
    tarn_gfx_tile(gfx, x + std::clamp<int>(b->press_playhead, 0, most), y, 2, h, 0xffffff, 0, 0);
    // The fraction places the moving line between two ticks. Playheads are used as pixels without
    // scaling, while the window scales with w, so the layout's width has to suit the playhead's
    // range.
    const int head = tarn_practice_playhead_at(b, b->frame_fraction);
    tarn_gfx_tile(gfx, x + std::clamp(head, 0, most), y, 2, h, 0x808080, 0, 0);
    // The frame and the beat marks: groups of x, y, w, h within the bar.
    int count = 0;
    const int16_t *marks = tarn_lay_quiet("practice.bar_marks", &count);
    // A trailing group of fewer than four numbers is skipped: ten numbers draw two tiles. A null
    // list draws none.
    for (int i = 0; marks && i + 3 < count; i += 4)
        tarn_gfx_tile(gfx, x + marks[i], y + marks[i + 1], marks[i + 2], marks[i + 3], 0xffff00, 0, 0);
}

void tarn_practice_screen_draw_play(const tarn_practice_screen *s, tarn_gfx *gfx, const tarn_ascifont *font,
                                    const tarn_battle *b) {
    if (!s || !gfx || !b || !b->practice || b->phase != TARN_PHASE_PLAY) return;
    tarn_practice_screen_draw_bar(gfx, b, 0);
    const origin o = origin_of(gfx);
    const int side = b->human_side & 1;
    const int level = b->ctx.players[side].level;

    const int16_t *st = tarn_layv("practice.stats");
    const int shift = side == 0 ? st[0] : 0;
    const char *words[3] = {s->level, s->points, s->rest};
    // Levels 6 and 7 both read 7, because 7 only marks a finished climb. The rest is the span's
    // beats less the current beat index.
    const int values[3] = {level >= 6 ? 7 : level + 1, int(b->ctx.score[side]),
                           int(b->beat.span_beats) - int(b->ctx.beat_index)};
    for (int i = 0; i < 3; i++) {
        text(font, gfx, o, st[1] + shift, st[3 + 2 * i], words[i]);
        number(font, gfx, o, st[2] + shift, st[4 + 2 * i], values[i]);
    }

    // The same sideways step the bar takes for side 1, so the messages and the max-level words
    // move with it.
    const int step = tarn_lay_i("practice.bar", 1) * side;
    const int message = b->mark_shown;
    if (message >= 0 && message <= 2) {
        const char *said[3] = {s->miss, s->dancin, s->input_miss};
        // The messages' places follow the five banner places: message 1 uses play_x[6].
        text(font, gfx, o, s->play_x[5 + message] + step, tarn_lay_i("practice.msg_y", 0), said[message], message_size);
    }

    if (!b->levelup_shown) return;
    const int16_t *banners = tarn_layv("practice.banners");
    if (level >= 7) {
        // A level past the top ends the climb: the words stay up, without the blink.
        text(font, gfx, o, s->play_x[2] + step, banners[1], s->max_level, words_size, banner_ink);
        text(font, gfx, o, s->play_x[3 + side], banners[2], s->great, words_size, banner_ink);
    } else if (b->levelup_countdown % 10 <= 4) {
        // Shown while the countdown's last digit is 0..4 and hidden for 5..9, so 23 shows the
        // words and 27 does not.
        text(font, gfx, o, s->play_x[side], banners[0], s->level_up, words_size, banner_ink);
    }
}

void tarn_practice_screen_draw_result(const tarn_practice_screen *s, tarn_gfx *gfx, const tarn_ascifont *font,
                                      int dance_score, int dance_rate, int finish, int total, int choice) {
    if (!s || !gfx) return;
    const origin o = origin_of(gfx);
    const int16_t *rows = tarn_layv("practice.result_rows");
    text(font, gfx, o, s->word_x[2], rows[0], s->result);
    const char *words[4] = {s->dance_score, s->dance_rate, s->finish, s->total};
    const int values[4] = {dance_score, dance_rate, finish, total};
    for (int i = 0; i < 4; i++) {
        text(font, gfx, o, rows[5], rows[1 + i], words[i]);
        number(font, gfx, o, rows[6], rows[1 + i], values[i]);
    }

    const int16_t *c = tarn_layv("practice.result_choice");
    const int retry_x = s->word_x[3], quit_x = s->word_x[4], width = s->word_x[5];
    // Retry's highlight hangs on its own word, while Quit's is centred in a field c[3] wide from
    // c[2]: a field of 200 at 256 with width 80 gives 256 + 60 = 316.
    const int lit_x = choice == 0 ? retry_x + c[8] : c[2] + (c[3] - width) / 2;
    tarn_gfx_tile(gfx, o.x + lit_x, o.y + c[0], width + 16, c[1], 0x0000ff, 0, 5);
    text(font, gfx, o, retry_x + c[5], c[4], s->retry);
    text(font, gfx, o, quit_x + c[2], c[4], s->quit);
    // The values 64 and 128 equal the Left and Right bits that tarn_practice_result_input maps to
    // Retry and Quit.
    tarn_hit_add(TARN_HIT_CHOICE, 64, o.x + retry_x - 1, o.y + c[6], o.x + retry_x + width + 16, o.y + c[7]);
    tarn_hit_add(TARN_HIT_CHOICE, 128, o.x + c[2], o.y + c[6], o.x + 512, o.y + c[7]);
}

int tarn_practice_verdict(int total) { return total < 200 ? 0x4c00 : total < 270 ? 0x4c02 : 0x4c01; }

int tarn_practice_result_input(int32_t *choice, uint32_t presses, int *cue) {
    if (cue) *cue = 0;
    if (!choice) return 0;
    const int32_t was = *choice;
    // Left is tested last, so both directions in one frame end on Retry.
    if (presses & 0x80) *choice = 1;
    if (presses & 0x40) *choice = 0;
    // A press towards the choice already lit changes nothing and stays silent.
    if (*choice != was && cue) *cue = 31;
    if (!(presses & 0x108)) return 0;
    // A confirm in the same frame as a move replaces the move's sound and acts on the choice just
    // made.
    if (cue) *cue = 36;
    return *choice == 1 ? 2 : 1;
}
