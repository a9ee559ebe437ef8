// Runs a developer's Lua chunk (from the console or the control socket) in a Lua state and turns
// its results into one line of text. The stack is left as it was. Main thread.
#pragma once
#include <cstddef>

// Loads and runs the chunk with all its results: each converted with tostring and joined by tabs,
// cut to the buffer; "(no results)" when it returns nothing, "no Lua state" without a state, and
// "error: %s" with the message when it fails to load or run. 1 when it ran. The state is a
// lua_State passed as void so that callers outside the scripting room need not see Lua.
int tarn_lua_run_chunk(void *lua, const char *chunk, char *reply, size_t size);
// The same with no result: the shape the control socket takes.
void tarn_lua_run_chunk_reply(void *lua, const char *chunk, char *reply, size_t size);
