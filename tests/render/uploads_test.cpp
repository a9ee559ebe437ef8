/*
 * Encodes two-pixel pictures to PNG, uploads them and reads the stored textures back to check
 * their channels, then tries inputs that must yield id 0.
 */
#include "render/uploads.h"

#include "gfx/gfx.h"
#include "pack/png.h"
#include "util/core.h"

#include <gtest/gtest.h>

namespace {

TEST(Uploads, PicturesBecomeCutOutRgbaTextures) {
    tarn_gfx *g = tarn_gfx_create(4, 4);
    // RGBA: alpha 127 cuts out, 128 stays opaque.
    const uint8_t rgba[8] = {10, 20, 30, 127, 40, 50, 60, 128};
    size_t len = 0;
    uint8_t *png = tarn_png_encode(rgba, 2, 1, 4, &len);
    ASSERT_NE(png, nullptr);
    uint32_t w = 0, h = 0;
    tarn_texture_id id = tarn_upload_image(g, png, len, &w, &h);
    // Freed before the texture is read, so the pixels checked below cannot depend on the PNG
    // bytes.
    tarn_free(png);
    ASSERT_NE(id, 0);
    EXPECT_EQ(w, 2u);
    const tarn_texture *t = tarn_gfx_texture(g, id);
    EXPECT_EQ(t->kind, TARN_TEXTURE_RGBA);
    EXPECT_EQ(t->pixels[3], 0);
    EXPECT_EQ(t->pixels[7], 255);
    // Byte 5 is the second pixel's green (1 * 4 + 1), which the alpha cut leaves alone.
    EXPECT_EQ(t->pixels[5], 50);
    // Grey: every channel from the one sample, opaque.
    const uint8_t grey[2] = {7, 200};
    png = tarn_png_encode(grey, 2, 1, 1, &len);
    id = tarn_upload_image(g, png, len, &w, &h);
    tarn_free(png);
    t = tarn_gfx_texture(g, id);
    ASSERT_NE(t, nullptr);
    // Grey is stored four bytes a pixel too, so the second sample fills bytes 4 to 6.
    EXPECT_EQ(t->pixels[4], 200);
    EXPECT_EQ(t->pixels[6], 200);
    EXPECT_EQ(t->pixels[7], 255);
    // Refused: no outputs, damaged bytes.
    EXPECT_EQ(tarn_upload_image(g, grey, 2, &w, &h), 0);
    EXPECT_EQ(tarn_upload_image(g, grey, 2, nullptr, &h), 0);
    EXPECT_EQ(tarn_upload_entry(g, nullptr, 0, &w, &h), 0);
    tarn_gfx_destroy(g);
}

}  // namespace
