// Song streams: the sectors of one song, one at a time and in order, whatever holds them: an XA
// file of an extracted disc tree (read ahead and filtered by a thread of the stream's own), a song
// file of the pack (decoded chunk by chunk), or sectors held whole in memory. A stream belongs to
// whoever opened it; one thread calls src_sector at a time, and the stream's own thread touches
// only the chunk slots, under the stream's mutex.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_assets;
struct tarn_pack;
struct tarn_song_stream;

// Where songs are looked for; the music player fills one from its game-data directory and its
// asset lookup.
struct tarn_song_sources {
    const char *data_dir;  // extracted disc tree without a trailing '/', or null / empty
    tarn_pack *pack;       // the asset lookup's pack, or null
    // Reads a whole disc file through the asset lookup: a new buffer (freed with tarn_free) and
    // its size, or null. May be absent.
    uint8_t *(*read_file)(void *user, const char *disc_path, size_t *size);
    void *read_user;
};

// Sources from a game-data directory (null or empty for none) and an asset lookup (null for
// none): the lookup's pack, and whole files read through the lookup.
void tarn_song_sources_for(tarn_song_sources *out, const char *data_dir, tarn_assets *assets);

enum { TARN_SONG_STREAM_MEMORY = 0, TARN_SONG_STREAM_PACK = 1, TARN_SONG_STREAM_FILE = 2 };

// Opens song n from the first source that has it: the XA file under data_dir, the song file
// "xa/song%02d.xac" of the pack, its "xa/song%02d.raw" or "xa/song%02d.iso", then the XA file read
// through the lookup. Logs "music: no %s" (the disc path) and gives null when none has it.
tarn_song_stream *music_read_song(const tarn_song_sources *sources, int n);

// Sector i (sector size bytes, valid until the next call on the stream), or null when the song
// has no such sector or it cannot be had; may wait for the stream's thread.
const uint8_t *src_sector(tarn_song_stream *stream, uint32_t i);
// Stops and joins the stream's thread, closes its file and frees it; null is ignored.
void src_free(tarn_song_stream *stream);

// Accessors (null gives 0, or -1 for the kind): the current sector count (a stream of an XA file
// lowers it once its thread meets the file's end), the sector size, the raw flag, the kind.
uint32_t src_sectors(tarn_song_stream *stream);
uint32_t src_sector_size(const tarn_song_stream *stream);
int src_raw(const tarn_song_stream *stream);
int src_kind(const tarn_song_stream *stream);

// Every sector of song n (n below 40) in order, in a new buffer (caller frees), with the count
// and the raw flag. 0 when the song cannot be opened, has no sectors, or a sector before the
// end cannot be had.
int tarn_music_song_sectors(const tarn_song_sources *sources, int n, uint8_t **out_sectors, uint32_t *out_count,
                            int *out_raw);

// 1 when the sector at `index` of an XA file belongs to the song on `channel`: its place in the
// file decides (index mod 8), it is an audio sector (raw only) and it is not silent.
int keep_sector(const uint8_t *sector, uint32_t index, uint32_t channel, int raw);
