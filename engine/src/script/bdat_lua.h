// bdat sections as Lua values: a key section becomes a table whose dotted keys nest and whose keys
// ending in "[]" collect lists; a table section becomes a sequence of row records; values become
// integers, booleans, strings or descriptor tables (@kind(arguments): a piece of the game's data
// that the content's dancer modules resolve). Every failure is reported through bdat_fail as
// "path:line: message: text" and leaves the Lua stack as it was.
#pragma once
#include <cstddef>

struct lua_State;
struct tarn_bdat;

// Pushes one new value and answers 1; on failure pushes nothing and answers 0.
int bdat_push_section(lua_State *L, const tarn_bdat *f, int s, char *err, size_t size);
// Sets every key line of a key section into the table at index; 1, or 0 on the first failure.
int bdat_set_section(lua_State *L, int index, const tarn_bdat *f, int s, char *err, size_t size);
