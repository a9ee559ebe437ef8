// The front end's shared drawing state and its two plate primitives.
#include "app/fe_art.h"

#include <algorithm>

#include "script/layout.h"

// Turns flat fills and the option-plate pill into four-cornered polygons that all leave through
// fe_rect_submit. Callers set the globals below before drawing and must put them back, because
// later drawers read the same values. The fill obeys depth, shade and clip band, while the pill
// uses only the depth and takes its shade as an argument.
int32_t fe_depth = 65533;
int32_t fe_shade = 128;
int32_t fe_clip_x0 = -32768, fe_clip_x1 = 32768;
int32_t g_title_left = -1;

namespace {

// Scales by fe_shade / 128: 200 at shade 64 gives 100, and 200 at 192 gives 300, held to 255. A
// negative shade counts as 0.
uint8_t shaded(uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>((c * static_cast<uint32_t>(std::max(fe_shade, 0))) >> 7, 255)); }

// One piece of the plate: texels u..u + sw of the pill's rows, drawn w wide and 16 high.
void piece(tarn_gfx *gfx, const int16_t *pill, tarn_texture_id tex, int x, int y, int w, int u, int sw,
           uint8_t shade) {
    if (w < 1 || sw < 1) return;
    tarn_poly p{};
    p.tex = tex;
    p.palette = static_cast<uint32_t>(std::max<int>(pill[5], 0));
    const float us[4] = {float(u), float(u + sw), float(u + sw), float(u)};
    const float vs[4] = {float(pill[1]), float(pill[1]), float(pill[1] + pill[3]), float(pill[1] + pill[3])};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = shade;
    }
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + w), float(y + 16), fe_depth);
}

}  // namespace

void fe_rect_submit(tarn_gfx *gfx, tarn_poly *p, float x0, float y0, float x1, float y1, int depth) {
    p->n = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; k++) {
        p->x[k] = xs[k];
        p->y[k] = ys[k];
        p->depth[k] = depth;
    }
    p->double_sided = 1;
    tarn_gfx_submit(gfx, p);
}

void fe_poly_rgb(tarn_poly *p, uint32_t rgb) {
    for (int k = 0; k < 4; k++) {
        p->r[k] = static_cast<uint8_t>(rgb >> 16);
        p->g[k] = static_cast<uint8_t>(rgb >> 8);
        p->b[k] = static_cast<uint8_t>(rgb);
    }
}

void fill_blend(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb, int blend) {
    if (w < 1 || h < 1) return;
    // Only columns are clipped: x 10 and w 20 in a band of 16..24 draw 16..24, with y and h
    // unchanged.
    int x0 = std::max(x, fe_clip_x0), x1 = std::min(x + w, fe_clip_x1);
    if (x1 <= x0) return;
    tarn_poly p{};
    fe_poly_rgb(&p, uint32_t(shaded((rgb >> 16) & 0xFF)) << 16 | uint32_t(shaded((rgb >> 8) & 0xFF)) << 8 |
                        shaded(rgb & 0xFF));
    p.blend = blend;
    fe_rect_submit(gfx, &p, float(x0), float(y), float(x1), float(y + h), fe_depth);
}

void plate_pill(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, int w, int shade) {
    if (!art || !art->option_plate) return;
    const int16_t *pill = tarn_layv("plate.pill");
    const int cap = std::max<int>(pill[4], 0);
    // Keeps the two caps from overlapping: with caps of 8, a width of 10 becomes 16.
    w = std::max(w, 2 * cap);
    const uint8_t s = static_cast<uint8_t>(std::clamp(shade, 0, 255));
    piece(gfx, pill, art->option_plate, x, y, cap, pill[0], cap, s);
    piece(gfx, pill, art->option_plate, x + w - cap, y, cap, pill[0] + pill[2] - cap, cap, s);
    const int step = pill[2] - 2 * cap;
    // A source with no middle would leave the loop below with a step of 0 and no end.
    if (step < 1) return;
    for (int at = x + cap; at < x + w - cap; at += step) {
        // The last piece is cut, not squeezed: a span of 50 with step 20 draws 20, 20 and 10.
        const int n = std::min(step, x + w - cap - at);
        piece(gfx, pill, art->option_plate, at, y, n, pill[0] + cap, n, s);
    }
}
