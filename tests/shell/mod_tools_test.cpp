// The mod makers' tool modes of the whole program: --check-mod, --check-model, --pack-mod and
// --install-mod, run as a child process with its own HOME; and an installed mod found by the next
// start, with the save slots of its play key in a folder of their own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "writers/glb.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/zip_writer.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The name "Good" differs on purpose from the folder names the tests use, so the output shows
// which one a mode reports: summaries and the start-up line print "Good", while archives are named
// after the folder. Name, author, license and the credits row together give the 0 warnings of
// good_summary.
const std::string good_bdat =
    "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = CC0\n[credits: what who license]\nstage \"Ann\" CC0\n";

// Writes a mod of three files under dir/name and returns its path without a trailing slash, so
// callers can append "/" or ".zip". Failed writes are reported but do not stop the test.
std::string make_mod(const tt::temp_dir &dir, const std::string &name, const std::string &bdat = good_bdat) {
    std::string mod = dir / name;
    EXPECT_TRUE(tt::write_file(mod + "/mod.bdat", bdat));
    EXPECT_TRUE(tt::write_file(mod + "/data/text.bdat", "[text]\nhello = \"hi\"\n"));
    EXPECT_TRUE(tt::write_file(mod + "/custom_stages.lua", "-- no stages yet\nreturn {}\n"));
    return mod;
}

// The total of 3 counts mod.bdat, data/text.bdat and custom_stages.lua. Only text.bdat appears in
// a later column, as the 1 data file; the Lua file returns an empty table, hence 0 stages.
const std::string good_summary =
    "Good: 3 files: 0 stages, 0 dancers, 1 data files, 0 scripts, 0 textures, 0 unused; 0 errors, 0 warnings\n";

TEST(ModTools, CheckModFolderAndZip) {
    tt::temp_dir dir, home;
    std::string mod = make_mod(dir, "good");
    tt::run_result r = tt::run_program({"--check-mod", mod + "/"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, good_summary);
    EXPECT_FALSE(tt::file_exists(home / "state/tarn_a_wimble/last_run.log"));  // tool modes open no log

    // The archive wraps the mod in a good/ folder, and the report names notes.txt without that
    // prefix. It holds mod.bdat and one file nothing refers to, hence 2 files, 0 data files and 1
    // unused.
    ASSERT_TRUE(tt::write_file(dir / "good.zip",
                               tw::zip_archive({tw::zip_stored("good/mod.bdat", tw::bytes(good_bdat.begin(), good_bdat.end())),
                                                tw::zip_stored("good/notes.txt", tw::bytes{'x'})})));
    r = tt::run_program({"--check-mod", dir / "good.zip"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "notes.txt: at no path the engine reads and named by none of the mod's files (carried, not used)\n"
              "Good: 2 files: 0 stages, 0 dancers, 0 data files, 0 scripts, 0 textures, 1 unused; 0 errors, 0 warnings\n");

    struct row {
        std::string path, out;
    } failing[] = {
        {dir / "nothing", "error: no mod.bdat: not a mod\n"},
        {dir / "bad.zip", "error: " + dir / "bad.zip" + ": "},
    };
    // The file makes the folder exist, so the refusal comes from the absent mod.bdat and not from
    // an absent path.
    ASSERT_TRUE(tt::write_file(dir / "nothing/readme.txt", "x"));
    ASSERT_TRUE(tt::write_file(dir / "bad.zip", "not an archive"));
    for (const row &c : failing) {
        SCOPED_TRACE(c.path);
        r = tt::run_program({"--check-mod", c.path}, home.path);
        EXPECT_EQ(r.status, 1);
        // Only the expected start is compared, because the reason that follows the path of bad.zip
        // is left open.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    }

    // An error anywhere makes the status 1; warnings alone do not.
    make_mod(dir, "warned", "[mod]\nname = W\n");
    r = tt::run_program({"--check-mod", dir / "warned"}, home.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "warning: mod.bdat: no author\n")) << r.out;
    // Replaces the harmless custom_stages.lua of the same mod with one that raises on its first
    // line, so the status moves from 0 to 1 through this file alone.
    ASSERT_TRUE(tt::write_file(dir / "warned/custom_stages.lua", "error('no')\n"));
    r = tt::run_program({"--check-mod", dir / "warned"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "error: custom_stages.lua: custom_stages.lua:1: no\n")) << r.out;
}

TEST(ModTools, CheckModel) {
    tt::temp_dir dir, home;
    ASSERT_TRUE(tt::write_file(dir / "d.glb", tw::glb_dancer()));
    tt::run_result r = tt::run_program({"--check-model", dir / "d.glb"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // Cuts out the first line with its newline. Without any newline, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), dir / "d.glb" + ": 3 joints, 4 triangles, 1 skins, 2 animations\n");
    EXPECT_TRUE(has(r.out, "  slot 60 WAIT       its own: WAIT\n")) << r.out;
    // The model has 2 animations but only WAIT fills a slot, so 1 of 84 is reported; this is a
    // warning and the status above stays 0.
    EXPECT_TRUE(has(r.out, "warning: " + dir / "d.glb" + ": 1 of 84 clip slots have an animation of their own")) << r.out;
    // Four bytes are the magic alone, shorter than the 12-byte header of a binary glTF.
    ASSERT_TRUE(tt::write_file(dir / "bad.glb", "glTF"));
    r = tt::run_program({"--check-model", dir / "bad.glb"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error: " + dir / "bad.glb" + ": not a glTF 2.0 binary\n");
}

TEST(ModTools, PackMod) {
    tt::temp_dir dir, home;
    std::string mod = make_mod(dir, "stageset");
    tt::run_result r = tt::run_program({"--pack-mod", mod + "/"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // The argument ended in "/", yet the archive lands beside the folder as stageset.zip, not
    // inside it.
    EXPECT_EQ(r.out, good_summary + "packed 3 files into " + mod + ".zip\n");
    if (tt::have_tool("unzip")) {
        EXPECT_EQ(tt::run_command("unzip", {"-t", mod + ".zip"}).status, 0);
    }

    // The build script beside the program builds the effects for Vulkan; one it cannot build
    // goes into the archive as OpenGL's alone.
    ASSERT_TRUE(tt::write_file(mod + "/shaders/glow.lua",
                               "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv) * fx_k; }',\n"
                               "  params = { { id = 'k', values = { 1, 2 } } } }\n"));
    // An empty table defines no effect, so this file gives its warning whether or not glslc is
    // installed.
    ASSERT_TRUE(tt::write_file(mod + "/shaders/nothing.lua", "return {}\n"));
    r = tt::run_program({"--pack-mod", mod, dir / "named.zip"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "warning: shaders/nothing.lua is not built for Vulkan (OpenGL alone): the tool failed "
                           "(it needs python3 and glslc)\n"))
        << r.out;
    if (tt::have_tool("glslc")) {
        // Six files are the three of make_mod, the two shader sources and the glow.spv just built.
        EXPECT_TRUE(has(r.out, "built 1 shader effect for Vulkan\npacked 6 files into " + dir / "named.zip" + "\n"))
            << r.out;
        // The built file is also left in the mod's own folder. The size is asserted first so that
        // taking the first four bytes stays in range.
        std::vector<uint8_t> spv = tt::read_file(mod + "/shaders/glow.spv");
        ASSERT_GE(spv.size(), 16u);
        EXPECT_EQ(std::string(spv.begin(), spv.begin() + 4), "TWFX");
    }
    EXPECT_FALSE(tt::file_exists(mod + "/shaders/nothing.spv"));

    // A regular file stands where the output path needs a folder, so opening plain/x.zip fails
    // whatever the user's permissions.
    ASSERT_TRUE(tt::write_file(dir / "plain", "a file"));
    r = tt::run_program({"--pack-mod", mod, dir / "plain/x.zip"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "error: " + dir / "plain/x.zip" + ": cannot be written\n")) << r.out;

    // A number in place of the table is an error of the check, which stops the packing before
    // refused.zip is created.
    ASSERT_TRUE(tt::write_file(mod + "/custom_stages.lua", "return 1\n"));
    r = tt::run_program({"--pack-mod", mod, dir / "refused.zip"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "error: custom_stages.lua: it returns no table of definitions\n")) << r.out;
    EXPECT_TRUE(has(r.out, "not packed: the mod has errors\n")) << r.out;
    EXPECT_FALSE(tt::file_exists(dir / "refused.zip"));
}

// Lists the names in a folder, leaving out those that start with a dot, "." and ".." among them. A
// folder that cannot be opened gives an empty list, and the order is whatever readdir yields.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// A mod installed with --install-mod is found by the next start; because it brings a custom stages
// file, its play key is not 0 and the save slots go to that key's own folder.
TEST(ModTools, InstalledModIsFoundAndKeepsItsOwnSlots) {
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    std::string config = home / "config/tarn_a_wimble";

    // The baseline before any mod is installed: the slots' "last" file lies directly in the config
    // folder. All runs share one home, so what is installed below is there for the last run.
    tt::run_result plain = tt::run_program({"--disc", root / "disc", "--headless", "--frames", "1"}, home.path);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(has(plain.err, "slots: the modded content's own")) << plain.err;
    EXPECT_EQ(tt::read_text(config + "/last"), "0\n");

    std::string mod = make_mod(root, "stageset");
    tt::run_result r = tt::run_program({"--install-mod", mod + "/"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "installed stageset.zip into " + config + "/mods\n");
    r = tt::run_program({"--install-mod", root / "missing.zip"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 7), "error: ");

    // The arguments are those of the baseline run, so the different slot folder comes from the
    // installed mod.
    r = tt::run_program({"--disc", root / "disc", "--headless", "--frames", "1"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "mods: Good by Ann, CC0 (")) << r.err;
    size_t at = r.err.find("slots: the modded content's own (content/");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The searched text is 41 characters long, so the key starts at at + 41. Its 16 characters end
    // at at + 57, where the closing bracket and newline confirm the key's length.
    std::string key = r.err.substr(at + 41, 16);
    EXPECT_EQ(r.err.substr(at + 57, 2), ")\n");
    // Equality with a one-element list also shows that no other run left a key folder here.
    EXPECT_EQ(entries(config + "/content"), (std::vector<std::string>{key}));
    EXPECT_EQ(tt::read_text(config + "/content/" + key + "/last"), "0\n");
}

}  // namespace
