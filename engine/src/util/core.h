// The smallest layer of the engine: logging (standard error, the run's log file with a size cap,
// and a ring of the last 128 lines), the only allocation entry points, the 32-bit FNV-1a step,
// whole-file reads, files replaced atomically through a temporary name, a thread-safe error text,
// a re-entrant tokenizer and a fatal stop. Everything here may be called from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Log levels: the level is kept with the line in the ring; it filters nothing.
enum tarn_log_level { TARN_LOG_INFO = 1, TARN_LOG_WARN = 2, TARN_LOG_ERROR = 3 };

enum { TARN_LOG_RING_LINES = 128, TARN_LOG_LINE_BYTES = 200 };
// The log file takes at most this many bytes of messages, then the cap line once.
constexpr uint64_t TARN_LOG_FILE_CAP = 1048576;
#define TARN_LOG_CAP_LINE "(the log's size limit: nothing more is written here)\n"

#if defined(__GNUC__)
#define TARN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TARN_PRINTF(f, a)
#endif

void tarn_log(const char *fmt, ...) TARN_PRINTF(1, 2);
void tarn_log_at(int level, const char *fmt, ...) TARN_PRINTF(2, 3);
FILE *tarn_log_to_file(const char *path);
int tarn_log_has_file(void);
uint32_t tarn_log_count(void);
int tarn_log_get(uint32_t i, char *buf, size_t size, int *level);
[[noreturn]] void tarn_fatal(const char *fmt, ...) TARN_PRINTF(1, 2);
// For tests: set the log file's byte counter (as if that many bytes had been written).
void tarn_log_set_file_bytes(uint64_t bytes);

void *tarn_alloc(size_t size);
void *tarn_calloc(size_t count, size_t size);
void *tarn_realloc(void *block, size_t size);
void tarn_free(void *block);

constexpr uint32_t TARN_FNV_BASIS = 2166136261u;
uint32_t tarn_fnv(uint32_t hash, const void *bytes, size_t len);

// A whole file in memory; data holds length + 1 bytes, the last one NUL.
struct tarn_blob {
    char *data;
    uint64_t length;
};
int blob_read_file(tarn_blob *blob, const char *path);
void blob_free(tarn_blob *blob);

// The largest file blob_read_file takes whole: more than any disc holds.
constexpr uint64_t TARN_BLOB_MAX = 1ull << 30;
// Opens a named file for reading only when it is a regular file of at most max_bytes (its size in
// *out_size). The open never blocks, so a FIFO cannot stall the caller, and a directory, FIFO,
// socket or device is refused. Null with the reason in why: the system's text when the path
// cannot be opened, else "a directory", "not a regular file" or "too large" (errno EISDIR, ENODEV or
// EFBIG).
FILE *tarn_open_regular(const char *path, uint64_t max_bytes, uint64_t *out_size, char *why, size_t why_size);
// A whole-file read bounded for its kind: 1 when read, 0 when the path cannot be opened (nothing
// logged: callers probe for files), -1 when it opened but is not a regular file of at most
// max_bytes or the read failed (logged as "file: <path>: <reason>", the reason also in why).
int blob_read_file_max(tarn_blob *blob, const char *path, uint64_t max_bytes, char *why, size_t why_size);

// Atomic replacement: the temporary is "<target>.tmp." and six random characters in the target's
// directory, created exclusively and locked while it is written, so saves of one file from
// several processes never meet; each open first clears the temporaries of that target that a
// killed save left (unlocked and some seconds old). The close removes the temporary on every
// failure and never touches the target then.
FILE *tarn_atomic_open(const char *target, char *name, size_t size, const char *mode);
int tarn_atomic_close(FILE *f, const char *tmp_name, const char *target, int commit);
int tarn_replace_file(const char *from, const char *to);

char *tarn_strerror(int code, char *buf, size_t size);
char *tarn_strtok(char *text, const char *delims, char **cursor);

void tarn_heap_setup(int argc, char **argv);
void tarn_heap_trim(void *any);
