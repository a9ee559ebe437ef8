// The row-style API tarn.ui: the drawing and pointer operations that row-style modules call while
// the list look draws one row.
#pragma once

struct lua_State;

// Registers the 26 tarn.ui functions in the state; a null state is ignored.
void tarn_ui_api_install(lua_State *L);
