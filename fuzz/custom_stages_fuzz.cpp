// Feeds arbitrary text to the custom stage definitions as the engine scripts' "custom_stages.lua"
// on the runtime state of a loaded synthetic content: the merged table is built afresh, every
// code it defines is read as a definition (its paths resolved, its pictures, sounds and camera
// paths), and each definition's geometry function is built into a stage mesh. Inputs that can
// loop or build code to run (the words for loops, "goto", "load", "require", "dofile", and string
// repetition) are left out: the runtime's runaway budget is far beyond a fuzz input's time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "model/mesh.h"
#include "round/stage_api.h"
#include "round/stage_geometry.h"
#include "scratch.h"
#include "script/content_dir.h"
#include "script/content_load.h"
#include "script/custom_stages.h"
#include "script/mods.h"
#include "script/script.h"
#include "ui/ui_api.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

// The program registers these installers at start; the content state fuzzed here is its own.
[[maybe_unused]] static const int installers =
    tarn_content_add_installer(tarn_stage_api_install) + tarn_content_add_installer(tarn_ui_api_install);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string engine = [] {
        const std::string &r = fuzz_scratch();
        setenv("TARN_MODS", (r + "/no-mods").c_str(), 1);
        setenv("TARN_SCRIPTS", (r + "/content").c_str(), 1);
        unsetenv("TARN_CUSTOM_STAGES");
        if (!tw::synth_write_content(r + "/content", tw::synth_content(2, 2))) std::abort();
        fuzz_put(r + "/engine/data/.keep", "", 0);
        tarn_content_set_engine_scripts((r + "/engine").c_str());
        if (tarn_content_ensure(nullptr, (r + "/engine").c_str(), (r + "/content").c_str()) != 1) std::abort();
        return r + "/engine";
    }();
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *word : {"while", "repeat", "for", "goto", "load", "require", "dofile", "rep", "until"})
        if (text.find(word) != std::string::npos) return 0;
    if (!fuzz_put(engine + "/custom_stages.lua", data, size)) return 0;
    lua_State *L = tarn_script_state(tarn_content_runtime());
    if (!L) std::abort();
    tarn_modfiles_reset();
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "tarn.custom_stages");

    std::vector<std::string> codes;
    const int top = lua_gettop(L);
    tarn_custom_stage_push_defs(L);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (codes.size() < 16 && lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING) codes.push_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);

    static tarn_custom_stage def;
    static char paths[8][TARN_CUSTOM_PATH];
    static tarn_mesh mesh;
    for (const std::string &code : codes) {
        if (!tarn_custom_stage_get(code.c_str(), &def)) continue;
        tarn_custom_stage_images(code.c_str(), paths, 8);
        int32_t cues[8], volumes[8];
        tarn_custom_stage_sounds(code.c_str(), cues, paths, volumes, 8);
        size_t cam = 0;
        tarn_free(tarn_custom_stage_camera(code.c_str(), &cam));
        tarn_custom_stage_path(L, code.c_str(), "a/../b.png", paths[0], TARN_CUSTOM_PATH);
        tarn_custom_stage_dir(code.c_str());
        lua_settop(L, top);
        tarn_custom_stage_push_behaviours(L, code.c_str());
        lua_settop(L, top);
        if (!def.geometry) continue;
        const int32_t tims[2] = {0, -1}, widths[2] = {64, 0}, heights[2] = {32, 0};
        char error[256];
        if (tarn_stage_geometry_build(code.c_str(), &mesh, tims, widths, heights, 2, error, sizeof error))
            tarn_mesh_free(&mesh);
        lua_settop(L, top);
    }
    return 0;
}
