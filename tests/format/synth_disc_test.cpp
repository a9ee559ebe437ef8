// ctest-timeout: 180
// The synthetic disc program, run as a user would from outside: every output it names opens with
// the engine and holds the synthetic disc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/assets.h"
#include "format/discimg.h"
#include "game/edition.h"
#include "format/texture.h"
#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/fe_art.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

namespace {

// Stage 0's archive as a disc path.
std::string stage_archive() {
    std::string path = tw::tree_default().stage_paths[0];
    for (char &c : path)
        if (c == '\\') c = '/';
    return path;
}

// The disc opens from each of its forms: the tree and the pack as game data, both images as
// ISO 9660 with the disc's root files; the tree grows to about the size asked for.
TEST(SynthDisc, WritesEveryFormTheEngineOpens) {
    tt::temp_dir home, out;
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out.path, "--size", "8"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *what : {"disc tree: ", "cooked image: ", "raw image: ", "engine scripts: ", "pack: "})
        EXPECT_NE(r.out.find(what + out.path), std::string::npos) << what << "\n" << r.out;

    uint64_t bytes = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(out / "tree"))
        if (e.is_regular_file()) bytes += e.file_size();
    EXPECT_GT(bytes, uint64_t(7) << 20);
    EXPECT_LT(bytes, uint64_t(9) << 20);

    tarn_assets *tree = tarn_assets_open((out / "tree").c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tarn_region_detected(), 1);
    EXPECT_EQ(tarn_region_get(), TARN_REGION_PAL);
    // The game-shaped disc: a stage archive and a dancer's archives, as the tables name them.
    EXPECT_GT(tarn_archive_count(tarn_assets_archive(tree, stage_archive().c_str())), 0u);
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

    EXPECT_TRUE(tt::file_exists(out / "engine/data/layout/intl.bdat"));  // the source tree's scripts
    tarn_assets *pack = tarn_assets_open_pack_file((out / "game.tarnpak").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(tarn_region_detected(), 1);
    EXPECT_EQ(tarn_content_pack_version(tarn_assets_pack(pack)), tarn_content_version());
    EXPECT_GT(tarn_archive_count(tarn_assets_archive(pack, stage_archive().c_str())), 0u);
    tarn_assets_close(pack);
}

// A round plays from the raw image as a user would start one: the program imports the disc,
// makes its content and plays the ladder's first round, with its song, to a result.
TEST(SynthDisc, ARoundPlaysFromTheRawImage) {
    tt::temp_dir home, out;
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out.path}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // Unpaced, so that the headless run takes the round's ticks as fast as it can.
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt", "# tarn_a_wimble settings\nrender_hz 0\n"));
    r = tt::run_program({"--disc", out / "disc.cue", "--battle", "--headless", "--speed", "max", "--autoplay", "best",
                         "--frames", "8000"},
                        home.path, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" BPM, "), std::string::npos) << r.out << r.err;  // the first round's line
    EXPECT_NE(r.out.find("music: song "), std::string::npos) << r.out << r.err;
    const size_t won = r.out.find("round won: score "), lost = r.out.find("round lost: score ");
    EXPECT_TRUE(won != std::string::npos || lost != std::string::npos) << r.out << r.err;
    for (const char *bad : {"cannot load the round", "DATA PROBLEM", "NO DANCER FILE"})
        EXPECT_EQ((r.out + r.err).find(bad), std::string::npos) << bad << "\n" << r.out << r.err;
}

// With --art the disc carries the front end's art and the engine scripts beside it name it: the
// art table's ASCII font entry opens from the pack as the writer's picture.
TEST(SynthDisc, ArtDiscCarriesTheFrontEndArt) {
    tt::temp_dir home, out;
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out.path, "--art"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("engine scripts: " + out.path + "/engine"), std::string::npos) << r.out;
    EXPECT_EQ(tt::read_text(out / "engine/assets/art/intl.bdat"), tw::fe_art_intl_table());

    tarn_assets *pack = tarn_assets_open_pack_file((out / "game.tarnpak").c_str());
    ASSERT_NE(pack, nullptr);
    const tw::fe_art_set art = tw::fe_art_sample();
    int found = 0;
    for (const tw::fe_art_entry &e : art.entries) {
        if (e.name != "ascii_font") continue;
        tarn_archive *ar = tarn_assets_archive(pack, e.archive.c_str());
        ASSERT_NE(ar, nullptr) << e.archive;
        tarn_texture tex;
        ASSERT_EQ(tarn_archive_texture(ar, uint32_t(e.numbers[0]), &tex), 1);
        EXPECT_EQ(tex.width, tw::ascii_font_width);
        EXPECT_EQ(tex.height, tw::ascii_font_height);
        EXPECT_EQ(std::vector<uint8_t>(tex.indices, tex.indices + tex.width * tex.height), tw::ascii_font_indices());
        tarn_texture_free(&tex);
        found++;
    }
    EXPECT_EQ(found, 1);
    tarn_assets_close(pack);
}

// A bad command line gives the usage and status 1, and so does an output folder that begins with
// "-" (nothing is written for it); --help prints the usage and status 0 and writes nothing; a
// directory that cannot be made is named.
TEST(SynthDisc, RefusesBadArguments) {
    tt::temp_dir home, out;
    ASSERT_TRUE(tt::write_file(out / "file", "x"));
    for (const auto &args : std::vector<std::vector<std::string>>{{},
                                                                   {out.path, "--size"},
                                                                   {out.path, "--size", "0"},
                                                                   {out.path, "--size", "2x"},
                                                                   {out.path, "--big", "2"},
                                                                   {"-x"},
                                                                   {"--size", "2"}}) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, args, home.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("usage: tarn_synth_disc DIR [--size MB]"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const char *help : {"--help", "-h"}) {
        tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {help}, home.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: tarn_synth_disc DIR [--size MB] [--art]", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--disc DIR/disc.cue --battle"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(help));
    }
    EXPECT_FALSE(std::filesystem::exists("-x"));
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out / "file/disc"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot make the directory"), std::string::npos) << r.err;
}

}  // namespace
