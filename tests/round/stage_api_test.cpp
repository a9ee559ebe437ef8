/*
 * Runs short Lua scripts against the tarn.mesh and tarn.dancer tables and checks both the values
 * they return and the state they leave in C: pose commands, matrices, clip handles and offsets.
 * Every test builds its own api_round, which writes a small synthetic stage to a temporary tree
 * and loads it back. A script passed to run(1, ...) begins with an empty pose list, while run(0,
 * ...) adds to the list that stands, so the order of runs inside a test matters. Both run and lua
 * return the error text, and an empty string means the script and its Lua asserts passed.
 */
#include "round/stage_api.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "format/assets.h"
#include "model/anim.h"
#include "model/stage.h"
#include "round/stage_round.h"
#include "writers/clip_set.h"
#include "writers/console_formats.h"
#include "writers/disc_mesh.h"
#include "writers/synth_game.h"
#include "round/round_setup.h"

namespace {

constexpr int nodes = 40;

// A stage mesh of 40 nodes under root 0 (node 2 a data node with two points, node 3 one without),
// then two clip sets: one clip of 5 keyframes over two groups, and a set of two clips.
std::vector<tw::bytes> stage_entries() {
    std::vector<tw::mesh_node> n(nodes);
    n[0].trans = {100, -50, 25};
    n[0].scale = {8192, 4096, 4096};
    n[0].child = 1;
    for (int i = 1; i < nodes; i++) {
        n[i].parent = 0;
        // Nodes 1 to 39 form one sibling chain under the root: 1 links to 2, and 39 ends the chain
        // with -1.
        n[i].sibling = i + 1 < nodes ? i + 1 : -1;
        n[i].trans = {10 * i, 0, -i};
    }
    // Two nodes share kind 3 so that a data node without points (an empty table in Lua) can be
    // told from an ordinary node (nil).
    n[2].kind = 3;
    n[2].points = {{{1, 2, 3, 4}}, {{-5, -6, -7, 8}}};
    n[3].kind = 3;
    tw::clip_spec walk;
    walk.frames = 5;
    walk.rate = 2;
    walk.nodes = {0, 1};
    // Nine channels are three for the root motion and then three angles per group: 0 to 2 move the
    // root, 3 to 5 turn group 0, 6 to 8 turn group 1.
    walk.channels.resize(9);
    walk.channels[0].first = 400;
    // Five keyframes need four deltas. The root x goes 400, 480, 480, 480, 480, which is where the
    // 480 of keyframe 4 in ClipPose comes from.
    walk.channels[0].deltas = {80, 0, 0, 0};
    walk.channels[4].deltas = {1024, 0, 0, 0};  // group 0 turns a quarter about y after keyframe 0
    walk.channels[6].first = 512;
    for (auto &c : walk.channels)
        if (c.deltas.empty()) c.deltas = {0, 0, 0, 0};
    // A clip of one keyframe has no step to a next one, so its delta lists are emptied.
    tw::clip_spec still = walk;
    still.frames = 1;
    for (auto &c : still.channels) c.deltas.clear();
    // The order fixes the entry numbers the scripts load by: 0 is the mesh, 1 the single clip, 2
    // the pair. Moving an entry breaks the clips_load calls below.
    return {tw::disc_mesh(n), tw::clip_set({walk}), tw::clip_set({still, still})};
}

// Extends the round fixture with a loaded stage. The base is constructed first, so setup and
// battle exist by the time the body uses them. The destructor body runs before tmp and the base
// are destroyed, so the assets are closed while their directory and the setup still exist.
struct api_round : stage_round {
    tt::temp_dir tmp;
    tarn_assets *assets = nullptr;
    api_round() : stage_round(behaviour_entries({"probe"}), {}) {
        tw::synth_write_tree({tw::iso_file("DFS1/ST_T.DFS", tw::dfs(stage_entries()))}, tmp / "tree");
        assets = tarn_assets_open((tmp / "tree").c_str());
        tarn_archive *archive = assets ? tarn_assets_archive(assets, "DFS1/ST_T.DFS") : nullptr;
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // load is recorded here and the test carries on.
        EXPECT_EQ(tarn_stage_load(&setup->stage, archive), 1);
        setup->stage_loaded = 1;
        tarn_stage_scripts_init(setup.get(), &battle);
    }
    ~api_round() {
        // Released in the reverse order of loading: the stage first, then the assets whose archive
        // it was loaded from.
        tarn_stage_free(&setup->stage);
        tarn_assets_close(assets);
    }
    const tarn_mesh &mesh() const { return setup->stage.mesh; }
};

TEST(StageApi, NodeQueries) {
    api_round r;
    ASSERT_EQ(r.mesh().node_count, nodes);
    const tarn_mat4 &w1 = r.mesh().nodes[1].world;
    char text[2048];
    // The expected numbers are printed into the script from the loaded mesh, so Lua is compared
    // with the C world matrix and not with constants. Lua counts from 1: w[4] is m[3], the x
    // translation of a row-major matrix, and the 12 values are its first three rows.
    snprintf(text, sizeof text, R"(
        local m = tarn.mesh
        assert(m.node_count() == 40)
        assert(m.node_parent(5) == 0 and m.node_parent(0) == -1 and m.node_parent(40) == -1 and m.node_parent(-1) == -1)
        assert(m.root_node(0) == 0 and m.root_node(1) == -1)
        local t = m.node_translation(1)
        assert(t[1] == %d and t[2] == %d and t[3] == %d, t[1] .. ' ' .. t[2] .. ' ' .. t[3])
        assert(m.node_translation(40) == nil and m.node_world(-1) == nil)
        local w = m.node_world(1)
        assert(#w == 12 and math.abs(w[4] - %.6f) < 1e-3 and math.abs(w[1] - %.6f) < 1e-6)
        local v = m.node_vertices(2)
        assert(#v == 2 and v[2][1] == -5 and v[2][3] == -7 and v[2][4] == 8 and v[1][2] == 2)
        local e = m.node_vertices(3)
        assert(type(e) == 'table' and #e == 0)
        assert(m.node_vertices(1) == nil and m.node_vertices(99) == nil)
    )",
             static_cast<int>(std::lround(w1.m[3])), static_cast<int>(std::lround(w1.m[7])),
             static_cast<int>(std::lround(w1.m[11])), w1.m[3], w1.m[0]);
    EXPECT_EQ(r.run(0, text), "");
    // The translation comes back as one table, not as three separate numbers.
    EXPECT_EQ(r.run(0, "assert(select('#', tarn.mesh.node_translation(1)) == 1)"), "");
}

TEST(StageApi, WithoutARoundNothingHappens) {
    api_round r;
    // Run through lua instead of a hook, the queries give 0, nil or false, and hinge returns
    // quietly without adding a command.
    EXPECT_EQ(r.lua("assert(tarn.mesh.node_count() == 0 and tarn.mesh.node_world(1) == nil)\n"
                    "tarn.mesh.hinge(1, 2, 3, 4)\nassert(tarn.mesh.clips_load(1) == nil)\n"
                    "assert(tarn.dancer.offset(1) == nil and tarn.dancer.flag5(1) == false)"),
              "");
    EXPECT_EQ(r.scene->pose_count, 0);
    EXPECT_NE(r.lua("tarn.mesh.hinge('x', 2, 3, 4)"), "");  // a wrong argument type still raises
}

TEST(StageApi, OverrideWriters) {
    api_round r;
    ASSERT_EQ(r.run(1, R"(
        local m = tarn.mesh
        for i = 1, 97 do m.hinge(i, 1, 2, 3) end
    )"), "");
    // The list holds 96 commands. The 97th call is dropped without an error, and the last entry is
    // still node 96, so nothing was overwritten.
    EXPECT_EQ(r.scene->pose_count, 96);
    EXPECT_EQ(r.scene->pose_cmds[95].node, 96);
    EXPECT_EQ(r.scene->pose_cmds[95].parent, -1);

    // A frame hook starts from an empty list; a tick hook adds to what stands.
    ASSERT_EQ(r.run(1, R"(
        local m = tarn.mesh
        m.hinge(1, 10, 20, 70000, 4)
        m.turn_y(2, 300)
        m.set(3, 1, 2, 3, 4, 5, 6)
        m.set(4, {t = {7, 8, 9}, rot = {10, 11.5, 12}, scale = {13, 14, 15}, scale_div = 16})
        m.set(5, 1, 2, 3, 4, 5, 6, 100, 200, 300, 50)
        m.hide(6)
        m.spin(7, 1, 2, 3)
        m.under(8, 9)
        m.under(10, 11, 1, 2, 3)
        m.world(12, {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7})
        m.subtree(13, {2})
    )"), "");
    // Eleven calls give eleven commands in call order, so c[i] below belongs to the i-th call
    // counted from 0. World and subtree also take a matrix each.
    ASSERT_EQ(r.scene->pose_count, 11);
    ASSERT_EQ(r.scene->pose_mat_count, 2);
    const tarn_pose_cmd *c = r.scene->pose_cmds;
    EXPECT_EQ(c[0].kind, TARN_POSE_HINGE);
    EXPECT_EQ(c[0].parent, 4);
    // Angles are stored in 16 bits and wrap, they are not clamped: 70000 - 65536 = 4464.
    EXPECT_EQ(c[0].rz, static_cast<int16_t>(70000 & 0xffff));
    EXPECT_EQ(c[1].kind, TARN_POSE_TURN_Y);
    EXPECT_EQ(c[1].ry, 300);
    EXPECT_EQ(c[1].rx, 0);
    for (int i : {2, 3, 4}) EXPECT_EQ(c[i].kind, TARN_POSE_SET);
    EXPECT_EQ(c[2].tz, 3);
    EXPECT_EQ(c[2].rz, 6);
    // Without scale arguments the scale and its divisor are both 4096, which makes a factor of 1.
    EXPECT_EQ(c[2].sx, 4096);
    EXPECT_EQ(c[2].sz, 4096);
    EXPECT_EQ(c[2].extra, 4096);
    EXPECT_EQ(c[3].tx, 7);
    EXPECT_EQ(c[3].ry, 0);  // 11.5 is not an integer
    EXPECT_EQ(c[3].rz, 12);
    EXPECT_EQ(c[3].sy, 14);
    EXPECT_EQ(c[3].extra, 16);
    EXPECT_EQ(c[4].sz, 300);
    EXPECT_EQ(c[4].extra, 50);
    EXPECT_EQ(c[5].kind, TARN_POSE_HIDE);
    EXPECT_EQ(c[6].kind, TARN_POSE_SPIN);
    EXPECT_EQ(c[6].rz, 3);
    EXPECT_EQ(c[7].kind, TARN_POSE_UNDER);
    EXPECT_EQ(c[7].parent, 9);
    // For this kind, extra records whether angles were given: 0 for under(8, 9), 1 for the call
    // with three more numbers.
    EXPECT_EQ(c[7].extra, 0);
    EXPECT_EQ(c[8].extra, 1);
    EXPECT_EQ(c[8].ry, 2);
    EXPECT_EQ(c[9].kind, TARN_POSE_WORLD);
    // For the matrix kinds, extra is the index into pose_mats.
    EXPECT_EQ(c[9].extra, 0);
    EXPECT_FLOAT_EQ(r.scene->pose_mats[0].m[7], 6.0f);
    // Lua passes three rows; the last element of the fourth row is filled in as 1.
    EXPECT_FLOAT_EQ(r.scene->pose_mats[0].m[15], 1.0f);
    EXPECT_EQ(c[10].kind, TARN_POSE_SUBTREE);
    EXPECT_EQ(c[10].extra, 1);
    EXPECT_FLOAT_EQ(r.scene->pose_mats[1].m[0], 2.0f);
    // Entries absent from a short table become 0, not those of an identity matrix.
    EXPECT_FLOAT_EQ(r.scene->pose_mats[1].m[5], 0.0f);

    // The table form needs its three lists; a bad call raises in the hook and adds nothing.
    EXPECT_NE(r.run(0, "tarn.mesh.set(1, {t = {1, 2, 3}, rot = {1, 2, 3}})"), "");
    EXPECT_NE(r.run(0, "tarn.mesh.set(1, 2, 3)"), "");
    EXPECT_NE(r.run(0, "tarn.mesh.world(1, 5)"), "");
    EXPECT_EQ(r.scene->pose_count, 11);
    // 32 matrices: the 33rd matrix override is dropped, plain overrides still fit.
    ASSERT_EQ(r.run(0, "for i = 1, 31 do tarn.mesh.world(i, {}) end tarn.mesh.hide(1)"), "");
    EXPECT_EQ(r.scene->pose_mat_count, 32);
    // Two matrices already stand, so 30 of the 31 world calls fit and the last leaves no command
    // either. With the hide that makes 11 + 30 + 1 = 42.
    EXPECT_EQ(r.scene->pose_count, 11 + 30 + 1);
}

TEST(StageApi, StageClips) {
    api_round r;
    // Handles count up from 0 in load order, and a negative entry number counts from the end, so
    // -1 loads the pair of clips. With three entries, 3 and -4 are out of range. The length in
    // ticks is keyframes times rate, 5 * 2 = 10, and an unknown clip or handle still returns two
    // values.
    ASSERT_EQ(r.run(0, R"(
        local m = tarn.mesh
        assert(m.clip_count(0) == 0)
        assert(m.clips_load(-1) == 0)
        assert(m.clip_count(0) == 2, m.clip_count(0))
        assert(m.clips_load(3) == nil and m.clips_load(-4) == nil)
        assert(m.clips_load(1) == 1)
        assert(m.clip_count(1) == 1)
        assert(m.clips_load(1) == nil)
        local k, t = m.clip_length(1, 0)
        assert(k == 5 and t == 10, k .. ' ' .. t)
        k, t = m.clip_length(1, 1)
        assert(k == 0 and t == 0)
        assert(select('#', m.clip_length(2, 0)) == 2)
    )"), "");
    EXPECT_EQ(r.setup->script_clip_count, 2);
}

// The world matrices clip_pose writes for nodes 0..n-1 into a fresh frame.
std::vector<tarn_mat4> pose(api_round &r, const std::string &args, std::string *error = nullptr) {
    // Uses run(1, ...) so that matrices of an earlier call do not count. Unless the caller passes
    // error, a script error shows up just as an empty result.
    std::string e = r.run(1, "tarn.mesh.clip_pose(" + args + ")");
    if (error) *error = e;
    std::vector<tarn_mat4> out;
    for (int i = 0; i < r.scene->pose_count; i++) {
        const tarn_pose_cmd &c = r.scene->pose_cmds[i];
        EXPECT_EQ(c.kind, TARN_POSE_WORLD);
        EXPECT_EQ(c.node, i);
        out.push_back(r.scene->pose_mats[c.extra]);
    }
    return out;
}

void expect_near(const tarn_mat4 &a, const tarn_mat4 &b, float eps = 1e-4f) {
    for (int k = 0; k < 16; k++) EXPECT_NEAR(a.m[k], b.m[k], eps) << k;
}

TEST(StageApi, ClipPose) {
    api_round r;
    ASSERT_EQ(r.run(0, "assert(tarn.mesh.clips_load(1) == 0)"), "");
    const tarn_mesh_node &n0 = r.mesh().nodes[0];

    // Keyframe 0: group 0 unturned, so node 0 is its root motion and rest place, scaled 0.375.
    std::vector<tarn_mat4> m = pose(r, "0, 0, 0, {0, 1}");
    ASSERT_EQ(m.size(), 2u);
    // Root x is 400 * 0.375 = 150, added to the rest place, which is not scaled by the factor.
    EXPECT_NEAR(m[0].m[3], 400 * 0.375f + n0.world.m[3], 1e-3);
    EXPECT_NEAR(m[0].m[0], 2 * 0.375f, 1e-6);  // rest scale 8192 / 4096
    // Node 1 under node 0: turned by group 1 (512 about x), placed at its rest local translation.
    // (Map values are clip group numbers from 0.)
    tarn_mat4 local1 = mat_mul(mat_translate(10, 0, -1), mat_rotate_ps1(512, 0, 0));
    expect_near(m[1], mat_mul(m[0], local1), 1e-3f);

    // root_shift 2: a quarter of the root motion before the 0.375 factor.
    m = pose(r, "0, 0, 0, {0, 1}, 2");
    EXPECT_NEAR(m[0].m[3], 100 * 0.375f + n0.world.m[3], 1e-3);

    // Keyframe 10 of 5 poses keyframe 4, with no interpolation whatever the fraction.
    std::vector<tarn_mat4> k4 = pose(r, "0, 0, 4, {0, 1}");
    std::vector<tarn_mat4> k10 = pose(r, "0, 0, 10, {0, 1}, 0, 2048");
    ASSERT_EQ(k10.size(), 2u);
    // A tolerance of 0 demands identical values, so any trace of the fraction 2048 would fail.
    for (int i = 0; i < 2; i++) expect_near(k10[i], k4[i], 0.0f);
    EXPECT_NEAR(k4[0].m[3], 480 * 0.375f + n0.world.m[3], 1e-3);

    // Half way from keyframe 0 to 1: the root half way (rounded), group 0 an eighth turn about y.
    m = pose(r, "0, 0, 0, {0}, 0, 2048");
    ASSERT_EQ(m.size(), 1u);
    tarn_mat4 turn = mat_rotate_ps1(0, 512, 0);
    EXPECT_NEAR(m[0].m[3], 440 * 0.375f + n0.world.m[3], 1e-3);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            EXPECT_NEAR(m[0].m[4 * row + col], turn.m[4 * row + col] * (col == 0 ? 2 : 1) * 0.375f, 1e-4);

    // Limits: a map longer than the matrices left, or than the mesh, writes nothing at all.
    std::string map = "{";
    // 33 entries fit the 40 nodes of the mesh but not the 32 matrices, so this reaches the matrix
    // limit alone.
    for (int i = 0; i < 33; i++) map += "1,";
    map += "}";
    EXPECT_TRUE(pose(r, "0, 0, 0, " + map).empty());
    // Twenty matrices leave room for 12. A map of 13 is refused whole, and the map of 12 in the
    // next run fits exactly.
    ASSERT_EQ(r.run(1, "for i = 1, 20 do tarn.mesh.world(0, {}) end tarn.mesh.clip_pose(0, 0, 0, {1,1,1,1,1,1,1,1,1,1,1,1,1})"), "");
    EXPECT_EQ(r.scene->pose_mat_count, 20);
    EXPECT_EQ(r.scene->pose_count, 20);
    ASSERT_EQ(r.run(1, "for i = 1, 20 do tarn.mesh.world(0, {}) end tarn.mesh.clip_pose(0, 0, 0, {1,1,1,1,1,1,1,1,1,1,1,1})"), "");
    EXPECT_EQ(r.scene->pose_mat_count, 32);
    EXPECT_TRUE(pose(r, "1, 0, 0, {1}").empty());   // no such handle
    EXPECT_TRUE(pose(r, "0, 1, 0, {1}").empty());   // no such clip
    EXPECT_TRUE(pose(r, "0, 0, 0, {}").empty());
    std::string e;
    pose(r, "0, 0, 0, 5", &e);
    EXPECT_NE(e, "");
}

TEST(StageApi, Dancers) {
    api_round r;
    r.battle.beat.tick = 20;
    // Dancers are 1 and 2 in Lua and 0 and 1 in the C arrays. Number 3 gives false or no values
    // instead of an error. Offset reads when given just a dancer and writes when given three
    // numbers.
    ASSERT_EQ(r.run(0, R"(
        local d = tarn.dancer
        assert(d.special() == nil)
        assert(d.flag5(1) == false and d.flag5(3) == false)
        local x, y, z = d.offset(1)
        assert(x == 0 and y == 0 and z == 0)
        assert(select('#', d.offset(3, 1, 2, 3)) == 0)
        d.offset(2, 1.5, 2, 3)
        d.offset(2, 4, 5, 6)
        x, y, z = d.offset(2)
        assert(x == 4 and y == 5 and z == 6)
    )"), "");
    // The offset in force before the first set of a tick stays as the previous one.
    EXPECT_FLOAT_EQ(r.setup->prev_offset[1][0], 0.0f);
    EXPECT_EQ(r.setup->offset_tick[1], 20);
    r.battle.beat.tick = 21;
    ASSERT_EQ(r.run(0, "tarn.dancer.offset(2, 7, 8, 9)"), "");
    // The first set of tick 21 moves the standing 4, 5, 6 into the previous offset before storing
    // 7, 8, 9.
    EXPECT_FLOAT_EQ(r.setup->prev_offset[1][0], 4.0f);
    EXPECT_FLOAT_EQ(r.setup->offset[1][2], 9.0f);
    EXPECT_FLOAT_EQ(r.setup->offset[0][0], 0.0f);

    r.battle.special[0] = 1;
    r.battle.place_x[0] = 11;
    r.battle.place_z[0] = 12;
    r.battle.place_height[0] = 13;
    r.battle.place_x[1] = 21;
    r.battle.flag5[1] = 1;
    ASSERT_EQ(r.run(0, "local x, z, h = tarn.dancer.special() assert(x == 11 and z == 12 and h == 13)\n"
                       "assert(tarn.dancer.flag5(2) == true and tarn.dancer.flag5(1) == false)"), "");
    r.battle.special[1] = 1;
    // With both flags set the second dancer is reported, hence 21 and not 11.
    ASSERT_EQ(r.run(0, "assert(tarn.dancer.special() == 21)"), "");
    EXPECT_NE(r.run(0, "tarn.dancer.offset(1, 1, 2, 'z')"), "");
}

}  // namespace
