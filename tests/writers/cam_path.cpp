/*
 * Turns camera records into bytes, with the two top flag bits deciding the layout of every key.
 * Each record is built as a body first, because its size word comes ahead of it.
 */
#include "writers/cam_path.h"

namespace tw {

// An eye alone takes 6 bytes; flags 0xC000 add a target and a roll for 14.
int cam_stride(uint16_t flags) {
    bool targets = flags & 0x4000, rolls = flags & 0x8000;
    return 6 + (targets ? 6 : 0) + (rolls ? 2 : 0);
}

bytes cam_record_bytes(const cam_record &r) {
    bool targets = r.flags & 0x4000, rolls = r.flags & 0x8000;
    bytes body;
    put16le(body, uint32_t(r.keys.size()));
    put16le(body, r.flags);
    if (!targets)
        for (int16_t c : r.fixed) put16le(body, uint16_t(c));
    for (const cam_key &k : r.keys) {
        for (int16_t c : k.eye) put16le(body, uint16_t(c));
        if (targets)
            for (int16_t c : k.target) put16le(body, uint16_t(c));
        if (rolls) put16le(body, uint16_t(k.roll));
    }
    bytes b;
    // The size leaves out both itself and the padding: one key with a roll gives 4 + 6 + 8 = 18,
    // in a record padded from 22 to 24 bytes.
    put32le(b, r.size_word >= 0 ? uint32_t(r.size_word) : uint32_t(body.size()));
    put_bytes(b, body);
    while (b.size() % 4) put8(b, 0);
    return b;
}

bytes cam_path(const std::vector<cam_record> &records, bool zero_word) {
    bytes b;
    for (const cam_record &r : records) put_bytes(b, cam_record_bytes(r));
    if (zero_word) put32le(b, 0);
    return b;
}

}  // namespace tw
