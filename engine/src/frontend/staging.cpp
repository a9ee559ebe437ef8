// Settings staging. The staging record owns its three clones; the live record is the caller's.
#include "frontend/staging.h"

#include <cstring>

#include "settings/settings.h"

// Lets an option page edit a clone of the settings and put it into force in one step. Opening
// first releases what the record held, which is why the record must start zeroed, then clones the
// live settings as baseline and as editable copy. A 1 from applying means a display change is in
// force and waits for keep or revert; a plain change moves the baseline at once.
tarn_settings *tarn_staging_open(tarn_staging *st, tarn_settings *live) {
    if (!st) return nullptr;
    tarn_staging_release(st);
    st->live = live;
    st->saved = tarn_settings_clone(live);
    st->staged = tarn_settings_clone(live);
    return st->staged;
}

void tarn_staging_release(tarn_staging *st) {
    if (!st) return;
    tarn_settings_destroy(st->saved);
    tarn_settings_destroy(st->staged);
    tarn_settings_destroy(st->before);
    memset(st, 0, sizeof *st);
}

int tarn_staging_pending(const tarn_staging *st) {
    return st && st->saved && st->staged && !tarn_settings_system_equal(st->saved, st->staged);
}

int tarn_staging_apply(tarn_staging *st) {
    if (!st || !st->staged || !st->live) return 0;
    tarn_settings *live = st->live, *staged = st->staged;
    int lw, lh, sw, sh;
    tarn_settings_window_size(live, &lw, &lh);
    tarn_settings_window_size(staged, &sw, &sh);
    int lt = tarn_settings_window_type(live), stype = tarn_settings_window_type(staged);
    int lr = tarn_settings_renderer(live), sr = tarn_settings_renderer(staged);
    bool display;
    // With type 2 on both sides and one renderer, a new size, rate or aspect needs confirming.
    // Otherwise only a new renderer or a move into or out of type 2 does, so a resize between two
    // other types takes the plain path.
    if (lt == 2 && stype == 2 && lr == sr)
        display = lw != sw || lh != sh || tarn_settings_render_rate(live) != tarn_settings_render_rate(staged) ||
                  tarn_settings_display_aspect(live) != tarn_settings_display_aspect(staged);
    else
        display = lr != sr || (lt == 2) != (stype == 2);
    if (display) {
        tarn_settings *before = tarn_settings_clone(live);
        if (before) {
            tarn_settings_destroy(st->before);
            st->before = before;
        }
        // The clone above has to come first, because this overwrites the values that revert
        // restores.
        tarn_settings_copy_system(live, staged);
        return 1;
    }
    tarn_settings_copy_system(live, staged);
    tarn_settings_commit_held(live);
    tarn_settings *saved = tarn_settings_clone(staged);
    if (saved) {
        tarn_settings_destroy(st->saved);
        st->saved = saved;
    }
    return 0;
}

void tarn_staging_keep(tarn_staging *st) {
    if (!st || !st->live) return;
    tarn_settings_commit_held(st->live);
    tarn_settings *saved = tarn_settings_clone(st->live);
    if (saved) {
        tarn_settings_destroy(st->saved);
        st->saved = saved;
    }
    tarn_settings_destroy(st->before);
    st->before = nullptr;
}

void tarn_staging_revert(tarn_staging *st) {
    if (!st || !st->before) return;
    tarn_settings_copy_system(st->live, st->before);
    tarn_settings_copy_system(st->staged, st->before);
    tarn_settings_destroy(st->before);
    st->before = nullptr;
}

void tarn_staging_discard(tarn_staging *st) {
    // The baseline moves only on a plain apply or a keep, so this also takes back an unconfirmed
    // display change.
    if (st && st->saved) tarn_settings_copy_system(st->live, st->saved);
}
