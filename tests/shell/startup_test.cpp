// The whole program's start-up, headless loop and shutdown, run as a child process with its own
// HOME and XDG directories over synthetic game data: a disc tree or image from the test kit and a
// content tree beside it.
#include "import/disc_import.h"
#include "settings/settings.h"
#include "format/image.h"
#include "pack/png.h"
#include "util/core.h"
#include "util/dirs.h"
#include "support/test_support.h"
#include "writers/iso9660.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string log_of(const tt::temp_dir &home) { return tt::read_text(home / "state/tarn_a_wimble/last_run.log"); }

// The disc's files without its XA songs: a tree the import packs without songs (a tree with only
// some of the song files is one it refuses, and --check-data says so).
std::vector<tw::iso_file> songless(std::vector<tw::iso_file> files) {
    std::erase_if(files, [](const tw::iso_file &f) { return f.path.rfind("XA/", 0) == 0; });
    return files;
}

// A disc tree at <root>/disc and its content tree where the content loader looks for it.
std::string make_game(const tt::temp_dir &root, bool songs = true) {
    EXPECT_TRUE(tw::synth_write_tree(songs ? tw::synth_game().files : songless(tw::synth_game().files), root / "disc"));
    EXPECT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    return root / "disc";
}

const std::vector<std::string> no_picker = {"TARN_NO_PICKER="};

}  // namespace

TEST(Startup, NoGameDataEndsWithTheNoDiscMessage) {
    tt::temp_dir home;
    // TARN_NO_PICKER set to the empty text still keeps the disc window shut.
    tt::run_result r = tt::run_program({}, home.path, no_picker);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "no disc: give your Tarn a Wimble dump (PAL or NTSC-U; a .cue / .bin, a cooked .iso, or an "
                           "extracted tree):\n  tarn_a_wimble \"Tarn a Wimble.cue\"   (or --disc PATH, or $TARN_DISC); "
                           "later runs reuse it\n"))
        << r.err;
    EXPECT_EQ(log_of(home).substr(0, 18), "Marshlight v0.2.3\n");
}

TEST(Startup, RememberedDiscThatIsGoneIsForgotten) {
    tt::temp_dir home;
    ASSERT_TRUE(tt::write_file(home / "data/tarn_a_wimble/last_disc", home / "nowhere\n"));
    tt::run_result r = tt::run_program({}, home.path, no_picker);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "the remembered disc " + home / "nowhere" + " is gone\n")) << r.err;
    EXPECT_TRUE(has(r.err, "no disc: give your")) << r.err;
}

TEST(Startup, DiscToolsNeedTheDisc) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--pack", "g.tarnpak", "--fmv", "OPENING"},
             {"--pack", "g.tarnpak", "--xa-export", "out"},
             {"--pack", "g.tarnpak", "--music-wav", "s.wav"}}) {
        SCOPED_TRACE(args[2]);
        tt::temp_dir home;
        tt::run_result r = tt::run_program(args, home.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "that option reads the disc: give --disc\n")) << r.err;
    }
}

TEST(Startup, SelfTestChecksTheDebugKeys) {
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--selftest"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "self-test: F9 -> pause\nself-test: paused = yes\nself-test: R -> reset\n"
              "self-test: R held -> nothing (the cooldown holds)\n");
}

// Values that the start-up checks once the game data is open end the run with their message.
TEST(Startup, BadChoicesEndTheRun) {
    tt::temp_dir root;
    std::string disc = make_game(root);
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--preset", "shiny"}, "unknown preset 'shiny'\n"},
        {{"--difficulty", "3"}, "difficulty is 0, 1 or 2\n"},
        {{"--lighting", "dim"}, "unknown lighting mode 'dim'\n"},
        {{"--projection", "fisheye"}, "unknown projection 'fisheye'\n"},
        {{"--depth", "deep"}, "unknown depth mode 'deep'\n"},
        {{"--camera", "drone"}, "unknown camera 'drone'\n"},
        {{"--ending", "3"}, "ending: dancer 3 has no ending movie\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        tt::temp_dir home;
        std::vector<std::string> args = {"--disc", disc, "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tt::run_result r = tt::run_program(args, home.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}

// Every accepted value takes its path through the start-up, the loop and the shutdown.
TEST(Startup, GoodChoicesRun) {
    tt::temp_dir root;
    std::string disc = make_game(root);
    const std::vector<std::string> cases[] = {
        {"--camera", "lookat"},   {"--projection", "perspective"}, {"--projection", "enhanced"},
        {"--preset", "enhanced"}, {"--depth", "refined"},          {"--lighting", "soft", "--difficulty", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[1]);
        tt::temp_dir home;
        std::vector<std::string> args = {"--disc", disc, "--headless", "--frames", "2"};
        args.insert(args.end(), c.begin(), c.end());
        tt::run_result r = tt::run_program(args, home.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "slots: ")) << r.out;
    }
}

// A path the user named that cannot be read is an error with its reason, never "as expected".
TEST(Startup, UnreadableGameDataIsAnError) {
    tt::temp_dir root;
    std::string disc = make_game(root);
    ASSERT_TRUE(tt::write_file(root / "plain", std::string("not a disc")));
    std::filesystem::create_directories(root / "empty");
    ASSERT_TRUE(tt::write_file(root / "bad.tarnpak", std::string("not a pack at all")));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--disc", root / "missing"}, "cannot open " + root / "missing" + ": no such directory\n"},
        {{"--disc", root / "plain"}, "cannot open " + root / "plain" + ": not a directory\n"},
        {{"--disc", root / "empty"}, "cannot open " + root / "empty" + ": the directory is empty\n"},
        {{"--disc", disc, "--pack", root / "bad.tarnpak"}, "cannot open " + root / "bad.tarnpak" + ": not a pack\n"},
        {{"--disc", disc, "--pack", root / "gone.tarnpak"}, "cannot open " + root / "gone.tarnpak" + ": no such file\n"},
        {{"--pack", root / "bad.tarnpak"}, "cannot open " + root / "bad.tarnpak" + ": not a pack\n"},
        {{"--disc", ""}, "cannot open the game data: the disc's path is empty\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        tt::temp_dir home;
        std::vector<std::string> args = c.args;
        args.push_back("--check-data");
        tt::run_result r = tt::run_program(args, home.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(has(r.out, "as expected")) << r.out;
    }
}

TEST(Startup, HeadlessRunWritesItsShotAndSavesTheSlots) {
    tt::temp_dir root, home;
    std::string disc = make_game(root);
    tt::run_result r = tt::run_program({"--disc", disc, "--headless", "--frames", "3", "--shot", root / "f.png"},
                                       home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "disc: PAL (QRPE_410.27)\n")) << r.err;
    std::string slots = "slots: " + std::string(home / "config/tarn_a_wimble/");
    ASSERT_GE(r.out.size(), slots.size());
    EXPECT_TRUE(has(r.out, "wrote " + root / "f.png" + "\n")) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind("slots: ")), slots + "\n") << r.out;
    EXPECT_TRUE(tt::file_exists(home / "config/tarn_a_wimble/settings.txt"));
    std::vector<uint8_t> png = tt::read_file(root / "f.png");
    tarn_image image{};
    ASSERT_EQ(tarn_png_decode(png.data(), png.size(), &image), 1);
    // The frame size is the settings' (their defaults here).
    tarn_settings *s = tarn_settings_create();
    int w = 0, h = 0;
    tarn_settings_resolution(s, &w, &h);
    tarn_settings_destroy(s);
    EXPECT_EQ(image.width, (uint32_t)w);
    EXPECT_EQ(image.height, (uint32_t)h);
    tarn_free(image.pixels);
    // A headless run never writes "last_disc".
    EXPECT_FALSE(tt::file_exists(home / "data/tarn_a_wimble/last_disc"));
}

// --tr-dump writes the translation template at the end; a file that cannot be written is logged
// and the run still ends well.
TEST(Startup, TranslationTemplateIsWrittenAtTheEnd) {
    tt::temp_dir root, home;
    std::string disc = make_game(root);
    tt::run_result r = tt::run_program({"--disc", disc, "--headless", "--frames", "2", "--tr-dump", root / "t.txt"},
                                       home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tt::read_text(root / "t.txt").rfind("# Strings the port asked for with no translation", 0), 0u);
    ASSERT_TRUE(tt::write_file(root / "file", std::string("x")));
    r = tt::run_program({"--disc", disc, "--headless", "--frames", "2", "--tr-dump", root / "file/t.txt"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "cannot write " + root / "file/t.txt" + "\n")) << r.err;
}

// The shader effects are read at start-up, a mod's among them: a broken effect file is named.
TEST(Startup, ShaderEffectsAreReadAtStartUp) {
    tt::temp_dir root, home;
    std::string disc = make_game(root);
    std::string mod = home / "config/tarn_a_wimble/mods/looks";
    ASSERT_TRUE(tt::write_file(mod + "/mod.bdat", std::string("[mod]\nname = \"Looks\"\nauthor = \"Ann\"\nlicense = CC0\n")));
    ASSERT_TRUE(tt::write_file(mod + "/shaders/broken.lua", std::string("return 5\n")));
    tt::run_result r = tt::run_program({"--disc", disc, "--headless", "--frames", "1"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "/shaders/broken.lua: does not return a table\n")) << r.err;
}

// A disc image is extracted once into its tree, used again while it stays the same and extracted
// again when it changes; a cooked image is taken with a warning.
TEST(Startup, DiscImageIsExtractedOnce) {
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    std::vector<tw::iso_file> files = songless(tw::synth_game().files);
    ASSERT_TRUE(tt::write_file(root / "img/Game.bin", tw::iso_raw(files)));
    ASSERT_TRUE(tt::write_file(root / "img/Game.cue", tw::cue_sheet("Game.bin")));
    // The tree's content is found beside the "discs" folder: point the loader at the synthetic one.
    std::vector<std::string> env = {"TARN_SCRIPTS=" + root / "scripts"};
    std::vector<std::string> args = {root / "img/Game.cue", "--check-data"};
    std::string tree = home / "data/tarn_a_wimble/discs/Game";

    tt::run_result r = tt::run_program(args, home.path, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "extracting " + root / "img/Game.cue" + " to " + tree + " (once)...\n")) << r.err;
    EXPECT_TRUE(tt::file_exists(tree + "/.extracted"));
    EXPECT_TRUE(tt::file_exists(tree + "/SYSTEM.CNF"));
    EXPECT_TRUE(has(r.err, "disc: PAL (QRPE_410.27)\n")) << r.err;

    r = tt::run_program(args, home.path, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "extracting")) << r.err;

    // Another dump under the same name: the tree is made again from it.
    files.push_back(tw::iso_file("EXTRA.TXT", tw::bytes{'n', 'e', 'w'}));
    ASSERT_TRUE(tt::write_file(root / "img/Game.bin", tw::iso_raw(files)));
    r = tt::run_program(args, home.path, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "extracting")) << r.err;
    EXPECT_EQ(tt::read_text(tree + "/EXTRA.TXT"), "new");

    ASSERT_TRUE(tt::write_file(root / "img/Cooked.iso", tw::iso_cooked(tw::synth_game().files)));
    r = tt::run_program({root / "img/Cooked.iso", "--check-data"}, home.path, env);
    EXPECT_TRUE(has(r.err, root / "img/Cooked.iso" +
                               " is a cooked (2048-byte) image: it has no music or movies; use the .cue / .bin dump\n"))
        << r.err;
}

TEST(Startup, ImageNameWithoutAStemIsRefused) {
    tt::temp_dir root, home;
    ASSERT_TRUE(tt::write_file(root / ".cue", tw::cue_sheet("Game.bin")));
    tt::run_result r = tt::run_program({"--disc", root / ".cue"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "its file name gives no folder name")) << r.err;
    EXPECT_FALSE(tt::file_exists(home / "data/tarn_a_wimble/.extracted"));
}

// A run that shows a window remembers its game data; the next run without any finds it again, and
// a run on the same data does not write the file again.
TEST(Startup, RemembersTheGameDataOfTheLastRun) {
    tt::temp_dir root, home;
    std::string disc = make_game(root, false);
    std::string last = home / "data/tarn_a_wimble/last_disc";
    tt::run_result r = tt::run_program({"--disc", disc, "--check-data"}, home.path, no_picker);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tt::read_text(last), disc + "\n");
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, last.c_str(), old, 0), 0);
    r = tt::run_program({"--check-data"}, home.path, no_picker);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "game data: as expected\n");
    r = tt::run_program({disc, "--check-data"}, home.path, no_picker);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(last.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
    // A headless run leaves it alone too, even on other data.
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "other"));
    r = tt::run_program({"--disc", root / "other", "--headless", "--check-data"}, home.path, no_picker);
    EXPECT_EQ(tt::read_text(last), disc + "\n");
}

// The settings chosen on the command line reach "settings.txt" at the end and the next run reads
// them; with --settings the file lives beside the named one; a directory that cannot be written is
// logged and changes nothing of the status.
TEST(Startup, SettingsAreSavedAndReadBack) {
    tt::temp_dir root, home;
    std::string disc = make_game(root);
    tt::run_result r = tt::run_program({"--disc", disc, "--headless", "--difficulty", "2"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string saved = tt::read_text(home / "config/tarn_a_wimble/settings.txt");
    EXPECT_TRUE(has(saved, "difficulty 2\n")) << saved;
    // The enhanced projection asked for on the command line is this run's alone.
    r = tt::run_program({"--disc", disc, "--headless", "--projection", "enhanced"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    saved = tt::read_text(home / "config/tarn_a_wimble/settings.txt");
    EXPECT_TRUE(has(saved, "projection 0\n")) << saved;
    EXPECT_TRUE(has(saved, "difficulty 2\n")) << saved;
    EXPECT_FALSE(tt::file_exists(home / "config/tarn_a_wimble/settings.txt.tmp"));

    ASSERT_TRUE(tt::write_file(root / "mine/x.txt", std::string("")));
    r = tt::run_program({"--disc", disc, "--headless", "--settings", root / "mine/slot3", "--difficulty", "0"},
                        home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(tt::read_text(root / "mine/settings.txt"), "difficulty 0\n"));
    EXPECT_TRUE(has(r.out, "slots: " + root / "mine" + "\n")) << r.out;

    ASSERT_TRUE(tt::write_file(root / "plain", std::string("x")));
    // A folder that cannot be made: the progress is not saved, and the run says so by its status.
    r = tt::run_program({"--disc", disc, "--headless", "--settings", root / "plain/settings.txt"}, home.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "could not write the slots in " + root / "plain" + ": this run's progress is not saved\n"))
        << r.err;
    EXPECT_FALSE(has(r.out, "slots: ")) << r.out;
}

// The text faces load from where set-up put them, whatever the working directory: the "fonts"
// folder beside the program, else the one in the data directory. The program is a copy in a folder
// of its own, started from another folder; without faces anywhere the run says where it looked.
TEST(Startup, TextFacesLoadFromAnyWorkingDirectory) {
    const std::string faces = std::string(TARN_TEST_SOURCE_DIR) + "/.cache/fonts";
    const char *files[] = {"Chango-Regular.ttf", "RubikMonoOne-Regular.ttf", "PressStart2P-Regular.ttf",
                           "DotGothic16-Regular.ttf"};
    for (const char *f : files)
        if (!tt::file_exists(faces + "/" + f)) GTEST_SKIP() << "set-up fetched no " << f;
    enum where { beside, data, nowhere };
    for (where w : {beside, data, nowhere}) {
        SCOPED_TRACE(w == beside ? "beside the program" : w == data ? "in the data directory" : "nowhere");
        tt::temp_dir root, home, elsewhere;
        std::string disc = make_game(root);
        const std::string program = root / "install/bin/tarn_a_wimble";
        ASSERT_TRUE(tt::write_file(program, tt::read_file(tt::program_path())));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        const std::string folder = w == beside ? root / "install/bin/fonts" : home / "data/tarn_a_wimble/fonts";
        for (const char *f : files) {
            if (w != nowhere) {
                ASSERT_TRUE(tt::write_file(folder + "/" + f, tt::read_file(faces + "/" + f)));
            }
        }
        tt::run_result r = tt::run_command(
            "/bin/sh",
            {"-c", "cd \"$0\" && exec \"$@\"", elsewhere.path, program, "--disc", disc, "--headless", "--frames", "3",
             "--shot", elsewhere / "f.png"},
            home.path, {"TARN_FONTS"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, "fonts " + folder + "\n")) << r.err;
        if (w == nowhere) {
            // The run draws its texts with a face, so a face that does not load says so.
            EXPECT_TRUE(has(r.err, "font: " + folder + "/Chango-Regular.ttf: not loaded")) << r.err;
        } else {
            EXPECT_FALSE(has(r.err, "not loaded")) << r.err;
        }
    }
}

namespace {

// Every file below dir with its size, for seeing that nothing was written there.
std::vector<std::string> tree_listing(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : " /"));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The engine's scripts tree beside a disc tree given directly, where a disc tree's content would
// go (its sibling "scripts"; a build directory's "scripts" is the checkout's): the run works with
// its content in the data directory, the XA export and a screenshot into that tree are refused
// with a message, and the tree is as it was.
TEST(Startup, EngineScriptsTreeIsNeverWritten) {
    tt::temp_dir root, home;
    std::string engine = root / "scripts";
    std::filesystem::copy(std::string(tt::source_dir()) + "/engine/scripts", engine,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(tw::synth_write_engine_scripts(engine));
    ASSERT_TRUE(tw::synth_tree_write(root / "disc"));
    const std::vector<std::string> before = tree_listing(engine);
    std::vector<std::string> env = no_picker;
    env.push_back("TARN_ENGINE_SCRIPTS=" + engine);
    env.push_back("TARN_MODS=" + root / "no_mods");

    tt::run_result r = tt::run_program({"--disc", root / "disc", "--check-data"}, home.path, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "game data: as expected\n");
    EXPECT_TRUE(tt::file_exists(home / "data/tarn_a_wimble/scripts/tree-disc/version.bdat")) << r.err;

    r = tt::run_program({"--disc", root / "disc", "--xa-export", engine + "/music"}, home.path, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "xa: " + engine + "/music lies in the engine's own scripts tree")) << r.err;
    r = tt::run_program({"--disc", root / "disc", "--headless", "--frames", "1", "--shot", engine + "/f.png"},
                        home.path, env);
    EXPECT_TRUE(has(r.err, "shot: " + engine + "/f.png lies in the engine's own scripts tree")) << r.err;
    EXPECT_EQ(tree_listing(engine), before);
}

// A stage archive of a written tree whose sound bank (entry 1) lost its VAB headers' magic: it
// still reads as a bank, with no clip in it. The archive's disc path.
std::string break_stage_bank(const std::string &tree) {
    std::string path = tw::tree_default().stage_paths[0];
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<uint8_t> bytes = tt::read_file(tree + "/" + path);
    int broken = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
        if (memcmp(&bytes[i], "pBAV", 4) == 0) bytes[i + 3] = 'X', broken++;
    EXPECT_EQ(broken, 2) << "the bank's two headers";
    EXPECT_TRUE(tt::write_file(tree + "/" + path, bytes));
    return path;
}

// --check-data refuses what the import refuses: a disc tree with one song file missing, one whose
// language step fails (ENDING without its mark: the front end does not extract), and one with a
// damaged sound bank, which the import refuses in the words the check repeats; the whole tree is
// as expected.
TEST(Startup, CheckDataReportsWhatTheImportRefuses) {
    tt::temp_dir root;
    std::string engine = root / "engine";
    std::filesystem::copy(std::string(tt::source_dir()) + "/engine/scripts", engine,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(tw::synth_write_engine_scripts(engine));
    tw::tree_spec unmarked = tw::tree_default();
    unmarked.ending_marked = false;
    // Each tree in a folder of its own, since a tree's content goes to its sibling "scripts".
    ASSERT_TRUE(tw::synth_tree_write(root / "whole/disc"));
    ASSERT_TRUE(tw::synth_tree_write(root / "songless/disc"));
    ASSERT_TRUE(std::filesystem::remove(root / "songless/disc/XA/VIVIDAV3.XA"));
    ASSERT_TRUE(tw::synth_tree_write(root / "unmarked/disc", unmarked));
    ASSERT_TRUE(tw::synth_tree_write(root / "bank/disc"));
    const std::string bank_file = break_stage_bank(root / "bank/disc");
    // The import's refusal of that tree, in its own words.
    const std::string scripts_before = tarn_content_engine_scripts();
    tarn_content_set_engine_scripts(engine.c_str());
    setenv("TARN_PACKS_DIR", (root / "packs").c_str(), 1);
    setenv("TARN_MODS", (root / "no_mods").c_str(), 1);
    char pack[1100] = "", refusal[600] = "";
    EXPECT_EQ(tarn_disc_import((root / "bank/disc").c_str(), nullptr, pack, sizeof pack, refusal, sizeof refusal), 2);
    unsetenv("TARN_PACKS_DIR");
    unsetenv("TARN_MODS");
    tarn_content_set_engine_scripts(scripts_before.c_str());
    EXPECT_EQ(std::string(refusal),
              "The disc's file " + bank_file + " is damaged (a sound bank in it, entry 1): copy it from the disc again");
    const struct {
        const char *tree;
        std::string message;  // in the report, or empty for none
    } cases[] = {
        {"whole", ""},
        {"songless", "has no XA/VIVIDAV3.XA (songs 17 to 24): the import refuses it"},
        {"unmarked", "content: the frontend cannot be extracted"},
        {"bank", "DATA PROBLEM: " + std::string(refusal) + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tree);
        tt::temp_dir home;
        std::vector<std::string> env = no_picker;
        env.push_back("TARN_ENGINE_SCRIPTS=" + engine);
        env.push_back("TARN_MODS=" + root / "no_mods");
        tt::run_result r =
            tt::run_program({"--disc", root / (std::string(c.tree) + "/disc"), "--check-data"}, home.path, env);
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << r.err;
        EXPECT_EQ(has(r.out, "game data: as expected"), c.message.empty()) << r.out;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}
