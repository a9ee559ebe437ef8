// Synthetic game routines for the extraction steps: small MIPS programs placed at the table
// addresses the steps read, built from plain descriptions so a test can bend one value and see
// the step refuse it.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/dbi.h"
#include "writers/psx_exe.h"

namespace tw {

// One floor quad as the draw routine emits it: corners in packet order (x, y, z each), the four
// (u, v) pairs in packet order, the ordering-table word, the TIM index, the palette row the set-up
// routine adds and the primitive's own colour.
struct floor_quad {
    int16_t corner[4][3];
    uint8_t uv[4][2];
    uint16_t bin;
    uint16_t tim;
    uint16_t clut_row;
    uint32_t rgb;
};

struct floor_routines {
    int stage = 3;
    std::vector<floor_quad> quads;  // in packet order, both copies
    int setup_count = -1;           // quads the set-up routine builds; -1: all of them
    bool lit = false;               // colours through the lighting call
    int16_t normal[3] = {0, -4096, 0};
    bool eye_test = false;          // the draw routine branches on the eye flag word
    uint32_t setup_entry = 0;       // 0: the routine below
};

// A cols x rows grid from (x0, z0), drawn `copies` times back to back; tile (c, r) gets uv
// (32c + 8k, 32r + 8k) at packet corner k, bin c + r, TIM 5, palette row (c + 2r) % 64.
floor_routines floor_grid(int cols, int rows, int x0, int z0, int step, int copies = 2);

struct routines_image {
    psx_exe exe;
    dbi overlay;
};
routines_image build_floor(const floor_routines &f);

// The three tables a set-up routine hands the light routine, lights by table index 0, 1, 2.
struct light_tables {
    uint32_t bk[3];
    int16_t lcm[3][9];
    int16_t e0[3][3], e2[3][3];
};

// A word a set-up or draw routine stores into a light record (0, 1, 2 for lights 0, 1, 2).
struct light_store {
    int light;
    uint32_t offset;
    uint32_t value;
    bool by_draw;
};

struct light_routines {
    int stage = 2;
    bool angle_form = true;
    light_tables normal{};
    light_tables alt{};  // used when slot 0's record marks the computer
    // The matrix form: the executable's greys (light 0, lights 1 and 2), its default record
    // halves (at 0x800593ac, 0x800593cc, 0x800593ec) and the routines' stores.
    uint8_t grey0 = 0, grey12 = 0;
    uint8_t defaults[3][32] = {};
    std::vector<light_store> stores;
};

routines_image build_lights(const light_routines &l);

// Puts the light tables at `at` in a stage overlay made by build_floor, with a set-up entry at
// at + 0x200 that hands them to the light routine and then runs the floor set-up: one overlay
// whose set-up gives both the floor and the lights. The entry's address.
uint32_t add_setup_lights(dbi &overlay, const light_tables &t, uint32_t at);

// A dancer's routines, placed in its overlay (loaded whole at 0x801da7e4) and named by the
// executable's routine tables for the dancer id. Empty routines are left out of the tables.
constexpr uint32_t dancer_init_at = dbi_dancer_base + 0x100;
constexpr uint32_t dancer_init2_at = dbi_dancer_base + 0x300;
constexpr uint32_t dancer_command_at = dbi_dancer_base + 0x500;
constexpr uint32_t dancer_companion_at = 0x801daa68;

constexpr uint32_t dancer_palette_at = 0x801dbb14;

struct dancer_routines {
    int id = 2;
    std::vector<uint32_t> init, init2, command, companion, palette;
    uint32_t init_entry = 0;  // 0: dancer_init_at
    std::vector<bytes> extra;  // texture entries after the overlay
    // Words poked into the overlay at PAL addresses (tables the attack art is read from).
    std::vector<std::pair<uint32_t, uint16_t>> halves;
};

struct dancer_image {
    psx_exe exe;
    bytes tex;  // a DFS archive: two entries that are no overlay, the overlay, then the extras
};
dancer_image build_dancer(const dancer_routines &d);

}  // namespace tw
