// The disc mesh reader, the rest transforms and the face walk. Every size the loader computes
// from the file's counts is computed in 64 bits and every block is checked against the data
// before anything in it is read or copied; the walk then trusts those checked offsets.
#include "model/mesh.h"

#include <cmath>
#include <cstring>

#include "format/bytes.h"
#include "util/core.h"

// Both loaders, whether they succeed or fail, and a free of a non-null mesh raise this count, so a
// value saved earlier differs after either.
uint32_t tarn_mesh_generation = 0;

namespace {

// One face slot's record layout. Offsets are bytes within the record; -1 means absent.
struct slot_desc {
    // `size` is the record's stride in bytes and is needed even for kinds that are not drawn. Zero
    // `corners` marks such a kind: the loader steps over its records, and no walk order lists it.
    uint8_t size, corners;
    int8_t vert, uv, tex, normal2;
    // These two choose how the bytes from offset 4 are read: `colour` means r, g, b; `flat` means
    // one 16-bit normal number shared by the corners; neither means one normal number per corner.
    uint8_t colour, flat;
    int8_t extra;
};

// Indexed by slot number, so slot id 156 is entry (156 - 140) / 2 = 8: 24 bytes, three corners,
// UVs at 16, texture word at 22 and second normals at 10. A wrong size here would shift the offset
// of every later block in the file.
constexpr slot_desc slot_desc_tbl[TARN_MESH_SLOTS] = {
    {8, 3, 1, -1, -1, -1, 0, 1, -1},  {8, 4, 0, -1, -1, -1, 0, 1, -1},  {16, 3, 1, 8, 14, -1, 0, 1, -1},
    {16, 4, 0, 6, 14, -1, 0, 1, -1},  {20, 3, 1, 12, 18, -1, 0, 0, -1}, {24, 4, 0, 12, 20, -1, 0, 0, -1},
    {12, 3, 1, -1, -1, -1, 0, 0, -1}, {12, 4, 0, -1, -1, -1, 0, 0, -1}, {24, 3, 1, 16, 22, 10, 0, 0, -1},
    {32, 4, 0, 20, 28, 12, 0, 0, -1}, {16, 3, 1, 8, 14, -1, 1, 0, -1},  {20, 4, 0, 8, 16, -1, 1, 0, -1},
    {20, 3, 1, 12, 18, -1, 0, 0, -1}, {24, 4, 0, 12, 20, -1, 0, 0, -1}, {16, 0, -1, -1, -1, -1, 0, 0, -1},
    {20, 0, -1, -1, -1, -1, 0, 0, -1}, {8, 3, 1, -1, -1, -1, 1, 0, -1}, {8, 4, 0, -1, -1, -1, 1, 0, -1},
    {8, 0, -1, -1, -1, -1, 0, 0, -1},  {8, 0, -1, -1, -1, -1, 0, 0, -1},  {12, 0, -1, -1, -1, -1, 0, 0, -1},
    {16, 4, 0, -1, -1, -1, 0, 0, 12},  {8, 3, 1, -1, -1, -1, 1, 0, 7},   {8, 4, 0, -1, -1, -1, 1, 0, 7},
};

// Walk orders by slot id (140 + 2 x slot).
constexpr int16_t stage_slots[18] = {148, 150, 152, 154, 156, 158, 160, 162, 164,
                                     166, 140, 142, 172, 174, 144, 146, 184, 186};
// Besides the different order, this list has one slot the stage list lacks: 182, the four-corner
// kind with an extra byte at offset 12.
constexpr int16_t char_slots[19] = {148, 150, 156, 158, 152, 154, 164, 166, 160, 162,
                                    140, 142, 172, 174, 144, 146, 182, 184, 186};

// Bytes in an object's fixed header; its vertices start right after it.
constexpr int HEAD = 240;

// Subtracting instead of adding keeps a huge length from wrapping round. With at = 100, length = 8
// and size = 104 only 4 bytes remain, so the answer is false; `at` equal to `size` passes only for
// length 0.
bool fits(uint64_t at, uint64_t length, uint64_t size) { return at <= size && length <= size - at; }

int16_t rd_s16(const uint8_t *p) { return (int16_t)rd_u16le(p); }
int32_t rd_s32(const uint8_t *p) { return (int32_t)rd_u32le(p); }

bool valid_node(const tarn_mesh *m, int n) { return n >= 0 && n < m->node_count; }

// A zero `data` offset means the node's block was not read. Real blocks start after the count and
// node table, at byte 20 or later, so zero cannot be a real offset.
bool is_object(const tarn_mesh *m, int n) { return valid_node(m, n) && m->nodes[n].kind == 1 && m->nodes[n].data; }

// Sizes and checks an object's blocks and fills its record; false when a block leaves the data.
bool read_object(tarn_mesh *m, int n, uint64_t at) {
    const uint8_t *d = m->data;
    if (!fits(at, HEAD, m->size)) return false;
    tarn_mesh_object &o = m->objects[n];
    // The counts are widened to 64 bits before they are added or multiplied, so two large 32-bit
    // group counts cannot wrap to a small sum.
    uint64_t v = rd_u32le(d + at + 116), groups = uint64_t(rd_u32le(d + at + 124)) + rd_u32le(d + at + 128);
    uint64_t x = rd_u32le(d + at + 132), imports = rd_u32le(d + at + 136);
    uint64_t p = at + HEAD;
    if (!fits(p, 8 * v, m->size)) return false;
    o.vertex_offset = uint32_t(p);
    o.vertex_count = uint32_t(v);
    p += 8 * v;
    // Groups vary in length, so the end of the section is found only by stepping through them: an
    // 8-byte head whose second word is k, then k records of 8 bytes. build_shades repeats this
    // walk without checks and relies on this one.
    for (uint64_t g = 0; g < groups; g++) {
        if (!fits(p, 8, m->size)) return false;
        uint64_t k = rd_u32le(d + p + 4);
        p += 8;
        if (!fits(p, 8 * k, m->size)) return false;
        p += 8 * k;
    }
    // The order of the two tests matters: the first proves that p + 4 * x lies within the data
    // before the second uses it as a start.
    if (!fits(p, 4 * x, m->size) || !fits(p + 4 * x, 4 * imports, m->size)) return false;
    // The mesh owns both arrays. If a later block fails, they stay attached to the object and
    // tarn_mesh_free releases them. If an allocation fails, the count stays 0 and the load goes on
    // without those entries.
    o.exports = x ? (uint32_t *)tarn_alloc(4 * x) : nullptr;
    o.imports = imports ? (uint32_t *)tarn_alloc(4 * imports) : nullptr;
    if (o.exports) {
        o.export_count = uint32_t(x);
        for (uint64_t i = 0; i < x; i++) o.exports[i] = rd_u32le(d + p + 4 * i);
    }
    p += 4 * x;
    if (o.imports) {
        o.import_count = uint32_t(imports);
        for (uint64_t i = 0; i < imports; i++) o.imports[i] = rd_u32le(d + p + 4 * i);
    }
    // The step uses the file's count, not the stored one, so the slots are still found when the
    // array could not be allocated.
    p += 4 * imports;
    for (int s = 0; s < TARN_MESH_SLOTS; s++) {
        int32_t count = rd_s16(d + at + 140 + 2 * s);
        tarn_mesh_slot &slot = o.slots[s];
        // The slots' records lie back to back in slot order, so each start is the running end of
        // those before it. Ten faces in slot 0 take 10 x 8 = 80 bytes, and slot 1 starts 80 bytes
        // further on.
        slot.offset = uint32_t(p);
        slot.count = count;
        slot.size = slot_desc_tbl[s].size;
        // A negative count holds no faces and takes no room.
        if (count <= 0) continue;
        uint64_t bytes = uint64_t(count) * slot.size;
        if (!fits(p, bytes, m->size)) return false;
        p += bytes;
    }
    o.end = uint32_t(p);
    m->nodes[n].part_size = uint32_t(p - at);
    return true;
}

// Reads node n's block at `at`; the offset after its transform goes to *next.
bool read_node(tarn_mesh *m, int n, uint64_t at, uint64_t *next) {
    const uint8_t *d = m->data;
    if (!fits(at, 4, m->size)) return false;
    tarn_mesh_node &node = m->nodes[n];
    uint32_t kind = rd_u32le(d + at);
    uint64_t part = 0;
    // The kind decides how many bytes lie between the block's start and its 40-byte transform. An
    // unknown kind fails the load, since without that length neither the transform nor the next
    // block can be found.
    switch (kind) {
    case 0: part = 4; break;
    case 1:
        if (!read_object(m, n, at)) return false;
        part = m->nodes[n].part_size;
        break;
    case 2: {
        if (!fits(at, 48, m->size)) return false;
        part = 8;
        // The stored target is relative to this node: node 5 with a stored -2 draws node 3. The
        // check is only against the array size, so users of `instance` still test it with
        // is_object.
        int64_t target = int64_t(n) + rd_s32(d + at + 4);
        node.instance = target >= 0 && target < TARN_MESH_NODES ? int32_t(target) : -1;
        break;
    }
    case 3:
        if (!fits(at, 12, m->size)) return false;
        // Twelve bytes of head, then 8 bytes per point; tarn_mesh_points reads them later on the
        // strength of the check below.
        part = 12 + 8 * uint64_t(rd_u32le(d + at + 8));
        break;
    case 4:
        // Triangle and quad counts are unsigned, as the shadow drawing reads them.
        if (!fits(at, 76, m->size)) return false;
        part = 76 + 8 * (uint64_t(rd_u32le(d + at + 16)) + rd_u16le(d + at + 20) + rd_u16le(d + at + 22));
        break;
    default: return false;
    }
    if (!fits(at, part + 40, m->size)) return false;
    // The node's kind and offsets are filled in only after the whole block and its transform are
    // known to fit. A non-zero `data` also tells the loader's walk that this node is done.
    node.kind = int32_t(kind);
    node.data = uint32_t(at);
    node.part_size = uint32_t(part);
    uint64_t t = at + part;
    node.transform = uint32_t(t);
    // Within the transform, the three 16-bit angles start at byte 0, the 32-bit scales at byte 8
    // and the 32-bit translations at byte 24.
    for (int i = 0; i < 3; i++) {
        node.rot[i] = rd_s16(d + t + 2 * i);
        node.scale[i] = rd_s32(d + t + 8 + 4 * i);
        node.trans[i] = rd_s32(d + t + 24 + 4 * i);
    }
    if (kind == 1) m->object_count++;
    *next = t + 40;
    return true;
}

// Grows the array by doubling from 4096 entries. The old pointer is replaced only after the growth
// succeeds, so a failure keeps the entries gathered so far.
bool push_shade(tarn_mesh *m, const tarn_mesh_shade &s) {
    if (m->shade_count == m->shade_capacity) {
        int32_t cap = m->shade_capacity ? m->shade_capacity * 2 : 4096;
        void *grown = tarn_realloc(m->shades, sizeof(tarn_mesh_shade) * size_t(cap));
        if (!grown) return false;
        m->shades = (tarn_mesh_shade *)grown;
        m->shade_capacity = cap;
    }
    m->shades[m->shade_count++] = s;
    return true;
}

// Flattens the objects' normals into one array, in node number order and not load order. A
// normal's number is its position in that array, so changing the order or skipping an entry would
// shift the ones after it.
void build_shades(tarn_mesh *m) {
    const uint8_t *d = m->data;
    for (int n = 0; n < m->node_count; n++) {
        if (!is_object(m, n)) continue;
        const tarn_mesh_object &o = m->objects[n];
        uint32_t at = m->nodes[n].data;
        // The first g1 groups use their whole tag as the colour. Later groups keep the power in
        // the top byte: tag 0x10808080 gives colour 0x808080 and sqr 16.
        uint64_t g1 = rd_u32le(d + at + 124), groups = g1 + rd_u32le(d + at + 128);
        uint64_t p = o.vertex_offset + 8ull * o.vertex_count;
        for (uint64_t g = 0; g < groups; g++) {
            uint32_t tag = rd_u32le(d + p), k = rd_u32le(d + p + 4);
            p += 8;
            for (uint32_t i = 0; i < k; i++, p += 8) {
                tarn_mesh_shade s;
                s.x = rd_s16(d + p);
                s.y = rd_s16(d + p + 2);
                s.z = rd_s16(d + p + 4);
                s.colour = g < g1 ? int32_t(tag) : int32_t(tag & 0xffffff);
                s.sqr = g < g1 ? 0 : uint8_t(tag >> 24);
                s.node = int16_t(n);
                // When memory runs out the array just ends early, and lookups past its end get the
                // defaults of the shade functions below.
                if (!push_shade(m, s)) return;
            }
        }
    }
}

// Scales first, then rotates, then translates. Node scales are 4.12, so a stored 2048 with s = 1
// halves the size; `s` affects the size only, not the translation.
tarn_mat4 local_trs(const tarn_mesh_node &n, float tx, float ty, float tz, float s) {
    tarn_mat4 r = mat_rotate_ps1(n.rot[0], n.rot[1], n.rot[2]);
    tarn_mat4 sc = mat_scale(n.scale[0] / 4096.0f * s, n.scale[1] / 4096.0f * s, n.scale[2] / 4096.0f * s);
    return mat_mul(mat_translate(tx, ty, tz), mat_mul(r, sc));
}

// Drops the 12 fraction bits of a 4.12 product, rounding down and not toward zero: 8192 x 2048
// gives 4096, while a product of -1 stays -1.
int32_t shr12(int64_t v) { return int32_t(v >> 12); }

void rest_rotation(const tarn_mesh_node &n, tarn_gte_matrix *out) {
    tarn_svec3 a = {n.rot[0], n.rot[1], n.rot[2]};
    tarn_rot_matrix_gte(&a, out);
}

// The fixed-point step shared by the load and the posing entry points.
void gte_step(const tarn_gte_matrix *parent, const int32_t parent_acc[3], const tarn_gte_matrix &rotation,
              const int32_t local_t[3], const int32_t rest_scale[3], tarn_gte_matrix *out_comp, int32_t out_acc[3],
              tarn_gte_matrix *out_gte) {
    // Works on a copy, so the caller's rotation keeps its own translation.
    tarn_gte_matrix local = rotation;
    for (int i = 0; i < 3; i++) local.t[i] = local_t[i];
    tarn_gte_matrix comp;
    tarn_gte_comp(parent, &local, &comp);
    int32_t acc[3];
    // Scale is carried down the tree apart from the rotation and translation, one 4.12 factor per
    // axis: a parent at 2048 and a node at 2048 give 1024.
    for (int i = 0; i < 3; i++) acc[i] = shr12(int64_t(parent_acc[i]) * rest_scale[i]);
    if (out_comp) *out_comp = comp;
    if (out_acc)
        for (int i = 0; i < 3; i++) out_acc[i] = acc[i];
    // The scale goes only into this output. Children must continue from the unscaled `comp` and
    // from `acc`; starting them from the scaled matrix would count the scale twice.
    if (out_gte) {
        tarn_lvec3 v = {acc[0], acc[1], acc[2]};
        *out_gte = comp;
        tarn_gte_scale(out_gte, &v);
    }
}

tarn_gte_matrix gte_identity() {
    tarn_gte_matrix g = {};
    g.m[0] = g.m[4] = g.m[8] = 4096;
    return g;
}

// Turns a float into 4.12, so 0.375 becomes 1536. Out-of-range values are clamped before the cast,
// which would otherwise be undefined.
int32_t scale_fixed(float scale) {
    double s = std::nearbyint(double(scale) * 4096.0);
    // Only NaN differs from itself; it becomes 0.
    if (!(s == s)) return 0;
    if (s > 2147483647.0) return INT32_MAX;
    if (s < -2147483648.0) return INT32_MIN;
    return int32_t(s);
}

// Builds each node's rest pose twice, as float matrices and as fixed-point ones, following the
// load order so that a parent is normally finished before its children. The fixed-point results
// are kept because tarn_mesh_gte_hinge_x starts from them.
void compute_world(tarn_mesh *m) {
    uint8_t done[TARN_MESH_NODES] = {};
    for (int i = 0; i < m->order_count; i++) {
        int n = m->order[i];
        tarn_mesh_node &node = m->nodes[n];
        int parent = node.parent;
        bool root = !valid_node(m, parent);
        bool child = !root && done[parent];
        if (root) node.world = build_root_s5(&node, m->scale);
        else {
            tarn_mat4 local = local_trs(node, float(node.trans[0]), float(node.trans[1]), float(node.trans[2]), 1.0f);
            node.world = child ? mat_mul(m->nodes[parent].world, local) : local;
        }
        tarn_gte_matrix rot;
        rest_rotation(node, &rot);
        tarn_gte_matrix parent_comp = gte_identity();
        int32_t parent_acc[3] = {4096, 4096, 4096}, local_t[3] = {0, 0, 0};
        if (root) {
            int32_t s = scale_fixed(m->scale);
            for (int k = 0; k < 3; k++) {
                // 1536 / 4096 is 0.375, the factor build_root_s5 uses for root positions whatever
                // the mesh scale: 1000 becomes 375. The root's position goes in as the parent's
                // translation, so `local_t` stays zero.
                parent_comp.t[k] = int32_t(int64_t(node.trans[k]) * 1536 / 4096);
                parent_acc[k] = s;
            }
        } else {
            // A node whose parent comes later in the load order hangs from the identity.
            if (child) {
                parent_comp = m->gte_comp[parent];
                for (int k = 0; k < 3; k++) parent_acc[k] = m->gte_scale[parent][k];
            }
            // The parent's matrix carries no scale, so the offset is scaled here. Under a parent
            // at 1536, an offset of 100 becomes 153600 >> 12 = 37.
            for (int k = 0; k < 3; k++) local_t[k] = shr12(int64_t(node.trans[k]) * parent_acc[k]);
        }
        gte_step(&parent_comp, parent_acc, rot, local_t, node.scale, &m->gte_comp[n], m->gte_scale[n], &m->gte[n]);
        done[n] = 1;
    }
}

// Links vertices shared between objects. An export word holds an id in its high half and a vertex
// in its low half; an import word holds a corner number in its high half and the wanted id in its
// low half. The result has 256 entries per node, indexed by corner number.
void build_imports(tarn_mesh *m) {
    tarn_mesh_import *scratch = (tarn_mesh_import *)tarn_alloc(sizeof(tarn_mesh_import) * 65536);
    m->imports = (tarn_mesh_import *)tarn_alloc(sizeof(tarn_mesh_import) * 256 * size_t(m->node_count));
    // Without the table the mesh still loads, but resolve then refuses borrowed corners and their
    // faces are not drawn.
    if (!scratch || !m->imports) {
        tarn_free(scratch);
        tarn_free(m->imports);
        m->imports = nullptr;
        return;
    }
    // Filling with 0xff makes node and vertex -1, which resolve rejects, so an id that no object
    // exports gives no corner.
    memset(scratch, 0xff, sizeof(tarn_mesh_import) * 65536);
    memset(m->imports, 0xff, sizeof(tarn_mesh_import) * 256 * size_t(m->node_count));
    for (int i = 0; i < m->order_count; i++) {
        int n = m->order[i];
        if (m->nodes[n].kind != 1) continue;
        const tarn_mesh_object &o = m->objects[n];
        // Exports are gathered from the whole mesh before any import is looked up, because an
        // object may borrow from one that loads later. If two objects export the same id, the
        // later one in load order wins.
        for (uint32_t e = 0; e < o.export_count; e++) scratch[o.exports[e] >> 16] = {n, int32_t(o.exports[e] & 0xffff)};
    }
    for (int i = 0; i < m->order_count; i++) {
        int n = m->order[i];
        if (m->nodes[n].kind != 1) continue;
        const tarn_mesh_object &o = m->objects[n];
        for (uint32_t e = 0; e < o.import_count; e++) {
            uint32_t w = o.imports[e];
            // A larger word has a corner number above 255 and would land in another node's
            // entries. For example 0x00400012 fills corner 64 with export 0x12.
            if (w >= 0x1000000) continue;
            m->imports[(n << 8) | (w >> 16)] = scratch[w & 0xffff];
        }
    }
    tarn_free(scratch);
}

// The caller must pass a face number below the slot's count; the record was checked at load and is
// read without further tests.
void read_face(const tarn_mesh *m, const tarn_mesh_object &o, int s, int i, tarn_raw_face *f) {
    const slot_desc &sd = slot_desc_tbl[s];
    const uint8_t *p = m->data + o.slots[s].offset + size_t(i) * sd.size;
    memset(f, 0, sizeof *f);
    int c = sd.corners < 4 ? sd.corners : 4;  // the table's slots have 3 or 4 corners
    for (int k = 0; k < c; k++) f->vert[k] = p[sd.vert + k];
    // Four-corner faces keep their UVs and normals in the reverse of their vertex order.
    auto corner = [c](int k) { return c == 4 ? 3 - k : k; };
    if (sd.uv >= 0) {
        f->textured = 1;
        for (int k = 0; k < c; k++) {
            // In a four-corner face the first stored UV pair belongs to corner 3 and the last to
            // corner 0; triangles keep their order.
            f->uv[corner(k)][0] = p[sd.uv + 2 * k];
            f->uv[corner(k)][1] = p[sd.uv + 2 * k + 1];
        }
        f->tex_word = rd_u16le(p + sd.tex);
    }
    if (sd.colour) {
        f->coloured = 1;
        f->r = p[4];
        f->g = p[5];
        f->b = p[6];
    } else if (sd.flat) {
        // A flat record stores a single normal number, copied to each corner so that users need no
        // special case.
        for (int k = 0; k < c; k++) f->normal[k] = rd_u16le(p + 4);
    } else {
        for (int k = 0; k < c; k++) f->normal[corner(k)] = rd_u16le(p + 4 + 2 * k);
    }
    if (sd.normal2 >= 0) {
        f->has_normal2 = 1;
        for (int k = 0; k < c; k++) f->normal2[corner(k)] = rd_u16le(p + sd.normal2 + 2 * k);
    }
    if (sd.extra >= 0) f->extra = p[sd.extra];
}

// A resolved corner: the node it belongs to for posing, the object it is read from, its vertex.
bool resolve(const tarn_mesh *m, int object, int n, int *obj_out, int *vertex_out) {
    const tarn_mesh_object &o = m->objects[object];
    // Numbers below the object's own vertex count are its own; the rest are borrowed. With 40
    // vertices, 12 is its own vertex and 45 is looked up as import entry 45.
    if (uint32_t(n) < o.vertex_count) {
        *obj_out = object;
        *vertex_out = n;
        return true;
    }
    if (n >= 256 || !m->imports) return false;
    tarn_mesh_import e = m->imports[(object << 8) | n];
    // The vertex number comes from another object's export list, so it is checked against that
    // object's count before anything reads it.
    if (!is_object(m, e.node) || e.vertex < 0 || uint32_t(e.vertex) >= m->objects[e.node].vertex_count) return false;
    *obj_out = e.node;
    *vertex_out = e.vertex;
    return true;
}

// What stays the same during one walk, plus the running face count. `matrices` and `fn` may be
// null: corners then keep their local positions, or faces are only counted.
struct walk {
    const tarn_mesh *m;
    const tarn_mat4 *matrices;
    const tarn_mesh_tex *tex;
    tarn_mesh_face_fn fn;
    void *user;
    int count;
};

void hand(walk &w, const tarn_mesh_face &f) {
    if (w.fn) w.fn(&f, w.user);
    w.count++;
}

void set_world(walk &w, tarn_mesh_face &f, int k) {
    if (w.matrices) {
        // Each corner uses the matrix of its own node, so a borrowed corner moves with the object
        // that owns it and the joint stays closed. `corner_node` and `local` must be set first.
        tarn_vec3 p = mat_transform_point(w.matrices[f.corner_node[k]], f.local[k][0], f.local[k][1], f.local[k][2]);
        f.world[k][0] = p.x;
        f.world[k][1] = p.y;
        f.world[k][2] = p.z;
    } else {
        for (int a = 0; a < 3; a++) f.world[k][a] = f.local[k][a];
    }
}

// Turns one stored record into one or two faces for the callback. `drawn` owns the geometry and
// `n` places it; they differ for instance nodes.
void walk_face(walk &w, int n, int drawn, int s, int i, bool stage) {
    const tarn_mesh *m = w.m;
    const slot_desc &sd = slot_desc_tbl[s];
    tarn_raw_face raw;
    read_face(m, m->objects[drawn], s, i, &raw);
    tarn_mesh_face f;
    memset(&f, 0, sizeof f);
    f.node = n;
    f.slot_id = 140 + 2 * s;
    f.number = i;
    f.corners = sd.corners;
    f.depth_corner[0] = sd.corners == 4 ? 1 : 0;
    f.depth_corner[1] = sd.corners == 4 ? 3 : 1;
    for (int k = 0; k < sd.corners; k++) {
        int obj, vertex;
        // One corner that cannot be resolved drops the whole face, before anything is handed out
        // or counted.
        if (!resolve(m, drawn, raw.vert[k], &obj, &vertex)) return;
        const tarn_mesh_object &o = m->objects[obj];
        const uint8_t *v = m->data + o.vertex_offset + 8 * size_t(vertex);
        // The object's own corners follow the node being drawn, so an instance appears at its own
        // place; borrowed corners follow the node that exports them.
        f.corner_node[k] = obj == drawn ? n : obj;
        f.local[k][0] = rd_s16(v);
        f.local[k][1] = rd_s16(v + 2);
        f.local[k][2] = rd_s16(v + 4);
        // The vertex's place in the file in units of 8 bytes, so corners reading the same stored
        // vertex get equal keys even through an import. Offset 800 and vertex 3 give 103.
        f.key[k] = (uint32_t(vertex) + o.vertex_offset / 8) & 0x1fffffff;
        set_world(w, f, k);
    }
    f.tex_slot = -1;
    // The extra byte is stored one higher than the blend number, with 0 for none: 3 becomes 2, and
    // 0 becomes -1.
    f.blend = sd.extra >= 0 && raw.extra ? raw.extra - 1 : -1;
    if (raw.coloured) {
        f.colour_mode = 2;
        f.r = raw.r;
        f.g = raw.g;
        f.b = raw.b;
    } else {
        f.colour_mode = 1;
        memcpy(f.normal, raw.normal, sizeof f.normal);
    }
    const tarn_mesh_tex *t = w.tex;
    if (raw.textured) {
        f.textured = 1;
        for (int k = 0; k < 4; k++) {
            f.u[k] = raw.uv[k][0];
            f.v[k] = raw.uv[k][1];
        }
        uint32_t word = raw.tex_word;
        if (stage) {
            // A stage slot past the texture list falls back to slot 0, row 0. The separate count
            // test below is still needed for an empty list.
            bool in = int32_t(word & 31) < t->count;
            f.tex_slot = in ? int32_t(word & 31) : 0;
            f.row = in ? int32_t(word >> 8) : 0;
            // In the stage layout the blend comes from the texture word and replaces the one from
            // the extra byte. Word 0x0342 gives slot 2, row 3 and (0x0342 >> 5) & 7 = 2, so blend
            // 1.
            f.blend = int32_t((word >> 5) & 7) - 1;
            if (f.tex_slot < t->count) {
                f.tex_id = t->ids ? t->ids[f.tex_slot] : 0;
                if (t->place)
                    for (int k = 0; k < 4; k++) {
                        f.u[k] -= t->place[f.tex_slot][0];
                        f.v[k] -= t->place[f.tex_slot][1];
                    }
            }
        } else {
            // Character faces use the same word differently: the row has five bits and no blend is
            // read. `t` may be null here, as when tarn_mesh_char_materials walks the mesh; the
            // slot is still filled in and the texture id stays 0.
            f.tex_slot = int32_t(word & 31);
            f.row = int32_t((word >> 8) & 31);
            if (t) {
                if (f.tex_slot == 1 && t->alt1) f.tex_id = t->alt1;
                else if (f.tex_slot == 2 && t->alt2) f.tex_id = t->alt2;
                else f.tex_id = t->main;
            }
        }
    }
    // These kinds are handed out twice: an untextured copy marked `extra`, then the face itself.
    // The callback must expect both, and both are counted.
    bool second = raw.has_normal2, doubled = s == 12 || s == 13;
    if (second || doubled) {
        tarn_mesh_face c = f;
        c.extra = 1;
        c.textured = 0;
        c.tex_slot = -1;
        c.tex_id = 0;
        c.row = 0;
        if (stage) c.blend = -1;
        if (!(stage && second))
            for (int k = 0; k < 4; k++) c.u[k] = c.v[k] = 0;
        // The copy goes out first and still has the first normals. Only afterwards does `f` take
        // its second normals or the plain 128 grey, so the two steps must keep this order.
        hand(w, c);
        if (second) memcpy(f.normal, raw.normal2, sizeof f.normal);
        if (doubled) {
            f.colour_mode = 2;
            f.r = f.g = f.b = 128;
        }
    }
    hand(w, f);
}

// The same job for meshes held as a plain triangle list. Triangles whose node or corner poses are
// out of range are skipped, as are hidden ones and those with flag bit 0 set.
void walk_gltf(walk &w, const uint8_t *hidden) {
    const tarn_mesh *m = w.m;
    // A corner may refer to a node or to a blend; blends are numbered after the last node.
    int poses = m->node_count + m->blend_count;
    for (int i = 0; i < m->tri_count; i++) {
        const tarn_mesh_tri &t = m->tris[i];
        if (!valid_node(m, t.node) || (hidden && (hidden[t.node] & 1)) || (t.flags & 1)) continue;
        if (t.corner_node[0] < 0 || t.corner_node[0] >= poses || t.corner_node[1] < 0 || t.corner_node[1] >= poses ||
            t.corner_node[2] < 0 || t.corner_node[2] >= poses)
            continue;
        tarn_mesh_face f;
        memset(&f, 0, sizeof f);
        f.node = t.node;
        f.slot_id = 0;
        f.number = i;
        f.corners = 3;
        for (int k = 0; k < 3; k++) {
            f.corner_node[k] = t.corner_node[k];
            for (int a = 0; a < 3; a++) f.local[k][a] = f.world[k][a] = t.pos[k][a];
            if (w.matrices) {
                tarn_vec3 p = tarn_mesh_corner_point(m, w.matrices, t.corner_node[k], t.pos[k][0], t.pos[k][1], t.pos[k][2]);
                f.world[k][0] = p.x;
                f.world[k][1] = p.y;
                f.world[k][2] = p.z;
            }
            // Disc vertex keys have at most 29 bits, so this value cannot match one of them.
            f.key[k] = 0xffffffffu;
            f.gltf_normal[k] = t.normal[k];
            f.u[k] = t.u[k];
            f.v[k] = t.v[k];
        }
        const tarn_mesh_tex *tex = w.tex;
        if (tex && tex->ids && t.tex_slot >= 0 && t.tex_slot < tex->count) {
            f.textured = 1;
            f.tex_slot = t.tex_slot;
            f.tex_id = tex->ids[t.tex_slot];
        } else {
            f.tex_slot = -1;
        }
        f.blend = t.blend;
        // The first corner decides for the whole triangle: a number inside the shade array means
        // lit by normals, otherwise the triangle's own colour is used.
        if (t.normal[0] >= 0 && t.normal[0] < m->shade_count) {
            f.colour_mode = 1;
            for (int k = 0; k < 3; k++) {
                f.normal[k] = uint16_t(t.normal[k]);
            }
        } else {
            f.colour_mode = 2;
            f.r = t.r;
            f.g = t.g;
            f.b = t.b;
        }
        f.double_sided = t.double_sided;
        f.floor = t.floor;
        f.depth_corner[0] = f.depth_corner[1] = -1;
        hand(w, f);
    }
}

}  // namespace

int tarn_mesh_load(tarn_mesh *mesh, const uint8_t *data, size_t size) {
    return tarn_mesh_load_scaled(mesh, data, size, 0.375f);
}

// Reads the node table, walks the tree to read each block, then builds shades, rest poses and
// imports, which need the finished nodes and load order. The mesh keeps pointing at `data`, so the
// bytes must outlive it. The struct is cleared without freeing, so free a loaded mesh first. After
// a result of 0, tarn_mesh_free releases what was already read.
int tarn_mesh_load_scaled(tarn_mesh *m, const uint8_t *data, size_t size, float scale) {
    tarn_mesh_generation++;
    if (!m) return 0;
    memset(m, 0, sizeof *m);
    m->scale = scale;
    m->data = data;
    m->size = size;
    // Offsets are kept in 32 bits.
    if (!data || size < 4 || size > 0xffffffffu) return 0;
    uint32_t n = rd_u32le(data);
    if (n < 1 || n > TARN_MESH_NODES || size < 16ull * n + 4) return 0;
    m->node_count = int32_t(n);
    for (uint32_t i = 0; i < n; i++) {
        tarn_mesh_node &node = m->nodes[i];
        const uint8_t *h = data + 4 + 16 * i;
        node.index = int32_t(i);
        node.parent = rd_s32(h);
        node.next_sibling = rd_s32(h + 4);
        node.first_child = rd_s32(h + 8);
        node.next_root = rd_s32(h + 12);
        node.instance = -1;
        node.world = mat_identity();
    }
    int32_t roots[TARN_MESH_NODES];
    int root_count = 0;
    // Roots are linked from node 0 through `next_root`; the count limit ends a chain that loops.
    for (int r = 0; valid_node(m, r) && root_count < TARN_MESH_NODES; r = m->nodes[r].next_root) roots[root_count++] = r;

    // Every processed node pushes at most one sibling, so the stack holds at most the roots plus
    // one entry per node.
    int32_t stack[2 * TARN_MESH_NODES + 1];
    int top = 0;
    for (int i = root_count - 1; i >= 0; i--) stack[top++] = roots[i];
    // Blocks carry no offsets of their own. They follow the node table in exactly the order of the
    // walk below, so changing the walk would read each block for the wrong node.
    uint64_t at = 16ull * n + 4;
    while (top > 0) {
        int k = stack[top - 1];
        // A node reached a second time is dropped, so links that loop cannot read a block twice or
        // run forever.
        if (!valid_node(m, k) || m->nodes[k].data) {
            top--;
            continue;
        }
        uint64_t next;
        if (!read_node(m, k, at, &next)) return 0;
        at = next;
        m->order[m->order_count++] = k;
        const tarn_mesh_node &node = m->nodes[k];
        // The child takes this node's place and the sibling goes on top, so siblings come before
        // children. For A with child A1 and sibling B with child B1, the order is A, B, B1, A1.
        if (node.first_child >= 0) stack[top - 1] = node.first_child;
        else top--;
        if (node.next_sibling >= 0) stack[top++] = node.next_sibling;
    }
    build_shades(m);
    compute_world(m);
    build_imports(m);
    return 1;
}

void tarn_mesh_free(tarn_mesh *m) {
    if (!m) return;
    tarn_mesh_generation++;
    // Covers the whole array and clears each pointer, so it also suits a mesh whose load stopped
    // halfway. The file bytes are not freed; they belong to the caller.
    for (int i = 0; i < TARN_MESH_NODES; i++) {
        tarn_free(m->objects[i].exports);
        tarn_free(m->objects[i].imports);
        m->objects[i].exports = m->objects[i].imports = nullptr;
        m->objects[i].export_count = m->objects[i].import_count = 0;
    }
    tarn_free(m->imports);
    tarn_free(m->shades);
    tarn_free(m->tris);
    tarn_free(m->gltf_local);
    tarn_free(m->points);
    tarn_free(m->blends);
    tarn_free(m->morphs);
    m->imports = nullptr;
    m->shades = nullptr;
    m->tris = nullptr;
    m->gltf_local = nullptr;
    m->points = nullptr;
    m->blends = nullptr;
    m->morphs = nullptr;
    m->shade_count = m->shade_capacity = m->tri_count = m->blend_count = m->morph_count = 0;
    m->object_count = m->order_count = m->node_count = 0;
    m->shadow_tri_count = m->shade_copy_count = m->morph_target_count = 0;
    m->gltf = 0;
}

// Returns the number of faces handed out, counting both of a doubled pair. A null callback gives
// just the count, and null matrices leave positions local to their nodes.
int tarn_mesh_faces(const tarn_mesh *m, const tarn_mat4 *node_matrices, const tarn_mesh_tex *tex,
                    const uint8_t *hidden, tarn_mesh_face_fn callback, void *user) {
    if (!m) return 0;
    walk w = {m, node_matrices, tex, callback, user, 0};
    if (m->gltf) {
        walk_gltf(w, hidden);
        return w.count;
    }
    bool stage = tex && (tex->flags & 1);
    const int16_t *order = stage ? stage_slots : char_slots;
    int slots = stage ? 18 : 19;
    for (int i = 0; i < m->order_count; i++) {
        int n = m->order[i];
        int drawn = m->nodes[n].kind == 2 ? m->nodes[n].instance : n;
        // Hiding is tested on the placing node, so a hidden object can still be drawn through a
        // visible instance of it.
        if (!is_object(m, drawn) || (hidden && (hidden[n] & 1))) continue;
        const tarn_mesh_object &o = m->objects[drawn];
        for (int j = 0; j < slots; j++) {
            int s = (order[j] - 140) / 2;
            for (int32_t f = 0; f < o.slots[s].count; f++) walk_face(w, n, drawn, s, f, stage);
        }
    }
    return w.count;
}

namespace {
void highest_slot(const tarn_mesh_face *f, void *user) {
    int *best = (int *)user;
    if (f->textured && f->tex_slot > *best) *best = f->tex_slot;
}
}  // namespace

// Returns the highest texture slot in use. With no texture argument the walk takes the character
// layout, so the result is 0 to 31; 0 also covers a mesh without textured faces.
int tarn_mesh_char_materials(const tarn_mesh *m) {
    if (!m || m->gltf) return 0;
    int best = 0;
    tarn_mesh_faces(m, nullptr, nullptr, nullptr, highest_slot, &best);
    return best;
}

int tarn_mesh_slot_faces(const tarn_mesh *m, int node, int slot_id, tarn_raw_face *out, int max) {
    if (!m || !is_object(m, node) || slot_id < 140 || slot_id > 186 || (slot_id & 1) || !out) return 0;
    int s = (slot_id - 140) / 2;
    // Kinds without corners have no face layout to decode, so they give no faces even when their
    // count is positive.
    if (!slot_desc_tbl[s].corners) return 0;
    const tarn_mesh_object &o = m->objects[node];
    int n = 0;
    for (; n < max && n < o.slots[s].count; n++) read_face(m, o, s, n, &out[n]);
    return n;
}

// Reads only the object's own vertices and gives zeros for anything else; pass a borrowed number
// through tarn_mesh_resolve first.
void tarn_mesh_vert(const tarn_mesh *m, int node, int n, int16_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!m || !is_object(m, node) || n < 0 || uint32_t(n) >= m->objects[node].vertex_count) return;
    const uint8_t *v = m->data + m->objects[node].vertex_offset + 8 * size_t(n);
    for (int i = 0; i < 3; i++) out[i] = rd_s16(v + 2 * i);
}

int tarn_mesh_resolve(const tarn_mesh *m, int node, int n, int *out_node, int *out_vertex) {
    if (!m || !is_object(m, node) || n < 0) return 0;
    int obj, vertex;
    if (!resolve(m, node, n, &obj, &vertex)) return 0;
    if (out_node) *out_node = obj;
    if (out_vertex) *out_vertex = vertex;
    return 1;
}

static const tarn_mesh_shade *shade_at(const tarn_mesh *m, int n) {
    return m && n >= 0 && n < m->shade_count ? &m->shades[n] : nullptr;
}

// A number outside the array gives mid grey here, and the functions below likewise return fixed
// defaults, so callers need no range check of their own.
int32_t tarn_mesh_shade_colour(const tarn_mesh *m, int n) {
    const tarn_mesh_shade *s = shade_at(m, n);
    return s ? s->colour : 0x7f7f7f;
}

void tarn_mesh_shade_raw(const tarn_mesh *m, int n, int32_t out[3]) {
    const tarn_mesh_shade *s = shade_at(m, n);
    out[0] = s ? s->x : 0;
    out[1] = s ? s->y : 0;
    out[2] = s ? s->z : 4096;
}

int tarn_mesh_shade_node(const tarn_mesh *m, int n) {
    const tarn_mesh_shade *s = shade_at(m, n);
    return s ? s->node : -1;
}

int tarn_mesh_shade_sqr(const tarn_mesh *m, int n) {
    const tarn_mesh_shade *s = shade_at(m, n);
    return s ? s->sqr : 0;
}

tarn_mat4 tarn_mesh_world(const tarn_mesh *m, int node) {
    return m && valid_node(m, node) ? m->nodes[node].world : mat_identity();
}

// Rebuilt from the stored angles and offsets on each call. For a root it already includes the mesh
// scale.
tarn_mat4 tarn_mesh_local(const tarn_mesh *m, int node) {
    if (!m || !valid_node(m, node)) return mat_identity();
    if (m->gltf) return m->gltf_local ? m->gltf_local[node] : mat_identity();
    const tarn_mesh_node &n = m->nodes[node];
    if (!valid_node(m, n.parent)) return build_root_s5(&n, m->scale);
    return local_trs(n, float(n.trans[0]), float(n.trans[1]), float(n.trans[2]), 1.0f);
}

// The translation is multiplied by 0.375 whatever `scale` is, so 800 becomes 300; `scale` changes
// only the size.
tarn_mat4 build_root_s5(const tarn_mesh_node *n, float scale) {
    return local_trs(*n, n->trans[0] * 0.375f, n->trans[1] * 0.375f, n->trans[2] * 0.375f, scale);
}

int tarn_mesh_root_node(const tarn_mesh *m, int n) {
    if (!m || n < 0 || m->node_count < 1) return -1;
    int r = 0;
    for (int steps = 0; n > 0; n--) {
        // Limits the steps, so a looping root chain with a large `n` ends in -1.
        if (++steps > m->node_count + 1) return -1;
        r = m->nodes[r].next_root;
        if (!valid_node(m, r)) return -1;
    }
    return r;
}

// Returns how many points the node has, which may exceed `max`; only the first `max` are written,
// so callers must clamp before reading them back.
int tarn_mesh_points(const tarn_mesh *m, int node, int16_t (*out)[4], int max) {
    if (!m || !valid_node(m, node)) return 0;
    if (m->gltf) {
        if (!m->points) return 0;
        int first = m->point_first[node], count = m->point_count[node];
        for (int i = 0; i < count && i < max; i++) {
            for (int a = 0; a < 3; a++) out[i][a] = m->points[3 * (first + i) + a];
            out[i][3] = 0;
        }
        return count;
    }
    const tarn_mesh_node &n = m->nodes[node];
    if (n.kind != 3 || !n.data) return 0;
    uint32_t p = rd_u32le(m->data + n.data + 8);
    const uint8_t *q = m->data + n.data + 12;
    for (uint32_t i = 0; i < p && int64_t(i) < max; i++)
        for (int a = 0; a < 4; a++) out[i][a] = rd_s16(q + 8 * i + 2 * a);
    return p > INT32_MAX ? INT32_MAX : int(p);
}

// Adds `n` at the end of its parent's child chain, or of the root chain when the parent is
// negative. Start `*last_root` at a negative value so the first root has no predecessor. Each node
// must be linked once, with its own links still negative.
void tarn_mesh_link_node(tarn_mesh_node *nodes, int n, int *last_root) {
    int parent = nodes[n].parent;
    if (parent < 0) {
        if (last_root) {
            if (*last_root >= 0) nodes[*last_root].next_root = n;
            *last_root = n;
        }
        return;
    }
    tarn_mesh_node &p = nodes[parent];
    if (p.first_child < 0) {
        p.first_child = n;
        return;
    }
    int c = p.first_child;
    for (int guard = 0; nodes[c].next_sibling >= 0 && guard < TARN_MESH_NODES; guard++) c = nodes[c].next_sibling;
    nodes[c].next_sibling = n;
}

int tarn_mesh_pose_count(const tarn_mesh *m) {
    if (!m) return 0;
    return m->node_count + (m->gltf ? m->blend_count : 0);
}

// Sums up to four joint matrices by weight, each applied after its inverse bind matrix. The
// weights are used as stored, not normalised, and joints with an invalid node add nothing. A bad
// index gives a zero matrix.
tarn_mat4 blend_matrix(const tarn_mesh *m, const tarn_mat4 *matrices, int i) {
    tarn_mat4 sum = {};
    if (!m || i < 0 || i >= m->blend_count) return sum;
    const tarn_mesh_blend &b = m->blends[i];
    for (int k = 0; k < b.count && k < 4; k++) {
        if (!valid_node(m, b.node[k])) continue;
        tarn_mat4 p = mat_mul(matrices[b.node[k]], b.inverse_bind[k]);
        for (int e = 0; e < 16; e++) sum.m[e] += b.weight[k] * p.m[e];
    }
    return sum;
}

void tarn_mesh_blend_poses(const tarn_mesh *m, tarn_mat4 *matrices) {
    if (!m || !m->gltf) return;
    // Writes after the node matrices, so the array needs tarn_mesh_pose_count entries and its node
    // part must already be posed.
    for (int i = 0; i < m->blend_count; i++) matrices[m->node_count + i] = blend_matrix(m, matrices, i);
}

tarn_vec3 tarn_mesh_corner_point(const tarn_mesh *m, const tarn_mat4 *matrices, int slot, float x, float y, float z) {
    if (!m || slot < 0) return v3(x, y, z);
    if (slot < m->node_count) return mat_transform_point(matrices[slot], x, y, z);
    // The blend is computed afresh from the node matrices, so this works even if
    // tarn_mesh_blend_poses was not run; calling it for each corner repeats that work.
    if (slot < m->node_count + m->blend_count)
        return mat_transform_point(blend_matrix(m, matrices, slot - m->node_count), x, y, z);
    return v3(x, y, z);
}

// One fixed-point hierarchy step; rotation (optional) replaces the node's rest rotation.
static void tarn_mesh_gte_child(const tarn_mesh_node *nodes, int node, const tarn_gte_matrix *parent_comp,
                         const int32_t parent_acc[3], const tarn_gte_matrix *rotation, tarn_gte_matrix *out_comp,
                         int32_t out_acc[3], tarn_gte_matrix *out_gte) {
    const tarn_mesh_node &n = nodes[node];
    tarn_gte_matrix rot;
    if (rotation) rot = *rotation;
    else rest_rotation(n, &rot);
    int32_t local_t[3];
    for (int k = 0; k < 3; k++) local_t[k] = shr12(int64_t(n.trans[k]) * parent_acc[k]);
    gte_step(parent_comp, parent_acc, rot, local_t, n.scale, out_comp, out_acc, out_gte);
}

// Turns one node about x and carries the change down to its descendants, which keep their rest
// rotations. Results go into `gte_out` and `posed` at each node's own index; other entries stay
// untouched. The scratch arrays are static, so two calls must not overlap. Roots are refused
// because the step needs a parent.
void tarn_mesh_gte_hinge_x(const tarn_mesh *m, int node, int32_t angle, tarn_gte_matrix *gte_out, uint8_t *posed) {
    static tarn_gte_matrix comp[TARN_MESH_NODES];
    static int32_t acc[TARN_MESH_NODES][3];
    if (!m || m->gltf || !valid_node(m, node) || !valid_node(m, m->nodes[node].parent)) return;
    int parent = m->nodes[node].parent;
    tarn_gte_matrix rot;
    rest_rotation(m->nodes[node], &rot);
    // The angle is applied on top of the rest rotation, so the hinge moves from the node's rest
    // pose.
    tarn_rot_matrix_x_apply(angle, &rot);
    tarn_mesh_gte_child(m->nodes, node, &m->gte_comp[parent], m->gte_scale[parent], &rot, &comp[node], acc[node],
                        &gte_out[node]);
    posed[node] = 1;
    int stack[TARN_MESH_NODES];
    int top = 0;
    auto push_children = [&](int p) {
        int c = m->nodes[p].first_child;
        for (int guard = 0; valid_node(m, c) && guard < m->node_count && top < TARN_MESH_NODES; guard++) {
            stack[top++] = c;
            c = m->nodes[c].next_sibling;
        }
    };
    // Parents are recorded beside each pushed child, so a malformed hierarchy cannot send a child
    // to a parent whose matrices were not computed in this walk.
    uint8_t seen[TARN_MESH_NODES] = {};
    seen[node] = 1;
    push_children(node);
    int from[TARN_MESH_NODES];
    for (int i = 0; i < top; i++) from[i] = node;
    while (top > 0) {
        top--;
        int n = stack[top], p = from[top];
        // A hierarchy that loops back is walked once.
        if (seen[n]) continue;
        seen[n] = 1;
        tarn_mesh_gte_child(m->nodes, n, &comp[p], acc[p], nullptr, &comp[n], acc[n], &gte_out[n]);
        posed[n] = 1;
        // The popped entry's place is reused, so the new children fill positions `before` to `top`
        // - 1, and exactly those get `n` as their parent.
        int before = top;
        push_children(n);
        for (int i = before; i < top; i++) from[i] = n;
    }
}

// Marks the second root and everything below it, and returns how many nodes were marked. The flags
// fit the `hidden` argument of tarn_mesh_faces and need one byte per node. With a single root they
// are just cleared.
int tarn_char_hidden_nodes(const tarn_mesh *m, const void *, uint8_t *flags) {
    if (!m || !flags || m->node_count < 1) return 0;
    memset(flags, 0, size_t(m->node_count));
    int second = m->nodes[0].next_root;
    if (!valid_node(m, second)) return 0;
    int stack[TARN_MESH_NODES];
    int top = 0, set = 0;
    stack[top++] = second;
    while (top > 0) {
        int n = stack[--top];
        // A node can be pushed twice before it is marked; this keeps it from being counted twice
        // and ends loops.
        if (flags[n]) continue;
        flags[n] = 1;
        set++;
        // The second root's own siblings are not below it; only its children's chains are walked.
        int c = m->nodes[n].first_child;
        for (int guard = 0; valid_node(m, c) && guard < m->node_count && top < TARN_MESH_NODES; guard++) {
            if (!flags[c]) stack[top++] = c;
            c = m->nodes[c].next_sibling;
        }
    }
    return set;
}
