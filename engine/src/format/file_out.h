// Whole files written from memory: screenshots as PNG and sound as 16-bit stereo WAVE. Each is
// written under a temporary name and renamed over the target only when every byte and the close
// succeeded, so a failed or interrupted write leaves no half file.
#pragma once
#include <cstdint>

// Pixels are 32-bit words, red in bits 16..23, green 8..15, blue 0..7 (the top byte is ignored
// and the file is opaque). 1 when the file was written whole, else 0.
int write_png(const char *path, const uint32_t *pixels, int width, int height);
// A 16-bit stereo PCM WAVE file of `frames` interleaved frames; 1 when written whole, else 0.
int write_wav(const char *path, const int16_t *samples, uint32_t frames, uint32_t rate);
