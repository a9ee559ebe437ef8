#include "script/data_problems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/assets.h"
#include "content_fixture.h"
#include "writers/synth_pack.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

tw::pack_item text_item(const std::string &name, const std::string &text, int compression = 1) {
    return {name, tw::bytes(text.begin(), text.end()), 3, compression};
}

// A pack holding the synthetic content and the 40 songs in the engine's form.
std::vector<tw::pack_item> whole_pack() {
    std::vector<tw::pack_item> items;
    for (const auto &[path, text] : tw::synth_content(2, 2).files) items.push_back(text_item("content/" + path, text));
    for (int s = 0; s < 40; s++) {
        char name[32];
        snprintf(name, sizeof name, "xa/song%02d.xac", s);
        items.push_back(text_item(name, "XAC1", 0));
    }
    return items;
}

TEST(DataProblems, KeepsTwelveAndReportsThem) {
    for (int i = 0; i < 13; i++) tarn_content_data_problem_add("problem %d", i);
    EXPECT_EQ(tarn_content_data_problems(), 12);
    EXPECT_STREQ(tarn_content_data_problem(11), "problem 11");
    EXPECT_STREQ(tarn_content_data_problem(12), "");
    EXPECT_STREQ(tarn_content_data_problem(-1), "");
    tarn_content_data_problems_report();
    EXPECT_TRUE(logged("DATA PROBLEM: ==== the game data is not what this engine expects"));
    EXPECT_TRUE(logged("DATA PROBLEM: problem 0"));
    EXPECT_TRUE(logged("DATA PROBLEM: ==== 12 found: import the disc again with this version"));
    tarn_content_data_problems_clear();
    // Room for whole paths: a problem of 1200 characters is kept whole, a longer one is cut at 1599.
    tarn_content_data_problem_add("%s", std::string(1200, 'x').c_str());
    EXPECT_EQ(std::string(tarn_content_data_problem(0)).size(), 1200u);
    tarn_content_data_problem_add("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(std::string(tarn_content_data_problem(1)).size(), 1599u);
}

// A pack of an older content version, with an entry of an unknown kind and two songs, yields one
// problem each; "audio/" and "entries" are known kinds.
TEST(DataProblems, PackChecks) {
    content_dirs d;
    d.write();
    std::vector<tw::pack_item> items = {text_item("content/version.bdat", tw::synth_version_file(96)),
                                        text_item("notes.txt", "hello"), text_item("audio/a.flac", "x"),
                                        text_item("entries", "x"), text_item("xa/song00.xac", "XAC1", 0),
                                        text_item("xa/song01.xac", "XAC1", 0), text_item("xa/song02.xac", std::string(400, 'a'), 1)};
    std::string path = d.root / "old.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, items));
    tarn_assets *assets = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(assets, nullptr);
    tarn_content_check_data(assets, d.content.c_str(), (d.content + "/language-e").c_str());
    ASSERT_EQ(tarn_content_data_problems(), 3);
    EXPECT_STREQ(tarn_content_data_problem(0),
                 "the game data pack was made by an older version of the engine (its content is version 96, this "
                 "engine's is 97)");
    EXPECT_TRUE(has(tarn_content_data_problem(1), "holds 1 entries of a kind this engine does not know (the first: notes.txt)"));
    EXPECT_TRUE(has(tarn_content_data_problem(2), "holds 2 of the 40 songs in this engine's form"));
    tarn_assets_close(assets);
}

// Content folders: files of another version, stage files without a floor, dancer files without a
// rig; a lone list file counts nothing; a floor named only in a comment does not count.
TEST(DataProblems, ContentChecks) {
    content_dirs d(3, 3);
    d.tree.files["version.bdat"] = tw::synth_version_file(95);
    d.tree.files["stages/sb.bdat"] = "# [floor] comes later\n[stage]\n";
    d.tree.files["stages/sc.bdat"] = "[stage]\n[floor_tiles: u0]\n";
    d.write();
    tarn_content_check_data(nullptr, d.content.c_str(), (d.content + "/language-e").c_str());
    ASSERT_EQ(tarn_content_data_problems(), 2);
    EXPECT_TRUE(has(tarn_content_data_problem(0), "are version 95, this engine's is 97"));
    EXPECT_STREQ(tarn_content_data_problem(1),
                 "1 of the 3 stages' content files have no floor (the first: sb): the content is not whole");

    tt::temp_dir lone;
    tt::write_file(lone / "dancers/dancers.bdat", "[dancers: id code]\n");
    int count = -1;
    char first[64];
    EXPECT_EQ(tarn_content_files_without(lone.path.c_str(), "dancers", "dancers.bdat", "[rig:", &count, first, 64), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tarn_content_files_without(lone.path.c_str(), "nowhere", "x", "[rig:", &count, first, 64), 0);
}

// Without a pack or a detected edition, a content folder holding no version is not judged.
TEST(DataProblems, NoContentNoJudgement) {
    tt::temp_dir empty;
    tarn_content_check_data(nullptr, empty.path.c_str(), (empty / "language-e").c_str());
    EXPECT_EQ(tarn_content_data_problems(), 0);
}

// --check-data prints the verdict and its status; TARN_STRICT_DATA stops a problem with status 3.
TEST(DataProblems, CheckDataAndStrictMode) {
    tt::temp_dir home;
    std::string good = home / "good.tarnpak", odd = home / "odd.tarnpak";
    std::vector<tw::pack_item> items = whole_pack();
    ASSERT_TRUE(tw::synth_write_pack(good, items));
    items.push_back(text_item("notes.txt", "x"));
    ASSERT_TRUE(tw::synth_write_pack(odd, items));
    std::vector<std::string> env = {"TARN_MODS=" + home / "no_mods", "TARN_SCRIPTS", "TARN_STRICT_DATA"};

    tt::run_result r = tt::run_program({"--pack", good, "--check-data"}, home.path, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "game data: as expected\n");
    EXPECT_TRUE(tt::file_exists(home / "data/tarn_a_wimble/scripts/stages/sa.bdat") ||
                tt::file_exists(home / ".local/share/tarn_a_wimble/scripts/stages/sa.bdat"))
        << r.err;

    r = tt::run_program({"--pack", odd, "--check-data"}, home.path, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "game data: 1 problems\n");
    EXPECT_TRUE(has(r.err, "DATA PROBLEM: ==== 1 found")) << r.err;

    // A row the content load leaves out is a problem of its own, and the banner's count holds it:
    // the banner closes the report after the load.
    // (A home of its own: the content unpacks afresh from this pack.)
    tt::temp_dir home2;
    std::string both = home2 / "both.tarnpak";
    bool edited = false;
    for (tw::pack_item &i : items)
        if (i.name == "content/stages/stages.bdat") {
            i.data.insert(i.data.end(), {'\n', '9', '9', ' ', 'Z', 'Z', '\n'});
            edited = true;
        }
    ASSERT_TRUE(edited);
    ASSERT_TRUE(tw::synth_write_pack(both, items));
    env[0] = "TARN_MODS=" + home2 / "no_mods";
    r = tt::run_program({"--pack", both, "--check-data"}, home2.path, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "game data: 2 problems\n");
    size_t left_out = std::string::npos, banner = std::string::npos, at = 0;
    for (std::string line; at < r.err.size(); at += line.size() + 1) {
        line = r.err.substr(at, r.err.find('\n', at) - at);
        if (line.find("DATA PROBLEM: ") == std::string::npos) continue;
        if (has(line, "a new id 0 .. 11 is required")) left_out = at;
        if (has(line, "==== 2 found")) banner = at;
    }
    EXPECT_NE(left_out, std::string::npos) << r.err;
    EXPECT_NE(banner, std::string::npos) << r.err;
    EXPECT_LT(left_out, banner) << r.err;
    EXPECT_FALSE(has(r.err, "==== 1 found")) << r.err;

    env.back() = "TARN_STRICT_DATA=1";
    r = tt::run_program({"--pack", odd}, home.path, env);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "DATA PROBLEM: TARN_STRICT_DATA is set: stopping")) << r.err;
    env.back() = "TARN_STRICT_DATA=0";
    r = tt::run_program({"--pack", odd, "--headless"}, home.path, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "TARN_STRICT_DATA is set")) << r.err;
}

// A pack whose content version entry fails its check is reported as damaged, naming the pack and
// the entry, never as a pack without content.
TEST(DataProblems, DamagedVersionEntryIsNamed) {
    tt::temp_dir home;
    std::vector<tw::pack_item> items = whole_pack();
    for (tw::pack_item &i : items)
        if (i.name == "content/version.bdat") i = text_item(i.name, std::string(i.data.begin(), i.data.end()) + "# MARK\n", 0);
    std::string pack = home / "game.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(pack, items));
    std::vector<uint8_t> bytes = tt::read_file(pack);
    std::string all(bytes.begin(), bytes.end());
    size_t mark = all.find("# MARK");
    ASSERT_NE(mark, std::string::npos);
    bytes[mark + 2] = 'N';
    ASSERT_TRUE(tt::write_file(pack, bytes));
    tt::run_result r = tt::run_program({"--pack", pack, "--check-data"}, home.path,
                                       {"TARN_MODS=" + home / "no_mods", "TARN_SCRIPTS", "TARN_STRICT_DATA"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.err, "pack: " + pack + ": entry content/version.bdat: damaged: its CRC-32 does not match")) << r.err;
    EXPECT_TRUE(has(r.err, "content version file is damaged")) << r.err;
    EXPECT_FALSE(has(r.err, "holds no content scripts")) << r.err;
}

// A content file skipped or a row left out while loading is a problem of the data: --check-data
// never calls such data as expected.
TEST(DataProblems, SkippedFilesAndLeftOutRowsCountInTheVerdict) {
    struct damage {
        const char *what;
        const char *file;
        std::string text;  // replaces the file, or is appended to it when append is set
        bool append;
        const char *logged;
    } cases[] = {
        {"a damaged music.bdat", "content/music.bdat", "[songs: song file channel seconds]\n0 1 2\n", false,
         "(the built-in song table stays)"},
        {"a damaged edition.bdat", "content/edition.bdat", "[edition\n", false, "(the edition is not taken from it)"},
        {"a dancer row left out", "content/dancers/dancers.bdat", "40 dz\n", true, "a new id 0 .. 13 is required"},
        {"a stage without its file", "content/stages/stages.bdat", "7 sz\n", true, "stage sz is left out"},
    };
    for (const damage &c : cases) {
        SCOPED_TRACE(c.what);
        tt::temp_dir home;
        std::vector<tw::pack_item> items = whole_pack();
        for (tw::pack_item &i : items)
            if (i.name == c.file) {
                std::string text = c.append ? std::string(i.data.begin(), i.data.end()) + c.text : c.text;
                i = text_item(i.name, text);
            }
        std::string pack = home / "game.tarnpak";
        ASSERT_TRUE(tw::synth_write_pack(pack, items));
        tt::run_result r = tt::run_program({"--pack", pack, "--check-data"}, home.path,
                                           {"TARN_MODS=" + home / "no_mods", "TARN_SCRIPTS", "TARN_STRICT_DATA"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "game data: 1 problems\n") << r.err;
        EXPECT_TRUE(has(r.err, c.logged)) << r.err;
    }
}

}  // namespace
