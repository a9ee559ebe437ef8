// A synthetic dance floor and shadowed dancer bodies for the scene's tests and benchmark. The
// floor is a grid view over tables it owns (every tile present, texels in steps of 8, palette rows
// 0..6 repeating), centred on the origin; a shadowed body is a synthetic dancer whose kind-4
// shadow pieces are squares, with a lit face on each box besides its coloured ones.
#pragma once
#include <cstdint>

#include "model/floor.h"
#include "model/mesh.h"
#include "writers/bytes_out.h"

namespace tw {

struct floor_grid {
    uint8_t uv[TARN_FLOOR_TILES][8], values[TARN_FLOOR_TILES], extra[TARN_FLOOR_TILES];
    tarn_floor_tiles view{};
    floor_grid();
    // cols x rows tiles of `step` units centred on the origin, rgb (100, 110, 120).
    void set(int cols, int rows, int step);
};

// A dancer of `objects` nodes with two shadow pieces and `lit_faces` flat lit triangles on each
// box (its two coloured faces stay).
bytes shadowed_body(int objects, int lit_faces = 1);
// Writes squares of half size 60 into the loaded body's shadow pieces (the body's bytes, which the
// mesh borrows) and lists the pieces under nodes 0, 1, ...; the piece count.
int square_shadows(const tarn_mesh *mesh, bytes &body, uint8_t *shadow_nodes, int max);

}  // namespace tw
