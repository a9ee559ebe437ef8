// The UI dump tool (--ui-dump PAGE[:TAB]): one option page drawn without a window and its record
// of drawn UI nodes printed as JSON. Main thread only.
#pragma once
#include <cstdint>

struct tarn_assets;
struct tarn_gfx;
struct tarn_fe_art;
struct tarn_option_page;
struct tarn_ui_node;

// Writes 0xAARRGGBB pixels as a PNG; 1 when written.
typedef int (*tarn_png_writer)(const char *path, const uint32_t *pixels, int width, int height);

// The tool; argv holds the arguments after "--ui-dump". 0 done, 1 no game data or the page does
// not open, 2 bad usage.
int tarn_ui_dump_main(tarn_assets *assets, int argc, char **argv, tarn_png_writer png_writer);
// The ink box of a node between two frames (x1, y1 exclusive; x0 above x1 when none): pixels
// within two of the node's box where a colour byte moved by at least threshold.
void diff_box(const uint32_t *before, const uint32_t *after, int width, int height, const tarn_ui_node *node,
              int threshold, int16_t ink[4]);
