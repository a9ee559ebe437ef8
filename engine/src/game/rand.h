// The game's random generator: a 32-bit linear congruential state stepped by every draw. A battle
// keeps one state that the rules, the CPU dancer, the ladder's draws and the effects all share,
// so the order of the draws is part of what a round does; a round replays from its seed.
#pragma once
#include <cstdint>

inline void tarn_rng_seed(uint32_t *state, uint32_t seed) {
    if (state) *state = seed;
}

// Steps the state (x * 1103515245 + 12345 modulo 2^32) and answers 15 bits of it, 0..32767.
inline int32_t tarn_rand(uint32_t *state) {
    *state = *state * 1103515245u + 12345u;
    return static_cast<int32_t>((*state >> 16) & 0x7fff);
}
