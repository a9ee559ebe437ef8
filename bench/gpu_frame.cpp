// The GPU frame builder's speed: ns per polygon to build the frames of bench/raster (2000 upright
// sprites, a quarter blended; 4000 shaded triangles) at 1280 x 720 through a recording back end,
// in plain and in painter's order, timed over the whole frame end (the depth sort and the walk
// included) and over the builder's own calls alone; the texel memo's hit rate over repeated
// frames; array growths after the first frame (none expected); and the cell summaries' speed over
// a 1024 x 1024 texture in both summary modes. Each figure is the median of 9 runs.
#include "bench_clock.h"
#include "gfx/fake_gl.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "gfx/gpu_frame.h"
#include "gfx/texels.h"
#include "writers/gfx_scene.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int SPRITE = 64;
constexpr int SPRITES = 2000;
constexpr int TRIANGLES = 4000;
constexpr int RUNS = 9;

uint32_t g_seed = 12345;
uint32_t next_random() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

int32_t sprite_texture(tarn_gfx *g) {
    std::vector<uint8_t> idx(SPRITE * SPRITE);
    for (int i = 0; i < SPRITE * SPRITE; i++) idx[i] = (uint8_t)(1 + (i * 7 + i / SPRITE) % 200);
    std::vector<uint16_t> pal(256);
    for (int i = 1; i < 256; i++) pal[i] = (uint16_t)(i * 131 % 0x7fff | (i % 5 == 0 ? 0x8000 : 0));
    return tw::gfx_indexed_texture(g, SPRITE, SPRITE, idx.data(), pal.data(), 1);
}

// The polygons of one frame, as bench/raster submits them.
std::vector<tarn_poly> frame_polys(int32_t w, int32_t h, bool sprites, int32_t tex) {
    std::vector<tarn_poly> out;
    g_seed = 12345;
    if (sprites) {
        for (int k = 0; k < SPRITES; k++) {
            float x = (float)(next_random() % (uint32_t)(w - SPRITE)), y = (float)(next_random() % (uint32_t)(h - SPRITE));
            tarn_poly p = tw::gfx_sprite(tex, x, y, SPRITE, SPRITE, 0, 0, (int32_t)(next_random() % 4000));
            p.blend = k % 4 == 0 ? 1 : 0;
            out.push_back(p);
        }
    } else {
        for (int k = 0; k < TRIANGLES; k++) {
            float x = (float)(next_random() % (uint32_t)(w - 64)), y = (float)(next_random() % (uint32_t)(h - 64));
            out.push_back(tw::gfx_tri(x, y, x + 64, y, x, y + 64, next_random(), next_random(), next_random(),
                                      (int32_t)(next_random() % 4000)));
        }
    }
    return out;
}

int64_t capacities(const tarn_gpu_frame &f) {
    return (int64_t)f.main.vertex_cap + f.main.index_cap + f.main.batch_cap + f.holes.index_cap + f.holes.batch_cap +
           f.blended.index_cap + f.blended.batch_cap;
}

void run(bool sprites, bool ordered) {
    tarn_gfx *g = tarn_gfx_create(1280, 720);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    gl->write_text = false;
    gl->frame.ordered_ok = ordered ? 1 : 0;
    tarn_gfx_attach_gl(g, gl);
    int32_t tex = sprite_texture(g);
    std::vector<tarn_poly> polys = frame_polys(1280, 720, sprites, tex);
    const char *name = sprites ? "sprites" : "shaded_triangles";
    const char *order = ordered ? "painter" : "plain";

    // Whole frames through the front: submission is not timed, the end is.
    std::vector<double> ends;
    int64_t caps = 0;
    uint64_t hits0 = 0, misses0 = 0;
    for (int r = 0; r <= RUNS; r++) {
        gl->calls.clear();
        tarn_gfx_begin(g, 0x101010);
        for (const tarn_poly &p : polys) tarn_gfx_submit(g, &p);
        if (r == 1) tarn_texels_memo_counts(&hits0, &misses0);
        double t0 = bench_now();
        tarn_gfx_end(g);
        double t = bench_now() - t0;
        if (r == 0) {
            caps = capacities(gl->frame);
            continue;
        }
        ends.push_back(t);
    }
    uint64_t hits1 = 0, misses1 = 0;
    tarn_texels_memo_counts(&hits1, &misses1);
    int64_t growths = capacities(gl->frame) != caps ? 1 : 0;
    printf("frame_end_%s_%s: %.1f ns/polygon\n", name, order, bench_median(ends) * 1e9 / (double)polys.size());
    printf("frame_end_%s_%s_ms: %.3f ms\n", name, order, bench_median(ends) * 1e3);

    // The builder alone over the same polygons in their sorted order.
    std::vector<double> builds;
    tarn_gpu_frame *f = &gl->frame;
    const tarn_gpu_tex *entry = tarn_gpu_frame_tex(f, tex);
    for (int r = 0; r < RUNS; r++) {
        tarn_gpu_frame_begin(f, 0);
        double t0 = bench_now();
        for (const tarn_poly &p : polys) tarn_gpu_frame_poly(f, &p, p.tex ? entry : nullptr);
        builds.push_back(bench_now() - t0);
    }
    growths += capacities(gl->frame) != caps ? 1 : 0;
    printf("builder_%s_%s: %.1f ns/polygon\n", name, order, bench_median(builds) * 1e9 / (double)polys.size());
    if (ordered && sprites) {
        uint64_t q = (hits1 - hits0) + (misses1 - misses0);
        printf("memo_hit_rate_%s_frames_2_to_%d: %.2f %%\n", name, RUNS + 1,
               q ? 100.0 * (double)(hits1 - hits0) / (double)q : 0.0);
    }
    printf("array_growths_after_first_frame_%s_%s: %lld count\n", name, order, (long long)growths);
    fflush(stdout);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}

void cells(bool wide) {
    tarn_texture t{};
    t.width = t.height = 1024;
    t.kind = TARN_TEXTURE_INDEXED;
    t.indices = (uint8_t *)tarn_alloc(1024 * 1024);
    t.palette_count = wide ? 16 : 1;
    t.palettes = (uint16_t *)tarn_calloc((size_t)t.palette_count * 256, 2);
    for (uint32_t i = 0; i < t.palette_count * 256; i++) t.palettes[i] = (uint16_t)(i % 7 == 0 ? 0 : i * 977);
    g_seed = 7;
    for (uint32_t i = 0; i < 1024 * 1024; i++) t.indices[i] = (uint8_t)(next_random() % (wide ? 256 : 16));
    std::vector<double> times;
    int32_t counter = 0;
    for (int r = 0; r < RUNS; r++) {
        tarn_texels x{};
        double t0 = bench_now();
        tarn_texels_palette(&x, &t, (int32_t)t.palette_count, &counter);
        tarn_texels_cells(&x, &t, 1024, 1024, (int32_t)t.palette_count, 0, 0, 1024, 1024, &counter);
        times.push_back(bench_now() - t0);
        tarn_texels_free(&x);
    }
    printf("cell_summaries_1024x1024_%s: %.1f MB/s\n", wide ? "row_classes_16_rows" : "index_sets",
           1.048576 / bench_median(times));
    tarn_texture_free(&t);
}

}  // namespace

int main() {
    for (int sprites = 1; sprites >= 0; sprites--)
        for (int ordered = 0; ordered < 2; ordered++) run(sprites != 0, ordered != 0);
    cells(false);
    cells(true);
    return 0;
}
