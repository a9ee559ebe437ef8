// A model trained the way the song-file writer trains one, its parts taken one after the other on
// the calling thread: parts of 256 payloads, each training on its first min(64, left) payloads,
// then the parts' sums averaged. Tests and the codec's seed writer use it to get a model without
// the writer's worker pool.
#pragma once
#include <cstdint>
#include <vector>

#include "format/xa_model.h"

namespace tt {

inline int xac_train(const uint8_t *payloads, int count, const uint8_t *stereo_flags, tarn_xac_model *model) {
    if (!model) return 0;
    if (count < 0) count = 0;
    const int parts = (count + 255) / 256;
    std::vector<tarn_xac_stats> stats(size_t(parts > 0 ? parts : 1));
    for (int i = 0; i < parts; i++) {
        const int first = 256 * i;
        const int n = count - first < 64 ? count - first : 64;
        if (!tarn_xac_train_part(payloads + size_t(first) * TARN_XAC_PAYLOAD, n,
                                 stereo_flags ? stereo_flags + first : nullptr, &stats[size_t(i)]))
            return 0;
    }
    tarn_xac_train_finish(stats.data(), parts, model);
    return 1;
}

}  // namespace tt
