// Stage geometry from Lua: a custom stage's `geometry` function returns a table of nodes and
// faces, and this turns it into a stage mesh filled the way the glTF importers fill one (triangle
// list, local matrices, shade table, data points), so the scene draws it like any glTF stage.
// The function runs in the runtime Lua state with the global `tarn` table as its argument; the
// table it returns is read without metamethods. Positions are world units with y growing upward
// (the floor at y = 0), a face's corners counter-clockwise as seen from the side it shows. Main
// thread (raises the mesh generation counter).
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_mesh;

enum { TARN_GEOMETRY_NODES = 128 };

// Builds stage code's mesh into mesh (zeroed first). image_tims holds each stage image's TIM
// index (-1 for one that did not load) and image_widths / image_heights its size. 1 on success;
// 0 with the reason in error and the mesh freed.
int tarn_stage_geometry_build(const char *code, tarn_mesh *mesh, const int32_t *image_tims, const int32_t *image_widths,
                              const int32_t *image_heights, int image_count, char *error, size_t error_size);
