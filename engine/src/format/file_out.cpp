// Whole files written from memory: PNG pictures and WAVE sounds. Every file is written under a
// temporary name through the core's atomic replacement and renamed over the target only when every
// byte, the sync and the close succeeded, so a failed or interrupted write leaves no half file.
#include "format/file_out.h"

#include "pack/png.h"
#include "util/core.h"
#include "util/dirs.h"

#include <cstdio>
#include <cstring>

namespace {

// Writes the bytes as the whole file through a temporary name; 1 when every byte, the sync and the
// close succeeded and the rename put it in place.
int write_whole(const char *path, const void *a, size_t a_len, const void *b, size_t b_len) {
    if (!path || !*path) return 0;
    char tmp[1200];
    FILE *f = tarn_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return 0;
    bool ok = fwrite(a, 1, a_len, f) == a_len;
    if (ok && b_len) ok = fwrite(b, 1, b_len, f) == b_len;
    return tarn_atomic_close(f, tmp, path, ok ? 1 : 0);
}

void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

int write_png(const char *path, const uint32_t *pixels, int width, int height) {
    if (tarn_in_engine_scripts(path)) {
        tarn_log_at(TARN_LOG_ERROR, "shot: %s lies in the engine's own scripts tree, which the engine never writes: "
                    "not written\n", path);
        return 0;
    }
    if (!pixels || width < 1 || height < 1) return 0;
    size_t n = (size_t)width * (size_t)height;
    uint8_t *rgba = static_cast<uint8_t *>(tarn_alloc(n * 4));
    if (!rgba) return 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t p = pixels[i];
        rgba[i * 4 + 0] = (uint8_t)(p >> 16);
        rgba[i * 4 + 1] = (uint8_t)(p >> 8);
        rgba[i * 4 + 2] = (uint8_t)p;
        rgba[i * 4 + 3] = 255;
    }
    size_t length = 0;
    uint8_t *png = tarn_png_encode(rgba, (uint32_t)width, (uint32_t)height, 4, &length);
    tarn_free(rgba);
    if (!png) return 0;
    int ok = write_whole(path, png, length, nullptr, 0);
    tarn_free(png);
    return ok;
}

int write_wav(const char *path, const int16_t *samples, uint32_t frames, uint32_t rate) {
    if (frames > (UINT32_MAX - 36) / 4 || (frames && !samples)) return 0;
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, frames * 4 + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, frames * 4);
    // The samples are written as they lie in memory: the file is little-endian, as is every
    // machine the engine is built for.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAVE samples are written in memory order");
    return write_whole(path, h, sizeof h, samples, (size_t)frames * 4);
}

