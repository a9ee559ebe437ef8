// Reads arbitrary bytes as the art font's description and, after the first line that is exactly
// "--", as its picture (a small fixed picture otherwise); loads the pair into a software front,
// measures a few titles and checks what a loaded font promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/art_font.h"
#include "gfx/gfx.h"
#include "scratch.h"
#include "writers/png_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string dir = [] {
        std::string d = fuzz_scratch() + "/art";
        setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);  // no user's custom font is read
        return d;
    }();
    static tarn_gfx *gfx = tarn_gfx_create(64, 64);
    static const tw::bytes picture = [] {
        tw::png_header h;
        h.width = 8;
        h.height = 4;
        tw::bytes px(8 * 4 * 4);
        for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 37 + 11);
        return tw::png_file(h, tw::png_rows(px, 8, 4, 4));
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    std::string description = cut == std::string::npos ? text : text.substr(0, cut + 1);
    fuzz_put(dir + "/fonts/font.txt", description.data(), description.size());
    if (cut == std::string::npos)
        fuzz_put(dir + "/fonts/font.png", picture.data(), picture.size());
    else
        fuzz_put(dir + "/fonts/font.png", text.data() + cut + 4, text.size() - cut - 4);
    tarn_art_font font;
    if (tarn_art_font_load(&font, gfx, dir.c_str(), TARN_ART_FONT)) {
        const tarn_texture *t = tarn_gfx_texture(gfx, font.tex);
        if (!t || font.height <= 0 || font.words_cut != -1 || !font.glyphs[(unsigned char)' '].present) __builtin_trap();
        if (t->palette_count < 1 || t->palette_count > 16) __builtin_trap();
        for (uint32_t i = 0; i < t->width * t->height; i++)
            if (t->indices[i] > 4) __builtin_trap();
        for (const char *title : {"OPTIONS", "A B", "\xc1\xff", " "}) {
            tarn_art_font_width(&font, title);
            tarn_art_font_covers(&font, title);
        }
    }
    tarn_art_font_free(&font, gfx);
    return 0;
}
