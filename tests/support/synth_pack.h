// The test kit's synthetic pack, made once a test program by the synthetic-disc tool: the path of
// its "game.tarnpak" (a run of the tool that fails marks the calling test failed); and the same
// pack with the front end's disc art, with the engine scripts tree that names the art.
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

struct synth_art_disc {
    std::string pack;     // the pack with the art
    std::string scripts;  // the engine scripts with the art table, for TARN_ENGINE_SCRIPTS
};

inline const synth_art_disc &synth_art_pack() {
    static temp_dir dir;
    static synth_art_disc disc;
    if (disc.pack.empty()) {
        run_result r = run_command(TARN_TEST_SYNTH_DISC, {dir.path + "/disc", "--art"});
        EXPECT_EQ(r.status, 0) << r.err;
        disc = {dir.path + "/disc/game.tarnpak", dir.path + "/disc/engine"};
    }
    return disc;
}

}  // namespace tt
