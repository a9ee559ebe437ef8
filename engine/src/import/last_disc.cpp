/*
 * Keeps one remembered path on disk: the writer stores it as a newline-ended line, and the reader
 * takes it back without the line end.
 */
#include "import/last_disc.h"

#include <stdio.h>

#include "util/core.h"
#include "util/dirs.h"

namespace {

void file_name(char *out, size_t size) { snprintf(out, size, "%slast_disc", tarn_data_dir()); }

}  // namespace

int tarn_last_disc_read(char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    char file[1200];
    file_name(file, sizeof file);
    FILE *f = fopen(file, "rb");
    if (!f) return 0;
    size_t n = 0;
    bool bad = false;
    int c;
    while ((c = fgetc(f)) != EOF && c != '\r' && c != '\n') {
        // One byte stays free for the terminator: with size 4, "abc" fits and a fourth character
        // sets bad.
        if (c == 0 || n + 1 >= size) {
            bad = true;
            break;
        }
        out[n++] = (char)c;
    }
    fclose(f);
    if (bad) n = 0;
    out[n] = 0;
    return n > 0;
}

int tarn_last_disc_write(const char *path) {
    if (!path) return 0;
    char file[1200];
    file_name(file, sizeof file);
    char line[1300];
    int n = snprintf(line, sizeof line, "%s\n", path);
    // snprintf returns the untruncated length, so 1300 or more means a cut line. An empty path
    // passes with n = 1 and later reads back as 0.
    if (n <= 0 || (size_t)n >= sizeof line) return 0;
    if (!tarn_make_dirs(tarn_data_dir())) return 0;
    char tmp[1300];
    FILE *f = tarn_atomic_open(file, tmp, sizeof tmp, "wb");
    if (!f) return 0;
    bool ok = fwrite(line, 1, (size_t)n, f) == (size_t)n;
    return tarn_atomic_close(f, tmp, file, ok) ? 1 : 0;
}
