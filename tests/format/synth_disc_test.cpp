// The synthetic disc program, run as a user would from outside: every output it names opens with
// the engine and holds the synthetic disc.
#include <gtest/gtest.h>

#include <string>

#include "format/assets.h"
#include "format/discimg.h"
#include "game/edition.h"
#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/synth_game.h"

namespace {

// The disc opens from each of its forms: the tree and the pack as game data, both images as
// ISO 9660 with the disc's root files.
TEST(SynthDisc, WritesEveryFormTheEngineOpens) {
    tt::temp_dir home, out;
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out.path, "--size", "2"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *what : {"disc tree: ", "cooked image: ", "raw image: ", "content tree: ", "pack: "})
        EXPECT_NE(r.out.find(what + out.path), std::string::npos) << what << "\n" << r.out;

    tarn_assets *tree = tarn_assets_open((out / "tree").c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tarn_region_detected(), 1);
    EXPECT_EQ(tarn_region_get(), TARN_REGION_PAL);
    size_t n = 0;
    uint8_t *fill = tarn_assets_read(tree, "BIN1/FILL000.BIN", &n);
    EXPECT_NE(fill, nullptr);
    EXPECT_EQ(n, size_t(1) << 20) << "padded to the size asked for";
    tarn_free(fill);
    tarn_assets_close(tree);

    for (const char *image : {"disc.iso", "disc.cue"}) {
        SCOPED_TRACE(image);
        char err[512] = "";
        tarn_discimg *d = tarn_discimg_open((out / image).c_str(), err, sizeof err);
        ASSERT_NE(d, nullptr) << err;
        EXPECT_EQ(tarn_discimg_is_raw(d), std::string(image) == "disc.cue");
        EXPECT_EQ(tarn_discimg_has_root_file(d, "SYSTEM.CNF"), 1);
        EXPECT_EQ(tarn_discimg_has_root_file(d, tw::synth_boot), 1);
        tarn_discimg_close(d);
    }

    EXPECT_EQ(tarn_content_dir_version((out / "scripts").c_str()), tarn_content_version());
    tarn_assets *pack = tarn_assets_open_pack_file((out / "game.tarnpak").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(tarn_region_detected(), 1);
    EXPECT_EQ(tarn_content_pack_version(tarn_assets_pack(pack)), tarn_content_version());
    tarn_archive *ar = tarn_assets_archive(pack, tw::synth_archive);
    ASSERT_NE(ar, nullptr);
    EXPECT_EQ(tarn_archive_count(ar), uint32_t(tw::synth_entries));
    tarn_assets_close(pack);
}

// A bad command line gives the usage and status 1; a directory that cannot be made is named.
TEST(SynthDisc, RefusesBadArguments) {
    tt::temp_dir home, out;
    ASSERT_TRUE(tt::write_file(out / "file", "x"));
    for (const auto &args : std::vector<std::vector<std::string>>{
             {}, {out.path, "--size"}, {out.path, "--size", "0"}, {out.path, "--size", "2x"}, {out.path, "--big", "2"}}) {
        tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, args, home.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("usage: tarn_synth_disc DIR [--size MB]"), std::string::npos) << r.err;
    }
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out / "file/disc"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot make the directory"), std::string::npos) << r.err;
}

}  // namespace
