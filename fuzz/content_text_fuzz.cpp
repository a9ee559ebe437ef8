// Feeds arbitrary bytes, as a parsed bdat file, to the content's text readers: the front-end
// block, a dancer's rule sections and the shared rules file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "script/bdat.h"
#include "script/frontend.h"
#include "script/rules.h"
#include "scratch.h"

namespace {

// Turns "D" plus digits into an id by remainder, so "D12" gives 12, "D75" gives 5 and a bare "D"
// gives 0; a code with another first letter gives -1.
int code_to_id(const char *code, void *) { return code[0] == 'D' ? atoi(code + 1) % 70 : -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Runs on the first input only, so both variables are set before a reader is called.
    static std::string dir = [] {
        const std::string &d = fuzz_scratch();
        setenv("TARN_ENGINE_SCRIPTS", (d + "/no-scripts").c_str(), 1);
        setenv("TARN_MODS", (d + "/no-mods").c_str(), 1);
        return d;
    }();
    char err[300];
    tarn_bdat *f = bdat_parse(reinterpret_cast<const char *>(data), size, "fuzz", err, sizeof err);
    // Text that does not parse ends here, so the shared loader below only gets bytes that already
    // parsed once.
    if (!f) return 0;
    auto block = std::make_unique<tarn_content_frontend>();
    err[0] = 0;
    tarn_frontend_read(block.get(), f, err, sizeof err);
    tarn_frontend_view_defaults(block.get());
    // The dancer, shared and default loads all sit between this begin and the commit below.
    tarn_rules_begin();
    err[0] = 0;
    tarn_rules_load_dancer(f, 3, err, sizeof err);
    bdat_free(f);
    std::string path = dir + "/rules.bdat";
    // The shared loader takes a folder, not a parsed file, so the same bytes go to disk.
    if (fuzz_put(path, data, size)) {
        err[0] = 0;
        tarn_rules_load_shared(dir.c_str(), code_to_id, nullptr, err, sizeof err);
    }
    tarn_rules_default_dancer(5);
    tarn_rules_commit();
    tarn_data copy{};
    if (tarn_rules_data(&copy)) tarn_data_free(&copy);
    return 0;
}
