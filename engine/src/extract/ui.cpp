// The front-end tables from the game's own code: the font set-up routine run over the executable,
// the Duriv Ivod and credits tables read from their loaded overlays, and the option pages drawn by
// ADVER's page routines once per state, every primitive set-up and printed text captured.
#include "extract/ui.h"

#include <cstdio>
#include <cstring>

#include "emu/mips.h"
#include "emu/overlay.h"
#include "extract/fe_file.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "game/edition.h"
#include "game/exe.h"
#include "util/core.h"

namespace {

// The option-page layout of an edition; overlay addresses are ADVER's (kind 0) PAL addresses on
// the PAL and NTSC-U discs, the Japanese disc's own addresses there.
struct layout {
    // A zero address for update, page2 or language means the edition has none, and opt_run skips
    // that step. The area from clear_from holds the page, state and switch words in both tables,
    // so it is zeroed before those words are written.
    uint32_t update, pages[3], states[3], page, page2, items, item_count, clear_from, clear_bytes;
    uint32_t text_routine, font, palette, slots, packets, language;
    uint32_t switch_a, switch_b, page2_a, page2_b, test_track, sound_test, test_table, sound_names;
    int counts[3];
    // opt_state leaves out a 0x64 sprite that has both this y and the CLUT word label_clut;
    // test_tracks picks its sprites by label_clut alone.
    int16_t excluded_y;
    uint16_t label_clut;
    bool names_by_language;
};

constexpr layout PAL_LAYOUT = {
    0x800a3570, {0x800a3898, 0x800a5618, 0x800a877c}, {0x801a4528, 0x801a452a, 0x801a452c}, 0x801a4508, 0,
    0x800ae7fc, 13, 0x801a4500, 256, 0x8001ea68, 0x80068458, 0x8006845a, 0x80067528, 0x80056d9c, 0x80061498,
    0x801a4548, 0x801a454a, 0x801a4538, 0x801a453a, 0x801a454e, 0x801a4552, 0x800aec64, 0x800aed10,
    {4, 8, 3}, 116, 0x208, true,
};

constexpr layout JA_LAYOUT = {
    0, {0x8009cb44, 0x8009dd4c, 0x800a0834}, {0x800a745c, 0x800a745e, 0x800a7460}, 0x800a7428, 0x800a742c,
    0x800a6018, 5, 0x800a73c4, 0x800a7500 - 0x800a73c4, 0x8001c334, 0x80075d78, 0x80075f10, 0x8006d2a0, 0x80052a74, 0,
    0x800a746c, 0x800a746e, 0x800a7464, 0x800a7466, 0x800a7472, 0x800a7476, 0x800a613c, 0x800a61f8,
    {3, 8, 3}, 103, 0x201, false,
};

// The edition's layout with every address mapped for the running edition.
layout g_ed;
bool g_japanese;
// Added to every y stored for the option pages, whether it comes from a primitive or from a text
// slot.
int g_shift;

constexpr uint32_t MATERIAL_ROUTINE = 0x8004fd40;

// One primitive set-up in the order it happened. Only the address is kept because the packet's
// fields are read from the machine's memory after the page routine has returned.
struct setup_call {
    uint32_t address;
    uint8_t code;
};
// The a0 and a3 arguments of one call to MATERIAL_ROUTINE, from which material_of finds the
// material that goes with a primitive.
struct material_call {
    uint32_t a0;
    uint16_t a3;
};
// One printed text. The slot indexes the 128-byte records at g_ed.slots, where text_place finds
// the position; the string, font and palette are copied at the moment of the call.
struct printed {
    uint32_t slot;
    char text[32];
    uint8_t font, palette;
};

// Everything one page run reports through the hooks. The lists have a fixed size and entries
// beyond them are dropped; opt_run resets the three counts before each page call, so the contents
// last only until the next run.
struct capture {
    setup_call setups[1024];
    int setup_count;
    material_call materials[1024];
    int material_count;
    printed texts[64];
    int text_count;
};

capture g_cap;

struct inputs {
    const uint8_t *exe;
    size_t exe_length;
    const uint8_t *adver, *view, *ending;
    size_t adver_length, view_length, ending_length;
};

// A range of executable code mapped for the edition; false when it is empty or its length differs
// too much from the PAL one to be the same code.
bool mapped_range(uint32_t start, uint32_t end, uint32_t *out) {
    uint32_t s = tarn_ra(start), e = tarn_ra(end);
    if (e <= s) return false;
    uint32_t length = e - s, pal = end - start;
    // The difference is taken larger minus smaller because the values are unsigned. A PAL range of
    // 212 bytes is thus accepted with any mapped length from 1 to 468 bytes.
    if ((length > pal ? length - pal : pal - length) > 256) return false;
    out[0] = s;
    out[1] = e;
    return true;
}

// Packs the accepted ranges together: when the second of three is refused, the third lands in
// out[2] and out[3] and the result is 2. The caller must give room for 2 * n words.
int ranges_of(const uint32_t (*pal)[2], int n, uint32_t *out) {
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (mapped_range(pal[i][0], pal[i][1], out + 2 * kept)) kept++;
    return kept;
}

// Copies up to 31 characters and always ends them with a NUL, so a longer string is cut. Bytes of
// out behind the terminator keep their old contents.
void read_string(const tarn_mips *m, uint32_t address, char out[32]) {
    int n = 0;
    for (; n < 31; n++) {
        uint8_t c = tarn_mips_rb(m, address + uint32_t(n));
        if (!c) break;
        out[n] = char(c);
    }
    out[n] = 0;
}

uint32_t u16(const tarn_mips *m, uint32_t a) { return tarn_mips_r(m, a, 2); }
// The cast turns the upper half of the range negative: a stored 0xfff8 reads as -8.
int16_t s16(const tarn_mips *m, uint32_t a) { return int16_t(tarn_mips_r(m, a, 2)); }

// A machine with the executable at its load address and an overlay's body (after its 12-byte
// header) at the edition's overlay base; the body's length, or -1.
int64_t overlay_machine(tarn_mips *m, const inputs &in, const uint8_t *overlay, size_t length, int mode) {
    // The refusal comes before the machine is initialised, so extract_view and extract_credits can
    // return at once without freeing it. The length checks also keep the two subtractions below
    // from wrapping.
    if (!in.exe || in.exe_length < 2048 || !overlay || length < 12 || memcmp(overlay, "DBI_", 4) != 0) return -1;
    tarn_mips_init(m, mode);
    tarn_mips_load(m, TARN_OVL_EXE_START, in.exe + 2048, in.exe_length - 2048);
    tarn_mips_load(m, tarn_region_mode_overlay_base(), overlay + 12, length - 12);
    return int64_t(length - 12);
}

// The host callback of the font run; it answers 1 whatever address it is asked about.
uint32_t stub_one(void *, uint32_t) { return 1; }

// Runs the game's font set-up routine and then reads the four face records out of the machine's
// memory. It reads the executable's header without a length check of its own, relying on
// tarn_extract_ui having refused anything under 2048 bytes.
bool extract_fonts(const inputs &in, tarn_fe_tables *t) {
    static tarn_mips m;
    tarn_mips_init(&m, TARN_MIPS_CAPTURE);
    tarn_mips_load(&m, TARN_OVL_EXE_START, in.exe + 2048, in.exe_length - 2048);
    static const uint32_t pal[3][2] = {{0x8001efb0, 0x8001f084}, {0x8004fac0, 0x8004fafc}, {0x8004fb00, 0x8004fb18}};
    uint32_t ranges[6];
    tarn_ovl_cfg cfg{};
    cfg.lo = tarn_ra(0x8001e860);
    cfg.hi = tarn_ra(0x8001e9dc);
    cfg.budget = 100000;
    cfg.ranges = ranges;
    cfg.range_count = ranges_of(pal, 3, ranges);
    cfg.host = stub_one;
    // The little-endian word at 0x1c of a PS-X EXE header is the size of the text section, so
    // exe_end becomes the address just past it.
    uint32_t text = uint32_t(in.exe[0x1c]) | uint32_t(in.exe[0x1d]) << 8 | uint32_t(in.exe[0x1e]) << 16 |
                    uint32_t(in.exe[0x1f]) << 24;
    cfg.exe_end = TARN_OVL_EXE_START + text;
    if (const char *why = tarn_ovl_call(&m, &cfg, tarn_ra(0x8001e860), 0)) {
        tarn_log_at(TARN_LOG_ERROR, "content: the font faces: %s\n", why);
        tarn_mips_free(&m);
        return false;
    }
    for (uint32_t k = 0; k < 4; k++) {
        // A record takes 484 bytes, a 4-byte head and 160 glyphs of 3 bytes each; the faces stand
        // in a second table of 8 bytes per entry.
        uint32_t rec = tarn_ra(0x80054558) + 484 * k, face = tarn_ra(0x80068438) + 8 * k;
        t->font_cells[k] = tarn_mips_rb(&m, rec + 2);
        for (uint32_t g = 0; g < 160; g++)
            for (uint32_t i = 0; i < 3; i++) t->font_glyphs[k][g][i] = tarn_mips_rb(&m, rec + 4 + 3 * g + i);
        t->face_u[k] = s16(&m, face);
        t->face_v[k] = s16(&m, face + 2);
        // The row is the word's part from bit 6 up, counted from 240: 0x3c80 gives 242 and so row
        // 2.
        t->face_row[k] = int16_t((u16(&m, face + 6) >> 6) - 240);
    }
    tarn_mips_free(&m);
    return true;
}

bool extract_view(const inputs &in, tarn_fe_tables *t) {
    static tarn_mips m;
    if (overlay_machine(&m, in, in.view, in.view_length, TARN_MIPS_GTE) < 0) return false;
    auto view = [](uint32_t a) { return tarn_ra_ovl(TARN_OVL_VIEW, a); };
    // This word points to a table of string pointers, so each name takes a second read before its
    // characters are reached.
    uint32_t names = tarn_mips_r(&m, view(0x8009fdec), 4);
    for (uint32_t l = 0; l < TARN_FE_MOVES; l++) {
        read_string(&m, tarn_mips_r(&m, names + 4 * l, 4), t->move_names[l]);
        t->moves[l] = tarn_mips_rb(&m, view(0x8009fe00) + l);
        t->beats[l] = tarn_mips_rb(&m, view(0x8009fe44) + l);
    }
    for (uint32_t i = 0; i < 8; i++) t->presets[i] = tarn_mips_rb(&m, view(0x8009fe88) + i);
    if (g_japanese) {
        // These are the addresses of the characters themselves, and labels 3 and 5 share one
        // string. The positions below are likewise constants instead of being read from the
        // overlay.
        static const uint32_t JA_LABELS[12] = {0x80098924, 0x8009892c, 0x80098934, 0x80098940, 0x80098950, 0x80098940,
                                               0x80098958, 0x80098968, 0x80098970, 0x80098974, 0x80098980, 0x80098988};
        static const int16_t CAM[10] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
        for (int i = 0; i < 12; i++) read_string(&m, JA_LABELS[i], t->view_labels[i]);
        t->x_label = 364, t->x_display = 76, t->x_cross = 344, t->x_onoff = 232, t->x_onoff_free = 232;
        memcpy(t->camera, CAM, sizeof CAM);
    } else {
        static const uint32_t LABELS[12] = {0x800554bc, 0x80055838, 0x800554d0, 0x800554e4, 0x8005550c, 0x800554f8,
                                            0x80055520, 0x80055534, 0x80055548, 0x8005555c, 0x80055570, 0x80055584};
        // Unlike the Japanese list, each address here holds a pointer to the string, which must be
        // read first.
        for (int i = 0; i < 12; i++) read_string(&m, tarn_mips_r(&m, tarn_ra(LABELS[i]), 4), t->view_labels[i]);
        // The four positions are the first halfwords of consecutive 12-byte records, at offsets 0,
        // 12, 24 and 36.
        int16_t *x[4] = {&t->x_label, &t->x_display, &t->x_cross, &t->x_onoff};
        for (uint32_t i = 0; i < 4; i++) *x[i] = s16(&m, view(0x8009fe90) + 12 * i);
        t->x_onoff_free = s16(&m, view(0x8009ff24));
        // Only the odd entries are moved on an NTSC edition: a stored 204 becomes 212 there and
        // stays 204 on PAL.
        for (uint32_t i = 0; i < 10; i++)
            t->camera[i] = int16_t(s16(&m, view(0x8009fec0) + 2 * i) + (i % 2 && tarn_region_is_ntsc() ? 8 : 0));
    }
    tarn_mips_free(&m);
    return true;
}

// The credits tables are plain data in the loaded overlay, so no game code is run here; the
// machine serves only to resolve addresses.
bool extract_credits(const inputs &in, tarn_fe_tables *t) {
    static tarn_mips m;
    if (overlay_machine(&m, in, in.ending, in.ending_length, TARN_MIPS_GTE) < 0) return false;
    uint32_t glyphs = tarn_ra_ovl(TARN_OVL_ENDING, 0x8009e59c), emblems = tarn_ra_ovl(TARN_OVL_ENDING, 0x8009ef14);
    for (uint32_t i = 0; i < 96; i++)
        for (uint32_t k = 0; k < 4; k++) t->credit_glyphs[i][k] = tarn_mips_rb(&m, glyphs + 4 * i + k);
    // On the Japanese edition the emblem table is not read and stays zero from the clearing in
    // tarn_extract_ui.
    if (!g_japanese)
        for (uint32_t i = 0; i < 45; i++)
            for (uint32_t k = 0; k < 2; k++) t->credit_emblems[i][k] = int8_t(tarn_mips_rb(&m, emblems + 2 * i + k));
    tarn_mips_free(&m);
    return true;
}

// Option pages.

void opt_setpoly(void *user, uint32_t address, uint8_t code) {
    auto *c = static_cast<capture *>(user);
    if (c->setup_count < 1024) c->setups[c->setup_count++] = {address, code};
}

// Called with the machine stopped at a routine's entry, so r4 to r7 still hold the arguments a0 to
// a3. Calls to routines other than the two compared here are ignored.
void opt_call(void *user, tarn_mips *m) {
    auto *c = static_cast<capture *>(user);
    if (m->pc == tarn_ra(MATERIAL_ROUTINE)) {
        if (c->material_count < 1024) c->materials[c->material_count++] = {m->r[4], uint16_t(m->r[7])};
    } else if (m->pc == g_ed.text_routine) {
        if (c->text_count < 64) {
            printed &p = c->texts[c->text_count++];
            p.slot = m->r[5];
            read_string(m, m->r[6], p.text);
            // Font and palette are globals of the game that a later print may change, so they must
            // be read now and not after the run.
            p.font = tarn_mips_rb(m, g_ed.font);
            p.palette = tarn_mips_rb(m, g_ed.palette);
        }
    }
}

struct pair {
    uint32_t address;
    uint32_t value;
};

// The machine of the latest option run. opt_run leaves it filled so that its callers can read
// packets, slots and tables from it; they free it when done, also after a failed run.
tarn_mips g_opt;

// One page call on a fresh machine (g_opt, freed by the caller); 1 without error.
int opt_run(const inputs &in, int page, int state, const pair *pairs, int pair_count) {
    int64_t length = overlay_machine(&g_opt, in, in.adver, in.adver_length, TARN_MIPS_GTE);
    if (length < 0) return 0;
    tarn_mips *m = &g_opt;
    uint32_t base = tarn_region_mode_overlay_base();
    tarn_ovl_cfg cfg{};
    cfg.lo = base;
    cfg.hi = base + uint32_t(length);
    cfg.budget = 3000000;
    if (g_ed.update) {
        if (const char *why = tarn_ovl_call(m, &cfg, g_ed.update, 0)) {
            tarn_log_at(TARN_LOG_ERROR, "content: the option update: %s\n", why);
            return 0;
        }
    } else {
        // Without an update routine the font global is set by hand; opt_call reads the low byte of
        // this halfword back as the font.
        tarn_mips_w(m, g_ed.font, 2, 2);
    }
    // The clearing must follow the update routine and precede the writes below, since the page,
    // state and switch words lie inside the cleared area and would be lost.
    for (uint32_t i = 0; i < g_ed.clear_bytes; i++) tarn_mips_wb(m, g_ed.clear_from + i, 0);
    // 3840 bytes are 30 text slots of 128 bytes, so positions left by the update run are gone
    // before the page prints.
    for (uint32_t i = 0; i < 3840; i++) tarn_mips_wb(m, g_ed.slots + i, 0);
    if (g_ed.language) tarn_mips_w(m, g_ed.language, uint32_t(tarn_lang()), 2);
    tarn_mips_w(m, g_ed.page, uint32_t(page), 2);
    if (g_ed.page2) tarn_mips_w(m, g_ed.page2, uint32_t(page), 2);
    tarn_mips_w(m, g_ed.states[page], uint32_t(state), 2);
    // The tags let opt_rect tell which item a primitive uses: CLUT word 256 + i has i in its low
    // six bits and comes out as row 0.
    for (uint32_t i = 0; i < g_ed.item_count; i++) {
        tarn_mips_w(m, g_ed.items + 48 * i + 20, 256 + i, 2);
        tarn_mips_w(m, g_ed.items + 48 * i + 22, i, 2);
    }
    // The caller's values go in after the clearing and the state words, so they win over both.
    for (int i = 0; i < pair_count; i++) tarn_mips_w(m, pairs[i].address, pairs[i].value, 2);
    tarn_mips_w(m, g_ed.packets, 0x800c0000, 4);

    static const uint32_t math_pal[5][2] = {{0x8001dfac, 0x8001e0c0}, {0x8004a700, 0x8004a900}, {0x8004b140, 0x8004b800},
                                            {0x8004bbb0, 0x8004bd00}, {0x8004c5b0, 0x8004c740}};
    static uint32_t math[10];
    // The counts are reset and the hooks connected only now, after the update routine, so the
    // lists hold nothing but the page routine's own calls.
    g_cap.setup_count = g_cap.material_count = g_cap.text_count = 0;
    cfg.poly = opt_setpoly;
    cfg.enter = opt_call;
    cfg.user = &g_cap;
    cfg.ranges = math;
    cfg.range_count = ranges_of(math_pal, 5, math);
    cfg.exe_end = base;
    if (const char *why = tarn_ovl_call(m, &cfg, g_ed.pages[page], 0)) {
        tarn_log_at(TARN_LOG_ERROR, "content: option page %d: %s\n", page, why);
        return 0;
    }
    return 1;
}

// Reduces a finished GPU packet to one rectangle with its texture corners, material and palette
// row. It knows flat quads (0x28), textured quads (0x2c) and sprites (0x64); for other codes it
// returns false with out cleared.
bool opt_rect(const tarn_mips *m, uint32_t p, uint8_t code, tarn_fe_prim *out) {
    memset(out, 0, sizeof *out);
    // Takes the bounding box of the four corners, so their order does not matter: x values 16, 48,
    // 16 and 48 give x 16 and w 32.
    auto box = [&](const uint32_t *at) {
        int16_t x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
        for (int k = 0; k < 4; k++) {
            int16_t x = s16(m, p + at[k]), y = s16(m, p + at[k] + 2);
            x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
            y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
        }
        out->x = x0, out->y = y0, out->w = int16_t(x1 - x0), out->h = int16_t(y1 - y0);
    };
    if (code == 0x28) {
        static const uint32_t at[4] = {8, 12, 16, 20};
        box(at);
        // A flat quad has no texture, so its red, green and blue bytes travel in u0, v0 and u1,
        // and material 255 tells the reader to take them that way.
        out->u0 = tarn_mips_rb(m, p + 4), out->v0 = tarn_mips_rb(m, p + 5), out->u1 = tarn_mips_rb(m, p + 6);
        out->material = 255;
        return true;
    }
    if (code == 0x2c) {
        // Each corner of a textured quad is followed by a texture word, hence the step of 8. The u
        // pair comes from corners 0 and 1, the v pair from corners 0 and 2.
        static const uint32_t at[4] = {8, 16, 24, 32};
        box(at);
        uint16_t u0 = tarn_mips_rb(m, p + 12), u1 = tarn_mips_rb(m, p + 20);
        uint16_t v0 = tarn_mips_rb(m, p + 13), v1 = tarn_mips_rb(m, p + 29);
        // A mirrored quad runs from high to low, and both ends are moved up by one: u 31 to 0
        // becomes 32 to 1. The values are 16 bits wide because 255 can become 256.
        if (u1 < u0) u0++, u1++;
        if (v1 < v0) v0++, v1++;
        out->u0 = u0, out->u1 = u1, out->v0 = v0, out->v1 = v1;
    } else if (code == 0x64) {
        out->x = s16(m, p + 8), out->y = s16(m, p + 10), out->w = s16(m, p + 16), out->h = s16(m, p + 18);
        out->u0 = tarn_mips_rb(m, p + 12), out->v0 = tarn_mips_rb(m, p + 13);
        out->u1 = uint16_t(out->u0 + out->w), out->v1 = uint16_t(out->v0 + out->h);
    } else {
        return false;
    }
    // Quad and sprite both keep the CLUT word at offset 14. With the tags from opt_run, 325 (256 +
    // 64 + 5) gives material 5 and, as 16453 >> 6 is 257 cut to a byte, row 1.
    uint32_t clut = u16(m, p + 14);
    out->material = uint8_t(clut & 0x3f);
    out->row = uint8_t((clut + 0x3f00) >> 6);
    return true;
}

// The a3 of the first material call made for the primitive, or -1.
int material_of(uint32_t prim) {
    // The call's a0 lies 8 bytes below its primitive: a call with 0x800c0010 answers for the
    // primitive at 0x800c0018.
    for (int i = 0; i < g_cap.material_count; i++)
        if (g_cap.materials[i].a0 + 8 == prim) return g_cap.materials[i].a3 & 0x1f;
    return -1;
}

void text_place(const tarn_mips *m, uint32_t slot, tarn_fe_text *out) {
    // Slot 3 starts 384 bytes into the table, with its x at byte 388 and its y at byte 390.
    uint32_t at = g_ed.slots + 128 * slot;
    out->x = s16(m, at + 4);
    out->y = int16_t(s16(m, at + 6) + g_shift);
}

// Runs one page in one state and appends its primitives and texts to the shared lists, in the
// order they were captured; states[record] refers to them by first index and count. A failed run
// skips both loops but still reaches the free at the end.
bool opt_state(const inputs &in, tarn_fe_tables *t, int page, int state, int record, const pair *pairs, int pair_count) {
    tarn_fe_state *states = page == 0 ? t->page0 : page == 1 ? t->page1 : t->page2;
    int first_prim = t->prim_count, first_text = t->text_count;
    bool ok = opt_run(in, page, state, pairs, pair_count) != 0;
    const tarn_mips *m = &g_opt;
    for (int i = 0; ok && i < g_cap.setup_count; i++) {
        uint32_t a = g_cap.setups[i].address;
        uint8_t code = g_cap.setups[i].code;
        if (code == 0x40) continue;
        if (code == 0x64) {
            // Two sprites are left out of the page: the 4 by 8 one with texture corner (44, 217),
            // and the label at excluded_y, which changes with the test track and is gathered per
            // track by test_tracks.
            bool marker = u16(m, a + 16) == 4 && u16(m, a + 18) == 8 && tarn_mips_rb(m, a + 12) == 44 &&
                          tarn_mips_rb(m, a + 13) == 217;
            bool label = s16(m, a + 10) == g_ed.excluded_y && u16(m, a + 14) == g_ed.label_clut;
            if (marker || label) continue;
        }
        tarn_fe_prim p;
        if (!opt_rect(m, a, code, &p)) continue;
        // The text material is settled in steps, later ones winning: the CLUT's material, then a
        // textured quad's own page word, then a captured material call. Sprites carry no page
        // word, so without a call they keep the CLUT's material.
        uint8_t tm = p.material == 255 ? 0 : p.material;
        if (code == 0x2c) tm = uint8_t(u16(m, a + 22) & 0x1f);
        if (p.material != 255) {
            int call = material_of(a);
            if (call >= 0) tm = uint8_t(call);
        }
        // Bit 1 of the packet's code byte marks semi-transparency and is kept as the top bit: code
        // 0x2e with material 5 is stored as 0x85.
        if (tarn_mips_rb(m, a + 7) & 2) tm |= 0x80;
        p.text_material = tm;
        p.y = int16_t(p.y + g_shift);
        // A full table fails the whole state instead of quietly dropping primitives.
        if (t->prim_count >= TARN_FE_TABLE_PRIMS) {
            ok = false;
            break;
        }
        t->prims[t->prim_count++] = p;
    }
    for (int i = 0; ok && i < g_cap.text_count; i++) {
        const printed &p = g_cap.texts[i];
        // Font 3 marks the sound test's name, which varies with the selected sound; sound_test
        // stores those names in a table of their own.
        if (p.font == 3) continue;
        if (t->text_count >= TARN_FE_TABLE_TEXTS) {
            ok = false;
            break;
        }
        tarn_fe_text &out = t->texts[t->text_count++];
        text_place(m, p.slot, &out);
        memcpy(out.text, p.text, sizeof out.text);
        out.font = p.font;
        out.palette = p.palette;
    }
    states[record] = {uint16_t(first_prim), uint16_t(t->prim_count - first_prim), uint16_t(first_text),
                      uint16_t(t->text_count - first_text)};
    tarn_mips_free(&g_opt);
    if (!ok)
        tarn_log_at(TARN_LOG_INFO, "content: option page %d state %d (%d packets, %d texts)\n", page, state,
                    int(t->prim_count), int(t->text_count));
    return ok;
}

// Runs page 1 in state 3 once for every track, with the track number planted in the game's
// variable, and stores the one or two label sprites that appear. Any other number of sprites fails
// the extraction.
bool test_tracks(const inputs &in, tarn_fe_tables *t) {
    for (int j = 0; j < TARN_FE_TRACKS; j++) {
        pair p = {g_ed.test_track, uint32_t(j)};
        if (!opt_run(in, 1, 3, &p, 1)) {
            tarn_mips_free(&g_opt);
            return false;
        }
        const tarn_mips *m = &g_opt;
        int sprites = 0;
        for (int i = 0; i < g_cap.setup_count; i++) {
            uint32_t a = g_cap.setups[i].address;
            if (g_cap.setups[i].code != 0x64 || u16(m, a + 14) != g_ed.label_clut) continue;
            if (sprites < 2) {
                tarn_fe_prim &s = t->tests[j][sprites];
                opt_rect(m, a, 0x64, &s);
                s.y = int16_t(s.y + g_shift);
                int call = material_of(a);
                s.text_material = call >= 0 ? uint8_t(call) : s.material;
            }
            // Counting goes on past the two that fit, so that a third sprite is noticed by the
            // check below.
            sprites++;
        }
        // Only the low byte of the table's word is kept, and it must be read before the machine is
        // freed.
        t->test_xa[j] = uint8_t(tarn_mips_r(m, g_ed.test_table + 4 * uint32_t(j), 4));
        tarn_mips_free(&g_opt);
        if (sprites < 1 || sprites > 2) {
            tarn_log_at(TARN_LOG_INFO, "content: test track %d: %d label sprites\n", j, sprites);
            return false;
        }
        t->test_counts[j] = uint8_t(sprites);
    }
    return true;
}

// Prints sound 0 once to learn the slot, font and palette of the name, then reads all names from
// the game's table with that same placement instead of running the page for each sound.
bool sound_test(const inputs &in, tarn_fe_tables *t) {
    pair p = {g_ed.sound_test, 0};
    bool ok = opt_run(in, 1, 0, &p, 1) != 0;
    const printed *name = nullptr;
    for (int i = 0; ok && i < g_cap.text_count; i++)
        if (g_cap.texts[i].font == 3) name = &g_cap.texts[i];
    if (ok && !name) tarn_log_at(TARN_LOG_INFO, "content: the SE TEST name is not printed\n");
    ok = ok && name;
    for (uint32_t i = 0; ok && i < TARN_FE_SFX; i++) {
        tarn_fe_text &out = t->sfx[i];
        text_place(&g_opt, name->slot, &out);
        out.font = name->font;
        out.palette = name->palette;
        // Where the table is split by language it holds 37 names for each: sound 5 in language 2
        // is entry 79.
        uint32_t index = g_ed.names_by_language ? 37 * uint32_t(tarn_lang()) + i : i;
        read_string(&g_opt, tarn_mips_r(&g_opt, g_ed.sound_names + 4 * index, 4), out.text);
    }
    // Entry 0 must equal the name the page really printed; a difference shows that the table's
    // address or language step does not fit this edition.
    if (ok && strcmp(t->sfx[0].text, name->text) != 0) {
        tarn_log_at(TARN_LOG_ERROR, "content: the SE TEST names' table does not match the printed name\n");
        ok = false;
    }
    tarn_mips_free(&g_opt);
    return ok;
}

bool extract_options(const inputs &in, tarn_fe_tables *t) {
    for (int s = 0; s < g_ed.counts[0]; s++)
        if (!opt_state(in, t, 0, s, s, nullptr, 0)) return false;
    for (uint32_t b = 0; b < 2; b++)
        for (uint32_t a = 0; a < 2; a++)
            for (int s = 0; s < 8; s++) {
                // The last two pairs hold Japanese addresses and are passed on only for that
                // edition, through the count of 4 instead of 2.
                pair pairs[4] = {{g_ed.switch_a, a}, {g_ed.switch_b, b}, {0x800a7470, 0x7f}, {0x800a7474, 4096}};
                // Records run by state, then switch a, then switch b: a = 1, b = 1, s = 7 gives
                // record 31, the last of 32.
                if (!opt_state(in, t, 1, s, int(8 * (a + 2 * b)) + s, pairs, g_japanese ? 4 : 2)) return false;
            }
    for (uint32_t w = 0; w < 2; w++)
        for (uint32_t v = 0; v < 3; v++)
            for (int s = 0; s < g_ed.counts[2]; s++) {
                pair pairs[2] = {{g_ed.page2_a, v}, {g_ed.page2_b, w}};
                // The record index relies on three states per variant, as both layouts give: w =
                // 1, v = 2, s = 2 gives record 17, the last of 18.
                if (!opt_state(in, t, 2, s, int(9 * w + 3 * v) + s, pairs, 2)) return false;
            }
    if (!test_tracks(in, t) || !sound_test(in, t)) return false;
    t->options = 1;
    return true;
}

// Must run before any extraction step, because these read g_japanese, g_shift and g_ed. The
// Japanese addresses are already final, so that layout is used as it stands.
void fill_layout() {
    g_japanese = tarn_region_get() == TARN_REGION_JA;
    g_shift = g_japanese ? -8 : tarn_region_is_ntsc() ? 8 : 0;
    g_ed = g_japanese ? JA_LAYOUT : PAL_LAYOUT;
    if (g_japanese) return;
    // Addresses inside ADVER go through the overlay mapping and those in the executable through
    // tarn_ra. page2 is left alone because its zero in the PAL layout must stay zero.
    auto ovl = [](uint32_t a) { return tarn_ra_ovl(TARN_OVL_ADVER, a); };
    layout &e = g_ed;
    e.update = ovl(e.update);
    for (uint32_t &p : e.pages) p = ovl(p);
    for (uint32_t &s : e.states) s = ovl(s);
    e.page = ovl(e.page), e.items = ovl(e.items), e.clear_from = ovl(e.clear_from);
    e.switch_a = ovl(e.switch_a), e.switch_b = ovl(e.switch_b), e.page2_a = ovl(e.page2_a), e.page2_b = ovl(e.page2_b);
    e.test_track = ovl(e.test_track), e.sound_test = ovl(e.sound_test), e.test_table = ovl(e.test_table);
    e.sound_names = ovl(e.sound_names);
    e.text_routine = tarn_ra(e.text_routine), e.font = tarn_ra(e.font), e.palette = tarn_ra(e.palette);
    e.slots = tarn_ra(e.slots), e.packets = tarn_ra(e.packets), e.language = tarn_ra(e.language);
}

}  // namespace

int tarn_extract_ui(tarn_assets *assets, tarn_fe_tables *tables) {
    if (!tables) return 0;
    memset(tables, 0, sizeof *tables);
    // The bytes of these files belong to the assets object, so nothing is freed here and they must
    // outlive the extraction.
    inputs in{};
    in.exe = tarn_exe_file(assets, &in.exe_length);
    in.adver = tarn_assets_hold(assets, "BIN1/ADVER.DBI", &in.adver_length);
    in.view = tarn_assets_hold(assets, "BIN1/VIEW.DBI", &in.view_length);
    in.ending = tarn_assets_hold(assets, "BIN1/ENDING.DBI", &in.ending_length);
    if (!in.exe || in.exe_length < 2048 || !in.adver || !in.view || !in.ending) return 0;
    fill_layout();
    if (!extract_fonts(in, tables) || !extract_view(in, tables) || !extract_credits(in, tables) ||
        !extract_options(in, tables))
        return 0;
    // Set last, so tables filled only in part keep loaded at 0.
    tables->loaded = 1;
    return 1;
}
