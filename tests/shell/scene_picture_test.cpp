// ctest-timeout: 180
// A posed 20-node dancer with its planar shadow over a 4-node stage, drawn in software in the
// console's look at 512 x 240 and through the float projection at 1280 x 720, against pictures
// that were looked at once; the same whatever the raster and mesh thread counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene/actor_draw.h"
#include "scene/mesh_emit.h"
#include "format/file_out.h"
#include "scene/pose.h"
#include "scene/scene.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"
#include "writers/synth_dancer.h"

namespace {

struct look {
    int32_t w, h;
    bool enhanced;
    uint64_t hash;
};

// Recorded from the PNGs the first test writes into the build directory, after looking at them.
const look looks[] = {
    {512, 240, false, 0x129a96e6e6b98ced},
    {1280, 720, true, 0xcd89897927d666a0},
};

struct world {
    tw::bytes body, clips, stage_bytes;
    std::unique_ptr<tarn_scene> scene{new tarn_scene};
    tarn_mesh stage{};
    int8_t map[128];

    world() {
        auto staged = std::make_unique<tarn_content>();
        memset(staged.get(), 0, sizeof(tarn_content));
        tarn_content_commit(staged.get());
        tarn_scene_init(scene.get());
        std::vector<tw::mesh_node> nodes = tw::dancer_nodes(20, 2);
        for (size_t k = 20; k < 22; k++) nodes[k].shadow_verts = 4, nodes[k].shadow_quads = 2;
        body = tw::disc_mesh(nodes);
        clips = tw::dancer_clips(4, 20);
        stage_bytes = tw::stage_mesh(500);
        tarn_actor *a = &scene->dancers[0];
        EXPECT_TRUE(tarn_mesh_load(&a->mesh, body.data(), body.size()));
        EXPECT_TRUE(tarn_anim_load(&a->clips, clips.data(), clips.size()));
        EXPECT_TRUE(tarn_mesh_load(&stage, stage_bytes.data(), stage_bytes.size()));
        for (int i = 0; i < 128; i++) map[i] = int8_t(i < 20 ? i : -1);
        a->node_map = map;
        a->node_map_count = 20;
        a->scale = 4096;
        a->clip_now = -1;
        a->last_clip = -1;
        // Two shadow pieces, squares under the root and under node 3, each as a quad in both turns
        // so that the one facing the camera is drawn.
        int pieces = 0;
        for (int i = 0; i < a->mesh.node_count; i++) {
            if (a->mesh.nodes[i].kind != 4) continue;
            uint8_t *blk = body.data() + a->mesh.nodes[i].data;
            const int16_t r = int16_t(pieces ? 40 : 90), m = int16_t(-r), corner[4][2] = {{m, m}, {r, m}, {r, r}, {m, r}};
            for (int v = 0; v < 4; v++) {
                uint8_t *q = blk + 76 + 8 * v;
                memset(q, 0, 8);
                memcpy(q, &corner[v][0], 2);
                memcpy(q + 4, &corner[v][1], 2);
            }
            const uint8_t prims[2][8] = {{3, 0, 1, 2}, {1, 0, 3, 2}};
            memcpy(blk + 76 + 32, prims, sizeof prims);
            a->shadow_nodes[pieces] = uint8_t(pieces ? 3 : 0);
            pieces++;
        }
        a->shadow_count = pieces;
        tarn_actor_apply_pose(a, 2, 5, 6, 4096, 0.25f);
        scene->dancer_count = 1;
        scene->dancer_pos[0][0] = -60;
        scene->dancer_pos[0][1] = -190;
        scene->dancer_yaw[0] = 30;
        scene->shadows_on = 1;
    }
    ~world() {
        tarn_mesh_free(&scene->dancers[0].mesh);
        tarn_anim_free(&scene->dancers[0].clips);
        tarn_mesh_free(&stage);
        tarn_scene_free(scene.get());
    }

    // One frame: the stage, the dancer lit by one white light from the front, its shadow.
    uint64_t draw(const look &l, const char *png) {
        tarn_projection saved = scene->projection;
        if (l.enhanced) scene->projection = tarn_projection_enhanced();
        tarn_gfx *gfx = tarn_gfx_create(l.w, l.h);
        tarn_gfx_set_view(gfx, 512, 240);
        tarn_gfx_begin(gfx, 0x203040);
        const tarn_mat4 view = mat_mul(mat_translate(0, 40, 900), mat_rotate_ps1(-450, 0, 0));
        std::vector<tarn_mat4> stage_mats;
        // The stage strip spread three times wider and deeper so the dancer stands on it.
        const tarn_mat4 spread = mat_mul(view, mat_scale(3, 1, 3));
        for (int i = 0; i < stage.node_count; i++) stage_mats.push_back(mat_mul(spread, tarn_mesh_world(&stage, i)));
        tarn_mesh_tex tex{};
        tex.flags = 1;
        tarn_emit_mesh(gfx, &stage, stage_mats.data(), &tex, &scene->projection, 0, nullptr, nullptr, 0);
        tarn_light_set light{};
        light.dir[2] = -4096;
        light.colour[0] = light.colour[3] = light.colour[6] = 3000;
        light.back[0] = light.back[1] = light.back[2] = 48;
        const tarn_actor *a = &scene->dancers[0];
        const tarn_mat4 place = tarn_scene_placement(scene.get(), 0);
        tarn_emit_actor(gfx, scene.get(), a, place, &light, view);
        tarn_emit_body_shadow(gfx, scene.get(), a, place, view, 0.25f, -0.1f);
        tarn_gfx_end(gfx);
        const uint32_t *px = tarn_gfx_pixels(gfx);
        const int32_t pw = tarn_gfx_pixel_width(gfx), ph = tarn_gfx_pixel_height(gfx);
        uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, size_t(pw) * size_t(ph) * 4);
        if (png) {
            EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/" + png).c_str(), px, pw, ph), 1);
        }
        tarn_gfx_destroy(gfx);
        if (l.enhanced) tarn_projection_destroy(&scene->projection);
        scene->projection = saved;
        return h;
    }
};

TEST(ScenePicture, MatchesRecordedPictures) {
    world w;
    for (const look &l : looks) {
        std::string name = std::string("scene_dancer_") + std::to_string(l.w) + "x" + std::to_string(l.h) + ".png";
        uint64_t h = w.draw(l, name.c_str());
        EXPECT_EQ(h, l.hash) << name << std::hex << ": 0x" << h;
    }
}

TEST(ScenePicture, SameWhateverTheThreadCounts) {
    world w;
    for (const char *raster : {"1", "3", "16"})
        for (int mesh : {1, 4}) {
            setenv("TARN_RASTER_THREADS", raster, 1);
            tarn_scene_set_mesh_threads(mesh);
            for (const look &l : looks) {
                SCOPED_TRACE(testing::Message() << raster << " raster threads, " << mesh << " mesh threads, " << l.w);
                EXPECT_EQ(w.draw(l, nullptr), l.hash);
            }
        }
    unsetenv("TARN_RASTER_THREADS");
    tarn_scene_set_mesh_threads(0);
}

}  // namespace
