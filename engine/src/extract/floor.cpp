/*
 * Turns the packets of a stage's floor routines into one grid of tiles with texture corners,
 * palette rows and a single colour. The set-up routine runs first and its packets give the CLUT
 * words; the draw routine runs next and its packets give corners, texture coordinates and colours.
 * The two lists are joined by packet address. During both runs the lighting hook swaps computed
 * colours for tags, which are later resolved to the recorded inputs. All of this passes through
 * one static work record, and a failing check ends the extraction with its reason and an empty
 * grid.
 */
#include "extract/floor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "extract/stage_run.h"
#include "game/edition.h"

namespace {

constexpr uint32_t EYE_FLAG = 0x80061474;
constexpr int MAX_PRIMS = 4096;
constexpr int MAX_NCDS = 4096;

struct ncds_capture {
    int16_t normal[3];
    uint32_t colour;
};

// Here setup_clut runs parallel to setup, while corner, flat, col and row are indexed like drawn.
// The entries of col and row are set only for packets marked flat. The arrays xs and zs take four
// values per packet, hence their size.
struct work {
    ncds_capture ncds[MAX_NCDS];
    int ncds_count;
    tarn_ovl_prim setup[MAX_PRIMS];
    uint16_t setup_clut[MAX_PRIMS];
    int setup_count;
    tarn_ovl_prim drawn[MAX_PRIMS];
    int drawn_count;
    tarn_svec3 corner[MAX_PRIMS][4];
    uint8_t flat[MAX_PRIMS];
    int16_t xs[MAX_PRIMS * 4], zs[MAX_PRIMS * 4];
    int col[MAX_PRIMS], row[MAX_PRIMS];
};

work w;

// Serves the lighting command the floor colours come from: records the normal and colour the
// game passes and answers a colour that names the record.
bool ncds_hook(tarn_mips *m, uint32_t command, void *user) {
    // The low six bits select the GTE operation, and 0x13 is NCDS. Other commands are declined by
    // returning false.
    if ((command & 0x3f) != 0x13) return false;
    auto *wk = static_cast<work *>(user);
    if (wk->ncds_count < MAX_NCDS) {
        tarn_svec3 v = tarn_mips_vertex(m, 0);
        wk->ncds[wk->ncds_count++] = {{v.x, v.y, v.z}, m->gd[6] & 0xffffff};
    }
    // The tag is 0xa0 in the third colour byte and the record's index in the low 16 bits, so the
    // third record answers 0xa00002. It goes into all three entries of the colour FIFO, so the
    // game picks it up from whichever one it stores.
    uint32_t tag = uint32_t(wk->ncds_count - 1) | 0xa00000u;
    m->gd[20] = m->gd[21] = m->gd[22] = tag;
    return true;
}

int cmp_s16(const void *a, const void *b) {
    return int(*static_cast<const int16_t *>(a)) - int(*static_cast<const int16_t *>(b));
}

// std::unique drops only neighbouring duplicates, so the sort has to come first. The result is the
// number of distinct values; what lies behind them in the array is left over and must not be read.
int unique_sorted(int16_t *v, int n) {
    qsort(v, size_t(n), sizeof *v, cmp_s16);
    return int(std::unique(v, v + n) - v);
}

// The overlay loads the eye flag word and branches on its sign.
bool tests_eye_flag(const uint8_t *body, size_t length) {
    uint32_t target = tarn_ra(EYE_FLAG);
    size_t words = length / 4;
    auto word = [&](size_t i) {
        uint32_t v;
        memcpy(&v, body + i * 4, 4);
        return v;
    };
    for (size_t i = 0; i + 1 < words; i++) {
        // Looks for a LUI (opcode 15) directly followed by a LW (opcode 35) that uses the same
        // register as its base.
        uint32_t a = word(i), b = word(i + 1);
        if (a >> 26 != 15 || b >> 26 != 35) continue;
        uint32_t rx = (a >> 16) & 31;
        if (((b >> 21) & 31) != rx) continue;
        // The load's offset is sign-extended, so the LUI half is one higher when bit 15 of the
        // offset is set: the address 0x80069474 would be built from 0x8007 and a negative offset.
        if (((a & 0xffff) << 16) + uint32_t(int32_t(int16_t(b & 0xffff))) != target) continue;
        uint32_t ry = (b >> 16) & 31;
        // Opcode 1 with a zero rt field is BLTZ. It must test the register just loaded and lie
        // within the 24 words after the load.
        for (size_t k = i + 2; k < words && k < i + 2 + 24; k++) {
            uint32_t c = word(k);
            if (c >> 26 == 1 && ((c >> 16) & 31) == 0 && ((c >> 21) & 31) == ry) return true;
        }
    }
    return false;
}

uint16_t half(const tarn_mips *m, uint32_t a) { return uint16_t(tarn_mips_r(m, a, 2)); }

// Rounds down for a positive b where plain division rounds towards zero: -1 by 64 gives -1, not 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Returns null on success or the reason for the failure. The grid may be half filled by then, so
// the caller clears it.
const char *build(tarn_mips *m, const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length,
                  int stage, tarn_floor_grid *g) {
    int64_t length = tarn_stage_machine(m, exe, exe_length, overlay, overlay_length, stage);
    if (length < 0) return "no overlay";
    // Installed before the first run, so lighting calls made by either routine are recorded.
    m->cop2_hook = ncds_hook;
    m->cop2_user = &w;
    g->eye_above = tests_eye_flag(overlay + 16, size_t(length));
    tarn_ovl_cfg cfg = tarn_stage_cfg(uint32_t(length));
    if (const char *why = tarn_ovl_call(m, &cfg, tarn_stage_word(m, TARN_STAGE_SETUP, stage), TARN_STAGE_PACKETS))
        return why;
    // The CLUT words are collected before the draw routine runs, because the drawn list is
    // afterwards read from the same packet area.
    w.setup_count = tarn_ovl_prims(m, TARN_STAGE_PACKETS, w.setup, MAX_PRIMS);
    for (int i = 0; i < w.setup_count; i++) {
        uint32_t a = uint32_t(w.setup[i].address);
        // The mask drops the quad, semi-transparency and raw-texture bits, so codes 0x2c and 0x2e
        // both count as 0x24.
        uint8_t kind = w.setup[i].code & 0xf4;
        w.setup_clut[i] = kind == 0x24 ? half(m, a + 14) : kind == 0x34 ? half(m, a + 18) : 0;
    }
    uint32_t draw = tarn_stage_word(m, TARN_STAGE_DRAW, stage);
    if (const char *why = tarn_ovl_call(m, &cfg, draw, tarn_mips_r(m, tarn_ra(TARN_STAGE_DRAW_ARG), 4))) return why;
    w.drawn_count = tarn_ovl_prims(m, TARN_STAGE_PACKETS, w.drawn, MAX_PRIMS);
    if (w.drawn_count == 0) return "no floor tiles";

    int nx = 0, nz = 0, flats = 0;
    for (int i = 0; i < w.drawn_count; i++) {
        uint32_t a = uint32_t(w.drawn[i].address);
        w.flat[i] = 1;
        for (int k = 0; k < 4; k++) {
            // The screen words sit at offsets 8, 16, 24 and 32. A packet is a floor candidate only
            // when all four trace back to a vertex and all four vertices lie at y = 0.
            if (!tarn_mips_detag(m, tarn_mips_r(m, a + 8 + 8 * uint32_t(k), 4), &w.corner[i][k]) || w.corner[i][k].y != 0)
                w.flat[i] = 0;
        }
        if (!w.flat[i]) continue;
        flats++;
        for (int k = 0; k < 4; k++) w.xs[nx++] = w.corner[i][k].x, w.zs[nz++] = w.corner[i][k].z;
    }
    if (flats == 0) return "no floor tiles";
    nx = unique_sorted(w.xs, nx);
    nz = unique_sorted(w.zs, nz);
    if (nx < 2 || nz < 2) return "a degenerate grid";
    // The step comes from x alone and z has to match it, so tiles are square. Five x lines make
    // four columns.
    int step = w.xs[1] - w.xs[0];
    for (int i = 1; i < nx; i++)
        if (w.xs[i] - w.xs[i - 1] != step) return "an uneven x step";
    for (int i = 1; i < nz; i++)
        if (w.zs[i] - w.zs[i - 1] != step) return "an uneven z step";
    int cols = nx - 1, rows = nz - 1, cells = cols * rows;
    if (cells > TARN_FLOOR_GRID_TILES) return "too many tiles";

    auto min_x = [&](int i) { return std::min({w.corner[i][0].x, w.corner[i][1].x, w.corner[i][2].x, w.corner[i][3].x}); };
    auto min_z = [&](int i) { return std::min({w.corner[i][0].z, w.corner[i][1].z, w.corner[i][2].z, w.corner[i][3].z}); };
    int first = 1 << 30;
    for (int i = 0; i < w.drawn_count; i++) {
        if (!w.flat[i]) continue;
        w.col[i] = (min_x(i) - w.xs[0]) / step;
        w.row[i] = (min_z(i) - w.zs[0]) / step;
        // Each flat packet votes for the index at which cell 0 would sit. The minimum wins because
        // a second copy of the grid votes for a value that is higher by the number of cells.
        first = std::min(first, i - (w.col[i] + w.row[i] * cols));
    }
    for (int i = 0; i < w.drawn_count; i++) {
        if (!w.flat[i]) continue;
        int at = w.col[i] + w.row[i] * cols;
        // A cell may appear in either of two consecutive passes. With 4 columns, 12 cells and
        // first = 10, column 1 of row 2 is cell 9 and must be packet 19 or 31.
        if (i != first + at && i != first + cells + at) return "a tile out of the grid's order";
    }
    // The loop below indexes both passes, so both have to lie inside the drawn list even if one
    // holds no flat tile.
    if (first < 0 || w.drawn_count < first + 2 * cells) return "the grid overruns the packets";

    g->x0 = w.xs[0], g->z0 = w.zs[0], g->step = int16_t(step);
    g->cols = uint8_t(cols), g->rows = uint8_t(rows);
    // 255 marks a cell without a tile; it cannot clash with a real row, since those are limited to
    // 0..63 below.
    memset(g->clut_row, 255, sizeof g->clut_row);
    int drawn = 0, tim = -1, lit = -1;
    uint32_t colour = 0;
    int16_t normal[3] = {0, 0, 0};
    for (int t = 0; t < cells; t++) {
        int i = first + t;
        // Falls back to the cell's packet in the second pass; a cell that is flat in neither keeps
        // its 255.
        if (!w.flat[i]) i = first + cells + t;
        if (!w.flat[i]) continue;
        // Corners in packet order: (x0, z1), (x1, z1), (x0, z0), (x1, z0).
        static const int want[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
        int mx = min_x(i), mz = min_z(i);
        for (int k = 0; k < 4; k++) {
            if ((w.corner[i][k].x - mx) / step != want[k][0] || (w.corner[i][k].z - mz) / step != want[k][1])
                return "a tile's corners are not in the packet order";
        }
        int cell = w.col[i] + w.row[i] * cols;
        uint32_t a = uint32_t(w.drawn[i].address);
        // Packet corners 2 and 3 come before 0 and 1, which turns the packet order into the grid
        // order with z0 first.
        static const uint32_t uv_at[8] = {28, 29, 36, 37, 12, 13, 20, 21};
        for (int k = 0; k < 8; k++) g->uv[cell][k] = tarn_mips_rb(m, a + uv_at[k]);
        int T = half(m, a + 22);
        int setup = -1;
        for (int k = 0; k < w.setup_count; k++)
            if (uint32_t(w.setup[k].address) == a) setup = k;
        if (setup < 0) return "a tile the setup did not build";
        // With T = 3, a CLUT word of 579 gives (579 - 259) / 64 = row 5. A word of 200 gives -59 /
        // 64, which rounds down to -1 and is refused; rounding towards zero would have passed it
        // as row 0.
        int clut_row = floor_div(int(w.setup_clut[setup]) - T - 256, 64);
        if (clut_row < 0 || clut_row > 63) return "a CLUT row out of range";
        if (tim >= 0 && T != tim) return "more than one TIM";
        tim = T;
        int bin = half(m, a + 30);
        if (bin >= 256) return "a tile's bin word out of range";
        g->clut_row[cell] = uint8_t(clut_row);
        g->bin[cell] = uint8_t(bin);
        uint32_t c = tarn_mips_r(m, a + 4, 4);
        // A tagged colour is replaced by the colour and normal the game passed to the lighting
        // call; any other colour is taken as it stands, with a zero normal.
        int tile_lit = ((c >> 16) & 0xff) == 0xa0 && int(c & 0xffff) < w.ncds_count;
        uint32_t tile_colour = tile_lit ? w.ncds[c & 0xffff].colour : c & 0xffffff;
        const int16_t *tile_normal = tile_lit ? w.ncds[c & 0xffff].normal : nullptr;
        int16_t n[3] = {0, 0, 0};
        if (tile_normal) memcpy(n, tile_normal, sizeof n);
        // The grid has one colour and one normal for all tiles, so each further tile must agree
        // with the first. The test on drawn skips the first, which has nothing to compare with.
        if (drawn > 0 && (tile_lit != lit || tile_colour != colour || memcmp(n, normal, sizeof n) != 0))
            return "more than one colour";
        lit = tile_lit, colour = tile_colour;
        memcpy(normal, n, sizeof n);
        drawn++;
    }
    if (drawn == 0) return "no drawn tile";
    g->tim = uint8_t(tim);
    g->lit = uint8_t(lit);
    for (int k = 0; k < 3; k++) g->rgb[k] = uint8_t(colour >> (8 * k)), g->normal[k] = normal[k];
    g->ok = 1;
    return nullptr;
}

}  // namespace

int tarn_extract_floor(const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length,
                       int stage, tarn_floor_grid *grid, char *error, size_t error_size) {
    memset(grid, 0, sizeof *grid);
    static tarn_mips m;
    // Only this count needs a reset: build sets the other two counts itself and fills the arrays
    // up to them before reading.
    w.ncds_count = 0;
    const char *why = build(&m, exe, exe_length, overlay, overlay_length, stage, grid);
    if (why && error && error_size) snprintf(error, error_size, "%s", why);
    tarn_mips_free(&m);
    // A failed build leaves no partial grid behind, so ok stays 0.
    if (why) memset(grid, 0, sizeof *grid);
    return why ? 0 : 1;
}
