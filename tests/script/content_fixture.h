// A content directory and an engine scripts directory in temporary folders, with no mods, for the
// content loader's tests; `load` runs one ensure on them.
#pragma once
#include <cstdlib>
#include <string>

#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

struct content_dirs {
    tt::temp_dir root;
    std::string content = root / "content";
    std::string engine = root / "engine";
    tw::synth_content_tree tree;

    explicit content_dirs(int stages = 2, int dancers = 2) : tree(tw::synth_content(stages, dancers)) {
        setenv("TARN_MODS", (root / "no_mods").c_str(), 1);
        setenv("TARN_SCRIPTS", content.c_str(), 1);
        tt::write_file(engine + "/data/.keep", "");
        tarn_content_set_engine_scripts(engine.c_str());
    }
    void write() { tw::synth_write_content(content, tree); }
    void engine_file(const std::string &rel, const std::string &text) { tt::write_file(engine + "/" + rel, text); }
    int load() {
        write();
        return tarn_content_ensure(nullptr, engine.c_str(), content.c_str());
    }
};

// True when a line of the log ring holds the text.
inline bool logged(const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES + 8];
    uint32_t n = tarn_log_count();
    for (uint32_t i = n > TARN_LOG_RING_LINES ? n - TARN_LOG_RING_LINES : 0; i < n; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && std::string(line).find(needle) != std::string::npos)
            return true;
    return false;
}
