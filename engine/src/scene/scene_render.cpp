// The scene render: one frame of the battle's 3D world into the renderer front, in a fixed order
// of draw groups: panorama and stage mesh (0), floor (1), the stage scripts' draw pass (0), planar
// shadows (2, 3), dancers (4, 5), attack companions (6, 7). It reads the scene and never changes
// it; the emission globals it sets for the stage mesh and the floor are put back before it
// returns. The console look and the enhanced look share this order: which one is drawn follows
// only from the operations of the scene's projection and the renderer's depth mode. Main thread.
#include "scene/scene_render.h"

#include <cstdlib>
#include <cstring>

#include "scene/actor_draw.h"
#include "scene/gpu_mesh.h"
#include "scene/mesh_emit.h"
#include "scene/pano_draw.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "scene/stage_pose.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "model/stage.h"

namespace {

enum { FLOOR_POINTS = 4096, BEHIND_ALL = 65520 };

// The floor's projected grid corners of one frame: each corner is projected once.
tarn_projected floor_pr[FLOOR_POINTS];
uint8_t floor_pr_on[FLOOR_POINTS];

// Under the float projections, each grid corner's view-space position and its projection, made
// once a frame for the corner's own floor point (a tile corner off the grid is not cached).
struct floor_view_point {
    int32_t x, z;
    tarn_vec3 at;
    tarn_projected projected;
};
floor_view_point floor_view[FLOOR_POINTS];
uint8_t floor_view_on[FLOOR_POINTS];

// -1 unread; 0 or 1 once TARN_GPU_FLOOR was read (once a run).
int floor_gpu_allowed = -1;

tarn_stage_pose stage_pose;

bool view_path(const tarn_projection &p) { return p.to_view && p.project_view; }

bool gpu_floor_allowed() {
    if (floor_gpu_allowed < 0) {
        const char *v = getenv("TARN_GPU_FLOOR");
        floor_gpu_allowed = v && v[0] == '0' ? 0 : 1;
    }
    return floor_gpu_allowed == 1;
}

struct floor_depth_ctx {
    const tarn_stage *stage;
    const tarn_mat4 *view;
};

int floor_depth(void *user, int tile, int32_t *out) {
    const auto *c = static_cast<const floor_depth_ctx *>(user);
    return tarn_scene_floor_tile_depth(c->stage, *c->view, tile, out);
}

// The floor as one GPU mesh; false when it cannot be, and the CPU floor draws it.
bool gpu_floor(const tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 &view, const uint8_t colour[3]) {
    const tarn_stage *st = scene->stage;
    floor_depth_ctx ctx = {st, &view};
    return tarn_gpu_floor(gfx, &scene->projection, &view, st->floor, st->textures[st->floor_image_index],
                          st->floor_rows, st->floor_rows ? st->floor_rows_size : 0, st->floor_row_offset, colour,
                          floor_depth, &ctx) == 1;
}

void draw_stage_mesh(const tarn_scene *scene, tarn_gfx *gfx) {
    const tarn_stage *st = scene->stage;
    tarn_mesh_tex tex;
    tarn_stage_face_texmap(st, &tex);
    tarn_stage_pose_nodes(scene, &stage_pose);
    const int32_t mode = tarn_gfx_depth_mode(gfx);
    if (mode == TARN_DEPTH_REFINED || mode == TARN_DEPTH_REFINED_ENHANCED) {
        tarn_mesh_layer_count = scene->layer_count < 0 ? 0 : scene->layer_count > 4 ? 4 : scene->layer_count;
        tarn_mesh_layer_node = scene->layer_under;
        tarn_mesh_layer_of = reinterpret_cast<const int8_t *>(scene->node_layer);
        tarn_mesh_stage_depth = mode == TARN_DEPTH_REFINED_ENHANCED && view_path(scene->projection) ? 1 : 0;
    } else {
        tarn_mesh_layer_count = 0;
        tarn_mesh_stage_depth = 0;
    }
    tarn_mesh_hide_node = stage_pose.hide;
    if (!scene->stage_off) {
        const bool lit = scene->stage_light_on == 1 && scene->lights_switch == 1 && stage_pose.lit;
        tarn_emit_mesh(gfx, &st->mesh, stage_pose.view, &tex, &scene->projection, scene->view_depth,
                       lit ? &scene->stage_light : nullptr, lit ? stage_pose.light : nullptr, scene->stage_depth);
    }
    tarn_mesh_layer_count = 0;
    tarn_mesh_layer_node = nullptr;
    tarn_mesh_layer_of = nullptr;
    tarn_mesh_stage_depth = 0;
    tarn_mesh_hide_node = nullptr;
}

// The cached view-space corner of the floor point (x, z) under a float projection; null for a
// point off the grid, which the caller takes to view space itself. The caller has checked that
// the grid's points fit the cache.
const floor_view_point *view_point(const tarn_projection &pr, const tarn_mat4 &view, const tarn_floor_tiles &f,
                                   int32_t x, int32_t z) {
    const int32_t gx = x - f.x0, gz = z - f.z0;
    if (gx < 0 || gz < 0 || gx % f.step || gz % f.step || gx / f.step > f.cols || gz / f.step > f.rows) return nullptr;
    const int32_t g = gz / f.step * (f.cols + 1) + gx / f.step;
    floor_view_point *fp = &floor_view[g];
    if (floor_view_on[g]) return fp->x == x && fp->z == z ? fp : nullptr;
    fp->x = x;
    fp->z = z;
    fp->at = tarn_vec3{};
    pr.to_view(&pr, &view, &fp->at, float(x), 0.0f, float(z));
    fp->projected = tarn_projected{};
    pr.project_view(&pr, &fp->projected, pr.user, fp->at.x, fp->at.y, fp->at.z);
    floor_view_on[g] = 1;
    return fp;
}

void draw_floor(const tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 &view) {
    const tarn_stage *st = scene->stage;
    const tarn_floor_tiles *f = st->floor;
    const int32_t image = st->floor_image_index;
    if (!f || image < 0 || image >= st->image_count || image >= TARN_STAGE_IMAGES || !st->textures[image]) return;
    tarn_gfx_set_group(gfx, 1);
    const bool behind = st->floor_sort == -1;
    tarn_scene_depth_override = behind ? BEHIND_ALL : -1;
    uint8_t colour[3];
    const bool lit = scene->stage_light_on == 1 && scene->lights_switch != 0;
    tarn_floor_colour(f, lit ? &scene->stage_light : nullptr, colour);

    const tarn_projection &pr = scene->projection;
    if (gpu_floor_allowed() && scene->use_gpu_meshes && !scene->measure_meshes && !tarn_gfx_poly_dump &&
        pr.kind == TARN_PROJ_ORIGINAL && tarn_gfx_depth_mode(gfx) == TARN_DEPTH_SORT && tarn_gfx_mesh_capable(gfx) &&
        gpu_floor(scene, gfx, view, colour)) {
        tarn_scene_depth_override = -1;
        return;
    }

    const int32_t cols = f->cols, rows = f->rows, step = f->step, across = cols + 1;
    const bool cache = step >= 1 && across * (rows + 1) <= FLOOR_POINTS;
    const bool enhanced = view_path(pr);
    if (cache) memset(floor_pr_on, 0, size_t(across * (rows + 1)));
    if (cache && enhanced) memset(floor_view_on, 0, size_t(across * (rows + 1)));
    const int32_t width = tarn_gfx_width(gfx);
    static constexpr int ring[4] = {1, 3, 2, 0};
    for (int32_t t = 0; t < cols * rows; t++) {
        tarn_floor_quad q;
        if (!tarn_floor_quad_at(f, t, st->floor_rows, st->floor_rows ? st->floor_rows_size : 0, st->floor_row_offset,
                                &q))
            continue;
        tarn_projected at[4];
        for (int k = 0; k < 4; k++) {
            if (cache) {
                const int32_t g = (q.z[k] - f->z0) / step * across + (q.x[k] - f->x0) / step;
                if (g >= 0 && g < FLOOR_POINTS) {
                    if (!floor_pr_on[g]) {
                        floor_pr[g] = tarn_projected{};
                        if (pr.project) pr.project(&pr, &view, &floor_pr[g], pr.user, float(q.x[k]), 0.0f, float(q.z[k]));
                        floor_pr_on[g] = 1;
                    }
                    at[k] = floor_pr[g];
                    continue;
                }
            }
            at[k] = tarn_projected{};
            if (pr.project) pr.project(&pr, &view, &at[k], pr.user, float(q.x[k]), 0.0f, float(q.z[k]));
        }
        int left = 0, right = 0;
        for (const tarn_projected &p : at) {
            left += p.sx < 0.0f;
            right += p.sx >= float(width);
        }
        int32_t depth = 0;
        if (left == 4 || right == 4 || !tarn_scene_floor_tile_depth(st, view, t, &depth)) continue;

        tarn_poly p;
        memset(&p, 0, sizeof p);
        p.n = 4;
        p.double_sided = 1;
        p.tex = st->textures[image];
        p.palette = uint32_t(q.value);
        if (!behind) {
            p.has_depth = 1;
            p.explicit_depth = float(depth);
        }
        if (enhanced) {
            tarn_view_vertex vx[4];
            tarn_projected vp[4];
            bool in_front = true;
            for (int i = 0; i < 4; i++) {
                const int c = ring[i];
                const floor_view_point *fp = cache ? view_point(pr, view, *f, q.x[c], q.z[c]) : nullptr;
                tarn_vec3 w{};
                if (fp) {
                    w = fp->at;
                    vp[i] = fp->projected;
                } else {
                    pr.to_view(&pr, &view, &w, float(q.x[c]), 0.0f, float(q.z[c]));
                }
                in_front = in_front && fp && w.z >= pr.near;
                vx[i] = {w.x, w.y, w.z, float(q.u[c]), float(q.v[c]), float(colour[0]), float(colour[1]),
                         float(colour[2])};
            }
            tarn_scene_depth_override = behind ? depth : -1;
            // A tile wholly in front of the near plane is not cut: its corners go out as the grid
            // projected them.
            if (in_front) {
                tarn_poly out;
                tarn_scene_projected_poly(&p, vx, vp, 4, scene->view_depth, tarn_scene_depth_bias,
                                          tarn_scene_depth_override, &out);
                tarn_gfx_submit(gfx, &out);
            } else {
                tarn_scene_emit_view_poly(gfx, &pr, &p, vx, 4, scene->view_depth);
            }
        } else {
            for (int i = 0; i < 4; i++) {
                const int c = ring[i];
                p.x[i] = at[c].sx;
                p.y[i] = at[c].sy;
                p.depth[i] = depth;
                p.u[i] = q.u[c];
                p.v[i] = q.v[c];
                p.r[i] = colour[0];
                p.g[i] = colour[1];
                p.b[i] = colour[2];
            }
            tarn_gfx_submit(gfx, &p);
        }
    }
    tarn_scene_depth_override = -1;
}

// The light copy a dimmed dancer is drawn with: its colours scaled by (128 - d) / 128, black from
// 128 on; the directions stay.
tarn_light_set dimmed(const tarn_light_set &l, uint8_t d) {
    tarn_light_set o = l;
    if (d == 0) return o;
    const int32_t keep = d >= 128 ? 0 : 128 - d;
    for (int16_t &c : o.colour) c = int16_t(int32_t(c) * keep / 128);
    for (uint8_t &b : o.back) b = uint8_t(int32_t(b) * keep / 128);
    return o;
}

bool dancer_shown(const tarn_scene *scene, int a) { return !scene->dancer_withheld[a] && !scene->dancer_hidden[a]; }

void draw_shadows(const tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 &view, int dancers) {
    for (int a = 0; a < dancers; a++) {
        const int16_t *dir = scene->dancer_lights_on ? scene->dancer_lights[a].dir : scene->shadow_dir;
        if (dir[1] < 1 || !dancer_shown(scene, a)) continue;
        const float dx = float(dir[0]) / float(dir[1]), dz = float(dir[2]) / float(dir[1]);
        tarn_gfx_set_group(gfx, 2 + a);
        tarn_emit_body_shadow(gfx, scene, &scene->dancers[a], tarn_scene_placement(scene, a), view, dx, dz);
        const tarn_actor &c = scene->companions[a];
        if (c.mesh.node_count > 0 && !scene->companion_held[a])
            tarn_emit_body_shadow(gfx, scene, &c, tarn_scene_companion_placement(scene, a), view, dx, dz);
    }
    tarn_gfx_dump_tag = -1;
    for (int32_t &v : tarn_gfx_dump_face) v = -1;
    for (int32_t &v : tarn_gfx_dump_col) v = -1;
}

}  // namespace

int tarn_scene_floor_tile_depth(const tarn_stage *stage, const tarn_mat4 &view, int32_t tile, int32_t *out) {
    if (!stage || !stage->floor || tile < 0) return 0;
    const tarn_floor_tiles *f = stage->floor;
    const int32_t c = f->cols ? tile % f->cols : tile, r = f->cols ? tile / f->cols : 0;
    const float x = float(f->x0 + c * f->step), z = float(f->z0 + (r + (r & 1)) * f->step);
    const float l = view.m[8] * x + view.m[10] * z + view.m[11];
    // Clamped before the conversion, so any view gives a defined depth.
    const int32_t depth = !(l > 0.0f) ? 0 : l >= 65535.0f ? 65535 : int32_t(l);
    const int32_t key = depth / 4;
    if (key < 96 || key > 4191) return 0;
    if (out) *out = stage->floor_sort == -1 ? BEHIND_ALL : (key + stage->floor_sort) * 1364 / 4096;
    return 1;
}

void tarn_scene_render(tarn_scene *scene, tarn_gfx *gfx) {
    if (!scene || !gfx) return;
    tarn_mesh_fog = scene->fog;
    tarn_mesh_light_model = scene->light_model;
    tarn_mesh_gpu = scene->use_gpu_meshes;
    tarn_mesh_measure = scene->measure_meshes;
    const tarn_mat4 view = tarn_camera_view(&scene->view);
    const float eye_y = scene->view.params.eye[1];
    tarn_gfx_set_scene(gfx, 1);
    tarn_gfx_set_group(gfx, 0);
    const tarn_stage *st = scene->stage;
    if (st && scene->pano && !scene->pano_hold && scene->pano_content_fn && scene->pano->layers > 0)
        tarn_scene_emit_panorama(scene, gfx, view);
    if (st && st->mesh.node_count > 0) draw_stage_mesh(scene, gfx);
    if (st && !scene->stage_off && !(st->floor && st->floor->eye_above && eye_y < 0.0f)) draw_floor(scene, gfx, view);

    tarn_scene_depth_override = -1;
    tarn_gfx_set_group(gfx, 0);
    if (st && scene->stage_draw_fn && !scene->stage_off) scene->stage_draw_fn(scene->hook_user, gfx, &view);

    const int dancers = scene->dancer_count < 0 ? 0 : scene->dancer_count > 2 ? 2 : scene->dancer_count;
    if (!scene->actors_off && scene->shadows_on == 1 && !scene->shadows_off && eye_y > 0.0f)
        draw_shadows(scene, gfx, view, dancers);

    if (!scene->actors_off) {
        for (int a = 0; a < dancers; a++) {
            if (!dancer_shown(scene, a)) continue;
            tarn_gfx_set_group(gfx, 4 + a);
            const tarn_light_set light = dimmed(scene->dancer_lights[a], scene->dancer_dim[a]);
            tarn_emit_actor(gfx, scene, &scene->dancers[a], tarn_scene_placement(scene, a), &light, view);
        }
        // A companion shows only beside its shown dancer, lit by that dancer's lights, undimmed.
        for (int a = 0; a < dancers; a++) {
            const tarn_actor &c = scene->companions[a];
            if (c.mesh.node_count < 1 || scene->companion_held[a] || !dancer_shown(scene, a)) continue;
            tarn_gfx_set_group(gfx, 6 + a);
            tarn_emit_actor(gfx, scene, &c, tarn_scene_companion_placement(scene, a), &scene->dancer_lights[a], view);
        }
    }
    tarn_gfx_set_group(gfx, -1);
    tarn_gfx_set_scene(gfx, 0);
}
