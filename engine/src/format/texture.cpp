// Ends a decoded texture: its buffers belong to the record, so freeing them all and zeroing the
// record leaves nothing that a second free could touch.
#include "format/texture.h"

#include <cstring>

#include "util/core.h"

void tarn_texture_free(tarn_texture *texture) {
    if (!texture) return;
    tarn_free(texture->indices);
    tarn_free(texture->pixels);
    tarn_free(texture->palettes);
    std::memset(texture, 0, sizeof *texture);
}
