// A content directory and an engine scripts directory in temporary folders, with no mods, for the
// content loader's tests; `load` runs one ensure on them.
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format/asset_lang.h"
#include "game/edition.h"
#include "game/roster.h"
#include "script/content.h"

#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

// Keeps the process's content state for the time it lives: the live content record, the dancer
// roster, the asset language, the edition and whether it was detected, and the environment the
// fixtures set. A test holding one leaves the state as it found it, so that the tests of a program
// pass in any order within one process.
struct content_state {
    std::unique_ptr<tarn_content> live = std::make_unique<tarn_content>(*tarn_content_get());
    tarn_roster roster = *tarn_roster_codes_store();
    tarn_lang_index lang = tarn_lang();
    tarn_region region = tarn_region_get();
    int detected = tarn_region_detected();
    std::string env[2][2] = {{"TARN_MODS", saved("TARN_MODS")}, {"TARN_SCRIPTS", saved("TARN_SCRIPTS")}};

    content_state() = default;
    content_state(const content_state &) = delete;
    content_state &operator=(const content_state &) = delete;
    ~content_state() {
        *tarn_content_get() = *live;
        *tarn_roster_codes_store() = roster;
        tarn_lang_set(lang);
        int want = detected ? int(region) : -1;
        tarn_region_detect_with([](void *user, const char *name) {
            int r = *static_cast<int *>(user);
            return r >= 0 && strcmp(name, tarn_region_exe_name(tarn_region(r))) == 0 ? 1 : 0;
        }, &want);
        tarn_region_set(region);
        for (auto &e : env) {
            if (e[1] == unset) unsetenv(e[0].c_str());
            else setenv(e[0].c_str(), e[1].c_str(), 1);
        }
    }

  private:
    static constexpr const char *unset = "\x01unset";
    static std::string saved(const char *name) {
        const char *v = getenv(name);
        return v ? v : unset;
    }
};

struct content_dirs {
    content_state kept;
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
