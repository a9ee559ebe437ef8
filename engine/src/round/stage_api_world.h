// The stage API's rows that reach the round's world as a whole: tarn.light (the dancers' and the
// stage's lights), tarn.vram (the stage textures' video-memory tricks and texture handles),
// tarn.sound.play, tarn.view (where points land on the screen), tarn.immediate (polygons drawn
// from a draw hook), the stage's six tarn.math matrix functions and tarn.stage (all but its
// panorama content, which the host keeps). Every function reads the stage host's current binding;
// without a bound round it does nothing or answers the neutral value its row documents. Main
// thread only.
#pragma once

struct lua_State;

// Registers every row of this family into the state's tarn table (tarn_stage_api_install calls
// it); a null state is ignored.
void tarn_stage_api_world_register(lua_State *L);

// The view and stage families, each registered by its own file (the lights by the world's).
void tarn_stage_api_view_register(lua_State *L);
void tarn_stage_api_stage_register(lua_State *L);
