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
    int frames = tarn_icon_save_frames_in(exe.data(), exe.size());
    if (frames < 0 || frames > 3) abort();
    for (int f = -1; f <= frames; f++) {
        tarn_icon icon;
        int ok = tarn_icon_save_frame_in(exe.data(), exe.size(), f, &icon);
        if (ok != (f >= 0 && f < frames)) abort();
        if (!ok) continue;
        tarn_icon big;
        if (tarn_icon_render(&icon, 40, 1, f & 1, &big, 1.0f)) tarn_icon_free(&big);
        tarn_icon_free(&icon);
    }
    return 0;
}
