/*
 * Checks PNG encoding and decoding, and the conversion of textures to and from PNG files, mainly
 * by round trips that must give the same bytes back. Pixels come from a seeded generator, so a
 * failing case repeats exactly. Good files are made by the encoder or the test kit, and damaged
 * ones by changing a few bytes or header fields. Output also goes to outside readers, so that an
 * error shared by the encoder and decoder can't hide. The C calls hand back buffers that the tests
 * must release, and refused calls must leave cleared results behind.
 */
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/png_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gradients, flat areas and noise, so that every row filter wins somewhere.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint32_t ch, uint32_t seed) {
    // Casting the first factor makes the whole product size_t, so it isn't worked out in 32 bits.
    std::vector<uint8_t> p(size_t(w) * h * ch);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t c = 0; c < ch; c++) {
                // The seed steps for each sample, even where the noise isn't used. Overflow of the
                // unsigned product wraps by definition, and the top byte is taken because the low
                // bits of such a generator repeat after short periods.
                seed = seed * 1664525u + 1013904223u;
                // Rows repeat in threes: a ramp along x, a row that is constant within each
                // channel, then noise. On row 0, x = 10 and c = 2 give 30 + 80 = 110; larger sums
                // wrap at 256.
                uint8_t v = (y % 3 == 0) ? uint8_t(x * 3 + c * 40) : (y % 3 == 1) ? uint8_t(y * 5 + c) : uint8_t(seed >> 24);
                // The lower right quarter becomes a diagonal ramp with equal channels, whatever
                // the row pattern was. A picture one pixel wide or high has no such quarter,
                // because x > 0 or y > 0 never holds there.
                if (x > w / 2 && y > h / 2) v = uint8_t(x + y);
                p[(size_t(y) * w + x) * ch + c] = v;
            }
    return p;
}

// Copies the encoder's buffer into a vector and frees it, so callers own nothing by hand. A
// refused encode comes back as an empty vector, which can't be mistaken for a file because a PNG
// has at least its signature.
std::vector<uint8_t> encode(const std::vector<uint8_t> &px, uint32_t w, uint32_t h, uint32_t ch) {
    size_t n = 0;
    uint8_t *b = tarn_png_encode(px.data(), w, h, ch, &n);
    if (!b) return {};
    std::vector<uint8_t> out(b, b + n);
    tarn_free(b);
    return out;
}

// Returns 1 for a decoded file and 0 for a refused one. After a success the caller must release
// img->pixels with tarn_free.
int decode(const std::vector<uint8_t> &f, tarn_image *img) { return tarn_png_decode(f.data(), f.size(), img); }

struct size_case {
    uint32_t w, h, ch;
};
// Channel counts stay at 1, 3 and 4, since the encoder refuses 2. A 1x1 picture has no left or
// upper neighbour for a filter to predict from, and 255x3 has a single row of each pattern in
// picture.
const size_case sizes[] = {{1, 1, 1}, {1, 1, 4}, {3, 5, 3}, {17, 9, 4}, {255, 3, 1}, {64, 33, 3}, {7, 129, 4}};

// A Python checker built only on zlib: chunk CRCs, one IDAT, filters undone by hand.
const char *python_check = R"(
import struct, sys, zlib
def decode(f):
    assert f[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, hdr = 8, b'', None
    while True:
        n, t = struct.unpack('>I4s', f[at:at + 8])
        body = f[at + 8:at + 8 + n]
        assert struct.unpack('>I', f[at + 8 + n:at + 12 + n])[0] == zlib.crc32(t + body), t
        at += 12 + n
        if t == b'IHDR': hdr = struct.unpack('>IIBBBBB', body)
        elif t == b'IDAT': idat += body
        elif t == b'IEND': break
        else: raise Exception('unexpected chunk %r' % t)
    assert at == len(f)
    w, h, depth, colour, comp, filt, inter = hdr
    assert depth == 8 and comp == 0 and filt == 0 and inter == 0
    ch = {0: 1, 2: 3, 6: 4}[colour]
    raw, stride, out, prev = zlib.decompress(idat), w * ch, bytearray(), bytearray(w * ch)
    assert len(raw) == h * (stride + 1)
    for y in range(h):
        ft, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - ch] if i >= ch else 0
            b = prev[i]
            c = prev[i - ch] if i >= ch else 0
            if ft == 1: row[i] = (row[i] + a) & 255
            elif ft == 2: row[i] = (row[i] + b) & 255
            elif ft == 3: row[i] = (row[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            else: assert ft == 0, ft
        out += row
        prev = row
    return bytes(out)
for name in sys.argv[2:]:
    f = open(sys.argv[1] + '/' + name + '.png', 'rb').read()
    want = open(sys.argv[1] + '/' + name + '.raw', 'rb').read()
    assert decode(f) == want, name
    try:
        from PIL import Image
        img = Image.open(sys.argv[1] + '/' + name + '.png')
        assert img.tobytes() == want, name + ' (PIL)'
    except ImportError:
        pass
print('ok')
)";

}  // namespace

TEST(PngCodec, EncodeThenDecodeIsIdentity) {
    for (const size_case &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.ch));
        std::vector<uint8_t> px = picture(s.w, s.h, s.ch, s.w * 31 + s.h);
        std::vector<uint8_t> f = encode(px, s.w, s.h, s.ch);
        // Stops here on a refused encode, since the empty vector would otherwise be passed on to
        // the decoder.
        ASSERT_FALSE(f.empty());
        tarn_image img;
        ASSERT_EQ(decode(f, &img), 1);
        EXPECT_EQ(img.width, s.w);
        EXPECT_EQ(img.height, s.h);
        EXPECT_EQ(img.channels, s.ch);
        EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + px.size()), px);
        tarn_free(img.pixels);
    }
}

// Every filter under every pixel size, filtered by the test kit from the format's rule, on the
// first row and the rows after it, at widths below and above one wide step, with the image data
// in one IDAT chunk or in several: the decoder gives the pixels back.
TEST(PngCodec, UndoesEveryFilterAtEveryPixelSize) {
    // Rows run from 1 byte (one grey pixel) to 160 bytes (40 RGBA pixels). Five and six RGB pixels
    // give 15 and 18 bytes, one on each side of 16.
    for (uint32_t ch : {1u, 3u, 4u})
        for (uint32_t w : {1u, 2u, 5u, 6u, 17u, 40u})
            for (int filter = 0; filter <= 5; filter++)
                for (int parts : {1, 3}) {
                    SCOPED_TRACE(testing::Message() << ch << " channels, width " << w << ", filter " << filter
                                                    << ", " << parts << " IDAT chunks");
                    // Seven rows give noise on rows 0 and 1, close values on rows 2 to 4 and noise
                    // again on rows 5 and 6, so filters also cross from one kind to the other.
                    const uint32_t h = 7;
                    // Noise over every byte value, and rows of four values near the top, where
                    // Paeth's distances tie often.
                    std::vector<uint8_t> px(size_t(w) * h * ch);
                    // The number of IDAT parts is left out of the seed, so the one-chunk and
                    // three-chunk files carry the same pixels.
                    uint32_t seed = w * 131 + ch * 7 + uint32_t(filter);
                    for (size_t i = 0; i < px.size(); i++) {
                        seed = seed * 1664525u + 1013904223u;
                        size_t y = i / (size_t(w) * ch);
                        // seed >> 30 is 0 to 3, so these samples lie between 252 and 255. Sums of
                        // two neighbours then pass 255, for example 252 + 253 = 505, and an
                        // average worked out in 8 bits would come out wrong.
                        px[i] = y >= 2 && y <= 4 ? uint8_t(252 + (seed >> 30)) : uint8_t(seed >> 24);
                    }
                    tw::png_header hd;
                    hd.width = w;
                    hd.height = h;
                    // PNG colour types: 0 is grey, 2 is RGB and 6 is RGBA, the reverse of the
                    // table in the Python checker.
                    hd.colour = uint8_t(ch == 1 ? 0 : ch == 3 ? 2 : 6);
                    // PNG defines filter types 0 to 4, and a filter byte of 5 is refused in a
                    // later test. The 5 passed here is therefore a setting of the test kit and not
                    // a byte for the file, since these files must all decode.
                    tw::bytes f = tw::png_file_parts(hd, tw::png_rows_filtered(px, w, h, ch, filter), parts);
                    tarn_image img;
                    ASSERT_EQ(tarn_png_decode(f.data(), f.size(), &img), 1);
                    EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + px.size()), px);
                    tarn_free(img.pixels);
                }
}

// Independent readers take our files and give the same pixels: a zlib-only Python decoder
// always, PIL and pngcheck when they are installed.
TEST(PngCodec, IndependentReadersAcceptOutput) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    tt::temp_dir dir;
    // With -c, Python puts the first argument after the script in sys.argv[1], so the directory
    // must come before the picture names.
    std::vector<std::string> args = {"-c", python_check, dir.path};
    for (const size_case &s : sizes) {
        std::string name = std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.ch);
        std::vector<uint8_t> px = picture(s.w, s.h, s.ch, s.h * 7 + s.ch);
        ASSERT_TRUE(tt::write_file(dir / (name + ".png"), encode(px, s.w, s.h, s.ch)));
        ASSERT_TRUE(tt::write_file(dir / (name + ".raw"), px));
        args.push_back(name);
        if (tt::have_tool("pngcheck")) {
            tt::run_result r = tt::run_command("pngcheck", {dir / (name + ".png")});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    // Debian's own interpreter sees Debian's PIL; another python3 on PATH may not.
    std::string python = tt::file_exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // One run checks all the names collected above. The script prints ok after its loop, so the
    // output shows that it reached the end as well as that it exited with 0.
    tt::run_result r = tt::run_command(python, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

TEST(PngCodec, DecodesWhatItShouldAndRefusesTheRest) {
    const std::vector<uint8_t> px = picture(5, 4, 4, 3);
    // Each row is a filter byte and 5 * 4 = 20 samples, so the data is 4 * 21 = 84 bytes and byte
    // 21 starts the second row.
    const tw::bytes rows = tw::png_rows(px, 5, 4, 4);
    tw::png_header h;
    h.width = 5;
    h.height = 4;
    struct row {
        const char *what;
        tw::bytes file;
        bool decodes;
    };
    std::vector<row> rows_of_cases;
    // Builds a file from a copy of the header, so one case's change can't leak into the next.
    // Empty data stands for the good rows, which means a case can't ask for an empty image through
    // this helper.
    auto with = [&](auto change, std::vector<tw::bytes> extra = {}, tw::bytes data = {}) {
        tw::png_header hh = h;
        change(hh);
        return tw::png_file(hh, data.empty() ? rows : data, extra);
    };
    auto same = [](tw::png_header &) {};
    rows_of_cases.push_back({"plain", with(same), true});
    // A lower-case first letter marks a chunk as ancillary, so a reader may skip it. PLTE in the
    // next case is a critical chunk, and the decoder must refuse it even beside RGBA data.
    rows_of_cases.push_back({"a tEXt chunk", with(same, {tw::png_chunk("tEXt", {'k', 0, 'v'})}), true});
    rows_of_cases.push_back({"a PLTE chunk", with(same, {tw::png_chunk("PLTE", {0, 0, 0})}), false});
    rows_of_cases.push_back({"16-bit", with([](tw::png_header &x) { x.depth = 16; }), false});
    rows_of_cases.push_back({"interlaced", with([](tw::png_header &x) { x.interlace = 1; }), false});
    rows_of_cases.push_back({"palette colour", with([](tw::png_header &x) { x.colour = 3; }), false});
    rows_of_cases.push_back({"grey with alpha", with([](tw::png_header &x) { x.colour = 4; }), false});
    rows_of_cases.push_back({"width 0", with([](tw::png_header &x) { x.width = 0; }), false});
    rows_of_cases.push_back({"width 65537", with([](tw::png_header &x) { x.width = 65537; }), false});
    {
        // The inflated data must have exactly the 84 bytes that the header calls for; 85 and 83
        // are both refused.
        tw::bytes more = rows;
        more.push_back(0);
        rows_of_cases.push_back({"data one byte more", with(same, {}, more), false});
        tw::bytes less(rows.begin(), rows.end() - 1);
        rows_of_cases.push_back({"data one byte less", with(same, {}, less), false});
        tw::bytes bad_filter = rows;
        bad_filter[21] = 5;  // the second row's filter byte
        rows_of_cases.push_back({"filter byte 5", with(same, {}, bad_filter), false});
    }
    {
        // 65536 x 65536 RGBA from a few bytes of data: refused before allocating 16 GiB.
        rows_of_cases.push_back({"huge size, tiny data", with([](tw::png_header &x) { x.width = x.height = 65536; }), false});
    }
    {
        tw::bytes f = with(same);
        // IEND has no data, so it takes 12 bytes: length, type and CRC. The cut leaves the chunks
        // before it whole.
        f.resize(f.size() - 12);
        rows_of_cases.push_back({"no IEND", f, false});
    }
    {
        tw::bytes f = tw::png_file(h, rows);
        // The signature (8) and the IHDR chunk (4 + 4 + 13 + 4 = 25) fill the first 33 bytes.
        // Joining them to IEND gives a file whose chunks are all sound but which holds no image.
        tw::bytes ihdr(f.begin(), f.begin() + 33), end(f.end() - 12, f.end());
        ihdr.insert(ihdr.end(), end.begin(), end.end());
        rows_of_cases.push_back({"no IDAT", ihdr, false});
    }
    {
        tw::bytes f = with(same);
        f[8 + 3] = 200;  // IHDR length past the end
        rows_of_cases.push_back({"chunk length past the end", f, false});
    }
    rows_of_cases.push_back({"not a PNG", tw::bytes(rows.begin(), rows.begin() + 20), false});
    for (const row &c : rows_of_cases) {
        SCOPED_TRACE(c.what);
        tarn_image img;
        // A marker value, so that the 0 expected after a refusal shows that the decoder cleared
        // the field itself.
        img.width = 99;
        EXPECT_EQ(decode(c.file, &img), c.decodes ? 1 : 0);
        if (c.decodes) {
            EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + px.size()), px);
        } else {
            EXPECT_EQ(img.width, 0u);
            EXPECT_EQ(img.pixels, nullptr);
        }
        tarn_free(img.pixels);
    }
}

TEST(PngCodec, FlippedCrcByteInAnyChunkIsRefused) {
    std::vector<uint8_t> f = encode(picture(6, 6, 3, 1), 6, 6, 3);
    // The CRC bytes of IHDR, IDAT and IEND: each chunk ends with them.
    std::vector<size_t> crc_at;
    // Walks the chunks after the 8-byte signature. The 12 bytes are the least a chunk can take,
    // and the last step, IEND with n = 0, ends exactly at the file's size.
    for (size_t at = 8; at + 12 <= f.size();) {
        size_t n = size_t(f[at]) << 24 | size_t(f[at + 1]) << 16 | size_t(f[at + 2]) << 8 | f[at + 3];
        // IHDR starts at 8 with n = 13, so its CRC is at 29 and the next chunk at 33.
        crc_at.push_back(at + 8 + n);
        at += 12 + n;
    }
    // Three chunks mean that the encoder puts this image in a single IDAT.
    ASSERT_EQ(crc_at.size(), 3u);
    for (size_t at : crc_at) {
        SCOPED_TRACE(at);
        // A fresh copy for each round keeps the damage to one bit in one chunk.
        std::vector<uint8_t> bad = f;
        bad[at + 2] ^= 0x01;
        tarn_image img;
        EXPECT_EQ(decode(bad, &img), 0);
    }
}

TEST(PngCodec, EncoderRefusesBadArguments) {
    // Large enough for the 1x1 RGBA picture that these calls vary, so each call has one bad
    // argument: width, height, channel count or pixel pointer.
    uint8_t px[16] = {};
    size_t n = 0;
    EXPECT_EQ(tarn_png_encode(px, 0, 1, 4, &n), nullptr);
    EXPECT_EQ(tarn_png_encode(px, 1, 0, 4, &n), nullptr);
    EXPECT_EQ(tarn_png_encode(px, 1, 1, 2, &n), nullptr);
    EXPECT_EQ(tarn_png_encode(nullptr, 1, 1, 4, &n), nullptr);
}

TEST(TexturePng, IndexedTextureRoundTripsWithEveryConsoleColour) {
    // 256 palettes hold every 16-bit console colour once, semi-transparency bits included.
    std::vector<uint16_t> palettes(65536);
    // Entry e of palette p holds p * 256 + e, so a swapped palette or entry shows up as a wrong
    // value.
    for (uint32_t i = 0; i < 65536; i++) palettes[i] = uint16_t(i);
    std::vector<uint8_t> indices = picture(13, 7, 1, 5);
    tarn_texture t{};
    t.width = 13;
    t.height = 7;
    t.kind = TARN_TEXTURE_INDEXED;
    // The texture borrows both vectors, so it must not go to tarn_texture_free; that call is for
    // the decoded copy.
    t.indices = indices.data();
    t.palettes = palettes.data();
    // With 3, the encoder must stop after 768 of the 65536 entries; with 256 it uses them all.
    for (uint32_t count : {3u, 256u}) {
        SCOPED_TRACE(count);
        t.palette_count = count;
        tarn_texture_png files;
        ASSERT_EQ(tarn_texture_encode(&t, &files), 1);
        tarn_image pal;
        ASSERT_EQ(tarn_png_decode(files.palette, files.palette_length, &pal), 1);
        // The palette file is an RGBA picture with one row for each palette and one column for
        // each index.
        EXPECT_EQ(pal.width, 256u);
        EXPECT_EQ(pal.height, count);
        EXPECT_EQ(pal.channels, 4u);
        tarn_free(pal.pixels);
        tarn_texture back;
        ASSERT_EQ(tarn_texture_decode(files.image, files.image_length, files.palette, files.palette_length, &back), 1);
        EXPECT_EQ(back.kind, TARN_TEXTURE_INDEXED);
        EXPECT_EQ(back.width, 13u);
        EXPECT_EQ(back.height, 7u);
        // Must hold before the comparison below, which reads 256 * count entries from the decoded
        // texture.
        ASSERT_EQ(back.palette_count, count);
        EXPECT_EQ(std::vector<uint8_t>(back.indices, back.indices + indices.size()), indices);
        EXPECT_EQ(std::vector<uint16_t>(back.palettes, back.palettes + 256 * count),
                  std::vector<uint16_t>(palettes.begin(), palettes.begin() + 256 * count));
        tarn_texture_free(&back);
        tarn_free(files.image);
        tarn_free(files.palette);
    }
}

TEST(TexturePng, PairsOfTheWrongShapeAreRefused) {
    std::vector<uint8_t> rgba = picture(4, 4, 4, 2), grey = picture(4, 4, 1, 3), rgb = picture(4, 4, 3, 4);
    std::vector<uint8_t> pal255 = picture(255, 1, 4, 5), pal256 = picture(256, 2, 4, 6), pal_rgb = picture(256, 1, 3, 7);
    // All of these are valid PNG files, so a refusal below comes from how two files are paired and
    // not from damage.
    std::vector<uint8_t> f_rgba = encode(rgba, 4, 4, 4), f_grey = encode(grey, 4, 4, 1), f_rgb = encode(rgb, 4, 4, 3);
    std::vector<uint8_t> f255 = encode(pal255, 255, 1, 4), f256 = encode(pal256, 256, 2, 4), f_prgb = encode(pal_rgb, 256, 1, 3);
    tarn_texture t;
    ASSERT_EQ(tarn_texture_decode(f_rgba.data(), f_rgba.size(), nullptr, 0, &t), 1);
    EXPECT_EQ(t.kind, TARN_TEXTURE_RGBA);
    EXPECT_EQ(std::vector<uint8_t>(t.pixels, t.pixels + rgba.size()), rgba);
    tarn_texture_free(&t);
    ASSERT_EQ(tarn_texture_decode(f_grey.data(), f_grey.size(), f256.data(), f256.size(), &t), 1);
    // Each row of the palette picture is one palette, and pal256 is 256 wide and 2 high.
    EXPECT_EQ(t.palette_count, 2u);
    tarn_texture_free(&t);
    struct bad {
        const char *what;
        const std::vector<uint8_t> *image, *palette;
    };
    const bad cases[] = {
        {"palette 255 wide", &f_grey, &f255},
        {"palette of RGB", &f_grey, &f_prgb},
        {"RGB image without palette", &f_rgb, nullptr},
        {"grey image without palette", &f_grey, nullptr},
        {"RGBA image with a palette", &f_rgba, &f256},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.what);
        // Set again on each round, because the refused call before it has already cleared the
        // width to 0.
        t.width = 77;
        EXPECT_EQ(tarn_texture_decode(c.image->data(), c.image->size(), c.palette ? c.palette->data() : nullptr,
                                      c.palette ? c.palette->size() : 0, &t),
                  0);
        EXPECT_EQ(t.width, 0u);
    }
    // A texture of all zeros has no size and no data. The encoder must refuse it and also set
    // files.image to null, which was left uninitialised here.
    tarn_texture empty{};
    tarn_texture_png files;
    EXPECT_EQ(tarn_texture_encode(&empty, &files), 0);
    EXPECT_EQ(files.image, nullptr);
}
