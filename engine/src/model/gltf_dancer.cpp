// glTF dancers. The rig is the skin of the first skinned mesh node (every node when there is
// none); its joints are numbered depth first from the one root joint and become the mesh's nodes.
// Vertices are baked into their joint's space (rigid skinning, or blend records shared through a
// hash for smooth skinning); each clip slot's animation is sampled at the clip's key rate into the
// console's channels: root translation in sixteenths, Euler angles per joint unwrapped from key to
// key, and, only when the animation needs them, per-joint translation and scale and morph weights.
// The reader guarantees parent links without cycles; the walks up them are bounded besides.
#include "model/gltf_dancer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <strings.h>

#include "model/gltf_mesh.h"
#include "util/core.h"

// The index is the slot number, and the order matters twice: tarn_dancer_clip_slot returns the
// first match, and tarn_dancer_gltf_slots lets an "_alt" entry or a "DOWN..b" entry borrow from
// the entry just before it. E_alt (6) borrows from E (5), so a variant must stay directly behind
// its base.
const char *const LABELS[TARN_DANCER_SLOTS] = {
    "NEUTRAL",  "A",        "B",         "C",         "D",         "E",         "E_alt",     "F",
    "G",        "H",        "H_alt",     "I",         "I_alt",     "J",         "K",         "L",
    "L_alt",    "M",        "M_alt",     "N",         "N_alt",     "O",         "P",         "Q",
    "Q_alt",    "R",        "R_alt",     "S",         "S_alt",     "T",         "T_alt",     "U",
    "V",        "W",        "W_alt",     "X",         "X_alt",     "Y",         "Y_alt",     "Z",
    "Z_alt",    "ZZ",       "ZZ_alt",    "ZZZ",       "FINISH1",   "FINISH2",   "FINISH3",   "FINISH4",
    "FINISH5",  "FINISH6",  "FINISH7",   "SOLO_4_A",  "SOLO_4_B",  "SOLO_4_C",  "SOLO_8_A",  "SOLO_8_B",
    "SOLO_8_C", "SOLO_16_A", "SOLO_16_B", "SOLO_16_C", "WAIT",     "WALK",      "INDIVIDUAL", "ATTACK1",
    "ATTACK2",  "DODGE",    "HIT1",      "HIT2",      "HIT3",      "CAUGHT",    "TIRED",     "DOWN1",
    "DOWN1b",   "DOWN2",    "DOWN2b",    "DOWN3",     "DOWN3b",    "WIN1",      "WIN2",      "WIN3",
    "LOSE1",    "LOSE2",    "FEVER1",    "FEVER2"};

namespace {

// A full turn is 4096 units, so a quarter turn is 1024.
constexpr float ANGLE_UNITS = 651.8986f;  // 4096 / (2 pi)
// Joints further apart than this get a partial product: joint_rel stops at the cap and returns
// what it has.
constexpr int CHAIN_MAX = 64;             // nodes in one joint-relative product
constexpr int WORLD_MAX = 256;            // levels of a model-space world matrix
// Also the size of the weights buffer in build_clip, which skips channels with more components
// than this.
constexpr int MORPH_MAX = 128;
constexpr int SHADE_MAX = 65536;
// There are twice as many slots as records, so the hash is at most half full and a probe for a new
// key finds an empty slot.
constexpr int BLEND_SLOTS = 16384, BLEND_MAX = 8192;
// All clips of one dancer together hold at most this many channel values (32 MB): a model whose
// animations claim hours of keys is refused as out of memory before any key is sampled. A
// dancer of 30 joints with translation and morph tables and 84 distinct 5-second clips needs
// under half of it.
constexpr int64_t VALUE_BUDGET = int64_t(1) << 23;

// Returns 0 so that a caller can report and fail in one statement; a null or zero-sized buffer
// just loses the text.
int fail(char *err, size_t size, const char *text) {
    if (err && size) snprintf(err, size, "%s", text);
    return 0;
}

// Rounds halves away from zero and saturates instead of overflowing. The negated comparison also
// catches NaN, which becomes 0.
int32_t round_i(double v) {
    double r = std::round(v);
    if (!(r > -2147483648.0)) return r != r ? 0 : INT32_MIN;
    return r > 2147483647.0 ? INT32_MAX : int32_t(r);
}

int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// glTF matrices are stored by column, tarn_mat4 by row, so this transposes: the translation moves
// from elements 12 to 14 into 3, 7 and 11.
tarn_mat4 rows_of(const float *m) {
    tarn_mat4 out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out.m[4 * r + c] = m[4 * c + r];
    return out;
}

// Working state of one conversion. rig_of, joint_above and morph_base are three parts of a single
// allocation, so only rig_of is freed. With chan null the matrix helpers give the rest pose and
// time is not read.
struct rig {
    const tarn_gltf *g;
    // u is the caller's scale and applies to the root's translation; s is u times the root joint's
    // own scale and applies to everything below the root, vertices included.
    float u, s;
    int joint_count, root;
    int32_t joint_node[TARN_GLTF_JOINTS];
    int32_t *rig_of;       // per glTF node: its joint number, -1
    int32_t *joint_above;  // per glTF node: the nearest joint strictly above, -1
    int32_t *morph_base;   // per glTF node: its first morph target, -1
    const tarn_gltf_channel **chan;  // per node and path during a clip, null outside one
    float time;
};

// Gives a glTF node index, not a joint number, or -1 when neither the node nor an ancestor is a
// joint. Valid only once build_rig has numbered the joints.
int joint_at_or_above(const rig &r, int n) { return r.rig_of[n] >= 0 ? n : r.joint_above[n]; }

// Each node owns four consecutive entries, one per animated path.
const tarn_gltf_channel *channel(const rig &r, int node, int path) {
    return r.chan ? r.chan[4 * node + path] : nullptr;
}

// The node's local matrix at r.time. An animated node is rebuilt from its translation, rotation
// and scale fields, with the animated ones replaced by samples; a node without such channels keeps
// its stored matrix. A weights channel has no effect here.
tarn_mat4 gl_local(const rig &r, int n) {
    const tarn_gltf_node &d = r.g->nodes[n];
    const tarn_gltf_channel *t = channel(r, n, TARN_GLTF_TRANSLATION), *q = channel(r, n, TARN_GLTF_ROTATION),
                            *s = channel(r, n, TARN_GLTF_SCALE);
    if (!t && !q && !s) return rows_of(d.matrix);
    float tv[3], qv[4], sv[3], m[16];
    memcpy(tv, d.translation, sizeof tv);
    memcpy(qv, d.rotation, sizeof qv);
    memcpy(sv, d.scale, sizeof sv);
    if (t) tarn_gltf_sample(t, tv, r.time);
    if (q) tarn_gltf_sample(q, qv, r.time);
    if (s) tarn_gltf_sample(s, sv, r.time);
    return rows_of(tarn_gltf_trs_matrix(m, tv, qv, sv));
}

// The node's transform relative to its nearest joint ancestor (the top, for the root joint).
tarn_mat4 joint_rel(const rig &r, int n) {
    // For the root joint this is -1, so the walk runs to the top of the scene and takes in the
    // plain nodes above it.
    int stop = r.joint_above[n];
    tarn_mat4 m = gl_local(r, n);
    int p = r.g->nodes[n].parent;
    // Plain nodes between two joints are folded into the lower joint, so an animation on such a
    // node still moves the dancer.
    for (int k = 1; p >= 0 && p != stop && k < CHAIN_MAX; k++) {
        m = mat_mul(gl_local(r, p), m);
        p = r.g->nodes[p].parent;
    }
    return m;
}

tarn_mat4 world_of(const rig &r, int n) {
    tarn_mat4 m = gl_local(r, n);
    int p = r.g->nodes[n].parent;
    for (int k = 1; p >= 0 && k < WORLD_MAX; k++) {
        m = mat_mul(gl_local(r, p), m);
        p = r.g->nodes[p].parent;
    }
    return m;
}

// Determinant of the upper-left 3x3 part: its size is the volume scale, and a negative sign means
// the matrix mirrors.
float det3(const tarn_mat4 &m) {
    const float *a = m.m;
    return a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) + a[2] * (a[4] * a[9] - a[5] * a[8]);
}

// Translation, per-axis scale and a proper rotation (columns of length 1) of a matrix.
void split(const tarn_mat4 &m, float t[3], float scale[3], tarn_mat4 *rot) {
    *rot = mat_identity();
    for (int k = 0; k < 3; k++) t[k] = m.m[4 * k + 3];
    for (int c = 0; c < 3; c++) {
        float x = m.m[c], y = m.m[4 + c], z = m.m[8 + c];
        float len = std::sqrt(x * x + y * y + z * z);
        scale[c] = len;
        // A column of zero length has no direction, so the matching identity axis takes its place
        // and no division by zero happens.
        for (int r = 0; r < 3; r++) rot->m[4 * r + c] = len > 0.0f ? m.m[4 * r + c] / len : (r == c ? 1.0f : 0.0f);
    }
    // A mirroring matrix is no rotation and has no Euler angles. Negating the x column together
    // with the x scale leaves the product unchanged: scale (1, 1, -1) becomes scale (-1, 1, 1)
    // with a half turn about y.
    if (det3(*rot) < 0.0f) {
        for (int r = 0; r < 3; r++) rot->m[4 * r] = -rot->m[4 * r];
        scale[0] = -scale[0];
    }
}

// A quotient of the decomposition: a zero column length reads 0 in atan2's first argument (and in
// sin Y) and 1 in its second.
float q(float v, float len, bool first) { return len != 0.0f ? v / len : first ? 0.0f : 1.0f; }

// Reads the angles of a rotation composed as Z * Y * X, where element 8 is -sin Y. The elements
// are divided by their column lengths, so scaled matrices work too. The results are in 4096ths of
// a turn and not yet rounded.
void euler(const tarn_mat4 &m, float out[3]) {
    const float *a = m.m;
    float l[3];
    for (int c = 0; c < 3; c++) l[c] = std::sqrt(a[c] * a[c] + a[4 + c] * a[4 + c] + a[8 + c] * a[8 + c]);
    // Rounding can push the quotient slightly past 1, where asin would return NaN.
    float sy = std::clamp(-q(a[8], l[0], true), -1.0f, 1.0f);
    float x, z;
    // Near Y = +-90 degrees, X and Z turn about the same axis and their usual elements vanish. X
    // is then fixed at 0 and Z takes the whole turn from the second column.
    if (std::fabs(sy) < 0.99999f) {
        x = std::atan2(q(a[9], l[1], true), q(a[10], l[2], false));
        z = std::atan2(q(a[4], l[0], true), q(a[0], l[0], false));
    } else {
        x = 0.0f;
        z = std::atan2(-q(a[1], l[1], true), q(a[5], l[1], false));
    }
    out[0] = x * ANGLE_UNITS;
    out[1] = std::asin(sy) * ANGLE_UNITS;
    out[2] = z * ANGLE_UNITS;
}

bool ends_with(const char *s, const char *tail) {
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

// ---- the rig

int build_rig(rig &r, tarn_mesh *m, char *err, size_t err_size) {
    const tarn_gltf *g = r.g;
    int n = g->node_count;
    int skin = -1;
    // The first mesh node in index order with a valid skin decides the rig; skin stays -1 when
    // there is none, and then each node counts as a joint.
    for (int i = 0; i < n && skin < 0; i++)
        if (g->nodes[i].mesh >= 0 && g->nodes[i].skin >= 0 && g->nodes[i].skin < g->skin_count) skin = g->nodes[i].skin;
    // rig_of marks joints with -1 until they are numbered, other nodes with -2.
    for (int i = 0; i < n; i++) r.rig_of[i] = skin < 0 ? -1 : -2;
    if (skin >= 0)
        for (int k = 0; k < g->skins[skin].joint_count; k++) r.rig_of[g->skins[skin].joints[k]] = -1;
    // Holds during numbering as well, since a joint goes from -1 to its number and only plain
    // nodes carry -2.
    auto is_joint = [&](int i) { return r.rig_of[i] != -2; };
    int roots = 0;
    r.root = -1;
    for (int i = 0; i < n; i++) {
        int p = g->nodes[i].parent, above = -1;
        // Finds the nearest joint strictly above, skipping plain nodes. The step limit ends the
        // walk even on a damaged parent chain.
        for (int steps = 0; p >= 0 && steps < n; steps++, p = g->nodes[p].parent)
            if (is_joint(p)) {
                above = p;
                break;
            }
        r.joint_above[i] = above;
        if (is_joint(i) && above < 0) {
            roots++;
            if (r.root < 0) r.root = i;
        }
    }
    if (roots == 0) return fail(err, err_size, "no root joint");
    // Two skin joints that hang side by side under a plain node are both roots, because no joint
    // lies above either of them.
    if (roots > 1) return fail(err, err_size, "the joints have more than one root");
    // Depth first from the root, child joints in ascending node index.
    int32_t stack[TARN_GLTF_JOINTS], next[TARN_GLTF_JOINTS];
    // An explicit stack replaces recursion. next remembers, per level, where the scan for further
    // children resumes. Each push numbers a new joint, so the depth cannot exceed the joint limit
    // tested below.
    int top = 0;
    r.joint_count = 0;
    r.rig_of[r.root] = r.joint_count;
    r.joint_node[r.joint_count++] = r.root;
    stack[top] = r.root;
    next[top++] = 0;
    while (top > 0) {
        // If joint 2 is the root with child joints 5 and 7, and 5 has child 9, the numbers are 2 =
        // 0, 5 = 1, 9 = 2, 7 = 3. A parent therefore gets a lower number than its children.
        int c = next[top - 1];
        while (c < n && !(is_joint(c) && r.joint_above[c] == stack[top - 1])) c++;
        if (c >= n) {
            top--;
            continue;
        }
        next[top - 1] = c + 1;
        // Tested before the writes below, since joint_node and both stacks hold exactly this many
        // entries.
        if (r.joint_count == TARN_GLTF_JOINTS) return fail(err, err_size, "more than 128 joints");
        r.rig_of[c] = r.joint_count;
        r.joint_node[r.joint_count++] = c;
        stack[top] = c;
        next[top++] = 0;
    }
    // Joints never reached from the root cannot exist (each has exactly one joint chain up to
    // it), but a node left marked -1 would read as a joint: mark such nodes as plain.
    for (int i = 0; i < n; i++)
        if (r.rig_of[i] < 0) r.rig_of[i] = -1;

    // The cube root of the determinant is the root's average scale, with the plain nodes above it
    // included: 0.01 on each axis gives a determinant of 1e-6 and a scale of 0.01. A nearly flat
    // or zero matrix counts as scale 1.
    float d = std::fabs(det3(joint_rel(r, r.root)));
    float rs = d > 1e-12f ? std::cbrt(d) : 1.0f;
    // The root is stored without scale, so its scale has to go into the vertices and the
    // translations of the other joints through s.
    r.s = r.u * rs;

    tarn_mesh_generation++;
    m->node_count = r.joint_count;
    m->scale = 1.0f;
    m->gltf = 1;
    // Keeps the local transforms as floats, beside the node fields below, which are rounded to
    // integers.
    m->gltf_local = static_cast<tarn_mat4 *>(tarn_alloc(size_t(r.joint_count) * sizeof(tarn_mat4)));
    if (!m->gltf_local) return fail(err, err_size, "out of memory");
    for (int j = 0; j < r.joint_count; j++) {
        int node = r.joint_node[j];
        tarn_mesh_node &mn = m->nodes[j];
        mn.index = j;
        // Depth-first numbering makes this smaller than j, so the parent is already filled in when
        // the child is linked and its world matrix is computed.
        mn.parent = j == 0 ? -1 : r.rig_of[r.joint_above[node]];
        mn.next_sibling = mn.first_child = mn.next_root = -1;
        mn.instance = -1;
        mn.kind = 0;
        tarn_mesh_link_node(m->nodes, j, nullptr);
        m->order[m->order_count++] = j;
        float t[3], sc[3], e[3];
        tarn_mat4 rot;
        split(joint_rel(r, node), t, sc, &rot);
        euler(rot, e);
        // The root's offset lies outside its own scale and takes u; other joints sit inside that
        // scale and take s.
        float ts = j == 0 ? r.u : r.s;
        for (int k = 0; k < 3; k++) {
            int32_t a = round_i(e[k]);
            // Wraps the angle into -2048 to 2047, so 3000 becomes -1096, the same direction.
            mn.rot[k] = int16_t(((a + 2048) & 4095) - 2048);
            mn.trans[k] = round_i(t[k] * ts);
            // Scales are in 4096ths. The root is written as 1 because its scale is already part of
            // r.s.
            mn.scale[k] = j == 0 ? 4096 : round_i(sc[k] * 4096.0f);
        }
        tarn_mat4 local = mat_mul(mat_translate(t[0] * ts, t[1] * ts, t[2] * ts), rot);
        if (j != 0) local = mat_mul(local, mat_scale(sc[0], sc[1], sc[2]));
        m->gltf_local[j] = local;
        // Needs the parent's world matrix, which the joint order guarantees.
        mn.world = j == 0 ? local : mat_mul(m->nodes[mn.parent].world, local);
    }
    return 1;
}

// ---- geometry

struct blend_key {
    // Words 0 to 3 hold the skin's joint indices plus one in ascending order, words 4 to 7 the
    // matching weights in 1024ths. Unused words must be zero, since the whole key is hashed and
    // compared byte by byte.
    uint32_t w[8];
};

// State shared by all the nodes of one mesh. keys[i] describes m->blends[i], so both are indexed
// by the record number. The capacities belong to the mesh's tris and morphs; that of the shades is
// kept in the mesh itself.
struct builder {
    tarn_mesh *m;
    int32_t tri_cap, morph_cap;
    int32_t hash[BLEND_SLOTS];  // blend record + 1, 0 empty
    blend_key keys[BLEND_MAX];
};

// About 320 KB, too much to put on the stack lightly. All conversions share it, so two must not
// run at once; tarn_dancer_from_gltf resets it on each call.
builder scratch;

// Doubles the capacity from first until need fits: with first 256, a need of 600 gives 1024. On
// failure the pointer and the capacity stay as they were, so the old buffer still belongs to its
// owner.
bool grow(void **p, int32_t *cap, int32_t need, size_t elem, int32_t first) {
    if (need <= *cap) return true;
    int64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    if (c > INT32_MAX / 2) return false;
    void *q = tarn_realloc(*p, size_t(c) * elem);
    if (!q) return false;
    *p = q;
    *cap = int32_t(c);
    return true;
}

// The blend record of a key, made when new; -1 when the records are full or memory runs out.
int blend_record(builder &b, const blend_key &k, int count, const int32_t *joints, const float *weights,
                 const tarn_mat4 *binds) {
    // FNV-1a taken over whole words, not bytes.
    uint32_t h = TARN_FNV_BASIS;
    for (uint32_t w : k.w) h = (h ^ w) * 16777619u;
    for (int probe = 0; probe < BLEND_SLOTS; probe++) {
        int32_t &slot = b.hash[(h + uint32_t(probe)) % BLEND_SLOTS];
        if (slot == 0) {
            tarn_mesh *m = b.m;
            // The caller treats -1 as "keep this vertex rigid", so running out of records costs
            // smoothness and does not fail the model.
            if (m->blend_count >= BLEND_MAX) return -1;
            // Allocated at full size on first use, so the array never has to move and a mesh
            // without blends pays nothing.
            if (!m->blends) {
                m->blends = static_cast<tarn_mesh_blend *>(tarn_calloc(BLEND_MAX, sizeof(tarn_mesh_blend)));
                if (!m->blends) return -1;
            }
            int r = m->blend_count++;
            tarn_mesh_blend &rec = m->blends[r];
            rec.count = count;
            // These are the exact weights of the first vertex with this key; later vertices whose
            // weights round to the same key reuse them.
            for (int i = 0; i < count; i++) {
                rec.node[i] = joints[i];
                rec.weight[i] = weights[i];
                rec.inverse_bind[i] = binds[i];
            }
            b.keys[r] = k;
            slot = r + 1;
            return r;
        }
        // Weights of 0.5001 and 0.5003 both round to 512 of 1024, so vertices that differ only
        // this much share a record.
        if (memcmp(&b.keys[slot - 1], &k, sizeof k) == 0) return slot - 1;
    }
    return -1;
}

// A converted vertex, kept until the primitive's morphs and triangles are written. pos is scaled
// and in joint space for a rigid vertex, but the untouched file position for a blended one. m
// leads from mesh space to the space of joint and also serves the normal and the morph offsets.
struct vertex_out {
    float pos[3];
    int32_t corner;  // joint, or joint count + blend record
    int32_t joint;
    tarn_mat4 m;
    bool blended;
    int32_t colour[3];
};

// Adds one mesh node's geometry to the mesh: first the morph target range, then per primitive the
// shades, morph offsets and triangles. Returns 0 only with an error set; a mesh left out because
// of its skin still counts as success.
int convert_node(rig &r, builder &b, const tarn_gltf_dancer_opts &o, int node, char *err, size_t err_size) {
    const tarn_gltf *g = r.g;
    tarn_mesh *m = b.m;
    const tarn_gltf_node &nd = g->nodes[node];
    const tarn_gltf_mesh &mesh = g->meshes[nd.mesh];
    bool skinned = nd.skin >= 0 && nd.skin < g->skin_count;
    const tarn_gltf_skin *skin = skinned ? &g->skins[nd.skin] : nullptr;
    // A second skin is accepted as long as all its joints belong to the rig; its own inverse binds
    // are used then.
    if (skinned)
        for (int k = 0; k < skin->joint_count; k++)
            if (r.rig_of[skin->joints[k]] < 0) {
                tarn_log_at(TARN_LOG_WARN, "glTF dancer: mesh %d's skin is not the rig's; left out\n", nd.mesh);
                return 1;
            }
    // A mesh without weights rides on the nearest joint; one that hangs outside the joint tree
    // goes to the root.
    int a = joint_at_or_above(r, node);
    if (a < 0) a = r.root;
    // Takes mesh coordinates to the rest pose and from there into the joint's space, so the
    // joint's motion carries the mesh rigidly.
    tarn_mat4 rigid = mat_mul(mat_inverse_affine(world_of(r, a)), world_of(r, node));
    bool shadow = strncmp(nd.name, "shadow", 6) == 0;
    // The primitives share one range of targets, so the range must fit the primitive with the
    // most.
    int targets = 0;
    for (int p = 0; p < mesh.prim_count; p++) targets = std::max(targets, int(mesh.prims[p].target_count));
    int base = -1;
    if (targets > 0) {
        // It is all or nothing: a mesh that would pass the limit loses all its targets, while its
        // geometry is still converted with base at -1.
        if (m->morph_target_count + targets <= MORPH_MAX) {
            base = m->morph_target_count;
            for (int k = 0; k < targets; k++)
                m->morph_defaults[base + k] = k < nd.weight_count ? nd.weights[k] : k < mesh.weight_count ? mesh.weights[k] : 0.0f;
            m->morph_target_count += targets;
        } else {
            tarn_log_at(TARN_LOG_WARN, "glTF dancer: mesh %d's morph targets past %d left out\n", nd.mesh, MORPH_MAX);
        }
    }
    // shape_of and build_clip look here to find which targets a weights channel drives.
    r.morph_base[node] = base;
    std::vector<vertex_out> verts;
    std::vector<float> normals;
    for (int p = 0; p < mesh.prim_count; p++) {
        const tarn_gltf_prim &pr = mesh.prims[p];
        tarn_gltf_look l = tarn_gltf_look_of(g, pr.material, o.image_slots, o.image_widths, o.image_heights);
        int vc = pr.vertex_count;
        if (m->shade_count + int64_t(vc) > SHADE_MAX) return fail(err, err_size, "more than 65536 vertices");
        normals.assign(size_t(vc) * 3, 0.0f);
        // Without normals in the file, each triangle's cross product is added to its three
        // vertices. It is not normalised, so larger triangles count more; the length is removed
        // further down.
        if (pr.normals) memcpy(normals.data(), pr.normals, normals.size() * sizeof(float));
        else
            for (int t = 0; t + 2 < pr.index_count; t += 3) {
                const float *p0 = pr.positions + 3 * pr.indices[t], *p1 = pr.positions + 3 * pr.indices[t + 1],
                            *p2 = pr.positions + 3 * pr.indices[t + 2];
                tarn_vec3 c = v3_cross(v3(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]),
                                       v3(p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]));
                for (int k = 0; k < 3; k++) {
                    float *nn = normals.data() + 3 * pr.indices[t + k];
                    nn[0] += c.x;
                    nn[1] += c.y;
                    nn[2] += c.z;
                }
            }
        // Vertex v of this primitive owns shade first_shade + v, which the morphs and the
        // triangles rely on.
        int32_t first_shade = m->shade_count;
        // Room for the whole primitive is made at once, so the vertex loop can append shades
        // without checking.
        if (!grow(reinterpret_cast<void **>(&m->shades), &m->shade_capacity, m->shade_count + vc, sizeof(tarn_mesh_shade), 256))
            return fail(err, err_size, "out of memory");
        verts.assign(size_t(vc), vertex_out{});
        bool weighted = skinned && pr.joints && pr.weights;
        for (int v = 0; v < vc; v++) {
            vertex_out &out = verts[size_t(v)];
            out.joint = r.rig_of[a];
            out.m = rigid;
            const float *pos = pr.positions + 3 * v;
            if (weighted) {
                const uint16_t *jn = pr.joints + 4 * v;
                const float *wt = pr.weights + 4 * v;
                // The heaviest influence picks the joint, the earlier one on a tie. If its index
                // lies outside the skin, the vertex keeps the rigid placement set above.
                int best = 0;
                for (int k = 1; k < 4; k++)
                    if (wt[k] > wt[best]) best = k;
                if (jn[best] < skin->joint_count) {
                    out.joint = r.rig_of[skin->joints[jn[best]]];
                    // The inverse bind leads straight from mesh to joint space, so the mesh node's
                    // own transform plays no part, as glTF prescribes for skins.
                    out.m = rows_of(skin->inverse_bind + 16 * jn[best]);
                }
            }
            tarn_vec3 q = mat_transform_point(out.m, pos[0], pos[1], pos[2]);
            out.pos[0] = q.x * r.s;
            out.pos[1] = q.y * r.s;
            out.pos[2] = q.z * r.s;
            out.corner = out.joint;
            // Bit 0 asks for smooth skinning. The rigid result above remains in place as the
            // fallback.
            if (weighted && (o.flags & 1)) {
                int32_t js[4];
                float ws[4];
                int count = 0;
                for (int k = 0; k < 4; k++) {
                    uint16_t jj = pr.joints[4 * v + k];
                    float ww = pr.weights[4 * v + k];
                    // Drops influences of 1/256 or less, and NaN through the negated test, as well
                    // as joints outside the skin.
                    if (!(ww > 1.0f / 256.0f) || jj >= skin->joint_count) continue;
                    // The same joint may be listed twice; its weights are added up, so a record
                    // names each joint once.
                    int at = 0;
                    while (at < count && js[at] != jj) at++;
                    if (at == count) {
                        js[count] = jj;
                        ws[count++] = 0.0f;
                    }
                    ws[at] += ww;
                }
                float total = 0.0f;
                for (int k = 0; k < count; k++) total += ws[k];
                // With one joint left, rigid skinning gives the same motion without using up a
                // record.
                if (count >= 2 && total > 0.0f) {
                    // Sorting by joint gives the same key whatever order the file lists the
                    // influences in.
                    for (int x = 1; x < count; x++)
                        for (int y = x; y > 0 && js[y] < js[y - 1]; y--) {
                            std::swap(js[y], js[y - 1]);
                            std::swap(ws[y], ws[y - 1]);
                        }
                    blend_key key{};
                    int32_t rig_joints[4];
                    tarn_mat4 binds[4];
                    for (int k = 0; k < count; k++) {
                        // Dropped influences leave a sum other than 1. Weights of 0.6 and 0.2
                        // become 0.75 and 0.25, which go into the key as 768 and 256.
                        ws[k] /= total;
                        // The added one tells joint 0 apart from an unused word.
                        key.w[k] = uint32_t(js[k] + 1);
                        key.w[4 + k] = uint32_t(round_i(ws[k] * 1024.0f));
                        rig_joints[k] = r.rig_of[skin->joints[js[k]]];
                        // The scale goes into the bind because a blended vertex keeps its unscaled
                        // file position.
                        binds[k] = mat_mul(mat_scale(r.s, r.s, r.s), rows_of(skin->inverse_bind + 16 * js[k]));
                    }
                    int rec = blend_record(b, key, count, rig_joints, ws, binds);
                    if (rec >= 0) {
                        out.blended = true;
                        // Numbers past the joints stand for records: with 30 joints, record 4 is
                        // corner 34.
                        out.corner = r.joint_count + rec;
                        memcpy(out.pos, pos, sizeof out.pos);
                    }
                }
            }
            // Normals go through the transposed inverse, which keeps them perpendicular to the
            // surface under uneven scale.
            tarn_mat4 inv = mat_inverse_affine(out.m);
            const float *n = normals.data() + 3 * v;
            tarn_vec3 nn = v3_norm(v3(inv.m[0] * n[0] + inv.m[4] * n[1] + inv.m[8] * n[2],
                                      inv.m[1] * n[0] + inv.m[5] * n[1] + inv.m[9] * n[2],
                                      inv.m[2] * n[0] + inv.m[6] * n[1] + inv.m[10] * n[2]));
            // Reached for a zero or NaN normal, such as a vertex used only by triangles without
            // area.
            if (!(v3_len(nn) > 0.0f)) nn = v3(0.0f, 1.0f, 0.0f);
            tarn_mesh_shade &sh = m->shades[m->shade_count++];
            sh.x = clamp16(round_i(nn.x * 4096.0f));
            sh.y = clamp16(round_i(nn.y * 4096.0f));
            sh.z = clamp16(round_i(nn.z * 4096.0f));
            for (int k = 0; k < 3; k++) {
                float vcol = pr.colours ? pr.colours[4 * v + k] : 1.0f;
                // A product of 1 gives 128, so values just under 2 still fit and anything brighter
                // stops at 255.
                out.colour[k] = std::clamp(round_i(l.colour[k] * vcol * 128.0f), 0, 255);
            }
            sh.colour = out.colour[0] | out.colour[1] << 8 | out.colour[2] << 16;
            sh.sqr = 0;
            // A blended vertex is assigned to its heaviest joint here.
            sh.node = int16_t(out.joint);
        }
        if (base >= 0)
            for (int k = 0; k < pr.target_count; k++) {
                // A primitive may lack data for a target, and vertices that do not move are
                // skipped, so the list holds only real offsets.
                if (!pr.targets[k]) continue;
                for (int v = 0; v < vc; v++) {
                    const float *d = pr.targets[k] + 3 * v;
                    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
                    const vertex_out &vo = verts[size_t(v)];
                    // An offset must be in the same space as its vertex position: raw for a
                    // blended vertex, otherwise turned into joint space without translation and
                    // scaled.
                    tarn_vec3 dd = vo.blended ? v3(d[0], d[1], d[2])
                                              : v3_scale(mat_transform_dir(vo.m, d[0], d[1], d[2]), r.s);
                    if (!grow(reinterpret_cast<void **>(&m->morphs), &b.morph_cap, m->morph_count + 1,
                              sizeof(tarn_mesh_morph), 1024))
                        return fail(err, err_size, "out of memory");
                    m->morphs[m->morph_count++] = {first_shade + v, base + k, dd.x, dd.y, dd.z};
                }
            }
        for (int t = 0; t + 2 < pr.index_count; t += 3) {
            if (!grow(reinterpret_cast<void **>(&m->tris), &b.tri_cap, m->tri_count + 1, sizeof(tarn_mesh_tri), 256))
                return fail(err, err_size, "out of memory");
            tarn_mesh_tri &tri = m->tris[m->tri_count++];
            tri = {};
            // The second and third indices change places, which reverses the winding of the glTF
            // triangle.
            const uint32_t corner[3] = {pr.indices[t], pr.indices[t + 2], pr.indices[t + 1]};
            tri.node = verts[corner[0]].joint;
            int32_t sum[3] = {0, 0, 0};
            float rgb[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const vertex_out &vo = verts[corner[k]];
                tri.corner_node[k] = vo.corner;
                memcpy(tri.pos[k], vo.pos, sizeof vo.pos);
                tri.normal[k] = first_shade + int32_t(corner[k]);
                bool uv = pr.texcoords && l.slot >= 0;
                // Texture coordinates are multiplied by the look's width and height: 0.5 across a
                // width of 128 gives 64. Without coordinates or a slot they stay 0.
                tri.u[k] = uv ? l.width * pr.texcoords[2 * corner[k]] : 0.0f;
                tri.v[k] = uv ? l.height * pr.texcoords[2 * corner[k] + 1] : 0.0f;
                // The triangle's single colour is the average of its corners.
                for (int c = 0; c < 3; c++) rgb[c] += float(vo.colour[c]) / 3.0f;
            }
            for (int c = 0; c < 3; c++) sum[c] = std::min(round_i(rgb[c]), 255);
            tri.r = uint8_t(sum[0]);
            tri.g = uint8_t(sum[1]);
            tri.b = uint8_t(sum[2]);
            tri.tex_slot = l.slot;
            tri.blend = l.blend;
            tri.double_sided = l.double_sided;
            tri.flags = shadow ? 1 : 0;
            // Only triangles of other meshes set kind to 1; a joint that carries nothing but
            // shadow keeps the 0 from build_rig.
            if (shadow) m->shadow_tri_count++;
            else m->nodes[tri.node].kind = 1;
        }
    }
    return 1;
}

// ---- clips

// What a clip of an animation holds: its key count and the sizes of its three tables.
struct clip_shape {
    int keys, main_count, trs_count, morph_count;
};

// Sizes a clip without sampling it. The budget check and build_clip both use it, so the memory
// counted is the memory allocated. A null animation gives one key and only the main table.
clip_shape shape_of(const rig &r, const tarn_gltf_anim *a, const tarn_mesh *m) {
    float duration = a ? a->duration : 0.0f;
    int rate = a && a->rate >= 1 && a->rate <= 255 ? a->rate : 1;
    // Two seconds at rate 2 make 30 steps and so 31 keys with the one at time 0. The small
    // addition saves a step when the duration falls a hair short of a whole key.
    double keys = std::floor(double(duration) * 30.0 / rate + 0.001);
    // The negated test sends NaN and negative durations to 0.
    if (!(keys >= 0.0)) keys = 0.0;
    if (keys > 65535.0) keys = 65535.0;
    bool need_trs = false, need_morph = false;
    for (int k = 0; a && k < a->channel_count; k++) {
        const tarn_gltf_channel &ch = a->channels[k];
        int j = joint_at_or_above(r, ch.node);
        // A plain node counts for the joint above it. The root needs no extra table for its
        // translation, which has main channels, nor for its scale, which clips leave out.
        if ((ch.path == TARN_GLTF_TRANSLATION || ch.path == TARN_GLTF_SCALE) && j >= 0 && j != r.root) need_trs = true;
        if (ch.path == TARN_GLTF_WEIGHTS && m->morph_target_count > 0 && r.morph_base[ch.node] >= 0) need_morph = true;
    }
    return {int(keys) + 1, 3 + 3 * r.joint_count, need_trs ? 6 * r.joint_count : 0,
            need_morph ? m->morph_target_count : 0};
}

// With 30 joints and the translation table, 5 seconds at rate 1 hold 151 * (93 + 180) = 41223
// values.
int64_t values_of(const clip_shape &s) { return int64_t(s.keys) * (s.main_count + s.trs_count + s.morph_count); }

// Deep copy; a missing source table is fine and leaves the target null. Each entry's pointer is
// replaced at once by its own allocation, null if that fails, so a partial copy never shares
// values with the source.
bool copy_table(tarn_anim_channel **dst, const tarn_anim_channel *src, int n) {
    if (!src) return true;
    *dst = static_cast<tarn_anim_channel *>(tarn_calloc(size_t(n), sizeof(tarn_anim_channel)));
    if (!*dst) return false;
    for (int i = 0; i < n; i++) {
        (*dst)[i] = src[i];
        (*dst)[i].values = static_cast<int32_t *>(tarn_alloc(size_t(src[i].count) * sizeof(int32_t)));
        if (!(*dst)[i].values) return false;
        memcpy((*dst)[i].values, src[i].values, size_t(src[i].count) * sizeof(int32_t));
    }
    return true;
}

// A slot playing the same animation as an earlier one gets a copy of that clip.
int copy_clip(tarn_clip &d, const tarn_clip &s, char *err, size_t err_size) {
    // The plain copy also takes over the source's pointers, so they are cleared before anything
    // can fail; otherwise cleaning up would free the source's tables twice.
    d = s;
    d.channels = d.trs = d.morph = nullptr;
    d.values = nullptr;
    d.channel_count = d.morph_count = 0;
    bool ok = copy_table(&d.channels, s.channels, s.channel_count);
    d.channel_count = d.channels ? s.channel_count : 0;
    // The table has six channels per joint and group_count is the joint count, as build_clip set
    // it.
    ok = ok && copy_table(&d.trs, s.trs, 6 * s.group_count);
    ok = ok && copy_table(&d.morph, s.morph, s.morph_count);
    d.morph_count = d.morph ? s.morph_count : 0;
    return ok ? 1 : fail(err, err_size, "out of memory");
}

// Fills a zeroed clip in four steps: bind the animation's channels to the nodes, allocate the
// tables, sample each key, then copy the cues and marks. A null animation holds the rest pose for
// one key.
int build_clip(rig &r, tarn_clip &c, const tarn_gltf_anim *a, const tarn_mesh *m, char *err, size_t err_size) {
    const tarn_gltf *g = r.g;
    static const tarn_gltf_anim rest = {};
    bool has = a != nullptr;
    clip_shape shape = shape_of(r, a, m);
    if (!a) a = &rest;
    float duration = has ? a->duration : 0.0f;
    // A frame count in the file wins; otherwise it is the duration at 30 frames per second, so 2
    // seconds make 60.
    int32_t frames = has && a->frames > 0 ? a->frames : round_i(double(duration) * 30.0);
    c.frames = uint16_t(std::clamp(frames, 1, 65535));
    // Must stay the same rule as in shape_of, or the key count and the key times would disagree.
    int rate = has && a->rate >= 1 && a->rate <= 255 ? a->rate : 1;
    c.rate = uint8_t(rate);
    c.group_count = uint8_t(r.joint_count);
    for (int j = 0; j < r.joint_count; j++) c.group_nodes[j] = uint8_t(j);
    int keys = shape.keys;
    // The table is shared by all clips, so the previous clip's channels must go first or they
    // would keep animating this one.
    for (int i = 0; i < 4 * g->node_count; i++) r.chan[i] = nullptr;
    for (int k = 0; k < a->channel_count; k++) r.chan[4 * a->channels[k].node + a->channels[k].path] = &a->channels[k];
    // The nodes whose morph weights the clip animates.
    std::vector<int> weighted;
    for (int k = 0; shape.morph_count && k < a->channel_count; k++) {
        int n = a->channels[k].node;
        if (a->channels[k].path == TARN_GLTF_WEIGHTS && r.morph_base[n] >= 0 &&
            std::find(weighted.begin(), weighted.end(), n) == weighted.end())
            weighted.push_back(n);
    }
    std::sort(weighted.begin(), weighted.end());
    int main_count = shape.main_count, trs_count = shape.trs_count, morph_count = shape.morph_count;
    bool need_trs = trs_count > 0, need_morph = morph_count > 0;
    c.channels = static_cast<tarn_anim_channel *>(tarn_calloc(size_t(main_count), sizeof(tarn_anim_channel)));
    if (!c.channels) return fail(err, err_size, "out of memory");
    c.channel_count = main_count;
    if (need_trs) {
        c.trs = static_cast<tarn_anim_channel *>(tarn_calloc(size_t(trs_count), sizeof(tarn_anim_channel)));
        if (!c.trs) return fail(err, err_size, "out of memory");
    }
    if (need_morph) {
        c.morph = static_cast<tarn_anim_channel *>(tarn_calloc(size_t(morph_count), sizeof(tarn_anim_channel)));
        if (!c.morph) return fail(err, err_size, "out of memory");
        c.morph_count = morph_count;
    }
    // Sets count only once the values exist, and the zeroed memory covers channels that the key
    // loop does not write.
    auto alloc = [&](tarn_anim_channel *chs, int n) {
        for (int i = 0; i < n; i++) {
            chs[i].values = static_cast<int32_t *>(tarn_calloc(size_t(keys), sizeof(int32_t)));
            if (!chs[i].values) return false;
            chs[i].count = keys;
        }
        return true;
    };
    if (!alloc(c.channels, main_count) || (c.trs && !alloc(c.trs, trs_count)) || (c.morph && !alloc(c.morph, morph_count)))
        return fail(err, err_size, "out of memory");

    float weights[MORPH_MAX];
    for (int i = 0; i < keys; i++) {
        // Key i lies rate * i frames into the clip: key 15 at rate 2 is at 1 second. gl_local
        // reads this time.
        r.time = float(rate) * float(i) / 30.0f;
        for (int j = 0; j < r.joint_count; j++) {
            float t[3], sc[3], e[3];
            tarn_mat4 rot;
            split(joint_rel(r, r.joint_node[j]), t, sc, &rot);
            euler(rot, e);
            // The root's translation goes to main channels 0 to 2, in sixteenths; the other joints
            // have theirs only in the optional table.
            if (j == 0)
                for (int k = 0; k < 3; k++) c.channels[k].values[i] = round_i(double(t[k]) * r.u / 16.0);
            else if (c.trs)
                for (int k = 0; k < 3; k++) {
                    // Six channels per joint, translation then scale: joint 2 uses 12 to 14 and 15
                    // to 17.
                    c.trs[6 * j + k].values[i] = round_i(double(t[k]) * r.s);
                    c.trs[6 * j + 3 + k].values[i] = round_i(double(sc[k]) * 4096.0);
                }
            // The root's translation entries in this table stay 0, as the main channels carry it,
            // and its scale is always 1.
            if (j == 0 && c.trs)
                for (int k = 0; k < 3; k++) c.trs[3 + k].values[i] = 4096;
            for (int k = 0; k < 3; k++) {
                int32_t *vals = c.channels[3 + 3 * j + k].values;
                if (i == 0) vals[0] = round_i(e[k]);
                else {
                    double prev = vals[i - 1];
                    // Adds the number of whole turns that brings the angle nearest to the previous
                    // key. After 2040, an angle of -2040 becomes 2056, a step of 16 and not a spin
                    // backwards through 4080.
                    vals[i] = round_i(e[k] + 4096.0 * std::round((prev - e[k]) / 4096.0));
                }
            }
        }
        if (!c.morph) continue;
        // Defaults come first so that targets the animation does not drive keep their resting
        // weight; the loop below overwrites the others.
        for (int k = 0; k < morph_count; k++) c.morph[k].values[i] = round_i(double(m->morph_defaults[k]) * 4096.0);
        for (int n : weighted) {
            const tarn_gltf_channel *w = channel(r, n, TARN_GLTF_WEIGHTS);
            int base = r.morph_base[n];
            // The sample is written into the fixed weights buffer, so a wider channel has to be
            // skipped.
            if (!w || base < 0 || w->components > MORPH_MAX) continue;
            tarn_gltf_sample(w, weights, r.time);
            for (int k = 0; k < w->components && base + k < morph_count; k++)
                c.morph[base + k].values[i] = round_i(double(weights[k]) * 4096.0);
        }
    }
    for (int k = 0; k < main_count; k++) c.channels[k].first = clamp16(c.channels[k].values[0]);
    if (has) {
        // Cues beyond the clip's capacity are dropped.
        c.cue_count = uint8_t(std::min(a->event_count, int32_t(TARN_CLIP_CUES)));
        for (int k = 0; k < c.cue_count; k++)
            c.cues[k] = {uint16_t(a->events[k][0]), uint16_t(a->events[k][1]), uint16_t(a->events[k][2])};
        c.hold = a->hold > 0;
        c.phase = int16_t(a->phase < 0 ? 0 : std::min(a->phase, int32_t(32767)));
        c.no_wrap = a->no_wrap > 0;
        // The count is one higher than the marks stored: 3 sync points give a count of 4, and at
        // most 15 points are kept.
        c.mark_count = uint16_t(std::min(a->sync_count + 1, int32_t(16)));
        for (int k = 0; k + 1 < c.mark_count; k++) c.marks[k] = uint16_t(a->sync[k]);
    }
    return 1;
}

}  // namespace

void tarn_gltf_dancer_opts_default(tarn_gltf_dancer_opts *o) {
    if (!o) return;
    *o = {};
    // Presets are animation indices and 0 is a valid one, so "not chosen" has to be -1.
    o->scale = 1.0f;
    for (int32_t &p : o->presets) p = -1;
}

const char *tarn_dancer_clip_label(int slot) { return slot >= 0 && slot < TARN_DANCER_SLOTS ? LABELS[slot] : nullptr; }

// Accepts "clip12" or "clip12_walk" as slot 12, or a whole label in any letter case. A number out
// of range or followed by something else falls through to the labels; -1 means no match.
int tarn_dancer_clip_slot(const char *name) {
    if (!name) return -1;
    if (strncmp(name, "clip", 4) == 0 && name[4] >= '0' && name[4] <= '9') {
        const char *p = name + 4;
        int v = 0;
        while (*p >= '0' && *p <= '9') {
            // Stops growing at four digits, so a long run of digits cannot overflow and is still
            // out of range.
            if (v < 1000) v = v * 10 + (*p - '0');
            p++;
        }
        if ((*p == 0 || *p == '_') && v < TARN_DANCER_SLOTS) return v;
    }
    for (int s = 0; s < TARN_DANCER_SLOTS; s++)
        if (strcasecmp(name, LABELS[s]) == 0) return s;
    return -1;
}

// Fills the negative entries of slots and keeps the others. An animation named for the slot comes
// first, then the base slot for a variant, then the idle slot's animation, then animation 0;
// without animations the entries stay -1.
void tarn_dancer_gltf_slots(const tarn_gltf *g, int32_t *slots) {
    if (!slots) return;
    int32_t named[TARN_DANCER_SLOTS];
    for (int32_t &s : named) s = -1;
    for (int a = 0; g && a < g->anim_count; a++) {
        int s = tarn_dancer_clip_slot(g->anims[a].name);
        // When several animations name the same slot, the first one wins.
        if (s >= 0 && named[s] < 0) named[s] = a;
    }
    for (int s = 0; s < TARN_DANCER_SLOTS; s++)
        if (slots[s] < 0) slots[s] = named[s];
    int32_t fallback = slots[TARN_DANCER_IDLE_SLOT] >= 0 ? slots[TARN_DANCER_IDLE_SLOT] : g && g->anim_count > 0 ? 0 : -1;
    // Ascending order matters: the base slot before a variant is already settled, so E_alt without
    // an animation of its own plays whatever E plays.
    for (int s = 0; s < TARN_DANCER_SLOTS; s++) {
        if (slots[s] >= 0) continue;
        const char *l = LABELS[s];
        bool follows = (strlen(l) >= 5 && ends_with(l, "_alt")) || (strncmp(l, "DOWN", 4) == 0 && ends_with(l, "b"));
        slots[s] = follows && s > 0 && slots[s - 1] >= 0 ? slots[s - 1] : fallback;
    }
}

void tarn_euler_from_matrix(const tarn_mat4 &m, float out[3]) { euler(m, out); }

// Runs the whole conversion: rig, geometry, slot assignment, budget check, clips. The order is
// needed, since geometry uses the joint numbers and clips use the morph ranges that geometry hands
// out. Returns 1, or 0 with both outputs released and err filled.
int tarn_dancer_from_gltf(tarn_mesh *mesh, tarn_anim *anim, const tarn_gltf *g, const tarn_gltf_dancer_opts *opts,
                          char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!mesh || !anim) return fail(err, err_size, "out of memory");
    // The outputs are overwritten, not freed, so they must not own anything when passed in.
    memset(mesh, 0, sizeof *mesh);
    memset(anim, 0, sizeof *anim);
    tarn_gltf_dancer_opts o;
    if (opts) o = *opts;
    else tarn_gltf_dancer_opts_default(&o);
    if (!g || g->node_count <= 0) return fail(err, err_size, "no nodes");
    rig r{};
    r.g = g;
    // Zero, negative and NaN scales all become 1.
    r.u = o.scale > 0.0f ? o.scale : 1.0f;
    size_t n = size_t(g->node_count);
    r.rig_of = static_cast<int32_t *>(tarn_alloc(n * 3 * sizeof(int32_t)));
    r.chan = static_cast<const tarn_gltf_channel **>(tarn_calloc(n * 4, sizeof(tarn_gltf_channel *)));
    int ok = r.rig_of && r.chan;
    if (!ok) fail(err, err_size, "out of memory");
    if (ok) {
        r.joint_above = r.rig_of + n;
        r.morph_base = r.rig_of + 2 * n;
        // Nodes that convert_node never handles, or leaves early, must read as having no targets.
        for (size_t i = 0; i < n; i++) r.morph_base[i] = -1;
        const tarn_gltf_channel **chan = r.chan;
        r.chan = nullptr;  // the rest pose while the rig and the geometry are built
        ok = build_rig(r, mesh, err, err_size);
        builder &b = scratch;
        b.m = mesh;
        b.tri_cap = b.morph_cap = 0;
        // Clearing the hash is enough: old keys are reachable only through its slots.
        memset(b.hash, 0, sizeof b.hash);
        for (int i = 0; ok && i < g->node_count; i++)
            if (g->nodes[i].mesh >= 0 && g->nodes[i].mesh < g->mesh_count) ok = convert_node(r, b, o, i, err, err_size);
        if (ok) mesh->shade_copy_count = mesh->shade_count;
        // Restored for the clips, and also so that the free at the end gets the real pointer.
        r.chan = chan;
        int32_t slots[TARN_DANCER_SLOTS];
        for (int s = 0; s < TARN_DANCER_SLOTS; s++) slots[s] = o.presets[s];
        tarn_dancer_gltf_slots(g, slots);
        // Every slot is counted (copies hold values too) before any key is sampled.
        int64_t values = 0;
        for (int s = 0; s < TARN_DANCER_SLOTS; s++) {
            // An index past the file's animations becomes -1, which plays the rest pose.
            if (slots[s] < 0 || slots[s] >= g->anim_count) slots[s] = -1;
            values += values_of(shape_of(r, slots[s] >= 0 ? &g->anims[slots[s]] : nullptr, mesh));
        }
        if (ok && values > VALUE_BUDGET) ok = fail(err, err_size, "out of memory");
        for (int s = 0; ok && s < TARN_DANCER_SLOTS; s++) {
            // The scan ends at s at the latest. A smaller result is a slot already built in this
            // loop, so it can be copied; slots at -1 share one rest clip the same way.
            int first = 0;
            while (slots[first] != slots[s]) first++;
            if (first < s) ok = copy_clip(anim->clips[s], anim->clips[first], err, err_size);
            else ok = build_clip(r, anim->clips[s], slots[s] >= 0 ? &g->anims[slots[s]] : nullptr, mesh, err, err_size);
            // Set even when the slot failed, so its partly filled clip is counted before the
            // cleanup below.
            anim->clip_count = s + 1;
        }
    }
    // Releases joint_above and morph_base too, as they point into the same block.
    tarn_free(r.rig_of);
    tarn_free(r.chan);
    if (!ok) {
        tarn_mesh_free(mesh);
        tarn_anim_free(anim);
    }
    return ok;
}
