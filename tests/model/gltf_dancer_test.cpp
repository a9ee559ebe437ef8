// glTF dancers from GLB models of the test kit: slot naming and filling, the rig, the rest pose,
// skinning (rigid and blended), morph deltas and the clips sampled from the animations, checked
// against values worked out by hand from the model.
#include "model/gltf_dancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "util/core.h"
#include "writers/glb.h"

namespace {

struct dancer {
    tarn_gltf g{};
    tarn_mesh *m = static_cast<tarn_mesh *>(tarn_calloc(1, sizeof(tarn_mesh)));
    tarn_anim *a = static_cast<tarn_anim *>(tarn_calloc(1, sizeof(tarn_anim)));
    char err[160] = "";
    explicit dancer(const tw::bytes &b) {
        char e[300];
        EXPECT_TRUE(tarn_gltf_read(&g, b.data(), b.size(), e, sizeof e)) << e;
    }
    int build(const tarn_gltf_dancer_opts *o = nullptr) { return tarn_dancer_from_gltf(m, a, &g, o, err, sizeof err); }
    ~dancer() {
        tarn_mesh_free(m);
        tarn_anim_free(a);
        tarn_free(m);
        tarn_free(a);
        tarn_gltf_free(&g);
    }
};

std::string named_anims(std::initializer_list<const char *> names) {
    std::string s = "\"nodes\":[{}],\"animations\":[";
    bool first = true;
    for (const char *n : names) {
        s += std::string(first ? "" : ",") + "{\"name\":\"" + n + "\"}";
        first = false;
    }
    return s + "]";
}

std::vector<int32_t> slots_of(std::initializer_list<const char *> names, int preset_slot = -1, int preset = -1) {
    tw::bytes b = tw::glb_file(tw::glb_builder().json(named_anims(names)), {});
    tarn_gltf g{};
    char e[300];
    EXPECT_TRUE(tarn_gltf_read(&g, b.data(), b.size(), e, sizeof e)) << e;
    std::vector<int32_t> s(84, -1);
    if (preset_slot >= 0) s[size_t(preset_slot)] = preset;
    tarn_dancer_gltf_slots(&g, s.data());
    tarn_gltf_free(&g);
    return s;
}

TEST(GltfDancer, ClipSlotNames) {
    struct one {
        const char *name;
        int slot;
    } cases[] = {{"clip84", -1}, {"clip7a", -1}, {"CLIP7", -1}, {"clip007", 7}, {"clip7", 7},
                 {"clip7_anything", 7}, {"clip_7", -1}, {"clip", -1}, {"fever1", 82}, {"FEVER1", 82},
                 {"wait", 60}, {"E_ALT", 6}, {"down2B", 74}, {"WAIT ", -1}, {"", -1},
                 {"clip99999999999999999999", -1}};
    for (const one &c : cases) EXPECT_EQ(tarn_dancer_clip_slot(c.name), c.slot) << c.name;
    EXPECT_EQ(tarn_dancer_clip_slot(nullptr), -1);
    EXPECT_STREQ(tarn_dancer_clip_label(0), "NEUTRAL");
    EXPECT_STREQ(tarn_dancer_clip_label(83), "FEVER2");
    EXPECT_EQ(tarn_dancer_clip_label(84), nullptr);
    EXPECT_EQ(tarn_dancer_clip_label(-1), nullptr);
    for (int s = 0; s < 84; s++) EXPECT_EQ(tarn_dancer_clip_slot(LABELS[s]), s) << LABELS[s];
}

// The decomposition undoes the console's rotation order Rz * Ry * Rx, scaled columns included,
// and at a quarter turn about y puts the whole turn into z.
TEST(GltfDancer, EulerAngles) {
    struct one {
        int x, y, z;
    } cases[] = {{100, 200, 300}, {-700, 450, 1500}, {0, -900, -2000}, {1800, 10, -30}};
    for (const one &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        tarn_mat4 m = mat_mul(mat_rotate_ps1(c.x, c.y, c.z), mat_scale(2.0f, 0.5f, 3.0f));
        float e[3];
        tarn_euler_from_matrix(m, e);
        EXPECT_NEAR(e[0], c.x, 0.5);
        EXPECT_NEAR(e[1], c.y, 0.5);
        EXPECT_NEAR(e[2], c.z, 0.5);
    }
    float e[3];
    tarn_euler_from_matrix(mat_rotate_ps1(0, 1024, 300), e);
    EXPECT_NEAR(e[0], 0.0f, 0.5);
    EXPECT_NEAR(e[1], 1024.0f, 0.5);
    EXPECT_NEAR(e[2], 300.0f, 0.5);
}

TEST(GltfDancer, SlotFilling) {
    // "WAIT" and "clip60" both name slot 60: the lower animation index wins.
    std::vector<int32_t> s = slots_of({"x", "clip60", "WAIT"});
    EXPECT_EQ(s[60], 1);
    EXPECT_EQ(s[0], 1);  // the idle animation stands in for the rest
    // A lone "dance" fills every slot.
    s = slots_of({"dance"});
    for (int i = 0; i < 84; i++) EXPECT_EQ(s[size_t(i)], 0) << i;
    // _alt and DOWN..b follow the slot before them; ZZ and ZZ_alt both empty take the fallback.
    s = slots_of({"WAIT", "E", "DOWN2", "FEVER2"});
    EXPECT_EQ(s[5], 1);
    EXPECT_EQ(s[6], 1);
    EXPECT_EQ(s[73], 2);
    EXPECT_EQ(s[74], 2);
    EXPECT_EQ(s[41], 0);
    EXPECT_EQ(s[42], 0);
    EXPECT_EQ(s[83], 3);
    // A set slot is kept, and the idle fallback is the slot-60 preset.
    s = slots_of({"A", "B"}, 60, 1);
    EXPECT_EQ(s[60], 1);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[3], 1);
    // No animation at all: every slot empty.
    s = slots_of({});
    EXPECT_EQ(s[60], -1);
    EXPECT_EQ(s[6], -1);
}

TEST(GltfDancer, RefusesBadRigs) {
    struct one {
        std::string rest;
        const char *text;
    } cases[] = {
        {"\"nodes\":[]", "no nodes"},
        {"\"nodes\":[{},{}]", "the joints have more than one root"},
    };
    for (const one &c : cases) {
        SCOPED_TRACE(c.text);
        dancer d(tw::glb_file(tw::glb_builder().json(c.rest), {}));
        EXPECT_EQ(d.build(), 0);
        EXPECT_STREQ(d.err, c.text);
        EXPECT_EQ(d.m->node_count, 0);
        EXPECT_EQ(d.a->clips[0].channels, nullptr);
    }
    // 129 joints in one chain.
    std::string chain = "\"nodes\":[";
    for (int i = 0; i < 129; i++)
        chain += (i ? ",{" : "{") + (i < 128 ? "\"children\":[" + std::to_string(i + 1) + "]" : std::string()) + "}";
    dancer d(tw::glb_file(tw::glb_builder().json(chain + "]"), {}));
    EXPECT_EQ(d.build(), 0);
    EXPECT_STREQ(d.err, "more than 128 joints");
    // 65537 vertices.
    tw::glb_builder b;
    std::vector<float> pos(65537 * 3, 0.0f);
    int p = b.floats(pos, "VEC3");
    dancer v(tw::glb_file(b, "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"mode\":0,\"attributes\":{"
                             "\"POSITION\":" + std::to_string(p) + "}}]}]"));
    EXPECT_EQ(v.build(), 0);
    EXPECT_STREQ(v.err, "more than 65536 vertices");
    // Animations claiming more keys than a dancer may hold are refused before any is sampled.
    tw::glb_builder lb;
    int t = lb.floats({0, 100000}, "SCALAR"), r = lb.floats({0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");
    dancer longer(tw::glb_file(lb, "\"nodes\":[{}],\"animations\":[{\"channels\":[{\"sampler\":0,\"target\":{"
                                   "\"node\":0,\"path\":\"rotation\"}}],\"samplers\":[{\"input\":" +
                                       std::to_string(t) + ",\"output\":" + std::to_string(r) + "}]}]"));
    EXPECT_EQ(longer.build(), 0);
    EXPECT_STREQ(longer.err, "out of memory");
}

TEST(GltfDancer, BuildsTheKitDancer) {
    dancer d(tw::glb_dancer());
    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    int32_t slots[64], w[64], h[64];
    for (int i = 0; i < 64; i++) slots[i] = -1, w[i] = h[i] = 1;
    slots[0] = 3;
    w[0] = h[0] = 2;
    o.image_slots = slots;
    o.image_widths = w;
    o.image_heights = h;
    o.presets[1] = 1;
    ASSERT_TRUE(d.build(&o)) << d.err;
    const tarn_mesh &m = *d.m;
    ASSERT_EQ(m.node_count, 3);
    EXPECT_EQ(m.nodes[0].parent, -1);
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[2].parent, 1);
    EXPECT_EQ(m.nodes[0].trans[1], 10);
    EXPECT_EQ(m.nodes[1].trans[1], 5);
    EXPECT_EQ(m.nodes[2].scale[0], 4096);
    EXPECT_FLOAT_EQ(m.nodes[2].world.m[7], 20.0f);
    // Body 6, shadow 3, face 3 shade entries; 4 triangles, one of them a shadow.
    EXPECT_EQ(m.shade_count, 12);
    EXPECT_EQ(m.shade_copy_count, 12);
    ASSERT_EQ(m.tri_count, 4);
    EXPECT_EQ(m.shadow_tri_count, 1);
    const tarn_mesh_tri &body = m.tris[0];
    EXPECT_EQ(body.node, 0);
    // Vertex 0 (-1, 0, 0) in the hips' space through their inverse bind matrix.
    EXPECT_FLOAT_EQ(body.pos[0][0], -1.0f);
    EXPECT_FLOAT_EQ(body.pos[0][1], -10.0f);
    // Corner 1 is index 2 (0, 2, 0).
    EXPECT_FLOAT_EQ(body.pos[1][1], -8.0f);
    EXPECT_EQ(body.normal[1], 2);
    EXPECT_EQ(body.tex_slot, 3);
    EXPECT_FLOAT_EQ(body.u[1], 1.0f);
    EXPECT_FLOAT_EQ(body.v[1], 2.0f);
    EXPECT_EQ(body.r, 128);
    EXPECT_EQ(body.g, 64);
    // Rigid skinning: vertex 3, half spine and half head, follows the spine (the earlier of equal
    // weights) through the spine's inverse bind matrix.
    const tarn_mesh_tri &upper = m.tris[1];
    EXPECT_EQ(upper.node, 1);
    EXPECT_EQ(upper.corner_node[0], 1);
    EXPECT_FLOAT_EQ(upper.pos[0][1], 0.0f);
    EXPECT_EQ(upper.corner_node[1], 2);  // vertex 5, all head
    EXPECT_FLOAT_EQ(upper.pos[1][1], 0.0f);
    EXPECT_EQ(m.blend_count, 0);
    EXPECT_EQ(m.tris[2].flags, 1);
    EXPECT_EQ(m.nodes[0].kind, 1);
    EXPECT_EQ(m.nodes[2].kind, 1);
    // The face's morph target: one delta on its third vertex (shade entry 11), default 0.25.
    EXPECT_EQ(m.morph_target_count, 1);
    EXPECT_FLOAT_EQ(m.morph_defaults[0], 0.25f);
    ASSERT_EQ(m.morph_count, 1);
    EXPECT_EQ(m.morphs[0].shade, 11);
    EXPECT_EQ(m.morphs[0].target, 0);
    EXPECT_FLOAT_EQ(m.morphs[0].dy, 0.5f);
    // Face normals from the winding when a primitive gives none: the face lies in z = 0.
    EXPECT_EQ(m.shades[9].z, 4096);
    EXPECT_EQ(m.shades[9].node, 2);

    // WAIT plays in slot 60 and stands in for every slot without its own; slot 1 is the preset.
    const tarn_clip &wait = d.a->clips[60];
    EXPECT_EQ(d.a->clip_count, 84);
    EXPECT_EQ(wait.frames, 30);
    EXPECT_EQ(wait.rate, 1);
    EXPECT_EQ(wait.group_count, 3);
    ASSERT_EQ(wait.channel_count, 12);
    EXPECT_EQ(wait.channels[0].count, 31);
    EXPECT_EQ(wait.trs, nullptr);
    // The spine turns a quarter about y: 1024 units at the end, 512 halfway.
    EXPECT_EQ(wait.channels[3 + 3 + 1].values[0], 0);
    EXPECT_EQ(wait.channels[3 + 3 + 1].values[15], 512);
    EXPECT_EQ(wait.channels[3 + 3 + 1].values[30], 1024);
    EXPECT_EQ(wait.channels[1].first, 1);  // round(10 / 16)
    EXPECT_EQ(d.a->clips[0].channels[3 + 3 + 1].values[30], 1024);
    const tarn_clip &dance = d.a->clips[1];
    EXPECT_EQ(dance.frames, 20);
    EXPECT_EQ(dance.rate, 2);
    EXPECT_EQ(dance.channels[0].count, 8);  // floor(0.5 x 30 / 2) + 1
    EXPECT_EQ(dance.cue_count, 1);
    EXPECT_EQ(dance.cues[0].kind, 1);
    EXPECT_EQ(dance.cues[0].frame, 3);
    EXPECT_EQ(dance.cues[0].value, 7);
    EXPECT_EQ(dance.hold, 1);
    EXPECT_EQ(dance.mark_count, 3);
    EXPECT_EQ(dance.marks[1], 10);
    EXPECT_EQ(wait.mark_count, 1);
}

TEST(GltfDancer, SmoothSkinningSharesBlendRecords) {
    dancer d(tw::glb_dancer());
    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    o.flags = 1;
    ASSERT_TRUE(d.build(&o)) << d.err;
    const tarn_mesh &m = *d.m;
    // Vertices 3 and 4 share one mix of spine and head.
    ASSERT_EQ(m.blend_count, 1);
    const tarn_mesh_blend &b = m.blends[0];
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.node[0], 1);
    EXPECT_EQ(b.node[1], 2);
    EXPECT_FLOAT_EQ(b.weight[0], 0.5f);
    EXPECT_FLOAT_EQ(b.inverse_bind[1].m[7], -20.0f);
    const tarn_mesh_tri &upper = m.tris[1];
    EXPECT_EQ(upper.corner_node[0], 3);
    EXPECT_EQ(upper.corner_node[2], 3);
    EXPECT_EQ(upper.corner_node[1], 2);
    // A blended corner keeps the model's raw position; the records carry the transform.
    EXPECT_FLOAT_EQ(upper.pos[0][1], 15.0f);
    EXPECT_EQ(m.shades[3].node, 1);
    // At the rest pose the blend matrix brings the vertex back where the rig puts it.
    tarn_mat4 world[8];
    for (int j = 0; j < m.node_count; j++) world[j] = m.nodes[j].world;
    tarn_mesh_blend_poses(&m, world);
    tarn_vec3 p = tarn_mesh_corner_point(&m, world, 3, -1, 15, 0);
    EXPECT_NEAR(p.x, -1.0f, 1e-4);
    EXPECT_NEAR(p.y, 15.0f, 1e-4);
}

TEST(GltfDancer, SameJointTwiceStaysRigid) {
    tw::glb_builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    int joints = b.ushorts({1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0}, "VEC4");
    int weights = b.floats({0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4");
    std::string rest = "\"nodes\":[{\"children\":[1,2]},{\"translation\":[0,1,0]},{\"mesh\":0,\"skin\":0}],"
                       "\"skins\":[{\"joints\":[0,1]}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
                       std::to_string(pos) + ",\"JOINTS_0\":" + std::to_string(joints) + ",\"WEIGHTS_0\":" +
                       std::to_string(weights) + "}}]}]";
    dancer d(tw::glb_file(b, rest));
    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    o.flags = 1;
    ASSERT_TRUE(d.build(&o)) << d.err;
    EXPECT_EQ(d.m->blend_count, 1);  // vertex 2 mixes joints 0 and 1
    EXPECT_EQ(d.m->tris[0].corner_node[0], 1);
    EXPECT_EQ(d.m->tris[0].corner_node[2], 1);
    EXPECT_EQ(d.m->tris[0].corner_node[1], 2);
}

TEST(GltfDancer, RigScaleAndUnit) {
    tw::glb_builder b;
    int pos = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC3");
    std::string rest = "\"nodes\":[{\"scale\":[2,2,2],\"translation\":[1,2,3],\"children\":[1]},"
                       "{\"translation\":[0,4,0],\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{"
                       "\"POSITION\":" + std::to_string(pos) + "}}]}]";
    for (float unit : {1.0f, 3.0f}) {
        SCOPED_TRACE(unit);
        dancer d(tw::glb_file(b, rest));
        tarn_gltf_dancer_opts o;
        tarn_gltf_dancer_opts_default(&o);
        o.scale = unit;
        ASSERT_TRUE(d.build(&o)) << d.err;
        const tarn_mesh &m = *d.m;
        EXPECT_EQ(m.nodes[0].trans[0], int(1 * unit));
        EXPECT_EQ(m.nodes[0].trans[2], int(3 * unit));
        EXPECT_EQ(m.nodes[0].scale[0], 4096);
        EXPECT_EQ(m.nodes[1].trans[1], int(8 * unit));
        EXPECT_EQ(m.nodes[1].scale[1], 4096);
        EXPECT_FLOAT_EQ(m.tris[0].pos[0][0], 2 * unit);
        EXPECT_FLOAT_EQ(m.gltf_local[0].m[0], 1.0f);
    }
}

TEST(GltfDancer, ClipTimingAndUnwrappedTurns) {
    tw::glb_builder b;
    // Seven keys a second apart, a quarter turn about x each: 1.5 turns in 6 s.
    std::vector<float> times, quats;
    for (int k = 0; k < 7; k++) {
        times.push_back(float(k));
        float half = float(k) * 0.25f * 3.14159265f;
        for (float v : {std::sin(half), 0.0f, 0.0f, std::cos(half)}) quats.push_back(v);
    }
    int t = b.floats(times, "SCALAR"), r = b.floats(quats, "VEC4");
    int t2 = b.floats({0, 2}, "SCALAR"), v2 = b.floats({0, 0, 0, 0, 0, 0}, "VEC3");
    auto anim = [](const char *name, const std::string &extras, int input, int output, const char *path) {
        return std::string("{\"name\":\"") + name + "\"" + (extras.empty() ? "" : ",\"extras\":" + extras) +
               ",\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"" + path + "\"}}],\"samplers\":[{"
               "\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(output) + "}]}";
    };
    std::string rest = "\"nodes\":[{}],\"animations\":[" + anim("WAIT", "", t, r, "rotation") + "," +
                       anim("A", "{\"frames\":0}", t2, v2, "translation") + "," +
                       anim("B", "{\"frames\":0,\"rate\":2}", t2, v2, "translation") + "]";
    dancer d(tw::glb_file(b, rest));
    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    o.presets[10] = 5;  // no such animation: the rest pose
    ASSERT_TRUE(d.build(&o)) << d.err;
    const tarn_clip &a = d.a->clips[1], &bb = d.a->clips[2];
    EXPECT_EQ(a.frames, 60);
    EXPECT_EQ(a.channels[0].count, 61);
    EXPECT_EQ(bb.frames, 60);
    EXPECT_EQ(bb.rate, 2);
    EXPECT_EQ(bb.channels[0].count, 31);
    const tarn_anim_channel &x = d.a->clips[60].channels[3];
    ASSERT_EQ(x.count, 181);
    EXPECT_EQ(x.values[0], 0);
    EXPECT_EQ(x.values[180], 6144);
    EXPECT_EQ(x.values[30], 1024);
    int worst = 0;
    for (int i = 1; i < x.count; i++) worst = std::max(worst, std::abs(x.values[i] - x.values[i - 1]));
    EXPECT_LE(worst, 40);
    const tarn_clip &rest_clip = d.a->clips[10];
    EXPECT_EQ(rest_clip.frames, 1);
    EXPECT_EQ(rest_clip.channels[0].count, 1);
    EXPECT_EQ(rest_clip.cue_count, 0);
    EXPECT_EQ(rest_clip.mark_count, 0);
}

TEST(GltfDancer, TranslationTableOnlyBelowTheRoot) {
    tw::glb_builder b;
    int t = b.floats({0, 1}, "SCALAR"), v = b.floats({0, 0, 0, 0, 3, 0}, "VEC3"), w = b.floats({0, 1}, "SCALAR");
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3"), target = b.floats({0, 0, 0, 0, 0, 0, 0, 2, 0}, "VEC3");
    auto ch = [&](int node, const char *path, int out) {
        return "{\"channels\":[{\"sampler\":0,\"target\":{\"node\":" + std::to_string(node) + ",\"path\":\"" + path +
               "\"}}],\"samplers\":[{\"input\":" + std::to_string(t) + ",\"output\":" + std::to_string(out) + "}]}";
    };
    std::string rest = "\"nodes\":[{\"children\":[1]},{\"translation\":[0,2,0],\"mesh\":0}],\"meshes\":[{"
                       "\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                       "},\"targets\":[{\"POSITION\":" + std::to_string(target) + "}]}]}],\"animations\":[" +
                       ch(0, "translation", v) + "," + ch(1, "translation", v) + "," + ch(1, "weights", w) + "]";
    dancer d(tw::glb_file(b, rest));
    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    o.presets[0] = 0;
    o.presets[1] = 1;
    o.presets[2] = 2;
    ASSERT_TRUE(d.build(&o)) << d.err;
    EXPECT_EQ(d.a->clips[0].trs, nullptr);
    ASSERT_NE(d.a->clips[1].trs, nullptr);
    EXPECT_EQ(d.a->clips[1].trs[6 + 1].values[30], 3);
    EXPECT_EQ(d.a->clips[1].trs[6 + 4].values[30], 4096);
    EXPECT_EQ(d.a->clips[1].morph, nullptr);
    ASSERT_EQ(d.a->clips[2].morph_count, 1);
    EXPECT_EQ(d.a->clips[2].morph[0].values[0], 0);
    EXPECT_EQ(d.a->clips[2].morph[0].values[15], 2048);
}

}  // namespace
