/*
 * Serialises a tree of mesh nodes: a count word, a 16-byte link record for each node, then the
 * node blocks. The records are in index order but the blocks follow a walk of the links, so a node
 * that the walk doesn't reach has a record and no block. A block is a part that depends on the
 * node's kind, followed by a transform common to them all. Face records inside objects are laid
 * out by the table of 24 slots, which must agree with mesh_face_record on where each field goes.
 */
#include "writers/disc_mesh.h"

namespace tw {

namespace {

// size, corners, first vertex byte, UVs, texture word, second normals, colour, flat, extra byte
struct layout {
    // Offsets are in bytes from the start of the record, and -1 marks a field the slot doesn't
    // have.
    int size, corners, vert, uv, tex, normal2;
    bool colour, flat;
    int extra;
};

// Indexed by slot. Slot 5, for example, is a 24-byte quad: vertices from byte 0, four normals from
// 4, UVs from 12 and the texture word at 20. Slots with 0 corners have a size only, so their
// records are all zeroes.
const layout layouts[24] = {
    {8, 3, 1, -1, -1, -1, false, true, -1},   {8, 4, 0, -1, -1, -1, false, true, -1},
    {16, 3, 1, 8, 14, -1, false, true, -1},   {16, 4, 0, 6, 14, -1, false, true, -1},
    {20, 3, 1, 12, 18, -1, false, false, -1}, {24, 4, 0, 12, 20, -1, false, false, -1},
    {12, 3, 1, -1, -1, -1, false, false, -1}, {12, 4, 0, -1, -1, -1, false, false, -1},
    {24, 3, 1, 16, 22, 10, false, false, -1}, {32, 4, 0, 20, 28, 12, false, false, -1},
    {16, 3, 1, 8, 14, -1, true, false, -1},   {20, 4, 0, 8, 16, -1, true, false, -1},
    {20, 3, 1, 12, 18, -1, false, false, -1}, {24, 4, 0, 12, 20, -1, false, false, -1},
    {16, 0, -1, -1, -1, -1, false, false, -1}, {20, 0, -1, -1, -1, -1, false, false, -1},
    {8, 3, 1, -1, -1, -1, true, false, -1},   {8, 4, 0, -1, -1, -1, true, false, -1},
    {8, 0, -1, -1, -1, -1, false, false, -1},  {8, 0, -1, -1, -1, -1, false, false, -1},
    {12, 0, -1, -1, -1, -1, false, false, -1}, {16, 4, 0, -1, -1, -1, false, false, 12},
    {8, 3, 1, -1, -1, -1, true, false, 7},    {8, 4, 0, -1, -1, -1, true, false, 7},
};

// Three components and a zero make 8 bytes.
void put_s16x3(bytes &b, const s16x3 &v) {
    for (int16_t c : v) put16le(b, uint16_t(c));
    put16le(b, 0);
}

// The 240-byte head holds the counts; the arrays follow with no offsets or separators, so they
// must be written in this order.
void put_object(bytes &b, const mesh_object &o) {
    bytes head(240, 0);
    set32le(head, 0, 1);
    set32le(head, 116, uint32_t(o.verts.size()));
    set32le(head, 124, uint32_t(o.plain.size()));
    set32le(head, 128, uint32_t(o.tagged.size()));
    set32le(head, 132, uint32_t(o.exports.size()));
    set32le(head, 136, uint32_t(o.imports.size()));
    for (int s = 0; s < 24; s++) set16le(head, 140 + 2 * s, uint32_t(o.slots[s].size()));
    put_bytes(b, head);
    for (const s16x3 &v : o.verts) put_s16x3(b, v);
    // Both lists use the same group form: the tag, the number of normals, then the normals.
    for (const auto *groups : {&o.plain, &o.tagged})
        for (const mesh_group &g : *groups) {
            put32le(b, g.tag);
            put32le(b, uint32_t(g.normals.size()));
            for (const s16x3 &n : g.normals) put_s16x3(b, n);
        }
    for (uint32_t w : o.exports) put32le(b, w);
    for (uint32_t w : o.imports) put32le(b, w);
    // Faces go out slot by slot, since the slot decides the record size and nothing in the record
    // names it.
    for (int s = 0; s < 24; s++)
        for (const mesh_face &f : o.slots[s]) put_bytes(b, mesh_face_record(s, f));
}

// A kind outside 1 to 4 writes its kind word and goes straight on to the transform.
void put_block(bytes &b, const mesh_node &n) {
    switch (n.kind) {
    case 1: put_object(b, n.object); break;
    case 2:
        put32le(b, 2);
        put32le(b, uint32_t(n.reference));
        break;
    case 3:
        put32le(b, 3);
        put32le(b, 0);
        put32le(b, uint32_t(n.points.size()));
        for (const auto &p : n.points)
            for (int16_t c : p) put16le(b, uint16_t(c));
        break;
    case 4: {
        bytes head(76, 0);
        set32le(head, 0, 4);
        set32le(head, 16, n.shadow_verts);
        set16le(head, 20, n.shadow_tris);
        set16le(head, 22, n.shadow_quads);
        put_bytes(b, head);
        // Only the counts are real here: the elements are 8 zero bytes each. Two vertices, a
        // triangle and a quad take 32 bytes after the 76-byte head.
        put_zeros(b, 8 * (size_t(n.shadow_verts) + n.shadow_tris + n.shadow_quads));
        break;
    }
    default: put32le(b, n.kind); break;
    }
    // The transform takes 40 bytes: rotation in 8, then scale and translation in 16 each, all
    // ending in a zero pad.
    for (int16_t r : n.rot) put16le(b, uint16_t(r));
    put16le(b, 0);
    for (int32_t s : n.scale) put32le(b, uint32_t(s));
    put32le(b, 0);
    for (int32_t t : n.trans) put32le(b, uint32_t(t));
    put32le(b, 0);
}

}  // namespace

mesh_face face(std::vector<uint8_t> verts, std::vector<uint16_t> normals, std::vector<std::array<uint8_t, 2>> uv,
               uint16_t tex) {
    mesh_face f;
    f.verts = std::move(verts);
    f.normals = std::move(normals);
    f.uv = std::move(uv);
    f.tex = tex;
    return f;
}

mesh_face colour_face(std::vector<uint8_t> verts, uint8_t r, uint8_t g, uint8_t b, uint8_t extra) {
    mesh_face f;
    f.verts = std::move(verts);
    f.r = r;
    f.g = g;
    f.b = b;
    f.extra = extra;
    return f;
}

int mesh_slot_size(int slot) { return layouts[slot].size; }

// The slot must be 0 to 23, as it indexes the table unchecked. Values the face doesn't give stay
// zero, and those beyond the slot's corners are ignored.
bytes mesh_face_record(int slot, const mesh_face &f) {
    const layout &l = layouts[slot];
    bytes r(size_t(l.size), 0);
    int c = l.corners;
    // Quads keep their normals and UVs in reverse corner order, while vertex bytes stay in the
    // order given. In slot 5 the first corner's UV lands at byte 18 and the last corner's at 12.
    auto stored = [c](size_t k) { return c == 4 ? 3 - k : k; };
    for (int k = 0; k < c && size_t(k) < f.verts.size(); k++) r[size_t(l.vert + k)] = f.verts[size_t(k)];
    if (l.uv >= 0)
        for (size_t k = 0; k < size_t(c) && k < f.uv.size(); k++) {
            r[size_t(l.uv) + 2 * stored(k)] = f.uv[k][0];
            r[size_t(l.uv) + 2 * stored(k) + 1] = f.uv[k][1];
        }
    if (l.tex >= 0) set16le(r, size_t(l.tex), f.tex);
    // Bytes 4 to 6 hold either the colour or the start of the normals, so a colour slot drops any
    // normals the face has.
    if (l.colour) {
        r[4] = f.r;
        r[5] = f.g;
        r[6] = f.b;
    } else if (l.flat) {
        // A flat face stores one normal for the whole face.
        if (!f.normals.empty()) set16le(r, 4, f.normals[0]);
    } else if (c) {
        for (size_t k = 0; k < size_t(c) && k < f.normals.size(); k++) set16le(r, 4 + 2 * stored(k), f.normals[k]);
    }
    if (l.normal2 >= 0)
        for (size_t k = 0; k < size_t(c) && k < f.normals2.size(); k++)
            set16le(r, size_t(l.normal2) + 2 * stored(k), f.normals2[k]);
    if (l.extra >= 0) r[size_t(l.extra)] = f.extra;
    return r;
}

bytes disc_mesh(const std::vector<mesh_node> &nodes, int64_t count_word) {
    bytes b;
    int count = int(nodes.size());
    // count_word changes only this word, so a test can write a count that disagrees with the
    // records; the walk below still uses the real one.
    put32le(b, count_word >= 0 ? uint32_t(count_word) : uint32_t(count));
    for (const mesh_node &n : nodes) {
        put32le(b, uint32_t(n.parent));
        put32le(b, uint32_t(n.sibling));
        put32le(b, uint32_t(n.child));
        put32le(b, uint32_t(n.next_root));
    }
    auto valid = [count](int n) { return n >= 0 && n < count; };
    std::vector<int> roots, stack;
    // Roots are chained from node 0 through next_root. The limit of 128 also ends a chain that
    // loops back on itself.
    for (int r = 0; valid(r) && roots.size() < 128; r = nodes[size_t(r)].next_root) roots.push_back(r);
    // Pushed in reverse, so that the first root is on top of the stack and is written first.
    for (size_t i = roots.size(); i-- > 0;) stack.push_back(roots[i]);
    std::vector<bool> written(size_t(count), false);
    while (!stack.empty()) {
        int n = stack.back();
        // A link out of range or to a node already written is dropped, which also makes cyclic
        // links end.
        if (!valid(n) || written[size_t(n)]) {
            stack.pop_back();
            continue;
        }
        written[size_t(n)] = true;
        const mesh_node &node = nodes[size_t(n)];
        put_block(b, node);
        // The child takes the node's place on the stack and the sibling goes on top of it, so
        // siblings come out before children: a node 1 with sibling 2 and child 6 gives 1, 2, 6.
        if (node.child >= 0) stack.back() = node.child;
        else stack.pop_back();
        if (node.sibling >= 0) stack.push_back(node.sibling);
    }
    return b;
}

std::vector<mesh_node> disc_mesh_sample_nodes() {
    std::vector<mesh_node> n(6);
    // 0: root object; children 1 (object) and 2 (instance of 0); next root 3 (points) with child 4
    // (shadow piece) and 5 (empty).
    n[0].kind = 1;
    n[0].child = 1;
    n[0].next_root = 3;
    n[0].trans = {100, -200, 300};
    n[0].rot = {0, 1024, 0};
    mesh_object &a = n[0].object;
    a.verts = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}};
    a.plain = {{0x102030, {{0, 0, 4096}, {0, 4096, 0}}}};
    a.tagged = {{0x05404040, {{4096, 0, 0}}}};
    // The 7 in the high half of this word appears again in the low half of node 1's first import.
    a.exports = {(7u << 16) | 3};
    a.slots[0] = {face({0, 1, 2}, {0})};
    a.slots[5] = {face({0, 1, 3, 2}, {0, 1, 2, 0}, {{{0, 0}}, {{31, 0}}, {{31, 31}}, {{0, 31}}}, 0x0301)};
    a.slots[8] = {face({0, 1, 2}, {0, 1, 2}, {{{1, 2}}, {{3, 4}}, {{5, 6}}}, 0x0042)};
    a.slots[8][0].normals2 = {2, 1, 0};
    a.slots[12] = {face({1, 2, 3}, {1, 1, 1}, {{{8, 8}}, {{9, 9}}, {{10, 10}}}, 0x0002)};
    a.slots[16] = {colour_face({0, 2, 3}, 200, 100, 50)};
    // In slot 22 the extra value, 3, goes to byte 7, right after the colour.
    a.slots[22] = {colour_face({1, 2, 3}, 10, 20, 30, 3)};
    n[1].parent = 0;
    n[1].sibling = 2;
    n[1].kind = 1;
    n[1].trans = {0, 50, 0};
    mesh_object &b = n[1].object;
    b.verts = {{-10, -10, -10}, {10, -10, -10}};
    b.imports = {(2u << 16) | 7, 0x1000000};
    // These faces use vertices 2 and 3, although the object has only two of its own and two import
    // words.
    b.slots[6] = {face({0, 1, 2}, {0, 1, 2}), face({0, 1, 3}, {0, 1, 2})};
    n[2].parent = 0;
    n[2].kind = 2;
    // Counted from node 2 itself, -2 leads back to node 0.
    n[2].reference = -2;
    n[2].trans = {500, 0, 0};
    n[3].kind = 3;
    n[3].child = 4;
    n[3].points = {{1, 2, 3, 4}, {-5, -6, -7, -8}};
    n[4].parent = 3;
    n[4].sibling = 5;
    n[4].kind = 4;
    n[4].shadow_verts = 2;
    n[4].shadow_tris = 1;
    n[4].shadow_quads = 1;
    n[5].parent = 3;
    n[5].kind = 0;
    n[5].scale = {8192, 4096, 2048};
    return n;
}

bytes disc_mesh_sample() { return disc_mesh(disc_mesh_sample_nodes()); }

}  // namespace tw
