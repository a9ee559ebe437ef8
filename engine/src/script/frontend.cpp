// Reading "frontend.bdat" into the front-end block, and the built-in Duriv Ivod tables. The file
// comes from the disc import but is read as outside data: every table's shape, every cell's kind
// and every index into the option lists is checked, and the first problem fails the whole read.
#include "script/frontend.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/bdat.h"
#include "script/content.h"
#include "util/core.h"

namespace {

// Carries the file and the caller's error buffer through the read steps; it owns neither.
struct reader {
    const tarn_bdat *f;
    char *err;
    size_t size;
};

// The result is constantly false, so a bool reader can return the call itself, while readers that
// answer a row count append ", -1" with the comma operator. Messages are cut to 255 characters.
bool fail(reader &r, int line, const char *fmt, ...) TARN_PRINTF(3, 4);
bool fail(reader &r, int line, const char *fmt, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    bdat_fail(r.f, line, r.err, r.size, msg);
    return false;
}

// A table section of exactly `columns` columns; every column but text_column holds an integer,
// stored row by row into values (the text column's slot 0), the text column's text (cut to 31
// characters) into texts. The row count, or -1 after a failure.
int ui_table(reader &r, const char *section, int columns, int text_column, int32_t *values, char (*texts)[32],
             int max_rows, int exact_rows) {
    // A missing section is negative, and the test stops there before asking for its columns.
    int s = bdat_section(r.f, section);
    if (s < 0 || bdat_columns(r.f, s) != columns)
        return fail(r, 0, "the table [%s] of %d columns is required", section, columns), -1;
    int rows = bdat_rows(r.f, s);
    // The limit is checked before any cell is stored, because max_rows is what the caller's values
    // and texts arrays are sized for.
    if (rows > max_rows) return fail(r, 0, "[%s] has %d rows (%d %s)", section, rows, max_rows, "at most"), -1;
    // A negative exact_rows means any number of rows up to max_rows, including none.
    if (exact_rows >= 0 && rows != exact_rows)
        return fail(r, 0, "[%s] has %d rows (%d %s)", section, rows, exact_rows, "are required"), -1;
    for (int row = 0; row < rows; row++) {
        for (int c = 0; c < columns; c++) {
            char text[32];
            int64_t v = 0;
            int kind = bdat_row_value(r.f, s, row, c, &v, text, sizeof text);
            int32_t *slot = &values[row * columns + c];
            if (c == text_column) {
                if (kind != TARN_BDAT_WORD && kind != TARN_BDAT_QUOTED)
                    return fail(r, bdat_row_line(r.f, s, row), "[%s]: column %d is %s", section, c + 1, "a text"), -1;
                *slot = 0;
                // Callers without a text column pass null for texts.
                if (texts) snprintf(texts[row], 32, "%s", text);
            } else {
                if (kind != TARN_BDAT_INT)
                    return fail(r, bdat_row_line(r.f, s, row), "[%s]: column %d is %s", section, c + 1, "an integer"), -1;
                *slot = static_cast<int32_t>(v);
            }
        }
    }
    return rows;
}

// Exactly count integers of a key into out.
bool ui_ints(reader &r, const char *section, const char *key, int count, int64_t *out) {
    int s = bdat_section(r.f, section);
    // The count is compared before reading, so a longer list is refused and not cut, and out never
    // receives more than count integers.
    if (bdat_count(r.f, s, key) != count || bdat_ints(r.f, s, key, out, count) != count)
        return fail(r, bdat_key_line(r.f, s, key), "%s: %d integers are required", key, count);
    return true;
}

// A table written "x y text font palette" into option texts.
int ui_texts(reader &r, const char *section, tarn_fe_option_text *out, int max_rows, int exact_rows, int32_t *scratch,
             char (*texts)[32]) {
    // A failure gives -1, which skips the loop below and goes on to the caller unchanged.
    int n = ui_table(r, section, 5, 2, scratch, texts, max_rows, exact_rows);
    for (int i = 0; i < n; i++) {
        // The text column keeps its place in the scratch row as a 0, so font and palette sit at 3
        // and 4, not at 2 and 3.
        const int32_t *v = &scratch[i * 5];
        out[i].x = static_cast<int16_t>(v[0]);
        out[i].y = static_cast<int16_t>(v[1]);
        memcpy(out[i].text, texts[i], 32);
        out[i].font = static_cast<uint8_t>(v[3]);
        out[i].palette = static_cast<uint8_t>(v[4]);
    }
    return n;
}

tarn_option_sprite to_prim(const int32_t *v) {
    tarn_option_sprite p{};
    // The order of these pointers is the column order of the file: the first eight columns fill
    // the geometry, the next three the byte fields. Reordering them would silently swap values.
    int16_t *fields[] = {&p.x, &p.y, &p.w, &p.h, &p.u0, &p.v0, &p.u1, &p.v1};
    for (int i = 0; i < 8; i++) *fields[i] = static_cast<int16_t>(v[i]);
    p.material = static_cast<uint8_t>(v[8]);
    p.row = static_cast<uint8_t>(v[9]);
    p.text_material = static_cast<uint8_t>(v[10]);
    return p;
}

// Exactly `rows` option states, each inside the sprite and text lists read before.
bool ui_states(reader &r, const char *section, tarn_option_state *out, int rows, const tarn_content_frontend *b,
               int32_t *scratch) {
    if (ui_table(r, section, 4, -1, scratch, nullptr, rows, rows) < 0) return false;
    for (int i = 0; i < rows; i++) {
        const int32_t *v = &scratch[i * 4];
        bool inside = true;
        // Limiting all four values to 0..65535 makes the casts to uint16_t below lossless and
        // keeps the sums from overflowing.
        for (int k = 0; k < 4; k++) inside = inside && v[k] >= 0 && v[k] <= 65535;
        // Tests start plus count against the list's length. With 100 sprites, start 90 with count
        // 10 passes, 90 with 11 fails, and the empty range 100 with 0 passes. The counts must be
        // set already, so both lists are read before any state.
        inside = inside && v[0] + v[1] <= b->option_prim_count && v[2] + v[3] <= b->option_text_count;
        if (!inside) return fail(r, 0, "[%s]: a state outside the lists", section);
        out[i] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
                  static_cast<uint16_t>(v[3])};
    }
    return true;
}

bool read_fonts(reader &r, tarn_content_frontend *b, int32_t *v) {
    if (ui_table(r, "fonts", 4, -1, v, nullptr, 4, 4) < 0) return false;
    for (int i = 0; i < 4; i++) {
        b->font_cells[i] = static_cast<uint8_t>(v[i * 4]);
        b->font_faces[i] = {static_cast<int16_t>(v[i * 4 + 1]), static_cast<int16_t>(v[i * 4 + 2]),
                            static_cast<int16_t>(v[i * 4 + 3])};
    }
    // 640 rows are four fonts of 160 glyphs.
    if (ui_table(r, "font_glyphs", 4, -1, v, nullptr, 640, 640) < 0) return false;
    for (int k = 0; k < 640; k++) {
        const int32_t *g = &v[k * 4];
        // The font column only proves the order and is not stored: row 159 must say 0 and row 160
        // must say 1. Afterwards a glyph's font is known from its index alone.
        if (g[0] != k / 160) return fail(r, 0, "[font_glyphs]: the fonts' glyphs in font order are required");
        b->font_glyphs[k] = {static_cast<uint8_t>(g[1]), static_cast<uint8_t>(g[2]), static_cast<uint8_t>(g[3])};
    }
    if (ui_table(r, "credit_glyphs", 4, -1, v, nullptr, 96, 96) < 0) return false;
    for (int k = 0; k < 96; k++)
        b->credit_glyphs[k] = {static_cast<uint8_t>(v[k * 4]), static_cast<uint8_t>(v[k * 4 + 1]),
                               static_cast<uint8_t>(v[k * 4 + 2]), static_cast<uint8_t>(v[k * 4 + 3])};
    // These rows carry no character code, so their position alone decides which code an offset
    // belongs to.
    if (ui_table(r, "credit_emblem_offsets", 2, -1, v, nullptr, 45, 45) < 0) return false;
    for (int k = 0; k < 45; k++)
        b->credit_emblem_offsets[k] = {static_cast<int8_t>(v[k * 2]), static_cast<int8_t>(v[k * 2 + 1])};
    return true;
}

bool read_view(reader &r, tarn_content_frontend *b, int32_t *v, char (*texts)[32]) {
    int view = bdat_section(r.f, "view"), labels = bdat_section(r.f, "view_labels");
    if (view < 0 || labels < 0) return fail(r, 0, "[view] and [view_labels] are required");
    // Sized for the longest key read through it, the ten camera integers.
    int64_t ints[10];
    if (!ui_ints(r, "view", "presets", 8, ints)) return false;
    for (int i = 0; i < 8; i++) b->view_presets[i] = static_cast<uint8_t>(ints[i]);
    if (!ui_ints(r, "view", "camera", 10, ints)) return false;
    for (int i = 0; i < 10; i++) b->view_camera[i] = static_cast<int16_t>(ints[i]);
    // The key order is the index order of view_x, which built_in fills in the same order.
    const char *xs[] = {"x_label", "x_display", "x_cross", "x_onoff", "x_onoff_free"};
    for (int i = 0; i < 5; i++) {
        if (!ui_ints(r, "view", xs[i], 1, ints)) return false;
        b->view_x[i] = static_cast<int16_t>(ints[0]);
    }
    for (int i = 0; i < 12; i++)
        if (!bdat_text(r.f, labels, tarn_view_label_key(i), b->view_labels[i], sizeof b->view_labels[i]))
            return fail(r, 0, "[view_labels]: a label is missing");
    // Any length up to the capacity is accepted, so view_move_count, not the array size, tells how
    // many rows are valid.
    int moves = ui_table(r, "view_moves", 3, 0, v, texts, TARN_FE_VIEW_MOVES, -1);
    if (moves < 0) return false;
    b->view_move_count = moves;
    for (int i = 0; i < moves; i++) {
        // An empty name is kept as it is; tarn_frontend_view_defaults later fills it by move
        // number.
        memcpy(b->view_move_names[i], texts[i], 32);
        b->view_move_numbers[i] = static_cast<uint8_t>(v[i * 3 + 1]);
        b->view_move_beats[i] = static_cast<uint8_t>(v[i * 3 + 2]);
    }
    return true;
}

bool read_options(reader &r, tarn_content_frontend *b, int32_t *v, char (*texts)[32]) {
    // Set before the tables are checked, so after a failed read it may be 1 while present is still
    // 0.
    b->has_options = 1;
    int64_t xa[12];
    if (!ui_ints(r, "options", "test_xa", 12, xa)) return false;
    for (int i = 0; i < 12; i++) {
        if (xa[i] < 0 || xa[i] > 15)
            return fail(r, bdat_key_line(r.f, bdat_section(r.f, "options"), "test_xa"), "test_xa: a channel is 0..15");
        b->test_xa[i] = static_cast<uint8_t>(xa[i]);
    }
    // Sprites and texts come first because ui_states checks each state against their counts.
    int n = ui_table(r, "option_prims", 11, -1, v, nullptr, TARN_FE_OPTION_PRIMS, -1);
    if (n < 0) return false;
    for (int i = 0; i < n; i++) b->option_prims[i] = to_prim(&v[i * 11]);
    b->option_prim_count = n;
    n = ui_texts(r, "option_texts", b->option_texts, TARN_FE_OPTION_TEXTS, -1, v, texts);
    if (n < 0) return false;
    b->option_text_count = n;
    // The three pages share one array: 4 states from index 0, 32 from 4 and 18 from 36, which adds
    // up to TARN_FE_OPTION_PAGES.
    if (!ui_states(r, "option_page0", b->option_pages, 4, b, v)) return false;
    if (!ui_states(r, "option_page1", b->option_pages + 4, 32, b, v)) return false;
    if (!ui_states(r, "option_page2", b->option_pages + 36, 18, b, v)) return false;
    n = ui_table(r, "option_tests", 12, -1, v, nullptr, 24, -1);
    if (n < 0) return false;
    for (int i = 0; i < n; i++) {
        int track = v[i * 12];
        // The count is tested before it is used as an index, so a third sprite for a track fails
        // the read. The counts start from the zeroed block, which is why it may not be reused for
        // a second read.
        if (track < 0 || track > 11 || b->option_test_counts[track] >= 2)
            return fail(r, 0, "[option_tests]: 12 tracks of up to two sprites (none: the song title in text)");
        // Column 0 is the track, so the sprite's eleven columns start one further on.
        b->option_tests[track][b->option_test_counts[track]++] = to_prim(&v[i * 12 + 1]);
    }
    return ui_texts(r, "option_sfx", b->option_sfx, TARN_FE_OPTION_SFX, TARN_FE_OPTION_SFX, v, texts) >= 0;
}

struct view_move {
    const char *name;
    uint8_t number, beats;
};

constexpr view_move rest_moves[] = {
    {"SOLO 4 A", 50, 4},    {"SOLO 4 B", 60, 4},   {"SOLO 4 C", 70, 4},    {"SOLO 8 A", 51, 8},   {"SOLO 8 B", 61, 8},
    {"SOLO 8 C", 71, 8},    {"SOLO 16 A", 52, 16}, {"SOLO 16 B", 62, 16},  {"SOLO 16 C", 72, 16}, {"WAIT", 106, 0},
    {"WALK", 100, 0},       {"INDIVIDUAL", 105, 0}, {"ATTACK 1", 110, 4},  {"ATTACK 2", 111, 4},  {"DODGE", 170, 4},
    {"HIT 1", 120, 0},      {"HIT 2", 121, 0},     {"HIT 3", 122, 4},      {"CAUGHT", 124, 0},    {"TIRED", 123, 0},
    {"DOWN 1", 200, 8},     {"DOWN 2", 201, 8},    {"DOWN 3", 202, 8},     {"WIN 1", 140, 0},     {"WIN 2", 141, 0},
    {"WIN 3", 142, 0},      {"LOSE 1", 150, 0},    {"LOSE 2", 151, 0},     {"FEVER 1", 160, 32},  {"FEVER 2", 161, 32},
};
// Letters, finishes and this table must fill the list exactly, since built_in_moves indexes
// rest_moves by i - 36 up to the last row.
static_assert(29 + 7 + sizeof rest_moves / sizeof rest_moves[0] == TARN_FE_VIEW_MOVES);

// The position is the move number: NEUTRAL is 0, A is 1, Z is 26 and ZZZ is 28.
constexpr const char *letters[] = {"NEUTRAL", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
                                   "O",       "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "ZZ", "ZZZ"};

// The built-in move list alone.
void built_in_moves(char (*names)[32], uint8_t *numbers, uint8_t *beats) {
    for (int i = 0; i < 29; i++) {
        snprintf(names[i], 32, "%s", letters[i]);
        numbers[i] = static_cast<uint8_t>(i);
        beats[i] = 4;
    }
    for (int i = 29; i < 36; i++) {
        // Row 29 becomes FINISH 1 and row 35 FINISH 7.
        snprintf(names[i], 32, "FINISH %d", i - 28);
        numbers[i] = static_cast<uint8_t>(i);
        beats[i] = 8;
    }
    // From here on the move number no longer equals the row: row 36 carries number 50. Finding a
    // move by number therefore takes a search.
    for (int i = 36; i < TARN_FE_VIEW_MOVES; i++) {
        const view_move &m = rest_moves[i - 36];
        snprintf(names[i], 32, "%s", m.name);
        numbers[i] = m.number;
        beats[i] = m.beats;
    }
}

// Replaces the move list, presets, labels and camera values, and leaves present, the fonts and the
// option tables alone.
void built_in(tarn_content_frontend *b) {
    built_in_moves(b->view_move_names, b->view_move_numbers, b->view_move_beats);
    b->view_move_count = TARN_FE_VIEW_MOVES;
    const uint8_t presets[] = {1, 2, 4, 7, 11, 16, 22, 29};
    memcpy(b->view_presets, presets, sizeof presets);
    const char *labels[] = {"ROUTE", "NO.%2d", "SPEED",  "CAMERA",   "RANDOM",  "CAMERA",
                            "MOVE",  "MENU",   "OK",     "ZOOM OUT", "ZOOM IN", "BACK"};
    // Copied through "%s" so that the %2d in the second label stays in the text as a format for
    // later use and is not expanded here.
    for (int i = 0; i < 12; i++) snprintf(b->view_labels[i], 32, "%s", labels[i]);
    const int16_t xs[] = {364, 76, 344, 232, 232};
    memcpy(b->view_x, xs, sizeof xs);
    const int16_t camera[] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
    memcpy(b->view_camera, camera, sizeof camera);
}

}  // namespace

// Null arguments answer 0 without a message; other failures leave one in err. The block may be
// partly filled after a failure, so present is what tells a complete one.
int tarn_frontend_read(tarn_content_frontend *block, const tarn_bdat *file, char *err, size_t err_size) {
    if (!block || !file) return 0;
    reader r = {file, err, err_size};
    // Scratch for the largest table, the option sprites (11 integers a row), and its texts.
    auto *v = static_cast<int32_t *>(tarn_calloc(TARN_FE_OPTION_PRIMS * 11, sizeof(int32_t)));
    // One row for each option text, the longest table that has a text column; the move and sound
    // lists reuse it.
    auto *texts = static_cast<char(*)[32]>(tarn_calloc(TARN_FE_OPTION_TEXTS, 32));
    bool ok = v && texts;
    if (!ok) fail(r, 0, "out of memory");
    ok = ok && read_fonts(r, block, v) && read_view(r, block, v, texts);
    // The option pages are optional: without an [options] section the read still succeeds and
    // has_options stays 0. Once the section exists, all the option tables are required.
    if (ok && bdat_section(file, "options") >= 0) ok = read_options(r, block, v, texts);
    tarn_free(v);
    tarn_free(texts);
    if (ok) block->present = 1;
    return ok ? 1 : 0;
}

void tarn_frontend_view_defaults(tarn_content_frontend *block) {
    if (!block) return;
    // An empty first label is the sign that no view tables were read; the built-in ones are then
    // taken whole.
    if (!block->view_labels[0][0]) {
        built_in(block);
        return;
    }
    static char names[TARN_FE_VIEW_MOVES][32];  // the built-in list, made once
    static uint8_t numbers[TARN_FE_VIEW_MOVES], beats[TARN_FE_VIEW_MOVES];
    // The first name doubles as the made-already flag, as it is NEUTRAL once the list is filled.
    if (!names[0][0]) built_in_moves(names, numbers, beats);
    for (int i = 0; i < block->view_move_count && i < TARN_FE_VIEW_MOVES; i++) {
        if (block->view_move_names[i][0]) continue;
        // Matches by move number, not by row: a nameless row with number 110 becomes ATTACK 1
        // wherever it stands. A number that the built-in list lacks leaves the name empty.
        for (int k = 0; k < TARN_FE_VIEW_MOVES; k++)
            if (numbers[k] == block->view_move_numbers[i]) {
                memcpy(block->view_move_names[i], names[k], 32);
                break;
            }
    }
}
