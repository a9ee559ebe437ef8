/*
 * Checks how animation clips are decoded from clip-set bytes and how the decoded clips answer
 * queries. Most tests describe clips with the writers' specs, turn them into bytes, load those
 * through the loaded fixture, then compare channel values or sampled poses with numbers worked out
 * by hand. Channels are numbered with the three root axes first, then three rotation axes per
 * group, so group g starts at 3 + 3g. Other tests damage or truncate the bytes, query the
 * per-character scale and node map from committed content, and compare a clip built directly in
 * memory with its decoded twin.
 */
#include "model/anim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "script/content.h"
#include "script/content_fixture.h"
#include "writers/damage.h"
#include "writers/clip_set.h"
#include "writers/clip_mem.h"

namespace {

// Loads in the constructor and frees the decoded channels in the destructor, whether or not the
// load succeeded. The input bytes stay alive as long as the clips, so a test may inspect the clips
// even if they were to refer back to the data.
struct loaded {
    std::unique_ptr<tarn_anim> a{new tarn_anim()};
    tw::bytes data;
    int ok = 0;
    explicit loaded(tw::bytes b) : data(std::move(b)) { ok = tarn_anim_load(a.get(), data.data(), data.size()); }
    ~loaded() { tarn_anim_free(a.get()); }
};

// Copies exactly count decoded values, so comparing with a literal list checks the channel's
// length as well as its contents.
std::vector<int32_t> values(const tarn_clip &c, int ch) {
    const tarn_anim_channel &x = c.channels[ch];
    return std::vector<int32_t>(x.values, x.values + x.count);
}

// Three empty root channels come first, so the first rotation channel passed in, or pushed on
// later, lands at index 3.
tw::clip_spec one_group(std::vector<tw::clip_channel> rotation) {
    tw::clip_spec c;
    c.nodes = {0};
    c.channels = {{}, {}, {}};
    for (auto &r : rotation) c.channels.push_back(r);
    return c;
}

TEST(ClipSet, SampleDecodesChannelsTrailersAndPadding) {
    loaded l(tw::clip_set_sample());
    ASSERT_EQ(l.ok, 1);
    ASSERT_EQ(l.a->clip_count, 3);
    const tarn_clip &w = l.a->clips[0];
    EXPECT_EQ(w.frames, 4);
    EXPECT_EQ(w.rate, 2);
    ASSERT_EQ(w.channel_count, 6);
    // A channel is a first value followed by running deltas: 10, then +1, -200 and +300. The last
    // two do not fit a signed byte, so they exercise the root escape.
    EXPECT_EQ(values(w, 0), (std::vector<int32_t>{10, 11, -189, 111}));
    EXPECT_EQ(values(w, 2), (std::vector<int32_t>{-5, -4, -3, -2}));
    // The steps are +255, -2048 and +5; the first two lie outside the plain rotation range of -120
    // to 119.
    EXPECT_EQ(values(w, 3), (std::vector<int32_t>{100, 355, -1693, -1688}));
    EXPECT_EQ(values(w, 4), (std::vector<int32_t>{0, -120, -1}));
    EXPECT_EQ(w.phase, 1);
    EXPECT_EQ(w.mark_count, 2);
    EXPECT_EQ(w.marks[0], 2);
    ASSERT_EQ(w.cue_count, 2);
    EXPECT_EQ(w.cues[0].value, 77);
    EXPECT_EQ(w.cues[1].kind, 16);
    int16_t e[3];
    // The position indexes the decoded values directly and is not divided by the clip's rate of 2:
    // position 2 gives the third value of channel 3.
    ASSERT_EQ(tarn_anim_node_euler(&w, 3, 2, e), 1);
    EXPECT_EQ(e[0], -1693);
    EXPECT_EQ(e[1], -1);  // clamped to its last value
    EXPECT_EQ(tarn_anim_node_euler(&w, 4, 2, e), 0);

    const tarn_clip &s = l.a->clips[1];  // after 16 bytes of padding, no trailer
    EXPECT_EQ(s.rate, 1);
    EXPECT_EQ(s.group_count, 2);
    EXPECT_EQ(s.mark_count, 0);
    EXPECT_EQ(s.cue_count, 0);
    // Two groups give 3 + 2 x 3 = 9 channels, so index 8 is the last axis of the second group.
    EXPECT_EQ(values(s, 8), (std::vector<int32_t>{9}));

    const tarn_clip &m = l.a->clips[2];
    EXPECT_EQ(m.hold, 1);
    EXPECT_EQ(m.no_wrap, 1);
    tarn_anim_group_euler(&m, 0, 5, e);
    EXPECT_EQ(e[0], 8);
    EXPECT_EQ(e[1], 0);  // missing channels sample as zero
    EXPECT_EQ(tarn_clip_wrapped(&m, 29, 1), 0);
}

// A plain rotation byte is the delta plus 120. From 240 up, the low four bits and the next byte
// form a signed 12-bit delta: 0xf8 0x00 is 0x800, or -2048. A plain root byte is a signed delta,
// and 0x80 announces a signed 16-bit one, high byte first: 0xff 0x38 is -200.
TEST(ClipSet, EscapesDecodeFromRawBytes) {
    struct {
        const char *what;
        bool root;
        tw::bytes raw;
        int32_t delta;
    } cases[] = {
        {"rotation 240 0xff", false, {240, 0xff}, 255},
        {"rotation 0xf8 0x00", false, {0xf8, 0x00}, -2048},
        {"rotation plain 0", false, {0}, -120},
        {"rotation plain 239", false, {239}, 119},
        {"root 0x80 0xff 0x38", true, {0x80, 0xff, 0x38}, -200},
        {"root plain 0xff", true, {0xff}, -1},
        {"rotation escape cut off", false, {240}, 0},
        {"root escape cut off", true, {0x80, 0x01}, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        tw::clip_spec s = one_group({});
        tw::clip_channel ch;
        ch.first = 1000;
        ch.raw = c.raw;
        if (c.root) {
            s.channels[0] = ch;
        } else {
            s.channels.push_back(ch);
        }
        loaded l(tw::clip_set({s}));
        ASSERT_EQ(l.ok, 1);
        auto v = values(l.a->clips[0], c.root ? 0 : 3);
        // A delta of 0 in the table marks an escape whose bytes run out. Such a channel keeps just
        // its first value, so a genuine zero delta cannot be added as a case without another
        // marker.
        bool cut = c.delta == 0;
        ASSERT_EQ(v.size(), cut ? 1u : 2u);
        if (!cut) {
            EXPECT_EQ(v[1], 1000 + c.delta);
        }
    }
}

TEST(ClipSet, HeaderBytesAndShortBlocks) {
    tw::clip_spec big;
    // A stored rate of 0 is expected to load as 1, and a group byte of 200 to be held to 128
    // groups, giving 3 + 384 = 387 channels.
    big.rate = 0;
    big.group_byte = 200;
    for (int i = 0; i < 128; i++) big.nodes.push_back(uint8_t(i));
    big.channels = {{7, {}, {}}};  // a block of size 4: one value
    loaded l(tw::clip_set({big}));
    ASSERT_EQ(l.ok, 1);
    const tarn_clip &c = l.a->clips[0];
    EXPECT_EQ(c.rate, 1);
    EXPECT_EQ(c.group_count, 128);
    EXPECT_EQ(c.channel_count, 3 + 3 * 128);
    EXPECT_EQ(values(c, 0), (std::vector<int32_t>{7}));
    EXPECT_EQ(c.channels[1].count, 0);
    int32_t r[3];
    // Position 50 is far past the single value, so x repeats 7, while the empty y channel samples
    // as 0.
    tarn_anim_root(&c, 50, r);
    EXPECT_EQ(r[0], 7);
    EXPECT_EQ(r[1], 0);
}

TEST(ClipSet, SamplingClampsFrames) {
    tw::clip_spec s = one_group({});
    tw::clip_channel x;
    x.first = 0;
    // The first value plus 29 deltas of 1 makes the value at each position equal to the position
    // itself, so a clamping error shows up directly in the number.
    for (int i = 0; i < 29; i++) x.deltas.push_back(1);  // 30 values 0..29
    s.channels[0] = x;
    loaded l(tw::clip_set({s}));
    ASSERT_EQ(l.ok, 1);
    struct {
        int frame;
        int32_t value;
    } cases[] = {{0, 0}, {12, 12}, {29, 29}, {1000, 29}, {-1, 0}};
    for (auto &c : cases) {
        int32_t r[3];
        tarn_anim_root(&l.a->clips[0], c.frame, r);
        EXPECT_EQ(r[0], c.value) << c.frame;
    }
    // Starting from ones proves that a null clip still writes zero to the output rather than
    // leaving it untouched.
    int32_t r[3] = {1, 1, 1};
    tarn_anim_root(nullptr, 0, r);
    EXPECT_EQ(r[0], 0);
}

// The expected results follow from adding the phase to both ends, taking the remainder by frames,
// and reporting a wrap when the second remainder is smaller. From 20 to 26 gives 25 and 31 mod 30
// = 1, a wrap; from 20 to 24 gives 25 and 29, none. From -6 to -4 gives -1 and 1, whose unsigned
// remainders are 15 and 1.
TEST(ClipSet, WrapTest) {
    tarn_clip c = {};
    c.frames = 30;
    c.phase = 5;
    struct {
        int32_t from, to;
        int wrapped;
    } cases[] = {{20, 26, 1}, {20, 24, 0}, {26, 20, 0}, {24, 25, 1},
                 // Unsigned: -1 is 2^32 - 1, which is 15 modulo 30.
                 {-6, -4, 1}};
    for (auto &k : cases) EXPECT_EQ(tarn_clip_wrapped(&c, k.from, k.to), k.wrapped) << k.from << " " << k.to;
    // Zero frames would make the remainder a division by zero, so the answer has to be 0 before
    // that step.
    c.frames = 0;
    EXPECT_EQ(tarn_clip_wrapped(&c, 20, 26), 0);
    EXPECT_EQ(tarn_clip_wrapped(nullptr, 20, 26), 0);
}

TEST(ClipSet, PaddingRules) {
    tw::clip_spec s = one_group({});
    s.channels[0].first = 42;
    tw::bytes padded = tw::clip_set({s});
    padded.insert(padded.begin(), 16, 0);  // a zero size word at 0 skips to offset 16
    loaded l(padded);
    ASSERT_EQ(l.ok, 1);
    EXPECT_EQ(l.a->clips[0].channels[0].first, 42);
    // A second zero word at the skip target ends reading.
    tw::bytes two(32, 0);
    tw::bytes after = tw::clip_set({s});
    two.insert(two.end(), after.begin(), after.end());
    // The valid clip at offset 32 is never reached, and a set without a single clip counts as a
    // failed load.
    loaded stop(two);
    EXPECT_EQ(stop.ok, 0);
}

TEST(ClipSet, LimitsOnClipsMarksAndCues) {
    tw::clip_spec s = one_group({});
    for (int i = 0; i < 19; i++) s.marks.push_back(uint16_t(i + 1));
    for (int i = 0; i < 40; i++) s.cues.push_back({1, uint16_t(i), uint16_t(i)});
    std::vector<tw::clip_spec> many(129, s);
    loaded l(tw::clip_set(many));
    ASSERT_EQ(l.ok, 1);
    EXPECT_EQ(l.a->clip_count, 128);
    // Looking at the last clip kept also shows that surplus marks and cues are stepped over: if
    // they were not, the clips after the first would be read from the wrong offset.
    const tarn_clip &c = l.a->clips[127];
    EXPECT_EQ(c.mark_count, 16);
    EXPECT_EQ(c.marks[14], 15);
    EXPECT_EQ(c.cue_count, 32);
    EXPECT_EQ(c.cues[31].value, 31);
    // An entry running past the data ends reading; the clips before it stay.
    tw::bytes cut = tw::clip_set({s, s});
    cut.resize(cut.size() - 1);
    loaded two(cut);
    EXPECT_EQ(two.ok, 1);
    EXPECT_EQ(two.a->clip_count, 1);
    tw::bytes lone = tw::clip_set({s});
    // Here the truncated entry is the first one, so no clip remains and the load fails, unlike the
    // two-clip case above.
    lone.resize(lone.size() - 1);
    loaded none(lone);
    EXPECT_EQ(none.ok, 0);
}

// There are no expectations on values here: the test passes if loading and sampling damaged input
// does not crash. The clips are walked even after a failed load, so clip_count and the channels
// must stay consistent in that case too. Positions -1 to 5 go past both ends of a four-value
// channel.
TEST(ClipSet, EveryPrefixAndByteCorruptionLoadsOrFailsCleanly) {
    tw::bytes base = tw::clip_set_sample();
    auto exercise = [](const tw::bytes &b) {
        loaded l(b);
        for (int i = 0; i < l.a->clip_count; i++) {
            const tarn_clip &c = l.a->clips[i];
            int32_t r[3];
            int16_t e[3];
            for (int f = -1; f < 6; f++) {
                tarn_anim_root(&c, f, r);
                for (int g = 0; g < c.group_count; g++) tarn_anim_group_euler(&c, g, f, e);
            }
            tarn_clip_wrapped(&c, 3, 100);
        }
    };
    tw::each_damaged(base, exercise);
}

TEST(ClipSet, CharacterScaleAndNodeMap) {
    content_state kept;
    // 131 is the fallback both before any content is committed and, further down, for a code that
    // no character has.
    EXPECT_EQ(tarn_char_scale("AB"), 131);  // no content yet
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_character_def &c = staged->characters[3];
    strcpy(c.code, "AB");
    c.scale = 200;
    c.has_node_map = 1;
    c.node_map[29] = 7;
    strcpy(staged->characters[4].code, "CD");
    tarn_content_commit(staged.get());
    EXPECT_EQ(tarn_char_scale("AB"), 200);
    EXPECT_EQ(tarn_char_scale("ZZ"), 131);
    // Starting at -1 shows that the count is written on success; the later query for a character
    // without a map must reset it to 0.
    int n = -1;
    const int8_t *map = tarn_char_node_map("AB", &n);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(n, 30);
    EXPECT_EQ(map[29], 7);
    EXPECT_EQ(tarn_char_node_map("CD", &n), nullptr);
    EXPECT_EQ(n, 0);
}

// The in-memory clip sets the battle's tests build answer every query as the same clip read
// from its disc bytes does.
TEST(ClipSet, MemorySetMatchesTheLoadedClip) {
    tw::clip_spec disc;
    disc.frames = 6;
    disc.rate = 2;
    disc.hold = 1;
    disc.marks = {2, 4};
    disc.cues = {{2, 3, 0x41}, {5, 1, 9}};
    // The disc form holds a first value and deltas, while the memory form below holds the sums:
    // 10, then 10 + 5 = 15, 15 - 300 = -285, and so on to -276.
    disc.channels = {{10, {5, -300, 7, 1, 1}, {}}, {}, {-4, {1, 1, 1, 1, 1}, {}}};
    loaded l(tw::clip_set({disc}));
    ASSERT_EQ(l.ok, 1);

    tw::clip_mem_spec mem;
    mem.frames = 6;
    mem.key_step = 2;
    mem.hold = 1;
    mem.marks = {2, 4};
    mem.cues = {{2, 3, 0x41}, {5, 1, 9}};
    mem.root[0] = {10, 15, -285, -278, -277, -276};
    mem.root[2] = tw::clip_mem_ramp(6, -4, 1);
    auto m = std::make_unique<tarn_anim>();
    tw::clip_mem(m.get(), {mem});
    ASSERT_EQ(m->clip_count, 1);

    const tarn_clip &a = l.a->clips[0], &b = m->clips[0];
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.rate, a.rate);
    EXPECT_EQ(b.hold, a.hold);
    EXPECT_EQ(b.mark_count, a.mark_count);
    // The whole array is compared, so slots beyond mark_count must match as well.
    EXPECT_EQ(memcmp(b.marks, a.marks, sizeof a.marks), 0);
    ASSERT_EQ(b.cue_count, a.cue_count);
    for (int i = 0; i < a.cue_count; i++) {
        EXPECT_EQ(b.cues[i].kind, a.cues[i].kind);
        EXPECT_EQ(b.cues[i].frame, a.cues[i].frame);
        EXPECT_EQ(b.cues[i].value, a.cues[i].value);
    }
    // The range runs past both ends of the six values, so clamping is compared along with the
    // stored positions.
    for (int f = -1; f < 9; f++) {
        int32_t ra[3], rb[3];
        tarn_anim_root(&a, f, ra);
        tarn_anim_root(&b, f, rb);
        SCOPED_TRACE(f);
        EXPECT_EQ(std::vector<int32_t>(rb, rb + 3), std::vector<int32_t>(ra, ra + 3));
    }
    // The unique_ptr releases just the struct, so what the clips hold has to be freed explicitly,
    // as the loaded fixture does for its own set.
    tarn_anim_free(m.get());
    EXPECT_EQ(m->clip_count, 0);
}

}  // namespace
