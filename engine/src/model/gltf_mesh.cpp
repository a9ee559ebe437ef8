// Stage meshes from GLB models. The model's parent links form a forest (the reader refuses
// cycles) and the walk records at most 128 nodes, so every walk here is bounded. A node reached
// twice (a root listed twice, or a root that is another root's descendant) is recorded once.
#include "model/gltf_mesh.h"

#include <cmath>
#include <cstring>

#include "util/core.h"

namespace {

enum { ORDER_MAX = 128 };

bool recorded(const int32_t *out, int n, int node) {
    for (int i = 0; i < n; i++)
        if (out[i] == node) return true;
    return false;
}

// Depth-first scene order into out (room for 128); 129 when the scene has more nodes.
int order(const tarn_gltf *g, int32_t *out) {
    // The walk keeps its own stack: a frame holds a node and the index at which the search for its
    // next child resumes. Children are found by scanning parent links upward from there, so with
    // nodes 1 and 3 under root 0 and node 2 under node 1 the result is 0, 1, 2, 3.
    int n = 0;
    struct frame {
        int32_t node, next;
    } stack[ORDER_MAX];
    for (int r = 0; r < g->root_count; r++) {
        int root = g->roots[r];
        if (root < 0 || root >= g->node_count || recorded(out, n, root)) continue;
        if (n == ORDER_MAX) return ORDER_MAX + 1;
        out[n++] = root;
        int top = 0;
        stack[top++] = {root, 0};
        while (top > 0) {
            frame &f = stack[top - 1];
            int c = f.next;
            while (c < g->node_count && g->nodes[c].parent != f.node) c++;
            if (c >= g->node_count) {
                top--;
                continue;
            }
            // Saved before the push, so the scan goes on behind c once its subtree is done;
            // without it the loop would find c again without end.
            f.next = c + 1;
            if (recorded(out, n, c)) continue;
            if (n == ORDER_MAX) return ORDER_MAX + 1;
            out[n++] = c;
            // Each push goes with one new entry in out, so the stack cannot outgrow its 128
            // frames.
            stack[top++] = {c, 0};
        }
    }
    return n;
}

// The result is 0 so that a failing build can report and return in one statement; a reason longer
// than the buffer is cut to fit.
int fail(char *err, size_t size, const char *text) {
    if (err && size) snprintf(err, size, "%s", text);
    return 0;
}

bool valid_mesh(const tarn_gltf *g, int node) {
    int m = g->nodes[node].mesh;
    return m >= 0 && m < g->mesh_count;
}

int16_t round_s16(float v) {
    float r = std::round(v);
    // The negated test also catches NaN, which becomes 0. Limits apply before the cast because
    // converting an out-of-range float is undefined: 40000 gives 32767, -40000 gives -32768.
    if (!(r > -32768.0f)) return r != r ? 0 : -32768;
    return r > 32767.0f ? 32767 : int16_t(r);
}

uint8_t colour_byte(float v) {
    float r = std::round(v);
    // NaN fails the comparison too and becomes 0 like the negatives.
    return !(r > 0.0f) ? 0 : r > 255.0f ? 255 : uint8_t(r);
}

// The glTF column-order matrix as a row-major one, its translation scaled.
tarn_mat4 rows(const float *m, float scale) {
    tarn_mat4 out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out.m[4 * r + c] = m[4 * c + r];
    // Only the translation is scaled, because the builder scales the vertex positions itself: R(s
    // p) + s t equals s(R p + t), so scaling the rotation part as well would apply the factor
    // twice.
    for (int k = 0; k < 3; k++) out.m[4 * k + 3] *= scale;
    return out;
}

}  // namespace

tarn_gltf_look tarn_gltf_look_of(const tarn_gltf *g, int material, const int32_t *slots, const int32_t *widths,
                                 const int32_t *heights) {
    tarn_gltf_look l = {-1, 1.0f, 1.0f, {1.0f, 1.0f, 1.0f}, -1, 0};
    if (!g || material < 0 || material >= g->material_count) return l;
    const tarn_gltf_material &m = g->materials[material];
    int image = m.image;
    // An image outside the arrays keeps slot -1, which makes the builder write zero texture
    // coordinates.
    if (image >= 0 && image < TARN_GLTF_IMAGES) {
        if (slots) l.slot = slots[image];
        if (widths) l.width = float(widths[image]);
        if (heights) l.height = float(heights[image]);
    }
    for (int k = 0; k < 3; k++) l.colour[k] = m.colour[k];
    l.blend = m.alpha_mode == 2 ? 0 : -1;
    l.double_sided = m.double_sided ? 1 : 0;
    return l;
}

int tarn_mesh_gltf_order(const tarn_gltf *g, int32_t *out, int max) {
    if (!g || !out || max <= 0) return 0;
    int32_t all[ORDER_MAX];
    int n = order(g, all);
    // A scene that is too large reports 129 although only 128 entries were filled, so the count is
    // cut before the copy.
    if (n > ORDER_MAX) n = ORDER_MAX;
    if (n > max) n = max;
    memcpy(out, all, size_t(n) * sizeof(int32_t));
    return n;
}

// Builds in two passes: the first makes the nodes and counts triangles and points, the second
// fills arrays of exactly those sizes, so both must count alike. The mesh is cleared without
// releasing anything, so it must not own memory on entry.
int tarn_mesh_from_gltf(tarn_mesh *m, const tarn_gltf *g, const int32_t *slots, const int32_t *widths,
                        const int32_t *heights, char *err, size_t err_size, float scale) {
    if (!m) return fail(err, err_size, "out of memory");
    memset(m, 0, sizeof *m);
    if (!g) return fail(err, err_size, "no nodes in the scene");
    // This bound keeps every glTF node index inside map below.
    if (g->node_count > TARN_GLTF_STAGE_NODES) return fail(err, err_size, "more than 1024 glTF nodes");
    if (g->root_count <= 0) return fail(err, err_size, "no nodes in the scene");
    int32_t scene[ORDER_MAX];
    int n = order(g, scene);
    if (n > ORDER_MAX) return fail(err, err_size, "more than 128 nodes in the scene");
    if (n == 0) return fail(err, err_size, "no nodes in the scene");
    int32_t map[TARN_GLTF_STAGE_NODES];
    for (int i = 0; i < g->node_count; i++) map[i] = -1;
    // Turns a glTF node index into a mesh node index; nodes outside the scene stay at -1.
    for (int j = 0; j < n; j++) map[scene[j]] = j;

    tarn_mesh_generation++;
    m->node_count = n;
    m->scale = 1.0f;
    m->gltf = 1;
    m->gltf_local = static_cast<tarn_mat4 *>(tarn_alloc(size_t(n) * sizeof(tarn_mat4)));
    if (!m->gltf_local) return fail(err, err_size, "out of memory");
    int last_root = -1;
    int64_t tris = 0, points = 0;
    for (int j = 0; j < n; j++) {
        const tarn_gltf_node &src = g->nodes[scene[j]];
        tarn_mesh_node &d = m->nodes[j];
        d.index = j;
        // A listed root whose parent lies outside the scene gets -1 here and becomes a root of the
        // mesh.
        d.parent = src.parent >= 0 ? map[src.parent] : -1;
        d.next_sibling = d.first_child = d.next_root = -1;
        d.instance = -1;
        tarn_mesh_link_node(m->nodes, j, &last_root);
        // Kind 0 has no mesh, 3 is a point list and 1 is triangles. The prefix test is
        // case-sensitive: "points_a" matches, "Points" does not.
        d.kind = !valid_mesh(g, scene[j]) ? 0 : strncmp(src.name, "points", 6) == 0 ? 3 : 1;
        m->gltf_local[j] = rows(src.matrix, scale);
        d.world = d.parent >= 0 ? mat_mul(m->nodes[d.parent].world, m->gltf_local[j]) : m->gltf_local[j];
        m->order[m->order_count++] = j;
        if (d.kind == 0) continue;
        const tarn_gltf_mesh &mesh = g->meshes[src.mesh];
        for (int p = 0; p < mesh.prim_count; p++) {
            // Rounds down as the fill loop does: 7 indices make 2 triangles in both places.
            if (d.kind == 1) tris += mesh.prims[p].index_count / 3;
            else points += mesh.prims[p].vertex_count;
        }
    }
    // Keeps the 32-bit counters and the index 3 * point_total + a below from overflowing.
    if (tris > INT32_MAX / 2 || points > INT32_MAX / 4) return fail(err, err_size, "out of memory");
    // At least one element is requested, so a scene without triangles or points still gets a
    // pointer and null can only mean failure.
    m->tris = static_cast<tarn_mesh_tri *>(tarn_calloc(size_t(tris ? tris : 1), sizeof(tarn_mesh_tri)));
    m->points = static_cast<int16_t *>(tarn_alloc(size_t(points ? points : 1) * 3 * sizeof(int16_t)));
    if (!m->tris || !m->points) return fail(err, err_size, "out of memory");

    int32_t point_total = 0;
    for (int j = 0; j < n; j++) {
        const tarn_gltf_node &src = g->nodes[scene[j]];
        int kind = m->nodes[j].kind;
        if (kind == 0) continue;
        const tarn_gltf_mesh &mesh = g->meshes[src.mesh];
        if (kind == 3) {
            // Points of all primitives of a node lie together, so a first index and a count
            // describe them.
            m->point_first[j] = point_total;
            for (int p = 0; p < mesh.prim_count; p++) {
                const tarn_gltf_prim &pr = mesh.prims[p];
                for (int v = 0; v < pr.vertex_count; v++, point_total++)
                    for (int a = 0; a < 3; a++) m->points[3 * point_total + a] = round_s16(scale * pr.positions[3 * v + a]);
            }
            m->point_count[j] = point_total - m->point_first[j];
            continue;
        }
        for (int p = 0; p < mesh.prim_count; p++) {
            const tarn_gltf_prim &pr = mesh.prims[p];
            if (pr.index_count <= 2) continue;
            tarn_gltf_look l = tarn_gltf_look_of(g, pr.material, slots, widths, heights);
            for (int t = 0; t + 2 < pr.index_count; t += 3) {
                tarn_mesh_tri &tri = m->tris[m->tri_count++];
                // The last two corners change places, which reverses the winding: indices 0, 1, 2
                // become 0, 2, 1. Positions, texture coordinates and colours are all read through
                // corner, so they stay together.
                const uint32_t corner[3] = {pr.indices[t], pr.indices[t + 2], pr.indices[t + 1]};
                tri.node = j;
                float sum[3] = {0, 0, 0};
                for (int k = 0; k < 3; k++) {
                    uint32_t v = corner[k];
                    tri.corner_node[k] = j;
                    for (int a = 0; a < 3; a++) tri.pos[k][a] = scale * pr.positions[3 * v + a];
                    tri.normal[k] = -1;
                    bool uv = pr.texcoords && l.slot >= 0;
                    // Coordinates are stored in texels: 0.5 on a 64 wide image gives 32.
                    tri.u[k] = uv ? l.width * pr.texcoords[2 * v] : 0.0f;
                    tri.v[k] = uv ? l.height * pr.texcoords[2 * v + 1] : 0.0f;
                    // Vertices without colours count as white, so their average is 1.
                    for (int a = 0; a < 3; a++) sum[a] += pr.colours ? pr.colours[4 * v + a] : 1.0f;
                }
                tri.tex_slot = l.slot;
                // The face gets one colour, the average of its corners times the material factor,
                // with 128 standing for 1.0. Corner reds 1, 0.5 and 0 sum to 1.5 and give 64 under
                // a factor of 1.
                tri.r = colour_byte(l.colour[0] * sum[0] / 3.0f * 128.0f);
                tri.g = colour_byte(l.colour[1] * sum[1] / 3.0f * 128.0f);
                tri.b = colour_byte(l.colour[2] * sum[2] / 3.0f * 128.0f);
                tri.blend = l.blend;
                tri.double_sided = l.double_sided;
            }
        }
    }
    return 1;
}
