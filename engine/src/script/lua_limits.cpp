// The bounded library functions. Patterns are matched here by the classic backtracking matcher
// of the language's pattern rules (items, sets, captures, %b, %f, back references, anchors), with
// one addition: every step of the search counts, and the count is charged to the state's budget
// a few thousand steps at a time, so an exponential pattern stops like a runaway loop. The other
// functions check their count before the loop they would run and charge it first; the original
// functions then do the work. No C++ object lives in a frame that a Lua error can unwind.
#include "script/lua_limits.h"

#include <lua.hpp>

#include <cctype>
#include <cstdint>
#include <cstring>

#include "script/script.h"

namespace {

constexpr char esc = '%';
constexpr char specials[] = "^$*+?.([%-";
constexpr int max_captures = 32;
// Bounds the nesting of match calls, and with it the C stack a pattern can use.
constexpr int max_depth = 200;
constexpr uint64_t charge_every = 1u << 14;
// Marks kept in a capture's len; real lengths are never negative, so the two cannot be confused.
constexpr ptrdiff_t cap_unfinished = -1, cap_position = -2;

// The state of one search. The pointers borrow from Lua strings, which must stay reachable while
// it is used. level counts the captures begun so far, open or closed, and steps holds the work not
// yet charged.
struct match_state {
    const char *src_init, *src_end, *p_end;
    lua_State *L;
    int depth;
    int level;
    uint64_t steps;
    struct {
        const char *init;
        ptrdiff_t len;
    } capture[max_captures];
};

// Collects work until 16,384 steps are due and then charges them at once. steps is cleared first,
// so the same work is not counted again if the charge raises an error.
void charge(match_state *ms, uint64_t n) {
    ms->steps += n;
    if (ms->steps >= charge_every) {
        uint64_t s = ms->steps;
        ms->steps = 0;
        tarn_script_charge(ms->L, s);
    }
}

// Reads a pattern byte with a zero standing for the end, so looking ahead needs no bounds check of
// its own.
char at(const match_state *ms, const char *p) { return p < ms->p_end ? *p : '\0'; }

// Answers the position just after the single item at p, where a repetition sign may stand; p must
// be before the pattern's end. For "[^]]x" it steps over '[', '^' and the first ']', stops at the
// second and answers the 'x'.
const char *class_end(match_state *ms, const char *p) {
    switch (*p++) {
    case esc:
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (at(ms, p) == '^') p++;
        do {  // the first character of a set, even ']', belongs to it
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
            // Steps over the character after '%' too, so "%]" does not close the set.
            if (*(p++) == esc && p < ms->p_end) p++;
        } while (at(ms, p) != ']');
        return p + 1;
    default:
        return p;
    }
}

// c must be an unsigned byte value, as the ctype functions require. An upper-case class letter
// inverts the answer, and a character that names no class stands for itself, which is how "%."
// matches a dot.
bool class_match(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    default: return cl == c;
    }
    return std::isupper(cl) ? !res : res;
}

// p at the set's '[', ec at its closing ']'.
bool set_match(int c, const char *p, const char *ec) {
    // sig is the answer for a character found in the set; a leading '^' turns it round, so each
    // return below serves both kinds of set.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == esc) {
            p++;
            if (class_match(c, (unsigned char)*p)) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // Moves p to the range's upper end and compares with both ends. A '-' just before the
            // closing bracket has no upper end and is taken literally, so "[a-]" holds 'a' and
            // '-'.
            p += 2;
            if ((unsigned char)*(p - 2) <= c && c <= (unsigned char)*p) return sig;
        } else if ((unsigned char)*p == c) {
            return sig;
        }
    }
    return !sig;
}

bool single_match(const match_state *ms, const char *s, const char *p, const char *ep) {
    // Past the end nothing matches, not even '.', which is also what stops the counting loop in
    // max_expand.
    if (s >= ms->src_end) return false;
    int c = (unsigned char)*s;
    switch (*p) {
    case '.': return true;
    case esc: return class_match(c, (unsigned char)*(p + 1));
    case '[': return set_match(c, p, ep - 1);
    default: return (unsigned char)*p == c;
    }
}

// Declared ahead because the helpers below match the rest of the pattern by calling it, while it
// calls them in turn.
const char *match(match_state *ms, const char *s, const char *p);

// Matches %b with p at its two delimiters and answers the position after the closing one: "%b()"
// on "(a(b)c)d" goes to depth 2, back to 0 and answers the 'd'. The bytes scanned are charged
// whether or not the closing one is found.
const char *balance(match_state *ms, const char *s, const char *p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->src_end || *s != *p) return nullptr;
    char b = *p, e = *(p + 1);
    int open = 1;
    const char *start = s;
    while (++s < ms->src_end) {
        // The closing character is tested first, so with two equal delimiters the next occurrence
        // closes the match instead of nesting.
        if (*s == e) {
            if (--open == 0) {
                charge(ms, (uint64_t)(s - start));
                return s + 1;
            }
        } else if (*s == b) {
            open++;
        }
    }
    charge(ms, (uint64_t)(s - start));
    return nullptr;
}

// Counts the longest run first, then tries the rest of the pattern after ever shorter runs. For
// "a*ab" on "aaab" the run is 3, where "ab" fails against "b"; with 2 it matches. ep + 1 skips the
// repetition sign.
const char *max_expand(match_state *ms, const char *s, const char *p, const char *ep) {
    ptrdiff_t i = 0;
    while (single_match(ms, s + i, p, ep)) i++;
    charge(ms, (uint64_t)i);
    for (; i >= 0; i--)
        if (const char *res = match(ms, s + i, ep + 1)) return res;
    return nullptr;
}

// Tries the rest of the pattern first and takes one more character only when that fails. Each
// round is charged through its call of match.
const char *min_expand(match_state *ms, const char *s, const char *p, const char *ep) {
    for (;;) {
        if (const char *res = match(ms, s, ep + 1)) return res;
        if (!single_match(ms, s, p, ep)) return nullptr;
        s++;
    }
}

// Opens a capture and matches the rest of the pattern inside this call, so that a failure can drop
// the capture again before the caller tries another way.
const char *start_capture(match_state *ms, const char *s, const char *p, ptrdiff_t what) {
    if (ms->level >= max_captures) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    const char *res = match(ms, s, p);
    if (!res) ms->level--;
    return res;
}

// Closes the innermost open capture: in "((a)b)" the first ')' ends the second capture and the
// last ')' the first. If the rest fails, the capture is marked open again for the next attempt.
const char *end_capture(match_state *ms, const char *s, const char *p) {
    int l = -1;
    for (int i = ms->level - 1; i >= 0 && l < 0; i--)
        if (ms->capture[i].len == cap_unfinished) l = i;
    if (l < 0) luaL_error(ms->L, "invalid pattern capture");
    ms->capture[l].len = s - ms->capture[l].init;
    const char *res = match(ms, s, p);
    if (!res) ms->capture[l].len = cap_unfinished;
    return res;
}

// Turns the digit of a back reference into an index, '1' becoming 0. "%0", a capture not begun yet
// and one still open raise an error.
int check_capture(match_state *ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == cap_unfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

const char *match_capture(match_state *ms, const char *s, int l) {
    l = check_capture(ms, l);
    ptrdiff_t len = ms->capture[l].len;
    // The negative length of a position capture fails here too, so a back reference to "()" never
    // matches.
    if (len < 0 || ms->src_end - s < len) return nullptr;
    charge(ms, (uint64_t)len);
    return std::memcmp(ms->capture[l].init, s, (size_t)len) == 0 ? s + len : nullptr;
}

// Answers the end of the match of pattern p at s, or null. Plain items advance s and p in the
// loop; captures and repetitions recurse, since they may have to be undone. Every normal way out
// goes through a break, because the depth taken at entry is given back at the bottom.
const char *match(match_state *ms, const char *s, const char *p) {
    // With a start of 200, calls may nest 200 deep and the next one raises.
    if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
    charge(ms, 1);
    for (;;) {
        if (p == ms->p_end) break;
        if (*p == '(') {
            s = at(ms, p + 1) == ')' ? start_capture(ms, s, p + 2, cap_position)
                                     : start_capture(ms, s, p + 1, cap_unfinished);
            break;
        }
        if (*p == ')') {
            s = end_capture(ms, s, p + 1);
            break;
        }
        // '$' is an anchor only as the pattern's last character; elsewhere it falls through to the
        // literal comparison.
        if (*p == '$' && p + 1 == ms->p_end) {
            s = s == ms->src_end ? s : nullptr;
            break;
        }
        if (*p == esc && at(ms, p + 1) == 'b') {
            s = balance(ms, s, p + 2);
            if (!s) break;
            p += 4;
            continue;
        }
        if (*p == esc && at(ms, p + 1) == 'f') {
            p += 2;
            if (at(ms, p) != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
            const char *ep = class_end(ms, p);
            // Both ends of the subject read as a zero byte. So "%f[%a]" matches at the start of
            // "cat": the previous 0 is no letter and 'c' is one. Nothing is consumed; only p moves
            // on.
            int previous = s == ms->src_init ? 0 : (unsigned char)*(s - 1);
            int current = s < ms->src_end ? (unsigned char)*s : 0;
            if (!set_match(previous, p, ep - 1) && set_match(current, p, ep - 1)) {
                p = ep;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*p == esc && std::isdigit((unsigned char)at(ms, p + 1))) {
            s = match_capture(ms, s, (unsigned char)*(p + 1));
            if (!s) break;
            p += 2;
            continue;
        }
        // A single character class, perhaps followed by a repetition.
        const char *ep = class_end(ms, p);
        char next = at(ms, ep);
        if (!single_match(ms, s, p, ep)) {
            // These three signs allow zero occurrences, so the pattern goes on after the sign with
            // s unchanged; '+' and a plain item fail.
            if (next == '*' || next == '?' || next == '-') {
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (next == '?') {
            // Taking the character is preferred; only if the rest then fails does the loop go on
            // without it.
            if (const char *res = match(ms, s + 1, ep + 1)) {
                s = res;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (next == '+') {
            // The first occurrence is already matched, so the run starts at s + 1 and may be empty
            // from there.
            s = max_expand(ms, s + 1, p, ep);
            break;
        }
        if (next == '*') {
            s = max_expand(ms, s, p, ep);
            break;
        }
        if (next == '-') {
            s = min_expand(ms, s, p, ep);
            break;
        }
        s++;
        p = ep;
    }
    ms->depth++;
    return s;
}

// Sets what holds for the whole search. level and depth are left to restart, which must run before
// every attempt, while steps carries over so that many short attempts add up.
void prepare(match_state *ms, lua_State *L, const char *s, size_t ls, const char *p, size_t lp) {
    ms->L = L;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->steps = 0;
}

void restart(match_state *ms) {
    ms->level = 0;
    ms->depth = max_depth;
}

// Capture i as a string (or a position), or the whole match for i 0 of a pattern without any.
ptrdiff_t get_capture(match_state *ms, int i, const char *s, const char *e, const char **cap) {
    if (i >= ms->level) {
        // Index 0 without any capture means the whole match; any other index past the captures is
        // an error.
        if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        *cap = s;
        return e - s;
    }
    ptrdiff_t len = ms->capture[i].len;
    *cap = ms->capture[i].init;
    if (len == cap_unfinished) luaL_error(ms->L, "unfinished capture");
    // A position capture leaves its value, counted from 1, on the Lua stack and answers
    // cap_position, so the caller must use that value instead of pushing text.
    if (len == cap_position) lua_pushinteger(ms->L, (ms->capture[i].init - ms->src_init) + 1);
    return len;
}

void push_capture(match_state *ms, int i, const char *s, const char *e) {
    const char *cap;
    ptrdiff_t len = get_capture(ms, i, s, e, &cap);
    if (len != cap_position) lua_pushlstring(ms->L, cap, (size_t)len);
}

// Without captures it pushes the whole match, or nothing when s is null; find passes null because
// it has already pushed the two ends.
int push_captures(match_state *ms, const char *s, const char *e) {
    int n = ms->level == 0 && s ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; i++) push_capture(ms, i, s, e);
    return n;
}

// Turns a Lua start position into one counted from 1, with negative ones counting from the end:
// for length 5, -1 gives 5, while 0 and -9 give 1. The answer is at least 1, so callers can
// subtract 1, but it may lie past the end, which they check.
size_t start_of(lua_Integer pos, size_t len) {
    if (pos > 0) return (size_t)pos;
    if (pos == 0) return 1;
    if (pos < -(lua_Integer)len) return 1;
    return len + (size_t)pos + 1;
}

bool no_specials(const char *p, size_t l) {
    for (size_t i = 0; i < l; i++)
        if (std::strchr(specials, p[i]) && p[i] != 0) return false;
    return true;
}

// A plain search, charged for every byte it compares.
const char *find_plain(match_state *ms, const char *s1, size_t l1, const char *s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    // The last start at which the needle still fits: lengths 5 and 2 give offset 3.
    const char *last = s1 + (l1 - l2);
    for (const char *c = s1; c <= last; c++) {
        c = static_cast<const char *>(std::memchr(c, *s2, (size_t)(last - c) + 1));
        if (!c) break;
        charge(ms, l2);
        if (std::memcmp(c + 1, s2 + 1, l2 - 1) == 0) return c;
    }
    charge(ms, l1);
    return nullptr;
}

int find_or_match(lua_State *L, bool find) {
    size_t ls, lp;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    size_t init = start_of(luaL_optinteger(L, 3, 1), ls) - 1;
    // A start just after the last byte is allowed, since an empty match can still succeed there.
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    match_state ms;
    prepare(&ms, L, s, ls, p, lp);
    if (find && (lua_toboolean(L, 4) || no_specials(p, lp))) {
        if (const char *s2 = find_plain(&ms, s + init, ls - init, p, lp)) {
            lua_pushinteger(L, (s2 - s) + 1);
            // The inclusive end counted from 1 equals the exclusive end counted from 0: three
            // bytes found at offset 4 answer 5 and 7.
            lua_pushinteger(L, (lua_Integer)((s2 - s) + (ptrdiff_t)lp));
            return 2;
        }
    } else {
        const char *s1 = s + init;
        // A leading '^' is taken off here and limits the loop to one start. Without it the loop
        // also tries the end of the subject, where only an empty match is possible.
        bool anchor = lp > 0 && *p == '^';
        if (anchor) {
            p++;
            lp--;
            ms.p_end = p + lp;
        }
        do {
            restart(&ms);
            if (const char *res = match(&ms, s1, p)) {
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, res - s);
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    luaL_pushfail(L);
    return 1;
}

int str_find(lua_State *L) { return find_or_match(L, true); }
int str_match(lua_State *L) { return find_or_match(L, false); }

// The iterator's state between calls, kept in a Lua userdata. It must stay trivially destructible,
// as no destructor is run for it.
struct gmatch_state {
    const char *src, *p, *lastmatch;
    match_state ms;
};

int gmatch_step(lua_State *L) {
    auto *gm = static_cast<gmatch_state *>(lua_touserdata(L, lua_upvalueindex(3)));
    // The iterator may be called from another coroutine than the one that made it, and errors and
    // results belong on the caller's stack.
    gm->ms.L = L;
    for (const char *src = gm->src; src <= gm->ms.src_end; src++) {
        restart(&gm->ms);
        const char *e = match(&gm->ms, src, gm->p);
        // A match ending where the last one ended is skipped. With "%a*" on "ab cd" this drops the
        // empty match after "ab", so the results are "ab" and "cd".
        if (e && e != gm->lastmatch) {
            gm->src = gm->lastmatch = e;
            return push_captures(&gm->ms, src, e);
        }
    }
    return 0;
}

int str_gmatch(lua_State *L) {
    size_t ls, lp;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    size_t init = start_of(luaL_optinteger(L, 3, 1), ls) - 1;
    // Cutting the stack to two also makes the userdata the third upvalue, where gmatch_step looks
    // for it. A leading '^' is not stripped here, so it matches a literal '^'.
    lua_settop(L, 2);  // the strings stay alive as the iterator's upvalues
    auto *gm = static_cast<gmatch_state *>(lua_newuserdatauv(L, sizeof(gmatch_state), 0));
    // Puts the start beyond src_end, so the first step finds nothing and ends the loop.
    if (init > ls) init = ls + 1;
    prepare(&gm->ms, L, s, ls, p, lp);
    gm->src = s + init;
    gm->p = p;
    gm->lastmatch = nullptr;
    lua_pushcclosure(L, gmatch_step, 3);
    return 1;
}

// Appends the replacement string, expanding "%0" to the whole match, "%1" to "%9" to captures and
// "%%" to a percent sign. In a pattern without captures "%1" is the whole match as well.
void add_replacement_text(match_state *ms, luaL_Buffer *b, const char *s, const char *e) {
    lua_State *L = ms->L;
    size_t l;
    const char *news = lua_tolstring(L, 3, &l);
    const char *p;
    while ((p = static_cast<const char *>(std::memchr(news, esc, l))) != nullptr) {
        luaL_addlstring(b, news, (size_t)(p - news));
        p++;  // the string's terminating zero stands after a final '%'
        if (*p == esc) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, (size_t)(e - s));
        } else if (std::isdigit((unsigned char)*p)) {
            const char *cap;
            ptrdiff_t len = get_capture(ms, *p - '1', s, e, &cap);
            if (len == cap_position)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, (size_t)len);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", esc);
        }
        l -= (size_t)(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// Appends the replacement of one match and answers whether the text was replaced. A function gets
// all captures, a table is indexed with the first one, and a false or nil result keeps the matched
// text.
bool add_replacement(match_state *ms, luaL_Buffer *b, const char *s, const char *e, int kind) {
    lua_State *L = ms->L;
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        int n = push_captures(ms, s, e);
        lua_call(L, n, 1);
    } else if (kind == LUA_TTABLE) {
        push_capture(ms, 0, s, e);
        lua_gettable(L, 3);
    } else {
        add_replacement_text(ms, b, s, e);
        return true;
    }
    if (!lua_toboolean(L, -1)) {
        // The buffer expects the stack at the level it left, so the refused value goes before
        // anything is appended.
        lua_pop(L, 1);
        luaL_addlstring(b, s, (size_t)(e - s));
        return false;
    }
    if (!lua_isstring(L, -1)) return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
    return true;
}

int str_gsub(lua_State *L) {
    size_t srcl, lp;
    const char *src = luaL_checklstring(L, 1, &srcl);
    const char *p = luaL_checklstring(L, 2, &lp);
    const char *lastmatch = nullptr;
    int kind = lua_type(L, 3);
    // The default is the largest possible number of matches: an empty pattern on "abc" matches
    // before each byte and at the end, 4 in all.
    lua_Integer max_s = luaL_optinteger(L, 4, (lua_Integer)srcl + 1);
    bool anchor = lp > 0 && *p == '^';
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    match_state ms;
    prepare(&ms, L, src, srcl, p, lp);
    while (n < max_s) {
        restart(&ms);
        const char *e = match(&ms, src, p);
        // An empty match where the last one ended is not replaced again; the next byte is copied
        // instead, which also guarantees progress.
        if (e && e != lastmatch) {
            n++;
            changed = add_replacement(&ms, &b, src, e, kind) || changed;
            src = lastmatch = e;
        } else if (src < ms.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    if (!changed) {
        // With nothing replaced, the original string is answered instead of the copy in the
        // buffer.
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

// ---- the functions that are charged first and then do their own work ----

// string.rep: an empty result of any count comes at once; otherwise the count is charged.
int str_rep(lua_State *L) {
    size_t l, lsep;
    luaL_checklstring(L, 1, &l);
    lua_Integer n = luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0 || l + lsep == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // A result too large for a string keeps the original's message.
    if (l + lsep >= l && l + lsep <= (size_t)LUA_MAXINTEGER / (uint64_t)n) tarn_script_charge(L, (uint64_t)n);
    // Puts the original function below the caller's untouched arguments and calls it with all of
    // them, so its own checks and messages still apply.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// table.move: the count of elements is charged before they move.
int tab_move(lua_State *L) {
    // An empty range (e < f) is not charged but still goes to the original. A range of 2 to 5 is
    // charged as 4 elements.
    lua_Integer f = luaL_checkinteger(L, 2), e = luaL_checkinteger(L, 3);
    // A range the original refuses keeps the original's message.
    if (e >= f && (f > 0 || e < LUA_MAXINTEGER + f)) tarn_script_charge(L, (uint64_t)e - (uint64_t)f + 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The table-like check of the table library: a table, or a value whose metatable gives the
// fields the operation needs.
void check_table(lua_State *L, int arg, bool need_len) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 0;
    if (lua_getmetatable(L, arg)) {
        lua_getfield(L, -1, "__index");
        lua_getfield(L, -2, "__newindex");
        lua_getfield(L, -3, "__len");
        // At this point -3 is __index, -2 __newindex and -1 __len; the pop then removes these
        // three and the metatable.
        n = !lua_isnil(L, -3) && !lua_isnil(L, -2) && (!need_len || !lua_isnil(L, -1));
        lua_pop(L, 4);
    }
    if (!n) luaL_checktype(L, arg, LUA_TTABLE);
}

// table.insert and table.remove take the length once (a length metamethod cannot answer a
// different, huge one for the loop) and charge the shift.
int tab_insert(lua_State *L) {
    check_table(L, 1, true);
    lua_Integer e = luaL_len(L, 1);
    // e is the first free position. The sum is made unsigned because a length metamethod may
    // answer the largest integer.
    e = (lua_Integer)((lua_Unsigned)e + 1u);
    lua_Integer pos;
    switch (lua_gettop(L)) {
    case 2:
        pos = e;
        break;
    case 3:
        pos = luaL_checkinteger(L, 2);
        // One unsigned comparison checks 1..e, since position 0 wraps to the largest value and is
        // refused.
        luaL_argcheck(L, (lua_Unsigned)pos - 1u < (lua_Unsigned)e, 2, "position out of bounds");
        tarn_script_charge(L, (uint64_t)(e - pos));
        // Moves from the end down so that no element is overwritten before it is copied: with 3
        // elements and position 2, 3 goes to 4 and then 2 to 3.
        for (lua_Integer i = e; i > pos; i--) {
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int tab_remove(lua_State *L) {
    check_table(L, 1, true);
    lua_Integer size = luaL_len(L, 1);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    // Accepts 1 to size + 1. A position equal to the size skips the check, which lets the default
    // 0 of an empty table through.
    if (pos != size) luaL_argcheck(L, (lua_Unsigned)pos - 1u <= (lua_Unsigned)size, 2, "position out of bounds");
    if (pos < size) tarn_script_charge(L, (uint64_t)(size - pos));
    // The removed value is read before the shift overwrites it and stays below the loop's work as
    // the result. With 4 elements and position 2, 3 goes to 2, 4 to 3, and slot 4 is then cleared.
    lua_geti(L, 1, pos);
    for (; pos < size; pos++) {
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

// table.sort: the comparisons of n elements are charged first; a length metamethod is refused,
// since the sort takes the length again and could be answered a far larger one.
int tab_sort(lua_State *L) {
    if (luaL_getmetafield(L, 1, "__len") != LUA_TNIL) return luaL_error(L, "cannot sort a table with a __len metamethod");
    luaL_checktype(L, 1, LUA_TTABLE);
    // n elements are charged as n times the rounded-up binary logarithm, at least 1: for 1,000
    // elements log becomes 10 and the charge 10,000.
    uint64_t n = (uint64_t)lua_rawlen(L, 1), log = 1;
    while ((1ull << log) < n && log < 63) log++;
    tarn_script_charge(L, n * log);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

// setmetatable: a metatable with a __gc field is refused. Lua runs finalizers with hooks off (at
// any collection and when the state closes), where no budget could stop an endless one; a
// __gc added to the metatable later is never called, so the check at this moment is enough.
int base_setmetatable(lua_State *L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        // The raw read sees the metatable's own field without running an __index of the metatable
        // itself.
        bool has_gc = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (has_gc) return luaL_error(L, "finalizers (__gc) are not allowed in scripts");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Replaces field name of the table on top; with wrap, the original is the new one's upvalue.
void replace(lua_State *L, const char *name, lua_CFunction f, bool wrap) {
    // The original must be fetched before the field is overwritten. Installing twice on one state
    // would wrap the wrappers and charge their work twice.
    if (wrap) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, f, 1);
    } else {
        lua_pushcfunction(L, f);
    }
    lua_setfield(L, -2, name);
}

}  // namespace

// Must run after the standard libraries are opened, since the wrappers take their originals from
// the library tables. A string or table library that is absent is skipped; its nil is still
// popped. Method calls such as s:rep(n) get the new functions too, because strings index the same
// table.
void tarn_lua_limits_install(lua_State *L) {
    lua_pushglobaltable(L);
    replace(L, "setmetatable", base_setmetatable, true);
    lua_pop(L, 1);
    if (lua_getglobal(L, LUA_STRLIBNAME) == LUA_TTABLE) {
        replace(L, "rep", str_rep, true);
        replace(L, "find", str_find, false);
        replace(L, "match", str_match, false);
        replace(L, "gmatch", str_gmatch, false);
        replace(L, "gsub", str_gsub, false);
    }
    lua_pop(L, 1);
    if (lua_getglobal(L, LUA_TABLIBNAME) == LUA_TTABLE) {
        replace(L, "move", tab_move, true);
        replace(L, "insert", tab_insert, false);
        replace(L, "remove", tab_remove, false);
        replace(L, "sort", tab_sort, true);
    }
    lua_pop(L, 1);
}
