/*
 * Tests the bdat parser and its accessors. Texts are parsed through an owning wrapper, and dump
 * renders the record back through the accessors with the kind of each value marked, so the grammar
 * cases compare plain strings. Other tests pin the error messages with their line numbers, the
 * integer range, truncation into small buffers and the fallbacks for bad arguments. Loading is
 * checked with files in a temporary directory, some of them made by the test writer.
 */
#include "script/bdat.h"
#include "support/test_support.h"
#include "writers/bdat_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Holds the record and the message of one parse. On failure f is null and err says why, so tests
// check f before they use it.
struct parsed {
    tarn_bdat *f = nullptr;
    char err[256] = "";
    // Callers pass temporary strings that are gone once the constructor's statement ends, so the
    // record must not point into the text.
    parsed(const std::string &text, const char *path = "f.bdat") {
        f = bdat_parse(text.data(), text.size(), path, err, sizeof err);
    }
    // Also runs after a failed parse, as bdat_free accepts null.
    ~parsed() { bdat_free(f); }
};

// Marks the kind, since the text alone is ambiguous: 12 gives i:12, "12" in quotes gives q:"12",
// and 08 gives w:08. A kind outside these three, such as the 0 of a failed lookup, shows as "?".
std::string value_text(int kind, int64_t v, const char *text) {
    if (kind == TARN_BDAT_INT) return "i:" + std::to_string(v);
    if (kind == TARN_BDAT_WORD) return std::string("w:") + text;
    if (kind == TARN_BDAT_QUOTED) return std::string("q:\"") + text + "\"";
    return "?";
}

// Renders the whole file through the accessors, one line per section header, key line and row.
std::string dump(const tarn_bdat *f) {
    std::string out;
    char buf[256];
    int64_t v = 0;
    for (int s = 0; s < bdat_sections(f); s++) {
        bdat_section_name(f, s, buf, sizeof buf);
        out += "[" + std::string(buf);
        // Only a table has columns; a key section answers 0 and is printed without the colon.
        if (bdat_columns(f, s) > 0) {
            out += ":";
            for (int c = 0; c < bdat_columns(f, s); c++) {
                bdat_column_name(f, s, c, buf, sizeof buf);
                out += " " + std::string(buf);
            }
        }
        out += "]\n";
        // Both this loop and the row loop can run for any section: a table has no keys and a key
        // section has no rows.
        for (int k = 0; k < bdat_keys(f, s); k++) {
            bdat_key_name(f, s, k, buf, sizeof buf);
            out += std::string(buf) + " =";
            for (int i = 0; i < bdat_key_count(f, s, k); i++) {
                // v and buf are reused from value to value, so the kind decides which of the two
                // value_text reads.
                int kind = bdat_key_value(f, s, k, i, &v, buf, sizeof buf);
                out += " " + value_text(kind, v, buf);
            }
            out += "\n";
        }
        for (int r = 0; r < bdat_rows(f, s); r++) {
            for (int c = 0; c < bdat_columns(f, s); c++) {
                int kind = bdat_row_value(f, s, r, c, &v, buf, sizeof buf);
                // The space goes before each cell but the first, so a row has none at its start or
                // end.
                out += (c ? " " : "") + value_text(kind, v, buf);
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace

TEST(Bdat, GrammarTable) {
    // A leading 0 means octal, so -010 is -8, and 08 stays a word because 8 is no octal digit. A
    // quote splits a word: abc"def"ghi gives three values. Only the first = separates the key, so
    // x = 1 = 2 has the word = among its values. A # starts a comment except inside quotes, and in
    // [t: a # hidden] the ] behind it still closes the header.
    struct {
        // The literal with \x01 is split before the b, because a hex escape would otherwise take
        // the b in as another digit.
        const char *text;
        // Sections and keys keep the order of the text, and a repeated section name gives a second
        // section instead of joining the first.
        const char *want;
    } cases[] = {
        {"", ""},
        {"\n# only a comment\n   \n", ""},
        {"[stage] more words\nk = 1", "[stage]\nk = i:1\n"},
        {"[s]\nk = 0x1F -010 08", "[s]\nk = i:31 i:-8 w:08\n"},
        {"[s]\nk = 0 -0 00 0X1f 0x +5 1e3 12abc - -x 0x1g 0x-1", "[s]\nk = i:0 i:0 i:0 i:31 w:0x w:+5 w:1e3 w:12abc w:- w:-x w:0x1g w:0x-1\n"},
        {"[s]\nspeed =", "[s]\nspeed =\n"},
        {"[s]\nk = \"12\"", "[s]\nk = q:\"12\"\n"},
        {"[s]\nk = \"a=b # c\"", "[s]\nk = q:\"a=b # c\"\n"},
        {"[s]\nk = \"\" x", "[s]\nk = q:\"\" w:x\n"},
        {"[s]\nx = 1 = 2", "[s]\nx = i:1 w:= i:2\n"},
        {"[s]\nx=1", "[s]\nx = i:1\n"},
        {"[s]\nk = abc\"def\"ghi", "[s]\nk = w:abc q:\"def\" w:ghi\n"},
        {"[s]\nk = abc#comment", "[s]\nk = w:abc\n"},
        {"[s]\nk = a\x01" "b\tc", "[s]\nk = w:a\x01" "b w:c\n"},
        {"[s]\n  \t k = 1 # trailing", "[s]\nk = i:1\n"},
        {"[\"my name\"]\nk = 1", "[my name]\nk = i:1\n"},
        {"[t: a b]\n1 \"x y\"\n-2 w", "[t: a b]\ni:1 q:\"x y\"\ni:-2 w:w\n"},
        {"[t:a]\n\"q=1\"", "[t: a]\nq:\"q=1\"\n"},
        {"[t: a # hidden]\n1", "[t: a]\ni:1\n"},
        {"[s]\nk = 1\n[t: c]\n2\n[s]\nk = 3", "[s]\nk = i:1\n[t: c]\ni:2\n[s]\nk = i:3\n"},
        {"# c\n\n[s]\n", "[s]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        parsed p(c.text);
        ASSERT_NE(p.f, nullptr) << p.err;
        EXPECT_EQ(dump(p.f), c.want);
    }
}

// Integers take exactly the signed 64-bit range; a larger magnitude stays a word instead of wrapping
// or saturating, and so does anything longer than 31 bytes.
TEST(Bdat, IntegersBeyondSixtyFourBitsAreWords) {
    // The negative range reaches one further than the positive: magnitude 9223372036854775808 is
    // an integer with a minus and a word without. The limit holds in each base, so the long octal
    // number, which is 2 to the 64th minus 1, stays a word like 0xffffffffffffffff. Leading zeros
    // count towards the length, so the same value 1 is an integer at 31 bytes and a word at 32.
    struct {
        const char *word;
        const char *want;
    } cases[] = {
        {"9223372036854775807", "i:9223372036854775807"},
        {"-9223372036854775808", "i:-9223372036854775808"},
        {"0x7fffffffffffffff", "i:9223372036854775807"},
        {"-0x8000000000000000", "i:-9223372036854775808"},
        {"01777777777777777777777", "w:01777777777777777777777"},
        {"9223372036854775808", "w:9223372036854775808"},
        {"-9223372036854775809", "w:-9223372036854775809"},
        {"18446744073709551615", "w:18446744073709551615"},
        {"18446744073709551616", "w:18446744073709551616"},
        {"0xffffffffffffffff", "w:0xffffffffffffffff"},
        {"0x10000000000000000", "w:0x10000000000000000"},
        {"0000000000000000000000000000001", "i:1"},                                // 31 bytes
        {"00000000000000000000000000000001", "w:00000000000000000000000000000001"},  // 32 bytes
        {"12345678901234567890123456789012", "w:12345678901234567890123456789012"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        parsed p(std::string("[s]\nk = ") + c.word);
        ASSERT_NE(p.f, nullptr) << p.err;
        EXPECT_EQ(dump(p.f), std::string("[s]\nk = ") + c.want + "\n");
    }
}

TEST(Bdat, CrlfParsesAsLf) {
    const char *lf = "[stage]\nname = \"A b\" 1\n\n# c\n[t: a b]\n1 2\n";
    // The same text with CR LF endings. A CR kept as part of a word would turn the final 2 into a
    // word and make the dumps differ.
    const char *crlf = "[stage]\r\nname = \"A b\" 1\r\n\r\n# c\r\n[t: a b]\r\n1 2\r\n";
    parsed a(lf), b(crlf);
    ASSERT_NE(a.f, nullptr);
    ASSERT_NE(b.f, nullptr) << b.err;
    EXPECT_EQ(dump(a.f), dump(b.f));
    EXPECT_EQ(bdat_row_line(b.f, 1, 0), 6);
}

TEST(Bdat, EveryErrorMessage) {
    // The header ends at its first ], even one after a quote, so [a"]" leaves a" as its content
    // and reports the open string. In a key section an = inside quotes does not make a key line,
    // as "a=b" c shows. A string cannot run on to the next line, so its error names the line where
    // it opens.
    struct {
        const char *text;
        const char *want;
    } cases[] = {
        {"[a", "f.bdat:1: a section without its ]"},
        {"[s]\n\n[a\"]\"", "f.bdat:3: an unclosed string"},
        {"[a b]", "f.bdat:1: a section's name is one word"},
        {"[]", "f.bdat:1: a section's name is one word"},
        {"[:a]", "f.bdat:1: a section's name is one word"},
        {"[t:]", "f.bdat:1: a table without its columns"},
        {"[t: # c]", "f.bdat:1: a table without its columns"},
        {"[s]\n= 1", "f.bdat:2: a key is one word"},
        {"[s]\na b = 1", "f.bdat:2: a key is one word"},
        {"k = 1", "f.bdat:1: a line before any section"},
        {"# c\n\nrow", "f.bdat:3: a line before any section"},
        {"[t: a]\nk = 1", "f.bdat:2: a table's row cannot be a key"},
        {"[s]\nrow", "f.bdat:2: a key = values line is required"},
        {"[s]\n\"a=b\" c", "f.bdat:2: a key = values line is required"},
        {"[t: a b]\n1 2 3", "f.bdat:2: 3 values for 2 columns"},
        {"[t: a b]\n1 2\n1", "f.bdat:3: 1 values for 2 columns"},
        {"[s]\nk = \"abc", "f.bdat:2: an unclosed string"},
        {"[s]\nk = \"a\nb\"", "f.bdat:2: an unclosed string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        parsed p(c.text);
        // A failed parse gives no partial record, only the message.
        EXPECT_EQ(p.f, nullptr);
        EXPECT_STREQ(p.err, c.want);
    }
}

TEST(Bdat, MessagePathForms) {
    parsed none("[a", nullptr);
    // Without a path the message has a ? in its place.
    EXPECT_STREQ(none.err, "?:1: a section without its ]");
    std::string long_path(300, 'p');
    parsed cut("[a", long_path.c_str());
    // Of the 300 bytes of path, 127 reach the message, which leaves room for the line number and
    // the text behind it.
    EXPECT_EQ(std::string(cut.err), std::string(127, 'p') + ":1: a section without its ]");

    // No room for a message: the buffer is not touched.
    char err[4] = "xyz";
    EXPECT_EQ(bdat_parse("[a", 2, "f", err, 0), nullptr);
    EXPECT_STREQ(err, "xyz");
    // A successful parse leaves the buffer empty.
    tarn_bdat *f = bdat_parse("[s]", 3, "f", err, sizeof err);
    EXPECT_NE(f, nullptr);
    EXPECT_STREQ(err, "");
    bdat_free(f);
}

TEST(Bdat, KeyLookupsAndInts) {
    // By index the keys are 0 k, 1 speed, 2 q, 3 the second k and 4 w; lookups by name and by
    // index below rely on this order.
    parsed p("[s]\nk = 0x1F -010 08\nspeed =\nq = \"12\"\nk = 5\nw = 7 8 9\n");
    ASSERT_NE(p.f, nullptr) << p.err;
    const tarn_bdat *f = p.f;
    int64_t out[4] = {0, 0, 0, 0};
    // The third value, 08, is a word, so the call fails, yet the two integers before it have
    // already been written. Callers must not take an untouched array as the sign of failure.
    EXPECT_EQ(bdat_ints(f, 0, "k", out, 3), -1);
    EXPECT_EQ(out[0], 31);
    EXPECT_EQ(out[1], -8);
    // With room for two the word is never reached, so the same key now succeeds.
    EXPECT_EQ(bdat_ints(f, 0, "k", out, 2), 2);
    EXPECT_EQ(bdat_int(f, 0, "k", 99), 31);  // the first of two lines named k answers
    EXPECT_EQ(bdat_key_line(f, 0, "k"), 2);
    EXPECT_EQ(bdat_key_ints(f, 0, 3, out, 4), 1);  // the duplicate, by index
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(bdat_ints(f, 0, "w", out, 4), 3);
    EXPECT_EQ(bdat_ints(f, 0, "w", out, 0), 0);

    // A key without values answers 0, which tells it from a missing key, where the count is -1.
    EXPECT_EQ(bdat_count(f, 0, "speed"), 0);
    EXPECT_EQ(bdat_ints(f, 0, "speed", out, 4), 0);
    // With no first value to read, the caller's default comes back.
    EXPECT_EQ(bdat_int(f, 0, "speed", 7), 7);
    char buf[8] = "x";
    EXPECT_EQ(bdat_text(f, 0, "speed", buf, sizeof buf), 0);

    int64_t v = 5;
    EXPECT_EQ(bdat_key_value(f, 0, 2, 0, &v, buf, sizeof buf), TARN_BDAT_QUOTED);
    // A value that is not an integer sets v to 0 and does not leave the earlier 5.
    EXPECT_EQ(v, 0);
    EXPECT_STREQ(buf, "12");
    // Quoted digits are text, so the default is returned and not 12.
    EXPECT_EQ(bdat_int(f, 0, "q", -3), -3);
    // Both outputs may be null when only the kind is wanted.
    EXPECT_EQ(bdat_key_value(f, 0, 0, 2, nullptr, nullptr, 0), TARN_BDAT_WORD);

    EXPECT_EQ(bdat_text(f, 0, "k", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "0x1F");  // an integer as written
    EXPECT_EQ(bdat_text_at(f, 0, "w", 2, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "9");
}

TEST(Bdat, TextIsTruncatedAndTerminated) {
    parsed p("[s]\nk = abcdef\n[t: col]\nlongcell\n");
    ASSERT_NE(p.f, nullptr);
    char buf[8];
    // The fill makes a write past the given size visible: size 4 holds "abc" and its zero, so
    // buf[4] must still be z.
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(bdat_text(p.f, 0, "k", buf, 4), 1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'z');
    // Size 1 has room for the terminator alone and still counts as success; a cut text is not
    // reported as a failure.
    EXPECT_EQ(bdat_text(p.f, 0, "k", buf, 1), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(bdat_row_text(p.f, 1, 0, 0, buf, 5), 1);
    EXPECT_STREQ(buf, "long");
    EXPECT_EQ(bdat_section_name(p.f, 1, buf, 2), 1);
    EXPECT_STREQ(buf, "t");
}

TEST(Bdat, RowsAndColumns) {
    parsed p("[t: id name beats]\n1 step 4\n2 \"spin\" -8\n");
    ASSERT_NE(p.f, nullptr);
    const tarn_bdat *f = p.f;
    EXPECT_EQ(bdat_column(f, 0, "beats"), 2);
    EXPECT_EQ(bdat_column(f, 0, "missing"), -1);
    int64_t out[3] = {0, 0, 0};
    // Reads only the first column, so the word step in the second does no harm.
    EXPECT_EQ(bdat_row_ints(f, 0, 0, out, 1), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(bdat_row_ints(f, 0, 1, out, 3), -1);  // "spin" among the first three
    // As with keys, the integers before the failing cell are written.
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(bdat_row_ints(f, 0, 1, out, 0), 0);
    EXPECT_EQ(bdat_row_line(f, 0, 1), 3);
    // Takes the item by index whatever the kind of section; here item 0 is the first row.
    EXPECT_EQ(bdat_item_line(f, 0, 0), 2);
}

TEST(Bdat, SectionsOfOneName) {
    parsed p("[a]\n[b]\n[a]\n");
    ASSERT_NE(p.f, nullptr);
    EXPECT_EQ(bdat_section(p.f, "a"), 0);
    // The search starts after the given index, so passing the last match finds the next one and
    // ends with -1.
    EXPECT_EQ(bdat_section_next(p.f, 0, "a"), 2);
    EXPECT_EQ(bdat_section_next(p.f, 2, "a"), -1);
    // A negative index starts the search at the first section.
    EXPECT_EQ(bdat_section_next(p.f, -5, "b"), 1);
    EXPECT_EQ(bdat_section(p.f, "c"), -1);
}

// Every accessor with a null record, a bad index, a missing name, the wrong kind of section or no
// room answers its fixed fallback.
TEST(Bdat, AccessorFallbacks) {
    // Section 0 holds keys and section 1 is a table, so each can be passed to the accessors meant
    // for the other.
    parsed p("[keys]\nk = 1 2\n[t: a b]\n1 2\n");
    ASSERT_NE(p.f, nullptr);
    const tarn_bdat *f = p.f;
    char buf[8];
    int64_t out[2];
    int64_t v;
    struct {
        const char *what;
        // Wide enough for both the int results and the 64-bit ones. The expected -1 marks a failed
        // search or read where 0 is a valid answer, such as index 0 or a key without values.
        long long got, want;
    } cases[] = {
        {"sections null", bdat_sections(nullptr), 0},
        {"section null", bdat_section(nullptr, "keys"), -1},
        {"section null name", bdat_section(f, nullptr), -1},
        {"section_next past end", bdat_section_next(f, 9, "keys"), -1},
        {"section_name bad s", bdat_section_name(f, 2, buf, sizeof buf), 0},
        {"section_name size 0", bdat_section_name(f, 0, buf, 0), 0},
        {"columns of key section", bdat_columns(f, 0), 0},
        {"columns bad s", bdat_columns(f, -1), 0},
        {"column null", bdat_column(nullptr, 1, "a"), -1},
        {"column_name bad c", bdat_column_name(f, 1, 2, buf, sizeof buf), 0},
        {"column_name key section", bdat_column_name(f, 0, 0, buf, sizeof buf), 0},
        {"keys of table", bdat_keys(f, 1), 0},
        {"rows of key section", bdat_rows(f, 0), 0},
        {"item_line bad index", bdat_item_line(f, 0, 1), 0},
        {"item_line null", bdat_item_line(nullptr, 0, 0), 0},
        {"has missing", bdat_has(f, 0, "x"), 0},
        {"has in table", bdat_has(f, 1, "1"), 0},
        {"count missing", bdat_count(f, 0, "x"), -1},
        {"count null", bdat_count(nullptr, 0, "k"), -1},
        {"ints missing", bdat_ints(f, 0, "x", out, 2), -1},
        {"ints null", bdat_ints(nullptr, 0, "k", out, 2), -1},
        {"ints capacity 0", bdat_ints(f, 0, "k", out, 0), 0},
        {"ints capacity negative", bdat_ints(f, 0, "k", out, -1), 0},
        {"int missing", bdat_int(f, 0, "x", 42), 42},
        {"int null", bdat_int(nullptr, 0, "k", -42), -42},
        {"text missing", bdat_text(f, 0, "x", buf, sizeof buf), 0},
        {"text size 0", bdat_text(f, 0, "k", buf, 0), 0},
        {"text_at negative", bdat_text_at(f, 0, "k", -1, buf, sizeof buf), 0},
        {"text_at past count", bdat_text_at(f, 0, "k", 2, buf, sizeof buf), 0},
        {"key_line missing", bdat_key_line(f, 0, "x"), 0},
        {"key_name bad k", bdat_key_name(f, 0, 1, buf, sizeof buf), 0},
        {"key_name in table", bdat_key_name(f, 1, 0, buf, sizeof buf), 0},
        {"key_count bad k", bdat_key_count(f, 0, 1), -1},
        {"key_ints bad k", bdat_key_ints(f, 0, -1, out, 2), -1},
        {"key_value bad index", bdat_key_value(f, 0, 0, 2, &v, buf, sizeof buf), 0},
        {"key_value bad s", bdat_key_value(f, 5, 0, 0, &v, buf, sizeof buf), 0},
        {"row_ints bad r", bdat_row_ints(f, 1, 1, out, 2), -1},
        {"row_ints key section", bdat_row_ints(f, 0, 0, out, 2), -1},
        {"row_text bad c", bdat_row_text(f, 1, 0, 2, buf, sizeof buf), 0},
        {"row_text null", bdat_row_text(nullptr, 1, 0, 0, buf, sizeof buf), 0},
        {"row_value bad r", bdat_row_value(f, 1, -1, 0, &v, buf, sizeof buf), 0},
        {"row_line bad r", bdat_row_line(f, 1, 1), 0},
        {"row_line key section", bdat_row_line(f, 0, 0), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    bdat_free(nullptr);
}

TEST(Bdat, LoadReadsFileOrAnswersEmpty) {
    tt::temp_dir dir;
    char err[128] = "stale";
    EXPECT_EQ(bdat_load((dir / "missing.bdat").c_str(), err, sizeof err), nullptr);
    // A file that is missing gives null with an empty message, while one that does not parse gives
    // null with a text. Callers can tell the two apart by err, so the stale content has to be
    // cleared.
    EXPECT_STREQ(err, "");
    EXPECT_EQ(bdat_load(nullptr, err, sizeof err), nullptr);

    ASSERT_TRUE(tt::write_file(dir / "bad.bdat", std::string("[s]\nrow\n")));
    EXPECT_EQ(bdat_load((dir / "bad.bdat").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), dir / "bad.bdat" + ":2: a key = values line is required");

    tw::bdat_writer w;
    w.section("mod");
    // The quotes are part of the string handed to the writer, which is why the value reads back as
    // quoted and not as two words.
    w.key("name", {"\"My mod\""});
    w.table("credits", {"what", "who"});
    w.row({"art", "me"});
    ASSERT_TRUE(tt::write_file(dir / "mod.bdat", w.text));
    tarn_bdat *f = bdat_load((dir / "mod.bdat").c_str(), err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    EXPECT_EQ(dump(f), "[mod]\nname = q:\"My mod\"\n[credits: what who]\nw:art w:me\n");
    // The record keeps the full path it was loaded from.
    EXPECT_STREQ(f->path, (dir / "mod.bdat").c_str());
    bdat_free(f);
}

TEST(Bdat, FailKeepsFirstProblem) {
    parsed p("[s]\n", "m.bdat");
    char buf[64] = "";
    bdat_fail(p.f, 0, buf, sizeof buf, "no name");
    EXPECT_STREQ(buf, "m.bdat: no name");
    // The buffer already holds a message, so this one is dropped; emptying the first byte below
    // makes it accept a new one.
    bdat_fail(p.f, 3, buf, sizeof buf, "second");
    EXPECT_STREQ(buf, "m.bdat: no name");
    buf[0] = 0;
    bdat_fail(p.f, 3, buf, sizeof buf, "bad row");
    EXPECT_STREQ(buf, "m.bdat:3: bad row");
    buf[0] = 0;
    // Without a record the path becomes ?, and a negative line is left out just like 0.
    bdat_fail(nullptr, -1, buf, sizeof buf, "x");
    EXPECT_STREQ(buf, "?: x");
    bdat_fail(nullptr, 1, buf, 0, "y");  // no room: nothing written, no crash
}

// Tokens, lines and sections grow well past their first 64 entries.
TEST(Bdat, GrowsPastFirstCapacity) {
    // Builds 100 tables of 10 rows with two cells each, which makes 2000 cells in all.
    tw::bdat_writer w;
    for (int s = 0; s < 100; s++) {
        w.table("t" + std::to_string(s), {"a", "b"});
        for (int r = 0; r < 10; r++) w.row({std::to_string(s), std::to_string(r)});
    }
    parsed p(w.text);
    ASSERT_NE(p.f, nullptr) << p.err;
    ASSERT_EQ(bdat_sections(p.f), 100);
    EXPECT_EQ(bdat_section(p.f, "t99"), 99);
    int64_t out[2] = {0, 0};
    // The last row of the last table holds its own section and row numbers, so entries lost or
    // mixed up while growing would show here.
    EXPECT_EQ(bdat_row_ints(p.f, 99, 9, out, 2), 2);
    EXPECT_EQ(out[0], 99);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(bdat_row_line(p.f, 99, 9), 1100);
}
