// The battle's sound wiring: the players' set-up, the music's base volume kept within the mixer's
// 0..128, the music held back for the round's music start (never for song 15), a custom stage's
// music file (a regular file only) and the run tracker's end line.
#include "shell/app.h"
#include "shell/battle_sound.h"
#include "round/round_loader.h"
#include "format/music.h"
#include "round/round_setup.h"
#include "format/sfx.h"
#include "game/cues.h"
#include "format/sound.h"
#include "platform/audio.h"
#include "support/battle_world.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/wave_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The log lines written since `from`, each with its newline.
std::string log_since(uint32_t from) {
    std::string out;
    char line[256];
    for (uint32_t i = from; i < tarn_log_count(); i++) {
        int level = 0;
        if (tarn_log_get(i, line, sizeof line, &level)) out += std::string(line) + "\n";
    }
    return out;
}

}  // namespace

TEST(BattleSound, MusicBaseStaysWithinTheMixersRange) {
    const struct {
        int volume, alt, base, request;
    } cases[] = {
        {0, 0, 96, 117},      // no volumes: unity, 96 (and a song request's 96 x 155 / 127)
        {-5, -1, 96, 117},    // 0 or less counts as unity
        {80, 225, 96, 117},   //
        {80, 300, 128, 128},  // 300 x 96 / 225 = 128; the request's 156 is clamped
        {100, 225, 120, 128}, // volumes above 80 would pass 128 for a request
        {120, 300, 128, 128}, // 192 clamped
        {40, 0, 48, 58},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", alternate " << c.alt);
        EXPECT_EQ(tarn_music_base(c.volume, c.alt), c.base);
        EXPECT_EQ(tarn_music_request_base(c.volume, c.alt), c.request);
    }
}

// Every player plays at unity (80 over 80) without a stage volume, through the two adapters.
TEST(BattleSound, PlayersAreSetUpAtTheStagesVolume) {
    tarn_sound_bank bank{};
    tarn_sfx *sfx = tarn_sfx_create(&bank);
    ASSERT_NE(sfx, nullptr);
    tarn_platform platform{};
    tarn_player_setup(sfx, &platform, -1);
    EXPECT_EQ(sfx->master_num, 80);
    EXPECT_EQ(sfx->master_den, 80);
    EXPECT_EQ(sfx->player, sfx_play);
    EXPECT_EQ(sfx->player_ex, sfx_play_ex);
    EXPECT_EQ(sfx->player_user, &platform);
    tarn_sfx_destroy(sfx);
}

// Before the round's music start tick the song is held off the mixer, except song 15; a song of
// another stage is never held.
TEST(BattleSound, MusicHeldForTheMusicStartButNeverSong15) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    tarn_app *a = tarn_app_get();
    tarn_battle_start(&a->fight, nullptr, 3, 0, 1, 0);
    a->fight.intro_fit = 10;
    a->fight.beat.tick = 0;
    tarn_music *music = tarn_music_create("/nonexistent");
    const struct {
        int song, stage, held;
    } cases[] = {{3, 0, 1}, {15, 0, 0}, {3, 1, 0}, {44, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "song " << c.song << ", stage " << c.stage);
        int out = -9;
        start_round_music(music, c.song, c.stage, &out);
        EXPECT_EQ(out, c.song);
        EXPECT_EQ(tarn_round_music_get()->held, c.held);
    }
    a->fight.beat.tick = 10;
    start_round_music(music, 3, 0, nullptr);
    EXPECT_EQ(tarn_round_music_get()->held, 0);
    tarn_music_destroy(music);
    tarn_battle_free(&a->fight);
    memset(static_cast<void *>(&a->fight), 0, sizeof a->fight);
}

// A custom stage's music file comes from mod data: only a regular file is opened; a folder, a
// device or a pipe (which would never end) is refused with "cannot play".
TEST(BattleSound, CustomStageMusicIsARegularFile) {
    tt::temp_dir dir;
    std::vector<int16_t> samples(2 * 22050);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = (int16_t)((i % 100) * 300 - 15000);
    std::string wav = dir / "song.wav";
    ASSERT_TRUE(tt::write_file(wav, tw::wave_pcm16(2, 22050, samples)));
    std::string fifo = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tarn_music *music = tarn_music_create("/nonexistent");
    tarn_platform platform{};
    for (const std::string &bad : {dir.path, std::string("/dev/zero"), fifo, dir / "missing.wav"}) {
        SCOPED_TRACE(bad);
        uint32_t from = tarn_log_count();
        EXPECT_EQ(tarn_round_music_file(music, &platform, -1, bad.c_str()), 0);
        EXPECT_NE(log_since(from).find("cannot play " + bad + "\n"), std::string::npos) << log_since(from);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarn_round_music_file(music, &platform, -1, wav.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "music: " + wav + " (1 s)\n");
    EXPECT_EQ(tarn_round_music_get()->song_base, 96);
    EXPECT_EQ(platform.mixer.music, music);
    tarn_platform_set_music(&platform, nullptr);
    tarn_music_destroy(music);
}

// The run line names the unlock flags the tracker's notes record: flags 2 and 3.
TEST(BattleSound, RunLine) {
    tarn_run run{};
    run.state = TARN_RUN_ENDED;
    run.dancer = 70;
    run.round = 9;
    run.total_score = 1234;
    run.scene = 27;
    run.first_clear = 1;
    run.unlock_notes[0] = 1;
    testing::internal::CaptureStdout();
    run_ended(nullptr, &run);
    run.state = TARN_RUN_ROUND_OVER;
    run.first_clear = run.unlock_notes[0] = 0;
    run.unlock_notes[1] = 1;
    run.scene = 5;
    run_ended(nullptr, &run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "run cleared: dancer , 9 rounds won, score 1234, scene kind 0x1b, first clear of this dancer, unlock "
              "flag 2 set\n"
              "run lost: dancer , 9 rounds won, score 1234, scene kind 0x5, unlock flag 3 set\n");
}

namespace {

struct heard_cues {
    std::vector<std::string> lines;
    static void plain(void *user, int slot, const int16_t *, uint32_t, uint32_t, int volume) {
        static_cast<heard_cues *>(user)->lines.push_back("plain " + std::to_string(slot) + " " + std::to_string(volume));
    }
    static void ex(void *user, int slot, const int16_t *, uint32_t, uint32_t, int, int left, int right) {
        static_cast<heard_cues *>(user)->lines.push_back("ex " + std::to_string(slot) + " " + std::to_string(left) +
                                                         " " + std::to_string(right));
    }
};

}  // namespace

// The cue sink plays through the round's player, else the front end's (over the announcer bank),
// and drops a cue when neither exists; an extended cue takes the extended player with both volumes.
TEST(BattleSound, CueSinkChoosesItsPlayer) {
    tarn_setup setup{};
    tarn_setup_init(&setup, nullptr, nullptr, nullptr);
    tarn_platform platform{};
    tarn_cue_players *players = tarn_cue_players_get();
    ASSERT_NE(load_fe_sounds(&setup, &platform), nullptr);
    ASSERT_EQ(players->front->master_num, 80);
    heard_cues front, round;
    tarn_sfx_set_player(players->front, heard_cues::plain, &front);
    tarn_sfx_set_player_ex(players->front, heard_cues::ex, &front);
    int cue_id = players->front->active_bank && players->front->active_bank->cue_count > 0
                     ? players->front->active_bank->cues[0].id
                     : 0;
    tarn_cue plain{23, cue_id, 100, 0, 0, 0}, extended{21, cue_id | 0x10000, 40, 0, 1, 90};
    battle_cue(players, &plain);
    battle_cue(players, &extended);
    EXPECT_EQ(front.lines.size(), 2u);
    if (front.lines.size() == 2) {
        EXPECT_EQ(front.lines[0].rfind("plain 23 ", 0), 0u) << front.lines[0];
        EXPECT_EQ(front.lines[1].rfind("ex 21 ", 0), 0u) << front.lines[1];
    }
    // The round's player wins over the front end's.
    tarn_sound_bank *bank = players->front->active_bank;
    players->battle = tarn_sfx_create(bank);
    tarn_sfx_set_player(players->battle, heard_cues::plain, &round);
    battle_cue(players, &plain);
    EXPECT_EQ(round.lines.size(), 1u);
    EXPECT_EQ(front.lines.size(), 2u);
    tarn_sfx_destroy(players->battle);
    players->battle = nullptr;
    tarn_sfx_destroy(players->front);
    players->front = nullptr;
    tarn_cue_players none{};
    battle_cue(&none, &plain);  // dropped: nothing to play it
    tarn_setup_free(&setup);
}
