// Icons from the save header, the art and the drawn disc. The save header of the console's memory
// card ("SC", a frame count, 16 colours and up to three 16 x 16 frames of 4-bit pixels) lies in the
// boot executable's data; its file offset is computed in 64 bits and every read is checked against
// the file's size, since the executable is the user's file.
#include "ui/icon.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "format/assets.h"
#include "format/texture.h"
#include "game/edition.h"
#include "game/exe.h"
#include "pack/png.h"
#include "script/pages.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Builds RGBA pictures from three sources, namely save frames in the boot executable, cuts of art
// textures and a disc drawn by formula, and fits them to requested sizes. A source function fills
// one tarn_icon, tarn_icon_render_wh scales it into a second, and tarn_icons_write runs a table of
// such jobs and stores each result as a PNG. Where a source picture is missing, the disc stands
// in, except for the title pictures, which are left out. The picture functions return 1 with
// pixels the caller must free, or 0 with nothing to free.
constexpr uint32_t save_header_address = 0x80055044;
constexpr int save_side = 16;
constexpr int frame_bytes = 128;
constexpr uint32_t cut_limit = 4096;  // largest side of a logo cut

// The icon is emptied before anything can fail, so a refused size leaves nothing to free. Pixels
// start zeroed, and callers rely on that: whatever they skip stays transparent black.
int alloc_icon(tarn_icon *icon, int width, int height) {
    *icon = tarn_icon{};
    if (width < 1 || height < 1) return 0;
    auto *px = (uint8_t *)tarn_calloc((size_t)width * (size_t)height, 4);
    if (!px) return 0;
    *icon = tarn_icon{(uint32_t)width, (uint32_t)height, px};
    return 1;
}

// Widens 5 bits to 8 by repeating the top three bits at the bottom, so the full range is reached:
// 0 stays 0, 16 becomes 132 and 31 becomes 255.
uint8_t c5(uint32_t c) { return (uint8_t)(((c & 31) << 3) | ((c & 31) >> 2)); }

// Red sits in the lowest five bits, then green, then blue; bit 15 is ignored.
void put_console_colour(uint8_t *p, uint32_t colour) {
    p[0] = c5(colour);
    p[1] = c5(colour >> 5);
    p[2] = c5(colour >> 10);
    p[3] = 255;
}

// The save header's bytes in a boot executable's image with the frame count, or null when the
// header is not in the file.
const uint8_t *save_header(const uint8_t *exe, size_t size, int *frames) {
    *frames = 0;
    if (!exe) return nullptr;
    int64_t at = (int64_t)tarn_ra(save_header_address) - (int64_t)TARN_EXE_LOAD + (int64_t)TARN_EXE_HEADER;
    // The sign test has to come first: an offset of -5 cast to unsigned plus 0x80 would wrap round
    // to 0x7B and pass the size test.
    if (at < 0 || (uint64_t)at + 0x80 > size) return nullptr;
    const uint8_t *h = exe + at;
    if (h[0] != 'S' || h[1] != 'C' || h[2] < 0x11 || h[2] > 0x13) return nullptr;
    // Only the frames wholly inside the file count.
    int count = h[2] & 15;
    // The bounds test above keeps this subtraction from going below zero. With 300 bytes after the
    // header, 300 / 128 leaves 2 frames even if the header announces 3.
    uint64_t room = (size - (uint64_t)at - 0x80) / frame_bytes;
    *frames = (int)((uint64_t)count < room ? (uint64_t)count : room);
    return *frames ? h : nullptr;
}

const uint8_t *boot_file(tarn_assets *assets, size_t *size) {
    *size = 0;
    return assets ? tarn_exe_file(assets, size) : nullptr;
}

// Copies texels (x, y, w, h) of a texture into the icon at (ox, 0) with the palette row; texels
// outside the texture are opaque black. 0 when an indexed texture lacks the row.
int cut_texture(const tarn_texture *t, uint32_t row, int64_t x, int64_t y, int w, int h, tarn_icon *out, int ox) {
    // Stays null for a texture with direct pixels, and the copy loop uses that to choose between
    // the two formats.
    const uint16_t *pal = nullptr;
    if (t->kind == TARN_TEXTURE_INDEXED) {
        if (!t->indices || !t->palettes || row >= t->palette_count) return 0;
        pal = t->palettes + (size_t)row * TARN_PALETTE_COLOURS;
    } else if (!t->pixels) {
        return 0;
    }
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            // The destination is not checked: out must be at least ox + w wide and h high.
            uint8_t *p = out->pixels + ((size_t)j * out->width + (size_t)(ox + i)) * 4;
            // Summed in 64 bits so that a large cut offset plus i or j can't overflow before the
            // range test.
            int64_t sx = x + i, sy = y + j;
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
            if (sx < 0 || sy < 0 || sx >= t->width || sy >= t->height) continue;
            size_t k = (size_t)sy * t->width + (size_t)sx;
            if (pal) {
                put_console_colour(p, pal[t->indices[k]]);
            } else {
                // Three bytes only, so the texture's own alpha is dropped and the 255 set above
                // stays.
                memcpy(p, t->pixels + k * 4, 3);
            }
        }
    return 1;
}

// Empties tex before the lookup, since tarn_icon_title_image frees it even when this returns 0.
int art_texture(tarn_assets *assets, const char *name, int number, tarn_texture *tex) {
    *tex = tarn_texture{};
    int32_t entry = 0;
    tarn_archive *ar = tarn_art_archive(assets, name, number, &entry);
    return ar && tarn_archive_texture(ar, (uint32_t)entry, tex);
}

// Scaling by averaging: each output pixel covers a span of source pixels, colour weighted by alpha.
void scale_box(const tarn_icon *src, double f, int sw, int sh, int ox, int oy, tarn_icon *out) {
    for (int j = 0; j < sh; j++) {
        // At f = 0.5, output row 3 averages source rows 6 and 7. At f = 3, row 4 gives an empty
        // span from 1 to 1, which is widened to row 1 alone, so enlarging repeats pixels.
        int y0 = (int)std::floor(j / f), y1 = (int)std::floor((j + 1) / f);
        if (y1 < y0 + 1) y1 = y0 + 1;
        // Rounding of the output size can push the last span past the source; it then ends up
        // short or empty, and an empty one is skipped by the count test.
        if (y1 > (int)src->height) y1 = (int)src->height;
        for (int i = 0; i < sw; i++) {
            int x0 = (int)std::floor(i / f), x1 = (int)std::floor((i + 1) / f);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > (int)src->width) x1 = (int)src->width;
            int64_t sum[3] = {0, 0, 0}, alpha = 0, count = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    const uint8_t *s = src->pixels + ((size_t)y * src->width + (size_t)x) * 4;
                    // Weighting by alpha keeps the colour hidden in transparent pixels from
                    // darkening the edges.
                    for (int c = 0; c < 3; c++) sum[c] += (int64_t)s[c] * s[3];
                    alpha += s[3];
                    count++;
                }
            int px = ox + i, py = oy + j;
            // The offsets are negative when a scale above 1 makes the picture larger than the
            // output; the overhang is cropped here.
            if (count == 0 || px < 0 || py < 0 || px >= (int)out->width || py >= (int)out->height) continue;
            uint8_t *d = out->pixels + ((size_t)py * out->width + (size_t)px) * 4;
            // Half the divisor is added to round to nearest. An opaque pixel of 200 averaged with
            // a transparent one keeps colour 200 and gets alpha (255 + 1) / 2 = 128.
            for (int c = 0; c < 3; c++) d[c] = alpha ? (uint8_t)((sum[c] + alpha / 2) / alpha) : 0;
            d[3] = (uint8_t)((alpha + count / 2) / count);
        }
    }
}

// Bilinear enlarging, colour and alpha sampled separately.
void scale_smooth(const tarn_icon *src, double f, int sw, int sh, int ox, int oy, tarn_icon *out) {
    int last_x = (int)src->width - 1, last_y = (int)src->height - 1;
    auto at = [&](int x, int y) { return src->pixels + ((size_t)y * src->width + (size_t)x) * 4; };
    for (int j = 0; j < sh; j++) {
        // The half-pixel terms line up pixel centres: at f = 2, output row 0 maps to -0.25,
        // clamped to 0, and row 1 maps to 0.25.
        double fy = (j + 0.5) / f - 0.5;
        if (fy < 0) fy = 0;
        if (fy > last_y) fy = last_y;
        // The last row is blended with itself, so no read goes past the picture.
        int y0 = (int)fy, y1 = y0 < last_y ? y0 + 1 : y0;
        double ty = fy - y0;
        for (int i = 0; i < sw; i++) {
            int px = ox + i, py = oy + j;
            if (px < 0 || py < 0 || px >= (int)out->width || py >= (int)out->height) continue;
            double fx = (i + 0.5) / f - 0.5;
            if (fx < 0) fx = 0;
            if (fx > last_x) fx = last_x;
            int x0 = (int)fx, x1 = x0 < last_x ? x0 + 1 : x0;
            double tx = fx - x0;
            uint8_t *d = out->pixels + ((size_t)py * out->width + (size_t)px) * 4;
            for (int c = 0; c < 4; c++) {
                double top = at(x0, y0)[c] * (1 - tx) + at(x1, y0)[c] * tx;
                double bottom = at(x0, y1)[c] * (1 - tx) + at(x1, y1)[c] * tx;
                d[c] = (uint8_t)std::lround(top * (1 - ty) + bottom * ty);
            }
        }
    }
}

struct rgb {
    double r, g, b;
};

// One sample of the drawn disc at (x, y) design units; false when the sample is dropped.
bool disc_sample(int style, double x, double y, rgb *out) {
    double dx = x - 64, dy = y - 64, t = std::sqrt(dx * dx + dy * dy);
    // The disc has radius 44 around (64, 64). Outside it, style 2 drops the sample, style 0 keeps
    // what lies in the rounded square, and other styles keep everything.
    if (t >= 44) {
        if (style == 2) return false;
        if (style == 0) {
            // The rounded square: 60 units to its straight edges, corners of radius 26 around
            // the points 34 units out on both axes.
            double ax = std::fabs(dx) - 34, ay = std::fabs(dy) - 34;
            if (ax > 26 || ay > 26) return false;
            // The corner test applies only where both excesses are positive: at 50 units out on
            // both axes 16² + 16² = 512 is within 676 and kept, at 55 it is 882 and dropped.
            if (ax > 0 && ay > 0 && ax * ax + ay * ay > 26.0 * 26.0) return false;
        }
        // A diagonal gradient, 0 at (4, 4) and 1 at (124, 124), the corner points of the square's
        // bounds; clamped because a full background reaches beyond them.
        double m = (x + y - 8) / 240;
        m = m < 0 ? 0 : m > 1 ? 1 : m;
        *out = rgb{58 - 43 * m, 20 - 15 * m, 102 - 66 * m};
        return true;
    }
    const rgb dark{15, 5, 36};
    // Runs from (255, 154, 31) at the centre to (255, 61, 127) at the rim.
    rgb c{255, 154 - 93 * t / 44, 31 + 96 * t / 44};
    // Two rings, each 2 units wide, are blended 35 % toward the dark colour.
    if (std::fabs(t - 34) < 1 || std::fabs(t - 25) < 1)
        c = rgb{c.r + (dark.r - c.r) * 0.35, c.g + (dark.g - c.g) * 0.35, c.b + (dark.b - c.b) * 0.35};
    // Order matters, as later shapes overwrite earlier ones: the dark hub first, then the triangle
    // on top, 8 units either way at x = 58 and narrowing to its tip at (72, 64).
    if (t < 14) c = dark;
    if (x >= 58 && x <= 72 && std::fabs(dy) <= (72 - x) * 8 / 14) c = rgb{255, 211, 77};
    *out = c;
    return true;
}

int write_png(const char *path, const tarn_icon *icon) {
    char folder[1200];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash) *slash = 0;
    // The copy was cut at its last slash to leave the folder. A path without a slash skips this
    // step and is written as it stands.
    if (slash && !tarn_make_dirs(folder)) return 0;
    size_t length = 0;
    uint8_t *png = tarn_png_encode(icon->pixels, icon->width, icon->height, 4, &length);
    if (!png) return 0;
    int ok = tarn_write_file(path, png, length, 0);
    tarn_free(png);
    if (ok) printf("  %s (%u x %u)\n", path, icon->width, icon->height);
    return ok;
}

}  // namespace

void tarn_icon_free(tarn_icon *icon) {
    if (!icon) return;
    // The struct is reset afterwards so that no pointer to freed pixels remains in it.
    tarn_free(icon->pixels);
    *icon = tarn_icon{};
}

int tarn_icon_save_frame_in(const uint8_t *exe, size_t size, int frame, tarn_icon *icon) {
    if (!icon) return 0;
    *icon = tarn_icon{};
    int frames;
    const uint8_t *h = save_header(exe, size, &frames);
    if (!h || frame < 0 || frame >= frames || !alloc_icon(icon, save_side, save_side)) return 0;
    const uint8_t *pixels = h + 0x80 + frame_bytes * frame;
    for (int i = 0; i < save_side * save_side; i++) {
        // Two pixels share a byte, the low four bits first: 0x21 gives index 1, then index 2.
        int index = (pixels[i / 2] >> ((i & 1) * 4)) & 15;
        // The palette starts at 0x60 with two bytes per colour, low byte first, so index 3 reads
        // 0x66 and 0x67.
        uint32_t colour = (uint32_t)h[0x60 + index * 2] | (uint32_t)h[0x61 + index * 2] << 8;
        // Skipping leaves the zeroed pixel from alloc_icon. Black under another index is still
        // written as opaque.
        if (index == 0 && (colour & 0x7FFF) == 0) continue;  // transparent
        put_console_colour(icon->pixels + (size_t)i * 4, colour);
    }
    return 1;
}

int tarn_icon_save_frame(tarn_assets *assets, int frame, tarn_icon *icon) {
    size_t size;
    const uint8_t *exe = boot_file(assets, &size);
    return tarn_icon_save_frame_in(exe, size, frame, icon);
}

int tarn_icon_save_image(tarn_assets *assets, tarn_icon *icon) { return tarn_icon_save_frame(assets, 0, icon); }

int tarn_icon_logo_image(tarn_assets *assets, tarn_icon *icon) {
    if (!icon) return 0;
    *icon = tarn_icon{};
    // In order: palette row, x, y, width and height of the cut.
    int32_t cut[5];
    if (tarn_art_ints("icon_logo_cut", cut, 5) != 5) return 0;
    // Sizes are tested for being positive before the unsigned casts. A negative x or y is allowed,
    // because cut_texture paints black outside the texture.
    if (cut[3] < 1 || cut[4] < 1 || (uint32_t)cut[3] > cut_limit || (uint32_t)cut[4] > cut_limit || cut[0] < 0)
        return 0;
    tarn_texture tex;
    if (!art_texture(assets, "icon_logo", 0, &tex)) return 0;
    int ok = alloc_icon(icon, cut[3], cut[4]) && cut_texture(&tex, (uint32_t)cut[0], cut[1], cut[2], cut[3], cut[4], icon, 0);
    tarn_texture_free(&tex);
    if (!ok) tarn_icon_free(icon);
    return ok;
}

int tarn_icon_title_image(tarn_assets *assets, tarn_icon *icon) {
    if (!icon) return 0;
    *icon = tarn_icon{};
    if (!alloc_icon(icon, 512, 256)) return 0;
    // Half 0 fills columns 0 to 255 and half 1 the rest; if either fails, the whole picture is
    // dropped.
    for (int half = 0; half < 2; half++) {
        tarn_texture tex;
        int ok = art_texture(assets, "title", half, &tex) && cut_texture(&tex, 0, 0, 0, 256, 256, icon, half * 256);
        tarn_texture_free(&tex);
        if (!ok) {
            tarn_icon_free(icon);
            return 0;
        }
    }
    return 1;
}

int tarn_icon_disc(int style, int width, int height, tarn_icon *out) {
    if (!out) return 0;
    if (!alloc_icon(out, width, height)) return 0;
    // The shorter side spans 128 design units, so a 64-pixel icon has 2 units per pixel; a longer
    // side simply shows more around the disc.
    double unit = 128.0 / (width < height ? width : height);
    // Now the shorter side spans 192 units, and the disc's 88 take about 46 % of it instead of 69
    // %.
    if (style == 2) unit *= 1.5;
    for (int py = 0; py < height; py++)
        for (int px = 0; px < width; px++) {
            double sum[3] = {0, 0, 0};
            int kept = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    // Samples sit at the centres of a 4 x 4 grid in each pixel: for a width of 64,
                    // the first is at 64 + (0.125 - 32) * 2 = 0.25.
                    double x = 64 + (px + (sx + 0.5) / 4 - width / 2.0) * unit;
                    double y = 64 + (py + (sy + 0.5) / 4 - height / 2.0) * unit;
                    rgb c;
                    if (!disc_sample(style, x, y, &c)) continue;
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                    kept++;
                }
            if (!kept) continue;
            uint8_t *d = out->pixels + ((size_t)py * width + (size_t)px) * 4;
            // Colour is averaged over the kept samples alone and coverage goes into alpha, so
            // edges don't darken: 8 kept of 16 give alpha 128.
            for (int c = 0; c < 3; c++) d[c] = (uint8_t)std::lround(sum[c] / kept);
            d[3] = (uint8_t)((255 * kept + 8) / 16);
        }
    return 1;
}

// src and out must be different icons, since out is emptied before src is read. When the disc
// stands in for src, whole and scale have no effect.
int tarn_icon_render_wh(const tarn_icon *src, int width, int height, int whole, int alpha, tarn_icon *out,
                        float scale) {
    if (!out) return 0;
    *out = tarn_icon{};
    if (!src || !src->pixels || src->width < 1 || src->height < 1) return tarn_icon_disc(alpha ? 0 : 1, width, height, out);
    if (!alloc_icon(out, width, height)) return 0;
    size_t n = (size_t)width * (size_t)height;
    if (!alpha)
        for (size_t i = 0; i < n; i++) out->pixels[i * 4 + 3] = 255;
    double fx = (double)width / src->width, fy = (double)height / src->height;
    // The smaller ratio makes the whole picture fit: 512 x 256 into 920 x 430 gives f = 1.68 and
    // 860 x 430, with 30 pixels free on each side.
    double f = scale * (fx < fy ? fx : fy);
    // A 16-pixel source in a 40-pixel icon drops from 2.5 to 2, so 32 pixels with a margin of 4.
    // Factors below 1 are left alone, as floor would make them 0.
    if (whole && f >= 1) f = std::floor(f);
    if (f > 0) {
        int sw = (int)std::lround(src->width * f), sh = (int)std::lround(src->height * f);
        if (sw < 1) sw = 1;
        if (sh < 1) sh = 1;
        int ox = (width - sw) / 2, oy = (height - sh) / 2;
        // At a whole factor the box scaler repeats pixels exactly, which keeps hard edges; smooth
        // blending is left to fractional enlarging.
        if (f <= 1 || whole)
            scale_box(src, f, sw, sh, ox, oy, out);
        else
            scale_smooth(src, f, sw, sh, ox, oy, out);
    }
    if (!alpha)
        for (size_t i = 0; i < n; i++) {
            uint8_t *p = out->pixels + i * 4;
            // Multiplying by alpha is the same as laying the pixel over black: 200 at alpha 128
            // becomes 100. Untouched borders are already opaque black.
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)((p[c] * p[3] + 127) / 255);
            p[3] = 255;
        }
    return 1;
}

int tarn_icon_window(tarn_assets *assets, int size, tarn_icon *icon) {
    if (!icon) return 0;
    tarn_icon save;
    if (!tarn_icon_save_image(assets, &save)) return tarn_icon_disc(0, size, size, icon);
    int ok = tarn_icon_render_wh(&save, size, size, 1, 1, icon, 1.0f);
    tarn_icon_free(&save);
    return ok;
}

int tarn_icons_write(tarn_assets *assets, const char *dir) {
    if (!dir) return -1;
    // A picture that can't be made leaves its icon empty, so all three can be freed at the end
    // without checking.
    tarn_icon save, logo, title;
    int has_save = tarn_icon_save_image(assets, &save), has_logo = tarn_icon_logo_image(assets, &logo);
    int has_title = tarn_icon_title_image(assets, &title);
    printf("icons: %s, %s\n", has_logo ? "VENK's stage logo" : "no logo art: the engine's icon",
           has_save ? "the save's icon" : "no save icon: the engine's");
    struct job {
        const char *format;
        const char *part;  // the density folder or null
        int number;        // the %d of the file name, or -1
        int width, height;
        int source;  // 0 save, 1 logo, 2 launcher foreground, 3 title
        int whole, alpha;
        float scale;
    };
    const char *dens[5] = {"mipmap-mdpi", "mipmap-hdpi", "mipmap-xhdpi", "mipmap-xxhdpi", "mipmap-xxxhdpi"};
    const int launcher[5] = {48, 72, 96, 144, 192};
    // The rows below fill 20 entries. Nothing checks n against the array, so enlarge it before
    // going past 32.
    job jobs[32];
    int n = 0;
    for (int s : {16, 32, 64}) jobs[n++] = {"%s/steam/icon_small_%d.png", nullptr, s, s, s, 0, 1, 1, 1.0f};
    for (int s : {32, 184, 256}) jobs[n++] = {"%s/steam/icon_%d.png", nullptr, s, s, s, 1, 0, !has_logo, 0.92f};
    for (int i = 0; i < 5; i++)
        jobs[n++] = {"%s/android/res/%s/ic_launcher.png", dens[i], -1, launcher[i], launcher[i], 1, 0, !has_logo, 0.66f};
    for (int i = 0; i < 5; i++) {
        // The foreground is 108 units where the launcher icon is 48, so 48 becomes 108 and 72
        // becomes 162.
        int s = launcher[i] * 108 / 48;
        jobs[n++] = {"%s/android/res/%s/ic_launcher_foreground.png", dens[i], -1, s, s, 2, 0, !has_logo, 0.58f};
    }
    for (int k : {2, 3}) jobs[n++] = {"%s/ios/AppIcon60x60@%dx.png", nullptr, k, 60 * k, 60 * k, 1, 0, 0, 0.88f};
    jobs[n++] = {"%s/steam/page_background.png", nullptr, -1, 1438, 810, 3, 0, 0, 1.0f};
    jobs[n++] = {"%s/steam/header_capsule.png", nullptr, -1, 920, 430, 3, 0, 0, 1.0f};

    int written = 0;
    for (int i = 0; i < n && written >= 0; i++) {
        const job &j = jobs[i];
        // A missing title is no failure: its jobs are passed over and not counted.
        if (j.source == 3 && !has_title) continue;
        char path[1200];
        // Each format must take exactly the arguments of its branch: dir and a folder, dir and a
        // number, or dir alone.
        if (j.part)
            snprintf(path, sizeof path, j.format, dir, j.part);
        else if (j.number >= 0)
            snprintf(path, sizeof path, j.format, dir, j.number);
        else
            snprintf(path, sizeof path, j.format, dir);
        const tarn_icon *src = j.source == 0 ? (has_save ? &save : nullptr)
                             : j.source == 3 ? &title
                                             : (has_logo ? &logo : nullptr);
        tarn_icon out;
        // The foreground without a logo is drawn directly, since the renderer's own fallback would
        // give style 0 with its square instead of the bare disc.
        int made = (j.source == 2 && !has_logo) ? tarn_icon_disc(2, j.width, j.height, &out)
                                                : tarn_icon_render_wh(src, j.width, j.height, j.whole, j.alpha, &out, j.scale);
        if (!made || !write_png(path, &out)) {
            tarn_log_at(TARN_LOG_ERROR, "icons: cannot write %s\n", path);
            // Replaces the count and ends the loop; files already written stay on disk.
            written = -1;
        } else {
            written++;
        }
        tarn_icon_free(&out);
    }
    tarn_icon_free(&save);
    tarn_icon_free(&logo);
    tarn_icon_free(&title);
    return written;
}
