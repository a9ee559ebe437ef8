// The end of frame's pieces in software: the notice box's line count read back from its frame's
// height, which log lines take the error line, the log pump's 128-line window, the help box's
// overflow report, and a whole end of frame with a debug line, an error line and a notice; a still
// picture presented through the software window.
#include "shell/end_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "devtools/console_edit.h"
#include "game/pause.h"
#include "support/bar_env.h"
#include "support/loop_env.h"
#include "support/pixel_box.h"

namespace {

// The time in microseconds that the end of frame sees once frame_env installs fake_clock. Tests
// add to it by hand, so the notice's seven seconds and the error line's ten pass without sleeping.
uint64_t fake_now = 1000000;
uint64_t fake_clock() { return fake_now; }

constexpr uint32_t frame_rgb = 0xE0B020;

// The notice, the error line and the clock hook are reached through free functions, so their state
// outlives one object. The constructor therefore rewinds the time and resets after installing the
// clock, and the destructor removes the clock and resets again for the next test.
struct frame_env : bar_env {
    std::unique_ptr<tarn_app> app = std::make_unique<tarn_app>();
    frame_env() {
        file("data/layout/intl.bdat", bar_layout(24) + "[notice]\nbox = 8 6 10 3 6 6\n[pause]\nwindow = -6 12 48\n");
        // The star row answers for a name without a row of its own: "ladder" under main gets the
        // short text that fits, while row0, row1 and so on under long get 120 letters, too many
        // for the box's two lines.
        file("data/menus/help.bdat", "[help: name context text]\nmain * \"Choose a mode\"\n"
                                     "main long \"" + std::string(120, 'E') + "\"\n"
                                     "long * \"" + std::string(120, 'E') + "\"\n");
        reset();
        fake_now = 1000000;
        end_frame_set_clock(fake_clock);
        end_frame_reset();
    }
    ~frame_env() {
        end_frame_set_clock(nullptr);
        end_frame_reset();
    }
    // Left, top, right and bottom of the pixels of exactly this colour, right and bottom
    // exclusive. The first value is -1 when the colour is nowhere in the picture.
    std::vector<int> box_of(uint32_t rgb) const { return rgb_box(g, rgb); }
};

// The line count follows the last line given, not the number of lines given: line three alone
// still makes a box of three rows, and its log text keeps the empty places before it.
TEST(EndFrame, NoticeOfLineThreeAloneDrawsThreeLines) {
    frame_env env;
    struct shown {
        const char *l1, *l2, *l3;
        int lines;
        const char *logged;
    } cases[] = {
        {"ONE", nullptr, nullptr, 1, "notice: ONE"},
        {nullptr, nullptr, "THREE", 3, "notice:  / THREE"},
        {"A", "BB", nullptr, 2, "notice: A / BB"},
        {"A", "", "CCC", 3, "notice: A /  / CCC"},
    };
    for (const shown &c : cases) {
        SCOPED_TRACE(c.logged);
        const uint32_t from = tarn_log_count();
        // Time stands still between the cases, so the previous notice has not run out. The new one
        // must replace it, or the height below would be that of the earlier case.
        notice_set(env.app.get(), c.l1, c.l2, c.l3);
        EXPECT_EQ(logged_since(from, c.logged), 1);
        tarn_gfx_begin(env.g, 0);
        notice_draw(env.app.get(), env.g);
        tarn_gfx_end(env.g);
        // The frame is 2 wider on each side than a box of 6 + lines x 10 rows; its bottom stands
        // 6 above the view's bottom (no bar this frame).
        const std::vector<int> b = env.box_of(frame_rgb);
        // For "A / BB" this is 6 + 20 + 4 = 30 rows. The bottom is 252 for every case, so more
        // lines move the top up: 232 for one line, 212 for three.
        EXPECT_EQ(b[3] - b[1], 6 + c.lines * 10 + 4);
        EXPECT_EQ(b[3], 256 - 6 + 2);
    }
    // Past its 7 seconds the notice is gone.
    fake_now += 7000000;
    // The time is now exactly seven seconds after the last notice was set, and that is already too
    // late for it to be drawn.
    tarn_gfx_begin(env.g, 0);
    notice_draw(env.app.get(), env.g);
    tarn_gfx_end(env.g);
    EXPECT_EQ(env.box_of(frame_rgb)[0], -1);
    // Drawing is also what retires the notice: the call that finds it expired sets the deadline
    // back to 0.
    EXPECT_EQ(env.app->notice_deadline_us, 0u);
}

// Levels are 3 for an error, 2 for a warning and 1 for information. A text that starts with a
// space continues the line before it and is never shown by itself. An error keeps a warning out
// only for a time, as the last case shows.
TEST(EndFrame, WarningsAndContinuationsNeverReplaceAnError) {
    frame_env env;
    struct line {
        int level;
        const char *text;
    };
    struct step {
        const char *name;
        std::vector<line> lines;
        uint64_t wait_us;  // before the last line
        const char *shown;
    } cases[] = {
        {"a warning under an error", {{3, "first error"}, {2, "a warning"}}, 0, "first error"},
        {"a continuation of the error", {{3, "first error"}, {3, " continued"}}, 0, "first error"},
        {"a new error", {{3, "first error"}, {3, "second error"}}, 0, "second error"},
        {"an error over a warning", {{2, "a warning"}, {3, "an error"}}, 0, "an error"},
        {"a continued warning over a warning", {{2, "a warning"}, {2, " more"}}, 0, "a warning"},
        {"information never shows", {{1, "just saying"}}, 0, ""},
        {"after ten seconds a warning shows", {{3, "old error"}, {2, "a warning"}}, 10000001, "a warning"},
    };
    for (const step &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the text of the case before would remain, and the information case could
        // not expect an empty line.
        end_frame_reset();
        for (size_t i = 0; i < c.lines.size(); i++) {
            // Only the last line comes after the wait, so the earlier one has aged by then:
            // 10000001 is one microsecond more than the ten seconds.
            if (i + 1 == c.lines.size()) fake_now += c.wait_us;
            tarn_log_at(c.lines[i].level, "%s\n", c.lines[i].text);
            // Pumping after each line puts the wait between two pumps. The error line is fed even
            // when no console is passed.
            log_pump(nullptr);
        }
        EXPECT_STREQ(tarn_error_line_get()->text, c.shown);
    }
}

// The counts lie on both sides of the limit. Of 300 lines the pump reads the newest 128 and passes
// over the other 172.
TEST(EndFrame, LogPumpReadsOnlyTheLast128Lines) {
    frame_env env;
    auto console = std::make_unique<tarn_console>();
    for (int n : {5, 128, 129, 300}) {
        SCOPED_TRACE(n);
        tarn_console_init(console.get());
        end_frame_reset();
        for (int i = 0; i < n; i++) tarn_log_at(TARN_LOG_INFO, "pumped %d of %d\n", i, n);
        EXPECT_EQ(log_pump(console.get()), std::min(n, 128));
        // The second call finds nothing, so lines beyond the window are dropped for good and not
        // left for the next frame.
        EXPECT_EQ(log_pump(console.get()), 0);
        // An empty console would make the index below -1, so the test stops here instead.
        ASSERT_GT(console->line_count, 0);
        EXPECT_EQ(std::string(console->lines[console->line_count - 1]),
                  "pumped " + std::to_string(n - 1) + " of " + std::to_string(n));
    }
}

// A name is the key and the text together, and each is reported at its first overflow only. The
// memory holds 64 names; once it is full, further names go unreported.
TEST(EndFrame, HelpOverflowIsLoggedOnceAndAtMost64Names) {
    frame_env env;
    const uint32_t from = tarn_log_count();
    auto draw = [&](const char *key, const char *text) {
        tarn_gfx_begin(env.g, 0);
        draw_menu_help(env.g, key, text, 0);
        tarn_gfx_end(env.g);
    };
    draw("main", "ladder");  // fits: nothing to report
    EXPECT_EQ(logged_since(from, "help: "), 0);
    for (int i = 0; i < 3; i++) draw("main", "long");
    EXPECT_EQ(logged_since(from, "help: the text for main/long overflows the box's 2 lines (cut)"), 1);
    char text[16];
    for (int i = 0; i < 80; i++) {
        snprintf(text, sizeof text, "row%d", i);
        draw("long", text);
        draw("long", text);
    }
    // main/long took the first of the 64 places, which leaves 63 for the rows: row0 to row62 are
    // logged, row63 to row79 are not.
    EXPECT_EQ(logged_since(from, "help: the text for long/row"), 63);
    // The blank after the number ends the name, so only this exact row can match.
    EXPECT_EQ(logged_since(from, "long/row62 "), 1);
    EXPECT_EQ(logged_since(from, "long/row63 "), 0);
    // Turning the help on forgets the names.
    help_overflow_reset();
    draw("main", "long");
    // The count still runs from the start of the test: one report before the names were forgotten
    // and one after.
    EXPECT_EQ(logged_since(from, "help: the text for main/long"), 2);
}

// help_target returns the help key and writes the row's text into the caller's buffer. For the
// pause window the text is the label under the cursor, or the answer when the window is asking.
TEST(EndFrame, HelpTargets) {
    frame_env env;
    char text[64];
    tarn_pause window{};
    window.open = 1;
    snprintf(window.first, sizeof window.first, "CONTINUE");
    snprintf(window.second, sizeof window.second, "QUIT");
    window.cursor = 1;
    EXPECT_STREQ(help_target(nullptr, nullptr, &window, nullptr, text, sizeof text), "pause");
    EXPECT_STREQ(text, "QUIT");
    window.ask = 1;
    window.cursor = 0;
    help_target(nullptr, nullptr, &window, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "YES");
    auto fe = std::make_unique<tarn_fe>();
    fe->mode = 1;
    snprintf(fe->list_name, sizeof fe->list_name, "main");
    fe->row_count = 2;
    // A row whose art has a name gives that name, here "versus" for 1. The row with 255 falls back
    // to its label.
    fe->rows[0].art = 1;
    fe->rows[1].art = 255;
    snprintf(fe->rows[1].label, sizeof fe->rows[1].label, "menu.extras");
    EXPECT_STREQ(help_target(nullptr, nullptr, nullptr, fe.get(), text, sizeof text), "main");
    EXPECT_STREQ(text, "versus");
    fe->cursor = 1;
    help_target(nullptr, nullptr, nullptr, fe.get(), text, sizeof text);
    EXPECT_STREQ(text, "menu.extras");
    // The cursor is one past the two rows, so there is no target at all.
    fe->cursor = 2;
    EXPECT_EQ(help_target(nullptr, nullptr, nullptr, fe.get(), text, sizeof text), nullptr);
}

// The option page's help key and text by the page's state and its cursor row.
TEST(EndFrame, HelpTargetsOfAnOptionPage) {
    struct item {
        const char *what;
        // Changes one thing on a page freshly filled in by the loop, so no case depends on
        // another.
        void (*set)(tarn_option_page &);
        const char *key, *text;  // key null: none
    };
    // Static, so that the lambdas below can use it without a capture; with a capture they would
    // not convert to the plain function pointer in item.
    static const char reason[] = "settings.locked_in_battle";
    const item cases[] = {
        {"a row without its own help key gives its label", [](tarn_option_page &) {}, "page:sound", "settings.volume"},
        {"a row's own help key", [](tarn_option_page &p) { snprintf(p.rows[0].help, sizeof p.rows[0].help, "MENU UP"); },
         "page:sound", "MENU UP"},
        {"a page listing settings has no prefix", [](tarn_option_page &p) { p.settings_list = 1; }, "sound",
         "settings.volume"},
        {"a lock reason", [](tarn_option_page &p) { p.rows[0].lock_reason = reason; }, "lock", reason},
        {"a lock reason before the own help key",
         [](tarn_option_page &p) {
             p.rows[0].lock_reason = reason;
             snprintf(p.rows[0].help, sizeof p.rows[0].help, "MENU UP");
         },
         "lock", reason},
        {"capturing a key",
         [](tarn_option_page &p) {
             // While a key is being captured the text is "CAPTURE", even though the row has a help
             // key of its own.
             p.capture_action = 16;
             snprintf(p.rows[0].help, sizeof p.rows[0].help, "MENU UP");
         },
         "page:sound", "CAPTURE"},
        {"the second row", [](tarn_option_page &p) { p.cursor = 1; }, "page:sound", "settings.music"},
        {"a cursor past the rows gives the page alone", [](tarn_option_page &p) { p.cursor = 2; }, "page:sound", ""},
        {"a question over the page", [](tarn_option_page &p) { p.asking = 1; }, nullptr, ""},
        {"the calibration over the page", [](tarn_option_page &p) { p.calibrating = 1; }, nullptr, ""},
    };
    auto page = std::make_unique<tarn_option_page>();
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        *page = tarn_option_page{};
        page->open = 1;
        snprintf(page->name, sizeof page->name, "sound");
        page->count = 2;
        // -1 stands for no capture in progress; the cleared page would hold 0 here.
        page->capture_action = -1;
        snprintf(page->rows[0].label, sizeof page->rows[0].label, "settings.volume");
        snprintf(page->rows[1].label, sizeof page->rows[1].label, "settings.music");
        c.set(*page);
        // Filled beforehand to show that the buffer is emptied even when there is no key or no row
        // to name.
        char text[64] = "stale";
        const char *key = help_target(page.get(), nullptr, nullptr, nullptr, text, sizeof text);
        if (c.key) {
            EXPECT_STREQ(key, c.key);
        } else {
            EXPECT_EQ(key, nullptr);
        }
        EXPECT_STREQ(text, c.text);
    }
    // A closed page gives way to the screens after it.
    page->open = 0;
    // The page still has its calibration flag from the last case, which would give no target if it
    // were looked at. Being closed is enough for the page to be ignored.
    auto fe = std::make_unique<tarn_fe>();
    fe->mode = 1;
    snprintf(fe->list_name, sizeof fe->list_name, "options");
    fe->row_count = 1;
    fe->rows[0].art = 3;
    char text[64];
    EXPECT_STREQ(help_target(page.get(), nullptr, nullptr, fe.get(), text, sizeof text), "options");
    EXPECT_STREQ(text, "option");
}

TEST(EndFrame, WholeFrameDrawsDebugAndErrorLinesAndEnds) {
    frame_env env;
    // The frame has to work without settings too.
    env.app->settings = nullptr;
    tarn_console_init(&env.app->dev_console);
    notice_set(env.app.get(), "HELLO", nullptr, nullptr);
    debug_line_set("DEBUG", 5);
    tarn_log_at(TARN_LOG_ERROR, "render: something broke\n");
    tarn_gfx_begin(env.g, 0);
    // This call ends the frame itself, so no tarn_gfx_end follows. It also pumps the log: nothing
    // else here does, yet the error has reached the error line's record afterwards.
    end_frame_app(env.app.get(), env.g);
    EXPECT_TRUE(tarn_gfx_ended(env.g));
    // The error line starts off without the setting; its record still took the error.
    EXPECT_STREQ(tarn_error_line_get()->text, "render: something broke");
    EXPECT_EQ(env.count(0x100808), 0);
    // The console holds a pointer to the error line's own switch, so both work on one flag.
    EXPECT_EQ(env.app->dev_console.error_line, &tarn_error_line_get()->on);
    // The debug line's plate: 5 glyphs of 6 plus 8 wide, 12 high, two lines of 12 above the bottom.
    EXPECT_EQ(env.box_of(0x101010), (std::vector<int>{0, 256 - 24, 38, 256 - 12}));
    // No new error is logged: the text kept from the first frame appears as soon as the switch is
    // on. The band fills the 12 rows that the debug line's plate had left free below it.
    tarn_error_line_get()->on = 1;
    tarn_gfx_begin(env.g, 0);
    end_frame_app(env.app.get(), env.g);
    EXPECT_EQ(env.box_of(0x100808), (std::vector<int>{0, 256 - 12, 512, 256}));
    // Counts the pixels in the band's first 200 columns that differ from its background, which
    // shows that text was drawn and not just an empty band.
    int ink = 0;
    for (int y = 256 - 12; y < 256; y++)
        for (int x = 0; x < 200; x++) ink += env.at(x, y) != 0x100808;
    EXPECT_GT(ink, 20);  // the error's letters on the band
    EXPECT_NE(env.box_of(frame_rgb)[0], -1);
}

// The label is a grey tile with the owner's name, yellow for player 1 and red for player 2. For
// the pause it starts 12 left of the window, at 188; for the versus prompt the window's x plays no
// part.
TEST(EndFrame, OwnerLabelOfATwoPlayerWindowForOneFrame) {
    frame_env env;
    tarn_console_init(&env.app->dev_console);
    tarn_pause window{};
    window.open = 1;
    window.x = 200;
    window.y = 100;
    window.width = 112;
    tarn_ascifont font{};
    end_frame_fonts(&font, &font);
    const int p1_w = tarn_ui_text_width("P1") + 8, p2_w = tarn_ui_text_width("P2") + 8;
    struct owned {
        const char *name;
        int kind, owner, x;
        uint32_t ink, other;
    } cases[] = {
        {"player 2 owns the pause", TARN_WINDOW_PAUSE, 2, 200 - 12, 0xFF0000, 0xFFFF00},
        {"player 1 owns the pause", TARN_WINDOW_PAUSE, 1, 200 - 12, 0xFFFF00, 0xFF0000},
        {"the versus prompt, centred in 504", TARN_WINDOW_VERSUS, 2, (504 - p2_w) / 2, 0xFF0000, 0xFFFF00},
    };
    for (const owned &c : cases) {
        SCOPED_TRACE(c.name);
        const int tile_w = c.owner == 2 ? p2_w : p1_w;
        // Must be called anew for each frame, since end_frame_app uses the window once and then
        // forgets it.
        end_frame_window(&window, c.kind, c.owner);
        tarn_gfx_begin(env.g, 0);
        end_frame_app(env.app.get(), env.g);
        // 11 high, 13 above the window's top (its y less 6).
        const std::vector<int> tile = env.box_of(0xA0A0A0);
        // With the window at y 100 the tile runs from 81 to 92.
        EXPECT_EQ(tile, (std::vector<int>{c.x, 100 - 6 - 13, c.x + tile_w, 100 - 6 - 13 + 11}));
        const std::vector<int> ink = env.box_of(c.ink);
        ASSERT_NE(ink[0], -1);
        EXPECT_GE(ink[0], tile[0]);
        EXPECT_LE(ink[2], tile[2]);
        // The other player's colour must be absent, so a label with the wrong owner cannot pass.
        EXPECT_EQ(env.box_of(c.other)[0], -1);
    }
    // The window named for a frame is gone the next.
    tarn_gfx_begin(env.g, 0);
    end_frame_app(env.app.get(), env.g);
    EXPECT_EQ(env.box_of(0xA0A0A0)[0], -1);
}

struct EndFrameLoop : LoopEnv {};

TEST_F(EndFrameLoop, AStillIsPresentedAtItsSizeInThePicture) {
    std::vector<uint32_t> still(8 * 4, 0x3366CC);
    // A missing picture or a zero width is refused with 0, and 1 means the still was shown.
    EXPECT_EQ(present_still(nullptr, 8, 4), 0);
    EXPECT_EQ(present_still(still.data(), 0, 4), 0);
    ASSERT_EQ(present_still(still.data(), 8, 4), 1);
    // The software window shows it stretched over the picture: its middle is the still's colour.
    const tarn_platform &p = a->platform;
    // One pixel from the middle is enough, as the still has a single colour.
    SDL_Rect at{p.picture_x + p.picture_w / 2, p.picture_y + p.picture_h / 2, 1, 1};
    uint32_t pixel = 0;
    ASSERT_EQ(SDL_RenderReadPixels(p.renderer, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0) << SDL_GetError();
    // The mask drops the alpha byte, which the still leaves at 0 and the window may fill
    // differently.
    EXPECT_EQ(pixel & 0xFFFFFF, 0x3366CCu);
    // Without a window even a good picture is refused.
    a->headless = 1;
    EXPECT_EQ(present_still(still.data(), 8, 4), 0);
}

}  // namespace
