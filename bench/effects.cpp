// What attack effects cost a battle frame: both sides' frame hooks of a typical effect module
// (moving 64 billboards and reading a body point each), and the drawing of 4096 billboards and 64
// discs into attack quads through stub projectors. Prints medians in microseconds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_content.h"
#include "bench_clock.h"
#include "script/content_dir.h"
#include "script/effect.h"
#include "script/host.h"
#include "script/objects_fx.h"
#include "script/script.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

namespace {

const char module[] = R"(
local M = {}
function M.init(self, ctx)
  self.b = tarn.draw.billboards(64)
  self.t = 0
end
function M.frame(self, ctx, tick)
  self.t = self.t + 1
  local x, y, z = tarn.dancer.point(0, 3, 0, -40, 0)
  x, y, z = x or 0, y or 0, z or 0
  for i = 1, 64 do
    local a = (self.t * 32 + i * 64) & 4095
    local r = 200 + tarn.math.rand() % 64
    tarn.draw.billboard(self.b, i, x + (tarn.math.cos(a) * r >> 12), y + tarn.math.asr(tarn.math.sin(a) * r, 12),
                        z + 1000, 0, 0, 16, 16, 4096, 128, 3)
  end
  if tick % 16 == 0 then tarn.sound.cue(7) end
end
return M
)";

// Makes a predictable point without a skeleton: node 3 with local (0, -40, 0) gives (30, -10, 30).
int point(void *, int32_t node, const int16_t local[3], int32_t out[3]) {
    for (int k = 0; k < 3; k++) out[k] = node * 10 + local[k];
    return 1;
}

// Scales by a quarter around the centre (160, 120) and does no perspective, so the drawing code is
// what gets timed. Returns 0 for a depth that is not positive, and a z of 1 to 3 already divides
// down to 0.
int project(void *, const int32_t p[3], int32_t *x, int32_t *y, int32_t *depth) {
    *x = p[0] / 4 + 160;
    *y = p[1] / 4 + 120;
    *depth = p[2] / 4;
    return *depth > 0;
}

bool write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered data may only reach the disk then.
    return fclose(f) == 0 && ok;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench_effects_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl, content = root + "/content", engine = root + "/engine";
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    setenv("TARN_SCRIPTS", content.c_str(), 1);
    tw::synth_content_tree engine_tree;
    engine_tree.files["data/.keep"] = "";
    // The order matters: the module is written into the engine folder only after the engine tree
    // has been written there.
    if (!tw::synth_write_content(content, tw::synth_content(2, 2)) || !tw::synth_write_content(engine, engine_tree) ||
        !write_file(engine + "/bench_fx.lua", module))
        return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str()) || !tarn_host_state()) return 1;

    tarn_effect sides[2] = {};
    sides[1].side = 1;
    for (tarn_effect &e : sides)
        if (!tarn_effect_make(&e, "bench_fx", "")) return 1;
    // Only the point callback is filled in; the braces leave the other members zeroed.
    tarn_effect_body body{};
    body.point = point;
    uint32_t rng = 1;

    std::vector<double> frames;
    for (int run = 0; run < 200; run++) {
        // Done outside the timed part. The check after the loop depends on it, as it expects the
        // count of the last frame alone.
        for (tarn_effect &e : sides) e.cue_count = 0;  // as the battle does before each frame
        double t0 = bench_now();
        // Ticks advance by two, from 0 to 398, so the module's cue fires on every eighth run,
        // while self.t reaches 200.
        for (tarn_effect &e : sides) tarn_effect_frame(&e, run * 2, &rng, 0, &body, &body);
        frames.push_back(bench_now() - t0);
    }
    // The hooks ran whole: the last frame (tick 398) queued no cue, tick 384 did.
    if (sides[0].cue_count != 0 || tarn_effect_eval(&sides[0], "self.t", -1) != 200) return 1;

    // 4096 billboards and 64 discs (16 records each) of one owner.
    static int owner;
    // Billboards form a grid 64 wide with steps of 40 and 30. Their z runs from 2001 to 6096,
    // which the stub turns into depths 500 to 1524, so it rejects none; the discs at 3000 get 750.
    std::string sets = "local b = tarn.draw.billboards(4096)\n"
                       "for i = 1, 4096 do tarn.draw.billboard(b, i, (i % 64) * 40 - 1280, (i // 64) * 30 - 960, 2000 + i,"
                       " 0, 0, 16, 16, 4096, 128, 3) end\n"
                       "local d = tarn.draw.discs(64)\n"
                       "for i = 1, 64 do tarn.draw.disc(d, i, i * 20 - 640, 0, 3000, 255, 255, 255, 0, 0, 0, 1) end\n";
    // Bound around the script so that the sets it creates belong to this owner, which the draw and
    // free calls below name. The binding is cleared before the result is checked, so a failed
    // script does not leave it set.
    tarn_objects_bind_fx(&owner, 1);
    int ok = tarn_script_run_string(tarn_content_runtime(), sets.c_str(), "=sets");
    tarn_objects_bind_fx(nullptr, 0);
    if (!ok) return 1;
    // Room for one quad per billboard and 16 per disc, 5120 in all.
    std::vector<tarn_attack_quad> quads(4096 + 64 * 16);
    std::vector<double> draws;
    int n = 0;
    for (int run = 0; run < 200; run++) {
        double t0 = bench_now();
        // Each run starts again at index 0 and overwrites the same quads, so n is the count of one
        // draw and not a sum.
        n = tarn_objects_fx_draw(&owner, project, project, nullptr, quads.data(), 0, int(quads.size()));
        draws.push_back(bench_now() - t0);
    }
    double frame_us = bench_median(frames) * 1e6, draw_us = bench_median(draws) * 1e6;
    printf("effects_frame_hooks_both_sides: %.1f us\n", frame_us);
    printf("effects_draw_4096_billboards_64_discs: %.1f us\n", draw_us);
    printf("effects_quads_drawn: %d quads\n", n);
    printf("effects_total: %.3f ms\n", (frame_us + draw_us) / 1000.0);
    tarn_objects_fx_free(&owner);
    for (tarn_effect &e : sides) tarn_effect_free(&e);
    return 0;
}
