// Actor posing: turns a clip at a point in time into an actor's node matrices. Around the sampling
// it runs the clip's cues, resets per-clip state on a clip change, blends against the last pose,
// smooths motion between game ticks, turns spinning nodes, walks the rig, places swapped hands and
// swings the dangles. The scratch tables are static: posing runs on one thread at a time and
// allocates nothing.
#include "scene/pose.h"

#include <cmath>
#include <cstring>

#include "model/hands.h"
#include "script/content.h"
#include "script/dancers.h"
#include "util/gte_math.h"

// Scratch shared by all actors. tarn_actor_apply_pose refills the first count entries on each
// call, may then replace them with the between-ticks sample and the spinners, and the build
// functions read the result.
static tarn_mat4 rot_scratch[TARN_ACTOR_NODES];   // the rotations that build this pose's matrices
// build_rig fills these and tarn_dangle_set reads them again to move a subtree, so a dangle must
// be set after build_rig for the same actor and before another actor is posed.
static tarn_mat4 rig_locals[TARN_ACTOR_NODES];    // the rig's local matrices
// Indexed by the node whose hand is swapped, not by the node swapped in.
static tarn_mat4 hand_locals[TARN_ACTOR_NODES];   // saved locals of swapped hands

static const tarn_character_def *character_of(const tarn_actor *actor) {
    return actor->code[0] ? tarn_content_character(actor->code) : nullptr;
}

// The scratch tables hold TARN_ACTOR_NODES entries, so loops over nodes use this clamped count
// instead of the mesh's own.
static int node_count_of(const tarn_actor *actor) {
    int n = actor->mesh.node_count;
    return n > TARN_ACTOR_NODES ? TARN_ACTOR_NODES : n;
}

// Also serves as the "has a parent" test: a parent of -1 fails it just as an index past the count
// does.
static bool valid(int n, int count) { return n >= 0 && n < count; }

// ---- matrix helpers

static tarn_vec3 row(const tarn_mat4 &m, int r) { return v3(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }
// Matrices are stored row by row with the translation at 3, 7 and 11, so column c is where local
// axis c points and its length is the scale along that axis.
static tarn_vec3 col(const tarn_mat4 &m, int c) { return v3(m.m[c], m.m[4 + c], m.m[8 + c]); }

// A vector too short to have a direction is returned as it is, which avoids dividing by zero.
static tarn_vec3 norm_if(tarn_vec3 v) {
    float len = v3_len(v);
    return len > 1e-6f ? v3_scale(v, 1.0f / len) : v;
}

// A rotation between two rotations: k of p and 1 - k of q, made orthonormal again.
static tarn_mat4 blend(const tarn_mat4 &p, const tarn_mat4 &q, float k) {
    // Only rows 1 and 2 are mixed. Row 0 comes from their cross product and row 2 is then rebuilt
    // from rows 0 and 1, so the mixed row 1 keeps its direction and row 2 gives way. Any
    // translation in the inputs is dropped.
    tarn_vec3 y = v3_add(v3_scale(row(p, 1), k), v3_scale(row(q, 1), 1.0f - k));
    tarn_vec3 z = v3_add(v3_scale(row(p, 2), k), v3_scale(row(q, 2), 1.0f - k));
    tarn_vec3 x = v3_cross(y, z);
    z = v3_cross(x, y);
    x = norm_if(x), y = norm_if(y), z = norm_if(z);
    return tarn_mat4{{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1}};
}

// Translation times rotation times scale, where a stored scale of 4096 means 1.0. A node without a
// valid parent has its offset cut to three eighths: a stored 800 moves it 300.
static tarn_mat4 rest_transform(const tarn_mesh &m, int q, const tarn_mat4 &rotation, int count) {
    const tarn_mesh_node &n = m.nodes[q];
    float k = valid(n.parent, count) ? 1.0f : 0.375f;
    tarn_mat4 t = mat_translate(k * float(n.trans[0]), k * float(n.trans[1]), k * float(n.trans[2]));
    tarn_mat4 s = mat_scale(float(n.scale[0]) / 4096.0f, float(n.scale[1]) / 4096.0f, float(n.scale[2]) / 4096.0f);
    return mat_mul(mat_mul(t, rotation), s);
}

// ---- cues

static void push16(uint16_t *list, int32_t *count, int cap, uint32_t value) {
    // A full list drops the new value, and a negative count restarts the list at 0. Values are cut
    // to 16 bits.
    if (*count < 0) *count = 0;
    if (*count < cap) list[(*count)++] = uint16_t(value);
}

// Unlike fire_command, this neither looks up spinners or hand swaps nor queues the value;
// reset_for_clip does the queuing itself.
static void apply_command(tarn_actor *actor, const tarn_character_def *c, uint32_t value) {
    tarn_actor_rig_command(actor, int32_t(value));
    if (c) tarn_shadow_apply(actor->code, int32_t(value), actor->shadow_nodes);
}

// Order matters: swaps, shadows and the rig are put back first, then the character's own start
// commands run on top. Spinner slots are not cleared here, so a spin's on state is left to
// fire_command.
static void reset_for_clip(tarn_actor *actor, const tarn_character_def *c) {
    memset(actor->hand_swaps, 0, sizeof actor->hand_swaps);
    if (actor->shadow_count > 0)
        tarn_shadow_clip_start(actor->code, actor->shadow_nodes);
    else
        tarn_actor_reset_shadows(actor);
    if (actor->rig_on) {
        tarn_actor_rig_command(actor, 1);
        tarn_actor_rig_command(actor, 4);
    }
    if (!c) return;
    int starts = c->clip_start_count < 0 ? 0 : (c->clip_start_count > 4 ? 4 : c->clip_start_count);
    for (int i = 0; i < starts; i++) {
        apply_command(actor, c, uint32_t(c->clip_start[i]));
        push16(actor->command_cues, &actor->command_count, TARN_COMMAND_CUES, uint32_t(c->clip_start[i]));
    }
}

// Runs one command cue: queues it for the actor's reader, then offers the same value to the rig,
// the spinners, the shadows and the hand swaps, each of which may or may not know it.
static void fire_command(tarn_actor *actor, const tarn_character_def *c, uint32_t value) {
    push16(actor->command_cues, &actor->command_count, TARN_COMMAND_CUES, value);
    tarn_actor_rig_command(actor, int32_t(value));
    if (c) {
        int spins = c->spin_count < 0 ? 0 : (c->spin_count > 2 ? 2 : c->spin_count);
        for (int s = 0; s < spins; s++) {
            if (c->spin[s].on == int32_t(value)) {
                actor->spin_on[s] = 1;
                // Restarting from 0 makes the first half tick after the command show angle 0.
                actor->spin_acc[s] = 0;
                actor->spin_node[s] = c->spin[s].node;
            } else if (c->spin[s].off == int32_t(value)) {
                actor->spin_on[s] = 0;
            }
        }
        tarn_shadow_apply(actor->code, int32_t(value), actor->shadow_nodes);
    }
    int hand = -1, swap = -1;
    // A swap to the node's default hand is stored as 0, which the readers take as "no swap". Node
    // 0 can therefore not be swapped in.
    if (actor->code[0] && tarn_hand_swap_lookup(actor->code, int(value), &hand, &swap) && hand >= 0 &&
        hand < TARN_ACTOR_NODES)
        actor->hand_swaps[hand] = swap == tarn_hand_default(actor->code, hand) ? 0 : uint8_t(swap);
}

// ---- sampling

static int group_of_node(const tarn_actor *actor, int i, int count) {
    // A result of -1 sends sample_rotation to the mesh's rest rotation. Nodes other than 0 without
    // a valid parent get that even when mapped, while node 0 falls back to group 0 when unmapped.
    if (i != 0 && !valid(actor->mesh.nodes[i].parent, count)) return -1;
    int g = actor->node_map && i < actor->node_map_count ? actor->node_map[i] : -1;
    if (i == 0 && g < 0) g = 0;
    return g;
}

// One node's rotation sampled at frames a and b with fraction u.
static tarn_mat4 sample_rotation(const tarn_actor *actor, const tarn_clip *clip, int i, int count, int a, int b,
                                 float u, int16_t *euler_out) {
    int g = group_of_node(actor, i, count);
    int16_t ea[3], eb[3];
    // Both frames must be readable. If either fails, both take the rest rotation, so the blend
    // below has nothing to move between.
    if (!(g >= 0 && tarn_anim_node_euler(clip, g, a, ea) && tarn_anim_node_euler(clip, g, b, eb))) {
        memcpy(ea, actor->mesh.nodes[i].rot, sizeof ea);
        memcpy(eb, ea, sizeof eb);
    }
    // The caller gets the angles of frame a alone, not of the blend.
    if (euler_out) memcpy(euler_out, ea, sizeof ea);
    tarn_mat4 r = mat_rotate_ps1(ea[0], ea[1], ea[2]);
    // blend gives its weight to the first argument, so frame b goes first: u of 0.25 is a quarter
    // of b and three quarters of a.
    if (u > 0.0f) r = blend(mat_rotate_ps1(eb[0], eb[1], eb[2]), r, u);
    return r;
}

// Frames outside the channel hold its first or last value; a channel without values gives 0.
static float channel_at(const tarn_anim_channel &ch, int frame) {
    if (ch.count < 1 || !ch.values) return 0.0f;
    int f = frame < 0 ? 0 : (frame >= ch.count ? ch.count - 1 : frame);
    return float(ch.values[f]);
}

static void sample_morphs(tarn_actor *actor, const tarn_clip *clip, int a, int b, float u, float w) {
    const tarn_mesh &m = actor->mesh;
    int targets = m.morph_target_count > 128 ? 128 : m.morph_target_count;
    for (int k = 0; k < targets; k++) {
        // The mesh defaults are already on the 1.0 scale, while clip channels count 4096 as 1.0. A
        // target the clip has no channel for keeps its default.
        float v = m.morph_defaults[k];
        if (clip->morph && k < clip->morph_count) {
            float va = channel_at(clip->morph[k], a), vb = channel_at(clip->morph[k], b);
            v = (va + (vb - va) * (u > 0 ? u : 0)) / 4096.0f;
        }
        // With smoothing on, the mix starts from the snapshot, so repeated calls under one
        // snapshot key do not pile the weight up. Without it, the start is the value the previous
        // call left.
        if (w < 1.0f && actor->morphs_valid) v = v * w + (1.0f - w) * (actor->smoothing ? actor->from_morph[k] : actor->morph_weights[k]);
        actor->morph_weights[k] = v;
    }
    actor->morphs_valid = 1;
}

// ---- node matrices

static void build_plain(tarn_actor *actor, const tarn_clip *clip, int count, int a, int b, float u,
                        const float root[3]) {
    const tarn_mesh &m = actor->mesh;
    // The root track counts in units of 16, and node 0 takes its position from it alone, with no
    // rest offset or scale.
    actor->world[0] = mat_mul(mat_translate(16 * root[0], 16 * root[1], 16 * root[2]), rot_scratch[0]);
    for (int i = 1; i < count; i++) {
        int g = actor->node_map && i < actor->node_map_count ? actor->node_map[i] : -1;
        int32_t ta[3], sa[3], tb[3], sb[3];
        // If either frame lacks a translation and scale, the node uses its rest transform with the
        // sampled rotation. Halfway (u 0.5) between offsets 10 and 30 the node sits at 20.
        if (g >= 0 && tarn_anim_node_trs(clip, g, a, ta, sa) && tarn_anim_node_trs(clip, g, b, tb, sb)) {
            float t[3], s[3];
            for (int k = 0; k < 3; k++) {
                t[k] = float(ta[k]) + float(tb[k] - ta[k]) * u;
                s[k] = (float(sa[k]) + float(sb[k] - sa[k]) * u) / 4096.0f;
            }
            actor->world[i] = mat_mul(mat_mul(mat_translate(t[0], t[1], t[2]), rot_scratch[i]), mat_scale(s[0], s[1], s[2]));
        } else {
            actor->world[i] = rest_transform(m, i, rot_scratch[i], count);
        }
    }
    // At this point world still holds locals. The default hand's local has to be saved now,
    // because the next loop overwrites it with the finished matrix.
    for (int j = 0; j < count; j++) {
        if (!actor->hand_swaps[j]) continue;
        int d = tarn_hand_default(actor->code, j);
        if (valid(d, count)) hand_locals[j] = actor->world[d];
    }
    // Works in place and in index order, so a parent must have a lower index than its children for
    // its matrix to be finished when they use it.
    for (int i = 0; i < count; i++) {
        int p = m.nodes[i].parent;
        if (valid(p, count) && p != i) actor->world[i] = mat_mul(actor->world[p], actor->world[i]);
    }
    // Puts the swapped-in node h where the default hand would sit: under node j, with the local
    // saved above. It must follow the parent loop, which would otherwise overwrite it.
    for (int j = 0; j < count; j++) {
        int h = actor->hand_swaps[j];
        if (h < 1 || h >= count) continue;
        if (!valid(tarn_hand_default(actor->code, j), count)) continue;
        actor->world[h] = mat_mul(actor->world[j], hand_locals[j]);
    }
}

static void build_rig(tarn_actor *actor, int count, const float root[3]) {
    const tarn_mesh &m = actor->mesh;
    // A rig row holds the node's first child, its next sibling, the node whose rotation it takes
    // and the node whose rest offset and scale it takes.
    int src0 = actor->rig[0][2];
    rig_locals[0] = mat_mul(mat_translate(16 * root[0], 16 * root[1], 16 * root[2]),
                            rot_scratch[valid(src0, count) ? src0 : 0]);
    for (int i = 1; i < count; i++) {
        int mi = actor->rig[i][2], q = actor->rig[i][3];
        // A source outside the mesh falls back to the node itself.
        if (!valid(mi, count)) mi = i;
        if (!valid(q, count)) q = i;
        rig_locals[i] = rest_transform(m, q, rot_scratch[mi], count);
    }
    uint8_t marked[TARN_ACTOR_NODES] = {};
    actor->world[0] = rig_locals[0];
    marked[0] = 1;
    int16_t stack[256][2];
    int top = 0;
    stack[top][0] = actor->rig[0][0], stack[top][1] = 0, top++;
    // Depth-first walk over the links. A sibling is pushed with the same parent and a child with
    // this node; the child goes last and so comes off first. The step limit ends the walk whatever
    // the links hold.
    for (int steps = 0; top > 0 && steps < 511; steps++) {
        top--;
        int n = stack[top][0], p = stack[top][1];
        if (!valid(n, count)) continue;
        actor->world[n] = mat_mul(actor->world[p], rig_locals[n]);
        // A node reached again takes the new parent's matrix, but its links are not followed a
        // second time, so linked loops do not keep growing the stack.
        if (marked[n]) continue;
        marked[n] = 1;
        if (top + 2 > 256) continue;
        stack[top][0] = actor->rig[n][1], stack[top][1] = int16_t(p), top++;
        stack[top][0] = actor->rig[n][0], stack[top][1] = int16_t(n), top++;
    }
    // Nodes the rig links did not reach follow the mesh's own parents, using their own rest
    // transform and rotation. They stay unmarked, so rig_unreached keeps run_dangles off them.
    for (int o = 0; o < m.order_count && o < TARN_MESH_NODES; o++) {
        int n = m.order[o];
        if (!valid(n, count) || marked[n]) continue;
        int p = m.nodes[n].parent;
        tarn_mat4 base = valid(p, count) ? actor->world[p] : mat_identity();
        actor->world[n] = mat_mul(base, rest_transform(m, n, rot_scratch[n], count));
    }
    for (int i = 0; i < count; i++) actor->rig_unreached[i] = !marked[i];
}

// ---- dangles

void tarn_dangle_set(tarn_actor *actor, const tarn_mat4 &parent, const tarn_mat4 &node_matrix, int node, tarn_vec3 dir,
                     tarn_vec3 up) {
    if (!actor) return;
    int count = node_count_of(actor);
    if (!valid(node, count)) return;
    tarn_vec3 v = v3_norm(dir);
    tarn_vec3 u = v3_cross(up, v);
    // When up is parallel to dir the cross product vanishes and no frame can be built, so the node
    // keeps its matrix.
    if (v3_len(u) < 1e-6f) return;
    tarn_vec3 un = v3_norm(u);
    tarn_vec3 w = v3_norm(v3_cross(v, un));
    // The lengths of the old columns are put back on the new axes, so the node's scale survives
    // the turn.
    float g = v3_len(col(node_matrix, 0)), k = v3_len(col(node_matrix, 1)), o = v3_len(col(node_matrix, 2));
    tarn_mat4 a = node_matrix;
    // dir becomes the node's y axis and the part of up at right angles to it becomes x. With dir
    // (0,1,0) and up (1,0,0) the axes come out as plain x, y and z.
    tarn_vec3 cols[3] = {v3_scale(w, g), v3_scale(v, k), v3_scale(un, o)};
    for (int c = 0; c < 3; c++) a.m[c] = cols[c].x, a.m[4 + c] = cols[c].y, a.m[8 + c] = cols[c].z;
    // node_matrix keeps its translation, so the node turns about its own origin. run_dangles
    // passes the inverse placement as parent, which brings the placed matrix back into actor
    // space.
    actor->world[node] = mat_mul(parent, a);
    // The subtree follows through the rig links, depth first.
    int16_t stack[256][2];
    int top = 0;
    // Starts at the node's first child and not at its sibling, so the nodes beside it stay where
    // they are.
    stack[top][0] = actor->rig[node][0], stack[top][1] = int16_t(node), top++;
    for (int visits = 0; top > 0 && visits < 511; visits++) {
        top--;
        int n = stack[top][0], p = stack[top][1];
        if (!valid(n, count)) continue;
        actor->world[n] = mat_mul(actor->world[p], rig_locals[n]);
        if (top + 2 > 256) continue;
        stack[top][0] = actor->rig[n][1], stack[top][1] = int16_t(p), top++;
        stack[top][0] = actor->rig[n][0], stack[top][1] = int16_t(n), top++;
    }
}

static tarn_vec3 trans(const tarn_mat4 &m) { return v3(m.m[3], m.m[7], m.m[11]); }

static void set_frame(tarn_actor *actor, const tarn_mat4 &inv, int n, tarn_dangle_state &d, tarn_vec3 dir,
                      tarn_vec3 side, const tarn_mat4 &a) {
    // The direction and side are kept as given, so calls between steps can apply them again and
    // the tween can mix them with the previous step's.
    tarn_dangle_set(actor, inv, a, n, dir, side);
    d.frame[0] = dir.x, d.frame[1] = dir.y, d.frame[2] = dir.z;
    d.frame[3] = side.x, d.frame[4] = side.y, d.frame[5] = side.z;
    d.frame_set = 1;
}

static void run_dangles(tarn_actor *actor, const tarn_character_def *c, int count) {
    const tarn_dangle &dg = c->dangle;
    const tarn_mat4 m = actor->placement;
    const tarn_mat4 inv = mat_inverse_affine(m);
    // Signed distance from a piece's origin to its swinging point along its y axis: a tip of 64
    // gives -2, which is 2 units against the axis.
    float g = -float(dg.tip) / 32.0f;
    bool stepped = actor->dangle_stepped;
    bool step = true;
    if (stepped) {
        // The simulation advances when half_tick has changed since the last run. Other calls only
        // lay the stored frames over the freshly built matrices. An actor's first run counts as a
        // step.
        step = actor->half_tick != actor->dangle_half;
        actor->dangle_half = actor->half_tick;
    }
    int pieces = dg.piece_count < 0 ? 0 : (dg.piece_count > TARN_DANGLES ? TARN_DANGLES : dg.piece_count);
    if (step)
        for (int k = 0; k < pieces; k++) {
            tarn_dangle_state &d = actor->dangles[k];
            memcpy(d.prev, d.frame, sizeof d.prev);
            d.prev_set = d.frame_set;
        }
    float b = 0.0f;
    if (actor->wind_on && dg.wind) {
        // Sixteen phases make one sine wave: the low two bits pick a quarter-wave entry, 4 mirrors
        // it and 8 negates it. Phase 5 reads entry 1024 - 256 = 768, and phase 13 is its negative.
        // The peak at 1024 is given as 4096 without a table read.
        int32_t phase = actor->wind_phase;
        int i = (phase & 3) * 256;
        if (phase & 4) i = 1024 - i;
        int32_t h = i >= 1024 ? 4096 : tarn_sin_table()[i];
        if (phase & 8) h = -h;
        b = float((int32_t(int16_t(h)) >> (dg.wind_shift & 31)) + dg.wind_push);
    }
    int ref = valid(dg.ref, count) ? dg.ref : 0;
    tarn_mat4 r = mat_mul(m, actor->world[ref]);
    tarn_vec3 ry = v3_norm(col(r, 2));
    // Angles here count 4096 to a full turn.
    float yaw0 = std::atan2(ry.z, ry.x) * 2048.0f / 3.14159265f;
    float hx = ry.x, hz = ry.z;
    const bool spring = dg.kind == 2, tail = dg.kind == 1;
    if (spring && step && stepped) {
        int32_t d = int32_t(std::lround(yaw0 - actor->dangle_yaw));
        // Keeps the low 12 bits as a signed number, so the turn is measured the short way round:
        // 4000 becomes -96.
        d = int32_t(uint32_t(d) << 20) >> 20;
        // A turn of 150 or more units in a step raises the counter, up to 6; a smaller one lowers
        // it, down to 0. The swing therefore builds up and dies away over several steps.
        if (d >= 150 || d <= -150)
            actor->dangle_turns = actor->dangle_turns < 6 ? actor->dangle_turns + 1 : 6;
        else
            actor->dangle_turns = actor->dangle_turns > 0 ? actor->dangle_turns - 1 : 0;
    }
    const bool floor_rule = !dg.floor_first && !spring;
    for (int k = 0; k < pieces; k++) {
        int n = dg.pieces[k][0];
        // Node 0 is excluded because each piece also reads the matrix of node n - 1. When n - 1 is
        // an earlier piece, that matrix already includes its swing.
        if (n < 1 || n >= count || actor->rig_unreached[n]) continue;
        tarn_dangle_state &d = actor->dangles[k];
        tarn_mat4 a = mat_mul(m, actor->world[n]);
        tarn_mat4 bm = mat_mul(m, actor->world[n - 1]);
        tarn_vec3 at = trans(a), ay = v3_norm(col(a, 1));
        if (!step && stepped) {
            if (d.frame_set)
                set_frame(actor, inv, n, d, v3(d.frame[0], d.frame[1], d.frame[2]), v3(d.frame[3], d.frame[4], d.frame[5]), a);
            continue;
        }
        tarn_vec3 pt = v3(d.point[0], d.point[1], d.point[2]);
        tarn_vec3 vel = v3(d.velocity[0], d.velocity[1], d.velocity[2]);
        // First run: the point starts at rest at the end of the piece, with no velocity.
        if (!stepped) {
            pt = v3_add(at, v3_scale(ay, g));
            if (pt.y < 0 && floor_rule) pt.y = 0;
            vel = v3(0, 0, 0);
        }
        if (spring) {
            if (step) {
                // The velocity gains 1/32 of the gap to the rest point and is capped at 32 units
                // per step (1024 is 32 squared). A point 64 units away gains 2.
                tarn_vec3 target = v3_add(at, v3_scale(ay, g));
                vel = v3_add(vel, v3_scale(v3_sub(target, pt), 1.0f / 32.0f));
                if (v3_dot(vel, vel) > 1024.0f) vel = v3_scale(v3_norm(vel), 32.0f);
                pt = v3_add(pt, vel);
                if (pt.y < 0) pt.y = 0;
            }
            tarn_vec3 dd = v3_sub(pt, at);
            // For a spring, wind bends the drawn direction and leaves the stored point alone; for
            // the other kinds it moves the point itself.
            dd.x -= b;
            // Grows with the square of the counter: 3 gives 576 and 6 gives 2304.
            float w = float(actor->dangle_turns * actor->dangle_turns) / 64.0f * 4096.0f;
            tarn_vec3 dp = v3(hx * w - dd.x, -dd.y, hz * w - dd.z);
            tarn_vec3 ax = col(a, 0);
            // When the pull lies within about 43 degrees of the piece's x axis, either way, no
            // frame is set and the piece keeps the rig's pose in this call.
            if (v3_len(dp) >= 0.001f && std::fabs(v3_dot(v3_norm(dp), v3_norm(ax))) < 0.7301569f)
                set_frame(actor, inv, n, d, dp, ax, a);
        } else {
            if (step && b != 0.0f) pt.x -= b;
            if (step && dg.floor_first && pt.y < 0) pt.y = 0;
            int guard = dg.pieces[k][1];
            if (step && valid(guard, count)) {
                tarn_mat4 cm = mat_mul(m, actor->world[guard]);
                tarn_vec3 nz = v3_norm(col(cm, 2));
                int div = dg.pieces[k][2] < 1 ? 1 : dg.pieces[k][2];
                // The guard plane lies 4096 / div behind the guard node along its z axis, so a div
                // of 32 puts it 128 units back. A point in front of the plane has a negative e and
                // is moved straight back onto it.
                tarn_vec3 plane = v3_sub(trans(cm), v3_scale(nz, 4096.0f / float(div)));
                float e = v3_dot(nz, v3_sub(plane, pt));
                if (e < 0) pt = v3_add(pt, v3_scale(nz, e));
            }
            // q runs from the swinging point up to the piece's origin, since that is where the y
            // axis points when g is negative.
            tarn_vec3 q;
            if (tail) {
                if (step) {
                    tarn_vec3 az = col(a, 2);
                    d.turn_u = std::fabs(std::atan2(az.z, az.x) * 2048.0f / 3.14159265f - actor->dangle_yaw);
                }
                float uu = d.turn_u;
                q = v3(hx * 4096.0f * uu / 131072.0f + (at.x - pt.x) / 2.0f, (at.y - pt.y + 32.0f) / 2.0f,
                       hz * 4096.0f * uu / 131072.0f + (at.z - pt.z) / 2.0f);
                if (q.y < 0) q = v3(2 * q.x, 0, 6 * q.z);
            } else {
                float qy = at.y - pt.y + 32.0f;
                q = v3(at.x - pt.x, qy > 0 ? qy : 0, at.z - pt.z);
            }
            if (v3_len(q) >= 0.001f) {
                tarn_vec3 by = v3_norm(col(bm, 1));
                // Leans the piece toward node n - 1's y axis, less for later pieces when chain is
                // positive. With a chain of 2, piece 0 adds a quarter and piece 3 a tenth. A
                // divisor of 0 is replaced by 1.
                tarn_vec3 dir = v3_add(v3_norm(q), v3_scale(by, 1.0f / float(dg.chain * k + 4 == 0 ? 1 : dg.chain * k + 4)));
                set_frame(actor, inv, n, d, dir, col(bm, 0), a);
                if (step) {
                    // Read again because set_frame has just changed the node. Taking the point
                    // from the posed matrix keeps it at distance g, so a pull changes the
                    // direction but not the length.
                    tarn_mat4 a2 = mat_mul(m, actor->world[n]);
                    pt = v3_add(trans(a2), v3_scale(v3_norm(col(a2, 1)), g));
                    if (pt.y < 0 && floor_rule) pt.y = 0;
                }
            }
        }
        d.point[0] = pt.x, d.point[1] = pt.y, d.point[2] = pt.z;
        d.velocity[0] = vel.x, d.velocity[1] = vel.y, d.velocity[2] = vel.z;
    }
    float p = actor->tween_phase;
    // Mixes the previous and current step's frames by the phase for drawing. The stored frames and
    // points are not written, so the next step does not depend on how often this ran.
    if (stepped && p >= 0.0f && p < 1.0f)
        for (int k = 0; k < pieces; k++) {
            tarn_dangle_state &d = actor->dangles[k];
            int n = dg.pieces[k][0];
            if (!d.frame_set || !d.prev_set || n < 1 || n >= count) continue;
            tarn_vec3 pd = v3(d.prev[0], d.prev[1], d.prev[2]), cd = v3(d.frame[0], d.frame[1], d.frame[2]);
            tarn_vec3 ps = v3(d.prev[3], d.prev[4], d.prev[5]), cs = v3(d.frame[3], d.frame[4], d.frame[5]);
            if (v3_len(pd) < 0.001f || v3_len(cd) < 0.001f) continue;
            tarn_vec3 dir = v3_add(v3_scale(v3_norm(pd), 1 - p), v3_scale(v3_norm(cd), p));
            tarn_vec3 side = v3_add(v3_scale(ps, 1 - p), v3_scale(cs, p));
            if (v3_len(dir) < 0.001f || v3_len(side) < 0.001f) continue;
            tarn_dangle_set(actor, inv, mat_mul(m, actor->world[n]), n, dir, v3_norm(side));
        }
    actor->tween_phase = -1.0f;
    // A spring's yaw is renewed at each step, so its turn is measured per step. The other kinds
    // keep the yaw of the first run as their reference.
    if (!stepped || (spring && step)) actor->dangle_yaw = yaw0;
    actor->dangle_stepped = 1;
}

// ---- the pose

void tarn_actor_apply_pose(tarn_actor *actor, int clip, int a, int b, int32_t weight, float t) {
    if (!actor || clip < 0 || actor->mesh.node_count < 1 || clip >= actor->clips.clip_count || clip >= TARN_ANIM_CLIPS)
        return;
    const int count = node_count_of(actor);
    const tarn_clip *cl = &actor->clips.clips[clip];
    const tarn_character_def *ch = character_of(actor);
    if (!std::isfinite(t)) t = 0.0f;
    float scale = cl->rate ? float(cl->rate) : 1.0f;
    // Position on the cue time line: a 10, b 12, t 0.5 and rate 2 give 22. A rate of 0 counts as
    // 1. Sampling below uses a, b and t directly.
    float pos = (float(a) + float(b - a) * (t > 0 ? t : 0)) * scale;

    // Clip change or wrap.
    int last = actor->last_clip;
    float lp = actor->last_pos;
    if (!(clip == last && pos >= lp)) {
        // On leaving a clip or wrapping, sound cues up to one frame past the last position still
        // go out. From 9.5 a cue at 10 is queued and one at 11 is not.
        if (last >= 0 && last < actor->clips.clip_count && last < TARN_ANIM_CLIPS && lp > 0) {
            const tarn_clip *old = &actor->clips.clips[last];
            for (int i = 0; i < old->cue_count && i < TARN_CLIP_CUES; i++) {
                float f = old->cues[i].frame;
                if (old->cues[i].kind == 2 && lp < f && f <= lp + 1)
                    push16(actor->sound_cues, &actor->sound_count, TARN_SOUND_CUES, old->cues[i].value);
            }
        }
        if (clip != last) {
            reset_for_clip(actor, ch);
            actor->last_clip = clip;
        }
        // Below any frame number from 0 up, so a command cue at frame 0 fires after a start or
        // wrap. Sound and mark cues compare against at least 0 and do not fire there.
        actor->last_pos = -1.0f;
    }
    lp = actor->last_pos;

    for (int i = 0; i < cl->cue_count && i < TARN_CLIP_CUES; i++) {
        const tarn_clip_cue &cue = cl->cues[i];
        float f = cue.frame;
        if (pos < f) continue;
        if (cue.kind == 1 && lp < f) fire_command(actor, ch, cue.value);
        else if (cue.kind == 2 && (lp > 0 ? lp : 0) < f)
            push16(actor->sound_cues, &actor->sound_count, TARN_SOUND_CUES, cue.value);
        else if (cue.kind == 16 && (lp > 0 ? lp : 0) < f)
            push16(actor->mark_cues, &actor->mark_count, TARN_MARK_CUES, cue.value);
    }
    actor->last_pos = pos;

    int fb = t > 0 ? b : a;
    float u = t > 0 && b != a ? t : 0.0f;
    float w = weight < 0 ? 0.0f : (weight >= 4096 ? 1.0f : float(weight) / 4096.0f);

    // Smoothing snapshot.
    int32_t key = 0;
    const tarn_mat4 *from = actor->local;
    if (actor->smoothing) {
        // Easing takes a snapshot per tick instead of per two ticks, so the weight is split to
        // match: 0.75 becomes 0.5, and two such steps leave a quarter of the old pose, as one step
        // of 0.75 would.
        if (actor->ease && w < 1.0f) w = 1.0f - std::sqrt(1.0f - w);
        key = actor->ease ? int32_t(actor->tick) : int32_t(actor->tick >> 1);
        // Calls with the same key blend from the same snapshot, so posing twice in one tick does
        // not apply the weight twice.
        if (!actor->snap_ok || key != actor->snap_key) {
            memcpy(actor->from_local, actor->local, sizeof actor->from_local);
            memcpy(actor->from_morph, actor->morph_weights, sizeof actor->from_morph);
            actor->snap_key = key;
            actor->snap_ok = 1;
        }
        from = actor->from_local;
    }
    const bool had_pose = actor->has_pose;
    const bool between = actor->smoothing && actor->tween_frac > 0.0f && actor->tween_frac < 1.0f;
    // If no input has changed since the tick's pose was made, local already holds it, and blending
    // again is skipped.
    const bool reuse = between && actor->last_valid && actor->last_smoothing && actor->last_had_pose &&
                       actor->last_key == key && actor->last_clip_in == clip && actor->last_a == a &&
                       actor->last_b == fb && actor->last_t == u && actor->last_weight == weight;
    if (!reuse) {
        for (int i = 0; i < count; i++) rot_scratch[i] = sample_rotation(actor, cl, i, count, a, fb, u, actor->euler[i]);
        if (actor->mesh.gltf && actor->mesh.morph_target_count > 0) sample_morphs(actor, cl, a, fb, u, w);
        // Without smoothing, from is actor->local itself, so this has to run before local is
        // overwritten below.
        if (w < 1.0f && had_pose)
            for (int i = 0; i < count; i++) rot_scratch[i] = blend(rot_scratch[i], from[i], w);
        memcpy(actor->local, rot_scratch, sizeof(tarn_mat4) * size_t(count));
        actor->has_pose = 1;
        actor->last_smoothing = actor->smoothing;
        actor->last_key = key;
        actor->last_clip_in = clip;
        actor->last_a = a;
        actor->last_b = fb;
        actor->last_t = u;
        actor->last_weight = weight;
        actor->last_valid = 1;
        actor->last_had_pose = 1;
    } else {
        memcpy(rot_scratch, actor->local, sizeof(tarn_mat4) * size_t(count));
    }

    // Between ticks: a second sample drawn toward the tick's pose.
    int ra = a, rb = fb;
    float ru = u;
    if (between) {
        float s = actor->tween_frac;
        // Two ticks make one dangle step: a fraction of 0.5 gives phase 0.25 on an even tick and
        // 0.75 on an odd one.
        actor->tween_phase = (s + float(actor->tick & 1)) / 2.0f;
        // The fraction is used up by this call; the caller sets it again for the next in-between
        // pose.
        actor->tween_frac = 0.0f;
        ra = actor->tween_a;
        bool second = actor->tween_t > 0 && actor->tween_b != actor->tween_a;
        rb = second ? actor->tween_b : ra;
        ru = second ? actor->tween_t : 0.0f;
        // The share of the weight due after fraction s of a tick: w 0.75 and s 0.5 give 0.5.
        // actor->local stays the tick's pose, and only the scratch rotations take this blend.
        float w2 = w < 1.0f && had_pose ? 1.0f - std::pow(1.0f - w, s) : 1.0f;
        for (int i = 0; i < count; i++) {
            tarn_mat4 r = sample_rotation(actor, cl, i, count, ra, rb, ru, nullptr);
            rot_scratch[i] = w2 < 1.0f ? blend(r, actor->local[i], w2) : r;
        }
    } else {
        actor->tween_phase = -1.0f;
        actor->tween_frac = 0.0f;
    }
    int32_t r0[3], r1[3];
    tarn_anim_root(cl, ra, r0);
    tarn_anim_root(cl, rb, r1);
    float root[3];
    for (int k = 0; k < 3; k++) root[k] = float(r0[k]) + float(r1[k] - r0[k]) * ru;

    // Spinners.
    if (ch && ch->spin_count > 0) {
        // Angles advance once per half tick however often the actor is posed. The angle shown is
        // the sum before the new step is added: a rate of 100 shows 0, 200, 400. Unsigned addition
        // lets the sum wrap.
        if (actor->half_tick != actor->spin_half) {
            actor->spin_half = actor->half_tick;
            for (int s = 0; s < 2 && s < ch->spin_count; s++) {
                if (!actor->spin_on[s]) continue;
                actor->spin_angle[s] = int16_t(actor->spin_acc[s]);
                actor->spin_acc[s] = int32_t(uint32_t(actor->spin_acc[s]) + 2u * uint32_t(ch->spin[s].rate));
            }
        }
        for (int s = 0; s < 2 && s < ch->spin_count; s++) {
            int n = actor->spin_node[s];
            if (!actor->spin_on[s] || n < 1 || n >= count) continue;
            const int16_t *rest = actor->mesh.nodes[n].rot;
            // Replaces the sampled rotation with the spin applied over the rest rotation. local
            // was saved earlier, so the spin does not leak into later blends.
            rot_scratch[n] = mat_mul(mat_rotate_ps1(actor->spin_angle[s], 0, 0), mat_rotate_ps1(rest[0], rest[1], rest[2]));
        }
    }

    if (actor->rig_on) {
        build_rig(actor, count, root);
        // Dangles need the rig's locals and links, and a placement, because floor, wind and yaw
        // are worked out in placed space.
        if (ch && ch->dangle.present && actor->placed) run_dangles(actor, ch, count);
    } else {
        build_plain(actor, cl, count, ra, rb, ru, root);
    }
    actor->clip_now = clip;
    actor->last_frame = a;
    actor->float_posed = 1;
}

// One frame at full weight: both samples are the same frame, so nothing is interpolated or blended
// with the last pose.
void tarn_actor_apply_clip(tarn_actor *actor, int clip, int frame) { tarn_actor_apply_pose(actor, clip, frame, frame, 4096, 0.0f); }

// Writes one light matrix per node, so out needs room for the clamped node count. Nothing is
// written when an argument is null.
void tarn_actor_node_lights(const tarn_actor *actor, const tarn_light_set *lights, int16_t (*out)[9]) {
    if (!actor || !lights || !out) return;
    int count = node_count_of(actor);
    static float rot[TARN_ACTOR_NODES][9];
    for (int i = 0; i < count; i++) {
        float r[9];
        if (actor->float_posed) {
            // local holds rotations without spin or dangle swing, so the lighting does not follow
            // those. Parents are chained through rot, which works when the parent has a lower
            // index; other nodes are taken as unparented.
            tarn_mat4 m = actor->local[i];
            int p = actor->mesh.nodes[i].parent;
            if (p >= 0 && p < i) {
                tarn_mat4 pm = mat_identity();
                for (int k = 0; k < 3; k++)
                    for (int j = 0; j < 3; j++) pm.m[4 * k + j] = rot[p][3 * k + j];
                m = mat_mul(pm, m);
            }
            for (int k = 0; k < 3; k++)
                for (int j = 0; j < 3; j++) r[3 * k + j] = m.m[4 * k + j];
        } else {
            tarn_mat4 m = tarn_mesh_world(&actor->mesh, i);
            // World matrices may carry scale, so the axes are brought to unit length. An axis
            // scaled to nothing is replaced by the matching identity axis.
            for (int j = 0; j < 3; j++) {
                tarn_vec3 c = col(m, j);
                float len = v3_len(c);
                if (len > 0) c = v3_scale(c, 1.0f / len);
                else c = v3(j == 0, j == 1, j == 2);
                r[j] = c.x, r[3 + j] = c.y, r[6 + j] = c.z;
            }
        }
        memcpy(rot[i], r, sizeof r);
        tarn_light_node_matrix(lights, r, out[i]);
    }
    // A swapped-in hand stands in the default hand's place and takes its light matrix. This needs
    // the loop above to have filled out for all nodes.
    for (int j = 0; j < count; j++) {
        int h = actor->hand_swaps[j];
        if (!h || h >= count) continue;
        int d = tarn_hand_default(actor->code, j);
        if (d >= 0 && d < count) memcpy(out[h], out[d], sizeof out[h]);
    }
}
