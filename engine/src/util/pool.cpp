// The worker pool. A job is published in one of two slots (its generation's parity) and then
// announced by storing its generation in `posted`; the caller and the workers claim indexes from
// one 64-bit claim word holding (generation << 32 | next index), so a thread still holding an
// older job's generation can never claim an index of a newer job: its compare-and-swap only
// succeeds while the word carries the generation it read. A slot is written again only two jobs
// later, after the claim word has moved on, so whoever reads a slot's fields and then finds its
// generation in the claim word has read that job's own fields. Workers sleep on `posted` itself
// (a futex on Linux), so one wake-up call wakes them all at once and none of them needs
// a lock to learn the job: a broadcast on a condition variable would make each woken worker take
// the mutex in turn, one wake-up after another. The thread whose finished index completes the
// job wakes the caller the same way, through `done`. A pool given a linger time watches for the
// next job that long before it sleeps.
#include "util/pool.h"

#include "util/core.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>

#include <climits>
#endif
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include <atomic>
#include <chrono>
#include <new>

namespace {

struct job_slot {
    std::atomic<tarn_pool_fn> fn{nullptr};
    std::atomic<void *> user{nullptr};
    std::atomic<int> count{0};
};

}  // namespace

struct tarn_pool {
    pthread_t workers[TARN_POOL_MAX_THREADS - 1];
    int worker_count = 0;
    int total_threads = 1;
    job_slot slots[2];
    // The generation last published; workers wait on it between jobs. Written only by the
    // thread that starts jobs (and by destroy).
    std::atomic<uint32_t> posted{0};
    std::atomic<int> posted_sleepers{0};  // workers asleep on it
    std::atomic<int> done_sleepers{0};    // the caller asleep on `done`
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> claim{0};
    std::atomic<uint32_t> done{0};
    // Set while a job is in flight; a second run finding it set runs on its own caller.
    std::atomic<bool> busy{false};
    std::atomic<int64_t> linger_ns{0};
};

namespace {

// Sleeping on a word until it no longer holds `old`: a futex on Linux, the standard atomic wait
// elsewhere. Each word has its own count of sleepers, so waking one that nobody sleeps on costs no
// system call (the standard wait keeps one count for many addresses). The sleeper counts in before
// it reads the word and the waker reads the count after its store, both in one total order, so
// either the waker sees the sleeper or the sleeper sees the new value; the futex itself checks the
// word again in the kernel.
void sleep_on(std::atomic<uint32_t> &word, std::atomic<int> &sleepers, uint32_t old) {
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (word.load(std::memory_order_seq_cst) == old) {
#if defined(__linux__)
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
#else
        word.wait(old, std::memory_order_seq_cst);
#endif
    }
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

// Wakes every thread asleep on a word just stored.
void wake_all(std::atomic<uint32_t> &word, std::atomic<int> &sleepers) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) == 0) return;
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    word.notify_all();
#endif
}

void run_inline(tarn_pool_fn fn, void *user, int count) {
    for (int i = 0; i < count; i++) fn(user, i);
}

// Claims and runs one index of the job of generation `gen`; false when none is left.
bool claim_one(tarn_pool *p, uint32_t gen, tarn_pool_fn fn, void *user, int count) {
    uint64_t word = p->claim.load(std::memory_order_acquire);
    while (uint32_t(word >> 32) == gen && int64_t(uint32_t(word)) < count) {
        if (!p->claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
            continue;
        fn(user, int(uint32_t(word)));
        uint32_t finished = p->done.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (finished == uint32_t(count)) wake_all(p->done, p->done_sleepers);
        return true;
    }
    return false;
}

// Claims and runs indexes of the job of generation `gen` until none is left.
void claim_loop(tarn_pool *p, uint32_t gen, tarn_pool_fn fn, void *user, int count) {
    while (claim_one(p, gen, fn, user, count)) {
    }
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the caller of tarn_pool_wait watches the job's last indexes before it sleeps.
constexpr int64_t WAIT_WATCH_NS = 50000;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches for a generation other than `served` until `end` (steady-clock nanoseconds), without
// sleeping; true when one came.
bool watch_until(tarn_pool *p, uint32_t served, int64_t end) {
    for (int i = 0;; i++) {
        if (p->posted.load(std::memory_order_acquire) != served) return true;
        if ((i & 63) == 63 && now_ns() > end) return false;
        relax();
    }
}

void *worker_main(void *arg) {
    tarn_pool *p = static_cast<tarn_pool *>(arg);
    uint32_t served = 0;
    for (;;) {
        uint32_t gen = p->posted.load(std::memory_order_acquire);
        if (p->stop.load(std::memory_order_acquire)) break;
        if (gen == served) {
            // Nothing new: watch a while when the pool lingers, then sleep.
            int64_t ns = p->linger_ns.load(std::memory_order_relaxed);
            if (ns > 0 && watch_until(p, served, now_ns() + ns)) continue;
            sleep_on(p->posted, p->posted_sleepers, served);
            continue;
        }
        const job_slot &slot = p->slots[gen & 1];
        tarn_pool_fn fn = slot.fn.load(std::memory_order_acquire);
        void *user = slot.user.load(std::memory_order_acquire);
        int count = slot.count.load(std::memory_order_acquire);
        claim_loop(p, gen, fn, user, count);
        served = gen;
    }
    return nullptr;
}

// Publishes the next generation: its slot, the claim word, then `posted`, and wakes the workers.
// Every generation moves the claim word on before the one after it rewrites a slot, so a thread
// that read an older generation and sees a newer job's fields also sees a claim word that is no
// longer its own (the fields' release stores come after that claim store).
void publish(tarn_pool *pool, tarn_pool_fn fn, void *user, int count) {
    uint32_t gen = pool->posted.load(std::memory_order_relaxed) + 1;
    job_slot &slot = pool->slots[gen & 1];
    slot.fn.store(fn, std::memory_order_release);
    slot.user.store(user, std::memory_order_release);
    slot.count.store(count, std::memory_order_release);
    pool->done.store(0, std::memory_order_relaxed);
    pool->claim.store(uint64_t(gen) << 32, std::memory_order_release);
    pool->posted.store(gen, std::memory_order_release);
    wake_all(pool->posted, pool->posted_sleepers);
}

}  // namespace

static std::atomic<int> g_processors_override{0};

void tarn_pool_set_processors(int n) { g_processors_override.store(n < 0 ? 0 : n); }

// The system's count is asked once: on Linux the query reads a file under /sys (some microseconds),
// and the software frame asks for it at every clear and every end.
static std::atomic<int> g_processors_found{0};

int tarn_pool_processors(void) {
    if (int forced = g_processors_override.load()) return forced;
    if (int found = g_processors_found.load(std::memory_order_relaxed)) return found;
    long n = 0;
#if defined(__APPLE__)
    int value = 0;
    size_t size = sizeof value;
    if (sysctlbyname("hw.logicalcpu", &value, &size, nullptr, 0) == 0) n = value;
#else
    n = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    int count = n < 2 ? 1 : int(n > 4096 ? 4096 : n);
    g_processors_found.store(count, std::memory_order_relaxed);
    return count;
}

tarn_pool *tarn_pool_create(int threads) {
    if (threads <= 0) threads = tarn_pool_processors();
    if (threads > TARN_POOL_MAX_THREADS) threads = TARN_POOL_MAX_THREADS;
    void *mem = tarn_alloc(sizeof(tarn_pool));
    if (!mem) return nullptr;
    tarn_pool *p = new (mem) tarn_pool;
    for (int i = 0; i < threads - 1; i++) {
        if (pthread_create(&p->workers[p->worker_count], nullptr, worker_main, p) != 0) {
            tarn_log_at(TARN_LOG_WARN, "pool: started %d of %d workers\n", p->worker_count,
                        threads - 1);
            break;
        }
        p->worker_count++;
    }
    p->total_threads = p->worker_count + 1;
    return p;
}

void tarn_pool_set_linger(tarn_pool *pool, int32_t microseconds) {
    if (pool) pool->linger_ns.store(microseconds > 0 ? int64_t(microseconds) * 1000 : 0, std::memory_order_relaxed);
}

int tarn_pool_threads(const tarn_pool *pool) { return pool ? pool->total_threads : 1; }

void tarn_pool_run(tarn_pool *pool, tarn_pool_fn fn, void *user, int count) {
    if (!tarn_pool_start(pool, fn, user, count)) return;
    while (tarn_pool_help(pool)) {
    }
    tarn_pool_wait(pool);
}

int tarn_pool_start(tarn_pool *pool, tarn_pool_fn fn, void *user, int count) {
    if (count < 1 || !fn) return 0;
    if (!pool || count == 1 || pool->worker_count == 0 ||
        pool->busy.exchange(true, std::memory_order_acquire)) {
        run_inline(fn, user, count);
        return 0;
    }
    publish(pool, fn, user, count);
    return 1;
}

// Called only by the thread that started the job, so the job's slot is stable here.
int tarn_pool_help(tarn_pool *pool) {
    if (!pool || !pool->busy.load(std::memory_order_relaxed)) return 0;
    uint32_t gen = pool->posted.load(std::memory_order_relaxed);
    const job_slot &slot = pool->slots[gen & 1];
    return claim_one(pool, gen, slot.fn.load(std::memory_order_relaxed), slot.user.load(std::memory_order_relaxed),
                     slot.count.load(std::memory_order_relaxed))
               ? 1
               : 0;
}

void tarn_pool_wait(tarn_pool *pool) {
    if (!pool || !pool->busy.load(std::memory_order_relaxed)) return;
    const uint32_t count = uint32_t(pool->slots[pool->posted.load(std::memory_order_relaxed) & 1].count.load(
        std::memory_order_relaxed));
    // The last indexes are usually returning already: watch them a while (a sleeping caller
    // takes tens of microseconds to wake) before sleeping on them.
    const int64_t until = now_ns() + WAIT_WATCH_NS;
    for (int i = 0; pool->done.load(std::memory_order_acquire) != count; i++) {
        if ((i & 63) == 63 && now_ns() > until) break;
        relax();
    }
    for (uint32_t d; (d = pool->done.load(std::memory_order_acquire)) != count;)
        sleep_on(pool->done, pool->done_sleepers, d);
    pool->busy.store(false, std::memory_order_release);
}

void tarn_pool_destroy(tarn_pool *pool) {
    if (!pool) return;
    pool->stop.store(true, std::memory_order_release);
    pool->posted.fetch_add(1, std::memory_order_acq_rel);
    wake_all(pool->posted, pool->posted_sleepers);
    for (int i = 0; i < pool->worker_count; i++) pthread_join(pool->workers[i], nullptr);
    pool->~tarn_pool();
    tarn_free(pool);
}
