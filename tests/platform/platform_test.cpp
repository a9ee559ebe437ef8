// The software window without a display (the dummy video driver): presenting, reading back what
// the window shows, window sizing and display modes.
#include "platform/platform.h"
#include "util/core.h"
#include "writers/frame_pattern.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the renderer's pixels as packed ARGB, the layout of the frames, so the vectors compare
// directly. A failed read is recorded as a test failure and returns whatever the buffer holds,
// zeros at first.
std::vector<uint32_t> read_window(tarn_platform *p, int w, int h) {
    std::vector<uint32_t> out((size_t)w * h);
    SDL_Rect r{0, 0, w, h};
    EXPECT_EQ(SDL_RenderReadPixels(p->renderer, &r, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4), 0) << SDL_GetError();
    return out;
}

// Opens a fresh 320 x 240 platform for each test and closes it afterwards. A test may close it
// itself, so closing an already zeroed object has to work.
struct Headless : testing::Test {
    tarn_platform p{};
    void SetUp() override {
        // SDL chooses its video driver when video is initialised, so this has to precede the open.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(tarn_platform_open(&p, "headless", 320, 240), 1);
    }
    void TearDown() override { tarn_platform_close(&p); }
};

}  // namespace

TEST_F(Headless, OpenSetsTheFrameAndTheDoubleWindow) {
    EXPECT_NE(p.window, nullptr);
    EXPECT_NE(p.renderer, nullptr);
    EXPECT_EQ(p.frame_width, 320);
    EXPECT_EQ(p.window_width, 640);
    EXPECT_EQ(p.window_height, 480);
    EXPECT_EQ(p.fit_mode, 1);
    // Both start at -1, which the zeroed struct would not give; open has to set them.
    EXPECT_EQ(p.music_heard_pos, -1.0);
    EXPECT_EQ(p.pads.last_used, -1);
}

TEST_F(Headless, PresentedFrameIsWhatTheWindowShows) {
    // Nearest filtering and linear filtering with the integer pre-scale both give the frame at
    // exactly twice its size; every member of the texture ring shows its own frame.
    for (int linear = 0; linear < 2; linear++) {
        tarn_platform_set_scale_mode(&p, linear);
        // Four presents against a ring of three bring at least one member round again. The shifted
        // pattern makes a stale texture show up as a mismatch.
        for (int phase = 0; phase < 4; phase++) {
            SCOPED_TRACE(testing::Message() << "linear " << linear << " phase " << phase);
            std::vector<uint32_t> frame = tw::frame_pattern(320, 240, phase * 7);
            ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
            EXPECT_EQ(p.picture_w, 640);
            EXPECT_EQ(p.drawable_width, 640);
            std::vector<uint32_t> want = tw::frame_pattern_scaled(frame, 320, 240, 2, 640, 480, 0, 0);
            std::vector<uint32_t> got = read_window(&p, 640, 480);
            // bad counts every mismatch, while first keeps the index of the earliest one: the
            // post-increment is zero just once. The message turns that index into x and y with the
            // row length of 640.
            size_t bad = 0, first = 0;
            for (size_t i = 0; i < got.size(); i++)
                if (got[i] != want[i] && !bad++) first = i;
            ASSERT_EQ(bad, 0u) << "first at " << first % 640 << "," << first / 640 << ": " << std::hex << got[first]
                               << " for " << want[first];
        }
    }
    EXPECT_EQ(p.ring_size, 3);
    EXPECT_NE(p.ring_textures[1], nullptr);
    EXPECT_NE(p.scaled_texture, nullptr);
    // The times depend on the machine, so the call is made without checking its values.
    tarn_present_times t{};
    tarn_platform_present_times(&p, &t);
}

TEST_F(Headless, ExactlyOneRingMemberWhenAskedForNone) {
    // SetUp has already opened the window, so the ring length must be read after open. The 0 is
    // raised to a ring of one, which leaves the ring_textures array empty.
    setenv("TARN_PRESENT_TEXTURES", "0", 1);
    std::vector<uint32_t> frame = tw::frame_pattern(320, 240);
    for (int i = 0; i < 3; i++) ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
    EXPECT_EQ(p.ring_size, 1);
    EXPECT_EQ(p.ring_textures[0], nullptr);
}

TEST_F(Headless, FramesOfAnotherSizeKeepThePicture) {
    // A 160 x 120 frame fills the same picture as the 320 x 240 frame would.
    std::vector<uint32_t> small = tw::frame_pattern(160, 120);
    ASSERT_EQ(tarn_platform_present_sized(&p, small.data(), 160, 120), 1);
    EXPECT_EQ(p.sized_width, 160);
    // The scale is 4 here, 160 x 4 = 640, where the 320 x 240 frame needs 2.
    std::vector<uint32_t> want = tw::frame_pattern_scaled(small, 160, 120, 4, 640, 480, 0, 0);
    EXPECT_TRUE(read_window(&p, 640, 480) == want);
    // A zero width or a missing frame is refused with 0 instead of being drawn.
    EXPECT_EQ(tarn_platform_present_sized(&p, small.data(), 0, 120), 0);
    EXPECT_EQ(tarn_platform_present(&p, nullptr), 0);
}

TEST_F(Headless, PictureKeepsTheAspectInAWideWindow) {
    tarn_platform_set_window(&p, 320, 240, 0, 0, 900, 480);
    EXPECT_EQ(p.window_width, 900);
    std::vector<uint32_t> frame = tw::frame_pattern(320, 240);
    ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
    // The height of 480 limits the picture to 640 wide, leaving (900 - 640) / 2 = 130 on each
    // side.
    EXPECT_EQ(p.picture_x, 130);
    EXPECT_EQ(p.picture_w, 640);
    std::vector<uint32_t> want = tw::frame_pattern_scaled(frame, 320, 240, 2, 900, 480, 130, 0);
    EXPECT_TRUE(read_window(&p, 900, 480) == want);
}

TEST_F(Headless, WindowRequestsFitTheUsableDisplay) {
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    // Twice the display's width: scaled by 0.95 x usable width / requested width, proportions kept.
    int w = usable.w * 2, h = usable.w;
    tarn_platform_set_window(&p, 256, 240, 1, 0, w, h);
    // The smaller of the two factors wins, so both sides fit. With a usable 1024 x 768 the request
    // is 2048 x 1024: the width gives 0.475, the height 0.7125, and the window becomes 972 x 486.
    // The casts below truncate in the same way as the expected result.
    double s = 0.95 * usable.w / w;
    if (0.95 * usable.h / h < s) s = 0.95 * usable.h / h;
    EXPECT_EQ(p.window_width, (int)(w * s));
    EXPECT_EQ(p.window_height, (int)(h * s));
    EXPECT_EQ(p.frame_width, 256);
    // The unit for whole multiples follows the frame height.
    EXPECT_EQ(p.integer_unit, 240);
    // No window size: the frame's own.
    tarn_platform_set_window(&p, 256, 240, 1, 0, 0, 0);
    EXPECT_EQ(p.window_width, 256);
    EXPECT_EQ(p.window_height, 240);
}

TEST_F(Headless, DisplayModesAndTheDesktop) {
    tarn_display_mode modes[8];
    int dw = 0, dh = 0;
    int n = tarn_platform_display_modes(&p, modes, 8, &dw, &dh);
    ASSERT_GE(n, 1);
    EXPECT_GT(dw, 0);
    EXPECT_GT(dh, 0);
    // With room for no modes the count is 0, whatever the display offers.
    EXPECT_EQ(tarn_platform_display_modes(&p, modes, 0, &dw, &dh), 0);
    EXPECT_GT(tarn_platform_display_scale(&p), 0.0f);
}

TEST_F(Headless, ReopenKeepsTheSizeAndTheFilter) {
    tarn_platform_set_window(&p, 320, 240, 1, 0, 800, 600);
    tarn_platform_set_scale_mode(&p, 1);
    // 4 x 4 pixels of four bytes each; the bytes after the first are zero.
    static const uint8_t icon[4 * 4 * 4] = {255};
    tarn_platform_set_icon(&p, icon, 4, 4);
    ASSERT_EQ(tarn_platform_reopen_video(&p, "again", 0), 1);
    EXPECT_EQ(p.window_width, 800);
    EXPECT_EQ(p.window_height, 600);
    EXPECT_EQ(p.scale_mode, 1);
    // SDL textures belong to their renderer, so none may be carried over to the new one. The
    // present below has to work from that empty state.
    EXPECT_EQ(p.ring_textures[0], nullptr);
    std::vector<uint32_t> frame = tw::frame_pattern(320, 240);
    EXPECT_EQ(tarn_platform_present(&p, frame.data()), 1);
}

TEST_F(Headless, FlatForcesNearest) {
    tarn_platform_set_scale_mode(&p, 1);
    // Flat overrides the filter in use but keeps the requested one, so that switching it off can
    // bring the request back.
    tarn_platform_set_flat(&p, 1);
    EXPECT_EQ(p.scale_mode, 0);
    EXPECT_EQ(p.requested_scale_mode, 1);
    // An out-of-range mode counts as 1, and while flat is on it changes just the request.
    tarn_platform_set_scale_mode(&p, 7);
    EXPECT_EQ(p.requested_scale_mode, 1);
    tarn_platform_set_flat(&p, 0);
    EXPECT_EQ(p.scale_mode, 1);
    // A negative aspect becomes 0, the value that leaves the shape to the frame.
    tarn_platform_set_aspect(&p, -3);
    EXPECT_EQ(p.aspect, 0.0f);
}

TEST_F(Headless, FrameSizeChangeReplacesTheTexture) {
    tarn_platform_set_frame_size(&p, 512, 256);
    EXPECT_EQ(p.frame_width, 512);
    std::vector<uint32_t> frame = tw::frame_pattern(512, 256);
    ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
    // 512 x 256 in 640 x 480 at whole multiples of 256: one, centred.
    EXPECT_EQ(p.picture_w, 512);
    EXPECT_EQ(p.picture_x, 64);
    EXPECT_EQ(p.picture_y, 112);
    // One bad dimension refuses the change, so the width of 512 stays.
    tarn_platform_set_frame_size(&p, 0, 5);
    EXPECT_EQ(p.frame_width, 512);
}

TEST_F(Headless, CloseZeroesTheObject) {
    tarn_platform_close(&p);
    tarn_platform zero{};
    // Comparing the whole object's bytes also covers fields added later. TearDown then closes this
    // zeroed object a second time.
    EXPECT_EQ(memcmp(&p, &zero, sizeof p), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(PlatformOpen, FailsWithoutVideoAndShutsDown) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    tarn_platform p{};
    // A value left by the caller, to show that a failed open clears the object too.
    p.render_rate = 60;
    uint32_t before = tarn_log_count();
    EXPECT_EQ(tarn_platform_open(&p, "none", 320, 240), 0);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.render_rate, 0);
    // Asked with 0, SDL returns the mask of all initialised subsystems, so zero means that nothing
    // was left running.
    EXPECT_EQ(SDL_WasInit(0), 0u);
    char line[256] = "";
    // Guards the index below: without a new line, count - 1 would name an older one or wrap
    // around. The rfind from position 0 is a starts-with test.
    ASSERT_GT(tarn_log_count(), before);
    tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
    EXPECT_EQ(std::string(line).rfind("SDL_Init: ", 0), 0u) << line;
}

TEST(PlatformOpen, NullPlatformAndDesktopAnswers) {
    EXPECT_EQ(tarn_platform_open(nullptr, "x", 1, 1), 0);
    EXPECT_EQ(tarn_platform_present(nullptr, nullptr), 0);
    EXPECT_EQ(tarn_platform_reopen_video(nullptr, "x", 0), 0);
    // The calls without a result have nothing to compare; they must just return on null.
    tarn_platform_close(nullptr);
    tarn_platform_set_window(nullptr, 1, 1, 0, 0, 1, 1);
    tarn_platform_set_vsync(nullptr, 1);
    EXPECT_EQ(tarn_platform_display_scale(nullptr), 0.0f);
    EXPECT_EQ(tarn_platform_display_modes(nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(tarn_platform_vk_surface(nullptr, nullptr), 0u);
    EXPECT_EQ(tarn_platform_screen_size(nullptr, nullptr, nullptr), 0);
    char path[8] = "keep";
    // A path that needs no translation comes back unchanged in the same buffer.
    tarn_platform_host_path(path, sizeof path);
    EXPECT_STREQ(path, "keep");
}

TEST(PlatformOpen, GpuChoiceThroughTheEnvironment) {
    // A choice already in the environment is left alone, so all three must be gone before the
    // first call.
    unsetenv("DRI_PRIME");
    unsetenv("__NV_PRIME_RENDER_OFFLOAD");
    unsetenv("__GLX_VENDOR_LIBRARY_NAME");
    EXPECT_EQ(tarn_platform_gl_device("", 0), 0);
    EXPECT_EQ(tarn_platform_gl_device("1", 0), 1);
    EXPECT_STREQ(getenv("DRI_PRIME"), "1");
    // Already chosen: nothing changes.
    EXPECT_EQ(tarn_platform_gl_device(nullptr, 1), 0);
    EXPECT_EQ(getenv("__NV_PRIME_RENDER_OFFLOAD"), nullptr);
}

TEST(PlatformOpen, FilePickerWithoutADialogProgramCancels) {
    // With no programs to be found, the picker cannot start a dialog. It must report 0 and empty
    // the buffer, so the caller never takes old text for a chosen path.
    setenv("PATH", "/nonexistent", 1);
    char out[64] = "untouched";
    EXPECT_EQ(tarn_platform_pick_file("Pick", "Disc images", "cue;iso", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(PlatformOpen, SystemLanguageFromThePreferredLocale) {
    // These can take precedence over LANG in a locale lookup and would hide the values set below.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    struct lang_case {
        const char *lang;
        int ok;
        const char *want;
    } cases[] = {{"de_DE.UTF-8", 1, "de"}, {"fr", 1, "fr"}, {"", 0, ""}};
    for (const lang_case &c : cases) {
        setenv("LANG", c.lang, 1);
        // Room for two letters and the terminator. The "xx" shows that a missing language empties
        // the buffer, and "de_DE.UTF-8" is cut to "de".
        char out[3] = "xx";
        EXPECT_EQ(tarn_platform_system_language(out), c.ok) << c.lang;
        EXPECT_STREQ(out, c.want) << c.lang;
    }
    EXPECT_EQ(tarn_platform_system_language(nullptr), 0);
}
