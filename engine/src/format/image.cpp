// Picture decoding by kind: the JPEG start marker picks the JPEG decoder, anything else goes to
// the PNG decoder.
#include "format/image.h"

#include "format/jpeg.h"
#include "pack/png.h"

int tarn_image_decode(const uint8_t *bytes, size_t length, tarn_image *image) {
    if (!image) return 0;
    if (bytes && length > 1 && bytes[0] == 0xFF && bytes[1] == 0xD8) return tarn_jpeg_decode(bytes, length, image);
    return tarn_png_decode(bytes, length, image);
}
