// What the stage extraction steps share: the stage overlay's load address, the executable's
// per-stage tables that name its routines, and a capture machine made ready the way the game
// prepares a stage (executable and overlay loaded, the stage's TIM descriptors planted so the
// primitives its routines build carry TIM and palette tags instead of video-memory places).
#pragma once
#include <cstddef>
#include <cstdint>

#include "emu/mips.h"
#include "emu/overlay.h"

// PAL addresses: pass them through tarn_ra.
constexpr uint32_t TARN_STAGE_OVERLAY = 0x801e182c;     // the overlay body's first byte
constexpr uint32_t TARN_STAGE_TIMS = 0x80058fec;        // per stage: its 16 TIM descriptors
constexpr uint32_t TARN_STAGE_SETUP = 0x8005901c;       // per stage: its set-up routine
constexpr uint32_t TARN_STAGE_DRAW = 0x80056dd0;        // per stage: its draw routine
constexpr uint32_t TARN_STAGE_DRAW_ARG = 0x80097a2c;    // the word the draw routine is called with
constexpr uint32_t TARN_STAGE_PACKETS = 0x800c0000;     // the packet buffer the routines fill
constexpr uint32_t TARN_STAGE_BUDGET = 20000000;

// Initialises m in capture mode, loads the files and plants the TIM descriptors; the overlay's
// loaded length, or -1 when the files were refused.
int64_t tarn_stage_machine(tarn_mips *m, const uint8_t *exe, size_t exe_length, const uint8_t *overlay,
                           size_t overlay_length, int stage);
// The runner configuration over the loaded overlay.
tarn_ovl_cfg tarn_stage_cfg(uint32_t length);
// The word of a per-stage table (TARN_STAGE_SETUP, TARN_STAGE_DRAW, ...) for the stage.
uint32_t tarn_stage_word(const tarn_mips *m, uint32_t table, int stage);
