#include "model/camcuts.h"

#include <cmath>
#include <numbers>

namespace {

// A cut: the angle (orbit) or x (straight move) from start to end, the orbit radius or the
// straight move's z, the eye height, the height the eye looks at, the key count and the mode.
// Heights are world y, which grows upward as the console's view shows it (the battle camera
// turns world +y to the top of the frame), so every eye stands above the floor at y = 0 and looks
// at a dancer's middle.
struct cut {
    int16_t u0, u1;
    int16_t r0, r1;
    int16_t y0, y1;
    int16_t target_y;
    int16_t keys;
    uint8_t straight;
    uint8_t unused;
};

constexpr cut generic[21] = {
    {-384, 384, 3000, 3000, 700, 700, 350, 120, 0, 0},
    {768, 256, 2200, 2400, 300, 400, 400, 120, 0, 0},
    {-1280, -640, 4200, 3800, 1500, 1200, 300, 150, 0, 0},
    {512, 1152, 3400, 3400, 200, 250, 450, 120, 0, 0},
    {0, 0, 5500, 2200, 500, 350, 400, 90, 0, 0},
    {768, 640, 5200, 2400, 900, 450, 400, 90, 0, 0},
    {-768, -640, 5200, 2400, 900, 450, 400, 90, 0, 0},
    {2048, 1920, 4800, 2600, 600, 500, 400, 120, 0, 0},
    {128, 64, 1800, 4800, 150, 600, 350, 120, 0, 0},
    {-128, -64, 1800, 4800, 2200, 2600, 300, 150, 0, 0},
    {1024, 896, 1600, 4200, 300, 900, 400, 120, 0, 0},
    {-1024, -896, 1600, 4200, 300, 900, 400, 120, 0, 0},
    {0, 128, 3000, 3200, 100, 2500, 400, 150, 0, 0},
    {512, 512, 2800, 3000, 2600, 300, 400, 150, 0, 0},
    {-512, -768, 3200, 3400, 150, 2200, 350, 150, 0, 0},
    {1536, 1280, 3000, 3000, 2400, 500, 400, 150, 0, 0},
    {-2400, 2400, 3200, 3200, 500, 500, 400, 180, 1, 0},
    {2400, -2400, 2600, 2600, 900, 900, 400, 180, 1, 0},
    {0, 1024, 1400, 1400, 3200, 3200, 200, 240, 0, 0},
    {2048, 1024, 1500, 1600, 3000, 2800, 200, 240, 0, 0},
    {-512, 256, 1600, 1500, 120, 120, 450, 60, 0, 0},
};

constexpr cut intro[1] = {{1280, 0, 6500, 3600, 2600, 900, 400, 180, 0, 0}};

// Each cut is a record of a size word, key count, flags and its keys of eye and target, and a
// zero word closes the blob.
template <size_t N>
constexpr size_t blob_size(const cut (&cuts)[N]) {
    size_t size = 4;
    for (const cut &c : cuts) size += 12 * size_t(c.keys) + 8;
    return size;
}

uint8_t generic_blob[blob_size(generic)];
uint8_t intro_blob[blob_size(intro)];
bool generic_made, intro_made;

uint8_t *put16(uint8_t *p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint32_t(v) >> 8);
    return p + 2;
}

int16_t clamp16(double v) {
    double r = std::round(v);
    return int16_t(r < -32768.0 ? -32768.0 : r > 32767.0 ? 32767.0 : r);
}

template <size_t N>
void build(const cut (&cuts)[N], uint8_t *out) {
    uint8_t *p = out;
    for (const cut &c : cuts) {
        uint32_t size = 12u * uint32_t(c.keys) + 4u;
        p = put16(put16(p, int32_t(size & 0xffff)), int32_t(size >> 16));
        p = put16(p, c.keys);
        p = put16(p, 0x4000);  // a target in every key, no roll, the default speed
        for (int j = 0; j < c.keys; j++) {
            double e = c.keys < 2 ? 0.0 : double(j) / double(c.keys - 1);
            double eased = e * e * (3.0 - 2.0 * e);
            double u = c.u0 + (c.u1 - c.u0) * eased;
            double x, z;
            if (c.straight == 1) {
                x = u;
                z = c.r0;
            } else {
                double angle = u * 2.0 * std::numbers::pi / 4096.0;
                double radius = c.r0 + (c.r1 - c.r0) * eased;
                x = std::sin(angle) * radius;
                z = std::cos(angle) * radius;
            }
            double y = c.y0 + (c.y1 - c.y0) * eased;
            p = put16(put16(put16(p, clamp16(x)), clamp16(y)), clamp16(z));
            p = put16(put16(put16(p, 0), c.target_y), 0);
        }
    }
    put16(put16(p, 0), 0);
}

}  // namespace

const uint8_t *tarn_camcuts_generic(size_t *out_size) {
    if (!generic_made) build(generic, generic_blob), generic_made = true;
    if (out_size) *out_size = sizeof generic_blob;
    return generic_blob;
}

const uint8_t *tarn_camcuts_intro(size_t *out_size) {
    if (!intro_made) build(intro, intro_blob), intro_made = true;
    if (out_size) *out_size = sizeof intro_blob;
    return intro_blob;
}
