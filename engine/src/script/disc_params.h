// Disc descriptors in stage parameters: a Lua table {disc = kind, at = address, ...} stands for
// values of the stage's overlay (integers, instruction immediates and shift amounts) or for an
// arithmetic sequence, and a push copies a parameter value with every descriptor replaced by what
// it describes. Values come from the stage's disc bytes (the overlay runs the content carries)
// when they cover them, else from the overlay itself, opened at most once a push. Copies are
// bounded: 16 levels of tables, no table that holds itself, 65536 values a descriptor, 4096 a
// sequence. Addresses are PAL addresses, mapped to the running edition for the base stage's
// overlay. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;
struct tarn_assets;
struct tarn_stage_def;

// The address the stage overlay's body is loaded at, and the deepest table a push copies.
constexpr uint32_t TARN_DISC_OVERLAY_BASE = 0x801e182c;
enum { TARN_DISC_PARAMS_DEPTH = 16, TARN_DISC_PARAMS_MAX_N = 65536, TARN_DISC_PARAMS_MAX_SEQ = 4096 };

// Pushes a copy of the value at `index` with its descriptors resolved; a descriptor that cannot be
// resolved is logged and leaves its key absent. base_stage is the content stage id whose overlay is
// read; base is that stage's slot (its disc bytes and archive file), or null.
void tarn_disc_params_push(lua_State *L, int index, tarn_assets *assets, const char *code, int base_stage,
                           const tarn_stage_def *base);
// While on, the overlays a push opens stay among the lookup's open archives; the caller releases
// them (the content loader holds while it reads every stage's parameters).
void tarn_disc_params_hold(int hold);
// Overlays opened by pushes since the start.
int tarn_disc_params_overlay_opens(void);
// A stage's overlay body (after its 16-byte header) and its size, owned by the open archive; the
// archive is the live content's file for the code, else the default stage path. Null when absent.
const uint8_t *tarn_disc_stage_overlay(tarn_assets *assets, const char *code, size_t *size_out);
