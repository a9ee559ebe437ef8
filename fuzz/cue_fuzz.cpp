// Reads arbitrary bytes as a cue sheet (written to a temporary ".cue" file beside a small raw
// image named "img.bin") and opens the image it names.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "format/discimg.h"
#include "writers/iso9660.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built once per process; the process id in the folder name keeps fuzzers running side by side
    // out of each other's files.
    static const std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/cue_fuzz." + std::to_string(getpid());
        std::filesystem::create_directories(d);
        tw::bytes img = tw::iso_raw({{"SYSTEM.CNF", {'B', 'O', 'O', 'T'}}});
        FILE *f = std::fopen((d + "/img.bin").c_str(), "wb");
        if (f) {
            std::fwrite(img.data(), 1, img.size(), f);
            std::fclose(f);
        }
        // atexit takes a plain function pointer, so the lambda cannot capture the folder name and
        // builds it again from the same parts.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path().string() + "/cue_fuzz." +
                                            std::to_string(getpid()),
                                        ec);
        });
        return d;
    }();
    const std::string cue = dir + "/sheet.CuE";
    // Mode "wb" truncates, so a short input keeps no tail of a longer one before it.
    FILE *f = std::fopen(cue.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the sheet to disk before it is opened again by path.
    std::fclose(f);
    char err[256];
    tarn_discimg *img = tarn_discimg_open(cue.c_str(), err, sizeof err);
    if (img) tarn_discimg_has_root_file(img, "SYSTEM.CNF");
    // Reached with a null image too, when the sheet did not open.
    tarn_discimg_close(img);
    return 0;
}
