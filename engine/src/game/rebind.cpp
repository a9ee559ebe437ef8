// Key repeat and the three-button binding.
#include "game/rebind.h"

// Paces held buttons and maps gamepad words through the binding. Repeat state belongs to the
// caller and is measured in calls, so it must be stepped once per tick: the press fires, then the
// 18th held call, then every 9th. A release clears the count, so the next press starts afresh.
int tarn_repeat_step(tarn_repeat *state, int pressed, int held) {
    if (pressed) {
        state->count = 0;
        state->repeating = 0;
        return 1;
    }
    if (!held) {
        state->count = 0;
        state->repeating = 0;
        return 0;
    }
    if (state->count < 255) state->count++;
    int threshold = state->repeating ? TARN_REPEAT_NEXT : TARN_REPEAT_FIRST;
    if (state->count < threshold && state->count < 255) return 0;
    state->count = 0;
    state->repeating = 1;
    return 1;
}

uint32_t tarn_dir_repeat_step(tarn_dir_repeat *state, uint32_t pressed, uint32_t held) {
    uint32_t fired = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t bit = 0x10u << i;
        if (tarn_repeat_step(&state->dirs[i], (pressed & bit) != 0, (held & bit) != 0)) fired |= bit;
    }
    return fired;
}

void tarn_rebind_default(tarn_rebind *rb) {
    if (!rb) return;
    static const int32_t keys[3] = {32, 'z', 'x'};
    static const int32_t pads[3] = {0x400, 0x200, 0x800};
    for (int i = 0; i < 3; i++) {
        rb->keys[i] = keys[i];
        rb->pads[i] = pads[i];
    }
}

int tarn_rebind_valid(const tarn_rebind *rb) {
    if (!rb) return 0;
    for (int i = 0; i < 3; i++) {
        // A key code of 0 passes and -1 fails, but a mask of 0 fails too.
        if (rb->keys[i] < 0 || rb->pads[i] <= 0) return 0;
        for (int j = 0; j < i; j++)
            if (rb->keys[i] == rb->keys[j] || rb->pads[i] == rb->pads[j]) return 0;
    }
    return 1;
}

uint32_t tarn_rebind_press(const tarn_rebind *rb, uint32_t pad_bits) {
    if (!rb) return pad_bits;
    // The low three bits are cleared so that only the binding can set them: with the default
    // masks, 0x210 gives 0x10 | 2 = 0x12.
    uint32_t out = pad_bits & 0xf8u;
    for (int i = 0; i < 3; i++)
        if (rb->pads[i] > 0 && (pad_bits & static_cast<uint32_t>(rb->pads[i]))) out |= 1u << i;
    return out;
}

