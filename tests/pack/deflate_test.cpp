// ctest-timeout: 120
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "support/test_support.h"
#include "util/core.h"

#include "util/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A linear congruential generator, so the same seed gives the same bytes on each run. The top byte
// is taken because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return v;
}

// Appends a word and one letter at a time, so repeats are frequent but broken up by the varying
// letter. The last word may overshoot the length, hence the final resize.
std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
    static const char *words[] = {"marsh", "light", "tarn", "wimble", "step", "beat", "dance", "  ", "\n", "0123"};
    std::vector<uint8_t> v;
    while (v.size() < n) {
        seed = seed * 1664525u + 1013904223u;
        const char *w = words[(seed >> 24) % 10];
        v.insert(v.end(), w, w + std::char_traits<char>::length(w));
        v.push_back(uint8_t('a' + (seed >> 8) % 26));
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> deflate(const std::vector<uint8_t> &in) {
    size_t n = 0;
    uint8_t *z = tarn_deflate(in.data(), in.size(), &n);
    EXPECT_NE(z, nullptr);
    std::vector<uint8_t> out(z, z + n);
    tarn_free(z);
    return out;
}

// Succeeds only if the stream ends exactly at the end of the input; bytes left over count as
// failure and give the single byte 0xEE. The spare byte keeps the output pointer usable when the
// expected size is 0, while the decoder is told the true size.
std::vector<uint8_t> inflate(const std::vector<uint8_t> &z, size_t size) {
    std::vector<uint8_t> out(size + 1);
    size_t n = 0, used = 0;
    if (!tarn_inflate(z.data(), z.size(), out.data(), size, &n, &used) || used != z.size()) return {0xEE};
    out.resize(n);
    return out;
}

// An empty stored block has length 0 followed by its complement, which gives these four bytes on a
// byte boundary. The tests use them to find where parts were joined.
size_t count_sync_marks(const std::vector<uint8_t> &z) {
    const uint8_t mark[4] = {0, 0, 0xFF, 0xFF};
    size_t c = 0;
    for (auto it = z.begin(); (it = std::search(it, z.end(), mark, mark + 4)) != z.end(); ++it) c++;
    return c;
}

}  // namespace

// Python's zlib inflates our raw and zlib output back to the input; so does our own decoder. The
// 5 MiB input goes through the parallel parts.
TEST(Deflate, IndependentDecoderReadsOutput) {
    // The skip comes before the loop, so without Python the checks with our own decoder do not run
    // here either.
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    tt::temp_dir dir;
    std::vector<uint8_t> runs;
    // Run lengths go from 1 to 694 bytes, on both sides of the longest deflate match, 258.
    for (int i = 0; i < 300; i++) runs.insert(runs.end(), size_t(1 + i * 7 % 700), uint8_t(i * 37));
    std::vector<uint8_t> big = text_bytes(5 << 20, 3);
    std::vector<uint8_t> noise = random_bytes(1 << 20, 5);
    // Replaces the third mebibyte with noise, so incompressible data lies between stretches of
    // text in one stream.
    std::copy(noise.begin(), noise.end(), big.begin() + (2 << 20));
    // A random stretch repeated at the window's farthest distance, and blocks of text whose
    // lengths sit on either side of a block's 32 KiB so that matches cross between blocks.
    std::vector<uint8_t> far = random_bytes(32767, 6);
    far.insert(far.end(), far.begin(), far.end());
    far.insert(far.end(), far.begin(), far.begin() + 5000);
    std::vector<uint8_t> edges;
    for (size_t n : {32767u, 32768u, 32769u, 1u, 3u, 65536u}) {
        std::vector<uint8_t> t = text_bytes(n, uint32_t(n));
        edges.insert(edges.end(), t.begin(), t.end());
    }
    const std::pair<const char *, std::vector<uint8_t>> inputs[] = {
        {"empty", {}}, {"text", text_bytes(300000, 1)}, {"random", random_bytes(100000, 2)}, {"runs", runs}, {"big", big},
        {"one", {7}},  {"three", {1, 2, 3}},            {"far", far},                      {"edges", edges},
    };
    for (const auto &[name, data] : inputs) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> z = deflate(data);
        EXPECT_EQ(inflate(z, data.size()), data);
        size_t zn = 0;
        uint8_t *zl = tarn_zlib_compress(data.data(), data.size(), &zn);
        ASSERT_NE(zl, nullptr);
        // Two header bytes and a four-byte Adler-32 are the least a zlib stream adds, even for
        // empty input.
        ASSERT_GE(zn, 6u);
        EXPECT_EQ(zl[0], 0x78);
        EXPECT_EQ(zl[1], 0xDA);
        std::vector<uint8_t> back(data.size() + 1);
        size_t bn = 0;
        EXPECT_EQ(tarn_zlib_decompress(zl, zn, back.data(), data.size(), &bn), 1);
        ASSERT_TRUE(tt::write_file(dir / (std::string(name) + ".zlib"), zl, zn));
        tarn_free(zl);
        ASSERT_TRUE(tt::write_file(dir / (std::string(name) + ".in"), data));
        ASSERT_TRUE(tt::write_file(dir / (std::string(name) + ".raw"), z));
    }
    // The names must agree with the table above: an input added only there would not be checked by
    // Python. The window argument -15 makes zlib read a raw stream without header and checksum.
    const char *check =
        "import sys, zlib\n"
        "d = sys.argv[1]\n"
        "for n in ['empty', 'text', 'random', 'runs', 'big', 'one', 'three', 'far', 'edges']:\n"
        "    want = open(d + '/' + n + '.in', 'rb').read()\n"
        "    assert zlib.decompress(open(d + '/' + n + '.raw', 'rb').read(), -15) == want, n\n"
        "    assert zlib.decompress(open(d + '/' + n + '.zlib', 'rb').read()) == want, n\n"
        "print('ok')\n";
    tt::run_result r = tt::run_command("python3", {"-c", check, dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

// The parse is worth its cost: on a mix of text, small binary records, noise, runs and a gradient
// the output is smaller than zlib's at its best level.
TEST(Deflate, SmallerThanZlibAtItsBestLevel) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    tt::temp_dir dir;
    std::vector<uint8_t> mix = text_bytes(200000, 41);
    uint32_t seed = 43;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; i++) {
        // Values in a braced list are evaluated from left to right, so the generator's order, and
        // with it the data, is fixed. Each record is 16 bytes with small values and constant
        // bytes, which suits short matches and skewed literal codes.
        uint32_t rec[4] = {next() % 64, 0x80000000u | (next() % 4096), next() % 7, 1};
        const auto *p = reinterpret_cast<const uint8_t *>(rec);
        mix.insert(mix.end(), p, p + sizeof rec);
    }
    std::vector<uint8_t> noise = random_bytes(50000, 47);
    mix.insert(mix.end(), noise.begin(), noise.end());
    for (int i = 0; i < 400; i++) mix.insert(mix.end(), size_t(next() % 600 + 1), uint8_t(next() >> 28));
    // Each value is held for two bytes while the ramp climbs from 0 to 255, with noise of 0 to 3
    // added. Near the top the sum wraps, for example 255 + 3 to 2.
    for (size_t i = 0; i < 100000; i++) mix.push_back(uint8_t((i % 512) / 2 + ((next() >> 29) & 3)));
    std::vector<uint8_t> z = deflate(mix);
    EXPECT_EQ(inflate(z, mix.size()), mix);
    ASSERT_TRUE(tt::write_file(dir / "mix.in", mix));
    ASSERT_TRUE(tt::write_file(dir / "mix.size", std::to_string(z.size())));
    const char *check =
        "import sys, zlib\n"
        "d = sys.argv[1]\n"
        "ours = int(open(d + '/mix.size').read())\n"
        "best = len(zlib.compress(open(d + '/mix.in', 'rb').read(), 9))\n"
        "print('smaller' if ours < best else 'not smaller: %d against %d' % (ours, best))\n";
    tt::run_result r = tt::run_command("python3", {"-c", check, dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "smaller\n");
}

TEST(Deflate, EmptyInputIsOneFixedBlock) {
    // The low bits of 0x03 are the final flag and block type 1, the fixed codes. The end-of-block
    // code is seven zero bits, so the ten bits fill two bytes.
    EXPECT_EQ(deflate({}), (std::vector<uint8_t>{0x03, 0x00}));
}

// 2 MiB is cut into two 1 MiB parts, joined at an empty stored block, each decodable alone; one
// byte less stays one part.
TEST(Deflate, SplitsIntoPartsFromTwoMebibytes) {
    std::vector<uint8_t> in = text_bytes(2097152, 9);
    std::vector<uint8_t> z = deflate(in);
    EXPECT_EQ(inflate(z, in.size()), in);
    const uint8_t mark[4] = {0, 0, 0xFF, 0xFF};
    // The last mark is the join, and the second part begins right after it. Inflating that part on
    // its own shows that none of its matches reach back across the cut.
    auto at = std::find_end(z.begin(), z.end(), mark, mark + 4);
    ASSERT_NE(at, z.end());
    std::vector<uint8_t> second(at + 4, z.end());
    EXPECT_EQ(inflate(second, 1048576), std::vector<uint8_t>(in.begin() + 1048576, in.end()));

    in.pop_back();
    z = deflate(in);
    EXPECT_EQ(inflate(z, in.size()), in);
    EXPECT_EQ(count_sync_marks(z), 0u);
}

TEST(Deflate, ShapesOfOutput) {
    {
        SCOPED_TRACE("a run of one byte becomes matches of 258 at distance 1");
        // The extra byte is the first literal; the other 258 * 4000 bytes can then be copied from
        // one byte back.
        std::vector<uint8_t> in(258 * 4000 + 1, 'q');
        std::vector<uint8_t> z = deflate(in);
        // 4000 matches of the longest length cost a few bits each with their codes.
        EXPECT_LT(z.size(), 4000u * 3 / 8 + 64);
        EXPECT_EQ(inflate(z, in.size()), in);
    }
    {
        SCOPED_TRACE("a repeat at the window's farthest distance is found");
        std::vector<uint8_t> in = random_bytes(32767, 13);
        in.insert(in.end(), in.begin(), in.end());
        std::vector<uint8_t> z = deflate(in);
        // The second half may cost fewer than 600 bytes. If the repeat were missed, the output
        // would be close to twice 32767.
        EXPECT_LT(z.size(), 32767u + 600);
        EXPECT_EQ(inflate(z, in.size()), in);
    }
    {
        SCOPED_TRACE("random data comes out as stored blocks");
        std::vector<uint8_t> in = random_bytes(100000, 11);
        std::vector<uint8_t> z = deflate(in);
        EXPECT_EQ(z[0] & 7, 0);  // not final, stored
        // A stored block costs 5 bytes beyond its data. For 100000 bytes the bound allows 6 + 2 =
        // 8 blocks, or 40 bytes.
        EXPECT_LE(z.size(), in.size() + 5 * (in.size() / 16384 + 2));
        EXPECT_EQ(inflate(z, in.size()), in);
    }
}

TEST(Deflate, SameInputSameBytes) {
    // 3 MiB is above the 2 MiB limit for splitting, so the order in which parts finish must not
    // show in the output.
    std::vector<uint8_t> in = text_bytes(3 << 20, 21);
    EXPECT_EQ(deflate(in), deflate(in));
}

TEST(Deflate, SameBytesAtAnyThreadCount) {
    std::vector<uint8_t> in = text_bytes(5 << 20, 33);
    // The run with one processor is the reference: where the input is cut must depend on its size
    // and not on the number of threads.
    tarn_pool_set_processors(1);
    std::vector<uint8_t> one = deflate(in);
    for (int threads : {3, 16}) {
        SCOPED_TRACE(threads);
        tarn_pool_set_processors(threads);
        EXPECT_EQ(deflate(in), one);
    }
    // The setting is not tied to one call, so it is changed back here to keep the 16 from reaching
    // later work.
    tarn_pool_set_processors(0);
    EXPECT_EQ(inflate(one, in.size()), in);
}
