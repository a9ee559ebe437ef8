// The hit sparks and rings of the art look, drawn in the "effects" group after the scene: each
// live sprite of a side, last to first, through the scene's view and overlay projection, sized by
// its depth; each live ring as a fan of 16 untextured triangles around its projected centre.
#include "battle/battle.h"
#include "battle/hit_effects.h"
#include "battle/hud_art.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "gfx/gfx.h"
#include "util/gte_math.h"

namespace {

// Projects each effect's world position to the screen and builds flat polygons there, sized by
// dividing by depth. Sparks need the art record for their texture pages, while rings are
// untextured and need only the scene and the battle. Both passes set the effects group and reset
// it at the end. Every corner of a polygon carries the depth of its centre, so an effect sorts as
// one flat piece.
constexpr int effects_group = 8;  // "effects"

// Narrowing alone would wrap, turning a brightness of 256 into 0.
uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void tarn_hud_art_draw_fx(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_scene *scene, const tarn_battle *b) {
    // The icon page is required even for effect-page sparks, because it is their fallback texture.
    if (!tarn_hud_art_ready(a) || !a->icon_page || !gfx || !scene || !b) return;
    const tarn_mat4 *view = &scene->view.matrix;
    tarn_gfx_set_group(gfx, effects_group);
    for (int side = 0; side < 2; side++)
        for (int i = b->sprite_count[side] - 1; i >= 0; i--) {
            tarn_fx_sprite s = tarn_battle_fx_sprite_at(b, side, i);
            float fx = float(s.x), fy = float(s.y), fz = float(s.z);
            int z = static_cast<int>(tarn_scene_view_otz(view, fx, fy, fz));
            // Skips sparks behind or very near the view, and keeps zero out of the divisions by z
            // below.
            if (z < 24) continue;
            tarn_projected o = tarn_scene_project(scene, view, nullptr, fx, fy, fz);
            // Projects the trail point as well, only to learn which way the spark moves on screen.
            tarn_projected before =
                tarn_scene_project(scene, view, nullptr, fx + float(s.trail[0]), fy + float(s.trail[1]),
                                   fz + float(s.trail[2]));
            // These are half sizes, with width carrying an extra 8/5 over height. For w and h of
            // 16, size 100 and z 64, hw is 160 and hh is 100. Multiplying before dividing keeps
            // the integer precision.
            int hw = s.w * s.size * 32 / 5 / z, hh = s.size * s.h * 4 / z;
            bool left = o.sx < before.sx;
            tarn_texture_id tex = s.effect_page && a->fx_page ? a->fx_page : a->icon_page;
            tarn_poly p{};
            p.n = 4;
            const float xs[4] = {o.sx - float(hw), o.sx + float(hw), o.sx + float(hw), o.sx - float(hw)};
            const float ys[4] = {o.sy - float(hh), o.sy - float(hh), o.sy + float(hh), o.sy + float(hh)};
            float u0 = float(s.u), u1 = float(s.u + s.w);
            // A spark to the left of its trail point swaps its texture columns, which mirrors the
            // picture without moving the corners.
            if (left) {
                float t = u0;
                u0 = u1;
                u1 = t;
            }
            const float us[4] = {u0, u1, u1, u0};
            const float vs[4] = {float(s.v), float(s.v), float(s.v + s.h), float(s.v + s.h)};
            uint8_t c = clamp_byte(s.brightness);
            for (int k = 0; k < 4; k++) {
                p.x[k] = xs[k];
                p.y[k] = ys[k];
                p.u[k] = us[k];
                p.v[k] = vs[k];
                p.r[k] = p.g[k] = p.b[k] = c;
                p.depth[k] = o.otz;
            }
            p.tex = tex;
            p.palette = s.palette;
            // Blend 0 stays 0, 3 becomes 2, and every other value becomes 1.
            p.blend = s.blend == 0 ? 0 : s.blend == 3 ? 2 : 1;
            p.double_sided = 1;
            tarn_gfx_submit(gfx, &p);
        }
    tarn_gfx_set_group(gfx, -1);
}

void tarn_hud_art_draw_fx_rings(tarn_gfx *gfx, const tarn_scene *scene, const tarn_battle *b) {
    if (!gfx || !scene || !b) return;
    const tarn_mat4 *view = &scene->view.matrix;
    tarn_gfx_set_group(gfx, effects_group);
    for (int side = 0; side < 2; side++) {
        // The live ring, slid toward the next step's between ticks as the sparks are.
        tarn_fx_ring r;
        // The ring is filled in only for a side that has one, so r must not be read before this
        // test.
        if (!tarn_battle_fx_ring_at(b, side, &r)) continue;
        float fx = float(r.x), fy = float(r.y), fz = float(r.z);
        int z = static_cast<int>(tarn_scene_view_otz(view, fx, fy, fz));
        // Rings are kept to depths 96 to 4191; the lower bound also protects the division that
        // follows.
        if (z < 96 || z >= 4192) continue;
        tarn_projected o = tarn_scene_project(scene, view, nullptr, fx, fy, fz);
        int radius = r.radius / z;
        float px[16], py[16];
        for (int k = 0; k < 16; k++) {
            int32_t s = 0, c = 0;
            // Sixteen steps of 256 make a full turn of 4096. The results are scaled by 4096 too,
            // hence the shift by 12.
            tarn_lib_sincos(k * 256, &s, &c);
            // The same 8/5 widening as the sparks: radius 100 with c at 4096 reaches 160 across,
            // while the vertical reach is 100.
            px[k] = o.sx + float(((radius * c) >> 12) * 8 / 5);
            py[k] = o.sy + float((radius * s) >> 12);
        }
        for (int k = 0; k < 16; k++) {
            tarn_poly p{};
            p.n = 3;
            // The wrap to point 0 closes the fan, since triangle 15 joins points 15 and 0.
            const float xs[3] = {o.sx, px[k], px[(k + 1) % 16]}, ys[3] = {o.sy, py[k], py[(k + 1) % 16]};
            for (int i = 0; i < 3; i++) {
                p.x[i] = xs[i];
                p.y[i] = ys[i];
                p.r[i] = clamp_byte(r.red);
                p.g[i] = clamp_byte(r.green);
                p.b[i] = clamp_byte(r.blue);
                p.depth[i] = o.otz;
            }
            p.blend = 1;
            p.double_sided = 1;
            tarn_gfx_submit(gfx, &p);
        }
    }
    tarn_gfx_set_group(gfx, -1);
}
