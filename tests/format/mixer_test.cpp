#include "format/mixer.h"
#include "format/music.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A mixer-owned copy of some samples.
int16_t *clip(const std::vector<int16_t> &s) {
    auto *p = static_cast<int16_t *>(tarn_alloc(s.size() * 2));
    memcpy(p, s.data(), s.size() * 2);
    return p;
}

struct mixer {
    tarn_mixer m;
    mixer() { tarn_mixer_init(&m, 44100); }
    ~mixer() { tarn_mixer_free(&m); }
    // Plays and frees whatever the mixer hands back.
    void play(int slot, const std::vector<int16_t> &s, uint32_t rate, int stereo, int loop, int l, int r) {
        uint32_t frames = uint32_t(stereo ? s.size() / 2 : s.size());
        tarn_free(tarn_mixer_play(&m, slot, clip(s), frames, rate, stereo, loop, l, r));
    }
    std::vector<int16_t> mix(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        tarn_mixer_mix(&m, out.data(), frames);
        return out;
    }
    std::vector<int16_t> left(uint32_t frames) {
        auto out = mix(frames);
        std::vector<int16_t> l;
        for (uint32_t i = 0; i < frames; i++) l.push_back(out[2 * i]);
        return l;
    }
};

TEST(Mixer, InitDefaults) {
    mixer x;
    EXPECT_EQ(x.m.output_rate, 44100u);
    EXPECT_EQ(x.m.music_volume, 128);
    EXPECT_EQ(x.m.effects_level, 100);
    for (const auto &v : x.m.voices) EXPECT_EQ(v.slot, -1);
    tarn_mixer z;
    tarn_mixer_init(&z, 0);
    EXPECT_EQ(z.output_rate, 44100u);
}

// Half-rate playback interpolates halfway between frames, truncating toward zero, and the last
// frame interpolates against itself; each volume divides by 128 toward zero.
TEST(Mixer, ResamplesLinearlyAndTruncates) {
    mixer x;
    x.play(-1, {0, 1001, -1001, 3000}, 22050, 0, -1, 128, 64);
    auto out = x.mix(10);
    const int16_t left[10] = {0, 500, 1001, 0, -1001, 999, 3000, 3000, 0, 0};
    const int16_t right[10] = {0, 250, 500, 0, -500, 499, 1500, 1500, 0, 0};
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[2 * i], left[i]);
        EXPECT_EQ(out[2 * i + 1], right[i]);
    }
    EXPECT_EQ(tarn_mixer_active(&x.m, -2), 0);
}

TEST(Mixer, StereoVoiceAndOneFrameClip) {
    mixer x;
    x.play(-1, {100, -200, 300, -400}, 0, 1, -1, 128, 128);
    EXPECT_EQ(x.mix(3), (std::vector<int16_t>{100, -200, 300, -400, 0, 0}));
    x.play(-1, {32767}, 44100, 0, -1, 128, 128);
    EXPECT_EQ(x.mix(2), (std::vector<int16_t>{32767, 32767, 0, 0}));
    EXPECT_EQ(tarn_mixer_active(&x.m, -2), 0);
}

TEST(Mixer, LoopsBackToTheLoopStart) {
    mixer x;
    x.play(3, {10, 20, 30, 40}, 44100, 0, 2, 128, 128);
    EXPECT_EQ(x.left(8), (std::vector<int16_t>{10, 20, 30, 40, 30, 40, 30, 40}));
    // At half rate the last frame interpolates toward the loop start's frame.
    mixer h;
    h.play(3, {10, 20, 30, 40}, 22050, 0, 2, 128, 128);
    EXPECT_EQ(h.left(10), (std::vector<int16_t>{10, 15, 20, 25, 30, 35, 40, 35, 30, 35}));
    // A step far longer than the loop still lands inside it at once.
    mixer fast;
    fast.play(3, {10, 20, 30, 40}, 4000000000u, 0, 2, 128, 128);
    fast.mix(2);
    EXPECT_EQ(fast.m.voices[0].active, 1);
    EXPECT_GE(fast.m.voices[0].position, 2.0);
    EXPECT_LT(fast.m.voices[0].position, 4.0);
    // A loop start at or beyond the end plays once.
    for (int loop : {4, 9}) {
        mixer o;
        o.play(1, {5, 6}, 44100, 0, loop, 128, 128);
        EXPECT_EQ(o.m.voices[0].loop_start, -1);
        EXPECT_EQ(o.left(3), (std::vector<int16_t>{5, 6, 0}));
    }
}

TEST(Mixer, BusesLevelsMonoHushAndClamp) {
    struct row {
        int effects_level;
        int mono, hush;
        int16_t l, r;      // effects voice
        int16_t movie;     // slot 256, both sides
        int16_t out_l, out_r;
    } rows[] = {
        {100, 0, 0, 1000, -1000, 0, 1000, -1000},
        {50, 0, 0, 1001, -1001, 0, 500, -500},
        {0, 0, 0, 1000, 1000, 700, 700, 700},      // the movie slot ignores the effects level
        {100, 0, 0, 30000, -30000, 30000, 32767, 0},
        {100, 0, 0, -30000, -30000, -30000, -32768, -32768},
        {100, 1, 0, 3, 0, 0, 1, 1},
        {100, 1, 0, -3, 0, 0, -1, -1},
        {100, 0, 1, 1000, 1000, 1000, 0, 0},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.out_l);
        mixer x;
        x.m.effects_level = c.effects_level;
        x.m.mono = uint8_t(c.mono);
        x.m.hush = uint8_t(c.hush);
        x.play(-1, {c.l, c.r}, 44100, 1, -1, 128, 128);
        if (c.movie) x.play(TARN_MIXER_MOVIE_SLOT, {c.movie}, 44100, 0, -1, 128, 128);
        auto out = x.mix(1);
        EXPECT_EQ(out[0], c.out_l);
        EXPECT_EQ(out[1], c.out_r);
    }
}

TEST(Mixer, SlotRestartsItsVoiceAndHandsBackTheOldBuffer) {
    mixer x;
    int16_t *first = clip({1, 1, 1, 1});
    int16_t *second = clip({2, 2, 2, 2});
    EXPECT_EQ(tarn_mixer_play(&x.m, 7, first, 4, 0, 0, -1, 128, 128), nullptr);
    x.mix(2);
    EXPECT_EQ(tarn_mixer_play(&x.m, 7, second, 4, 0, 0, -1, 128, 128), first);
    tarn_free(first);
    EXPECT_EQ(tarn_mixer_active(&x.m, 7), 1);
    EXPECT_EQ(x.m.voices[0].position, 0.0);
    EXPECT_EQ(x.left(1)[0], 2);
    // Nothing to play: the buffer comes straight back.
    int16_t *none = clip({3});
    EXPECT_EQ(tarn_mixer_play(&x.m, 8, none, 0, 0, 0, -1, 128, 128), none);
    tarn_free(none);
    EXPECT_EQ(tarn_mixer_play(&x.m, 8, nullptr, 5, 0, 0, -1, 128, 128), nullptr);
    tarn_mixer_set_slot_volume(&x.m, 7, 64, 32);
    EXPECT_EQ(x.m.voices[0].left_volume, 64);
    EXPECT_EQ(x.m.voices[0].right_volume, 32);
    tarn_mixer_stop_slot(&x.m, 7);
    EXPECT_EQ(tarn_mixer_active(&x.m, 7), 0);
}

TEST(Mixer, StopVoicesKeepsTheMovieSlot) {
    mixer x;
    x.play(TARN_MIXER_MOVIE_SLOT, {9, 9, 9}, 0, 0, -1, 128, 128);
    x.play(1, {9, 9, 9}, 0, 0, 0, 128, 128);
    x.play(-1, {9, 9, 9}, 0, 0, -1, 128, 128);
    EXPECT_EQ(tarn_mixer_active(&x.m, -2), 3);
    tarn_mixer_stop_voices(&x.m);
    EXPECT_EQ(tarn_mixer_active(&x.m, -2), 1);
    EXPECT_EQ(tarn_mixer_active(&x.m, TARN_MIXER_MOVIE_SLOT), 1);
}

// Fills all 24 voices, then watches which buffer a 25th sound takes over.
struct full {
    mixer x;
    int16_t *buffers[TARN_MIXER_VOICES];
    explicit full(bool (*looping)(int), int (*slot)(int) = [](int) { return -1; }) {
        for (int i = 0; i < TARN_MIXER_VOICES; i++) {
            buffers[i] = clip({1, 1, 1, 1});
            EXPECT_EQ(tarn_mixer_play(&x.m, slot(i), buffers[i], 4, 0, 0, looping(i) ? 0 : -1, 128, 128), nullptr);
        }
    }
    int steal() {
        int16_t *back = tarn_mixer_play(&x.m, -1, clip({2}), 1, 0, 0, -1, 128, 128);
        for (int i = 0; i < TARN_MIXER_VOICES; i++)
            if (back == buffers[i]) {
                buffers[i] = nullptr;
                tarn_free(back);
                return i;
            }
        tarn_free(back);
        return -1;
    }
};

TEST(Mixer, StealsTheOldestVoiceByKind) {
    full plain([](int) { return false; });
    EXPECT_EQ(plain.steal(), 0);
    EXPECT_EQ(plain.steal(), 1);
    // Voice 0 (and 2) loop: the oldest plain voice goes first.
    full loops([](int i) { return i == 0 || i == 2; });
    EXPECT_EQ(loops.steal(), 1);
    EXPECT_EQ(loops.steal(), 3);
    // Slotted voices are kept while a voice without a slot is left.
    full slotted([](int) { return false; }, [](int i) { return i < 5 ? i : -1; });
    EXPECT_EQ(slotted.steal(), 5);
    full all_slotted([](int) { return false; }, [](int i) { return i; });
    EXPECT_EQ(all_slotted.steal(), 0);
    // Only when every voice loops is a looping voice stolen.
    full all_loop([](int) { return true; });
    EXPECT_EQ(all_loop.steal(), 0);
}

TEST(Mixer, AgesCompareAcrossTheWrap) {
    mixer x;
    x.m.age_counter = INT32_MAX - 1;
    int16_t *buffers[TARN_MIXER_VOICES];
    for (int i = 0; i < TARN_MIXER_VOICES; i++) {
        buffers[i] = clip({1, 1});
        tarn_mixer_play(&x.m, -1, buffers[i], 2, 0, 0, -1, 128, 128);
    }
    EXPECT_EQ(x.m.voices[2].age, INT32_MIN);
    int16_t *back = tarn_mixer_play(&x.m, -1, clip({2}), 1, 0, 0, -1, 128, 128);
    EXPECT_EQ(back, buffers[0]);
    tarn_free(back);
}

TEST(Mixer, HoldDucksOrPausesTheVoicesPlayingWhenItBegan) {
    mixer x;
    x.play(-1, {1000, 2000, 3000, 4000}, 0, 0, -1, 128, 128);
    tarn_mixer_set_hold(&x.m, 2, 50);
    x.play(-1, {10, 10}, 0, 0, -1, 128, 128);  // started during the pause: plays
    EXPECT_EQ(x.left(3), (std::vector<int16_t>{10, 10, 0}));
    EXPECT_EQ(x.m.voices[0].position, 0.0);
    // Pause to duck keeps the held set; the duck level applies to it alone.
    tarn_mixer_set_hold(&x.m, 1, 150);
    EXPECT_EQ(x.m.hold_level, 100);
    tarn_mixer_set_hold(&x.m, 1, 50);
    x.m.effects_level = 50;
    EXPECT_EQ(x.left(1)[0], 250);
    tarn_mixer_set_hold(&x.m, 0, 0);
    for (const auto &v : x.m.voices) EXPECT_EQ(v.held, 0);
    EXPECT_EQ(x.left(1)[0], 1000);
}

// A PCM track of one level: silence until the first source frame arrives, a linear fade over one
// source frame, then the level scaled by the music volume and level.
TEST(Mixer, MusicFadesInAtTheSourceRate) {
    tarn_music *music = tarn_music_create("");
    ASSERT_NE(music, nullptr);
    std::vector<int16_t> track(2 * 500, 1000);
    auto *frames = static_cast<int16_t *>(tarn_alloc(track.size() * 2));
    memcpy(frames, track.data(), track.size() * 2);
    ASSERT_EQ(tarn_music_play_pcm(music, frames, 500, 37800), 1);
    mixer x;
    tarn_mixer_set_music(&x.m, music);
    EXPECT_EQ(x.left(5), (std::vector<int16_t>{0, 0, 714, 1000, 1000}));
    x.m.music_volume = 64;
    x.m.music_level = 50;
    EXPECT_EQ(x.left(1)[0], 250);
    tarn_mixer_set_hold(&x.m, 1, 40);
    EXPECT_EQ(x.left(1)[0], 100);
    // Paused music neither sounds nor advances.
    tarn_mixer_set_hold(&x.m, 2, 40);
    double before = tarn_music_position(music);
    uint32_t index = x.m.music_read_index;
    EXPECT_EQ(x.left(100), std::vector<int16_t>(100, 0));
    EXPECT_EQ(x.m.music_read_index, index);
    EXPECT_EQ(tarn_music_position(music), before);
    tarn_mixer_set_music(&x.m, nullptr);
    tarn_music_destroy(music);
}

// What the platform does with a cue: plays a copy of its samples.
void play_copy(tarn_mixer *m, int slot, const int16_t *s, uint32_t frames, uint32_t rate, int loop, int l, int r) {
    tarn_free(tarn_mixer_play(m, slot, clip(std::vector<int16_t>(s, s + frames)), frames, rate, 0, loop, l, r));
}

// A cue played through the cue player into the mixer, as the shell binds them: the pan and the
// caller's volume decide each side's level.
TEST(Mixer, CuePanAndVolumeReachTheOutput) {
    std::vector<int16_t> pcm(8, 10000);
    tarn_sound_clip clip{};
    clip.samples = pcm.data();
    clip.frames = 8;
    clip.rate = 44100;
    clip.loop_start = -1;
    tarn_sound_cue cues[2] = {};
    cues[0] = {1, 0, 0, 100, 0, TARN_SOUND_FULL_GAIN, 32, 64};  // right = 32 / 63 of left
    cues[1] = {2, 0, 0, 100, 0, TARN_SOUND_FULL_GAIN, 64, 64};
    tarn_sound_bank bank = {&clip, 1, cues, 2};
    mixer x;
    tarn_sfx *sfx = tarn_sfx_create(&bank);
    tarn_sfx_set_player(sfx, [](void *u, int slot, const int16_t *s, uint32_t f, uint32_t rate, int v) {
        play_copy(static_cast<tarn_mixer *>(u), slot, s, f, rate, -1, v, v);
    }, &x.m);
    tarn_sfx_set_player_ex(sfx, [](void *u, int slot, const int16_t *s, uint32_t f, uint32_t rate, int loop, int l, int r) {
        play_copy(static_cast<tarn_mixer *>(u), slot, s, f, rate, loop, l, r);
    }, &x.m);
    struct row {
        int cue, volume;
        int16_t left, right;
    } rows[] = {  // level 100 when the caller gives none; v = volume x 128 / 127
        {1, 127, 10000, 5078}, {2, 127, 10000, 10000}, {2, 64, 5000, 5000}, {1, -1, 7812, 3984}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.cue * 1000 + r.volume);
        ASSERT_EQ(tarn_sfx_play_cue(sfx, r.cue, -1, 9, r.volume), 1);
        auto out = x.mix(1);
        EXPECT_EQ(out[0], r.left);
        EXPECT_EQ(out[1], r.right);
    }
    tarn_sfx_destroy(sfx);
}

}  // namespace
