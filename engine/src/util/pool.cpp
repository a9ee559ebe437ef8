// The worker pool. A job is published under the mutex with a new generation; the caller and the
// workers then claim indexes from one 64-bit claim word holding (generation << 32 | next index),
// so a thread still holding an older job's function or count can never claim an index of a newer
// job: its compare-and-swap only succeeds while the word carries the generation it read. The
// thread whose finished index completes the job signals the caller. Workers sleep on the work
// condition between jobs; a pool given a linger time first watches for the next job that long.
#include "util/pool.h"

#include "util/core.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include <atomic>
#include <chrono>
#include <new>

struct tarn_pool {
    pthread_t workers[TARN_POOL_MAX_THREADS - 1];
    int worker_count = 0;
    int total_threads = 1;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;
    pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
    uint32_t generation = 0;
    bool stop = false;
    tarn_pool_fn fn = nullptr;
    void *user = nullptr;
    int count = 0;
    std::atomic<uint64_t> claim{0};
    std::atomic<uint32_t> done{0};
    // Set while a job is in flight; a second run finding it set runs on its own caller.
    std::atomic<bool> busy{false};
    // The generation last published, read without the lock by lingering workers.
    std::atomic<uint32_t> posted{0};
    std::atomic<int64_t> linger_ns{0};
};

namespace {

struct mutex_guard {
    pthread_mutex_t *m;
    explicit mutex_guard(pthread_mutex_t *mutex) : m(mutex) { pthread_mutex_lock(m); }
    ~mutex_guard() { pthread_mutex_unlock(m); }
    mutex_guard(const mutex_guard &) = delete;
    mutex_guard &operator=(const mutex_guard &) = delete;
};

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
        if (finished == uint32_t(count)) {
            mutex_guard g(&p->lock);
            pthread_cond_signal(&p->finished);
        }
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

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches for a generation other than `served` for the pool's linger time, without the lock.
void linger(tarn_pool *p, uint32_t served) {
    const int64_t ns = p->linger_ns.load(std::memory_order_relaxed);
    if (ns <= 0) return;
    const int64_t end = now_ns() + ns;
    for (int i = 0; p->posted.load(std::memory_order_acquire) == served; i++)
        if ((i & 63) == 63 && now_ns() > end) return;
        else relax();
}

void *worker_main(void *arg) {
    tarn_pool *p = static_cast<tarn_pool *>(arg);
    pthread_mutex_lock(&p->lock);
    uint32_t served = 0;
    while (!p->stop) {
        if (p->generation == served) {
            pthread_cond_wait(&p->work, &p->lock);
            continue;
        }
        uint32_t gen = p->generation;
        tarn_pool_fn fn = p->fn;
        void *user = p->user;
        int count = p->count;
        pthread_mutex_unlock(&p->lock);
        claim_loop(p, gen, fn, user, count);
        linger(p, gen);
        pthread_mutex_lock(&p->lock);
        served = gen;
    }
    pthread_mutex_unlock(&p->lock);
    return nullptr;
}

}  // namespace

static std::atomic<int> g_processors_override{0};

void tarn_pool_set_processors(int n) { g_processors_override.store(n < 0 ? 0 : n); }

int tarn_pool_processors(void) {
    if (int forced = g_processors_override.load()) return forced;
    long n = 0;
#if defined(__APPLE__)
    int value = 0;
    size_t size = sizeof value;
    if (sysctlbyname("hw.logicalcpu", &value, &size, nullptr, 0) == 0) n = value;
#else
    n = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    return n < 2 ? 1 : int(n > 4096 ? 4096 : n);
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
    mutex_guard g(&pool->lock);
    pool->fn = fn;
    pool->user = user;
    pool->count = count;
    pool->done.store(0, std::memory_order_relaxed);
    pool->claim.store(uint64_t(++pool->generation) << 32, std::memory_order_release);
    pool->posted.store(pool->generation, std::memory_order_release);
    pthread_cond_broadcast(&pool->work);
    return 1;
}

// Called only by the thread that started the job, so the job's fields are stable here.
int tarn_pool_help(tarn_pool *pool) {
    if (!pool || !pool->busy.load(std::memory_order_relaxed)) return 0;
    return claim_one(pool, pool->generation, pool->fn, pool->user, pool->count) ? 1 : 0;
}

void tarn_pool_wait(tarn_pool *pool) {
    if (!pool || !pool->busy.load(std::memory_order_relaxed)) return;
    // The last index is usually returning already: look a moment before sleeping on it.
    for (int i = 0; i < 256 && pool->done.load(std::memory_order_acquire) != uint32_t(pool->count); i++) relax();
    {
        mutex_guard g(&pool->lock);
        while (pool->done.load(std::memory_order_acquire) != uint32_t(pool->count))
            pthread_cond_wait(&pool->finished, &pool->lock);
    }
    pool->busy.store(false, std::memory_order_release);
}

void tarn_pool_destroy(tarn_pool *pool) {
    if (!pool) return;
    {
        mutex_guard g(&pool->lock);
        pool->stop = true;
        pthread_cond_broadcast(&pool->work);
    }
    for (int i = 0; i < pool->worker_count; i++) pthread_join(pool->workers[i], nullptr);
    pthread_cond_destroy(&pool->work);
    pthread_cond_destroy(&pool->finished);
    pthread_mutex_destroy(&pool->lock);
    pool->~tarn_pool();
    tarn_free(pool);
}
