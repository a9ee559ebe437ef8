// Translation tables from lang files in a temporary tree, the template of untranslated words,
// reloads that keep texts alive, and the labels data table with its ring of results.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/translate.h"
#include "format/asset_lang.h"
#include "script/engine_tree.h"
#include "support/test_support.h"

namespace {

// "prefix<i>" built without operator+ on a literal, which g++ 12 at -O3 warns about wrongly.
std::string numbered(const char *prefix, int i) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s%d", prefix, i);
    return buf;
}

struct lang_tree {
    tt::temp_dir dir;
    explicit lang_tree(int language) {
        tarn_tr_free();
        tarn_tr_record(0);
        tarn_lang_choose(language);
    }
    ~lang_tree() {
        tarn_tr_free();
        tarn_tr_record(0);
        tarn_lang_choose(0);
    }
    void file(const std::string &name, const std::string &text) { tt::write_file(dir / ("lang/" + name), text); }
};

}  // namespace

TEST(Translate, EnglishReadsNothingAndRecordsCapitalWords) {
    lang_tree t(0);
    t.file("e.txt", "OPTIONS=NOPE\n");
    EXPECT_EQ(tarn_tr_load(t.dir.path.c_str()), 0);
    const char *options = "OPTIONS";
    EXPECT_EQ(tarn_tr(options), options);
    EXPECT_EQ(tarn_tr(nullptr), nullptr);
    EXPECT_STREQ(tarn_tr(""), "");
    tarn_tr_record(1);
    for (const char *w : {"OPTIONS", "Options", "A", "GO AHEAD", "OPTIONS"}) EXPECT_STREQ(tarn_tr(w), w);
    std::string dump = t.dir / "template.txt";
    ASSERT_EQ(tarn_tr_dump(dump.c_str()), 1);
    std::string text = tt::read_text(dump);
    EXPECT_EQ(text.rfind("# Strings the port asked for with no translation: KEY=TEXT (fill in the text after the =).\n", 0), 0u);
    EXPECT_NE(text.find("\nOPTIONS=\n"), std::string::npos);
    EXPECT_NE(text.find("\nGO AHEAD=\n"), std::string::npos);
    EXPECT_EQ(text.find("Options"), std::string::npos);
    EXPECT_EQ(text.find("\nA=\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    // A dump that cannot be written: its folder is a file.
    EXPECT_EQ(tarn_tr_dump((t.dir / "template.txt/x").c_str()), 0);
    // A dump whose writes fail (the file size limit) leaves the old file whole and no temporary;
    // so does one that cannot replace its target (a directory stands there).
    {
        tt::file_size_limit limit(20);
        EXPECT_EQ(tarn_tr_dump(dump.c_str()), 0);
    }
    EXPECT_EQ(tt::read_text(dump), text);
    EXPECT_TRUE(tt::temporaries_of(dump).empty());
    ASSERT_TRUE(tt::write_file(t.dir / "taken/keep", std::string("k")));
    EXPECT_EQ(tarn_tr_dump((t.dir / "taken").c_str()), 0);
    EXPECT_EQ(tt::read_text(t.dir / "taken/keep"), "k");
    EXPECT_TRUE(tt::temporaries_of(t.dir / "taken").empty());
}

TEST(Translate, ReadsWordsAndSentencesFiles) {
    lang_tree t(1);
    t.file("f.txt",
           "# a comment=NO\n"
           "OPTIONS=Options d'\xc3\xa9t\xc3\xa9\n"
           "=LEADING\n"
           "EMPTY=\n"
           "NO EQUALS\n"
           "TWO=a=b\n"
           "DROPPED=\xc2\xbf\xe3\x81\x8b\n"
           "SAME=first\r\n"
           "SAME=second\n"
           "CAPS=\xc3\x80\xc3\x87\xc3\xbf\xc3\x97\xc3\x9f\n");
    t.file("f_text.txt", "Press start=Appuyez sur d\xc3\xa9marrer\nmenu.help=Aide en ligne\n");
    EXPECT_EQ(tarn_tr_load(t.dir.path.c_str()), 6);
    EXPECT_STREQ(tarn_tr("OPTIONS"), "OPTIONS D'E}TE}");
    EXPECT_STREQ(tarn_tr("TWO"), "A=B");
    EXPECT_STREQ(tarn_tr("SAME"), "SECOND");
    EXPECT_STREQ(tarn_tr("CAPS"), "A`C|YSS");
    const char *dropped = "DROPPED";
    EXPECT_EQ(tarn_tr(dropped), dropped);  // stored as a miss
    EXPECT_STREQ(tarn_tr("EMPTY"), "EMPTY");
    EXPECT_STREQ(tarn_tr("# a comment"), "# a comment");
    EXPECT_STREQ(tarn_tr_sentence("Press start"), "Appuyez sur d\xc3\xa9marrer");
    EXPECT_STREQ(tarn_tr_sentence("Unknown"), "Unknown");
    EXPECT_STREQ(tarn_tr_id("menu.help", "Help"), "Aide en ligne");
    EXPECT_STREQ(tarn_tr_id("menu.none", "Help"), "Help");
    EXPECT_STREQ(tarn_tr_id("", "Help"), "Help");
    // The dump lists the entries whose words came out empty.
    std::string dump = t.dir / "d.txt";
    ASSERT_EQ(tarn_tr_dump(dump.c_str()), 1);
    EXPECT_NE(tt::read_text(dump).find("\nDROPPED=\n"), std::string::npos);
    // The same lines in Japanese stay as written.
    tarn_tr_free();
    tarn_lang_choose(5);
    t.file("j.txt", "OPTIONS=Options d'\xc3\xa9t\xc3\xa9\n");
    EXPECT_EQ(tarn_tr_load(t.dir.path.c_str()), 1);
    EXPECT_STREQ(tarn_tr("OPTIONS"), "Options d'\xc3\xa9t\xc3\xa9");
    // Without a words file nothing is counted.
    tarn_tr_free();
    tarn_lang_choose(2);
    EXPECT_EQ(tarn_tr_load(t.dir.path.c_str()), 0);
    EXPECT_EQ(tarn_tr_load(nullptr), 0);
}

TEST(Translate, ReloadsKeepEveryHandedOutText) {
    lang_tree t(1);
    t.file("f.txt", "PLAY=JOUER\n");
    tarn_tr_load(t.dir.path.c_str());
    std::vector<const char *> held;
    for (int i = 0; i < 12; i++) {
        held.push_back(tarn_tr("PLAY"));
        t.file("f.txt", numbered("PLAY=JOUER ", i) + "\n");
        EXPECT_EQ(tarn_tr_reload(t.dir.path.c_str()), 1);
    }
    // Texts from before any of the twelve reloads are still whole.
    EXPECT_STREQ(held[0], "JOUER");
    for (int i = 1; i < 12; i++) EXPECT_EQ(std::string(held[i]), numbered("JOUER ", i - 1));
    EXPECT_STREQ(tarn_tr("PLAY"), "JOUER 11");
}

TEST(Translate, LabelsFromTheDataTable) {
    engine_tree env;
    lang_tree t(1);
    std::string rows = "[labels: key text]\n";
    for (int i = 0; i < 9; i++) rows += numbered("l", i) + numbered(" \"LABEL ", i) + "\"\n";
    rows += "menu.play \"PLAY\"\n";
    env.file("data/labels.bdat", rows);
    t.file("f.txt", "PLAY=JOUER\n");
    tarn_tr_load(t.dir.path.c_str());
    EXPECT_STREQ(tarn_label("menu.play"), "JOUER");
    EXPECT_STREQ(tarn_label_raw("menu.play"), "PLAY");
    const char *missing = "menu.none";
    EXPECT_EQ(tarn_label(missing), missing);
    const char *first = tarn_label_raw("l0");
    EXPECT_STREQ(first, "LABEL 0");
    for (int i = 1; i < 8; i++) tarn_label_raw(numbered("l", i).c_str());
    EXPECT_STREQ(first, "LABEL 0");  // the last eight results stay valid
    tarn_label_raw("l8");
    EXPECT_STREQ(first, "LABEL 8");  // the ninth reuses the first buffer
}

TEST(Translate, LabelsWithoutTheTableGiveTheKey) {
    engine_tree env;
    const char *key = "menu.play";
    EXPECT_EQ(tarn_label(key), key);
    env.file("data/labels.bdat", "[other: key text]\nmenu.play \"X\"\n");
    engine_tree::reset();
    EXPECT_EQ(tarn_label_raw(key), key);
}
