// Stage node posing. The console form composes the console's view with each node's fixed-point
// rest matrix; the float form multiplies the float view by the node's world. Overrides apply in
// the order written, so a later one for a node wins; each one that fixes a node's world records it
// in the posed-world table so that later hinges and "under" overrides can hang from it.
#include "scene/stage_pose.h"

#include <cmath>
#include <cstring>

#include "model/stage.h"
#include "util/gte_math.h"

namespace {

// Fills a tarn_stage_pose in a fixed order: a base view for each node, then the scene's override
// commands, then motion smoothing, then the light matrices. Each step works on the views the one
// before left. A posing value carries the frame's inputs and output through the helpers. Some
// overrides write just a node's view, while others also enter the posed-world table and so become
// visible to later commands. Smoothing and lighting recover worlds by multiplying views with the
// inverse camera view, which is why they run last.
enum { NODES = TARN_MESH_NODES, STACK = 128 };

// Smooth-motion records, kept between frames for one stage.
struct smooth_state {
    const tarn_stage *stage = nullptr;
    int64_t tick = -1;  // change tick of the last record; -1 none
    tarn_mat4 cur_w[NODES], prev_w[NODES];
    // On when the recorded world differed from the node's source world and the node was not
    // hidden; a blend needs both flags.
    uint8_t cur_on[NODES], prev_on[NODES];
    // The change tick at which the node's record was last replaced, and the ticks between its last
    // two records.
    int32_t node_tick[NODES], node_gap[NODES];
};
smooth_state g_smooth;

// Scratch of the fixed-point hinge.
tarn_gte_matrix g_hinge_w[NODES];
uint8_t g_hinge_set[NODES];

tarn_mat4 rot3(const tarn_mat4 &m) {
    tarn_mat4 r = m;
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    return r;
}

tarn_mat4 with_move(tarn_mat4 m, float x, float y, float z) {
    m.m[3] = x, m.m[7] = y, m.m[11] = z;
    return m;
}

struct posing {
    const tarn_scene *scene;
    const tarn_mesh *mesh;
    tarn_stage_pose *out;
    tarn_mat4 view;
    int n;
    bool valid(int i) const { return i >= 0 && i < n; }
    tarn_mat4 source(int i) const {
        return scene->stage_world_ok ? scene->stage_world[i] : mesh->nodes[i].world;
    }
    // Records the world along with the view. Use it where later commands must see the result;
    // writing the view alone leaves the node unposed for them.
    void set_posed(int i, const tarn_mat4 &p) {
        out->posed[i] = p;
        out->posed_on[i] = 1;
        out->view[i] = mat_mul(view, p);
    }
};

// Every descendant of node (not the node itself), depth first; each node taken pushes its first
// child and that child's sibling chain. At most STACK pushes, so a bad link ring ends.
template <typename F> void walk_below(const posing &p, int node, F &&visit) {
    int stack[STACK], top = 0, pushes = 0;
    auto push_chain = [&](int first) {
        for (int c = first; p.valid(c) && pushes < STACK; c = p.mesh->nodes[c].next_sibling) {
            stack[top++] = c;
            pushes++;
        }
    };
    push_chain(p.mesh->nodes[node].first_child);
    while (top > 0) {
        // A node is visited before its children are pushed, so a visitor may build on the parent's
        // result, as the float hinge does.
        int k = stack[--top];
        visit(k);
        push_chain(p.mesh->nodes[k].first_child);
    }
}

void hinge(posing &p, const tarn_pose_cmd &c, bool console, const tarn_gte_matrix &g) {
    const tarn_mesh *mesh = p.mesh;
    int node = c.node, parent = mesh->nodes[node].parent;
    // The fixed-point route takes a turn about x alone under the node's own parent, and just while
    // that parent is unposed; other hinges take the float route below.
    if (console && c.parent < 0 && c.ry == 0 && c.rz == 0 && p.valid(parent) && !p.out->posed_on[parent]) {
        // Flags left by an earlier hinge would copy that hinge's worlds out again.
        std::memset(g_hinge_set, 0, sizeof g_hinge_set);
        tarn_mesh_gte_hinge_x(mesh, node, c.rx, g_hinge_w, g_hinge_set);
        for (int k = 0; k < p.n; k++) {
            if (!g_hinge_set[k]) continue;
            tarn_gte_matrix v;
            tarn_gte_comp(&g, &g_hinge_w[k], &v);
            p.out->view[k] = tarn_gte_to_mat4(v);
            p.out->posed[k] = tarn_gte_to_mat4(g_hinge_w[k]);
            p.out->posed_on[k] = 1;
        }
        return;
    }
    int pivot = c.parent >= 0 ? c.parent : parent;
    if (!p.valid(pivot)) return;
    tarn_mat4 l = tarn_mesh_local(mesh, node);
    float tx = l.m[3], ty = l.m[7], tz = l.m[11];
    // Moves the node's local origin to zero, turns, and moves it back, so the joint stays put:
    // with a local translation of (10, 0, 0) that point goes to 0, is unchanged by the turn and
    // returns to 10.
    tarn_mat4 turn = mat_mul(mat_mul(mat_translate(tx, ty, tz), mat_rotate_ps1(c.rx, c.ry, c.rz)), mat_translate(-tx, -ty, -tz));
    p.set_posed(node, mat_mul(mat_mul(mesh->nodes[pivot].world, turn), l));
    walk_below(p, node, [&](int d) {
        int par = mesh->nodes[d].parent;
        if (p.valid(par) && p.out->posed_on[par]) p.set_posed(d, mat_mul(p.out->posed[par], tarn_mesh_local(mesh, d)));
    });
}

// A quarter-wave turn about y of the node's rest world: its translation turns in the console's
// integer arithmetic, its axes in float; the subtree stays.
void turn_y(posing &p, const tarn_pose_cmd &c) {
    const tarn_mat4 &w = p.mesh->nodes[c.node].world;
    tarn_mat4 ry = tarn_scene_turn_y(c.ry, w.m[3], w.m[7], w.m[11]);
    p.out->view[c.node] = mat_mul(p.view, with_move(mat_mul(rot3(ry), rot3(w)), ry.m[3], ry.m[7], ry.m[11]));
}

void apply(posing &p, const tarn_pose_cmd &c, bool console, const tarn_gte_matrix &g) {
    const tarn_scene *s = p.scene;
    const tarn_mesh *mesh = p.mesh;
    int node = c.node;
    const tarn_mat4 &w = mesh->nodes[node].world;
    auto mat_ok = [&](int32_t i) { return i >= 0 && i < s->pose_mat_count && i < TARN_POSE_MATS; };
    switch (c.kind) {
    case TARN_POSE_HINGE: hinge(p, c, console, g); break;
    case TARN_POSE_TURN_Y: turn_y(p, c); break;
    case TARN_POSE_SET: {
        // extra is the scale divisor, with 0 meaning 4096: sx = 8192 then gives 2.0, while sx =
        // 150 with extra = 100 gives 1.5.
        float d = c.extra ? float(c.extra) : 4096.0f;
        tarn_mat4 m = mat_mul(mat_mul(mat_rotate_ps1(c.rx, c.ry, c.rz), mat_scale(float(c.sx) / d, float(c.sy) / d, float(c.sz) / d)), rot3(w));
        p.set_posed(node, with_move(m, float(c.tx), float(c.ty), float(c.tz)));
        break;
    }
    case TARN_POSE_WORLD:
        if (mat_ok(c.extra)) p.out->view[node] = mat_mul(p.view, s->pose_mats[c.extra]);
        break;
    case TARN_POSE_HIDE: p.out->hidden[node] = 1; break;
    case TARN_POSE_SPIN: {
        tarn_mat4 m = mat_mul(rot3(mat_rotate_ps1(c.rx, c.ry, c.rz)), rot3(w));
        p.out->view[node] = mat_mul(p.view, with_move(m, w.m[3], w.m[7], w.m[11]));
        break;
    }
    case TARN_POSE_SUBTREE: {
        if (!mat_ok(c.extra)) break;
        const tarn_mat4 &m = s->pose_mats[c.extra];
        // Folding the matrix into the view once gives view x matrix x rest world for the node and
        // its descendants, replacing views that earlier overrides gave them.
        tarn_mat4 vm = mat_mul(p.view, m);
        p.out->view[node] = mat_mul(vm, w);
        walk_below(p, node, [&](int k) { p.out->view[k] = mat_mul(vm, mesh->nodes[k].world); });
        break;
    }
    case TARN_POSE_UNDER: {
        int par = c.parent >= 0 ? c.parent : mesh->nodes[node].parent;
        if (!p.valid(par)) break;
        // Lends the parent's rest world to the table without raising posed_on, so later commands
        // still treat the parent as unposed.
        if (!p.out->posed_on[par]) p.out->posed[par] = mesh->nodes[par].world;
        tarn_mat4 l = tarn_mesh_local(mesh, node);
        if (c.extra == 1) {
            tarn_mat4 r = mat_mul(rot3(mat_rotate_ps1(c.rx, c.ry, c.rz)), rot3(l));
            l = with_move(r, l.m[3], l.m[7], l.m[11]);
        }
        p.set_posed(node, mat_mul(p.out->posed[par], l));
        break;
    }
    default: break;
    }
}

void smooth(posing &p) {
    const tarn_scene *s = p.scene;
    smooth_state &st = g_smooth;
    uint32_t change = uint32_t(s->change_tick);
    // A change tick below the last one recorded means time went back, so the old records cannot
    // serve as blend ends.
    if (st.stage != s->stage || (st.tick >= 0 && change < uint32_t(st.tick))) {
        std::memset(st.cur_on, 0, sizeof st.cur_on);
        std::memset(st.prev_on, 0, sizeof st.prev_on);
        std::memset(st.node_gap, 0, sizeof st.node_gap);
        st.tick = -1;
        st.stage = s->stage;
    }
    // Taking the camera out first keeps a moving camera from counting as node motion.
    tarn_mat4 inv = mat_invert(p.view);
    if (st.tick != int64_t(change)) {
        for (int i = 0; i < p.n; i++) {
            tarn_mat4 now = mat_mul(inv, p.out->view[i]);
            uint8_t moved = !tarn_scene_world_same(now, p.source(i)) && !p.out->hidden[i];
            int32_t gap;
            // Gap 0 marks a first record, which both blend tests below reject. Otherwise a record
            // replaced at tick 102 after one at 100 has gap 2. An unchanged node keeps its old
            // tick, so a move after a long rest has a long gap and is not blended.
            if (st.tick < 0) gap = 0;
            else if (moved != st.cur_on[i] || !tarn_scene_world_same(now, st.cur_w[i])) gap = int32_t(change - uint32_t(st.node_tick[i]));
            else continue;
            st.node_gap[i] = gap;
            st.prev_w[i] = st.cur_w[i];
            st.prev_on[i] = st.cur_on[i];
            st.cur_w[i] = now;
            st.cur_on[i] = moved;
            st.node_tick[i] = int32_t(change);
        }
        st.tick = int64_t(change);
    }
    float f = s->frame_frac > 0.0f && s->frame_frac < 1.0f ? s->frame_frac : 0.0f;
    for (int i = 0; i < p.n; i++) {
        if (!st.cur_on[i] || !st.prev_on[i]) continue;
        int32_t g = st.node_gap[i];
        int64_t k = int64_t(s->latest_tick) - st.node_tick[i];
        float weight;
        if (f > 0.0f) {
            if (g < 1 || g > 2 || k < 0 || k > g - 1) continue;
            // With gap 2, one tick past the change and a frame fraction of 0.5, the weight is (0.5
            // + 1) / 2 = 0.75.
            weight = (f + float(k)) / float(g);
        } else {
            // Without a frame fraction, a node that changes every second tick is shown halfway on
            // the change tick and fully at its new place on the next.
            if (g != 2 || k != 0) continue;
            weight = 0.5f;
        }
        tarn_mat4 mid;
        if (tarn_scene_stage_node_between(st.prev_w[i], st.cur_w[i], &mid, weight)) p.out->view[i] = mat_mul(p.view, mid);
    }
}

void light_matrices(posing &p) {
    tarn_mat4 inv = mat_invert(p.view);
    for (int i = 0; i < p.n; i++) {
        tarn_mat4 m = mat_mul(inv, p.out->view[i]);
        float r[9];
        for (int col = 0; col < 3; col++) {
            float x = m.m[col], y = m.m[4 + col], z = m.m[8 + col];
            float len = std::sqrt(x * x + y * y + z * z);
            // Unit axes keep node scale out of the lighting: a column (0, 2, 0) becomes (0, 1, 0),
            // and a zero column becomes the matching unit axis.
            if (len > 0.0f) x /= len, y /= len, z /= len;
            else x = col == 0, y = col == 1, z = col == 2;
            r[col] = x, r[3 + col] = y, r[6 + col] = z;
        }
        tarn_light_node_matrix(&p.scene->stage_light, r, p.out->light[i]);
    }
    p.out->lit = 1;
}

}  // namespace

void tarn_stage_pose_forget(void) {
    g_smooth.stage = nullptr;
    g_smooth.tick = -1;
    std::memset(g_smooth.cur_on, 0, sizeof g_smooth.cur_on);
    std::memset(g_smooth.prev_on, 0, sizeof g_smooth.prev_on);
    std::memset(g_smooth.node_gap, 0, sizeof g_smooth.node_gap);
}

int tarn_stage_pose_nodes(const tarn_scene *scene, tarn_stage_pose *out) {
    if (!out) return 0;
    out->node_count = 0;
    out->hide = nullptr;
    out->lit = 0;
    if (!scene || !scene->stage) return 0;
    const tarn_mesh *mesh = &scene->stage->mesh;
    posing p{scene, mesh, out, tarn_camera_view(&scene->view), mesh->node_count < NODES ? mesh->node_count : NODES};
    if (p.n < 0) p.n = 0;
    out->node_count = p.n;

    const bool console = scene->original && !mesh->gltf;
    tarn_gte_matrix g = tarn_gte_from_mat4(p.view);
    for (int i = 0; i < p.n; i++) {
        if (console) {
            tarn_gte_matrix v;
            tarn_gte_comp(&g, &mesh->gte[i], &v);
            out->view[i] = tarn_gte_to_mat4(v);
        } else {
            out->view[i] = mat_mul(p.view, p.source(i));
        }
    }
    std::memset(out->hidden, 0, sizeof out->hidden);
    std::memset(out->posed_on, 0, sizeof out->posed_on);

    int count = scene->pose_count < TARN_POSE_CMDS ? scene->pose_count : TARN_POSE_CMDS;
    for (int i = 0; i < count; i++) {
        const tarn_pose_cmd &c = scene->pose_cmds[i];
        if (p.valid(c.node)) apply(p, c, console, g);
    }

    // Needs the final views and hidden flags, so it follows the overrides; a glTF stage skips it.
    if (scene->smooth_props && !mesh->gltf) smooth(p);
    // hide points into out itself, so a copy of the struct would still refer to the original's
    // flags.
    for (int i = 0; i < p.n; i++)
        if (out->hidden[i]) out->hide = out->hidden;
    if (scene->stage_light_on == 1 && scene->lights_switch == 1) light_matrices(p);
    return 1;
}
