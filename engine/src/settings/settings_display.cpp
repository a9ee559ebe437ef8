// What the engine uses, derived from the settings and the reported display facts: the window size
// and type in force, the framebuffer the renderer draws into, the window sizes and frame rates to
// offer, and the vsync and render rate in force. Everything is computed again from the record on
// each question; only the framebuffer size is stored, whenever one of its inputs changes.
#include "settings/settings.h"

#include <algorithm>

#include "game/edition.h"

// Same order as RATIOS below. The index is the value kept in display_aspect, so an entry moved
// here must move there too.
const char *const tarn_display_aspect_names[5] = {"4:3", "16:9", "16:10", "21:9", "32:9"};

namespace {

constexpr float RATIOS[5] = {4.0f / 3.0f, 16.0f / 9.0f, 16.0f / 10.0f, 7.0f / 3.0f, 32.0f / 9.0f};

// Used only while no display modes are reported. Order matters only between sizes of equal area,
// because the choices are sorted afterwards.
constexpr tarn_size BUILTIN_SIZES[] = {
    {3840, 2160}, {3440, 1440}, {2560, 1600}, {2560, 1440}, {2560, 1080}, {1920, 1200}, {1920, 1080},
    {1680, 1050}, {1600, 1200}, {1600, 900},  {1440, 1080}, {1440, 900},  {1366, 768},  {1280, 1024},
    {1280, 960},  {1280, 800},  {1280, 720},  {1024, 768},  {800, 600},   {640, 480},   {3840, 1080},
};
// The last resort, when no reported mode carries a refresh rate.
constexpr int32_t BUILTIN_RATES[] = {60, 90, 120, 144};
// Filled in below the highest rate found, so a display that reports only 144 is also offered 60,
// 90 and 120.
constexpr int32_t STANDARD_RATES[] = {60, 90, 120, 144, 165, 240};
// As large as TARN_DISPLAY_MODES, so a full mode list fits.
constexpr int MAX_CHOICES = 64;

// Under these two presets a phone follows the general framebuffer rule instead of its own.
bool console_look(const tarn_settings *s) { return s->preset == 0 || s->preset == 4; }
bool phone(const tarn_settings *s) { return s->device != 0 && !s->tablet; }
// The other renderer is held to a render scale of at most 2.
bool hardware(const tarn_settings *s) { return s->renderer == 2 || s->renderer == 3; }

void notice(tarn_settings *s, uint32_t bit) { tarn_settings_notice(s, bit); }

bool among_choices(const tarn_settings *s, int w, int h) {
    tarn_size c[MAX_CHOICES];
    int n = tarn_settings_window_choices(s, c, MAX_CHOICES);
    for (int i = 0; i < n; i++)
        if (c[i].width == w && c[i].height == h) return true;
    return false;
}

// When the window size is not one the pages would offer, it becomes the first of them.
void fit_window_to_choices(tarn_settings *s) {
    // Stores the size without a notice and without remembering it for the window type; both are
    // left to the caller. With no choices the size stays as it is.
    tarn_size c[MAX_CHOICES];
    int n = tarn_settings_window_choices(s, c, MAX_CHOICES);
    for (int i = 0; i < n; i++)
        if (c[i].width == s->window_width && c[i].height == s->window_height) return;
    if (n > 0) {
        s->window_width = c[0].width;
        s->window_height = c[0].height;
    }
}

void remember_window(tarn_settings *s) {
    int t = s->window_type;
    if (t < 0 || t > 2) return;
    s->type_size[t][0] = s->window_width;
    s->type_size[t][1] = s->window_height;
}

// Rounds to the nearest whole width: 256 lines of a 1920 x 1080 window give (491520 + 540) / 1080
// = 455.
int64_t scaled_width(int64_t height, int64_t w, int64_t h) { return (height * w + h / 2) / h; }

// Adds a rate keeping the list ascending and without repeats; false when full.
bool add_rate(int32_t *list, int *n, int cap, int32_t rate) {
    int i = 0;
    while (i < *n && list[i] < rate) i++;
    // A rate already present counts as success even when the list is full, so this test comes
    // before the capacity test.
    if (i < *n && list[i] == rate) return true;
    if (*n >= cap) return false;
    for (int j = *n; j > i; j--) list[j] = list[j - 1];
    list[i] = rate;
    (*n)++;
    return true;
}

bool has_rate(const int32_t *list, int n, int32_t rate) {
    for (int i = 0; i < n; i++)
        if (list[i] == rate) return true;
    return false;
}

}  // namespace

// Answers the nearest shape within 3 percent, or -1. The margin lets 3440 x 1440 (2.389) count as
// 21:9 (2.333), being 2.4 percent off, while 1280 x 1024 (1.25) is over 6 percent from 4:3 and
// matches nothing.
int tarn_display_aspect_of(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    float r = (float)width / (float)height;
    float best = 0.03f;
    int answer = -1;
    for (int a = 0; a < 5; a++) {
        float d = r / RATIOS[a] - 1.0f;
        if (d < 0) d = -d;
        if (d <= best) {
            best = d;
            answer = a;
        }
    }
    return answer;
}

int tarn_settings_output(const tarn_settings *s) { return s ? s->output_mode : 0; }

// Output modes 1 and 2 stand in for the window type. The stored type is left alone and is in force
// again when the output returns to 0.
int tarn_settings_window_type(const tarn_settings *s) {
    if (!s) return 0;
    return (s->output_mode == 1 || s->output_mode == 2) ? s->output_mode : s->window_type;
}

// The size in force, which may differ from the stored window size: the desktop's size replaces it
// for output 1 and for window type 1. Either pointer may be null; a null record gives 0 x 0.
void tarn_settings_window_size(const tarn_settings *s, int *width, int *height) {
    int w = 0, h = 0;
    if (s) {
        w = s->window_width;
        h = s->window_height;
        if (s->output_mode == 1 || (s->output_mode == 0 && s->window_type == 1)) {
            w = s->desktop_width;
            h = s->desktop_height;
        } else if (s->output_mode == 2 && s->device != 0) {
            w = s->desktop_width;
            h = s->desktop_height;
            // On a touch device the chosen output resolution counts only while the display lists
            // it; otherwise the desktop size set above stands.
            for (int i = 0; i < s->mode_count && i < TARN_DISPLAY_MODES; i++)
                if (s->modes[i].width == s->output_width && s->modes[i].height == s->output_height) {
                    w = s->output_width;
                    h = s->output_height;
                    break;
                }
        }
    }
    if (width) *width = w;
    if (height) *height = h;
}

int tarn_settings_resolution(const tarn_settings *s, int *width, int *height) {
    if (width) *width = s ? s->fb_width : 0;
    if (height) *height = s ? s->fb_height : 0;
    return s != nullptr;
}

// Window sizes come from the settings file unbounded, so the products are formed in 64 bits and
// saturate at the largest 32-bit value.
int tarn_settings_match_lines(int height, int match_times) {
    if (height <= 0) return 1;
    int64_t h = height;
    // A match_times of 0 means automatic: twice the height, but at most 1440 unless the height
    // itself is more. So 600 gives 1200, 1080 gives 1440 and 2160 stays 2160. Negative values
    // count as 1.
    int64_t lines = match_times != 0 ? h * (match_times < 1 ? 1 : match_times) : std::max<int64_t>(h, std::min<int64_t>(2 * h, 1440));
    return (int)std::min<int64_t>(lines, INT32_MAX);
}

// Picks one of three sizing rules: lines matched to the window, a whole multiple of 512 x 256, or
// a fixed render scale. The result is then cut to the frame limit and stored. The two drawn_
// functions below repeat parts of this choice and must change with it.
void tarn_settings_recompute_framebuffer(tarn_settings *s) {
    if (!s) return;
    int window_w, window_h;
    tarn_settings_window_size(s, &window_w, &window_h);
    // 64-bit sides: a window size read from the file may be as large as a 32-bit value goes.
    int64_t W = window_w > 0 ? window_w : 512;
    int64_t H = window_h > 0 ? window_h : 256;
    // Kept from before the portrait step below, since the software renderer's automatic scale is
    // judged by the real window height.
    const int64_t height_in_force = H;
    int64_t w = 0, h = 0, k = 0;
    int m = 1;
    enum { LINES, CONSOLE_SHAPE, DONE } rule = DONE;
    bool on_phone = phone(s);
    bool general = true;
    if (on_phone && s->output_mode != 2) {
        // A portrait phone gets a 4:3 picture across its width: 1080 x 2400 is treated as 1080 x
        // 810.
        if (H > W) H = W * 3 / 4;
        if (!console_look(s)) {
            general = false;
            if (s->aspect == 1) {
                // Whole multiples of 256 lines. At 1080 lines, match_times 2 gives 2 * 4 = 8, so
                // 4096 x 2048; automatic gives 1440 / 256 = 5, so 2560 x 1280.
                k = s->match_times != 0 ? s->match_times * (H / 256)
                                        : (H > 0 ? std::max<int64_t>(H, std::min<int64_t>(2 * H, 1440)) / 256 : 0);
                rule = CONSOLE_SHAPE;
            } else {
                m = s->match_times;
                rule = LINES;
            }
        }
    }
    if (general) {
        int scale = s->render_scale;
        if (!hardware(s)) {
            // Automatic scale in software: a window above 512 lines is drawn at scale 2, a lower
            // one line for line.
            if (scale == 0) scale = height_in_force > 512 ? 2 : 0;
            if (scale > 2) scale = 2;
        }
        if (s->aspect == 1) {
            // Rounding up makes the picture at least as tall as the window: 1080 lines give 5, so
            // 1280 lines. A phone rounds down to 4, so 1024 lines.
            k = scale != 0 ? scale : (on_phone ? H / 256 : (H + 255) / 256);
            rule = CONSOLE_SHAPE;
        } else if (scale != 0) {
            h = 256 * (int64_t)scale;
            w = scaled_width(h, W, H);
            rule = DONE;
        } else {
            m = (s->device == 0 || s->output_mode == 2 || s->tablet || console_look(s)) ? 1 : s->match_times;
            rule = LINES;
        }
    }
    bool console_shaped = false;
    if (rule == LINES) {
        h = H > 0 ? tarn_settings_match_lines((int)H, m) : 1;
        w = scaled_width(h, W, H);
    } else if (rule == CONSOLE_SHAPE) {
        // A phone window under 256 lines divides to 0; the smallest picture is 512 x 256.
        if (k < 1) k = 1;
        w = 512 * k;
        h = 256 * k;
        console_shaped = true;
    }
    int64_t limit = tarn_settings_frame_limit(s);
    int64_t larger = std::max(w, h);
    // Both sides shrink by the same factor, so the shape holds: 8192 x 4608 under a limit of 4096
    // becomes 4096 x 2304.
    if (larger > limit) {
        w = std::max<int64_t>(1, w * limit / larger);
        h = std::max<int64_t>(1, h * limit / larger);
    }
    // Only the console-shape rule may give an exact 2:1 framebuffer: the drawing view recognises
    // that shape as the console's picture.
    if (!console_shaped && w == 2 * h && w < limit) w++;
    // An unchanged size gives no notice, so setters can call this freely. The new size is stored
    // first, so that the handler already reads it.
    if (w != s->fb_width || h != s->fb_height) {
        s->fb_width = (int32_t)w;
        s->fb_height = (int32_t)h;
        notice(s, TARN_CHANGE_WINDOW | TARN_CHANGE_PICTURE);
    }
}

// The scale the framebuffer rule really uses, where 0 means the size follows the window. It can
// differ from the stored render_scale, as when a stored 4 is drawn at 2 in software.
int tarn_settings_drawn_render_scale(const tarn_settings *s) {
    if (!s) return 1;
    if (phone(s) && s->output_mode != 2 && !console_look(s)) return 0;
    if (hardware(s)) return s->render_scale;
    if (s->render_scale != 0) return std::min(s->render_scale, 2);
    int w, h;
    tarn_settings_window_size(s, &w, &h);
    return h <= 512 ? 0 : 2;
}

// The stored value counts only where the phone rule applies; everywhere else the framebuffer takes
// one line per window line.
int tarn_settings_drawn_match_times(const tarn_settings *s) {
    if (s && phone(s) && s->output_mode != 2 && !console_look(s)) return s->match_times;
    return 1;
}

// Fills out with distinct sizes, largest first, and answers their count. Capacity is applied
// before the sort, so a short array holds the first sizes accepted, not the largest.
int tarn_settings_window_choices(const tarn_settings *s, tarn_size *out, int capacity) {
    if (!s || !out || capacity <= 0) return 0;
    if (s->output_mode == 1 || (s->output_mode == 0 && s->window_type == 1)) {
        out[0] = {s->desktop_width, s->desktop_height};
        return 1;
    }
    int n = 0;
    auto consider = [&](int w, int h) {
        if (n >= capacity) return;
        bool any = s->output_mode == 2;
        if (!any && tarn_display_aspect_of(w, h) != s->display_aspect) return;
        // An ordinary window must be smaller than the desktop in both directions: on a 1920 x 1080
        // desktop the largest built-in 16:9 size offered is 1600 x 900.
        if (!any && s->window_type != 2 && !(w < s->desktop_width && h < s->desktop_height)) return;
        // Modes that differ only in refresh rate give the same size.
        for (int i = 0; i < n; i++)
            if (out[i].width == w && out[i].height == h) return;
        out[n++] = {w, h};
    };
    int modes = std::min(s->mode_count, TARN_DISPLAY_MODES);
    if (modes > 0)
        for (int i = 0; i < modes; i++) consider(s->modes[i].width, s->modes[i].height);
    else
        for (const auto &b : BUILTIN_SIZES) consider(b.width, b.height);
    // Callers take the first entry as the default size, so the largest must lead.
    std::stable_sort(out, out + n, [](const tarn_size &a, const tarn_size &b) {
        return (int64_t)a.width * a.height > (int64_t)b.width * b.height;
    });
    return n;
}

void tarn_settings_set_window_type(tarn_settings *s, int type) {
    if (!s || type < 0 || type > 2 || type == s->window_type) return;
    // Must run before the type changes, or the old size would be filed under the new type.
    remember_window(s);
    s->window_type = type;
    // Zero means that no size has been remembered for this type yet.
    if (s->type_size[type][0] > 0 && s->type_size[type][1] > 0) {
        s->window_width = s->type_size[type][0];
        s->window_height = s->type_size[type][1];
    }
    fit_window_to_choices(s);
    remember_window(s);
    notice(s, TARN_CHANGE_WINDOW);
    tarn_settings_recompute_framebuffer(s);
}

void tarn_settings_set_output(tarn_settings *s, int mode) {
    if (!s || mode < 0 || mode > 2 || mode == s->output_mode) return;
    s->output_mode = mode;
    // The choices depend on the output mode, so the mode is stored before this call.
    fit_window_to_choices(s);
    notice(s, TARN_CHANGE_WINDOW);
    tarn_settings_recompute_framebuffer(s);
}

// Accepts every positive size, not only those offered as choices.
void tarn_settings_set_window_size(tarn_settings *s, int width, int height) {
    if (!s || width < 1 || height < 1 || (width == s->window_width && height == s->window_height)) return;
    s->window_width = width;
    s->window_height = height;
    remember_window(s);
    notice(s, TARN_CHANGE_WINDOW);
    tarn_settings_recompute_framebuffer(s);
}

void tarn_settings_set_display_aspect(tarn_settings *s, int aspect) {
    if (!s || aspect < 0 || aspect > 4 || aspect == s->display_aspect) return;
    s->display_aspect = aspect;
    tarn_size c[MAX_CHOICES];
    int n = tarn_settings_window_choices(s, c, MAX_CHOICES);
    // The largest size of the new shape becomes the window size. If none is offered, or the
    // desktop size is still unknown, the window stays as it is.
    if (n > 0 && c[0].width > 0 && c[0].height > 0 &&
        (c[0].width != s->window_width || c[0].height != s->window_height)) {
        s->window_width = c[0].width;
        s->window_height = c[0].height;
        remember_window(s);
        notice(s, TARN_CHANGE_WINDOW);
        tarn_settings_recompute_framebuffer(s);
    }
    // The aspect itself needs nothing redone, but the change must still be counted in the
    // revision.
    notice(s, 0);
}

// Replaces the whole mode list; a null list empties it. A desktop size that is not positive leaves
// the previous one in place.
void tarn_settings_set_display_modes(tarn_settings *s, const tarn_display_mode *modes, int count, int desktop_width,
                                     int desktop_height) {
    if (!s) return;
    s->mode_count = 0;
    for (int i = 0; modes && i < count && s->mode_count < TARN_DISPLAY_MODES; i++) {
        const tarn_display_mode &m = modes[i];
        if (m.width <= 0 || m.height <= 0) continue;
        bool repeat = false;
        // The refresh rate is part of the comparison, because the rate choices need each rate of a
        // size.
        for (int j = 0; j < s->mode_count; j++)
            if (s->modes[j].width == m.width && s->modes[j].height == m.height && s->modes[j].refresh == m.refresh)
                repeat = true;
        if (!repeat) s->modes[s->mode_count++] = m;
    }
    if (desktop_width > 0 && desktop_height > 0) {
        s->desktop_width = desktop_width;
        s->desktop_height = desktop_height;
    }
    if (s->output_mode != 0 && !among_choices(s, s->window_width, s->window_height)) fit_window_to_choices(s);
    // A window is never larger than the largest mode the display offers (or its desktop).
    int32_t most_w = s->desktop_width, most_h = s->desktop_height;
    for (int i = 0; i < s->mode_count; i++) {
        most_w = std::max(most_w, s->modes[i].width);
        most_h = std::max(most_h, s->modes[i].height);
    }
    if (most_w > 0 && most_h > 0 && (s->window_width > most_w || s->window_height > most_h)) {
        // Each side is cut on its own, so the shape may change: 3000 x 1000 on a 1920 x 1080
        // display becomes 1920 x 1000.
        s->window_width = std::min(s->window_width, most_w);
        s->window_height = std::min(s->window_height, most_h);
        notice(s, TARN_CHANGE_WINDOW);
    }
    tarn_settings_recompute_framebuffer(s);
}

// Fills out with ascending rates, then a 0 for uncapped where that is offered. Readers recognise
// uncapped by the last entry being 0.
int tarn_settings_rate_choices(const tarn_settings *s, int32_t *out, int capacity) {
    if (!s || !out || capacity <= 0) return 0;
    const int cap = capacity - 1;  // room is kept for the final uncapped 0
    int mw, mh;
    // Finds the screen size whose modes count: the desktop's for window types 0 and 1, otherwise
    // the size the window or output has.
    if (s->output_mode == 1 || (s->output_mode == 0 && s->window_type != 2)) {
        mw = s->desktop_width;
        mh = s->desktop_height;
    } else if (s->output_mode == 0) {
        mw = s->window_width;
        mh = s->window_height;
    } else {
        tarn_settings_window_size(s, &mw, &mh);
    }
    int n = 0;
    int modes = std::min(s->mode_count, TARN_DISPLAY_MODES);
    for (int i = 0; i < modes; i++) {
        const tarn_display_mode &m = s->modes[i];
        if (m.refresh > 0 && (mw == 0 || (m.width == mw && m.height == mh))) add_rate(out, &n, cap, m.refresh);
    }
    // With no mode of that size, the rates of all modes are taken.
    if (n == 0)
        for (int i = 0; i < modes; i++)
            if (s->modes[i].refresh > 0) add_rate(out, &n, cap, s->modes[i].refresh);
    if (n == 0)
        for (int32_t r : BUILTIN_RATES) add_rate(out, &n, cap, r);
    if (n == 0) return 0;
    int32_t e = out[n - 1];
    for (int32_t r : STANDARD_RATES)
        if (r < e && !has_rate(out, n, r)) add_rate(out, &n, cap, r);
    // Counted before 30 is added, so that 30 does not help to qualify the list for uncapped.
    int before_30 = n;
    if (e < 55) {
        if (s->preset == 0) {
            out[0] = e;
            return 1;
        }
    } else {
        // Drops rates under 55 in place. Modes of 24, 50, 60 and 144 end as 30, 60, 90, 120, 144
        // and, on the desktop, 0.
        int w = 0;
        for (int i = 0; i < n; i++)
            if (out[i] >= 55) out[w++] = out[i];
        n = w;
        if (s->preset == 0) {
            out[0] = has_rate(out, n, 60) ? 60 : e;
            return 1;
        }
        before_30 = n;
        // Added after the filter, which would have removed it.
        if (!has_rate(out, n, 30)) add_rate(out, &n, cap, 30);
    }
    // Needs two real rates: a display with only 60 gets 30 and 60. The slot kept free by cap holds
    // the 0.
    if (before_30 >= 2 && s->device == 0) out[n++] = 0;
    return n;
}

// Fits the stored rate to what the display offers now, leaving the stored value untouched.
int tarn_settings_render_hz(const tarn_settings *s) {
    if (!s) return tarn_region_hz();
    int32_t c[MAX_CHOICES];
    int n = tarn_settings_rate_choices(s, c, MAX_CHOICES);
    if (n == 1) return c[0];
    if (n == 0) return s->render_hz;
    // Gives 0 where uncapped is offered, otherwise the highest rate.
    if (s->render_hz == 0) return c[n - 1];
    int rates = (c[n - 1] == 0) ? n - 1 : n;
    if (rates == 0) return s->render_hz;
    int best = -1;
    for (int i = 0; i < rates; i++) {
        // 30 is used only when chosen exactly. From 30, 60, 90, 120, a stored 100 gives 90, and a
        // stored 45 falls through to 60 below.
        if (c[i] == 30 && s->render_hz != 30) continue;
        if (c[i] <= s->render_hz && (best < 0 || c[i] > best)) best = c[i];
    }
    if (best >= 0) return best;
    for (int i = 0; i < rates; i++)
        if (c[i] != 30) return c[i];
    return c[0];
}

// The stored choice as it stands, where tarn_settings_render_hz gives the rate in force.
int tarn_settings_render_rate(const tarn_settings *s) { return s ? s->render_hz : tarn_region_hz(); }

int tarn_settings_vsync(const tarn_settings *s) {
    if (!s) return 1;
    if (s->device != 0) return 1;
    int32_t c[MAX_CHOICES];
    int n = tarn_settings_rate_choices(s, c, MAX_CHOICES);
    // Uncapped drawing turns vsync off without changing the stored setting, which applies again
    // once a rate is chosen.
    if (n > 0 && c[n - 1] == 0 && s->render_hz == 0) return 0;
    if (n == 1 && c[0] == 0) return 0;
    return s->vsync;
}

int tarn_settings_lock_rate(const tarn_settings *s) {
    if (!s || !s->lock_rate) return 0;
    int32_t c[MAX_CHOICES];
    int n = tarn_settings_rate_choices(s, c, MAX_CHOICES);
    // The lock holds only while the display offers the region's exact rate; the stored wish is
    // kept.
    return has_rate(c, n, tarn_region_hz()) ? 1 : 0;
}
