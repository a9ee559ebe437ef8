// The console's text side: typing, keys, scrollback, the history file and completion.
#include "devtools/console_edit.h"

#include "battle/hud.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string newest(const tarn_console &c, int back = 0) {
    return c.line_count > back ? c.lines[c.line_count - 1 - back] : "<none>";
}

void enter(tarn_console *c, const char *line) {
    c->input[0] = 0;
    c->input_len = 0;
    tarn_console_type(c, line);
    tarn_console_key(c, 1, 0, 0, 0);
}

}  // namespace

TEST(ConsoleEdit, TypingKeepsPrintableAsciiUpTo119) {
    tarn_console c;
    tarn_console_init(&c);
    tarn_console_type(&c, "a\tb\xc3\xa9\x7f" "c");
    EXPECT_STREQ(c.input, "abc");
    tarn_console_type(&c, std::string(200, 'x').c_str());
    EXPECT_EQ(c.input_len, 119);
    EXPECT_EQ(std::string(c.input), "abc" + std::string(116, 'x'));
    uint32_t serial = c.text_changes;
    tarn_console_type(&c, "y");  // the 120th is ignored and changes nothing
    EXPECT_EQ(c.input_len, 119);
    EXPECT_EQ(c.text_changes, serial);
    tarn_console_key(&c, 0, 1, 0, 0);
    EXPECT_EQ(c.input_len, 118);
    EXPECT_GT(c.text_changes, serial);
}

TEST(ConsoleEdit, EnterRunsEchoesAndKeepsHistory) {
    tarn_console c;
    tarn_console_init(&c);
    enter(&c, "pause");
    EXPECT_EQ(newest(c, 1), "> pause");
    EXPECT_EQ(newest(c), "paused");
    EXPECT_EQ(c.input_len, 0);
    enter(&c, "pause");  // the same line again is not added twice
    enter(&c, "speed 2");
    EXPECT_EQ(c.history_count, 2);
    tarn_console_key(&c, 0, 0, 1, 0);
    EXPECT_STREQ(c.input, "speed 2");
    tarn_console_key(&c, 0, 0, 1, 0);
    tarn_console_key(&c, 0, 0, 1, 0);  // not below the oldest
    EXPECT_STREQ(c.input, "pause");
    tarn_console_key(&c, 0, 0, 0, 1);
    tarn_console_key(&c, 0, 0, 0, 1);  // past the newest: an empty line
    EXPECT_EQ(c.input_len, 0);
    tarn_console_key(&c, 1, 0, 0, 0);  // enter on an empty line runs nothing
    EXPECT_EQ(c.history_count, 2);

    enter(&c, "clear");
    EXPECT_EQ(c.line_count, 0);  // clear is not echoed either
    char reply[64];
    EXPECT_EQ(tarn_console_remote(&c, "speed 3  \r\n", reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "speed 3");
    EXPECT_EQ(newest(c, 1), "net> speed 3");
    EXPECT_EQ(c.history_count, 3);  // remote lines are not typed history
}

TEST(ConsoleEdit, ScrollbackKeepsTheNewest64) {
    tarn_console c;
    tarn_console_init(&c);
    for (int i = 0; i < 65; i++) tarn_console_log(&c, ("line " + std::to_string(i)).c_str());
    tarn_console_log(&c, "");
    EXPECT_EQ(c.line_count, 64);
    EXPECT_STREQ(c.lines[0], "line 1");
    EXPECT_EQ(newest(c), "line 64");
    tarn_console_log(&c, std::string(300, 'z').c_str());
    EXPECT_EQ(newest(c).size(), 119u);
    tarn_console_scroll(&c, 1000);
    EXPECT_EQ(c.scroll, 63);
    tarn_console_scroll(&c, -1000);
    EXPECT_EQ(c.scroll, 0);
}

TEST(ConsoleEdit, HistoryFileKeepsTheNewest64AndIsRewritten) {
    tt::temp_dir dir;
    std::string path = dir / "console_history";
    std::string text;
    for (int i = 0; i < 70; i++) text += "cmd " + std::to_string(i) + (i == 69 ? "\r\n" : "\n");
    text += "\n\ncmd 69\n";  // empty lines and a repeat of the line before are skipped
    ASSERT_TRUE(tt::write_file(path, text));
    tarn_console c;
    tarn_console_init(&c);
    ASSERT_EQ(tarn_console_history_file(&c, path.c_str()), 1);
    EXPECT_EQ(c.history_count, 64);
    EXPECT_STREQ(c.history[0], "cmd 6");
    EXPECT_STREQ(c.history[63], "cmd 69");
    EXPECT_EQ(c.history_cursor, 64);
    std::string expect;
    for (int i = 6; i < 70; i++) expect += "cmd " + std::to_string(i) + "\n";
    EXPECT_EQ(tt::read_text(path), expect);

    enter(&c, "pause");
    EXPECT_EQ(tt::read_text(path), expect.substr(expect.find('\n') + 1) + "pause\n");
    EXPECT_TRUE(tt::temporaries_of(path).empty());

    // A save that cannot be written leaves the file as it was.
    std::string before = tt::read_text(path);
    {
        tt::file_size_limit limit(8);
        enter(&c, "resume");
    }
    EXPECT_EQ(tt::read_text(path), before);
    EXPECT_TRUE(tt::temporaries_of(path).empty());
}

// A history file that already holds exactly the lines kept is left in place (the atomic rewrite
// would give it a new inode); a missing one is not made for an empty history; one line more to
// drop rewrites it.
TEST(ConsoleEdit, HistoryFileHoldingTheKeptLinesIsNotRewritten) {
    tt::temp_dir dir;
    const std::string path = dir / "console_history";
    auto inode = [&] {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    tarn_console c;
    tarn_console_init(&c);
    ASSERT_EQ(tarn_console_history_file(&c, path.c_str()), 1);
    EXPECT_FALSE(tt::file_exists(path));
    ASSERT_TRUE(tt::write_file(path, std::string("pause\nresume\n")));
    const ino_t first = inode();
    tarn_console_init(&c);
    ASSERT_EQ(tarn_console_history_file(&c, path.c_str()), 1);
    EXPECT_EQ(c.history_count, 2);
    EXPECT_EQ(inode(), first);
    ASSERT_TRUE(tt::write_file(path, std::string("pause\nresume\nresume\n")));
    const ino_t second = inode();
    tarn_console_init(&c);
    ASSERT_EQ(tarn_console_history_file(&c, path.c_str()), 1);
    EXPECT_NE(inode(), second);
    EXPECT_EQ(tt::read_text(path), "pause\nresume\n");
    EXPECT_TRUE(tt::temporaries_of(path).empty());
}

TEST(ConsoleEdit, CompletionFillsAndLists) {
    tarn_console c;
    tarn_console_init(&c);
    tarn_console_type(&c, "cle");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "clear ");

    tarn_console_init(&c);
    tarn_console_type(&c, "s");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "s");
    EXPECT_EQ(c.line_count, 0);
    tarn_console_complete(&c);
    EXPECT_EQ(newest(c), "system  state  shadows  step  speed  sky  stage");
    tarn_console_complete(&c);  // listed once
    EXPECT_EQ(c.line_count, 1);

    tarn_console_init(&c);
    tarn_console_type(&c, "speed ");
    tarn_console_complete(&c);
    EXPECT_EQ(c.line_count, 0);
    tarn_console_complete(&c);
    EXPECT_EQ(newest(c), "1  2  4  8  16  max");

    tarn_console_init(&c);
    tarn_console_type(&c, "sh");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "shadows ");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "shadows o");  // "on off" begin alike
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "shadows o");
    tarn_console_type(&c, "f");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "shadows off ");

    // A long list wraps before 77 characters.
    tarn_console_init(&c);
    tarn_console_complete(&c);
    tarn_console_complete(&c);
    ASSERT_GE(c.line_count, 2);
    for (int i = 0; i < c.line_count; i++) EXPECT_LE(strlen(c.lines[i]), 77u) << c.lines[i];
    EXPECT_EQ(std::string(c.lines[0]).substr(0, 20), "help  battle  end  a");

    tarn_console_init(&c);
    tarn_console_type(&c, "cheat gi");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "cheat giant ");
    tarn_console_complete(&c);
    tarn_console_complete(&c);
    EXPECT_EQ(newest(c), "0  1");

    tarn_console_init(&c);
    tarn_console_type(&c, "battle announcer o");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "battle announcer o");
    tarn_console_type(&c, "n");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "battle announcer on ");
}

TEST(ConsoleEdit, Geometry) {
    struct {
        int w, h, half, scale, columns, rows;
    } cases[] = {{640, 480, 240, 1, 105, 24}, {1920, 1080, 540, 4, 78, 12}, {100, 100, 50, 1, 15, 3}, {4, 10, 5, 1, 1, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.w);
        tarn_console_layout l = tarn_console_geometry(k.w, k.h);
        EXPECT_EQ(l.half, k.half);
        EXPECT_EQ(l.scale, k.scale);
        EXPECT_EQ(l.margin, 4 * k.scale);
        EXPECT_EQ(l.line_height, 9 * k.scale);
        EXPECT_EQ(l.columns, k.columns);
        EXPECT_EQ(l.rows, k.rows);
    }
}

namespace {

uint64_t fnv64(const std::vector<uint32_t> &pixels) {
    uint64_t h = 14695981039346656037ull;
    for (uint32_t p : pixels)
        for (int b = 0; b < 4; b++) h = (h ^ (p >> (8 * b) & 0xff)) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(ConsoleEdit, ComposeDrawsOverTheTopHalf) {
    const int w = 320, h = 240;
    std::vector<uint32_t> frame(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) frame[y * w + x] = static_cast<uint32_t>((x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40);
    std::vector<uint32_t> before = frame;
    tarn_console c;
    tarn_console_init(&c);
    tarn_console_log(&c, "> pause");
    tarn_console_log(&c, "paused");
    tarn_console_log(&c, "net> speed 4");
    tarn_console_log(&c, std::string(70, 'w').c_str());  // wraps into two rows
    tarn_console_type(&c, "step 3");
    tarn_console_compose(&c, frame.data(), w, h);
    tt::look_png("TARN_LOOK", "console_compose", frame.data(), w, h);

    // Untouched bottom half below the band; a darkened pixel where no text is.
    EXPECT_EQ(frame[200 * w + 10], before[200 * w + 10]);
    EXPECT_EQ(frame[120 * w + 10], 0xc08030u);  // the band
    EXPECT_EQ(frame[1 * w + 300], ((before[1 * w + 300] >> 2) & 0x3f3f3fu) + 0x080810u);
    // The prompt's first glyph ']' at x 4, y 108: its right column is lit from top to bottom.
    const uint8_t *bracket = tarn_hud_glyph5x7(']');
    for (int col = 0; col < 5; col++)
        for (int row = 0; row < 7; row++)
            EXPECT_EQ(frame[(108 + row) * w + 4 + col] == 0x80ff80u, (bracket[col] >> row & 1) != 0) << col << "," << row;
    EXPECT_EQ(fnv64(frame), 16269628200037581575ull);  // looked at once

    // Scrolled: the mark shows and the newest line leaves the view.
    std::vector<uint32_t> scrolled = before;
    tarn_console_scroll(&c, 1);
    tarn_console_compose(&c, scrolled.data(), w, h);
    tt::look_png("TARN_LOOK", "console_scrolled", scrolled.data(), w, h);
    EXPECT_EQ(fnv64(scrolled), 5562710816793375337ull);  // looked at once
}
