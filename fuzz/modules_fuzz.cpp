// Feeds arbitrary bytes to the module tables through a whole content load: the text up to the
// first "--" line is the engine's stage file "data/stages/sa.bdat", the rest its dancer file
// "data/dancers/sa.bdat"; both become the stage and character module tables of the load's script
// state, and each stage's and dancer's module values are read back from them. The content tree
// is the test kit's synthetic one with two stages and two dancers, less the front end's tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "round/stage_api.h"
#include "script/content_dir.h"
#include "script/content_load.h"
#include "ui/ui_api.h"
#include "scratch.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

// The program registers these installers at start; the content states fuzzed here are its own.
[[maybe_unused]] static const int installers =
    tarn_content_add_installer(tarn_stage_api_install) + tarn_content_add_installer(tarn_ui_api_install);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string root = [] {
        const std::string &r = fuzz_scratch();
        setenv("TARN_MODS", (r + "/no-mods").c_str(), 1);
        setenv("TARN_SCRIPTS", (r + "/content").c_str(), 1);
        // Without the front end's tables, which the load reads before the modules and which took
        // about a third of each input; a content without them loads with the built-in font.
        tw::synth_content_tree content = tw::synth_content(2, 2);
        for (auto it = content.files.begin(); it != content.files.end();)
            it = it->first.find("frontend.bdat") != std::string::npos ? content.files.erase(it) : std::next(it);
        if (!tw::synth_write_content(r + "/content", content)) std::abort();
        fuzz_put(r + "/engine/data/.keep", "", 0);
        tarn_content_set_engine_scripts((r + "/engine").c_str());
        return r;
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    std::string stage = cut == std::string::npos ? text : text.substr(0, cut + 1);
    std::string dancer = cut == std::string::npos ? "" : text.substr(cut + 4);
    if (!fuzz_put(root + "/engine/data/stages/sa.bdat", stage.data(), stage.size())) return 0;
    if (!fuzz_put(root + "/engine/data/dancers/sa.bdat", dancer.data(), dancer.size())) return 0;
    tarn_content_ensure(nullptr, (root + "/engine").c_str(), (root + "/content").c_str());
    return 0;
}
