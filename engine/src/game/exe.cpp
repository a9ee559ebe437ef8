// The executable view. Offsets are computed in 64 bits from the mapped address, so no address can
// wrap around into the image; the header's own bytes are never readable by address.
#include "game/exe.h"

#include <cstdio>
#include <cstring>

#include "format/assets.h"
#include "game/edition.h"

namespace {

// The file offset of n bytes at a PAL address, or -1 when they are not all inside the image.
int64_t locate(const tarn_exe *view, uint32_t address, uint32_t n) {
    if (!view || !view->image) return -1;
    uint32_t mapped = tarn_ra(address);
    if (mapped < TARN_EXE_LOAD) return -1;
    uint64_t off = (uint64_t)(mapped - TARN_EXE_LOAD) + TARN_EXE_HEADER;
    if (off + n > view->size) return -1;
    return (int64_t)off;
}

bool is_exe(const uint8_t *bytes, uint64_t size) { return bytes && size >= 2048 && std::memcmp(bytes, "PS-X EXE", 8) == 0; }

}  // namespace

// The console's 2 MiB of memory and the executable's 2048-byte header: a boot file larger than
// that cannot be an executable and is not read whole.
constexpr uint64_t max_exe_bytes = (2u << 20) + 2048;

const uint8_t *tarn_exe_file(tarn_assets *assets, size_t *out_size) {
    if (out_size) *out_size = 0;
    if (!assets) return nullptr;
    const char *name = tarn_region_exe_name(tarn_region_get());
    const uint8_t *bytes = tarn_assets_hold_max(assets, name, max_exe_bytes, out_size);
    if (!bytes) {
        char versioned[64];
        std::snprintf(versioned, sizeof versioned, "%s;1", name);
        bytes = tarn_assets_hold_max(assets, versioned, max_exe_bytes, out_size);
    }
    return bytes;
}

int tarn_exe_open(tarn_exe *view, tarn_assets *assets) {
    if (!view) return 0;
    size_t size = 0;
    const uint8_t *bytes = tarn_exe_file(assets, &size);
    return tarn_exe_from_bytes(view, bytes, size);
}

int tarn_exe_from_bytes(tarn_exe *view, const uint8_t *bytes, uint64_t size) {
    if (!view || !is_exe(bytes, size)) return 0;
    view->image = bytes;
    view->size = size;
    return 1;
}

int tarn_exe_has(const tarn_exe *view, uint32_t address, uint32_t n) { return locate(view, address, n) >= 0; }

const uint8_t *tarn_exe_bytes(const tarn_exe *view, uint32_t address, uint32_t n) {
    int64_t off = locate(view, address, n);
    return off < 0 ? nullptr : view->image + off;
}

namespace {

uint32_t read_le(const tarn_exe *view, uint32_t address, uint32_t n) {
    const uint8_t *p = tarn_exe_bytes(view, address, n);
    if (!p) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}

}  // namespace

uint32_t tarn_exe_u8(const tarn_exe *view, uint32_t address) { return read_le(view, address, 1); }
int32_t tarn_exe_s8(const tarn_exe *view, uint32_t address) { return (int8_t)read_le(view, address, 1); }
uint32_t tarn_exe_u16(const tarn_exe *view, uint32_t address) { return read_le(view, address, 2); }
int32_t tarn_exe_s16(const tarn_exe *view, uint32_t address) { return (int16_t)read_le(view, address, 2); }
uint32_t tarn_exe_u32(const tarn_exe *view, uint32_t address) { return read_le(view, address, 4); }

uint32_t tarn_exe_ptr(const tarn_exe *view, uint32_t address) {
    if (locate(view, address, 4) < 0) return 0;
    return tarn_ra_pal(read_le(view, address, 4));
}

size_t tarn_exe_string(const tarn_exe *view, uint32_t address, char *buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    size_t n = 0;
    while (n + 1 < capacity) {
        int64_t off = locate(view, address + (uint32_t)n, 1);
        if (off < 0 || view->image[off] == 0) break;
        buffer[n++] = (char)view->image[off];
    }
    buffer[n] = 0;
    return n;
}
