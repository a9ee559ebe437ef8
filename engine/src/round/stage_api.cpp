// The stage-script API: the registration of every stage function (the world rows of
// round/stage_api_world.h and the script objects with them) and the functions of tarn.mesh (node
// queries, node pose overrides, the stage's own clips) and tarn.dancer. Every function reads the
// binding of the running stage hook: without a bound round it does nothing or answers its neutral
// value, and only a wrong argument type raises.
#include "round/stage_api.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "model/anim.h"
#include "script/api.h"
#include "round/stage_api_world.h"
#include "round/stage_host.h"
#include "round/stage_objects.h"
#include "util/vecmath.h"

namespace {

// Asked afresh on each call, so a function works on whichever round is bound at that moment. It is
// null without a round, and callers test it before use.
tarn_setup *bound_setup() { return tarn_stage_bound()->setup; }

// The stage mesh of the bound round, or null while none is loaded.
const tarn_mesh *stage_mesh() {
    // The mesh is part of the staging record itself, so the pointer holds only while this stage
    // stays loaded. Fetch it again in each script call and don't keep it.
    tarn_setup *s = bound_setup();
    return s && s->stage_loaded ? &s->stage.mesh : nullptr;
}

// The index is checked while still 64 bits wide, so a huge script number can't wrap into a valid
// node. It has to be below both the mesh's own count and the TARN_MESH_NODES limit. Null covers a
// missing stage and a bad index alike.
const tarn_mesh_node *mesh_node(lua_Integer node) {
    const tarn_mesh *m = stage_mesh();
    if (!m || node < 0 || node >= m->node_count || node >= TARN_MESH_NODES) return nullptr;
    return &m->nodes[node];
}

// Keeps the low 16 bits and wraps without raising: 65535 becomes -1 and 70000 becomes 4464. Going
// through the unsigned type makes the cut well defined for negative input too.
int16_t low16(lua_Integer v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
int32_t low32(lua_Integer v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and infinities give 0, and
// values beyond 9.0e18 either way go to the integer limits, because casting an out-of-range double
// is undefined.
int64_t round_away(double v) {
    if (!std::isfinite(v)) return 0;
    double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    return r < -9.0e18 ? INT64_MIN : r > 9.0e18 ? INT64_MAX : static_cast<int64_t>(r);
}

// Leaves one new list on the stack, holding elements 0 to 11 at Lua indices 1 to 12. The fourth
// row is dropped, and check_matrix puts it back on the way in.
void push_matrix(lua_State *L, const tarn_mat4 &m) {
    lua_createtable(L, 12, 0);
    for (int i = 0; i < 12; i++) {
        lua_pushnumber(L, m.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

// A script matrix argument: a table of 12 numbers, rows 1 to 3; missing elements read 0.
tarn_mat4 check_matrix(lua_State *L, int arg) {
    luaL_checktype(L, arg, LUA_TTABLE);
    tarn_mat4 m{};
    for (int i = 0; i < 12; i++) {
        lua_rawgeti(L, arg, i + 1);
        // The type test is strict, so a numeric string also reads as 0 here.
        m.m[i] = lua_type(L, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    // Elements 12 to 14 are already 0 from the initialiser, so this completes the fourth row as
    // (0, 0, 0, 1).
    m.m[15] = 1.0f;
    return m;
}

// The next override slot, zeroed, or null over a limit or without a round; with_matrix also
// needs a free matrix slot.
tarn_pose_cmd *next_override(bool with_matrix) {
    // The slot is claimed by raising pose_count at once. Callers therefore read and check all
    // their script arguments first: an argument error raised after the claim would leave a zeroed
    // command in the scene's list.
    tarn_setup *s = bound_setup();
    tarn_scene *scene = s ? s->scene : nullptr;
    if (!scene || scene->pose_count < 0 || scene->pose_count >= TARN_POSE_CMDS) return nullptr;
    // Both limits are tested before either count moves, so a full matrix list doesn't use up a
    // command slot.
    if (with_matrix && (scene->pose_mat_count < 0 || scene->pose_mat_count >= TARN_POSE_MATS)) return nullptr;
    tarn_pose_cmd *c = &scene->pose_cmds[scene->pose_count++];
    // The slot may hold an earlier command, and each kind fills in only the fields it uses, so the
    // rest must read 0.
    memset(c, 0, sizeof *c);
    return c;
}

// Stores m in the next matrix slot and answers its index (next_override checked the room).
int32_t add_matrix(const tarn_mat4 &m) {
    tarn_scene *scene = bound_setup()->scene;
    scene->pose_mats[scene->pose_mat_count] = m;
    return scene->pose_mat_count++;
}

int l_node_count(lua_State *L) {
    const tarn_mesh *m = stage_mesh();
    lua_pushinteger(L, m ? m->node_count : 0);
    return 1;
}

int l_root_node(lua_State *L) {
    lua_Integer slot = luaL_checkinteger(L, 1);
    const tarn_mesh *m = stage_mesh();
    // The range test comes before the narrowing cast, so a slot above INT32_MAX answers -1 and
    // can't wrap to a small one.
    lua_pushinteger(L, m && slot >= 0 && slot <= INT32_MAX ? tarn_mesh_root_node(m, static_cast<int>(slot)) : -1);
    return 1;
}

int l_node_parent(lua_State *L) {
    const tarn_mesh_node *n = mesh_node(luaL_checkinteger(L, 1));
    // Any negative parent is reported as -1, the same answer as for a bad node, so a script has
    // one value to test for.
    lua_pushinteger(L, n && n->parent >= 0 ? n->parent : -1);
    return 1;
}

int l_node_translation(lua_State *L) {
    const tarn_mesh_node *n = mesh_node(luaL_checkinteger(L, 1));
    // Returns no value at all for a bad node. A script that assigns the result sees nil.
    if (!n) return 0;
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; i++) {
        // Elements 3, 7 and 11 are the translation column of the row-major world matrix. They are
        // rounded to whole numbers, so -10.5 is reported as -11; node_world gives the unrounded
        // values.
        lua_pushinteger(L, static_cast<lua_Integer>(round_away(n->world.m[4 * i + 3])));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int l_node_world(lua_State *L) {
    const tarn_mesh_node *n = mesh_node(luaL_checkinteger(L, 1));
    if (!n) return 0;
    push_matrix(L, n->world);
    return 1;
}

int l_node_vertices(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1);
    const tarn_mesh_node *n = mesh_node(node);
    // Only nodes of kind 3 are asked for points; other kinds return nothing, as a bad index does.
    if (!n || n->kind != 3) return 0;
    // The buffer takes 8192 bytes (1024 points of four 16-bit values) and is static to stay off
    // the stack. It is shared between calls, which works because the points are copied into Lua
    // tables before returning and this code runs on one thread.
    static int16_t points[1024][4];
    int count = tarn_mesh_points(stage_mesh(), static_cast<int>(node), points, 1024);
    // The count is held to the buffer's size at both ends before it is used as a table size and a
    // loop limit.
    if (count > 1024) count = 1024;
    if (count < 0) count = 0;
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; i++) {
        lua_createtable(L, 4, 0);
        for (int a = 0; a < 4; a++) {
            lua_pushinteger(L, points[i][a]);
            lua_rawseti(L, -2, a + 1);
        }
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int l_hinge(lua_State *L) {
    // An omitted parent is stored as -1, not as the 0 of a cleared slot, since 0 is a valid node
    // index.
    lua_Integer node = luaL_checkinteger(L, 1), rx = luaL_checkinteger(L, 2), ry = luaL_checkinteger(L, 3),
                rz = luaL_checkinteger(L, 4), parent = luaL_optinteger(L, 5, -1);
    if (tarn_pose_cmd *c = next_override(false)) {
        c->kind = TARN_POSE_HINGE;
        c->node = low16(node);
        c->rx = low16(rx);
        c->ry = low16(ry);
        c->rz = low16(rz);
        c->parent = low16(parent);
    }
    return 0;
}

int l_turn_y(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1), angle = luaL_checkinteger(L, 2);
    if (tarn_pose_cmd *c = next_override(false)) {
        // Only ry carries the angle; rx and rz stay 0 from the cleared slot.
        c->kind = TARN_POSE_TURN_Y;
        c->node = low16(node);
        c->ry = low16(angle);
    }
    return 0;
}

int l_set(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1);
    // The nine values are translation in 0 to 2, rotation in 3 to 5 and scale in 6 to 8. Scale and
    // divisor both start at 4096, a ratio of 1.
    int32_t v[9] = {0, 0, 0, 0, 0, 0, 4096, 4096, 4096};
    int32_t divisor = 4096;
    // There are two call forms. A table carries the lists t, rot and scale with an optional
    // scale_div; otherwise arguments 2 to 7 are translation and rotation, 8 to 10 the scale and 11
    // the divisor. Both fill v and divisor, and the command is written once below.
    if (lua_type(L, 2) == LUA_TTABLE) {
        static constexpr const char *keys[] = {"t", "rot", "scale"};
        for (int k = 0; k < 3; k++) {
            // All three lists are required here, and a missing one raises before a slot is
            // claimed.
            if (lua_getfield(L, 2, keys[k]) != LUA_TTABLE)
                return luaL_error(L, "set: the table form needs the lists t, rot and scale");
            for (int i = 0; i < 3; i++) {
                lua_geti(L, -1, i + 1);
                int ok = 0;
                lua_Integer x = lua_tointegerx(L, -1, &ok);
                // List k fills v from index 3 * k, so the second scale element (k = 2, i = 1)
                // lands in v[7]. An element with no integer value, such as nil or 1.5, becomes 0.
                // That also holds for scale, whose 4096 default serves only the flat form.
                v[3 * k + i] = ok ? low32(x) : 0;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_getfield(L, 2, "scale_div");
        int ok = 0;
        lua_Integer d = lua_tointegerx(L, -1, &ok);
        divisor = ok ? low32(d) : 4096;
        lua_pop(L, 1);
    } else {
        for (int i = 0; i < 6; i++) v[i] = low32(luaL_checkinteger(L, 2 + i));
        // Here each scale argument defaults on its own, so a script may pass only the x scale and
        // leave y and z at 4096.
        for (int i = 0; i < 3; i++) v[6 + i] = low32(luaL_optinteger(L, 8 + i, 4096));
        divisor = low32(luaL_optinteger(L, 11, 4096));
    }
    if (tarn_pose_cmd *c = next_override(false)) {
        c->kind = TARN_POSE_SET;
        c->node = low16(node);
        c->tx = v[0];
        c->ty = v[1];
        c->tz = v[2];
        // Rotation is cut to 16 bits, while translation and scale keep 32.
        c->rx = low16(v[3]);
        c->ry = low16(v[4]);
        c->rz = low16(v[5]);
        c->sx = v[6];
        c->sy = v[7];
        c->sz = v[8];
        c->extra = divisor;
    }
    return 0;
}

int l_hide(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1);
    if (tarn_pose_cmd *c = next_override(false)) {
        c->kind = TARN_POSE_HIDE;
        c->node = low16(node);
    }
    return 0;
}

int l_spin(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1), rx = luaL_checkinteger(L, 2), ry = luaL_checkinteger(L, 3),
                rz = luaL_checkinteger(L, 4);
    if (tarn_pose_cmd *c = next_override(false)) {
        c->kind = TARN_POSE_SPIN;
        c->node = low16(node);
        c->rx = low16(rx);
        c->ry = low16(ry);
        c->rz = low16(rz);
    }
    return 0;
}

int l_under(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1), parent = luaL_checkinteger(L, 2);
    // The third argument decides whether a rotation is given. Once it is present, the fourth and
    // fifth are required too and raise when missing.
    bool turned = !lua_isnoneornil(L, 3);
    lua_Integer r[3] = {0, 0, 0};
    if (turned)
        for (int i = 0; i < 3; i++) r[i] = luaL_checkinteger(L, 3 + i);
    if (tarn_pose_cmd *c = next_override(false)) {
        c->kind = TARN_POSE_UNDER;
        c->node = low16(node);
        c->parent = low16(parent);
        if (turned) {
            c->rx = low16(r[0]);
            c->ry = low16(r[1]);
            c->rz = low16(r[2]);
            // Marks that a rotation was passed, since an explicit 0, 0, 0 would otherwise look the
            // same as none.
            c->extra = 1;
        }
    }
    return 0;
}

// Shared by the two kinds that carry a full matrix. The matrix goes into the scene's separate
// matrix list and extra holds its index. It is read before the slot is claimed, because a wrong
// argument type raises.
int matrix_override(lua_State *L, uint8_t kind) {
    lua_Integer node = luaL_checkinteger(L, 1);
    tarn_mat4 m = check_matrix(L, 2);
    if (tarn_pose_cmd *c = next_override(true)) {
        c->kind = kind;
        c->node = low16(node);
        c->extra = add_matrix(m);
    }
    return 0;
}

int l_world(lua_State *L) { return matrix_override(L, TARN_POSE_WORLD); }
int l_subtree(lua_State *L) { return matrix_override(L, TARN_POSE_SUBTREE); }

int l_clips_load(lua_State *L) {
    lua_Integer entry = luaL_checkinteger(L, 1);
    tarn_setup *s = bound_setup();
    // A non-null stage_mesh also proves that s is set, so s may be used after the first test. A
    // stage gets at most two script clip sets.
    if (!stage_mesh() || !s->stage.archive || s->script_clip_count < 0 || s->script_clip_count >= 2) return 0;
    lua_Integer count = tarn_archive_count(s->stage.archive);
    // A negative entry counts from the end: in an archive of 10, -1 means entry 9, while -11 gives
    // -1 and is refused on the next line.
    lua_Integer index = entry < 0 ? count + entry : entry;
    if (index < 0 || index >= count) return 0;
    size_t size = 0;
    const uint8_t *bytes = tarn_archive_raw(s->stage.archive, static_cast<uint32_t>(index), &size);
    if (!bytes) return 0;
    int slot = s->script_clip_count;
    if (!tarn_anim_load(&s->script_clips[slot], bytes, size)) {
        // A failed load is released and the count stays as it was, so the next call uses the same
        // slot again.
        tarn_anim_free(&s->script_clips[slot]);
        return 0;
    }
    // The count goes up only after a successful load, and clip_set checks handles against it, so a
    // script can't reach a set that didn't load.
    s->script_clip_count = slot + 1;
    lua_pushinteger(L, slot);
    return 1;
}

// The clip set of a handle, or null.
const tarn_anim *clip_set(lua_Integer handle) {
    tarn_setup *s = bound_setup();
    if (!s || handle < 0 || handle >= s->script_clip_count || handle >= 2) return nullptr;
    return &s->script_clips[handle];
}

// Resolves a handle and a clip number together, so callers test one pointer for a missing round, a
// bad handle and a clip outside the set.
const tarn_clip *clip_of(lua_Integer handle, lua_Integer clip) {
    const tarn_anim *a = clip_set(handle);
    if (!a || clip < 0 || clip >= a->clip_count || clip >= TARN_ANIM_CLIPS) return nullptr;
    return &a->clips[clip];
}

int l_clip_count(lua_State *L) {
    const tarn_anim *a = clip_set(luaL_checkinteger(L, 1));
    lua_pushinteger(L, a ? a->clip_count : 0);
    return 1;
}

int l_clip_length(lua_State *L) {
    lua_Integer handle = luaL_checkinteger(L, 1), clip = luaL_checkinteger(L, 2);
    const tarn_clip *c = clip_of(handle, clip);
    lua_pushinteger(L, c ? c->frames : 0);
    // The second result is the frame count times the clip's rate, with a rate of 0 or 1 counting
    // as 1: 20 frames at rate 2 return 20 and 40. The product is taken in Lua's wider integer
    // type.
    lua_pushinteger(L, c ? static_cast<lua_Integer>(c->frames) * (c->rate > 1 ? c->rate : 1) : 0);
    return 2;
}

// Double precision keeps rounding low on the way from float matrix to quaternion and back.
struct quat {
    double w, x, y, z;
};

// The unit quaternion of a rotation matrix's 3 x 3 part.
quat to_quat(const tarn_mat4 &r) {
    const float *m = r.m;
    double m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[4], m11 = m[5], m12 = m[6], m20 = m[8], m21 = m[9], m22 = m[10];
    double trace = m00 + m11 + m22;
    quat q;
    // Each branch divides by four times the component it computes as 0.25 * s, and the tests
    // choose one that is well away from 0. The identity has trace 3, so s is 4 and w is 1. A half
    // turn about y has diagonal (-1, 1, -1) and trace -1; it takes the m11 branch, where s is
    // again 4 and y is 1.
    if (trace > 0) {
        double s = std::sqrt(trace + 1.0) * 2;
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    return q;
}

tarn_mat4 from_quat(quat q) {
    double w = q.w, x = q.x, y = q.y, z = q.z;
    // Only the 3 x 3 part is written, so translation stays 0 and the fourth row stays that of the
    // identity. The formulas hold for a unit quaternion, which slerp provides by normalising
    // first.
    tarn_mat4 m = mat_identity();
    m.m[0] = static_cast<float>(1 - 2 * (y * y + z * z));
    m.m[1] = static_cast<float>(2 * (x * y - z * w));
    m.m[2] = static_cast<float>(2 * (x * z + y * w));
    m.m[4] = static_cast<float>(2 * (x * y + z * w));
    m.m[5] = static_cast<float>(1 - 2 * (x * x + z * z));
    m.m[6] = static_cast<float>(2 * (y * z - x * w));
    m.m[8] = static_cast<float>(2 * (x * z - y * w));
    m.m[9] = static_cast<float>(2 * (y * z + x * w));
    m.m[10] = static_cast<float>(1 - 2 * (x * x + y * y));
    return m;
}

// Interpolates two rotations at constant angular speed, from a at w = 0 to b at w = 1. Translation
// and scale in the inputs are lost or distort the result, so l_clip_pose blends its rotations
// before applying either.
tarn_mat4 slerp(const tarn_mat4 &a, const tarn_mat4 &b, double w) {
    quat p = to_quat(a), q = to_quat(b);
    double dot = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
    // A quaternion and its negative are the same rotation. Flipping one when the dot product is
    // negative makes the blend take the shorter way round.
    if (dot < 0) {
        q = {-q.w, -q.x, -q.y, -q.z};
        dot = -dot;
    }
    double ka = 1 - w, kb = w;
    // For nearly equal rotations sin(angle) approaches 0 and the division breaks down, so the
    // plain weights stay. The test also keeps a dot product rounded above 1 away from acos. For
    // turns 90 degrees apart about one axis, angle is 45 degrees and w = 0.5 gives both weights as
    // about 0.541, a 45 degree turn.
    if (std::fabs(dot) < 0.9995) {
        double angle = std::acos(dot), s = std::sin(angle);
        ka = std::sin((1 - w) * angle) / s;
        kb = std::sin(w * angle) / s;
    }
    quat r = {ka * p.w + kb * q.w, ka * p.x + kb * q.x, ka * p.y + kb * q.y, ka * p.z + kb * q.z};
    // The plain weights give a quaternion slightly shorter than 1, which would scale the matrix,
    // so the length is restored here.
    double len2 = r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z;
    if (len2 > 0) {
        double k = 1.0 / std::sqrt(len2);
        r = {r.w * k, r.x * k, r.y * k, r.z * k};
    }
    return from_quat(r);
}

tarn_mat4 euler_matrix(const tarn_clip *clip, int group, int frame) {
    int16_t e[3];
    tarn_anim_group_euler(clip, group, frame, e);
    return mat_rotate_ps1(e[0], e[1], e[2]);
}

// Poses the first n stage nodes from one keyframe of a script clip, where n is the length of the
// list in argument 4 and its element i + 1 names the clip group that drives node i. Each node's
// matrix is built on its parent's and queued as a TARN_POSE_WORLD override.
int l_clip_pose(lua_State *L) {
    lua_Integer handle = luaL_checkinteger(L, 1), clip_index = luaL_checkinteger(L, 2),
                keyframe = luaL_checkinteger(L, 3);
    luaL_checktype(L, 4, LUA_TTABLE);
    lua_Integer root_shift = luaL_optinteger(L, 5, 0), frac = luaL_optinteger(L, 6, 0);
    const tarn_clip *clip = clip_of(handle, clip_index);
    const tarn_mesh *mesh = stage_mesh();
    tarn_setup *s = bound_setup();
    tarn_scene *scene = s ? s->scene : nullptr;
    lua_Unsigned n = lua_rawlen(L, 4);
    if (!clip || !mesh || !scene || n < 1 || n > static_cast<lua_Unsigned>(mesh->node_count)) return 0;
    // Room for all n commands and matrices is checked before anything is written, so a pose is
    // queued whole or not at all. The loop relies on this and makes no checks of its own.
    if (scene->pose_mat_count < 0 || scene->pose_count < 0 || scene->pose_mat_count + n > TARN_POSE_MATS ||
        scene->pose_count + n > TARN_POSE_CMDS)
        return 0;
    int frames = clip->frames;
    // A keyframe past the end holds the last one. The lower limit on the next line only makes the
    // narrowing to int well defined.
    if (keyframe > frames - 1) keyframe = frames - 1;
    int k = static_cast<int>(keyframe < INT32_MIN ? INT32_MIN : keyframe);
    int32_t root[3];
    tarn_anim_root(clip, k, root);
    // Blending needs a following keyframe, so the last one is shown unblended whatever frac says.
    // frac counts in 4096ths: 1024 gives w = 0.25.
    bool blend = k + 1 < frames && frac > 0;
    double w = blend ? static_cast<double>(frac) / 4096.0 : 0.0;
    if (blend) {
        int32_t next[3];
        tarn_anim_root(clip, k + 1, next);
        // The root moves by a rounded share of the difference. From 100 to 107 at w = 0.25 that is
        // 1.75, rounded to 2, giving 102.
        for (int a = 0; a < 3; a++) root[a] += static_cast<int32_t>(round_away(w * (static_cast<double>(next[a]) - root[a])));
    }
    // Shifting a 32-bit value by a negative amount or by 32 and more is undefined, so the shift is
    // held to 0 to 31.
    int shift = root_shift < 0 ? 0 : root_shift > 31 ? 31 : static_cast<int>(root_shift);
    int first = scene->pose_mat_count;
    for (int i = 0; i < static_cast<int>(n); i++) {
        lua_rawgeti(L, 4, i + 1);
        int ok = 0;
        lua_Integer g = lua_tointegerx(L, -1, &ok);
        lua_pop(L, 1);
        // An element that isn't an integer, or doesn't fit an int, is passed on as group -1.
        int group = ok && g >= INT32_MIN && g <= INT32_MAX ? static_cast<int>(g) : -1;
        tarn_mat4 rot = euler_matrix(clip, group, k);
        if (blend) rot = slerp(rot, euler_matrix(clip, group, k + 1), w);
        const tarn_mesh_node &node = mesh->nodes[i];
        // The 0.375 factor is applied to node 0 alone. Nodes below it inherit it through their
        // parent's matrix, so applying it again would shrink them twice.
        float unit = i == 0 ? 0.375f : 1.0f;
        tarn_mat4 scale = mat_scale(node.scale[0] / 4096.0f * unit, node.scale[1] / 4096.0f * unit,
                                    node.scale[2] / 4096.0f * unit);
        tarn_mat4 move;
        if (i == 0)
            move = mat_translate((root[0] >> shift) * 0.375f + node.world.m[3], (root[1] >> shift) * 0.375f + node.world.m[7],
                                 (root[2] >> shift) * 0.375f + node.world.m[11]);
        else
            move = mat_translate(static_cast<float>(node.trans[0]), static_cast<float>(node.trans[1]),
                                 static_cast<float>(node.trans[2]));
        // A point is scaled first, then rotated, then moved.
        tarn_mat4 local = mat_mul(mat_mul(move, rot), scale);
        int p = node.parent;
        // The parent's matrix must already be in this call's block, which is true only for a
        // parent with a lower index. A node without one uses its local matrix as its world matrix.
        scene->pose_mats[first + i] = p >= 0 && p < i ? mat_mul(scene->pose_mats[first + p], local) : local;
        tarn_pose_cmd *c = &scene->pose_cmds[scene->pose_count++];
        memset(c, 0, sizeof *c);
        c->kind = TARN_POSE_WORLD;
        c->node = static_cast<int16_t>(i);
        c->extra = first + i;
    }
    // The matrix count moves once, after the loop, while the command count rose with each node.
    // Both end n higher.
    scene->pose_mat_count = first + static_cast<int>(n);
    return 0;
}

// A player argument 1 or 2 as a side 0 or 1, else -1.
int side_of(lua_Integer player) { return player == 1 || player == 2 ? static_cast<int>(player - 1) : -1; }

int l_special(lua_State *L) {
    tarn_setup *s = bound_setup();
    const tarn_battle *b = tarn_stage_bound()->battle;
    if (!s || !b) return 0;
    // Side 1 is tested first, so it wins when both flags are set. With neither set, the function
    // returns no values.
    int side = b->special[1] ? 1 : b->special[0] ? 0 : -1;
    if (side < 0) return 0;
    lua_pushinteger(L, b->place_x[side]);
    lua_pushinteger(L, b->place_z[side]);
    lua_pushinteger(L, b->place_height[side]);
    return 3;
}

int l_flag5(lua_State *L) {
    int side = side_of(luaL_checkinteger(L, 1));
    const tarn_battle *b = tarn_stage_bound()->battle;
    lua_pushboolean(L, side >= 0 && b && b->flag5[side]);
    return 1;
}

int l_offset(lua_State *L) {
    int side = side_of(luaL_checkinteger(L, 1));
    tarn_setup *s = bound_setup();
    if (side < 0 || !s) return 0;
    // Up to three arguments count as a read, so setting needs the player and all three components.
    if (lua_gettop(L) <= 3) {
        for (int a = 0; a < 3; a++) lua_pushnumber(L, s->offset[side][a]);
        return 3;
    }
    float v[3];
    // All three numbers are read into v before anything is stored, so a wrong type raises with the
    // old offset intact.
    for (int a = 0; a < 3; a++) v[a] = static_cast<float>(luaL_checknumber(L, 2 + a));
    const tarn_battle *b = tarn_stage_bound()->battle;
    int32_t tick = b ? static_cast<int32_t>(b->beat.tick) : 0;
    // prev_offset is saved only at the first write of a tick, so it keeps the value from before
    // that tick however often the script writes. With 5 stored, writing 7 and then 9 in one tick
    // leaves 5 as previous and 9 as current.
    if (tick != s->offset_tick[side]) {
        memcpy(s->prev_offset[side], s->offset[side], sizeof s->offset[side]);
        s->offset_tick[side] = tick;
    }
    memcpy(s->offset[side], v, sizeof v);
    return 0;
}

// Each row gives module, function name and handler; the order carries no meaning for the scripts.
// The panorama function sits here although its handler is kept with the stage host.
constexpr tarn_api_reg stage_rows[] = {
    {"mesh", "node_count", l_node_count}, {"mesh", "hinge", l_hinge}, {"mesh", "node_vertices", l_node_vertices},
    {"mesh", "turn_y", l_turn_y}, {"mesh", "set", l_set}, {"mesh", "root_node", l_root_node},
    {"mesh", "node_translation", l_node_translation}, {"mesh", "clips_load", l_clips_load}, {"mesh", "clip_count", l_clip_count},
    {"mesh", "clip_length", l_clip_length}, {"mesh", "clip_pose", l_clip_pose}, {"mesh", "hide", l_hide},
    {"mesh", "spin", l_spin}, {"mesh", "node_world", l_node_world}, {"mesh", "subtree", l_subtree},
    {"mesh", "under", l_under}, {"mesh", "world", l_world}, {"mesh", "node_parent", l_node_parent},
    {"dancer", "special", l_special}, {"dancer", "flag5", l_flag5}, {"dancer", "offset", l_offset},
    {"stage", "pano", tarn_stage_lua_pano},
};

}  // namespace

void tarn_stage_api_install(lua_State *L) {
    // mesh.node_count serves as the marker that the API is in place. Renaming or removing its row
    // in stage_rows would make every later call register everything again.
    if (!L || tarn_api_installed(L, "mesh", "node_count")) return;
    tarn_api_register(L, stage_rows, static_cast<int>(sizeof stage_rows / sizeof stage_rows[0]));
    tarn_stage_api_world_register(L);
    tarn_objects_register(L);
}
