// Attack figures: the quads of each side's attack records turned into renderer polygons, slid
// between the state at the last attack step and the look-ahead states. The projectors record the
// sub-pixel remainder of every point they project, so that quads made from projected points keep
// their corners off the pixel grid under a float projection; the console's integer projection has
// no remainders and its corners stay whole. All work areas are fixed statics of the main thread.
#include "round/attack_figures.h"

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "gfx/gfx.h"

namespace {

// Asks a side's draw callback for up to three states of one attack, blends state 0 toward the
// other two and turns the result into polygons. The callback places its corners through the two
// projectors, which both end in finish and log their remainders in one table shared by the states.
// draw_state empties that table, so a state's float corners have to be read with positions before
// the next state is drawn. Quads of two states are paired by index and then checked for likeness.
// Both sides use the same work arrays in turn.
struct point_entry {
    int16_t x, y;
    float fx, fy;
};

point_entry g_points[TARN_FIGURE_POINTS];
int g_point_count;
// Set by tarn_figure_side_polys when the projection has a project_view, and cleared before it
// returns, so projector calls made at other times leave the table alone.
bool g_points_on;

tarn_attack_quad g_quads[3][TARN_FIGURE_QUADS];  // current, one tick ahead, full look-ahead
// Float corners kept beside the integer quads: g_now starts as state 0 and ends as the drawn
// position, while g_one holds the one-tick look-ahead.
float g_now_x[TARN_FIGURE_QUADS][4], g_now_y[TARN_FIGURE_QUADS][4];
float g_one_x[TARN_FIGURE_QUADS][4], g_one_y[TARN_FIGURE_QUADS][4];
// Entries are written only for indexes that states 0 and 1 both have; the rest are left from
// earlier calls, so a reader must test the index against state 1's count first.
uint8_t g_match[TARN_FIGURE_QUADS];
tarn_poly g_polys[TARN_FIGURE_QUADS];

constexpr int32_t blend_modes[4] = {5, 1, 2, 3};
// Polygon corner k is quad corner corner_order[k], which swaps the last two. Position, texture
// coordinates and colour must all go through the same index or they come apart.
constexpr int corner_order[4] = {0, 1, 3, 2};

int32_t round_i(float v) {
    // The tests come before lround so that the result fits 32 bits: not-a-number and infinities
    // give 0, and large values stop at two thousand million. Halves round away from zero, so 2.5
    // gives 3 and -2.5 gives -3.
    if (!std::isfinite(v)) return 0;
    if (v > 2.0e9f) return 2000000000;
    if (v < -2.0e9f) return -2000000000;
    return static_cast<int32_t>(std::lround(v));
}

int finish(const tarn_attack_view *view, const tarn_projected &o, int32_t *x, int32_t *y, int32_t *depth) {
    if (o.behind) return 0;
    const tarn_projection &p = view->scene->projection;
    int32_t rx = round_i(o.sx), ry = round_i(o.sy);
    float z = p.kind == TARN_PROJ_ORIGINAL ? float(o.sz) : o.view_depth;
    int32_t d = std::isfinite(z) && z < 2.0e9f ? int32_t(z / 4.0f) : 0;
    int32_t qx = rx - view->origin_x;
    if (x) *x = qx;
    if (y) *y = ry;
    if (depth) *depth = d;
    // The x stored is the one less the origin, the same number the caller receives, because
    // quad_parts looks for corners by exact equality. Once the table is full, further points are
    // still projected but leave no remainder.
    if (g_points_on && g_point_count < TARN_FIGURE_POINTS)
        g_points[g_point_count++] = {int16_t(qx), int16_t(ry), o.sx - float(rx), o.sy - float(ry)};
    // The outputs are written even when the answer is 0: a view z of 3 gives depth 0 and answer 0,
    // a z of 1000 gives depth 250 and answer 1.
    return d > 0 ? 1 : 0;
}

// Fractions of a quad's corners from the table: the first entry at exactly a corner's place;
// when no corner has one, the last entry within a pixel of the quad's centre gives its fractions
// to all four.
void quad_parts(const tarn_attack_quad &q, float fx[4], float fy[4]) {
    bool any = false;
    for (int c = 0; c < 4; c++) {
        fx[c] = fy[c] = 0;
        for (int i = 0; i < g_point_count; i++)
            if (g_points[i].x == q.x[c] && g_points[i].y == q.y[c]) {
                fx[c] = g_points[i].fx;
                fy[c] = g_points[i].fy;
                any = true;
                break;
            }
    }
    // One matched corner is enough to stop here, and the unmatched corners then keep a fraction of
    // 0.
    if (any || g_point_count == 0) return;
    float cx = (float(q.x[0]) + q.x[1] + q.x[2] + q.x[3]) / 4, cy = (float(q.y[0]) + q.y[1] + q.y[2] + q.y[3]) / 4;
    // Corners (10, 10), (20, 10), (10, 20) and (20, 20) have their centre at (15, 15), so a point
    // at (16, 15) counts and one at (17, 15) does not.
    for (int i = g_point_count - 1; i >= 0; i--) {
        float dx = std::fabs(float(g_points[i].x) - cx), dy = std::fabs(float(g_points[i].y) - cy);
        if ((dx > dy ? dx : dy) <= 1.0f) {
            for (int c = 0; c < 4; c++) {
                fx[c] = g_points[i].fx;
                fy[c] = g_points[i].fy;
            }
            return;
        }
    }
}

void positions(const tarn_attack_quad &q, float x[4], float y[4]) {
    float fx[4], fy[4];
    quad_parts(q, fx, fy);
    for (int c = 0; c < 4; c++) {
        x[c] = float(q.x[c]) + fx[c];
        y[c] = float(q.y[c]) + fy[c];
    }
}

bool same_look(const tarn_attack_quad &a, const tarn_attack_quad &b) {
    return a.flat == b.flat && a.gouraud == b.gouraud && a.row == b.row && a.abr == b.abr && a.atlas == b.atlas &&
           a.common == b.common && a.frame_copy == b.frame_copy;
}

// The same figure in two states: the same look, and first corners no farther apart than the
// quad's larger extent plus 64 pixels.
bool same_quad(const tarn_attack_quad &a, const tarn_attack_quad &b) {
    if (!same_look(a, b)) return false;
    int32_t x0 = a.x[0], x1 = a.x[0], y0 = a.y[0], y1 = a.y[0];
    for (int c = 1; c < 4; c++) {
        x0 = a.x[c] < x0 ? a.x[c] : x0;
        x1 = a.x[c] > x1 ? a.x[c] : x1;
        y0 = a.y[c] < y0 ? a.y[c] : y0;
        y1 = a.y[c] > y1 ? a.y[c] : y1;
    }
    // A quad 100 wide and 40 high reaches 164 pixels, so first corners 90 and 120 apart match
    // (22500 against 26896). The sums are 64-bit because squared 32-bit distances could overflow.
    int64_t reach = int64_t(x1 - x0 > y1 - y0 ? x1 - x0 : y1 - y0) + 64;
    int64_t dx = int64_t(a.x[0]) - b.x[0], dy = int64_t(a.y[0]) - b.y[0];
    return dx * dx + dy * dy <= reach * reach;
}

template <typename T>
T mix(T a, T b, float e) {
    // Blends in float and rounds once at the end: 10 toward 20 at 0.25 is 12.5 and gives 13. With
    // e within 0..1 the result stays between a and b, so it fits T.
    return T(round_i(float(a) + (float(b) - float(a)) * e));
}

void blend_quad(tarn_attack_quad &q, const tarn_attack_quad &to, float e) {
    for (int c = 0; c < 4; c++) {
        q.x[c] = mix(q.x[c], to.x[c], e);
        q.y[c] = mix(q.y[c], to.y[c], e);
        q.shade[c] = mix(q.shade[c], to.shade[c], e);
        for (int k = 0; k < 3; k++) q.rgb[c][k] = mix(q.rgb[c][k], to.rgb[c][k], e);
        // Only frame copies slide their source corners; the other quads keep state 0's u and v, so
        // their piece of the sheet does not drift during the blend.
        if (q.frame_copy) {
            q.src_x[c] = mix(q.src_x[c], to.src_x[c], e);
            q.src_y[c] = mix(q.src_y[c], to.src_y[c], e);
        }
    }
    // A depth of 0 in either state leaves the current depth as it is instead of pulling it toward
    // 0.
    if (q.depth && to.depth) q.depth = mix(q.depth, to.depth, e);
}

int draw_state(const tarn_figure_side *side, int state, tarn_attack_quad *out) {
    g_point_count = 0;
    // The callback takes a writable pointer, so it gets a copy and the caller's const side stays
    // unchanged.
    tarn_attack_view view = side->view;
    int n = side->draw ? side->draw(side->ctx, state, &view, out, TARN_FIGURE_QUADS) : 0;
    // A negative count means no quads, and a count above the capacity is cut so that later loops
    // stay inside the work arrays.
    return n < 0 ? 0 : (n > TARN_FIGURE_QUADS ? TARN_FIGURE_QUADS : n);
}

// The staging's records as a side's figure source.
struct setup_source {
    tarn_setup *setup;
    int side;
};

int draw_setup(void *ctx, int state, void *view, tarn_attack_quad *out, int capacity) {
    auto *src = static_cast<setup_source *>(ctx);
    tarn_setup *setup = src->setup;
    tarn_attack *att = state == 0 ? &setup->attack[src->side]
                                  : (state == 1 ? &setup->ahead1[src->side] : &setup->ahead[src->side]);
    return tarn_attack_draw(att, &setup->art[src->side], attack_project, attack_project_view, view, out, capacity);
}

}  // namespace

int attack_project(void *user, const int32_t point[3], int32_t *x, int32_t *y, int32_t *depth) {
    auto *view = static_cast<const tarn_attack_view *>(user);
    if (!view || !view->scene || !point || !view->scene->projection.project) return 0;
    const tarn_projection &p = view->scene->projection;
    tarn_projected o{};
    p.project(&p, &view->scene->view.matrix, &o, p.user, float(point[0]), float(point[1]), float(point[2]));
    return finish(view, o, x, y, depth);
}

int attack_project_view(void *user, const int32_t point[3], int32_t *x, int32_t *y, int32_t *depth) {
    auto *view = static_cast<const tarn_attack_view *>(user);
    if (!view || !view->scene || !point) return 0;
    const tarn_projection &p = view->scene->projection;
    tarn_projected o{};
    if (p.project_view) {
        p.project_view(&p, &o, p.user, float(point[0]), float(point[1]), float(point[2]));
    } else if (p.project) {
        // The integer projection has no view-space form: the point goes through it unmoved.
        const tarn_mat4 identity = mat_identity();
        p.project(&p, &identity, &o, p.user, float(point[0]), float(point[1]), float(point[2]));
    } else {
        return 0;
    }
    return finish(view, o, x, y, depth);
}

void tarn_figure_poly(const tarn_attack_quad *q, const float x[4], const float y[4], int floats, int32_t origin_x,
                      const tarn_figure_side *side, tarn_poly *out) {
    memset(out, 0, sizeof *out);
    out->n = 4;
    out->double_sided = 1;
    if (q->frame_copy) out->tex = TARN_TEX_PICTURE;
    else if (q->flat) out->tex = 0;
    else if (q->atlas) out->tex = side ? side->sheet : 0;
    else if (q->common) out->tex = side ? side->common : 0;
    else out->tex = side ? side->figure : 0;
    out->palette = q->row;
    // The sign is tested before masking, since -1 & 3 is 3 and would pick the last blend mode
    // instead of 0.
    out->blend = int8_t(q->abr) < 0 ? 0 : blend_modes[q->abr & 3];
    int32_t depth = 1;
    if (q->depth >= 2) {
        // 341/1024 is just under a third, so a depth of 300 becomes 99. A depth of 2 would come
        // out as 0 and is lifted to 1.
        uint32_t d = uint32_t(q->depth) * 341u / 1024u;
        depth = d < 1 ? 1 : int32_t(d > 0x7fffffffu ? 0x7fffffffu : d);
    }
    for (int k = 0; k < 4; k++) {
        int c = corner_order[k];
        out->x[k] = float(origin_x) + (floats ? x[c] : float(round_i(x[c])));
        out->y[k] = floats ? y[c] : float(round_i(y[c]));
        if (q->frame_copy) {
            // The corners were shifted by the origin above, so the place they copy from in the
            // picture is shifted by the same amount.
            out->u[k] = float(origin_x + q->src_x[c]);
            out->v[k] = float(q->src_y[c]);
        } else {
            out->u[k] = q->u[c];
            out->v[k] = q->v[c];
        }
        if (q->gouraud) {
            out->r[k] = q->rgb[c][0];
            out->g[k] = q->rgb[c][1];
            out->b[k] = q->rgb[c][2];
        } else {
            out->r[k] = out->g[k] = out->b[k] = q->shade[c];
        }
        out->depth[k] = depth;
    }
}

int tarn_figure_side_polys(const tarn_figure_side *side, tarn_poly *out, int capacity) {
    if (!side || !out || capacity <= 0 || !side->view.scene) return 0;
    const bool floats = side->view.scene->projection.project_view != nullptr;
    g_points_on = floats;
    int n0 = draw_state(side, 0, g_quads[0]);
    for (int i = 0; i < n0; i++) positions(g_quads[0][i], g_now_x[i], g_now_y[i]);
    float e = side->e > 1 ? 1 : side->e;
    // With no blend, or an attack that was not active at the last step, the look-ahead states are
    // not drawn and the quads go out as state 0 left them.
    if (e > 0 && side->was_active) {
        int n1 = 0;
        if (side->one_valid) {
            n1 = draw_state(side, 1, g_quads[1]);
            int both = n0 < n1 ? n0 : n1;
            for (int i = 0; i < both; i++) {
                // Equal counts are taken to mean the same quads in the same order, so the distance
                // test decides only when a quad has come or gone.
                g_match[i] = n0 == n1 || same_quad(g_quads[0][i], g_quads[1][i]);
                if (g_match[i]) positions(g_quads[1][i], g_one_x[i], g_one_y[i]);
            }
        }
        int n2 = draw_state(side, 2, g_quads[2]);
        int both = n0 < n2 ? n0 : n2;
        for (int i = 0; i < both; i++) {
            tarn_attack_quad &q = g_quads[0][i];
            const tarn_attack_quad &to = g_quads[2][i];
            // The look is checked even when the counts agree, because blending colours between
            // unlike quads would mix two figures. A quad that fails stays at state 0.
            if (!((n0 == n2 || same_quad(q, to)) && same_look(q, to))) continue;
            float fx[4], fy[4];
            positions(to, fx, fy);
            blend_quad(q, to, e);
            bool one = i < n1 && g_match[i];
            for (int c = 0; c < 4; c++) {
                float &px = g_now_x[i][c], &py = g_now_y[i][c];
                // The path has two legs that meet at the one-tick state. With corners at 100, 110
                // and 130, e = 0.25 gives 105, 0.5 gives 110 and 0.75 gives 120. Without a
                // matching middle state the corner goes straight from the first to the last.
                if (one && e < 0.5f) {
                    px += (g_one_x[i][c] - px) * 2 * e;
                    py += (g_one_y[i][c] - py) * 2 * e;
                } else if (one) {
                    px = g_one_x[i][c] + (fx[c] - g_one_x[i][c]) * (2 * e - 1);
                    py = g_one_y[i][c] + (fy[c] - g_one_y[i][c]) * (2 * e - 1);
                } else {
                    px += (fx[c] - px) * e;
                    py += (fy[c] - py) * e;
                }
            }
        }
    }
    g_points_on = false;
    g_point_count = 0;
    int n = n0 < capacity ? n0 : capacity;
    for (int i = 0; i < n; i++)
        tarn_figure_poly(&g_quads[0][i], g_now_x[i], g_now_y[i], floats, side->view.origin_x, side, &out[i]);
    return n;
}

void tarn_setup_draw_attacks(tarn_setup *setup, tarn_gfx *gfx, tarn_battle *battle) {
    if (!setup || !battle || !setup->scene || setup->scene->frozen) return;
    float frac = battle->frame_fraction;
    float e = 0;
    if (frac > 0 || setup->scene->interpolate) {
        int32_t steps = setup->attack_steps < 1 ? 2 : setup->attack_steps;
        // The part of the attack step that has passed: with 2 steps, one tick since attack_tick
        // and a frame fraction of 0.5, e is 0.75. It is held at 1 when the next attack step comes
        // late.
        e = (frac + float(int32_t(battle->beat.tick) - setup->attack_tick)) / float(steps);
        e = e < 0 ? 0 : (e > 1 ? 1 : e);
    }
    for (int s = 0; s < 2; s++) {
        if (!setup->figure_tex[s] || !tarn_attack_active(&setup->attack[s])) continue;
        // The source can live on the stack because tarn_figure_side_polys calls draw only before
        // it returns.
        setup_source src{setup, s};
        tarn_figure_side side{};
        side.draw = draw_setup;
        side.ctx = &src;
        side.view = {setup->scene, setup->scene->projection.x_shift};
        side.e = e;
        side.was_active = setup->attack_was_active[s];
        side.one_valid = setup->ahead_valid[s];
        side.figure = setup->figure_tex[s];
        side.sheet = setup->scene->dancers[s].textures[0];
        side.common = tarn_setup_common_texture(setup);
        int n = tarn_figure_side_polys(&side, g_polys, TARN_FIGURE_QUADS);
        for (int i = 0; i < n; i++) tarn_gfx_submit(gfx, &g_polys[i]);
    }
}
