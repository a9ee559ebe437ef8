// Random step lists and pad rings through the matcher: list counts, step counts, the ring's head
// and the search length all come from the input, so the matcher's bounds are what keeps every read
// inside the ring and the lists. The input: a 16-byte header (head, len, face, press count), the
// pad pushes as 16-bit words, then list bytes laid over one dancer's step-list set.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 16) return 0;
    int32_t head, len;
    memcpy(&head, data, 4);
    memcpy(&len, data + 4, 4);
    int face = data[8];
    size_t pushes = data[9] | (size_t{data[10]} << 8);
    uint8_t mask[10];
    for (int i = 0; i < 10; i++) mask[i] = static_cast<uint8_t>(data[11 + i % 5] | 1);
    data += 16;
    size -= 16;
    auto hist = std::make_unique<tarn_pad_history>();
    tarn_pad_history_init(hist.get());
    for (size_t i = 0; i < pushes && size >= 2; i++, data += 2, size -= 2)
        tarn_pad_push(hist.get(), static_cast<uint16_t>(data[0] | data[1] << 8));
    hist->head = head % 1000;  // damaged heads too
    auto set = std::make_unique<tarn_match_set>();
    memset(set.get(), 0, sizeof *set);
    memcpy(set.get(), data, size < sizeof *set ? size : sizeof *set);
    tarn_matcher_find(hist.get(), set.get(), mask, face, len);
    for (int s = 0; s < TARN_MATCH_SLOTS; s++) {
        tarn_match_progress(hist.get(), &set->lists[s].recs[s], len);
        tarn_match_progress(hist.get(), &set->lists[s].recs[31 - s], len);
    }
    return 0;
}
