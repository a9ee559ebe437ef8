// Logging, allocation, FNV, blobs and atomic file replacement. The log keeps three outputs:
// standard error (always), the log file (capped at 1 MiB plus one cap line) and the ring of the
// last 128 complete lines, which the console and the on-screen error line read. The ring and the
// partial line are guarded by a one-byte spin lock; the file's byte count is an atomic counter,
// so concurrent messages decide the cap without a lock.
#include "util/core.h"

#include "util/sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct log_state {
    std::atomic<FILE *> file{nullptr};
    std::atomic<uint64_t> file_bytes{0};
    char ring[TARN_LOG_RING_LINES][TARN_LOG_LINE_BYTES];
    unsigned char ring_level[TARN_LOG_RING_LINES];
    uint32_t count = 0;
    char partial[TARN_LOG_LINE_BYTES];
    size_t partial_len = 0;
    int partial_level = 0;
    std::atomic<unsigned char> lock{0};
};

log_state g_log;

void lock_ring() {
    while (g_log.lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}
void unlock_ring() { g_log.lock.store(0, std::memory_order_release); }

void log_out(const char *text, size_t len) {
    if (len) fwrite(text, 1, len, stderr);
    FILE *f = g_log.file.load(std::memory_order_acquire);
    if (!f) return;
    uint64_t old = g_log.file_bytes.fetch_add(len, std::memory_order_relaxed);
    if (old > TARN_LOG_FILE_CAP) return;
    if (old + len <= TARN_LOG_FILE_CAP) {
        if (len) fwrite(text, 1, len, f);
    } else {
        fputs(TARN_LOG_CAP_LINE, f);
    }
    fflush(f);
}

void ring_add(const char *text, size_t len, int level) {
    lock_ring();
    if (len > 0 && level > g_log.partial_level) g_log.partial_level = level;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            g_log.partial[g_log.partial_len] = 0;
            if (g_log.partial_len > 0) {
                uint32_t slot = g_log.count % TARN_LOG_RING_LINES;
                memcpy(g_log.ring[slot], g_log.partial, g_log.partial_len + 1);
                g_log.ring_level[slot] = (unsigned char)g_log.partial_level;
                g_log.count++;
            }
            g_log.partial_len = 0;
            g_log.partial_level = i + 1 < len ? level : 0;
            continue;
        }
        if (g_log.partial_len >= TARN_LOG_LINE_BYTES - 1) continue;
        if (c == '\t') c = ' ';
        else if (c < 0x20) continue;
        g_log.partial[g_log.partial_len++] = (char)c;
    }
    unlock_ring();
}

void log_va(int level, const char *fmt, va_list ap, bool newline) {
    char buf[2048];
    int n = vsnprintf(buf, 2047, fmt, ap);
    size_t len = n < 0 ? 0 : (size_t)n;
    if (len > 2046) len = 2046;
    buf[len] = 0;
    if (newline) {
        buf[len++] = '\n';
        buf[len] = 0;
    }
    log_out(buf, len);
    ring_add(buf, len, level);
}

}  // namespace

void tarn_log(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_va(TARN_LOG_INFO, fmt, ap, true);
    va_end(ap);
}

void tarn_log_at(int level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_va(level, fmt, ap, false);
    va_end(ap);
}

FILE *tarn_log_to_file(const char *path) {
    FILE *old = g_log.file.exchange(nullptr);
    if (old) fclose(old);
    g_log.file_bytes.store(0);
    if (!path) return nullptr;
    FILE *f = fopen(path, "w");
    g_log.file.store(f, std::memory_order_release);
    return f;
}

int tarn_log_has_file(void) { return g_log.file.load() != nullptr; }

void tarn_log_set_file_bytes(uint64_t bytes) { g_log.file_bytes.store(bytes); }

uint32_t tarn_log_count(void) {
    lock_ring();
    uint32_t c = g_log.count;
    unlock_ring();
    return c;
}

int tarn_log_get(uint32_t i, char *buf, size_t size, int *level) {
    int ok = 0;
    lock_ring();
    uint32_t c = g_log.count;
    if (i < c && c - i <= TARN_LOG_RING_LINES) {
        uint32_t slot = i % TARN_LOG_RING_LINES;
        if (buf && size) snprintf(buf, size, "%s", g_log.ring[slot]);
        if (level) *level = g_log.ring_level[slot];
        ok = 1;
    }
    unlock_ring();
    return ok;
}

void tarn_fatal(const char *fmt, ...) {
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    char line[2064];
    int n = snprintf(line, sizeof line, "fatal: %s\n", msg);
    size_t len = n < 0 ? 0 : ((size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    log_out(line, len);
    exit(1);
}

void *tarn_alloc(size_t size) { return malloc(size < 2 ? 1 : size); }

void *tarn_calloc(size_t count, size_t size) { return calloc(count < 2 ? 1 : count, size < 2 ? 1 : size); }

void *tarn_realloc(void *block, size_t size) { return realloc(block, size < 2 ? 1 : size); }

// A null block is not passed on: tables of thousands of slots free every slot, most of them empty,
// and a checking allocator's free records the caller's stack even for a null pointer.
void tarn_free(void *block) {
    if (block) free(block);
}

uint32_t tarn_fnv(uint32_t hash, const void *bytes, size_t len) {
    if (!bytes) return hash;
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < len; i++) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

namespace {

// The open of tarn_open_regular; *opened tells a path that did not open from one refused after.
FILE *open_regular(const char *path, uint64_t max_bytes, uint64_t *out_size, bool *opened, char *why, size_t why_size) {
    *opened = false;
    *out_size = 0;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        tarn_strerror(code, why, why_size);
        errno = code;
        return nullptr;
    }
    *opened = true;
    struct stat st;
    const char *refused = nullptr;
    int code = 0;
    if (fstat(fd, &st) != 0)
        refused = "cannot be examined", code = errno;
    else if (S_ISDIR(st.st_mode))
        refused = "a directory", code = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file", code = ENODEV;
    else if (st.st_size < 0 || (uint64_t)st.st_size > max_bytes)
        refused = "too large", code = EFBIG;
    FILE *f = refused ? nullptr : fdopen(fd, "rb");
    if (!f) {
        if (!refused) code = errno;
        snprintf(why, why_size, "%s", refused ? refused : "cannot be opened");
        close(fd);
        errno = code;
        return nullptr;
    }
    // Reads of a regular file never wait; the flag only kept the open itself from blocking.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *out_size = (uint64_t)st.st_size;
    return f;
}

}  // namespace

FILE *tarn_open_regular(const char *path, uint64_t max_bytes, uint64_t *out_size, char *why, size_t why_size) {
    char reason[96] = "";
    uint64_t size = 0;
    bool opened;
    FILE *f = path ? open_regular(path, max_bytes, &size, &opened, reason, sizeof reason) : nullptr;
    int code = errno;
    if (out_size) *out_size = size;
    if (why && why_size) snprintf(why, why_size, "%s", reason);
    errno = code;
    return f;
}

int blob_read_file_max(tarn_blob *blob, const char *path, uint64_t max_bytes, char *why, size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (!blob || !path) return 0;
    char reason[96] = "";
    uint64_t length = 0;
    bool opened;
    FILE *f = open_regular(path, max_bytes, &length, &opened, reason, sizeof reason);
    if (!opened) {
        if (why && why_size) snprintf(why, why_size, "%s", reason);
        return 0;
    }
    char *data = f ? (char *)tarn_alloc(length + 1) : nullptr;
    int bad = 1;
    if (data) {
        size_t got = length ? fread(data, 1, length, f) : 0;
        tarn_slow_io(path, 0, got);
        bad = got != length || ferror(f);
        if (bad) snprintf(reason, sizeof reason, "cannot be read");
    } else if (f) {
        snprintf(reason, sizeof reason, "out of memory");
    }
    if (f) fclose(f);
    if (bad) {
        tarn_free(data);
        if (why && why_size) snprintf(why, why_size, "%s", reason);
        tarn_log_at(TARN_LOG_WARN, "file: %s: %s\n", path, reason);
        return -1;
    }
    data[length] = 0;
    blob->data = data;
    blob->length = length;
    return 1;
}

int blob_read_file(tarn_blob *blob, const char *path) { return blob_read_file_max(blob, path, TARN_BLOB_MAX, nullptr, 0) > 0; }

void blob_free(tarn_blob *blob) {
    if (!blob) return;
    tarn_free(blob->data);
    blob->data = nullptr;
    blob->length = 0;
}

namespace {

constexpr const char temp_mark[] = ".tmp";
constexpr int temp_suffix = 6;             // random characters after "<target>.tmp."
constexpr time_t stale_after_seconds = 5;  // an unlocked temporary this old was left by a killed save

std::atomic<uint64_t> temp_counter{0};

// Fills the six X's at the end of name with letters and digits that differ between processes,
// threads and calls.
void fill_suffix(char *name, size_t len) {
    static constexpr char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t seed[3] = {(uint64_t)getpid(), temp_counter.fetch_add(1) + 1, (uint64_t)ts.tv_nsec ^ ((uint64_t)ts.tv_sec << 30)};
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, seed, sizeof seed);
    for (int i = 0; i < temp_suffix; i++, h /= 62) name[len - temp_suffix + i] = chars[h % 62];
}

// Whether an entry of the target's directory is one of our temporaries of it: "<base>.tmp" (the
// name of earlier saves) or "<base>.tmp." and six characters.
bool is_temporary_of(const char *entry, const char *base, size_t base_len) {
    if (strncmp(entry, base, base_len) != 0 || strncmp(entry + base_len, temp_mark, sizeof temp_mark - 1) != 0)
        return false;
    const char *rest = entry + base_len + sizeof temp_mark - 1;
    return rest[0] == 0 || (rest[0] == '.' && strlen(rest + 1) == (size_t)temp_suffix);
}

// Removes the temporaries of target that a killed save left: a save in progress holds a lock on
// its temporary, so only unlocked ones of some age go.
void clear_stale(const char *target) {
    const char *slash = strrchr(target, '/');
    std::string dir = slash ? std::string(target, slash == target ? 1 : (size_t)(slash - target)) : ".";
    const char *base = slash ? slash + 1 : target;
    size_t base_len = strlen(base);
    if (base_len == 0) return;
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    time_t now = time(nullptr);
    while (dirent *e = readdir(d)) {
        if (!is_temporary_of(e->d_name, base, base_len)) continue;
        std::string full = dir + "/" + e->d_name;
        int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + stale_after_seconds <= now &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(full.c_str());
        close(fd);
    }
    closedir(d);
}

}  // namespace

FILE *tarn_atomic_open(const char *target, char *name, size_t size, const char *mode) {
    if (!target || !name || !size) return nullptr;
    int n = snprintf(name, size, "%s%s.XXXXXX", target, temp_mark);
    if (n < 0 || (size_t)n >= size) {
        name[0] = 0;
        return nullptr;
    }
    clear_stale(target);
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; tries++) {
        fill_suffix(name, (size_t)n);
        fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        name[0] = 0;  // never leave a name that may be another save's for the caller to remove
        return nullptr;
    }
    // Held until the file is renamed or removed: it tells a live save from one that was killed.
    flock(fd, LOCK_EX | LOCK_NB);
    FILE *f = fdopen(fd, mode ? mode : "wb");
    if (!f) {
        unlink(name);
        close(fd);
        name[0] = 0;
    }
    return f;
}

static int tarn_flush_sync(FILE *f) {
    if (!f) return 0;
    if (fflush(f) != 0) return 0;
    return fsync(fileno(f)) == 0;
}

int tarn_atomic_close(FILE *f, const char *tmp_name, const char *target, int commit) {
    bool ok = f && !ferror(f) && tarn_flush_sync(f) && commit && tmp_name && tmp_name[0] && target;
    // The rename comes while the temporary is still open and locked, so that no other save can
    // take it for a stale one; its bytes are already on storage, so the close loses nothing.
    ok = ok && rename(tmp_name, target) == 0;
    if (!ok && tmp_name && tmp_name[0]) remove(tmp_name);
    if (f) fclose(f);
    return ok ? 1 : 0;
}

int tarn_replace_file(const char *from, const char *to) {
    if (!from || !to) return 0;
    return rename(from, to) == 0;
}

char *tarn_strerror(int code, char *buf, size_t size) {
    if (!buf || !size) return buf;
    buf[0] = 0;
    // The GNU strerror_r may return a static text instead of filling the buffer.
    char tmp[256];
    tmp[0] = 0;
    const char *text = strerror_r(code, tmp, sizeof tmp);
    if (text && *text) snprintf(buf, size, "%s", text);
    else snprintf(buf, size, "error %d", code);
    return buf;
}

char *tarn_strtok(char *text, const char *delims, char **cursor) {
    if (!cursor || !delims) return nullptr;
    char *s = text ? text : *cursor;
    if (!s) return nullptr;
    s += strspn(s, delims);
    if (!*s) {
        *cursor = s;
        return nullptr;
    }
    char *end = s + strcspn(s, delims);
    if (*end) {
        *end = 0;
        *cursor = end + 1;
    } else {
        *cursor = end;
    }
    return s;
}

void tarn_heap_setup(int, char **) {}
void tarn_heap_trim(void *) {}
