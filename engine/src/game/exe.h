// A read-only view of the game's boot executable that answers reads by console address. Callers
// name PAL addresses; every read maps the address to the running edition with tarn_ra first. A
// read outside the image yields 0 (or none), so whole tables can be read without checks.
// The view does not own the bytes: they belong to the caller, or to the asset lookup, which holds
// the boot file for as long as it is open (it is never evicted like cached files).
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_assets;

constexpr uint32_t TARN_EXE_LOAD = 0x80010000;
constexpr uint32_t TARN_EXE_HEADER = 0x800;

struct tarn_exe {
    const uint8_t *image;
    uint64_t size;
};

// 1 when the edition's boot file was found and is an executable; the view is left as it was else.
int tarn_exe_open(tarn_exe *view, tarn_assets *assets);
// The boot file's bytes, held by the lookup until it closes; null when absent.
const uint8_t *tarn_exe_file(tarn_assets *assets, size_t *out_size);
int tarn_exe_from_bytes(tarn_exe *view, const uint8_t *bytes, uint64_t size);

int tarn_exe_has(const tarn_exe *view, uint32_t address, uint32_t n);
const uint8_t *tarn_exe_bytes(const tarn_exe *view, uint32_t address, uint32_t n);
uint32_t tarn_exe_u8(const tarn_exe *view, uint32_t address);
int32_t tarn_exe_s8(const tarn_exe *view, uint32_t address);
uint32_t tarn_exe_u16(const tarn_exe *view, uint32_t address);
int32_t tarn_exe_s16(const tarn_exe *view, uint32_t address);
uint32_t tarn_exe_u32(const tarn_exe *view, uint32_t address);
// The pointer stored at the address, given back as the PAL address it points to.
uint32_t tarn_exe_ptr(const tarn_exe *view, uint32_t address);
// Copies a NUL-terminated text (at most capacity - 1 characters, always terminated when capacity
// is at least 1); the number of characters copied.
size_t tarn_exe_string(const tarn_exe *view, uint32_t address, char *buffer, size_t capacity);
