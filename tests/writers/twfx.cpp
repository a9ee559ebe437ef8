/*
 * Serialises a hand-made effect build into 32-bit little-endian fields behind a four-byte tag, and
 * provides the text hash that a stage record carries.
 */
#include "writers/twfx.h"

namespace tw {

uint32_t twfx_hash(const std::string &text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text)
        if (c != 0x0d) h = (h ^ c) * 16777619u;
    return h;
}

bytes twfx_file(const std::vector<std::string> &param_ids, const std::vector<twfx_stage> &stages) {
    bytes out;
    put_text(out, "TWFX");
    put32le(out, 2);
    put32le(out, (uint32_t)param_ids.size());
    put32le(out, (uint32_t)stages.size());
    for (const std::string &id : param_ids) {
        std::string padded = id;
        // An id takes exactly 32 bytes: a shorter one is filled with zeros, a longer one is cut.
        padded.resize(32, '\0');
        put_text(out, padded);
    }
    for (const twfx_stage &s : stages) {
        put32le(out, s.stage);
        put32le(out, s.hash);
        put32le(out, (uint32_t)s.words.size());
        for (uint32_t w : s.words) put32le(out, w);
    }
    return out;
}

}  // namespace tw
