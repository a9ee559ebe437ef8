// The "extracting" window: a 512 x 96 platform window with its own software front, presented a
// few times so that the window system shows it, then left alone while the extraction runs on this
// thread, and closed afterwards.
#include "import/extract_window.h"

#include "ui/ui_font.h"
#include "ui/translate.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/content_dir.h"

#include <cstring>

void tarn_extract_window_draw(tarn_gfx *gfx) {
    if (!gfx) return;
    tarn_gfx_begin(gfx, 0);
    tarn_hud_text(gfx, 145, 34, tarn_tr_text("notice.extracting_contents_from_disc_file"), 0xFFFFFF);
    tarn_hud_text(gfx, 139, 54, "(ONCE FOR EVERY BUILD OF THE ENGINE)", 0x909090);
    tarn_gfx_end(gfx);
}

int tarn_extract_window_run(tarn_assets *assets, int quiet) {
    if (quiet || tarn_content_up_to_date(assets)) return tarn_content_ensure_default(assets);
    static tarn_platform window;
    std::memset(&window, 0, sizeof window);
    if (!tarn_platform_open(&window, "Tarn a Wimble", 512, 96)) return tarn_content_ensure_default(assets);
    tarn_gfx *gfx = tarn_gfx_create(512, 96);
    if (gfx) {
        tarn_extract_window_draw(gfx);
        const uint32_t *pixels = tarn_gfx_pixels(gfx);
        for (int i = 0; i < 3 && pixels; i++) tarn_platform_present(&window, pixels);
    }
    int ready = tarn_content_ensure_default(assets);
    tarn_gfx_destroy(gfx);
    tarn_platform_close(&window);
    return ready;
}
