// Reads arbitrary bytes as the save header of a boot executable: the bytes are placed at the
// header's file offset after a zero-filled start, so every length cuts the header or its frames
// somewhere. Each frame that reads is scaled as the window icon is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t at = 0x80055044u - 0x80010000u + 0x800u;
    std::vector<uint8_t> exe(at, 0);
    exe.insert(exe.end(), data, data + size);
    // The frames that read are 0 .. n - 1 with n at most 3; no other frame reads.
    int frames = 0;
    for (int f = -1; f <= 4; f++) {
        tarn_icon icon;
        if (!tarn_icon_save_frame_in(exe.data(), exe.size(), f, &icon)) continue;
        if (f != frames || frames == 3) abort();
        frames++;
        tarn_icon big;
        if (tarn_icon_render_wh(&icon, 40, 40, 1, f & 1, &big, 1.0f)) tarn_icon_free(&big);
        tarn_icon_free(&icon);
    }
    return 0;
}
