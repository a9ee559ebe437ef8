// Writing a pack file: entries are batched, compressed and summed on a worker pool, then written
// on the calling thread in the order they were added, identical contents stored once. The file is
// written under a temporary name beside the target and renamed onto it, after being flushed to
// storage, only when every step succeeded; the same entries always give the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_pack_writer;

tarn_pack_writer *tarn_pack_writer_create(const char *path);
// 1 when the entry was taken. The writer copies name and bytes. compression 1 asks for DEFLATE
// (kept only when smaller), anything else stores. A duplicate or over-long name is refused (0)
// without failing the writer.
int tarn_pack_writer_add(tarn_pack_writer *writer, const char *name, int kind, const void *bytes, uint64_t size,
                         int compression);
// 1 when the whole pack was written and put in place. Frees the writer in every case.
int tarn_pack_writer_finish(tarn_pack_writer *writer);
