// Archive entries and picture files into registered textures. A picture's alpha counts only when
// it has exactly four channels, and then only as cut-out: below 128 transparent, else opaque.
#include "render/uploads.h"

#include "format/assets.h"
#include "format/image.h"
#include "util/core.h"

#include <cstring>

// Decodes an archive entry or an encoded picture into a local tarn_texture, hands that to
// tarn_gfx_upload_texture and returns the resulting id, or 0 when decoding fails. The local
// texture is freed whatever id came back, so a new early return between upload and free would leak
// the pixels of a failed upload.
tarn_texture_id tarn_upload_entry(tarn_gfx *gfx, tarn_archive *archive, uint32_t entry, uint32_t *width,
                                  uint32_t *height) {
    if (!gfx || !archive) return 0;
    tarn_texture t;
    if (!tarn_archive_texture(archive, entry, &t)) return 0;
    if (width) *width = t.width;
    if (height) *height = t.height;
    tarn_texture_id id = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);  // empty after a successful upload
    return id;
}

tarn_texture_id tarn_upload_image(tarn_gfx *gfx, const uint8_t *bytes, size_t size, uint32_t *width,
                                  uint32_t *height) {
    if (!gfx || !bytes || !width || !height) return 0;
    tarn_image img;
    if (!tarn_image_decode(bytes, size, &img)) return 0;
    size_t n = (size_t)img.width * img.height;
    uint32_t ch = img.channels;
    tarn_texture t;
    memset(&t, 0, sizeof t);
    t.kind = TARN_TEXTURE_RGBA;
    t.width = img.width;
    t.height = img.height;
    t.pixels = (uint8_t *)tarn_alloc(n * 4);
    if (!t.pixels || ch < 1) {
        tarn_free(t.pixels);
        tarn_free(img.pixels);
        return 0;
    }
    for (size_t i = 0; i < n; i++) {
        const uint8_t *s = img.pixels + i * ch;
        uint8_t *d = t.pixels + i * 4;
        d[0] = s[0];
        // One- and two-channel pictures repeat their first channel as grey, so (90, 40) becomes
        // 90, 90, 90, 255.
        d[1] = ch >= 3 ? s[1] : s[0];
        d[2] = ch >= 3 ? s[2] : s[0];
        // The channel count is tested first because s[3] belongs to this pixel only with four
        // channels; alpha 127 becomes 0 and 128 becomes 255.
        d[3] = (ch == 4 && s[3] < 128) ? 0 : 255;
    }
    tarn_free(img.pixels);
    *width = t.width;
    *height = t.height;
    tarn_texture_id id = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);
    return id;
}
