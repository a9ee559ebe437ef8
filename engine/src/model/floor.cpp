/*
 * Finds a stage's floor by its code and offers it as a grid of square tiles, with the corners and
 * texture coordinates of one tile at a time and a single colour for the whole floor. A caller
 * fetches the view first and passes it to the other two functions, which keep no state.
 */
#include "model/floor.h"

#include <cstring>

#include "model/lights.h"
#include "script/content.h"

const tarn_floor_tiles *tarn_floor_tiles_for(const char *code) {
    // One static slot per stage index, refilled on each match, so the pointer outlives the call.
    static tarn_floor_tiles views[21];
    if (!code) return nullptr;
    for (int i = 0; i < tarn_content_stage_count() && i < 21; i++) {
        const tarn_stage_def *s = tarn_content_stage(i);
        if (!s || !s->code[0] || strcmp(s->code, code) != 0 || s->floor.present != 1) continue;
        const tarn_stage_floor &f = s->floor;
        tarn_floor_tiles &v = views[i];
        v.code = s->code;
        v.x0 = f.x0;
        v.z0 = f.z0;
        v.step = f.step;
        v.cols = f.cols;
        v.rows = f.rows;
        v.image = int8_t(f.tim);
        v.eye_above = f.eye_above ? 1 : 0;
        v.lit = f.ncds;
        memcpy(v.rgb, f.rgb, sizeof v.rgb);
        memcpy(v.normal, f.normal, sizeof v.normal);
        v.uv = f.tile_uv;
        v.values = f.tile_clut_row;
        v.extra = f.tile_bin;
        return &v;
    }
    return nullptr;
}

int tarn_floor_quad_at(const tarn_floor_tiles *f, int tile, const uint8_t *values, size_t value_count, int base,
                       tarn_floor_quad *out) {
    if (!f || !out || tile < 0 || f->cols == 0) return 0;
    int tiles = f->cols * f->rows;
    // A value of 255 marks a tile that is not drawn.
    if (tile >= tiles || tile >= TARN_FLOOR_TILES || f->values[tile] == 255) return 0;
    uint32_t t16 = uint32_t(tile) & 0xffff;
    // Tiles run row by row: with 8 columns, tile 19 is column 3, row 2.
    int32_t col = int32_t(t16 % f->cols), row = int32_t(t16 / f->cols);
    int32_t x = f->x0 + col * f->step, z = f->z0 + row * f->step, s = f->step;
    const int32_t xs[4] = {x, x + s, x, x + s}, zs[4] = {z + s, z + s, z, z};
    // Corners start on the z + s side but the stored pairs start on the z side, so corner 0 takes
    // pair 2, bytes 4 and 5.
    static constexpr int pair[4] = {2, 3, 0, 1};
    for (int k = 0; k < 4; k++) {
        out->x[k] = xs[k];
        out->z[k] = zs[k];
        out->u[k] = f->uv[tile][2 * pair[k]];
        out->v[k] = f->uv[tile][2 * pair[k] + 1];
    }
    // A value from the caller's array is used as it is; base is added to the stored one alone.
    out->value = values && size_t(tile) < value_count ? values[tile] : base + f->values[tile];
    out->extra = f->extra[tile];
    return 1;
}

void tarn_floor_colour(const tarn_floor_tiles *f, const tarn_light_set *lights, uint8_t out[3]) {
    if (!f) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    if (lights && f->lit) tarn_light_ncd(lights->dir, lights, f->normal[0], f->normal[1], f->normal[2], f->rgb, out);
    else memcpy(out, f->rgb, 3);
}
