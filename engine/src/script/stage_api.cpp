// The stage-script API's registration. Stage scripts and their objects are not built yet: this is
// their stand-in, registering every documented function of the stage API and of tarn.scene under
// its name with one function that raises "the engine function <name> is not built yet". The stage
// scripts' own rows replace these.
#include "script/stage_api.h"

#include "script/api.h"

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

constexpr tarn_api_reg scene_rows[] = {
    {"scene", "billboards", later}, {"scene", "billboard", later}, {"scene", "billboard_at", later},
    {"scene", "billboard_extent", later}, {"scene", "billboard_turn", later},
    {"scene", "billboard_spawn", later}, {"scene", "billboard_swing", later},
    {"scene", "billboard_scale", later}, {"scene", "billboard_cell", later},
    {"scene", "billboard_depth", later}, {"scene", "billboard_size", later},
    {"scene", "billboard_colour", later}, {"scene", "billboard_row", later},
    {"scene", "billboard_texture", later}, {"scene", "billboard_show", later},
    {"scene", "billboard_off", later}, {"scene", "quads", later}, {"scene", "quad", later},
    {"scene", "quad_row", later}, {"scene", "quad_cell", later}, {"scene", "quad_shade", later},
    {"scene", "quads_flip", later}, {"scene", "quad_colours", later}, {"scene", "quad_at", later},
    {"scene", "quad_face", later}, {"scene", "quad_show", later}, {"scene", "quad_off", later},
    {"scene", "lines", later}, {"scene", "line", later}, {"scene", "line_at", later},
    {"scene", "line_off", later}, {"scene", "tris", later}, {"scene", "tri", later},
    {"scene", "tri_off", later}, {"scene", "flares", later}, {"scene", "flare_point", later},
    {"scene", "cones", later}, {"scene", "cone_show", later}, {"scene", "rig", later},
    {"scene", "rig_yaw_scale", later},
};

}  // namespace

void tarn_objects_register(lua_State *L) {
    tarn_api_register(L, scene_rows, static_cast<int>(sizeof scene_rows / sizeof scene_rows[0]));
}

void tarn_stage_api_install(lua_State *L) {
    if (!L || tarn_api_installed(L, "mesh", "node_count")) return;
    tarn_api_register(L, stage_rows, static_cast<int>(sizeof stage_rows / sizeof stage_rows[0]));
    tarn_objects_register(L);
}
