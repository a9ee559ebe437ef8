// The software rasteriser: bands and threads, exact coverage, the console's colour rules, the
// depth modes and the once mask, observed through the frame's pixels.
#include "gfx/front.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct front {
    tarn_gfx *g;
    front(int32_t w, int32_t h) : g(tarn_gfx_create(w, h)) {}
    ~front() { tarn_gfx_destroy(g); }
    uint32_t at(int32_t x, int32_t y) { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
};

// A texture of one row whose column i has palette colour i + 1 (c5 levels), row 0.
int32_t column_texture(tarn_gfx *g, uint32_t w) {
    std::vector<uint8_t> idx(w);
    std::vector<uint16_t> pal(256, 0);
    for (uint32_t i = 0; i < w; i++) {
        idx[i] = (uint8_t)(i + 1);
        pal[i + 1] = (uint16_t)((i % 31) + 1);
    }
    return tw::gfx_indexed_texture(g, w, 1, idx.data(), pal.data(), 1);
}

TEST(Raster, BandsAndThreads) {
    struct {
        int threads;
        int32_t h, rows, jobs;
    } cases[] = {
        {1, 240, 240, 1}, {8, 240, 8, 30}, {8, 720, 12, 60}, {8, 1080, 20, 54}, {16, 7, 7, 1}, {4, 20, 12, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.h << " rows");
        int32_t rows, jobs;
        raster_bands(c.threads, c.h, &rows, &jobs);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(jobs, c.jobs);
    }
    struct {
        const char *env;
        int32_t w, h;
        int want;  // -1: the automatic count
    } envs[] = {{"0", 512, 240, -1}, {"", 512, 240, -1}, {"abc", 512, 240, -1}, {"32", 512, 240, 16}, {"3", 512, 240, 3}};
    for (const auto &e : envs) {
        SCOPED_TRACE(e.env);
        setenv("TARN_RASTER_THREADS", e.env, 1);
        EXPECT_EQ(raster_thread_count(nullptr, e.w, e.h), e.want < 0 ? 1 : e.want);
    }
    unsetenv("TARN_RASTER_THREADS");
    int procs = tarn_pool_processors();
    EXPECT_EQ(raster_thread_count(nullptr, 1920, 1080), procs < 16 ? procs : 16);
}

TEST(Raster, CoversEachPixelOnce) {
    front f(32, 32);
    tarn_gfx_begin(f.g, 0);
    tarn_poly q = tw::gfx_quad(0, 0, 16, 16, 0x010101, 0);
    q.blend = 1;  // a pixel drawn twice would read 2
    tarn_gfx_submit(f.g, &q);
    tarn_gfx_end(f.g);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) ASSERT_EQ(f.at(x, y), (x < 16 && y < 16) ? 0x010101u : 0u) << x << "," << y;
}

TEST(Raster, TopLeftRuleOnTheSixteenthGrid) {
    front f(32, 4);
    tarn_gfx_begin(f.g, 0);
    // x = 10.47 lies on grid point 168, the centre of column 10: drawn as a left edge, not as a right one.
    tarn_poly left = tw::gfx_quad(10.47f, 0, 9.53f, 2, 0xff0000, 0);
    tarn_poly right = tw::gfx_quad(0, 2, 10.47f, 2, 0x00ff00, 0);
    tarn_gfx_submit(f.g, &left);
    tarn_gfx_submit(f.g, &right);
    // All corners on one grid row: nothing.
    tarn_poly flat = tw::gfx_tri(0, 1.01f, 20, 1.02f, 30, 1.0f, 0xffffff, 0xffffff, 0xffffff, 0);
    tarn_gfx_submit_front(f.g, &flat);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(9, 0), 0u);
    EXPECT_EQ(f.at(10, 0), 0xff0000u);
    EXPECT_EQ(f.at(9, 2), 0x00ff00u);
    EXPECT_EQ(f.at(10, 2), 0u);
    EXPECT_EQ(f.at(25, 1), 0u);

    // The same for rows: y = 1.47 lies on grid point 24, the centre of row 1, which a top edge
    // there draws and a bottom edge there does not.
    front rows(4, 4);
    tarn_gfx_begin(rows.g, 0);
    tarn_poly below = tw::gfx_quad(0, 1.47f, 2, 2, 0xff0000, 0);  // rows 1 and 2 (its bottom on row 3's centre)
    tarn_poly above = tw::gfx_quad(2, 0, 2, 1.47f, 0x00ff00, 0);  // row 0 only
    tarn_gfx_submit(rows.g, &below);
    tarn_gfx_submit(rows.g, &above);
    tarn_gfx_end(rows.g);
    const uint32_t want[4][2] = {{0, 0x00ff00u}, {0xff0000u, 0}, {0xff0000u, 0}, {0, 0}};
    for (int y = 0; y < 4; y++) {
        EXPECT_EQ(rows.at(0, y), want[y][0]) << y;
        EXPECT_EQ(rows.at(2, y), want[y][1]) << y;
    }
}

TEST(Raster, ConsoleColourQuantisesAndDithersShadedOnly) {
    front f(8, 8);
    tarn_gfx_set_ps1_colour(f.g, 1);
    tarn_gfx_begin(f.g, 0);
    tarn_poly plain = tw::gfx_quad(0, 0, 8, 4, 0x666666, 0);  // 102: level 12, widened to 99
    tarn_poly shaded = tw::gfx_quad(0, 4, 8, 4, 0x666666, 0);
    shaded.r[3] = 0x67;  // one corner differs: dithered
    tarn_gfx_submit(f.g, &plain);
    tarn_gfx_submit(f.g, &shaded);
    tarn_gfx_end(f.g);
    for (int x = 0; x < 4; x++) EXPECT_EQ(f.at(x, 0), 0x636363u);
    // Row 4 (y & 3 = 0) of the dither: offsets -4, 0, -3, 1 on the green and blue channels at 102.
    const uint32_t row0[4] = {99, 99, 99, 99}, row1[4] = {107, 99, 107, 99};
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(f.at(x, 4) & 0xff, row0[x]) << x;
        EXPECT_EQ(f.at(x, 5) & 0xff, row1[x]) << x;
    }
}

TEST(Raster, TexturedDitherMatchesTheWorkedExample) {
    front f(4, 2);
    tarn_gfx_set_ps1_colour(f.g, 1);
    uint8_t idx[1] = {1};
    uint16_t pal[256] = {0, 16 | 16 << 5 | 16 << 10};  // 132 in each channel
    int32_t t = tw::gfx_indexed_texture(f.g, 1, 1, idx, pal, 1);
    tarn_gfx_begin(f.g, 0);
    tarn_poly p = tw::gfx_sprite(t, 0, 0, 4, 2, 0, 0, 0);
    for (int i = 0; i < 4; i++) p.r[i] = p.g[i] = p.b[i] = 99;  // (132 x 99) >> 7 = 102
    tarn_gfx_submit(f.g, &p);
    tarn_gfx_end(f.g);
    const uint32_t row0[4] = {99, 99, 99, 99}, row1[4] = {107, 99, 107, 99};
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(f.at(x, 0), row0[x] * 0x010101u) << x;
        EXPECT_EQ(f.at(x, 1), row1[x] * 0x010101u) << x;
    }
}

TEST(Raster, TexelColoursAndBlendModes) {
    // Texels: 0 transparent, 1 black with bit 15, 2 opaque white-ish, 3 semi-transparent grey.
    uint8_t idx[4] = {0, 1, 2, 3};
    uint16_t pal[256] = {0x0000, 0x8000, 0x7fff, 0x8000 | 16 | 16 << 5 | 16 << 10};
    struct {
        int32_t blend;
        uint32_t want[4];
    } cases[] = {
        {0, {0x404040, 0x000000, 0xffffff, 0x848484}},
        {1, {0x404040, 0x404040, 0xffffff, 0xc4c4c4}},
        {2, {0x404040, 0x404040, 0xffffff, 0x000000}},
        {3, {0x404040, 0x404040, 0xffffff, 0x616161}},
        {5, {0x404040, 0x202020, 0xffffff, 0x626262}},
        {4, {0x404040, 0x000000, 0xffffff, 0x848484}},  // any other value draws the texel unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.blend);
        front f(4, 1);
        int32_t t = tw::gfx_indexed_texture(f.g, 4, 1, idx, pal, 1);
        tarn_gfx_begin(f.g, 0x404040);
        tarn_poly p = tw::gfx_sprite(t, 0, 0, 4, 1, 0, 0, 0);
        p.blend = c.blend;
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_end(f.g);
        for (int x = 0; x < 4; x++) EXPECT_EQ(f.at(x, 0), c.want[x]) << x;
    }
}

TEST(Raster, ShadeModulatesTexels) {
    front f(2, 1);
    uint8_t idx[1] = {1};
    uint16_t pal[256] = {0, 31 | 10 << 5 | 1 << 10};
    int32_t t = tw::gfx_indexed_texture(f.g, 1, 1, idx, pal, 1);
    tarn_gfx_begin(f.g, 0);
    tarn_poly neutral = tw::gfx_sprite(t, 0, 0, 1, 1, 0, 0, 0);
    tarn_poly bright = tw::gfx_sprite(t, 1, 0, 1, 1, 0, 0, 0);
    for (int i = 0; i < 4; i++) bright.r[i] = bright.g[i] = bright.b[i] = 255;
    tarn_gfx_submit(f.g, &neutral);
    tarn_gfx_submit(f.g, &bright);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(0, 0), 0xff5208u);  // the widened texel: 255, 82, 8
    EXPECT_EQ(f.at(1, 0), 0xffa30fu);  // 508 clamps to 255; 82 x 255 >> 7 = 163
}

TEST(Raster, TexelCoordinatesWrap) {
    struct {
        float u;
        uint32_t column;
    } cases[] = {{-0.5f, 63}, {64.25f, 0}, {130.0f, 2}, {-1e20f, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.u);
        front f(2, 2);
        tarn_gfx_set_ps1_colour(f.g, 0);
        int32_t t = column_texture(f.g, 64);
        tarn_gfx_begin(f.g, 0);
        tarn_poly p = tw::gfx_sprite(t, 0, 0, 2, 2, 0, 0, 0);
        for (int i = 0; i < 4; i++) {
            p.u[i] = c.u;
            p.v[i] = 0.5f;
        }
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_end(f.g);
        uint32_t c5 = (c.column % 31) + 1;
        EXPECT_EQ(f.at(0, 0), ((c5 << 3) | (c5 >> 2)) << 16);
    }
}

TEST(Raster, DepthBufferModes) {
    // Depth mode 1: a semi-transparent polygon behind a nearer opaque one is hidden, and it stores no
    // depth, so a farther one drawn after it still shows.
    {
        front f(8, 1);
        tarn_gfx_set_depth_mode(f.g, TARN_DEPTH_BUFFER);
        tarn_gfx_begin(f.g, 0);
        tarn_poly wall = tw::gfx_quad(0, 0, 4, 1, 0x0000ff, 100);
        tarn_poly glass = tw::gfx_quad(0, 0, 8, 1, 0x400000, 200);
        glass.blend = 1;
        tarn_poly behind = tw::gfx_quad(4, 0, 4, 1, 0x004000, 300);
        behind.blend = 1;
        behind.has_depth = 1;
        behind.explicit_depth = 50;  // sorted nearest, so drawn after the glass
        tarn_gfx_submit(f.g, &glass);
        tarn_gfx_submit(f.g, &wall);
        tarn_gfx_submit(f.g, &behind);
        tarn_gfx_end(f.g);
        EXPECT_EQ(f.at(0, 0), 0x0000ffu);
        EXPECT_EQ(f.at(5, 0), 0x404000u);
    }
    // Depth mode 2: painter's order decides, and the own-depth polygons order among themselves.
    {
        front f(4, 1);
        tarn_gfx_set_depth_mode(f.g, TARN_DEPTH_REFINED);
        tarn_gfx_begin(f.g, 0);
        tarn_poly near_flag = tw::gfx_quad(0, 0, 4, 1, 0xff0000, 100);
        near_flag.own_depth = 1;
        tarn_poly later_plain = tw::gfx_quad(0, 0, 1, 1, 0x00ff00, 50);
        tarn_poly far_flag = tw::gfx_quad(0, 0, 4, 1, 0x0000ff, 20);  // nearer by key, drawn last
        far_flag.has_depth = 1;
        far_flag.explicit_depth = 10;
        for (int i = 0; i < 4; i++) far_flag.depth[i] = 400;  // but farther per pixel than near_flag
        far_flag.own_depth = 1;
        tarn_gfx_submit(f.g, &near_flag);
        tarn_gfx_submit(f.g, &later_plain);
        tarn_gfx_submit(f.g, &far_flag);
        tarn_gfx_end(f.g);
        EXPECT_EQ(f.at(0, 0), 0x0000ffu);  // over the plain polygon, which left the far value
        EXPECT_EQ(f.at(1, 0), 0xff0000u);  // hidden by the nearer flagged polygon
    }
}

TEST(Raster, OnceMaskDarkensOverlapsOnce) {
    front f(8, 1);
    for (int frame = 0; frame < 2; frame++) {
        tarn_gfx_begin(f.g, 0x808080);
        for (int k = 0; k < 2; k++) {
            tarn_poly p = tw::gfx_quad(2.0f * k, 0, 4, 1, 0x202020, 0);
            p.blend = 2;
            p.once = 1;
            tarn_gfx_submit(f.g, &p);
        }
        tarn_gfx_end(f.g);
        EXPECT_EQ(f.at(0, 0), 0x606060u);
        EXPECT_EQ(f.at(3, 0), 0x606060u);  // the overlap
        EXPECT_EQ(f.at(6, 0), 0x808080u) << frame;
    }
}

TEST(Raster, PaletteEditRemakesTheColourTable) {
    front f(1, 1);
    uint8_t idx[1] = {1};
    uint16_t pal[256] = {0, 31};
    int32_t t = tw::gfx_indexed_texture(f.g, 1, 1, idx, pal, 1);
    uint32_t seen[2];
    for (int k = 0; k < 2; k++) {
        tarn_gfx_begin(f.g, 0);
        tarn_poly p = tw::gfx_sprite(t, 0, 0, 1, 1, 0, 0, 0);
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_end(f.g);
        seen[k] = f.at(0, 0);
        const uint16_t blue[2] = {0, 31 << 10};
        tarn_gfx_texture_set_clut_row(f.g, t, 0, blue, 2);
    }
    EXPECT_EQ(seen[0], 0xff0000u);
    EXPECT_EQ(seen[1], 0x0000ffu);
}

TEST(Raster, PaletteRowPastTheCountIsNotDrawn) {
    front f(1, 1);
    uint8_t idx[1] = {1};
    uint16_t pal[256] = {0, 31};
    int32_t t = tw::gfx_indexed_texture(f.g, 1, 1, idx, pal, 1);
    tarn_gfx_begin(f.g, 0x123456);
    tarn_poly p = tw::gfx_sprite(t, 0, 0, 1, 1, 0, 0, 0);
    p.palette = 1;
    tarn_gfx_submit(f.g, &p);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(0, 0), 0x123456u);
}

TEST(Raster, SpriteNearATexelBoundaryDrawsTheSameTexels) {
    // u starts 0.0005 past a whole texel at the first pixel centre: the fast path gives way to the
    // span walker, and the texels are still read one a pixel from column 3.
    front f(8, 1);
    int32_t t = column_texture(f.g, 16);
    tarn_gfx_begin(f.g, 0);
    tarn_poly p = tw::gfx_sprite(t, 0, 0, 8, 1, 2.5005f, 0, 0);
    tarn_gfx_submit(f.g, &p);
    tarn_gfx_end(f.g);
    for (int x = 0; x < 8; x++) {
        uint32_t c5 = (uint32_t)(3 + x) % 31 + 1;
        EXPECT_EQ(f.at(x, 0) >> 16, (c5 << 3) | (c5 >> 2)) << x;
    }
}

// A second rasteriser written from the rules, one pixel at a time and without spans, lanes or
// set-up records: every pixel centre of a triangle's box is tested against the three edges,
// affine attributes are taken at each row's first covered pixel and stepped per pixel in double
// precision, perspective ones are made per pixel in single precision.
struct ref_texture {
    uint32_t w, h;
    std::vector<uint8_t> idx;
    std::vector<uint16_t> pal;  // palette rows of 256 console colours
};

struct ref_frame {
    int32_t w, h;
    bool console, dither;
    std::vector<uint32_t> px;
};

uint32_t ref_widen(uint32_t c5) { return (c5 << 3) | (c5 >> 2); }

uint32_t ref_shade(float a) {
    float t = a + 0.5f;
    if (!(t > 0.0f)) return 0;
    return t >= 255.0f ? 255 : (uint32_t)t;
}

uint32_t ref_wrap(float f, uint32_t n) {
    double m = std::fmod(std::floor((double)f), (double)n);
    return (uint32_t)(m < 0 ? m + n : m);
}

uint32_t ref_blend(int32_t mode, uint32_t b, uint32_t f) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int32_t bc = (int32_t)(b >> sh & 255), fc = (int32_t)(f >> sh & 255), c = fc;
        if (mode == 1) c = std::min(bc + fc, 255);
        if (mode == 2) c = std::max(bc - fc, 0);
        if (mode == 3) c = std::min(bc + (fc >> 2), 255);
        if (mode == 5) c = (bc + fc) >> 1;
        out |= (uint32_t)c << sh;
    }
    return out;
}

void ref_tri(ref_frame &f, const tarn_poly &p, int i, int j, const ref_texture *tex) {
    static const int dm[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    bool persp = true, shaded = p.tex != 0;
    for (int k = 0; k < p.n; k++) {
        persp = persp && p.w[k] > 0.0f;
        shaded = shaded || p.r[k] != p.r[0] || p.g[k] != p.g[0] || p.b[k] != p.b[0];
    }
    int c[3] = {0, i, j};
    int64_t X[3], Y[3];
    float at[6][3];  // u, v, r, g, b, 1/w
    for (int k = 0; k < 3; k++) {
        X[k] = (int64_t)std::floor(p.x[c[k]] * 16.0f + 0.5f);
        Y[k] = (int64_t)std::floor(p.y[c[k]] * 16.0f + 0.5f);
        const float v[6] = {p.u[c[k]], p.v[c[k]], (float)p.r[c[k]], (float)p.g[c[k]], (float)p.b[c[k]],
                            persp ? 1.0f / p.w[c[k]] : 1.0f};
        for (int a = 0; a < 6; a++) at[a][k] = v[a];
    }
    int64_t Q = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (Q == 0) return;
    if (Q < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        for (auto &a : at) std::swap(a[1], a[2]);
        Q = -Q;
    }
    auto edge = [&](int k, int64_t px, int64_t py) {
        int a = k, b = (k + 1) % 3;
        return (X[b] - X[a]) * (py - Y[a]) - (Y[b] - Y[a]) * (px - X[a]);
    };
    int64_t bias[3];
    for (int k = 0; k < 3; k++) {
        int a = k, b = (k + 1) % 3;
        bias[k] = (Y[b] < Y[a] || (Y[a] == Y[b] && X[a] < X[b])) ? 0 : 1;
    }
    double q = 1.0 / (double)Q;
    double grad[5];
    for (int a = 0; a < 5; a++)
        grad[a] = 16.0 * ((double)at[a][0] * (double)(Y[1] - Y[2]) + (double)at[a][1] * (double)(Y[2] - Y[0]) +
                          (double)at[a][2] * (double)(Y[0] - Y[1])) * q;
    int64_t x0 = *std::min_element(X, X + 3), x1 = *std::max_element(X, X + 3);
    int64_t y0 = *std::min_element(Y, Y + 3), y1 = *std::max_element(Y, Y + 3);
    auto cdiv = [](int64_t a) { return (int64_t)std::ceil((double)a / 16.0); };
    auto fdiv = [](int64_t a) { return (int64_t)std::floor((double)a / 16.0); };
    for (int64_t py = std::max<int64_t>(0, cdiv(y0 - 8)); py <= std::min<int64_t>(f.h - 1, fdiv(y1 - 8)); py++) {
        bool first = true;
        double acc[5] = {};
        for (int64_t px = std::max<int64_t>(0, cdiv(x0 - 8)); px <= std::min<int64_t>(f.w - 1, fdiv(x1 - 8)); px++) {
            int64_t e[3];
            for (int k = 0; k < 3; k++) e[k] = edge(k, 16 * px + 8, 16 * py + 8);
            if (e[0] < bias[0] || e[1] < bias[1] || e[2] < bias[2]) continue;
            float val[5];
            if (persp) {
                float la = (float)e[1] / (float)Q, lb = (float)e[2] / (float)Q, lc = (float)e[0] / (float)Q;
                float wa = la * at[5][0], wb = lb * at[5][1], wc = lc * at[5][2];
                float k = 1.0f / (wa + wb + wc);
                for (int a = 0; a < 5; a++) val[a] = (wa * at[a][0] + wb * at[a][1] + wc * at[a][2]) * k;
            } else {
                for (int a = 0; a < 5; a++) {
                    if (first)
                        acc[a] = ((double)e[1] * at[a][0] + (double)e[2] * at[a][1] + (double)e[0] * at[a][2]) * q;
                    else
                        acc[a] += grad[a];
                    val[a] = (float)acc[a];
                }
                first = false;
            }
            uint32_t s[3] = {ref_shade(val[2]), ref_shade(val[3]), ref_shade(val[4])}, ch[3] = {s[0], s[1], s[2]};
            bool stp = true;
            if (tex) {
                uint32_t tu = ref_wrap(val[0], tex->w), tv = ref_wrap(val[1], tex->h);
                uint32_t col = tex->pal[p.palette * 256 + tex->idx[tv * tex->w + tu]];
                if (col == 0) continue;
                stp = col >> 15;
                const uint32_t texel[3] = {ref_widen(col & 31), ref_widen(col >> 5 & 31), ref_widen(col >> 10 & 31)};
                for (int a = 0; a < 3; a++) ch[a] = texel[a] * s[a] >> 7;
            }
            uint32_t F = 0;
            for (int a = 0; a < 3; a++) {
                uint32_t v = std::min(ch[a], 255u);
                if (f.console) {
                    int t = (int)v + (f.dither && shaded ? dm[py & 3][px & 3] : 0);
                    t = std::clamp(t, 0, 255);
                    v = (uint32_t)((t & 0xF8) + (t >> 5));
                }
                F = F << 8 | v;
            }
            uint32_t &d = f.px[(size_t)py * f.w + px];
            d = (stp && p.blend != 0) ? ref_blend(p.blend, d, F) : F;
        }
    }
}

// Random polygons of the kinds the span groups and the eight-pixel spans draw (untextured and
// paletted, affine and perspective-correct, every blend mode, partly off the frame) and upright
// sprites match the second rasteriser pixel for pixel, on one thread and on several.
TEST(Raster, MatchesAPixelByPixelRasteriser) {
    const int32_t W = 203, H = 131;
    ref_texture tex{24, 20, std::vector<uint8_t>(24 * 20), std::vector<uint16_t>(2 * 256)};
    for (size_t k = 0; k < tex.idx.size(); k++) tex.idx[k] = (uint8_t)(k * 37 % 97);
    for (int k = 1; k < 2 * 256; k++) tex.pal[k] = (uint16_t)(k % 11 == 0 ? 0 : (k * 2731 % 0x7fff) | (k % 3 == 0 ? 0x8000 : 0));
    uint32_t seed = 99;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<tarn_poly> polys;
    for (int k = 0; k < 400; k++) {
        tarn_poly p;
        memset(&p, 0, sizeof p);
        p.n = rnd(3) == 0 ? 4 : 3;
        float cx = (float)rnd(W + 40) - 20.0f, cy = (float)rnd(H + 40) - 20.0f, size = 2.0f + (float)rnd(90);
        for (int i = 0; i < p.n; i++) {
            p.x[i] = cx + ((float)rnd(2001) / 1000.0f - 1.0f) * size;
            p.y[i] = cy + ((float)rnd(2001) / 1000.0f - 1.0f) * size;
            p.u[i] = (float)rnd(9000) / 50.0f - 60.0f;
            p.v[i] = (float)rnd(9000) / 50.0f - 60.0f;
            p.w[i] = rnd(2) ? 0.25f + (float)rnd(400) / 100.0f : 0.0f;
            p.r[i] = (uint8_t)rnd(256);
            p.g[i] = (uint8_t)rnd(256);
            p.b[i] = (uint8_t)rnd(256);
        }
        if (rnd(4) == 0)
            for (int i = 0; i < p.n; i++) p.w[i] = 0.0f;
        if (rnd(5) == 0)
            for (int i = 1; i < p.n; i++) p.r[i] = p.r[0], p.g[i] = p.g[0], p.b[i] = p.b[0];
        p.tex = rnd(2) ? 1 : 0;  // replaced by the uploaded id
        p.palette = rnd(2);
        p.blend = rnd(3) ? 0 : (int32_t)rnd(6);
        p.double_sided = 1;
        polys.push_back(p);
    }
    // Upright sprites, one texel a pixel with one shade: the sprite path's eight-pixel runs, every
    // blend mode, wrapping texel columns and rows.
    for (int k = 0; k < 60; k++) {
        float x = (float)rnd(W + 40) - 30.0f, y = (float)rnd(H + 40) - 30.0f;
        tarn_poly p = tw::gfx_sprite(1, x, y, (float)(4 + rnd(60)), (float)(2 + rnd(30)), (float)rnd(60) - 20.0f,
                                     (float)rnd(40) - 10.0f, 0);
        uint8_t r = (uint8_t)rnd(256), g = (uint8_t)rnd(256), b = (uint8_t)rnd(256);
        for (int i = 0; i < 4; i++) p.r[i] = r, p.g[i] = g, p.b[i] = b;
        p.palette = rnd(2);
        p.blend = (int32_t)rnd(6);
        p.double_sided = 1;
        polys.push_back(p);
    }
    struct {
        const char *threads;
        int console;
    } cases[] = {{"1", 1}, {"6", 1}, {"1", 0}, {"6", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, console colour " << c.console);
        setenv("TARN_RASTER_THREADS", c.threads, 1);
        front f(W, H);
        int32_t id = tw::gfx_indexed_texture(f.g, tex.w, tex.h, tex.idx.data(), tex.pal.data(), 2);
        tarn_gfx_set_ps1_colour(f.g, c.console);
        ref_frame r{W, H, c.console != 0, true, std::vector<uint32_t>((size_t)W * H, 0x102030)};
        tarn_gfx_begin(f.g, 0x102030);
        for (tarn_poly p : polys) {
            p.tex = p.tex ? id : 0;
            tarn_gfx_submit(f.g, &p);
            ref_tri(r, p, 1, 2, p.tex ? &tex : nullptr);
            if (p.n == 4) ref_tri(r, p, 2, 3, p.tex ? &tex : nullptr);
        }
        tarn_gfx_end(f.g);
        int wrong = 0;
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++)
                if (f.at(x, y) != r.px[(size_t)y * W + x] && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << f.at(x, y) << " against "
                                  << r.px[(size_t)y * W + x];
        EXPECT_EQ(wrong, 0);
    }
    unsetenv("TARN_RASTER_THREADS");
}

}  // namespace
