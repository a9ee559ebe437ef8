// The frame input's own steps: the gamepad through the rebinding, the latch, the second player's
// keys and the battle's pads. The devices are read by loop_input (shell/front_end.cpp).
#include "frontend/input_frame.h"

#include "battle/battle.h"
#include "round/dview.h"
#include "settings/input_map.h"
#include "settings/settings.h"
#include "game/rebind.h"
#include "platform/gamepad.h"
#include "platform/input.h"

#include <initializer_list>

namespace {

constexpr uint32_t faces = TARN_PAD_SOUTH | TARN_PAD_EAST | TARN_PAD_WEST | TARN_PAD_NORTH;
constexpr uint32_t kept = 0x8f0f8u;  // start, the directions, select, l1, r1, l2, r2
constexpr uint32_t START = 0x8, SELECT = 0x1000, L1 = 0x2000, R1 = 0x4000, L2 = 0x8000, R2 = 0x80000;
constexpr int MODE_PREVIOUS = 11, MODE_NEXT = 12;  // the menu actions MODE < and MODE >

}  // namespace

uint32_t map_ctrl(const tarn_rebind *rebind, uint32_t pad_bits) {
    tarn_rebind standard;
    if (!rebind) {
        tarn_rebind_default(&standard);
        rebind = &standard;
    }
    uint32_t out = pad_bits & kept;
    out |= tarn_rebind_press(rebind, pad_bits & faces) & 0x7u;
    uint32_t taken = 0;
    for (int i = 0; i < 3; i++)
        if (rebind->pads[i] > 0) taken |= (uint32_t)rebind->pads[i];
    // The face button the three actions leave free is cross; with all four taken none is.
    for (uint32_t face : {TARN_PAD_SOUTH, TARN_PAD_EAST, TARN_PAD_WEST, TARN_PAD_NORTH}) {
        if (taken & face) continue;
        if (pad_bits & face) out |= 0x100u;
        break;
    }
    return out;
}

void tarn_input_latch(tarn_frame_input *in, uint32_t *pressed, uint32_t *held) {
    if (!in || !pressed || !held) return;
    uint32_t h = *held;
    in->latch &= h;
    *held = h & ~in->latch;
    *pressed &= ~(h & in->latch);
    in->latch_fresh = 0;
}

void tarn_input_latch_all(tarn_frame_input *in, int fresh) {
    if (!in) return;
    in->latch = 0xffffffffu;
    in->latch_fresh = fresh ? 1 : 0;
}

uint32_t tarn_input_p2_keys(const uint8_t *keys) {
    if (!keys) return 0;
    static constexpr struct {
        int key;
        uint32_t bit;
    } block[] = {{'w', 0x10}, {'a', 0x40}, {'s', 0x20}, {'d', 0x80}, {'f', 0x1},
                 {'g', 0x2},  {'h', 0x4},  {'t', 0x100}, {'y', 0x8}};
    uint32_t bits = 0;
    for (const auto &b : block)
        if (tarn_key_in(keys, b.key)) bits |= b.bit;
    return bits;
}

void tarn_input_battle_pads(tarn_frame_input *in, uint64_t now_us, uint32_t extra1, uint32_t *pad1, uint32_t *pad2) {
    if (!in) return;
    if (!in->battle_presses && in->p1_pressed) in->first_press_us = now_us;
    in->battle_presses |= in->p1_pressed | extra1;
    in->battle_presses2 |= in->p2_pressed;
    if (pad1) *pad1 = in->battle_presses | in->p1_held;
    if (pad2) *pad2 = in->p2_held | in->battle_presses2;
}

uint32_t tarn_input_dview_word(const tarn_input_map *map, const uint8_t *keys_held, const tarn_settings *settings,
                               uint32_t pad_held, uint32_t key_held, int own_menu) {
    uint32_t word = (tarn_settings_menu_buttons(settings, pad_held) | key_held) & ~(START | SELECT | L1 | R1 | L2 | R2);
    if ((pad_held & R1) || tarn_input_map_action(map, keys_held, MODE_PREVIOUS)) word |= TARN_DVIEW_ZOOM_OUT;
    if ((pad_held & R2) || tarn_input_map_action(map, keys_held, MODE_NEXT)) word |= TARN_DVIEW_ZOOM_IN;
    // The menu's rows move with the menu keys too, which in play mode give nothing.
    if (own_menu) word |= tarn_input_map_pad(map, keys_held, 1) & 0x1f0u;
    return word;
}
