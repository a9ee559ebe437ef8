// Opens arbitrary bytes as a pack file held in memory and reads every entry, by name and through
// the prefetch list.
#include "pack/pack.h"
#include "util/core.h"

#include <cstring>
#include <vector>

namespace {

struct memory {
    const uint8_t *data;
    size_t size;
};

size_t read_at(void *user, uint64_t offset, void *buffer, size_t length) {
    auto *m = static_cast<memory *>(user);
    if (offset >= m->size) return 0;
    size_t n = length < m->size - offset ? length : size_t(m->size - offset);
    std::memcpy(buffer, m->data + offset, n);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memory m{data, size};
    tarn_pack_io io{&m, read_at, nullptr, size};
    tarn_pack *p = tarn_pack_open_io(&io);
    if (!p) return 0;
    for (uint32_t i = 0; i < tarn_pack_count(p); i++) {
        uint64_t n = 0;
        tarn_free(tarn_pack_get(p, tarn_pack_name(p, i), &n));
        uint64_t off = 0;
        tarn_pack_stored_range(p, tarn_pack_name(p, i), &off, &n);
    }
    tarn_pack_prefetch(p, "");
    tarn_free(tarn_pack_get_text(p, tarn_pack_name(p, 0), nullptr));
    tarn_pack_close(p);
    return 0;
}
