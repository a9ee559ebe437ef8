/*
 * Recovers a stage's three lights by running its overlay, and reads light changes and drawing
 * tables directly from the overlay's bytes. For the lights, the set-up routine runs until its
 * first call of the light routine has been noted, and the tables its arguments point to are
 * copied. If no such call is seen, a second method seeds three matrix records and follows the
 * stores that the set-up and draw routines make to them. The other two entry points run nothing:
 * they pick the rows of a fixed list that carry the stage's code and read at their addresses.
 * Lights are reordered through ORDER in each case.
 */
#include "extract/lights.h"

#include <cstring>

#include "extract/stage_run.h"
#include "game/edition.h"

namespace {

constexpr uint32_t SLOT_RECORDS = 0x800693e8;  // pointers to the dancer slots' work records
constexpr uint32_t LIGHT_ROUTINE = 0x8002ad70;
// Indexed by the output light: output 0 is source entry 1, output 1 is entry 2 and output 2 is
// entry 0.
constexpr int ORDER[3] = {1, 2, 0};  // lights 1, 2, 0 by their table index

// A zero in bk, lcm or angles means that the change leaves that part alone, and a zero beat means
// there is no beat value to read.
struct retarget_site {
    const char *code;
    int trigger;
    uint32_t bk, lcm, angles;
    int interval;
    uint32_t beat;
};

// A code may have several rows, and they are returned in this order. Where a row has all three
// addresses the blocks are adjacent: 0x801e47c0 + 12 (three 4-byte colours) is 0x801e47cc, and 96
// more (three 32-byte matrices) is 0x801e482c.
constexpr retarget_site RETARGETS[] = {
    {"QUIB", 0, 0, 0x801e2998, 0x801e29f8, 60, 0},
    {"QUIB", 1, 0, 0x801e2a40, 0, 60, 0},
    {"TOZA", 0, 0x801e47c0, 0x801e47cc, 0x801e482c, 60, 0},
    {"TOZA", 1, 0x801e4874, 0x801e4880, 0x801e48e0, 60, 0},
    {"TOZA", 6, 0x801e4928, 0x801e4934, 0, 60, 0},
    {"DRAL", 0, 0x801e392c, 0x801e3938, 0, 60, 0},
    {"DRAL", 1, 0x801e3998, 0x801e39a4, 0x801e3a04, 60, 0},
    {"BRUP", 1, 0x801e4dbc, 0x801e4dc8, 0x801e4e28, 60, 0},
    {"ZEMB", 1, 0, 0x801e356c, 0, 60, 0},
    {"YUST", 0, 0x801e4984, 0x801e4990, 0x801e49f0, 60, 0},
    {"YUST", 1, 0x801e4a38, 0x801e4a44, 0x801e4aa4, 60, 0},
    {"MURL", 3, 0x801e4518, 0x801e4524, 0x801e4584, 60, 0x801e2f88},
    {"MURL", 2, 0x801e45cc, 0x801e45d8, 0x801e4638, 60, 0x801e2f88},
    {"WIXO", 4, 0, 0x801e4974, 0, 4, 0},
    {"WIXO", 5, 0, 0x801e4a1c, 0, 4, 0},
};

// Here count is the number of values, width their size in bytes (1 or 2) and stride the distance
// between two of them. A stride above the width skips the bytes between.
struct table_site {
    const char *code;
    const char *name;
    uint32_t address;
    int count, width, stride;
};

// Interleaved fields are listed as separate tables: walker_node and walker_row start two bytes
// apart and both step by 4. No count exceeds 64, the limit the reader below applies.
constexpr table_site TABLES[] = {
    {"BRUP", "pano_a_sprite_pos", 0x801e4ef4, 4, 2, 2},   {"BRUP", "pano_a_sprite_uv", 0x801e4efc, 8, 2, 2},
    {"BRUP", "pano_a_points", 0x801e4f0c, 36, 2, 2},      {"BRUP", "pano_a_quad_idx", 0x801e4f54, 20, 1, 1},
    {"BRUP", "pano_a_quad_row", 0x801e4f68, 5, 1, 1},     {"BRUP", "pano_a_quad_uv", 0x801e4f70, 20, 1, 2},
    {"BRUP", "pano_b_tile_pos", 0x801e4f98, 8, 2, 2},     {"BRUP", "pano_b_sprite_pos", 0x801e4fa8, 4, 2, 2},
    {"BRUP", "pano_b_sprite_uv", 0x801e4fb0, 8, 2, 2},    {"BRUP", "pano_b_points", 0x801e4fc0, 24, 2, 2},
    {"BRUP", "pano_b_quad_idx", 0x801e4ff0, 16, 1, 1},    {"BRUP", "pano_b_quad_row", 0x801e5000, 4, 1, 1},
    {"BRUP", "pano_b_quad_uv", 0x801e5004, 16, 1, 2},     {"VOD", "pano_a_points", 0x801e3fa4, 54, 2, 2},
    {"VOD", "pano_a_quad_idx", 0x801e4010, 40, 1, 1},     {"VOD", "pano_a_quad_row", 0x801e4038, 20, 1, 1},
    {"VOD", "pano_a_quad_rec", 0x801e404c, 50, 2, 2},     {"VOD", "pano_b_points", 0x801e40b0, 48, 2, 2},
    {"VOD", "pano_b_quad_idx", 0x801e4110, 36, 1, 1},     {"VOD", "pano_b_quad_row", 0x801e4134, 18, 1, 1},
    {"VOD", "pano_b_quad_rec", 0x801e4148, 45, 2, 2},     {"TOZA", "pano_a_points", 0x801e4a44, 28, 2, 2},
    {"TOZA", "pano_a_quad_idx", 0x801e4a7c, 24, 1, 1},    {"TOZA", "pano_a_quad_row", 0x801e4a95, 6, 1, 2},
    {"TOZA", "pano_a_quad_rec", 0x801e4aa0, 30, 2, 2},    {"TOZA", "pano_b_points", 0x801e4adc, 28, 2, 2},
    {"TOZA", "pano_b_quad_idx", 0x801e4b14, 24, 1, 1},    {"TOZA", "pano_b_quad_row", 0x801e4b2d, 6, 1, 2},
    {"TOZA", "pano_b_quad_rec", 0x801e4b38, 30, 2, 2},    {"TOZA", "clear_colours", 0x801e4b74, 6, 2, 2},
    {"YUST", "pano_na_points", 0x801e4bd4, 12, 2, 2},     {"YUST", "pano_na_quad_idx", 0x801e4bec, 8, 1, 1},
    {"YUST", "pano_na_quad_row", 0x801e4bf4, 2, 1, 1},    {"YUST", "pano_nb_points", 0x801e4bf8, 20, 2, 2},
    {"YUST", "pano_nb_quad_idx", 0x801e4c20, 16, 1, 1},   {"YUST", "pano_nb_quad_row", 0x801e4c30, 4, 1, 1},
    {"CHUV", "pano_a_points", 0x801e5d94, 52, 2, 2},      {"CHUV", "pano_a_quad_idx", 0x801e5dfc, 40, 1, 1},
    {"CHUV", "pano_a_quad_row", 0x801e5e24, 10, 1, 1},    {"CHUV", "pano_b_points", 0x801e5e30, 54, 2, 2},
    {"CHUV", "pano_b_quad_idx", 0x801e5e9c, 40, 1, 1},    {"CHUV", "pano_b_quad_row", 0x801e5ec4, 10, 1, 1},
    {"CHUV", "walker_node", 0x801e5b6c, 12, 1, 4},        {"CHUV", "walker_row", 0x801e5b6e, 12, 1, 4},
    {"CHUV", "walker_smoke_cell", 0x801e5b9c, 64, 2, 2},  {"CHUV", "walker_cue", 0x801e5c1c, 5, 2, 2},
    {"CHUV", "walker_flash_bk", 0x801e5ed0, 3, 1, 1},     {"CHUV", "walker_flash_col", 0x801e5ed4, 16, 2, 2},
};

// Bytes of the overlay's body by console address; zeros past its end.
struct body {
    const uint8_t *bytes;
    size_t length;
    uint32_t u8(uint32_t address) const {
        // The subtraction is unsigned, so an address below the overlay's start wraps to a huge
        // offset and also reads as zero.
        uint32_t at = tarn_ra(address) - tarn_ra(TARN_STAGE_OVERLAY);
        return at < length ? bytes[at] : 0;
    }
    // Joined byte by byte, low byte first, so odd addresses and the body's last byte need no
    // special case.
    uint32_t u16(uint32_t address) const { return u8(address) | u8(address + 1) << 8; }
};

// Accepts only data that starts with the DBI_ mark and holds the whole 16-byte header. On false,
// out is left unset.
bool body_of(const uint8_t *overlay, size_t length, body *out) {
    if (!overlay || length < 16 || memcmp(overlay, "DBI_", 4) != 0) return false;
    *out = {overlay + 16, length - 16};
    return true;
}

uint32_t u32(const tarn_mips *m, uint32_t a) { return tarn_mips_r(m, a, 4); }
int16_t s16(const tarn_mips *m, uint32_t a) { return int16_t(tarn_mips_r(m, a, 2)); }

struct call_seen {
    bool seen;
    uint32_t a[3];
};

// Keeps only the first call. By the MIPS calling convention r4 to r6 hold the first three
// arguments, here the addresses of the colours, the colour matrices and the angles.
void on_call(void *user, tarn_mips *m) {
    auto *c = static_cast<call_seen *>(user);
    if (!c->seen && m->pc == tarn_ra(LIGHT_ROUTINE)) {
        c->seen = true;
        c->a[0] = m->r[4], c->a[1] = m->r[5], c->a[2] = m->r[6];
    }
}

constexpr uint32_t RECORDS[3] = {0x80180020, 0x8018c400, 0x80194400};  // lights 0, 1, 2

// For each light, the first 32 bytes mirror the direction matrix and the last 32 the colour
// matrix.
struct watch {
    uint8_t copy[3][64];
};

void on_word(void *user, uint32_t address, uint32_t value) {
    auto *w = static_cast<watch *>(user);
    for (int i = 0; i < 3; i++) {
        // Unsigned again, so addresses below the record fail the test, and the limit of 60 leaves
        // room for a whole word. A store to 0x8018c420 lands at offset 32 of light 1, the start of
        // its colour matrix.
        uint32_t at = address - RECORDS[i];
        if (at <= 60) memcpy(w->copy[i] + at, &value, 4);
    }
}

// An ADDIU rX, zero, n with n below 256: its n.
bool grey_of(uint32_t word, uint8_t *out) {
    // The mask leaves the target register free but fixes the opcode, the zero source register and
    // the immediate's upper byte: 0x24040050 is accepted and gives 80.
    if ((word & 0xffe0ff00u) != 0x24000000u) return false;
    *out = uint8_t(word & 0xff);
    return true;
}

// Used when the set-up made no call to the light routine. The lights start from the executable's
// default matrices and end as whatever the overlay last stored over them.
bool matrix_form(const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length, int stage,
                 tarn_stage_lights *lights) {
    static tarn_mips m;
    bool found = false;
    int64_t length = tarn_stage_machine(&m, exe, exe_length, overlay, overlay_length, stage);
    uint8_t grey[3];
    // Both instructions have to be plain loads of a small constant; otherwise the grey levels are
    // unknown and nothing is reported.
    if (length > 0 && grey_of(u32(&m, tarn_ra(0x8003a7dc)), &grey[0]) && grey_of(u32(&m, tarn_ra(0x8003aa38)), &grey[1])) {
        // The greys are indexed by source light, and lights 1 and 2 share one.
        grey[2] = grey[1];
        static watch w;
        for (int i = 0; i < 3; i++) {
            uint32_t second = i == 0 ? 0x800593cc : 0x800593ac;
            // The mirror and the machine's memory get the same starting bytes, so words the
            // overlay does not store keep their defaults in the result.
            for (uint32_t k = 0; k < 32; k++) {
                w.copy[i][k] = tarn_mips_rb(&m, tarn_ra(0x800593ec) + k);
                w.copy[i][32 + k] = tarn_mips_rb(&m, tarn_ra(second) + k);
            }
            tarn_mips_load(&m, RECORDS[i], w.copy[i], 64);
        }
        // These pointers must agree with RECORDS: light 0 lies 0x20 behind the draw argument,
        // lights 1 and 2 lie 0x4400 behind their slot records, as in 0x80188000 + 0x4400 =
        // 0x8018c400.
        tarn_mips_w(&m, tarn_ra(TARN_STAGE_DRAW_ARG), 0x80180000, 4);
        tarn_mips_w(&m, tarn_ra(SLOT_RECORDS), 0x80188000, 4);
        tarn_mips_w(&m, tarn_ra(SLOT_RECORDS) + 8, 0x80190000, 4);
        m.store_hook = on_word;
        m.store_user = &w;
        tarn_ovl_cfg cfg = tarn_stage_cfg(uint32_t(length));
        tarn_ovl_call(&m, &cfg, tarn_stage_word(&m, TARN_STAGE_SETUP, stage), TARN_STAGE_PACKETS);
        tarn_ovl_call(&m, &cfg, tarn_stage_word(&m, TARN_STAGE_DRAW, stage), 0x80180000);
        for (int i = 0; i < 3; i++) {
            tarn_stage_light &l = lights->lights[i];
            const uint8_t *c = w.copy[ORDER[i]];
            // Nine 16-bit entries fill 18 of a matrix's 32 bytes; the rest is not copied.
            for (int k = 0; k < 9; k++) {
                memcpy(&l.dir[k], c + 2 * k, 2);
                memcpy(&l.lcm[k], c + 32 + 2 * k, 2);
            }
            l.bk[0] = l.bk[1] = l.bk[2] = grey[ORDER[i]];
            // Tells the reader that the directions are in dir; this method leaves the angles e0
            // and e2 at zero.
            l.has_dir = 1;
        }
        lights->present = 1;
        found = true;
    }
    tarn_mips_free(&m);
    return found;
}

// The first method, with matrix_form as its fallback. Returns 1 when either one filled the lights.
int setup_lights(const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length, int stage,
                 bool alternative, tarn_stage_lights *lights) {
    memset(lights, 0, sizeof *lights);
    static tarn_mips m;
    int64_t length = tarn_stage_machine(&m, exe, exe_length, overlay, overlay_length, stage);
    call_seen call{};
    if (length >= 0) {
        // The alternative run points the first dancer slot at a scratch record whose byte 5 is 1,
        // so a set-up that branches on that byte takes its other path.
        if (alternative) {
            tarn_mips_w(&m, tarn_ra(SLOT_RECORDS), 0x80188000, 4);
            tarn_mips_wb(&m, 0x80188005, 1);
        }
        tarn_ovl_cfg cfg = tarn_stage_cfg(uint32_t(length));
        cfg.enter = on_call;
        cfg.user = &call;
        tarn_ovl_call(&m, &cfg, tarn_stage_word(&m, TARN_STAGE_SETUP, stage), TARN_STAGE_PACKETS);
        if (call.seen) {
            for (int i = 0; i < 3; i++) {
                tarn_stage_light &l = lights->lights[i];
                // The strides are 4 bytes per colour, 32 per matrix and 24 per angle entry. Output
                // light 0 has t = 1, so its colour is at +4, its matrix at +32, e0 at +24 and e2
                // at +40.
                uint32_t t = uint32_t(ORDER[i]);
                uint32_t bk = u32(&m, call.a[0] + 4 * t);
                for (int k = 0; k < 3; k++) l.bk[k] = uint8_t(bk >> (8 * k));
                for (uint32_t k = 0; k < 9; k++) l.lcm[k] = s16(&m, call.a[1] + 32 * t + 2 * k);
                for (uint32_t k = 0; k < 3; k++) {
                    l.e0[k] = s16(&m, call.a[2] + 24 * t + 2 * k);
                    l.e2[k] = s16(&m, call.a[2] + 24 * t + 16 + 2 * k);
                }
            }
            lights->present = 1;
        }
    }
    // Released before the fallback, which sets up a machine of its own.
    tarn_mips_free(&m);
    if (call.seen) return 1;
    if (length <= 0) return 0;
    return matrix_form(exe, exe_length, overlay, overlay_length, stage, lights) ? 1 : 0;
}

}  // namespace

int tarn_extract_stage_lights(const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length,
                              int stage, tarn_stage_lights *lights, tarn_stage_lights *alt) {
    int found = setup_lights(exe, exe_length, overlay, overlay_length, stage, false, lights);
    if (alt) {
        static tarn_stage_lights other;
        memset(alt, 0, sizeof *alt);
        // The alternative is kept only if it differs; otherwise alt stays zeroed and its present
        // is 0. Comparing whole records works because setup_lights clears them before filling.
        if (found && setup_lights(exe, exe_length, overlay, overlay_length, stage, true, &other) &&
            memcmp(&other, lights, sizeof other) != 0)
            *alt = other;
    }
    return found;
}

// Returns the number of rows written, at most max. A null code, a max below 1 or an overlay
// without its header gives 0 and leaves rows untouched.
int tarn_extract_light_retargets(const uint8_t *overlay, size_t overlay_length, const char *code,
                                 tarn_light_retarget *rows, int max) {
    body b;
    if (!code || max < 1 || !body_of(overlay, overlay_length, &b)) return 0;
    int n = 0;
    for (const retarget_site &s : RETARGETS) {
        if (n >= max) break;
        if (strcmp(s.code, code) != 0) continue;
        tarn_light_retarget &r = rows[n++];
        memset(&r, 0, sizeof r);
        r.trigger = s.trigger;
        r.interval = s.interval;
        // Bit 0 stands for the colours, bit 1 for the matrices and bit 2 for the angles. The first
        // QUIB row has no colours and gives 2 + 4 = 6.
        r.blends = (s.bk ? 1u : 0u) | (s.lcm ? 2u : 0u) | (s.angles ? 4u : 0u);
        r.light_count = 3;
        if (s.beat) r.beat = int16_t(b.u16(s.beat));
        for (int k = 0; k < 3; k++) {
            // The overlay's blocks are in source order, so each output light reads at its source
            // index, with the same strides as in setup_lights.
            uint32_t h = uint32_t(ORDER[k]);
            tarn_light_key &l = r.lights[k];
            if (s.bk)
                for (uint32_t i = 0; i < 3; i++) l.bk[i] = uint8_t(b.u8(s.bk + 4 * h + i));
            if (s.lcm)
                for (uint32_t i = 0; i < 9; i++) l.lcm[i] = int16_t(b.u16(s.lcm + 32 * h + 2 * i));
            if (s.angles) {
                for (uint32_t i = 0; i < 3; i++) {
                    l.e0[i] = int16_t(b.u16(s.angles + 24 * h + 2 * i));
                    l.e2[i] = int16_t(b.u16(s.angles + 24 * h + 16 + 2 * i));
                }
            }
        }
    }
    return n;
}

// Returns the number of tables written, at most max, under the same conditions as the light
// changes above.
int tarn_extract_stage_tables(const uint8_t *overlay, size_t overlay_length, const char *code,
                              tarn_stage_table *tables, int max) {
    body b;
    if (!code || max < 1 || !body_of(overlay, overlay_length, &b)) return 0;
    int n = 0;
    for (const table_site &s : TABLES) {
        if (n >= max) break;
        if (strcmp(s.code, code) != 0 || s.count > 64) continue;
        tarn_stage_table &t = tables[n++];
        memset(&t, 0, sizeof t);
        // The record was just zeroed and its last byte is not written, so even a name cut short
        // ends in a NUL.
        strncpy(t.name, s.name, sizeof t.name - 1);
        t.count = s.count;
        for (int k = 0; k < s.count; k++) {
            // For a start of 0x801e4a95 and a stride of 2, value 2 is read at 0x801e4a99.
            uint32_t a = s.address + uint32_t(k * s.stride);
            uint32_t v = s.width == 2 ? b.u16(a) : b.u8(a);
            // Both arrays are filled whatever the width; for 2-byte values the second holds just
            // the low byte.
            t.values16[k] = uint16_t(v);
            t.values8[k] = uint8_t(v);
        }
    }
    return n;
}
