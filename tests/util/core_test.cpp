/*
 * Exercises the basic services that other code rests on: the log ring and its file, allocation,
 * hashing, whole-file reads, atomic saves, tokenising, error texts, the hashing sink and the
 * simulated slow disk. The log and the slow disk keep state for the whole process, so log tests
 * count from the tarn_log_count they find at their start, and slow disk tests reset before they
 * measure. File tests work in a temporary directory of their own. An atomic save runs from
 * tarn_atomic_open, which supplies the stream and temporary name, to tarn_atomic_close, which
 * needs both back to commit or abort.
 */
#include "util/core.h"
#include "util/sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::string ring_line(uint32_t i, int *level = nullptr) {
    char buf[256] = "untouched";
    if (!tarn_log_get(i, buf, sizeof buf, level)) return "<none>";
    return buf;
}

}  // namespace

TEST(Log, EmptyFormatStoresNothing) {
    uint32_t before = tarn_log_count();
    tarn_log("%s", "");
    EXPECT_EQ(tarn_log_count(), before);
}

// tarn_log_at leaves text without a newline pending. The first call stores "a", drops the empty
// line and holds "b" at level 2; the second completes it as "bc". The level stays 2 although the
// closing part came at 1, so a joined line is never reported below its most severe part.
TEST(Log, PartialLinesJoinAndKeepHighestLevel) {
    uint32_t c = tarn_log_count();
    tarn_log_at(2, "a\n\nb");
    EXPECT_EQ(tarn_log_count(), c + 1);
    EXPECT_EQ(ring_line(c), "a");
    tarn_log_at(1, "c\n");
    ASSERT_EQ(tarn_log_count(), c + 2);
    int level = 0;
    EXPECT_EQ(ring_line(c + 1, &level), "bc");
    EXPECT_EQ(level, 2);
}

// The limit of 199 applies to what is left after filtering: with the bell gone, 299 characters
// remain, still enough to fill the line.
TEST(Log, LongLineCutTabsAndControlBytes) {
    std::string text(300, 'x');
    text[5] = '\t';
    text[6] = '\x07';
    uint32_t c = tarn_log_count();
    tarn_log("%s", text.c_str());
    std::string got = ring_line(c);
    ASSERT_EQ(got.size(), 199u);
    EXPECT_EQ(got[5], ' ');
    EXPECT_EQ(got[6], 'x');  // the bell was dropped, so the next x moved up
}

// Of 130 lines the ring holds the last 128, so offsets 0 and 1 are gone, 2 to 129 are readable,
// and 130 has not been written yet.
TEST(Log, RingKeepsLast128) {
    uint32_t c = tarn_log_count();
    for (int i = 0; i < 130; i++) tarn_log("line %d", i);
    EXPECT_EQ(ring_line(c + 0), "<none>");
    EXPECT_EQ(ring_line(c + 1), "<none>");
    EXPECT_EQ(ring_line(c + 2), "line 2");
    EXPECT_EQ(ring_line(c + 129), "line 129");
    EXPECT_EQ(ring_line(c + 130), "<none>");
}

TEST(Log, FileCapWritesCapLineOnce) {
    tt::temp_dir dir;
    std::string path = dir / "log.txt";
    ASSERT_NE(tarn_log_to_file(path.c_str()), nullptr);
    EXPECT_EQ(tarn_log_has_file(), 1);
    tarn_log("first");
    // Sets the running byte count directly, which brings the file close to its cap without writing
    // a megabyte. The next 1000 bytes would take it to 1049000.
    tarn_log_set_file_bytes(1048000);
    std::string big(999, 'q');
    tarn_log("%s", big.c_str());  // 1000 bytes with the newline: crosses the cap
    tarn_log("after");
    uint32_t c = tarn_log_count();
    EXPECT_EQ(ring_line(c - 1), "after");  // the ring still gets everything
    tarn_log_to_file(nullptr);
    EXPECT_EQ(tarn_log_has_file(), 0);
    // The line that crosses the cap is not written at all: the cap line stands in its place, and
    // "after" adds neither text nor a second cap line.
    EXPECT_EQ(tt::read_text(path), std::string("first\n") + TARN_LOG_CAP_LINE);
}

// A size of 0 still gives a block of its own, so callers can treat null as failure without a
// special case for empty data. A zero passed to tarn_calloc along with 16 still yields 16 zeroed
// bytes.
TEST(Alloc, SmallSizesGiveDistinctBlocks) {
    void *a = tarn_alloc(0), *b = tarn_alloc(0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    unsigned char *z = (unsigned char *)tarn_calloc(0, 16);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(z[i], 0);
    tarn_free(a);
    tarn_free(b);
    tarn_free(z);
    tarn_free(nullptr);
}

// The expected values are the published FNV-1a results. Passing one hash in as the start of the
// next gives the same value as hashing the joined text, so "foo" then "bar" equals "foobar". Null
// data returns the starting value even when a length is given.
TEST(Fnv, KnownValuesAndContinuation) {
    EXPECT_EQ(tarn_fnv(TARN_FNV_BASIS, "", 0), TARN_FNV_BASIS);
    EXPECT_EQ(tarn_fnv(TARN_FNV_BASIS, "a", 1), 0xe40c292cu);
    EXPECT_EQ(tarn_fnv(TARN_FNV_BASIS, "foobar", 6), 0xbf9cf968u);
    EXPECT_EQ(tarn_fnv(tarn_fnv(TARN_FNV_BASIS, "foo", 3), "bar", 3), 0xbf9cf968u);
    EXPECT_EQ(tarn_fnv(123, nullptr, 5), 123u);
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, "foobar", 6), 0x85944171f73967e8ull);
}

TEST(Blob, ReadsWholeFilesAndEmptyOnes) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "empty", ""));
    ASSERT_TRUE(tt::write_file(dir / "text", "hello"));
    tarn_blob b{};
    ASSERT_EQ(blob_read_file(&b, (dir / "empty").c_str()), 1);
    EXPECT_EQ(b.length, 0.0);
    // An empty file still gets a buffer holding a terminating zero, so success always comes with
    // text that can be read as a C string.
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.data[0], 0);
    blob_free(&b);
    EXPECT_EQ(b.data, nullptr);
    ASSERT_EQ(blob_read_file(&b, (dir / "text").c_str()), 1);
    EXPECT_STREQ(b.data, "hello");
    blob_free(&b);
    // The blob points at a literal, so a failed read must neither free nor replace it. The
    // caller's old contents survive a missing file.
    tarn_blob untouched{(char *)"keep", 4};
    EXPECT_EQ(blob_read_file(&untouched, (dir / "missing").c_str()), 0);
    EXPECT_STREQ(untouched.data, "keep");
}

TEST(AtomicFile, CommitReplacesAndAbortKeeps) {
    tt::temp_dir dir;
    std::string target = dir / "target";
    ASSERT_TRUE(tt::write_file(target, "old"));
    char name[1024];
    // The abort has to come first. It expects the original "old", which the commit in the second
    // round replaces for good.
    struct { int commit; const char *expect; } cases[] = {{0, "old"}, {1, "new"}};
    std::string first_name;
    for (auto &c : cases) {
        SCOPED_TRACE(c.commit);
        FILE *f = tarn_atomic_open(target.c_str(), name, sizeof name, "wb");
        ASSERT_NE(f, nullptr);
        std::string n = name;
        EXPECT_EQ(n.substr(0, target.size() + 5), target + ".tmp.");
        // The name adds ".tmp." and six more characters, 5 + 6 = 11, to the target's own path,
        // which keeps the temporary in the same directory so that a rename can replace the target.
        EXPECT_EQ(n.size(), target.size() + 11);
        EXPECT_NE(n, first_name) << "each save has a name of its own";
        first_name = n;
        fputs("new", f);
        EXPECT_EQ(tarn_atomic_close(f, name, target.c_str(), c.commit), c.commit);
        EXPECT_EQ(tt::read_text(target), c.expect);
        EXPECT_TRUE(tt::temporaries_of(target).empty());
    }
    char tiny[4];
    // The temporary's name cannot fit in four bytes, so the open fails and leaves an empty name
    // instead of a cut one that might match another file.
    EXPECT_EQ(tarn_atomic_open(target.c_str(), tiny, sizeof tiny, "wb"), nullptr);
    EXPECT_STREQ(tiny, "");
}

TEST(AtomicFile, FailuresLeaveNoTemporary) {
    tt::temp_dir dir;
    char name[1024];
    // A parent that is a file: nothing opens, nothing is created.
    ASSERT_TRUE(tt::write_file(dir / "plain", "x"));
    EXPECT_EQ(tarn_atomic_open((dir / "plain/target").c_str(), name, sizeof name, "wb"), nullptr);
    EXPECT_STREQ(name, "");
    // Closing after a failed open is allowed: with a null stream it reports 0 even when a commit
    // is asked for, so callers can use one path for both outcomes.
    EXPECT_EQ(tarn_atomic_close(nullptr, name, (dir / "plain/target").c_str(), 1), 0);
    EXPECT_EQ(tt::read_text(dir / "plain"), "x");
    // A target that is a directory with something in it: the rename fails, the temporary goes.
    std::string target = dir / "held";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_TRUE(tt::write_file(target + "/inside", "y"));
    FILE *f = tarn_atomic_open(target.c_str(), name, sizeof name, "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    EXPECT_EQ(tarn_atomic_close(f, name, target.c_str(), 1), 0);
    EXPECT_TRUE(tt::temporaries_of(target).empty());
    EXPECT_EQ(tt::read_text(target + "/inside"), "y");
}

// A save also clears up after earlier ones that died. A leftover goes when it belongs to the same
// target, is old enough and is not locked; live, young and other each miss one of these conditions
// and must remain.
TEST(AtomicFile, StaleTemporariesGoAndLiveOnesStay) {
    tt::temp_dir dir;
    std::string target = dir / "settings.txt";
    const std::string stale_fixed = target + ".tmp", stale = target + ".tmp.aB3xYz", live = target + ".tmp.Live00",
                      young = target + ".tmp.young0", other = dir / "other.txt.tmp.aB3xYz";
    for (const std::string &p : {stale_fixed, stale, live, young, other}) ASSERT_TRUE(tt::write_file(p, "partial"));
    timeval old_times[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    // Four files are set back ten minutes. The young one is left out and keeps its current time,
    // so age is all that protects it.
    for (const std::string &p : {stale_fixed, stale, live, other}) ASSERT_EQ(utimes(p.c_str(), old_times), 0);
    // Another save still writing holds its temporary's lock.
    int held = open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so this lock also conflicts with a second open
    // inside the same process. It must be held until the save is finished.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    char name[1024];
    FILE *f = tarn_atomic_open(target.c_str(), name, sizeof name, "wb");
    ASSERT_NE(f, nullptr);
    fputs("whole", f);
    EXPECT_EQ(tarn_atomic_close(f, name, target.c_str(), 1), 1);
    close(held);
    EXPECT_FALSE(tt::file_exists(stale_fixed));
    EXPECT_FALSE(tt::file_exists(stale));
    EXPECT_TRUE(tt::file_exists(live));
    EXPECT_TRUE(tt::file_exists(young)) << "a temporary of a moment ago may be a save just starting";
    EXPECT_TRUE(tt::file_exists(other)) << "only the temporaries of the saved file";
    EXPECT_EQ(tt::read_text(target), "whole");
}

TEST(AtomicFile, SavesFromTwoProcessesNeverFailEachOther) {
    tt::temp_dir dir;
    std::string target = dir / "shared.txt";
    const int saves = 400;
    // Counts failures instead of asserting, because the child process can report back only through
    // its exit status. After a failed open there is nothing to close, so the loop moves on.
    auto save_loop = [&](const std::string &text) {
        int failed = 0;
        char name[1024];
        for (int i = 0; i < saves; i++) {
            FILE *f = tarn_atomic_open(target.c_str(), name, sizeof name, "wb");
            if (!f) {
                failed++;
                continue;
            }
            fputs(text.c_str(), f);
            if (tarn_atomic_close(f, name, target.c_str(), 1) != 1) failed++;
        }
        return failed;
    };
    // The texts differ in both letter and length, so a mixed or cut result could not equal either
    // of them.
    const std::string a(3000, 'a'), b(5000, 'b');
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and the test framework's shutdown. A normal return would let the
    // child delete the directory the parent is still saving into.
    if (child == 0) _exit(save_loop(b) == 0 ? 0 : 1);
    EXPECT_EQ(save_loop(a), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's saves failed";
    std::string got = tt::read_text(target);
    EXPECT_TRUE(got == a || got == b) << got.size();
    EXPECT_TRUE(tt::temporaries_of(target).empty());
}

// Each path goes through the bounded read, the unbounded read and tarn_open_regular. A result of
// -1 means the file is there but refused, with a reason and a log line; 0 means it could not be
// found, with the system's reason and nothing logged.
TEST(FileRead, OnlyRegularFilesWithinTheirBound) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "five", "12345"));
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);  // no writer: a blocking open would never return
    struct read_case {
        const char *name;
        uint64_t max;
        int result;
        const char *why;
    } cases[] = {
        {"five", 5, 1, ""},
        {"five", 4, -1, "too large"},
        {"folder", TARN_BLOB_MAX, -1, "a directory"},
        {"fifo", TARN_BLOB_MAX, -1, "not a regular file"},
        {"missing", TARN_BLOB_MAX, 0, nullptr},
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.max));
        tarn_blob b{(char *)"keep", 4};
        char why[96] = "x";
        uint32_t logged = tarn_log_count();
        EXPECT_EQ(blob_read_file_max(&b, (dir / c.name).c_str(), c.max, why, sizeof why), c.result);
        // The bound of 4 refuses the five-byte file only when it is passed in, so the plain read
        // succeeds on that row. The other refusals do not depend on the bound.
        EXPECT_EQ(blob_read_file(&b, (dir / c.name).c_str()), c.result == 1 || c.max < 5 ? 1 : 0);
        if (c.why) {
            EXPECT_STREQ(why, c.why);
        } else {
            EXPECT_STRNE(why, "");  // the system's reason
        }
        if (c.result == 1 || c.max < 5) {
            EXPECT_STREQ(b.data, "12345");
            blob_free(&b);
        } else {
            EXPECT_STREQ(b.data, "keep");
        }
        if (c.result < 0) {
            EXPECT_NE(ring_line(tarn_log_count() - 1).find(std::string("file: ") + dir.path), std::string::npos);
        } else {
            EXPECT_EQ(tarn_log_count(), logged);
        }
        // The 9 shows that a failed open sets the size to 0 rather than leaving the caller's old
        // value.
        uint64_t size = 9;
        FILE *f = tarn_open_regular((dir / c.name).c_str(), c.max, &size, why, sizeof why);
        EXPECT_EQ(f != nullptr, c.result == 1);
        EXPECT_EQ(size, c.result == 1 ? 5u : 0u);
        if (f) fclose(f);
    }
}

// Leading and repeated delimiters produce no empty tokens. The position lives in the caller's cur,
// and asking again after the end keeps returning null.
TEST(Strtok, SkipsRunsOfDelimiters) {
    char text[] = "  a  b";
    char *cur = nullptr;
    EXPECT_STREQ(tarn_strtok(text, " ", &cur), "a");
    EXPECT_STREQ(tarn_strtok(nullptr, " ", &cur), "b");
    EXPECT_EQ(tarn_strtok(nullptr, " ", &cur), nullptr);
    EXPECT_EQ(tarn_strtok(nullptr, " ", &cur), nullptr);
}

TEST(Strerror, NullBufferAndKnownCodes) {
    EXPECT_EQ(tarn_strerror(2, nullptr, 10), nullptr);
    char buf[64];
    EXPECT_STRNE(tarn_strerror(2, buf, sizeof buf), "");
    char small[4];
    // A message too long for the buffer is cut to three characters and the terminator, so the
    // result is still a valid string.
    tarn_strerror(2, small, sizeof small);
    EXPECT_EQ(strlen(small), 3u);
}

// The hash works without a stream, which lets a caller fingerprint output it never writes. One
// call handles at most 511 bytes: of 600 characters, 511 are written, hashed and returned, so file
// and hash agree.
TEST(Sink, HashesWithOrWithoutStream) {
    tarn_sink s;
    tarn_sink_init(&s, nullptr);
    EXPECT_EQ(tarn_sink_printf(&s, "foo%s", "bar"), 6);
    EXPECT_EQ(s.hash, 0x85944171f73967e8ull);
    std::string long_text(600, 'z');
    tt::temp_dir dir;
    FILE *f = fopen((dir / "out").c_str(), "wb");
    tarn_sink t;
    tarn_sink_init(&t, f);
    EXPECT_EQ(tarn_sink_printf(&t, "%s", long_text.c_str()), 511);
    fclose(f);
    EXPECT_EQ(t.ok, 1);
    EXPECT_EQ(tt::read_text(dir / "out"), std::string(511, 'z'));
    EXPECT_EQ(t.hash, tarn_fnv64(TARN_FNV64_BASIS, long_text.data(), 511));
}

// At 10 bytes a microsecond, 5 MiB costs 524288 microseconds the first time and nothing once its
// blocks are known. The 100-byte read costs 100 / 10 = 10 plus the delay of 20000, so the charge
// follows the bytes asked for and not the whole block. Blocks are remembered by file name: reading
// a.bin does not make b.bin free.
TEST(SlowIo, FirstReadOfEachBlockCosts) {
    tarn_slow_io_reset();
    const double rate = 10;  // MB/s, bytes a microsecond
    uint64_t five = 5u << 20;
    EXPECT_DOUBLE_EQ(tarn_slow_io_cost("a.bin", 0, five, rate, 0), 5242880.0 / 10);
    EXPECT_DOUBLE_EQ(tarn_slow_io_cost("a.bin", 0, five, rate, 0), 0.0);
    EXPECT_DOUBLE_EQ(tarn_slow_io_cost("b.bin", 0, 100, rate, 20000), 20000.0 + 10);
    EXPECT_DOUBLE_EQ(tarn_slow_io_cost("b.bin", 0, 100, rate, 20000), 0.0);
    // One byte at 0x1FFFFF touches block 1 only; two bytes there touch block 2 as well.
    EXPECT_GT(tarn_slow_io_cost("c.bin", 0x1FFFFF, 1, rate, 0), 0.0);
    // Free because the single byte read at 0x1FFFFF already marked all of block 1, which begins at
    // 0x100000.
    EXPECT_DOUBLE_EQ(tarn_slow_io_cost("c.bin", 0x100000, 1, rate, 0), 0.0);
    EXPECT_GT(tarn_slow_io_cost("c.bin", 0x1FFFFF, 2, rate, 0), 0.0);
    EXPECT_DOUBLE_EQ(tarn_slow_io_cost("c.bin", 0x200000, 1, rate, 0), 0.0);
}

// Converting a NaN, negative or oversized double to an unsigned integer is undefined in C++, so
// such values are settled before the conversion. NaN and negatives become 0, huge ones the maximum
// wait, and 12.7 is cut to 12.
TEST(SlowIo, AnyDelayGivesAWaitThatConverts) {
    struct { double delay; uint64_t us; } cases[] = {
        {NAN, 0}, {-1, 0}, {0, 0}, {12.7, 12}, {1e300, TARN_SLOW_IO_MAX_WAIT_US}, {INFINITY, TARN_SLOW_IO_MAX_WAIT_US},
        {(double)TARN_SLOW_IO_MAX_WAIT_US - 1, TARN_SLOW_IO_MAX_WAIT_US - 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(tarn_slow_io_wait_us(c.delay), c.us);
    }
}

TEST(SlowIo, ZeroOrNegativeRateIsOff) {
    for (const char *v : {"0", "-5", "junk"}) {
        SCOPED_TRACE(v);
        // The reset comes before the variable changes so that no setting from an earlier round
        // carries over. An unchanged log count is the sign that the feature stayed off.
        tarn_slow_io_reset();
        setenv("TARN_SLOW_IO", v, 1);
        uint32_t c = tarn_log_count();
        tarn_slow_io("x", 0, 1 << 20);
        EXPECT_EQ(tarn_log_count(), c);
    }
    unsetenv("TARN_SLOW_IO");
    tarn_slow_io_reset();
}
