// Feeds arbitrary bytes to the extracted disc tree's ".extracted" marker: a small disc image is
// extracted once, then each input stands as the tree's marker before the image is asked for its
// tree again; a marker that does not match the image makes the tree be extracted again, after
// which the tree must open with the image's files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "import/disc_image.h"
#include "scratch.h"
#include "util/core.h"
#include "writers/iso9660.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string image = [] {
        setenv("XDG_DATA_HOME", (fuzz_scratch() + "/data").c_str(), 1);
        const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
        const tw::bytes iso =
            tw::iso_cooked({{"SYSTEM.CNF", tw::bytes(cnf.begin(), cnf.end())}, {"DATA/A.BIN", tw::bytes(3000, 7)}});
        const std::string path = fuzz_scratch() + "/small.iso";
        if (!fuzz_put(path, iso.data(), iso.size())) std::abort();
        return path;
    }();
    static char tree[1200];
    static const bool first = tarn_disc_from_image(image.c_str(), tree, sizeof tree) == 1;
    if (!first) std::abort();
    if (!fuzz_put(std::string(tree) + "/.extracted", data, size)) return 0;
    if (tarn_disc_from_image(image.c_str(), tree, sizeof tree) != 1) std::abort();
    tarn_blob b{};
    if (!blob_read_file(&b, (std::string(tree) + "/DATA/A.BIN").c_str()) || b.length != 3000) std::abort();
    blob_free(&b);
    return 0;
}
