// Feeds arbitrary bytes to custom stage definitions laid over a disc stage: the input up to its
// first NUL byte is the engine scripts' "custom_stages.lua", the rest is the "over.glb" the
// definitions may name, and each input's definitions are applied to the kit's stage archive loaded
// afresh, as a round applies them (the definition's camera paths, then its glTF mesh with its
// pictures appended to the stage's and its node animation). Whatever is applied, the stage keeps
// its disc pictures, holds no more pictures than it can, every face's picture is one it holds, a
// refused mesh leaves the disc mesh in place, and an animation table covers the new mesh's nodes.
// Inputs that can loop or build code to run are left out, as for the definitions' own target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "format/assets.h"
#include "gfx/gfx.h"
#include "model/mesh.h"
#include "model/stage.h"
#include "round/custom_stage.h"
#include "round/round_setup.h"
#include "round/stage_api.h"
#include "scene/scene.h"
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
#include "writers/synth_game_tree.h"

// The program registers these installers at start; the content state fuzzed here is its own.
[[maybe_unused]] static const int installers =
    tarn_content_add_installer(tarn_stage_api_install) + tarn_content_add_installer(tarn_ui_api_install);

namespace {

struct world {
    std::string engine, tree;
    tarn_assets *assets = nullptr;
    tarn_gfx *gfx = nullptr;
    tarn_scene *scene = nullptr;
    tarn_setup *setup = nullptr;
};

world &the_world() {
    static world w = [] {
        world v;
        const std::string &r = fuzz_scratch();
        setenv("TARN_MODS", (r + "/no-mods").c_str(), 1);
        setenv("TARN_SCRIPTS", (r + "/content").c_str(), 1);
        unsetenv("TARN_CUSTOM_STAGES");
        if (!tw::synth_write_content(r + "/content", tw::synth_content(2, 2))) std::abort();
        fuzz_put(r + "/engine/data/.keep", "", 0);
        tarn_content_set_engine_scripts((r + "/engine").c_str());
        if (tarn_content_ensure(nullptr, (r + "/engine").c_str(), (r + "/content").c_str()) != 1) std::abort();
        v.engine = r + "/engine";
        v.tree = r + "/tree";
        const tw::bytes stage = tw::tree_stage_archive(tw::tree_default(), 0);
        if (!fuzz_put(v.tree + "/DFS1/ST_OVER.DFS", stage.data(), stage.size())) std::abort();
        v.assets = tarn_assets_open(v.tree.c_str());
        v.gfx = tarn_gfx_create(64, 64);
        v.scene = new tarn_scene;
        tarn_scene_init(v.scene);
        v.setup = static_cast<tarn_setup *>(tarn_calloc(1, sizeof(tarn_setup)));
        if (!v.assets || !v.gfx || !v.setup) std::abort();
        tarn_setup_init(v.setup, v.assets, v.gfx, v.scene);
        return v;
    }();
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    world &w = the_world();
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t text_size = nul ? size_t(nul - data) : size;
    const std::string text(reinterpret_cast<const char *>(data), text_size);
    for (const char *word : {"while", "repeat", "for", "goto", "load", "require", "dofile", "rep", "until"})
        if (text.find(word) != std::string::npos) return 0;
    const size_t glb_at = nul ? text_size + 1 : size;
    if (!fuzz_put(w.engine + "/custom_stages.lua", data, text_size)) return 0;
    if (!fuzz_put(w.engine + "/over.glb", data + glb_at, size - glb_at)) return 0;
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
        while (codes.size() < 4 && lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING) codes.push_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);

    tarn_stage &st = w.setup->stage;
    for (const std::string &code : codes) {
        memset(&st, 0, sizeof st);
        if (!tarn_stage_load(&st, tarn_assets_archive(w.assets, "DFS1/ST_OVER.DFS"))) std::abort();
        const int disc_images = st.image_count;
        const tarn_mesh_tri *disc_tris = st.mesh.tris;
        const int disc_tri_count = st.mesh.tri_count;
        st.disc_tim_count = disc_images;
        const int applied = tarn_setup_apply_custom_stage(w.setup, code.c_str());
        lua_settop(L, top);
        if (st.disc_tim_count != disc_images || st.image_count < disc_images || st.image_count > TARN_STAGE_IMAGES)
            std::abort();
        if (!applied && (st.mesh.tris != disc_tris || st.mesh.tri_count != disc_tri_count)) std::abort();
        if (applied) {
            for (int i = 0; i < st.mesh.tri_count; i++)
                if (st.mesh.tris[i].tex_slot >= st.image_count) std::abort();
            if (st.node_anim && (st.node_anim_nodes != st.mesh.node_count || st.node_anim_frames <= 0)) std::abort();
        }
        if (st.cam_found && st.cams.path_count < 0) std::abort();
        for (int i = disc_images; i < st.image_count; i++) tarn_gfx_free_texture(w.gfx, st.textures[i]);
        tarn_stage_free(&st);
        memset(&st, 0, sizeof st);
    }
    return 0;
}
