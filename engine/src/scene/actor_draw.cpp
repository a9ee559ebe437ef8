/*
 * Draws an actor's body and props as meshes and lays its shadow on the floor as flat polygons. A
 * body is drawn from one matrix per node, built into a shared array, plus optional morph offsets
 * in a second one; both hold the results of the last actor handled, so each must be used before
 * the next actor is begun. Hidden nodes and morph offsets reach the mesh emitter through globals
 * that are set just before the call and cleared after it. The shadow works in world space: points
 * are posed, slid along the light to the floor and then projected.
 */
#include "scene/actor_draw.h"

#include <algorithm>
#include <cstring>

#include "scene/mesh_emit.h"
#include "scene/pose.h"
#include "gfx/gfx.h"
#include "model/hands.h"
#include "format/bytes.h"
#include "util/core.h"

// Pose matrices shared by every actor drawing (nodes, then a glTF body's blend matrices), and a
// glTF body's per-vertex morph offsets; both grow to the largest body drawn.
static tarn_mat4 *poses;
// Capacities are counted in elements of use: matrices here, and vertices of three floats each for
// the morph array.
static int32_t pose_cap;
static float *morph_off;
static int32_t morph_cap;

// Makes room for want elements of per values each: 100 vertices at 3 floats take 1200 bytes. The
// array never shrinks, and when memory runs out the old array and capacity are left as they were.
template <typename T>
static bool grow(T *&array, int32_t &cap, int32_t want, int32_t per) {
    if (want <= cap) return true;
    void *grown = tarn_realloc(array, size_t(want) * size_t(per) * sizeof(T));
    if (!grown) return false;
    array = static_cast<T *>(grown);
    cap = want;
    return true;
}

// The model-space matrix of node i: posed, kept in the mesh, or the rest pose moved by the root
// correction.
static tarn_mat4 node_matrix(const tarn_scene *scene, const tarn_actor *actor, const tarn_mat4 &correction, int i) {
    const tarn_mesh &m = actor->mesh;
    // The rest pose takes precedence over a live pose, and it is the one case that uses the
    // correction.
    if (scene->rest_pose) return mat_mul(correction, m.nodes[i].world);
    return actor->float_posed ? actor->world[i] : tarn_mesh_world(&m, i);
}

// The matrix that carries the rest root onto the posed root: multiplied by the root's rest matrix
// it gives world[0] again. Without a float pose there is nothing to correct.
static tarn_mat4 root_correction(const tarn_actor *actor) {
    if (!actor->float_posed || actor->mesh.node_count < 1) return mat_identity();
    return mat_mul(actor->world[0], mat_inverse_affine(actor->mesh.nodes[0].world));
}

// A glTF body's per-vertex morph offsets (x, y, z per vertex, indexed by its shade entries) under
// the actor's current morph weights, or null when it has none; valid until the next call.
static const float *tarn_actor_morph(const tarn_actor *actor) {
    const tarn_mesh &m = actor->mesh;
    if (!m.gltf || !m.morphs || m.morph_count < 1 || !actor->morphs_valid || m.shade_count < 1) return nullptr;
    if (!grow(morph_off, morph_cap, m.shade_count, 3)) return nullptr;
    // The loop below adds to the buffer, so the offsets of the previous body must be cleared
    // first.
    memset(morph_off, 0, size_t(m.shade_count) * 3 * sizeof(float));
    for (int i = 0; i < m.morph_count; i++) {
        const tarn_mesh_morph &d = m.morphs[i];
        // The target indexes the actor's weights and the shade entry indexes the buffer, so an
        // entry outside either range is passed over.
        if (d.target < 0 || d.target >= 128 || d.shade < 0 || d.shade >= m.shade_count) continue;
        const float w = actor->morph_weights[d.target];
        if (w == 0.0f) continue;
        float *o = morph_off + 3 * size_t(d.shade);
        // Several targets may move one vertex and their shares add up: weight 0.5 on 4 and weight
        // 0.25 on 8 give an offset of 4.
        o[0] += w * d.dx, o[1] += w * d.dy, o[2] += w * d.dz;
    }
    return morph_off;
}

// The body's pose matrices: `pre` x placement x node matrix per node, then the glTF blend
// matrices; false when the array cannot grow.
static bool body_poses(const tarn_scene *scene, const tarn_actor *actor, const tarn_mat4 &pre) {
    // The caller chooses the space through pre: drawing passes view times placement, while the
    // shadow passes the placement alone because it needs world points.
    const tarn_mesh &m = actor->mesh;
    if (!grow(poses, pose_cap, tarn_mesh_pose_count(&m), 1)) return false;
    const int count = std::min(m.node_count, int(TARN_MESH_NODES));
    const tarn_mat4 c = root_correction(actor);
    for (int i = 0; i < count; i++) poses[i] = mat_mul(pre, node_matrix(scene, actor, c, i));
    // Runs once the node matrices are in place, as the blend matrices share the same array.
    tarn_mesh_blend_poses(&m, poses);
    return true;
}

// Walks a node and its siblings, recursing into children. The depth limit and the guard count end
// the walk even if the links form a loop. Nodes it does not reach keep whatever out held before.
void tarn_prop_pose(const tarn_mesh *mesh, int node, const tarn_mat4 &parent, const float scale[3], tarn_mat4 *out,
                    int depth) {
    if (!mesh || depth >= 128) return;
    int guard = 0;
    for (int n = node; n >= 0 && n < mesh->node_count && n < TARN_MESH_NODES && guard < TARN_MESH_NODES;
         n = mesh->nodes[n].next_sibling, guard++) {
        const tarn_mesh_node &r = mesh->nodes[n];
        float s[3];
        // Scales are in units of 4096, so a parent scale of 2 with a node value of 2048 gives 1.
        for (int k = 0; k < 3; k++) s[k] = scale[k] * float(r.scale[k]) / 4096.0f;
        tarn_mat4 t = mat_translate(float(r.trans[0]) * scale[0], float(r.trans[1]) * scale[1], float(r.trans[2]) * scale[2]);
        // Children get this matrix without any scale and receive the accumulated scale separately,
        // where it stretches their translations and meshes. An uneven scale therefore does not
        // skew a rotated child.
        tarn_mat4 world = mat_mul(mat_mul(parent, t), mat_rotate_ps1(r.rot[0], r.rot[1], r.rot[2]));
        out[n] = mat_mul(world, mat_scale(s[0], s[1], s[2]));
        tarn_prop_pose(mesh, r.first_child, world, s, out, depth + 1);
    }
}

static void emit_prop(tarn_gfx *gfx, const tarn_scene *scene, const tarn_mesh *mesh, const tarn_mesh_tex *tex,
                      const tarn_mat4 &view, const int32_t pos[3], const int32_t scale[3], const int16_t *rot) {
    static tarn_mat4 out[TARN_MESH_NODES];
    // The array is kept between calls, so matrices of the previous prop must not remain in nodes
    // that the walk does not reach.
    for (tarn_mat4 &m : out) m = mat_identity();
    float s[3] = {float(scale[0]) / 4096.0f, float(scale[1]) / 4096.0f, float(scale[2]) / 4096.0f};
    tarn_mat4 parent = mat_translate(float(pos[0]), float(pos[1]), float(pos[2]));
    // A null rot means no rotation of its own; the copy of the prop is drawn that way.
    if (rot) parent = mat_mul(parent, mat_rotate_ps1(rot[0], rot[1], rot[2]));
    tarn_prop_pose(mesh, 0, parent, s, out, 0);
    int count = std::min(mesh->node_count, int(TARN_MESH_NODES));
    for (int i = 0; i < count; i++) out[i] = mat_mul(view, out[i]);
    tarn_emit_mesh(gfx, mesh, out, tex, &scene->projection, scene->view_depth, nullptr, nullptr, 0);
}

void tarn_emit_actor(tarn_gfx *gfx, const tarn_scene *scene, const tarn_actor *actor, const tarn_mat4 &placement,
                     const tarn_light_set *lights, const tarn_mat4 &view) {
    if (!scene || !actor || actor->mesh.node_count < 1) return;
    const tarn_mesh &m = actor->mesh;
    int count = std::min(m.node_count, int(TARN_MESH_NODES));
    if (!body_poses(scene, actor, mat_mul(view, placement))) return;
    tarn_mesh_tex tex{};
    tex.main = actor->textures[0];
    tex.count = actor->body_texture_count;
    tex.ids = actor->body_texture_count > 0 ? actor->body_textures : nullptr;
    tex.alt1 = actor->textures[1];
    tex.alt2 = actor->textures[2];
    static int16_t light_mats[TARN_MESH_NODES][9];
    const bool lit = scene->dancer_lights_on && scene->lights_switch && !scene->rest_pose && lights;
    if (lit) tarn_actor_node_lights(actor, lights, light_mats);
    static uint8_t hidden[TARN_MESH_NODES];
    // A live rig supplies its own list of hidden nodes, and the hand swaps are then not applied.
    if (actor->rig_on && actor->float_posed && !scene->rest_pose) {
        memcpy(hidden, actor->rig_unreached, sizeof hidden);
    } else {
        memset(hidden, 0, sizeof hidden);
        tarn_char_hidden_nodes(&m, actor, hidden);
        // A nonzero entry names the node to show in place of the default hand of node j. Both must
        // be nodes that are drawn, or the default stays visible.
        for (int j = 0; j < count; j++) {
            int h = actor->hand_swaps[j];
            if (!h) continue;
            int d = tarn_hand_default(actor->code, j);
            if (d < 0 || h >= count || d >= count) continue;
            hidden[h] = 0;
            hidden[d] = 1;
        }
    }
    // These globals point at static buffers and apply to the next mesh emitted. They are reset
    // afterwards so that the props below, with other nodes and vertices, are not drawn with this
    // body's settings.
    tarn_mesh_hide_node = hidden;
    tarn_mesh_morph_off = tarn_actor_morph(actor);
    tarn_mesh_morph_count = tarn_mesh_morph_off ? m.shade_count : 0;
    tarn_emit_mesh(gfx, &m, poses, &tex, &scene->projection, scene->view_depth, lit ? lights : nullptr,
                   lit ? light_mats : nullptr, 0);
    tarn_mesh_hide_node = nullptr;
    tarn_mesh_morph_off = nullptr;
    tarn_mesh_morph_count = 0;
    if (actor->mesh2.node_count > 0) {
        // Props have their own world position and are drawn through the view alone, without the
        // actor's placement.
        if (actor->prop_on) emit_prop(gfx, scene, &actor->mesh2, &tex, view, actor->prop_pos, actor->prop_scale, actor->prop_rot);
        if (actor->prop_copy_on)
            emit_prop(gfx, scene, &actor->mesh2, &tex, view, actor->prop_copy_pos, actor->prop_copy_scale, nullptr);
    }
}

static void shadow_poly(tarn_gfx *gfx, const float (*pts)[2], const int *idx, int n, int tag) {
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = n;
    for (int k = 0; k < n; k++) {
        p.x[k] = pts[idx[k]][0];
        p.y[k] = pts[idx[k]][1];
        p.r[k] = p.g[k] = p.b[k] = 48;
        p.depth[k] = 65504;
    }
    p.blend = 2;
    p.double_sided = 1;
    p.once = 1;
    tarn_gfx_dump_tag = tag;
    tarn_gfx_submit(gfx, &p);
}

static bool turns_forward(const float (*pts)[2], int a, int b, int c) {
    float x1 = pts[b][0] - pts[a][0], y1 = pts[b][1] - pts[a][1];
    float x2 = pts[c][0] - pts[a][0], y2 = pts[c][1] - pts[a][1];
    // The points (0, 0), (10, 0), (0, 10) give 100 and pass; the reverse order or a flat triangle
    // does not. Keeping one winding stops the two sides of a body from both being laid on the
    // floor.
    return x1 * y2 - y1 * x2 > 0;
}

// A world point dropped onto the floor along (dx, 1, dz) and projected.
static void shadow_point(const tarn_projection &pr, const tarn_mat4 &view, tarn_vec3 q, float dx, float dz, float out[2]) {
    tarn_projected o{};
    // With dx = 0.5 a point at (10, 100, 0) lands at x = 10 - 50 = -40 on the floor, and a point
    // already at height 0 stays where it is.
    pr.project(&pr, &view, &o, pr.user, q.x - dx * q.y, 0, q.z - dz * q.y);
    out[0] = o.sx, out[1] = o.sy;
}

// A glTF body's shadow: its shadow nodes' triangles when it has any, else its own triangles.
static void native_shadow(tarn_gfx *gfx, const tarn_scene *scene, const tarn_actor *actor, const tarn_mat4 &placement,
                          const tarn_mat4 &view, float dx, float dz) {
    const tarn_mesh &m = actor->mesh;
    if (!m.tris || !body_poses(scene, actor, placement)) return;
    const float *off = tarn_actor_morph(actor);
    const int poses_n = tarn_mesh_pose_count(&m);
    const uint8_t drawn = m.shadow_tri_count > 0 ? 1 : 0;
    for (int i = 0; i < m.tri_count; i++) {
        const tarn_mesh_tri &t = m.tris[i];
        if (t.flags != drawn) continue;
        float pts[3][2];
        bool ok = true;
        for (int k = 0; k < 3 && ok; k++) {
            const int slot = t.corner_node[k];
            // A corner bound to a slot outside the pose array drops the whole triangle.
            if (slot < 0 || slot >= poses_n) ok = false;
            float p[3] = {t.pos[k][0], t.pos[k][1], t.pos[k][2]};
            // Morph offsets are added before the pose, in the same space as the corner position,
            // and are found by the corner's normal index.
            if (off && t.normal[k] >= 0 && t.normal[k] < m.shade_count)
                for (int a = 0; a < 3; a++) p[a] += off[3 * size_t(t.normal[k]) + size_t(a)];
            if (ok) shadow_point(scene->projection, view, mat_transform_point(poses[slot], p[0], p[1], p[2]), dx, dz, pts[k]);
        }
        if (!ok || !turns_forward(pts, 0, 1, 2)) continue;
        const int idx[3] = {0, 1, 2};
        shadow_poly(gfx, pts, idx, 3, 200);
    }
}

void tarn_emit_body_shadow(tarn_gfx *gfx, const tarn_scene *scene, const tarn_actor *actor,
                           const tarn_mat4 &placement, const tarn_mat4 &view, float dx, float dz) {
    if (!scene || !actor || actor->shadow_special) return;
    const tarn_mesh &m = actor->mesh;
    const tarn_projection &pr = scene->projection;
    if (!pr.project || m.node_count < 1) return;
    if (m.gltf) {
        native_shadow(gfx, scene, actor, placement, view, dx, dz);
        return;
    }
    if (!m.data) return;
    int count = std::min(m.node_count, int(TARN_MESH_NODES));
    // Nodes of kind 4 carry the shadow geometry. After sorting, piece i is paired with entry i of
    // the actor's shadow_nodes, which names the node that moves it, so the order of the pieces
    // matters.
    int pieces[TARN_MESH_NODES], found = 0;
    for (int i = 0; i < count; i++)
        if (m.nodes[i].kind == 4) pieces[found++] = i;
    // In the order of their blocks, equal ones as found: an insertion sort, since std::stable_sort
    // takes a heap buffer on every call and this runs for each dancer every frame.
    for (int i = 1; i < found; i++) {
        const int v = pieces[i];
        int j = i;
        for (; j > 0 && m.nodes[v].data < m.nodes[pieces[j - 1]].data; j--) pieces[j] = pieces[j - 1];
        pieces[j] = v;
    }
    tarn_mat4 c = root_correction(actor);
    int shown = std::min(found, int(actor->shadow_count));
    static float pts[256][2];
    for (int i = 0; i < shown && i < TARN_ACTOR_SHADOWS; i++) {
        int b = actor->shadow_nodes[i];
        if (b >= count) continue;
        const uint8_t *blk = m.data + m.nodes[pieces[i]].data;
        uint32_t verts = rd_u32le(blk + 16);
        uint32_t tris = rd_u16le(blk + 20), quads = rd_u16le(blk + 22);
        // Corner indices are single bytes and pts holds 256 points, so a larger block is skipped.
        if (verts < 1 || verts > 256) continue;
        tarn_mat4 w = mat_mul(placement, node_matrix(scene, actor, c, b));
        for (uint32_t v = 0; v < verts; v++) {
            const uint8_t *p = blk + 76 + 8 * v;
            tarn_vec3 q = mat_transform_point(w, float(int16_t(rd_u16le(p))), float(int16_t(rd_u16le(p + 2))),
                                              float(int16_t(rd_u16le(p + 4))));
            shadow_point(pr, view, q, dx, dz, pts[v]);
        }
        // The vertices start at byte 76 and take 8 bytes each. The primitives follow them, also 8
        // bytes each, with the triangles before the quads.
        const uint8_t *prim = blk + 76 + 8 * size_t(verts);
        for (uint32_t k = 0; k < tris + quads; k++, prim += 8) {
            bool quad = k >= tris;
            int idx[4];
            // A triangle keeps its corners in bytes 1 to 3, while a quad uses bytes 0 to 3, here
            // started from the last. Bytes 1 to 3 are corners in both, so the winding test below
            // serves either shape.
            static const int tri_at[3] = {1, 2, 3}, quad_at[4] = {3, 0, 1, 2};
            int n = quad ? 4 : 3;
            bool ok = true;
            for (int j = 0; j < n; j++) {
                idx[j] = prim[quad ? quad_at[j] : tri_at[j]];
                if (uint32_t(idx[j]) >= verts) ok = false;
            }
            if (!ok || prim[1] >= verts || prim[2] >= verts || prim[3] >= verts) continue;
            if (!turns_forward(pts, prim[1], prim[2], prim[3])) continue;
            shadow_poly(gfx, pts, idx, n, 200 + i);
        }
    }
    tarn_gfx_dump_tag = -1;
}
