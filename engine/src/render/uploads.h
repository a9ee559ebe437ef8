// Texture uploads from the game's files: an archive entry decoded as a texture, and a PNG or JPEG
// file turned into an RGBA texture, both registered with the renderer front. The front owns what
// it registers; these calls own nothing after they return.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_archive;

// The id of the entry's texture, or 0; width and height go to the outputs that are given.
tarn_texture_id tarn_upload_entry(tarn_gfx *gfx, tarn_archive *archive, uint32_t entry, uint32_t *width,
                                  uint32_t *height);
// The id of a PNG or JPEG picture as an RGBA texture, or 0; both outputs are required.
tarn_texture_id tarn_upload_image(tarn_gfx *gfx, const uint8_t *bytes, size_t size, uint32_t *width,
                                  uint32_t *height);
