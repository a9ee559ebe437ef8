// Stage scripts: the cost of one battle tick of the stage behaviours with 8 script instances,
// each running a "tick" hook every tick and a "frame" hook (with the light hooks' calls) every
// second tick, writing node overrides the way a stage's machinery does. Each round ticks 2000
// times; prints the median of seven rounds per tick.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_content.h"
#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "bench_clock.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "util/dirs.h"
#include "round/stage_behaviours.h"
#include "round/stage_host.h"
#include "writers/synth_content.h"

namespace {

// Each instance writes overrides for its own node and the node eight above it. With nodes 1 to 8
// from the stage file, the hinges and turns land on 1 to 8 and the spins on 9 to 16, so no two
// instances share a node. The turn is made only on odd ticks, and the frame hook's angle wraps to
// 0 at t = 256.
const char module[] = R"(
local M = {}
function M.init(self, ctx) self.t = 0 self.node = self.params.node or 1 end
function M.tick(self, ctx)
  self.t = self.t + 1
  if self.t % 2 == 1 then tarn.mesh.turn_y(self.node, self.t * 8) end
end
function M.frame(self, ctx, step)
  local a = (self.t * 16) % 4096
  tarn.mesh.hinge(self.node, a, 0, 0)
  tarn.mesh.spin(self.node + 8, 0, a, 0)
end
return M
)";

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench_stage_scripts_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl, content = root + "/content", engine = root + "/engine";
    // Points at a directory that is not created here, and is set before the content is loaded.
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    tw::synth_content_tree tree = tw::synth_content(2, 2);
    tw::synth_content_tree engine_tree;
    std::string stage;
    // Eight behaviour blocks of the same script, with nodes 1 to 8.
    for (int i = 0; i < 8; i++) stage += "[behaviour]\nscript = \"bench_stage\"\nnode = " + std::to_string(i + 1) + "\n\n";
    engine_tree.files["data/stages/sa.bdat"] = stage;
    engine_tree.files["bench_stage.lua"] = module;
    // Both trees have to be on disk before tarn_content_ensure is given their paths.
    if (!tw::synth_write_content(content, tree) || !tw::synth_write_content(engine, engine_tree)) return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str())) return 1;

    auto scene = std::make_unique<tarn_scene>();
    auto setup = std::make_unique<tarn_setup>();
    auto battle_store = std::make_unique<tarn_battle>();
    tarn_battle &battle = *battle_store;
    setup->scene = scene.get();
    setup->battle = &battle;
    battle.stage = 0;
    tarn_stage_behaviours_init(setup.get(), &battle);
    // One instance is expected for each of the eight blocks; with any other count the printed
    // figure would describe a different load.
    if (tarn_stage_script_count() != 8) {
        fprintf(stderr, "bench: %d stage instances\n", tarn_stage_script_count());
        return 1;
    }
    constexpr int ticks = 2000;
    std::vector<double> per_tick;
    for (int round = 0; round < 7; round++) {
        // The clock is read around the whole round and not around each tick, which keeps its own
        // cost out: 0.5 s for 2000 ticks gives 0.25 ms a tick.
        double t0 = bench_now();
        for (int i = 0; i < ticks; i++) {
            // The tick number runs on across the rounds, up to 14000, and is not reset between
            // them.
            battle.beat.tick++;
            tarn_stage_behaviours_tick(setup.get(), &battle, nullptr, 0);
        }
        per_tick.push_back((bench_now() - t0) * 1000.0 / ticks);
    }
    printf("stage_tick_8_instances: %.4f ms\n", bench_median(per_tick));
    // The count of records in the scene after the last tick, which shows whether the scripts
    // really wrote overrides.
    printf("stage_tick_overrides: %d records\n", scene->pose_count);
    setup.reset();
    tarn_setup empty{};
    tarn_stage_scripts_init(&empty, nullptr);
    // The root comes from the fixed template above, so it holds no quote that could end the
    // quoting early. The removal's outcome becomes the exit status.
    std::string rm = "rm -rf '" + root + "'";
    return system(rm.c_str()) == 0 ? 0 : 1;
}
