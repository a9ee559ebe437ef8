// Text faces and the string cache. A cache entry is keyed by the front's serial as well as the
// text and its style, so that a string cached for one front is never drawn with its texture id on
// another (a new front may reuse a destroyed one's address, never its serial).
#include "ui/font_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/font.h"
#include "gfx/gfx.h"
#include "util/core.h"

namespace {

const char *const FILES[4] = {"Chango-Regular.ttf", "RubikMonoOne-Regular.ttf", "PressStart2P-Regular.ttf",
                              "DotGothic16-Regular.ttf"};

tarn_font *g_face[4];
// Set on the first attempt whether or not it succeeds, so a missing file costs one read and one
// warning, and a later tarn_font_text_set_dir has no effect on a face already tried until
// tarn_font_text_reset.
bool g_tried[4];
char g_dir[1024];

// ux and uy are the pixels per drawing unit at the time of rendering and belong to the key, so a
// resized window gets fresh textures and the old ones age out. tw and th are the texture's size in
// pixels.
struct entry {
    uint64_t owner;  // the front's serial; 0 in an empty entry
    tarn_texture_id tex;
    int face, size;
    uint32_t colour, outline;
    float ux, uy;
    int tw, th, left, top;
    uint32_t stamp;
    char text[TARN_TEXT_MAX + 1];
};

entry g_cache[TARN_TEXT_CACHE];
uint32_t g_clock;

tarn_font *face_font(int face) {
    if (face < 0 || face > 3) return nullptr;
    if (g_tried[face]) return g_face[face];
    g_tried[face] = true;
    const char *env = getenv("TARN_FONTS");
    const char *dir = env && env[0] ? env : g_dir[0] ? g_dir : ".";
    char path[1200];
    snprintf(path, sizeof path, "%s/%s", dir, FILES[face]);
    char error[200] = "";
    tarn_blob blob{};
    if (blob_read_file(&blob, path)) {
        g_face[face] = tarn_font_open((const uint8_t *)blob.data, (size_t)blob.length, error, sizeof error);
        blob_free(&blob);
    }
    if (!g_face[face])
        tarn_log_at(TARN_LOG_WARN, "font: %s: %s (the built-in font draws instead)\n", path,
                    error[0] ? error : "not loaded");
    return g_face[face];
}

// Lenient UTF-8: a missing continuation ends the sequence with the bits gathered so far, and a
// byte below 0xC0 stands for itself.
uint32_t next_cp(const unsigned char *&s) {
    uint32_t c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Leaves the lead byte's payload: five bits with one continuation byte, four with two, three
    // with three. E3 81 82 goes 3, 0xC1, 0x3042. The terminator is not a continuation byte, so a
    // cut-off sequence cannot run past the end.
    if (more) c &= (uint32_t)(0x3F >> more);
    for (; more > 0 && (*s & 0xC0) == 0x80; more--) c = c << 6 | (*s++ & 0x3Fu);
    return c;
}

struct measure {
    float width, ascent, descent;
};

measure measure_text(const tarn_font *f, const char *text, float px) {
    tarn_font_metrics m = tarn_font_get_metrics(f);
    float scale = px / (float)m.units_per_em;
    // The descender is negated so that a font's negative value becomes a positive depth below the
    // baseline.
    measure r{0, (float)m.ascender * scale, -(float)m.descender * scale};
    const unsigned char *s = (const unsigned char *)text;
    int prev = -1;
    while (*s) {
        int g = tarn_font_glyph(f, next_cp(s));
        // render_entry moves its pen by the same kerning and advance sums; the two must stay in
        // step or the text outgrows the canvas sized from this width.
        if (prev >= 0) r.width += (float)tarn_font_kerning(f, prev, g) * scale;
        r.width += (float)tarn_font_advance(f, g) * scale;
        prev = g;
    }
    return r;
}

void clear_entry(entry &e) { memset(&e, 0, sizeof e); }

void submit_quad(tarn_gfx *gfx, const entry &e, float x, float y) {
    int ox = e.outline >> 24 ? 0 : (int)std::ceil(e.ux), oy = e.outline >> 24 ? 0 : (int)std::ceil(e.uy);
    // Steps back over the padding that render_entry put round the text: the canvas's one-pixel
    // margin, ux / uy pixels once resampled, and ox + 1 columns on the left, oy + 2 rows above.
    // With ux = uy = 2 and no outline the quad starts one unit left of x and one above y.
    float x0 = x - (e.ux / e.uy + (float)ox + 1) / e.ux, y0 = y - (float)(oy + 2) / e.uy;
    float x1 = x0 + (float)e.tw / e.ux, y1 = y0 + (float)e.th / e.uy;
    tarn_poly p{};
    p.n = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {0, (float)e.tw, (float)e.tw, 0}, vs[4] = {0, 0, (float)e.th, (float)e.th};
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.u[i] = us[i];
        p.v[i] = vs[i];
        p.r[i] = p.g[i] = p.b[i] = 128;
    }
    p.tex = e.tex;
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

// Renders the text into a new RGBA texture; 0 when it is refused or memory fails.
int render_entry(tarn_gfx *gfx, tarn_font *f, const char *text, int size, uint32_t colour, uint32_t outline,
                 float ux, float uy, tarn_texture *out, int *tw_out, int *th_out) {
    float v = uy * (float)size;
    // Glyphs are rendered at the vertical resolution in both directions and squeezed or stretched
    // to the horizontal one afterwards, which handles windows whose units are not square in
    // pixels.
    measure m = measure_text(f, text, v);
    float wf = std::ceil(m.width);
    // Written as a negated range test so that a NaN is refused too; the same goes for the size
    // test below.
    if (!(wf >= -1 && wf <= 8190)) return 0;
    int w = (int)wf, cw = w + 2;
    bool on = (outline >> 24) == 0;
    int ox = on ? (int)std::ceil(ux) : 0, oy = on ? (int)std::ceil(uy) : 0;
    double twd = std::ceil((double)ux * cw / uy) + 2.0 * (ox + 1);
    double thd = std::ceil((double)m.ascent + m.descent) + 2.0 * (oy + 2);
    if (!(twd > 0 && thd > 0 && twd <= 4096 && thd <= 1024)) return 0;
    int tw = (int)twd, th = (int)thd;
    uint8_t *canvas = (uint8_t *)tarn_calloc((size_t)cw * (size_t)th, 1);
    uint8_t *cov = (uint8_t *)tarn_calloc((size_t)tw * (size_t)th, 1);
    uint8_t *rgba = (uint8_t *)tarn_calloc((size_t)tw * (size_t)th, 4);
    if (!canvas || !cov || !rgba) {
        tarn_free(canvas);
        tarn_free(cov);
        tarn_free(rgba);
        return 0;
    }
    tarn_font_metrics fm = tarn_font_get_metrics(f);
    float scale = v / (float)fm.units_per_em;
    int base = (int)std::ceil(m.ascent) + oy + 2;
    float pen = 1.0f;
    int prev = -1;
    const unsigned char *s = (const unsigned char *)text;
    while (*s) {
        int g = tarn_font_glyph(f, next_cp(s));
        if (prev >= 0) pen += (float)tarn_font_kerning(f, prev, g) * scale;
        prev = g;
        tarn_font_bitmap b;
        // The whole part of the pen places the bitmap and the fraction is passed to the renderer,
        // so spacing is not rounded glyph by glyph.
        float fl = std::floor(pen);
        if (tarn_font_render(f, g, &b, v, pen - fl)) {
            int gx = (int)fl + b.left, gy = base + b.top;
            for (int r = 0; r < b.height; r++) {
                int cy = gy + r;
                if (cy < 0 || cy >= th) continue;
                for (int c = 0; c < b.width; c++) {
                    int cx = gx + c;
                    if (cx < 0 || cx >= cw) continue;
                    uint8_t val = b.pixels[r * b.width + c], &dst = canvas[(size_t)cy * cw + cx];
                    // The larger value wins, so a glyph that overlaps its neighbour does not erase
                    // it.
                    if (val > dst) dst = val;
                }
            }
            tarn_font_bitmap_free(&b);
        }
        pen += (float)tarn_font_advance(f, g) * scale;
    }
    // Horizontal resampling to the window's x resolution: a box average over the canvas.
    int cols = tw - 2 * (ox + 1);
    double step = (double)uy / ux;
    for (int i = 0; i < cols; i++) {
        double a = i * step, bnd = (i + 1) * step;
        for (int r = 0; r < th; r++) {
            double sum = 0;
            for (int c = (int)std::floor(a); c < cw && (double)c < bnd; c++) {
                double lo = c > a ? c : a, hi = c + 1 < bnd ? c + 1 : bnd;
                // Each canvas column counts by the share of it inside a..bnd. With step 1.5 and
                // values 200 and 100 the first output column is (200 + 50) / 1.5, about 167.
                if (hi > lo) sum += (hi - lo) * canvas[(size_t)r * cw + c];
            }
            int val = (int)std::lround(sum / (bnd - a));
            cov[(size_t)r * tw + ox + 1 + i] = (uint8_t)(val > 255 ? 255 : val);
        }
    }
    uint8_t cr = (uint8_t)(colour >> 16), cg = (uint8_t)(colour >> 8), cb = (uint8_t)colour;
    uint8_t orr = (uint8_t)(outline >> 16), og = (uint8_t)(outline >> 8), ob = (uint8_t)outline;
    for (int r = 0; r < th; r++)
        for (int c = 0; c < tw; c++) {
            uint8_t *p = rgba + ((size_t)r * tw + c) * 4;
            // Coverage is cut at half, so a pixel is fully opaque or fully clear; there are no
            // soft edges.
            if (cov[(size_t)r * tw + c] >= 128) {
                p[0] = cr, p[1] = cg, p[2] = cb, p[3] = 255;
                continue;
            }
            if (!on) continue;
            bool near = false;
            for (int k = -oy; k <= oy && !near; k++)
                for (int l = -ox; l <= ox && !near; l++) {
                    int y2 = r + k, x2 = c + l;
                    if (y2 < 0 || y2 >= th || x2 < 0 || x2 >= tw || cov[(size_t)y2 * tw + x2] < 128) continue;
                    // An ellipse test with radii a little over ox and oy. For ox = oy = 2 the
                    // offset (2, 1) gives 5/6 and is outlined, (2, 2) gives 8/6 and is not, which
                    // rounds the corners.
                    double e = (double)l * l / (ox * (ox + 1.0)) + (double)k * k / (oy * (oy + 1.0));
                    near = e <= 1;
                }
            if (near) p[0] = orr, p[1] = og, p[2] = ob, p[3] = 255;
        }
    tarn_free(canvas);
    tarn_free(cov);
    (void)gfx;
    *out = {};
    out->width = (uint32_t)tw;
    out->height = (uint32_t)th;
    out->kind = TARN_TEXTURE_RGBA;
    // The buffer now belongs to out, and tarn_font_text_draw releases it after the upload.
    out->pixels = rgba;
    *tw_out = tw;
    *th_out = th;
    return 1;
}

}  // namespace

void tarn_font_text_set_dir(const char *dir) { snprintf(g_dir, sizeof g_dir, "%s", dir ? dir : ""); }

int tarn_font_text_available(int face) { return face_font(face) != nullptr; }

int tarn_text_is_cjk(const char *text) {
    if (!text) return 0;
    // Continuation bytes stop at 0xBF, so in UTF-8 text a plain byte test finds lead bytes without
    // decoding.
    for (const unsigned char *s = (const unsigned char *)text; *s; s++)
        if (*s >= 0xE3 && *s <= 0xEF) return 1;
    return 0;
}

int tarn_font_text_width(tarn_gfx *, int face, const char *text, int size) {
    tarn_font *f = text ? face_font(face) : nullptr;
    if (!f) return 0;
    return (int)std::ceil(measure_text(f, text, (float)size).width);
}

int tarn_font_text_draw(tarn_gfx *gfx, int face, const char *text, float x, float y, int size, uint32_t colour,
                        uint32_t outline) {
    if (!text || !text[0] || size <= 0) return 0;
    size_t len = strlen(text);
    if (len > TARN_TEXT_MAX) return 0;
    tarn_font *f = face_font(face);
    if (!f) return 0;
    float ux, uy;
    tarn_gfx_unit_pixels(gfx, &ux, &uy);
    uint64_t owner = tarn_gfx_serial(gfx);
    // Drops the top byte so that equal colours share one cache entry whatever the caller left
    // there.
    colour &= 0xFFFFFF;
    entry *victim = nullptr;
    for (entry &e : g_cache) {
        if (e.owner == owner && e.tex && e.face == face && e.size == size && e.colour == colour &&
            e.outline == outline && e.ux == ux && e.uy == uy && strcmp(e.text, text) == 0) {
            e.stamp = ++g_clock;
            submit_quad(gfx, e, x, y);
            return 1;
        }
        // The first empty entry wins and is kept; with none, the entry drawn longest ago goes.
        if (!victim || (victim->tex && (!e.tex || e.stamp < victim->stamp))) victim = &e;
    }
    tarn_texture tex;
    int tw, th;
    // Rendering comes before eviction, so a text that cannot be rendered costs no cached one.
    if (!render_entry(gfx, f, text, size, colour, outline, ux, uy, &tex, &tw, &th)) return 0;
    // A texture of another front is forgotten and not freed, because its id means nothing on this
    // one.
    if (victim->tex && victim->owner == owner) tarn_gfx_free_texture(gfx, victim->tex);
    clear_entry(*victim);
    tarn_texture_id id = tarn_gfx_upload_texture(gfx, &tex);
    tarn_texture_free(&tex);
    // The victim was cleared above, so a failed upload leaves an empty entry, and the 0 lets the
    // caller draw another way.
    if (!id) return 0;
    entry &e = *victim;
    e.owner = owner;
    e.tex = id;
    e.face = face;
    e.size = size;
    e.colour = colour;
    e.outline = outline;
    e.ux = ux;
    e.uy = uy;
    e.tw = tw;
    e.th = th;
    e.stamp = ++g_clock;
    memcpy(e.text, text, len + 1);
    submit_quad(gfx, e, x, y);
    return 1;
}

int tarn_font_text_draw_centred(tarn_gfx *gfx, int face, const char *text, float x, float y, int size,
                                uint32_t colour, uint32_t outline) {
    if (!face_font(face)) return 0;
    int w = tarn_font_text_width(gfx, face, text, size);
    return tarn_font_text_draw(gfx, face, text, x - (float)(w / 2), y, size, colour, outline);
}

void tarn_font_text_release(tarn_gfx *gfx) {
    uint64_t owner = tarn_gfx_serial(gfx);
    // Serial 0 marks an empty entry, so there is nothing to look for.
    if (!owner) return;
    for (entry &e : g_cache)
        if (e.tex && e.owner == owner) {
            tarn_gfx_free_texture(gfx, e.tex);
            clear_entry(e);
        }
}

int tarn_font_text_cached(const char *text) {
    int n = 0;
    for (const entry &e : g_cache) n += e.tex != 0 && (!text || strcmp(e.text, text) == 0);
    return text ? n > 0 : n;
}

void tarn_font_text_reset(void) {
    for (int i = 0; i < 4; i++) {
        tarn_font_close(g_face[i]);
        g_face[i] = nullptr;
        g_tried[i] = false;
    }
    for (entry &e : g_cache) clear_entry(e);
    // The stamps may start again from zero because no entry is left to compare with.
    g_clock = 0;
}
