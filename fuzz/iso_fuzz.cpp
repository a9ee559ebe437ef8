// Opens arbitrary bytes as a disc image (written to a temporary file), reads a root file and
// extracts the tree into a temporary directory that is removed afterwards.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "format/discimg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string base = std::filesystem::temp_directory_path().string() + "/iso_fuzz." + std::to_string(getpid());
    const std::string image = base + ".img", out = base + ".out";
    FILE *f = std::fopen(image.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    tarn_discimg *img = tarn_discimg_open(image.c_str(), nullptr, 0);
    if (img) {
        char buf[512];
        tarn_discimg_read_root_file(img, "SYSTEM.CNF", buf, sizeof buf);
        FILE *sink = std::fopen("/dev/null", "w");
        tarn_discimg_extract(img, out.c_str(), sink, nullptr, nullptr, nullptr);
        if (sink) std::fclose(sink);
        tarn_discimg_close(img);
        std::error_code ec;
        std::filesystem::remove_all(out, ec);
    }
    std::remove(image.c_str());
    return 0;
}
