// Logging, allocation, FNV, blobs and atomic file replacement. The log keeps three outputs:
// standard error (always), the log file (capped at 1 MiB plus one cap line) and the ring of the
// last 128 complete lines, which the console and the on-screen error line read. The ring and the
// partial line are guarded by a one-byte spin lock; the file's byte count is an atomic counter,
// so concurrent messages decide the cap without a lock.
#include "util/core.h"

#include "util/sink.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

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

void tarn_free(void *block) { free(block); }

uint32_t tarn_fnv(uint32_t hash, const void *bytes, size_t len) {
    if (!bytes) return hash;
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < len; i++) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

int blob_read_file(tarn_blob *blob, const char *path) {
    if (!blob || !path) return 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return 0;
    }
    long end = ftell(f);
    if (end < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    uint64_t length = (uint64_t)end;
    char *data = (char *)tarn_alloc(length + 1);
    if (!data) {
        fclose(f);
        return 0;
    }
    size_t got = length ? fread(data, 1, length, f) : 0;
    tarn_slow_io(path, 0, got);
    int bad = got != length || ferror(f);
    fclose(f);
    if (bad) {
        tarn_free(data);
        return 0;
    }
    data[length] = 0;
    blob->data = data;
    blob->length = length;
    return 1;
}

void blob_free(tarn_blob *blob) {
    if (!blob) return;
    tarn_free(blob->data);
    blob->data = nullptr;
    blob->length = 0;
}

FILE *tarn_atomic_open(const char *target, char *name, size_t size, const char *mode) {
    if (!target || !name || !size) return nullptr;
    int n = snprintf(name, size, "%s.tmp", target);
    if (n < 0 || (size_t)n >= size) return nullptr;
    return fopen(name, mode ? mode : "wb");
}

int tarn_flush_sync(FILE *f) {
    if (!f) return 0;
    if (fflush(f) != 0) return 0;
    return fsync(fileno(f)) == 0;
}

int tarn_atomic_close(FILE *f, const char *tmp_name, const char *target, int commit) {
    if (!f) {
        if (tmp_name) remove(tmp_name);
        return 0;
    }
    if (ferror(f) || !tarn_flush_sync(f)) {
        fclose(f);
        if (tmp_name) remove(tmp_name);
        return 0;
    }
    int closed = fclose(f) == 0;
    if (commit && closed && tmp_name && target && rename(tmp_name, target) == 0) return 1;
    if (tmp_name) remove(tmp_name);
    return 0;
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
