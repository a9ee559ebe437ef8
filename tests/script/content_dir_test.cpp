#include "script/content_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/asset_lang.h"
#include "format/assets.h"
#include "game/edition.h"
#include "pack/pack.h"
#include "script/content.h"
#include "content_fixture.h"
#include "writers/synth_pack.h"

namespace {

tw::pack_item item(const std::string &name, const std::string &text) {
    return {name, tw::bytes(text.begin(), text.end()), 3, 0};
}

std::vector<tw::pack_item> content_items(int version = 97) {
    std::vector<tw::pack_item> items;
    for (auto [path, text] : tw::synth_content(2, 2).files) {
        if (path == "version.bdat") text = tw::synth_version_file(version);
        items.push_back(item("content/" + path, text));
    }
    return items;
}

// Each test leaves the content, the edition and the language as it found them.
struct ContentDir : ::testing::Test {
    content_state kept;
};

// The default directory follows the game data: TARN_SCRIPTS, a tree under "discs", a tree given
// directly.
TEST_F(ContentDir, DefaultDirectory) {
    tt::temp_dir root;
    std::string discs = root / "x/discs/QRPE_410.27";
    std::string tree = root / "games/wimble";
    tt::write_file(discs + "/SYSTEM.CNF", "BOOT = cdrom:\\QRPE_410.27;1\n");
    tt::write_file(tree + "/SYSTEM.CNF", "x");
    setenv("TARN_SCRIPTS", "", 1);
    struct {
        std::string game, want;
    } cases[] = {{discs + "/", root / "x/discs/../scripts/QRPE_410.27"}, {tree, tree + "/../scripts"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.game);
        tarn_assets *a = tarn_assets_open(c.game.c_str());
        ASSERT_NE(a, nullptr);
        char buf[1024];
        tarn_content_default_dir(a, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), c.want);
        tarn_assets_close(a);
    }
    setenv("TARN_SCRIPTS", "/somewhere", 1);
    char buf[1024];
    tarn_content_default_dir(nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "/somewhere");
}

// A pack holding only the Japanese boot file gives its own folder under the data directory.
TEST_F(ContentDir, DefaultDirectoryOfAPack) {
    tt::temp_dir root;
    setenv("TARN_SCRIPTS", "", 1);
    std::string path = root / "p.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, {item("file/QRPJ_736.48", "x")}));
    tarn_assets *a = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(a, nullptr);
    char buf[1024];
    tarn_content_default_dir(a, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(tarn_data_dir()) + "scripts/QRPJ_736.48");
    tarn_assets_close(a);

    // Packs with content get a folder keyed by it: a second pack of the edition with other
    // content (a rebuilt pack, a better dump) never finds the first one's; the same content, in
    // another file, finds the same folder.
    auto dir_of = [&](const std::string &name, const std::string &dancers) {
        std::string p = root / name;
        EXPECT_TRUE(tw::synth_write_pack(p, {item("file/QRPE_410.27", "x"), item("content/version.bdat", "v"),
                                             item("content/dancers/dancers.bdat", dancers)}));
        tarn_assets *pa = tarn_assets_open_pack_file(p.c_str());
        EXPECT_NE(pa, nullptr);
        char out[1024] = "";
        tarn_content_default_dir(pa, out, sizeof out);
        tarn_assets_close(pa);
        return std::string(out);
    };
    std::string small = dir_of("small.tarnpak", "0 AA\n1 BB\n");
    std::string game = dir_of("game.tarnpak", "0 AA\n1 BB\n2 CC\n");
    std::string copy = dir_of("copy.tarnpak", "0 AA\n1 BB\n");
    const std::string head = std::string(tarn_data_dir()) + "scripts/QRPE_410.27-";
    EXPECT_EQ(small.compare(0, head.size(), head), 0) << small;
    EXPECT_EQ(small.size(), head.size() + 16);
    EXPECT_NE(small, game);
    EXPECT_EQ(small, copy);
}

TEST_F(ContentDir, PackVersion) {
    tt::temp_dir root;
    struct {
        const char *name;
        std::vector<tw::pack_item> items;
        int want;
    } cases[] = {
        {"bdat", {item("content/version.bdat", "[content]\nversion = 96\n")}, 96},
        {"bdat without section", {item("content/version.bdat", "[other]\nversion = 96\n")}, -1},
        {"lua second line", {item("content/version.lua", "-- made by hand\nreturn 97\n")}, 97},
        {"lua without blank", {item("content/version.lua", "return97 and more\n")}, -1},
        {"lua short", {item("content/version.lua", "return ")}, -1},
        {"none", {item("file/X", "x")}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = root / (std::string(c.name) + ".tarnpak");
        ASSERT_TRUE(tw::synth_write_pack(path, c.items));
        tarn_pack *p = tarn_pack_open(path.c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tarn_content_pack_version(p), c.want);
        tarn_pack_close(p);
    }
    EXPECT_EQ(tarn_content_pack_version(nullptr), -1);
    EXPECT_EQ(tarn_content_version(), 97);
}

TEST_F(ContentDir, NamesStayInsideTheDirectory) {
    struct {
        const char *name;
        int ok;
    } cases[] = {{"stages/sa.bdat", 1}, {"version.bdat", 1}, {"a..b/c", 1},     {"../x", 0},
                 {"a/../../x", 0},      {"/etc/x", 0},      {"a//b", 0},        {"a/./b", 0},
                 {"a\\..\\b", 0},       {"", 0},            {"a/", 0},          {"..", 0}};
    for (const auto &c : cases) EXPECT_EQ(tarn_content_name_ok(c.name), c.ok) << c.name;
}

// A pack's "content/" entries are written inside the content directory only; names that would
// leave it are refused and logged, the rest is written and loads.
TEST_F(ContentDir, UnpacksPackContentConfined) {
    content_dirs d;
    std::vector<tw::pack_item> items = content_items();
    items.push_back(item("content/../escaped.bdat", "x"));
    items.push_back(item("content/stages/../../escaped2.bdat", "x"));
    std::string path = d.root / "game.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, items));
    tarn_assets *a = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tarn_content_up_to_date(a), 1);  // the pack is current, so nothing needs extracting
    EXPECT_EQ(tarn_content_unpack(a, d.content.c_str(), 0), 1);
    EXPECT_TRUE(tt::file_exists(d.content + "/stages/sa.bdat"));
    EXPECT_TRUE(tt::file_exists(d.content + "/language-e/frontend.bdat"));
    EXPECT_FALSE(tt::file_exists(d.root / "escaped.bdat"));
    EXPECT_FALSE(tt::file_exists(d.root / "escaped2.bdat"));
    EXPECT_TRUE(logged("content/../escaped.bdat leaves the content directory"));
    tarn_assets_close(a);
}

// Content of another version is stale: a current pack writes it again and the load succeeds; the
// pack of another version is unpacked only by the ensure's any-version form.
TEST_F(ContentDir, StaleContentIsWrittenAgain) {
    content_dirs d;
    d.tree.files["version.bdat"] = tw::synth_version_file(96);
    d.tree.files["stages/sa.bdat"] = "[stage]\n";
    d.write();
    std::string path = d.root / "game.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, content_items()));
    tarn_assets *a = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tarn_content_dir_version(d.content.c_str()), 96);
    EXPECT_EQ(tarn_content_ensure(a, d.engine.c_str(), d.content.c_str()), 1);
    EXPECT_EQ(tarn_content_dir_version(d.content.c_str()), 97);
    EXPECT_NE(tarn_content_stage(0), nullptr);
    EXPECT_STREQ(tarn_content_dir(), (d.content + "/language-e").c_str());
    tarn_assets_close(a);

    std::string old = d.root / "old.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(old, content_items(95)));
    a = tarn_assets_open_pack_file(old.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tarn_content_up_to_date(a), 1);  // content is loaded already
    EXPECT_EQ(tarn_content_unpack(a, (d.root / "other").c_str(), 0), 0);
    EXPECT_EQ(tarn_content_ensure(a, d.engine.c_str(), (d.root / "other").c_str()), 1);
    EXPECT_TRUE(logged("the game data pack holds content of version 95 and this engine's is 97"));
    EXPECT_EQ(tarn_content_dir_version((d.root / "other").c_str()), 95);
    tarn_assets_close(a);
}

// Without a load, a tree of version 96 is out of date; with a current pack and no language tree
// only the first asset language counts as current.
TEST_F(ContentDir, UpToDate) {
    content_dirs d;
    d.tree.files["version.bdat"] = tw::synth_version_file(96);
    d.write();
    EXPECT_EQ(tarn_content_up_to_date(nullptr), 0);
    std::vector<tw::pack_item> items;
    for (const auto &i : content_items())
        if (i.name.find("language-") == std::string::npos) items.push_back(i);
    std::string path = d.root / "game.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, items));
    tarn_assets *a = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(a, nullptr);
    tt::write_file(d.content + "/language-e/version.bdat", tw::synth_version_file(90));
    EXPECT_EQ(tarn_content_up_to_date(a), 1);
    tarn_lang_set(1);
    EXPECT_EQ(tarn_content_up_to_date(a), 0);
    tarn_assets_close(a);
}

// Without a detected edition the content's "edition.bdat" decides the running edition.
TEST_F(ContentDir, ContentEditionBecomesCurrent) {
    content_dirs d;
    d.tree.files["edition.bdat"] = "[edition]\nregion = \"NTSC-U\"\n";
    ASSERT_EQ(d.load(), 1);
    EXPECT_EQ(tarn_region_get(), TARN_REGION_NTSC);
}

// On a first unpack the edition is read from the tree the ensure has just written.
TEST_F(ContentDir, FirstUnpackLoadsUnderTheUnpackedEdition) {
    content_dirs d;
    std::vector<tw::pack_item> items = content_items();
    for (tw::pack_item &i : items)
        if (i.name == "content/edition.bdat") i = item(i.name, "[edition]\nregion = \"NTSC-U\"\n");
    std::string path = d.root / "game.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, items));
    tarn_assets *a = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_FALSE(tt::file_exists(d.content + "/edition.bdat"));
    ASSERT_FALSE(tarn_region_detected());  // the pack holds no boot file
    tarn_region_set(TARN_REGION_PAL);
    EXPECT_EQ(tarn_content_ensure(a, d.engine.c_str(), d.content.c_str()), 1);
    EXPECT_TRUE(tt::file_exists(d.content + "/edition.bdat"));
    EXPECT_EQ(tarn_region_get(), TARN_REGION_NTSC);
    tarn_region_set(TARN_REGION_PAL);
    tarn_assets_close(a);
}

// Content extracted from another edition than the disc's is written again even at version 97.
TEST_F(ContentDir, OtherEditionIsWrittenAgain) {
    content_dirs d;
    d.tree.files["stages/sa.bdat"] = "[stage]\n";
    d.write();
    std::vector<tw::pack_item> items = content_items();
    items.push_back(item("file/QRPU_582.16", "x"));
    std::string path = d.root / "ntsc.tarnpak";
    ASSERT_TRUE(tw::synth_write_pack(path, items));
    tarn_assets *a = tarn_assets_open_pack_file(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(tarn_region_get(), TARN_REGION_NTSC);
    EXPECT_EQ(tarn_content_ensure(a, d.engine.c_str(), d.content.c_str()), 1);
    EXPECT_TRUE(logged("was extracted from the PAL edition, the disc is NTSC-U: extracting again"));
    EXPECT_NE(tarn_content_stage(0), nullptr);
    EXPECT_EQ(tarn_region_get(), TARN_REGION_NTSC);
    tarn_assets_close(a);
}

}  // namespace
