// A PNG of 8-bit RGB or RGBA rows written with stored (uncompressed) DEFLATE blocks, for tests
// that save their pictures to be looked at. It needs nothing of the engine's own encoder.
#pragma once
#include <cstdint>
#include <vector>

namespace tw {

std::vector<uint8_t> png_stored(const uint8_t *pixels, uint32_t width, uint32_t height, int channels);
// The renderer's 0xAARRGGBB words as an RGB PNG.
std::vector<uint8_t> png_from_words(const uint32_t *words, uint32_t width, uint32_t height);

}  // namespace tw
