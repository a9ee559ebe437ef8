// The round loader's thread and the run tracker (see the header for who touches what).
#include "round/round_loader.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "format/assets.h"
#include "format/music.h"
#include "game/records.h"

namespace {

// Prepares a round's song and assets on a worker thread, and separately tracks a run from battle
// to battle. Starting a load joins any earlier worker, fills the record and launches; done polls
// and join reclaims the thread. The worker reads the record without a lock, so its inputs must
// stay unchanged until the join. A run is started, given its hook and then updated until it
// returns 2.
std::atomic<int> g_fail_threads{0};

uint64_t micros() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void work(tarn_round_loader *l) {
    if (l->song >= 0) tarn_music_prepare(l->music, l->song);
    for (int i = 0; i < l->count; i++) tarn_assets_prefetch(l->assets, l->names[i]);
    // Written before done is set, so whoever sees done as 1 also sees the final time.
    l->elapsed_us = micros() - l->start_us;
    l->done.store(1, std::memory_order_seq_cst);
}

void *loader_main(void *arg) {
    work(static_cast<tarn_round_loader *>(arg));
    return nullptr;
}

}  // namespace

void tarn_round_loader_fail_threads(int on) { g_fail_threads.store(on ? 1 : 0); }

void tarn_round_loader_start(tarn_round_loader *l, tarn_assets *assets, tarn_music *music, int song,
                             const char *const *names, int count) {
    if (!l) return;
    // An earlier worker may still be reading names and count, so it must end before they are
    // overwritten.
    tarn_round_loader_join(l);
    l->assets = assets;
    l->music = music;
    l->song = music ? song : -1;
    int n = count < 0 || !names ? 0 : count > TARN_LOADER_NAMES ? TARN_LOADER_NAMES : count;
    l->count = 0;
    for (int i = 0; i < n; i++) {
        if (!names[i]) continue;
        // Names are copied into the record, so the caller's strings need not outlive this call.
        // Null entries are skipped without leaving a gap, and long names are cut to the field.
        snprintf(l->names[l->count++], sizeof l->names[0], "%s", names[i]);
    }
    l->done.store(0, std::memory_order_seq_cst);
    l->start_us = micros();
    l->elapsed_us = 0;
    l->running = 1;
    // Without a thread the work runs here and the call blocks until it is finished. With running
    // at 0, done then reports 1 and join has nothing to wait for.
    if (g_fail_threads.load() || pthread_create(&l->thread, nullptr, loader_main, l) != 0) {
        l->running = 0;
        work(l);
        return;
    }
    pthread_setname_np(l->thread, "round loader");
}

int tarn_round_loader_done(tarn_round_loader *l) {
    if (!l || !l->running) return 1;
    return l->done.load(std::memory_order_seq_cst) ? 1 : 0;
}

void tarn_round_loader_join(tarn_round_loader *l) {
    if (!l || !l->running) return;
    pthread_join(l->thread, nullptr);
    l->running = 0;
}

void tarn_run_start(tarn_run *run, int dancer, int difficulty, tarn_records *records) {
    if (!run) return;
    // This also clears the hook, so tarn_run_set_hook must come after the start.
    memset(run, 0, sizeof *run);
    run->dancer = dancer;
    run->difficulty = difficulty;
    run->records = records;
}

void tarn_run_set_hook(tarn_run *run, tarn_run_hook hook, void *user) {
    if (!run) return;
    run->hook = hook;
    run->user = user;
}

int tarn_run_update(tarn_run *run, tarn_battle *b) {
    if (!run || run->state != TARN_RUN_RUNNING) return 2;
    if (!b || b->phase != TARN_PHASE_DONE) return 0;
    // Result 3 replays the battle with both ladder levels at 0 and returns before the score is
    // added.
    if (b->result == 3) {
        b->ladder.cpu_level = 0;
        b->ladder.start_level = 0;
        tarn_battle_restart(b);
        return 1;
    }
    int32_t score = b->ctx.score[b->human_side & 1];
    run->total_score += score;
    run->last_score = score;
    // Taken before tarn_battle_next_round is called, so it names the round just played.
    run->round = b->ladder.round;
    if (b->result == 2) {
        run->state = TARN_RUN_ENDED;
        run->scene = 27;
        if (tarn_records *r = run->records) {
            // Must be read before the clear is marked. Only dancers 0 to 63 are looked up; -1 or
            // 64 gives 1 without touching the table.
            run->first_clear = run->dancer >= 64 || !(run->dancer >= 0 && r->cleared[run->dancer]) ? 1 : 0;
            // The flags are saved first so that a note is set only for one that this clear turns
            // from zero to nonzero.
            uint8_t before[2] = {r->flags[2], r->flags[3]};
            tarn_records_mark_clear(r, run->dancer, run->difficulty);
            for (int i = 0; i < 2; i++) run->unlock_notes[i] = !before[i] && r->flags[2 + i] ? 1 : 0;
        }
    } else if (b->result == 1 && tarn_battle_next_round(b) >= 0) {
        return 1;
    } else {
        run->state = TARN_RUN_ROUND_OVER;
        run->scene = 5;
    }
    // Reached only when the run has just left the running state; later updates return at the top,
    // so the hook fires once per run.
    if (run->hook) run->hook(run->user, run);
    return 2;
}
