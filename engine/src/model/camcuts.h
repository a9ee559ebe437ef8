// The built-in camera cuts a battle falls back to when its stage brings no camera paths: 21
// generic cuts for a round and one for the versus intro, each made once, on first use, into a
// camera path blob that parses and plays like a stage's own. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

// The blob of the 21 generic cuts in order and its size in bytes; null and 0 when it cannot be made.
const uint8_t *tarn_camcuts_generic(size_t *out_size);
// The blob of the intro cut (one path) and its size in bytes.
const uint8_t *tarn_camcuts_intro(size_t *out_size);
