// The worker pool: one data-parallel job at a time, a function called once for every index below
// a count, spread over a fixed set of worker threads and the calling thread. Each user keeps its
// own pool. tarn_pool_run blocks until every index has returned; indexes run in no fixed order,
// so the function may touch only what belongs to its index or stays read-only during the job.
#pragma once
#include <cstdint>

struct tarn_pool;

// The function of a job: called once per index with the job's user data.
typedef void (*tarn_pool_fn)(void *user, int index);

enum { TARN_POOL_MAX_THREADS = 16 };

// The logical processor count, asked of the system once and then remembered; 1 when the query
// fails or answers less than 2.
int tarn_pool_processors(void);
// Makes tarn_pool_processors answer n (0 gives the system's count back), so tests can run the
// pools that callers create with tarn_pool_create(0) at chosen sizes.
void tarn_pool_set_processors(int n);

// A pool of min(threads, 16) threads counting the caller (threads <= 0: the processor count).
// When a worker fails to start, the pool keeps those started so far. Null when memory runs out.
tarn_pool *tarn_pool_create(int threads);

// After a job, the workers keep watching for the next one this long before they sleep (0, the
// default: they sleep at once). For a pool whose jobs follow each other closely, where waking a
// sleeping worker would cost more than the job's share; a null pool is ignored.
void tarn_pool_set_linger(tarn_pool *pool, int32_t microseconds);

// Workers + 1; 1 for a null pool.
int tarn_pool_threads(const tarn_pool *pool);

// Calls fn(user, i) for every i in 0..count-1 and returns when all have returned. A null pool, a
// count of 1 or a pool without workers runs the indexes in order on the caller. A run asked for
// while the pool is already busy (from inside one of its own jobs, or from a second thread) also
// runs on the caller, so it can neither deadlock nor disturb the job in flight.
void tarn_pool_run(tarn_pool *pool, tarn_pool_fn fn, void *user, int count);

// The same job in three steps, for a caller with work of its own between the indexes (taking
// finished results in order while the rest still run): tarn_pool_start hands the job to the
// workers and returns at once with 1, or runs every index on the caller first and returns 0 (the
// cases tarn_pool_run runs inline); tarn_pool_help runs one unclaimed index on the caller and
// answers 1, or 0 when none is left; tarn_pool_wait returns when every index has returned. A job
// begun with tarn_pool_start answering 1 must end with tarn_pool_wait before the next run.
int tarn_pool_start(tarn_pool *pool, tarn_pool_fn fn, void *user, int count);
int tarn_pool_help(tarn_pool *pool);
void tarn_pool_wait(tarn_pool *pool);

// Stops and joins the workers and releases the pool; null is allowed.
void tarn_pool_destroy(tarn_pool *pool);
