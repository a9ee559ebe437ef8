// The once-a-second timing reports that a TARN_TIMING_LOG run writes to its log ("timing: %u ms,
// %u game frames, %u draws, battle tick %u, music %.2f s"), for the whole-program tests that
// check a round's clock against the edition's rate while its song is heard and after it stops.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tt {

struct timing_report {
    double ms, tick, music;
    // The round was reset (the pause window's retry) since the report before: its clock went
    // back to 0 and ran on, so the tick may be above the last report's all the same.
    bool reset = false;
};

// The reports of a run's log, up to the first whose battle tick went back (the next round) or that
// follows a restart when `one_round` is set; reports outside a battle (tick 0) are kept.
inline std::vector<timing_report> timing_reports(const std::string &err, bool one_round = true) {
    std::vector<timing_report> out;
    size_t at = 0;
    const std::string key = "timing: ";
    const std::string reset_line = "timing: the round's reset took";
    bool reset = false;
    while ((at = err.find(key, at)) != std::string::npos) {
        if (err.compare(at, reset_line.size(), reset_line) == 0) reset = true;
        unsigned ms = 0, frames = 0, draws = 0, tick = 0;
        double music = 0;
        if (sscanf(err.c_str() + at, "timing: %u ms, %u game frames, %u draws, battle tick %u, music %lf s", &ms,
                   &frames, &draws, &tick, &music) == 5) {
            if (one_round && !out.empty() && (tick < out.back().tick || reset)) break;
            out.push_back({double(ms), double(tick), music, reset});
            reset = false;
        }
        at += key.size();
    }
    return out;
}

// The PAL edition's vblank rate, the battle clock's rate at speed 1.
constexpr double pal_tick_hz = 53203425.0 / (3406.0 * 314.0);

}  // namespace tt
