// A small interpreter of the console's R3000A with a subset of its geometry coprocessor, used by
// the disc import to run the game's own set-up routines and read back the tables they build.
//
// It is no console emulator: no exceptions, no COP0, no interrupts, no caches, no timing and no
// load-delay slots (a load is visible to the next instruction); branch-delay slots are executed.
// Memory is the whole 32-bit space, paged sparsely in 4096-byte zero-filled pages, with no
// mirroring: the cached, user and uncached views of one console address are different places.
// Nothing an interpreted routine does can fault the host: unmapped reads give 0, unmapped fetches
// run as no-ops, arithmetic wraps; only an instruction outside the served set stops a run.
//
// The coprocessor runs in one of two modes. TARN_MIPS_GTE computes the projection and vector
// commands in the console's fixed point. TARN_MIPS_CAPTURE records the vertices the projection
// commands were given and answers screen-coordinate reads with tags naming them, so the
// primitives a routine emits can be traced back to their model-space vertices.
//
// A machine is used by one thread at a time; machines share nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "util/gte_math.h"

enum { TARN_MIPS_CAPTURE = 0, TARN_MIPS_GTE = 1 };

// The tag a screen-coordinate read answers when it names no vertex.
#define TARN_MIPS_NO_TAG 0x00800080u
// Captured vertices beyond this many are refused: the tag of index 8256 would equal the
// "no tag" word, and tags of higher indices repeat lower ones.
#define TARN_MIPS_CAPTURE_MAX 8256

struct tarn_mips;
// Handed every coprocessor command word (its low 25 bits) first; true when it served it.
typedef bool (*tarn_mips_cop2_hook)(tarn_mips *m, uint32_t command, void *user);
// Told about every word store an instruction makes (SW, SWL, SWR, SWC2), before the write.
typedef void (*tarn_mips_store_hook)(void *user, uint32_t address, uint32_t value);

struct tarn_mips {
    uint8_t **dir[1024];  // page tables by address bits 22-31, each of 1024 pages by bits 12-21
    uint32_t r[32];
    uint32_t hi, lo;
    uint32_t pc;
    uint32_t gd[32];  // coprocessor data registers, numbered as on the console
    uint32_t gc[32];  // coprocessor control registers
    int32_t mode;
    tarn_mips_cop2_hook cop2_hook;
    void *cop2_user;
    tarn_mips_store_hook store_hook;
    void *store_user;
    tarn_svec3 slot[3];  // capture mode: the last projected vertices
    uint8_t held[3];
    tarn_svec3 *cap;  // captured vertices, in tag order
    int32_t cap_count;
    int32_t cap_capacity;
    char error[96];
    uint32_t fetch_page;  // page number of the last fetch plus one, 0 when none
    const uint8_t *fetch_ptr;
};

int tarn_mips_init(tarn_mips *m, int mode);
void tarn_mips_free(tarn_mips *m);

uint8_t tarn_mips_rb(const tarn_mips *m, uint32_t address);
void tarn_mips_wb(tarn_mips *m, uint32_t address, uint8_t value);
// n bytes (1 to 4) little-endian; unmapped bytes read 0.
uint32_t tarn_mips_r(const tarn_mips *m, uint32_t address, int n);
// The low n bytes (1, 2 or 4) of value, little-endian.
void tarn_mips_w(tarn_mips *m, uint32_t address, uint32_t value, int n);
void tarn_mips_load(tarn_mips *m, uint32_t address, const void *data, size_t length);

// The vertex in data registers n and n + 1 (n = 0, 2, 4).
tarn_svec3 tarn_mips_vertex(const tarn_mips *m, int n);
// 1 and the captured vertex a screen-coordinate word tags, or 0.
int tarn_mips_detag(const tarn_mips *m, uint32_t xy, tarn_svec3 *out);

// Runs from the pc while lo <= pc < hi and fewer than max_steps steps were made (a taken branch
// and its delay slot are one step). *ok is 0 after a fault, whose text is in m->error; the pc is
// then at the faulting instruction, or at the branch whose delay slot faulted.
uint32_t tarn_mips_run(tarn_mips *m, uint32_t lo, uint32_t hi, uint32_t max_steps, int *ok);
// One step at the pc; the ok flag.
int tarn_mips_step(tarn_mips *m);
