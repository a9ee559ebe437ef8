// Rebuilds a stage's dance floor, which the game keeps in no table: the stage overlay's floor
// set-up and draw routines run in the interpreter in capture mode, and the textured quads they
// emit are traced back to their model-space corners, which must form one regular grid drawn in
// order. Work tables are static: one floor extraction at a time, on the import thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_FLOOR_GRID_TILES = 1024 };

struct tarn_floor_grid {
    uint8_t ok;
    int16_t x0, z0;  // the grid's smallest corner
    int16_t step;    // the tile size along x and z
    uint8_t cols, rows;
    uint8_t lit;  // the colour comes from a lighting call
    uint8_t tim;  // the stage TIM the tiles use
    uint8_t eye_above;
    uint8_t rgb[3];
    int16_t normal[3];
    uint8_t uv[TARN_FLOOR_GRID_TILES][8];  // corners in grid order: (x0, z0), (x1, z0), (x0, z1), (x1, z1)
    uint8_t clut_row[TARN_FLOOR_GRID_TILES];  // 255: no tile drawn in that cell
    uint8_t bin[TARN_FLOOR_GRID_TILES];       // the ordering-table word (linked at 4095 - bin)
};

// Fills grid from the executable and the stage's overlay; 1, or 0 with the reason in error.
int tarn_extract_floor(const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length,
                       int stage, tarn_floor_grid *grid, char *error, size_t error_size);
