/*
 * Builds mesh node trees and clips by arithmetic alone, so equal arguments give equal models.
 * Nodes sit in one vector and name their parent, child and sibling by index; the mesh functions
 * hand that vector to the disc mesh writer, as dancer_clips hands its specs to the clip writer.
 * The rig is read from the same node builder, so its links agree with a mesh of equal counts.
 * Coloured faces go into slot 16 of an object, beside one plain group with a single normal.
 */
#include "writers/synth_dancer.h"

namespace tw {

namespace {

// Two triangles that share the edge from corner 0 to corner 2. Only corner 3 is raised to height,
// so the shape is a folded sheet and not a closed box.
mesh_object box(int16_t half, int16_t height, uint8_t shade) {
    mesh_object o;
    o.verts = {{int16_t(-half), 0, int16_t(-half)}, {half, 0, int16_t(-half)}, {half, 0, half}, {int16_t(-half), height, half}};
    mesh_group g;
    g.normals = {{0, -4096, 0}};
    o.plain.push_back(g);
    o.slots[16] = {colour_face({0, 1, 2}, shade, uint8_t(255 - shade), 80), colour_face({0, 2, 3}, 200, shade, 40)};
    return o;
}

// Both windings of a triangle, so that it shows from either side.
void both_ways(mesh_object &o, uint8_t a, uint8_t b, uint8_t c, uint8_t r, uint8_t g, uint8_t bl) {
    o.slots[16].push_back(colour_face({a, b, c}, r, g, bl));
    o.slots[16].push_back(colour_face({a, c, b}, r, g, bl));
}

// A closed box from y = 0 up to height, 2 half wide, its sides shaded apart.
mesh_object solid_box(int16_t half, int16_t height, uint8_t shade) {
    mesh_object o;
    // The bits of k choose the corner: bit 0 the x side, bit 1 the z side, bit 2 the top. Corner 5
    // is at +half, height, -half. The quads below rely on this numbering.
    for (int k = 0; k < 8; k++)
        o.verts.push_back({int16_t(k & 1 ? half : -half), int16_t(k & 4 ? height : 0), int16_t(k & 2 ? half : -half)});
    mesh_group g;
    g.normals = {{0, 4096, 0}};
    o.plain.push_back(g);
    // Each row goes round the rim of one side, so cutting it from its first to its third corner
    // gives two triangles that cover it.
    const uint8_t quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (int q = 0; q < 6; q++) {
        const uint8_t *v = quads[q];
        uint8_t r = uint8_t(200 - 20 * q), gr = shade, b = uint8_t(60 + 25 * q);
        both_ways(o, v[0], v[1], v[2], r, gr, b);
        both_ways(o, v[0], v[2], v[3], r, gr, b);
    }
    return o;
}

}  // namespace

std::vector<mesh_node> dancer_nodes(int objects, int shadow_pieces, int size) {
    std::vector<mesh_node> n(size_t(objects + shadow_pieces));
    for (int i = 0; i < objects; i++) {
        mesh_node &m = n[size_t(i)];
        m.kind = 1;
        // Nodes narrow in cycles of five, and the width grows more slowly than the height: node 3
        // has a half width of 28 at size 1 and 70 at size 4.
        const int16_t half = int16_t((40 - (i % 5) * 4) * (size + 1) / 2);
        m.object = size > 1 ? solid_box(half, int16_t(100 * size), uint8_t(20 + i * 11))
                            : box(half, int16_t(60 * size), uint8_t(20 + i * 11));
        if (i > 0) {
            m.parent = (i - 1) / 2;
            m.trans = {(i % 2 ? 30 : -30) * (size + 1) / 2, 120 * size, 0};
            m.rot = {0, int16_t(i * 64), 0};
            // Odd nodes are first children, and the even node after each is its sibling when it
            // exists. With six objects, node 5 has none.
            if (i % 2 == 1 && i + 1 < objects) m.sibling = i + 1;
        }
        if (2 * i + 1 < objects) m.child = 2 * i + 1;
    }
    // Shadow pieces hang under node 0 after its own children.
    int last = objects > 2 ? 2 : (objects > 1 ? 1 : -1);
    for (int k = 0; k < shadow_pieces; k++) {
        mesh_node &s = n[size_t(objects + k)];
        s.kind = 4;
        s.parent = 0;
        s.shadow_verts = 4;
        s.shadow_tris = 1;
        s.shadow_quads = 1;
        if (k + 1 < shadow_pieces) s.sibling = objects + k + 1;
        // Joins the shadow chain to the end of node 0's child list, or makes it that list when
        // there is a single object.
        if (k == 0) {
            if (last >= 0) n[size_t(last)].sibling = objects;
            else n[0].child = objects;
        }
    }
    return n;
}

bytes dancer_mesh(int objects, int shadow_pieces, int size) {
    return disc_mesh(dancer_nodes(objects, shadow_pieces, size));
}

std::vector<std::array<int8_t, 4>> dancer_rig(int objects, int shadow_pieces) {
    // The default size will do, since size changes shapes and offsets but no links. Indices are
    // stored as int8_t, so the node total must stay within 128.
    std::vector<mesh_node> n = dancer_nodes(objects, shadow_pieces);
    std::vector<std::array<int8_t, 4>> rig;
    for (const mesh_node &m : n) rig.push_back({int8_t(m.child), int8_t(m.sibling), -1, -1});
    return rig;
}

std::vector<clip_spec> dancer_clip_specs(int clips, int groups, const std::vector<clip_cue> &cues) {
    std::vector<clip_spec> out;
    for (int c = 0; c < clips; c++) {
        clip_spec s;
        s.frames = 30;
        for (int g = 0; g < groups; g++) s.nodes.push_back(uint8_t(g));
        // The three root channels come first, then three for each group in order. A clip has 30
        // frames and so 29 deltas a channel, which move the root 58 units along x in all.
        for (int k = 0; k < 3; k++) {
            clip_channel ch;
            ch.deltas.assign(s.frames - 1u, k == 0 ? 2 : 0);
            s.channels.push_back(ch);
        }
        for (int g = 0; g < groups; g++)
            for (int k = 0; k < 3; k++) {
                clip_channel ch;
                ch.first = int16_t(k == 0 ? g * 16 : 0);
                // The turn is taken modulo 100, which keeps it small in large sets: clip 4, group
                // 5 gives 5 x 6 x 4 = 120 and turns by 20.
                ch.deltas.assign(s.frames - 1u, k == 1 ? ((c + 1) * (g + 1) * 4) % 100 : 0);
                s.channels.push_back(ch);
            }
        s.cues = cues;
        out.push_back(s);
    }
    return out;
}

bytes dancer_clips(int clips, int groups, const std::vector<clip_cue> &cues) {
    return clip_set(dancer_clip_specs(clips, groups, cues));
}

std::vector<mesh_node> stage_nodes(int faces) {
    std::vector<mesh_node> n(4);
    int per[4];
    // Shares the faces out evenly with the remainder to the first nodes: 10 faces become 3, 3, 2
    // and 2.
    for (int i = 0; i < 4; i++) per[i] = faces / 4 + (i < faces % 4 ? 1 : 0);
    for (int i = 0; i < 4; i++) {
        mesh_node &m = n[size_t(i)];
        m.kind = 1;
        if (i > 0) {
            m.parent = 0;
            m.trans = {(i - 2) * 900, 0, 600};
            if (i < 3) m.sibling = i + 1;
        } else {
            m.child = 1;
        }
        // A strip of corners two rows deep: face f uses corners f, f + 1, f + 2 (at most 255).
        mesh_object &o = m.object;
        int corners = per[i] + 2 > 250 ? 250 : per[i] + 2;
        for (int v = 0; v < corners; v++)
            o.verts.push_back({int16_t(-400 + (v / 2) * 800 / (corners / 2 + 1)), 0, int16_t((v % 2) * 300 - 150)});
        mesh_group g;
        g.normals = {{0, -4096, 0}};
        o.plain.push_back(g);
        for (int f = 0; f < per[i]; f++) {
            // Corner indices must fit in a byte, so a node has at most 250 corners. Faces past the
            // 248th start again at corner 0 and lie over earlier ones. A node without faces has
            // two corners, but then the loop does not run and nothing is divided by zero.
            int a = f % (corners - 2);
            o.slots[16].push_back(colour_face({uint8_t(a), uint8_t(a + 1), uint8_t(a + 2)}, uint8_t(f * 7), uint8_t(i * 60),
                                              uint8_t(255 - f % 200)));
        }
    }
    return n;
}

bytes stage_mesh(int faces) { return disc_mesh(stage_nodes(faces)); }

std::vector<mesh_node> stage_set_nodes(int faces) {
    std::vector<mesh_node> n = stage_nodes(faces);
    // Node 3 ends the root's child list, so the wall is linked on there as node 4, the index the
    // new element takes.
    n[3].sibling = 4;
    mesh_node &w = n.emplace_back();
    w.kind = 1;
    w.parent = 0;
    // A wall across the back, rising from the floor in 8 x 4 panels (small enough for the
    // console's projection range), warm at its foot and darker toward its top, showing from
    // either side.
    mesh_object &o = w.object;
    for (int r = 0; r <= 4; r++)
        for (int c = 0; c <= 8; c++) o.verts.push_back({int16_t(-10000 + 2500 * c), int16_t(2000 * r), -4800});
    mesh_group g;
    g.normals = {{0, 0, 4096}};
    o.plain.push_back(g);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 8; c++) {
            // A row has nine corners, so the corner above a is a + 9. The last panel, r = 3 and c
            // = 7, uses 34, 35, 43 and 44, the highest of the 45 corners.
            uint8_t a = uint8_t(9 * r + c), b = uint8_t(a + 1), d = uint8_t(a + 9), e = uint8_t(d + 1);
            uint8_t red = uint8_t(170 - 30 * r), green = uint8_t(100 - 12 * r + 6 * (c % 2)), blue = uint8_t(70 + 15 * r);
            both_ways(o, a, b, e, red, green, blue);
            both_ways(o, a, e, d, red, green, blue);
        }
    return n;
}

bytes stage_set_mesh(int faces) { return disc_mesh(stage_set_nodes(faces)); }

}  // namespace tw
