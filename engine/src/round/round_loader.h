// Two services around the rounds. The round loader prepares a round's slow inputs (the song in
// the music player, up to 12 asset files read ahead) on a thread of its own while the loading
// page shows; the main thread polls its done flag and joins it before it builds the round. The
// run tracker follows a single-player run from round to round: it counts the scores, starts the
// next ladder round or the continue, records the clear and calls the application's end hook.
//
// The loader thread touches only the music player's preparation and the asset prefetch, both
// guarded by their owners; the done flag is written last (sequentially consistent) and read
// atomically. A new start waits for an old thread first, so at most one loader thread exists.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

struct tarn_assets;
struct tarn_battle;
struct tarn_music;
struct tarn_records;

constexpr int TARN_LOADER_NAMES = 12;

struct tarn_round_loader {
    tarn_assets *assets;
    tarn_music *music;
    int32_t song;  // -1 none
    char names[TARN_LOADER_NAMES][96];
    pthread_t thread;
    int32_t count;
    std::atomic<uint8_t> done;
    uint8_t running;  // a thread was started and not yet joined
    uint64_t start_us, elapsed_us;
};

void tarn_round_loader_start(tarn_round_loader *loader, tarn_assets *assets, tarn_music *music, int song,
                             const char *const *names, int count);
int tarn_round_loader_done(tarn_round_loader *loader);
void tarn_round_loader_join(tarn_round_loader *loader);
// Test seam: while set, the loader's thread cannot be created.
void tarn_round_loader_fail_threads(int on);

struct tarn_run;
typedef void (*tarn_run_hook)(void *user, tarn_run *run);

enum { TARN_RUN_RUNNING = 0, TARN_RUN_ROUND_OVER = 1, TARN_RUN_ENDED = 2 };

struct tarn_run {
    int32_t state;
    int32_t dancer;
    int32_t difficulty;
    int32_t round;  // the ladder's round after the last update
    int32_t last_score;
    int32_t total_score;
    int32_t scene;  // what the screen flow shows next: 27 after a completed run, 5 after a lost one
    uint8_t first_clear;
    uint8_t unlock_notes[2];  // unlock flags 2 and 3 newly earned
    tarn_records *records;    // null for none
    tarn_run_hook hook;
    void *user;
};

void tarn_run_start(tarn_run *run, int dancer, int difficulty, tarn_records *records);
void tarn_run_set_hook(tarn_run *run, tarn_run_hook hook, void *user);
// 0 while the round is not done, 1 when the run goes on (a next round or a continue has begun),
// 2 when the run is over (also on every call after it ended).
int tarn_run_update(tarn_run *run, tarn_battle *battle);
