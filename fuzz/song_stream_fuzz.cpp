// Feeds arbitrary bytes to the song streams and the music player as the file of song 0. The first
// byte picks where the song lies: the song file "xa/song00.xac", the raw "xa/song00.raw" or the
// cooked "xa/song00.iso" of a pack, or the song's XA file in a disc tree. The player then plays
// the song from the start for a few refills of its ring, and the stream is also read through
// directly, sector by sector.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/assets.h"
#include "format/music.h"
#include "format/song_stream.h"
#include "format/xa.h"
#include "scratch.h"
#include "writers/synth_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int form = data[0] % 4;
    tw::bytes body(data + 1, data + size);
    static const std::string tree = fuzz_scratch() + "/tree";
    static const std::string xa_path = tree + "/" + tarn_xa_file_path(tarn_xa_song_of(0)->file);
    tarn_assets *assets = nullptr;
    if (form < 3) {
        static const char *const names[3] = {"xa/song00.xac", "xa/song00.raw", "xa/song00.iso"};
        assets = tarn_assets_open_pack(tw::synth_pack_open_memory(tw::synth_pack_bytes({{names[form], body, 3, 0}})));
    } else {
        if (!fuzz_put(xa_path, body.data(), body.size())) return 0;
        assets = tarn_assets_open(tree.c_str());
    }
    if (!assets) return 0;

    tarn_song_sources sources;
    tarn_song_sources_for(&sources, form == 3 ? tree.c_str() : nullptr, assets);
    if (tarn_song_stream *s = music_read_song(&sources, 0)) {
        uint32_t n = src_sectors(s);
        for (uint32_t i = 0; i < n && i < 96; i++)
            if (!src_sector(s, i)) break;
        src_free(s);
    }
    if (tarn_music *m = tarn_music_create_assets_disc(assets, form == 3 ? tree.c_str() : nullptr)) {
        if (tarn_music_play(m, 0)) {
            std::vector<int16_t> out(2 * 4096);
            for (int k = 0; k < 4 && !tarn_music_finished(m); k++) tarn_music_read(m, out.data(), 4096);
            tarn_music_skip_to(m, 0.5);
            tarn_music_read(m, out.data(), 1024);
        }
        tarn_music_destroy(m);
    }
    tarn_assets_close(assets);
    return 0;
}
