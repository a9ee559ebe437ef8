// The stage-script API: the stage, mesh, light, vram, view and immediate modules with the stage's
// share of tarn.math, tarn.dancer and tarn.sound, and the script objects of tarn.scene. Installed
// once per script state.
#pragma once

struct lua_State;

// Registers the stage-script API unless tarn.mesh.node_count exists already; a null state is
// ignored.
void tarn_stage_api_install(lua_State *L);
