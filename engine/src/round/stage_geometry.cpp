/*
 * Runs a custom stage's Lua geometry function and turns the table it returns into a mesh. The
 * entry function finds and calls the Lua function, then build sizes the arrays from the list
 * lengths and fills nodes, points and faces in that order, since faces refer to nodes and must not
 * undo the kind that points give them. The small readers use raw table access and fall back to
 * defaults, so a missing field is seldom an error. Structural faults write a message and return 0,
 * and the entry function then frees the half-built mesh. All steps share one Lua stack, whose
 * height the entry function restores on every way out.
 */
#include "round/stage_geometry.h"

#include <lua.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "model/mesh.h"
#include "script/content_dir.h"
#include "script/custom_stages.h"
#include "script/script.h"
#include "util/core.h"
#include "util/vecmath.h"

namespace {

// The two triangles of a quad (one for a triangle), wound as the stage meshes are.
const int TRI[6] = {0, 2, 1, 0, 3, 2};

// Always returns 0, so a caller can report and leave in one statement. A message too long for the
// buffer is cut, and a null or empty buffer is skipped.
int fail(char *err, size_t size, const char *fmt, ...) {
    if (err && size) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err, size, fmt, ap);
        va_end(ap);
    }
    return 0;
}

// Raw access runs no metamethods, so reading the result cannot call back into script code. The
// value stays on the stack for the caller to pop. The index is made absolute first, because after
// the push -1 would mean the name.
int raw_field(lua_State *L, int index, const char *name) {
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    return lua_rawget(L, index);
}

// The number at the top of the stack, 0 for anything else (and for a value that is not finite).
double number_at(lua_State *L) {
    // The type test comes first because lua_tonumber would also convert a string such as "12",
    // which here reads as 0.
    if (lua_type(L, -1) != LUA_TNUMBER) return 0.0;
    double v = lua_tonumber(L, -1);
    return std::isfinite(v) ? v : 0.0;
}

// Rounded, halves away from zero, within the 32-bit range.
int32_t round_i32(double v) {
    // The range is tested before rounding, since llround has no defined result for a value too
    // large for its type.
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::llround(v));
}

// Clamps and does not wrap: 40000 becomes 32767.
int16_t round_i16(double v) {
    int32_t r = round_i32(v);
    return static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// Rounds, then clamps to a byte: 127.5 gives 128, 300 gives 255 and -4 gives 0.
uint8_t channel(double v) {
    int32_t r = round_i32(v);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Reads {x, y, z} (or {u, v}) from the table on top of the stack into out; false when it is not a
// table, leaving out as it was.
bool read_vec(lua_State *L, double *out, int n) {
    // Missing elements read as 0, so {5} gives 5, 0, 0. The table itself stays on the stack.
    if (lua_type(L, -1) != LUA_TTABLE) return false;
    for (int i = 0; i < n; i++) {
        lua_rawgeti(L, -1, i + 1);
        out[i] = number_at(L);
        lua_pop(L, 1);
    }
    return true;
}

// Field name of the table at index as a vector; false when absent or not a table.
bool field_vec(lua_State *L, int index, const char *name, double *out, int n) {
    // Since out is untouched on failure, callers put their default in it first and may ignore the
    // result.
    raw_field(L, index, name);
    bool ok = read_vec(L, out, n);
    lua_pop(L, 1);
    return ok;
}

// Element k of the list field name of the table at index as a vector; false when it is missing.
bool list_vec(lua_State *L, int index, const char *name, int k, double *out, int n) {
    bool ok = false;
    if (raw_field(L, index, name) == LUA_TTABLE) {
        lua_rawgeti(L, -1, k);
        ok = read_vec(L, out, n);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return ok;
}

// Only an absent field gives the fallback. Lua truth applies otherwise, so 0 counts as true.
bool field_bool(lua_State *L, int index, const char *name, bool fallback) {
    int type = raw_field(L, index, name);
    bool v = type == LUA_TNIL ? fallback : lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
}

// The integer field name, or fallback when it is absent or not an integer.
lua_Integer field_int(lua_State *L, int index, const char *name, lua_Integer fallback, bool *given) {
    // Takes 2 and 2.0 but not 2.5 or "2". The given flag tells a real value from a fallback that
    // happens to equal it.
    raw_field(L, index, name);
    int isnum = 0;
    lua_Integer v = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isnum) : 0;
    lua_pop(L, 1);
    if (given) *given = isnum != 0;
    return isnum ? v : fallback;
}

// An absent or unknown name gives -1, with no error.
int blend_of(lua_State *L, int index) {
    int blend = -1;
    if (raw_field(L, index, "blend") == LUA_TSTRING) {
        const char *b = lua_tostring(L, -1);
        blend = !strcmp(b, "average") ? 0 : !strcmp(b, "add") ? 1 : !strcmp(b, "sub") ? 2 : !strcmp(b, "quarter") ? 3 : -1;
    }
    lua_pop(L, 1);
    return blend;
}

// A face corner gathered in full before any triangle is written, so that both halves of a quad
// take their shared corners from the same values.
struct corner {
    double pos[3];
    double rgb[3];
    double normal[3];
    bool has_normal;
    double uv[2];
    // Index of this corner's entry in the mesh's shades, or -1 while the face is unlit.
    int32_t shade;
};

// Reads face f (1-based; the table on top of the stack) into the mesh.
int build_face(lua_State *L, tarn_mesh *m, int f, int node_count, const int32_t *tims, const int32_t *widths,
               const int32_t *heights, int image_count, char *err, size_t size) {
    int t = lua_gettop(L);
    if (lua_type(L, t) != LUA_TTABLE) return fail(err, size, "face %d is not a table", f);
    lua_Unsigned n = lua_rawlen(L, t);
    if (n != 3 && n != 4) return fail(err, size, "face %d: 3 or 4 corners", f);
    bool given = false;
    // Scripts count nodes from 1, the mesh from 0. A node field that is absent or not an integer
    // means node 1, while an integer outside the list is an error.
    lua_Integer node = field_int(L, t, "node", 1, &given);
    if (given && (node < 1 || node > node_count)) return fail(err, size, "face %d: no node %lld", f, (long long)node);
    int nd = int(node - 1);

    corner c[4];
    double rgb[3] = {128, 128, 128};
    field_vec(L, t, "rgb", rgb, 3);
    double normal[3] = {0, 1, 0};
    bool has_normal = field_vec(L, t, "normal", normal, 3);
    int normals_type = raw_field(L, t, "normals");
    lua_pop(L, 1);
    // Lighting needs a normal from somewhere: lit = true without normals does nothing, and lit =
    // false turns it off even when normals are given.
    bool lit = (has_normal || normals_type == LUA_TTABLE) && field_bool(L, t, "lit", true);
    for (int k = 0; k < int(n); k++) {
        corner &q = c[k];
        memset(&q, 0, sizeof q);
        lua_rawgeti(L, t, k + 1);
        read_vec(L, q.pos, 3);
        lua_pop(L, 1);
        memcpy(q.rgb, rgb, sizeof rgb);
        // The face's own colour goes in first, and the corner's entry replaces it only if the list
        // has one; normals work the same way.
        list_vec(L, t, "colours", k + 1, q.rgb, 3);
        memcpy(q.normal, normal, sizeof normal);
        q.has_normal = has_normal;
        if (list_vec(L, t, "normals", k + 1, q.normal, 3)) q.has_normal = true;
        list_vec(L, t, "uv", k + 1, q.uv, 2);
        q.shade = -1;
    }

    bool valid_image = false;
    lua_Integer image = field_int(L, t, "image", 0, nullptr);
    int32_t slot = -1;
    // A face with a bad image number, or an image whose TIM index is negative, still gets built,
    // with slot -1 and its uv left unscaled.
    if (image >= 1 && image <= image_count && tims && tims[image - 1] >= 0) {
        slot = tims[image - 1];
        valid_image = true;
    }
    double w = valid_image && widths ? widths[image - 1] : 1.0, h = valid_image && heights ? heights[image - 1] : 1.0;
    int blend = blend_of(L, t);
    uint8_t double_sided = field_bool(L, t, "double", false);
    uint8_t floor = field_bool(L, t, "floor", false);

    if (lit) {
        for (int k = 0; k < int(n); k++) {
            corner &q = c[k];
            double x = q.has_normal ? q.normal[0] : 0, y = q.has_normal ? q.normal[1] : 1, z = q.has_normal ? q.normal[2] : 0;
            double len = std::sqrt(x * x + y * y + z * z);
            // A zero or non-finite length cannot be divided by, so the normal becomes straight +y.
            if (!(len > 0) || !std::isfinite(len)) x = 0, y = 1, z = 0, len = 1;
            tarn_mesh_shade &s = m->shades[m->shade_count];
            memset(&s, 0, sizeof s);
            // Unit normals are stored with 4096 as 1.0, so {0, 2, 0} becomes 0, 4096, 0.
            s.x = round_i16(x / len * 4096);
            s.y = round_i16(y / len * 4096);
            s.z = round_i16(z / len * 4096);
            // Red sits in the low byte and blue in the third: {255, 128, 0} packs to 0x0080FF.
            s.colour = int32_t(channel(q.rgb[2]) << 16 | channel(q.rgb[1]) << 8 | channel(q.rgb[0]));
            s.node = int16_t(nd);
            // One entry per corner, used by both triangles of a quad, so a face adds at most four
            // of the six that build reserves for it.
            q.shade = m->shade_count++;
        }
    }
    // A quad is split along the diagonal from corner 0 to corner 2, so its corners must be listed
    // around the edge.
    for (int tri = 0; tri < (n == 4 ? 2 : 1); tri++) {
        tarn_mesh_tri &d = m->tris[m->tri_count++];
        memset(&d, 0, sizeof d);
        d.node = nd;
        double sum[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            const corner &q = c[TRI[3 * tri + k]];
            d.corner_node[k] = nd;
            for (int a = 0; a < 3; a++) d.pos[k][a] = float(q.pos[a]);
            d.normal[k] = q.shade;
            // With an image, uv are fractions of its size: 0.5 on a width of 64 gives 32.
            d.u[k] = float(valid_image ? q.uv[0] * w : q.uv[0]);
            d.v[k] = float(valid_image ? q.uv[1] * h : q.uv[1]);
            for (int a = 0; a < 3; a++) sum[a] += q.rgb[a];
        }
        d.tex_slot = slot;
        // A triangle has one flat colour, the mean of its three corners: reds of 0, 90 and 255
        // give 115. The halves of a quad can therefore differ.
        d.r = channel(sum[0] / 3);
        d.g = channel(sum[1] / 3);
        d.b = channel(sum[2] / 3);
        d.blend = int8_t(blend);
        d.double_sided = double_sided;
        d.floor = floor;
        d.flags = 0;
    }
    // A node that has points keeps kind 3 even when faces hang on it, which works only because
    // points are read before faces.
    if (m->nodes[nd].kind != 3) m->nodes[nd].kind = 1;
    return 1;
}

// Reads the geometry table on top of the stack into the mesh.
int build(lua_State *L, tarn_mesh *m, const int32_t *tims, const int32_t *widths, const int32_t *heights,
          int image_count, char *err, size_t size) {
    int g = lua_gettop(L);
    int nodes = raw_field(L, g, "nodes") == LUA_TTABLE ? lua_gettop(L) : 0;
    // The nodes table stays on the stack for later passes. Anything else is popped, and nodes = 0
    // then marks it as absent.
    if (!nodes) lua_pop(L, 1);
    lua_Unsigned listed = nodes ? lua_rawlen(L, nodes) : 0;
    if (listed > TARN_GEOMETRY_NODES) return fail(err, size, "more than 128 nodes");
    // With no node list one root at the origin is made, which is the node that faces use by
    // default.
    int n = listed ? int(listed) : 1;
    int faces = raw_field(L, g, "faces") == LUA_TTABLE ? lua_gettop(L) : 0;
    if (!faces) lua_pop(L, 1);
    lua_Unsigned face_count = faces ? lua_rawlen(L, faces) : 0;
    // Keeps the shade count below in 32 bits: at the limit of 268435455 faces, six each is
    // 1610612730.
    if (face_count > lua_Unsigned(INT32_MAX / 8)) return fail(err, size, "out of memory");

    tarn_mesh_generation++;
    m->gltf = 1;
    m->scale = 1.0f;
    m->node_count = n;
    m->gltf_local = static_cast<tarn_mat4 *>(tarn_alloc(size_t(n) * sizeof(tarn_mat4)));
    // The extra element keeps the request above zero bytes with no faces, so a null result can
    // only mean that memory ran out.
    m->tris = static_cast<tarn_mesh_tri *>(tarn_calloc(size_t(2 * face_count + 1), sizeof(tarn_mesh_tri)));
    m->shades = static_cast<tarn_mesh_shade *>(tarn_calloc(size_t(6 * face_count + 1), sizeof(tarn_mesh_shade)));
    if (!m->gltf_local || !m->tris || !m->shades) return fail(err, size, "out of memory");
    m->shade_capacity = int32_t(6 * face_count + 1);

    // Nodes: hierarchy, local and rest matrices; points are only counted here.
    int last_root = -1;
    int64_t total_points = 0;
    char parent_error[64] = "";
    int base = lua_gettop(L);
    for (int j = 0; j < n; j++) {
        tarn_mesh_node &d = m->nodes[j];
        d.index = j;
        d.parent = d.next_sibling = d.first_child = d.next_root = -1;
        d.instance = -1;
        d.kind = 0;
        double t[3] = {0, 0, 0}, r[3] = {0, 0, 0};
        if (nodes && lua_rawgeti(L, nodes, j + 1) == LUA_TTABLE) {
            int e = lua_gettop(L);
            bool given = false;
            lua_Integer p = field_int(L, e, "parent", 0, &given);
            if (given) {
                // Node 3 may name 1 or 2 as its parent, never itself or a later node, because its
                // world matrix is built from the parent's finished one. Only the first such error
                // is kept, and it is reported after the loop.
                if (p - 1 < 0 || p - 1 >= j) {
                    if (!parent_error[0]) snprintf(parent_error, sizeof parent_error, "node %d: its parent must come before it", j + 1);
                } else {
                    d.parent = int32_t(p - 1);
                }
            }
            field_vec(L, e, "t", t, 3);
            field_vec(L, e, "r", r, 3);
            if (raw_field(L, e, "points") == LUA_TTABLE) total_points += int64_t(lua_rawlen(L, -1));
            lua_pop(L, 1);
        }
        // Drops whatever this node left on the stack, so a long list cannot make it grow.
        lua_settop(L, base);
        int32_t ri[3] = {round_i32(r[0]), round_i32(r[1]), round_i32(r[2])};
        // The rotation applies first and the translation after it, so t is measured along the
        // parent's axes.
        tarn_mat4 local = mat_mul(mat_translate(float(t[0]), float(t[1]), float(t[2])), mat_rotate_ps1(ri[0], ri[1], ri[2]));
        m->gltf_local[j] = local;
        for (int a = 0; a < 3; a++) {
            // Angles wrap to 16 bits, 65536 becoming 0, while the translation below is clamped to
            // 32 bits.
            d.rot[a] = static_cast<int16_t>(static_cast<uint16_t>(ri[a]));
            d.scale[a] = 4096;
            d.trans[a] = round_i32(t[a]);
        }
        d.world = d.parent >= 0 ? mat_mul(m->nodes[d.parent].world, local) : local;
        tarn_mesh_link_node(m->nodes, j, &last_root);
        m->order[m->order_count++] = j;
    }
    if (parent_error[0]) return fail(err, size, "%s", parent_error);

    // Points: data nodes.
    if (total_points > INT32_MAX / 4) return fail(err, size, "out of memory");
    m->points = static_cast<int16_t *>(tarn_calloc(size_t(total_points + 1) * 3, sizeof(int16_t)));
    if (!m->points) return fail(err, size, "out of memory");
    int32_t next = 0;
    for (int j = 0; nodes && j < n; j++) {
        int top = lua_gettop(L);
        if (lua_rawgeti(L, nodes, j + 1) == LUA_TTABLE && raw_field(L, -1, "points") == LUA_TTABLE) {
            int list = lua_gettop(L);
            lua_Unsigned count = lua_rawlen(L, list);
            m->point_first[j] = next;
            // The bound on next holds the writes to the total counted in the first pass, which is
            // what the array was sized for.
            for (lua_Unsigned k = 1; k <= count && next < total_points; k++) {
                double p[3] = {0, 0, 0};
                lua_rawgeti(L, list, lua_Integer(k));
                read_vec(L, p, 3);
                lua_pop(L, 1);
                for (int a = 0; a < 3; a++) m->points[3 * next + a] = round_i16(p[a]);
                next++;
            }
            m->point_count[j] = next - m->point_first[j];
            if (m->point_count[j] > 0) m->nodes[j].kind = 3;
        }
        lua_settop(L, top);
    }

    // Faces.
    for (lua_Unsigned f = 1; faces && f <= face_count; f++) {
        int top = lua_gettop(L);
        lua_rawgeti(L, faces, lua_Integer(f));
        int ok = build_face(L, m, int(f), n, tims, widths, heights, image_count, err, size);
        lua_settop(L, top);
        if (!ok) return 0;
    }
    return 1;
}

}  // namespace

int tarn_stage_geometry_build(const char *code, tarn_mesh *mesh, const int32_t *image_tims, const int32_t *image_widths,
                              const int32_t *image_heights, int image_count, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!mesh) return fail(error, error_size, "out of memory");
    // Zeroed before anything can fail, so freeing a half-built mesh meets only null or valid
    // pointers. Memory the mesh already owned would be lost here, so pass one that owns nothing.
    memset(mesh, 0, sizeof *mesh);
    tarn_script *script = tarn_content_runtime();
    lua_State *L = script ? tarn_script_state(script) : nullptr;
    if (!L) return fail(error, error_size, "no Lua runtime");
    int top = lua_gettop(L);
    tarn_custom_stage_push_defs(L);
    // Each successful lookup leaves its value on top, where the next one starts from, ending with
    // the function ready to call.
    if (!code || lua_type(L, -1) != LUA_TTABLE || raw_field(L, -1, code) != LUA_TTABLE ||
        raw_field(L, -1, "geometry") != LUA_TFUNCTION) {
        lua_settop(L, top);
        return fail(error, error_size, "no geometry function");
    }
    lua_getglobal(L, "tarn");
    tarn_script_rearm(L);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)";
        // The text belongs to Lua, so it is copied into the buffer before the stack is cut back
        // and the string may be collected.
        fail(error, error_size, "geometry: %s", msg);
        lua_settop(L, top);
        return 0;
    }
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_settop(L, top);
        return fail(error, error_size, "geometry returned no table");
    }
    int ok = build(L, mesh, image_tims, image_widths, image_heights, image_count, error, error_size);
    lua_settop(L, top);
    // After a failure the caller has nothing to free.
    if (!ok) tarn_mesh_free(mesh);
    return ok;
}
