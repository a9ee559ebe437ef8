// Submission and the frame's end in software: random polygons (values that are not finite in
// every field, triangles with junk in their unused corner, slivers, both windings, scaled and
// unscaled views) against a plain reading of which polygons enter the frame and what their
// entries hold; the depth sort against a plain stable sort, and a large shuffled frame whose
// drawing order, prepared entries and picture are checked against an order worked out here and a
// second front given the polygons already in that order.
#include "gfx/front.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

uint32_t g_seed;
uint32_t next_random() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// Values that sit on either side of the finite test's bound, and some that do not.
const float odd_values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), from_bits(0x7f7fffffu), from_bits(0xff7fffffu),
                            from_bits(0x7f000000u), from_bits(0x00800000u), from_bits(0x7fc00001u), -0.0f,
                            from_bits(0x00000001u)};

// A random polygon about the view: mostly plain, sometimes with an odd value in one field, a
// sliver, a polygon too large or off the view.
tarn_poly random_poly() {
    tarn_poly p{};
    p.n = next_random() % 8 ? 3 + (int)(next_random() % 2) : (int)(next_random() % 6);
    float cx = (float)(next_random() % 800) - 100.0f, cy = (float)(next_random() % 500) - 100.0f;
    float size = next_random() % 16 ? (float)(next_random() % 200) : 1200.0f;
    for (int i = 0; i < 4; i++) {
        p.x[i] = cx + (float)(next_random() % 1000) / 1000.0f * size * (next_random() % 2 ? 1.0f : -1.0f);
        p.y[i] = cy + (float)(next_random() % 1000) / 1000.0f * size * (next_random() % 2 ? 1.0f : -1.0f);
        p.u[i] = (float)(next_random() % 256);
        p.v[i] = (float)(next_random() % 256);
        p.w[i] = (float)(next_random() % 5000) / 7.0f;
        p.view_depth[i] = (float)(next_random() % 5000) / 3.0f;
        p.r[i] = (uint8_t)next_random(), p.g[i] = (uint8_t)next_random(), p.b[i] = (uint8_t)next_random();
        p.depth[i] = (int32_t)(next_random() % 70000);
    }
    if (next_random() % 8 == 0) {  // a sliver: every corner on one line
        for (int i = 1; i < 4; i++) {
            p.x[i] = p.x[0] + 3.0f * (float)i;
            p.y[i] = p.y[0] + 2.0f * (float)i;
        }
    }
    p.double_sided = next_random() % 4 == 0;
    p.winding = next_random() % 2;
    p.has_depth = next_random() % 3 == 0;
    p.explicit_depth = (float)(next_random() % 100000) / 3.0f;
    p.blend = (int32_t)(next_random() % 4);
    p.tex = next_random() % 16 == 0 ? TARN_TEX_PICTURE : 0;
    p.late_pass = next_random() % 2;
    if (next_random() % 3 == 0) {  // one odd value in one field of one corner, 3 included
        float *fields[6] = {p.x, p.y, p.u, p.v, p.w, p.view_depth};
        float v = odd_values[next_random() % (sizeof odd_values / sizeof odd_values[0])];
        if (next_random() % 7 == 0)
            p.explicit_depth = v;
        else
            fields[next_random() % 6][next_random() % 4] = v;
    }
    return p;
}

// Whether the polygon enters the frame, and its entry's corners, by the rules read plainly.
bool plain_kept(const tarn_poly &p, bool test_back, bool scaled, float sx, float sy, int32_t top, float width,
                float height, float *ex, float *ey) {
    if (p.n != 3 && p.n != 4) return false;
    bool finite = !p.has_depth || std::isfinite(p.explicit_depth);
    for (int i = 0; i < p.n; i++)
        finite = finite && std::isfinite(p.x[i]) && std::isfinite(p.y[i]) && std::isfinite(p.u[i]) &&
                 std::isfinite(p.v[i]) && std::isfinite(p.w[i]) && std::isfinite(p.view_depth[i]);
    if (!finite) return false;
    float x0 = *std::min_element(p.x, p.x + p.n), x1 = *std::max_element(p.x, p.x + p.n);
    float y0 = *std::min_element(p.y, p.y + p.n), y1 = *std::max_element(p.y, p.y + p.n);
    if (x1 - x0 > 1023.0f || y1 - y0 > 511.0f) return false;
    for (int i = 0; i < p.n; i++) {
        ex[i] = scaled ? p.x[i] * sx : p.x[i];
        ey[i] = scaled ? (p.y[i] - (float)top) * sy : p.y[i];
    }
    if (test_back && !p.double_sided) {
        double a = 0;
        for (int i = 0; i < p.n; i++) {
            int j = (i + 1) % p.n;
            a += (double)ex[i] * (double)ey[j] - (double)ey[i] * (double)ex[j];
        }
        if (p.winding ? a <= 0 : a >= 0) return false;
    }
    if (p.tex != TARN_TEX_PICTURE &&
        (x1 < 0 || y1 < (float)top || x0 > width || y0 > (float)top + height))
        return false;
    return true;
}

TEST(Poly, SubmissionKeepsWhatThePlainRulesKeep) {
    struct view_case {
        const char *name;
        int32_t pw, ph, vw, vh, top;
    };
    const view_case views[] = {
        {"unscaled", 512, 240, 512, 240, 0},
        {"unscaled from row 16", 512, 240, 512, 240, 16},
        {"scaled", 1280, 720, 512, 240, 0},
        {"scaled from row 16", 1920, 1080, 512, 240, 16},
    };
    for (const view_case &vc : views) {
        SCOPED_TRACE(vc.name);
        g_seed = 4242;
        tarn_gfx *g = tarn_gfx_create(vc.pw, vc.ph);
        tarn_gfx_set_view(g, vc.vw, vc.vh);
        tarn_gfx_set_view_y0(g, vc.top);
        const float sx = g->scale_x, sy = g->scale_y;
        ASSERT_EQ(g->view_top, vc.top);
        for (int front = 0; front < 2; front++) {
            tarn_gfx_begin(g, 0);
            std::vector<tarn_poly> kept;
            std::vector<std::vector<float>> corners;
            for (int i = 0; i < 4000; i++) {
                tarn_poly p = random_poly();
                const tarn_poly before = p;
                float ex[4], ey[4];
                if (plain_kept(p, !front, g->scaled, sx, sy, vc.top, (float)tarn_gfx_width(g), (float)tarn_gfx_height(g), ex,
                               ey)) {
                    kept.push_back(p);
                    corners.push_back({ex[0], ex[1], ex[2], ex[3], ey[0], ey[1], ey[2], ey[3]});
                }
                if (front)
                    tarn_gfx_submit_front(g, &p);
                else
                    tarn_gfx_submit(g, &p);
                ASSERT_EQ(memcmp(&p, &before, sizeof p), 0) << "the caller's polygon was written";
            }
            ASSERT_GT(kept.size(), 800u);
            ASSERT_EQ(g->poly_count, kept.size());
            ASSERT_EQ(g->sort_count, kept.size());
            for (uint32_t k = 0; k < g->poly_count; k++) {
                tarn_poly want = kept[k];
                want.late_pass = 0;
                for (int i = 0; i < want.n; i++) want.x[i] = corners[k][i], want.y[i] = corners[k][4 + i];
                const tarn_gfx_entry &e = g->polys[k];
                ASSERT_EQ(memcmp(&e.poly, &want, sizeof want), 0) << "entry " << k;
                EXPECT_EQ(e.index, k);
                int64_t sum = 0;
                for (int i = 0; i < want.n; i++) sum += want.depth[i];
                double d = want.has_depth ? (double)want.explicit_depth : (double)(sum / want.n);
                EXPECT_EQ(g->keys[k], depth_key(d)) << "entry " << k;
                EXPECT_EQ(g->entries[k], k);
            }
            tarn_gfx_end(g);
        }
        tarn_gfx_destroy(g);
    }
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
            // The order the rasteriser walked stays after the end, each entry prepared.
            tarn_gfx_end(g);
            ASSERT_EQ(g->poly_count, 0u);
            ASSERT_EQ(g->drawn_count, COUNT);
            for (uint32_t k = 0; k < COUNT; k++) {
                const tarn_gfx_entry &e = g->polys[g->drawn[k]];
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
