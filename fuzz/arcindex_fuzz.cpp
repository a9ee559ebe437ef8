// Reads arbitrary text as a pack archive's "TARNARC 1" index and as a sound bank's ".snd" text:
// the input's first line that is exactly "--" splits the two. Both are stored in a scratch pack
// beside a one-block VAG clip, and every entry of the archive is then asked for. The pack is laid
// out in memory: writing a file through the pack writer (its worker pool and its sync) took most
// of each run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/assets.h"
#include "writers/synth_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    std::string index = cut == std::string::npos ? text : text.substr(0, cut + 1);
    std::string snd = cut == std::string::npos ? "" : text.substr(cut + 4);
    tw::bytes vag(32, 0);
    vag[17] = 7;
    tw::bytes ib(index.begin(), index.end()), sb(snd.begin(), snd.end());
    tarn_assets *a = tarn_assets_open_pack(tw::synth_pack_open_memory(tw::synth_pack_bytes(
        {{"arc/X/index", ib, 3, 0}, {"arc/X/000.snd", sb, 3, 0}, {"arc/X/001.snd", sb, 3, 0},
         {"arc/X/000.0.vag", vag, 3, 0}, {"arc/X/002.raw", vag, 3, 0}})));
    if (tarn_archive *ar = tarn_assets_archive(a, "X")) {
        for (uint32_t i = 0; i < tarn_archive_count(ar) && i < 8; i++) {
            size_t n = 0;
            const uint8_t *raw = tarn_archive_raw(ar, i, &n);
            if (raw && n) {
                volatile uint8_t last = raw[n - 1];
                (void)last;
            }
            tarn_sound_bank b;
            if (tarn_archive_sounds(ar, i, &b)) tarn_sound_bank_free(&b);
            tarn_texture t;
            if (tarn_archive_texture(ar, i, &t)) tarn_texture_free(&t);
            uint32_t flags;
            tarn_vram_rect r;
            tarn_archive_tim_place(ar, i, &flags, &r);
        }
    }
    tarn_assets_close(a);
    return 0;
}
