// The stage-script API's registration. The stage API is not built yet: this is its stand-in,
// registering every documented function of the stage API under its name with one function that
// raises "the engine function <name> is not built yet"; the script objects of tarn.scene are real.
#include "script/stage_api.h"

#include "script/api.h"
#include "script/stage_objects.h"

namespace {

// Every row stands in for a function that is not built yet.
constexpr auto *later = tarn_api_not_built;

constexpr tarn_api_reg stage_rows[] = {
    {"math", "rotate_f", later}, {"math", "yaw_scale", later}, {"math", "mat_mul", later},
    {"math", "mat_inv", later}, {"math", "transform", later}, {"math", "rot_xyz", later},
    {"mesh", "node_count", later}, {"mesh", "hinge", later}, {"mesh", "node_vertices", later},
    {"mesh", "turn_y", later}, {"mesh", "set", later}, {"mesh", "root_node", later},
    {"mesh", "node_translation", later}, {"mesh", "clips_load", later}, {"mesh", "clip_count", later},
    {"mesh", "clip_length", later}, {"mesh", "clip_pose", later}, {"mesh", "hide", later},
    {"mesh", "spin", later}, {"mesh", "node_world", later}, {"mesh", "subtree", later},
    {"mesh", "under", later}, {"mesh", "world", later}, {"mesh", "node_parent", later},
    {"dancer", "special", later}, {"dancer", "flag5", later}, {"dancer", "offset", later},
    {"light", "column", later}, {"light", "on", later}, {"light", "turn_y", later},
    {"light", "get", later}, {"light", "set", later}, {"light", "prop", later},
    {"vram", "move_image", later}, {"vram", "copy_block", later}, {"vram", "clut_copy", later},
    {"vram", "clut_cyclers", later}, {"vram", "texture", later}, {"vram", "composed_texture", later},
    {"sound", "play", later}, {"view", "x_shift", later}, {"view", "project", later},
    {"view", "screen_size", later}, {"view", "screen_lines", later}, {"view", "project_camera", later},
    {"immediate", "world_quad", later}, {"immediate", "colour_quad", later},
    {"immediate", "sprite", later}, {"immediate", "screen_poly", later}, {"stage", "floor_grid", later},
    {"stage", "floor_rows", later}, {"stage", "release_panorama", later}, {"stage", "pano", later},
    {"stage", "hold_panorama", later}, {"stage", "pano_form", later}, {"stage", "hold_clear", later},
    {"stage", "release_clear", later}, {"stage", "smooth", later}, {"stage", "floor_row", later},
    {"stage", "table", later}, {"stage", "wind", later}, {"stage", "chart", later},
    {"stage", "camera", later}, {"stage", "set_camera", later},
};

}  // namespace

void tarn_stage_api_install(lua_State *L) {
    if (!L || tarn_api_installed(L, "mesh", "node_count")) return;
    tarn_api_register(L, stage_rows, static_cast<int>(sizeof stage_rows / sizeof stage_rows[0]));
    tarn_objects_register(L);
}
