// Script states: one sandboxed Lua 5.4 interpreter per record, on a pooled allocator of its own,
// with the text of its last failure. A state opens only the base, package, coroutine, table,
// string, math and utf8 libraries; it cannot open files, run programs, read the environment or
// load native code or precompiled chunks, and every chunk or module it loads is compiled from
// text. Modules are searched for only in the directories the state was made with, whatever a
// script puts in package.path. A runaway script is stopped by an instruction budget, re-armed at each engine entry, and by
// a cap on the memory the state holds. States are used on the main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;

// The allocator's part of the record: the only thing the allocation function reaches.
struct tarn_script_pool {
    void *free_lists[32];  // class k holds blocks of 16 * (k + 1) bytes
    void *chunks;          // newest 64 KiB chunk; its first word links to the one before
    char *bump;            // next free byte of the newest chunk
    uint64_t bytes_left;   // bytes after bump in the newest chunk
    uint64_t held;         // bytes taken from the system: chunks and blocks over 512 bytes
    uint64_t cap;          // a request that would take held past this fails
    void *spare;           // chunks taken ahead by tarn_script_reserve, each linking to the next
    uint64_t spare_bytes;
};

struct tarn_script {
    tarn_script_pool pool;  // first, so that the pool's address is the record's
    lua_State *lua;
    char error[1024];
    uint64_t budget;     // instructions allowed from one engine entry
    uint64_t executed;   // instructions since the last entry, in steps of the hook's period
    int stopped;         // 1 when the work since the last entry ran past its allowance
};

enum : uint64_t {
    TARN_SCRIPT_POOL_CHUNK = 65536,
    TARN_SCRIPT_DEFAULT_CAP = 512ull << 20,
    TARN_SCRIPT_DEFAULT_BUDGET = 400000000ull,
    // What one per-frame hook may run: a few milliseconds of a frame, where the load-time budget
    // would hold the game for seconds.
    TARN_SCRIPT_FRAME_BUDGET = 1000000ull,
};

tarn_script *tarn_script_create(const char *const *dirs, int count);
void tarn_script_destroy(tarn_script *script);
lua_State *tarn_script_state(tarn_script *script);
const char *tarn_script_error(const tarn_script *script);
int64_t tarn_script_alloc_bytes(void);

int tarn_script_has_module(tarn_script *script, const char *name);
int tarn_script_require(tarn_script *script, const char *name);
int tarn_script_run_string(tarn_script *script, const char *text, const char *chunk_name);

// The protected call with a traceback that every engine call into a script goes through: the
// function and its nargs arguments on top of the stack; 1 with the results left, or 0 with the
// message in the error buffer and the log.
int tarn_script_call(tarn_script *script, int nargs, int nresults);

// Takes chunks from the system ahead of need until at least `bytes` wait unused, so that the
// heap's growth to its working size in the frames after a round starts takes nothing from the
// system; they count as held. 1 when the reserve stands.
int tarn_script_reserve(tarn_script *script, uint64_t bytes);

// The runaway guard: sets the instruction budget and the memory cap (0 keeps either as it is).
void tarn_script_limits(tarn_script *script, uint64_t instructions, uint64_t bytes);
// Re-arms the instruction budget of the state that owns L (any thread of it); callers that run a
// script function with lua_pcall themselves call this first.
void tarn_script_rearm(lua_State *L);
// The same with a smaller allowance for this one entry: the least of instructions and the budget.
void tarn_script_rearm_within(lua_State *L, uint64_t instructions);
// 1 when the state that owns L stopped on its budget (or allowance) since it was last re-armed.
int tarn_script_stopped(lua_State *L);
// Charges work done inside C (the steps of a pattern search, the elements a library loop will
// touch) to the budget of the state that owns L; past the budget it raises the budget's Lua error
// and does not return. States not made here are not charged.
void tarn_script_charge(lua_State *L, uint64_t work);

// The allocation function, exposed for the allocator's tests: Lua's contract (block, old size,
// new size; a null block's old size is a type tag).
void *tarn_script_pool_alloc(void *pool, void *block, size_t old_size, size_t new_size);
