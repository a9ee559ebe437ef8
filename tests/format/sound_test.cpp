/*
 * Decodes sound tables assembled in memory from synthetic VAG clips, VAB headers and cue tables,
 * and checks the clips and cues that come out. Headers are first paired with bodies by size, then
 * each body is split into clips, and each cue picks a tone by its own position and note, which
 * gives it a clip, gain, pan and rate. Further tests feed in tables that contradict themselves,
 * which must be refused or leave a cue without a clip. The last one turns single clips into
 * samples on demand, where the caller frees the result only if it was decoded into a new buffer.
 */
#include "format/sound.h"

#include <gtest/gtest.h>

#include <cmath>

#include "format/sedt.h"
#include "format/vab.h"
#include "util/core.h"
#include "writers/console_formats.h"
#include "writers/flac_writer.h"

namespace {

// Starts zeroed and frees in the destructor, so a test that leaves early through an ASSERT does
// not leak its clips and cues.
struct bank {
    tarn_sound_bank b{};
    ~bank() { tarn_sound_bank_free(&b); }
};

// A sawtooth between -2000 and 1999. Most callers ask for a multiple of 28 samples, because a VAG
// block decodes to 28 and such a clip needs no padding.
std::vector<int16_t> ramp(int n, int step) {
    std::vector<int16_t> s;
    for (int i = 0; i < n; i++) s.push_back((int16_t)((i * step) % 4000 - 2000));
    return s;
}

// Two VABs in the thirds layout: headers 0 and 1, bodies 2 and 3, cue tables 4 and 5.
tw::bytes two_vab_table() {
    // The second argument puts the loop start at block 1, which the decoder reports as frame 28.
    tw::bytes v1 = tw::vag_clip(ramp(56, 37)), v2 = tw::vag_clip(ramp(84, 11), 1);
    tw::bytes body_a = v1;
    tw::put_bytes(body_a, v2);
    // A tone lists volume, pan, centre note, lowest and highest note, and a VAG number counted
    // from 1. The two tones split the keyboard at note 60.
    tw::vab_program p0{90, 20, {{100, 10, 60, 0, 59, 1}, {80, 100, 72, 60, 127, 2}}};
    tw::vab_program p1{127, 64, {{127, 64, 60, 0, 127, 1}}};
    tw::bytes head_a = tw::vab_header({p0, p1}, {(uint32_t)v1.size(), (uint32_t)v2.size()}, 100);
    tw::bytes v3 = tw::vag_clip(ramp(28, 5));
    tw::bytes head_b = tw::vab_header({p1}, {(uint32_t)v3.size()});
    // A cue lists id, level, note and fine tune, and its position selects the program. Four cues
    // against two programs leave the last two without one.
    tw::bytes cues_a = tw::cue_table({{0x101, 90, 50, 0}, {0x102, 64, 72, 64}, {0x103, 20, 60, 0}, {0x104, 5, 60}});
    tw::bytes cues_b = tw::cue_table({{0x201, 127, 128 - 1}});
    return tw::sedt({head_a, head_b, body_a, v3, cues_a, cues_b});
}

TEST(SoundBank, DecodesClipsAndCuesOfEveryVab) {
    tw::bytes t = two_vab_table();
    bank k;
    ASSERT_EQ(tarn_sound_decode_sedt(&k.b, t.data(), t.size()), 1);
    ASSERT_EQ(k.b.clip_count, 3);
    EXPECT_STREQ(k.b.clips[0].name, "v01");
    EXPECT_STREQ(k.b.clips[1].name, "v02");
    EXPECT_STREQ(k.b.clips[2].name, "v01");
    EXPECT_EQ(k.b.clips[0].frames, 56);
    EXPECT_EQ(k.b.clips[0].loop_start, -1);
    EXPECT_EQ(k.b.clips[1].frames, 84);
    EXPECT_EQ(k.b.clips[1].loop_start, 28);
    EXPECT_EQ(k.b.clips[0].rate, 44100u);  // the first tone of VAG 1 has centre 60
    // A centre note one octave above 60 halves the rate: 44100 / 2 = 22050.
    EXPECT_EQ(k.b.clips[1].rate, 22050u);  // centre 72
    EXPECT_EQ(k.b.clips[0].encoding, TARN_SOUND_VAG);
    ASSERT_EQ(k.b.cue_count, 5);
    const tarn_sound_cue &a = k.b.cues[0];
    EXPECT_EQ(a.id, 0x101);
    EXPECT_EQ(a.level, 90);
    EXPECT_EQ(a.bank, 0);
    EXPECT_EQ(a.clip, 0);  // program 0, note 50: the first tone (0..59)
    EXPECT_EQ(a.gain, 100 * 90 * 100);
    EXPECT_EQ(a.pan, 10);
    EXPECT_EQ(a.program_pan, 20);
    // Ten semitones below the centre note gives 44100 * 2^(-10/12), which rounds to 24750.
    EXPECT_EQ(a.rate, (uint32_t)(44100.0 * std::pow(2.0, (50 - 60) / 12.0) + 0.5));
    const tarn_sound_cue &b = k.b.cues[1];
    EXPECT_EQ(b.clip, 0);  // program 1 only has VAG 1 (centre 60); note 72 with fine 64
    // A fine tune of 64 / 1536 of an octave is half a semitone, added to the full octave between
    // notes 60 and 72.
    EXPECT_EQ(b.rate, (uint32_t)(44100.0 * std::pow(2.0, 64 / 1536.0 + (72 - 60) / 12.0) + 0.5));
    // Records past the program count keep the defaults.
    EXPECT_EQ(k.b.cues[2].clip, -1);
    EXPECT_EQ(k.b.cues[2].gain, TARN_SOUND_FULL_GAIN);
    EXPECT_EQ(k.b.cues[2].pan, 64);
    EXPECT_EQ(k.b.cues[4].bank, 1);
    // Clip indices run across the whole bank. The first VAB supplies clips 0 and 1, so VAG 1 of
    // the second becomes clip 2.
    EXPECT_EQ(k.b.cues[4].clip, 2);
}

TEST(SoundBank, CueTableIsTheEntryTwoThirdsOfTheCountOn) {
    // Entry h + 2n/3 (not h + 2*(n/3)) holds the cue table; every other entry is a decoy table
    // whose sound id names its own position.
    tw::bytes v = tw::vag_clip(ramp(28, 3));
    tw::vab_program p{127, 64, {{127, 64, 60, 0, 127, 1}}};
    tw::bytes head = tw::vab_header({p}, {(uint32_t)v.size()});
    // Counts 5 and 8 tell the two formulas apart: for 5, 10 / 3 gives entry 3, while 2 * (5 / 3)
    // would give entry 2.
    for (uint32_t n : {3u, 4u, 5u, 7u, 8u}) {
        SCOPED_TRACE(n);
        std::vector<tw::bytes> entries;
        for (uint32_t i = 0; i < n; i++) entries.push_back(tw::cue_table({{(uint16_t)(0x100 + i), 100, 60}}));
        entries[0] = head;
        entries[n / 3] = v;
        tw::bytes t = tw::sedt(entries);
        bank k;
        ASSERT_EQ(tarn_sound_decode_sedt(&k.b, t.data(), t.size()), 1);
        ASSERT_EQ(k.b.cue_count, 1);
        EXPECT_EQ(k.b.cues[0].id, 0x100 + 2 * n / 3);
    }
}

TEST(SoundBank, NoteOutsideEveryToneKeepsNoClip) {
    tw::bytes v = tw::vag_clip(ramp(28, 3));
    tw::vab_program p{127, 64, {{127, 64, 60, 10, 20, 1}}};
    // Note 30 misses the tone's range of 10 to 20. Note 15 would fit, so the second cue fails on
    // its position alone.
    tw::bytes t = tw::sedt({tw::vab_header({p}, {(uint32_t)v.size()}), v, tw::cue_table({{7, 100, 30}, {8, 100, 15}})});
    bank k;
    ASSERT_EQ(tarn_sound_decode_sedt(&k.b, t.data(), t.size()), 1);
    ASSERT_EQ(k.b.cue_count, 2);
    EXPECT_EQ(k.b.cues[0].clip, -1);
    EXPECT_EQ(k.b.cues[0].program_pan, 64);
    EXPECT_EQ(k.b.cues[1].clip, -1);  // the record at position 1 is past the single program
}

TEST(SoundBank, CueNeverNamesAClipThatWasNotRead) {
    // The header lists two VAGs, but the body holds only the first: VAG 2's tone must not give a
    // clip index past the bank's clips.
    tw::bytes v = tw::vag_clip(ramp(28, 3));
    tw::vab_program p{127, 64, {{127, 64, 60, 0, 127, 2}}};
    // The second size is 0, so the sizes still add up to the body's length and the two entries
    // pair.
    tw::bytes head = tw::vab_header({p}, {(uint32_t)v.size(), 0});
    tw::bytes t = tw::sedt({head, v, tw::cue_table({{1, 100, 60}})});
    bank k;
    ASSERT_EQ(tarn_sound_decode_sedt(&k.b, t.data(), t.size()), 1);
    EXPECT_EQ(k.b.clip_count, 1);
    ASSERT_EQ(k.b.cue_count, 1);
    EXPECT_EQ(k.b.cues[0].clip, -1);
}

TEST(SoundBank, CuesWithoutAnyClipAreNoBank) {
    // A header whose VAG table is empty pairs with an empty body: cues, but not one clip.
    tw::vab_program p{127, 64, {{}}};
    tw::bytes t = tw::sedt({tw::vab_header({p}, {}), {}, tw::cue_table({{1, 100, 60}})});
    bank k;
    EXPECT_EQ(tarn_sound_decode_sedt(&k.b, t.data(), t.size()), 0);
    // A refused table must leave the bank empty, even though its cue table could be read.
    EXPECT_EQ(k.b.cues, nullptr);
    EXPECT_EQ(k.b.cue_count, 0);
}

TEST(Sedt, PairsABodyWithTheFirstUnpairedEntryOfItsSize) {
    tw::bytes v = tw::vag_clip(ramp(28, 3));  // 32 bytes
    tw::vab_program p{127, 64, {{}}};
    tw::bytes head = tw::vab_header({p}, {(uint32_t)v.size()});
    tw::bytes other(v.size(), 0x55);
    // Entries: a same-size decoy before the body, two headers, the body.
    tw::bytes t = tw::sedt({other, head, head, v});
    tarn_sedt s;
    ASSERT_EQ(sedt_open(&s, t.data(), t.size()), 1);
    int heads[4], bodies[4];
    ASSERT_EQ(sedt_pair_vabs(&s, heads, bodies, 4), 2);
    // The first header takes the decoy at entry 0. The second finds that entry used and moves on
    // to entry 3.
    EXPECT_EQ(heads[0], 1);
    EXPECT_EQ(bodies[0], 0);
    EXPECT_EQ(heads[1], 2);
    EXPECT_EQ(bodies[1], 3);
    // The return value counts all pairs, not those stored, so a caller must limit its loop to max.
    EXPECT_EQ(sedt_pair_vabs(&s, heads, bodies, 1), 2);  // counted past max
    sedt_close(&s);
}

TEST(Sedt, RefusesOffsetsOutsideTheTable) {
    tw::bytes t = tw::sedt({{1, 2, 3}, {4, 5}});
    tw::bytes backwards = t, past = t, count = t;
    tw::set32le(backwards, 12, 12);  // entry 1 starts before entry 0
    tw::set32le(past, 12, (uint32_t)t.size() + 1);
    // The count sits at offset 4, and 1000 offsets could not fit in a table this small.
    tw::set32le(count, 4, 1000);
    for (auto *b : {&backwards, &past, &count}) {
        tarn_sedt s;
        EXPECT_EQ(sedt_open(&s, b->data(), b->size()), 0);
        EXPECT_EQ(s.entries, nullptr);
    }
    bank k;
    EXPECT_EQ(tarn_sound_decode_sedt(&k.b, t.data(), t.size()), 0);  // no VAB in it
}

TEST(SoundBank, SamplesOnDemandFromEachEncoding) {
    std::vector<int16_t> pcm = ramp(60, 13);
    tarn_sound_clip flac{};
    tw::bytes f = tw::flac_pcm_file(22050, 1, pcm);
    flac.encoded = f.data();
    flac.encoded_size = (uint32_t)f.size();
    flac.encoding = TARN_SOUND_FLAC;
    flac.frames = 60;
    int16_t *owned = nullptr;
    const int16_t *s = tarn_sound_samples(&flac, &owned);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, owned);
    EXPECT_EQ(std::vector<int16_t>(s, s + 60), pcm);
    tarn_free(owned);
    flac.frames = 61;  // more than the file holds
    EXPECT_EQ(tarn_sound_samples(&flac, &owned), nullptr);
    tw::bytes stereo = tw::flac_pcm_file(22050, 2, pcm);
    flac.encoded = stereo.data();
    flac.encoded_size = (uint32_t)stereo.size();
    // The 60 values make 30 stereo frames, so the frame count is right and the second channel is
    // the reason for refusal.
    flac.frames = 30;
    EXPECT_EQ(tarn_sound_samples(&flac, &owned), nullptr);

    tw::bytes v = tw::vag_clip(pcm);
    tarn_sound_clip vag{};
    vag.encoded = v.data();
    vag.encoded_size = (uint32_t)v.size();
    vag.encoding = TARN_SOUND_VAG;
    // The 60 samples fill three blocks of 28, so the padded clip measures 84 frames.
    vag.frames = vag_measure(v.data(), v.size(), nullptr);
    s = tarn_sound_samples(&vag, &owned);
    ASSERT_NE(s, nullptr);
    int16_t direct[84];
    ASSERT_EQ(vag_decode(v.data(), v.size(), direct, 84), 84);
    EXPECT_EQ(std::vector<int16_t>(s, s + 84), std::vector<int16_t>(direct, direct + 84));
    tarn_free(owned);

    int16_t own[3] = {1, 2, 3};
    tarn_sound_clip plain{};
    plain.samples = own;
    plain.frames = 3;
    EXPECT_EQ(tarn_sound_samples(&plain, &owned), own);
    // owned still held the freed buffer from above, so the call has to clear it; otherwise a
    // caller would free that buffer twice.
    EXPECT_EQ(owned, nullptr);
    tarn_sound_clip empty{};
    EXPECT_EQ(tarn_sound_samples(&empty, &owned), nullptr);
}

}  // namespace
