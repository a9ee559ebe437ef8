// The scene render from the polygon dump: the draw-group order of a whole frame (the 5000-face
// synthetic stage with two depth layers, two panorama layers, three TIMs and a 32 x 32 floor, two
// dancers, two companions and the stage scripts' draw pass), the floor's depth rules and its
// corner cache, the float floor against a plain tile-by-tile build, the per-tile palette rows, the dancer count, dimming against a light set darkened
// here by hand, and the eye-height rules of shadows and floors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "scene/scene_render.h"
#include "gfx/front.h"
#include "model/floor.h"
#include "model/stage.h"
#include "script/content.h"
#include "support/poly_dump.h"
#include "writers/synth_dancer.h"
#include "writers/synth_floor.h"

namespace {

int pano_calls, draw_calls;
tarn_mat4 drawn_view;

int pano_content(void *, int32_t, int32_t, tarn_pano_quad *out, int32_t) {
    pano_calls++;
    out[0] = tarn_pano_quad{};
    const int16_t bx[4] = {0, 64, 0, 64}, by[4] = {0, 0, 32, 32};
    for (int c = 0; c < 4; c++) out[0].bx[c] = bx[c], out[0].by[c] = by[c];
    out[0].tex = -1;
    return 1;
}

// The stage scripts' pass: one marker polygon, so the dump shows where it ran.
void stage_draw(void *, tarn_gfx *gfx, const tarn_mat4 *view) {
    draw_calls++;
    drawn_view = *view;
    tarn_poly p{};
    p.n = 3;
    p.x[1] = 10, p.y[2] = 10;
    p.depth[0] = p.depth[1] = p.depth[2] = 77;
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

struct world {
    tw::bytes stage_bytes, bodies[2], small[2];
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_stage> stage = std::make_unique<tarn_stage>();
    tarn_pano_def pano{};
    tw::floor_grid grid;
    tarn_floor_tiles &floor = grid.view;

    world() {
        auto empty = std::make_unique<tarn_content>();
        memset(empty.get(), 0, sizeof(tarn_content));
        tarn_content_commit(empty.get());
        tarn_scene_init(scene.get());
        stage_bytes = tw::stage_mesh(5000);
        EXPECT_TRUE(tarn_mesh_load(&stage->mesh, stage_bytes.data(), stage_bytes.size()));
        stage->image_count = 3;
        for (int i = 0; i < 3; i++) stage->textures[i] = 1 + i;
        stage->floor_image_index = 2;
        stage->floor_sort = -1;
        stage->floor = &floor;
        scene->stage = stage.get();
        // Two depth layers: node 2 over node 0, node 3 over node 1.
        scene->layer_count = 2;
        scene->layer_under[0] = 0, scene->layer_under[1] = 1;
        memset(scene->node_layer, 0xff, sizeof scene->node_layer);
        scene->node_layer[2] = 0, scene->node_layer[3] = 1;
        pano.layers = 2;
        pano.dist[0] = 4, pano.dist[1] = 3;
        pano.form[0] = pano.form[1] = {0, 2, 511};
        scene->pano = &pano;
        scene->pano_content_fn = pano_content;
        scene->stage_draw_fn = stage_draw;
        for (int a = 0; a < 2; a++) {
            bodies[a] = tw::shadowed_body(20);
            tarn_actor *d = &scene->dancers[a];
            EXPECT_TRUE(tarn_mesh_load(&d->mesh, bodies[a].data(), bodies[a].size()));
            d->shadow_count = tw::square_shadows(&d->mesh, bodies[a], d->shadow_nodes, TARN_ACTOR_SHADOWS);
            d->scale = 4096;
            small[a] = tw::shadowed_body(3);
            tarn_actor *c = &scene->companions[a];
            EXPECT_TRUE(tarn_mesh_load(&c->mesh, small[a].data(), small[a].size()));
            c->shadow_count = tw::square_shadows(&c->mesh, small[a], c->shadow_nodes, TARN_ACTOR_SHADOWS);
            c->scale = 2048;
            scene->dancer_pos[a][0] = a ? 150.0f : -150.0f;
            scene->companion_pos[a][0] = a ? 300.0f : -300.0f;
            scene->companion_pos[a][2] = 100.0f;
        }
        scene->dancer_count = 2;
        scene->shadows_on = 1;
        look_from(300.0f);
        pano_calls = draw_calls = 0;
    }
    ~world() {
        for (tarn_actor &a : scene->dancers) tarn_mesh_free(&a.mesh);
        for (tarn_actor &a : scene->companions) tarn_mesh_free(&a.mesh);
        tarn_mesh_free(&stage->mesh);
        scene->stage = nullptr;
        tarn_scene_free(scene.get());
    }
    void set_floor(int cols, int rows, int step) { grid.set(cols, rows, step); }
    // A camera 900 units back, tilted down onto the stage; the eye's height as the rules read it.
    void look_from(float eye_y) {
        scene->view.matrix = mat_mul(mat_translate(0, 40, 900), mat_rotate_ps1(-300, 0, 0));
        scene->view.params.eye[1] = eye_y;
    }
    std::string dump(int32_t depth_mode = 0) {
        return tt::poly_dump_of([&](tarn_gfx *gfx) {
            tarn_gfx_set_depth_mode(gfx, depth_mode);
            tarn_scene_render(scene.get(), gfx);
        });
    }
};

// The dump's group lines in order, and each group's polygon count (by its last opening).
struct groups {
    std::vector<std::string> order;
    std::vector<int> counts;
    int of(const std::string &g) const {
        int n = -1;
        for (size_t i = 0; i < order.size(); i++)
            if (order[i] == g) n = (n < 0 ? 0 : n) + counts[i];
        return n;
    }
};

groups groups_of(const std::string &text) {
    groups g;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind("G ", 0) == 0) {
            g.order.push_back(line.substr(2));
            g.counts.push_back(0);
        } else if (line.rfind("P ", 0) == 0 && !g.counts.empty()) {
            g.counts.back()++;
        }
        at = end + 1;
    }
    return g;
}

// The polygons of one group (every opening of it).
std::vector<tt::dumped_poly> polys_in(world &w, const std::string &name, int32_t depth_mode = 0) {
    std::vector<tt::dumped_poly> out;
    std::string current;
    const std::string text = tt::poly_dump_of([&](tarn_gfx *gfx) {
        tarn_gfx_set_depth_mode(gfx, depth_mode);
        tarn_scene_render(w.scene.get(), gfx);
    });
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("G ", 0) == 0) current = line.substr(2);
        if (line.rfind("P ", 0) != 0 || current != name) continue;
        tt::dumped_poly d = tt::parse_dumped_poly(line.substr(2));
        out.push_back(d);
    }
    return out;
}

TEST(SceneRender, DrawsTheGroupsInOrder) {
    world w;
    for (int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        pano_calls = draw_calls = 0;
        const std::string text = w.dump(mode);
        groups g = groups_of(text);
        const std::vector<std::string> want = {"stage",   "floor",   "stage",      "shadow1",    "shadow2",
                                               "dancer1", "dancer2", "companion1", "companion2", "none"};
        EXPECT_EQ(g.order, want);
        for (size_t i = 0; i + 1 < g.order.size(); i++) EXPECT_GT(g.counts[i], 0) << g.order[i];
        // Both panorama layers fetched their two keys; the panorama comes first, layer 0 first.
        EXPECT_EQ(pano_calls, 4);
        std::vector<tt::dumped_poly> polys = tt::poly_dump_polys([&](tarn_gfx *gfx) {
            tarn_gfx_set_depth_mode(gfx, mode);
            tarn_scene_render(w.scene.get(), gfx);
        });
        ASSERT_GT(polys.size(), 12u);
        for (int i = 0; i < 6; i++) EXPECT_EQ(polys[size_t(i)].depth0, 65534);
        for (int i = 6; i < 12; i++) EXPECT_EQ(polys[size_t(i)].depth0, 65533);
        // The stage's 5000 faces follow, then the floor.
        EXPECT_GE(g.counts[0], 12 + 4000);
        EXPECT_EQ(draw_calls, 2);
        EXPECT_EQ(memcmp(&drawn_view, &w.scene->view.matrix, sizeof drawn_view), 0);
        // The second stage opening holds only the scripts' marker.
        EXPECT_EQ(g.counts[2], 1);
    }
}

TEST(SceneRender, WithoutStageTheActorsStillDraw) {
    world w;
    w.scene->stage = nullptr;
    groups g = groups_of(w.dump());
    const std::vector<std::string> want = {"stage",   "shadow1",    "shadow2",    "dancer1",
                                           "dancer2", "companion1", "companion2", "none"};
    EXPECT_EQ(g.order, want);
    EXPECT_EQ(g.counts[0], 0);
    EXPECT_EQ(pano_calls, 0);
    EXPECT_EQ(draw_calls, 0);
}

TEST(SceneRender, DancerCountAndWithholdingHideTheSecondSide) {
    struct row {
        int count;
        uint8_t withheld2, held1;
        std::vector<std::string> order;
    };
    const row rows[] = {
        {1, 0, 0, {"stage", "floor", "stage", "shadow1", "dancer1", "companion1", "none"}},
        {2, 1, 0, {"stage", "floor", "stage", "shadow1", "dancer1", "companion1", "none"}},
        {2, 0, 1, {"stage", "floor", "stage", "shadow1", "shadow2", "dancer1", "dancer2", "companion2", "none"}},
        {0, 0, 0, {"stage", "floor", "stage", "none"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.count << " " << int(r.withheld2) << " " << int(r.held1));
        world w;
        w.scene->dancer_count = r.count;
        w.scene->dancer_withheld[1] = r.withheld2;
        w.scene->companion_held[0] = r.held1;
        EXPECT_EQ(groups_of(w.dump()).order, r.order);
    }
    // A held companion casts no shadow either: shadow1 holds the dancer's pieces only.
    world w;
    const int both = groups_of(w.dump()).of("shadow1");
    w.scene->companion_held[0] = 1;
    const int alone = groups_of(w.dump()).of("shadow1");
    EXPECT_GT(both, alone);
    EXPECT_GT(alone, 0);
}

TEST(SceneRender, EyeHeightRulesShadowsAndRaisedFloors) {
    struct row {
        float eye_y;
        uint8_t eye_above;
        bool shadows, floor;
    };
    const row rows[] = {
        {0.0f, 1, false, true},
        {-1.0f, 1, false, false},
        {-1.0f, 0, false, true},
        {1.0f, 1, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.eye_y << " " << int(r.eye_above));
        world w;
        w.floor.eye_above = r.eye_above;
        w.look_from(r.eye_y);
        groups g = groups_of(w.dump());
        EXPECT_EQ(g.of("shadow1") > 0, r.shadows);
        EXPECT_EQ(g.of("floor") > 0, r.floor);
        EXPECT_GT(g.of("dancer1"), 0);
    }
}

TEST(SceneRender, DimmingDarkensTheLightCopy) {
    tarn_light_set light{};
    light.dir[2] = -4096;
    light.dir[4] = -4096;  // light 1 shines along the faces' normal
    const int16_t colours[9] = {4095, 3001, -3, 7, 2000, 1, -1, 4095, 4096};
    memcpy(light.colour, colours, sizeof colours);
    light.back[0] = 255, light.back[1] = 63, light.back[2] = 1;
    struct row {
        uint8_t dim;
        int keep;  // numerator over 128
    };
    for (const row &r : {row{64, 64}, row{128, 0}, row{200, 0}, row{1, 127}}) {
        SCOPED_TRACE(int(r.dim));
        // The reference: the same frame undimmed, under a light set darkened here.
        tarn_light_set dark = light;
        for (int i = 0; i < 9; i++) dark.colour[i] = int16_t(int(light.colour[i]) * r.keep / 128);
        for (int i = 0; i < 3; i++) dark.back[i] = uint8_t(int(light.back[i]) * r.keep / 128);
        if (r.dim == 64) {
            EXPECT_EQ(dark.colour[1], 1500);
            EXPECT_EQ(dark.colour[2], -1);
            EXPECT_EQ(dark.colour[6], 0);
        }
        world w;
        w.scene->dancer_lights_on = 1;
        w.scene->dancer_lights[0] = w.scene->dancer_lights[1] = light;
        w.scene->dancer_dim[0] = r.dim;
        std::vector<tt::dumped_poly> dimmed = polys_in(w, "dancer1");
        w.scene->dancer_dim[0] = 0;
        w.scene->dancer_lights[0] = dark;
        std::vector<tt::dumped_poly> reference = polys_in(w, "dancer1");
        ASSERT_EQ(dimmed.size(), reference.size());
        ASSERT_FALSE(dimmed.empty());
        w.scene->dancer_lights[0] = light;
        std::vector<tt::dumped_poly> plain = polys_in(w, "dancer1");
        ASSERT_EQ(plain.size(), dimmed.size());
        bool darker = false;
        for (size_t i = 0; i < dimmed.size(); i++)
            for (int c = 0; c < dimmed[i].n; c++) {
                EXPECT_EQ(dimmed[i].rgb[c], reference[i].rgb[c]);
                darker = darker || dimmed[i].rgb[c] != plain[i].rgb[c];
            }
        // The lights reach the colours, so the dimming shows.
        EXPECT_TRUE(darker);
        // The companion is lit by its dancer's undimmed set: the same as with no dimming.
        std::vector<tt::dumped_poly> companion = polys_in(w, "companion1");
        w.scene->dancer_dim[0] = r.dim;
        std::vector<tt::dumped_poly> companion_dimmed = polys_in(w, "companion1");
        ASSERT_EQ(companion.size(), companion_dimmed.size());
        for (size_t i = 0; i < companion.size(); i++) EXPECT_EQ(companion[i].rgb[0], companion_dimmed[i].rgb[0]);
    }
}

TEST(SceneRender, FloorTileDepthRange) {
    // One column of tiles 100 apart in z under a view that only moves z, so each tile's reference
    // depth is its z plus the view's.
    world w;
    w.set_floor(1, 4, 100);
    w.floor.x0 = 0, w.floor.z0 = 0;
    struct row {
        float view_z;
        int32_t tile, sort;
        int ok;
        int32_t depth;
    };
    const row rows[] = {
        {383.0f, 0, 0, 0, 0},
        {384.0f, 0, 0, 1, 96 * 1364 / 4096},
        {16767.0f, 0, 0, 1, 4191 * 1364 / 4096},
        {16768.0f, 0, 0, 0, 0},
        {-5000.0f, 0, 0, 0, 0},
        {4000.0f, 0, 100, 1, (1000 + 100) * 1364 / 4096},
        {4000.0f, 0, -1, 1, 65520},
        // Rows 1 and 2 share the reference point of row 2; row 3 that of row 4.
        {4000.0f, 1, 0, 1, (4200 / 4) * 1364 / 4096},
        {4000.0f, 2, 0, 1, (4200 / 4) * 1364 / 4096},
        {4000.0f, 3, 0, 1, (4400 / 4) * 1364 / 4096},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.view_z << " tile " << r.tile << " sort " << r.sort);
        w.stage->floor_sort = r.sort;
        int32_t depth = -7;
        EXPECT_EQ(tarn_scene_floor_tile_depth(w.stage.get(), mat_translate(0, 0, r.view_z), r.tile, &depth), r.ok);
        if (r.ok) {
            EXPECT_EQ(depth, r.depth);
        }
    }
}

TEST(SceneRender, FloorDepthsInBothLooks) {
    for (bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        world w;
        if (enhanced) {
            tarn_projection_destroy(&w.scene->projection);
            w.scene->projection = tarn_projection_enhanced();
        }
        // Without a sort value every floor polygon lies behind everything.
        w.stage->floor_sort = -1;
        std::vector<tt::dumped_poly> behind = polys_in(w, "floor");
        ASSERT_GT(behind.size(), 100u);
        for (const tt::dumped_poly &p : behind) EXPECT_EQ(p.depth0, 65520);
        // With one, the console look gives each tile its tile depth; the enhanced look its own.
        w.stage->floor_sort = 50;
        std::vector<tt::dumped_poly> sorted = polys_in(w, "floor");
        ASSERT_EQ(sorted.size(), behind.size());
        for (const tt::dumped_poly &p : sorted) EXPECT_LT(p.depth0, 65520);
        if (!enhanced) {
            // An odd row shares the depth of the even row after it (13 and 14); row 12 has its own.
            const int32_t cols = w.floor.cols, at = 16 + 12 * cols;
            const tarn_mat4 view = w.scene->view.matrix;
            int32_t d0 = 0, d1 = 0, d2 = 0;
            ASSERT_TRUE(tarn_scene_floor_tile_depth(w.stage.get(), view, at, &d0));
            ASSERT_TRUE(tarn_scene_floor_tile_depth(w.stage.get(), view, at + cols, &d1));
            ASSERT_TRUE(tarn_scene_floor_tile_depth(w.stage.get(), view, at + 2 * cols, &d2));
            EXPECT_EQ(d1, d2);
            EXPECT_NE(d0, d1);
            std::vector<int32_t> seen;
            for (const tt::dumped_poly &p : sorted) seen.push_back(p.depth0);
            EXPECT_NE(std::find(seen.begin(), seen.end(), d1), seen.end());
        }
    }
}

int project_calls;
tarn_proj_project_fn real_project;

void counting_project(const tarn_projection *p, const tarn_mat4 *m, tarn_projected *out, void *user, float x, float y,
                      float z) {
    project_calls++;
    real_project(p, m, out, user, x, y, z);
}

TEST(SceneRender, FloorCornersAreProjectedOncePerFrame) {
    // At most 1024 tiles fit a floor, so every floor with a step fits the 4096-point cache; a step
    // of 0 projects every tile's corners anew.
    struct row {
        int cols, rows, step;
        int calls;
    };
    const row rows[] = {{32, 32, 40, 33 * 33}, {255, 4, 8, 256 * 5}, {32, 32, 0, 4 * 1024}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.cols << " x " << r.rows << " step " << r.step);
        world w;
        w.set_floor(r.cols, r.rows, r.step);
        w.scene->actors_off = 1;
        w.scene->stage_off = 0;
        w.stage->mesh.node_count = 0;  // the stage mesh projects nothing then
        real_project = w.scene->projection.project;
        w.scene->projection.project = counting_project;
        project_calls = 0;
        groups g = groups_of(w.dump());
        EXPECT_EQ(project_calls, r.calls);
        EXPECT_GT(g.of("floor"), 0);
        w.stage->mesh.node_count = 4;
    }
}

// The float floor tile by tile as the rules say: each tile's corners taken to view space, cut at
// the near plane, fanned and projected, with the tiles wholly left or right of the view and those
// out of the depth range left out. Counts the tiles that reach past the near plane.
int plain_float_floor(const world &w, tarn_gfx *gfx, const tarn_mat4 &view) {
    const tarn_projection &pr = w.scene->projection;
    const tarn_floor_tiles *f = w.stage->floor;
    const bool behind = w.stage->floor_sort == -1;
    static constexpr int ring[4] = {1, 3, 2, 0};
    int cut = 0;
    tarn_gfx_set_scene(gfx, 1);
    tarn_gfx_set_group(gfx, 1);
    for (int t = 0; t < f->cols * f->rows; t++) {
        tarn_floor_quad q;
        if (!tarn_floor_quad_at(f, t, nullptr, 0, 0, &q)) continue;
        int left = 0, right = 0;
        for (int k = 0; k < 4; k++) {
            tarn_projected at{};
            pr.project(&pr, &view, &at, pr.user, float(q.x[k]), 0.0f, float(q.z[k]));
            left += at.sx < 0.0f;
            right += at.sx >= float(tarn_gfx_width(gfx));
        }
        int32_t depth = 0;
        if (left == 4 || right == 4 || !tarn_scene_floor_tile_depth(w.stage.get(), view, t, &depth)) continue;
        tarn_poly p{};
        p.n = 4;
        p.double_sided = 1;
        p.tex = w.stage->textures[w.stage->floor_image_index];
        p.palette = uint32_t(q.value);
        if (!behind) p.has_depth = 1, p.explicit_depth = float(depth);
        tarn_view_vertex vx[4];
        bool crosses = false;
        for (int i = 0; i < 4; i++) {
            const int c = ring[i];
            tarn_vec3 v = mat_transform_point(view, float(q.x[c]), 0.0f, float(q.z[c]));
            crosses = crosses || v.z < pr.near;
            vx[i] = {v.x, v.y, v.z, float(q.u[c]), float(q.v[c]), 100.0f, 110.0f, 120.0f};
        }
        cut += crosses;
        tarn_poly out[TARN_VIEW_POLYS];
        int n = tarn_scene_view_polys(&pr, &p, vx, 4, w.scene->view_depth, 0, behind ? depth : -1, out);
        for (int k = 0; k < n; k++) tarn_gfx_submit(gfx, &out[k]);
    }
    return cut;
}

TEST(SceneRender, FloatFloorMatchesThePlainTileBuild) {
    struct look {
        const char *name;
        int tiles, step;
        float back, down;
        int32_t tilt, yaw, sort, view_depth;
    };
    // The close looks across large tiles put the near plane through tiles whose depth point is
    // still in range.
    const look looks[] = {
        {"from above", 32, 40, 900, 40, -300, 0, -1, 0},
        {"from above, sorted", 32, 40, 900, 40, -300, 0, 50, 1},
        {"close across large tiles", 24, 300, 300, 60, -50, 700, -1, 1},
        {"close across large tiles, sorted", 24, 300, 1000, 60, -150, 1024, 50, 0},
    };
    for (const look &l : looks) {
        SCOPED_TRACE(l.name);
        world w;
        tarn_projection_destroy(&w.scene->projection);
        w.scene->projection = tarn_projection_enhanced();
        w.scene->original = 0;
        w.scene->actors_off = 1;
        w.scene->pano = nullptr;
        w.scene->stage_draw_fn = nullptr;
        w.scene->view_depth = l.view_depth;
        w.stage->floor_sort = l.sort;
        w.set_floor(l.tiles, l.tiles, l.step);
        w.stage->mesh.node_count = 0;  // the floor alone
        tarn_gfx *a = tarn_gfx_create(1280, 720), *b = tarn_gfx_create(1280, 720);
        tarn_gfx_set_view(a, 512, 240);
        tarn_gfx_set_view(b, 512, 240);
        // Twice, the camera moved a little: the second frame finds the first one's corners cached.
        for (int frame = 0; frame < 2; frame++) {
            SCOPED_TRACE(frame);
            const float moved = 7.0f * float(frame);
            w.scene->view.matrix =
                mat_mul(mat_translate(moved, l.down, l.back + moved), mat_rotate_ps1(l.tilt, l.yaw, 0));
            const tarn_mat4 view = tarn_camera_view(&w.scene->view);
            tarn_gfx_begin(a, 0);
            tarn_scene_render(w.scene.get(), a);
            tarn_gfx_begin(b, 0);
            const int cut = plain_float_floor(w, b, view);
            if (l.step > 100) {
                EXPECT_GT(cut, 0);
            }
            ASSERT_GT(b->poly_count, 100u);
            ASSERT_EQ(a->poly_count, b->poly_count);
            for (uint32_t k = 0; k < a->poly_count; k++) {
                ASSERT_EQ(memcmp(&a->polys[k].poly, &b->polys[k].poly, sizeof(tarn_poly)), 0) << "polygon " << k;
                ASSERT_EQ(a->keys[k], b->keys[k]) << "polygon " << k;
            }
            tarn_gfx_end(a);
            tarn_gfx_end(b);
        }
        tarn_gfx_destroy(a);
        tarn_gfx_destroy(b);
        w.stage->mesh.node_count = 4;
    }
}

TEST(SceneRender, PerTileRowsStopAtTheirBuffer) {
    world w;
    std::vector<uint8_t> rows(256);
    for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(200 + i % 50);
    w.stage->floor_rows = rows.data();
    w.stage->floor_rows_size = uint32_t(rows.size());
    w.stage->floor_row_offset = 20;
    w.scene->actors_off = 1;
    std::vector<tt::dumped_poly> polys = polys_in(w, "floor");
    ASSERT_FALSE(polys.empty());
    // Tiles of the list take its rows; tiles past it their own value plus the offset.
    int listed = 0, own = 0;
    for (const tt::dumped_poly &p : polys) {
        if (p.palette >= 200) listed++;
        else if (p.palette >= 20 && p.palette < 27) own++;
        else ADD_FAILURE() << "palette " << p.palette;
    }
    EXPECT_GT(listed, 0);
    EXPECT_GT(own, 0);
}

}  // namespace
