// Reads arbitrary text as a pack archive's "TARNARC 1" index and as a sound bank's ".snd" text:
// the input's first line that is exactly "--" splits the two. Both are stored in a scratch pack
// beside a one-block VAG clip, and every entry of the archive is then asked for. The pack is laid
// out in memory: writing a file through the pack writer (its worker pool and its sync) took most
// of each run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_walk.h"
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
    fuzz_walk_archive(tarn_assets_archive(a, "X"), 8);
    tarn_assets_close(a);
    return 0;
}
