// Settings staging for the option pages: the page edits a copy of the live settings, asks whether
// anything differs, applies the copy, and for a change that touches the display keeps the old
// settings so that the change can be kept or reverted when the user does not confirm it. Only the
// system group of the settings travels between the copies. Main thread only.
#pragma once

struct tarn_settings;

// Owned by the option page and zeroed before its first use.
struct tarn_staging {
    tarn_settings *live;    // not owned
    tarn_settings *saved;   // the live settings when the page opened or last applied
    tarn_settings *staged;  // what the page edits
    tarn_settings *before;  // the live settings just before a display change, or null
};

tarn_settings *tarn_staging_open(tarn_staging *st, tarn_settings *live);
void tarn_staging_release(tarn_staging *st);
int tarn_staging_pending(const tarn_staging *st);
int tarn_staging_apply(tarn_staging *st);
void tarn_staging_keep(tarn_staging *st);
void tarn_staging_revert(tarn_staging *st);
void tarn_staging_discard(tarn_staging *st);
