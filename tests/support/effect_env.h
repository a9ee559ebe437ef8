// Shader effect folders for the tests: the engine's scripts and a mods root of this run, the
// choice file in a configuration directory of this run, and a fresh scan on the way out.
#pragma once
#include "render/shaders.h"
#include "script/mods.h"
#include "support/test_support.h"
#include "util/dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tt {

// The configuration directory is fixed at its first use: point it at a directory of this run
// before anything asks.
inline temp_dir &effect_config_home() {
    static temp_dir dir;
    return dir;
}
inline const bool effect_config_set = [] {
    setenv("XDG_CONFIG_HOME", effect_config_home().path.c_str(), 1);
    return true;
}();

struct effect_env {
    temp_dir scripts, mods;
    effect_env() {
        setenv("TARN_ENGINE_SCRIPTS", scripts.path.c_str(), 1);
        setenv("TARN_MODS", mods.path.c_str(), 1);
        tarn_modfiles_reset();
        remove(tarn_config_path("shaders.txt"));
    }
    ~effect_env() {
        tarn_modfiles_reset();
        unsetenv("TARN_ENGINE_SCRIPTS");
        unsetenv("TARN_MODS");
        remove(tarn_config_path("shaders.txt"));
        tarn_shaders_scan();
    }
    std::string folder() const { return scripts / "shaders"; }
    // Writes an engine effect file; its path.
    std::string engine(const std::string &name, const std::string &text) const {
        std::string path = folder() + "/" + name;
        EXPECT_TRUE(write_file(path, text));
        return path;
    }
    void mod(const std::string &name, const std::string &text) const {
        EXPECT_TRUE(write_file(mods / "m/mod.bdat", std::string("[mod]\nname = M\n")));
        EXPECT_TRUE(write_file(mods / ("m/shaders/" + name), text));
    }
};

}  // namespace tt
