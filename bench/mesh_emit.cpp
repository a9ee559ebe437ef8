// Mesh emission: serial, forced-split (4 threads) and adaptive emission times of stage meshes of
// 500, 1600 and 5000 faces, the split's speed-up with the machine's load average beside it, and
// whether the adaptive rule splits each size.
#include "scene/mesh_emit.h"

#include <cstdio>
#include <vector>

#include "scene/scene.h"
#include "bench_clock.h"
#include "gfx/gfx.h"
#include "writers/synth_dancer.h"

namespace {

struct fixture {
    tw::bytes bytes;
    tarn_mesh mesh{};
    std::vector<tarn_mat4> mats;
    tarn_projection proj = tarn_projection_original();
    tarn_mesh_tex tex{};
    explicit fixture(int faces) : bytes(tw::stage_mesh(faces)) {
        tarn_mesh_load(&mesh, bytes.data(), bytes.size());
        tarn_mat4 view = mat_mul(mat_translate(0, 100, 3000), mat_rotate_ps1(300, 0, 0));
        for (int i = 0; i < mesh.node_count; i++) mats.push_back(mat_mul(view, tarn_mesh_world(&mesh, i)));
        tex.flags = 1;
    }
    ~fixture() { tarn_mesh_free(&mesh); }
};

// Median microseconds of one emission inside a frame, over 31 frames after a warm-up.
double emit_us(tarn_gfx *gfx, fixture &f) {
    std::vector<double> runs;
    for (int r = 0; r < 36; r++) {
        tarn_gfx_begin(gfx, 0);
        double t0 = bench_now();
        tarn_emit_mesh(gfx, &f.mesh, f.mats.data(), &f.tex, &f.proj, 0, nullptr, nullptr, 0);
        double t1 = bench_now();
        tarn_gfx_end(gfx);
        if (r >= 5) runs.push_back((t1 - t0) * 1e6);
    }
    return bench_median(runs);
}

}  // namespace

int main() {
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    tarn_gfx_set_measure_only(gfx, 1);  // emission only: the rasteriser's time is not counted
    for (int faces : {500, 1600, 5000}) {
        fixture f(faces);
        tarn_scene_set_mesh_threads(1);
        double serial = emit_us(gfx, f);
        tarn_scene_set_mesh_threads(4);
        double split = emit_us(gfx, f);
        tarn_scene_set_mesh_threads(0);
        int64_t before = tarn_mesh_split_count();
        double adaptive = emit_us(gfx, f);
        bool splits = tarn_mesh_split_count() > before;
        std::printf("mesh_emit_serial_%d: %.1f us\n", faces, serial);
        std::printf("mesh_emit_split4_%d: %.1f us\n", faces, split);
        std::printf("mesh_emit_adaptive_%d: %.1f us\n", faces, adaptive);
        std::printf("mesh_emit_split4_speedup_%d: %.2f x (load %.1f)\n", faces, split > 0 ? serial / split : 0.0, bench_load());
        std::printf("mesh_emit_adaptive_vs_serial_%d: %.1f %%\n", faces, serial > 0 ? (adaptive / serial - 1) * 100 : 0.0);
        std::printf("mesh_emit_adaptive_splits_%d: %d flag\n", faces, splits ? 1 : 0);  // 1 when the adaptive rule split it
    }
    tarn_gfx_destroy(gfx);
    return 0;
}
