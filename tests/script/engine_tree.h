// An engine scripts tree and a mods root in temporary folders for the data-file tests, with the
// mod list, the data-file cache and the layout cache emptied before and after each use.
#pragma once
#include <cstdlib>
#include <string>

#include "script/layout.h"
#include "script/menus.h"
#include "script/mods.h"
#include "support/test_support.h"
#include "util/core.h"

struct engine_tree {
    tt::temp_dir root;
    std::string scripts = root / "scripts";
    std::string mods = root / "mods";

    engine_tree() {
        static tt::temp_dir data;  // the data directory is fixed for the process
        setenv("XDG_DATA_HOME", data.path.c_str(), 1);
        setenv("TARN_MODS", mods.c_str(), 1);
        setenv("TARN_ENGINE_SCRIPTS", scripts.c_str(), 1);
        tt::write_file(scripts + "/data/.keep", "");
        tt::write_file(mods + "/.keep", "");
        reset();
    }
    ~engine_tree() { reset(); }
    static void reset() {
        tarn_modfiles_reset();
        tarn_menu_files_reset();
        tarn_lay_reset();
    }
    // A file of the engine scripts tree, by its relative path.
    void file(const std::string &relative, const std::string &text) const { tt::write_file(scripts + "/" + relative, text); }
    // A mod folder with its "mod.bdat"; higher orders are searched first.
    void mod(const std::string &folder, const std::string &name, int order) const {
        tt::write_file(mods + "/" + folder + "/mod.bdat",
                       "[mod]\nname = \"" + name + "\"\norder = " + std::to_string(order) + "\n");
    }
    void mod_file(const std::string &folder, const std::string &relative, const std::string &text) const {
        tt::write_file(mods + "/" + folder + "/" + relative, text);
    }
};

// How many lines of the log ring, from line `from` on, hold the text.
inline int logged_since(uint32_t from, const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES + 8];
    int hits = 0;
    uint32_t n = tarn_log_count();
    if (n - from > TARN_LOG_RING_LINES) from = n - TARN_LOG_RING_LINES;
    for (uint32_t i = from; i < n; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && std::string(line).find(needle) != std::string::npos) hits++;
    return hits;
}
