// Builds the art font from menu art made of the input, through the asset lookup as the game does:
// byte 0 the picture's width (2..256, even), byte 1 its height (1..20), byte 2 the type (0..2),
// byte 3 the word's length (0..15), then the word's text and the picture's palette indices (each
// byte mod 6, repeated to fill the picture). Checks that every placed letter lies in the atlas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/art_font.h"
#include "format/assets.h"
#include "scratch.h"
#include "script/menus.h"
#include "writers/console_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string dir = [] {
        std::string d = fuzz_scratch() + "/art_words";
        setenv("TARN_ENGINE_SCRIPTS", (d + "/scripts").c_str(), 1);
        setenv("TARN_MODS", (d + "/mods").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
        return d;
    }();
    if (size < 5) return 0;
    const uint32_t w = 2 + (data[0] % 128) * 2, h = 1 + data[1] % 20;
    const int type = data[2] % 3;
    size_t len = data[3] % 16, at = 4;
    std::string text;
    for (; text.size() < len && at < size; at++) text += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "[data[at] % 37];
    if (at >= size) return 0;
    std::vector<uint8_t> indices(w * h);
    for (size_t i = 0; i < indices.size(); i++) indices[i] = data[at + i % (size - at)] % 6;
    std::vector<uint16_t> clut(256 * 8);
    for (size_t i = 0; i < clut.size(); i++) clut[i] = (uint16_t)(i * 97);
    tw::bytes archive = tw::dfs({tw::tim_indexed(8, w, h, indices, 256, clut)});
    fuzz_put(dir + "/tree/DFS1/MENU_E.DFS", archive.data(), archive.size());
    std::string row = "\"DFS1/MENU_E.DFS\" 0 0 0 " + std::to_string(w) + " " + std::to_string(h) + " \"" + text + "\"\n";
    std::string table = "[font_header: archive picture x y w h text]\n" + row + "[font_row: archive picture x y w h text]\n" + row;
    fuzz_put(dir + "/scripts/assets/art/intl.bdat", table.data(), table.size());
    tarn_menu_files_reset();
    tarn_assets *assets = tarn_assets_open((dir + "/tree").c_str());
    tarn_art_font font;
    if (tarn_art_font_build(&font, assets, nullptr, type)) {
        if (font.words_cut != 1 || font.height != (int)h || font.tex != 0) __builtin_trap();
        for (const tarn_art_glyph &g : font.glyphs)
            if (g.present && g.w > 0 && (g.x + g.w > TARN_ART_ATLAS_WIDTH || g.h > 20)) __builtin_trap();
    }
    tarn_assets_close(assets);
    return 0;
}
