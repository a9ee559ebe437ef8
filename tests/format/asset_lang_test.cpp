/*
 * Checks how asset paths are rewritten for the current language, and how the language number and
 * the text language number move together or apart. The language and the rename table are global
 * state that earlier calls set and later path calls read, so the order of calls inside a test
 * matters. Path results go mostly through path_of, which turns a rewritten buffer, an untouched
 * input pointer or a null into a string that can be compared.
 */
#include "format/asset_lang.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A size below 64 claims less room than buf has, to try paths that do not fit; it must not exceed
// 64. The result may point into buf, so it is copied before buf goes away.
std::string path_of(const char *path, size_t size = 64) {
    char buf[64] = {};
    const char *out = tarn_lang_path(buf, size, path);
    return out ? out : "<null>";
}

}  // namespace

TEST(AssetLang, LetterSwapByLanguage) {
    tarn_lang_set(2);
    struct {
        const char *in, *out;
    } cases[] = {
        {"STAGEE/ST01.DFS", "STAGEG/ST01.DFS"},
        {"PLAYER1E/P01.DFS", "PLAYER1G/P01.DFS"},
        {"PLAYER3E/X", "PLAYER3G/X"},
        {"DFS1/SELECT_E.BPE", "DFS1/SELECT_G.BPE"},
        {"DFS1/G_COMM_E.DFS", "DFS1/G_COMM_G.DFS"},
        {"DFS1/_E.DFS", "DFS1/_E.DFS"},  // shorter than 12 characters
        {"DFS1/A_E.DFS", "DFS1/A_G.DFS"},
        {"DFS1/SELECT_E.TIM", "DFS1/SELECT_E.TIM"},
        {"PLAYER2/P01.DFS", "PLAYER2/P01.DFS"},
        {"stagee/x", "stagee/x"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(path_of(c.in), c.out);
    }
    EXPECT_EQ(tarn_lang_letter(), 'G');
    // English and a path that does not fit come back as given.
    EXPECT_EQ(path_of("STAGEE/ST01.DFS", 8), "STAGEE/ST01.DFS");
    tarn_lang_set(0);
    EXPECT_EQ(path_of("STAGEE/ST01.DFS"), "STAGEE/ST01.DFS");
    EXPECT_EQ(tarn_lang_path(nullptr, 0, nullptr), nullptr);
}

TEST(AssetLang, ChooseAndSetKeepJapaneseText) {
    tarn_lang_choose(5);
    EXPECT_EQ(tarn_lang_text(), 5);
    EXPECT_EQ(tarn_lang(), 0);
    EXPECT_EQ(tarn_lang_text_letter(), 'J');
    tarn_lang_set(2);
    EXPECT_EQ(tarn_lang(), 2);
    EXPECT_EQ(tarn_lang_text(), 5);
    tarn_lang_choose(3);
    EXPECT_EQ(tarn_lang_text(), 3);
    // A number out of range resets both values to 0, whereas the valid set(2) above left the text
    // at 5.
    tarn_lang_set(7);
    EXPECT_EQ(tarn_lang(), 0);
    EXPECT_EQ(tarn_lang_text(), 0);
    tarn_lang_choose(-1);
    EXPECT_EQ(tarn_lang_text(), 0);
    EXPECT_STREQ(tarn_lang_name(1), "FRANC|AIS");
    EXPECT_STREQ(tarn_lang_name(9), "ENGLISH");
}

TEST(AssetLang, RenameTableTakesPrefixesWholeNamesAndUpperCase) {
    static const tarn_path_rename table[] = {
        {"STAGEE/", "STAGE/"},
        {"DFS1/SELECT_E.BPE", "DFS1/SELECT.BPE"},
    };
    tarn_lang_set(3);  // the letters play no part under a rename table
    tarn_lang_set_unlocalised(table, 2);
    EXPECT_EQ(path_of("STAGEE/st01.dfs"), "STAGE/st01.dfs");
    EXPECT_EQ(path_of("DFS1/SELECT_E.BPE"), "DFS1/SELECT.BPE");
    // An entry for a whole name is no prefix: one extra character stops the match. The entry
    // ending in a slash replaces only the front.
    EXPECT_EQ(path_of("DFS1/SELECT_E.BPEX"), "DFS1/SELECT_E.BPEX");
    EXPECT_EQ(path_of("xa/song01.xa"), "XA/SONG01.XA");
    char buf[64];
    const char *same = "ALREADY/UPPER";
    EXPECT_EQ(tarn_lang_path(buf, sizeof buf, same), same);
    // Results that do not fit are never cut.
    EXPECT_EQ(path_of("STAGEE/abcdefgh", 10), "STAGEE/abcdefgh");
    EXPECT_EQ(path_of("abcdefghijkl", 10), "abcdefghijkl");
    tarn_lang_set_unlocalised(nullptr, 5);
    EXPECT_EQ(path_of("xa/song01.xa"), "xa/song01.xa");
}
