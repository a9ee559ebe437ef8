// GPU meshes on the front: the pool of face records that the scene registers once per mesh, the
// frame's node, light and mesh rows, each face's texture place and texel summary through the GPU
// frame, and the faces' entries in the frame's sort list (the top bit set, the face's number in
// the pool below it). A record's node numbers index the 1008-row node and light blocks of the
// mesh program, so a mesh whose corners, lighting or face nodes lie outside its own nodes is
// refused before anything of it is kept.
#include "gfx/front.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "util/core.h"

#include <atomic>
#include <cstring>

namespace {

// Pool numbers stay below this bit because the pool's capacity never passes INT32_MAX / 2, so a
// face and a polygon cannot share an entry value.
constexpr uint32_t MESH_ENTRY = 0x80000000u;

int16_t lo16(uint32_t w) { return (int16_t)(w & 0xffff); }
int16_t hi16(uint32_t w) { return (int16_t)(w >> 16); }
// Each half is masked, so a negative value keeps its 16-bit pattern and lo16 or hi16 reads it
// back: -1 is stored as 0xffff and returns as -1.
uint32_t pack16(int32_t lo, int32_t hi) { return ((uint32_t)lo & 0xffff) | ((uint32_t)hi & 0xffff) << 16; }

// Any corner count other than 3 is taken as a quad, so the rest of the file meets only 3 or 4.
int corners_of(const tarn_gfx_mesh_face &f) { return f.corners == 3 ? 3 : 4; }

// The words of a record that hold node numbers in their high halves: the corners' (x, y), (z,
// node) pairs put the node in words 1, 3, 5, 7; the normals put the lighting node in 9, 11, 13, 15;
// word 28 holds the face node in its low half.
bool nodes_inside(const tarn_mesh_rec &r, int corners, int32_t nodes) {
    for (int c = 0; c < corners; c++) {
        int32_t node = hi16(r.w[2 * c + 1]), light = hi16(r.w[8 + 2 * c + 1]);
        if (node < 0 || node >= nodes || light < 0 || light >= nodes) return false;
    }
    int32_t face = lo16(r.w[28]);
    return face >= 0 && face < nodes;
}

// Turns a mesh's own node numbers into pool numbers: with first = 10, node 2 becomes 12. The
// coordinates and the palette row in the other halves stay as they are. It adds in place, so it
// must run exactly once per record, on the pool's copy.
void offset_nodes(tarn_mesh_rec &r, int32_t first) {
    for (int c = 0; c < 4; c++) {
        uint32_t &p = r.w[2 * c + 1], &n = r.w[8 + 2 * c + 1];
        p = pack16(lo16(p), hi16(p) + first);
        n = pack16(lo16(n), hi16(n) + first);
    }
    r.w[28] = pack16(lo16(r.w[28]) + first, hi16(r.w[28]));
}

// The pending upload is one half-open range, empty when first >= end. Marking faces 5 and then 9
// gives [5, 10), so the untouched records between them are sent as well.
void grow_changed(tarn_mesh_pool *p, int32_t face) {
    if (p->changed_first >= p->changed_end) {
        p->changed_first = face;
        p->changed_end = face + 1;
        return;
    }
    if (face < p->changed_first) p->changed_first = face;
    if (face + 1 > p->changed_end) p->changed_end = face + 1;
}

// Places faces [first, end) through the GPU frame; the records whose place changed are marked.
void place_faces(tarn_gfx *g, int32_t first, int32_t end) {
    tarn_mesh_pool *p = g->meshes;
    for (int32_t i = first; i < end; i++) {
        tarn_gpu_face &info = p->infos[i];
        tarn_mesh_rec &r = p->recs[i];
        if (!g->gpu) {
            info.unplaced = 1;
            continue;
        }
        uint16_t place[4], pal[4];
        tarn_gpu_tex *tex = info.texture > 0 ? tarn_gpu_frame_tex(g->gpu, info.texture) : nullptr;
        info.unplaced = tarn_gpu_frame_mesh_place(g->gpu, tex, &info, place, pal) ? 0 : 1;
        uint32_t w[4] = {pack16(place[0], place[1]), pack16(place[2], place[3]), pack16(pal[0], pal[1]),
                         pack16(pal[2], 1)};
        // Only a record whose four place words differ is marked, so placing the whole pool again
        // costs no upload for faces that stayed where they were.
        if (memcmp(w, &r.w[24], sizeof w) != 0) {
            memcpy(&r.w[24], w, sizeof w);
            grow_changed(p, i);
        }
    }
}

// The classes of the texels under each placed face whose texture's summary changed.
void summarise_faces(tarn_gfx *g) {
    tarn_mesh_pool *p = g->meshes;
    int32_t gen = tarn_gpu_frame_texel_gen(g->gpu);
    // Generations are stored plus one, which leaves 0 free to mean that the faces must be looked
    // at again. A generation of -1 means that no summaries are kept, and the faces' classes are
    // left alone.
    if (gen == -1 || p->summary_gen == gen + 1) return;
    p->summary_gen = gen + 1;
    for (int32_t i = 0; i < p->face_count; i++) {
        tarn_gpu_face &info = p->infos[i];
        if (info.unplaced) continue;
        const tarn_gpu_tex *tex = info.texture > 0 ? tarn_gpu_frame_tex(g->gpu, info.texture) : nullptr;
        // The same offset per face: a new face holds 0 and so never matches. An untextured face
        // always wants 1 and is therefore classed once, until its summary is reset.
        int32_t want = tex ? (int32_t)tex->texels.gen + 1 : 1;
        if (info.summary_gen == want) continue;
        const tarn_mesh_rec &r = p->recs[i];
        int n = info.corners == 4 ? 4 : 3;
        // The texel test takes a box, so the corners' texture coordinates are reduced to their
        // smallest and largest values. Corners with u of 8, 24 and 24 give u0 = 8 and u1 = 24; a
        // triangle's fourth word is left out.
        int32_t u0 = lo16(r.w[20]), u1 = u0, v0 = hi16(r.w[20]), v1 = v0;
        for (int c = 1; c < n; c++) {
            int32_t u = lo16(r.w[20 + c]), v = hi16(r.w[20 + c]);
            u0 = u < u0 ? u : u0;
            u1 = u > u1 ? u : u1;
            v0 = v < v0 ? v : v0;
            v1 = v > v1 ? v : v1;
        }
        info.classes = tex ? tarn_texels_of(&tex->texels, tex->kind, tex->width, tex->height, tex->rows,
                                            hi16(r.w[28]), u0, v0, u1, v1)
                           : (uint8_t)TARN_TEXELS_ALL;
        info.summary_gen = want;
    }
}

bool listing_refused(const tarn_gfx *g) { return g->screen_layer || g->into_flat; }

}  // namespace

int mesh_entry(uint32_t entry) { return (entry & MESH_ENTRY) != 0; }

// The pointer leads into the pool's array, which tarn_gfx_mesh_create may move when it grows, so
// it must not be kept across a mesh creation.
const tarn_gpu_face *mesh_face(const tarn_gfx *g, uint32_t entry) {
    uint32_t i = entry & ~MESH_ENTRY;
    if (!g->meshes || i >= (uint32_t)g->meshes->face_count) return nullptr;
    return &g->meshes->infos[i];
}

// Must run before the frame's tarn_gfx_mesh_frame and tarn_gfx_mesh_faces calls, since they raise
// the two flags that mesh_end reads.
void mesh_begin(tarn_gfx *g) {
    if (!g->meshes) return;
    g->meshes->listed = 0;
    g->meshes->float_transform = 0;
}

// Epochs are drawn from one process-wide counter, so that a renderer made where another one was
// never shows an epoch that the other's meshes were made under.
uint32_t next_epoch() {
    static std::atomic<uint32_t> epochs{0};
    return ++epochs;
}

// Forgets every mesh but keeps the arrays and their capacity. Mesh numbers start again at 1
// afterwards, so the new epoch is what tells an old number from a new one.
void mesh_drop(tarn_gfx *g) {
    g->mesh_epoch = next_epoch();
    if (g->vk) tarn_vk_mesh_records(g->vk, nullptr, 0, 0, 0);
    tarn_mesh_pool *p = g->meshes;
    if (p) {
        p->face_count = p->mesh_count = p->node_count = 0;
        p->changed_first = p->changed_end = 0;
        p->listed = 0;
    }
    // The faces leave the sort list; the polygons keep their order and keys.
    uint32_t m = 0;
    // Compacts both arrays in place; m never passes k, so nothing unread is overwritten. Entries
    // polygon, face, polygon become the two polygons with their own keys. A face entry left behind
    // would name a record that the pool no longer counts.
    for (uint32_t k = 0; k < g->sort_count; k++) {
        if (mesh_entry(g->entries[k])) continue;
        g->keys[m] = g->keys[k];
        g->entries[m++] = g->entries[k];
    }
    g->sort_count = m;
}

void mesh_free(tarn_gfx *g) {
    if (!g->meshes) return;
    tarn_free(g->meshes->recs);
    tarn_free(g->meshes->infos);
    tarn_free(g->meshes);
    g->meshes = nullptr;
}

// Runs once the frame's faces are listed. Places come first, because summaries skip unplaced faces
// and placing may widen the range to upload. A frame that lists no mesh face returns early and
// leaves that range pending for a later one.
void mesh_end(tarn_gfx *g) {
    tarn_mesh_pool *p = g->meshes;
    if (!p || !p->listed || !g->gpu) return;
    int32_t tg = tarn_gpu_frame_tex_gen(g->gpu);
    // A changed atlas epoch means that any stored place may be stale, so the whole pool is placed
    // again and its summaries are checked afresh.
    if (tg != p->tex_gen_seen) {
        p->tex_gen_seen = tg;
        p->summary_gen = 0;
        place_faces(g, 0, p->face_count);
    }
    summarise_faces(g);
    if (p->changed_first < p->changed_end) {
        int32_t n = p->changed_end - p->changed_first;
        if (g->gl) tarn_gl_mesh_records(g->gl, p->recs, p->changed_first, n, p->face_count);
        if (g->vk) tarn_vk_mesh_records(g->vk, p->recs, p->changed_first, n, p->face_count);
        p->changed_first = p->changed_end = 0;
    }
    // One listed look of another kind than 1 decides for the whole frame, as the flag is shared by
    // all meshes.
    int original = p->float_transform ? 0 : 1;
    if (g->gl)
        tarn_gl_mesh_frame(g->gl, &p->node_rows[0][0], &p->light_rows[0][0], &p->mesh_rows[0][0], &p->mesh_floats[0][0],
                           original);
    if (g->vk)
        tarn_vk_mesh_frame(g->vk, &p->node_rows[0][0], &p->light_rows[0][0], &p->mesh_rows[0][0], &p->mesh_floats[0][0],
                           original);
}

void mesh_hand_over(tarn_gfx *g, const uint32_t *faces, int32_t n) {
    if (n <= 0 || !g->gpu || !g->meshes) return;
    tarn_gpu_frame_mesh_faces(g->gpu, g->meshes->infos, g->meshes->face_count, faces, n);
    g->mesh_drawn += (uint32_t)n;
}

int tarn_gfx_mesh_capable(const tarn_gfx *g) {
    if (!g) return 0;
    if (g->gl) return tarn_gl_mesh_capable(g->gl) & 1;
    if (g->vk) return tarn_vk_mesh_capable(g->vk) ? 1 : 0;
    return 0;
}

// Returns the mesh's number, counted from 1, or 0 when it is refused. The faces are checked before
// the pool is touched, and the counts rise only after the last step that can fail, so a refusal
// leaves the existing meshes as they were.
int32_t tarn_gfx_mesh_create(tarn_gfx *g, const tarn_mesh_rec *recs, const tarn_gfx_mesh_face *faces, int32_t count,
                             int32_t nodes) {
    if (!g || !recs || !faces || count < 1 || nodes < 1 || !tarn_gfx_mesh_capable(g)) return 0;
    for (int32_t i = 0; i < count; i++) {
        if (nodes_inside(recs[i], corners_of(faces[i]), nodes)) continue;
        if (!g->mesh_bad_logged) {
            g->mesh_bad_logged = 1;
            tarn_log_at(TARN_LOG_WARN, "gfx: a mesh whose face %d names a node outside its %d nodes is refused\n", i,
                        nodes);
        }
        return 0;
    }
    if (!g->meshes) {
        g->meshes = (tarn_mesh_pool *)tarn_calloc(1, sizeof(tarn_mesh_pool));
        if (!g->meshes) return 0;
    }
    tarn_mesh_pool *p = g->meshes;
    // With an empty pool no face has an older place, so the present epoch counts as seen. With
    // faces in it the old value must stay, or mesh_end would miss that their places went stale.
    if (p->face_count == 0) p->tex_gen_seen = tarn_gpu_frame_tex_gen(g->gpu);
    if (p->mesh_count >= TARN_MESHES_MAX || nodes > TARN_MESH_NODES_MAX - p->node_count) return 0;
    int64_t need = (int64_t)p->face_count + count;
    if (need > p->face_cap) {
        // Capacity doubles from 4096, in 64 bits so that it cannot overflow: a need of 10000 gives
        // 16384.
        int64_t cap = p->face_cap ? p->face_cap : 4096;
        while (cap < need) cap *= 2;
        if (cap > INT32_MAX / 2) return 0;
        tarn_mesh_rec *r = (tarn_mesh_rec *)tarn_realloc(p->recs, (size_t)cap * sizeof(tarn_mesh_rec));
        if (!r) return 0;
        // Stored at once, because the old block may already be gone. If the second growth fails,
        // face_cap still gives the old size, which both arrays can hold.
        p->recs = r;
        tarn_gpu_face *f = (tarn_gpu_face *)tarn_realloc(p->infos, (size_t)cap * sizeof(tarn_gpu_face));
        if (!f) return 0;
        p->infos = f;
        p->face_cap = (int32_t)cap;
    }
    int32_t first = p->face_count;
    // The mesh's table row holds its first face, face count, first node and node count; the later
    // per-mesh calls find their ranges through it.
    int32_t *t = p->table[p->mesh_count];
    t[0] = first;
    t[1] = count;
    t[2] = p->node_count;
    t[3] = nodes;
    for (int32_t i = 0; i < count; i++) {
        tarn_mesh_rec &r = p->recs[first + i];
        r = recs[i];
        tarn_gpu_face &info = p->infos[first + i];
        memset(&info, 0, sizeof info);
        info.texture = faces[i].texture;
        info.blend = faces[i].blend;
        info.corners = (uint8_t)corners_of(faces[i]);
        info.own_depth = faces[i].own_depth;
        offset_nodes(r, p->node_count);
        r.w[29] = (r.w[29] & 0xff00u) | info.corners;
        r.w[30] = r.w[31] = 0;
        // All-ones place words make the comparison in place_faces find a difference, so the new
        // record is marked for upload whatever the caller had left in them.
        r.w[24] = r.w[25] = 0xffffffffu;
    }
    p->face_count += count;
    p->node_count += nodes;
    p->summary_gen = 0;
    place_faces(g, first, first + count);
    return ++p->mesh_count;
}

// The node array must hold as many entries as the mesh was created with, since the count comes
// from the table and not from the caller.
void tarn_gfx_mesh_frame(tarn_gfx *g, int32_t mesh, const tarn_mesh_look *look, const tarn_gfx_mesh_node *nodes) {
    if (!g || !g->meshes || !look || !nodes || mesh < 1 || mesh > g->meshes->mesh_count) return;
    tarn_mesh_pool *p = g->meshes;
    const int32_t *t = p->table[mesh - 1];
    for (int32_t k = 0; k < t[3]; k++) {
        const tarn_gfx_mesh_node &n = nodes[k];
        // Each node takes three rows: for a mesh whose first node is 10, its node 2 fills rows 36
        // to 38. The fourth column of the light rows carries ir0, the hidden flag and the mesh's
        // index from 0.
        int32_t row = (t[2] + k) * 3;
        for (int r = 0; r < 3; r++) {
            memcpy(p->node_rows[row + r], &n.matrix[r * 4], 16);
            uint32_t *l = p->light_rows[row + r];
            for (int c = 0; c < 3; c++) l[c] = (uint32_t)(int32_t)n.light[r * 3 + c];
            l[3] = r == 0 ? (uint32_t)n.ir0 : (r == 1 ? n.hidden : (uint32_t)(mesh - 1));
        }
    }
    int32_t base = (mesh - 1) * 4;
    for (int r = 0; r < 3; r++) {
        uint32_t *m = p->mesh_rows[base + r];
        for (int c = 0; c < 3; c++) m[c] = (uint32_t)(int32_t)look->light_colour[r * 3 + c];
        m[3] = look->back[r];
    }
    uint32_t *last = p->mesh_rows[base + 3];
    last[0] = (uint32_t)look->kind;
    last[1] = (uint32_t)look->h;
    last[2] = look->lit;
    last[3] = (uint32_t)look->light_model;
    if (look->kind != 1) p->float_transform = 1;
    float *f = p->mesh_floats[(mesh - 1) * 2];
    f[0] = g->scale_x;
    f[1] = g->scale_y;
    f[2] = (float)g->view_top;
    f[3] = (float)look->x_shift;
    f[4] = look->near_plane;
    // Three components share one float. For values of 0 to 255 the sum stays below 2^24, so it is
    // exact: (16, 32, 48) gives 3153936.
    f[5] = (float)(look->colour[0] + look->colour[1] * 256 + look->colour[2] * 65536);
    f[6] = f[7] = 0;
}

void tarn_gfx_mesh_rows(tarn_gfx *g, int32_t mesh, const uint16_t *rows) {
    if (!g || !g->meshes || !rows || mesh < 1 || mesh > g->meshes->mesh_count) return;
    tarn_mesh_pool *p = g->meshes;
    const int32_t *t = p->table[mesh - 1];
    for (int32_t k = 0; k < t[1]; k++) {
        int32_t i = t[0] + k;
        uint32_t &w = p->recs[i].w[28];
        if ((uint16_t)(w >> 16) == rows[k]) continue;
        w = (w & 0xffff) | (uint32_t)rows[k] << 16;
        // The palette row decides which texels a face shows, so its classes must be made again.
        // Both marks are needed: the pool's lets summarise_faces start, the face's keeps it from
        // being skipped.
        p->infos[i].summary_gen = 0;
        p->summary_gen = 0;
        grow_changed(p, i);
    }
}

void tarn_gfx_mesh_faces(tarn_gfx *g, int32_t mesh, const uint32_t *faces, const float *depths, const uint8_t *own,
                         int32_t count) {
    if (!g || !g->meshes || !faces || !depths || count <= 0 || mesh < 1 || mesh > g->meshes->mesh_count) return;
    if (listing_refused(g)) return;
    // Room for the full count is made before the loop, which then writes without further checks;
    // if there is none, no face is listed.
    if (!sort_room(g, g->sort_count + (uint32_t)count)) return;
    tarn_mesh_pool *p = g->meshes;
    const int32_t *t = p->table[mesh - 1];
    bool any = false;
    for (int32_t k = 0; k < count; k++) {
        // Face numbers count from the mesh's own first face, and one outside the mesh is passed
        // over. With a first face of 100, face 7 becomes entry 0x8000006B.
        if (faces[k] >= (uint32_t)t[1]) continue;
        uint32_t i = (uint32_t)t[0] + faces[k];
        // The flag is kept in the pool, so a call without the array leaves each face with its last
        // value.
        if (own) p->infos[i].own_depth = own[k] != 0;
        g->keys[g->sort_count] = depth_key((double)depths[k]);
        g->entries[g->sort_count] = i | MESH_ENTRY;
        g->sort_count++;
        any = true;
    }
    if (any) p->listed = 1;
}

void tarn_gfx_mesh_reset(tarn_gfx *g) {
    if (g) mesh_drop(g);
}

uint32_t tarn_gfx_mesh_drawn(const tarn_gfx *g) { return g ? g->mesh_drawn : 0; }
