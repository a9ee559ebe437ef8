/*
 * Writes small mods and glTF models to temporary folders, runs tarn_mod_check or tarn_model_check
 * on them, and compares the findings and totals. Both checkers report through the callback
 * collect(), which appends each level and text to a check_result in the order of arrival. The
 * tests rely on that order where they look at the last finding, which is the closing summary.
 * mod_dir and model_file own the files on disk for as long as a test runs. Messages are matched in
 * full in most places, so a change of wording in a checker has to be made here as well.
 */
#include "script/mod_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "writers/glb.h"

namespace {

using finding = std::pair<int, std::string>;
using files = std::map<std::string, std::string>;

// ok is the checker's return value and is separate from the findings: a mod can be checked to the
// end with ok 1 and still have errors.
struct check_result {
    int ok = 0;
    tarn_mod_check_summary summary{};
    std::vector<finding> findings;
    // Compares level and whole text, so a finding with the right words at another level does not
    // count.
    bool has(int level, const std::string &text) const {
        for (const finding &f : findings)
            if (f.first == level && f.second == text) return true;
        return false;
    }
    int count(int level) const {
        int n = 0;
        for (const finding &f : findings) n += f.first == level;
        return n;
    }
    // Printed when an expectation fails, to show what was reported instead.
    std::string all() const {
        std::string s;
        for (const finding &f : findings) s += std::to_string(f.first) + " " + f.second + "\n";
        return s;
    }
};

// The user pointer must be the check_result given to the checker, since it is cast back without a
// check.
void collect(void *user, int level, const char *text) { static_cast<check_result *>(user)->findings.emplace_back(level, text); }

// A mod folder (inside a test folder, so that files can lie beside it) and an engine scripts tree.
struct mod_dir {
    // Must stay the first member: mod and engine are built from it, and members are initialised in
    // the order of their declaration.
    tt::temp_dir base;
    std::string mod = base / "mod";
    std::string engine = base / "engine";
    explicit mod_dir(const std::map<std::string, std::string> &files) {
        for (const auto &[path, text] : files) EXPECT_TRUE(tt::write_file(mod + "/" + path, text));
        // Gives the engine tree one script, so that a behaviour can name stages.engine_beh without
        // the mod having it.
        EXPECT_TRUE(tt::write_file(engine + "/stages/engine_beh.lua", "return {}\n"));
    }
    check_result check() const {
        check_result r;
        r.ok = tarn_mod_check(mod.c_str(), engine.c_str(), &r.summary, collect, &r);
        return r;
    }
};

// Holds the name, author, license and credits rows, the four things whose absence brings a
// warning. Tests that use it can therefore count warnings of their own.
const std::string good_bdat =
    "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = CC0\n[credits: what who license]\nstage \"Ann\" CC0\n";

constexpr int I = TARN_FINDING_INFO, W = TARN_FINDING_WARNING, E = TARN_FINDING_ERROR;

// Several details must pass without a finding: tarn.nothing stands in a Lua comment, the mesh path
// goes through a folder that does not exist and is resolved as text, and engine_beh is found only
// in the engine tree.
TEST(ModCheck, GoodModHasNothingToSay) {
    mod_dir m({
        {"mod.bdat", good_bdat},
        {"data/text.bdat", "[text]\nhello = \"hi\"\n"},
        {"data/floor.bdat", "[chart: bar]\n1\n[lights]\nsun = 1\n"},
        {"textures/ARC/001.png", "png bytes"},
        {"assets/floor.mesh", "mesh"},
        {"assets/floor.png", "picture"},
        {"stages/beh.lua", "local s = tarn.math.sin(1024) -- tarn.nothing here\nreturn {}\n"},
        {"custom_stages.lua",
         "return { FLOR = { data = 'data/floor.bdat', mesh = './assets/x/../floor.mesh', music = '@chart',\n"
         "  select_image = 'assets/floor.png', camera = {}, images = {'assets/floor.png'},\n"
         "  behaviours = {{script = 'stages.beh'}, {script = 'stages.engine_beh'}} } }\n"},
    });
    // Lists the whole base folder, both mod and engine. The sort is needed because directory
    // iteration has no fixed order. Only names are compared, not contents.
    auto tree = [&] {
        std::vector<std::string> all;
        for (const auto &e : std::filesystem::recursive_directory_iterator(m.base.path)) all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    };
    std::vector<std::string> before = tree();
    check_result r = m.check();
    EXPECT_EQ(tree(), before);  // the checker writes nothing
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.count(W) + r.count(E), 0) << r.all();
    ASSERT_FALSE(r.findings.empty());
    // The totals leave some files out: mod.bdat is not among the 2 data files, and
    // custom_stages.lua is not among the scripts, where only stages/beh.lua counts.
    EXPECT_EQ(r.findings.back(), finding(I, "Good: 8 files: 1 stages, 0 dancers, 2 data files, 1 scripts, 1 textures, "
                                            "0 unused; 0 errors, 0 warnings"));
    EXPECT_STREQ(r.summary.name, "Good");
    EXPECT_EQ(r.summary.files, 8u);
}

// Paths too long to read are passed over with a warning, and the listing stops at 2048 files.
TEST(ModCheck, ListingBounds) {
    mod_dir m(files{{"mod.bdat", good_bdat}});
    // With mod.bdat these make 2050 files, two more than the listing takes. Starting at 10000
    // keeps the names equally long.
    for (int i = 0; i < 2049; i++) ASSERT_TRUE(tt::write_file(m.mod + "/assets/f" + std::to_string(10000 + i), "x"));
    // The path below the mod is 150 + 1 + 149 = 300 characters, split in two because a single file
    // name that long would be refused by common file systems. The message shows its first 200: 150
    // + 1 + 49.
    ASSERT_TRUE(tt::write_file(m.mod + "/" + std::string(150, 'a') + "/" + std::string(149, 'b'), "x"));
    check_result r = m.check();
    EXPECT_TRUE(r.has(W, m.mod + "/" + std::string(150, 'a') + "/" + std::string(49, 'b') + ": the path is too long, not read"))
        << r.findings.front().second;
    EXPECT_TRUE(r.has(W, "more than 2048 files: the rest are not checked"));
    EXPECT_EQ(r.summary.files, 2048u);
    // The assets that no file names add no warnings, so just the two bounds are left.
    EXPECT_EQ(r.count(W), 2);
}

TEST(ModCheck, NoOrBrokenModBdat) {
    mod_dir none(files{{"data/text.bdat", "[text]\n"}});
    check_result r = none.check();
    EXPECT_EQ(r.ok, 0);
    // Comparing the whole list shows that the check stops here: the data file is not looked at and
    // no summary follows.
    EXPECT_EQ(r.findings, (std::vector<finding>{{E, "no mod.bdat: not a mod"}}));

    mod_dir broken(files{{"mod.bdat", "[mod\n"}});
    r = broken.check();
    EXPECT_EQ(r.ok, 0);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].first, E);
    // Parse errors give the full path and line, unlike findings about the mod's content, which use
    // paths relative to the mod.
    EXPECT_EQ(r.findings[0].second, broken.mod + "/mod.bdat:1: a section without its ]");
    EXPECT_EQ(r.summary.errors, 1u);
}

TEST(ModCheck, ModBdatGapsUnusedFilesAndBadTables) {
    mod_dir m({
        {"mod.bdat", "[other]\n"},
        {"readme.txt", "hello"},
        {"misc/notes.lua", "return 1\n"},
        {"data/bad.bdat", "[text]\nkey\n"},
        {"textures/ARC/002.png", "png"},
    });
    check_result r = m.check();
    // Gaps in mod.bdat and a broken data file do not make the check fail; it fails when mod.bdat
    // is absent or does not parse.
    EXPECT_EQ(r.ok, 1);
    for (const finding &f : std::vector<finding>{
             {W, "mod.bdat: no [mod] name: the directory's name is used"},
             {W, "mod.bdat: no author"},
             {W, "mod.bdat: no license: say under which terms the mod is shared"},
             {W, "mod.bdat: no [credits: what who license] rows: name the author of each work in the mod"},
             {I, "readme.txt: at no path the engine reads and named by none of the mod's files (carried, not used)"},
             {I, "misc/notes.lua: at no path the engine reads and named by none of the mod's files (carried, not used)"},
         })
        EXPECT_TRUE(r.has(f.first, f.second)) << f.second << "\n" << r.all();
    EXPECT_EQ(r.count(E), 1) << r.all();  // the data file that does not parse
    // The readme and misc/notes.lua. The texture is at a path the engine reads, so it is used
    // without being named.
    EXPECT_EQ(r.summary.unused, 2u);
    EXPECT_EQ(r.summary.textures, 1u);
    // The broken table still counts as a data file, and notes.lua does not count as a script
    // because of where it lies. Without a name the summary says (unnamed).
    EXPECT_EQ(r.findings.back(), finding(I, "(unnamed): 5 files: 0 stages, 0 dancers, 1 data files, 0 scripts, 1 "
                                            "textures, 2 unused; 1 errors, 4 warnings"));
}

TEST(ModCheck, CustomStagesThatFail) {
    struct row {
        const char *text, *error;
    } rows[] = {
        {"error('boom')\n", "custom_stages.lua: custom_stages.lua:1: boom"},
        {"return 5\n", "custom_stages.lua: it returns no table of definitions"},
        {"return {\n", "custom_stages.lua: custom_stages.lua:2: unexpected symbol near <eof>"},
        {"while true do end\n", nullptr},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.text);
        mod_dir m({{"mod.bdat", good_bdat}, {"custom_stages.lua", c.text}});
        check_result r = m.check();
        EXPECT_EQ(r.ok, 1);
        // The endless loop has no fixed message, so only the presence of an error is asked for.
        if (c.error)
            EXPECT_TRUE(r.has(E, c.error)) << r.all();
        else
            EXPECT_GE(r.count(E), 1) << r.all();  // stopped by the script state's budget
        EXPECT_EQ(r.summary.stages, 0u);
    }
}

// Stage definitions: what a stage of its own needs, files that are missing, absolute or outside the
// mod, and what a base stage relaxes.
TEST(ModCheck, StageDefinitions) {
    mod_dir m({
        {"mod.bdat", good_bdat},
        {"nochart.bdat", "[text]\na = 1\n"},
        {"custom_stages.lua",
         "return {\n"
         "  BARE = {},\n"
         "  HALF = { data = 'nochart.bdat', geometry = function() end, music = 'song.flac', camera = {},\n"
         "           select_image = 'sel.png', sounds = {{file = 'clap.wav'}} },\n"
         "  AWAY = { data = '/etc/hostname', mesh = '../../outside.bin', images = {'../mod/none.png'},\n"
         "           behaviours = {{}, {script = 'stages.nowhere'}}, music = '@chart' },\n"
         "  LINK = { base = 'TOZA', mesh = 'link.bin', select_image = MOD .. '/nochart.bdat' },\n"
         "  [1] = { data = 'ignored' },\n"
         "}\n"},
    });
    // The definitions know the mod's own folder, to name a file of it by an absolute path.
    std::string text = tt::read_text(m.mod + "/custom_stages.lua");
    // The folder's path is known only once mod_dir has made it, so the line that defines MOD is
    // put in front afterwards.
    ASSERT_TRUE(tt::write_file(m.mod + "/custom_stages.lua", "local MOD = '" + m.mod + "'\n" + text));
    // Lies beside the mod folder and really exists, so the errors below come from the path leading
    // out and not from an absent target. Steps above the mod's root are dropped: ../../outside.bin
    // is looked for as outside.bin inside the mod.
    ASSERT_TRUE(tt::write_file(m.base / "outside.bin", "outside"));
    ASSERT_EQ(symlink((m.base / "outside.bin").c_str(), (m.mod + "/link.bin").c_str()), 0);
    check_result r = m.check();
    // The entry with the number 1 as its key is no stage; only the four with names count.
    EXPECT_EQ(r.summary.stages, 4u);
    for (const finding &f : std::vector<finding>{
             {E, "stage BARE: a stage of its own needs `data` (a .bdat with its [chart])"},
             {E, "stage BARE: a stage of its own needs a `mesh` or a `geometry` function"},
             {W, "stage BARE: no music: the round plays silent (\"@chart\" is the engine's own)"},
             {W, "stage BARE: no camera path: without the disc's director only a behaviour's camera hook moves the "
                 "camera"},
             {E, "stage HALF: nochart.bdat has no [chart]: there is no round without one"},
             {W, "stage HALF: nochart.bdat has no [lights]"},
             {W, "stage HALF: the music song.flac is missing (looked for song.flac)"},
             {W, "stage HALF: the select picture sel.png is missing (looked for sel.png)"},
             {W, "stage HALF: the sound clap.wav is missing (looked for clap.wav)"},
             {E, "stage AWAY: the data /etc/hostname is an absolute path, not one of the mod's files: give it relative "
                 "to the mod"},
             {E, "stage AWAY: the mesh ../../outside.bin is missing (looked for outside.bin)"},
             {E, "stage AWAY: the image ../mod/none.png is missing (looked for mod/none.png)"},
             {E, "stage AWAY: behaviour 1 names no script"},
             {E, "stage AWAY: the script stages.nowhere is missing (stages/nowhere.lua in the mod, or the engine's)"},
             {E, "stage LINK: the mesh link.bin is missing (looked for link.bin)"},
             {W, "link.bin: a link that leads out of the mod: not read"},
             {W, "stage LINK: the select picture is an absolute path (" + m.mod +
                     "/nochart.bdat): the mod will not work elsewhere"},
         })
        EXPECT_TRUE(r.has(f.first, f.second)) << f.second << "\n" << r.all();
    // A base stage needs neither data, nor mesh, music or camera of its own.
    // An absolute name of one of the mod's own files is found.
    for (const finding &f : r.findings) {
        // Catches the complaints about missing music and camera that BARE gets, which a stage with
        // a base must not get.
        EXPECT_EQ(f.second.find("stage LINK: no "), std::string::npos) << f.second;
        // A missing file's message has the path right after "the select picture", while the
        // absolute-path warning has it in brackets, so this matches only the former.
        EXPECT_EQ(f.second.find("stage LINK: the select picture " + m.mod), std::string::npos) << f.second;
    }
    // These are mod.bdat, nochart.bdat and custom_stages.lua.
    EXPECT_EQ(r.summary.files, 3u);  // the link that leads outside is not one of the mod's files
    // One finding each: an absolute path that exists outside the mod is not also "missing", and
    // the link is named once.
    int away_data = 0, link = 0;
    for (const finding &f : r.findings) {
        // The comparison adds 1 for each finding that contains the text.
        away_data += f.second.find("stage AWAY: the data") != std::string::npos;
        link += f.second.find("link.bin: a link") != std::string::npos;
    }
    EXPECT_EQ(away_data, 1) << r.all();
    EXPECT_EQ(link, 1) << r.all();
}

TEST(ModCheck, ScriptsAgainstTheApi) {
    std::string nine;
    // Nine different unknown names, nothing0 to nothing8, one more than the checker reports for a
    // single file.
    for (int i = 0; i < 9; i++) nine += "tarn.nothing" + std::to_string(i) + ".f()\n";
    mod_dir m({
        {"mod.bdat", good_bdat},
        {"stages/sine.lua",
         "local a = tarn.math.sine(1)\nlocal b = mytarn.math.sine(1)\n-- tarn.math.sine(2)\n"
         "local c = x.tarn.math.sine(1) local d = tarn.gate.anything()\nlocal e = tarn.math.sin(1)\n"},
        {"effects/nine.lua", nine},
        {"styles/broken.lua", "local = 1\n"},
    });
    check_result r = m.check();
    EXPECT_TRUE(r.has(W, "stages/sine.lua: tarn.math.sine is not in the engine's API (--dump-api lists it)")) << r.all();
    EXPECT_TRUE(r.has(W, "effects/nine.lua: tarn.nothing0 is not in the engine's API (--dump-api lists it)"));
    EXPECT_TRUE(r.has(E, "styles/broken.lua:1: <name> expected near '='")) << r.all();
    int sine = 0, nines = 0;
    for (const finding &f : r.findings) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        sine += f.second.rfind("stages/sine.lua: ", 0) == 0;
        nines += f.second.rfind("effects/nine.lua: ", 0) == 0;
    }
    // Of the uses in sine.lua only the first is reported: mytarn and x.tarn are other names, and
    // the third stands in a comment. tarn.gate.anything brings no finding either.
    EXPECT_EQ(sine, 1) << r.all();
    // Eight of the nine are listed, so one script cannot flood the report.
    EXPECT_EQ(nines, 8);
    // A script that does not parse is still counted.
    EXPECT_EQ(r.summary.scripts, 3u);
}

// The roster gives four cases: no base and no file, a base without a file, a file without a model,
// and a file that names models and sounds. Codes are upper case in the roster and lower case in
// file names. Paths in a dancer file start from its own folder, so ../models/full.glb is
// data/models/full.glb and gone.wav is looked for in data/dancers.
TEST(ModCheck, RosterAndDancers) {
    mod_dir m({
        {"mod.bdat", good_bdat},
        {"data/roster.bdat", "[dancers: code base]\nNEWA -\nCOPY TOZA\nOWNB -\nFULL -\n"},
        {"data/dancers/ownb.bdat", "[dancer]\nname = \"B\"\n"},
        {"data/dancers/full.bdat",
         "[dancer]\nmodel = ../models/full.glb\nmodel_b = missing_b.glb\nstage = TOZA\n"
         "[sounds: cue file volume]\n1 ../sfx/hey.wav 100\n2 gone.wav 100\n"},
        {"data/models/full.glb", "glb"},
        {"data/sfx/hey.wav", "wav"},
    });
    check_result r = m.check();
    // Each roster row counts, also NEWA and COPY, which have no file.
    EXPECT_EQ(r.summary.dancers, 4u);
    for (const finding &f : std::vector<finding>{
             {E, "data/roster.bdat: NEWA has no base and no data/dancers/newa.bdat"},
             {I, "data/roster.bdat: COPY is TOZA under another code (no data/dancers/copy.bdat)"},
             {E, "data/dancers/ownb.bdat: a dancer of its own (base -) needs a model"},
             {W, "data/dancers/ownb.bdat: no stage: the dancer dances on the debug stage"},
             {E, "data/dancers/full.bdat: costume B's model missing_b.glb is missing (looked for "
                 "data/dancers/missing_b.glb)"},
             {W, "data/dancers/full.bdat: the sound gone.wav is missing (looked for data/dancers/gone.wav)"},
             {E, "data/models/full.glb: not a glTF 2.0 binary"},
         })
        EXPECT_TRUE(r.has(f.first, f.second)) << f.second << "\n" << r.all();
    EXPECT_EQ(r.summary.unused, 0u) << r.all();  // the model and the sound are named by the dancer
}

// A stage file's behaviours name script modules, found in the mod or the engine.
TEST(ModCheck, StageFileBehaviours) {
    mod_dir m({{"mod.bdat", good_bdat},
               {"data/stages/floor.bdat",
                "[behaviour]\nscript = stages.own\n[behaviour]\nscript = stages.engine_beh\n[behaviour]\nscript = "
                "stages.gone\n"},
               {"stages/own.lua", "return {}\n"}});
    check_result r = m.check();
    // stages.own is found in the mod and stages.engine_beh in the engine tree, which leaves
    // stages.gone as the one error.
    EXPECT_EQ(r.count(E), 1) << r.all();
    EXPECT_TRUE(r.has(E, "data/stages/floor.bdat: the script stages.gone is missing (stages/gone.lua in the mod, or "
                         "the engine's)"))
        << r.all();
    EXPECT_EQ(r.summary.unused, 0u);
}

// Without a roster every dancer file counts and is checked as an override of a disc dancer.
TEST(ModCheck, DancerFilesWithoutRoster) {
    mod_dir m({{"mod.bdat", good_bdat}, {"data/dancers/toza.bdat", "[dancer]\nname = \"T\"\n"},
               {"data/dancers/sub/x.bdat", "[dancer]\n"}});
    check_result r = m.check();
    // The file in the subfolder is not taken for a dancer.
    EXPECT_EQ(r.summary.dancers, 1u);
    // toza.bdat has no model, which would be an error for a dancer of its own but is allowed for
    // an override.
    EXPECT_EQ(r.count(E), 0) << r.all();
}

// A dancer file's model goes through the model check with the file's [clips] rows, without the
// lines about single slots, its findings counted with the mod's.
TEST(ModCheck, DancerModelIsChecked) {
    // The bytes are copied into a string by range below, which keeps any zero bytes that a C
    // string would end at.
    tw::bytes glb = tw::glb_dancer();
    mod_dir m({{"mod.bdat", good_bdat},
               {"data/roster.bdat", "[dancers: code base]\nGLBD -\n"},
               {"data/dancers/glbd.bdat", "[dancer]\nmodel = glbd.glb\nstage = TOZA\n[clips: slot animation]\n"
                                          "WIN1 dance\n90 WAIT\n"},
               {"data/dancers/glbd.glb", std::string(glb.begin(), glb.end())}});
    check_result r = m.check();
    EXPECT_TRUE(r.has(I, "data/dancers/glbd.glb: 3 joints, 4 triangles, 1 skins, 2 animations")) << r.all();
    EXPECT_TRUE(r.has(E, "[clips] 90: not a clip slot (0 .. 83 or a label)")) << r.all();
    // WAIT is matched by its own name and WIN1 by its row, so 2 slots are filled, 82 are left and
    // both animations are used.
    EXPECT_TRUE(r.has(W, "data/dancers/glbd.glb: 2 of 84 clip slots have an animation of their own, 82 play a "
                         "stand-in; 0 animations unused"))
        << r.all();
    for (const finding &f : r.findings) EXPECT_EQ(f.second.find("  slot "), std::string::npos) << f.second;
    // The single error is the row for slot 90, found by the model check and added to the mod's
    // total.
    EXPECT_EQ(r.summary.errors, 1u);
    EXPECT_EQ(r.summary.unused, 0u);
}

// dir comes before path because path is built from it, and it keeps the file on disk while checks
// run.
struct model_file {
    tt::temp_dir dir;
    std::string path;
    explicit model_file(const tw::bytes &b) : path(dir / "m.glb") { EXPECT_TRUE(tt::write_file(path, b)); }
    // Without rows, animations are matched by name alone. slots receives the number of slots that
    // have an animation of their own.
    check_result check(const std::vector<tarn_clip_row> &rows = {}, int *slots = nullptr) const {
        check_result r;
        r.ok = tarn_model_check(path.c_str(), rows.data(), int(rows.size()), collect, &r, slots);
        return r;
    }
};

TEST(ModelCheck, ShowsTheRigAndEverySlot) {
    model_file f(tw::glb_dancer());
    int slots = -1;
    check_result r = f.check({}, &slots);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(slots, 1);
    // One line for the rig, one for the unused animation, 84 for the slots and one for the
    // summary. Slot n is therefore at index 2 + n, as used for slot 60 below.
    ASSERT_EQ(r.findings.size(), 1u + 1u + 84u + 1u) << r.all();
    EXPECT_EQ(r.findings[0], (finding{I, f.path + ": 3 joints, 4 triangles, 1 skins, 2 animations"}));
    EXPECT_EQ(r.findings[1], (finding{W, "animation dance: no slot plays it by its name (name it after a slot, or give "
                                         "it a [clips] row)"}));
    EXPECT_EQ(r.findings[2], (finding{I, "  slot  0 NEUTRAL    stand-in: WAIT"}));
    EXPECT_EQ(r.findings[2 + 60], (finding{I, "  slot 60 WAIT       its own: WAIT"}));
    EXPECT_EQ(r.findings.back(), (finding{W, f.path + ": 1 of 84 clip slots have an animation of their own, 83 play a "
                                                      "stand-in; 1 animations unused"}));
    // Rows map slots by number (0x10 is slot 16) or label; a bad slot or name fails the check.
    r = f.check({{"0x10", "dance"}, {"84", "WAIT"}, {"hit1", "nope"}}, &slots);
    EXPECT_EQ(r.ok, 0);
    // The good row still counts beside the two bad ones: WAIT by name and slot 16 by its row.
    EXPECT_EQ(slots, 2);
    EXPECT_TRUE(r.has(I, "  slot 16 L_alt      [clips]:  dance")) << r.all();
    EXPECT_TRUE(r.has(E, "[clips] 84: not a clip slot (0 .. 83 or a label)")) << r.all();
    EXPECT_TRUE(r.has(E, "[clips] hit1: the model has no animation named nope")) << r.all();
    // The row now uses dance, so the warning from the first run must be gone.
    EXPECT_FALSE(r.has(W, "animation dance: no slot plays it by its name (name it after a slot, or give it a [clips] "
                          "row)"));
}

TEST(ModelCheck, SummaryAndWarnings) {
    // Every slot with an animation of its own: the summary is information.
    std::string all = "\"nodes\":[{}],\"animations\":[";
    // The names clip0 to clip83 each match the slot of that number. The comma is left out before
    // the first so that the JSON stays valid.
    for (int s = 0; s < 84; s++) all += std::string(s ? "," : "") + "{\"name\":\"clip" + std::to_string(s) + "\"}";
    model_file full(tw::glb_file(tw::glb_builder().json(all + "]"), {}));
    check_result r = full.check();
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.findings.back(), (finding{I, full.path + ": 84 of 84 clip slots have an animation of their own, 0 "
                                                         "play a stand-in; 0 animations unused"}));
    EXPECT_EQ(r.count(W), 0) << r.all();

    // Without any animation there is nothing to stand in either, so even the idle slot shows
    // (none).
    model_file none(tw::glb_file(tw::glb_builder().json("\"nodes\":[{}]"), {}));
    r = none.check();
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.has(W, none.path + ": no animations: the dancer stands in its rest pose")) << r.all();
    EXPECT_TRUE(r.has(I, "  slot 60 WAIT       stand-in: (none)")) << r.all();

    // The name A fits no slot, so this model has an animation but no idle.
    model_file idle(tw::glb_file(tw::glb_builder().json("\"nodes\":[{}],\"animations\":[{\"name\":\"A\"}]"), {}));
    r = idle.check();
    EXPECT_TRUE(r.has(W, idle.path + ": no idle (WAIT): the first animation stands in for every slot without its "
                                     "own"))
        << r.all();
}

// The first case is cut off after the four letters of the magic, and the second is a whole file
// whose two nodes have no common parent.
TEST(ModelCheck, ReportsUnreadableModels) {
    struct one {
        tw::bytes data;
        const char *text;
    } cases[] = {{{'g', 'l', 'T', 'F'}, "not a glTF 2.0 binary"},
                 {tw::glb_file(tw::glb_builder().json("\"nodes\":[{},{}]"), {}), "the joints have more than one root"}};
    for (const one &c : cases) {
        SCOPED_TRACE(c.text);
        model_file f(c.data);
        // Starts at -1 so that the 0 expected below must have been written, although the model
        // could not be read.
        int slots = -1;
        check_result r = f.check({}, &slots);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(slots, 0);
        EXPECT_EQ(r.findings, (std::vector<finding>{{E, f.path + ": " + c.text}}));
    }
    tt::temp_dir dir;
    check_result r;
    // A null slots pointer is allowed, for callers that do not need the number.
    EXPECT_EQ(tarn_model_check((dir / "none.glb").c_str(), nullptr, 0, collect, &r, nullptr), 0);
    EXPECT_EQ(r.findings, (std::vector<finding>{{E, dir / "none.glb" + ": cannot be read"}}));
}

}  // namespace
