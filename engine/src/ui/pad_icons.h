// Pad icon sets and the icon scheme: the brands and layouts of button pictures read once from the
// assets' "icons/icons" and "icons/pads" tables, which layout fits a gamepad, which scheme the
// settings and the last input hand call for (the console's own glyphs, pad pictures or keyboard
// key caps), the game button to picture-row mapping under the three-button binding, and pictures
// drawn as textured quads from three reduced levels. Picture names come from data files that mods
// give, so a name with a ".." part, a leading "/" or a backslash is refused. Textures are kept
// per renderer front by its serial. Main thread only; fixed tables.
#pragma once
#include <cstdint>

struct tarn_gfx;
struct tarn_settings;
struct tarn_pad;
struct tarn_rebind;

enum { TARN_ICON_BRANDS = 16, TARN_ICON_LAYOUTS_MAX = 48, TARN_ICON_PICTURES = 160, TARN_ICON_ROWS = 14 };

// Kind 0 built-in glyphs, 1 pad pictures, 2 keyboard key caps.
enum { TARN_ICONS_GLYPHS = 0, TARN_ICONS_PICTURES = 1, TARN_ICONS_KEYCAPS = 2 };

struct tarn_icon_scheme {
    uint32_t kind;
    int32_t layout;     // a layout index or -1
    uint8_t text_only;  // bit 0: the short text on a key cap instead of a picture
    uint8_t hide;       // bit 0: no button glyphs at all (the player uses touch)
};

// The picture-row key of each button row ("bottom", "right", ... "dright").
extern const char *const tarn_padicons_row_key[TARN_ICON_ROWS];

void tarn_padicons_reset(void);
int tarn_padicons_brands(void);
const char *tarn_padicons_brand_key(int i);
const char *tarn_padicons_brand_name(int i);
int tarn_padicons_brand_find(const char *key);
int tarn_padicons_layouts(int brand);
int tarn_padicons_layout_at(int brand, int n);
int tarn_padicons_layout_find(const char *key);
const char *tarn_padicons_layout_key(int i);
const char *tarn_padicons_layout_name(int i);
const char *tarn_padicons_text(int layout, int row);
const char *tarn_padicons_short(int layout, int row);

int tarn_padicons_layout_for_pad(const tarn_pad *pad);
tarn_icon_scheme tarn_padicons_resolve(const tarn_settings *settings, int keyboard, const tarn_pad *pad);
void tarn_padicons_set_hand(int keyboard, const tarn_pad *pad, int touch);
int tarn_padicons_keyboard_only(void);
tarn_icon_scheme tarn_padicons_resolve_now(const tarn_settings *settings);
void tarn_padicons_set_scheme(const tarn_icon_scheme *scheme);
const tarn_icon_scheme *tarn_padicons_scheme(void);

// The picture row of a game button (tarn_buttons) under the binding (its default when null); -1.
int tarn_padicons_button_of(uint32_t button, const tarn_rebind *binding);
// The width of the row's picture drawn height high (0 when there is none); drawn only with a
// front and draw set. symbol picks the face buttons' symbol pictures (rows 0..3).
int tarn_padicons_draw(tarn_gfx *gfx, int layout, int row, int symbol, int x, int y, int height, int depth,
                       int shade, int draw);
