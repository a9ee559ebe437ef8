// Feeds arbitrary bytes to "last_disc" as the file in the data directory: whatever it holds, the
// line read back is its first line cut at CR or LF, has no NUL, fits the buffer with its
// terminator, and is "" whenever the read answers 0; a line read back is written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import/last_disc.h"
#include "scratch.h"
#include "util/dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string file = [] {
        setenv("XDG_DATA_HOME", (fuzz_scratch() + "/data").c_str(), 1);
        if (!tarn_make_dirs(tarn_data_dir())) std::abort();
        return std::string(tarn_data_dir()) + "last_disc";
    }();
    if (!fuzz_put(file, data, size)) return 0;
    // A small buffer as well as the shell's own, so that lines longer than it are met often.
    for (size_t cap : {size_t(16), size_t(1200)}) {
        char out[1200];
        std::memset(out, 'z', sizeof out);
        int ok = tarn_last_disc_read(out, cap);
        size_t n = strnlen(out, cap);
        if (n >= cap) std::abort();
        if (ok != (n > 0)) std::abort();
        if (ok) {
            if (n > size || std::memcmp(out, data, n) != 0) std::abort();
            if (n < size && data[n] != '\r' && data[n] != '\n') std::abort();
            if (std::memchr(out, '\r', n) || std::memchr(out, '\n', n)) std::abort();
        }
        if (ok && cap == 1200) {
            std::string line(out, n);
            if (tarn_last_disc_write(line.c_str()) != 1) std::abort();
            char again[1200];
            if (tarn_last_disc_read(again, sizeof again) != 1 || line != again) std::abort();
        }
    }
    return 0;
}
