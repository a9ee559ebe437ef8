// The script API registry: every C function a script may call lives at tarn.<module>.<name> in
// its state, added by the installing subsystem through tarn_api_register from its own static rows.
// Beside the rows stands one constant documentation table of every function of every module, which
// --dump-api prints and the mod checker asks to tell whether a mod calls only functions that exist.
#pragma once
#include <cstdio>

struct lua_State;

// One registration row; the function is registered as a closure without upvalues.
struct tarn_api_reg {
    const char *module;  // the key under tarn ("math", "scene")
    const char *name;    // the function's key in the module table
    int (*function)(lua_State *);
};

// One documentation entry.
struct tarn_api_doc {
    const char *module;  // "tarn." and the module's short name
    const char *name;
    const char *args;    // the call form, optional arguments in brackets: "(a, b[, out])"
    const char *text;    // what the function returns or does
};

enum { TARN_API_COUNT = 180 };

// Sets tarn.<module>.<name> for every row, making the global tarn and the module tables as needed
// (a value there that is not a table is replaced). The stack is left as found.
void tarn_api_register(lua_State *L, const tarn_api_reg *rows, int count);
// 1 when tarn.<module>.<name> is a function; installers test one of their own as a sentinel.
int tarn_api_installed(lua_State *L, const char *module, const char *name);

int tarn_api_count(void);
const tarn_api_doc *tarn_api_at(int i);
int tarn_api_has(const char *module_path, const char *name);
int tarn_api_table(const char *module_path);
// One line per entry: "%s.%s%s\t%s\n" of module path, name, arguments and text.
void tarn_api_dump(FILE *stream);
