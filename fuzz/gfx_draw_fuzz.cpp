// Drives the renderer front with arbitrary drawing: polygons whose every field comes from the
// input (NaN, infinities and huge values included), tiles, rectangles, texel-block and palette
// edits with any coordinates, views, clip windows, flat layers, depth modes and frame boundaries.
// Nothing may crash, read or write outside a buffer, or reach undefined arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx/gfx.h"
#include "util/core.h"

namespace {

// Treats the input as a byte program for the renderer: one byte picks an operation and the
// following bytes are its operands, all pulled through one shared cursor. Two small textures are
// uploaded first, and the operations then run inside an open frame until the bytes or the
// operation limit run out. The last frame is closed and read back before the renderer is
// destroyed.
struct input {
    const uint8_t *p;
    size_t n;
    template <typename T>
    T take() {
        // Starting from zero makes a short read well defined: the missing tail bytes stay 0, and
        // an exhausted input yields 0 for every later operand. An operation cut off by the end of
        // the input therefore still runs.
        T v{};
        size_t k = n < sizeof(T) ? n : sizeof(T);
        // The cursor has no alignment, so the value is copied out instead of being read through a
        // T pointer.
        memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

int32_t texture(tarn_gfx *g, bool rgba) {
    tarn_texture t;
    // Zeroing leaves the members of the kind not chosen null or 0.
    memset(&t, 0, sizeof t);
    t.width = t.height = 16;
    t.kind = rgba ? TARN_TEXTURE_RGBA : TARN_TEXTURE_INDEXED;
    if (rgba) {
        t.pixels = (uint8_t *)tarn_alloc(16 * 16 * 4);
        for (int i = 0; i < 1024; i++) t.pixels[i] = (uint8_t)(i * 37);
    } else {
        t.indices = (uint8_t *)tarn_alloc(256);
        // The 256 texels hold 0 to 255 once each, so every entry of a 256-colour palette is used.
        for (int i = 0; i < 256; i++) t.indices[i] = (uint8_t)i;
        t.palette_count = 2;
        // Two palettes of 256 colours make 512 entries of 2 bytes each.
        t.palettes = (uint16_t *)tarn_alloc(512 * 2);
        for (int i = 0; i < 512; i++) t.palettes[i] = (uint16_t)(i * 977);
    }
    return tarn_gfx_upload_texture(g, &t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input in{data, size};
    tarn_gfx *g = tarn_gfx_create(64, 48);
    if (!g) return 0;
    // ids[0] is the indexed texture and ids[1] the RGBA one; the copy and palette operations below
    // use ids[0] only.
    int32_t ids[2] = {texture(g, false), texture(g, true)};
    uint8_t src[256];
    memset(src, 7, sizeof src);
    tarn_gfx_begin(g, 0x102030);
    int ops = 0;
    // The limit of 64 operations bounds the work one long input can cause.
    while (in.n > 0 && ops++ < 64) {
        switch (in.take<uint8_t>() % 12) {
        case 0: {
            tarn_poly p;
            memset(&p, 0, sizeof p);
            p.n = 3 + (in.take<uint8_t>() & 1);
            // All four corners are read even for a triangle, so a polygon always takes 109 bytes
            // after its operation byte and a flipped n does not shift the operands after it.
            for (int i = 0; i < 4; i++) {
                p.x[i] = in.take<float>();
                p.y[i] = in.take<float>();
                p.u[i] = in.take<float>();
                p.v[i] = in.take<float>();
                p.w[i] = in.take<float>();
                p.r[i] = in.take<uint8_t>();
                p.depth[i] = in.take<int32_t>();
            }
            int8_t tex = in.take<int8_t>();
            // Only -16 selects the picture; other values keep their low two bits, so -1 becomes 3.
            p.tex = tex == -16 ? TARN_TEX_PICTURE : (tex & 3);
            p.palette = in.take<uint8_t>() & 3;
            p.blend = in.take<uint8_t>() & 7;
            // Bits 0 to 4 fill the fields below and bit 5 picks the submit call. For example, 0x1d
            // sets all of them but winding and goes to tarn_gfx_submit.
            uint8_t flags = in.take<uint8_t>();
            p.double_sided = flags & 1;
            p.winding = (flags >> 1) & 1;
            p.once = (flags >> 2) & 1;
            p.own_depth = (flags >> 3) & 1;
            p.has_depth = (flags >> 4) & 1;
            p.explicit_depth = in.take<float>();
            if (flags & 0x20)
                tarn_gfx_submit_front(g, &p);
            else
                tarn_gfx_submit(g, &p);
            break;
        }
        case 1:
            tarn_gfx_tile(g, in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(),
                          in.take<uint32_t>(), in.take<int32_t>(), in.take<int8_t>());
            break;
        case 2:
            tarn_gfx_draw_rect(g, in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(),
                               in.take<uint32_t>());
            break;
        case 3: {
            int32_t x = in.take<int32_t>(), y = in.take<int32_t>(), w = in.take<int32_t>(), h = in.take<int32_t>();
            // At the largest step, 16, sixteen rows of 16 bytes end at 15 * 16 + 16 = 256, the
            // size of src.
            int32_t step = in.take<uint8_t>() % 17;  // the source rows stay inside src
            tarn_gfx_texture_write_block(g, ids[in.take<uint8_t>() & 1], x, y, src, step, w, h);
            break;
        }
        case 4:
            tarn_gfx_texture_copy_block(g, ids[0], in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>(),
                                        in.take<int32_t>(), in.take<int32_t>(), in.take<int32_t>());
            break;
        case 5: {
            uint16_t colours[256];
            memset(colours, 0x5a, sizeof colours);
            tarn_gfx_texture_set_clut_row(g, ids[0], in.take<uint32_t>(), colours, in.take<int16_t>());
            if (in.take<uint8_t>() & 1) tarn_gfx_texture_revert(g, ids[0]);
            break;
        }
        case 6:
            tarn_gfx_set_view(g, in.take<int16_t>(), in.take<int16_t>());
            tarn_gfx_set_view_y0(g, in.take<int16_t>());
            break;
        case 7:
            tarn_gfx_set_flat_layer(g, in.take<uint8_t>(), in.take<uint8_t>());
            // Begin and end are chosen independently, so they can arrive unpaired or repeated.
            if (in.take<uint8_t>() & 1)
                tarn_gfx_flat_begin(g);
            else
                tarn_gfx_flat_end(g);
            break;
        case 8:
            tarn_gfx_end(g);
            if (in.take<uint8_t>() & 1) tarn_gfx_pixels(g);
            // A new frame opens at once, so later operations and the final tarn_gfx_end still have
            // one.
            tarn_gfx_begin(g, in.take<uint32_t>());
            break;
        case 9:
            tarn_gfx_set_clip_x(g, in.take<int32_t>(), in.take<int32_t>());
            tarn_gfx_set_clip_y(g, in.take<int32_t>(), in.take<int32_t>());
            break;
        case 10:
            tarn_gfx_set_depth_mode(g, in.take<uint8_t>() % 4);
            tarn_gfx_set_ps1_colour(g, in.take<uint8_t>() & 1);
            tarn_gfx_set_dither(g, in.take<uint8_t>() & 1);
            break;
        case 11:
            // Adding 1 after the remainder keeps the size from 1 to 128 by 1 to 96, never zero.
            tarn_gfx_resize(g, 1 + in.take<uint8_t>() % 128, 1 + in.take<uint8_t>() % 96);
            break;
        }
    }
    tarn_gfx_end(g);
    int32_t w = 0, h = 0;
    tarn_gfx_present_pixels(g, &w, &h);
    tarn_gfx_pixels(g);
    tarn_gfx_destroy(g);
    return 0;
}
