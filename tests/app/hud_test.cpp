// The HUD's text in the 5 x 7 font, read back from the software frame, and the face-button
// picture that draws nothing while every side uses the built-in glyphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hud.h"
#include "gfx/gfx.h"

TEST(HudText, LightsTheGlyphPixelsSixUnitsApart) {
    tarn_gfx *g = tarn_gfx_create(64, 16);
    tarn_gfx_begin(g, 0);
    tarn_hud_text(g, 3, 4, "H%~", 0xFFFFFF);
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    ASSERT_NE(px, nullptr);
    const char text[] = "H%~";
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(text[k]);
        const uint8_t *cols = tarn_hud_glyph5x7(text[k]);
        for (int row = -1; row <= 7; row++)
            for (int col = -1; col <= 5; col++) {
                bool want = col >= 0 && col < 5 && row >= 0 && row < 7 && ((cols[col] >> row) & 1);
                bool lit = (px[(4 + row) * 64 + 3 + 6 * k + col] & 0xFFFFFF) != 0;
                ASSERT_EQ(lit, want) << "column " << col << " row " << row;
            }
    }
    // Colours are drawn as given.
    tarn_gfx_begin(g, 0);
    tarn_hud_text(g, 0, 0, "I", 0x40C080);
    tarn_gfx_end(g);
    px = tarn_gfx_pixels(g);
    EXPECT_EQ(px[0 * 64 + 2] & 0xFFFFFF, 0x40C080u);
    EXPECT_EQ(tarn_hud_face(g, 0, 0, 0, 10, 10, 1, 1), 0);
    tarn_gfx_destroy(g);
}
