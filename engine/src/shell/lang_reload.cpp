// The language change of the running program (see lang_reload.h).
#include "shell/lang_reload.h"

#include "shell/app.h"
#include "ui/ascii_font.h"
#include "shell/battle_sound.h"
#include "shell/end_frame.h"
#include "frontend/fe_text.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "ui/fe_art.h"
#include "round/round_setup.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "ui/translate.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Everything that carries the words or the voices of a language, made again for the one in force.
void reload(tarn_app *a) {
    const uint64_t t0 = tarn_platform_ticks();
    // A failed load is logged and the rest is still made again.
    if (!tarn_content_reload(a->assets))
        tarn_log_at(TARN_LOG_ERROR, "language %c: the content did not load\n", tarn_lang_text_letter());
    // The translations are read from the content's engine scripts, so the content has to be
    // reloaded first.
    const int translations = tarn_tr_reload(tarn_content_engine_scripts());
    const int mark = tarn_assets_mark(a->assets);
    // The HUD draws from its art: it goes out of use while the art is made again.
    tarn_hud_set_art(nullptr);
    tarn_hud_art_free(&a->hud_art, a->gfx);
    // If the load fails the HUD stays without art, rather than pointing at what was just freed.
    if (tarn_hud_art_load(&a->hud_art, a->assets, a->gfx)) tarn_hud_set_art(&a->hud_art);
    tarn_fe_art_free(&a->fe_art, a->gfx);
    tarn_fe_art_load(&a->fe_art, a->assets, a->gfx);
    fe_art_hud_pages(&a->fe_art, a->assets, a->gfx);
    // Released only after the HUD art, the front-end art and its HUD pages are made, as all three
    // load from these assets.
    tarn_assets_release_since(a->assets, mark);
    init_words(a);
    // Stopped before the announcer and the sounds change, so no line in the old language plays on.
    tarn_platform_stop_voices(&a->platform);
    tarn_setup_reload_announcer(&a->setup);
    if (!a->headless) {
        load_select_sounds(a->assets, &a->platform);
        load_fe_sounds(&a->setup, &a->platform);
    }
    tarn_log_at(TARN_LOG_INFO, "language %c: loaded in %u ms, %d translations\n", tarn_lang_text_letter(),
                (unsigned)(tarn_platform_ticks() - t0), translations);
}

}  // namespace

int language_step(tarn_app *a) {
    if (!a || !a->settings) return 0;
    const int setting = tarn_settings_language(a->settings);
    // Below 0 nothing has been applied yet: the first setting seen counts as in force and causes
    // no reload.
    if (a->applied_language < 0) a->applied_language = setting;
    if (a->language_pending) {
        a->language_pending = 0;
        // The setting is read afresh this turn, so a further change made during the wait frame is
        // taken along.
        a->applied_language = setting;
        const tarn_lang_index was = tarn_lang(), text_was = tarn_lang_text();
        tarn_lang_choose(setting);
        if (!tarn_region_has_lang(tarn_lang())) tarn_lang_set(0);
        // Different settings can lead to the same languages; then nothing is reloaded.
        if (tarn_lang() == was && tarn_lang_text() == text_was) return 0;
        reload(a);
        return 1;
    }
    // With 1 applied and 2 set during a battle, nothing is marked; the difference remains and is
    // found when the front end is up.
    if (setting != a->applied_language && a->front_end_on) a->language_pending = 1;
    return 0;
}

// Drawn before the reload has run, so it still uses the old front-end art and words.
void language_wait_frame(tarn_app *a) {
    tarn_gfx_begin(a->gfx, 0);
    tarn_gfx_flat_begin(a->gfx);
    const tarn_ascifont *font = &a->fe_art.ascii;
    // A font without a comma gets the wording made for it.
    const char *text = tarn_ascifont_has(',', 2) ? "notice.loading_please_hold" : "notice.loading_please_hold_dot";
    tarn_fe_draw_wait(&a->fe_art, a->gfx, font, a->ui_ticks, tarn_tr(tarn_text(text)));
    end_frame(a->gfx);
    // The front end may have closed since the reload was marked; its song is then reset, as in the
    // loop's other frames outside it.
    if (!a->front_end_on) tarn_fe_music_reset(&a->fe_music);
}

// Needed again after each load of the front-end art, while the assets are still held.
void fe_art_hud_pages(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx) {
    if (!art) return;
    art->hud_icons = tarn_hud_art_icon_page(assets, gfx);
    art->hud_effects = tarn_hud_art_fx_page(assets, gfx);
}
