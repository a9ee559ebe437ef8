// The scene record: set-up and release, the rig and shadow tables of an actor, placements and
// points on nodes, the ground drop, the node-matrix helpers of the stage render, the mesh-thread
// setting and the light blending between light steps.
#include "scene/scene.h"

#include <cmath>
#include <cstring>

#include "scene/pose.h"
#include "model/hands.h"
#include "script/content.h"
#include "script/dancers.h"
#include "util/core.h"

// ---- set-up and release

void tarn_scene_init(tarn_scene *scene) {
    if (!scene) return;
    // Zeroes the record without freeing anything, so a scene that already holds meshes or clips
    // has to pass through tarn_scene_free first.
    memset(scene, 0, sizeof *scene);
    scene->projection = tarn_projection_original();
    scene->overlay = tarn_projection_overlay();
    scene->camera = tarn_camera_original();
    scene->original = 1;
    scene->console_projection = scene->console_overlay = 1;
    scene->lights_switch = 1;
    scene->lights = 1;
    scene->depth_cue = 1;
    scene->shadow_dir[1] = 4096;
    // Clip numbers count from 0, so the zero left by the memset would read as clip 0 playing; -1
    // stands for no clip.
    for (tarn_actor &a : scene->dancers) a.clip_now = -1;
    for (tarn_actor &a : scene->companions) a.clip_now = -1;
}

void tarn_scene_free(tarn_scene *scene) {
    if (!scene) return;
    tarn_projection_destroy(&scene->projection);
    tarn_projection_destroy(&scene->overlay);
    tarn_camera_destroy(&scene->camera);
    for (tarn_actor &a : scene->dancers) {
        tarn_mesh_free(&a.mesh);
        tarn_mesh_free(&a.mesh2);
        tarn_anim_free(&a.clips);
    }
    for (tarn_actor &a : scene->companions) {
        tarn_mesh_free(&a.mesh);
        tarn_anim_free(&a.clips);
    }
    // Leaves a blank record rather than a ready one: clip_now is 0 instead of -1 and the
    // projections are gone, so tarn_scene_init has to run before the scene is used again.
    memset(scene, 0, sizeof *scene);
}

// ---- rig and shadows

static const tarn_character_def *character_of(const tarn_actor *actor) {
    return actor->code[0] ? tarn_content_character(actor->code) : nullptr;
}

// Copies the character's rig table into the actor, which also undoes whatever
// tarn_actor_rig_command wrote into those rows. Rows are indexed by mesh node, so the table is
// taken only when its length equals the mesh's node count; otherwise the rig is switched off.
void tarn_actor_rig_reset(tarn_actor *actor) {
    if (!actor) return;
    const tarn_character_def *c = character_of(actor);
    int n = c ? c->rig_count : 0;
    // A null c gives n = 0 and stops at the first test. The sizeof at the end only measures the
    // array type and never reads through c.
    if (n < 1 || n != actor->mesh.node_count || n > TARN_ACTOR_NODES || n > int(sizeof c->rig / sizeof c->rig[0])) {
        actor->rig_on = 0;
        return;
    }
    actor->rig_on = 1;
    for (int i = 0; i < n; i++) {
        actor->rig[i][0] = c->rig[i].first_child;
        actor->rig[i][1] = c->rig[i].next_sibling;
        actor->rig[i][2] = c->rig[i].matrix_from;
        actor->rig[i][3] = c->rig[i].rest_from;
    }
}

// Patches single rig cells with the rows listed for this command. Rows run in table order, so the
// later of two writes to one cell wins, and the changes stay until the next rig reset.
void tarn_actor_rig_command(tarn_actor *actor, int32_t command) {
    if (!actor || !actor->rig_on) return;
    const tarn_character_def *c = character_of(actor);
    if (!c) return;
    int rows = c->rig_write_count < 0 ? 0 : c->rig_write_count;
    if (rows > int(sizeof c->rig_writes / sizeof c->rig_writes[0])) rows = int(sizeof c->rig_writes / sizeof c->rig_writes[0]);
    for (int i = 0; i < rows; i++) {
        const tarn_rig_write &w = c->rig_writes[i];
        // The node is a signed byte in the table: values of 128 and above are negative rows.
        if (w.command != command || w.node >= TARN_ACTOR_NODES) continue;
        // Fields 0 to 2 pick the child, sibling and matrix_from columns filled in by the reset;
        // anything above 2 lands in column 3, rest_from.
        int field = w.field <= 2 ? w.field : 3;
        actor->rig[w.node][field] = w.value;
    }
}

void tarn_actor_reset_shadows(tarn_actor *actor) {
    if (!actor) return;
    // Cleared before the lookup, so an actor without a code or a shadow table ends with no shadow
    // nodes instead of keeping those of its previous character.
    memset(actor->shadow_nodes, 0, sizeof actor->shadow_nodes);
    actor->shadow_count = 0;
    int count = 0;
    const uint8_t *nodes = actor->code[0] ? tarn_shadow_nodes(actor->code, &count) : nullptr;
    if (!nodes || count < 1) return;
    if (count > TARN_ACTOR_SHADOWS) count = TARN_ACTOR_SHADOWS;
    memcpy(actor->shadow_nodes, nodes, size_t(count));
    actor->shadow_count = count;
}

// ---- placement and points

// The actor's own scale counts 4096 as 1; a character's scale from its content counts 128 as 1
// (the battle's placement, reach and companion motion read it so too). Read in 4096ths, a disc
// dancer of 16-bit vertices at the mesh's 0.375 would stand a few dozen units tall, far too small
// for the built-in cuts, which frame a dancer some 800 units tall from 3000 away.
static float actor_scale(const tarn_actor *actor) {
    // A scale of 0 means the actor has none of its own and falls through to the content's value:
    // 2048 here gives 0.5, while a content scale of 48 gives 0.375.
    if (actor->scale) return float(actor->scale) / 4096.0f;
    return float(tarn_char_scale(actor->code)) / 128.0f;
}

// World from model for an actor at (x, y, z) turned by yaw degrees about y.
static tarn_mat4 actor_placement(const tarn_actor *actor, const float pos[3], float yaw) {
    float s = actor_scale(actor);
    // With stretch on, stretch_z replaces the common scale along the model's z instead of
    // multiplying it.
    float sz = actor->stretch ? float(actor->stretch_z) / 4096.0f : s;
    // A full turn is 4096 units, so 90 degrees becomes 1024. Non-finite angles, and those too
    // large for the int32_t cast below, count as no turn.
    float turn = std::isfinite(yaw) ? yaw * 4096.0f / 360.0f : 0.0f;
    if (turn > 2.0e9f || turn < -2.0e9f) turn = 0.0f;
    tarn_mat4 r = mat_rotate_ps1(0, int32_t(turn), 0);
    // Read from the right: the model is scaled, turned, then moved. Ground is subtracted from the
    // height, so a positive value lowers the actor and a negative one lifts it.
    tarn_mat4 m = mat_mul(mat_mul(mat_translate(pos[0], pos[1] - actor->ground, pos[2]), r), mat_scale(s, s, sz));
    // Multiplied on the left, so it acts after the move and squashes towards world y = 0: at
    // stretch_y 2048 an actor placed at height 100 ends up at 50, with half its height.
    if (actor->stretch) m = mat_mul(mat_scale(1.0f, float(actor->stretch_y) / 4096.0f, 1.0f), m);
    return m;
}

tarn_mat4 tarn_scene_placement(const tarn_scene *scene, int a) {
    if (!scene || a < 0 || a > 1) {
        // Static, so the warning is logged once per run however many bad calls follow; each of
        // them still gets an identity matrix.
        static bool told;
        if (!told) {
            told = true;
            tarn_log_at(TARN_LOG_WARN, "scene: a placement was asked for dancer %d, which does not exist\n", a);
        }
        return mat_identity();
    }
    return actor_placement(&scene->dancers[a], scene->dancer_pos[a], scene->dancer_yaw[a]);
}

tarn_mat4 tarn_scene_companion_placement(const tarn_scene *scene, int a) {
    if (!scene || a < 0 || a > 1) return mat_identity();
    return actor_placement(&scene->companions[a], scene->companion_pos[a], scene->companion_yaw[a]);
}

static tarn_mat4 node_matrix(const tarn_actor *actor, int node) {
    // A float-posed actor has its matrices in world[]; otherwise they come from the mesh. Node is
    // not checked here, so callers check it first as point_on does.
    return actor->float_posed ? actor->world[node] : tarn_mesh_world(&actor->mesh, node);
}

static int point_on(const tarn_actor *actor, const float pos[3], float yaw, int node, float out[3], float x, float y,
                    float z) {
    // Both limits matter, since the node must exist in the mesh and also fit the actor's world[]
    // array. On failure out is left untouched.
    if (node < 0 || node >= actor->mesh.node_count || node >= TARN_ACTOR_NODES || !out) return 0;
    tarn_mat4 m = mat_mul(actor_placement(actor, pos, yaw), node_matrix(actor, node));
    tarn_vec3 p = mat_transform_point(m, x, y, z);
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
    return 1;
}

int tarn_scene_node_point(const tarn_scene *scene, int a, int node, float out[3], float x, float y, float z) {
    // Only two dancer slots exist, so a is held below 2 even if dancer_count is larger.
    if (!scene || a < 0 || a >= scene->dancer_count || a > 1) return 0;
    return point_on(&scene->dancers[a], scene->dancer_pos[a], scene->dancer_yaw[a], node, out, x, y, z);
}

int tarn_scene_companion_point(const tarn_scene *scene, int a, int node, float out[3], float x, float y, float z) {
    if (!scene || a < 0 || a > 1) return 0;
    return point_on(&scene->companions[a], scene->companion_pos[a], scene->companion_yaw[a], node, out, x, y, z);
}

// ---- ground drop

float tarn_actor_ground_drop(tarn_actor *actor, float base) {
    // Clip 60 is the pose measured below, so at least 61 clips are needed. Callers get 0, no drop,
    // when it can't be measured.
    if (!actor || actor->mesh.node_count < 1 || actor->clips.clip_count < 61) return 0.0f;
    const tarn_mesh &m = actor->mesh;
    int count = m.node_count > TARN_ACTOR_NODES ? TARN_ACTOR_NODES : m.node_count;
    uint8_t hidden[TARN_MESH_NODES];
    tarn_char_hidden_nodes(&m, nullptr, hidden);
    // With an identity placement the low point comes out in unscaled model units, and the scale is
    // applied once at the end. The placement is overwritten and the actor stays in the measuring
    // pose, so it has to be posed again before it is drawn.
    actor->placement = mat_identity();
    actor->placed = 1;
    tarn_actor_apply_pose(actor, 60, 0, 1, 4096, 0.0f);
    float low = 1e30f;
    // The battle pins the root joint to the dancer's place (root motion cancelled at each clip
    // start), so a glTF rig's lowest point is measured from its root: a rig rooted at the hips
    // has its feet a hip height below it and is lifted by that much.
    const float root = m.gltf ? actor->world[0].m[7] : 0.0f;
    // In a glTF mesh each triangle corner can follow its own node, so the heights are taken corner
    // by corner; in the other meshes all vertices of an object move with that object's node.
    if (m.gltf) {
        for (int i = 0; i < m.tri_count; i++) {
            const tarn_mesh_tri &t = m.tris[i];
            if (t.node >= 0 && t.node < count && hidden[t.node]) continue;
            for (int k = 0; k < 3; k++) {
                tarn_vec3 p = tarn_mesh_corner_point(&m, actor->world, t.corner_node[k], t.pos[k][0], t.pos[k][1],
                                                     t.pos[k][2]);
                if (p.y < low) low = p.y;
            }
        }
    } else {
        for (int n = 0; n < count; n++) {
            if (m.nodes[n].kind != 1 || hidden[n]) continue;
            uint32_t verts = m.objects[n].vertex_count;
            for (uint32_t v = 0; v < verts; v++) {
                int16_t p[3];
                tarn_mesh_vert(&m, n, int(v), p);
                tarn_vec3 w = mat_transform_point(actor->world[n], p[0], p[1], p[2]);
                if (w.y < low) low = w.y;
            }
        }
    }
    actor->placed = 0;
    // Low still at its starting value means no visible vertex was found.
    if (low > 1e29f) return 0.0f;
    // With base 0, root 40, low -60 and scale 0.5 this gives -50. A glTF rig returns that as a
    // lift, other meshes return 0 for any negative result, and offsets of up to 8 units are
    // ignored for both.
    float r = base + (low - root) * actor_scale(actor);
    if (m.gltf) return r > 8.0f || r < -8.0f ? r : 0.0f;
    return r > 8.0f ? r : 0.0f;
}

// ---- node-matrix helpers of the stage render

int tarn_scene_world_same(const tarn_mat4 &p, const tarn_mat4 &q) {
    // Matrices are stored by rows, so 3, 7 and 11 hold the position and the rest of the top three
    // rows the rotation and scale. The position gets a looser tolerance, and the negated
    // comparisons make a NaN count as different.
    static const int rot[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i : rot)
        if (!(std::fabs(p.m[i] - q.m[i]) <= 1e-5f)) return 0;
    static const int move[3] = {3, 7, 11};
    for (int i : move)
        if (!(std::fabs(p.m[i] - q.m[i]) <= 0.05f)) return 0;
    return 1;
}

static int32_t round_away(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Turns the position along with the axes, so the result equals a rotation about y applied after a
// move to (x, y, z). With a = 1024, c is 0 and s is 4096, so the point (100, 0, 0) goes to (0, 0,
// -100).
tarn_mat4 tarn_scene_turn_y(int32_t a, float x, float y, float z) {
    const double pi = 3.14159265358979323846;
    int32_t c = round_away(std::sin(double((a + 1024) & 4095) * pi / 2048.0) * 4096.0);
    int32_t s = round_away(std::sin(double(a & 4095) * pi / 2048.0) * 4096.0);
    auto trunc = [](float v) -> int32_t {
        if (!std::isfinite(v)) return 0;
        // 2147483520 is the largest float below 2^31, so whatever passes both tests fits the
        // integer cast.
        if (v > 2147483520.0f) return INT32_MAX;
        if (v < -2147483520.0f) return INT32_MIN;
        return int32_t(v);
    };
    int32_t X = trunc(x), Y = trunc(y), Z = trunc(z);
    // 32-bit products as the console forms them: wrapping, then an arithmetic shift.
    auto mul = [](int32_t p, int32_t q) { return uint32_t(p) * uint32_t(q); };
    int32_t tx = int32_t(mul(Z, s) + mul(X, c)) >> 12;
    int32_t tz = int32_t(mul(Z, c) - mul(X, s)) >> 12;
    float cf = float(c) / 4096.0f, sf = float(s) / 4096.0f;
    return tarn_mat4{{cf, 0, sf, float(tx), 0, 1, 0, float(Y), -sf, 0, cf, float(tz), 0, 0, 0, 1}};
}

typedef float mat3[3][3];

// The rotation of a node matrix by Gram-Schmidt on its columns; 0 when a column collapses.
static int orthonormal(const tarn_mat4 &m, mat3 out) {
    tarn_vec3 col[3];
    for (int c = 0; c < 3; c++) col[c] = v3(m.m[c], m.m[4 + c], m.m[8 + c]);
    for (int c = 0; c < 3; c++) {
        tarn_vec3 v = col[c];
        // Earlier columns are already unit length, so the dot product is exactly the part to
        // remove. The third column keeps its side, so a mirrored matrix stays mirrored.
        for (int k = 0; k < c; k++) v = v3_sub(v, v3_scale(col[k], v3_dot(v, col[k])));
        float len = v3_len(v);
        if (!(len > 1e-6f)) return 0;
        col[c] = v3_scale(v, 1.0f / len);
    }
    for (int c = 0; c < 3; c++) {
        out[0][c] = col[c].x;
        out[1][c] = col[c].y;
        out[2][c] = col[c].z;
    }
    return 1;
}

static void mul3(const mat3 a, const mat3 b, mat3 out) {
    // Writes out while a and b are still being read, so out must be a separate matrix; the same
    // holds for transpose3.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

static void transpose3(const mat3 a, mat3 out) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r][c] = a[c][r];
}

static tarn_vec3 apply3(const mat3 m, tarn_vec3 v) {
    return v3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
              m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

// Rotation by angle radians about k, which must have unit length. A quarter turn about y gives
// out[0][2] = 1 and out[2][0] = -1, the same sense as tarn_scene_turn_y.
static void rodrigues(tarn_vec3 k, float angle, mat3 out) {
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    out[0][0] = t * k.x * k.x + c, out[0][1] = t * k.x * k.y - s * k.z, out[0][2] = t * k.x * k.z + s * k.y;
    out[1][0] = t * k.x * k.y + s * k.z, out[1][1] = t * k.y * k.y + c, out[1][2] = t * k.y * k.z - s * k.x;
    out[2][0] = t * k.x * k.z - s * k.y, out[2][1] = t * k.y * k.z + s * k.x, out[2][2] = t * k.z * k.z + c;
}

// Finds a matrix between p (t = 0) and q (t = 1). For a clear turn of less than 90 degrees the
// node travels along a screw motion, an arc about a fixed axis plus a slide along it, so it
// doesn't cut the corner. Otherwise it blends the elements directly, or returns 0 with out
// untouched when the positions are too far apart.
int tarn_scene_stage_node_between(const tarn_mat4 &p, const tarn_mat4 &q, tarn_mat4 *out, float t) {
    if (!out) return 0;
    mat3 rp, rq;
    tarn_vec3 pt = v3(p.m[3], p.m[7], p.m[11]), qt = v3(q.m[3], q.m[7], q.m[11]);
    if (orthonormal(p, rp) && orthonormal(q, rq)) {
        mat3 rpt, rel;
        transpose3(rp, rpt);
        mul3(rq, rpt, rel);
        // A rotation's trace is 1 + 2 cos, so a trace of 2 means 60 degrees. The upper bound drops
        // turns below about 0.6 degrees, where the axis is poorly defined and the cotangent below
        // grows very large.
        float cos_t = (rel[0][0] + rel[1][1] + rel[2][2] - 1.0f) / 2.0f;
        if (cos_t > 0.0f && cos_t < 0.99995f) {
            float theta = std::acos(cos_t);
            tarn_vec3 axis = v3_scale(v3(rel[2][1] - rel[1][2], rel[0][2] - rel[2][0], rel[1][0] - rel[0][1]),
                                      1.0f / (2.0f * std::sin(theta)));
            // For a true rotation this axis has length 1; a much shorter one means the two frames
            // don't differ by a plain turn, as when one is mirrored.
            if (v3_len(axis) > 0.5f) {
                axis = v3_norm(axis);
                // The motion from p to q is x -> rel * x + d. The part of d along the axis is the
                // slide e, and the rest, dp, comes from turning about an axis that misses the
                // origin.
                tarn_vec3 d = v3_sub(qt, apply3(rel, pt));
                float e = v3_dot(d, axis);
                tarn_vec3 dp = v3_sub(d, v3_scale(axis, e));
                float cot = 1.0f / std::tan(theta / 2.0f);
                // The point that the turn plus dp leaves in place. Turning pt about it by the full
                // theta and adding e along the axis lands exactly on qt.
                tarn_vec3 centre = v3_scale(v3_add(dp, v3_scale(v3_cross(axis, dp), cot)), 0.5f);
                mat3 rt, p3, q3, rqt, lp, lq, mix, tmp, res;
                rodrigues(axis, t * theta, rt);
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) p3[r][c] = p.m[4 * r + c], q3[r][c] = q.m[4 * r + c];
                transpose3(rq, rqt);
                // What remains of each matrix once its rotation is taken out is its scale and
                // shear. These are mixed linearly and put back under the partial turn, so t = 0
                // gives p and t = 1 gives q.
                mul3(rpt, p3, lp);
                mul3(rqt, q3, lq);
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) mix[r][c] = lp[r][c] + (lq[r][c] - lp[r][c]) * t;
                mul3(rt, rp, tmp);
                mul3(tmp, mix, res);
                tarn_vec3 tr = v3_add(v3_add(centre, apply3(rt, v3_sub(pt, centre))), v3_scale(axis, e * t));
                tarn_mat4 o{};
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) o.m[4 * r + c] = res[r][c];
                o.m[3] = tr.x, o.m[7] = tr.y, o.m[11] = tr.z, o.m[15] = 1.0f;
                *out = o;
                return 1;
            }
        }
    }
    tarn_vec3 gap = v3_sub(qt, pt);
    // 4000000 is 2000 squared: a node that moves exactly 2000 units is still blended, a longer
    // jump is refused. A NaN position fails too.
    if (!(v3_dot(gap, gap) <= 4000000.0f)) return 0;
    for (int i = 0; i < 16; i++) out->m[i] = p.m[i] + (q.m[i] - p.m[i]) * t;
    return 1;
}

// ---- light blending

static bool same_lights(const tarn_light_set &a, const tarn_light_set &b) {
    return !memcmp(a.dir, b.dir, sizeof a.dir) && !memcmp(a.colour, b.colour, sizeof a.colour) &&
           !memcmp(a.back, b.back, sizeof a.back);
}

static int32_t lerp_round(float from, float to, float x) {
    // Fused, so x = 0 returns from exactly. Halves then round away from zero: 10 to 13 at 0.5 is
    // 11.5 and becomes 12.
    float v = std::fma(to - from, x, from);
    return int32_t(std::round(v));
}

static void tarn_light_lerp(tarn_light_set *out, const tarn_light_set *from, const tarn_light_set *to, float x) {
    if (!out || !from || !to) return;
    tarn_light_set r;
    // The whole set is replaced, so whatever it holds besides dir, colour and back comes out as
    // zero.
    memset(&r, 0, sizeof r);
    for (int i = 0; i < 9; i++) {
        r.dir[i] = int16_t(lerp_round(from->dir[i], to->dir[i], x));
        r.colour[i] = int16_t(lerp_round(from->colour[i], to->colour[i], x));
    }
    for (int i = 0; i < 3; i++) r.back[i] = uint8_t(lerp_round(from->back[i], to->back[i], x));
    *out = r;
}

void tarn_scene_note_lights(tarn_scene *scene, int32_t tick) {
    if (!scene) return;
    // The old next has to move to prev before it is overwritten. After notes at ticks 10 and 12,
    // prev holds the lights of 10 and next those of 12.
    scene->prev_dancer_lights[0] = scene->next_dancer_lights[0];
    scene->prev_dancer_lights[1] = scene->next_dancer_lights[1];
    scene->prev_stage_light = scene->next_stage_light;
    scene->next_dancer_lights[0] = scene->dancer_lights[0];
    scene->next_dancer_lights[1] = scene->dancer_lights[1];
    scene->next_stage_light = scene->stage_light;
    // Blending needs two notes exactly 2 ticks apart. A zeroed scene noted at tick 2 seems to
    // follow a note at tick 0, so a streak of 0 rises only to 1; any other gap restarts at 1. The
    // 64-bit difference can't overflow.
    if (int64_t(tick) - scene->light_note_tick == 2)
        scene->light_streak = scene->light_streak < 1 ? scene->light_streak + 1 : 2;
    else
        scene->light_streak = 1;
    scene->light_note_tick = tick;
}

void tarn_scene_blend_lights(tarn_scene *scene, float x) {
    // An x of 1 needs no work, as the live lights already equal next. A streak below 2 means prev
    // is not the step just before next.
    if (!scene || !(x >= 0.0f && x < 1.0f) || scene->light_streak < 2) return;
    // Lights changed after the last note are taken as they are.
    if (!same_lights(scene->dancer_lights[0], scene->next_dancer_lights[0]) ||
        !same_lights(scene->dancer_lights[1], scene->next_dancer_lights[1]) ||
        !same_lights(scene->stage_light, scene->next_stage_light))
        return;
    for (int i = 0; i < 2; i++)
        tarn_light_lerp(&scene->dancer_lights[i], &scene->prev_dancer_lights[i], &scene->next_dancer_lights[i], x);
    tarn_light_lerp(&scene->stage_light, &scene->prev_stage_light, &scene->next_stage_light, x);
    // The live lights now hold mixed values, so tarn_scene_unblend_lights has to run before the
    // next note, or the mix would be recorded as a real step.
    scene->lights_blended = 1;
}

void tarn_scene_unblend_lights(tarn_scene *scene) {
    if (!scene || !scene->lights_blended) return;
    // Next is an exact copy of the live lights from before the blend, since blending went ahead
    // only when the two matched.
    scene->dancer_lights[0] = scene->next_dancer_lights[0];
    scene->dancer_lights[1] = scene->next_dancer_lights[1];
    scene->stage_light = scene->next_stage_light;
    scene->lights_blended = 0;
}
