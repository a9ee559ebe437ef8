#include "script/play_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "script/engine_tree.h"
#include "support/test_support.h"

namespace {

uint64_t key() {
    engine_tree::reset();
    return tarn_play_key();
}

uint64_t digest(const std::string &relative, const std::string &text) {
    return tarn_play_key_bdat(relative.c_str(), reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

const char *engine_dancer =
    "[dancer]\nname = \"Toza\"\nneeds_unlock = 0\nstage = TOZA\n"
    "[moveset: code points]\nUP 16\nDOWN 020\n";
const char *engine_stage = "[stage]\nname = \"Floor\"\nversus = 1\n[chart: bar beat]\n1 16\n2 0x20\n[lights]\nsun = 1\n";

// A mod that leaves every play-relevant part as the engine has it keeps the key at 0; one that
// changes a counted part gives a key of its own.
TEST(PlayKey, ZeroUnlessAModChangesPlay) {
    engine_tree t;
    t.file("data/roster.bdat", "[dancers: code base]\nTOZA -\n");
    t.file("data/dancers/toza.bdat", engine_dancer);
    t.file("data/stages/floor.bdat", engine_stage);
    EXPECT_EQ(key(), 0u);  // no mods

    t.mod("m", "m", 0);
    t.mod_file("m", "data/roster.bdat", "[dancers: code base]\nTOZA -\n");
    t.mod_file("m", "data/text.bdat", "[text]\nanything = \"else\"\n");
    t.mod_file("m", "data/dancers/toza.bdat",
               "# spelt apart\n[dancer]\nneeds_unlock = 0x0\nname = \"Other name\"\nstage = TOZA\n"
               "[moveset: code points]\nUP 0x10\nDOWN 16\n");
    t.mod_file("m", "data/stages/floor.bdat",
               "[stage]\nname = \"Renamed\"\nversus = 01\n[chart: bar beat]\n1 0x10\n2 32\n");
    t.mod_file("m", "data/dancers/extra.bdat", "[dancer]\nname = \"Only a name\"\n");
    t.mod_file("m", "custom_stages.lua", "");
    EXPECT_EQ(key(), 0u);

    struct change {
        const char *file, *text;
    } changes[] = {
        {"data/roster.bdat", "[dancers: code base]\nTOZA - \n"},  // one space more
        {"data/dancers/toza.bdat", "[dancer]\nneeds_unlock = 1\nstage = TOZA\n[moveset: code points]\nUP 16\nDOWN 16\n"},
        {"data/stages/floor.bdat", "[stage]\nversus = \"1\"\n[chart: bar beat]\n1 16\n2 32\n"},  // quoted, not bare
        {"data/dancers/new.bdat", "[rules]\nspeed = 2\n"},
        {"data/ladder.bdat", "[ladder: code]\nTOZA\n"},
        {"custom_stages.lua", "return {}\n"},
    };
    for (const change &c : changes) {
        SCOPED_TRACE(c.file);
        engine_tree u;
        u.file("data/roster.bdat", "[dancers: code base]\nTOZA -\n");
        u.file("data/dancers/toza.bdat", engine_dancer);
        u.file("data/stages/floor.bdat", engine_stage);
        u.mod("m", "m", 0);
        u.mod_file("m", c.file, c.text);
        EXPECT_NE(key(), 0u);
    }
}

// The key of a changed roster, as an FNV-1a written apart in Python computes it from the Part's
// rule: the path with its NUL, then the digest of the mod's copy as 8 bytes, lowest first.
TEST(PlayKey, MatchesAnIndependentFnv) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    engine_tree t;
    t.mod("m", "m", 0);
    const std::string roster = "[dancers: code base]\nNEWA -\n";
    t.mod_file("m", "data/roster.bdat", roster);
    const char *script =
        "import sys\n"
        "def fnv(h, b):\n"
        "    for x in b: h = ((h ^ x) * 0x100000001b3) % (1 << 64)\n"
        "    return h\n"
        "basis = 0xcbf29ce484222325\n"
        "b = fnv(basis, sys.argv[1].encode())\n"
        "k = fnv(fnv(basis, b'data/roster.bdat\\0'), b.to_bytes(8, 'little'))\n"
        "print('%016x' % k)\n";
    tt::run_result r = tt::run_command("python3", {"-c", script, roster});
    ASSERT_EQ(r.status, 0) << r.err;
    char got[32];
    snprintf(got, sizeof got, "%016llx\n", static_cast<unsigned long long>(key()));
    EXPECT_EQ(got, r.out);
}

// A stage file that two mods hold counts once, in the version of the mod searched first.
TEST(PlayKey, FirstModsCopyCounts) {
    engine_tree t;
    t.mod("a", "a", 5);
    t.mod_file("a", "data/stages/new.bdat", "[chart: bar]\n1\n");
    uint64_t alone = key();
    EXPECT_NE(alone, 0u);
    t.mod("b", "b", 0);
    t.mod_file("b", "data/stages/new.bdat", "[chart: bar]\n2\n");
    EXPECT_EQ(key(), alone);
    t.mod_file("b", "data/stages/other.bdat", "[chart: bar]\n2\n");
    EXPECT_NE(key(), alone);
}

TEST(PlayKey, FileDigests) {
    EXPECT_EQ(digest("data/roster.bdat", ""), 0u);
    EXPECT_NE(digest("data/roster.bdat", "x"), 0u);
    EXPECT_EQ(digest("data/dancers/a.bdat", "[dancer\n"), 0u);             // does not parse
    EXPECT_EQ(digest("data/dancers/a.bdat", "[dancer]\nname = x\n"), 0u);  // nothing counted
    EXPECT_EQ(digest("data/stages/a.bdat", "[stage: needs_clear]\n1\n"), 0u);  // a table holds no keys
    EXPECT_EQ(digest("data/stages/a.bdat", "[chart: a]\n16\n"), digest("data/stages/a.bdat", "[chart: b]\n020\n"));
    EXPECT_NE(digest("data/stages/a.bdat", "[chart: a]\nabc\n"), digest("data/stages/a.bdat", "[chart: a]\n\"abc\"\n"));
    // Sections are taken by name in a fixed order, so their order in the file does not count.
    EXPECT_EQ(digest("data/dancers/a.bdat", "[rules]\nx = 1\n[moveset: a]\n1\n"),
              digest("data/dancers/a.bdat", "[moveset: a]\n1\n[rules]\nx = 1\n"));
}

}  // namespace
