// Key repeat and the three-button binding. Key repeat turns a held button into repeated presses at
// the console's menu pace: one on the press, one 18 ticks later, then one every 9 ticks. The
// binding names the keys and gamepad buttons that stand for the game's three face actions, which
// give the game's button bits 1 (square), 2 (circle) and 4 (triangle).
#pragma once
#include <cstdint>

struct tarn_repeat {
    uint8_t count;      // ticks held since the last firing, 0..255
    uint8_t repeating;  // the first repeat has fired
};

// Up, down, left, right.
struct tarn_dir_repeat {
    tarn_repeat dirs[4];
};

// Per action 0..2: a platform key code (-1 unset) and a gamepad mask of tarn_pad_bits (0 unset).
struct tarn_rebind {
    int32_t keys[3];
    int32_t pads[3];
};

enum { TARN_REPEAT_FIRST = 18, TARN_REPEAT_NEXT = 9 };

// One button for one tick: 1 when it fires.
int tarn_repeat_step(tarn_repeat *state, int pressed, int held);
// The four directions of a buttons word (up 0x10, down 0x20, left 0x40, right 0x80) at once; answers
// the direction bits that fire this tick.
uint32_t tarn_dir_repeat_step(tarn_dir_repeat *state, uint32_t pressed, uint32_t held);

// Keys space, "z", "x"; pad buttons west, east, north. A null record is left alone.
void tarn_rebind_default(tarn_rebind *rb);
// Every key set and every mask set, no two keys alike and no two masks alike.
int tarn_rebind_valid(const tarn_rebind *rb);
// A gamepad word as game buttons: START and the directions kept, every other bit dropped, and the
// bit of each action whose mask meets the word added. A null record answers the word unchanged.
uint32_t tarn_rebind_press(const tarn_rebind *rb, uint32_t pad_bits);
