// ctest-timeout: 300
// The desktop import over synthetic discs: the game-shaped disc as a cooked image and as a raw
// image with its cue sheet becomes the PAL pack that the content loader plays from, and with the
// front end's art every art entry and the ASCII font load from that pack; keeping and
// remaking an existing pack; the refusals (no boot file, a foreign image, a tree an earlier run
// left, a pack that cannot be written) leave nothing behind; the temporary tree's removal touches
// only what it wrote; the packs directory and the pack summaries.
#include "import/disc_import.h"

#include "import/disc_pack.h"
#include "ui/fe_art.h"
#include "battle/hud.h"
#include "extract/content.h"
#include "format/assets.h"
#include "format/discimg.h"
#include "game/edition.h"
#include "pack/pack_writer.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/data_problems.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/sink.h"
#include "writers/fe_art.h"
#include "writers/iso9660.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string pal_pack = std::string(tw::synth_boot) + ".tarnpak";

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        out.insert(fs::relative(it->path(), dir).string());
    return out;
}

// A packs directory of its own for one test, through TARN_PACKS_DIR.
struct packs_env {
    tt::temp_dir root;
    std::string dir = root / "packs";
    packs_env() { setenv("TARN_PACKS_DIR", dir.c_str(), 1); }
    ~packs_env() { unsetenv("TARN_PACKS_DIR"); }
    // Nothing but finished packs: no ".part", ".tree", ".content" or ".import" leftovers.
    void expect_clean() const {
        for (const std::string &n : names_in(dir))
            EXPECT_TRUE(n.size() > 8 && n.compare(n.size() - 8, 8, ".tarnpak") == 0) << n;
    }
};

struct recorded_hooks {
    int replace_answer = 0;
    int replace_asked = 0;
    std::vector<std::string> texts;
    tarn_import_hooks hooks{};
    recorded_hooks() {
        hooks.user = this;
        hooks.on_replace = [](void *user, const tarn_pack_info *) {
            auto *r = static_cast<recorded_hooks *>(user);
            r->replace_asked++;
            return r->replace_answer;
        };
        hooks.on_progress = [](void *user, const char *text, int, int) {
            auto *r = static_cast<recorded_hooks *>(user);
            if (r->texts.empty() || r->texts.back() != text) r->texts.push_back(text);
        };
    }
};

struct import_result {
    int code = -1;
    char pack[1100] = "";
    char error[512] = "";
};

import_result run_import(const std::string &path, recorded_hooks *hooks = nullptr) {
    import_result r;
    r.code = tarn_disc_import(path.c_str(), hooks ? &hooks->hooks : nullptr, r.pack, sizeof r.pack, r.error,
                              sizeof r.error);
    return r;
}

// An image with only a SYSTEM.CNF and the files given.
std::vector<tw::iso_file> small_disc(const std::string &cnf_boot, const std::vector<std::string> &files) {
    std::string cnf = "BOOT = cdrom:\\" + cnf_boot + ";1\r\n";
    std::vector<tw::iso_file> out{{"SYSTEM.CNF", tw::bytes(cnf.begin(), cnf.end())}};
    for (const std::string &f : files) out.push_back({f, tw::bytes(100, 7)});
    return out;
}

struct engine_scripts {
    tt::temp_dir dir;
    explicit engine_scripts(bool fe_art = false) {
        EXPECT_TRUE(tw::synth_write_engine_scripts(dir.path, fe_art));
        tarn_content_set_engine_scripts(dir.path.c_str());
    }
};

// The game-shaped disc imported as a cooked image and as a raw image with its cue sheet: the PAL
// pack with current content that the loader takes; a second import asks, keeps or remakes.
TEST(DiscImport, GameDiscBecomesThePalPack) {
    engine_scripts scripts;
    setenv("TARN_MODS", (scripts.dir / "no_mods").c_str(), 1);
    std::vector<tw::iso_file> files = tw::synth_tree();
    tt::temp_dir images;
    ASSERT_TRUE(tt::write_file(images / "game.iso", tw::iso_cooked(files)));
    ASSERT_TRUE(tt::write_file(images / "game.bin", tw::iso_raw(files)));
    ASSERT_TRUE(tt::write_file(images / "game.cue", tw::cue_sheet("game.bin")));
    for (const char *image : {"game.iso", "game.cue"}) {
        SCOPED_TRACE(image);
        packs_env packs;
        recorded_hooks hooks;
        import_result r = run_import(images / image, &hooks);
        ASSERT_EQ(r.code, 0) << r.error;
        const bool cooked = std::string(image) == "game.iso";
        // A cooked image imports, and says at once that its pack has no music and how to get it.
        EXPECT_EQ(std::string(r.error),
                  cooked ? "Imported without music and movies: this image keeps 2048 bytes of each sector. Dump the disc "
                           "raw (a .cue with its .bin, for example with cdrdao read-cd --read-raw) and import that"
                         : "");
        EXPECT_EQ(std::string(r.pack), packs.dir + "/" + pal_pack);
        EXPECT_EQ(hooks.replace_asked, 0);
        ASSERT_FALSE(hooks.texts.empty());
        EXPECT_EQ(hooks.texts.front(), "Reading the disc");
        EXPECT_EQ(hooks.texts.back(), "Finishing the pack");
        packs.expect_clean();
        EXPECT_FALSE(tt::file_exists(packs.dir + "/.import.tree"));

        tarn_pack_info info;
        ASSERT_EQ(tarn_pack_info_read(r.pack, &info), 1);
        EXPECT_EQ(info.edition, 0);
        EXPECT_EQ(info.content_version, 97);
        EXPECT_EQ(info.current, 1);
        EXPECT_EQ(info.size, (int64_t)fs::file_size(r.pack));

        // The content loader plays from the pack alone.
        {
            tarn_assets *assets = tarn_assets_open_pack_file(r.pack);
            ASSERT_NE(assets, nullptr);
            tarn_region_set(TARN_REGION_PAL);
            tt::temp_dir content;
            ASSERT_EQ(tarn_content_ensure(assets, scripts.dir.path.c_str(), content.path.c_str()), 1);
            EXPECT_EQ(tarn_content_stage_count(), tw::tree_stages);
            // The cooked image's pack names its cause; the raw image's has no problem at all.
            std::string problems;
            for (int i = 0; i < tarn_content_data_problems(); i++) problems += tarn_content_data_problem(i) + std::string("\n");
            EXPECT_EQ(problems, cooked ? "the game data pack holds none of the 40 songs and no movies: it was made from a "
                                         "cooked image (an .iso, or a .cue naming MODE1/2048) or files copied from a "
                                         "mounted disc, which hold no music; dump the disc raw (a .cue with its .bin) "
                                         "and import that\n"
                                       : "");
            tarn_assets_close(assets);
        }

        // Kept: result 1 with the existing pack's path, its bytes untouched.
        std::vector<uint8_t> before = tt::read_file(r.pack);
        struct stat st_before {};
        stat(r.pack, &st_before);
        hooks.replace_answer = 0;
        import_result kept = run_import(images / image, &hooks);
        EXPECT_EQ(kept.code, 1);
        EXPECT_STREQ(kept.pack, r.pack);
        EXPECT_EQ(hooks.replace_asked, 1);
        EXPECT_TRUE(tt::read_file(r.pack) == before);
        packs.expect_clean();

        // Made again: a new file in its place.
        hooks.replace_answer = 1;
        import_result again = run_import(images / image, &hooks);
        EXPECT_EQ(again.code, 0) << again.error;
        EXPECT_EQ(hooks.replace_asked, 2);
        struct stat st_after {};
        stat(r.pack, &st_after);
        EXPECT_NE(st_after.st_ino, st_before.st_ino);
        EXPECT_EQ(tarn_pack_info_read(r.pack, &info), 1);
        packs.expect_clean();
    }
    unsetenv("TARN_MODS");
}

// The game-shaped disc with the front end's art, imported by the engine: every art entry of the
// table loads from the pack (every texture id set, the sizes the pictures have), the ASCII font
// is ready with the glyph places the executable held, and words drawn with it show the 5 x 7
// letters of the picture, pixel for pixel, where the font's advances put them.
TEST(DiscImport, GameDiscWithTheFrontEndArt) {
    engine_scripts scripts(true);
    setenv("TARN_MODS", (scripts.dir / "no_mods").c_str(), 1);
    tw::tree_spec spec = tw::tree_default();
    spec.fe_art = true;
    tt::temp_dir images;
    ASSERT_TRUE(tt::write_file(images / "game.iso", tw::iso_cooked(tw::synth_tree(spec))));
    packs_env packs;
    import_result r = run_import(images / "game.iso");
    ASSERT_EQ(r.code, 0) << r.error;

    tarn_assets *assets = tarn_assets_open_pack_file(r.pack);
    ASSERT_NE(assets, nullptr);
    tarn_region_set(TARN_REGION_PAL);
    tt::temp_dir content;
    ASSERT_EQ(tarn_content_ensure(assets, scripts.dir.path.c_str(), content.path.c_str()), 1);
    const tw::ascii_font_tables places = tw::ascii_font_places();
    const tarn_content_frontend &fe = tarn_content_get()->frontend;
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(fe.font_cells[f], places.cell[f]);
        EXPECT_EQ(fe.font_faces[f].row, places.face_row[f]);
        for (int g = 0; g < 160; g++) {
            const auto &e = fe.font_glyphs[f * 160 + g];
            EXPECT_EQ(std::vector<int>({e.u, e.v, e.w}),
                      std::vector<int>(places.glyph[f][g], places.glyph[f][g] + 3)) << f << " " << g;
        }
    }

    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_gfx_set_dither(g, 0);
    tarn_gfx_set_ps1_colour(g, 0);
    tarn_fe_art art;
    tarn_fe_art_load(&art, assets, g);
    std::vector<std::pair<std::string, tarn_texture_id>> ids = {
        {"title 0", art.title[0]}, {"title 1", art.title[1]}, {"title_legal", art.title_legal},
        {"ascii_font", art.ascii.tex}, {"art font", art.art_font.tex}, {"menu_panel", art.menu_panel},
        {"menu_sheet", art.menu_sheet}, {"option_labels", art.option_labels}, {"option_plate", art.option_plate},
        {"sel_sheet", art.sel_sheet}, {"sel_titlebar", art.sel_titlebar}, {"sel_noise", art.sel_noise},
        {"sel_right", art.sel_right}, {"sel_curtain", art.sel_curtain}, {"vs_panel", art.vs_panel},
        {"vs_sheet", art.vs_sheet}, {"vs_noise", art.vs_noise}, {"menu_noise", art.menu_noise},
        {"credit_font", art.credit_font}};
    for (int i = 0; i < 5; i++) ids.push_back({"option page " + std::to_string(i), art.list_art[i][i]});
    ids.push_back({"option page 0 with 1", art.list_art[0][1]});
    for (int i = 0; i < TARN_FE_PORTRAITS; i++) {
        ids.push_back({"portrait " + std::to_string(i), art.portraits[i]});
        ids.push_back({"emblem " + std::to_string(i), art.sel_emblems[i]});
        EXPECT_EQ(art.portrait_w[i], 64);
        EXPECT_EQ(art.portrait_h[i], 96);
    }
    for (int i = 0; i < TARN_FE_VS_CELLS; i++) ids.push_back({"vs cell " + std::to_string(i), art.vs_cells[i]});
    for (int i = 0; i < TARN_FE_VS_STAGES; i++) ids.push_back({"vs stage " + std::to_string(i), art.vs_stages[i]});
    for (int i = 0; i < TARN_FE_LOGOS; i++) {
        ids.push_back({"logo " + std::to_string(i), art.logos[i]});
        EXPECT_EQ(art.logo_w[i], 128);
    }
    for (int i = 0; i < TARN_FE_CREDIT_PICTURES; i++) ids.push_back({"credit pic " + std::to_string(i), art.credit_pictures[i]});
    for (int i = 0; i < TARN_FE_CREDIT_EMBLEMS; i++) {
        ids.push_back({"credit emblem " + std::to_string(i), art.credit_emblems[i]});
        EXPECT_EQ(art.credit_emblem_w[i], 48);
        EXPECT_EQ(art.credit_emblem_h[i], 32);
    }
    for (const auto &[name, id] : ids) EXPECT_NE(id, 0u) << name;
    EXPECT_EQ(art.title_width, 256);
    EXPECT_EQ(art.option_labels_row, 2);  // English gains a third row
    EXPECT_EQ(art.sel_colour_offset, 14);
    EXPECT_STREQ(art.push_start, "PRESS START BUTTON");
    EXPECT_STREQ(art.demo, "DEMO PLAY");

    // The glyph widths give the advances: each glyph and one pixel.
    ASSERT_EQ(tarn_ascifont_ready(&art.ascii), 1);
    auto advance = [&](const char *text, int f) {
        int w = 0;
        for (const char *c = text; *c; c++) w += places.glyph[f][*c - 32][2] + 1;
        return w;
    };
    EXPECT_EQ(tarn_ascifont_width("Abc", 1), advance("Abc", 1));
    EXPECT_EQ(tarn_ascifont_width("Abc", 1), 18);

    // Every letter, digit and sign drawn in font 1 at ink 0: each lies where the advances put it,
    // inked exactly as its 5 x 7 pattern, with nothing between the letters.
    const std::vector<std::string> lines = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                            "0123456789 !\"#$%&'()*+,-./", ":;<=>?@[\\]_", "Tarn a Wimble: 3 PLAYERS!"};
    tarn_gfx_begin(g, 0x000000);
    for (size_t l = 0; l < lines.size(); l++)
        tarn_ascifont_draw(&art.ascii, g, 0, 0, 8, 8 + 12 * int(l), lines[l].c_str(), 1, 0);
    tarn_gfx_end(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    const int stride = tarn_gfx_pixel_width(g);
    for (size_t l = 0; l < lines.size(); l++) {
        int pen = 8;
        const int top = 8 + 12 * int(l);
        for (char c : lines[l]) {
            if (c == ' ') {
                pen += 9;
                continue;
            }
            const uint8_t *cols = tarn_hud_glyph5x7(c);
            for (int x = 0; x < 6; x++)
                for (int y = 0; y < 8; y++) {
                    const bool lit = x < 5 && y < 7 && (cols[x] >> y & 1);
                    const uint32_t v = px[(top + y) * stride + pen + x] & 0xFFFFFF;
                    EXPECT_EQ(v != 0, lit) << "'" << c << "' at " << x << "," << y;
                    if (lit) {
                        EXPECT_GE(v & 0xFF, 0xF0u) << c;
                    }
                }
            pen += 6;
        }
    }
    const uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, sizeof(uint32_t) * size_t(stride) * size_t(tarn_gfx_pixel_height(g)));
    EXPECT_EQ(h, 8561969609801894505ull);  // looked at once

    tarn_fe_art_free(&art, g);
    tarn_gfx_destroy(g);
    tarn_assets_close(assets);
    unsetenv("TARN_MODS");
}

// A disc tree given as a directory is packed in place and never removed; without a boot file it is
// no disc of the game and nothing is written.
TEST(DiscImport, DirectoryTrees) {
    packs_env packs;
    tt::temp_dir tree;
    ASSERT_TRUE(tw::synth_write_tree(small_disc("NONE_000.00", {"DFS1/A.BIN"}), tree.path));
    std::set<std::string> tree_before = names_in(tree.path);
    import_result r = run_import(tree.path);
    EXPECT_EQ(r.code, 2);
    EXPECT_STREQ(r.error, "Not a Tarn a Wimble disc");
    EXPECT_EQ(names_in(tree.path), tree_before);
    EXPECT_TRUE(names_in(packs.dir).empty());
    EXPECT_EQ(tarn_disc_tree_region(tree.path.c_str()), 3);

    tarn_disc_tree *out = reinterpret_cast<tarn_disc_tree *>(1);
    EXPECT_STREQ(tarn_disc_resolve(tree.path.c_str(), "unused", &out), tree.path.c_str());
    EXPECT_EQ(out, nullptr);
    for (int region : {2, 1, 0}) {
        ASSERT_TRUE(tt::write_file(tree / tarn_region_exe_name(region), "x"));
        EXPECT_EQ(tarn_disc_tree_region(tree.path.c_str()), region);
    }
}

// Every refusal gives its sentence and leaves the packs directory as it was.
TEST(DiscImport, Refusals) {
    tt::temp_dir images;
    // Names the NTSC-U boot file, which the disc lacks: not the game's disc.
    ASSERT_TRUE(tt::write_file(images / "wrong.iso", tw::iso_cooked(small_disc("QRPU_582.16", {"QRPE_410.27"}))));
    ASSERT_TRUE(tt::write_file(images / "foreign.iso", tw::iso_cooked(small_disc("OTHER_01.00", {"OTHER_01.00"}))));
    ASSERT_TRUE(tt::write_file(images / "junk.bin", std::string(5000, 'j')));
    for (const char *name : {"wrong.iso", "foreign.iso", "junk.bin", "missing.cue"}) {
        SCOPED_TRACE(name);
        packs_env packs;
        import_result r = run_import(images / name);
        EXPECT_EQ(r.code, 2);
        EXPECT_STREQ(r.error, "Cannot read the disc image");
        EXPECT_TRUE(names_in(packs.dir).empty());
    }
    {
        // A tree an earlier run left blocks the import, is named in the message and stays as it was.
        packs_env packs;
        std::string left = packs.dir + "/.import.tree";
        ASSERT_TRUE(tt::write_file(left + "/KEEP.TXT", "mine"));
        ASSERT_TRUE(tt::write_file(images / "game.iso", tw::iso_cooked(small_disc("QRPE_410.27", {"QRPE_410.27"}))));
        import_result r = run_import(images / "game.iso");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(std::string(r.error), "An earlier import left the folder " + left + ": remove it and try again");
        EXPECT_EQ(tt::read_text(left + "/KEEP.TXT"), "mine");
        EXPECT_EQ(names_in(packs.dir), (std::set<std::string>{".import.tree", ".import.tree/KEEP.TXT"}));
    }
    {
        // The packs directory cannot be made under a file.
        tt::temp_dir root;
        ASSERT_TRUE(tt::write_file(root / "file", "x"));
        setenv("TARN_PACKS_DIR", (root / "file/packs").c_str(), 1);
        import_result r = run_import(images / "wrong.iso");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(std::string(r.error), "cannot make " + root / "file/packs/");
        unsetenv("TARN_PACKS_DIR");
    }
    {
        // A packing failure (the content does not extract from this tiny disc) leaves no ".part"
        // and no tree, and an existing pack stays as it was.
        packs_env packs;
        ASSERT_TRUE(tt::write_file(images / "tiny.iso", tw::iso_cooked(small_disc("QRPE_410.27", {"QRPE_410.27"}))));
        ASSERT_TRUE(tarn_make_dirs(packs.dir.c_str()));
        import_result r = run_import(images / "tiny.iso");
        EXPECT_EQ(r.code, 2);
        EXPECT_STREQ(r.error, "The game's tables cannot be read from the disc's boot file and overlays (the log says "
                              "where it stopped): the dump may be damaged");
        packs.expect_clean();
        EXPECT_FALSE(tt::file_exists(packs.dir + "/.import.tree"));
        EXPECT_TRUE(names_in(packs.dir).empty());
    }
}

// The removal deletes what the extraction wrote, eight directories deep, and nothing else: a file
// the user put into the tree keeps its directories, and a neighbour whose name begins with the
// tree's stays whole.
TEST(DiscImport, TreeRemoval) {
    tt::temp_dir root;
    std::string deep = "A/B/C/D/E/F/G/H.BIN";
    ASSERT_TRUE(
        tt::write_file(root / "deep.iso", tw::iso_cooked(small_disc("QRPE_410.27", {"QRPE_410.27", deep, "A/X.BIN", "Z/Y.BIN"}))));
    std::string base = root / "x";
    ASSERT_TRUE(tt::write_file(base + ".treeside/A/KEEP", "k"));
    tarn_disc_tree *tree = nullptr;
    const char *dir = tarn_disc_resolve((root / "deep.iso").c_str(), base.c_str(), &tree);
    ASSERT_NE(dir, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(std::string(dir), base + ".tree");
    EXPECT_EQ(tree->count, 5);
    EXPECT_TRUE(tt::file_exists(base + ".tree/" + deep));
    // A second resolve refuses the existing tree before writing anything.
    tarn_disc_tree *second = nullptr;
    EXPECT_EQ(tarn_disc_resolve((root / "deep.iso").c_str(), base.c_str(), &second), nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(tt::log_has("exists: remove it or extract the image yourself"));

    ASSERT_TRUE(tt::write_file(base + ".tree/Z/MINE.TXT", "user"));
    tarn_disc_tree_remove(tree);
    EXPECT_EQ(names_in(base + ".tree"), (std::set<std::string>{"Z", "Z/MINE.TXT"}));
    EXPECT_EQ(tt::read_text(base + ".treeside/A/KEEP"), "k");
    fs::remove_all(base + ".tree");

    // Whole removal of the deep tree.
    tree = nullptr;
    ASSERT_NE(tarn_disc_resolve((root / "deep.iso").c_str(), base.c_str(), &tree), nullptr);
    tarn_disc_tree_remove(tree);
    EXPECT_FALSE(tt::file_exists(base + ".tree"));
    tarn_disc_tree_remove(nullptr);
}

// The cooked image is extracted with its warning; the identification wants the named boot file.
TEST(DiscImport, IdentifyAndExtract) {
    tt::temp_dir root;
    struct {
        const char *boot;
        std::vector<std::string> files;
        int edition;
    } cases[] = {
        {"QRPE_410.27", {"QRPE_410.27"}, 0},
        {"QRPU_582.16", {"QRPU_582.16"}, 1},
        {"QRPJ_736.48", {"QRPJ_736.48"}, 2},
        {"QRPJ_736.48", {"QRPE_410.27"}, -1},
        {"QRPE_410.27", {}, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.boot);
        ASSERT_TRUE(tt::write_file(root / "d.bin", tw::iso_raw(small_disc(c.boot, c.files))));
        tarn_discimg *image = tarn_discimg_open((root / "d.bin").c_str(), nullptr, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(tarn_disc_identify(image), c.edition);
        tarn_discimg_close(image);
    }
    ASSERT_TRUE(tt::write_file(root / "c.iso", tw::iso_cooked(small_disc("QRPE_410.27", {"QRPE_410.27"}))));
    EXPECT_EQ(tarn_disc_extract((root / "c.iso").c_str(), (root / "out").c_str(), nullptr), 1);
    EXPECT_TRUE(tt::log_has("is a cooked (2048-byte) image"));
    EXPECT_TRUE(tt::file_exists(root / "out/QRPE_410.27"));
    EXPECT_EQ(tarn_disc_extract((root / "none.iso").c_str(), (root / "out2").c_str(), nullptr), 0);
}

TEST(PacksDir, PathsSummariesAndScan) {
    tt::temp_dir root;
    for (std::string dir : {root.path, root.path + "/"}) {
        setenv("TARN_PACKS_DIR", dir.c_str(), 1);
        EXPECT_EQ(std::string(tarn_packs_dir()), root.path + "/");
        char path[1200];
        int n = tarn_pack_path_for(0, path, sizeof path);
        EXPECT_EQ(std::string(path), root.path + "/QRPE_410.27.tarnpak");
        EXPECT_EQ(n, (int)std::string(path).size());
    }
    unsetenv("TARN_PACKS_DIR");
    EXPECT_EQ(std::string(tarn_packs_dir()), std::string(tarn_data_dir()) + "packs/");
    setenv("TARN_PACKS_DIR", root.path.c_str(), 1);

    // Entries as "name" or "name=text".
    auto write_pack = [](const std::string &path, const std::vector<std::string> &entries) {
        tarn_pack_writer *w = tarn_pack_writer_create(path.c_str());
        ASSERT_NE(w, nullptr);
        for (const std::string &e : entries) {
            size_t eq = e.find('=');
            std::string name = e.substr(0, eq), text = eq == std::string::npos ? "x" : e.substr(eq + 1);
            ASSERT_EQ(tarn_pack_writer_add(w, name.c_str(), 3, text.data(), text.size(), 0), 1);
        }
        ASSERT_EQ(tarn_pack_writer_finish(w), 1);
    };
    write_pack(root / "a_pal.tarnpak", {"file/QRPE_410.27", "content/version.bdat=[content]\nversion = 97\n"});
    write_pack(root / "0_none.tarnpak", {"other"});
    write_pack(root / "b_jp.tarnpak", {"file/QRPJ_736.48"});
    write_pack(root / "c_us.tarnpak", {"file/QRPU_582.16", "file/QRPJ_736.48"});
    write_pack(root / "d_pal.tarnpak", {"file/QRPE_410.27"});
    ASSERT_TRUE(tt::write_file(root / "broken.tarnpak", "not a pack"));
    ASSERT_TRUE(tt::write_file(root / "e_pal.pak", "x"));

    tarn_pack_info list[8];
    int n = tarn_packs_scan(list, 8);
    ASSERT_EQ(n, 5);
    const char *want[] = {"a_pal", "d_pal", "c_us", "b_jp", "0_none"};
    int editions[] = {0, 0, 1, 2, 3};
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(std::string(list[i].path), root / want[i] + ".tarnpak") << i;
        EXPECT_EQ(list[i].edition, editions[i]) << i;
    }
    EXPECT_EQ(list[0].content_version, 97);
    EXPECT_EQ(list[0].current, 1);
    EXPECT_GT(list[0].size, 0);
    EXPECT_EQ(list[1].content_version, -1);
    EXPECT_EQ(list[1].current, 0);
    // The maximum counts packs that opened; the broken file is skipped.
    EXPECT_EQ(tarn_packs_scan(list, 2), 2);

    tarn_pack_info info;
    EXPECT_EQ(tarn_pack_info_read((root / "broken.tarnpak").c_str(), &info), 0);
    EXPECT_EQ(info.edition, 3);
    EXPECT_EQ(info.content_version, -1);
    EXPECT_EQ(std::string(info.path), root / "broken.tarnpak");
    unsetenv("TARN_PACKS_DIR");
}

// One damaged file of a raw image refuses the import, and the error names the file and its damage
// in words a player can act on.
TEST(DiscImport, OneDamagedFileIsNamed) {
    engine_scripts scripts;
    setenv("TARN_MODS", (scripts.dir / "no_mods").c_str(), 1);
    const std::string stage = std::string(tw::tree_default().stage_paths[3]);
    std::string stage_path = stage;
    std::replace(stage_path.begin(), stage_path.end(), '\\', '/');
    struct {
        const char *name;
        std::string path;  // the file changed
        bool remove;       // else cut one byte short
        std::string error;
    } cases[] = {
        {"a missing song file", "XA/VIVIDAV2.XA", true,
         "The disc's song file XA/VIVIDAV2.XA is missing (song 9 needs it): copy it from the disc again"},
        {"a stage archive one byte short", stage_path, false,
         "The disc's file " + stage_path + " is damaged or cut short: copy it from the disc again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tw::iso_file> files;
        for (tw::iso_file &f : tw::synth_tree()) {
            if (f.path == c.path && c.remove) continue;
            if (f.path == c.path) f.data.pop_back();
            files.push_back(std::move(f));
        }
        tt::temp_dir images;
        ASSERT_TRUE(tt::write_file(images / "game.bin", tw::iso_raw(files)));
        ASSERT_TRUE(tt::write_file(images / "game.cue", tw::cue_sheet("game.bin")));
        packs_env packs;
        import_result r = run_import(images / "game.cue");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(std::string(r.error), c.error);
        packs.expect_clean();
    }
    unsetenv("TARN_MODS");
}

}  // namespace
