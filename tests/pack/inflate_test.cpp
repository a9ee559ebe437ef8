/*
 * Checks a raw DEFLATE decoder and its zlib wrapper from both sides: streams that have to decode
 * exactly, and damaged ones that have to give 0. The streams come from files a Python script
 * writes, from a bit writer that lays down block headers and codes by hand, or from a literal byte
 * list. Raw streams go through a call that reports both the bytes written and the bytes consumed,
 * wrapped ones through a call that reports only the output size. The reference vectors get exactly
 * the room their output needs and then one byte less, so a capacity check that is off by one
 * shows.
 */
#include "pack/inflate.h"
#include "support/test_support.h"
#include "writers/deflate_bits.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

namespace {

using bit_writer = tw::deflate_bits;

// On success out is cut to the decoded size, so callers can compare whole vectors; on failure it
// keeps all cap + 16 filler bytes. The decoder is told only about cap.
int inflate(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t cap) {
    out.assign(cap + 16, 0xAA);
    size_t n = 0;
    int ok = tarn_inflate(in.data(), in.size(), out.data(), cap, &n, nullptr);
    if (ok) out.resize(n);
    return ok;
}

}  // namespace

// Every stream Python's zlib makes (all levels, all strategies, sync and full flushes, stored
// blocks of 0 and 65535 bytes, a match of 258 at distance 32768) decodes to its input, consuming
// exactly the stream; one byte less of output room fails.
TEST(Inflate, DecodesReferenceVectors) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    tt::temp_dir dir;
    std::string script = std::string(tt::data_dir()) + "/deflate/make_vectors.py";
    tt::run_result r = tt::run_command("python3", {script, dir.path});
    ASSERT_EQ(r.status, 0) << r.err;
    DIR *d = opendir(dir.path.c_str());
    ASSERT_NE(d, nullptr);
    int seen = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        size_t dot = name.rfind('.');
        // An .in file is the expected output and is read together with its stream, so it is not a
        // case of its own. The test on the first character also drops the "." and ".." entries.
        if (name[0] == '.' || dot == std::string::npos || name.substr(dot) == ".in") continue;
        SCOPED_TRACE(name);
        bool is_zlib = name.substr(dot) == ".zlib";
        std::vector<uint8_t> stream = tt::read_file(dir / name);
        std::vector<uint8_t> want = tt::read_file(dir / (name.substr(0, dot) + ".in"));
        // The extra byte keeps data() usable when the expected output is empty; the capacity
        // passed below is still want.size().
        std::vector<uint8_t> out(want.size() + 1);
        size_t n = 0, used = 0;
        if (is_zlib) {
            ASSERT_EQ(tarn_zlib_decompress(stream.data(), stream.size(), out.data(), want.size(), &n), 1);
        } else {
            ASSERT_EQ(tarn_inflate(stream.data(), stream.size(), out.data(), want.size(), &n, &used), 1);
            EXPECT_EQ(used, stream.size());
        }
        out.resize(n);
        EXPECT_EQ(out, want);
        // With an empty output there is no smaller room to try: want.size() - 1 would wrap round
        // to the largest size_t.
        if (!want.empty()) {
            EXPECT_EQ(is_zlib ? tarn_zlib_decompress(stream.data(), stream.size(), out.data(), want.size() - 1, &n)
                              : tarn_inflate(stream.data(), stream.size(), out.data(), want.size() - 1, &n, &used),
                      0);
        }
        seen++;
    }
    closedir(d);
    // If the script wrote few files or none, the loop would pass without having checked much, so a
    // minimum number of streams is required.
    EXPECT_GE(seen, 19);
}

TEST(Inflate, AcceptsEdgeStreams) {
    std::vector<uint8_t> out;
    {
        SCOPED_TRACE("empty stored block, then a final fixed block");
        bit_writer b;
        // One bit for "not final", two for type 0 and five of padding reach the byte boundary
        // where a stored block's length must start. Length 0 is followed by its complement 0xFFFF.
        b.put(0, 1).put(0, 2).put(0, 5).put(0x0000, 16).put(0xFFFF, 16);
        b.put(1, 1).put(1, 2).fixed_literal('x').code(0, 7);
        ASSERT_EQ(inflate(b.done(), out, 1), 1);
        EXPECT_EQ(out, std::vector<uint8_t>{'x'});
    }
    {
        SCOPED_TRACE("a distance equal to the output so far");
        bit_writer b;
        b.put(1, 1).put(1, 2).fixed_literal('a').fixed_literal('b');
        // The match copies 4 bytes from 2 back when just 2 exist, so it reads bytes it has itself
        // written: "ab" grows to "ababab", which fills the capacity of 6 exactly.
        b.fixed_match(4, 2).code(0, 7);
        ASSERT_EQ(inflate(b.done(), out, 6), 1);
        EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 'a', 'b', 'a', 'b'}));
    }
    {
        SCOPED_TRACE("the consumed count includes the byte with the last bit, not the bytes after");
        bit_writer b;
        // 3 header bits, 8 for the literal and 7 for the end code make 18 bits, so the stream
        // takes 3 bytes and the 0x55 added below is a fourth that must not be counted.
        b.put(1, 1).put(1, 2).fixed_literal('a').code(0, 7);
        std::vector<uint8_t> s = b.done();
        size_t used_bytes = s.size();
        s.push_back(0x55);
        size_t n = 0, used = 0;
        out.assign(4, 0);
        ASSERT_EQ(tarn_inflate(s.data(), s.size(), out.data(), 4, &n, &used), 1);
        EXPECT_EQ(used, used_bytes);
    }
}

TEST(Inflate, RefusesDamagedStreams) {
    struct bad {
        const char *what;
        std::vector<uint8_t> stream;
        size_t cap;
    };
    // Starts a final block with the fixed codes. Each call returns a fresh writer, so the cases do
    // not share bits.
    auto fixed = [] {
        bit_writer b;
        b.put(1, 1).put(1, 2);
        return b;
    };
    std::vector<bad> cases;
    cases.push_back({"block type 3", bit_writer().put(1, 1).put(3, 2).done(), 16});
    {
        // Every code-length length 1: 19 codes of one bit cannot all exist.
        bit_writer b;
        // The last count field, 15, means 15 + 4 = 19 code-length lengths follow, which is all of
        // them.
        b.put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(15, 4);
        for (int i = 0; i < 19; i++) b.put(1, 3);
        cases.push_back({"over-subscribed code-length code", b.done(), 16});
    }
    {
        // A lone code-length code is incomplete.
        bit_writer b;
        // A count field of 0 still means 4 lengths: one of 1 bit and three of 0.
        b.put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(0, 4).put(1, 3).put(0, 3).put(0, 3).put(0, 3);
        cases.push_back({"incomplete code-length code", b.done(), 16});
    }
    // 30 would announce 257 + 30 = 287 literal and length codes, one more than the 286 the format
    // allows.
    cases.push_back({"HLIT above 29", bit_writer().put(1, 1).put(2, 2).put(30, 5).put(0, 5).put(0, 4).done(), 16});
    {
        bit_writer b = fixed();
        b.fixed_literal('a');
        b.fixed_match(3, 2).code(0, 7);
        cases.push_back({"distance farther than the output", b.done(), 16});
    }
    {
        bit_writer b = fixed();
        b.fixed_literal('a').fixed_literal('b').code(0, 7);
        cases.push_back({"output one byte short", b.done(), 1});
    }
    {
        bit_writer b;
        // The block itself is sound, but its first bit says another follows, and the input stops
        // there.
        b.put(0, 1).put(1, 2).fixed_literal('a').code(0, 7);
        cases.push_back({"last block not final", b.done(), 16});
    }
    cases.push_back({"stored length and complement disagree", bit_writer().put(1, 1).put(0, 2).put(0, 5).put(3, 16).put(0, 16).done(), 16});
    cases.push_back({"stored block longer than the input", bit_writer().put(1, 1).put(0, 2).put(0, 5).put(3, 16).put(0xFFFC, 16).put('a', 8).done(), 16});
    {
        bit_writer b = fixed();
        // The 8-bit fixed codes from 0xC0 stand for symbols 280 and up, so 0xC6 is 280 + 6 = 286.
        // It has a code but no length assigned to it.
        b.fixed_literal('a').code(0xC6, 8).code(0, 5);  // length symbol 286
        cases.push_back({"length symbol 286", b.done(), 16});
    }
    {
        bit_writer b = fixed();
        b.fixed_literal('a');
        // The 7-bit code 1 is symbol 257, a match of length 3, so the decoder gets as far as the
        // distance.
        b.code(1, 7).code(30, 5);  // distance code 30
        cases.push_back({"distance code 30", b.done(), 16});
    }
    cases.push_back({"no input", {}, 16});
    {
        bit_writer b = fixed();
        b.fixed_literal('a');
        std::vector<uint8_t> s = b.done();
        cases.push_back({"ends inside a block", s, 16});
    }
    for (const bad &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(c.cap);
        // Arbitrary starting values show that a failed call leaves both results as they were.
        size_t n = 12345, used = 6789;
        EXPECT_EQ(tarn_inflate(c.stream.data(), c.stream.size(), out.data(), c.cap, &n, &used), 0);
        EXPECT_EQ(n, 12345u);
        EXPECT_EQ(used, 6789u);
    }
}

TEST(Inflate, ZlibWrapperChecksHeaderAndAdler) {
    // zlib.compress(b"hello") from Python.
    const std::vector<uint8_t> good = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
    uint8_t out[8];
    size_t n = 0;
    ASSERT_EQ(tarn_zlib_decompress(good.data(), good.size(), out, sizeof out, &n), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), "hello");
    struct bad {
        const char *what;
        size_t at;
        uint8_t value;
    };
    // Each case replaces one byte of the good stream. Offsets 0 and 1 are the header, and 12 is
    // the last byte of the Adler-32. For the check bits, 0x789C is a multiple of 31 and 0x789D
    // leaves a remainder of 1.
    const bad cases[] = {
        {"bad Adler", 12, 0x16},
        {"method 7", 0, 0x77},
        {"preset dictionary", 1, 0xBB},  // 0x78BB is a multiple of 31 with bit 5 set
        {"check bits", 1, 0x9D},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = good;
        s[c.at] = c.value;
        EXPECT_EQ(tarn_zlib_decompress(s.data(), s.size(), out, sizeof out, &n), 0);
    }
    EXPECT_EQ(tarn_zlib_decompress(good.data(), good.size() - 1, out, sizeof out, &n), 0);
    // Five bytes cannot even hold the 2-byte header and the 4-byte Adler-32.
    EXPECT_EQ(tarn_zlib_decompress(good.data(), 5, out, sizeof out, &n), 0);
}
