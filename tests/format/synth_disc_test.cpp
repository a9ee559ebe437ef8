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
#include "writers/fe_art.h"
#include "writers/frontend_writer.h"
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

// With --art the pack holds the front end's art, its content the ASCII font's glyph places and the
// credit font's cells, and the engine scripts beside it name the art: the art table's ASCII font
// entry opens from the pack as the writer's picture.
TEST(SynthDisc, ArtDiscCarriesTheFrontEndArt) {
    tt::temp_dir home, out;
    tt::run_result r = tt::run_command(TARN_TEST_SYNTH_DISC, {out.path, "--art"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("engine scripts: " + out.path + "/engine"), std::string::npos) << r.out;
    EXPECT_EQ(tt::read_text(out / "engine/assets/art/intl.bdat"), tw::fe_art_intl_table());
    EXPECT_TRUE(tt::file_exists(out / "engine/data/layout/intl.bdat"));  // the source tree's scripts
    const std::string frontend = tt::read_text(out / "scripts/language-e/frontend.bdat");
    auto section = [](const std::string &text, const std::string &from, const std::string &to) {
        const size_t a = text.find(from);
        return a == std::string::npos ? std::string() : text.substr(a, text.find(to, a) - a);
    };
    tw::frontend_tables t = tw::frontend_sample(false);
    tw::ascii_font_rows(t);
    const std::string fonts = section(frontend, "[fonts", "[credit_glyphs");
    EXPECT_EQ(fonts, section(tw::frontend_text(t), "[fonts", "[credit_glyphs"));
    EXPECT_NE(fonts, section(tw::frontend_text(tw::frontend_sample(false)), "[fonts", "[credit_glyphs"));
    const std::string cells = frontend.substr(frontend.find("[credit_glyphs"));
    EXPECT_EQ(cells.substr(0, cells.find("\n", cells.find("\n") + 1)), "[credit_glyphs: u v w h]\n0 0 4 8");

    tarn_assets *pack = tarn_assets_open_pack_file((out / "game.tarnpak").c_str());
    ASSERT_NE(pack, nullptr);
    const tw::fe_art_set art = tw::fe_art_sample();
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
    }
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
