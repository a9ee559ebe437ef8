// Opens arbitrary bytes as a font and, when it opens, asks for metrics, characters, advances and
// kerning and renders the first glyphs and those of a few characters at two sizes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "format/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char error[96];
    tarn_font *f = tarn_font_open(data, size, error, sizeof error);
    if (!f) return 0;
    tarn_font_metrics m = tarn_font_get_metrics(f);
    int glyphs[12];
    int n = 0;
    for (int g = 0; g < 4 && g < m.glyph_count; g++) glyphs[n++] = g;
    for (uint32_t cp : {0x20u, 0x41u, 0x61u, 0xe9u, 0x3042u, 0x1f600u}) glyphs[n++] = tarn_font_glyph(f, cp);
    for (int i = 0; i < n; i++) {
        tarn_font_advance(f, glyphs[i]);
        tarn_font_kerning(f, glyphs[i], glyphs[(i + 1) % n]);
        for (float px : {9.0f, 40.0f}) {
            tarn_font_bitmap b;
            if (tarn_font_render(f, glyphs[i], &b, px, 0.5f)) tarn_font_bitmap_free(&b);
        }
    }
    tarn_font_close(f);
    return 0;
}
