// Reads arbitrary bytes as a ZIP archive. The reader takes a path, so each input goes to one
// temporary file first (removed again after the read); the callback accepts most files.
#include "pack/zip.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int accept(void *, const char *, const uint8_t *bytes, size_t size) { return size == 0 || bytes[size - 1] != 0x5A; }

const std::string &scratch() {
    static const std::string path = [] {
        char name[] = "/tmp/zip_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(scratch().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    char top[64], err[256];
    tarn_zip_read(scratch().c_str(), accept, nullptr, top, sizeof top, err, sizeof err);
    // Removed after every input: libFuzzer may end without running exit handlers.
    unlink(scratch().c_str());
    return 0;
}
