// Writes seed PNG files for the PNG fuzzer: the engine's own encoder output for each channel
// count, and a test-kit file with an ancillary chunk and uncompressed image data.
#include "pack/png.h"
#include "util/core.h"
#include "writers/png_writer.h"
#include "writers/seed_file.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    std::vector<uint8_t> px(9 * 5 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7 + (i / 36) * 13);
    for (uint32_t ch : {1u, 3u, 4u}) {
        size_t n = 0;
        uint8_t *b = tarn_png_encode(px.data(), 9, 5, ch, &n);
        if (b) tw::save_seed(dir, "enc" + std::to_string(ch), b, n);
        tarn_free(b);
    }
    tw::png_header h;
    h.width = 3;
    h.height = 2;
    tw::bytes f = tw::png_file(h, tw::png_rows(tw::bytes(px.begin(), px.begin() + 24), 3, 2, 4),
                               {tw::png_chunk("tEXt", {'a', 0, 'b'})});
    tw::save_seed(dir, "kit", f.data(), f.size());
    return 0;
}
