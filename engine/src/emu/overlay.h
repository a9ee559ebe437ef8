// Calls single routines of a game overlay ("DBI_" file) loaded above the boot executable, as the
// game would, under an instruction budget. Overlay code (and listed ranges of the executable) is
// interpreted; every other call into the executable is served by the host: the console's
// primitive set-up routines are emulated, anything else goes to the caller's callback. After a
// call the caller reads the tables the routine built, or walks the primitives it wrote.
//
// Addresses handed in are the running edition's, except the set-up routines' table, which is
// kept in PAL addresses and mapped with tarn_ra at each call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "emu/mips.h"

// The return address a call starts with; reaching it ends the call.
#define TARN_OVL_RETURN 0xdeadbeecu
#define TARN_OVL_EXE_START 0x80010000u

struct tarn_ovl_cfg {
    uint32_t lo, hi;  // the overlay's loaded range, interpreted freely
    uint32_t budget;  // the most instructions a call may execute
    void (*poly)(void *user, uint32_t prim, uint8_t code);  // told about each emulated set-up
    void (*enter)(void *user, tarn_mips *m);  // the pc reached the executable, before it is served
    void *user;
    const uint32_t *ranges;  // pairs of start, end of executable code that is interpreted
    int32_t range_count;
    uint32_t (*host)(void *user, uint32_t pc);  // serves a call into the executable: its v0
    uint32_t exe_end;                            // the executable's end; 0 means lo
};

struct tarn_ovl_prim {
    int32_t address;
    uint8_t code;
    uint8_t size;
};

// Loads the executable's body (after its 2048-byte header) at 0x80010000 and the overlay's body
// (after its 16-byte "DBI_" header) at base. 0 and nothing loaded for a short or unmarked file.
int tarn_ovl_load(tarn_mips *m, const uint8_t *exe, size_t exe_length, const uint8_t *overlay,
                  size_t overlay_length, uint32_t base, uint32_t *loaded_length);
// Calls entry with a0; null when it returned, else the text saying why it stopped (m->error).
const char *tarn_ovl_call(tarn_mips *m, const tarn_ovl_cfg *cfg, uint32_t entry, uint32_t a0);
// Walks primitives written back to back from address; the count recorded (at most max).
int tarn_ovl_prims(const tarn_mips *m, uint32_t address, tarn_ovl_prim *out, int max);
// The size in bytes of a primitive of this GPU code, 0 for none the walk knows.
int tarn_ovl_prim_size(uint8_t code);
