// The game-shaped synthetic tree the import tests and the packing benchmark start from: its
// executable's tables read back through the engine's own readers, every stage's overlay gives a
// floor (and all but one lights), every dancer a rig, and the size parameter grows the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "extract/dancer.h"
#include "extract/floor.h"
#include "extract/lights.h"
#include "format/assets.h"
#include "game/exe.h"
#include "support/test_support.h"
#include "writers/synth_game_tree.h"

namespace {

// The tree is made twice from one spec, in memory as a file list and on disk for the asset
// readers, and the tests check that extractors accept what it holds. Stages are followed from the
// executable's path table to an archive, its overlay, then floor and lights. Dancers go from the
// spec's paths to their files, then node map, rig and TIMs. entry_of returns a pointer into the
// list, or null if no path matches exactly, so the list has to outlive its use.
const tw::bytes *entry_of(const std::vector<tw::iso_file> &files, const std::string &path) {
    for (const tw::iso_file &f : files)
        if (f.path == path) return &f.data;
    return nullptr;
}

TEST(GameTree, TablesArchivesFloorsAndRigs) {
    tw::tree_spec spec = tw::tree_default();
    std::vector<tw::iso_file> files = tw::synth_tree(spec);
    tt::temp_dir dir;
    ASSERT_TRUE(tw::synth_tree_write(dir.path, spec));
    tarn_assets *assets = tarn_assets_open(dir.path.c_str());
    ASSERT_NE(assets, nullptr);
    tarn_exe view{};
    ASSERT_EQ(tarn_exe_open(&view, assets), 1);
    size_t exe_length = 0;
    const uint8_t *exe = tarn_exe_file(assets, &exe_length);
    ASSERT_NE(exe, nullptr);
    for (int s = 0; s < tw::tree_stages; s++) {
        char name[40];
        // The table holds one 4-byte pointer per stage, so stage 3's is read at 0x80059a5c; the
        // string is then read from where that pointer leads.
        tarn_exe_string(&view, tarn_exe_ptr(&view, 0x80059a50 + 4 * s), name, sizeof name);
        EXPECT_EQ(std::string(name), spec.stage_paths[s]);
        std::string path = "STAGEE/ST_" + std::string(tw::tree_stage_code(s)) + ".DFS";
        tarn_archive *a = tarn_assets_archive(assets, path.c_str());
        ASSERT_NE(a, nullptr) << path;
        size_t n = 0;
        const uint8_t *overlay = tarn_archive_raw(a, 0, &n);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(tarn_archive_kind(a, 1), TARN_ENTRY_SOUNDS);
        static tarn_floor_grid grid;
        char why[200] = "";
        // The grid is static and reused for every stage, so this has to be a fatal check: after a
        // failure the size comparison below would have no result of this stage to look at.
        ASSERT_EQ(tarn_extract_floor(exe, exe_length, overlay, n, s, &grid, why, sizeof why), 1) << s << ": " << why;
        int cols, rows;
        tw::tree_floor_size(s, &cols, &rows);
        EXPECT_EQ(grid.cols, cols);
        EXPECT_EQ(grid.rows, rows);
        // A stage without lights is expected to return 0, which is a normal answer here and not an
        // error. No alternative set is asked for, hence the null.
        tarn_stage_lights lights{};
        EXPECT_EQ(tarn_extract_stage_lights(exe, exe_length, overlay, n, s, &lights, nullptr),
                  tw::tree_stage_has_lights(s) ? 1 : 0) << s;
    }
    for (int d = 0; d < tw::tree_dancers; d++) {
        std::string tex_path = spec.dancer_paths[d][0], mesh_path = spec.dancer_paths[d][1];
        // The spec's paths use backslashes, while the file list and the asset reader are addressed
        // with forward slashes.
        std::replace(tex_path.begin(), tex_path.end(), '\\', '/');
        std::replace(mesh_path.begin(), mesh_path.end(), '\\', '/');
        const tw::bytes *tex = entry_of(files, tex_path);
        const tw::bytes *mesh = entry_of(files, mesh_path);
        ASSERT_TRUE(tex && mesh) << d;
        uint8_t map[30];
        EXPECT_EQ(tarn_extract_node_map(exe, exe_length, tex->data(), tex->size(), d, map), 1) << d;
        // The mesh found in the file list only proves that the file exists. The bytes given to the
        // rig extractor are entry 0 of the archive opened from disk.
        tarn_archive *m = tarn_assets_archive(assets, mesh_path.c_str());
        ASSERT_NE(m, nullptr);
        size_t ml = 0;
        const uint8_t *mb = tarn_archive_raw(m, 0, &ml);
        static tarn_rig_node rig[64];
        EXPECT_GT(tarn_extract_rig(exe, exe_length, tex->data(), tex->size(), d, mb, ml, nullptr, 0, rig, nullptr, 0,
                                   nullptr), 0) << d;
        tarn_own_tim own[3];
        // There is room for three TIMs, but two are expected back.
        EXPECT_EQ(tarn_extract_own_tims(exe, exe_length, tex->data(), tex->size(), own), 2);
        EXPECT_EQ(own[0].valid, 1);
    }
    // The executable's bytes and the archives were all obtained through assets, so it is closed
    // after their last use.
    tarn_assets_close(assets);
}

// Both totals are summed as the files are handed over, without keeping the tree. Only target_bytes
// changes between the two runs. The target is approximate: asking for 40 MiB may give anything
// between 32 and 52 MiB, while the default tree must stay under 8 MiB.
TEST(GameTree, SizeParameterGrowsTheTree) {
    tw::tree_spec spec = tw::tree_default();
    uint64_t small = 0;
    tw::synth_tree_files(spec, [&](tw::iso_file &&f) {
        small += f.data.size();
        return true;
    });
    spec.target_bytes = 40u << 20;
    uint64_t big = 0;
    tw::synth_tree_files(spec, [&](tw::iso_file &&f) {
        big += f.data.size();
        return true;
    });
    EXPECT_LT(small, 8u << 20);
    EXPECT_GT(big, 32u << 20);
    EXPECT_LT(big, 52u << 20);
}

}  // namespace
