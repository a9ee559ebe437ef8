// Panorama drawing from the polygon dump: which half keys are fetched and in what order, the two
// emission orders, the backdrop quad first, layer depths, the texture table's bounds and the NTSC
// shift and stretch. Quads carry their key and index in their texels so the dump names them.
#include "scene/pano_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "game/edition.h"
#include "support/poly_dump.h"
#include "util/gte_math.h"

namespace {

struct feed {
    std::vector<std::pair<int, int>> calls;  // (layer, key)
    int count = 3;                           // quads per key
    int32_t tex = -1;
    bool backdrop = false;                   // quad 0 untextured, the rest textured
};

// Quad q of key k: u[0] = 10 k + q, v[0] = layer; corners a 64 x 32 cell box.
int content(void *user, int32_t layer, int32_t key, tarn_pano_quad *out, int32_t max) {
    feed *f = static_cast<feed *>(user);
    f->calls.push_back({layer, key});
    int n = f->count < max ? f->count : max;
    for (int q = 0; q < n; q++) {
        tarn_pano_quad &p = out[q];
        p = tarn_pano_quad{};
        const int16_t bx[4] = {0, 64, 0, 64}, by[4] = {0, 0, 32, 32};
        for (int c = 0; c < 4; c++) {
            p.bx[c] = bx[c], p.by[c] = by[c];
            p.rgb[c][0] = 200, p.rgb[c][1] = 100, p.rgb[c][2] = 50;
        }
        p.u[0] = uint8_t(10 * key + q);
        p.v[0] = uint8_t(layer);
        p.tex = f->backdrop ? (q == 0 ? -1 : 0) : f->tex;
        p.row = 3;
    }
    return n;
}

// The view whose console form is the rotation R (4.12) and translation T for the running edition.
tarn_mat4 console_view(const int16_t R[3][3], const int32_t T[3]) {
    const float xs = tarn_orig_x_stretch(), yz = tarn_orig_y_zoom();
    tarn_mat4 v = mat_identity();
    for (int k = 0; k < 3; k++) {
        v.m[k] = float(R[0][k]) / 4096.0f * xs;
        v.m[4 + k] = float(R[1][k]) / 4096.0f * yz;
        v.m[8 + k] = float(R[2][k]) / 4096.0f;
    }
    v.m[3] = float(T[0]) * xs, v.m[7] = float(T[1]) * yz, v.m[11] = float(T[2]);
    return v;
}

// The band's yaw for the view's last row, as the band builder takes it.
int32_t band_yaw(const int16_t R[3][3]) { return -((tarn_ratan2(R[2][2], R[2][0]) + 0x600) & 0xFFF); }

struct fixture {
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    tarn_pano_def def{};
    feed f;
    int16_t R[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    int32_t T[3] = {0, 0, 600};
    fixture() {
        tarn_scene_init(scene.get());
        def.layers = 1;
        def.dist[0] = 4, def.dist[1] = 3;
        def.form[0] = def.form[1] = {0, 2, 511};
        scene->pano = &def;
        scene->pano_content_fn = content;
        scene->hook_user = &f;
        for (int i = 0; i < 8; i++) scene->pano_tex[i] = 40 + i;
        tarn_scene_pano_halves_flip = 0;
        tarn_scene_pano_interleave = 1;
    }
    ~fixture() {
        tarn_scene_pano_halves_flip = 0;
        tarn_scene_pano_interleave = 1;
        tarn_scene_free(scene.get());
    }
    // Only halves a and a - 1 show under the yaw window.
    void two_halves(int a) {
        def.yaw_window_on = 1;
        def.yaw_window[0] = 1;
        def.yaw_window[1] = a - band_yaw(R);
        def.yaw_window[2] = 2;
    }
    std::vector<tt::dumped_poly> draw() {
        f.calls.clear();
        const tarn_mat4 v = console_view(R, T);
        return tt::poly_dump_polys([&](tarn_gfx *gfx) { tarn_scene_emit_panorama(scene.get(), gfx, v); });
    }
};

std::vector<int> names(const std::vector<tt::dumped_poly> &polys) {
    std::vector<int> out;
    for (const tt::dumped_poly &p : polys) out.push_back(int(p.u[0]));
    return out;
}

TEST(PanoDraw, FetchesEachHalfKeyOncePerLayer) {
    struct row {
        bool by_index, flip;
        std::vector<std::pair<int, int>> calls;
    };
    const row rows[] = {
        {false, false, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}},
        {true, false, {{0, 1}, {0, 0}, {0, 3}, {0, 2}, {1, 1}, {1, 0}, {1, 3}, {1, 2}}},
        {false, true, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {true, true, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "by_index " << r.by_index << " flip " << r.flip);
        fixture x;
        x.def.layers = 2;
        x.def.by_index = r.by_index;
        tarn_scene_pano_halves_flip = r.flip;
        std::vector<tt::dumped_poly> polys = x.draw();
        EXPECT_EQ(x.f.calls, r.calls);
        // Six halves of three quads on each of two layers.
        EXPECT_EQ(polys.size(), 36u);
    }
}

TEST(PanoDraw, InterleavesAcrossHalvesOrWalksHalfByHalf) {
    // Halves 3 (key 1) and 2 (key 0) show; each key's three quads come from the last.
    struct row {
        uint8_t interleave;
        bool backdrop;
        int count;
        std::vector<int> order;
    };
    const row rows[] = {
        {1, false, 3, {12, 2, 11, 1, 10, 0}},
        {0, false, 3, {12, 11, 10, 2, 1, 0}},
        // An untextured first quad is the backdrop: it comes first, then the rest from the last.
        {1, true, 4, {10, 0, 13, 3, 12, 2, 11, 1}},
        {0, true, 4, {10, 13, 12, 11, 0, 3, 2, 1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "interleave " << int(r.interleave) << " backdrop " << r.backdrop);
        fixture x;
        x.two_halves(3);
        x.f.count = r.count;
        x.f.tex = 0;
        x.f.backdrop = r.backdrop;
        tarn_scene_pano_interleave = r.interleave;
        std::vector<tt::dumped_poly> polys = x.draw();
        EXPECT_EQ(names(polys), r.order);
        EXPECT_EQ(x.f.calls, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
    }
}

TEST(PanoDraw, LayerZeroLiesFurthestBackAndLayersStopAtTwo) {
    fixture x;
    x.two_halves(3);
    x.f.count = 1;
    x.def.layers = 3;  // no distance or form for a third layer: two are drawn
    std::vector<tt::dumped_poly> polys = x.draw();
    ASSERT_EQ(polys.size(), 4u);
    for (size_t i = 0; i < polys.size(); i++) {
        const int layer = i < 2 ? 0 : 1;
        EXPECT_EQ(int(polys[i].v[0]), layer);
        EXPECT_EQ(polys[i].depth0, 65534 - layer);
    }
    EXPECT_EQ(x.f.calls.size(), 4u);
}

TEST(PanoDraw, TexturedQuadsUseTheTableAndSkipWhatItDoesNotName) {
    struct row {
        int32_t tex;
        int drawn_tex;  // 0: nothing drawn
    };
    const row rows[] = {{0, 40}, {7, 47}, {8, 0}, {1000, 0}, {-2, 0}, {5, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.tex);
        fixture x;
        x.two_halves(3);
        x.f.count = 1;
        x.f.tex = r.tex;
        x.scene->pano_tex[5] = 0;  // an entry without a texture
        std::vector<tt::dumped_poly> polys = x.draw();
        if (!r.drawn_tex) {
            EXPECT_TRUE(polys.empty());
            continue;
        }
        ASSERT_EQ(polys.size(), 2u);
        EXPECT_EQ(polys[0].tex, r.drawn_tex);
        EXPECT_EQ(polys[0].palette, 3);
        for (int c = 0; c < 4; c++) EXPECT_EQ(polys[0].rgb[c], 0x808080u);
    }
    // Untextured quads keep their corner colours and carry no texture.
    fixture x;
    x.two_halves(3);
    x.f.count = 1;
    std::vector<tt::dumped_poly> polys = x.draw();
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0].tex, 0);
    EXPECT_EQ(polys[0].rgb[0], 0xc86432u);
}

TEST(PanoDraw, CornersFollowTheBandCellsAndFractions) {
    // The band is laid out here with the band builder itself; each corner must sit on its cell
    // point of the half's segment, moved by its fractions and dy. Corner ring 0, 1, 3, 2.
    fixture x;
    x.two_halves(3);
    x.f.count = 1;
    static float frac;
    frac = 0.25f;
    x.scene->pano_content_fn = [](void *, int32_t, int32_t, tarn_pano_quad *out, int32_t) -> int32_t {
        tarn_pano_quad &p = out[0];
        p = tarn_pano_quad{};
        const int16_t bx[4] = {0, 64, 0, 64}, by[4] = {0, 0, 32, 32};
        for (int c = 0; c < 4; c++) p.bx[c] = bx[c], p.by[c] = by[c];
        p.tex = -1;
        p.x_frac = frac;
        p.fy[2] = 0.5f;
        p.dy = 7;
        return 1;
    };
    std::vector<tt::dumped_poly> polys = x.draw();
    ASSERT_EQ(polys.size(), 2u);
    tarn_projection overlay = tarn_projection_overlay();
    tarn_pano_band band;
    tarn_pano_band_build(x.R, x.T, 4, uint64_t(2) << 32, 511,
                         [](const int32_t pt[3], float *sx, float *sy, void *u) {
                             const tarn_projection *p = static_cast<const tarn_projection *>(u);
                             tarn_projected o{};
                             tarn_mat4 id = mat_identity();
                             p->project(p, &id, &o, p->user, float(pt[0]), float(pt[1]), float(pt[2]));
                             *sx = o.sx, *sy = o.sy;
                         },
                         &overlay, &band);
    const int ring[4] = {0, 1, 3, 2};
    const int16_t bx[4] = {0, 64, 0, 64}, by[4] = {0, 0, 32, 32};
    for (int i = 0; i < 4; i++) {
        const int c = ring[i];
        float x0, y0, x1, y1, x2, y2;
        tarn_pano_point(&band.seg[3], bx[c], by[c], &x0, &y0);
        tarn_pano_point(&band.seg[3], bx[c] + 1, by[c], &x1, &y1);
        tarn_pano_point(&band.seg[3], bx[c], by[c] + 1, &x2, &y2);
        float ex = x0 + (x1 - x0) * frac, ey = y0 + (y1 - y0) * frac;
        if (c == 2) ex += (x2 - x0) * 0.5f, ey += (y2 - y0) * 0.5f;
        EXPECT_NEAR(polys[0].x[i], ex, 0.01f) << i;
        EXPECT_NEAR(polys[0].y[i], ey + 7, 0.01f) << i;
    }
    // The two halves lie one segment step apart.
    EXPECT_NEAR(polys[0].x[0] - polys[1].x[0], band.seg[3].x - band.seg[2].x, 0.01f);
}

TEST(PanoDraw, NtscShiftsBandPointsUpAndStretchesAfterTheShift) {
    std::vector<tt::dumped_poly> pal, ntsc;
    for (tarn_region region : {TARN_REGION_PAL, TARN_REGION_NTSC}) {
        tarn_region_set(region);
        fixture x;
        x.two_halves(3);
        x.f.count = 1;
        x.scene->pano_content_fn = [](void *, int32_t, int32_t, tarn_pano_quad *out, int32_t) -> int32_t {
            out[0] = tarn_pano_quad{};
            const int16_t bx[4] = {0, 64, 0, 64}, by[4] = {0, 0, 32, 32};
            for (int c = 0; c < 4; c++) out[0].bx[c] = bx[c], out[0].by[c] = by[c];
            out[0].tex = -1;
            out[0].dy = 10;
            return 1;
        };
        (region == TARN_REGION_PAL ? pal : ntsc) = x.draw();
    }
    tarn_region_set(TARN_REGION_PAL);
    ASSERT_EQ(pal.size(), 2u);
    ASSERT_EQ(ntsc.size(), 2u);
    for (size_t q = 0; q < 2; q++)
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(ntsc[q].x[i], pal[q].x[i], 0.01f);
            EXPECT_NEAR(ntsc[q].y[i], (pal[q].y[i] - 8.0f) * 16.0f / 15.0f, 0.01f) << q << " " << i;
        }
}

TEST(PanoDraw, NothingWithoutDefinitionOrCallback) {
    fixture x;
    x.scene->pano_content_fn = nullptr;
    EXPECT_TRUE(x.draw().empty());
    fixture y;
    y.scene->pano = nullptr;
    EXPECT_TRUE(y.draw().empty());
    fixture z;
    z.def.layers = 0;
    EXPECT_TRUE(z.draw().empty());
    EXPECT_TRUE(z.f.calls.empty());
}

}  // namespace
