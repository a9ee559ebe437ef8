// The picture rectangle inside the window and the pure sizing rules around it: fitting the
// frame's aspect (with integer scaling or stretching), the screen hinge read from TARN_HINGE,
// the clamp of window sizes, display-mode lists and the choices read from the environment.
// Nothing here touches the window system, so all of it runs without a display.
#include "platform/platform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The hinge and drawable size last reported on standard error.
struct hinge_note {
    // Set once a hinge has been reported, so that "none" is printed only after a hinge has been
    // seen.
    int seen;
    tarn_rect rect;
    int across, w, h;
};
hinge_note g_hinge_note;

const char *skip_space(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    return s;
}

// Reads a number and the separator after it (',' unless last); 0 when the text does not hold one.
int read_double(const char **s, double *out, int last) {
    // Works on a local cursor; `*s` and `*out` change only on success. Text after the last number
    // is not checked.
    const char *p = skip_space(*s);
    char *end = nullptr;
    errno = 0;
    double v = strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(v)) return 0;
    p = skip_space(end);
    if (!last) {
        if (*p != ',') return 0;
        p++;
    }
    *out = v;
    *s = p;
    return 1;
}

int read_int(const char **s, int *out, int last) {
    const char *p = skip_space(*s);
    char *end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    // The limits keep the value inside an int, so the cast below cannot overflow.
    if (end == p || errno == ERANGE || v < -2000000000L || v > 2000000000L) return 0;
    p = skip_space(end);
    if (!last) {
        if (*p != ',') return 0;
        p++;
    }
    *out = (int)v;
    *s = p;
    return 1;
}

// A fraction of a side as whole pixels; 0 when the product leaves the range of a side.
int part_of(double fraction, int side, int *out) {
    double v = fraction * side;
    // Bounding the product keeps the cast defined and leaves room for the caller's `at - t / 2` in
    // an int.
    if (!(v > -1e9 && v < 1e9)) return 0;
    *out = (int)v;
    return 1;
}

void zero_rect(tarn_rect *r, int *across) {
    if (r) *r = tarn_rect{0, 0, 0, 0};
    if (across) *across = 0;
}

void note_hinge(const tarn_platform *p, int have, int W, int H) {
    tarn_rect r = {p->hinge_x, p->hinge_y, p->hinge_w, p->hinge_h};
    hinge_note &n = g_hinge_note;
    // Only the hinge and the drawable size are compared, so a change of the picture alone prints
    // nothing. The record is updated even when nothing is printed.
    bool changed = n.w != W || n.h != H || n.across != p->hinge_across ||
                   memcmp(&n.rect, &r, sizeof r) != 0;
    if (!changed) return;
    if (have) {
        fprintf(stderr, "hinge: %s at %d,%d %dx%d in %dx%d, picture %d,%d %dx%d\n",
                p->hinge_across ? "across" : "along", r.x, r.y, r.w, r.h, W, H, p->picture_x, p->picture_y,
                p->picture_w, p->picture_h);
        n.seen = 1;
    } else if (n.seen) {
        fprintf(stderr, "hinge: none in %dx%d\n", W, H);
    }
    n.rect = r;
    n.across = p->hinge_across;
    n.w = W;
    n.h = H;
}

}  // namespace

// Accepts a rectangle as a hinge only if it spans at least nine tenths of one side and lies
// strictly inside the other, leaving room on both sides of it. In 1000x2000, {0,980,1000,40}
// passes as across: 10000 >= 9000, 980 > 0 and 1020 < 2000.
static int tarn_hinge_take(tarn_rect r, int W, int H, tarn_rect *out_rect, int *out_across) {
    zero_rect(out_rect, out_across);
    // 64-bit copies, because the sums and the products by 10 can exceed an int for parsed values.
    int64_t x = r.x, y = r.y, w = r.w, h = r.h;
    int across;
    if (w < h && h * 10 >= (int64_t)H * 9 && x > 0 && x + w < W) across = 0;
    else if (w * 10 >= (int64_t)W * 9 && y > 0 && y + h < H) across = 1;
    else return 0;
    if (out_rect) *out_rect = r;
    if (out_across) *out_across = across;
    return 1;
}

// Takes either "across 0.5,40" (centre as a fraction of the side, thickness in pixels) or four
// integers "x,y,w,h". In 1000x2000 the first gives at = 1000, t = 40 and so {0,980,1000,40}. On
// failure the outputs stay zeroed.
int tarn_hinge_parse(const char *text, int W, int H, tarn_rect *out_rect, int *out_across) {
    zero_rect(out_rect, out_across);
    if (!text || !*text) return 0;
    const char *s = skip_space(text);
    tarn_rect r{};
    int across = !strncmp(s, "across", 6), along = !strncmp(s, "along", 5);
    if (across || along) {
        s += across ? 6 : 5;
        double pos = 0, thick = 0;
        if (!read_double(&s, &pos, 0) || !read_double(&s, &thick, 1)) return 0;
        int at = 0, t = 0;
        if (!part_of(pos, across ? H : W, &at) || !part_of(thick, 1, &t)) return 0;
        if (across) r = tarn_rect{0, at - t / 2, W, t};
        else r = tarn_rect{at - t / 2, 0, t, H};
    } else if (!read_int(&s, &r.x, 0) || !read_int(&s, &r.y, 0) || !read_int(&s, &r.w, 0) ||
               !read_int(&s, &r.h, 1)) {
        return 0;
    }
    return tarn_hinge_take(r, W, H, out_rect, out_across);
}

// Fits the aspect into the part left of the hinge, or above it when across. With W 1000, a hinge
// at y 980, aspect 4/3 and inset 60, the region is 1000x980, the picture 1000x750, and y is 60
// because 230 rows are free.
void tarn_hinge_fit(tarn_rect r, int across, int W, int H, int inset_top, int *out_x, int *out_y, int *out_w,
                    int *out_h, float aspect) {
    int rw = across ? W : r.x, rh = across ? r.y : H;
    int w = rw, h = rh;
    double a = aspect;
    if (rw > 0 && rh > 0 && a > 0) {
        if ((double)rw / rh <= a) h = (int)(rw / a + 0.5);
        else w = (int)(a * rh + 0.5);
    }
    int x = (rw - w) / 2;
    // The top inset is used only as far as the free height allows, so the picture never reaches
    // into the hinge.
    int y = across ? (rh - h < inset_top ? rh - h : inset_top) : (rh - h) / 2;
    if (out_x) *out_x = x;
    if (out_y) *out_y = y;
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
}

void tarn_platform_fit_picture(tarn_platform *p, int W, int H) {
    if (!p) return;
    int x = 0, y = 0, w = W, h = H;
    // Without an explicit aspect the frame's own proportions apply; 0 means unknown and leaves the
    // picture filling the drawable.
    double a = p->aspect > 0 ? (double)p->aspect
                             : (p->frame_height >= 1 ? (double)p->frame_width / p->frame_height : 0.0);
    if (W > 0 && H > 0 && p->fit_mode != 2 && a > 0) {
        if (a < (double)W / H) w = (int)(a * H + 0.5);
        else h = (int)(W / a + 0.5);
        // Rounds the height down to whole multiples of the unit. A 4/3 picture in 1920x1080 is
        // 1440x1080 at first; with unit 240, k is 4 and it becomes 1280x960 at 320,60. If not even
        // one unit fits, the fractional fit stays.
        int unit = p->integer_unit >= 1 ? p->integer_unit : p->frame_height;
        if (p->fit_mode == 1 && unit > 0) {
            int k = h / unit;
            if (k >= 1) {
                h = k * unit;
                w = (int)(a * h + 0.5);
            }
        }
        x = (W - w) / 2;
        y = (H - h) / 2;
    }
    // In portrait the picture moves up to the top inset, capped so that it does not run off the
    // bottom.
    if (tarn_platform_mobile() && H > W && h < H) y = p->inset_top < H - h ? p->inset_top : H - h;

    tarn_rect hinge{};
    int across = 0;
    int have = tarn_hinge_parse(getenv("TARN_HINGE"), W, H, &hinge, &across);
    p->hinge_x = hinge.x;
    p->hinge_y = hinge.y;
    p->hinge_w = hinge.w;
    p->hinge_h = hinge.h;
    p->hinge_across = (uint8_t)across;
    // Replaces the whole placement above, integer scaling included. Stretching ignores the hinge,
    // though its fields are still stored.
    if (have && a > 0 && p->fit_mode != 2) tarn_hinge_fit(hinge, across, W, H, p->inset_top, &x, &y, &w, &h, (float)a);
    p->picture_x = x;
    p->picture_y = y;
    p->picture_w = w;
    p->picture_h = h;
    // Must follow the picture fields, which the report prints.
    note_hinge(p, have, W, H);

    p->density_x = p->window_width >= 1 ? (float)W / p->window_width : 1.0f;
    p->density_y = p->window_height >= 1 ? (float)H / p->window_height : 1.0f;
}

void tarn_window_size_fit(int *w, int *h) {
    if (!w || !h) return;
    // 64-bit, since a side times 16384 can overflow an int. Both sides shrink by the same ratio,
    // and 32768x1 ends as 16384x1 rather than with a zero side.
    int64_t a = *w < 1 ? 1 : *w, b = *h < 1 ? 1 : *h;
    int64_t big = a > b ? a : b;
    if (big > 16384) {
        a = a * 16384 / big;
        b = b * 16384 / big;
        if (a < 1) a = 1;
        if (b < 1) b = 1;
    }
    *w = (int)a;
    *h = (int)b;
}

int tarn_display_mode_add(tarn_display_mode *modes, int count, int max, int width, int height, float refresh) {
    if (!modes || count >= max) return count;
    // Rounds to whole hertz, so 59.94 and 60 at the same size count as one mode. A rate out of
    // range is stored as 0.
    double hz = (double)refresh + 0.5;
    tarn_display_mode m{width, height, hz > 0 && hz < 100000 ? (int32_t)hz : 0};
    for (int i = 0; i < count; i++)
        if (modes[i].width == m.width && modes[i].height == m.height && modes[i].refresh == m.refresh) return count;
    modes[count] = m;
    return count + 1;
}

int tarn_platform_mobile(void) {
    // The environment is read on the first call only; later changes to it have no effect.
    static int cached = -1;
    if (cached < 0) {
        const char *v = getenv("TARN_MOBILE_SIM");
        cached = v && (v[0] == '1' || v[0] == '2') ? v[0] - '0' : 0;
    }
    return cached;
}

// Fills `order` with the kinds numbered as in tarn_platform_gl_kind_name, first choice first. Only
// the first character counts: "2" gives 2,1,0, another non-zero one 1,0,2, and "0" or nothing
// 0,1,2.
void tarn_platform_gl_order(const char *gles, int order[3]) {
    if (gles && gles[0] == '2') {
        order[0] = 2, order[1] = 1, order[2] = 0;
    } else if (gles && gles[0] && gles[0] != '0') {
        order[0] = 1, order[1] = 0, order[2] = 2;
    } else {
        order[0] = 0, order[1] = 1, order[2] = 2;
    }
}

const char *tarn_platform_gl_kind_name(int kind) {
    static const char *const names[3] = {"3.3 core", "ES 3.0", "ES 2.0"};
    return kind >= 0 && kind < 3 ? names[kind] : "";
}

// The result is always 1 to 3: "0" gives 1, "9" gives 3, and text without a number gives 3.
int tarn_platform_ring_length(const char *text) {
    if (!text || !*text) return 3;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text) v = 3;
    return v < 1 ? 1 : v > 3 ? 3 : (int)v;
}
