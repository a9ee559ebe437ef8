// The frame's end in software: the depth sort against a plain stable sort, and a large shuffled
// frame whose drawing order, prepared entries and picture are checked against an order worked out
// here and a second front given the polygons already in that order.
#include "gfx/front.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

uint32_t g_seed;
uint32_t next_random() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

TEST(Poly, SortMatchesAStableSort) {
    struct sort_case {
        const char *name;
        uint32_t n;
        uint32_t (*key)(uint32_t i);
    };
    const sort_case cases[] = {
        {"empty", 0, [](uint32_t) { return 0u; }},
        {"one", 1, [](uint32_t) { return 7u; }},
        {"all equal", 1000, [](uint32_t) { return 0x12345678u; }},
        {"low byte only", 1000, [](uint32_t) { return 0xabcdef00u | (next_random() & 255); }},
        {"top byte only", 1000, [](uint32_t) { return (next_random() & 255) << 24 | 0x00abcdefu; }},
        {"five depths", 3000, [](uint32_t) { return depth_key(100.0 * (1 + next_random() % 5)); }},
        {"every bit", 5000, [](uint32_t) { return next_random() << 8 ^ next_random(); }},
        {"descending", 4096, [](uint32_t i) { return 0xffffffffu - i * 4099u; }},
    };
    for (const sort_case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seed = 99;
        std::vector<uint32_t> keys(c.n);
        for (uint32_t i = 0; i < c.n; i++) keys[i] = c.key(i);
        std::vector<uint32_t> scratch(4 * (size_t)c.n + 1), order(c.n + 1);
        sort_entries(keys.data(), c.n, scratch.data(), order.data());
        std::vector<uint32_t> want(c.n);
        std::iota(want.begin(), want.end(), 0u);
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        for (uint32_t i = 0; i < c.n; i++) ASSERT_EQ(order[i], want[i]) << "at " << i;
    }
}

// A frame of many polygons at five depths, submitted shuffled: flat quads, shaded triangles,
// sprites on two palette rows, sprites on a row past the texture's count (not drawn), sprites of a
// texture that does not exist (not drawn) and semi-transparent quads.
struct shuffled_frame {
    std::vector<tarn_poly> polys;
    std::vector<uint8_t> drawn;  // 1: prepared to be drawn
};

shuffled_frame make_frame(int32_t tex, int32_t tex2, uint32_t count) {
    shuffled_frame f;
    g_seed = 2024;
    for (uint32_t i = 0; i < count; i++) {
        float x = (float)(next_random() % 200), y = (float)(next_random() % 100);
        int32_t depth = 100 * (int32_t)(1 + next_random() % 5);
        uint32_t c = next_random() & 0xffffff;
        tarn_poly p;
        uint8_t drawn = 1;
        switch (i % 7) {
        case 0: p = tw::gfx_quad(x, y, 20, 12, c, depth); break;
        case 1: p = tw::gfx_tri(x, y, x + 30, y + 3, x + 5, y + 25, c, c ^ 0xff00ff, c >> 1, depth); break;
        case 2: p = tw::gfx_sprite(tex, x, y, 16, 16, (float)(i % 16), 0, depth); break;
        case 3:
            p = tw::gfx_sprite(tex2, x, y, 12, 20, 0, (float)(i % 8), depth);
            p.palette = 1;
            break;
        case 4:
            p = tw::gfx_sprite(tex, x, y, 16, 16, 0, 0, depth);
            p.palette = 5;
            drawn = 0;
            break;
        case 5:
            p = tw::gfx_sprite(999, x, y, 16, 16, 0, 0, depth);
            drawn = 0;
            break;
        default:
            p = tw::gfx_quad(x + 0.5f, y + 0.25f, 24, 10, c, depth);
            p.blend = 1 + (int32_t)(i % 3);
            break;
        }
        f.polys.push_back(p);
        f.drawn.push_back(drawn);
    }
    return f;
}

// Two paletted textures of two rows each, told apart by their texels and colours.
int32_t frame_texture(tarn_gfx *g, uint32_t salt) {
    std::vector<uint8_t> idx(32 * 32);
    for (size_t i = 0; i < idx.size(); i++) idx[i] = (uint8_t)((i * 7 + salt) % 251);
    std::vector<uint16_t> pal(2 * 256);
    for (size_t i = 1; i < pal.size(); i++) pal[i] = (uint16_t)((i * 131 + salt) % 0x7fff | (i % 3 == 0 ? 0x8000 : 0));
    return tw::gfx_indexed_texture(g, 32, 32, idx.data(), pal.data(), 2);
}

// The drawing order of the frame's polygons by submission number: by depth, farthest first, equal
// depths in submission order; in the buffer order the opaque ones first as submitted, then the
// semi-transparent ones by depth.
std::vector<uint32_t> expected_order(const shuffled_frame &f, bool buffer) {
    std::vector<uint32_t> order(f.polys.size());
    std::iota(order.begin(), order.end(), 0u);
    auto farther = [&](uint32_t a, uint32_t b) { return f.polys[a].depth[0] > f.polys[b].depth[0]; };
    if (!buffer) {
        std::stable_sort(order.begin(), order.end(), farther);
        return order;
    }
    std::vector<uint32_t> opaque, semi;
    for (uint32_t i : order) (f.polys[i].blend ? semi : opaque).push_back(i);
    std::stable_sort(semi.begin(), semi.end(), farther);
    opaque.insert(opaque.end(), semi.begin(), semi.end());
    return opaque;
}

TEST(Poly, LargeShuffledFrameDrawsInTheWorkedOutOrder) {
    constexpr uint32_t COUNT = 6000;
    for (int buffer = 0; buffer < 2; buffer++) {
        SCOPED_TRACE(buffer ? "buffer order" : "key order");
        tarn_gfx *g = tarn_gfx_create(256, 128);
        tarn_gfx *ref = tarn_gfx_create(256, 128);
        if (buffer) {
            tarn_gfx_set_depth_mode(g, TARN_DEPTH_BUFFER);
            tarn_gfx_set_depth_mode(ref, TARN_DEPTH_BUFFER);
        }
        int32_t tex = frame_texture(g, 0), tex2 = frame_texture(g, 40);
        ASSERT_EQ(frame_texture(ref, 0), tex);
        ASSERT_EQ(frame_texture(ref, 40), tex2);
        shuffled_frame f = make_frame(tex, tex2, COUNT);
        std::vector<uint32_t> order = expected_order(f, buffer != 0);
        // Twice: the second frame runs with the arrays the first one left behind.
        for (int frame = 0; frame < 2; frame++) {
            SCOPED_TRACE(frame);
            tarn_gfx_begin(g, 0x203040);
            for (const tarn_poly &p : f.polys) tarn_gfx_submit(g, &p);
            ASSERT_EQ(g->poly_count, COUNT);
            // The array the rasteriser walked stays after the end: in drawing order, each entry
            // prepared.
            tarn_gfx_end(g);
            ASSERT_EQ(g->poly_count, 0u);
            for (uint32_t k = 0; k < COUNT; k++) {
                const tarn_gfx_entry &e = g->polys[k];
                ASSERT_EQ(e.index, order[k]) << "at " << k;
                const tarn_poly &p = f.polys[e.index];
                ASSERT_EQ(e.ready, f.drawn[e.index]) << "at " << k;
                if (!e.ready) continue;
                float lo = p.y[0], hi = p.y[0];
                for (int i = 1; i < p.n; i++) {
                    lo = std::min(lo, p.y[i]);
                    hi = std::max(hi, p.y[i]);
                }
                EXPECT_EQ(e.row0, (int32_t)std::floor(lo) - 1);
                EXPECT_EQ(e.row1, (int32_t)std::floor(hi) + 1);
                EXPECT_EQ(e.texture ? (int32_t)e.texture->id : 0, p.tex);
                EXPECT_EQ(e.lut != nullptr, p.tex != 0);
            }

            tarn_gfx_begin(ref, 0x203040);
            for (uint32_t i : order) tarn_gfx_submit(ref, &f.polys[i]);
            tarn_gfx_end(ref);
            const uint32_t *a = tarn_gfx_pixels(g), *b = tarn_gfx_pixels(ref);
            uint32_t differ = 0, first = 0;
            for (uint32_t i = 0; i < 256u * 128u; i++)
                if (a[i] != b[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << "first at " << first % 256 << ", " << first / 256;
        }
        tarn_gfx_destroy(g);
        tarn_gfx_destroy(ref);
    }
}

}  // namespace
