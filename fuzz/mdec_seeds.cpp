// Writes seed frames for the frame decoder's fuzzer into the directory given as argv[1].
#include "writers/mdec.h"

#include <cstdio>
#include <string>
#include <vector>

static void save(const std::string &dir, const char *name, uint8_t w, uint8_t h, const std::vector<uint8_t> &frame) {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    // Each side is stored less one because the fuzzer reads it as 1 + byte % 128: 32 x 16 becomes
    // 31, 15. A side of 129 would come back as 1.
    uint8_t size[2] = {(uint8_t)(w - 1), (uint8_t)(h - 1)};
    fwrite(size, 1, 2, f);
    fwrite(frame.data(), 1, frame.size(), f);
    fclose(f);
}

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    save(argv[1], "flat", 32, 16, tw::mdec_flat_frame(32, 16, 100, -20, 30));
    // Two 16 x 16 macroblocks of six blocks each fill the 16 x 32 picture.
    std::vector<tw::mdec_block> blocks(12);
    for (size_t i = 0; i < blocks.size(); i++) {
        // The cast keeps the sum signed, so dc runs from -40 to 37.
        blocks[i].dc = (int)i * 7 - 40;
        blocks[i].ac = {{0, 3}, {2, -1}, {5, 12}, {1, -300}};
        blocks[i].escape = i % 3 == 0;
    }
    save(argv[1], "codes_v2", 16, 32, tw::mdec_frame(blocks, 9, 2));
    save(argv[1], "codes_v3", 16, 32, tw::mdec_frame(blocks, 9, 3));
    return 0;
}
