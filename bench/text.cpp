// Text speed: glyphs a second of the font rasteriser at 9, 16 and 48 pixels beside FreeType's
// unhinted rendering of the same glyphs in the same run (when built with it), and the time of a
// frame that draws 100 strings already in the string cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/font_text.h"
#include "format/font.h"
#include "gfx/gfx.h"
#include "util/core.h"

#if TARN_BENCH_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

using clk = std::chrono::steady_clock;

// The clock is a steady one, so a change of the system time during a run cannot bend a
// measurement.
double seconds_since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

// Calls f once per run and divides per_run by the elapsed seconds, so per_run must equal the work
// that one call of f really does. At least one run is needed, because the middle element is read
// without a check for an empty list; with 5 runs it is the sorted rate at index 2.
template <class F>
double median_rate(int runs, int per_run, F &&f) {
    std::vector<double> rates;
    for (int r = 0; r < runs; r++) {
        clk::time_point t = clk::now();
        f();
        rates.push_back(per_run / seconds_since(t));
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

}  // namespace

int main() {
    const std::string faces = std::string(TARN_BENCH_SOURCE_DIR) + "/.cache/fonts";
    const std::string path = faces + "/Chango-Regular.ttf";
    tarn_blob blob{};
    if (!blob_read_file(&blob, path.c_str())) {
        fprintf(stderr, "bench: %s is missing (tools/setup.sh fetches it)\n", path.c_str());
        return 1;
    }
    char err[128];
    tarn_font *font = tarn_font_open((const uint8_t *)blob.data, (size_t)blob.length, err, sizeof err);
    if (!font) {
        fprintf(stderr, "bench: %s\n", err);
        return 1;
    }
    std::vector<int> glyphs;
    // Glyph numbers are looked up here, outside the timed loops. The range 0x21 to 0x7e gives 94
    // characters, so n is 94 * 20 = 1880 glyphs per run.
    for (uint32_t c = 0x21; c < 0x7f; c++) glyphs.push_back(tarn_font_glyph(font, c));
    const int rounds = 20, n = (int)glyphs.size() * rounds;
#if TARN_BENCH_FREETYPE
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    // FreeType reads a memory face straight from the caller's buffer, so the blob has to outlive
    // the face; it is freed only after both fonts are closed.
    FT_New_Memory_Face(lib, (const FT_Byte *)blob.data, (FT_Long)blob.length, 0, &face);
#endif
    for (int px : {9, 16, 48}) {
        double mine = median_rate(5, n, [&] {
            for (int r = 0; r < rounds; r++)
                for (int g : glyphs) {
                    tarn_font_bitmap b;
                    // The bitmap is released inside the timed loop, so the cost of freeing it
                    // counts towards the rate.
                    if (tarn_font_render(font, g, &b, (float)px, 0.25f)) tarn_font_bitmap_free(&b);
                }
        });
        printf("font_render_%dpx: %.0f glyphs/s\n", px, mine);
#if TARN_BENCH_FREETYPE
        FT_Set_Pixel_Sizes(face, 0, (FT_UInt)px);
        // FreeType's offset is in 1/64 pixel: 16 / 64 = 0.25, the same figure handed to
        // tarn_font_render above.
        FT_Vector delta = {16, 0};
        FT_Set_Transform(face, nullptr, &delta);
        double theirs = median_rate(5, n, [&] {
            for (int r = 0; r < rounds; r++)
                for (int g : glyphs) {
                    FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
                    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
                }
        });
        printf("freetype_render_%dpx: %.0f glyphs/s\n", px, theirs);
        // Both figures are rates, so dividing theirs by mine gives a ratio of times: 3000 against
        // 1500 glyphs/s prints 2.00, twice FreeType's time.
        printf("font_render_%dpx_time_vs_freetype: %.2f x\n", px, theirs / mine);
#endif
    }
#if TARN_BENCH_FREETYPE
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
#endif
    tarn_font_close(font);
    blob_free(&blob);

    // 100 strings, rendered once, then drawn from the cache frame after frame.
    tarn_font_text_set_dir(faces.c_str());
    tarn_gfx *g = tarn_gfx_create(640, 480);
    // The cache holds 96 strings: 96 distinct ones, four of them drawn twice, make the 100.
    std::vector<std::string> texts;
    for (int i = 0; i < 96; i++) texts.push_back("Menu line " + std::to_string(i));
    auto cached = [&] {
        for (int i = 0; i < 100; i++)
            tarn_font_text_draw(g, 2, texts[(size_t)(i % 96)].c_str(), 10, (float)(i * 4), 8, 0xFFFFFF,
                                TARN_NO_OUTLINE);
    };
    // This untimed frame renders the strings into the cache, so the frames measured below find
    // them there.
    tarn_gfx_begin(g, 0);
    cached();
    tarn_gfx_end(g);
    std::vector<double> ms;
    for (int r = 0; r < 200; r++) {
        tarn_gfx_begin(g, 0);
        // The clock starts after the frame begins and is read before it ends, which leaves only
        // the draw calls in the figure.
        clk::time_point t = clk::now();
        cached();
        ms.push_back(seconds_since(t) * 1000.0);
        tarn_gfx_end(g);
    }
    std::sort(ms.begin(), ms.end());
    printf("cached_strings_100: %.4f ms\n", ms[ms.size() / 2]);
    // The text's resources are released while the gfx object they are released through still
    // exists.
    tarn_font_text_release(g);
    tarn_gfx_destroy(g);
    return 0;
}
