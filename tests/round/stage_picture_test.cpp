// ctest-timeout: 120
// A stage module seen through the scene render at 512 x 240: it hinges a node of the stage mesh
// from its frame hook, publishes panorama quads that move every tick, and keeps billboards, lines
// and a cone, drawn once as the ticks left them and once with smooth stage motion half a tick on.
// The pictures were looked at once and are pinned by their FNV-64.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "format/file_out.h"
#include "scene/scene.h"
#include "gfx/gfx.h"
#include "model/pano.h"
#include "round/stage_behaviours.h"
#include "round/stage_round.h"
#include "support/test_support.h"
#include "util/sink.h"
#include "writers/gfx_scene.h"
#include "writers/synth_dancer.h"
#include "round/round_setup.h"

namespace {

const char *show = R"(
local M = {}
function M.init(self, ctx)
  local s = tarn.scene
  M.boards = s.billboards(4)
  for i = 1, 4 do
    s.billboard(M.boards, i, -240 + 120 * i, -260, 0, 0, 0, 16, 16, 48, 0, -1, board_texture, 'opaque')
  end
  M.lines = s.lines(2)
  s.line(M.lines, 1, -300, -40, 200, 300, -40, 200, 'additive', 250, 200, 40, 40, 80, 250)
  s.line(M.lines, 2, -300, -400, -100, 300, -120, -100, 'opaque', 40, 250, 80)
  M.cones = s.cones(1, {base = 700, top = 0, step = 400})
  s.cone_show(M.cones, 1, true)
end
function M.tick(self, ctx)
  local x = 8 * ctx.tick
  local quads = {}
  for k = 0, 2 do
    local a = x + 90 * k
    quads[#quads + 1] = {bx = {a, a + 80, a, a + 80}, by = {300, 300, 440, 440},
                         tex = -1, rgb = {{200, 60, 60}, {60, 200, 60}, {60, 60, 200}, {220, 220, 40}}}
  end
  tarn.stage.pano(0, 0, quads)
  tarn.stage.pano(0, 1, quads)
  for i = 1, 4 do tarn.scene.billboard_at(M.boards, i, -240 + 120 * i, -260 + 30 * ctx.tick, 0) end
end
function M.frame(self, ctx, step)
  tarn.mesh.hinge(1, 0, 64 * ctx.tick, 0)
end
return M
)";

struct picture_round : stage_round {
    tw::bytes stage_bytes = tw::stage_mesh(400);
    tarn_pano_def pano{};
    tarn_gfx *gfx = tarn_gfx_create(512, 240);

    picture_round() : stage_round(behaviour_entries({"show"}), {{"show", show}}) {
        tarn_scene_init(scene.get());
        EXPECT_TRUE(tarn_mesh_load(&setup->stage.mesh, stage_bytes.data(), stage_bytes.size()));
        setup->stage_loaded = 1;
        scene->stage = &setup->stage;
        pano.layers = 1;
        pano.dist[0] = 4;
        pano.form[0] = {0, 2, 511};
        scene->pano = &pano;
        scene->view.matrix = mat_mul(mat_translate(0, 40, 900), mat_rotate_ps1(-300, 0, 0));
        scene->view.params.eye[1] = -300;
        tw::gfx_scene tex = tw::gfx_scene_textures(gfx);
        lua("board_texture = " + std::to_string(tex.rgba));
    }
    ~picture_round() {
        tarn_gfx_destroy(gfx);
        tarn_scene_free(scene.get());  // the setup's release frees the stage mesh
    }
    uint64_t draw(const char *png) {
        tarn_gfx_begin(gfx, 0x102030);
        tarn_scene_render(scene.get(), gfx);
        tarn_gfx_set_group(gfx, 0);
        tarn_stage_scripts_draw_late(setup.get(), gfx);
        tarn_gfx_set_group(gfx, -1);
        tarn_gfx_end(gfx);
        const uint32_t *px = tarn_gfx_pixels(gfx);
        const int32_t w = tarn_gfx_pixel_width(gfx), h = tarn_gfx_pixel_height(gfx);
        if (png) {
            EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/" + png).c_str(), px, w, h), 1);
        }
        return tarn_fnv64(TARN_FNV64_BASIS, px, size_t(w) * size_t(h) * 4);
    }
};

TEST(StagePicture, ScriptedStageAtTicksAndBetween) {
    picture_round r;
    tarn_stage_behaviours_init(r.setup.get(), &r.battle);
    for (uint32_t t = 0; t <= 5; t++) {
        r.battle.beat.tick = t;
        tarn_stage_behaviours_tick(r.setup.get(), &r.battle, r.gfx, 0);
    }
    EXPECT_EQ(r.probe_error(), "");
    EXPECT_GT(r.scene->pose_count, 0);
    uint64_t still = r.draw("stage_scripts_ticks.png");
    r.scene->smooth_props = 1;
    r.battle.frame_fraction = 0.5f;
    r.scene->frame_frac = 0.5f;
    uint64_t smooth = r.draw("stage_scripts_smooth.png");
    EXPECT_NE(still, smooth);
    // Recorded from the two PNGs written into the build directory, after looking at them: the
    // smooth picture's panorama panels lie half a tick's move back and its billboards half a move up.
    EXPECT_EQ(still, 0xc23f9340e2303701ull) << std::hex << still;
    EXPECT_EQ(smooth, 0x3c9a273e60bae7b9ull) << std::hex << smooth;
}

}  // namespace
