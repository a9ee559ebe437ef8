// A game-shaped synthetic disc tree (tests/writers/synth_game_tree) written as a raw image with its
// cue sheet in root and imported into a pack in root/packs by the engine's own import, for the
// tests that run the whole program over it: the pack's path (a failed import marks the calling
// test failed); the same with the front end's art, and the engine's scripts with the kit's art table.
#pragma once
#include "import/disc_import.h"
#include "support/test_support.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tt {

// The files of a tree (the kit's, or one a test changed file by file) written and imported so.
inline std::string tree_pack_of(const temp_dir &root, const std::vector<tw::iso_file> &files) {
    EXPECT_TRUE(write_file(root / "game.bin", tw::iso_raw(files)));
    EXPECT_TRUE(write_file(root / "game.cue", tw::cue_sheet("game.bin")));
    setenv("TARN_PACKS_DIR", (root / "packs").c_str(), 1);
    char pack[1100] = "", error[512] = "";
    EXPECT_EQ(tarn_disc_import((root / "game.cue").c_str(), nullptr, pack, sizeof pack, error, sizeof error), 0)
        << error;
    unsetenv("TARN_PACKS_DIR");
    return pack;
}

inline std::string tree_pack(const temp_dir &root, const tw::tree_spec &spec = tw::tree_default()) {
    return tree_pack_of(root, tw::synth_tree(spec));
}

// The tree with the front end's art (so the disc's ASCII font draws) imported into a pack.
inline std::string art_tree_pack(const temp_dir &root) {
    tw::tree_spec spec = tw::tree_default();
    spec.fe_art = true;
    return tree_pack(root, spec);
}

// The engine's own scripts copied to root/scripts with the kit's art table beside them: the
// folder's path.
inline std::string art_scripts(const temp_dir &root) {
    const std::string dir = root / "scripts";
    std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", dir,
                          std::filesystem::copy_options::recursive);
    for (const auto &[name, text] : tw::synth_engine_scripts(true)) EXPECT_TRUE(write_file(dir + "/" + name, text));
    return dir;
}

// The settings file of a run over the kit's art: `lines`, and the boot logos off. The art holds
// them, and they take 15 s of real time at every start at any speed.
inline bool art_settings(const temp_dir &home, const std::string &lines = "") {
    return write_file(home / "config/tarn_a_wimble/settings.txt", lines + "show_logos 0\n");
}

}  // namespace tt
