// "last_disc": the first line read back as the game data's path, up to its CR or LF, with the
// lines that name no path (empty, holding a NUL, longer than the caller's buffer) read as none;
// the line written and replaced whole, and a write that cannot land leaves no file beside it.
#include "import/last_disc.h"

#include "support/test_support.h"
#include "util/dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The data directory is computed once a process; it points into a folder of this program's own.
std::string last_disc_file() {
    static tt::temp_dir data;
    static bool set = (setenv("XDG_DATA_HOME", data.path.c_str(), 1), true);
    (void)set;
    return std::string(tarn_data_dir()) + "last_disc";
}

struct clean_file {
    clean_file() { fs::remove_all(last_disc_file()); }
    ~clean_file() { fs::remove_all(last_disc_file()); }
};

}  // namespace

TEST(LastDisc, ReadsTheFirstLineOrNone) {
    struct row {
        std::string text;
        int ok;
        std::string line;
        size_t cap = 64;  // the caller's buffer
    };
    const row rows[] = {
        {"/games/tarn.cue\n", 1, "/games/tarn.cue"},
        {"/games/tarn.cue\r\nsecond\n", 1, "/games/tarn.cue"},
        {"/games/tree", 1, "/games/tree"},
        {"/a/b c/d.tarnpak\nx", 1, "/a/b c/d.tarnpak"},
        {"", 0, ""},
        {"\n/games/tarn.cue\n", 0, ""},
        {std::string("/games/ta\0rn.cue\n", 17), 0, ""},
        {"1234567\n", 1, "1234567", 8},  // seven bytes and the terminator fill the eight
        {"12345678\n", 0, "", 8},        // one more does not fit
        {"12345678", 0, "", 8},
    };
    clean_file c;
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_TRUE(tt::write_file(last_disc_file(), r.text));
        char out[64];
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(tarn_last_disc_read(out, r.cap), r.ok);
        EXPECT_EQ(std::string(out), r.line);
    }
}

TEST(LastDisc, NoFileIsNone) {
    clean_file c;
    char out[64] = "stale";
    EXPECT_EQ(tarn_last_disc_read(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(LastDisc, WriteReplacesTheLine) {
    clean_file c;
    ASSERT_EQ(tarn_last_disc_write("/games/first.cue"), 1);
    ASSERT_EQ(tarn_last_disc_write("/games/second tree"), 1);
    EXPECT_EQ(tt::read_text(last_disc_file()), "/games/second tree\n");
    char out[1200];
    EXPECT_EQ(tarn_last_disc_read(out, sizeof out), 1);
    EXPECT_STREQ(out, "/games/second tree");
    // A path whose line would be cut short is not written.
    EXPECT_EQ(tarn_last_disc_write(std::string(1400, 'p').c_str()), 0);
    EXPECT_EQ(tt::read_text(last_disc_file()), "/games/second tree\n");
}

TEST(LastDisc, AWriteThatCannotLandLeavesNothing) {
    clean_file c;
    // A folder where the file goes: the rename over it fails whoever runs the test.
    fs::create_directories(last_disc_file() + "/held");
    EXPECT_EQ(tarn_last_disc_write("/games/tarn.cue"), 0);
    EXPECT_TRUE(fs::is_directory(last_disc_file()));
    EXPECT_TRUE(tt::temporaries_of(last_disc_file()).empty());
    char out[64];
    EXPECT_EQ(tarn_last_disc_read(out, sizeof out), 0);
}
