// Software rasteriser throughput: Mpixel/s for a frame of N upright sprites (one texel a pixel, the
// fast sprite path's case) and a frame of N Gouraud-shaded triangles, at 512 x 240, 1280 x 720
// and 1920 x 1080, with 1 to 16 threads, the console colour on and off. The fast path is a
// process-wide switch, so the sprite figures without it come from a second run of this program
// with TARN_NO_FAST_SPRITES set. Each figure is the median of 5 frames; a frame's time is its
// tarn_gfx_end (sort, preparation and drawing); beside it the median of its serial part, the sort and
// the preparation before the bands start. Each size's figures end with the load average.
// Usage: bench_raster [sprites|shaded [WIDTHxHEIGHT [THREADS]]] to run one kind, one size, one
// thread count.
#include "bench_clock.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "writers/gfx_scene.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int SPRITE = 64;
constexpr int SPRITES = 2000;
constexpr int TRIANGLES = 4000;
constexpr double TRIANGLE_AREA = 2048;  // legs of 64: half of 64 x 64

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

// One frame; the seconds its end took, and those of its sort and preparation before the bands.
double frame(tarn_gfx *g, bool sprites, int32_t tex, double *prepare = nullptr) {
    int32_t w = tarn_gfx_width(g), h = tarn_gfx_height(g);
    g_seed = 12345;
    tarn_gfx_begin(g, 0x101010);
    if (sprites) {
        for (int k = 0; k < SPRITES; k++) {
            float x = (float)(next_random() % (uint32_t)(w - SPRITE));
            float y = (float)(next_random() % (uint32_t)(h - SPRITE));
            tarn_poly p = tw::gfx_sprite(tex, x, y, SPRITE, SPRITE, 0, 0, (int32_t)(next_random() % 4000));
            p.blend = k % 4 == 0 ? 1 : 0;
            tarn_gfx_submit(g, &p);
        }
    } else {
        for (int k = 0; k < TRIANGLES; k++) {
            float x = (float)(next_random() % (uint32_t)(w - 64));
            float y = (float)(next_random() % (uint32_t)(h - 64));
            // Taken one at a time, in the order bench/raster_gl takes them, so both draw one picture.
            uint32_t c0 = next_random(), c1 = next_random(), c2 = next_random();
            int32_t depth = (int32_t)(next_random() % 4000);
            tarn_poly p = tw::gfx_tri(x, y, x + 64, y, x, y + 64, c0, c1, c2, depth);
            tarn_gfx_submit(g, &p);
        }
    }
    double t0 = bench_now();
    tarn_gfx_end(g);
    if (prepare) *prepare = g->prepare_seconds;
    return bench_now() - t0;
}

const char *g_kind = "";  // "sprites", "shaded" or every kind
const char *g_size = "";  // "WxH" or every size
int g_threads = 0;        // one thread count, or every one

void run(bool sprites_only, const char *fast_name) {
    const int sizes[3][2] = {{512, 240}, {1280, 720}, {1920, 1080}};
    const int threads[5] = {1, 2, 4, 8, 16};
    for (int kind = 0; kind < 2; kind++) {
        bool sprites = kind == 0;
        if (sprites_only && !sprites) continue;
        if (g_kind[0] && strcmp(g_kind, sprites ? "sprites" : "shaded") != 0) continue;
        for (const auto &s : sizes) {
            char size[32];
            snprintf(size, sizeof size, "%dx%d", s[0], s[1]);
            if (g_size[0] && strcmp(g_size, size) != 0) continue;
            tarn_gfx *g = tarn_gfx_create(s[0], s[1]);
            int32_t tex = sprite_texture(g);
            for (int ps1 = 1; ps1 >= 0; ps1--) {
                tarn_gfx_set_ps1_colour(g, ps1);
                for (int t : threads) {
                    if (g_threads > 0 && t != g_threads) continue;
                    char env[8];
                    snprintf(env, sizeof env, "%d", t);
                    setenv("TARN_RASTER_THREADS", env, 1);
                    frame(g, sprites, tex);  // warm: the pool and the colour table are made
                    std::vector<double> times, prepares;
                    for (int r = 0; r < 5; r++) {
                        double prepare = 0;
                        times.push_back(frame(g, sprites, tex, &prepare));
                        prepares.push_back(prepare);
                    }
                    double pixels = sprites ? (double)SPRITES * SPRITE * SPRITE : TRIANGLES * TRIANGLE_AREA;
                    char name[96];
                    snprintf(name, sizeof name, "%s_%dx%d_t%d%s%s", sprites ? "sprites" : "shaded_triangles", s[0], s[1],
                             t, sprites ? fast_name : "", ps1 ? "_console_colour" : "_full_colour");
                    printf("%s: %.1f Mpixel/s\n", name, pixels / bench_median(times) / 1e6);
                    printf("%s_serial_prepare: %.3f ms\n", name, bench_median(prepares) * 1000.0);
                    fflush(stdout);
                }
            }
            tarn_gfx_destroy(g);
            double load[3] = {0, 0, 0};
            if (getloadavg(load, 3) == 3) printf("load_average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) g_kind = argv[1];
    if (argc > 2) g_size = argv[2];
    if (argc > 3) g_threads = atoi(argv[3]);
    if (getenv("TARN_NO_FAST_SPRITES")) {
        run(true, "_fast_off");
        return 0;
    }
    run(false, "_fast_on");
    if (strcmp(g_kind, "shaded") == 0) return 0;
    pid_t child = fork();
    if (child == 0) {
        setenv("TARN_NO_FAST_SPRITES", "1", 1);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
