/*
 * Tests how a settings record turns its stored display fields into what is in force: the
 * framebuffer size, the window size and type, the sizes and refresh rates on offer, vsync and the
 * rate lock. A typical test builds a fresh record, writes fields directly to reach one calculation
 * or uses the setters to see refusals and change notices, and then reads the result back through
 * the query functions. Display modes come in through one helper that also passes a desktop size,
 * 1920 x 1080 unless a test says otherwise, and many expected values depend on it.
 */
#include "settings/settings.h"
#include "game/edition.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <memory>
#include <string>
#include <vector>

namespace {

// Releases a record through the library's own destroy call, so a test that leaves early on an
// ASSERT still frees it.
struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};
using record = std::unique_ptr<tarn_settings, record_deleter>;

record fresh() { return record(tarn_settings_create()); }

// Joins the offered sizes in list order, so one string comparison checks order, count and content
// together. The buffer holds 64 entries, so no capacity above 64 may be passed.
std::string sizes(const tarn_settings *s, int capacity = 64) {
    tarn_size c[64];
    int n = tarn_settings_window_choices(s, c, capacity);
    std::string out;
    for (int i = 0; i < n; i++) out += std::to_string(c[i].width) + "x" + std::to_string(c[i].height) + " ";
    return out;
}

// The same ceiling of 64 holds here. Just the n reported entries are copied, because the rest of
// the array is uninitialised.
std::vector<int32_t> rates(const tarn_settings *s, int capacity = 64) {
    int32_t c[64];
    int n = tarn_settings_rate_choices(s, c, capacity);
    return std::vector<int32_t>(c, c + n);
}

// An empty list goes in as count 0, where data() may be null; that is how a test says no mode was
// reported.
void modes(tarn_settings *s, std::vector<tarn_display_mode> list, int dw = 1920, int dh = 1080) {
    tarn_settings_set_display_modes(s, list.data(), (int)list.size(), dw, dh);
}

}  // namespace

// The result is an index into tarn_display_aspect_names, or -1 when no named shape fits or a side
// is not positive. The match has some tolerance: 1366 / 768 is 1.7786 against 1.7778 for 16:9 and
// still gives 1.
TEST(SettingsDisplay, AspectOfASize) {
    struct {
        int w, h, aspect;
    } cases[] = {
        {1920, 1080, 1}, {1920, 1200, 2}, {1024, 768, 0}, {2560, 1080, 3}, {3840, 1080, 4},
        {1366, 768, 1},  {1000, 1000, -1}, {0, 100, -1},  {100, -1, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(tarn_display_aspect_of(c.w, c.h), c.aspect);
    }
    EXPECT_STREQ(tarn_display_aspect_names[3], "21:9");
}

// Fixed scales count in steps of 256 lines and the width follows the window: scale 2 gives 512
// lines, and 512 * 1280 / 720 is 910. With aspect 1 the frame is 2:1, and scale 0 takes 720 lines
// to 3 * 256 = 768, so the width is 1536. On the lines rule a width of exactly twice the height
// gets one more column, 1024 to 1025, unless the frame limit leaves no room for it.
TEST(SettingsDisplay, FramebufferRules) {
    // The last two numbers are the expected framebuffer. An upright phone gets a 4:3 frame as wide
    // as its multiplied short side: 720 * 2 = 1440 wide, 1440 * 3 / 4 = 1080 high. The tablet case
    // keeps the window's own lines although match_times is 3.
    struct {
        const char *what;
        int w, h, render_scale, aspect, renderer, limit, device, tablet, match_times, preset;
        int fb_w, fb_h;
    } cases[] = {
        {"window lines", 1280, 720, 0, 0, 3, 0, 0, 0, 0, 1, 1280, 720},
        {"scale 2", 1280, 720, 2, 0, 3, 0, 0, 0, 0, 1, 910, 512},
        {"console shape, scale from lines", 1280, 720, 0, 1, 3, 0, 0, 0, 0, 1, 1536, 768},
        {"software caps the scale", 1280, 720, 5, 1, 0, 0, 0, 0, 0, 1, 1024, 512},
        {"software automatic scale above 512 lines", 1280, 720, 0, 0, 0, 0, 0, 0, 0, 1, 910, 512},
        {"software automatic scale at 480 lines", 640, 480, 0, 0, 0, 0, 0, 0, 0, 1, 640, 480},
        {"never an exact 2:1 from the lines rule", 1024, 512, 0, 0, 3, 0, 0, 0, 0, 1, 1025, 512},
        {"frame limit", 8192, 4320, 0, 0, 3, 4096, 0, 0, 0, 1, 4096, 2160},
        {"console shape under the limit keeps 2:1", 1280, 720, 8, 1, 3, 2048, 0, 0, 0, 1, 2048, 1024},
        {"2:1 at the limit gets no column", 2048, 1024, 0, 0, 3, 2048, 0, 0, 0, 1, 2048, 1024},
        {"phone doubles its lines", 1280, 720, 0, 0, 3, 0, 1, 0, 0, 1, 2560, 1440},
        {"phone portrait", 720, 1280, 0, 0, 3, 0, 1, 0, 2, 1, 1440, 1080},
        {"phone console shape", 1280, 720, 0, 1, 3, 0, 1, 0, 0, 1, 2560, 1280},
        {"phone under a console look", 1280, 720, 1, 1, 2, 0, 2, 0, 0, 0, 512, 256},
        {"tablet", 1280, 720, 0, 0, 3, 0, 1, 1, 3, 1, 1280, 720},
        {"no window yet: 512 x 256 lines, then one more column", 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 513, 256},
        // The settings file bounds a window size only from below.
        {"largest window, lines", INT32_MAX, INT32_MAX, 0, 0, 3, 0, 0, 0, 0, 1, 16384, 16384},
        {"largest window, console shape", INT32_MAX, INT32_MAX, 0, 1, 3, 0, 0, 0, 0, 1, 16384, 8192},
        {"largest window on a phone", INT32_MAX, INT32_MAX, 0, 0, 3, 0, 1, 0, 0, 1, 16384, 16384},
        {"largest portrait window on a phone", 1 << 30, INT32_MAX, 0, 0, 3, 0, 1, 0, 0, 1, 16384, 12288},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        record s = fresh();
        // The fields are written directly so that no setter adjusts them on the way; the recompute
        // call below is the step under test.
        s->window_width = c.w;
        s->window_height = c.h;
        s->render_scale = c.render_scale;
        s->aspect = c.aspect;
        s->renderer = c.renderer;
        s->frame_limit = c.limit;
        s->device = c.device;
        s->tablet = (uint8_t)c.tablet;
        s->match_times = c.match_times;
        s->preset = c.preset;
        tarn_settings_recompute_framebuffer(s.get());
        int w = 0, h = 0;
        EXPECT_EQ(tarn_settings_resolution(s.get(), &w, &h), 1);
        EXPECT_EQ(w, c.fb_w);
        EXPECT_EQ(h, c.fb_h);
    }
    EXPECT_EQ(tarn_settings_resolution(nullptr, nullptr, nullptr), 0);
}

TEST(SettingsDisplay, FramebufferNoticeOnlyOnChange) {
    record s = fresh();
    std::vector<uint32_t> seen;
    // The lambda captures nothing, so it converts to a plain function pointer; the vector travels
    // as the user pointer and must outlive the notices. The comma expression records the bits and
    // then returns 1.
    tarn_settings_set_change_handler(
        s.get(), [](void *u, uint32_t b) { return ((std::vector<uint32_t> *)u)->push_back(b), 1; }, &seen);
    // Scale 0 moves the default 910 x 512 frame to the window's 1280 x 720, so the size really
    // changes. Delivering the notice does not use up the pending bits: take_changes still returns
    // 3 afterwards.
    tarn_settings_set_render_scale(s.get(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(seen[1], 3u);
    EXPECT_EQ(tarn_settings_take_changes(s.get()), 3u);
    seen.clear();
    // No input moved since the last calculation, so the same size comes out and the handler stays
    // quiet.
    tarn_settings_recompute_framebuffer(s.get());
    EXPECT_TRUE(seen.empty());
    // One side of zero refuses the whole size, and a refusal sends no notice.
    tarn_settings_set_window_size(s.get(), 0, 5);
    EXPECT_TRUE(seen.empty());
    tarn_settings_set_window_size(s.get(), 640, 480);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(s->type_size[0][0], 640);
}

TEST(SettingsDisplay, WindowSizeInForceAndShownScales) {
    record s = fresh();
    int w, h;
    // Output 1 reads the 1920 wide desktop size instead of the window's own; output 2 goes back to
    // the window fields.
    tarn_settings_set_output(s.get(), 1);
    tarn_settings_window_size(s.get(), &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(tarn_settings_window_type(s.get()), 1);
    tarn_settings_set_output(s.get(), 2);
    tarn_settings_window_size(s.get(), &w, &h);
    EXPECT_EQ(w, s->window_width);
    EXPECT_EQ(tarn_settings_window_type(s.get()), 2);
    // A touch device shows an output resolution only when a display mode has it.
    s->device = 1;
    tarn_settings_set_output_res(s.get(), 1280, 720);
    tarn_settings_window_size(s.get(), &w, &h);
    EXPECT_EQ(w, 1920);
    modes(s.get(), {{1280, 720, 60}});
    tarn_settings_window_size(s.get(), &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // A negative side clears the stored output resolution to 0 instead of keeping the earlier
    // 1280.
    tarn_settings_set_output_res(s.get(), -5, 10);
    EXPECT_EQ(s->output_width, 0);

    // Renderer 0 stops at scale 2, so a stored 5 and an automatic scale at 720 lines both read as
    // 2. At 480 lines the cap is not reached and the scale stays automatic, 0.
    struct {
        int renderer, render_scale, height, drawn;
    } scales[] = {{0, 5, 720, 2}, {0, 0, 720, 2}, {0, 0, 480, 0}, {3, 5, 720, 5}, {2, 0, 480, 0}};
    for (auto &c : scales) {
        record r = fresh();
        r->renderer = c.renderer;
        r->render_scale = c.render_scale;
        r->window_height = c.height;
        EXPECT_EQ(tarn_settings_drawn_render_scale(r.get()), c.drawn) << c.renderer << " " << c.render_scale;
    }
    // A phone reports scale 0 and takes its line count from match_times instead.
    record phone = fresh();
    tarn_settings_set_device(phone.get(), 1, 0);
    phone->match_times = 2;
    EXPECT_EQ(tarn_settings_drawn_render_scale(phone.get()), 0);
    EXPECT_EQ(tarn_settings_drawn_match_times(phone.get()), 2);
    EXPECT_EQ(tarn_settings_drawn_match_times(s.get()), 1);

    // Times 0 is automatic: it doubles the lines but stops at 1440, and never goes below the
    // window's own count. So 400 gives 800, 1000 gives 1440 and 1600 stays 1600. Zero lines become
    // 1, and a product too large for 32 bits stops at INT32_MAX.
    EXPECT_EQ(tarn_settings_match_lines(0, 2), 1);
    EXPECT_EQ(tarn_settings_match_lines(720, 2), 1440);
    EXPECT_EQ(tarn_settings_match_lines(720, 0), 1440);
    EXPECT_EQ(tarn_settings_match_lines(1000, 0), 1440);
    EXPECT_EQ(tarn_settings_match_lines(400, 0), 800);
    EXPECT_EQ(tarn_settings_match_lines(1600, 0), 1600);
    EXPECT_EQ(tarn_settings_match_lines(INT32_MAX, 0), INT32_MAX);
    EXPECT_EQ(tarn_settings_match_lines(INT32_MAX, 3), INT32_MAX);
}

// Sizes come largest first. Type 0 lists those smaller than the desktop, type 1 the desktop alone,
// and type 2 goes on past it, up to 3840 x 2160. A short capacity therefore loses the smallest
// sizes.
TEST(SettingsDisplay, WindowChoices) {
    record s = fresh();
    EXPECT_EQ(sizes(s.get()), "1600x900 1366x768 1280x720 ");
    s->window_type = 2;
    EXPECT_EQ(sizes(s.get()), "3840x2160 2560x1440 1920x1080 1600x900 1366x768 1280x720 ");
    EXPECT_EQ(sizes(s.get(), 2), "3840x2160 2560x1440 ");
    s->window_type = 1;
    EXPECT_EQ(sizes(s.get()), "1920x1080 ");
    s->window_type = 0;
    // Display modes replace the built-in list; repeats (another rate) count once.
    modes(s.get(), {{1280, 720, 60}, {1600, 900, 60}, {1280, 720, 75}, {1024, 768, 60}, {1920, 1080, 60}, {0, 5, 60}});
    // The entry with width 0 is dropped, while the repeated 1280 x 720 stays in the table with its
    // own rate; the size list is what folds it.
    EXPECT_EQ(s->mode_count, 5);
    // 1024 x 768 is absent because the display aspect is 16:9, and 1920 x 1080 because it is not
    // smaller than the desktop. Output 2 below applies neither filter.
    EXPECT_EQ(sizes(s.get()), "1600x900 1280x720 ");
    tarn_settings_set_output(s.get(), 2);
    EXPECT_EQ(sizes(s.get()), "1920x1080 1600x900 1280x720 1024x768 ");
    EXPECT_EQ(tarn_settings_window_choices(nullptr, nullptr, 4), 0);
}

TEST(SettingsDisplay, WindowTypeAspectAndModesKeepAnOfferedSize) {
    record s = fresh();
    // type_size holds one size for each window type. Type 2 has none remembered yet and takes its
    // first choice, 3840 x 2160, while 1000 x 700 stays in slot 0.
    tarn_settings_set_window_size(s.get(), 1000, 700);
    tarn_settings_set_window_type(s.get(), 2);
    EXPECT_EQ(s->window_width, 3840);
    EXPECT_EQ(s->type_size[0][0], 1000);
    EXPECT_EQ(s->type_size[2][0], 3840);
    tarn_settings_set_window_type(s.get(), 0);
    // The remembered windowed size is not one the page offers: the first choice replaces it.
    EXPECT_EQ(s->window_width, 1600);
    EXPECT_EQ(s->window_height, 900);
    tarn_settings_set_window_type(s.get(), 2);
    EXPECT_EQ(s->window_width, 3840);
    tarn_settings_set_window_type(s.get(), 3);
    EXPECT_EQ(s->window_type, 2);

    record a = fresh();
    std::vector<uint32_t> seen;
    tarn_settings_set_change_handler(
        a.get(), [](void *u, uint32_t b) { return ((std::vector<uint32_t> *)u)->push_back(b), 1; }, &seen);
    // The default 1280 x 720 is not a 4:3 size, so the same call also moves the window to one that
    // is.
    tarn_settings_set_display_aspect(a.get(), 0);
    EXPECT_EQ(a->display_aspect, 0);
    EXPECT_EQ(a->window_width, 1280);
    EXPECT_EQ(a->window_height, 960);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 1u);
    EXPECT_EQ(seen.back(), 0u);
    seen.clear();
    tarn_settings_set_display_aspect(a.get(), 5);
    EXPECT_TRUE(seen.empty());

    // Reported modes fit an output's window to what the display offers.
    record o = fresh();
    // The field is set directly so that the modes call alone does the fitting.
    o->output_mode = 2;
    modes(o.get(), {{2560, 1440, 60}}, 2560, 1440);
    EXPECT_EQ(o->window_width, 2560);
    EXPECT_EQ(o->desktop_width, 2560);
    // A desktop size that is not positive is ignored, so the 2560 learned before stays.
    modes(o.get(), {}, -1, 0);
    EXPECT_EQ(o->desktop_width, 2560);
}

// Only modes of the desktop's size count; with none, a standard list of 30, 60, 90, 120 and 144
// stands in. Reported rates are joined by standard ones up to the fastest, so 60 and 120 also
// bring 30 and 90. A closing 0 needs more than one reported rate, or no modes off a touch device.
// With capacity 3 the fill-ins 30 and 90 give way to 60, 120 and 0. Preset 0 offers a single rate,
// at most 60.
TEST(SettingsDisplay, RateChoices) {
    using v = std::vector<int32_t>;
    struct {
        const char *what;
        std::vector<tarn_display_mode> list;
        int preset, device, capacity;
        v want;
    } cases[] = {
        {"one 60 Hz mode", {{1920, 1080, 60}}, 1, 0, 64, v{30, 60}},
        {"60 and 120", {{1920, 1080, 60}, {1920, 1080, 120}}, 1, 0, 64, v{30, 60, 90, 120, 0}},
        {"60 and 120, original", {{1920, 1080, 60}, {1920, 1080, 120}}, 0, 0, 64, v{60}},
        {"one 60 Hz mode, original", {{1920, 1080, 60}}, 0, 0, 64, v{60}},
        {"no modes", {}, 1, 0, 64, v{30, 60, 90, 120, 144, 0}},
        {"no modes on a touch device", {}, 1, 1, 64, v{30, 60, 90, 120, 144}},
        {"only 50 Hz", {{1920, 1080, 50}}, 1, 0, 64, v{50}},
        {"48 and 50", {{1920, 1080, 48}, {1920, 1080, 50}}, 1, 0, 64, v{48, 50, 0}},
        {"48 and 50, original", {{1920, 1080, 48}, {1920, 1080, 50}}, 0, 0, 64, v{50}},
        {"slow rates dropped", {{1920, 1080, 50}, {1920, 1080, 75}}, 1, 0, 64, v{30, 60, 75, 0}},
        {"75 under original takes the standard 60", {{1920, 1080, 75}}, 0, 0, 64, v{60}},
        {"55 under original", {{1920, 1080, 55}}, 0, 0, 64, v{55}},
        {"other size only", {{2560, 1440, 144}}, 1, 0, 64, v{30, 60, 90, 120, 144, 0}},
        {"small capacity", {{1920, 1080, 60}, {1920, 1080, 120}}, 1, 0, 3, v{60, 120, 0}},
        {"the desktop's modes only", {{1920, 1080, 60}, {1280, 720, 240}}, 1, 0, 64, v{30, 60}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        record s = fresh();
        modes(s.get(), c.list);
        s->preset = c.preset;
        s->device = c.device;
        EXPECT_EQ(rates(s.get(), c.capacity), c.want);
    }
}

TEST(SettingsDisplay, RenderRateVsyncAndLockInForce) {
    record s = fresh();
    modes(s.get(), {{1920, 1080, 60}, {1920, 1080, 120}});
    ASSERT_EQ(rates(s.get()), (std::vector<int32_t>{30, 60, 90, 120, 0}));
    // The stored rate resolves to the largest offered one not above it, so 100 gives 90 and 1000
    // gives 120. Below the lowest offer, 20 falls back to 60. A rate of 0 turns vsync off, and
    // render_rate returns the stored number untouched.
    struct {
        int render_hz, in_force, vsync;
    } cases[] = {{100, 90, 1}, {20, 60, 1}, {0, 0, 0}, {30, 30, 1}, {1000, 120, 1}, {60, 60, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.render_hz);
        s->render_hz = c.render_hz;
        EXPECT_EQ(tarn_settings_render_hz(s.get()), c.in_force);
        EXPECT_EQ(tarn_settings_render_rate(s.get()), c.render_hz);
        EXPECT_EQ(tarn_settings_vsync(s.get()), c.vsync);
    }
    s->render_hz = 100;
    // Preset 0 leaves 60 as the one offer, so the stored 100 no longer resolves to 90.
    s->preset = 0;
    EXPECT_EQ(tarn_settings_render_hz(s.get()), 60);
    s->device = 1;
    // On this touch device record a stored vsync of 0 still reads as 1.
    s->vsync = 0;
    EXPECT_EQ(tarn_settings_vsync(s.get()), 1);
    EXPECT_EQ(tarn_settings_render_hz(nullptr), 50);

    // The game's whole rate must be offered for the lock.
    record l = fresh();
    modes(l.get(), {{1920, 1080, 60}});
    // The stored wish and the lock in force differ: with 30 and 60 on offer it reads 0 until the
    // region changes. tarn_region_set takes no record, so it acts outside l, and its place between
    // the two checks matters.
    tarn_settings_set_lock_rate(l.get(), 1);
    EXPECT_EQ(tarn_settings_lock_rate(l.get()), 0);
    tarn_region_set(1);
    EXPECT_EQ(tarn_settings_lock_rate(l.get()), 1);
    EXPECT_EQ(tarn_settings_render_rate(nullptr), 60);
    tarn_settings_set_lock_rate(l.get(), 0);
    EXPECT_EQ(tarn_settings_lock_rate(l.get()), 0);
}

// A window never stays larger than the largest display mode (or the desktop) the shell hands
// over; a window that fits is left as it is.
TEST(SettingsDisplay, WindowCutToTheDisplay) {
    // Each side is cut on its own, without keeping the shape: 5000 x 1000 becomes 2560 x 1000. The
    // limit comes from the 2560 x 1440 mode, although the desktop passed is only 1920 x 1080.
    struct {
        const char *what;
        int w, h, want_w, want_h;
    } cases[] = {
        {"both too large", 9000, 9000, 2560, 1440},
        {"too wide only", 5000, 1000, 2560, 1000},
        {"fits", 1280, 720, 1280, 720},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        record s = fresh();
        s->window_width = c.w;
        s->window_height = c.h;
        modes(s.get(), {{1920, 1080, 60}, {2560, 1440, 60}});
        EXPECT_EQ(s->window_width, c.want_w);
        EXPECT_EQ(s->window_height, c.want_h);
    }
}
