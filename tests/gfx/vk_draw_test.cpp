// ctest-labels: gpu
// ctest-timeout: 300
// The Vulkan back end on lavapipe without a window: the synthetic scenes drawn through the front
// against the software rasteriser's picture, read-back, textures through eviction, the staging
// buffer and its barriers as a recording loader sees them, and creation's failures.
#include "gfx/effects.h"
#include "gfx/gfx.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "gfx/vk_spirv.h"
#include "pack/png.h"
#include "support/gl_window.h"
#include "support/test_support.h"
#include "support/vk_loader.h"
#include "util/core.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Runs the Vulkan back end without a window and holds its pictures to those of the software
// rasteriser. The picture tests draw the same function twice through run, once with no back end
// and once with one attached; others call the back end directly. Creation faults, a lost device,
// buffer sizes and the order of copies and barriers are tested through a wrapping loader. Its
// state is shared by the whole program, so it is reset before each use and again afterwards.
// Environment variables are set before the back end they should affect is created.
int32_t tarn_vk_pick(const void *entries, int32_t count, int32_t wanted, int32_t *non_cpu);

namespace {

// The message starts as "x", so a caller that finds it empty knows creation cleared it. It is
// handed over on success too. A null loader has to be passed explicitly, as the default is the
// real one.
tarn_vk *make_vk(int32_t w, int32_t h, std::string *error = nullptr, void *loader = (void *)tt::vk_loader()) {
    char msg[256] = "x";
    tarn_vk *vk = tarn_vk_create(loader, nullptr, 0, w, h, msg, sizeof msg);
    if (error) *error = msg;
    return vk;
}

// A null vk gives the software picture. The pixels belong to the context, so they are copied out
// before it is destroyed. The back end is detached first and stays the caller's, who can go on to
// query it, as the memory test does, and must destroy it.
std::vector<uint32_t> run(tarn_vk *vk, int32_t w, int32_t h, void (*draw)(tarn_gfx *, int), int arg) {
    tarn_gfx *g = tarn_gfx_create(w, h);
    if (vk) tarn_gfx_attach_vk(g, vk);
    draw(g, arg);
    const uint32_t *px = tarn_gfx_pixels(g);
    std::vector<uint32_t> out(px, px + (size_t)w * h);
    if (vk) tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    return out;
}

void grid(tarn_gfx *g, int dither) { tw::gfx_grid_run(g, dither); }
void scene(tarn_gfx *g, int mode) { tw::gfx_scene_run(g, mode); }

// A null member means no value is given for that variable; the trace prints it as "-".
struct env_case {
    const char *thread, *frames, *order;
};


TEST(VkDraw, GridSceneIsPixelForPixelTheSoftwarePicture) {
    // Six settings with dither off and on make twelve comparisons, and each must match the
    // software picture exactly. Threading, frame count and draw order may therefore change how the
    // work is done but not what is drawn.
    const env_case runs[] = {{nullptr, nullptr, "1"}, {nullptr, nullptr, "0"}, {"0", nullptr, "1"},
                             {"0", nullptr, "0"},     {nullptr, "1", "1"},    {"1", "1", "0"}};
    for (const env_case &e : runs) {
        tt::set_env("TARN_VK_THREAD", e.thread);
        tt::set_env("TARN_VK_FRAMES", e.frames);
        tt::set_env("TARN_VK_ORDER", e.order);
        for (int dither = 0; dither <= 1; dither++) {
            SCOPED_TRACE(testing::Message() << "TARN_VK_THREAD " << (e.thread ? e.thread : "-") << ", TARN_VK_FRAMES "
                                            << (e.frames ? e.frames : "-") << ", TARN_VK_ORDER " << e.order
                                            << ", dither " << dither);
            std::string error;
            tarn_vk *vk = make_vk(320, 240, &error);
            ASSERT_NE(vk, nullptr) << error;
            EXPECT_EQ(error, "");
            std::vector<uint32_t> soft = run(nullptr, 320, 240, grid, dither), hard = run(vk, 320, 240, grid, dither);
            // The first differing index is kept only when the count goes from 0 to 1. Index 321 in
            // a picture 320 wide is reported as 1,1.
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < soft.size(); i++)
                if (soft[i] != hard[i] && !differ++) first = i;
            EXPECT_EQ(differ, 0u) << "first at " << first % 320 << "," << first / 320 << std::hex << ": "
                                  << soft[first] << " against " << hard[first];
            // One combination alone writes its picture, so the file is not overwritten by later
            // runs.
            if (!e.thread && !e.frames && e.order[0] == '1' && dither) tt::write_png("vk_grid.png", hard, 320, 240);
            tarn_vk_destroy(vk);
        }
    }
    unsetenv("TARN_VK_THREAD");
    unsetenv("TARN_VK_FRAMES");
    unsetenv("TARN_VK_ORDER");
}

TEST(VkDraw, SceneIsWithinTheOpenGlBoundOfTheSoftwarePicture) {
    for (const char *order : {"1", "0"}) {
        setenv("TARN_VK_ORDER", order, 1);
        for (int32_t mode = 0; mode <= 2; mode++) {
            SCOPED_TRACE(testing::Message() << "TARN_VK_ORDER " << order << ", depth mode " << mode);
            tarn_vk *vk = make_vk(512, 240);
            ASSERT_NE(vk, nullptr);
            std::vector<uint32_t> soft = run(nullptr, 512, 240, scene, mode), hard = run(vk, 512, 240, scene, mode);
            std::vector<uint32_t> diff;
            // Unlike the grid, this scene need not match exactly. Of its 512 x 240 = 122880
            // pixels, at most 2457 may differ by more than 8.
            EXPECT_GE(tt::share_within(soft, hard, 8, &diff), 0.98);
            if (mode == 1 && order[0] == '1') {
                tt::write_png("vk_scene_depth1.png", hard, 512, 240);
                tt::write_png("vk_scene_diff_depth1.png", diff, 512, 240);
            }
            tarn_vk_destroy(vk);
        }
    }
    unsetenv("TARN_VK_ORDER");
}

TEST(VkDraw, CreationWithoutExtensionsAndItsFailures) {
    std::string error;
    tarn_vk *vk = make_vk(64, 32, &error);
    ASSERT_NE(vk, nullptr) << error;
    EXPECT_NE(std::string(tarn_vk_device_name(vk)).find("(Vulkan 1.3)"), std::string::npos) << tarn_vk_device_name(vk);
    EXPECT_NE(tarn_vk_instance(vk), nullptr);
    EXPECT_GE(tarn_vk_max_frame(vk), 4096);
    int32_t w = 0, h = 0;
    tarn_vk_frame_size(vk, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    int32_t side = tarn_vk_max_frame(vk);
    // One past the largest side is refused, and the width read afterwards is still 64. Creation
    // with the same side fails outright and names the limit in its message.
    tarn_vk_resize(vk, side + 1, 16);  // past the device: the old target stays
    tarn_vk_frame_size(vk, &w, &h);
    EXPECT_EQ(w, 64);
    tarn_vk_destroy(vk);

    EXPECT_EQ(make_vk(side + 1, 8, &error), nullptr);
    EXPECT_EQ(error, "a frame of " + std::to_string(side + 1) + " x 8 is past the device's largest (" +
                         std::to_string(side) + " a side)");
    EXPECT_EQ(make_vk(8, 8, &error, nullptr), nullptr);
    EXPECT_EQ(error, "no Vulkan loader");

    // Each case either hides one command from the loader or makes fence creation fail, and then
    // expects a null back end with this exact message. Without vkEnumerateInstanceVersion the
    // loader counts as 1.0, which is how Vulkan tells the two apart.
    struct fault_case {
        const char *hide;
        int fail_fences;
        const char *want;
    } faults[] = {
        {"vkEnumerateInstanceVersion", 0, "the Vulkan loader is 1.0; 1.3 is needed"},
        {"vkCreateInstance", 0, "no Vulkan loader"},
        {"vkCmdDrawIndexed", 0, "missing Vulkan command vkCmdDrawIndexed"},
        {"vkDestroyDevice", 0, "missing Vulkan command vkDestroyDevice"},
        {nullptr, 1, "no fences or semaphores"},
        {nullptr, 5, "no fences or semaphores"},
    };
    for (const fault_case &c : faults) {
        SCOPED_TRACE(c.want);
        // The reset comes first in each round because hidden names are appended; otherwise the
        // command hidden by one case would still be hidden in the next.
        tt::vk_wrap &wr = tt::vk_wrap_reset();
        if (c.hide) wr.hidden.push_back(c.hide);
        wr.fail_fences = c.fail_fences;
        EXPECT_EQ(make_vk(8, 8, &error, (void *)tt::vk_wrap_loader), nullptr);
        EXPECT_EQ(error, c.want);
    }
    tt::vk_wrap_reset();
    // The queries accept a null back end and answer with an empty or zero value, and destroying
    // null does nothing, so callers need no check after a failed creation.
    EXPECT_STREQ(tarn_vk_device_name(nullptr), "");
    EXPECT_EQ(tarn_vk_driver_version(nullptr), 0u);
    EXPECT_EQ(tarn_vk_instance(nullptr), nullptr);
    EXPECT_EQ(tarn_vk_max_frame(nullptr), 0);
    tarn_vk_destroy(nullptr);
}

TEST(VkDraw, DeviceChoiceByTypeAndTheDeviceVariable) {
    // tarn_vk_pick takes the entries as an untyped pointer, so the order and sizes of these fields
    // must match what it reads. The compiler cannot notice a mismatch.
    struct entry {
        uint32_t api;
        VkPhysicalDeviceType type;
        int32_t graphics;
    };
    const uint32_t v13 = VK_API_VERSION_1_3, v12 = VK_API_VERSION_1_2;
    const entry two_discrete[] = {{v13, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 0},
                                  {v13, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0},
                                  {v13, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 1},
                                  {v12, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0},
                                  {v13, VK_PHYSICAL_DEVICE_TYPE_CPU, 0},
                                  {v13, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, -1}};
    // With no wish (-1) the first usable discrete device wins, entry 1, ahead of the integrated
    // one before it. A usable wish is granted even for the CPU device, entry 4. Entry 3 offers
    // only Vulkan 1.2, entry 5 has a graphics value of -1 and 99 is past the list, so all three
    // fall back to 1.
    struct pick_case {
        int32_t wanted;
        int32_t want;
    } cases[] = {{-1, 1}, {0, 0}, {2, 2}, {3, 1}, {5, 1}, {4, 4}, {99, 1}};
    for (const pick_case &c : cases) {
        SCOPED_TRACE(c.wanted);
        int32_t others = 0;
        EXPECT_EQ(tarn_vk_pick(two_discrete, 6, c.wanted, &others), c.want);
        // Five of the six entries are not CPU devices. The count takes in entries 3 and 5 although
        // neither can be chosen.
        EXPECT_EQ(others, 5);
    }
    // A wish does not rescue a device that is too old: with nothing usable the answer is -1. The
    // counter may be null.
    const entry none[] = {{v12, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0}};
    EXPECT_EQ(tarn_vk_pick(none, 1, 0, nullptr), -1);
    // The variable read through strtol: a value past the list or not a number has no effect.
    for (const char *v : {"", "7", "x", "0"}) {
        SCOPED_TRACE(v);
        setenv("TARN_VK_DEVICE", v, 1);
        tarn_vk_gpu_info info;
        EXPECT_EQ(tarn_vk_best_gpu((void *)tt::vk_loader(), &info), 1);
        EXPECT_NE(std::string(info.name).find("llvmpipe"), std::string::npos);
        EXPECT_EQ(info.discrete, 0);
    }
    unsetenv("TARN_VK_DEVICE");
    // Left uninitialised on purpose for the check below: the empty name has to be written by the
    // failing call itself.
    tarn_vk_gpu_info info;
    EXPECT_EQ(tarn_vk_best_gpu(nullptr, &info), 0);
    EXPECT_EQ(info.name[0], 0);
}

TEST(VkDraw, ReadBackStripsAndAnUploadedFrame) {
    const int32_t w = 96, h = 40;
    tarn_vk *vk = make_vk(w, h);
    ASSERT_NE(vk, nullptr);
    tarn_gfx *g = tarn_gfx_create(w, h);
    tarn_gfx_attach_vk(g, vk);
    tarn_gfx_begin(g, 0x102030);
    tarn_gfx_set_view(g, w, h);
    tarn_poly red = tw::gfx_quad(0, 0, 10, 5, 0xff0000, 10);
    // The green quad ends at 96 x 40, so it covers the very last pixel, while the red one covers
    // the first. A picture that is flipped or shifted fails at one of the two corners.
    tarn_poly green = tw::gfx_quad(80, 30, 16, 10, 0x00ff00, 10);
    tarn_gfx_submit(g, &red);
    tarn_gfx_submit(g, &green);
    tarn_gfx_end(g);
    std::vector<uint32_t> whole(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + (size_t)w * h);
    // The mask keeps alpha and the top two bits of each colour, which leaves room for rounding of
    // the drawn colour. The background further down is compared exactly.
    EXPECT_EQ(whole[0] & 0xffc0c0c0u, 0xffc00000u) << std::hex << whole[0];
    EXPECT_EQ(whole[(size_t)(h - 1) * w + w - 1] & 0xffc0c0c0u, 0xff00c000u);
    EXPECT_EQ(whole[(size_t)20 * w + 40], 0xff102030u) << std::hex << whole[(size_t)20 * w + 40];
    std::vector<uint32_t> strip(64 * 8, 0);
    // The strip starts at column 32 and the green quad at column 80, so its columns from 48 on are
    // green and the rest background. Rows read with a wrong offset or stride would not line up
    // with the whole picture.
    ASSERT_EQ(tarn_gfx_read_rect(g, 32, 30, 64, 8, strip.data()), 1);
    for (int32_t r = 0; r < 8; r++)
        for (int32_t c = 0; c < 64; c++)
            ASSERT_EQ(strip[(size_t)r * 64 + c], whole[(size_t)(30 + r) * w + 32 + c]) << r << "," << c;
    // Columns 90 to 97 run past a width of 96. The rectangle is refused as a whole, not cut to
    // fit.
    EXPECT_EQ(tarn_vk_read_rect(vk, 90, 0, 8, 1, strip.data()), 0);
    EXPECT_EQ(tarn_vk_read_rect(vk, -1, 0, 8, 1, strip.data()), 0);
    std::vector<uint32_t> soft((size_t)w * h);
    // The multiplier scatters the values, so neighbouring pixels differ and a misplaced row or
    // column shows up in the comparison. Alpha is forced to 255.
    for (size_t i = 0; i < soft.size(); i++) soft[i] = 0xff000000u | (uint32_t)(i * 2654435761u >> 8);
    tarn_vk_upload_frame(vk, soft.data(), w, h);
    std::vector<uint32_t> back((size_t)w * h, 0);
    ASSERT_EQ(tarn_vk_read(vk, back.data()), 1);
    EXPECT_EQ(back, soft);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

TEST(VkDraw, TexturesReadBackAndRoundTripThroughEviction) {
    tarn_vk *vk = make_vk(64, 64);
    ASSERT_NE(vk, nullptr);
    // An indexed texture in the atlas, one too tall for it, and a direct one.
    std::vector<uint8_t> idx(24 * 10), tall(8 * 1500);
    // 7 shares no factor with 256, so all 240 texels get different values and any misplaced texel
    // is noticed.
    for (size_t i = 0; i < idx.size(); i++) idx[i] = (uint8_t)(i * 7 + 3);
    for (size_t i = 0; i < tall.size(); i++) tall[i] = (uint8_t)(i * 13);
    std::vector<uint16_t> pal(256, 0x7fff);
    tarn_texture a{0, 24, 10, TARN_TEXTURE_INDEXED, idx.data(), nullptr, 1, pal.data()};
    tarn_texture b{0, 8, 1500, TARN_TEXTURE_INDEXED, tall.data(), nullptr, 1, pal.data()};
    std::vector<uint8_t> rgba(5 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 11);
    // Alpha alternates between 255 and 0 from texel to texel, starting with 255 at byte 3 and 0 at
    // byte 7.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = i % 8 == 3 ? 255 : 0;
    tarn_texture c{0, 5, 3, TARN_TEXTURE_RGBA, nullptr, rgba.data(), 0, nullptr};
    tarn_vk_texture(vk, 1, &a);
    tarn_vk_texture(vk, 2, &b);
    tarn_vk_texture(vk, 40, &c);
    std::vector<uint8_t> out(tall.size(), 0);
    ASSERT_EQ(tarn_vk_texture_read(vk, 1, out.data()), 1);
    EXPECT_TRUE(std::equal(idx.begin(), idx.end(), out.begin()));
    ASSERT_EQ(tarn_vk_texture_read(vk, 2, out.data()), 1);
    EXPECT_TRUE(std::equal(tall.begin(), tall.end(), out.begin()));
    std::vector<uint8_t> rout(rgba.size(), 0);
    ASSERT_EQ(tarn_vk_texture_read(vk, 40, rout.data()), 1);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(rout[i + 3], rgba[i + 3]) << i;
        // Under alpha 0 only the alpha is compared; the colour of a transparent texel need not
        // survive the upload.
        if (rgba[i + 3]) {
            EXPECT_EQ(0, memcmp(&rout[i], &rgba[i], 3)) << i;
        }
    }
    // A rectangle edit lands in the atlas place.
    std::vector<uint8_t> edited = idx;
    for (int32_t y = 2; y < 5; y++)
        for (int32_t x = 3; x < 9; x++) edited[(size_t)y * 24 + x] = (uint8_t)(x * y);
    tarn_texture e{0, 24, 10, TARN_TEXTURE_INDEXED, edited.data(), nullptr, 1, pal.data()};
    // The rectangle covers columns 3 to 8 and rows 2 to 4. Reading the whole texture afterwards
    // also shows that the texels round it were left alone.
    tarn_vk_texture_rect(vk, 1, &e, 3, 2, 6, 3);
    ASSERT_EQ(tarn_vk_texture_read(vk, 1, out.data()), 1);
    EXPECT_TRUE(std::equal(edited.begin(), edited.end(), out.begin()));
    // Ids 1, 2 and 40 are in use, so 3 is an empty place between them and 999 lies past them all.
    // Both must fail without touching anything.
    EXPECT_EQ(tarn_vk_texture_read(vk, 3, out.data()), 0);
    EXPECT_EQ(tarn_vk_texture_read(vk, 999, out.data()), 0);
    tarn_vk_texture(vk, 1, nullptr);
    EXPECT_EQ(tarn_vk_texture_read(vk, 1, out.data()), 0);

    // Through the front: the texels of an idle texture are evicted and come back from the GPU
    // when a block is written.
    tarn_gfx *g = tarn_gfx_create(64, 64);
    tarn_gfx_attach_vk(g, vk);
    std::vector<uint8_t> texels(16 * 16);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = (uint8_t)(i * 5 + 1);
    std::vector<uint16_t> pals(256, 0x1234);
    int32_t t = tw::gfx_indexed_texture(g, 16, 16, texels.data(), pals.data(), 1);
    // The texture is not drawn in these three frames, which is long enough for the front to drop
    // its own texels.
    for (int k = 0; k < 3; k++) {
        tarn_gfx_begin(g, 0);
        tarn_gfx_end(g);
    }
    uint8_t one = 0xEE;
    EXPECT_EQ(tarn_gfx_texture_write_block(g, t, 1, 2, &one, 1, 1, 1), 1);
    texels[2 * 16 + 1] = 0xEE;
    std::vector<uint8_t> got(texels.size(), 0);
    // Texel 1,2 is index 2 x 16 + 1 = 33. The other 255 must still hold their old values, so a
    // write that did not first bring the evicted texels back would fail here.
    ASSERT_EQ(tarn_vk_texture_read(vk, t, got.data()), 1);
    EXPECT_EQ(got, texels);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

// A picture a frame, uploaded and freed as the movies do: ids come back into use, the registry
// stays bounded, and a reused id draws its new texture, not what its images held before.
TEST(VkDraw, ReusedIdsDrawTheirNewTexture) {
    tarn_vk *vk = make_vk(32, 32);
    ASSERT_NE(vk, nullptr);
    tarn_gfx *g = tarn_gfx_create(32, 32);
    tarn_gfx_attach_vk(g, vk);
    tw::gfx_reuse_result r = tw::gfx_reuse_run(g, 300);
    EXPECT_EQ(r.wrong, 0) << "first at frame " << r.first_wrong << std::hex << ": " << r.got << " for " << r.want;
    EXPECT_LE(r.most, 68);
    // This guards the check for wrong pictures, which would prove nothing if hardly any id had
    // come into use again.
    EXPECT_GT(r.reused, 200);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

// A subtractive tile leaves the target's alpha as the software frame keeps it, so the next
// frame's picture is still drawn there instead of being taken for transparent texels.
TEST(VkDraw, SubtractiveTileKeepsThePictureDrawn) {
    // The lambda captures nothing, so it converts to the plain function pointer that run takes;
    // the number is not used.
    auto subtract = [](tarn_gfx *g, int) { tw::gfx_subtract_picture_run(g); };
    std::vector<uint32_t> soft = run(nullptr, 16, 16, subtract, 0);
    // Pins one software pixel to a known colour first. Otherwise two pictures that both lacked the
    // drawing would agree and pass.
    ASSERT_EQ(soft[12 * 16 + 2] & 0xffffff, 0x605040u);
    tarn_vk *vk = make_vk(16, 16);
    ASSERT_NE(vk, nullptr);
    std::vector<uint32_t> hard = run(vk, 16, 16, subtract, 0);
    // Only colour is compared. A wrong alpha still shows up, because it would make the following
    // frame skip those texels.
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(hard[i] & 0xffffff, soft[i] & 0xffffff) << std::hex << "at " << i % 16 << "," << i / 16;
    tarn_vk_destroy(vk);
}

TEST(VkDraw, StagingSizesAndTheBarriersBetweenCopies) {
    // A 2 MiB upload on a fresh back end makes a 2 MiB staging buffer; a 1 MiB one keeps the
    // 1 MiB buffer that creation made.
    for (uint32_t mib : {2u, 1u}) {
        SCOPED_TRACE(mib);
        tt::vk_wrap &wr = tt::vk_wrap_reset();
        tarn_vk *vk = make_vk(16, 16, nullptr, (void *)tt::vk_wrap_loader);
        ASSERT_NE(vk, nullptr);
        ASSERT_EQ(wr.buffers.size(), 1u);
        EXPECT_EQ(wr.buffers[0], (VkDeviceSize)1048576);
        // Four bytes a texel at 512 across give 1024 rows for 2 MiB and 512 rows for 1 MiB, so the
        // upload exactly fills a buffer of that size.
        uint32_t side = 512, hgt = mib * 1048576 / 4 / side;
        std::vector<uint8_t> px((size_t)side * hgt * 4, 0x80);
        tarn_texture t{0, (uint16_t)side, (uint16_t)hgt, TARN_TEXTURE_RGBA, nullptr, px.data(), 0, nullptr};
        tarn_vk_texture(vk, 1, &t);
        // The list holds the size of each buffer created. The larger upload adds a second one,
        // while the smaller just fits the first and adds none.
        EXPECT_EQ(wr.buffers.size(), mib == 2 ? 2u : 1u);
        EXPECT_EQ(wr.buffers.back(), (VkDeviceSize)mib * 1048576);
        tarn_vk_destroy(vk);
    }
    // Two uploads to one rectangle are parted by a barrier; 300 to distinct places get one
    // barrier after the 256th copy besides the opening and closing ones.
    tt::vk_wrap &wr = tt::vk_wrap_reset();
    tarn_vk *vk = make_vk(16, 16, nullptr, (void *)tt::vk_wrap_loader);
    ASSERT_NE(vk, nullptr);
    std::vector<uint8_t> idx(4 * 4, 1);
    std::vector<uint16_t> pal(256, 0x7fff);
    tarn_texture small{0, 4, 4, TARN_TEXTURE_INDEXED, idx.data(), nullptr, 1, pal.data()};
    tarn_vk_texture(vk, 1, &small);
    std::vector<uint8_t> out(64 * 64);
    // Reading back flushes the first upload, so that its commands are gone from the log when it is
    // cleared below.
    tarn_vk_texture_read(vk, 1, out.data());  // flushes
    wr.commands.clear();
    // The first two rectangles share texel 1,1, so a barrier must part them or their order would
    // be open. The third, at 3,3, touches neither and needs none.
    tarn_vk_texture_rect(vk, 1, &small, 0, 0, 2, 2);
    tarn_vk_texture_rect(vk, 1, &small, 1, 1, 2, 2);
    tarn_vk_texture_rect(vk, 1, &small, 3, 3, 1, 1);
    tarn_vk_texture_read(vk, 1, out.data());
    std::vector<std::string> want = {"barrier", "copy 2 2", "barrier", "copy 2 2", "copy 1 1", "barrier"};
    // The read-back may record commands of its own after the uploads, so the log can be longer and
    // only its first six entries are compared.
    ASSERT_GE(wr.commands.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(wr.commands.begin(), wr.commands.begin() + 6), want);
    std::vector<uint8_t> big(64 * 64, 2);
    tarn_texture wide{0, 64, 64, TARN_TEXTURE_INDEXED, big.data(), nullptr, 1, pal.data()};
    tarn_vk_texture(vk, 2, &wide);
    tarn_vk_texture_read(vk, 2, out.data());
    wr.commands.clear();
    // Gives 300 single texels with no overlap: four full rows of 64 and 44 in the fifth. Any
    // barrier among them therefore comes from the number of copies and not from a shared place.
    for (int i = 0; i < 300; i++) tarn_vk_texture_rect(vk, 2, &wide, i % 64, i / 64, 1, 1);
    tarn_vk_texture_read(vk, 1, out.data());
    // Each entry is the number of copies seen before that barrier, so 0 is the opening one and 300
    // the closing one.
    std::vector<size_t> barriers;
    size_t copies = 0;
    for (const std::string &c : wr.commands) {
        if (c == "barrier")
            barriers.push_back(copies);
        else if (c.rfind("copy", 0) == 0)
            copies++;
        // Stops at the closing barrier, so that nothing recorded for the read-back is counted as
        // an upload.
        if (copies == 300 && c == "barrier") break;
    }
    EXPECT_EQ(copies, 300u);
    std::vector<size_t> want_at = {0, 256, 300};
    EXPECT_EQ(std::vector<size_t>(barriers.begin(), barriers.begin() + (barriers.size() < 3 ? barriers.size() : 3)),
              want_at);
    tarn_vk_destroy(vk);
    tt::vk_wrap_reset();
}

TEST(VkDraw, LostDeviceFailsCleanlyWithoutHanging) {
    for (const char *thread : {"0", "1"}) {
        SCOPED_TRACE(thread);
        setenv("TARN_VK_THREAD", thread, 1);
        tt::vk_wrap &wr = tt::vk_wrap_reset();
        tarn_vk *vk = make_vk(64, 64, nullptr, (void *)tt::vk_wrap_loader);
        ASSERT_NE(vk, nullptr);
        wr.lose_after = wr.submits = 0;
        // Set only after creation, with the submit count back at 0, so that the submits made while
        // setting up do not use it up.
        wr.lose_after = 1;
        tarn_gfx *g = tarn_gfx_create(64, 64);
        tarn_gfx_attach_vk(g, vk);
        // Frames go on after the loss. The pixels are not looked at: what matters is that each
        // call returns instead of waiting for work that will never finish.
        for (int k = 0; k < 4; k++) {
            tarn_gfx_begin(g, 0x203040);
            tarn_poly q = tw::gfx_quad(0, 0, 10, 10, 0xffffff, 10);
            tarn_gfx_submit(g, &q);
            tarn_gfx_end(g);
            tarn_gfx_pixels(g);
        }
        EXPECT_EQ(tarn_vk_lost(vk), 1);
        std::vector<uint32_t> px(64 * 64);
        EXPECT_EQ(tarn_vk_read(vk, px.data()), 0);
        tarn_gfx_attach_vk(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_vk_destroy(vk);
    }
    unsetenv("TARN_VK_THREAD");
    tt::vk_wrap_reset();
}

TEST(VkDraw, ModulesPassTheSpirvValidator) {
    tt::temp_dir dir;
    std::vector<std::pair<std::string, tarn_vk_module>> mods = {
        {"scene_vert", tarn_vk_scene_vert}, {"blit_vert", tarn_vk_blit_vert}, {"turn_vert", tarn_vk_turn_vert},
        {"turn_frag", tarn_vk_turn_frag},   {"picture_frag", tarn_vk_picture_frag}, {"mesh_vert", tarn_vk_mesh_vert}};
    // Eight fragment variants join the six named modules, fourteen in all.
    for (int i = 0; i < 8; i++) mods.push_back({"scene_frag" + std::to_string(i), tarn_vk_scene_frag[i]});
    for (const auto &m : mods) {
        SCOPED_TRACE(m.first);
        // The size is in bytes, and 20 bytes are the five words of a SPIR-V header, so a module
        // must hold more than its header. The first word is the SPIR-V magic number.
        ASSERT_GT(m.second.size, 20u);
        EXPECT_EQ(m.second.words[0], 0x07230203u);
        std::string path = dir / (m.first + ".spv");
        ASSERT_TRUE(tt::write_file(path, m.second.words, m.second.size));
        tt::run_result r = tt::run_command("spirv-val", {"--target-env", "vulkan1.3", path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    // The validator does look: a module cut short is refused.
    std::string cut = dir / "cut.spv";
    ASSERT_TRUE(tt::write_file(cut, tarn_vk_scene_vert.words, tarn_vk_scene_vert.size / 2));
    EXPECT_NE(tt::run_command("spirv-val", {"--target-env", "vulkan1.3", cut}).status, 0);
}

// The picture tests once more under the validation layers, in a child process: any validation
// message fails them.
TEST(VkDraw, PictureTestsPassUnderTheValidationLayers) {
    // The filter goes by the start of each test's name, so a renamed picture test drops out unless
    // this list follows. This test's own name matches none of the patterns, so the child does not
    // start another child.
    tt::vk_expect_validated("VkDraw.Grid*:VkDraw.Scene*:VkDraw.ReadBack*:VkDraw.Textures*:VkDraw.Staging*");
}

TEST(VkDraw, EffectStagesMustBeSoundSpirv) {
    tarn_vk *vk = make_vk(32, 32);
    ASSERT_NE(vk, nullptr);
    const uint32_t *good = tarn_vk_blit_vert.words;
    uint32_t n = (uint32_t)(tarn_vk_blit_vert.size / 4);
    std::vector<uint32_t> bad_version(good, good + n), zero_count(good, good + n), past_end(good, good + n);
    bad_version[1] = 0x00010700;  // 1.7
    // Word 5 is the first after the header. Its upper half is the instruction's length in words
    // and its lower half the opcode. A length of 0 would keep a reader that steps by it on the
    // same spot for ever.
    zero_count[5] &= 0xFFFF;      // the first instruction claims no words
    // An instruction that starts at word 5 and claims n words would end five words past the
    // module.
    past_end[5] = (past_end[5] & 0xFFFF) | (n << 16);
    // The magic and the version are good here, but four words are one short of the five-word
    // header.
    const uint32_t four[4] = {0x07230203, 0x00010600, 0, 1};
    struct stage_case {
        const char *what;
        const uint32_t *words;
        uint32_t count;
    } cases[] = {{"four words", four, 4},
                 {"no magic", good + 1, n - 1},
                 {"version 1.7", bad_version.data(), n},
                 {"a word count of 0", zero_count.data(), n},
                 {"a word count past the end", past_end.data(), n}};
    for (const stage_case &c : cases) {
        SCOPED_TRACE(c.what);
        char error[256] = "x";
        tarn_fx_spirv shade{c.words, nullptr, nullptr, c.count, 0, 0, 0, {}};
        EXPECT_EQ(tarn_vk_set_effect(vk, &shade, error, sizeof error), 0);
        EXPECT_STREQ(error, "the shade stage is not SPIR-V");
        EXPECT_EQ(tarn_vk_effect_on(vk), 0);
        // The shade stage is sound this time, so the message must name the post stage; this shows
        // that each stage is checked by itself.
        tarn_fx_spirv post{good, c.words, nullptr, n, c.count, 0, 0, {}};
        EXPECT_EQ(tarn_vk_set_effect(vk, &post, error, sizeof error), 0);
        EXPECT_STREQ(error, "the post stage is not SPIR-V");
        EXPECT_EQ(tarn_vk_effect_on(vk), 0);
        tarn_fx_spirv screen{nullptr, nullptr, c.words, 0, 0, c.count, 0, {}};
        EXPECT_EQ(tarn_vk_set_screen_effect(vk, &screen, error, sizeof error), 0);
        EXPECT_STREQ(error, "the screen stage is not SPIR-V");
        EXPECT_EQ(tarn_vk_screen_effect_on(vk), 0);
    }
    char error[256] = "x";
    // The same vertex module fills all three places, so acceptance here rests on the form of the
    // words and not on the kind of shader. Each call looks at its own stages.
    tarn_fx_spirv both{good, good, good, n, n, n, 12, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(tarn_vk_set_effect(vk, &both, error, sizeof error), 1);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(tarn_vk_effect_on(vk), 1);
    EXPECT_EQ(tarn_vk_set_screen_effect(vk, &both, error, sizeof error), 1);
    EXPECT_EQ(tarn_vk_screen_effect_on(vk), 1);
    // A null effect switches the effect off and counts as success.
    EXPECT_EQ(tarn_vk_set_effect(vk, nullptr, error, sizeof error), 1);
    EXPECT_EQ(tarn_vk_set_screen_effect(vk, nullptr, error, sizeof error), 1);
    EXPECT_EQ(tarn_vk_effect_on(vk) + tarn_vk_screen_effect_on(vk), 0);
    tarn_vk_destroy(vk);
}

TEST(VkDraw, MemoryReportAddsUpAndStatisticsCountTheDraws) {
    tarn_vk *vk = make_vk(512, 240);
    ASSERT_NE(vk, nullptr);
    std::vector<uint32_t> px = run(vk, 512, 240, scene, 1);
    uint32_t draws = 0, indices = 0;
    tarn_vk_take_stats(vk, &draws, &indices);
    EXPECT_GT(draws, 10u);
    EXPECT_GE(indices, 3 * draws);
    // Taking the statistics also resets them, so a second call with nothing drawn in between gives
    // zero for both.
    tarn_vk_take_stats(vk, &draws, &indices);
    EXPECT_EQ(draws + indices, 0u);
    std::vector<uint8_t> tall(8 * 1500, 1);
    std::vector<uint16_t> pal(256, 0x7fff);
    tarn_texture t{0, 8, 1500, TARN_TEXTURE_INDEXED, tall.data(), nullptr, 1, pal.data()};
    tarn_vk_texture(vk, 7, &t);  // too tall for the atlas: images of its own
    uint32_t before = tarn_log_count();
    tarn_vk_memory_report(vk);
    // The total starts at -1, so a report without a total line fails the comparison with the sum.
    double sum = 0, total = -1;
    std::vector<std::string> names;
    for (uint32_t i = before; i < tarn_log_count(); i++) {
        char line[256];
        int level = 0;
        ASSERT_EQ(tarn_log_get(i, line, sizeof line, &level), 1);
        std::string l = line;
        ASSERT_EQ(l.rfind("vulkan memory: ", 0), 0u) << l;
        // The prefix is 15 characters long and the name field 22, padded with spaces. The name
        // "scene vertices+indices" fills the field completely, so a longer one would need a wider
        // field here too.
        std::string name = l.substr(15, 22);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        double mb = 0;
        ASSERT_EQ(sscanf(l.c_str() + 15 + 22, " %lf MB", &mb), 1) << l;
        names.push_back(name);
        if (name == "the engine's total") {
            total = mb;
            EXPECT_NE(l.find("(without the swapchain)"), std::string::npos);
        } else {
            sum += mb;
        }
        if (name == "target colour") {
            EXPECT_NE(l.find("512 x 240"), std::string::npos) << l;
        }
        if (name == "textures of their own") {
            int images = 0;
            size_t at = l.find("  (");
            ASSERT_NE(at, std::string::npos) << l;
            EXPECT_EQ(sscanf(l.c_str() + at, "  (%d images)", &images), 1) << l;
            EXPECT_GE(images, 1);
        }
    }
    // Allows 0.005 a line, half the last digit of a figure with two decimals. Eight parts and the
    // total would give 9 x 0.005 = 0.045 MB.
    EXPECT_NEAR(sum, total, 0.005 * (double)names.size());
    for (const char *want : {"target colour", "target depth+stencil", "atlas, index planes", "atlas, palettes",
                             "textures of their own", "scene vertices+indices", "upload staging", "read-back"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    // There is no window, so the report must not list a swapchain.
    EXPECT_EQ(std::find(names.begin(), names.end(), "swapchain"), names.end());
    tarn_vk_destroy(vk);
}

}  // namespace
