// GPU meshes: the cache of meshes handed to the renderer, their face records, the per-frame feed
// and the GPU floor.
#include "scene/gpu_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scene/mesh_emit.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "util/core.h"

namespace {

enum { ENTRIES = 16, MAX_TEXTURES = 64, MAX_NODES = TARN_MESH_NODES, MAX_LAYERS = 4 };

// A depth corner kept on the CPU in its node's space. The renderer has its own copy of the
// geometry in the records; these few points are projected again on each draw to find the faces'
// depths.
struct depth_vertex {
    int16_t x, y, z, node;
};

// One per record, at the same index: a and b index the entry's verts, and equal each other when
// both depth corners are one vertex.
struct depth_record {
    int32_t a, b;
    int16_t node;
    uint8_t bias;
};

// What a cached mesh was built against. It holds the texture ids and placements by value, so a
// caller that refills the same arrays with other textures gets a different key.
struct binding_key {
    uint8_t flags;
    tarn_texture_id main, alt1, alt2;
    int32_t count;
    bool has_ids, has_place;
    tarn_texture_id ids[MAX_TEXTURES];
    int16_t place[MAX_TEXTURES][2];
};

// One mesh built for one texture binding. A mesh drawn several times in a frame owns several
// entries with equal keys, told apart by frame, the last frame each was drawn in.
struct entry {
    const tarn_mesh *mesh;
    binding_key key;
    int32_t handle;  // 0: the mesh stays on the CPU path
    int32_t nodes;
    uint32_t frame;
    depth_vertex *verts;
    int32_t vert_count;
    depth_record *recs;
    int32_t rec_count;
    uint8_t blended;
};

entry entries[ENTRIES];
int entry_count;

// What the cached handles were made under. A difference in any of these three values makes
// tarn_gpu_mesh_sync throw the whole cache away.
struct sync_state {
    const tarn_gfx *gfx;
    uint32_t generation;
    uint32_t epoch;
    bool done;
} synced;

struct floor_face {
    int32_t tile;
};

// The single cached floor. built records that a build was tried, not that it worked: with built
// set and handle 0 the floor is refused until the next sync clears the record.
struct gpu_floor {
    const tarn_floor_tiles *view;
    tarn_texture_id texture;
    bool built;
    int32_t handle;
    int32_t count;
    uint32_t fed;
    bool fed_once;
    floor_face faces[TARN_FLOOR_TILES];
} floor_mesh;

// Per-frame scratch.
tarn_gfx_mesh_node frame_nodes[MAX_NODES];
tarn_projection_im frame_im[MAX_NODES];
// These arrays only grow and are shared by mesh and floor draws; each draw overwrites them, so
// nothing in them lasts past the call that filled them.
int32_t *sz_of;
int32_t sz_cap;
uint32_t *face_list;
float *face_depth;
uint8_t *face_group;
int32_t list_cap;

// The masks keep the two's complement low halves, so a negative lo does not spill into hi:
// pack16(-1, 2) is 0x0002ffff.
uint32_t pack16(int32_t lo, int32_t hi) { return (uint32_t(lo) & 0xffff) | (uint32_t(hi) & 0xffff) << 16; }

uint32_t float_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

void key_of(const tarn_mesh_tex *tex, binding_key *k) {
    memset(k, 0, sizeof *k);
    if (!tex) return;
    k->flags = tex->flags;
    k->main = tex->main;
    k->alt1 = tex->alt1;
    k->alt2 = tex->alt2;
    k->count = tex->count;
    k->has_ids = tex->ids != nullptr;
    k->has_place = tex->place != nullptr;
    // A longer list is cut in the key, which does no harm because the emit call makes no entry for
    // such a binding, and its count cannot equal a stored one.
    for (int i = 0; i < tex->count && i < MAX_TEXTURES; i++) {
        if (k->has_ids) k->ids[i] = tex->ids[i];
        if (k->has_place) k->place[i][0] = tex->place[i][0], k->place[i][1] = tex->place[i][1];
    }
}

bool same_key(const binding_key &a, const binding_key &b) {
    if (a.flags != b.flags || a.main != b.main || a.alt1 != b.alt1 || a.alt2 != b.alt2 || a.count != b.count ||
        a.has_ids != b.has_ids || a.has_place != b.has_place)
        return false;
    for (int i = 0; i < a.count && i < MAX_TEXTURES; i++) {
        if (a.has_ids && a.ids[i] != b.ids[i]) return false;
        if (a.has_place && (a.place[i][0] != b.place[i][0] || a.place[i][1] != b.place[i][1])) return false;
    }
    return true;
}

// Frees the CPU side only. The renderer's handle is left to tarn_gfx_mesh_reset, which the sync
// calls after dropping the entries.
void drop_entry(entry &e) {
    tarn_free(e.verts);
    tarn_free(e.recs);
    memset(&e, 0, sizeof e);
}

bool hidden(int node) { return tarn_mesh_hide_node && node >= 0 && node < MAX_NODES && tarn_mesh_hide_node[node]; }

// A NaN fails the equality and an infinity fails the range, so the casts to int32_t in add_face
// are defined and lose nothing; 12.5 is refused.
bool whole16(float v) { return v == std::floor(v) && v >= -32768.0f && v <= 32767.0f; }

bool in16(int32_t v) { return v >= -32768 && v <= 32767; }

// Grows the per-frame arrays; false leaves them as they were.
bool grow_lists(int32_t faces, int32_t verts) {
    if (verts > sz_cap) {
        void *p = tarn_realloc(sz_of, size_t(verts) * sizeof *sz_of);
        if (!p) return false;
        sz_of = static_cast<int32_t *>(p);
        sz_cap = verts;
    }
    if (faces > list_cap) {
        // Each array that grew is stored at once, as realloc has already released its old block.
        // list_cap rises only when all three grew, so after a partial failure it still holds for
        // the smallest of them.
        void *a = tarn_realloc(face_list, size_t(faces) * sizeof *face_list);
        if (a) face_list = static_cast<uint32_t *>(a);
        void *b = tarn_realloc(face_depth, size_t(faces) * sizeof *face_depth);
        if (b) face_depth = static_cast<float *>(b);
        void *c = tarn_realloc(face_group, size_t(faces) * sizeof *face_group);
        if (c) face_group = static_cast<uint8_t *>(c);
        if (!a || !b || !c) return false;
        list_cap = faces;
    }
    return true;
}

// Working storage for a build. The destructor frees it on every way out, so the arrays live just
// long enough for tarn_gfx_mesh_create to read them.
struct builder {
    tarn_mesh_rec *recs = nullptr;
    tarn_gfx_mesh_face *infos = nullptr;
    int32_t *key_map = nullptr;
    size_t key_count = 0;
    int32_t count = 0;
    ~builder() {
        tarn_free(recs);
        tarn_free(infos);
        tarn_free(key_map);
    }
};

// A normal the records can carry: its node inside the mesh, a square value below 5 and
// components within 16 bits.
bool normal_fits(const tarn_mesh *mesh, const tarn_mesh_face &f, int n, int32_t nodes, int32_t *node_out,
                 int32_t raw[3]) {
    int node = tarn_mesh_shade_node(mesh, n);
    // A shade node outside 0 to 127 means the normal goes with the face's own node. The result
    // must still lie inside the mesh, because it selects a node matrix by index.
    if (node < 0 || node >= 128) node = f.node;
    if (node < 0 || node >= nodes) return false;
    if (tarn_mesh_shade_sqr(mesh, n) >= 5) return false;
    tarn_mesh_shade_raw(mesh, n, raw);
    for (int i = 0; i < 3; i++)
        if (!in16(raw[i])) return false;
    *node_out = node;
    return true;
}

// One face into its record, face info and depth record; false when the records cannot carry it.
bool add_face(entry &e, builder &b, const tarn_mesh_face &f, bool stage) {
    // One refusal stops the loop in make and leaves the entry without a handle, so a single
    // unsupported face keeps the whole mesh off the GPU instead of leaving a hole in it. The
    // checks on positions, nodes and texture coordinates come before the packing because the
    // packing would silently cut them to 16 bits.
    const int n = f.corners;
    if (n != 3 && n != 4) return false;
    const int d0 = f.depth_corner[0], d1 = f.depth_corner[1];
    if (d0 < 0 || d1 < 0 || d0 >= n || d1 >= n || f.floor) return false;
    if (f.node < 0 || f.node >= e.nodes) return false;
    for (int k = 0; k < n; k++) {
        if (f.corner_node[k] < 0 || f.corner_node[k] >= e.nodes) return false;
        for (int i = 0; i < 3; i++)
            if (!whole16(f.local[k][i])) return false;
        if (f.textured && (!whole16(f.u[k]) || !whole16(f.v[k]))) return false;
    }
    if (f.textured && f.row > 0x7fff) return false;
    tarn_mesh_rec &r = b.recs[b.count];
    memset(&r, 0, sizeof r);
    uint32_t base[4] = {};
    for (int c = 0; c < 4; c++) {
        // A triangle repeats corner 0 in the fourth slot, so all four slots of a record hold valid
        // data.
        const int k = c < n ? c : 0;
        r.w[2 * c] = pack16(int32_t(f.local[k][0]), int32_t(f.local[k][1]));
        r.w[2 * c + 1] = pack16(int32_t(f.local[k][2]), f.corner_node[k]);
        int32_t light_node = f.node, raw[3] = {0, 0, 0};
        if (f.colour_mode == 1) {
            if (!normal_fits(e.mesh, f, f.normal[k], e.nodes, &light_node, raw)) return false;
            int32_t rgb = tarn_mesh_shade_colour(e.mesh, f.normal[k]) & 0xffffff;
            // The colour takes the low 24 bits and the square value the top byte.
            base[c] = uint32_t(rgb) | uint32_t(tarn_mesh_shade_sqr(e.mesh, f.normal[k])) << 24;
        } else if (f.colour_mode == 2) {
            base[c] = f.r | uint32_t(f.g) << 8 | uint32_t(f.b) << 16;
        } else {
            base[c] = 0x808080;
        }
        r.w[8 + 2 * c] = pack16(raw[0], raw[1]);
        r.w[9 + 2 * c] = pack16(raw[2], light_node);
        r.w[16 + c] = base[c];
        if (f.textured) r.w[20 + c] = pack16(int32_t(f.u[k]), int32_t(f.v[k]));
    }
    const bool bias = tarn_mesh_face_bias(stage, f);
    uint8_t flags = 0;
    if (f.double_sided) flags |= TARN_MESH_DOUBLE;
    if (f.colour_mode == 1) flags |= TARN_MESH_LIT;
    if (bias) flags |= TARN_MESH_BIAS;
    if (f.textured) flags |= TARN_MESH_SHADED;
    if (!f.textured) {
        // Corners 1 and up are compared with corner 0: normals by index, base colours by value,
        // including the square value in the top byte when the face is lit. One differing corner
        // sets the flag.
        bool normals = false, colours = false;
        for (int k = 1; k < n; k++) {
            normals = normals || f.normal[k] != f.normal[0];
            colours = colours || base[k] != base[0];
        }
        if (f.colour_mode == 1 && normals) flags |= TARN_MESH_REC_VARY;
        if (colours) flags |= TARN_MESH_BASE_VARY;
    }
    // A negative row is stored as 0; rows above 0x7fff were refused earlier.
    r.w[28] = pack16(f.node, f.textured ? (f.row < 0 ? 0 : f.row) : 0);
    r.w[29] = uint32_t(n) | uint32_t(flags) << 8;
    tarn_gfx_mesh_face &info = b.infos[b.count];
    memset(&info, 0, sizeof info);
    info.texture = f.textured ? f.tex_id : 0;
    info.blend = uint8_t(tarn_mesh_blend_value(f.blend));
    // A single face with blend 0 to 3 marks the whole entry, which makes draw compute real depths
    // even in depth-buffer mode.
    if (f.blend >= 0 && f.blend <= 3) e.blended = 1;
    info.corners = uint8_t(n);
    info.own_depth = stage ? 0 : 1;
    // The two depth corners, shared between faces by vertex key.
    int32_t at[2];
    for (int j = 0; j < 2; j++) {
        const int k = j ? d1 : d0;
        const uint32_t key = f.key[k];
        const int16_t node = int16_t(f.corner_node[k]);
        const bool valid = key < b.key_count;
        // The map remembers just the latest vertex of a key, and a vertex is shared only within
        // one node. Key 10 on node 2 gets index 0; key 10 on node 5 gets index 1 and takes over
        // the map; key 10 on node 2 again then gets index 2. A face adds two vertices at most,
        // which is what make allocates. Keys past the map are still stored, but not shared.
        if (valid && b.key_map[key] >= 0 && e.verts[b.key_map[key]].node == node) {
            at[j] = b.key_map[key];
            continue;
        }
        at[j] = e.vert_count;
        e.verts[e.vert_count++] = {int16_t(f.local[k][0]), int16_t(f.local[k][1]), int16_t(f.local[k][2]), node};
        if (valid) b.key_map[key] = at[j];
    }
    e.recs[e.rec_count++] = {at[0], at[1], int16_t(f.node), uint8_t(bias ? 1 : 0)};
    b.count++;
    return true;
}

// Builds an entry's records in the serial emission order and hands them to the renderer.
void make(entry &e, tarn_gfx *gfx, const tarn_mesh_face *faces, int32_t count, bool stage) {
    builder b;
    if (count < 1 || e.nodes > MAX_NODES) return;
    b.key_count = size_t(e.mesh->size / 8 + 1);
    b.recs = static_cast<tarn_mesh_rec *>(tarn_alloc(size_t(count) * sizeof(tarn_mesh_rec)));
    b.infos = static_cast<tarn_gfx_mesh_face *>(tarn_alloc(size_t(count) * sizeof(tarn_gfx_mesh_face)));
    b.key_map = static_cast<int32_t *>(tarn_alloc(b.key_count * sizeof(int32_t)));
    e.verts = static_cast<depth_vertex *>(tarn_alloc(size_t(count) * 2 * sizeof(depth_vertex)));
    e.recs = static_cast<depth_record *>(tarn_alloc(size_t(count) * sizeof(depth_record)));
    bool ok = b.recs && b.infos && b.key_map && e.verts && e.recs;
    if (ok) {
        for (size_t i = 0; i < b.key_count; i++) b.key_map[i] = -1;
        // Faces go from last to first, except that a face with extra 1 followed by one with extra
        // 0 stays a pair in forward order. With extras 0, 1, 0, 0 the records come out as faces 3,
        // 1, 2, 0.
        int i = count - 1;
        while (ok && i >= 0) {
            int first = i;
            if (i > 0 && faces[i].extra == 0 && faces[i - 1].extra == 1) first = i - 1;
            for (int k = first; k <= i && ok; k++) ok = add_face(e, b, faces[k], stage);
            i = first - 1;
        }
    }
    if (ok) e.handle = tarn_gfx_mesh_create(gfx, b.recs, b.infos, b.count, e.nodes);
    // The entry itself stays in the cache with handle 0, so later calls with the same key give up
    // at once instead of trying the build again each frame.
    if (!e.handle) {
        tarn_free(e.verts);
        tarn_free(e.recs);
        e.verts = nullptr;
        e.recs = nullptr;
        e.vert_count = e.rec_count = 0;
    }
}

void light_look(tarn_mesh_look *look, const tarn_projection *p, const tarn_light_set *lights) {
    memset(look, 0, sizeof *look);
    look->kind = p->kind;
    look->h = p->h < 1 ? 384 : p->h;
    look->x_shift = p->x_shift;
    look->near_plane = p->near;
    look->light_model = tarn_mesh_light_model;
    if (lights) {
        look->lit = 1;
        memcpy(look->light_colour, lights->colour, sizeof look->light_colour);
        memcpy(look->back, lights->back, sizeof look->back);
    }
}

// Both forms fill the same twelve words: the integer matrix as it is, or the bits of the floats.
// The look's kind goes to the renderer with them. The integer branch also leaves im filled, and
// draw projects its depth vertices with it.
void node_matrix(tarn_gfx_mesh_node *n, const tarn_projection *p, const tarn_mat4 &m, tarn_projection_im *im) {
    if (p->kind == TARN_PROJ_ORIGINAL && p->matrix) {
        p->matrix(&m, im);
        for (int i = 0; i < 12; i++) n->matrix[i] = uint32_t(im->m[i]);
    } else {
        for (int i = 0; i < 12; i++) n->matrix[i] = float_bits(m.m[i]);
    }
}

void draw(entry &e, tarn_gfx *gfx, const tarn_mat4 *mats, const tarn_projection *p, const tarn_light_set *lights,
          const int16_t (*node_lights)[9], const int32_t *fog, int32_t stage_depth, bool stage) {
    // Stamping the frame first makes the lookup pass over this entry for the rest of the frame,
    // since a second draw would feed other matrices to the same handle.
    e.frame = tarn_gfx_frame(gfx);
    const bool lit = lights && node_lights;
    for (int k = 0; k < e.nodes; k++) {
        tarn_gfx_mesh_node &n = frame_nodes[k];
        memset(&n, 0, sizeof n);
        node_matrix(&n, p, mats[k], &frame_im[k]);
        if (lit) {
            memcpy(n.light, node_lights[k], sizeof n.light);
            n.ir0 = fog ? fog[k] : 0;
        }
        n.hidden = hidden(k) ? 1 : 0;
    }
    tarn_mesh_look look;
    light_look(&look, p, lit ? lights : nullptr);
    tarn_gfx_mesh_frame(gfx, e.handle, &look, frame_nodes);
    if (!grow_lists(e.rec_count, e.vert_count)) return;
    // In depth-buffer mode without blended faces the projected depths are skipped and read as 0;
    // the face depths below then come from stage_depth and the bias alone.
    const bool depths = tarn_gfx_depth_mode(gfx) != TARN_DEPTH_BUFFER || e.blended;
    for (int32_t i = 0; i < e.vert_count; i++) {
        const depth_vertex &v = e.verts[i];
        if (!depths) {
            sz_of[i] = 0;
        } else if (p->kind == TARN_PROJ_ORIGINAL && p->matrix) {
            sz_of[i] = tarn_projection_sz_im(&frame_im[v.node], v.x, v.y, v.z);
        } else if (p->to_view) {
            tarn_vec3 q{};
            p->to_view(p, &mats[v.node], &q, v.x, v.y, v.z);
            sz_of[i] = tarn_projection_sz_view(p, q.z);
        } else {
            sz_of[i] = 0;
        }
    }
    // The depth layers' caps: each layer's nearest face of its under node.
    float caps[MAX_LAYERS];
    bool use_caps = false;
    const int layers = tarn_mesh_layer_count < MAX_LAYERS ? tarn_mesh_layer_count : MAX_LAYERS;
    if (stage && layers > 0 && tarn_mesh_layer_node) {
        for (float &c : caps) c = -1.0f;
        for (int32_t i = 0; i < e.rec_count; i++) {
            const depth_record &r = e.recs[i];
            if (hidden(r.node)) continue;
            for (int layer = 0; layer < layers; layer++) {
                if (tarn_mesh_layer_node[layer] != r.node) continue;
                // The same sum as for a face below but without the bias. The smallest value wins;
                // -1 marks a layer with no face so far and becomes 3e38 afterwards. Hidden faces
                // do not count.
                const int32_t d = stage_depth + ((sz_of[r.a] + sz_of[r.b]) >> 3);
                const float value = d < 1 ? 0.0f : float(d) * TARN_MESH_LAYER_UNIT;
                if (caps[layer] < 0 || caps[layer] > value) caps[layer] = value;
                use_caps = true;
            }
        }
        for (float &c : caps)
            if (c < 0) c = 3e38f;
    }
    int32_t listed = 0;
    for (int32_t i = 0; i < e.rec_count; i++) {
        const depth_record &r = e.recs[i];
        if (hidden(r.node)) continue;
        // Adding the two depths and shifting by 3 gives a quarter of their average, and the factor
        // 4 restores it. With both at 2048, no bias and no stage depth, d is 512 and depth is 512
        // * 4 * 341 / 4096 = 170.5. A bias of 1 brings the face slightly nearer, and anything
        // below 1 is held at 0.
        const int32_t d = (stage ? stage_depth : 0) + ((sz_of[r.a] + sz_of[r.b]) >> 3) - r.bias;
        float depth = d < 1 ? 0.0f : float(d) * 4.0f * 341.0f / 4096.0f;
        if (use_caps && r.node >= 0 && r.node < MAX_NODES && tarn_mesh_layer_of) {
            const int layer = tarn_mesh_layer_of[r.node];
            if (layer >= 0 && layer < layers && caps[layer] >= 0) depth = tarn_mesh_cap_value(depth, caps[layer]);
        }
        // Hidden faces are left out, so the lists are dense and face_list carries the record index
        // for each position.
        face_list[listed] = uint32_t(i);
        face_depth[listed] = depth;
        // Group 1 takes the faces of everything but the stage, and those stage faces whose node is
        // not an under node while tarn_mesh_stage_depth is 1.
        face_group[listed] = !stage || (tarn_mesh_stage_depth == 1 && !tarn_mesh_under_node(r.node)) ? 1 : 0;
        listed++;
    }
    tarn_gfx_mesh_faces(gfx, e.handle, face_list, face_depth, face_group, listed);
}

// The transforms the records serve: the console's integer one, and the float one only under the
// enhanced projection with the view-depth path and its standard near plane.
bool declines(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_projection *p, int view_depth) {
    if (mesh->gltf || tarn_mesh_morph_off || tarn_gfx_poly_dump) return true;
    if (p->kind == TARN_PROJ_ORIGINAL) return !p->matrix || !tarn_gfx_mesh_capable(gfx);
    if (p->kind != TARN_PROJ_ENHANCED || !view_depth || p->near != 192.0f || !p->to_view) return true;
    return !tarn_gfx_mesh_capable(gfx);
}

}  // namespace

// Drops every cached GPU mesh and the floor when the renderer, the mesh generation or the
// renderer's mesh epoch changed since the last drop.
static void tarn_gpu_mesh_sync(tarn_gfx *gfx) {
    // This has to run before any cached handle is used, because a handle from an earlier epoch may
    // no longer name the same mesh.
    uint32_t epoch = tarn_gfx_mesh_epoch(gfx);
    if (synced.done && synced.gfx == gfx && synced.generation == tarn_mesh_generation && synced.epoch == epoch) return;
    for (entry &e : entries) drop_entry(e);
    entry_count = 0;
    memset(&floor_mesh, 0, sizeof floor_mesh);
    tarn_gfx_mesh_reset(gfx);
    synced.gfx = gfx;
    synced.generation = tarn_mesh_generation;
    // Read again after the reset rather than reusing the local: if the reset itself moves the
    // epoch, the old value would cause another drop on the next call.
    synced.epoch = tarn_gfx_mesh_epoch(gfx);
    synced.done = true;
}

int tarn_gpu_mesh_emit(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex,
                       const tarn_projection *projection, int view_depth, const tarn_light_set *lights,
                       const int16_t (*node_lights)[9], const int32_t *fog, int32_t stage_depth) {
    // A null list with count -1 lets the list be fetched only when an entry has to be built.
    return tarn_gpu_mesh_emit_list(gfx, mesh, nullptr, -1, node_matrices, tex, projection, view_depth, lights,
                                   node_lights, fog, stage_depth);
}

int tarn_gpu_mesh_emit_list(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_mesh_face *faces, int32_t count,
                            const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex, const tarn_projection *projection,
                            int view_depth, const tarn_light_set *lights, const int16_t (*node_lights)[9],
                            const int32_t *fog, int32_t stage_depth) {
    // Each return of 0 comes before anything is fed to the renderer, so the caller can still draw
    // the mesh another way. The faces argument is read only when an entry is built; a hit draws
    // the records made earlier.
    if (!gfx || !mesh || !node_matrices || !projection) return 0;
    if (declines(gfx, mesh, projection, view_depth)) return 0;
    tarn_gpu_mesh_sync(gfx);
    const bool stage = tex && (tex->flags & 1);
    binding_key key;
    key_of(tex, &key);
    const uint32_t frame = tarn_gfx_frame(gfx);
    for (int i = 0; i < entry_count; i++) {
        entry &e = entries[i];
        if (e.mesh != mesh || !same_key(e.key, key)) continue;
        if (!e.handle) return 0;
        if (e.frame == frame) continue;  // drawn already this frame: a second draw takes its own entry
        draw(e, gfx, node_matrices, projection, lights, node_lights, fog, stage_depth, stage);
        return 1;
    }
    // Failed builds and repeated draws take slots too: a mesh drawn twice in one frame uses two of
    // the 16. Nothing is evicted, so a full cache refuses new meshes until the next sync.
    if (entry_count >= ENTRIES || (tex && tex->count > MAX_TEXTURES)) return 0;
    if (!faces) faces = tarn_mesh_face_list(mesh, tex, &count);
    if (!faces || count < 0) return 0;
    entry &e = entries[entry_count++];
    memset(&e, 0, sizeof e);
    e.mesh = mesh;
    e.key = key;
    e.nodes = mesh->node_count;
    e.frame = frame;
    make(e, gfx, faces, count, stage);
    if (!e.handle) return 0;
    draw(e, gfx, node_matrices, projection, lights, node_lights, fog, stage_depth, stage);
    return 1;
}

int tarn_gpu_floor(tarn_gfx *gfx, const tarn_projection *projection, const tarn_mat4 *view,
                   const tarn_floor_tiles *floor, tarn_texture_id texture, const uint8_t *rows, size_t row_count,
                   int row_offset, const uint8_t colour[3], tarn_floor_depth_fn depth, void *user) {
    if (!gfx || !projection || !view || !floor || !depth || !projection->matrix) return 0;
    tarn_gpu_mesh_sync(gfx);
    gpu_floor &g = floor_mesh;
    if (!g.built) {
        g.built = true;
        g.view = floor;
        g.texture = texture;
        const int tiles = floor->cols * floor->rows;
        builder b;
        b.recs = static_cast<tarn_mesh_rec *>(tarn_alloc(size_t(tiles > 0 ? tiles : 1) * sizeof(tarn_mesh_rec)));
        b.infos = static_cast<tarn_gfx_mesh_face *>(tarn_alloc(size_t(tiles > 0 ? tiles : 1) * sizeof(tarn_gfx_mesh_face)));
        bool fits = b.recs && b.infos;
        // Record corner c takes quad corner 1, 3, 2 or 0. Position and texture coordinates use the
        // same k and so stay matched.
        static constexpr int ring[4] = {1, 3, 2, 0};
        for (int t = 0; fits && t < tiles && t < TARN_FLOOR_TILES; t++) {
            tarn_floor_quad q;
            if (!tarn_floor_quad_at(floor, t, nullptr, 0, 0, &q)) continue;
            tarn_mesh_rec &r = b.recs[b.count];
            memset(&r, 0, sizeof r);
            for (int c = 0; c < 4 && fits; c++) {
                const int k = ring[c];
                fits = in16(q.x[k]) && in16(q.z[k]);
                r.w[2 * c] = pack16(q.x[k], 0);
                r.w[2 * c + 1] = pack16(q.z[k], 0);
                r.w[20 + c] = pack16(q.u[k], q.v[k]);
            }
            r.w[28] = pack16(0, q.value);
            r.w[29] = 4u | uint32_t(TARN_MESH_COLOUR | TARN_MESH_SHADED | TARN_MESH_DOUBLE) << 8;
            tarn_gfx_mesh_face &info = b.infos[b.count];
            memset(&info, 0, sizeof info);
            info.texture = texture;
            info.corners = 4;
            // Tiles without a quad are skipped, so record and tile numbers drift apart: if tile 0
            // has none, record 0 is tile 1. This is the way back.
            g.faces[b.count].tile = t;
            b.count++;
        }
        if (fits && b.count > 0) g.handle = tarn_gfx_mesh_create(gfx, b.recs, b.infos, b.count, 1);
        g.count = g.handle ? b.count : 0;
    }
    const uint32_t frame = tarn_gfx_frame(gfx);
    // fed_once is needed because fed starts at 0, which could be a real frame number. A second
    // floor draw in one frame, or another floor or texture than the one built, returns 0.
    if (!g.handle || g.view != floor || g.texture != texture || (g.fed_once && g.fed == frame)) return 0;
    if (!grow_lists(g.count, 0)) return 0;
    g.fed = frame;
    g.fed_once = true;
    tarn_mesh_look look;
    light_look(&look, projection, nullptr);
    look.kind = TARN_PROJ_ORIGINAL;
    if (colour) memcpy(look.colour, colour, sizeof look.colour);
    tarn_gfx_mesh_node &node = frame_nodes[0];
    memset(&node, 0, sizeof node);
    node_matrix(&node, projection, *view, &frame_im[0]);
    tarn_gfx_mesh_frame(gfx, g.handle, &look, frame_nodes);
    static uint16_t face_rows[TARN_FLOOR_TILES];
    int32_t listed = 0;
    for (int32_t i = 0; i < g.count; i++) {
        tarn_floor_quad q;
        // Rows are indexed by record, so each record gets one even if the depth callback then
        // leaves its tile out of the list.
        face_rows[i] = tarn_floor_quad_at(floor, g.faces[i].tile, rows, row_count, row_offset, &q) ? uint16_t(q.value) : 0;
        int32_t d = 0;
        if (!depth(user, g.faces[i].tile, &d)) continue;
        face_list[listed] = uint32_t(i);
        face_depth[listed] = float(d);
        listed++;
    }
    tarn_gfx_mesh_rows(gfx, g.handle, face_rows);
    tarn_gfx_mesh_faces(gfx, g.handle, face_list, face_depth, nullptr, listed);
    return 1;
}

int tarn_gpu_mesh_entries(void) { return entry_count; }

int tarn_gpu_mesh_handles(void) {
    int n = 0;
    // Entries whose build failed have handle 0 and count in tarn_gpu_mesh_entries but not here.
    for (int i = 0; i < entry_count; i++) n += entries[i].handle != 0;
    return n;
}

int tarn_gpu_floor_handle(void) { return floor_mesh.handle != 0; }
