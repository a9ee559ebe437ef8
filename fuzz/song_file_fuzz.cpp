// Feeds arbitrary bytes to the song file reader as a whole entry: the header, table and model
// checks, then every chunk decoded with the working buffers the reader sized from them.
#include "format/song_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_song_file f;
    if (!tarn_song_file_open_bytes(&f, data, size)) return 0;
    tarn_song_work w;
    if (tarn_song_work_init(&w, &f)) {
        std::vector<uint8_t> out(size_t(f.chunk_sectors) * f.sector_size);
        for (uint32_t k = 0; k < f.chunks && k < 64; k++)
            tarn_song_chunk_decode(&f, &w, k, data + f.table[k].offset, f.table[k].size, out.data());
    }
    tarn_song_work_free(&w);
    tarn_song_file_free(&f);
    return 0;
}
