// Bounds on the library functions whose work runs inside C, where the instruction budget of a
// script state (script/script.h) never sees it: a pattern search that backtracks, a repeat or a
// table move of a huge count, a table whose length metamethod lies. The replacements keep the
// standard functions' results and messages and charge their work to the same budget, so a
// hostile script ends with the budget's error instead of holding the engine. Finalizers are
// refused outright: Lua runs them with hooks off, where no budget can stop them.
#pragma once

struct lua_State;

// Replaces setmetatable, string.rep, string.find, string.match, string.gmatch, string.gsub,
// table.move, table.insert, table.remove and table.sort in the state's libraries (the string
// methods follow, since strings index the string table). Called once, after the libraries open.
void tarn_lua_limits_install(lua_State *L);
