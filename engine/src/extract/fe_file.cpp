// frontend.bdat in one pass. Every text is written between double quotes; a text holding a double
// quote or a control byte has them replaced (a quote by an apostrophe, a control byte by a blank)
// and is counted, so the file always reads back with every field in its line.
#include "extract/fe_file.h"

#include <cstdio>

#include "extract/content.h"
#include "script/content.h"

namespace {

// The open file and the running count of altered texts travel together, so the texts of all
// sections add to one total.
struct writer {
    FILE *f;
    int left_out;
};

// A 32-byte text field, read up to its NUL or its end.
void quoted(writer &w, const char *field) {
    // The precision stops the read after 31 bytes, so a field without a NUL is not overrun and the
    // copy still has room for its own terminator.
    char text[32];
    snprintf(text, sizeof text, "%.31s", field);
    if (!tarn_extract_quotable(text)) {
        // The cast to unsigned matters where char is signed: a byte of 0x80 or above would
        // otherwise be negative, pass the test for control bytes and be blanked.
        for (char *p = text; *p; p++) {
            if (*p == '"') *p = '\'';
            else if (static_cast<unsigned char>(*p) < 0x20) *p = ' ';
        }
        // Counts the text once, however many of its bytes were replaced.
        w.left_out++;
    }
    fprintf(w.f, "\"%s\"", text);
}

// The cast to int lets one format print both the byte and the 16-bit arrays as numbers; blanks go
// between values only, so a line has none at its end.
template <typename T>
void put_list(FILE *f, const char *key, const T *v, int n) {
    fprintf(f, "%s = ", key);
    for (int i = 0; i < n; i++) fprintf(f, "%s%d", i ? " " : "", int(v[i]));
    fputc('\n', f);
}

// The order of these eleven numbers is the format: it has to match the column names in the headers
// of option_prims and option_tests.
void put_prim(FILE *f, const tarn_fe_prim &p) {
    fprintf(f, "%d %d %d %d %d %d %d %d %d %d %d\n", p.x, p.y, p.w, p.h, p.u0, p.v0, p.u1, p.v1, p.material, p.row,
            p.text_material);
}

void put_texts(writer &w, const char *name, const tarn_fe_text *texts, int n) {
    fprintf(w.f, "\n[%s: x y text font palette]\n", name);
    for (int i = 0; i < n; i++) {
        fprintf(w.f, "%d %d ", texts[i].x, texts[i].y);
        quoted(w, texts[i].text);
        fprintf(w.f, " %d %d\n", texts[i].font, texts[i].palette);
    }
}

// No state number is written; a line's position in the section is its state, so no state may be
// skipped, even one with zero counts.
void put_states(FILE *f, const char *name, const tarn_fe_state *states, int n) {
    fprintf(f, "\n[%s: first_prim prims first_text texts]   # by state\n", name);
    for (int i = 0; i < n; i++)
        fprintf(f, "%d %d %d %d\n", states[i].first_prim, states[i].prims, states[i].first_text, states[i].texts);
}

}  // namespace

int tarn_fe_write(const char *path, const tarn_fe_tables *t, int *left_out) {
    // Cleared before the first check, so the caller reads 0 even when a null argument or a failed
    // open ends the call early.
    if (left_out) *left_out = 0;
    FILE *f = path && t ? fopen(path, "w") : nullptr;
    if (!f) return 0;
    writer w{f, 0};
    fputs("# Generated from the disc's EXE and BIN1 overlays by tarn_content_extract: game data, never commit.\n", f);
    fputs("\n[fonts: cell face_u face_v face_row]   # the four UI fonts\n", f);
    for (int k = 0; k < 4; k++) fprintf(f, "%d %d %d %d\n", t->font_cells[k], t->face_u[k], t->face_v[k], t->face_row[k]);
    fputs("\n[font_glyphs: font u v w]   # each font's glyphs from 0x20\n", f);
    for (int k = 0; k < 4; k++)
        for (int g = 0; g < 160; g++)
            fprintf(f, "%d %d %d %d\n", k, t->font_glyphs[k][g][0], t->font_glyphs[k][g][1], t->font_glyphs[k][g][2]);
    fputs("\n[credit_glyphs: u v w h]   # from 0x20\n", f);
    for (const auto &g : t->credit_glyphs) fprintf(f, "%d %d %d %d\n", g[0], g[1], g[2], g[3]);
    fputs("\n[credit_emblem_offsets: dx dy]   # of the extra codes 0xb1..0xdd\n", f);
    // The 45 pairs carry no code of their own; the first belongs to 0xb1 and the last to 0xb1 + 44
    // = 0xdd.
    for (const auto &e : t->credit_emblems) fprintf(f, "%d %d\n", e[0], e[1]);
    fputs("\n[view]\n", f);
    put_list(f, "presets", t->presets, 8);
    put_list(f, "camera", t->camera, 10);
    fprintf(f, "x_label = %d\nx_display = %d\nx_cross = %d\nx_onoff = %d\nx_onoff_free = %d\n", t->x_label,
            t->x_display, t->x_cross, t->x_onoff, t->x_onoff_free);
    fputs("\n[view_labels]\n", f);
    for (int i = 0; i < 12; i++) {
        fprintf(f, "%s = ", tarn_view_label_key(i));
        quoted(w, t->view_labels[i]);
        fputc('\n', f);
    }
    fputs("\n[view_moves: name move beats]   # beats 0: natural speed\n", f);
    for (int i = 0; i < TARN_FE_MOVES; i++) {
        quoted(w, t->move_names[i]);
        fprintf(f, " %d %d\n", t->moves[i], t->beats[i]);
    }
    // Without option pages the file ends after the moves, with no empty option sections.
    if (t->options) {
        fputs("\n[options]\n", f);
        put_list(f, "test_xa", t->test_xa, TARN_FE_TRACKS);
        fputs("\n[option_prims: x y w h u0 v0 u1 v1 material row text_material]   # u1 v1 exclusive\n", f);
        // The count is clamped to the array, so a negative one writes no lines and one above 32768
        // stops at the last element. The text count below is treated the same way.
        int prims = t->prim_count < 0 ? 0 : t->prim_count > TARN_FE_TABLE_PRIMS ? TARN_FE_TABLE_PRIMS : t->prim_count;
        for (int i = 0; i < prims; i++) put_prim(f, t->prims[i]);
        int texts = t->text_count < 0 ? 0 : t->text_count > TARN_FE_TABLE_TEXTS ? TARN_FE_TABLE_TEXTS : t->text_count;
        put_texts(w, "option_texts", t->texts, texts);
        put_states(f, "option_page0", t->page0, 4);
        put_states(f, "option_page1", t->page1, 32);
        put_states(f, "option_page2", t->page2, 18);
        fputs("\n[option_tests: track x y w h u0 v0 u1 v1 material row text_material]   # the test-music label's "
              "sprites\n",
              f);
        // A track has room for two sprites, hence the second bound on k. A track with a count of 0
        // leaves no line, which is why each line starts with its track number.
        for (int j = 0; j < TARN_FE_TRACKS; j++)
            for (int k = 0; k < t->test_counts[j] && k < 2; k++) {
                fprintf(f, "%d ", j);
                put_prim(f, t->tests[j][k]);
            }
        put_texts(w, "option_sfx", t->sfx, TARN_FE_SFX);
    }
    // Stored before the close, so the count is reported even if closing fails and the result is 0.
    if (left_out) *left_out = w.left_out;
    return tarn_extract_close(f);
}
