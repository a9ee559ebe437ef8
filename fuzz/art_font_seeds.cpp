// Seeds for the art font fuzzer: a description as the content extraction writes it, with its
// picture after the "--" line, and one that leans on the reader's defaults and refusals.
#include <string>

#include "writers/png_writer.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    tw::png_header h;
    h.width = 12;
    h.height = 6;
    tw::bytes px(12 * 6 * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4)
        if ((i / 4) % 3) px[i] = 248, px[i + 1] = (uint8_t)(i * 3), px[i + 3] = 255;
    tw::bytes picture = tw::png_file(h, tw::png_rows(px, 12, 6, 4));
    tw::bytes a, b;
    tw::put_text(a, "# The menus' font\nheight 6\noverlap 1\nspace 5\npng_row 1\npalette 0 0000 0000 0000 0000 0000\n"
                    "palette 1 0000 001f 03e0 7c00 7fff\n# glyph <char> <x> <y> <width> <height>\nglyph A 0 0 4 6\n"
                    "glyph B 5 0 4 6\n--\n");
    tw::put_bytes(a, picture);
    tw::put_text(b, "height 3\npalette -1 1 2 3 4 5\npalette 16 1 2 3 4 5\npalette 2 0x10 ff 1 2\npng_row -1\n"
                    "glyph \x7f 0 0 1 1\nglyph ~ 1 1 65535 70000\n");
    return tw::write_seeds(argc, argv, {a, b});
}
