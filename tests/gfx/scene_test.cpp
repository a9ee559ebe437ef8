// ctest-labels: tsan
// ctest-timeout: 180
// The synthetic console-look scene against recorded pictures, whatever the thread count and
// with or without the fast sprite path, and its polygon dump against the recorded text.
#include "gfx/gfx.h"
#include "pack/png.h"
#include "util/core.h"
#include "support/test_support.h"
#include "util/sink.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Draws the synthetic scene at two sizes and in three depth modes, hashes each finished picture
// and compares it with a recorded hash. The thread and sprite tests hold the same table to other
// environment settings, so those settings may not change a single pixel bit. Each setting is made
// before scene_hash creates its context. The last test compares the polygons written while one
// scene is drawn with a recorded text.
struct recorded {
    int32_t w, h, mode;
    uint64_t hash;
};

// Recorded once from pictures that were looked at (the PNGs the first test writes).
const recorded pictures[] = {
    {512, 240, 0, 0xae94a67d2e5995fe},
    {512, 240, 1, 0xc786ec287bf76fdc},
    {512, 240, 2, 0xf0428e966d26fa2c},
    {1280, 720, 0, 0x7f88b82e534ac0ac},
    {1280, 720, 1, 0x29b199c7037134ad},
    {1280, 720, 2, 0x6712e73f460f9f48},
};

uint64_t scene_hash(const recorded &r, bool write_png) {
    tarn_gfx *g = tarn_gfx_create(r.w, r.h);
    tw::gfx_scene_run(g, r.mode);
    const uint32_t *px = tarn_gfx_pixels(g);
    // The hash covers all four bytes of each pixel, 512 x 240 x 4 = 491520 bytes for the smaller
    // size. The PNG drops the top byte, so two equal PNGs can still have different hashes.
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, (size_t)r.w * r.h * 4);
    if (write_png) {
        std::string name = std::string(tt::build_dir()) + "/gfx_scene_" + std::to_string(r.w) + "x" +
                           std::to_string(r.h) + "_depth" + std::to_string(r.mode) + ".png";
        std::vector<uint8_t> rgb((size_t)r.w * r.h * 3);
        for (size_t i = 0; i < (size_t)r.w * r.h; i++) {
            rgb[3 * i] = (uint8_t)(px[i] >> 16);
            rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
            rgb[3 * i + 2] = (uint8_t)px[i];
        }
        size_t len = 0;
        uint8_t *png = tarn_png_encode(rgb.data(), (uint32_t)r.w, (uint32_t)r.h, 3, &len);
        // ASSERT_NE returns without a value, which this function cannot do, so a failed encode is
        // only noted and the clean-up below still runs.
        EXPECT_NE(png, nullptr);
        if (png) tt::write_file(name, png, len);
        tarn_free(png);
    }
    tarn_gfx_destroy(g);
    return h;
}

TEST(GfxScene, MatchesRecordedPictures) {
    for (const recorded &r : pictures) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " depth mode " << r.mode);
        uint64_t h = scene_hash(r, true);
        EXPECT_EQ(h, r.hash) << std::hex << "0x" << h;
    }
}

TEST(GfxScene, SameWhateverTheThreadCount) {
    for (const char *threads : {"1", "3", "16"}) {
        setenv("TARN_RASTER_THREADS", threads, 1);
        for (const recorded &r : pictures) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << r.w << "x" << r.h << " depth " << r.mode);
            EXPECT_EQ(scene_hash(r, false), r.hash);
        }
    }
}

TEST(GfxScene, SameWithoutTheFastSpritePath) {
    setenv("TARN_NO_FAST_SPRITES", "1", 1);
    for (const recorded &r : pictures) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " depth " << r.mode);
        EXPECT_EQ(scene_hash(r, false), r.hash);
    }
}

TEST(GfxScene, PolygonDumpMatchesRecordedText) {
    tt::temp_dir dir;
    std::string path = dir / "dump.txt";
    tarn_gfx_poly_dump = fopen(path.c_str(), "w");
    ASSERT_NE(tarn_gfx_poly_dump, nullptr);
    // The hash field is not read by scene_hash, so 0 will do; the dump is the only result wanted
    // here.
    scene_hash({512, 240, 0, 0}, false);
    // Closing flushes the buffered text before read_text opens the file. The global pointer is
    // then cleared, so that no later scene writes to a closed file.
    fclose(tarn_gfx_poly_dump);
    tarn_gfx_poly_dump = nullptr;
    std::string got = tt::read_text(path);
    std::string want = tt::read_text(std::string(tt::data_dir()) + "/gfx/scene_dump.txt");
    if (got != want) tt::write_file(std::string(tt::build_dir()) + "/scene_dump.actual.txt", got);
    EXPECT_EQ(got, want) << "the dump was written to scene_dump.actual.txt in the build directory";
}

}  // namespace
