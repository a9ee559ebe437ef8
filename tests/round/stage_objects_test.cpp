// The stage scripts' object store through tarn.scene: constructor limits, options, element
// updates with their ticks, the saturated half sizes and the rigs on stage nodes.
#include "round/stage_objects.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "script/lua_result.h"
#include "model/stage.h"

namespace {

// A state with tarn.scene, a battle whose tick the test moves and a staging record whose scene
// may hold a stage.
struct store {
    lua_State *L = luaL_newstate();
    tarn_battle battle{};
    tarn_setup setup{};
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();

    // The set store is shared, not held by the Lua state, so it is emptied here before the test
    // makes sets and handles start at 1. Binding instance 0 comes last because constructors return
    // nil while no instance is bound.
    store() {
        luaL_openlibs(L);
        tarn_objects_register(L);
        tarn_objects_reset();
        memset(scene.get(), 0, sizeof(tarn_scene));
        setup.scene = scene.get();
        bind(0);
    }
    // The binding points at this object's setup and battle, so it is dropped here, before those
    // members go away.
    ~store() {
        tarn_objects_reset();
        tarn_objects_bind(nullptr);
        lua_close(L);
    }
    // Later constructors stamp their sets with this owner; a negative one stands for no instance.
    // Renderer and view stay null because these tests read the store and draw nothing.
    void bind(int owner) {
        tarn_objects_binding b{&setup, &battle, nullptr, nullptr, 0.0f, owner};
        tarn_objects_bind(&b);
    }
    // Gives the script's result as text, with a Lua error as "error: ..." rather than a test
    // failure. Where a caller drops the text, a broken script shows only in the field checks that
    // follow.
    std::string run(const std::string &code) { return lua_result(L, code); }
    // A stage of n nodes, node i resting at (100 i, 0, 0).
    void load_stage(int nodes) {
        // The 100-unit spacing makes a node recognisable by its x, so a rig resting at 200 must
        // sit on node 2.
        setup.stage.mesh.node_count = nodes;
        for (int i = 0; i < nodes; i++) setup.stage.mesh.nodes[i].world = mat_translate(100.0f * i, 0.0f, 0.0f);
        setup.stage_loaded = 1;
    }
};

// Takes the 1-based set handle and index the scripts use. The cast checks nothing, so the set must
// hold billboards and i must lie in 1 to its count.
const tarn_object_billboard &billboard(int set, int i) {
    return static_cast<const tarn_object_billboard *>(tarn_objects_set(set)->elements)[i - 1];
}

TEST(StageObjects, ConstructorLimits) {
    store s;
    // One past the largest count is refused with nil, not with an error, and so is an empty set.
    EXPECT_EQ(s.run("return tarn.scene.billboards(4097)"), "nil");
    EXPECT_EQ(s.run("return tarn.scene.billboards(0)"), "nil");
    s.bind(-1);
    EXPECT_EQ(s.run("return tarn.scene.quads(1)"), "nil");  // no bound instance
    s.bind(3);
    // The largest count is accepted, and the handle is 1, so the refused calls before it used none
    // up.
    EXPECT_EQ(s.run("return tarn.scene.billboards(4096)"), "1");
    // With the billboards as set 1, this loop makes 31 more and fills the store at 32. The limit
    // counts all kinds together, which is why a set of lines is refused next.
    EXPECT_EQ(s.run("local last; for k = 2, 32 do last = tarn.scene.cones(1) end; return last"), "32");
    EXPECT_EQ(s.run("return tarn.scene.lines(1)"), "nil");  // the 33rd
    EXPECT_EQ(tarn_objects_set(1)->owner, 3);
    EXPECT_EQ(tarn_objects_set(1)->count, 4096);
    // The last element is checked, so the marks reach the whole array. They are -1 because 0 could
    // be a real tick.
    EXPECT_EQ(billboard(1, 4096).placed, -1);
    EXPECT_EQ(billboard(1, 4096).moved, -1);
    tarn_objects_reset();
    EXPECT_EQ(tarn_objects_set_count(), 0);
    EXPECT_EQ(s.run("return tarn.scene.tris(2)"), "1");
    // A missing count raises a Lua error, unlike a count out of range, which returns nil.
    EXPECT_EQ(s.run("return tarn.scene.billboards()"), std::string("error: [string \"return tarn.scene.billboards()\"]:1: "
                                                                     "bad argument #1 to 'billboards' (number expected, got no value)"));
}

TEST(StageObjects, Options) {
    store s;
    // A plain number in place of the options table sets bins and leaves the other options at the
    // defaults checked below.
    ASSERT_EQ(s.run("return tarn.scene.billboards(3, 2)"), "1");
    EXPECT_EQ(tarn_objects_set(1)->bins, 2);
    const tarn_object_set &d = *tarn_objects_set(1);
    EXPECT_EQ(d.error, 1);
    EXPECT_EQ(d.near, 96);
    EXPECT_EQ(d.threshold, 3840);
    EXPECT_EQ(d.top, 3968);
    EXPECT_EQ(d.flip_tim, -1);
    EXPECT_FLOAT_EQ(d.aspect, 1.6f);
    // The three channels are packed into one number to be compared at once: 96 + 96 * 256 means
    // red 96, green 96, blue 0.
    EXPECT_EQ(d.colour[0] + d.colour[1] * 256 + d.colour[2] * 65536, 96 + 96 * 256);
    EXPECT_EQ(d.spot[0], 192);

    // A member pointer lets one table check different fields, provided each is an int32_t.
    struct option_case {
        const char *opts;
        int32_t tarn_object_set::*field;
        int32_t want;
    };
    // An unknown style word falls back to 0 and a value of the wrong type leaves the default. A
    // zero wobble_div is kept as given, unlike a zero divisor in extent.
    const option_case cases[] = {
        {"{bins = 5}", &tarn_object_set::bins, 5},
        {"{style = 'taper'}", &tarn_object_set::style, 1},
        {"{style = 'world'}", &tarn_object_set::style, 2},
        {"{style = 'colour'}", &tarn_object_set::style, 3},
        {"{style = 'other'}", &tarn_object_set::style, 0},
        {"{depth = 'ot'}", &tarn_object_set::ot_depth, 1},
        {"{depth = 'near'}", &tarn_object_set::ot_depth, 0},
        {"{threshold = 100}", &tarn_object_set::threshold, 100},
        {"{threshold = 1.5}", &tarn_object_set::threshold, 3840},  // integers only
        {"{wobble_div = 0}", &tarn_object_set::wobble_div, 0},
        {"{turn = 4096}", &tarn_object_set::turn, 4096},
        {"{near = 10, less = 3}", &tarn_object_set::less, 3},
        {"{rig = 1}", &tarn_object_set::rig_mode, 0},  // no rig made
    };
    for (const option_case &c : cases) {
        SCOPED_TRACE(c.opts);
        // Without this reset the second case would get handle 2 and fail the check for "1".
        tarn_objects_reset();
        ASSERT_EQ(s.run(std::string("return tarn.scene.billboards(3, ") + c.opts + ")"), "1");
        EXPECT_EQ(tarn_objects_set(1)->*c.field, c.want);
    }

    // Only a boolean changes `error`.
    tarn_objects_reset();
    // The number 0 is not a boolean, so the first set keeps the default of 1.
    s.run("tarn.scene.billboards(3, {error = 0}); tarn.scene.billboards(3, {error = false})");
    EXPECT_EQ(tarn_objects_set(1)->error, 1);
    EXPECT_EQ(tarn_objects_set(2)->error, 0);
    // Tables and words.
    s.run("tarn.scene.quads(1, {extent = {3, 0, 5}, light = {1, 2, 3}, colour = {1, 2, 3}, late = 1, otz = 'floor',"
          " anchor = 'bottom', visible = 'nearer', aspect = 2.5, cull = true})");
    const tarn_object_set &q = *tarn_objects_set(3);
    EXPECT_EQ(q.extent[0], 3);
    EXPECT_EQ(q.extent[1], 1);  // a zero divisor becomes 1
    EXPECT_EQ(q.extent[2], 5);
    EXPECT_EQ(q.light[2], 3);
    EXPECT_EQ(q.colour[1], 2);
    EXPECT_EQ(q.late, 1);
    EXPECT_EQ(q.otz_floor, 1);
    EXPECT_EQ(q.otz_int, 0);
    EXPECT_EQ(q.anchor_bottom, 1);
    EXPECT_EQ(q.visible_nearer, 1);
    EXPECT_EQ(q.cull, 1);
    EXPECT_FLOAT_EQ(q.aspect, 2.5f);
    s.run("tarn.scene.billboards(1, {extent = 'scale'})");
    // The word form sets its own flag and leaves the divisors at 0; raising a zero to 1 belongs to
    // the table form.
    EXPECT_EQ(tarn_objects_set(4)->extent_scale, 1);
    EXPECT_EQ(tarn_objects_set(4)->extent[1], 0);
}

TEST(StageObjects, BillboardHalfSizes) {
    store s;
    s.run("S = tarn.scene.billboards(2)");
    s.run("tarn.scene.billboard(S, 1, 0, 0, 0, 0, 0, 7, 10, 3, 0, 0, 0, 'opaque')");
    // kx = scale * width * 32 / 5 = 3 * 7 * 32 / 5 = 134.4, cut to 134; ky = scale * height * 4 =
    // 3 * 10 * 4 = 120.
    EXPECT_EQ(billboard(1, 1).kx, 134);
    EXPECT_EQ(billboard(1, 1).ky, 120);
    EXPECT_EQ(billboard(1, 1).rgb[0], 128);
    EXPECT_EQ(billboard(1, 1).on, 1);
    s.run("tarn.scene.billboard_scale(S, 1, -3)");
    EXPECT_EQ(billboard(1, 1).kx, -134);  // truncated toward zero
    EXPECT_EQ(billboard(1, 1).ky, -120);
    s.run("tarn.scene.billboard_cell(S, 1, 1, 2, 20, 10)");
    // A new cell size is combined with the scale already stored: -3 * 20 * 32 / 5 = -384.
    EXPECT_EQ(billboard(1, 1).kx, -384);
    // The largest 16-bit values pass 32 bits: the numerators saturate instead of wrapping.
    s.run("tarn.scene.billboard(S, 2, 0, 0, 0, 0, 0, 32767, 32767, 32767, 0, 0, 0, 'opaque')");
    // Even after the division by 5, 32767 * 32767 * 32 / 5 is about 6.9 billion, so kx ends at the
    // limit itself. ky, at about 4.3 billion, does too.
    EXPECT_EQ(billboard(1, 2).kx, INT32_MAX);
    EXPECT_EQ(billboard(1, 2).ky, INT32_MAX);
    s.run("tarn.scene.billboard_scale(S, 2, -32768)");
    EXPECT_EQ(billboard(1, 2).kx, INT32_MIN);
    EXPECT_EQ(billboard(1, 2).ky, INT32_MIN);
    // This call writes the half sizes directly, without going through scale and cell.
    s.run("tarn.scene.billboard_size(S, 2, 5, 6)");
    EXPECT_EQ(billboard(1, 2).kx, 5);
    // Updaters ignore bad handles, other kinds and bad indices.
    s.run("tarn.scene.quads(1)");
    // In turn: an index past the two elements, a handle never made, a quad set, and index 0. The
    // script still reaches its return, so none of them raises an error.
    EXPECT_EQ(s.run("tarn.scene.billboard_scale(S, 3, 9); tarn.scene.billboard_scale(9, 1, 9);"
                    "tarn.scene.billboard_scale(2, 1, 9); tarn.scene.billboard_scale(S, 0, 9); return 1"),
              "1");
    EXPECT_EQ(billboard(1, 1).scale, -3);
}

TEST(StageObjects, BillboardTicks) {
    store s;
    s.battle.beat.tick = 4;
    s.run("S = tarn.scene.billboards(1, {turn = 4096})");
    s.run("tarn.scene.billboard(S, 1, 1, 2, 3, 0, 0, 8, 8, 1, 0, -1, 0, 'additive', 90)");
    const tarn_object_billboard &b = billboard(1, 1);
    EXPECT_EQ(b.placed, 4);
    // A first placement has no earlier tick, so there is nothing to smooth from.
    EXPECT_EQ(b.previous, -1);
    EXPECT_EQ(b.blend, 1);
    EXPECT_EQ(b.rgb[2], 90);
    s.battle.beat.tick = 6;
    // A move shifts the current place and its tick into prev and previous before storing the new
    // ones. Drawing blends over that span, here ticks 4 to 6.
    s.run("tarn.scene.billboard_at(S, 1, 10, 20, 30, 4000, 7, 8)");
    EXPECT_EQ(b.placed, 6);
    EXPECT_EQ(b.previous, 4);
    EXPECT_EQ(b.moved, 6);
    EXPECT_DOUBLE_EQ(b.prev[0], 1.0);
    EXPECT_DOUBLE_EQ(b.pos[2], 30.0);
    EXPECT_EQ(b.turn, 4000);
    EXPECT_EQ(b.prev_turn, 0);
    EXPECT_EQ(b.ext[1], 8);
    s.battle.beat.tick = 7;
    s.run("tarn.scene.billboard_spawn(S, 1, 5, 5, 5, 100)");
    // The spawn at tick 7 leaves placed at 6, so a move at tick 8 would take 6 as its previous
    // tick and blend over two ticks, not one.
    EXPECT_EQ(b.placed, 6);  // the moved tick
    EXPECT_EQ(b.previous, -1);
    EXPECT_EQ(b.turn, 100);
    // Both ends of the turn get the new angle, so the spawn does not swing round from 4000.
    EXPECT_EQ(b.prev_turn, 100);
    EXPECT_EQ(b.ext[0], 7);  // not given: kept
    s.run("tarn.scene.billboard_extent(S, 1, 1, 2); tarn.scene.billboard_show(S, 1, false)");
    // Setting extents writes the previous pair as well, so the change shows at once instead of
    // being smoothed.
    EXPECT_EQ(b.prev_ext[1], 2);
    EXPECT_EQ(b.on, 0);
    s.run("tarn.scene.billboard_texture(S, 1, 3, 44, 'mystery')");
    EXPECT_EQ(b.tim, 3);
    EXPECT_EQ(b.texture, 44);
    // An unknown blend word gives 5, the same value as 'half', while a missing one gives 0.
    EXPECT_EQ(b.blend, 5);
}

TEST(StageObjects, QuadsLinesTris) {
    store s;
    s.battle.beat.tick = 9;
    s.run("Q = tarn.scene.quads(2)");
    s.run("tarn.scene.quad(Q, 1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1}, 1, 2, 3, 4, 5, 'frame', 6, 'subtractive')");
    const auto *q = static_cast<const tarn_object_quad *>(tarn_objects_set(1)->elements);
    // The word 'frame' in place of a texture number is stored as -16; an ordinary number such as
    // 77 below is kept as it is.
    EXPECT_EQ(q[0].texture, -16);
    EXPECT_EQ(q[0].back_u0, -1);
    EXPECT_EQ(q[0].shade, 128);
    EXPECT_EQ(q[0].blend, 2);
    EXPECT_EQ(q[0].placed, 9);
    EXPECT_EQ(q[0].p[3][2], 0.0f);  // a missing coordinate reads 0
    s.run("tarn.scene.quad(Q, 2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, 1, 2, 3, 4, -1, 77, 6, nil, 8, 9, 60)");
    EXPECT_EQ(q[1].texture, 77);
    EXPECT_EQ(q[1].back_u1, 9);
    EXPECT_EQ(q[1].shade, 60);
    EXPECT_EQ(q[1].blend, 0);
    // A corner that is no table raises an error, whereas a coordinate missing inside a corner's
    // table reads as 0.
    EXPECT_NE(s.run("tarn.scene.quad(Q, 1, {0, 0, 0}, 5, {0, 1, 0}, {1, 1, 1}, 1, 2, 3, 4, 5, 0, 6, 'opaque')")
                  .find("table expected"),
              std::string::npos);
    s.battle.beat.tick = 10;
    s.run("tarn.scene.quad_colours(Q, 1, 1, 2, 3, 4, 5, 6); tarn.scene.quad_at(Q, 1, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1})");
    EXPECT_EQ(q[0].colours_on, 1);
    EXPECT_EQ(q[0].prev_top[2], 3);
    EXPECT_EQ(q[0].previous, 9);
    EXPECT_EQ(q[0].placed, 10);
    EXPECT_EQ(q[0].prev_p[0][0], 0.0f);
    EXPECT_EQ(q[0].p[0][0], 9.0f);
    // The arguments are the shift in u, the shift in v and the image. They belong to the whole
    // set, not to one quad.
    s.run("tarn.scene.quads_flip(Q, 2, 3, 4)");
    EXPECT_EQ(tarn_objects_set(1)->flip_dv, 3);

    s.run("L = tarn.scene.lines(1); tarn.scene.line(L, 1, 0, 0, 0, 1, 1, 1, 'additive', 10, 20, 30)");
    const auto *l = static_cast<const tarn_object_line *>(tarn_objects_set(2)->elements);
    EXPECT_EQ(l->rgb_b[0], 10);  // end b in colour a
    EXPECT_EQ(l->rgb_b[2], 30);
    EXPECT_EQ(l->a.previous, -1);
    s.battle.beat.tick = 11;
    s.run("tarn.scene.line_at(L, 1, 2, 2, 2, 3, 3, 3)");
    // Each end keeps its own tick record, so one line_at has to advance both: end b is checked for
    // its ticks and end a for its old place.
    EXPECT_EQ(l->b.previous, 10);
    EXPECT_EQ(l->b.moved, 11);
    EXPECT_DOUBLE_EQ(l->a.prev[0], 0.0);

    s.run("T = tarn.scene.tris(2)");
    s.run("tarn.scene.tri(T, 1, 0,0,0, 1,0,0, 0,1,0, 'opaque', 1,1,1, 2,2,2, 3,3,3)");
    // Three extra numbers after the corner colours switch the edge on and give its colour; without
    // them, as in the first triangle, it stays off.
    s.run("tarn.scene.tri(T, 2, 0,0,0, 1,0,0, 0,1,0, 'opaque', 1,1,1, 2,2,2, 3,3,3, 7, 8, 9)");
    const auto *t = static_cast<const tarn_object_tri *>(tarn_objects_set(3)->elements);
    EXPECT_EQ(t[0].edge_on, 0);
    EXPECT_EQ(t[1].edge_on, 1);
    EXPECT_EQ(t[1].edge[2], 9);
    EXPECT_EQ(t[1].rgb[2][0], 3);
}

TEST(StageObjects, Rigs) {
    store s;
    EXPECT_EQ(s.run("return tarn.scene.rig(0)"), "nil");  // no stage yet
    s.load_stage(3);
    // Node numbers start at 0, so a stage of three nodes accepts 0 to 2, while rig handles start
    // at 1.
    EXPECT_EQ(s.run("return tarn.scene.rig(3)"), "nil");
    EXPECT_EQ(s.run("return tarn.scene.rig(-1)"), "nil");
    EXPECT_EQ(s.run("return tarn.scene.rig(2)"), "1");
    const tarn_object_rig &r = *tarn_objects_rig(1);
    EXPECT_FLOAT_EQ(r.rest_point[0], 200.0f);
    EXPECT_EQ(r.scale, 4096);
    EXPECT_EQ(r.placed, -1);
    s.battle.beat.tick = 12;
    // 4096 is full size, so this halves the rig. The first pose has previous at -1, taken from the
    // unset placed, although prev_scale already holds the resting 4096.
    s.run("tarn.scene.rig_yaw_scale(1, 1024, 2048, 5, 6)");
    EXPECT_EQ(r.prev_scale, 4096);
    EXPECT_EQ(r.scale, 2048);
    EXPECT_EQ(r.placed, 12);
    EXPECT_EQ(r.previous, -1);
    // Rigs stop at eight, and several may rest on the same node: seven join the first one here and
    // the next is refused.
    EXPECT_EQ(s.run("for k = 2, 8 do assert(tarn.scene.rig(0) == k) end; return tarn.scene.rig(0)"), "nil");
    s.run("A = tarn.scene.billboards(1, {rig = 1, follow = 1}); B = tarn.scene.billboards(1, {rig = 2});"
          "C = tarn.scene.billboards(1, {rig = 9})");
    // When both options are given, follow (mode 2) wins over rig (mode 1). A handle with no rig
    // behind it leaves the set free, at mode 0.
    EXPECT_EQ(tarn_objects_set(1)->rig_mode, 2);
    EXPECT_EQ(tarn_objects_set(2)->rig_mode, 1);
    EXPECT_EQ(tarn_objects_set(2)->rig, 2);
    EXPECT_EQ(tarn_objects_set(3)->rig_mode, 0);
}

TEST(StageObjects, BlendNamesAndYawScale) {
    EXPECT_EQ(tarn_blend_named(nullptr), 0);
    EXPECT_EQ(tarn_blend_named("opaque"), 0);
    EXPECT_EQ(tarn_blend_named("additive"), 1);
    EXPECT_EQ(tarn_blend_named("subtractive"), 2);
    EXPECT_EQ(tarn_blend_named("quarter"), 3);
    EXPECT_EQ(tarn_blend_named("half"), 5);
    // A quarter turn at half size about (100, 0, 0), then moved by (5, 0, 6): the centre moves
    // alone, and a point 10 along x ends 5 along z from it (x turns to -z).
    tarn_mat4 m = tarn_yaw_scale(1024, 2048, 5, 6, 100, 7, 0);
    tarn_vec3 c = mat_transform_point(m, 100, 7, 0), p = mat_transform_point(m, 110, 7, 0);
    // The turn and scale leave their own centre in place, so only the shift acts on it: 100 + 5 =
    // 105 and 0 + 6 = 6.
    EXPECT_NEAR(c.x, 105, 1e-4);
    EXPECT_NEAR(c.y, 7, 1e-4);
    EXPECT_NEAR(c.z, 6, 1e-4);
    EXPECT_NEAR(p.x, 105, 1e-4);
    // The 10 units along x are halved to 5 and turned to -z, so z = 6 - 5 = 1.
    EXPECT_NEAR(p.z, 1, 1e-4);
}

}  // namespace
