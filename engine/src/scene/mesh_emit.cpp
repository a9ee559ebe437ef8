#include "scene/mesh_emit.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sched.h>

#include "scene/gpu_mesh.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "gfx/gfx.h"
#include "util/core.h"
#include "util/pool.h"

const uint8_t *tarn_mesh_hide_node = nullptr;
int32_t tarn_mesh_light_model = 0;
uint8_t tarn_mesh_fog = 0;
void (*tarn_mesh_submit_hook)(const tarn_poly *, void *) = nullptr;
void *tarn_mesh_submit_user = nullptr;
int32_t tarn_mesh_layer_count = 0;
const int16_t *tarn_mesh_layer_node = nullptr;
const int8_t *tarn_mesh_layer_of = nullptr;
uint8_t tarn_mesh_stage_depth = 0;
const float *tarn_mesh_morph_off = nullptr;
int32_t tarn_mesh_morph_count = 0;
uint8_t tarn_mesh_gpu = 0;
uint8_t tarn_mesh_measure = 0;

namespace {

enum { LISTS = 6, MAX_TEXTURES = 64, MAX_PIECES = 16, SPLIT_FACES = 192, PIECE_FACES = 96, MAX_LAYERS = 4 };
// A face cut at the near plane leaves at most five corners, fanned into three polygons.
enum { FACE_VIEW_POLYS = 3 };

constexpr float LAYER_UNIT = TARN_MESH_LAYER_UNIT;
// How long the mesh pool's workers watch for the next split after one ends: a split follows
// another within a frame (the stage, then large bodies) or frame after frame, and waking three
// sleeping workers costs a good part of a split's gain on a loaded machine.
constexpr int32_t LINGER_US = 300;
// A face list whose timed serial emission took this long or longer is split. A dancer's 1,600
// faces take 100 to 180 us serially; emitted right after the stage, while the workers linger, its
// split takes the battle frame's calling thread about 0.1 ms less than the serial walk.
constexpr int64_t SPLIT_LEAST_US = 100;

struct face_list {
    const tarn_mesh *mesh;
    uint32_t generation;
    uint8_t flags;
    tarn_texture_id main, alt1, alt2;
    int32_t count_tex;
    bool has_ids, has_place;
    tarn_texture_id ids[MAX_TEXTURES];
    int16_t place[MAX_TEXTURES][2];
    tarn_mesh_face *faces;
    int32_t count, capacity;  // capacity -1 after a failed growth
    uint64_t used;
    int64_t duration_us;  // last timed serial emission, 0 never
    int32_t since;        // emissions since the timing
};

struct emit_ctx {
    tarn_gfx *gfx;
    const tarn_mesh *mesh;
    const tarn_mat4 *mats;
    const tarn_projection *proj;
    uint8_t view_depth, stage;
    const tarn_light_set *lights;
    const int16_t (*node_lights)[9];
    const int32_t *fog;
    int32_t stage_depth;
    int32_t depth_override;  // the view polygons' depth key override in force for the mesh
    uint8_t enhanced;        // the float projections: faces built in view space
    const float *caps;  // one per depth layer, or null
    struct piece_out *out;
    struct mesh_cache *cache;
};

// Each piece's output on a cache line of its own, since its worker bumps the count per polygon;
// `ready` is set with release order when the piece is complete, so the calling thread can submit
// finished pieces in order while later ones still run.
struct alignas(64) piece_out {
    tarn_poly *polys;
    int32_t count, capacity;
    int32_t low, high;
    std::atomic<uint8_t> ready;
};

face_list lists[LISTS];
uint64_t list_clock;
int mesh_threads = -1;  // -1 undecided
bool mesh_forced;
tarn_pool *mesh_pool;
piece_out pieces_out[MAX_PIECES];
int64_t split_total;
int last_pieces;

// Each thread's projected vertices, lit colours and node integer matrices, valid within one pass:
// a vertex shared by several faces is projected once and a normal lit once. The console
// projection's own matrix cache is shared and unlocked, so workers go through these instead.
struct cached_vertex {
    uint32_t pass;
    int32_t node;
    tarn_projected at;
};

struct cached_colour {
    uint32_t pass;
    int32_t node;
    uint8_t rgb[3];
};

// The float projections' entry: the vertex in view space and its projection.
struct cached_view {
    uint32_t pass;
    int32_t node;
    tarn_vec3 at;
    tarn_projected projected;
};

struct mesh_cache {
    uint32_t epoch;
    uint32_t pass;
    uint32_t stamp[TARN_MESH_NODES];
    tarn_projection_im im[TARN_MESH_NODES];
    cached_vertex *verts = nullptr;
    size_t vert_count = 0;
    cached_colour *colours = nullptr;
    size_t colour_count = 0;
    cached_view *views = nullptr;
    size_t view_count = 0;
    ~mesh_cache() {
        tarn_free(verts);
        tarn_free(colours);
        tarn_free(views);
    }
};

uint32_t mesh_pass;
uint32_t mesh_epoch;

// The caches live in slots a thread claims at its first emission and gives back when it ends, so
// the calling thread can size every worker's tables before a split starts and a worker's first
// piece allocates nothing. A thread that finds every slot held uses a cache of its own.
enum { CACHE_SLOTS = TARN_POOL_MAX_THREADS + 1 };
mesh_cache slot_caches[CACHE_SLOTS];
std::atomic<uint8_t> slot_taken[CACHE_SLOTS];
thread_local mesh_cache t_cache;

struct cache_hold {
    int slot = -1;
    ~cache_hold() {
        if (slot >= 0) slot_taken[slot].store(0, std::memory_order_release);
    }
};
thread_local cache_hold t_hold;

mesh_cache *thread_cache() {
    for (int i = 0; t_hold.slot < 0 && i < CACHE_SLOTS; i++) {
        uint8_t free_slot = 0;
        if (slot_taken[i].compare_exchange_strong(free_slot, 1, std::memory_order_acq_rel)) t_hold.slot = i;
    }
    return t_hold.slot >= 0 ? &slot_caches[t_hold.slot] : &t_cache;
}

// Grows a zeroed table to at least `want` entries; a failed growth keeps the old table.
template <typename T>
void grow_table(T *&table, size_t &count, size_t want) {
    if (want <= count) return;
    void *grown = tarn_realloc(table, want * sizeof(T));
    if (!grown) return;
    table = static_cast<T *>(grown);
    memset(table + count, 0, (want - count) * sizeof(T));
    count = want;
}

void grow_tables(mesh_cache *c, const tarn_mesh *mesh, bool view) {
    grow_table(c->verts, c->vert_count, size_t(mesh->size / 8 + 1));
    if (view) grow_table(c->views, c->view_count, size_t(mesh->size / 8 + 1));
    grow_table(c->colours, c->colour_count, size_t(mesh->shade_count > 1 ? mesh->shade_count : 1));
}

mesh_cache *cache_begin(const tarn_mesh *mesh, bool view) {
    mesh_cache *c = thread_cache();
    if (c->epoch != mesh_epoch) {
        memset(c->stamp, 0, sizeof c->stamp);
        if (c->verts) memset(c->verts, 0, c->vert_count * sizeof *c->verts);
        if (c->colours) memset(c->colours, 0, c->colour_count * sizeof *c->colours);
        if (c->views) memset(c->views, 0, c->view_count * sizeof *c->views);
        c->epoch = mesh_epoch;
    }
    c->pass = mesh_pass;
    grow_tables(c, mesh, view);
    return c;
}

struct mesh_job {
    emit_ctx ctx;
    const face_list *list;
} job;

bool same_key(const face_list &l, const tarn_mesh *mesh, const tarn_mesh_tex *tex) {
    if (l.mesh != mesh || l.generation != tarn_mesh_generation) return false;
    uint8_t flags = tex ? tex->flags : 0;
    tarn_texture_id main = tex ? tex->main : 0, a1 = tex ? tex->alt1 : 0, a2 = tex ? tex->alt2 : 0;
    int32_t n = tex ? tex->count : 0;
    if (l.flags != flags || l.main != main || l.alt1 != a1 || l.alt2 != a2 || l.count_tex != n) return false;
    bool ids = tex && tex->ids, place = tex && tex->place;
    if (l.has_ids != ids || l.has_place != place) return false;
    for (int i = 0; i < n; i++) {
        if (ids && l.ids[i] != tex->ids[i]) return false;
        if (place && (l.place[i][0] != tex->place[i][0] || l.place[i][1] != tex->place[i][1])) return false;
    }
    return true;
}

void collect_face(const tarn_mesh_face *face, void *user) {
    face_list *l = static_cast<face_list *>(user);
    if (l->capacity < 0) return;
    if (l->count >= l->capacity) {
        int32_t cap = l->capacity ? l->capacity * 2 : 512;
        void *grown = tarn_realloc(l->faces, size_t(cap) * sizeof(tarn_mesh_face));
        if (!grown) {
            l->capacity = -1;
            return;
        }
        l->faces = static_cast<tarn_mesh_face *>(grown);
        l->capacity = cap;
    }
    l->faces[l->count++] = *face;
}

face_list *faces_of(const tarn_mesh *mesh, const tarn_mesh_tex *tex) {
    int32_t n = tex ? tex->count : 0;
    if (n > MAX_TEXTURES || n < 0) return nullptr;
    list_clock++;
    for (face_list &l : lists)
        if (l.mesh && same_key(l, mesh, tex)) {
            l.used = list_clock;
            return &l;
        }
    face_list *l = &lists[0];
    for (face_list &c : lists)
        if (c.used < l->used) l = &c;
    l->mesh = mesh;
    l->generation = tarn_mesh_generation;
    l->flags = tex ? tex->flags : 0;
    l->main = tex ? tex->main : 0;
    l->alt1 = tex ? tex->alt1 : 0;
    l->alt2 = tex ? tex->alt2 : 0;
    l->count_tex = n;
    l->has_ids = tex && tex->ids;
    l->has_place = tex && tex->place;
    for (int i = 0; i < n; i++) {
        l->ids[i] = l->has_ids ? tex->ids[i] : 0;
        l->place[i][0] = l->has_place ? tex->place[i][0] : 0;
        l->place[i][1] = l->has_place ? tex->place[i][1] : 0;
    }
    l->count = 0;
    if (l->capacity < 0) l->capacity = 0;
    l->used = list_clock;
    l->duration_us = 0;
    l->since = 0;
    tarn_mesh_faces(mesh, nullptr, tex, nullptr, collect_face, l);
    if (l->capacity < 0) {
        l->mesh = nullptr;
        return nullptr;
    }
    return l;
}

int blend_value(int32_t mode) {
    switch (mode) {
    case 0: return 5;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 0;
    }
}

bool hidden(int node) { return tarn_mesh_hide_node && node >= 0 && node < TARN_MESH_NODES && tarn_mesh_hide_node[node]; }

void face_colour(const emit_ctx &c, const tarn_mesh_face &f, int k, uint8_t out[3]) {
    const int n = f.normal[k];
    int32_t rgb = tarn_mesh_shade_colour(c.mesh, n);
    uint8_t base[3] = {uint8_t(rgb & 255), uint8_t((rgb >> 8) & 255), uint8_t((rgb >> 16) & 255)};
    if (!c.lights || !c.node_lights) {
        memcpy(out, base, 3);
        return;
    }
    int node = tarn_mesh_shade_node(c.mesh, n);
    if (node < 0 || node >= TARN_MESH_NODES) node = f.node;
    if (node < 0 || node >= TARN_MESH_NODES) node = 0;
    cached_colour *slot = c.cache && size_t(n) < c.cache->colour_count ? &c.cache->colours[n] : nullptr;
    if (slot && slot->pass == c.cache->pass && slot->node == node) {
        memcpy(out, slot->rgb, 3);
        return;
    }
    int32_t raw[3];
    tarn_mesh_shade_raw(c.mesh, n, raw);
    int sqr = tarn_mesh_shade_sqr(c.mesh, n);
    if (tarn_mesh_light_model == 1)
        tarn_light_ncd_soft(c.node_lights[node], c.lights, raw[0], raw[1], raw[2], sqr, base, out);
    else
        tarn_light_ncd_sqr(c.node_lights[node], c.lights, raw[0], raw[1], raw[2], sqr, base, out);
    if (c.fog)
        for (int i = 0; i < 3; i++) out[i] = uint8_t(out[i] - ((c.fog[node] * out[i]) >> 12));
    if (slot) {
        slot->pass = c.cache->pass;
        slot->node = node;
        memcpy(slot->rgb, out, 3);
    }
}

// A face corner projected in the console look, through the thread's vertex cache.
void project_corner(const emit_ctx &c, const tarn_mesh_face &f, int k, const tarn_mat4 &m, tarn_projected *o) {
    const int cn = f.corner_node[k];
    const uint32_t key = f.key[k];
    mesh_cache *mc = c.cache;
    cached_vertex *slot = mc && key < mc->vert_count ? &mc->verts[key] : nullptr;
    if (slot && slot->pass == mc->pass && slot->node == cn) {
        *o = slot->at;
        return;
    }
    if (c.proj->project_im && c.proj->matrix && mc && cn >= 0 && cn < TARN_MESH_NODES) {
        if (mc->stamp[cn] != mc->pass) {
            c.proj->matrix(&m, &mc->im[cn]);
            mc->stamp[cn] = mc->pass;
        }
        c.proj->project_im(c.proj, &mc->im[cn], o, c.proj->user, f.local[k][0], f.local[k][1], f.local[k][2]);
    } else {
        c.proj->project(c.proj, &m, o, c.proj->user, f.local[k][0], f.local[k][1], f.local[k][2]);
    }
    if (slot) {
        slot->pass = mc->pass;
        slot->node = cn;
        slot->at = *o;
    }
}

// A face corner in view space under the float projections and its projection, through the
// thread's view cache. Morphed meshes move a vertex by its corner's normal index, so their corners
// are not shared.
void view_corner(const emit_ctx &c, const tarn_mesh_face &f, int k, const tarn_mat4 &m, tarn_vec3 *q,
                 tarn_projected *o) {
    const int cn = f.corner_node[k];
    mesh_cache *mc = c.cache;
    const uint32_t key = f.key[k];
    cached_view *slot = mc && !tarn_mesh_morph_off && key < mc->view_count ? &mc->views[key] : nullptr;
    if (slot && slot->pass == mc->pass && slot->node == cn) {
        *q = slot->at;
        *o = slot->projected;
        return;
    }
    float x = f.local[k][0], y = f.local[k][1], z = f.local[k][2];
    const int32_t vn = k < 3 ? f.gltf_normal[k] : -1;
    if (tarn_mesh_morph_off && vn >= 0 && vn < tarn_mesh_morph_count) {
        const float *off = tarn_mesh_morph_off + 3 * size_t(vn);
        x += off[0], y += off[1], z += off[2];
    }
    c.proj->to_view(c.proj, &m, q, x, y, z);
    c.proj->project_view(c.proj, o, c.proj->user, q->x, q->y, q->z);
    if (slot) {
        slot->pass = mc->pass;
        slot->node = cn;
        slot->at = *q;
        slot->projected = *o;
    }
}

bool is_under_node(int node) {
    for (int i = 0; i < tarn_mesh_layer_count && i < MAX_LAYERS; i++)
        if (tarn_mesh_layer_node && tarn_mesh_layer_node[i] == node) return true;
    return false;
}

// Keeps a face of a layer's node just in front of the layer's cap: a value past the cap moves to
// within 40/128 of it, the farther the deeper, in steps that coarsen past 20 units.
float cap_value(float value, float cap) {
    if (!(value > cap)) return value;
    int32_t t = int32_t(lroundf((value - cap) / LAYER_UNIT));
    if (t < 1) return value;
    int32_t t2 = t < 21 ? t : (t - 16) / 5 + 20;
    return cap - float(41 - (t2 < 40 ? t2 : 40)) / 128.0f;
}

void emit_face(const tarn_mesh_face *fp, void *user) {
    const emit_ctx &c = *static_cast<const emit_ctx *>(user);
    const tarn_mesh_face &f = *fp;
    int n = f.corners == 4 ? 4 : 3;
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = n;
    p.double_sided = f.double_sided;
    p.winding = 1;
    p.own_depth = !c.stage || (tarn_mesh_stage_depth == 1 && !f.floor && !is_under_node(f.node)) ? 1 : 0;
    const bool enhanced = c.enhanced;
    const int bias = tarn_mesh_face_bias(c.stage, f);
    if (tarn_gfx_poly_dump) {
        tarn_gfx_dump_tag = f.node + (c.stage ? 0 : 100);
        tarn_gfx_dump_face[0] = f.slot_id, tarn_gfx_dump_face[1] = f.number, tarn_gfx_dump_face[2] = f.extra;
        for (int k = 0; k < 4; k++) tarn_gfx_dump_col[k] = k < n && f.colour_mode == 1 ? f.normal[k] : -1;
    }
    int32_t sz[4] = {};
    tarn_view_vertex vx[4];
    tarn_projected vp[4];
    bool in_front = true;
    const int pose_count = tarn_mesh_pose_count(c.mesh);
    for (int k = 0; k < n; k++) {
        int cn = f.corner_node[k];
        const tarn_mat4 &m = c.mats[cn >= 0 && cn < pose_count ? cn : 0];
        if (enhanced) {
            tarn_vec3 q{};
            view_corner(c, f, k, m, &q, &vp[k]);
            vx[k] = {q.x, q.y, q.z, 0, 0, 0, 0, 0};
            sz[k] = vp[k].sz;
            in_front = in_front && q.z >= c.proj->near;
        } else {
            tarn_projected o{};
            project_corner(c, f, k, m, &o);
            p.x[k] = o.sx;
            p.y[k] = o.sy;
            p.depth[k] = f.floor ? 65520 : (o.otz - bias < 0 ? 0 : o.otz - bias);
            sz[k] = o.sz;
        }
    }
    if (!enhanced && !tarn_gfx_poly_dump && (tarn_gfx_culled(c.gfx, &p) || tarn_gfx_offscreen(c.gfx, &p))) return;
    for (int k = 0; k < n; k++) {
        if (f.textured) p.u[k] = f.u[k], p.v[k] = f.v[k];
        uint8_t rgb[3] = {128, 128, 128};
        if (f.colour_mode == 2) rgb[0] = f.r, rgb[1] = f.g, rgb[2] = f.b;
        else if (f.colour_mode == 1) face_colour(c, f, k, rgb);
        p.r[k] = rgb[0], p.g[k] = rgb[1], p.b[k] = rgb[2];
        if (enhanced) vx[k].u = p.u[k], vx[k].v = p.v[k], vx[k].r = rgb[0], vx[k].g = rgb[1], vx[k].b = rgb[2];
    }
    if (f.textured) {
        p.tex = f.tex_id;
        p.palette = uint32_t(f.row < 0 ? 0 : f.row);
    }
    p.blend = blend_value(f.blend);
    int d0 = f.depth_corner[0], d1 = f.depth_corner[1];
    if (d0 >= 0 && d1 >= 0 && d0 < n && d1 < n) {
        int32_t s1 = sz[d0], s2 = sz[d1];
        int32_t d = ((s1 + s2) >> 3) - bias + (c.stage ? c.stage_depth : 0);
        p.has_depth = 1;
        p.explicit_depth = d > 0 ? float(d) * 4.0f * 341.0f / 4096.0f : 0.0f;
        if (c.caps && f.node >= 0 && f.node < TARN_MESH_NODES && tarn_mesh_layer_of) {
            int layer = tarn_mesh_layer_of[f.node];
            if (layer >= 0 && layer < tarn_mesh_layer_count && layer < MAX_LAYERS)
                p.explicit_depth = cap_value(p.explicit_depth, c.caps[layer]);
        }
    }
    if (enhanced) {
        const int32_t override = f.floor ? 65520 : c.depth_override;
        tarn_poly out[TARN_VIEW_POLYS];
        int count = 1;
        // A face wholly in front of the near plane is not cut, so its corners go out as projected.
        if (in_front)
            tarn_scene_projected_poly(&p, vx, vp, n, c.view_depth, bias, override, &out[0]);
        else
            count = tarn_scene_view_polys(c.proj, &p, vx, n, c.view_depth, bias, override, out);
        // A worker leaves out what the renderer would drop unseen (mostly faces turned away), so
        // the calling thread's serial submission handles only polygons it keeps; the submit hook
        // sees every polygon, so with a hook all of them go.
        for (int k = 0; k < count; k++) {
            if (!c.out) {
                if (tarn_mesh_submit_hook) tarn_mesh_submit_hook(&out[k], tarn_mesh_submit_user);
                tarn_gfx_submit(c.gfx, &out[k]);
            } else if (c.out->count < c.out->capacity) {
                if (tarn_mesh_submit_hook || !tarn_gfx_submit_drops(c.gfx, &out[k])) c.out->polys[c.out->count++] = out[k];
            }
        }
    } else if (c.out) {
        if (c.out->count < c.out->capacity) c.out->polys[c.out->count++] = p;
    } else {
        if (tarn_mesh_submit_hook) tarn_mesh_submit_hook(&p, tarn_mesh_submit_user);
        if (tarn_gfx_poly_dump)
            tarn_gfx_submit(c.gfx, &p);
        else
            tarn_gfx_submit_front(c.gfx, &p);
    }
}

// Walks faces high..low in groups (an additional pass with its face), each group in ascending order.
void walk(const face_list &l, emit_ctx &c, int low, int high) {
    int i = high;
    while (i >= low) {
        int first = i;
        if (i > low && l.faces[i].extra == 0 && l.faces[i - 1].extra == 1) first = i - 1;
        for (int k = first; k <= i; k++)
            if (!hidden(l.faces[k].node)) emit_face(&l.faces[k], &c);
        i = first - 1;
    }
}

void mesh_piece(void *, int index) {
    emit_ctx c = job.ctx;
    piece_out &o = pieces_out[index];
    o.count = 0;
    c.out = &o;
    c.cache = cache_begin(c.mesh, c.enhanced);
    walk(*job.list, c, o.low, o.high);
    o.ready.store(1, std::memory_order_release);
}

// The view polygons of the float projections are the renderer's to cull; the console look's
// were culled as they were emitted.
void submit_piece(tarn_gfx *gfx, const piece_out &o, bool enhanced) {
    for (int k = 0; k < o.count; k++) {
        if (tarn_mesh_submit_hook) tarn_mesh_submit_hook(&o.polys[k], tarn_mesh_submit_user);
        if (enhanced)
            tarn_gfx_submit(gfx, &o.polys[k]);
        else
            tarn_gfx_submit_front(gfx, &o.polys[k]);
    }
}

// Waits a little for a piece another thread is finishing: spins first (a piece takes tens of
// microseconds), then yields so a loaded machine can run the worker that holds it.
void await_piece(const piece_out &o) {
    for (int spin = 0; !o.ready.load(std::memory_order_acquire); spin++) {
        if (spin < 2000) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield();
        }
    }
}

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void decide_threads() {
    const char *env = getenv("TARN_MESH_THREADS");
    int n;
    if (env && *env) {
        n = atoi(env);
        n = n < 1 ? 1 : (n > 16 ? 16 : n);
        mesh_forced = true;
    } else {
        int cpus = tarn_pool_processors();
        n = cpus > 4 ? 4 : (cpus < 1 ? 1 : cpus);
        mesh_forced = false;
    }
    mesh_threads = n;
    if (n > 1) {
        mesh_pool = tarn_pool_create(n);
        tarn_pool_set_linger(mesh_pool, LINGER_US);
        if (!mesh_pool) mesh_threads = 1;
    }
    tarn_gte_div(1, 1);
}

// Piece p's low bound from the top down; a pass and its face at the bound stay in the upper piece.
template <typename Extra>
int split_low(Extra extra, int count, int pieces, int p, int prev_low) {
    if (p >= pieces - 1) return 0;
    int low = count - int((int64_t(p) + 1) * count / pieces);
    if (low > 0 && extra(low) == 0 && extra(low - 1) == 1) low--;
    return low > prev_low ? prev_low : low;
}

bool split(const face_list &l, emit_ctx &c) {
    int pieces = tarn_mesh_split_pieces(l.count);
    if (pieces < 2) return false;
    int prev_low = l.count;
    for (int p = 0; p < pieces; p++) {
        piece_out &o = pieces_out[p];
        int low = split_low([&](int i) { return l.faces[i].extra; }, l.count, pieces, p, prev_low);
        int high = prev_low - 1;
        o.low = low, o.high = high;
        prev_low = low;
        int need = (high - low + 1) * (c.enhanced ? FACE_VIEW_POLYS : 1);
        if (need > o.capacity) {
            void *grown = tarn_realloc(o.polys, size_t(need) * sizeof(tarn_poly));
            if (!grown) return false;
            o.polys = static_cast<tarn_poly *>(grown);
            o.capacity = need;
        }
    }
    // The workers are parked between jobs, so the slots they may claim are grown here.
    const int slots = tarn_pool_threads(mesh_pool) + 1;
    for (int i = 0; i < slots && i < CACHE_SLOTS; i++) grow_tables(&slot_caches[i], c.mesh, c.enhanced);
    job.ctx = c;
    job.list = &l;
    for (int p = 0; p < pieces; p++) pieces_out[p].ready.store(0, std::memory_order_relaxed);
    // The calling thread submits each piece as soon as it and those before it are done, and
    // emits unclaimed pieces itself in between, so submission overlaps the workers' emission and
    // the order stays the serial one. Only this thread touches the renderer.
    const bool started = tarn_pool_start(mesh_pool, mesh_piece, nullptr, pieces);
    for (int next = 0; next < pieces;) {
        if (pieces_out[next].ready.load(std::memory_order_acquire)) {
            submit_piece(c.gfx, pieces_out[next++], c.enhanced);
        } else if (!started || !tarn_pool_help(mesh_pool)) {
            await_piece(pieces_out[next]);
        }
    }
    if (started) tarn_pool_wait(mesh_pool);
    split_total++;
    last_pieces = pieces;
    return true;
}

// The depth value of each layer's nearest face of its `under` node; false when no face matched.
bool layer_caps(const face_list &l, const emit_ctx &c, float caps[MAX_LAYERS]) {
    const int layers = tarn_mesh_layer_count < MAX_LAYERS ? tarn_mesh_layer_count : MAX_LAYERS;
    if (!tarn_mesh_layer_node || !c.proj->project) return false;
    for (int i = 0; i < MAX_LAYERS; i++) caps[i] = -1.0f;
    const int pose_count = tarn_mesh_pose_count(c.mesh);
    bool matched = false;
    for (int i = 0; i < l.count; i++) {
        const tarn_mesh_face &f = l.faces[i];
        const int d0 = f.depth_corner[0], d1 = f.depth_corner[1];
        const int n = f.corners == 4 ? 4 : 3;
        if (d0 < 0 || d1 < 0 || d0 >= n || d1 >= n || hidden(f.node)) continue;
        for (int layer = 0; layer < layers; layer++) {
            if (tarn_mesh_layer_node[layer] != f.node) continue;
            int32_t sz[2];
            for (int j = 0; j < 2; j++) {
                const int k = j ? d1 : d0, cn = f.corner_node[k];
                tarn_projected o{};
                c.proj->project(c.proj, &c.mats[cn >= 0 && cn < pose_count ? cn : 0], &o, c.proj->user, f.local[k][0],
                                f.local[k][1], f.local[k][2]);
                sz[j] = o.sz;
            }
            const int32_t d = c.stage_depth + ((sz[0] + sz[1]) >> 3);
            const float value = d < 1 ? 0.0f : float(d) * LAYER_UNIT;
            if (caps[layer] < 0 || caps[layer] > value) caps[layer] = value;
            matched = true;
        }
    }
    for (int i = 0; i < MAX_LAYERS; i++)
        if (caps[i] < 0) caps[i] = 3e38f;
    return matched;
}

}  // namespace

int tarn_mesh_split_pieces(int faces) {
    int p = faces / PIECE_FACES;
    return p > MAX_PIECES ? MAX_PIECES : p;
}

void tarn_mesh_split_range(const int32_t *extra, int faces, int pieces, int p, int prev_low, int *low, int *high) {
    *low = split_low([&](int i) { return extra[i]; }, faces, pieces, p, prev_low);
    *high = prev_low - 1;
}

const tarn_mesh_face *tarn_mesh_face_list(const tarn_mesh *mesh, const tarn_mesh_tex *tex, int32_t *count) {
    face_list *l = mesh ? faces_of(mesh, tex) : nullptr;
    if (count) *count = l ? l->count : 0;
    return l ? l->faces : nullptr;
}

int tarn_mesh_blend_value(int32_t mode) { return blend_value(mode); }

int tarn_mesh_face_bias(int stage, const tarn_mesh_face &f) {
    return !stage && f.extra == 0 && (f.slot_id == 156 || f.slot_id == 158 || f.slot_id == 164 || f.slot_id == 166)
               ? 1
               : 0;
}

int tarn_mesh_under_node(int node) { return is_under_node(node) ? 1 : 0; }

float tarn_mesh_cap_value(float value, float cap) { return cap_value(value, cap); }

int64_t tarn_mesh_split_count(void) { return split_total; }
int tarn_mesh_last_pieces(void) { return last_pieces; }

void tarn_scene_set_mesh_threads(int n) {
    tarn_pool_destroy(mesh_pool);
    mesh_pool = nullptr;
    mesh_forced = n > 0;
    mesh_threads = n <= 0 ? -1 : (n > 16 ? 16 : n);
    if (n > 1) {
        mesh_pool = tarn_pool_create(mesh_threads);
        tarn_pool_set_linger(mesh_pool, LINGER_US);
        if (!mesh_pool) mesh_threads = 1;
    }
    tarn_gte_div(1, 1);
}

int tarn_scene_mesh_threads(void) { return mesh_threads; }

void tarn_emit_mesh(tarn_gfx *gfx, const tarn_mesh *mesh, const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex,
                    const tarn_projection *projection, int view_depth, const tarn_light_set *lights,
                    const int16_t (*node_lights)[9], int32_t stage_depth) {
    if (!mesh || !node_matrices || !projection || mesh->node_count < 1) return;
    if (!projection->project && !(projection->to_view && projection->project_view)) return;
    static int32_t fog[TARN_MESH_NODES];
    emit_ctx c{};
    c.gfx = gfx;
    c.mesh = mesh;
    c.mats = node_matrices;
    c.proj = projection;
    c.view_depth = uint8_t(view_depth ? 1 : 0);
    c.stage = tex ? (tex->flags & 1) : 0;
    c.lights = lights && node_lights ? lights : nullptr;
    c.node_lights = lights && node_lights ? node_lights : nullptr;
    c.stage_depth = stage_depth;
    c.depth_override = tarn_scene_depth_override;
    c.enhanced = projection->to_view && projection->project_view ? 1 : 0;
    if (c.lights && tarn_mesh_fog) {
        int32_t h = projection->h < 1 ? 384 : projection->h;
        int count = mesh->node_count > TARN_MESH_NODES ? TARN_MESH_NODES : mesh->node_count;
        for (int k = 0; k < count; k++) {
            fog[k] = 0;
            uint32_t verts = mesh->nodes[k].kind == 1 ? mesh->objects[k].vertex_count : 0;
            if (!verts) continue;
            int16_t v[3];
            tarn_mesh_vert(mesh, k, int(verts - 1), v);
            tarn_vec3 w = mat_transform_point(node_matrices[k], v[0], v[1], v[2]);
            float z = w.z < 0 ? 0 : (w.z > 65535 ? 65535 : w.z);
            int64_t d = tarn_gte_div(uint32_t(h), uint32_t(z));
            int64_t fv = 0x4000000LL - d * 0x8000LL;
            fog[k] = fv < 0 ? 0 : int32_t((fv >> 12) > 4096 ? 4096 : (fv >> 12));
        }
        c.fog = fog;
    }
    // A mesh the renderer draws on the GPU is done, unless the CPU path is to measure it too.
    bool measuring = false;
    if (tarn_mesh_gpu && tarn_gpu_mesh_emit(gfx, mesh, node_matrices, tex, projection, view_depth, c.lights,
                                            c.node_lights, c.fog, stage_depth)) {
        if (!tarn_mesh_measure) return;
        tarn_gfx_set_measure_only(gfx, 1);
        measuring = true;
    }
    if (++mesh_pass == 0) {
        mesh_pass = 1;
        mesh_epoch++;
    }
    face_list *l = faces_of(mesh, tex);
    c.cache = cache_begin(mesh, c.enhanced);
    float caps[MAX_LAYERS];
    if (l && c.stage && tarn_mesh_layer_count > 0 && layer_caps(*l, c, caps)) c.caps = caps;
    if (!l) {
        tarn_mesh_faces(mesh, nullptr, tex, tarn_mesh_hide_node, emit_face, &c);
    } else {
        bool done = false, timed = false;
        if (l->count >= SPLIT_FACES && !tarn_gfx_poly_dump) {
            if (mesh_threads < 0) decide_threads();
            if (mesh_threads > 1) {
                if (mesh_forced) {
                    done = split(*l, c);
                } else if (l->duration_us > 0 && ++l->since <= 255) {
                    if (l->duration_us >= SPLIT_LEAST_US) done = split(*l, c);
                } else {
                    timed = true;
                }
            }
        }
        if (!done) {
            int64_t start = timed ? now_us() : 0;
            walk(*l, c, 0, l->count - 1);
            if (timed) {
                int64_t us = now_us() - start;
                l->duration_us = us < 1 ? 1 : (us > 1000000 ? 1000000 : us);
                l->since = 0;
            }
        }
    }
    if (measuring) tarn_gfx_set_measure_only(gfx, 0);
    tarn_gfx_dump_tag = -1;
    for (int &v : tarn_gfx_dump_face) v = -1;
    for (int &v : tarn_gfx_dump_col) v = -1;
}
