// The language change of the running program. A language setting that differs from the one in
// force, seen while the front end is up, marks a reload; the next turn draws the wait screen and
// the turn after reloads everything that carries words or voices: the content, the translations,
// the front-end art (with the menus' big-letter font) and the HUD art, the windows' words, the
// announcer and the front end's and select screen's sounds. A language changed outside the front
// end waits until the front end is up again. Main thread only.
#pragma once
#include <cstdint>

struct tarn_app;
struct tarn_fe_art;
struct tarn_assets;
struct tarn_gfx;

// The language step of the turn's settings (before anything is drawn). 1 when it reloaded.
int language_step(tarn_app *app);

// The frame of a turn while a reload is pending: the wait screen with "please hold".
void language_wait_frame(tarn_app *app);

// Gives freshly loaded front-end art the HUD's icon and effect pages, which the select screen's
// mode icons draw from: the HUD art's room makes them, above the front-end art's own.
void fe_art_hud_pages(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx);
