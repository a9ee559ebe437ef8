// The script API registry and its documentation table. Registration and the installed-check read
// and write script values inside protected calls, so a metamethod on the globals or a memory error
// is logged and never ends the process.
#include "script/api.h"

#include <lua.hpp>

#include <cstring>

#include "util/core.h"

namespace {

// Grouped by module, in the order math, mesh, dancer, light, vram, sound, view, immediate, stage,
// scene, draw, settings, ui.
constexpr tarn_api_doc docs[] = {
    {"tarn.math", "sin", "(a)", "the console's sine of the angle a (4096 a turn, 4096 = 1)"},
    {"tarn.math", "cos", "(a)", "the console's cosine of the angle a (4096 a turn, 4096 = 1)"},
    {"tarn.math", "ratan2", "(y, x)", "the console's angle of (x, y), 4096 a turn; both taken as 32-bit integers"},
    {"tarn.math", "sqrt0", "(v)", "the console's integer square root of v"},
    {"tarn.math", "idiv", "(a, b)", "a / b truncated toward zero on 64-bit integers; 0 when b is 0; -a when b is -1"},
    {"tarn.math", "imod", "(a, b)", "the remainder of a / b with the dividend's sign; 0 when b is 0"},
    {"tarn.math", "asr", "(a, n)", "a shifted right arithmetically by n & 63 when n < 64, by 63 when n ≥ 64"},
    {"tarn.math", "s16", "(v)", "v wrapped to a signed 16-bit value"},
    {"tarn.math", "s32", "(v)", "v wrapped to a signed 32-bit value"},
    {"tarn.math", "u8", "(v)", "v & 0xff"},
    {"tarn.math", "u16", "(v)", "v & 0xffff"},
    {"tarn.math", "rand", "()", "the next value of the current call's random state; 0 outside hooks and in init"},
    {"tarn.math", "rng", "(seed)", "a new rng object with its own state = seed (low 32 bits)"},
    {"tarn.math", "rotate", "(rx, ry, rz, x, y, z[, scale])", "three integers: the offset turned in the console's rotation order (z, y, x: x turns first), times scale"},
    {"tarn.math", "rotate_xyz", "(rx, ry, rz, x, y, z[, scale])", "as rotate, turned in the order x, y, z"},
    {"tarn.math", "shared_rng", "()", "an rng object that advances the battle's shared state; nil when none is set"},
    {"tarn.math", "rotate_f", "(rx, ry, rz, x, y, z)", "(x, y, z) turned by the console-order rotation, not rounded: three numbers"},
    {"tarn.math", "yaw_scale", "(rx, ry, rz, yaw, scale, dx, dz)", "a matrix: a turn about y then a scale about the point r, moved by (dx, 0, dz)"},
    {"tarn.math", "mat_mul", "(a, b[, out])", "the product a x b, written into the table out when given"},
    {"tarn.math", "mat_inv", "(m)", "the inverse matrix"},
    {"tarn.math", "transform", "(m, x, y, z)", "the point through the matrix: three numbers"},
    {"tarn.math", "rot_xyz", "(rx, ry, rz, scale)", "x-y-z order rotation times scale / 4096, no translation"},
    {"tarn.mesh", "node_count", "()", "stage mesh nodes (0 before it loads)"},
    {"tarn.mesh", "hinge", "(node, rx, ry, rz[, parent])", "override kind 1"},
    {"tarn.mesh", "node_vertices", "(node)", "a data node's points {{x, y, z, pad}, ...}, or nil"},
    {"tarn.mesh", "turn_y", "(node, angle)", "override kind 2"},
    {"tarn.mesh", "set", "(node, table or node, tx, ty, tz, rx, ry, rz[, sx, sy, sz[, scale_div]])", "override kind 3"},
    {"tarn.mesh", "root_node", "(slot)", "the node of the mesh's root slot, or -1"},
    {"tarn.mesh", "node_translation", "(node)", "the rest world translation rounded {x, y, z}, or nil"},
    {"tarn.mesh", "clips_load", "(entry)", "a clip handle, or nil"},
    {"tarn.mesh", "clip_count", "(handle)", "clips in the handle (0 when bad)"},
    {"tarn.mesh", "clip_length", "(handle, clip)", "keyframes and length in ticks"},
    {"tarn.mesh", "clip_pose", "(handle, clip, keyframe, map[, root_shift[, frac]])", "world overrides for stage nodes 0..#map-1"},
    {"tarn.mesh", "hide", "(node)", "override kind 5"},
    {"tarn.mesh", "spin", "(node, rx, ry, rz)", "override kind 6"},
    {"tarn.mesh", "node_world", "(node)", "the rest world matrix, or nil"},
    {"tarn.mesh", "subtree", "(node, m)", "override kind 7 with a matrix"},
    {"tarn.mesh", "under", "(node, parent[, rx, ry, rz])", "override kind 8"},
    {"tarn.mesh", "world", "(node, m)", "override kind 4 with a matrix"},
    {"tarn.mesh", "node_parent", "(node)", "the parent node, -1 for a root or a bad node"},
    {"tarn.dancer", "point", "(which, node, x, y, z)", "the world point (three integers) of a node-local point of body which (0 body, 1 target, 2 companion), or nil"},
    {"tarn.dancer", "hand", "(which, cmd)", "the integer that body which's hand callback returns for cmd; 0 when the body or its callback is absent"},
    {"tarn.dancer", "to_view", "(which, x, y, z)", "a world point in body which's view (three integers), or nil"},
    {"tarn.dancer", "prop", "(on, px, py, pz, sx, sy, sz, rx, ry, rz)", "the effect's prop: shown (the truth of on), position, scale, rotation; each omitted number keeps its value"},
    {"tarn.dancer", "prop2", "(on, px, py, pz, sx, sy, sz)", "the effect's prop copy: shown, position, scale; omitted numbers keep their values"},
    {"tarn.dancer", "deform", "(k, on, z, squash)", "k = 1 the target, k = 2 its companion: deform on or off, z scale and y squash (4096 = 1"},
    {"tarn.dancer", "pin", "(k, v)", "steering pin of the target (k = 0) or its companion (k = 1) set to v (a byte: 1 pinned, 2 restored); other k: nothing"},
    {"tarn.dancer", "special", "()", "x, z and placement height of the special dancer, or nil"},
    {"tarn.dancer", "flag5", "(player)", "the dancer's flag 5 as a boolean"},
    {"tarn.dancer", "offset", "(player[, x, y, z])", "reads or sets a dancer's placement offset"},
    {"tarn.light", "column", "(light, column, r, g, b)", "writes a column of a light colour matrix"},
    {"tarn.light", "on", "()", "whether the stage's light animation runs"},
    {"tarn.light", "turn_y", "(d)", "turns every light's y euler by d"},
    {"tarn.light", "get", "(dancer)", "back colour {r, g, b} and colour matrix (9), or nil"},
    {"tarn.light", "set", "(dancer, bk, lcm)", "sets a dancer light's back colour and colour matrix"},
    {"tarn.light", "prop", "(on)", "switches the light set's prop retarget"},
    {"tarn.vram", "move_image", "(tim, sx, sy, w, h, dx, dy[, src_tim])", "copies a block in video-memory halfword units"},
    {"tarn.vram", "copy_block", "(tim, sx, sy, dx, dy, w, h[, src_tim])", "copies a block in texel units"},
    {"tarn.vram", "clut_copy", "(src_tim, row, dst_tim[, dst_row])", "copies a CLUT row as the TIM file holds it"},
    {"tarn.vram", "clut_cyclers", "(on)", "runs or stops the stage's CLUT cyclers"},
    {"tarn.vram", "texture", "(archive, entry)", "a texture handle (or the shared effects sheet for \"common\")"},
    {"tarn.vram", "composed_texture", "(image_tim, clut_tim)", "a texture handle of one TIM's pixels with another's palette, 0 on failure"},
    {"tarn.sound", "cue", "(cue[, slot])", "queues a sound cue with its voice slot (default -1: the first free); at most 4 a frame, more are dropped"},
    {"tarn.sound", "voice", "(slot, vol_l[, vol_r])", "queues a voice volume request {slot, left, right} (right default 0); at most 4 a frame, more are dropped"},
    {"tarn.sound", "play", "(slot, cue[, volume[, extended]])", "plays a sound cue"},
    {"tarn.view", "x_shift", "()", "the projection's x shift on a wide frame"},
    {"tarn.view", "project", "(x, y, z)", "sx, sy, depth, behind, flag_error, otz; or nil"},
    {"tarn.view", "screen_size", "()", "drawing width and height"},
    {"tarn.view", "screen_lines", "()", "240 on NTSC editions, else 256"},
    {"tarn.view", "project_camera", "(x, y, z)", "sx, sy, depth, behind, view z / 4; or nil"},
    {"tarn.immediate", "world_quad", "(p1, p2, p3, p4, u0, u1, v0, v1, tim, row[, blend[, shade]])", "draws a textured world quad"},
    {"tarn.immediate", "colour_quad", "(p1, p2, p3, p4, r, g, b[, blend] or p1..p4, colours[, blend])", "draws an untextured world quad"},
    {"tarn.immediate", "sprite", "(x, y, z, x1..x4, y1..y4, u0, u1, v0, v1, tim, row[, blend[, shade[, nearer]]])", "draws a screen-offset sprite at a world point"},
    {"tarn.immediate", "screen_poly", "(table)", "draws a screen polygon of 3 or 4 corners"},
    {"tarn.stage", "floor_grid", "()", "the floor's tiles across (0 without a floor)"},
    {"tarn.stage", "floor_rows", "([rows])", "sets the floor tiles' CLUT rows, or back to the floor's own"},
    {"tarn.stage", "release_panorama", "()", "a held panorama draws again"},
    {"tarn.stage", "pano", "(layer, key, list)", "the instance's panorama quads for a band layer and half key"},
    {"tarn.stage", "hold_panorama", "()", "the panorama is not drawn until released"},
    {"tarn.stage", "pano_form", "([tall[, scroll_div[, scroll_mask]]])", "every panorama band in that form, or the stage's own"},
    {"tarn.stage", "hold_clear", "()", "the stage's tier clear colour is no longer applied"},
    {"tarn.stage", "release_clear", "()", "the stage's own clear colour again"},
    {"tarn.stage", "smooth", "()", "whether smooth stage motion is on"},
    {"tarn.stage", "floor_row", "(row)", "the CLUT row offset of every floor tile"},
    {"tarn.stage", "table", "(name)", "the stage's named u16 table from its content, or nil"},
    {"tarn.stage", "wind", "(on)", "the stage's wind on the dancers' secondary motion"},
    {"tarn.stage", "chart", "()", "the round's chart summary table, or nil"},
    {"tarn.stage", "camera", "()", "the camera placement as last stepped (7 numbers)"},
    {"tarn.stage", "set_camera", "(ex, ey, ez, tx, ty, tz[, roll] or nothing)", "the script holds the camera there, or releases it"},
    {"tarn.scene", "billboards", "(n[, opts])", "new set of n billboards; returns its handle, or nil (no bound instance, 32 sets, n outside 1..4096, no memory)"},
    {"tarn.scene", "billboard", "(set, i, x, y, z, u, v, w, h, scale, row, tim, texture, blend[, shade])", "placed anew: position; placed tick = now, previous tick = -1; texels, scale"},
    {"tarn.scene", "billboard_at", "(set, i, x, y, z[, turn[, a, b]])", "moved on this tick: previous position = position, previous tick = placed tick, placed tick = moved tick = now, ..."},
    {"tarn.scene", "billboard_extent", "(set, i, a, b)", "extents and previous extents = (a, b) (not smoothed)"},
    {"tarn.scene", "billboard_turn", "(set, i, turn)", "turn and previous turn = turn"},
    {"tarn.scene", "billboard_spawn", "(set, i, x, y, z[, turn[, a, b]])", "placed anew without smoothing: position = (x, y, z), placed tick = the moved tick, previous tick = -1"},
    {"tarn.scene", "billboard_swing", "(set, i, cx, cz, rx, rz)", "the swing centre and radii (used by swing sets)"},
    {"tarn.scene", "billboard_scale", "(set, i, scale)", "scale; kx and ky recomputed from w and h as in billboard"},
    {"tarn.scene", "billboard_cell", "(set, i, u, v, w, h)", "texels; kx and ky recomputed with the current scale"},
    {"tarn.scene", "billboard_depth", "(set, i, less)", "less: drawn that many bins nearer in depth = \"ot\" sets"},
    {"tarn.scene", "billboard_size", "(set, i, kx, ky)", "the half-size numerators directly"},
    {"tarn.scene", "billboard_colour", "(set, i, r, g, b)", "colour"},
    {"tarn.scene", "billboard_row", "(set, i, row)", "palette row"},
    {"tarn.scene", "billboard_texture", "(set, i, tim, texture, blend)", "stage TIM, texture id and blend"},
    {"tarn.scene", "billboard_show", "(set, i, on)", "on = truth of the value"},
    {"tarn.scene", "billboard_off", "(set, i)", "off"},
    {"tarn.scene", "quads", "(n[, opts])", "new set of n quads (handle or nil as billboards)"},
    {"tarn.scene", "quad", "(set, i, p1, p2, p3, p4, u0, u1, v0, v1, tim, texture, row, blend[, back_u0, back_u1[, shade]])", "corners from four tables {x, y, z} (each must be a table: a Lua error otherwise), texels, stage TIM, texture id (the ..."},
    {"tarn.scene", "quad_row", "(set, i, row)", "palette row"},
    {"tarn.scene", "quad_cell", "(set, i, u0, u1, v0, v1, tim, row)", "texels, stage TIM and row"},
    {"tarn.scene", "quad_shade", "(set, i, shade)", "shade"},
    {"tarn.scene", "quads_flip", "(set, du, dv, tim)", "the set's texel offset and TIM override (tim -1: each quad's own)"},
    {"tarn.scene", "quad_colours", "(set, i, r, g, b, r2, g2, b2)", "top and bottom colours; colours flag on"},
    {"tarn.scene", "quad_at", "(set, i, p1, p2, p3, p4)", "moved on this tick: previous corners, face point and colours = current ones, previous tick = placed tick, placed ..."},
    {"tarn.scene", "quad_face", "(set, i, x, y, z)", "face point; face test on"},
    {"tarn.scene", "quad_show", "(set, i, on)", "on = truth"},
    {"tarn.scene", "quad_off", "(set, i)", "off"},
    {"tarn.scene", "lines", "(n[, opts])", "new set of n lines"},
    {"tarn.scene", "line", "(set, i, ax, ay, az, bx, by, bz, blend, r, g, b[, r2, g2, b2])", "placed anew: both ends (placed tick = now, previous tick = -1 each), blend, colour a, colour b (defaults: colour a), on"},
    {"tarn.scene", "line_at", "(set, i, ax, ay, az, bx, by, bz)", "both ends moved on this tick as in billboard_at"},
    {"tarn.scene", "line_off", "(set, i)", "off"},
    {"tarn.scene", "tris", "(n[, opts])", "new set of n triangles"},
    {"tarn.scene", "tri", "(set, i, ax, ay, az, bx, by, bz, cx, cy, cz, blend, r1, g1, b1, r2, g2, b2, r3, g3, b3[, er, eg, eb])", "corners, blend, corner colours; edge flag = whether argument 22 is given, then the edge colour; on"},
    {"tarn.scene", "tri_off", "(set, i)", "off"},
    {"tarn.scene", "flares", "(n[, opts])", "new lens-flare set with n sparkles (opts: light, threshold, radius, aspect)"},
    {"tarn.scene", "flare_point", "(set, i, x, y, z)", "sparkle i at the point; on"},
    {"tarn.scene", "cones", "(n[, opts])", "new set of n searchlight cones"},
    {"tarn.scene", "cone_show", "(set, i, on)", "cone i on = truth"},
    {"tarn.scene", "rig", "(node)", "a new rig on a stage node; its handle, or nil"},
    {"tarn.scene", "rig_yaw_scale", "(rig, yaw, scale, dx, dz)", "previous values = current, previous tick = placed tick, placed tick = now, then yaw, scale, dx, dz"},
    {"tarn.draw", "billboards", "(n[, { turned }])", "new set of n billboards (n 1..4096); returns its handle or nil"},
    {"tarn.draw", "billboard", "(set, i, x, y, z, u, v, w, h, scale, bright, row[, opts])", "on: point, texels, scale, brightness, row"},
    {"tarn.draw", "billboard_at", "(set, i, x, y, z)", "point"},
    {"tarn.draw", "billboard_look", "(set, i, u, v, w, h, scale, bright, row[, angle])", "texels, scale, brightness, row and, when given, angle"},
    {"tarn.draw", "billboard_turn", "(set, i, angle)", "angle"},
    {"tarn.draw", "billboard_off", "(set, i)", "off"},
    {"tarn.draw", "sprites", "(n[, { mx, dx, bias, common, atlas }])", "new set of n sprites (n 1..4096)"},
    {"tarn.draw", "sprite", "(set, i, x, y, z, kx, ky, u0, u1, v0, v1, shade, row, abr[, ya, yb[, mirror]])", "on: point, half-size numerators, texels, all four shades, row, abr, ya (default -1), yb (default 1), mirror (truth)"},
    {"tarn.draw", "sprite_shades", "(set, i, s0, s1, s2, s3)", "the four corner shades"},
    {"tarn.draw", "sprite_off", "(set, i)", "off"},
    {"tarn.draw", "quads", "(n[, { upto, bias, floor1, common, atlas }])", "new set of n quads (n 1..4096)"},
    {"tarn.draw", "quad", "(set, i, x0, y0, z0, x1, y1, z1, x2, y2, z2, x3, y3, z3, u0, u1, v0, v1, shade, row, abr[, flat[, view]])", "on: world corners 0 1 / 2 3, texels u = (u0, u1, u0, u1), v = (v0, v0, v1, v1), four shades = shade, row, abr, flat ..."},
    {"tarn.draw", "quad_screen", "(set, i, x0, y0, x1, y1, x2, y2, x3, y3, u0, u1, v0, v1, shade, row, abr, otz)", "on: screen corners (z = 0), texels as quad, shade, row, abr, its depth otz; screen on, view, flat and back off"},
    {"tarn.draw", "quad_back", "(set, i, u0, u1, v0, v1)", "back texels u = (u0, u1, u0, u1), v = (v0, v0, v1, v1); back on"},
    {"tarn.draw", "quad_off", "(set, i)", "off"},
    {"tarn.draw", "bands", "(n[, { width }])", "new set of n bands (n 1..4096)"},
    {"tarn.draw", "band", "(set, i, ax, ay, az, bx, by, bz, ua, ub, v0, v1, row, abr)", "on: both ends, texels u = (ua, ua, ub, ub), v = (v0, v1, v0, v1), shade 128, row, abr"},
    {"tarn.draw", "band_off", "(set, i)", "off"},
    {"tarn.draw", "discs", "(n[, { radius, aspect = {num, den}, bias }])", "new set of n discs (n 1..64)"},
    {"tarn.draw", "disc", "(set, i, x, y, z, r, g, b, r2, g2, b2, abr)", "on: point, centre colour, rim colour, abr"},
    {"tarn.draw", "disc_off", "(set, i)", "off"},
    {"tarn.draw", "ripples", "(n, opts)", "new set of n ripples (n 1..64); opts must be a table (a Lua error otherwise): near, rows, width, shift, lines, right"},
    {"tarn.draw", "ripple", "(set, i, x, y, z, phase, amp)", "on: point, phase and amplitude"},
    {"tarn.draw", "ripple_off", "(set, i)", "off"},
    {"tarn.settings", "get", "(name)", "a mod's own setting (<mod>.<name>) or one of the engine's a script may read: a choice from 0 or the number; nil for another"},
    {"tarn.ui", "look", "(name, n)", "n integers: the look's named values, 0 where missing"},
    {"tarn.ui", "has", "(sheet, page)", "boolean: whether the list art holds the sheet's page"},
    {"tarn.ui", "sprite", "(sheet, page, palette, x, y, u, v, w, h, shade)", "draws (type 7)"},
    {"tarn.ui", "pieces", "(name, x, y)", "draws the look's pieces (type 8)"},
    {"tarn.ui", "picture", "(sheet, page, x, y)", "draws the row's picture (type 9)"},
    {"tarn.ui", "fill", "(x, y, w, h, colour)", "draws (type 10)"},
    {"tarn.ui", "pill", "(x, y, w, h, colour)", "draws (type 11)"},
    {"tarn.ui", "section", "(x, y, w, shade)", "draws (type 12)"},
    {"tarn.ui", "text", "(text, x, y, font, ink)", "draws (type 13)"},
    {"tarn.ui", "width", "(text, font)", "integer: the text's width in the font"},
    {"tarn.ui", "cell", "(font)", "integer: the font's line height"},
    {"tarn.ui", "fit", "(text, width, font)", "the text fitted to the width (at most 47 characters)"},
    {"tarn.ui", "tick", "()", "integer: the tick count of the row's draw"},
    {"tarn.ui", "icon", "(which, x, y, draw)", "integer: the icon's width; draws it when above 0 and draw is absent or true (type 14)"},
    {"tarn.ui", "tap_choice", "(choice, x0, y0, x1, y1)", "a choice region for choice - 1 (type 15)"},
    {"tarn.ui", "tap_button", "(which, x0, y0, x1, y1)", "a pad-button region for button 256 or 4 (type 16)"},
    {"tarn.ui", "tap_slider", "(x, w, y0, y1, slop)", "a slider region and slot (type 17)"},
    {"tarn.ui", "tap_row", "(x0, y0, x1, y1)", "the row's own list region (type 18)"},
    {"tarn.ui", "clip", "(x0, x1)", "horizontal clip of the row's drawing; 0, 0 clears (type 21)"},
    {"tarn.ui", "tap_swipe", "(x0, y0, x1, y1)", "a swipe region (type 19)"},
    {"tarn.ui", "role", "(role, centred, width kind, height kind)", "the role of the UI nodes recorded next, with their size kinds (type 20)"},
    {"tarn.ui", "open", "(box table, w, h)", "integer: the box's index; opens a container box of the row's layout tree (at most 64 boxes)"},
    {"tarn.ui", "close", "()", "closes the open box; argument error \"no box open\" when none is open or the tree was laid out"},
    {"tarn.ui", "leaf", "(box, w, h)", "opens and closes a box; its index"},
    {"tarn.ui", "layout", "(x, y, w, h)", "boolean: lays the tree out in the rectangle; argument error \"a box is still open\""},
    {"tarn.ui", "box", "(index)", "four integers: the laid-out box's x, y, w, h; argument error \"no such box laid out\" otherwise"},
};
// Ties the table to the constant that tarn_api_count and tarn_api_at use as its length, so adding
// or removing a row without changing TARN_API_COUNT does not compile. The table is documentation
// alone: a row here installs no function, and a function registered below gains no row by itself,
// so both sides have to be kept in step by hand.
static_assert(sizeof docs / sizeof docs[0] == TARN_API_COUNT);

// Carries the arguments of tarn_api_register through the protected call, because a Lua C function
// receives nothing but the state. It lives on the caller's stack and is passed by address, which
// works because the protected call ends before the caller returns.
struct reg_args {
    // Borrowed from the caller and read just during the call.
    const tarn_api_reg *rows;
    int count;
};

// Leaves the table under key of the table at index t, storing a new one there when it is not.
void sub_table(lua_State *L, int t, const char *key) {
    // The pushes below would shift a relative index. With the argument block at 1 and the tarn
    // table at 2, an incoming -1 becomes 2 and still names the tarn table after the field value
    // has been pushed on top of it.
    t = lua_absindex(L, t);
    // An existing table is kept, so functions put there by earlier registrations or by scripts
    // stay. lua_getfield returns the type of the value it pushed, and that value is the result
    // left for the caller.
    if (lua_getfield(L, t, key) == LUA_TTABLE) return;
    // Drops the nil or other non-table value so that both paths leave exactly one extra value on
    // the stack. A non-table value under this key is then replaced by the new table.
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setfield pops the value it stores, so a second reference is pushed first; one goes into
    // the parent and the other stays on top as the result.
    lua_pushvalue(L, -1);
    lua_setfield(L, t, key);
}

// Runs inside protect(). A Lua error leaves at the call that raised it without coming back here,
// so keep objects that need a destructor out of this function. Rows handled before the error stay
// registered, and the rows after it are not reached.
int do_register(lua_State *L) {
    // protect() passes the argument block as the single argument, hence index 1.
    auto *a = static_cast<reg_args *>(lua_touserdata(L, 1));
    // The same get-or-create step as sub_table, but on the globals. A global named tarn that is
    // not a table is replaced, while an existing table is extended in place. Either way the tarn
    // table ends up on top of the stack, where the loop expects it.
    if (lua_getglobal(L, "tarn") != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "tarn");
    }
    // Rows are stored in order, so when two of them share a module and a name, the later function
    // replaces the earlier one.
    for (int i = 0; i < a->count; i++) {
        const tarn_api_reg &r = a->rows[i];
        // An incomplete row is passed over and does not end the loop, so count has to cover the
        // whole array and a null row does not work as a terminator.
        if (!r.module || !r.name || !r.function) continue;
        // The module is used as one key and is not split at dots. A row with module "math" and
        // name "sin" becomes tarn.math.sin, whereas "tarn.math", the spelling used in the
        // documentation table, would create a field of that literal name inside tarn.
        sub_table(L, -1, r.module);
        lua_pushcfunction(L, r.function);
        // With the function on top, the module table sits at -2. Storing pops the function, and
        // the pop that follows removes the module table, so the tarn table is back at -1 for the
        // next row. Without that pop the next module would be nested inside this one, and the
        // stack would grow with each row.
        lua_setfield(L, -2, r.name);
        lua_pop(L, 1);
    }
    // No results are returned; Lua discards the tarn table that is still on this function's stack.
    return 0;
}

// Input and output of do_probe in one block, since the protected call is made with no Lua results
// and the answer has to travel back through memory.
struct probe_args {
    const char *module;
    const char *name;
    // Set to 0 by the caller and written just at the last step of the probe, so a missing table or
    // an error on the way leaves it at 0.
    int found;
};

// The reading counterpart of do_register. It creates nothing, so asking about a function leaves
// the script's tables as they are unless a metamethod changes them.
int do_probe(lua_State *L) {
    auto *a = static_cast<probe_args *>(lua_touserdata(L, 1));
    // The early returns leave values on the stack on purpose: they belong to this call's own
    // frame, which Lua drops when a C function returns 0 results.
    if (lua_getglobal(L, "tarn") != LUA_TTABLE) return 0;
    // As in registration, the module is a single key directly under tarn, such as "math" without a
    // prefix.
    if (lua_getfield(L, -1, a->module) != LUA_TTABLE) return 0;
    // Compares the type of the fetched value, so a Lua function counts as well as a C one. A table
    // made callable through a metatable does not count.
    a->found = lua_getfield(L, -1, a->name) == LUA_TFUNCTION;
    return 0;
}

// Calls fn with args as a light userdata and gives 1 when it finished, or 0 after logging the
// error. The caller's stack height is the same afterwards in both cases. Code that may raise a Lua
// error belongs inside fn, because nothing around the lua_pcall catches one.
int protect(lua_State *L, lua_CFunction fn, void *args) {
    int top = lua_gettop(L);
    // These two pushes happen before protection begins. A C function without upvalues and a light
    // userdata need no memory from Lua, so they cannot raise a memory error here; they do need two
    // free stack slots.
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, args);
    // One argument, no results and no message handler, so after a failure the raw error value lies
    // on top of the stack without a traceback.
    int ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
    // The type is tested first because lua_tostring gives null for a table or nil, which must not
    // reach %s, and would convert a number in place, which can allocate outside the protected
    // call. Error values that are not strings, numbers among them, are therefore logged with the
    // fixed text.
    if (!ok) tarn_log_at(TARN_LOG_ERROR, "script: %s\n", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
    // Removes the error value after a failure and changes nothing after a success. It has to
    // follow the log line, because the message text belongs to Lua and is only sure to stay valid
    // while its string is on the stack.
    lua_settop(L, top);
    return ok;
}

}  // namespace

// Adds the rows' functions to the global tarn table of this state, creating the table and its
// modules as needed. There is no return value: a failure shows up in the log, and a caller that
// must know can ask tarn_api_installed about a function afterwards.
void tarn_api_register(lua_State *L, const tarn_api_reg *rows, int count) {
    // With nothing to add the state is left untouched, so a count of 0 does not create the tarn
    // table either.
    if (!L || !rows || count <= 0) return;
    reg_args a = {rows, count};
    protect(L, do_register, &a);
}

// Asks the live state whether a function is there now, whereas tarn_api_has asks the documentation
// table and needs no state. The module spelling differs too: this one takes "math" and "sin", the
// other "tarn.math" and "sin". A script that overwrites the field with a non-function turns the
// answer to 0.
int tarn_api_installed(lua_State *L, const char *module, const char *name) {
    if (!L || !module || !name) return 0;
    probe_args a = {module, name, 0};
    // Both parts must hold: an error during the lookup gives 0, and so does a lookup that ran to
    // its end without finding a function.
    return protect(L, do_probe, &a) && a.found;
}

int tarn_api_count(void) { return TARN_API_COUNT; }

// Indexes run from 0, and an index outside the table gives null, so a caller can also step upward
// until null. The row is static constant data, so the pointer stays valid for the whole run and is
// not to be freed.
const tarn_api_doc *tarn_api_at(int i) { return i >= 0 && i < TARN_API_COUNT ? &docs[i] : nullptr; }

// Whether the documentation lists a function. The match is exact and case-sensitive on both parts,
// with the module in its full form: ("tarn.math", "sin") gives 1 and ("math", "sin") gives 0. It
// says nothing about whether a state has the function installed.
int tarn_api_has(const char *module_path, const char *name) {
    if (!module_path || !name) return 0;
    // A plain scan over the rows, so the answer does not depend on their order or grouping.
    for (const tarn_api_doc &d : docs)
        if (strcmp(d.module, module_path) == 0 && strcmp(d.name, name) == 0) return 1;
    return 0;
}

// Whether at least one documented function lies in the module. The path is compared whole and not
// as a prefix, so "tarn.math" gives 1 while "tarn" alone gives 0, because no row has that as its
// module.
int tarn_api_table(const char *module_path) {
    if (!module_path) return 0;
    for (const tarn_api_doc &d : docs)
        if (strcmp(d.module, module_path) == 0) return 1;
    return 0;
}

// Writes one line per row in table order. The stream stays the caller's: it is neither flushed nor
// closed here, and write errors are not reported.
void tarn_api_dump(FILE *stream) {
    if (!stream) return;
    // args already holds its parentheses, so the first row starts with tarn.math.sin(a), then a
    // tab and its description. The tab separates the two columns, so a new row's strings should
    // contain no tab or line break. The strings are passed as arguments and not as the format, so
    // a percent sign in a description prints as it stands.
    for (const tarn_api_doc &d : docs) fprintf(stream, "%s.%s%s\t%s\n", d.module, d.name, d.args, d.text);
}
