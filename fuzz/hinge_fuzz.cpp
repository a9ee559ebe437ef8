// Feeds arbitrary text to the screen-hinge parser for a drawable size taken from the first four
// bytes, and fits a picture to every hinge it accepts.
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    int W = data[0] | data[1] << 8, H = data[2] | data[3] << 8;
    std::string text((const char *)data + 4, size - 4);
    tarn_rect r;
    int across = 0;
    if (tarn_hinge_parse(text.c_str(), W, H, &r, &across)) {
        int x, y, w, h;
        tarn_hinge_fit(r, across, W, H, data[0], &x, &y, &w, &h, 4.0f / 3.0f);
    }
    return 0;
}
