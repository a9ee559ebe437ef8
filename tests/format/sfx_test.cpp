/*
 * Plays cues from small in-memory banks and checks what reaches the player callbacks, which tests
 * bank choice, volume, pan, looping and muting without an audio device. A bank owns samples, clips
 * and cues and exposes them as the tarn_sound_bank a tarn_sfx is created over; a recorder bound as
 * the player turns a callback into a played entry. The order is to fill the bank, create the
 * tarn_sfx, bind the recorder, play, compare the entries and destroy. Muting takes no tarn_sfx
 * argument, so its list is shared state rather than part of one player.
 */
#include "format/sfx.h"
#include "format/sound.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A bank over vectors the test keeps alive; clip i holds frames of the value i + 1.
struct bank {
    std::vector<std::vector<int16_t>> pcm;
    std::vector<tarn_sound_clip> clips;
    std::vector<tarn_sound_cue> cues;
    // Holds raw pointers into the vectors above, so a copied bank would still point at the
    // original's clips and cues.
    tarn_sound_bank b{};
    explicit bank(int clip_count, int32_t loop = -1) {
        // The sample vectors are all built before the clips take their data pointers. Clip 0 is
        // four frames of 1 and clip 1 four frames of 2, so a recorded first sample tells which
        // clip was played.
        for (int i = 0; i < clip_count; i++) pcm.emplace_back(4, int16_t(i + 1));
        for (int i = 0; i < clip_count; i++) {
            tarn_sound_clip c{};
            c.samples = pcm[size_t(i)].data();
            c.frames = 4;
            c.rate = 11025;
            c.loop_start = loop;
            clips.push_back(c);
        }
        b = {clips.data(), int32_t(clips.size()), nullptr, 0};
    }
    bank &cue(uint16_t id, int32_t clip, uint8_t pan = 64, uint8_t program_pan = 64, int32_t gain = TARN_SOUND_FULL_GAIN,
              int32_t level = 100, uint32_t rate = 0) {
        tarn_sound_cue c{};
        c.id = id;
        c.clip = clip;
        c.pan = pan;
        c.program_pan = program_pan;
        c.gain = gain;
        c.level = level;
        c.rate = rate;
        cues.push_back(c);
        // push_back may move the cues, so the pointers and counts are taken again after each
        // addition.
        b = {clips.data(), int32_t(clips.size()), cues.data(), int32_t(cues.size())};
        return *this;
    }
};

struct played {
    bool ex;
    int slot;
    int16_t first;
    uint32_t frames, rate;
    int loop, left, right;  // the plain player's volume in left and right
};

struct recorder {
    std::vector<played> calls;
    static void plain(void *u, int slot, const int16_t *s, uint32_t frames, uint32_t rate, int volume) {
        // The plain callback has neither a loop nor sides; filling in -1 and the volume twice lets
        // one expected row describe either player.
        static_cast<recorder *>(u)->calls.push_back({false, slot, s[0], frames, rate, -1, volume, volume});
    }
    static void ex(void *u, int slot, const int16_t *s, uint32_t frames, uint32_t rate, int loop, int l, int r) {
        static_cast<recorder *>(u)->calls.push_back({true, slot, s[0], frames, rate, loop, l, r});
    }
    void bind(tarn_sfx *sfx, bool with_ex) {
        tarn_sfx_set_player(sfx, plain, this);
        if (with_ex) tarn_sfx_set_player_ex(sfx, ex, this);
    }
};

TEST(Sfx, ResolvesTheRequestedBankFirst) {
    bank a(2), b(2), c(1);
    // Cue 10 is clip 0 in a but clip 1 in b, so a first sample of 1 or 2 shows which bank
    // answered.
    a.cue(10, 0).cue(11, 1).cue(12, -1);
    b.cue(10, 1).cue(12, 0);
    c.cue(13, 0);
    tarn_sound_bank *banks[] = {&a.b, &b.b, &c.b};
    const int32_t ids[] = {4, 7, 7};
    tarn_sfx *sfx = tarn_sfx_create_banks(banks, ids, 3);
    recorder rec;
    rec.bind(sfx, false);
    struct row {
        int cue, bank_id, result;
        int16_t first;
    } rows[] = {
        {10, 7, 1, 2},   // bank b holds it too and was asked for
        {10, -1, 1, 1},  // first bank in order
        {10, 4, 1, 1},
        {13, 4, 1, 1},   // not in the requested bank: the others are searched
        {12, -1, 0, 0},  // the first cue found names no clip: no fall-through to bank b
        {99, -1, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.cue * 100 + r.bank_id);
        rec.calls.clear();
        EXPECT_EQ(tarn_sfx_play_cue(sfx, r.cue, r.bank_id, -1, 127), r.result);
        // The result doubles as the expected number of callbacks: one for 1, none for 0.
        ASSERT_EQ(rec.calls.size(), size_t(r.result));
        if (r.result) {
            EXPECT_EQ(rec.calls[0].first, r.first);
        }
    }
    tarn_sfx_destroy(sfx);
    EXPECT_EQ(tarn_sfx_create(nullptr), nullptr);
    tarn_sound_bank *none[] = {nullptr};
    EXPECT_EQ(tarn_sfx_create_banks(none, nullptr, 1), nullptr);
    // The array has three entries, so a count of 17 must be refused before the entries are read.
    EXPECT_EQ(tarn_sfx_create_banks(banks, nullptr, 17), nullptr);
}

// Centred cues use the plain player even when the extended one is bound. A hard pan, from the cue
// or its program, needs the extended player and silences the far side; without that player both
// sides get 128. A full 127 comes out as 128, while 100 under a master of 80/100 comes out as 80.
TEST(Sfx, VolumesPansAndPlayers) {
    struct row {
        uint8_t pan, program_pan;
        int32_t gain;
        int volume, num, den;
        bool with_ex;
        played want;
    } rows[] = {
        {64, 64, TARN_SOUND_FULL_GAIN, 127, 1, 1, true, {false, 3, 1, 4, 11025, -1, 128, 128}},
        {0, 64, TARN_SOUND_FULL_GAIN, 127, 1, 1, true, {true, 3, 1, 4, 11025, -1, 128, 0}},
        {0, 64, TARN_SOUND_FULL_GAIN, 127, 1, 1, false, {false, 3, 1, 4, 11025, -1, 128, 128}},
        {127, 64, TARN_SOUND_FULL_GAIN, 127, 1, 1, true, {true, 3, 1, 4, 11025, -1, 0, 128}},
        {64, 0, TARN_SOUND_FULL_GAIN, 127, 1, 1, true, {true, 3, 1, 4, 11025, -1, 128, 0}},
        {64, 64, TARN_SOUND_FULL_GAIN, 100, 80, 100, false, {false, 3, 1, 4, 11025, -1, 80, 80}},
        {64, 64, TARN_SOUND_FULL_GAIN / 2, 127, 1, 1, false, {false, 3, 1, 4, 11025, -1, 64, 64}},
        {64, 64, TARN_SOUND_FULL_GAIN, -1, 1, 1, false, {false, 3, 1, 4, 11025, -1, 100, 100}},  // the cue's level
    };
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.pan) * 1000 + r.program_pan);
        bank a(1);
        a.cue(5, 0, r.pan, r.program_pan, r.gain);
        tarn_sfx *sfx = tarn_sfx_create(&a.b);
        recorder rec;
        rec.bind(sfx, r.with_ex);
        tarn_sfx_set_master(sfx, r.num, r.den);
        ASSERT_EQ(tarn_sfx_play_cue(sfx, 5, -1, 3, r.volume), 1);
        ASSERT_EQ(rec.calls.size(), 1u);
        const played &p = rec.calls[0];
        EXPECT_EQ(p.ex, r.want.ex);
        EXPECT_EQ(p.slot, r.want.slot);
        EXPECT_EQ(p.frames, r.want.frames);
        EXPECT_EQ(p.rate, r.want.rate);
        EXPECT_EQ(p.loop, r.want.loop);
        EXPECT_EQ(p.left, r.want.left);
        EXPECT_EQ(p.right, r.want.right);
        tarn_sfx_destroy(sfx);
    }
}

TEST(Sfx, LoopingClipsGoThroughTheExtendedPlayerOnASlot) {
    bank a(1, 2);
    // The clip's own rate is 11025; a non-zero cue rate replaces it, which the recorded 22050
    // confirms.
    a.cue(5, 0, 64, 64, TARN_SOUND_FULL_GAIN, 100, 22050);
    tarn_sfx *sfx = tarn_sfx_create(&a.b);
    recorder rec;
    rec.bind(sfx, true);
    ASSERT_EQ(tarn_sfx_play_cue(sfx, 5, -1, 4, 127), 1);
    ASSERT_EQ(tarn_sfx_play_cue(sfx, 5, -1, -1, 127), 1);  // no slot: no loop, equal sides
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_TRUE(rec.calls[0].ex);
    EXPECT_EQ(rec.calls[0].loop, 2);
    EXPECT_EQ(rec.calls[0].rate, 22050u);
    EXPECT_FALSE(rec.calls[1].ex);
    // The separate-volume form: each side scaled alone; loop start only on a slot.
    tarn_sfx_set_master(sfx, 1, 2);
    tarn_sfx_set_master(sfx, -1, 2);  // ignored
    ASSERT_EQ(tarn_sfx_play_cue_ex(sfx, 5, -1, 6, 127, 64), 1);
    ASSERT_EQ(tarn_sfx_play_cue_ex(sfx, 5, -1, -1, 127, 64), 1);
    // 127 / 2 rounds down to 63 and 64 / 2 is 32, so the master is still 1/2 after the ignored
    // call.
    EXPECT_EQ(rec.calls[2].left, 63);
    EXPECT_EQ(rec.calls[2].right, 32);
    EXPECT_EQ(rec.calls[2].loop, 2);
    EXPECT_EQ(rec.calls[3].loop, -1);
    tarn_sfx_set_player_ex(sfx, nullptr, nullptr);
    // The plain player is still bound here, but the separate-volume form does not fall back to it.
    EXPECT_EQ(tarn_sfx_play_cue_ex(sfx, 5, -1, 6, 127, 64), 0);
    tarn_sfx_destroy(sfx);
}

TEST(Sfx, SlotGainsClipsAndPlainPlays) {
    bank a(3);
    a.cue(5, 1, 127, 64).cue(6, 2, 32, 64, TARN_SOUND_FULL_GAIN, 127, 8000);
    bank b(1);
    tarn_sound_bank *banks[] = {&a.b, &b.b};
    tarn_sfx *sfx = tarn_sfx_create_banks(banks, nullptr, 2);
    recorder rec;
    rec.bind(sfx, true);
    ASSERT_EQ(tarn_sfx_play_cue(sfx, 5, -1, 2, 127), 1);
    int l = 100, r = 100;
    // Playing cue 5 on slot 2 left its hard-right pan on that slot. The call scales both values in
    // place: 100 becomes 0 on the left and stays 100 on the right.
    tarn_sfx_slot_volume(sfx, 2, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 100);
    l = r = 0;
    tarn_sfx_slot_volume(sfx, 2, &l, &r);
    EXPECT_EQ(r, 0);

    uint32_t frames = 0, rate = 0;
    int volume = 0;
    // Cue 6 names clip 2, hence samples of 3. Its level of 127 comes back as 128 whatever its pan,
    // and the caller must release the samples with tarn_free.
    int16_t *pcm = tarn_sfx_cue_clip(sfx, 6, &frames, &rate, &volume);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm[3], 3);
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(rate, 8000u);
    EXPECT_EQ(volume, 128);
    tarn_free(pcm);
    EXPECT_EQ(tarn_sfx_cue_clip(sfx, 7, &frames, &rate, &volume), nullptr);

    tarn_sfx_set_player(sfx, nullptr, nullptr);
    // Without a plain player the cue is not played, although the extended one is still bound.
    EXPECT_EQ(tarn_sfx_play_cue(sfx, 5, -1, 2, 127), 0);
    tarn_sfx_destroy(sfx);
}

TEST(Sfx, MutedCuesPlayNothingAndTheListHolds32) {
    bank a(1);
    a.cue(5, 0);
    tarn_sfx *sfx = tarn_sfx_create(&a.b);
    recorder rec;
    rec.bind(sfx, true);
    tarn_sfx_mute_cue(5, 1);
    // A muted cue still reports success; only the callback is withheld.
    EXPECT_EQ(tarn_sfx_play_cue(sfx, 5, -1, 1, 127), 1);
    EXPECT_EQ(tarn_sfx_play_cue_ex(sfx, 5, -1, 1, 127, 127), 1);
    EXPECT_TRUE(rec.calls.empty());
    // Cue 5 must leave the list first, so that the 33 ids below start from an empty one: 100 to
    // 131 fill its 32 places and 132 is dropped.
    tarn_sfx_mute_cue(5, 0);
    EXPECT_EQ(tarn_sfx_cue_muted(5), 0);
    for (int i = 0; i < 33; i++) tarn_sfx_mute_cue(100 + i, 1);
    tarn_sfx_mute_cue(100, 1);  // already listed: not added twice
    EXPECT_EQ(tarn_sfx_cue_muted(131), 1);
    EXPECT_EQ(tarn_sfx_cue_muted(132), 0);
    tarn_sfx_mute_cue(100, 0);
    EXPECT_EQ(tarn_sfx_cue_muted(100), 0);
    EXPECT_EQ(tarn_sfx_cue_muted(131), 1);  // the last entry took its place
    // Removing 100 freed one place, so 132 now fits.
    tarn_sfx_mute_cue(132, 1);
    EXPECT_EQ(tarn_sfx_cue_muted(132), 1);
    tarn_sfx_destroy(sfx);
}

}  // namespace
