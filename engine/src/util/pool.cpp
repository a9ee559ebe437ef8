// The worker pool. A job is published under the mutex with a new generation; the caller and the
// workers then claim indexes from one 64-bit claim word holding (generation << 32 | next index),
// so a thread still holding an older job's function or count can never claim an index of a newer
// job: its compare-and-swap only succeeds while the word carries the generation it read. The
// thread whose finished index completes the job signals the caller. Workers sleep on the work
// condition between jobs and never spin while idle.
#include "util/pool.h"

#include "util/core.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include <atomic>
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

// Claims and runs indexes of the job of generation `gen` until none is left.
void claim_loop(tarn_pool *p, uint32_t gen, tarn_pool_fn fn, void *user, int count) {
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
        word = p->claim.load(std::memory_order_acquire);
    }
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

int tarn_pool_threads(const tarn_pool *pool) { return pool ? pool->total_threads : 1; }

void tarn_pool_run(tarn_pool *pool, tarn_pool_fn fn, void *user, int count) {
    if (count < 1 || !fn) return;
    if (!pool || count == 1 || pool->worker_count == 0 ||
        pool->busy.exchange(true, std::memory_order_acquire)) {
        run_inline(fn, user, count);
        return;
    }
    uint32_t gen;
    {
        mutex_guard g(&pool->lock);
        pool->fn = fn;
        pool->user = user;
        pool->count = count;
        gen = ++pool->generation;
        pool->done.store(0, std::memory_order_relaxed);
        pool->claim.store(uint64_t(gen) << 32, std::memory_order_release);
        pthread_cond_broadcast(&pool->work);
    }
    claim_loop(pool, gen, fn, user, count);
    {
        mutex_guard g(&pool->lock);
        while (pool->done.load(std::memory_order_acquire) != uint32_t(count))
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
