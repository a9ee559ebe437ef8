// The test kit's synthetic pack, made once a test program by the synthetic-disc tool: the path of
// its "game.tarnpak" (a run of the tool that fails marks the calling test failed).
#pragma once
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tt {

inline const std::string &synth_pack() {
    static temp_dir dir;
    static std::string path;
    if (path.empty()) {
        run_result r = run_command(TARN_TEST_SYNTH_DISC, {dir.path + "/disc"});
        EXPECT_EQ(r.status, 0) << r.err;
        path = dir.path + "/disc/game.tarnpak";
    }
    return path;
}

}  // namespace tt
