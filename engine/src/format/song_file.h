// Song files "XAC1", "XAC2" and "XAC3": one song's sectors cut into chunks of 64 that decode
// independently, each compressed and guarded by the CRC-32 of its decoded sectors. "XAC1" holds
// 2048-byte sectors deflated; "XAC2" raw sectors as a deflated sector pack; "XAC3" raw sectors
// whose sound is re-coded by the song's trained model, stored once in the file. The reader checks
// the header, the table and the model against the entry's size before it allocates anything that
// depends on them, and sizes every buffer from the checked values.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_xac_model;
struct tarn_xac_decoder;

enum {
    TARN_SONG_HEADER_BYTES = 24,
    TARN_SONG_CHUNK_SECTORS = 64,  // what the writer writes, and the most a reader accepts
};
enum { TARN_XAC1 = 1, TARN_XAC2 = 2, TARN_XAC3 = 3 };

struct tarn_song_chunk {
    uint32_t offset;  // from the start of the song file
    uint32_t size;    // stored bytes
    uint32_t crc;     // CRC-32 of the chunk's decoded sectors
};

// A song file whose header, chunk table and model passed every check.
struct tarn_song_file {
    int version;
    uint32_t sector_size;
    uint32_t sectors;
    uint32_t chunk_sectors;
    uint32_t chunks;
    uint32_t largest;        // the largest stored chunk, as the table has it
    tarn_song_chunk *table;  // owned
    tarn_xac_model *model;   // owned; "XAC3" only
};

// Reads `length` bytes at `offset` of the song file; gives the number read.
typedef size_t (*tarn_song_read_fn)(void *user, uint64_t offset, void *buffer, size_t length);

// Reads and checks the header, the table and the model of a song file of `entry_size` bytes.
// 1 on success; 0 for a file that fails a check (nothing is logged; `file` is left empty).
int tarn_song_file_open(tarn_song_file *file, uint64_t entry_size, tarn_song_read_fn read, void *user);
// As tarn_song_file_open over a whole song file held in memory.
int tarn_song_file_open_bytes(tarn_song_file *file, const uint8_t *bytes, size_t size);
void tarn_song_file_free(tarn_song_file *file);

// Sectors in chunk k (0 past the last chunk).
uint32_t tarn_song_chunk_sectors(const tarn_song_file *file, uint32_t k);

// The working buffers of a chunk decoder, all sized when the stream opens.
struct tarn_song_work {
    uint8_t *cds;    // "XAC2", "XAC3": chunk_sectors x 2353 + 8 bytes
    uint8_t *sound;  // "XAC3": one 2160-byte sound payload
    tarn_xac_decoder *xac;  // "XAC3"
};
int tarn_song_work_init(tarn_song_work *work, const tarn_song_file *file);
void tarn_song_work_free(tarn_song_work *work);

// Decodes chunk k from its `size` stored bytes into `out` (its sector count x sector size bytes)
// and checks the chunk's CRC-32: 1 when every sector was rebuilt and verified.
int tarn_song_chunk_decode(const tarn_song_file *file, tarn_song_work *work, uint32_t k, const uint8_t *stored,
                           size_t size, uint8_t *out);

// Writes a song file of `count` sectors: "XAC1" of 2048-byte sectors without `raw`, else "XAC3"
// with `train`, else "XAC2". A new buffer (freed with tarn_free) and its size, or null.
uint8_t *tarn_music_song_entry(const uint8_t *sectors, uint32_t count, int raw, int train, size_t *out_size);
