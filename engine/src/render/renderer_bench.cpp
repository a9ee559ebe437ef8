// The renderer benchmark's record. Numbers are read as whole words with strtol and strtof, so a
// value too large for its type makes the record unusable (measured again) instead of being
// undefined; values in range read as they always did.
#include "render/renderer_bench.h"

#include "util/core.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the outcome of a renderer timing as a text file of keyword lines and judges from it which
// renderer to use. Loading parses the lines into a cleared record and reports whether it is
// usable; saving writes a tidied copy through an atomic replace. Device names get the same
// break-to-space change and the same 256-byte cut on saving and on comparing, so a stored name
// still matches the live one.
void spaces_for_breaks(char *s) {
    for (; *s; s++)
        if (*s == '\n' || *s == '\r') *s = ' ';
}

// `size` must be at least 1, since `size - 1` would wrap at 0. A 300-byte text put into a 256-byte
// field keeps its first 255 bytes and the terminator.
void copy_text(char *dst, size_t size, const char *src) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool starts(const char *line, const char *word) { return strncmp(line, word, strlen(word)) == 0; }

// The number after a keyword and white space ("renderer 3"): false when the line is not one.
bool keyword_value(const char *line, const char *word, const char **value) {
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return false;
    const char *p = line + n;
    while (isspace((unsigned char)*p)) p++;
    *value = p;
    return true;
}

// A number out of range counts as read but gives -1, so 4294967298 cannot narrow to a
// valid-looking 2. Without digits the result is false and `*out` keeps its value.
bool read_int(const char *p, int32_t *out) {
    char *end = nullptr;
    // strtol sets errno on a range error but does not clear it on success, so an older ERANGE
    // would spoil a good number.
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p) return false;
    *out = (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) ? -1 : (int32_t)v;
    return true;
}

// ERANGE also covers a result too small for a float; both cases give 0, which tarn_bench_pick
// takes as no time.
bool read_float(const char *p, float *out) {
    char *end = nullptr;
    errno = 0;
    float v = strtof(p, &end);
    if (end == p) return false;
    *out = errno == ERANGE ? 0.0f : v;
    return true;
}

// One line of at most `size` - 1 bytes; the rest of a longer line is passed over.
bool read_line(FILE *f, char *buf, size_t size) {
    if (!fgets(buf, (int)size, f)) return false;
    size_t n = strlen(buf);
    // No line break in the buffer means the line was longer than it. The rest is consumed here, or
    // the next call would parse the tail as a line of its own.
    if (n > 0 && buf[n - 1] != '\n' && !feof(f)) {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    buf[strcspn(buf, "\r\n")] = 0;
    return true;
}

}  // namespace

const char *tarn_bench_build(void) { return __DATE__ " " __TIME__; }

size_t tarn_bench_mode(char *buf, size_t size, int32_t width, int32_t height, int32_t hz) {
    if (!buf || size == 0) return 0;
    int n = snprintf(buf, size, "%d x %d at %d Hz, build %s", width, height, hz, tarn_bench_build());
    spaces_for_breaks(buf);
    return n < 0 ? 0 : (size_t)n;
}

int tarn_bench_load(const char *path, tarn_bench *b) {
    if (!path || !b) return 0;
    // A regular file only: a FIFO or a directory under the name must not stall or confuse start-up.
    FILE *f = tarn_open_regular(path, 1u << 20, nullptr, nullptr, 0);
    if (!f) return 0;
    // Cleared after the open succeeded, so a file that cannot be opened leaves the caller's record
    // as it was.
    memset(b, 0, sizeof *b);
    b->renderer = -1;
    char line[640];
    while (read_line(f, line, sizeof line)) {
        const char *v = nullptr;
        // The space belongs to the word: without it "opengl_ms 8.1" would be taken for a device
        // name.
        if (starts(line, "opengl ")) {
            copy_text(b->opengl, sizeof b->opengl, line + 7);
        } else if (starts(line, "vulkan ")) {
            copy_text(b->vulkan, sizeof b->vulkan, line + 7);
        } else if (starts(line, "mode ")) {
            copy_text(b->mode, sizeof b->mode, line + 5);
        } else if (keyword_value(line, "renderer", &v)) {
            read_int(v, &b->renderer);
        } else if (keyword_value(line, "opengl_ms", &v)) {
            read_float(v, &b->opengl_ms);
        } else if (keyword_value(line, "vulkan_ms", &v)) {
            read_float(v, &b->vulkan_ms);
        }
    }
    fclose(f);
    return b->mode[0] && (b->renderer == 2 || b->renderer == 3) ? 1 : 0;
}

int tarn_bench_save(const char *path, const tarn_bench *in) {
    if (!path || !in) return 0;
    // Works on a copy because the input is const. The forced terminators bound the scans below,
    // and a break inside a name would start a new line that loading could take for a keyword.
    tarn_bench b = *in;
    b.opengl[sizeof b.opengl - 1] = 0;
    b.vulkan[sizeof b.vulkan - 1] = 0;
    b.mode[sizeof b.mode - 1] = 0;
    spaces_for_breaks(b.opengl);
    spaces_for_breaks(b.vulkan);
    spaces_for_breaks(b.mode);
    char tmp[4096];
    FILE *f = tarn_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f) return 0;
    fprintf(f, "# The renderer benchmark: the frame times of OpenGL and Vulkan and the renderer chosen from them\n"
               "# (see the graphics settings); measured again when a renderer, the mode or the build changes.\n");
    // An absent device writes no line; loading then leaves its field empty from the memset.
    if (b.opengl[0]) fprintf(f, "opengl %s\n", b.opengl);
    if (b.vulkan[0]) fprintf(f, "vulkan %s\n", b.vulkan);
    fprintf(f, "mode %s\nrenderer %d\nopengl_ms %.4f\nvulkan_ms %.4f\n", b.mode, b.renderer, (double)b.opengl_ms,
            (double)b.vulkan_ms);
    return tarn_atomic_close(f, tmp, path, 1);
}

int tarn_bench_holds(const tarn_bench *b, int vulkan, const char *device, const char *mode) {
    if (!b || !device || !mode || !device[0]) return 0;
    char name[256];
    copy_text(name, sizeof name, device);
    spaces_for_breaks(name);
    const char *stored = vulkan ? b->vulkan : b->opengl;
    return strncmp(b->mode, mode, sizeof b->mode) == 0 && strncmp(stored, name, sizeof name) == 0 ? 1 : 0;
}

int32_t tarn_bench_pick(float opengl_ms, float vulkan_ms) {
    // Vulkan must win by more than 5 percent: 10 ms against 10.4 gives 10.5 < 10.4, so OpenGL
    // stays; against 10.6 Vulkan is chosen. `!(opengl_ms > 0)` is also true for a NaN.
    if (vulkan_ms > 0 && (!(opengl_ms > 0) || vulkan_ms * 1.05f < opengl_ms)) return 3;
    return 2;
}

int tarn_bench_by_itself(int preset, int shot, int frames, int forced, int automation, const char *video_driver) {
    bool no_screen = video_driver && (strcmp(video_driver, "offscreen") == 0 || strcmp(video_driver, "dummy") == 0);
    return preset == 2 && !shot && frames == 0 && !forced && !automation && !no_screen;
}
