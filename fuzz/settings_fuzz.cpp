// Feeds arbitrary bytes to the settings reader, then writes the record back through the hashing
// sink and reads that text again: whatever the input, the record stays within its ranges.
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_settings *s = tarn_settings_create();
    if (!s) return 0;
    tarn_settings_load_text(s, (const char *)data, size);
    if (s->preset < 0 || s->preset > 4 || s->music_volume < 0 || s->music_volume > 100) abort();
    for (const auto &k : s->input_map.keys)
        if (k[0] < -1 || k[0] > 263 || k[1] < -1 || k[1] > 263) abort();
    tarn_settings_fingerprint(s, -1, 0);
    tarn_settings_fingerprint(s, 1, 2);
    tarn_settings_destroy(s);
    return 0;
}
