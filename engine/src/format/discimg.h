// The player's disc image: a ".cue" sheet with its raw image, a raw 2352-byte image, or a cooked
// 2048-byte ".iso". Opens the image read-only, finds the ISO 9660 file system, reads files of the
// root directory and extracts the whole tree into a directory. Names read from the disc are used
// only when they are plain file names, so extraction never writes outside its target directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct tarn_discimg {
    FILE *file;
    int32_t sector_size;   // 2352 raw, 2048 cooked
    int32_t user_offset;   // 24 raw Mode 2, 16 raw Mode 1, 0 cooked
    int32_t sector_count;
    uint32_t root_extent;
    uint32_t root_size;
};

struct tarn_discimg_totals {
    uint32_t files;         // written
    uint32_t dummies;       // "DUMMY.BIN" files left out
    uint32_t form2_skipped; // Form 2 files a cooked image cannot hold, left out
    uint64_t bytes;         // written
};

// "fd:N" opens a rewound duplicate of the inherited descriptor N; any other path opens as "rb".
FILE *tarn_discimg_fopen(const char *path);
// The image or null; on failure "reason: path" goes into the buffer when one is given.
tarn_discimg *tarn_discimg_open(const char *path, char *error_buf, size_t error_size);
void tarn_discimg_close(tarn_discimg *image);
int tarn_discimg_is_raw(const tarn_discimg *image);
int tarn_discimg_has_root_file(tarn_discimg *image, const char *name);
// The first min(file size, capacity) bytes of a root file; 0 on any failure.
size_t tarn_discimg_read_root_file(tarn_discimg *image, const char *name, void *buffer, size_t capacity);

typedef void (*tarn_discimg_file_fn)(void *user, const char *relative_path);
// 1 when the whole tree was written under dir; messages go to log_stream (standard error if null).
int tarn_discimg_extract(tarn_discimg *image, const char *dir, FILE *log_stream, tarn_discimg_file_fn on_file,
                         void *user, tarn_discimg_totals *totals);
