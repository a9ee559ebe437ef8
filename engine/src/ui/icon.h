// Icons: the window icon from the memory-card save icon in the user's boot executable (scaled in
// whole steps so it stays pixel-sharp), a procedurally drawn disc emblem when there is none, the
// logo and title pictures cut from the disc's art, and the icon set that packaging writes for
// desktop stores and mobile launchers. Every byte of the executable and the art is untrusted:
// reads stay inside the file and each texture. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_assets;

// width x height x 4 bytes R, G, B, A, rows top to bottom; owned, ended with tarn_icon_free.
struct tarn_icon {
    uint32_t width, height;
    uint8_t *pixels;
};

void tarn_icon_free(tarn_icon *icon);

// Frame 0 .. count - 1 as a 16 x 16 icon (none when the executable, its save header or the
// frames are missing); index 0 with colour 0 is transparent, the rest opaque.
int tarn_icon_save_frame(tarn_assets *assets, int frame, tarn_icon *icon);
int tarn_icon_save_image(tarn_assets *assets, tarn_icon *icon);
// The same from a boot executable's bytes.
int tarn_icon_save_frame_in(const uint8_t *exe, size_t size, int frame, tarn_icon *icon);
// The logo cut from the "icon_logo" art with the "icon_logo_cut" numbers, opaque.
int tarn_icon_logo_image(tarn_assets *assets, tarn_icon *icon);
// 512 x 256: the two "title" art entries side by side, opaque.
int tarn_icon_title_image(tarn_assets *assets, tarn_icon *icon);

// The window icon, size x size: the save icon in whole steps, else the drawn disc of style 0.
int tarn_icon_window(tarn_assets *assets, int size, tarn_icon *icon);

// Scales src (null: the drawn disc, style 0 with alpha, 1 without) into a new centred picture.
// whole: enlarge in whole steps only; alpha 0 lays the picture over black and makes it opaque.
int tarn_icon_render_wh(const tarn_icon *src, int width, int height, int whole, int alpha, tarn_icon *out,
                        float scale);
// The drawn disc: style 0 on a rounded square, 1 on a full background, 2 alone with a wider margin.
int tarn_icon_disc(int style, int width, int height, tarn_icon *out);

// Writes the icon set under dir; the number of files written, or -1 at the first that fails.
int tarn_icons_write(tarn_assets *assets, const char *dir);
