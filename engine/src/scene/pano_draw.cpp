// Panorama drawing. Each layer's band has six halves (segments); each half shows the quads of its
// key, and halves that share a key share one fetch. Quad corners are band cells turned into screen
// points through the half's segment, moved by their fractions, then shifted and, on NTSC editions,
// stretched to the taller picture.
#include "scene/pano_draw.h"

#include <cmath>
#include <cstring>

#include "game/edition.h"
#include "gfx/gfx.h"
#include "model/pano.h"

uint8_t tarn_scene_pano_halves_flip = 0;
uint8_t tarn_scene_pano_interleave = 1;

namespace {

enum { KEYS = 4, QUADS = 48 };

tarn_pano_quad qs[KEYS][QUADS];

// Rounded to the nearest integer, halves away from zero; non-finite values give 0.
int64_t round_away(double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return int64_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

int16_t as_i16(double v) {
    int64_t r = round_away(v);
    return int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// The band builder's projection: a view-space point through the overlay projection with no
// further transform; NTSC pictures sit 8 lines higher.
void pano_project(const int32_t point[3], float *out_x, float *out_y, void *user) {
    const tarn_projection *p = static_cast<const tarn_projection *>(user);
    tarn_projected o{};
    const tarn_mat4 identity = mat_identity();
    if (p && p->project) p->project(p, &identity, &o, p->user, float(point[0]), float(point[1]), float(point[2]));
    *out_x = o.sx;
    *out_y = o.sy - (tarn_region_is_ntsc() ? 8.0f : 0.0f);
}

struct point {
    float x, y;
};

point band_point(const tarn_pano_segment &s, int32_t a, int32_t b) {
    point p;
    tarn_pano_point(&s, a, b, &p.x, &p.y);
    return p;
}

// Emits quad q of a half: the quads' own order is reversed, except that an untextured first quad
// (the backdrop) comes first.
void emit_quad(const tarn_scene *scene, tarn_gfx *gfx, const tarn_pano_segment &seg, const tarn_pano_quad &q,
               int32_t layer) {
    static constexpr int ring[4] = {0, 1, 3, 2};
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = 4;
    p.double_sided = 1;
    p.blend = q.blend;
    if (q.tex >= 0) {
        // The texture table has eight entries; a quad naming another has nothing to show.
        if (q.tex >= TARN_PANO_TEX) return;
        p.tex = scene->pano_tex[q.tex];
        if (!p.tex) return;
        p.palette = uint32_t(q.row);
    } else if (q.tex != -1) {
        return;
    }
    const bool ntsc = tarn_region_is_ntsc() != 0;
    for (int i = 0; i < 4; i++) {
        const int c = ring[i];
        point at = band_point(seg, q.bx[c], q.by[c]);
        const point a = at;
        if (q.x_frac > 0.0f) {
            point next = band_point(seg, q.bx[c] + 1, q.by[c]);
            at.x += (next.x - at.x) * q.x_frac;
            at.y += (next.y - at.y) * q.x_frac;
        }
        if (q.fx[c] != 0.0f || q.fy[c] != 0.0f) {
            point b = band_point(seg, q.bx[c] + 1, q.by[c]), d = band_point(seg, q.bx[c], q.by[c] + 1);
            at.x += (b.x - a.x) * q.fx[c] + (d.x - a.x) * q.fy[c];
            at.y += (b.y - a.y) * q.fx[c] + (d.y - a.y) * q.fy[c];
        }
        at.y += float(q.dy);
        if (ntsc) at.y = at.y * 16.0f / 15.0f;
        p.x[i] = at.x;
        p.y[i] = at.y;
        p.u[i] = q.u[c];
        p.v[i] = q.v[c];
        if (q.tex >= 0) {
            p.r[i] = p.g[i] = p.b[i] = 128;
        } else {
            p.r[i] = q.rgb[c][0];
            p.g[i] = q.rgb[c][1];
            p.b[i] = q.rgb[c][2];
        }
        p.depth[i] = 65534 - layer;
    }
    tarn_gfx_submit(gfx, &p);
}

}  // namespace

void tarn_scene_emit_panorama(const tarn_scene *scene, tarn_gfx *gfx, const tarn_mat4 &view) {
    if (!scene || !scene->pano || !scene->pano_content_fn) return;
    const tarn_pano_def &def = *scene->pano;
    // The console's view as the band builder takes it: the edition's stretch and zoom undone.
    const double xs = tarn_orig_x_stretch(), yz = tarn_orig_y_zoom();
    const float *v = view.m;
    int16_t rot[3][3];
    for (int k = 0; k < 3; k++) {
        rot[0][k] = as_i16(double(v[k]) / xs * 4096.0);
        rot[1][k] = as_i16(double(v[4 + k]) / yz * 4096.0);
        rot[2][k] = as_i16(double(v[8 + k]) * 4096.0);
    }
    const int32_t move[3] = {int32_t(round_away(double(v[3]) / xs)), int32_t(round_away(double(v[7]) / yz)),
                             int32_t(round_away(double(v[11])))};
    // A definition holds the distances and forms of two layers: more are not drawn.
    const int32_t layers = def.layers < TARN_PANO_LAYERS ? def.layers : TARN_PANO_LAYERS;
    for (int32_t layer = 0; layer < layers; layer++) {
        const tarn_pano_form &form = scene->pano_form_on ? scene->pano_form : def.form[layer];
        const uint64_t word = uint64_t(uint32_t(form.tall)) | uint64_t(uint32_t(form.scroll_div)) << 32;
        tarn_pano_band band;
        tarn_pano_band_build(rot, move, def.dist[layer], word, form.scroll_mask, pano_project,
                             const_cast<tarn_projection *>(&scene->overlay), &band);
        int32_t counts[KEYS] = {-1, -1, -1, -1};
        int32_t halves[TARN_PANO_SEGMENTS], keys[TARN_PANO_SEGMENTS], listed = 0, most = 0;
        for (int i = 0; i < TARN_PANO_SEGMENTS; i++) {
            const int32_t h = tarn_scene_pano_halves_flip ? i : TARN_PANO_SEGMENTS - 1 - i;
            if (!tarn_pano_half_visible(&def, &band, h)) continue;
            const int32_t key = (h + band.first) & (def.by_index ? 3 : 1);
            if (counts[key] < 0) {
                int32_t n = scene->pano_content_fn(scene->hook_user, layer, key, qs[key], QUADS);
                counts[key] = n < 0 ? 0 : n > QUADS ? QUADS : n;
            }
            halves[listed] = h;
            keys[listed++] = key;
            if (counts[key] > most) most = counts[key];
        }
        auto emit = [&](int li, int32_t q) {
            const int32_t key = keys[li], count = counts[key];
            if (q >= count) return;
            const int32_t at = qs[key][0].tex == -1 ? (q == 0 ? 0 : count - q) : count - 1 - q;
            emit_quad(scene, gfx, band.seg[halves[li]], qs[key][at], layer);
        };
        if (tarn_scene_pano_interleave) {
            for (int32_t q = 0; q < most; q++)
                for (int li = 0; li < listed; li++) emit(li, q);
        } else {
            for (int li = 0; li < listed; li++)
                for (int32_t q = 0; q < most; q++) emit(li, q);
        }
    }
}
