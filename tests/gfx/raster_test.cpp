// The software rasteriser: bands and threads, exact coverage, the console's colour rules, the
// depth modes and the once mask, observed through the frame's pixels.
#include "gfx/front.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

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

}  // namespace
