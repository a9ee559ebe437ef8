// Feeds arbitrary bytes to the bdat parser and pushes every section that parses into a script
// state, as a value and merged into a table, so that nesting, descriptors and errors are walked.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>

#include "script/bdat.h"
#include "script/bdat_lua.h"
#include "script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static tarn_script *script = tarn_script_create(nullptr, 0);
    char err[300];
    tarn_bdat *f = bdat_parse(reinterpret_cast<const char *>(data), size, "fuzz", err, sizeof err);
    if (!f) return 0;
    lua_State *L = tarn_script_state(script);
    lua_newtable(L);
    for (int s = 0; s < bdat_sections(f); s++) {
        err[0] = 0;
        if (bdat_push_section(L, f, s, err, sizeof err)) lua_pop(L, 1);
        err[0] = 0;
        bdat_set_section(L, 1, f, s, err, sizeof err);
        if (lua_gettop(L) != 1) __builtin_trap();
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    bdat_free(f);
    return 0;
}
