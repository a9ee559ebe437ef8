// Disc descriptors. Descriptor fields are read with raw gets, so a parameter table's metamethods
// never run here; every count, address and shift is range-checked before it is used, and every
// failure is one logged line with the descriptor's value left out of the copy.
#include "script/disc_params.h"

#include <lua.hpp>

#include <cstring>

#include "format/assets.h"
#include "game/edition.h"
#include "script/content.h"
#include "script/stages.h"
#include "util/core.h"

namespace {

// While set, tarn_disc_params_push skips its final release, so the archives its reads opened stay
// open until the caller releases them.
bool g_hold = false;
int g_overlay_opens = 0;

// One push: where values are read from, and the chain of tables being copied.
struct read_ctx {
    lua_State *L;
    tarn_assets *assets;
    const char *code;
    const tarn_stage_def *base;
    // The overlay body past its header. It points into the open archive and is of no use once that
    // archive is released.
    const uint8_t *overlay;
    size_t overlay_size;
    // Set before the first attempt to open the overlay, so a failed open is not repeated for each
    // later value of the same push.
    bool tried;
    bool opened;
    // Entries 0 to depth-1 are the tables enclosing the current one. Finished siblings are not
    // among them, so a table referenced twice side by side is copied twice and not taken for a
    // cycle.
    const void *chain[TARN_DISC_PARAMS_DEPTH];
};

// Pushes exactly one value, nil when the field is absent, and returns its type. The index is made
// absolute first because pushing the name would shift a negative one.
int raw_field(lua_State *L, int index, const char *name) {
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    return lua_rawget(L, index);
}

// Only a string under "disc" marks a descriptor; a table whose "disc" is a number or a table is
// copied like any other.
bool is_descriptor(lua_State *L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return false;
    bool yes = raw_field(L, index, "disc") == LUA_TSTRING;
    lua_pop(L, 1);
    return yes;
}

// An integer field; a missing or non-integer value counts as absent.
bool int_field(lua_State *L, int index, const char *name, lua_Integer *out) {
    int isnum = 0;
    lua_Integer v = 0;
    // The type test refuses numeric strings such as "4". Of the floats, 4.0 converts and 4.5 does
    // not.
    if (raw_field(L, index, name) == LUA_TNUMBER) v = lua_tointegerx(L, -1, &isnum);
    lua_pop(L, 1);
    // The caller's variable is left untouched when the field is absent, so callers load their
    // defaults into it first.
    if (isnum) *out = v;
    return isnum != 0;
}

bool bool_field(lua_State *L, int index, const char *name) {
    raw_field(L, index, name);
    bool yes = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return yes;
}

// Looks at the first depth entries only; those beyond are leftovers from branches already walked.
bool on_chain(const read_ctx &c, int depth, const void *table) {
    for (int i = 0; i < depth; i++)
        if (c.chain[i] == table) return true;
    return false;
}

// Whether the table at index holds a descriptor at any depth; cycles and levels past the limit are
// not followed (the copy reports them).
bool has_descriptor(read_ctx &c, int index, int depth) {
    lua_State *L = c.L;
    if (lua_type(L, index) != LUA_TTABLE || depth >= TARN_DISC_PARAMS_DEPTH) return false;
    if (is_descriptor(L, index)) return true;
    const void *self = lua_topointer(L, index);
    if (on_chain(c, depth, self) || !lua_checkstack(L, 4)) return false;
    c.chain[depth] = self;
    bool found = false;
    lua_pushnil(L);
    while (!found && lua_next(L, index) != 0) {
        found = has_descriptor(c, lua_gettop(L), depth + 1);
        lua_pop(L, 1);
    }
    // A stop on a hit leaves the current key on the stack, whereas a traversal that ran to its end
    // has already consumed it.
    if (found) lua_pop(L, 1);  // the key lua_next left
    return found;
}

const uint8_t *overlay_of(tarn_assets *assets, const char *path, size_t *size_out) {
    *size_out = 0;
    // Takes raw item 0 of the archive, which must begin with "DBI_" and hold at least the 16
    // header bytes. The size handed out excludes them: 0x1010 raw bytes give a body of 0x1000.
    tarn_archive *ar = tarn_assets_archive(assets, path);
    size_t size = 0;
    const uint8_t *p = ar ? tarn_archive_raw(ar, 0, &size) : nullptr;
    if (!p || size < 16 || std::memcmp(p, "DBI_", 4) != 0) return nullptr;
    *size_out = size - 16;
    return p + 16;
}

// `size` bytes at a PAL address of the overlay, little-endian: from a disc-bytes run that covers
// them all, else from the overlay.
bool read_u(read_ctx &c, int64_t address, int size, uint32_t *out) {
    // Tested in 64 bits, so the casts to 32 bits below lose nothing.
    if (address < (int64_t)TARN_DISC_OVERLAY_BASE || address > 0xFFFFFFFFll - size) return false;
    // Both addresses are mapped before subtracting, so the offset belongs to the running edition's
    // overlay. A mapped address below the mapped base wraps to a huge offset, which the bounds
    // tests below refuse.
    uint32_t offset = tarn_ra((uint32_t)address) - tarn_ra(TARN_DISC_OVERLAY_BASE);
    const uint8_t *p = nullptr;
    if (c.base) {
        for (int r = 0; !p && r < c.base->disc_run_count && r < 32; r++) {
            const tarn_disc_run &run = c.base->disc_runs[r];
            if (run.offset < 0 || run.start + run.length > (int)sizeof c.base->disc_bytes) continue;
            uint64_t from = (uint32_t)run.offset;
            // The run must hold the whole value. With a run at offset 0x100 of length 0x20, four
            // bytes at 0x11C come from it, while four at 0x11E would cross its end and are read
            // from the overlay.
            if (from <= offset && offset + (uint64_t)size <= from + run.length)
                p = c.base->disc_bytes + run.start + (offset - from);
        }
    }
    if (!p) {
        // The overlay is opened only when the first value that no run covers is asked for; a push
        // served wholly by runs opens none.
        if (!c.tried) {
            c.tried = true;
            const char *path = c.base && c.base->file[0] ? c.base->file : nullptr;
            if (path)
                c.overlay = overlay_of(c.assets, path, &c.overlay_size);
            else
                c.overlay = tarn_disc_stage_overlay(c.assets, c.code, &c.overlay_size);
            if (c.overlay) {
                c.opened = true;
                g_overlay_opens++;
            }
        }
        if (!c.overlay || offset + (uint64_t)size > c.overlay_size) return false;
        p = c.overlay + offset;
    }
    uint32_t v = 0;
    // Goes from the last byte to the first, so the bytes 34 12 become 0x1234.
    for (int i = size - 1; i >= 0; i--) v = (v << 8) | p[i];
    *out = v;
    return true;
}

// Declared ahead because a sequence field may itself be a descriptor, which leads back here
// through push_descriptor and push_sequence.
void push_resolved(read_ctx &c, int index, int depth);

// A sequence field: a plain integer or a descriptor that resolves to one.
bool seq_field(read_ctx &c, int index, const char *name, int depth, lua_Integer *out) {
    lua_State *L = c.L;
    raw_field(L, index, name);
    if (is_descriptor(L, -1)) {
        int at = lua_gettop(L);
        // Descriptors are not entered in the chain, so only the growing depth ends a sequence
        // whose field is that same sequence. The result lands above the descriptor, which is then
        // removed from under it.
        push_resolved(c, at, depth + 1);
        lua_remove(L, at);
    }
    int isnum = 0;
    lua_Integer v = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isnum) : 0;
    lua_pop(L, 1);
    if (isnum) *out = v;
    return isnum != 0;
}

void push_sequence(read_ctx &c, int index, int depth, lua_Integer at) {
    lua_State *L = c.L;
    lua_Integer first = 0, step = 1, n = 0, to = 0;
    bool has_first = seq_field(c, index, "first", depth, &first);
    seq_field(c, index, "step", depth, &step);
    bool has_n = seq_field(c, index, "n", depth, &n);
    bool has_to = seq_field(c, index, "to", depth, &to);
    __int128 count = 0;
    // A given "n" wins over "to".
    if (has_n)
        count = n;
    else if (step != 0 && has_to) {
        // "to" is exclusive and the division rounds up. From 0 to 10 by 3 gives (10 + 2) / 3 = 4
        // values: 0, 3, 6, 9. From 10 to 0 by -3 gives -12 / -3 = 4 values: 10, 7, 4, 1. 128 bits
        // keep the difference of two 64-bit ends from overflowing.
        __int128 span = (__int128)to - first;
        count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    }
    // An empty sequence is an error too and gives nil, not an empty table.
    if (!has_first || count < 1 || count > TARN_DISC_PARAMS_MAX_SEQ) {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: a bad sequence at %#x\n", c.code, (unsigned)at);
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, (int)count, 0);
    // Wrapping arithmetic, as Lua's own integers wrap.
    uint64_t v = (uint64_t)first;
    for (int i = 0; i < (int)count; i++, v += (uint64_t)step) {
        lua_pushinteger(L, (lua_Integer)v);
        lua_rawseti(L, -2, i + 1);
    }
}

// Without "n", or with one below 1, the result is a bare integer; with n = 1 it is already a list
// of one. A "group" of at least 1 splits the list into rows, of which the first "keep" values
// stay: n = 6, group = 3, keep = 2 turns a..f into {{a, b}, {d, e}}.
void push_integers(read_ctx &c, int index, const char *kind, int size, bool is_signed, lua_Integer at) {
    lua_State *L = c.L;
    lua_Integer n = 0, stride = size, group = 0, keep = 0;
    int_field(L, index, "n", &n);
    int_field(L, index, "stride", &stride);
    int_field(L, index, "group", &group);
    if (!int_field(L, index, "keep", &keep)) keep = group;
    if (n > TARN_DISC_PARAMS_MAX_N) {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: %s at %#x: more than %d values\n", c.code, kind, (unsigned)at,
                    TARN_DISC_PARAMS_MAX_N);
        lua_pushnil(L);
        return;
    }
    int top = lua_gettop(L);
    int count = n >= 1 ? (int)n : 1;
    if (n >= 1) lua_createtable(L, group >= 1 ? (int)(n / group) : (int)n, 0);
    for (int i = 0; i < count; i++) {
        // A large stride times the index can exceed 64 bits, so the address is formed in 128 and
        // checked before it is narrowed.
        __int128 address = (__int128)at + (__int128)i * stride;
        uint32_t raw = 0;
        if (address < 0 || address > 0xFFFFFFFF || !read_u(c, (int64_t)address, size, &raw)) {
            tarn_log_at(TARN_LOG_ERROR, "disc params: %s: %s at %#x out of the overlay\n", c.code, kind,
                        (unsigned)(uint64_t)address);
            // Drops the partly built list and row, so that a single nil is left as the result.
            lua_settop(L, top);
            lua_pushnil(L);
            return;
        }
        lua_Integer v = raw;
        if (is_signed) v = size == 1 ? (int8_t)raw : size == 2 ? (int16_t)raw : (int32_t)raw;
        if (n < 1) {
            lua_pushinteger(L, v);
            return;
        }
        if (group < 1) {
            lua_pushinteger(L, v);
            lua_rawseti(L, -2, i + 1);
            continue;
        }
        lua_Integer g = i % group;
        if (g == 0) lua_createtable(L, (int)(keep < group ? (keep > 0 ? keep : 0) : group), 0);
        // Values beyond "keep" are dropped only after being read, so they too must lie within the
        // overlay.
        if (g < keep) {
            lua_pushinteger(L, v);
            lua_rawseti(L, -2, (lua_Integer)g + 1);
        }
        // The last value closes its row even when the row is short: n = 7 with group = 3 ends in a
        // third row made from one value.
        if (g == group - 1 || i == count - 1) lua_rawseti(L, -2, (lua_Integer)(i / group) + 1);
    }
}

int64_t sext16(uint32_t w) { return (int16_t)(w & 0xFFFF); }

void push_immediate(read_ctx &c, int index, lua_Integer at) {
    lua_State *L = c.L;
    uint32_t w = 0;
    bool ok = read_u(c, at, 4, &w);
    uint32_t op = w >> 26;
    int64_t v = 0;
    // A failed read has nothing to decode; ok stays false and the error branch below answers it.
    if (!ok) {
    } else if (op == 8 || op == 9 || op == 10 || op == 11 || op == 0x20 || op == 0x21 || op == 0x23 || op == 0x24 ||
               op == 0x25 || op == 0x28 || op == 0x29 || op == 0x2b) {
        v = sext16(w);
    } else if (op >= 12 && op <= 14) {
        v = w & 0xFFFF;
    } else if (op == 15) {
        v = (int32_t)(w << 16);
        uint32_t w2 = 0;
        // The following word supplies the low half. A first half of 0x8020 followed by an opcode 9
        // word ending in 0xFFF0 gives 0x80200000 - 0x10 = 0x801FFFF0. When that word can be read,
        // the result is taken as unsigned, whereas without "wide" the same upper half is negative.
        if (bool_field(L, index, "wide") && read_u(c, (int64_t)at + 4, 4, &w2)) {
            uint32_t u = (uint32_t)v;
            if (w2 >> 26 == 13) u |= w2 & 0xFFFF;
            if (w2 >> 26 == 9) u += (uint32_t)sext16(w2);
            v = u;
        }
    } else {
        ok = false;
    }
    if (!ok) {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: no immediate at %#x\n", c.code, (unsigned)at);
        lua_pushnil(L);
        return;
    }
    // Negation comes before the shift, and the order shows in the rounding: 5 with "neg" and shr =
    // 1 gives -5 >> 1 = -3, not -2.
    if (bool_field(L, index, "neg")) v = -v;
    lua_Integer shr = 0;
    if (int_field(L, index, "shr", &shr) && shr > 0) v >>= shr < 63 ? shr : 63;
    lua_pushinteger(L, v);
}

void push_shift(read_ctx &c, lua_Integer at) {
    uint32_t w = 0;
    // The top six bits and bits 2 to 5 must be zero for the word to count as a shift; the amount
    // is then bits 6 to 10, so 0x140 gives 5.
    if (!read_u(c, at, 4, &w) || (w & 0xfc00003c) != 0) {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: no shift at %#x\n", c.code, (unsigned)at);
        lua_pushnil(c.L);
        return;
    }
    lua_pushinteger(c.L, (w >> 6) & 31);
}

void push_descriptor(read_ctx &c, int index, int depth) {
    lua_State *L = c.L;
    raw_field(L, index, "disc");
    char kind[8] = {};
    // Copied before the pop, after which Lua may collect the string. The zeroed buffer keeps it
    // terminated, and a name cut at seven characters matches no kind, as the longest has five.
    std::strncpy(kind, lua_tostring(L, -1), 7);
    lua_pop(L, 1);
    lua_Integer at = 0;
    int_field(L, index, "at", &at);
    // The bounds of every address the kinds read are checked in read_u; here `at` only needs to be
    // a 32-bit address for the messages.
    if (at < 0 || at > 0xFFFFFFFFll) at = 0;
    int size = 0;
    // Also true for "shamt" and "seq", but it is used only when a size was recognised.
    bool is_signed = kind[0] == 's';
    if ((kind[0] == 'u' || kind[0] == 's') && kind[1] == '8' && !kind[2])
        size = 1;
    else if ((kind[0] == 'u' || kind[0] == 's') && std::strcmp(kind + 1, "16") == 0)
        size = 2;
    else if ((kind[0] == 'u' || kind[0] == 's') && std::strcmp(kind + 1, "32") == 0)
        size = 4;
    if (size)
        push_integers(c, index, kind, size, is_signed, at);
    else if (std::strcmp(kind, "imm") == 0)
        push_immediate(c, index, at);
    else if (std::strcmp(kind, "shamt") == 0)
        push_shift(c, at);
    else if (std::strcmp(kind, "seq") == 0)
        push_sequence(c, index, depth, at);
    else {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: unknown kind %s\n", c.code, kind);
        lua_pushnil(L);
    }
}

// Pushes exactly one value on each path, which the stack positions in the callers rely on.
void push_resolved(read_ctx &c, int index, int depth) {
    lua_State *L = c.L;
    if (lua_type(L, index) != LUA_TTABLE) {
        lua_pushvalue(L, index);
        return;
    }
    if (!lua_checkstack(L, 8)) {
        lua_pushnil(L);
        return;
    }
    if (depth >= TARN_DISC_PARAMS_DEPTH) {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: tables nested more than %d deep\n", c.code,
                    TARN_DISC_PARAMS_DEPTH);
        lua_pushnil(L);
        return;
    }
    if (is_descriptor(L, index)) {
        push_descriptor(c, index, depth);
        return;
    }
    const void *self = lua_topointer(L, index);
    if (on_chain(c, depth, self)) {
        tarn_log_at(TARN_LOG_ERROR, "disc params: %s: a table that holds itself\n", c.code);
        lua_pushnil(L);
        return;
    }
    c.chain[depth] = self;
    // A fresh table without the source's metatable.
    lua_newtable(L);
    int copy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // key at copy + 1, value at copy + 2
        push_resolved(c, copy + 2, depth + 1);
        // The key is left out but its neighbours keep theirs: a list whose second value fails has
        // entries 1 and 3 and a hole at 2.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 2);
            continue;
        }
        // The key is duplicated because lua_rawset consumes one copy while lua_next needs the
        // other to go on.
        lua_pushvalue(L, copy + 1);
        lua_insert(L, -2);
        lua_rawset(L, copy);
        lua_pop(L, 1);
    }
}

}  // namespace

void tarn_disc_params_push(lua_State *L, int index, tarn_assets *assets, const char *code, int base_stage,
                           const tarn_stage_def *base) {
    index = lua_absindex(L, index);
    read_ctx c{};
    c.L = L;
    c.assets = assets;
    c.code = code && *code ? code : "?";
    c.base = base;
    // Without descriptors the copy needs no addresses, so neither the region's stage nor the
    // archives are touched.
    if (!has_descriptor(c, index, 0)) {
        push_resolved(c, index, 0);
        return;
    }
    // Taken before anything is opened, so the release below reaches only archives opened since.
    // The result holds plain Lua integers and does not depend on them.
    int mark = tarn_assets_mark(assets);
    tarn_region_set_stage(base_stage);
    push_resolved(c, index, 0);
    tarn_region_set_stage(-1);
    if (c.opened && !g_hold) tarn_assets_release_since(assets, mark);
}

void tarn_disc_params_hold(int hold) { g_hold = hold != 0; }

int tarn_disc_params_overlay_opens(void) { return g_overlay_opens; }

const uint8_t *tarn_disc_stage_overlay(tarn_assets *assets, const char *code, size_t *size_out) {
    size_t dummy = 0;
    if (!size_out) size_out = &dummy;
    *size_out = 0;
    if (!assets || !code) return nullptr;
    const char *path = nullptr;
    const tarn_content *content = tarn_content_get();
    // There is no break, so the last loaded stage with this code and a file name wins.
    if (content && content->loaded)
        for (int i = 0; i < content->stage_count && i < 21; i++)
            if (content->stages[i].code[0] && std::strcmp(content->stages[i].code, code) == 0 &&
                content->stages[i].file[0])
                path = content->stages[i].file;
    if (!path) path = tarn_assets_stage_path(assets, code);
    return overlay_of(assets, path, size_out);
}
