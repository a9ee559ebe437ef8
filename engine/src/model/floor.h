// The dance floor of a stage: a grid of textured quads read from the stage's content, one view
// per stage slot rebuilt on every lookup, with the quad of a tile and the floor's colour under a
// light set. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_light_set;

enum { TARN_FLOOR_TILES = 1024 };

struct tarn_floor_tiles {
    const char *code;  // into the content
    int16_t x0, z0;    // grid origin
    int16_t step;      // tile size in model units
    uint8_t cols, rows;
    int8_t image;      // negative: counts images after the disc TIMs
    uint8_t eye_above;
    uint8_t lit;
    uint8_t rgb[3];
    int16_t normal[3];
    const uint8_t (*uv)[8];  // per tile: four (u, v) pairs
    const uint8_t *values;   // per tile: palette row, 255 = no tile
    const uint8_t *extra;
};

struct tarn_floor_quad {
    int32_t x[4], z[4];  // (x, z + step), (x + step, z + step), (x, z), (x + step, z)
    uint8_t u[4], v[4];  // the tile's pairs 2, 3, 0, 1
    int32_t value;
    int32_t extra;
};

const tarn_floor_tiles *tarn_floor_tiles_for(const char *code);
// The quad of a tile (row-major). values, when given, holds value_count rows that replace the
// tiles' own (base + the tile's value byte); tiles past the list keep their own. 0 for a tile
// outside the grid or without a tile.
int tarn_floor_quad_at(const tarn_floor_tiles *floor, int tile, const uint8_t *values, size_t value_count, int base,
                       tarn_floor_quad *out);
void tarn_floor_colour(const tarn_floor_tiles *floor, const tarn_light_set *lights, uint8_t out[3]);
