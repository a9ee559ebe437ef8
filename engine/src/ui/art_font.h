// The art font as the front end draws it: the menus' big title letters (extract/art_font_cut.h cuts
// them from the disc art). At start the front end loads the pair the content extraction wrote (or a
// user's "-custom" pair) and cuts from the disc only when no pair loads.
//
// Loading and the width queries touch only the caller's record; a build cuts on the main thread.
#pragma once
#include <cstdint>

#include "extract/art_font_cut.h"
#include "gfx/gfx.h"

struct tarn_assets;
// Cuts the font of a type from the disc art; uploads the atlas when a gfx is given (else the id
// stays 0). 1 when at least one word was cut.
int tarn_art_font_build(tarn_art_font *font, tarn_assets *assets, tarn_gfx *gfx, int type);
// Reads the description and picture pair of a type from the content directory (or a "-custom"
// pair from the configuration or content directory); 1 on success.
int tarn_art_font_load(tarn_art_font *font, tarn_gfx *gfx, const char *content_dir, int type);
// Releases the texture (given a gfx and a texture) and clears the id.
void tarn_art_font_free(tarn_art_font *font, tarn_gfx *gfx);
// 1 when the text is not empty and every byte is below 128 with a present glyph.
int tarn_art_font_covers(const tarn_art_font *font, const char *text);
// The drawn width in pixels: letters overlap by `overlap`, a space advances by `space` (less the
// overlap after a letter), bytes without a glyph add nothing.
int tarn_art_font_width(const tarn_art_font *font, const char *text);
