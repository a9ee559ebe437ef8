// Plain ZIP archives (local headers, central directory, end record; methods 0 stored and 8
// deflate; no ZIP64, encryption or multi-disk archives), read whole from memory and written
// entry by entry. Reading vets every name and every size limit over the whole directory before
// the first file is handed out, so a bad archive leaves nothing behind; names that could leave the
// target folder are refused on both sides. The reader never writes files itself.
#pragma once
#include <cstddef>
#include <cstdint>

// Called once per file with its name (less the common top folder), bytes and size; nonzero when
// the file was stored. The bytes belong to the reader.
typedef int (*tarn_zip_entry_fn)(void *user, const char *name, const uint8_t *bytes, size_t size);

// The number of files handed to on_entry, or -1 with a message "<path>: <reason>[: <name>]" in
// error_buf. When every file lies in one top folder its name goes to out_top ("" otherwise).
int tarn_zip_read(const char *path, tarn_zip_entry_fn on_entry, void *user, char *out_top, size_t top_capacity,
                  char *error_buf, size_t error_size);

// 1 when the name may be written or extracted: not empty, no leading "/", no "\" or ":", no "."
// or ".." component, no empty component, no byte below 32.
int tarn_zip_safe_name(const char *name, size_t length);

struct tarn_zip;

tarn_zip *tarn_zip_create(const char *path);
// 1 when the entry was written; 0 refuses it and marks the whole archive failed.
int tarn_zip_add(tarn_zip *zip, const char *name, const void *bytes, size_t size);
// 1 when the archive was written and closed without any failure. Frees the writer in every case.
int tarn_zip_finish(tarn_zip *zip);
