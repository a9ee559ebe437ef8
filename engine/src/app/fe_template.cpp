// The template look's pill plate.
#include "app/fe_template.h"

#include <algorithm>
#include <cmath>

#include "app/fe_art.h"

// Stacks one-pixel rectangles, each inset to the circle's edge.
void tarn_tpl_pill(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) {
    if (h < 1) return;
    const int width = std::max(w, h);
    const float r = static_cast<float>(h / 2);
    for (int i = 0; i < h; i++) {
        float d = r - (static_cast<float>(i) + 0.5f);
        // With h 16 the top row has d 7.5 and insets 5; middle rows inset 0. The max covers odd h,
        // whose last row lies beyond r.
        int m = static_cast<int>(std::lround(r - std::sqrt(std::max(r * r - d * d, 0.0f))));
        if (width - 2 * m < 1) continue;
        tarn_poly p{};
        fe_poly_rgb(&p, rgb);
        fe_rect_submit(gfx, &p, float(x + m), float(y + i), float(x + width - m), float(y + i + 1), 0);
    }
}
