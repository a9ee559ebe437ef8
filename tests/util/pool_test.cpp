// ctest-labels: tsan
#include "util/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Records which thread ran each index, in the order the calls came.
struct order_log {
    std::vector<int> indexes;
    std::vector<std::thread::id> threads;
};

void record(void *user, int i) {
    auto *log = static_cast<order_log *>(user);
    log->indexes.push_back(i);
    log->threads.push_back(std::this_thread::get_id());
}

// One counter per index; every call also checks it belongs to the job in flight.
struct job_check {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> job{0};
    std::atomic<int> wrong_job{0};
    int expected_job = 0;
    explicit job_check(size_t n) : hits(n) {}
};

void count_hit(void *user, int i) {
    auto *c = static_cast<job_check *>(user);
    c->hits[size_t(i)].fetch_add(1, std::memory_order_relaxed);
    if (c->job.load(std::memory_order_acquire) != c->expected_job) c->wrong_job.fetch_add(1);
}

}  // namespace

TEST(Pool, ThreadCounts) {
    struct {
        int asked;
        int threads;
    } cases[] = {{1, 1}, {2, 2}, {5, 5}, {16, 16}, {64, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        tarn_pool *p = tarn_pool_create(c.asked);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tarn_pool_threads(p), c.threads);
        tarn_pool_destroy(p);
    }
    int cpus = tarn_pool_processors();
    EXPECT_GE(cpus, 1);
    for (int asked : {0, -3}) {
        tarn_pool *p = tarn_pool_create(asked);
        EXPECT_EQ(tarn_pool_threads(p), cpus < 16 ? cpus : 16);
        tarn_pool_destroy(p);
    }
    EXPECT_EQ(tarn_pool_threads(nullptr), 1);
    tarn_pool_destroy(nullptr);
}

TEST(Pool, RunsInlineInOrderWithoutWorkers) {
    tarn_pool *single = tarn_pool_create(1);
    tarn_pool *wide = tarn_pool_create(4);
    struct {
        const char *name;
        tarn_pool *pool;
        int count;
    } cases[] = {{"null pool", nullptr, 50}, {"one thread", single, 50}, {"count of one", wide, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        order_log log;
        tarn_pool_run(c.pool, record, &log, c.count);
        ASSERT_EQ(log.indexes.size(), size_t(c.count));
        for (int i = 0; i < c.count; i++) {
            EXPECT_EQ(log.indexes[size_t(i)], i);
            EXPECT_EQ(log.threads[size_t(i)], std::this_thread::get_id());
        }
    }
    tarn_pool_destroy(single);
    tarn_pool_destroy(wide);
}

TEST(Pool, CountBelowOneCallsNothing) {
    tarn_pool *p = tarn_pool_create(4);
    for (int count : {0, -1, -1000}) {
        order_log log;
        tarn_pool_run(p, record, &log, count);
        tarn_pool_run(nullptr, record, &log, count);
        EXPECT_TRUE(log.indexes.empty()) << count;
    }
    tarn_pool_destroy(p);
}

// Every index of every job runs exactly once, and never while the next job is already published.
TEST(Pool, ManySmallJobsRunEachIndexOnce) {
    tarn_pool *p = tarn_pool_create(8);
    ASSERT_EQ(tarn_pool_threads(p), 8);
    const int max_count = 97;
    job_check check(max_count);
    for (int job = 1; job <= 3000; job++) {
        int count = 1 + (job * 37) % max_count;
        for (auto &h : check.hits) h.store(0, std::memory_order_relaxed);
        check.expected_job = job;
        check.job.store(job, std::memory_order_release);
        tarn_pool_run(p, count_hit, &check, count);
        check.job.store(-job, std::memory_order_release);  // a late call now counts as wrong
        for (int i = 0; i < max_count; i++)
            ASSERT_EQ(check.hits[size_t(i)].load(), i < count ? 1 : 0) << "job " << job << " index " << i;
    }
    EXPECT_EQ(check.wrong_job.load(), 0);
    tarn_pool_destroy(p);
}

// Each index waits until four distinct threads are inside the job at once, which can only happen
// when all three workers took part beside the caller.
TEST(Pool, WorkersShareTheJob) {
    tarn_pool *p = tarn_pool_create(4);
    struct meet {
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
    } m;
    tarn_pool_run(
        p,
        [](void *user, int) {
            auto *m = static_cast<meet *>(user);
            m->arrived.fetch_add(1);
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (m->arrived.load() < 4 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (m->arrived.load() >= 4) m->met.fetch_add(1);
        },
        &m, 4);
    EXPECT_EQ(m.met.load(), 4);
    tarn_pool_destroy(p);
}

// A job that runs the same pool again, and two threads sharing one pool: the extra runs go on
// their own callers and every index still runs exactly once.
TEST(Pool, NestedAndConcurrentRunsComplete) {
    tarn_pool *p = tarn_pool_create(4);
    struct outer {
        tarn_pool *pool;
        std::atomic<int> inner_calls{0};
    } o{p};
    tarn_pool_run(
        p,
        [](void *user, int) {
            auto *o = static_cast<outer *>(user);
            tarn_pool_run(
                o->pool,
                [](void *u, int) { static_cast<outer *>(u)->inner_calls.fetch_add(1); }, o, 10);
        },
        &o, 20);
    EXPECT_EQ(o.inner_calls.load(), 200);

    std::atomic<int> total{0};
    auto many = [&] {
        for (int j = 0; j < 300; j++)
            tarn_pool_run(
                p, [](void *u, int) { static_cast<std::atomic<int> *>(u)->fetch_add(1); }, &total,
                17);
    };
    std::thread a(many), b(many);
    a.join();
    b.join();
    EXPECT_EQ(total.load(), 2 * 300 * 17);
    tarn_pool_destroy(p);
}

TEST(Pool, DestroyRightAfterCreate) {
    for (int n : {2, 16}) {
        order_log log;
        tarn_pool *p = tarn_pool_create(n);
        tarn_pool_destroy(p);
        EXPECT_TRUE(log.indexes.empty());
    }
}

// A job run in steps: start answers 0 and has run everything when the pool cannot take it;
// otherwise help and wait together run each index once. Back-to-back jobs on a lingering pool
// are taken by workers that never went to sleep, and destroying it mid-linger still joins.
TEST(Pool, SteppedJobsOnLingeringPool) {
    tarn_pool *single = tarn_pool_create(1);
    for (tarn_pool *p : {(tarn_pool *)nullptr, single}) {
        order_log log;
        EXPECT_EQ(tarn_pool_start(p, record, &log, 30), 0);
        EXPECT_EQ(log.indexes.size(), 30u);
        EXPECT_EQ(tarn_pool_help(p), 0);
        tarn_pool_wait(p);
    }
    tarn_pool_destroy(single);

    for (int linger : {0, 500}) {
        SCOPED_TRACE(linger);
        tarn_pool *p = tarn_pool_create(4);
        tarn_pool_set_linger(p, linger);
        const int max_count = 40;
        job_check check(max_count);
        for (int job = 1; job <= 2000; job++) {
            int count = 1 + (job * 13) % max_count;
            for (auto &h : check.hits) h.store(0, std::memory_order_relaxed);
            check.expected_job = job;
            check.job.store(job, std::memory_order_release);
            int helped = 0;
            if (tarn_pool_start(p, count_hit, &check, count)) {
                while (tarn_pool_help(p)) helped++;
                EXPECT_EQ(tarn_pool_help(p), 0);
                tarn_pool_wait(p);
            }
            check.job.store(-job, std::memory_order_release);
            ASSERT_LE(helped, count);
            for (int i = 0; i < max_count; i++)
                ASSERT_EQ(check.hits[size_t(i)].load(), i < count ? 1 : 0) << "job " << job << " index " << i;
        }
        EXPECT_EQ(check.wrong_job.load(), 0);
        tarn_pool_destroy(p);
    }
}
