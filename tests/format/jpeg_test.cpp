/*
 * Tests of the engine's JPEG decoder, with the cjpeg and djpeg command-line tools as encoder and
 * reference. A generated picture is written as PNM, compressed by cjpeg with the options under
 * test, then decoded both by the engine and by djpeg, and the samples are compared. Files the
 * decoder must turn down are mostly made by patching single header bytes of one good JPEG. Tests
 * that need the tools skip themselves when these are not installed, while the last test runs its
 * checks on built-in bytes first.
 */
#include "format/image.h"
#include "format/jpeg.h"
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A deterministic test picture: smooth ramps, hard edges and a noisy checkerboard, so that the
// coefficients cover both low and high frequencies.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, int channels) {
    // The cast comes first so that the whole product is computed in size_t rather than in 32 bits.
    std::vector<uint8_t> px((size_t)w * h * channels);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                // The generator steps for every sample, used or not, so a sample's noise depends
                // only on its position and the picture's dimensions. The top byte is taken below
                // because the low bits of such a generator repeat with short periods.
                seed = seed * 1103515245u + 12345u;
                int v = (int)((x * (7 + c * 5) + y * (3 + c)) % 256);
                if (((x / 5) + (y / 3)) % 3 == 0) v = (int)(seed >> 24);
                // Inverting only the second channel in the right half puts a colour edge down the
                // middle, so the channels don't simply follow one another.
                if (x > w / 2 && c == 1) v = 255 - v;
                px[((size_t)y * w + x) * channels + c] = (uint8_t)v;
            }
    return px;
}

// Writes a binary PNM with 8-bit samples: P5 for one channel, P6 otherwise. A 48x32 colour picture
// starts with "P6\n48 32\n255\n", and the interleaved samples follow directly.
bool write_pnm(const std::string &path, uint32_t w, uint32_t h, int channels, const std::vector<uint8_t> &px) {
    std::string head = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), px.begin(), px.end());
    return tt::write_file(path, bytes);
}

// Reads a binary PGM or PPM as djpeg writes it.
bool read_pnm(const std::vector<uint8_t> &b, uint32_t *w, uint32_t *h, int *channels, std::vector<uint8_t> *px) {
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
    *channels = b[1] == '5' ? 1 : 3;
    size_t pos = 2;
    // Width, height and maximum value, in that order; the last is read only to get past it. For
    // "P6\n48 32\n255\n" pos goes from 2 to 3 over the newline, then to 5 behind "48", 8 behind
    // "32" and 12 behind "255". The single increment after the loop steps over exactly one
    // whitespace byte, since the first samples may themselves have whitespace values.
    unsigned long v[3];
    for (int i = 0; i < 3; i++) {
        while (pos < b.size() && isspace(b[pos])) pos++;
        char *end;
        // A bounded copy gives strtoul the terminating zero that the file's bytes lack, and
        // std::min keeps it inside the buffer.
        std::string rest(b.begin() + (long)pos, b.begin() + (long)std::min(b.size(), pos + 16));
        v[i] = strtoul(rest.c_str(), &end, 10);
        pos += (size_t)(end - rest.c_str());
    }
    pos++;
    *w = (uint32_t)v[0];
    *h = (uint32_t)v[1];
    size_t n = (size_t)*w * *h * *channels;
    // Missing samples make the read fail; extra bytes at the end are ignored.
    if (b.size() < pos + n) return false;
    px->assign(b.begin() + (long)pos, b.begin() + (long)(pos + n));
    return true;
}

// A temporary directory with fixed file names, so each call overwrites the files of the one
// before. Results are handed back as bytes and stay valid across later calls.
struct jpeg_dir {
    tt::temp_dir dir;
    // Writes the picture, runs cjpeg with the options and returns the JPEG's bytes.
    std::vector<uint8_t> make(uint32_t w, uint32_t h, int channels, const std::vector<std::string> &options) {
        std::string in = dir / "in.pnm", out = dir / "out.jpg";
        write_pnm(in, w, h, channels, picture(w, h, channels));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-outfile", out, in});
        tt::run_result r = tt::run_command("cjpeg", args);
        // EXPECT, not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_EQ(r.status, 0) << r.err;
        return tt::read_file(out);
    }
    // djpeg's float decoding of the bytes.
    bool reference(const std::vector<uint8_t> &jpeg, uint32_t *w, uint32_t *h, int *channels, std::vector<uint8_t> *px) {
        std::string in = dir / "ref.jpg", out = dir / "ref.pnm";
        tt::write_file(in, jpeg);
        // With -pnm djpeg writes grey pictures as P5 and colour ones as P6, the two forms read_pnm
        // accepts.
        tt::run_result r = tt::run_command("djpeg", {"-dct", "float", "-pnm", "-outfile", out, in});
        // Status 2: decoded with warnings (a cut file).
        return (r.status == 0 || r.status == 2) && read_pnm(tt::read_file(out), w, h, channels, px);
    }
};

// Decodes with the engine and with djpeg and compares every sample within +-2.
void expect_matches_djpeg(jpeg_dir &jd, const std::vector<uint8_t> &jpeg) {
    // A failing ASSERT leaves only this function, so a caller that loops over variants still goes
    // on to the next one.
    uint32_t w = 0, h = 0;
    int channels = 0;
    std::vector<uint8_t> want;
    ASSERT_TRUE(jd.reference(jpeg, &w, &h, &channels, &want));
    tarn_image img;
    ASSERT_EQ(tarn_image_decode(jpeg.data(), jpeg.size(), &img), 1);
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    ASSERT_EQ(img.channels, (uint32_t)channels);
    int worst = 0;
    size_t where = 0;
    for (size_t i = 0; i < want.size(); i++) {
        int d = std::abs((int)img.pixels[i] - (int)want[i]);
        // The strict comparison keeps the first of several equally bad samples: differences 1, 3,
        // 3 report index 1.
        if (d > worst) {
            worst = d;
            where = i;
        }
    }
    // One report for the worst sample instead of one per sample. The index counts interleaved
    // samples: in a 48-wide colour picture, sample 1000 is channel 1 of pixel 333, at column 45 of
    // row 6.
    EXPECT_LE(worst, 2) << "sample " << where << " of " << want.size() << " is off by " << worst
                        << " (engine " << (int)img.pixels[where] << ", djpeg " << (int)want[where] << ")";
    tarn_free(img.pixels);
}

// Returns the offset of the 0xFF byte, so a segment's length is at +2 and its contents start at
// +4. The search starts behind the two-byte start-of-image marker and compares bytes without
// walking the segments. Writing the bound as i + 1 keeps an empty vector from wrapping around.
size_t find_marker(const std::vector<uint8_t> &b, uint8_t m, size_t from = 2) {
    for (size_t i = from; i + 1 < b.size(); i++)
        if (b[i] == 0xFF && b[i + 1] == m) return i;
    return std::string::npos;
}

// The decoded samples, empty when the file does not decode.
std::vector<uint8_t> samples(const std::vector<uint8_t> &jpeg) {
    tarn_image img;
    if (!tarn_jpeg_decode(jpeg.data(), jpeg.size(), &img)) return {};
    std::vector<uint8_t> out(img.pixels, img.pixels + (size_t)img.width * img.height * img.channels);
    tarn_free(img.pixels);
    return out;
}

bool have_tools() { return tt::have_tool("cjpeg") && tt::have_tool("djpeg"); }

}  // namespace

TEST(Jpeg, MatchesDjpegAcrossEncoderOptions) {
    if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
    jpeg_dir jd;
    // A scan script with one line per component, each covering coefficients 0-63 at full
    // precision. Splitting by component alone keeps the file sequential rather than progressive.
    const std::string per_component = jd.dir / "per-component.txt";
    tt::write_file(per_component, "0: 0-63, 0, 0;\n1: 0-63, 0, 0;\n2: 0-63, 0, 0;\n");
    struct variant { const char *what; uint32_t w, h; int channels; std::vector<std::string> options; };
    // cjpeg halves the colour components both ways by default, giving 16x16 MCUs, so 33x17 is
    // coded as 3 by 2 MCUs (48x32) and the surplus must be cropped. A bare -restart number counts
    // MCU rows and the suffix B counts MCUs: the 33x17 grey picture has 5 by 3 blocks, so "3B"
    // splits it into five intervals.
    const variant cases[] = {
        {"baseline 4:2:0", 48, 32, 3, {}},
        {"4:4:4", 40, 24, 3, {"-sample", "1x1"}},
        {"4:2:2", 40, 24, 3, {"-sample", "2x1"}},
        {"4:1:1", 64, 16, 3, {"-sample", "4x1"}},
        {"greyscale", 40, 24, 1, {}},
        {"optimised", 48, 32, 3, {"-optimize", "-quality", "95"}},
        {"restart rows", 48, 48, 3, {"-restart", "1"}},
        {"restart blocks, grey", 33, 17, 1, {"-restart", "3B"}},
        {"progressive 4:2:0", 48, 32, 3, {"-progressive"}},
        {"progressive grey", 40, 24, 1, {"-progressive"}},
        {"progressive, restarts, odd size", 37, 29, 3, {"-progressive", "-restart", "2B"}},
        {"odd size 4:2:0", 33, 17, 3, {}},
        {"odd size 4:2:2", 35, 9, 3, {"-sample", "2x1", "-quality", "30"}},
        {"odd size 4:1:1", 61, 13, 3, {"-sample", "4x1"}},
        {"one pixel", 1, 1, 3, {}},
        {"narrow 4:2:0", 5, 19, 3, {}},
        {"low quality", 64, 40, 3, {"-quality", "5"}},
        // Many MCU rows, so that the rows decoded so far wrap around their buffers many times.
        {"tall 4:2:0", 24, 200, 3, {}},
        {"tall grey, restarts", 16, 150, 1, {"-restart", "1"}},
        {"tall 4:2:2, odd height", 40, 123, 3, {"-sample", "2x1"}},
        // Each component in a scan of its own: the coefficients are kept until all are read.
        {"one component per scan", 48, 40, 3, {"-scans", per_component}},
        {"one component per scan 4:4:4", 33, 70, 3, {"-sample", "1x1", "-scans", per_component}},
    };
    for (const variant &v : cases) {
        // Adds the variant's name to failures reported inside the helper.
        SCOPED_TRACE(v.what);
        expect_matches_djpeg(jd, jd.make(v.w, v.h, v.channels, v.options));
    }
}

TEST(Jpeg, CutProgressiveFileKeepsTheScansRead) {
    if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
    jpeg_dir jd;
    // The first four scans carry the DC and AC 1..9 of every component in full, so that djpeg,
    // which smooths blocks whose first coefficients are still inexact, leaves the cut picture
    // alone too; AC 10..63 come later and are cut off.
    tt::write_file(jd.dir / "scans.txt",
                   "0,1,2: 0-0, 0, 0;\n0: 1-9, 0, 0;\n1: 1-9, 0, 0;\n2: 1-9, 0, 0;\n"
                   "0: 10-63, 0, 0;\n1: 10-63, 0, 0;\n2: 10-63, 0, 0;\n");
    std::vector<uint8_t> full = jd.make(48, 32, 3, {"-scans", jd.dir / "scans.txt"});
    ASSERT_NE(find_marker(full, 0xC2), std::string::npos);  // a progressive frame
    size_t sos = 0;
    // Each search resumes just behind the marker found before, so five passes end at the fifth
    // scan header.
    for (int i = 0; i < 5; i++) sos = find_marker(full, 0xDA, sos + 2);
    ASSERT_NE(sos, std::string::npos);
    // Ends right before the fifth scan header: four whole scans remain, and no end-of-image
    // marker.
    std::vector<uint8_t> cut(full.begin(), full.begin() + (long)sos);
    expect_matches_djpeg(jd, cut);
    // The picture really lost detail: it is not the full decoding.
    EXPECT_NE(samples(full), samples(cut));
}

TEST(Jpeg, RgbWithoutTransformIsStillReadAsYCbCr) {
    if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
    jpeg_dir jd;
    std::vector<uint8_t> rgb = jd.make(24, 16, 3, {"-rgb"});
    // djpeg honours the Adobe marker and the R, G, B component ids; with the marker renamed to
    // an unknown APP15 and ids 1, 2, 3 it converts as YCbCr, which is what the engine does
    // whatever the file says.
    std::vector<uint8_t> as_ycc = rgb;
    size_t adobe = find_marker(as_ycc, 0xEE);
    ASSERT_NE(adobe, std::string::npos);
    // Only the marker code changes; the segment keeps its length and is skipped by it.
    as_ycc[adobe + 1] = 0xEF;
    size_t sof = find_marker(as_ycc, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // In the frame header the component entries start at +10 and take three bytes each, the id
    // first, so the ids are at +10, +13 and +16.
    for (int i = 0; i < 3; i++) as_ycc[sof + 10 + i * 3] = (uint8_t)(i + 1);
    // Scans refer to components by id and must be renumbered with the frame. The component count
    // is at +4, followed by pairs of id and table numbers, so a three-component scan has its ids
    // at +5, +7 and +9.
    for (size_t sos = find_marker(as_ycc, 0xDA); sos != std::string::npos; sos = find_marker(as_ycc, 0xDA, sos + 2))
        for (int i = 0; i < as_ycc[sos + 4]; i++) as_ycc[sos + 5 + i * 2] = (uint8_t)(i + 1);
    // Two failed decodings would also compare equal, as both are empty; the check after this one
    // requires that as_ycc does decode.
    EXPECT_EQ(samples(rgb), samples(as_ycc));
    expect_matches_djpeg(jd, as_ycc);
}

TEST(Jpeg, RefusesWhatItDoesNotDecode) {
    if (!have_tools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
    jpeg_dir jd;
    const std::vector<uint8_t> good = jd.make(16, 16, 3, {"-sample", "1x1"});
    const size_t sof = find_marker(good, 0xC0), dht = find_marker(good, 0xC4), dqt = find_marker(good, 0xDB),
                 sos = find_marker(good, 0xDA);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dht, std::string::npos);
    ASSERT_NE(dqt, std::string::npos);
    ASSERT_NE(sos, std::string::npos);
    // Each case gets its own copy, so a patch never carries over into another case.
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    struct refusal { const char *what; std::vector<uint8_t> bytes; };
    // Offsets from the frame marker: +4 sample precision, +5 height, +7 width, +9 component count,
    // +10 first id, +11 its sampling factors, +13 second id. Sampling holds horizontal in the high
    // four bits and vertical in the low ones, so 0x01 is 0x1 and 0x51 is 5x1. Filling height and
    // width with 0xFF asks for 65535x65535 pixels. In a Huffman table the byte at +4 is class and
    // number: 0x20 is class 2, 0x04 is table 4. A segment length counts its own two bytes, so 1 is
    // impossible.
    std::vector<refusal> cases = {
        {"three bytes", {0xFF, 0xD8, 0xFF}},
        {"12-bit samples", patched(sof + 4, 12)},
        {"lossless frame", patched(sof + 1, 0xC3)},
        {"arithmetic coding", jd.make(16, 16, 3, {"-arithmetic"})},
        {"two components", patched(sof + 9, 2)},
        {"zero width", [&] { auto b = patched(sof + 7, 0); b[sof + 8] = 0; return b; }()},
        {"frame with a repeated component id", patched(sof + 13, good[sof + 10])},
        {"sampling factor 0", patched(sof + 11, 0x01)},
        {"sampling factor 5", patched(sof + 11, 0x51)},
        {"too many pixels", [&] { auto b = good; for (int i = 5; i < 9; i++) b[sof + i] = 0xFF; return b; }()},
        {"Huffman class 2", patched(dht + 4, 0x20)},
        {"Huffman table 4", patched(dht + 4, 0x04)},
        {"quantiser table 4", patched(dqt + 4, 0x04)},
        {"scan of an unknown component", patched(sos + 5, 9)},
        {"scan naming a component twice", patched(sos + 7, good[sos + 5])},
        {"scan with five components", patched(sos + 4, 5)},
        {"segment past the end", std::vector<uint8_t>(good.begin(), good.begin() + (long)dqt + 10)},
        {"segment length 1", [&] { auto b = patched(dqt + 2, 0); b[dqt + 3] = 1; return b; }()},
        {"no frame", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_image img;
        // Filled with junk so that the null pointer and zero width below can only come from the
        // decoder clearing the result on failure.
        memset(&img, 0x55, sizeof img);
        EXPECT_EQ(tarn_jpeg_decode(c.bytes.data(), c.bytes.size(), &img), 0);
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.width, 0u);
    }
    // The refusals that a user would otherwise not understand say why in the log.
    uint32_t before = tarn_log_count();
    tarn_image img;
    std::vector<uint8_t> arith = jd.make(16, 16, 3, {"-arithmetic"});
    // The return value is not checked here, as the loop above already covers both refusals; only
    // the log lines matter.
    tarn_jpeg_decode(arith.data(), arith.size(), &img);
    std::vector<uint8_t> deep = patched(sof + 4, 12);
    tarn_jpeg_decode(deep.data(), deep.size(), &img);
    // The count was taken after the loop, whose cases may log too. Exactly one line per refusal is
    // expected, so the old count is also the index of the first new line.
    ASSERT_EQ(tarn_log_count(), before + 2);
    char line[256];
    ASSERT_TRUE(tarn_log_get(before, line, sizeof line, nullptr));
    EXPECT_STREQ(line, "jpeg: arithmetic-coded pictures are not decoded");
    ASSERT_TRUE(tarn_log_get(before + 1, line, sizeof line, nullptr));
    EXPECT_STREQ(line, "jpeg: 12-bit samples are not decoded");
}

TEST(Jpeg, ImageDecodeSendsOnlyJpegToTheJpegDecoder) {
    tarn_image img;
    const uint8_t short_jpeg[] = {0xFF, 0xD8, 0xFF};
    EXPECT_EQ(tarn_image_decode(short_jpeg, sizeof short_jpeg, &img), 0);
    // The JPEG start bytes are present, but at offset 2, where they must not count as a signature.
    const uint8_t not_jpeg[] = {0xFF, 0xD9, 0xFF, 0xD8, 0, 0, 0, 0};
    EXPECT_EQ(tarn_image_decode(not_jpeg, sizeof not_jpeg, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
    // Anything else is a PNG.
    const uint8_t rgb[6] = {1, 2, 3, 250, 251, 252};
    size_t png_len = 0;
    uint8_t *png = tarn_png_encode(rgb, 2, 1, 3, &png_len);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(tarn_image_decode(png, png_len, &img), 1);
    EXPECT_EQ(img.channels, 3u);
    // PNG is lossless, so the samples must match exactly, without the tolerance used against
    // djpeg.
    EXPECT_EQ(0, memcmp(img.pixels, rgb, 6));
    tarn_free(img.pixels);
    tarn_free(png);
    // A plain return rather than a skip: the checks above needed no tools, and their result should
    // stand.
    if (!have_tools()) return;
    jpeg_dir jd;
    // Neither side is a multiple of 8, so the coded blocks cover 16x8 while the reported size must
    // still be 9x7.
    std::vector<uint8_t> grey = jd.make(9, 7, 1, {});
    ASSERT_EQ(tarn_image_decode(grey.data(), grey.size(), &img), 1);
    EXPECT_EQ(img.channels, 1u);
    EXPECT_EQ(img.width, 9u);
    EXPECT_EQ(img.height, 7u);
    tarn_free(img.pixels);
}
