// bdat sections pushed into Lua. The conversion runs inside a protected call, so a memory error or
// a metamethod of the caller's table that raises is reported like a bad line. Descriptors may nest
// through their arguments; the nesting is capped so that a hostile file cannot exhaust the C stack
// or the Lua stack.
#include "script/bdat_lua.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "script/bdat.h"

namespace {

// Converts one section of a parsed bdat file into Lua values, as a new table or as fields set in a
// table the caller owns. Both entry points fill a job and pass it to run, which calls
// protected_push or protected_set through lua_pcall. From there control goes down through rows or
// key lines to push_value, and for unquoted words starting with @ to push_descriptor and push_arg,
// which call each other for nested arguments. A helper that fails has reported through fail and
// returns false up the chain; the job's failed flag tells run, which then restores the stack.
constexpr int max_depth = 16;

// Shared by the whole conversion and handed to the protected function as a light userdata; it
// lives on the entry point's C stack, which outlasts the lua_pcall. line is set before a row or
// key line is converted, so that an error raised by Lua itself is still reported at the right
// place.
struct job {
    const tarn_bdat *f;
    int s;
    char *err;
    size_t size;
    int line;
    bool failed;
};

// Formats "message: text" (the text cut at 120 characters) as the line's failure.
bool fail(job &j, const char *message, std::string_view text) {
    char buf[200];
    // A string_view has no terminator, so the precision bounds the read as well as the output. The
    // longest message here has 39 characters; with the separator and 120 of text that makes 161,
    // which fits the buffer.
    snprintf(buf, sizeof buf, "%s: %.*s", message, static_cast<int>(text.size() > 120 ? 120 : text.size()), text.data());
    bdat_fail(j.f, j.line, j.err, j.size, buf);
    j.failed = true;
    return false;
}

// Stores the value on top under the name in the table below it, popping the value.
void set_named(lua_State *L, std::string_view name) {
    lua_pushlstring(L, name.data(), name.size());
    lua_insert(L, -2);
    lua_settable(L, -3);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct kind_names {
    const char *kind;
    const char *disc;
    const char *names[4];
    int count;
};

// names lists the positional arguments in order: @u8(100,4) gives disc "u8", at 100 and n 4. node
// shares the disc of imm and differs by the shr field that push_descriptor adds.
constexpr kind_names kinds[] = {
    {"u8", "u8", {"at", "n", "group", "keep"}, 4},     {"s8", "s8", {"at", "n", "group", "keep"}, 4},
    {"u16", "u16", {"at", "n", "group", "keep"}, 4},   {"s16", "s16", {"at", "n", "group", "keep"}, 4},
    {"u32", "u32", {"at", "n", "group", "keep"}, 4},   {"s32", "s32", {"at", "n", "group", "keep"}, 4},
    {"seq", "seq", {"first", "step", "n", "to"}, 4},   {"imm", "imm", {"at"}, 1},
    {"shamt", "shamt", {"at"}, 1},                     {"node", "imm", {"at"}, 1},
};

bool push_descriptor(lua_State *L, job &j, std::string_view word, int depth);

// An optional "-" and an unsigned number in C's base notation that takes the whole text.
bool parse_number(std::string_view t, lua_Integer *out) {
    if (t.empty() || t.size() > 31) return false;
    char buf[32];
    memcpy(buf, t.data(), t.size());
    buf[t.size()] = 0;
    const char *p = buf;
    bool negative = *p == '-';
    if (negative) p++;
    // strtoull would itself skip spaces and take a sign, so the first character after the optional
    // minus must be a digit; "+5", " 5" and "--5" are refused here.
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 reads 0x10 as 16 and 010 as 8. A value above the signed range wraps:
    // 0xffffffffffffffff becomes -1.
    unsigned long long v = strtoull(p, &end, 0);
    if (errno == ERANGE || *end != 0) return false;
    *out = negative ? static_cast<lua_Integer>(0ull - v) : static_cast<lua_Integer>(v);
    return true;
}

// Leaves one value on success and nothing on failure, which push_descriptor counts on when it pops
// just its own table. A "-" becomes nil: the field stays unset but the position is used up, so
// @u8(-,4) sets n and no at.
bool push_arg(lua_State *L, job &j, std::string_view arg, int depth) {
    if (arg == "-") {
        lua_pushnil(L);
        return true;
    }
    if (!arg.empty() && arg[0] == '@') return push_descriptor(L, j, arg, depth + 1);
    lua_Integer v;
    if (!parse_number(arg, &v)) return fail(j, "a number, a descriptor or - is required", arg);
    lua_pushinteger(L, v);
    return true;
}

bool push_descriptor(lua_State *L, job &j, std::string_view word, int depth) {
    // A value's own descriptor has depth 1 and one nested in it depth 2, so the seventeenth level
    // is refused. Stack slots are reserved per level, since the outer tables stay on the stack
    // while their arguments are converted.
    if (depth > max_depth || !lua_checkstack(L, 4)) return fail(j, "a number, a descriptor or - is required", word);
    size_t open = word.find('(');
    if (word.size() < 2 || word[0] != '@' || open == std::string_view::npos || open < 2 || word.back() != ')')
        return fail(j, "a descriptor is @kind(...)", word);
    std::string_view kind = word.substr(1, open - 1);
    const kind_names *k = nullptr;
    if (kind.size() <= 15)
        for (const kind_names &c : kinds)
            if (kind == c.kind) k = &c;
    if (!k) return fail(j, "an unknown descriptor", word);
    lua_createtable(L, 0, 6);
    lua_pushstring(L, k->disc);
    lua_setfield(L, -2, "disc");
    // Set before the arguments are read, so a named argument such as shr=4 replaces the 8.
    if (kind == "node") {
        lua_pushinteger(L, 8);
        lua_setfield(L, -2, "shr");
    }
    std::string_view list = word.substr(open + 1, word.size() - open - 2);
    int positional = 0;
    size_t start = 0;
    // start may equal the length, so that a trailing comma yields one more, empty argument, which
    // is then refused: @u8(4,) fails there, while @u8() skips the loop and fails on the missing
    // address.
    while (!list.empty() && start <= list.size()) {
        // The argument runs to the next comma outside nested parentheses.
        size_t end = start;
        int nest = 0;
        // With the list @u16(4,2),1 the first comma is met at nest 1 and passed over, so the first
        // argument is @u16(4,2) and the second is 1.
        while (end < list.size() && (nest > 0 || list[end] != ',')) {
            if (list[end] == '(') nest++;
            if (list[end] == ')') nest--;
            end++;
        }
        std::string_view arg = list.substr(start, end - start);
        size_t eq = arg.find('=');
        // An = inside a nested descriptor belongs to that descriptor, so an argument starting with
        // @ is not split at it.
        if (eq != std::string_view::npos && (arg.empty() || arg[0] != '@')) {
            std::string_view name = arg.substr(0, eq);
            if (name.empty() || name.size() > 15) return lua_pop(L, 1), fail(j, "a bad named argument", arg);
            if (!push_arg(L, j, arg.substr(eq + 1), depth)) return lua_pop(L, 1), false;
            set_named(L, name);
        } else if (arg.empty() || !is_letter(arg[0])) {
            if (positional >= k->count) return lua_pop(L, 1), fail(j, "too many arguments", word);
            if (!push_arg(L, j, arg, depth)) return lua_pop(L, 1), false;
            lua_setfield(L, -2, k->names[positional++]);
        } else {
            if (arg.size() > 15) return lua_pop(L, 1), fail(j, "a bad flag", arg);
            // A bare word sets the field of its own name: @u8(4,keep) gives at 4 and keep true.
            lua_pushboolean(L, 1);
            set_named(L, arg);
        }
        start = end + 1;
    }
    // Named arguments and flags do not count here, so @u8(at=4) is refused too.
    if (positional == 0) return lua_pop(L, 1), fail(j, "an address is required", word);
    return true;
}

// One bdat value by its kind and text.
bool push_value(lua_State *L, job &j, int kind, int64_t value, std::string_view text) {
    if (kind == TARN_BDAT_INT) {
        lua_pushinteger(L, value);
    } else if (kind == TARN_BDAT_QUOTED) {
        // Quoted text stays a string even when it reads true or begins with @.
        lua_pushlstring(L, text.data(), text.size());
    } else if (!text.empty() && text[0] == '@') {
        return push_descriptor(L, j, text, 1);
    } else if (text == "true" || text == "false") {
        lua_pushboolean(L, text[0] == 't');
    } else {
        lua_pushlstring(L, text.data(), text.size());
    }
    return true;
}

bool push_line(lua_State *L, job &j, int k, const char *key) {
    int n = bdat_key_count(j.f, j.s, k);
    if (n <= 0) return fail(j, "a value is required", key);
    if (n > 1) lua_createtable(L, n, 0);
    for (int i = 0; i < n; i++) {
        // A key line's value is pushed whole; only table cells are capped.
        const tarn_bdat_token *t = bdat_key_token(j.f, j.s, k, i);
        int kind = !t ? 0 : t->is_int ? TARN_BDAT_INT : t->quoted ? TARN_BDAT_QUOTED : TARN_BDAT_WORD;
        std::string_view text = t ? std::string_view(j.f->text + t->pos, t->len) : std::string_view();
        if (!push_value(L, j, kind, t ? t->value : 0, text)) {
            if (n > 1) lua_pop(L, 1);
            return false;
        }
        if (n > 1) lua_rawseti(L, -2, i + 1);
    }
    return true;
}

// Leaves the table under key of the table on top in its place, storing a new one there first when
// the field is missing or not a table.
void descend(lua_State *L, std::string_view key) {
    lua_pushlstring(L, key.data(), key.size());
    // lua_gettable uses up this copy; the first key is kept for storing a new table.
    lua_pushvalue(L, -1);
    if (lua_gettable(L, -3) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_settable(L, -5);
    }
    lua_remove(L, -2);
    lua_remove(L, -2);
}

// With the target table at index 2 of the protected call.
bool set_lines(lua_State *L, job &j) {
    int keys = bdat_keys(j.f, j.s);
    for (int k = 0; k < keys; k++) {
        char key[96];
        bdat_key_name(j.f, j.s, k, key, sizeof key);
        j.line = bdat_item_line(j.f, j.s, k);
        std::string_view name = key;
        // For a.list[] the walk goes into a, then into list, and the value lands after the list's
        // last element. A key that is just [] is too short for this and is taken as a plain name.
        bool append = name.size() >= 3 && name.substr(name.size() - 2) == "[]";
        if (append) name.remove_suffix(2);
        lua_pushvalue(L, 2);
        size_t dot;
        while ((dot = name.find('.')) != std::string_view::npos) {
            // Catches a leading or doubled dot; a trailing one leaves an empty name for the check
            // after the loop.
            if (dot == 0) return fail(j, "an empty key part", key);
            descend(L, name.substr(0, dot));
            name.remove_prefix(dot + 1);
        }
        if (name.empty()) return fail(j, "an empty key part", key);
        if (append) descend(L, name);
        // Lines set before a failing one stay in the table; nothing is rolled back.
        if (!push_line(L, j, k, key)) return false;
        if (append)
            lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
        else
            set_named(L, name);
        lua_settop(L, 2);
    }
    return true;
}

bool push_rows(lua_State *L, job &j) {
    int rows = bdat_rows(j.f, j.s), columns = bdat_columns(j.f, j.s);
    lua_createtable(L, rows, 0);
    for (int r = 0; r < rows; r++) {
        j.line = bdat_row_line(j.f, j.s, r);
        lua_createtable(L, 0, columns);
        for (int c = 0; c < columns; c++) {
            char column[64], text[256];
            int64_t v = 0;
            bdat_column_name(j.f, j.s, c, column, sizeof column);
            int kind = bdat_row_value(j.f, j.s, r, c, &v, text, sizeof text);
            if (!push_value(L, j, kind, v, text)) return false;
            lua_setfield(L, -2, column);
        }
        lua_rawseti(L, -2, r + 1);
    }
    return true;
}

int protected_push(lua_State *L) {
    job &j = *static_cast<job *>(lua_touserdata(L, 1));
    lua_settop(L, 1);
    if (bdat_columns(j.f, j.s) > 0) {
        // lua_pcall fills the missing result with nil, and run goes by the failed flag.
        if (!push_rows(L, j)) return 0;
        return 1;
    }
    lua_newtable(L);
    lua_replace(L, 1);  // the new table stands at index 1; set_lines wants it at 2
    lua_pushnil(L);
    lua_insert(L, 1);
    if (!set_lines(L, j)) return 0;
    return 1;
}

int protected_set(lua_State *L) {
    job &j = *static_cast<job *>(lua_touserdata(L, 1));
    set_lines(L, j);
    return 0;
}

bool run(lua_State *L, job &j, lua_CFunction fn, int index, int results) {
    int top = lua_gettop(L);
    // A negative index would point elsewhere once the function and the job are pushed.
    if (index) index = lua_absindex(L, index);
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, &j);
    if (index) lua_pushvalue(L, index);
    int status = lua_pcall(L, index ? 2 : 1, results, 0);
    if (status != LUA_OK) {
        const char *m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)";
        bdat_fail(j.f, j.line, j.err, j.size, m);
        j.failed = true;
    }
    if (j.failed || (results && lua_isnil(L, -1))) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

}  // namespace

int bdat_push_section(lua_State *L, const tarn_bdat *f, int s, char *err, size_t size) {
    if (!L || !f || s < 0 || s >= bdat_sections(f)) return 0;
    job j = {f, s, err, size, 0, false};
    return run(L, j, protected_push, 0, 1);
}

int bdat_set_section(lua_State *L, int index, const tarn_bdat *f, int s, char *err, size_t size) {
    if (!L || !f || s < 0 || s >= bdat_sections(f)) return 0;
    // Nothing to set counts as success, and the Lua state is not touched.
    if (bdat_keys(f, s) == 0) return 1;
    job j = {f, s, err, size, 0, false};
    return run(L, j, protected_set, index, 0);
}
