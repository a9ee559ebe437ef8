// The texture registry in software mode: ids and their reuse, ownership, block edits with their
// bounds, palette rows, reverting, and TIM uploads.
#include "gfx/front.h"
#include "util/core.h"
#include "writers/console_formats.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

struct front {
    tarn_gfx *g = tarn_gfx_create(16, 16);
    ~front() { tarn_gfx_destroy(g); }
};

// An 8 x 8 texture whose texel (x, y) is y * 8 + x, with two palette rows.
int32_t numbered(tarn_gfx *g) {
    std::vector<uint8_t> idx(64);
    for (int i = 0; i < 64; i++) idx[i] = (uint8_t)i;
    std::vector<uint16_t> pal(512);
    for (int i = 0; i < 512; i++) pal[i] = (uint16_t)(i + 1);
    return tw::gfx_indexed_texture(g, 8, 8, idx.data(), pal.data(), 2);
}

TEST(GfxTextures, AFreedIdIsNotGivenOutAtOnce) {
    front f;
    int32_t a = numbered(f.g), b = numbered(f.g);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    tarn_gfx_free_texture(f.g, a);
    tarn_gfx_free_texture(f.g, 99);  // out of range: ignored
    EXPECT_EQ(numbered(f.g), 3);
    EXPECT_EQ(tarn_gfx_texture(f.g, a), nullptr);
    ASSERT_NE(tarn_gfx_texture(f.g, b), nullptr);
    EXPECT_EQ(tarn_gfx_texture(f.g, b)->id, 2u);
    for (int k = 0; k < 20; k++) numbered(f.g);  // the slots grow past their first capacity
    EXPECT_EQ(tarn_gfx_texture(f.g, 23)->indices[9], 9);
}

TEST(GfxTextures, FreedIdsComeBackOldestFirstOnceAFrameHasEnded) {
    front f;
    std::vector<int32_t> ids;
    for (int k = 0; k < 70; k++) ids.push_back(numbered(f.g));
    ASSERT_EQ(ids.back(), 70);
    tarn_gfx_free_texture(f.g, 5);
    tarn_gfx_free_texture(f.g, 5);  // a second free of the same id is ignored
    for (int32_t id : ids)
        if (id != 5) tarn_gfx_free_texture(f.g, id);
    // Freed in the frame still being built: a polygon submitted with one of them before its
    // free must not draw the newcomer, so the registry grows instead.
    EXPECT_EQ(numbered(f.g), 71);
    tarn_gfx_begin(f.g, 0);
    tarn_gfx_end(f.g);
    // 70 wait; the oldest come back until 64 are left waiting, then the slots grow again.
    std::vector<int32_t> again;
    for (int k = 0; k < 8; k++) again.push_back(numbered(f.g));
    EXPECT_EQ(again, (std::vector<int32_t>{5, 1, 2, 3, 4, 6, 72, 73}));
    EXPECT_EQ(f.g->tex_count, 73u);
    // A reused id is the new texture from the ground up: no saved copy, its own texels.
    ASSERT_NE(tarn_gfx_texture(f.g, 5), nullptr);
    EXPECT_EQ(tarn_gfx_texture(f.g, 5)->id, 5u);
    EXPECT_EQ(tarn_gfx_texture_revert(f.g, 5), 0);
    EXPECT_EQ(tarn_gfx_texture(f.g, 7), nullptr);  // still waiting
}

// The movies upload one picture a frame and free it: the slots stay bounded and every frame
// shows its own picture, never the one its reused id held before.
TEST(GfxTextures, PictureAFrameKeepsTheRegistryBounded) {
    tarn_gfx *g = tarn_gfx_create(32, 32);
    tw::gfx_reuse_result r = tw::gfx_reuse_run(g, 600);
    EXPECT_EQ(r.wrong, 0) << "first at frame " << r.first_wrong << std::hex << ": " << r.got << " for " << r.want;
    EXPECT_LE(r.most, 68);
    EXPECT_GT(r.reused, 500);
    EXPECT_LE(g->tex_count, 68u);
    tarn_gfx_destroy(g);
}

TEST(GfxTextures, UploadTakesOwnershipUnlessRefused) {
    front f;
    tarn_texture t;
    memset(&t, 0, sizeof t);
    t.height = 4;
    t.indices = (uint8_t *)tarn_alloc(4);
    EXPECT_EQ(tarn_gfx_upload_texture(f.g, &t), 0);
    EXPECT_NE(t.indices, nullptr);  // still the caller's
    t.width = 1;
    EXPECT_EQ(tarn_gfx_upload_texture(f.g, &t), 1);
    EXPECT_EQ(t.indices, nullptr);
    EXPECT_EQ(t.width, 0u);
    EXPECT_EQ(tarn_gfx_upload_texture(nullptr, &t), 0);
}

TEST(GfxTextures, UploadsTim) {
    front f;
    std::vector<uint8_t> idx = {1, 2, 3, 0};
    std::vector<uint16_t> clut(16, 0x7fff);
    std::vector<uint8_t> tim = tw::tim_indexed(4, 4, 1, idx, 16, clut);
    int32_t id = tarn_gfx_upload_tim(f.g, tim.data(), tim.size());
    ASSERT_NE(id, 0);
    EXPECT_EQ(tarn_gfx_texture(f.g, id)->width, 4u);
    EXPECT_EQ(tarn_gfx_upload_tim(f.g, tim.data(), 10), 0);
}

TEST(GfxTextures, BlockCopyAllowsOverlap) {
    front f;
    int32_t id = numbered(f.g);
    ASSERT_EQ(tarn_gfx_texture_copy_block(f.g, id, 1, 1, 1, 2, 6, 5), 1);  // down one row over itself
    const uint8_t *t = tarn_gfx_texture(f.g, id)->indices;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            bool moved = x >= 1 && x < 7 && y >= 2 && y < 7;
            EXPECT_EQ(t[y * 8 + x], moved ? (y - 1) * 8 + x : y * 8 + x) << x << "," << y;
        }
    }
    ASSERT_EQ(tarn_gfx_texture_copy_block(f.g, id, 0, 2, 0, 1, 8, 3), 1);  // and up
    EXPECT_EQ(t[1 * 8 + 3], 1 * 8 + 3);
}

TEST(GfxTextures, BlockBoundsAreChecked) {
    front f;
    int32_t id = numbered(f.g);
    uint8_t row[8] = {};
    struct {
        int32_t x, y, w, h;
        int want;
    } writes[] = {
        {0, 0, 8, 8, 1}, {1, 0, 8, 1, 0}, {-1, 0, 2, 1, 0}, {0, 0, 0, 1, 0},
        {INT_MAX - 2, 0, 8, 1, 0},  // wraps in 32 bits: still refused
        {0, INT_MAX - 2, 1, 8, 0},
    };
    for (const auto &c : writes) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        EXPECT_EQ(tarn_gfx_texture_write_block(f.g, id, c.x, c.y, row, 0, c.w, c.h), c.want);
    }
    EXPECT_EQ(tarn_gfx_texture_write_block(f.g, id, 0, 0, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(tarn_gfx_texture_copy_block(f.g, id, INT_MAX - 2, 0, 0, 0, 8, 1), 0);
    EXPECT_EQ(tarn_gfx_texture_copy_block(f.g, id, 0, 0, 0, INT_MAX, 1, 8), 0);
    EXPECT_EQ(tarn_gfx_texture_copy_block(f.g, id, 0, 0, 0, 0, 1, -1), 0);
    EXPECT_EQ(tarn_gfx_texture_copy_block(f.g, 0, 0, 0, 0, 0, 1, 1), 0);
    // RGBA textures have no index texels to edit.
    tarn_texture t;
    memset(&t, 0, sizeof t);
    t.width = t.height = 2;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = (uint8_t *)tarn_calloc(16, 1);
    int32_t rgba = tarn_gfx_upload_texture(f.g, &t);
    EXPECT_EQ(tarn_gfx_texture_write_block(f.g, rgba, 0, 0, row, 0, 1, 1), 0);
    uint16_t c[1];
    EXPECT_EQ(tarn_gfx_texture_clut_row(f.g, rgba, 0, c, 1), 0);
}

TEST(GfxTextures, PaletteRows) {
    front f;
    int32_t id = numbered(f.g);
    std::vector<uint16_t> many(300, 0x1234), out(256);
    ASSERT_EQ(tarn_gfx_texture_set_clut_row(f.g, id, 1, many.data(), 300), 1);
    ASSERT_EQ(tarn_gfx_texture_clut_row(f.g, id, 1, out.data(), 300), 1);
    EXPECT_EQ(out[255], 0x1234);
    const uint16_t three[3] = {7, 8, 9};
    ASSERT_EQ(tarn_gfx_texture_set_clut_row(f.g, id, 0, three, 3), 1);
    ASSERT_EQ(tarn_gfx_texture_clut_row(f.g, id, 0, out.data(), 5), 1);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(out[3], 4);  // the rest of the row stays
    EXPECT_EQ(tarn_gfx_texture_clut_row(f.g, id, 0, nullptr, 0), 1);
    EXPECT_EQ(tarn_gfx_texture_clut_row(f.g, id, 2, out.data(), 1), 0);  // past the palette count
    EXPECT_EQ(tarn_gfx_texture_set_clut_row(f.g, id, 2, three, 3), 0);
}

TEST(GfxTextures, RevertRestoresTheFirstSavedState) {
    front f;
    int32_t id = numbered(f.g);
    uint8_t zeros[4] = {};
    tarn_gfx_texture_write_block(f.g, id, 0, 0, zeros, 4, 4, 1);
    tarn_gfx_texture_copy_block(f.g, id, 0, 4, 0, 0, 8, 2);
    const uint16_t red[1] = {31};
    tarn_gfx_texture_set_clut_row(f.g, id, 1, red, 1);
    ASSERT_EQ(tarn_gfx_texture_revert(f.g, id), 1);
    const tarn_texture *t = tarn_gfx_texture(f.g, id);
    for (int i = 0; i < 64; i++) ASSERT_EQ(t->indices[i], i);
    EXPECT_EQ(t->palettes[256], 257);
    EXPECT_EQ(tarn_gfx_texture_revert(f.g, id), 0);
    EXPECT_EQ(tarn_gfx_texture_revert(f.g, 42), 0);
}

}  // namespace
