// Seeds for the drawing fuzzer: short programs of the synthetic scene's kinds of drawing.
#include "writers/seeds.h"

#include <cstring>

namespace {

template <typename T>
void put(tw::bytes &b, T v) {
    uint8_t raw[sizeof(T)];
    memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
}

// A quad op: corners of a sprite at (x, y), 16 units, texture `tex`.
void quad(tw::bytes &b, float x, float y, int8_t tex, uint8_t blend, uint8_t flags) {
    b.push_back(0);
    b.push_back(1);
    const float xs[4] = {x, x + 16, x + 16, x}, ys[4] = {y, y, y + 16, y + 16};
    const float us[4] = {0, 16, 16, 0}, vs[4] = {0, 0, 16, 16};
    for (int i = 0; i < 4; i++) {
        put(b, xs[i]);
        put(b, ys[i]);
        put(b, us[i]);
        put(b, vs[i]);
        put(b, 0.0f);
        b.push_back((uint8_t)(100 + 40 * i));
        put(b, (int32_t)(100 * i));
    }
    put(b, tex);
    b.push_back(0);
    b.push_back(blend);
    b.push_back(flags);
    put(b, 10.25f);
}

}  // namespace

int main(int argc, char **argv) {
    tw::bytes a, b, c;
    quad(a, 4, 4, 1, 0, 1);
    quad(a, 10, 8, 2, 1, 0x05);
    quad(a, 20, 20, 0, 2, 0x1d);
    b.push_back(7);  // a flat layer, then drawing into it
    b.push_back(128);
    b.push_back(96);
    b.push_back(1);
    quad(b, 0, 0, 1, 5, 1);
    b.push_back(2);
    for (int32_t v : {2, 3, 10, 4}) put(b, v);
    put(b, (uint32_t)0xff00ff);
    b.push_back(8);
    b.push_back(1);
    put(b, (uint32_t)0);
    quad(b, 30, 10, -16, 0, 1);
    c.push_back(10);  // depth buffer, console colour
    c.push_back(1);
    c.push_back(1);
    c.push_back(1);
    quad(c, 5, 5, 1, 0, 0x09);
    quad(c, 8, 8, 0, 3, 0x09);
    c.push_back(3);
    for (int32_t v : {2, 2, 4, 4}) put(c, v);
    c.push_back(8);
    c.push_back(0);
    return tw::write_seeds(argc, argv, {a, b, c});
}
