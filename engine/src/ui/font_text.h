// Text in the four TrueType faces: each string is measured and rendered whole into one RGBA
// texture at the window's resolution, kept in a cache of 96 strings and drawn as one quad.
// Faces load on first use from the fonts directory (TARN_FONTS first), each at most once per
// process; a face that does not load makes its calls answer 0 so that callers fall back to the
// built-in font. Main thread only.
#pragma once
#include <cstdint>

struct tarn_gfx;

enum tarn_text_face { TARN_FACE_TITLE = 0, TARN_FACE_ASCII = 1, TARN_FACE_SMALL = 2, TARN_FACE_JAPANESE = 3 };
enum { TARN_TEXT_CACHE = 96, TARN_TEXT_MAX = 319 };
// An outline value that draws no outline (any value whose top byte is not 0).
constexpr uint32_t TARN_NO_OUTLINE = 0xFF000000u;

void tarn_font_text_set_dir(const char *dir);
int tarn_font_text_available(int face);
// True when some byte of the text is a lead byte 0xE3..0xEF of kana and CJK ideographs.
int tarn_text_is_cjk(const char *text);
// Width in drawing units at size, rounded up; 0 for a null text or a face that does not load.
int tarn_font_text_width(tarn_gfx *gfx, int face, const char *text, int size);
// Draws the text with the top of its ascent at (x, y) in drawing units; 1 when drawn.
int tarn_font_text_draw(tarn_gfx *gfx, int face, const char *text, float x, float y, int size, uint32_t colour,
                        uint32_t outline);
int tarn_font_text_draw_centred(tarn_gfx *gfx, int face, const char *text, float x, float y, int size,
                                uint32_t colour, uint32_t outline);
// Frees the cached textures that belong to gfx; called before a front is destroyed.
void tarn_font_text_release(tarn_gfx *gfx);

// For tests: with a null text the number of cache entries in use, else 1 when the text is
// cached for some front; and a fresh start (faces forgotten and tried again, the cache emptied
// without freeing textures).
int tarn_font_text_cached(const char *text);
void tarn_font_text_reset(void);
