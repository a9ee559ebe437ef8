// ctest-labels: gpu window
// ctest-timeout: 300
// The OpenGL back end on llvmpipe in the platform's GL window, for each context kind (3.3 core,
// ES 3.0, the ES 2.0 path): the synthetic scene drawn through the front against the software
// rasteriser's picture, texture read-back, pixel read-back and creation's failures; the atlas
// grown by filling it through the front, idle textures evicted and fetched back, and the ES 2.0
// path as a driver that reports ES 2.0 gives it.
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "pack/png.h"
#include "platform/platform.h"
#include "support/gl_window.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using tt::gl_kinds;
using tt::gl_window;
using tt::logged_since;
using tt::make_gl;
using tt::share_within;
using tt::write_png;
using kind_case = tt::gl_kind;
const tt::gl_kind (&kinds)[3] = gl_kinds;


std::vector<uint32_t> software_scene(int32_t w, int32_t h, int32_t mode) {
    tarn_gfx *g = tarn_gfx_create(w, h);
    tw::gfx_scene_run(g, mode);
    const uint32_t *px = tarn_gfx_pixels(g);
    std::vector<uint32_t> out(px, px + (size_t)w * h);
    tarn_gfx_destroy(g);
    return out;
}

std::vector<uint32_t> gl_scene(tarn_gl *gl, int32_t w, int32_t h, int32_t mode) {
    tarn_gfx *g = tarn_gfx_create(w, h);
    tarn_gfx_attach_gl(g, gl);
    tw::gfx_scene_run(g, mode);
    const uint32_t *px = tarn_gfx_pixels(g);
    std::vector<uint32_t> out(px, px + (size_t)w * h);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    return out;
}

TEST(GlBackend, EachKindDrawsTheSceneLikeTheSoftwareRasteriser) {
    struct size_case {
        int32_t w, h;
    } sizes[] = {{512, 240}, {1280, 720}};
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        for (const size_case &sz : sizes) {
            for (int32_t mode = 0; mode <= 2; mode++) {
                SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h << " depth mode " << mode);
                std::string error;
                tarn_gl *gl = make_gl(sz.w, sz.h, &error);
                ASSERT_NE(gl, nullptr) << error;
                EXPECT_STREQ(tarn_gl_name(gl), k.name);
                std::vector<uint32_t> soft = software_scene(sz.w, sz.h, mode);
                std::vector<uint32_t> hard = gl_scene(gl, sz.w, sz.h, mode);
                std::vector<uint32_t> diff;
                double share = share_within(soft, hard, 8, &diff);
                EXPECT_GE(share, 0.98);
                if (sz.w == 512 && mode == 1) {
                    std::string tag = std::string(k.gles ? k.gles : "core") + "_depth" + std::to_string(mode);
                    write_png("gl_scene_" + tag + ".png", hard, sz.w, sz.h);
                    write_png("gl_scene_diff_" + tag + ".png", diff, sz.w, sz.h);
                }
                tarn_gl_destroy(gl);
            }
        }
    }
}

std::vector<uint32_t> grid(tarn_gl *gl, int dither) {
    tarn_gfx *g = tarn_gfx_create(320, 240);
    if (gl) tarn_gfx_attach_gl(g, gl);
    tw::gfx_grid_run(g, dither);
    const uint32_t *px = tarn_gfx_pixels(g);
    std::vector<uint32_t> out(px, px + 320 * 240);
    if (gl) tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    return out;
}

TEST(GlBackend, GridSceneIsPixelForPixelTheSoftwarePicture) {
    // The three kinds, then the ES 2.0 path once more on a driver without 32-bit indices.
    const kind_case runs[] = {kinds[0], kinds[1], kinds[2], kinds[2]};
    for (const kind_case &k : runs) {
        bool narrow = &k == &runs[3];
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        for (const char *order : {"0", "1"}) {
            setenv("TARN_GL_ORDER", order, 1);
            for (int dither = 0; dither <= 1; dither++) {
                SCOPED_TRACE(testing::Message() << k.name << (narrow ? " with 16-bit indices" : "") << ", TARN_GL_ORDER "
                                                 << order << ", dither " << dither);
                tt::gl_wrap_reset();
                if (narrow) tt::gl_wrapping.drop_extension = "GL_OES_element_index_uint";
                tarn_gl *gl = make_gl(320, 240, nullptr, tt::gl_wrapping_loader);
                ASSERT_NE(gl, nullptr);
                std::vector<uint32_t> soft = grid(nullptr, dither), hard = grid(gl, dither);
                size_t differ = 0, first = 0;
                for (size_t i = 0; i < soft.size(); i++)
                    if (soft[i] != hard[i] && !differ++) first = i;
                EXPECT_EQ(differ, 0u) << "first at " << first % 320 << "," << first / 320 << std::hex << ": "
                                      << soft[first] << " against " << hard[first];
                if (!k.gles && order[0] == '1' && dither) {
                    write_png("gl_grid.png", hard, 320, 240);
                    EXPECT_EQ(tarn_gl_frame_ordered(gl), 1);
                }
                tarn_gl_destroy(gl);
            }
        }
        unsetenv("TARN_GL_ORDER");
    }
    tt::gl_wrap_reset();
}

TEST(GlBackend, ReadBackIsUprightAndStripsMatchTheWholeRead) {
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        const int32_t w = 96, h = 40;
        tarn_gl *gl = make_gl(w, h);
        ASSERT_NE(gl, nullptr);
        tarn_gfx *g = tarn_gfx_create(w, h);
        tarn_gfx_attach_gl(g, gl);
        tarn_gfx_begin(g, 0x102030);
        tarn_gfx_set_view(g, w, h);
        // A red quad in the top left corner and a green one at the bottom right.
        tarn_poly red = tw::gfx_quad(0, 0, 10, 5, 0xff0000, 10);
        tarn_poly green = tw::gfx_quad(80, 30, 16, 10, 0x00ff00, 10);
        tarn_gfx_submit(g, &red);
        tarn_gfx_submit(g, &green);
        tarn_gfx_end(g);
        std::vector<uint32_t> whole(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + (size_t)w * h);
        EXPECT_EQ(whole[0] & 0xffc0c0c0u, 0xffc00000u) << std::hex << whole[0];
        EXPECT_EQ(whole[(size_t)(h - 1) * w + w - 1] & 0xffc0c0c0u, 0xff00c000u);
        EXPECT_EQ(whole[(size_t)20 * w + 40], 0xff102030u) << std::hex << whole[(size_t)20 * w + 40];
        // Strips of up to 64 pixels read the same pixels as the whole read.
        std::vector<uint32_t> strip(64 * 8, 0);
        ASSERT_EQ(tarn_gfx_read_rect(g, 32, 30, 64, 8, strip.data()), 1);
        for (int32_t r = 0; r < 8; r++)
            for (int32_t c = 0; c < 64; c++)
                ASSERT_EQ(strip[(size_t)r * 64 + c], whole[(size_t)(30 + r) * w + 32 + c]) << r << "," << c;
        EXPECT_EQ(tarn_gl_read_rect(gl, 90, 0, 8, 1, strip.data()), 0);  // past the right edge
        // An uploaded software frame reads back as it was given.
        std::vector<uint32_t> soft((size_t)w * h);
        for (size_t i = 0; i < soft.size(); i++) soft[i] = 0xff000000u | (uint32_t)(i * 2654435761u >> 8);
        tarn_gl_upload_frame(gl, soft.data(), w, h);
        std::vector<uint32_t> back((size_t)w * h, 0);
        ASSERT_EQ(tarn_gl_read(gl, back.data()), 1);
        EXPECT_EQ(back, soft);
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
}

TEST(GlBackend, TexturesReadBackExceptOnEs2) {
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = make_gl(64, 64);
        ASSERT_NE(gl, nullptr);
        bool es2 = k.gles && k.gles[0] == '2';
        EXPECT_EQ(tarn_gl_reads_textures(gl), es2 ? 0 : 1);
        // An indexed texture in the atlas, an indexed one too tall for it, and a direct one.
        std::vector<uint8_t> idx(24 * 10), tall(8 * 1500);
        for (size_t i = 0; i < idx.size(); i++) idx[i] = (uint8_t)(i * 7 + 3);
        for (size_t i = 0; i < tall.size(); i++) tall[i] = (uint8_t)(i * 13);
        std::vector<uint16_t> pal(256, 0x7fff);
        tarn_texture a{0, 24, 10, TARN_TEXTURE_INDEXED, idx.data(), nullptr, 1, pal.data()};
        tarn_texture b{0, 8, 1500, TARN_TEXTURE_INDEXED, tall.data(), nullptr, 1, pal.data()};
        std::vector<uint8_t> rgba(5 * 3 * 4);
        for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 11);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = i % 8 == 3 ? 255 : 0;
        tarn_texture c{0, 5, 3, TARN_TEXTURE_RGBA, nullptr, rgba.data(), 0, nullptr};
        tarn_gl_texture(gl, 1, &a);
        tarn_gl_texture(gl, 2, &b);
        tarn_gl_texture(gl, 40, &c);
        std::vector<uint8_t> out(tall.size(), 0);
        EXPECT_EQ(tarn_gl_texture_read(gl, 1, out.data()), es2 ? 0 : 1);
        if (!es2) {
            EXPECT_TRUE(std::equal(idx.begin(), idx.end(), out.begin()));
        }
        EXPECT_EQ(tarn_gl_texture_read(gl, 2, out.data()), es2 ? 0 : 1);
        if (!es2) {
            EXPECT_TRUE(std::equal(tall.begin(), tall.end(), out.begin()));
        }
        std::vector<uint8_t> rout(rgba.size(), 0);
        EXPECT_EQ(tarn_gl_texture_read(gl, 40, rout.data()), es2 ? 0 : 1);
        if (!es2) {
            // Transparent pixels come back as they were given only in their alpha.
            for (size_t i = 0; i < rgba.size(); i += 4) {
                EXPECT_EQ(rout[i + 3], rgba[i + 3]) << i;
                if (rgba[i + 3]) {
                    EXPECT_EQ(0, memcmp(&rout[i], &rgba[i], 3)) << i;
                }
            }
        }
        EXPECT_EQ(tarn_gl_texture_read(gl, 3, out.data()), 0);    // never registered
        EXPECT_EQ(tarn_gl_texture_read(gl, 999, out.data()), 0);  // past the records
        tarn_gl_texture(gl, 1, nullptr);
        EXPECT_EQ(tarn_gl_texture_read(gl, 1, out.data()), 0);
        tarn_gl_destroy(gl);
    }
}

TEST(GlBackend, PresentsIntoThePictureRectangleUpright) {
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        tt::gl_target window(1920, 1080);
        const int32_t w = 64, h = 32;
        tarn_gl *gl = make_gl(w, h);
        ASSERT_NE(gl, nullptr);
        tarn_gl_set_window_framebuffer(gl, window.fbo, 0);
        // A soft frame: red top half, blue bottom half, a green column at the left.
        std::vector<uint32_t> soft((size_t)w * h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                soft[(size_t)y * w + x] = x < 4 ? 0xff00ff00u : (y < h / 2 ? 0xffff0000u : 0xff0000ffu);
        tarn_gl_upload_frame(gl, soft.data(), w, h);
        tarn_gl_present(gl, 1920, 1080, 0, 240, 0, 1440, 1080);
        EXPECT_EQ(window.at(0, 0), 0u);
        EXPECT_EQ(window.at(239, 540), 0u);
        EXPECT_EQ(window.at(1680, 540), 0u);
        EXPECT_EQ(window.at(1919, 1079), 0u);
        EXPECT_EQ(window.at(240, 10), 0x00ff00u);
        EXPECT_EQ(window.at(600, 10), 0xff0000u);
        EXPECT_EQ(window.at(1679, 1079), 0x0000ffu);
        // A drawn frame: a red band at the top of the picture.
        tarn_gfx *g = tarn_gfx_create(w, h);
        tarn_gfx_attach_gl(g, gl);
        tarn_gfx_set_view(g, w, h);
        tarn_gfx_begin(g, 0x0000ff);
        tarn_poly band = tw::gfx_quad(0, 0, (float)w, 8, 0xff0000, 10);
        tarn_gfx_submit(g, &band);
        tarn_gfx_end(g);
        tarn_gl_present(gl, 1920, 1080, 1, 0, 0, 0, 0);  // 0 x 0: the whole window
        EXPECT_EQ(window.at(0, 0) & 0xf0f0f0, 0xf00000u) << std::hex << window.at(0, 0);
        EXPECT_EQ(window.at(1919, 1079) & 0xf0f0f0, 0x0000f0u);
        uint32_t draws = 0, vertices = 0;
        tarn_gl_take_stats(gl, &draws, &vertices);
        EXPECT_GE(draws, 1u);
        EXPECT_GE(vertices, 6u);
        tarn_gl_take_stats(gl, &draws, &vertices);
        EXPECT_EQ(draws + vertices, 0u);
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
}

TEST(GlBackend, SmallDeviceSizesTheAtlasAndEs2FallsBackWhenDepthStencilFails) {
    gl_window win("2");
    ASSERT_TRUE(win.open);
    char msg[256] = "";
    uint32_t before = tarn_log_count();
    tt::gl_wrap_reset();
    tt::gl_wrapping.max_texture = 2048;
    tt::gl_wrapping.fail_packed_storage = true;
    tarn_gl *gl = tarn_gl_create(tt::gl_wrapping_loader, 64, 32, msg, sizeof msg);
    tt::gl_wrap_reset();
    ASSERT_NE(gl, nullptr) << msg;
    // Mesa completes no framebuffer with separate depth and stencil renderbuffers either, so the
    // target keeps depth alone and says so.
    EXPECT_TRUE(logged_since(before, "gl: no stencil with the depth on this OpenGL ES 2.0 driver"));
    const tarn_gpu_atlas *a = tarn_gl_base(gl)->atlas;
    EXPECT_EQ(a->width, 2048);
    EXPECT_EQ(a->height, 1024);
    EXPECT_EQ(a->rows, 512);
    EXPECT_EQ(a->max_height, 2048);
    EXPECT_EQ(a->max_rows, 2048);
    EXPECT_EQ(tarn_gl_max_frame(gl), 2048);
    // Without a stencil the mask bit has no effect: the later masked quad draws over the first.
    tarn_gfx *g = tarn_gfx_create(64, 32);
    tarn_gfx_attach_gl(g, gl);
    tarn_gfx_set_view(g, 64, 32);
    tarn_gfx_begin(g, 0);
    tarn_poly first = tw::gfx_quad(0, 0, 32, 32, 0xff0000, 20), second = tw::gfx_quad(16, 0, 48, 32, 0x00ff00, 10);
    first.once = second.once = 1;
    tarn_gfx_submit(g, &first);
    tarn_gfx_submit(g, &second);
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    EXPECT_EQ(px[10] & 0xf0f0f0, 0xf00000u) << std::hex << px[10];
    EXPECT_EQ(px[20] & 0xf0f0f0, 0x00f000u) << std::hex << px[20];
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    // Growing the atlas's height twice stops at the largest height there.
    tarn_gpu_atlas *atlas = tarn_gl_base(gl)->atlas;
    for (int i = 0; i < 2; i++) {
        atlas->want_taller = 1;
        tarn_gl_atlas_clear(gl);
        EXPECT_EQ(atlas->height, 2048);
    }
    tarn_gl_destroy(gl);
}

TEST(GlBackend, CreationFailuresAndTheContextKindSwitch) {
    gl_window win(nullptr);
    ASSERT_TRUE(win.open);
    char msg[256] = "";
    for (const char *name : {"glViewport", "glClearDepth", "glGenVertexArrays"}) {
        tt::gl_wrap_reset();
        tt::gl_wrapping.hide = name;
        EXPECT_EQ(tarn_gl_create(tt::gl_wrapping_loader, 64, 64, msg, sizeof msg), nullptr);
        EXPECT_EQ(std::string(msg), std::string("missing GL function ") + name);
    }
    tt::gl_wrap_reset();
    tarn_gl *gl = tarn_gl_create(tarn_platform_gl_getproc, 1 << 20, 8, msg, sizeof msg);
    EXPECT_EQ(gl, nullptr);
    EXPECT_EQ(std::string(msg).rfind("a frame of 1048576 x 8 is past the device's largest (", 0), 0u) << msg;
    // 0 x 0 makes a 1 x 1 target.
    gl = tarn_gl_create(tarn_platform_gl_getproc, 0, 0, msg, sizeof msg);
    ASSERT_NE(gl, nullptr) << msg;
    uint32_t px = 0;
    EXPECT_EQ(tarn_gl_read_rect(gl, 0, 0, 1, 1, &px), 1);
    EXPECT_EQ(tarn_gl_read_rect(gl, 1, 0, 1, 1, &px), 0);
    tarn_gl_destroy(gl);
    // TARN_GLES=2 on a desktop context is ignored (its programs could not draw there) and logged.
    setenv("TARN_GLES", "2", 1);
    uint32_t before = tarn_log_count();
    gl = tarn_gl_create(tarn_platform_gl_getproc, 32, 32, msg, sizeof msg);
    ASSERT_NE(gl, nullptr) << msg;
    EXPECT_STREQ(tarn_gl_name(gl), "OpenGL 3.3");
    EXPECT_TRUE(logged_since(before, "TARN_GLES=2 is ignored"));
    tarn_gl_destroy(gl);
    unsetenv("TARN_GLES");
    // TARN_GL_ORDER decides ordered drawing; an empty value is as unset (off on 3.3).
    struct order_case {
        const char *value;
        int on;
    } orders[] = {{"1", 1}, {"0", 0}, {"", 0}};
    for (const order_case &o : orders) {
        setenv("TARN_GL_ORDER", o.value, 1);
        gl = tarn_gl_create(tarn_platform_gl_getproc, 32, 32, msg, sizeof msg);
        ASSERT_NE(gl, nullptr) << msg;
        EXPECT_EQ(tarn_gl_base(gl)->ordered_ok, o.on) << o.value;
        tarn_gl_destroy(gl);
    }
    unsetenv("TARN_GL_ORDER");
}

// Indexed textures of w x h whose texels and 16 palette colours depend on k.
tarn_texture_id pattern_texture(tarn_gfx *g, uint32_t w, uint32_t h, int k) {
    std::vector<uint8_t> idx((size_t)w * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) idx[(size_t)y * w + x] = (uint8_t)((x / 8 + y / 8 + (uint32_t)k) & 15);
    std::vector<uint16_t> pal(256, 0);
    for (int i = 0; i < 16; i++) pal[i] = (uint16_t)(0x0400 * ((i + k) & 31) | 0x21 * (i + 1) | 0x8000 * (i == 3));
    return tw::gfx_indexed_texture(g, w, h, idx.data(), pal.data(), 1);
}

// One frame of 48 x 48 sprites, one from each texture, in a row.
std::vector<uint32_t> sprite_row(tarn_gfx *g, const std::vector<tarn_texture_id> &ids) {
    tarn_gfx_begin(g, 0x101010);
    for (size_t k = 0; k < ids.size(); k++) {
        tarn_poly p = tw::gfx_sprite(ids[k], (float)(k * 50), 8, 48, 48, (float)(k * 16), 4, 10);
        tarn_gfx_submit(g, &p);
    }
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    return std::vector<uint32_t>(px, px + (size_t)tarn_gfx_pixel_width(g) * tarn_gfx_pixel_height(g));
}

TEST(GlBackend, FullAtlasGrowsAtTheNextClearThroughTheFront) {
    gl_window win(nullptr);
    ASSERT_TRUE(win.open);
    // A device of 2048 a side: an atlas of 2048 x 1024 that may grow to 2048 rows.
    tt::gl_wrap_reset();
    tt::gl_wrapping.max_texture = 2048;
    tarn_gl *gl = make_gl(256, 64, nullptr, tt::gl_wrapping_loader);
    tt::gl_wrap_reset();
    ASSERT_NE(gl, nullptr);
    tarn_gfx *g = tarn_gfx_create(256, 64), *soft = tarn_gfx_create(256, 64);
    tarn_gfx_attach_gl(g, gl);
    tarn_gpu_frame *base = tarn_gl_base(gl);
    tarn_gpu_atlas *atlas = base->atlas;
    ASSERT_EQ(atlas->height, 1024);
    // Textures of 1000 x 500 until one finds no room.
    std::vector<tarn_texture_id> ids, soft_ids;
    for (int k = 0; k < 8; k++) {
        ids.push_back(pattern_texture(g, 1000, 500, k));
        soft_ids.push_back(pattern_texture(soft, 1000, 500, k));
        if (!tarn_gpu_frame_tex(base, ids.back())->in_atlas) break;
    }
    ASSERT_GE(ids.size(), 2u);
    ASSERT_FALSE(tarn_gpu_frame_tex(base, ids.back())->in_atlas);
    EXPECT_EQ(atlas->full, 1);
    EXPECT_EQ(atlas->want_taller, 1);
    // The next frame's end rebuilds the atlas taller and every texture lives in it; the sprites
    // draw as the software rasteriser draws them.
    std::vector<uint32_t> hard = sprite_row(g, ids), want = sprite_row(soft, soft_ids);
    EXPECT_EQ(atlas->height, 2048);
    for (tarn_texture_id id : ids) EXPECT_TRUE(tarn_gpu_frame_tex(base, id)->in_atlas) << id;
    size_t differ = 0;
    size_t first = 0;
    for (size_t i = 0; i < hard.size(); i++)
        if (((hard[i] ^ want[i]) & 0xffffff) && !differ++) first = i;
    EXPECT_EQ(differ, 0u) << "first at " << first % 256 << "," << first / 256 << std::hex << ": " << want[first]
                          << " against " << hard[first];
    write_png("gl_atlas_grown.png", hard, 256, 64);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gfx_destroy(soft);
    tarn_gl_destroy(gl);
}

TEST(GlBackend, IdleTexturesAreEvictedAndFetchedBackThroughTheFront) {
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        bool es2 = k.gles && k.gles[0] == '2';
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        unsetenv("TARN_TEX_KEEP");
        tarn_gl *gl = make_gl(64, 64);
        ASSERT_NE(gl, nullptr);
        tarn_gfx *g = tarn_gfx_create(64, 64);
        tarn_gfx_attach_gl(g, gl);
        // An indexed texture in the atlas, one taller than the atlas, and a direct one.
        tarn_texture_id small = pattern_texture(g, 24, 10, 1), tall = pattern_texture(g, 8, 1500, 2);
        std::vector<uint8_t> rgba(5 * 3 * 4);
        for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 11 + 1);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        uint8_t *pixels = (uint8_t *)tarn_alloc(rgba.size());
        memcpy(pixels, rgba.data(), rgba.size());
        tarn_texture t{0, 5, 3, TARN_TEXTURE_RGBA, nullptr, pixels, 0, nullptr};
        tarn_texture_id direct = tarn_gfx_upload_texture(g, &t);
        const tarn_texture_id ids[3] = {small, tall, direct};
        std::vector<std::vector<uint8_t>> want;
        for (tarn_texture_id id : ids) {
            const tarn_texture *x = tarn_gfx_texture(g, id);
            ASSERT_NE(x, nullptr);
            const uint8_t *p = x->kind == TARN_TEXTURE_RGBA ? x->pixels : x->indices;
            size_t n = (size_t)x->width * x->height * (x->kind == TARN_TEXTURE_RGBA ? 4 : 1);
            want.emplace_back(p, p + n);
        }
        // Three frames that do not draw them: the front lets the back end keep the only copy,
        // except on ES 2.0, which cannot read textures back.
        for (int f = 0; f < 3; f++) {
            tarn_gfx_begin(g, 0);
            tarn_gfx_end(g);
        }
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            uint32_t slot = (uint32_t)ids[i] - 1;
            EXPECT_EQ((g->tex_state[slot] & TARN_TEX_EVICTED) != 0, !es2);
            const tarn_texture *x = tarn_gfx_texture(g, ids[i]);  // fetched back when evicted
            ASSERT_NE(x, nullptr);
            const uint8_t *p = x->kind == TARN_TEXTURE_RGBA ? x->pixels : x->indices;
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(std::equal(want[i].begin(), want[i].end(), p));
            EXPECT_EQ(g->tex_state[slot] & TARN_TEX_EVICTED, 0);
        }
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
}

// A picture a frame, uploaded and freed as the movies do: ids come back into use, the registry
// stays bounded, and a reused id draws its new texture in every context kind.
TEST(GlBackend, ReusedIdsDrawTheirNewTexture) {
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = make_gl(32, 32);
        ASSERT_NE(gl, nullptr);
        tarn_gfx *g = tarn_gfx_create(32, 32);
        tarn_gfx_attach_gl(g, gl);
        tw::gfx_reuse_result r = tw::gfx_reuse_run(g, 300);
        EXPECT_EQ(r.wrong, 0) << "first at frame " << r.first_wrong << std::hex << ": " << r.got << " for " << r.want;
        EXPECT_LE(r.most, 68);
        EXPECT_GT(r.reused, 200);
        EXPECT_LE(g->tex_count, 68u);
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
}

// A subtractive tile leaves the target's alpha as the software frame keeps it, so the next
// frame's picture is still drawn there instead of being taken for transparent texels.
TEST(GlBackend, SubtractiveTileKeepsThePictureDrawn) {
    tarn_gfx *soft = tarn_gfx_create(16, 16);
    tw::gfx_subtract_picture_run(soft);
    const uint32_t *sp = tarn_gfx_pixels(soft);
    std::vector<uint32_t> want(sp, sp + 256);
    tarn_gfx_destroy(soft);
    ASSERT_EQ(want[12 * 16 + 2] & 0xffffff, 0x605040u);
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.name);
        gl_window win(k.gles);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = make_gl(16, 16);
        ASSERT_NE(gl, nullptr);
        tarn_gfx *g = tarn_gfx_create(16, 16);
        tarn_gfx_attach_gl(g, gl);
        tw::gfx_subtract_picture_run(g);
        const uint32_t *px = tarn_gfx_pixels(g);
        for (int i = 0; i < 256; i++)
            EXPECT_EQ(px[i] & 0xffffff, want[i] & 0xffffff) << std::hex << "at " << i % 16 << "," << i / 16;
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
}

// The ES 2.0 path as the driver reports it: Mesa reads MESA_GLES_VERSION_OVERRIDE once a process,
// so a child run of this program makes its ES context under it (the test below).
TEST(GlBackend, DetectedEs2ContextDrawsTheGridLikeTheForcedPath) {
    if (!getenv("TARN_TEST_GLES2_CHILD")) GTEST_SKIP() << "runs in the child of DetectsAnEs2Driver";
    gl_window win("2");
    ASSERT_TRUE(win.open);
    unsetenv("TARN_GLES");  // detected, not forced
    tarn_gl *gl = make_gl(320, 240);
    ASSERT_NE(gl, nullptr);
    EXPECT_STREQ(tarn_gl_name(gl), "OpenGL ES 2.0");
    EXPECT_EQ(tarn_gl_reads_textures(gl), 0);
    for (int dither = 0; dither <= 1; dither++) {
        std::vector<uint32_t> soft = grid(nullptr, dither), hard = grid(gl, dither);
        EXPECT_EQ(soft, hard) << "dither " << dither;
    }
    tarn_gl_destroy(gl);
}

TEST(GlBackend, DetectsAnEs2Driver) {
    char self[4096] = "";
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    tt::run_result r = tt::run_command(self, {"--gtest_filter=GlBackend.DetectedEs2ContextDrawsTheGridLikeTheForcedPath"},
                                       "", {"MESA_GLES_VERSION_OVERRIDE=2.0", "TARN_TEST_GLES2_CHILD=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("gl: OpenGL ES 2.0"), std::string::npos) << r.out << r.err;
}

}  // namespace
