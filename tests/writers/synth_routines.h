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

}  // namespace tw
