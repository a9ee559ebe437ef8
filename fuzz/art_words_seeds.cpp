// Seeds for the art-words fuzzer: the test kit's blob-letter words in both styles, in the
// fuzzer's layout (width, height, type, text length, text, palette indices).
#include <string>

#include "writers/art_words.h"
#include "writers/seeds.h"

static tw::bytes seed(int style, int type, const std::string &text) {
    tw::art_picture p(256, 16);
    tw::art_word w = tw::art_draw(p, style, 0, 0, text);
    uint32_t width = (uint32_t)(w.x + w.w + 1) & ~1u;
    tw::bytes b = {(uint8_t)((width - 2) / 2), (uint8_t)(w.h - 1), (uint8_t)type, (uint8_t)text.size()};
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    for (char c : text) b.push_back((uint8_t)letters.find(c));
    for (int y = 0; y < w.h; y++)
        for (uint32_t x = 0; x < width; x++) b.push_back(p.indices[(size_t)y * p.width + x]);
    return b;
}

int main(int argc, char **argv) {
    return tw::write_seeds(argc, argv, {seed(tw::art_title, 0, "OPTIONS"), seed(tw::art_rows, 1, "STAGE 1"),
                                        seed(tw::art_title, 2, "PIE OM")});
}
