// The boot logos' sequence and drawing.
#include "frontend/logos.h"

#include <algorithm>

#include "ui/fe_art.h"
#include "frontend/fe_disc_draw.h"
#include "game/edition.h"

namespace {

// The last tick count of a timed phase: 49 on PAL, 59 on NTSC.
int last_tick() { return tarn_region_is_ntsc() ? 59 : 49; }

// Without an edition record the count is 5. The tick stores this same count in the index as the
// end mark that tarn_logos_done tests.
int logo_count() {
    const tarn_edition *e = tarn_edition_get();
    return e ? e->logos : 5;
}

// One logo half as a textured quad of its texture's width, full neutral shade.
void half(tarn_gfx *gfx, tarn_texture_id tex, int x, int w) {
    if (!tex || w < 1) return;
    tarn_poly p{};
    p.tex = tex;
    const float us[4] = {0, float(w), float(w), 0}, vs[4] = {0, 0, 256, 256};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = 128;
    }
    fe_rect_submit(gfx, &p, float(x), 0, float(x + w), 256, fe_depth);
}

}  // namespace

void tarn_logos_init(tarn_logos *l) {
    if (l) *l = tarn_logos{};
}

int tarn_logos_done(const tarn_logos *l) { return !l || l->index >= logo_count(); }

void tarn_logos_tick(tarn_logos *l, int skip) {
    if (tarn_logos_done(l)) return;
    // Phase 1 has limit 0 and so ends on its first tick. The others count 0 to 49 on PAL and
    // change phase on the 50th call.
    const int limit = l->phase == 1 ? 0 : last_tick();
    if (l->phase_ticks >= limit) {
        l->phase_ticks = 0;
        if (l->phase < 3) {
            l->phase++;
        } else {
            l->phase = 0;
            l->index++;
        }
        // Returning here means a skip given on a phase change tick has no effect, so it must still
        // be set on the next one.
        return;
    }
    l->phase_ticks++;
    if (skip) l->index = logo_count();
}

int tarn_logos_fade(const tarn_logos *l) {
    if (!l) return 0;
    // Dividing by the phase length gives 25 * 255 / 50 = 127 halfway on PAL. The last fade-out
    // tick reaches 249, and the next logo then starts at 255.
    const int f = std::min(255, l->phase_ticks * 255 / (last_tick() + 1));
    return l->phase == 0 ? 255 - f : l->phase == 3 ? f : 0;
}

void tarn_fe_draw_logo(const tarn_fe_art *art, tarn_gfx *gfx, int index, int fade) {
    if (!art || !gfx || index < 0 || index > 4) return;
    const int x0 = (tarn_gfx_width(gfx) - 512) / 2;
    const int16_t *half_x = fe_lay("logo.half_x");
    for (int k = 0; k < 2; k++) {
        const int i = 2 * index + k;
        half(gfx, art->logos[i], x0 + half_x[k], art->logo_w[i]);
    }
    // The multiplication copies the fade into all three colour bytes, 0x80 giving 0x808080. The
    // cap at 255 keeps one channel from carrying into the next.
    if (fade >= 1) fill_blend(gfx, x0, 0, 512, 256, uint32_t(std::min(fade, 255)) * 0x010101u, 2);
}
