// Reads arbitrary text as a pack archive's "TARNARC 1" index and as a sound bank's ".snd" text:
// the input's first line that is exactly "--" splits the two. Both are stored in a scratch pack
// beside a one-block VAG clip, and every entry of the archive is then asked for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "format/assets.h"
#include "pack/pack_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string pack = std::filesystem::temp_directory_path().string() + "/arcindex_fuzz." +
                                    std::to_string(getpid()) + ".pak";
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    std::string index = cut == std::string::npos ? text : text.substr(0, cut + 1);
    std::string snd = cut == std::string::npos ? "" : text.substr(cut + 4);
    uint8_t vag[32] = {};
    vag[17] = 7;
    tarn_pack_writer *w = tarn_pack_writer_create(pack.c_str());
    if (!w) return 0;
    tarn_pack_writer_add(w, "arc/X/index", 3, index.data(), index.size(), 0);
    tarn_pack_writer_add(w, "arc/X/000.snd", 3, snd.data(), snd.size(), 0);
    tarn_pack_writer_add(w, "arc/X/001.snd", 3, snd.data(), snd.size(), 0);
    tarn_pack_writer_add(w, "arc/X/000.0.vag", 3, vag, sizeof vag, 0);
    tarn_pack_writer_add(w, "arc/X/002.raw", 3, vag, sizeof vag, 0);
    if (!tarn_pack_writer_finish(w)) return 0;
    tarn_assets *a = tarn_assets_open_pack_file(pack.c_str());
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
    std::remove(pack.c_str());
    return 0;
}
