// Disc packing. Worker jobs touch only their own job record and their own archive (archives read
// from the tree hold their whole file, so reading entries needs nothing shared); the asset lookup,
// the pack writer and the progress callback are used on the calling thread alone. Pending entries
// either point into their archive's bytes, which stay until the batch's entries are added, or own
// their bytes.
#include "import/disc_pack.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "import/xa_export.h"
#include "extract/content.h"
#include "format/assets.h"
#include "format/flac_encode.h"
#include "format/song_file.h"
#include "format/song_stream.h"
#include "format/sound.h"
#include "format/texture.h"
#include "format/tim.h"
#include "format/xa.h"
#include "game/edition.h"
#include "pack/cds.h"
#include "pack/mov.h"
#include "pack/pack_writer.h"
#include "pack/png.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/pool.h"

// The order here is the order in the pack: list_archives walks this table from first to last and
// sorts files by name only within a folder. Each name passes through edition_folder first, so an
// entry may be looked up on the disc under another name.
const char *const tarn_disc_dfs_dirs[TARN_DISC_DFS_DIRS] = {
    "DFS1",     "PLAYER1E", "PLAYER1F", "PLAYER1G", "PLAYER1I", "PLAYER1S", "PLAYER2", "PLAYER3E", "PLAYER3F",
    "PLAYER3G", "PLAYER3I", "PLAYER3S", "PLAYER4",  "STAGEE",   "STAGEF",   "STAGEG",  "STAGEI",   "STAGES",
};
const char *const tarn_disc_file_dirs[TARN_DISC_FILE_DIRS] = {"BIN1", "STR", "XA"};
const char *const tarn_disc_root_files[TARN_DISC_ROOT_FILES] = {"QRPE_410.27", "QRPU_582.16", "QRPJ_736.48"};

namespace {

// Upper bound on the archives open at once. Their converted entries stay in memory until the whole
// batch is written, so a larger value costs memory. For example, 70 archives run as batches of 32,
// 32 and 6.
constexpr int archive_batch = 32;
constexpr int movie_group = 6;
constexpr int song_group = 4;
// A movie file whose size is a multiple of this is taken as whole raw sectors and packed; one of
// another size is stored as it is.
constexpr uint32_t raw_sector = 2352;
// These values go to the pack writer unchanged as the kind of an entry, so renumbering them
// changes what it is given.
enum { kind_png = 1, kind_flac = 2, kind_data = 3 };

// Permille of the whole per phase: graphics and sounds, movies, songs, finishing.
constexpr int step_share[2][4] = {{120, 210, 650, 20}, {280, 120, 570, 30}};

// The import's content step: the content extraction over the tree being packed.
tarn_content_extract_fn g_extract = tarn_content_extract;

// One converted entry waiting for the calling thread to write it. With owned set, whoever drains
// the list must free bytes; otherwise bytes belong to the archive and must be written before
// tarn_assets_drop_archives. The name has room for the "arc/" prefix, a full archive name, the
// entry number and the suffix.
struct pending {
    char name[400];
    int kind;
    const uint8_t *bytes;
    size_t size;
    int compress;
    int owned;
};

// The whole state of one archive's conversion. A single job writes it, and the calling thread
// reads it only after the pool run has ended, so it needs no lock. It must be zeroed before use,
// with bad_entry then set to -1.
struct archive_work {
    char name[300];
    tarn_archive *archive;
    pending *entries;
    int count, room;
    // These do not count alike: textures rises before the conversion is tried, banks only for a
    // bank that was completed, clips only for a clip that encoded, and raws for each entry of
    // another kind.
    int textures, banks, clips, raws;
    // Set on any failure. When memory runs out it is set without a bad_entry, and the message then
    // points to the log instead of an entry.
    int error;
    int bad_entry;         // the first entry that failed, -1 none
    const char *bad_what;  // what that entry is, in a player's words
};

// qsort passes the addresses of the array's elements, hence the extra level of pointer. strcmp
// compares bytes, so the order does not change with the locale.
int cmp_str(const void *a, const void *b) {
    return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Remembers the first entry of the job's archive that failed, for the import's message.
void note_bad(archive_work *job, uint32_t entry, const char *what) {
    // Relies on -1 meaning none. In a record that was only zeroed, entry 0 would seem to have
    // failed already and the real failure would be lost.
    if (job->bad_entry >= 0) return;
    job->bad_entry = (int)entry;
    job->bad_what = what;
}

// Appends a pending entry; copy takes a copy of the bytes now (the entry then owns it), owned hands
// over bytes the job allocated. A failure raises the job's error and frees owned bytes.
void emit(archive_work *job, const char *name, int kind, const uint8_t *bytes, size_t size, int compress, int copy,
          int owned = 0) {
    uint8_t *mine = nullptr;
    if (copy) {
        // An empty copy asks for one byte, so the allocator is never asked for zero.
        mine = static_cast<uint8_t *>(tarn_alloc(size ? size : 1));
        if (mine && size) std::memcpy(mine, bytes, size);
        bytes = mine;
        owned = 1;
    }
    // Null bytes are accepted only for an empty entry. A failed copy of 500 bytes arrives here as
    // null with size 500 and takes the error path.
    bool ok = bytes || size == 0;
    if (ok && job->count == job->room) {
        // The room grows 0, 32, 64, 128 and so on. The result is held apart from job->entries, so
        // when growing fails the old list is still there to be written and freed.
        int room = job->room ? job->room * 2 : 32;
        auto *grown = static_cast<pending *>(tarn_realloc(job->entries, sizeof(pending) * (size_t)room));
        if (grown) {
            job->entries = grown;
            job->room = room;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        // Bytes that are not owned are left alone, as they are part of the archive.
        if (owned) tarn_free(const_cast<uint8_t *>(bytes));
        job->error = 1;
        return;
    }
    pending &p = job->entries[job->count++];
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.kind = kind;
    p.bytes = bytes;
    p.size = size;
    p.compress = compress;
    p.owned = owned;
}

// A growing text; false once memory ran out.
struct text_buf {
    char *data;
    // The length leaves out the terminating zero, while room counts every allocated byte.
    size_t length, room;
    // Stays set once raised and turns later text_add calls into no-ops, so callers add all their
    // lines and test it once at the end.
    bool failed;
};

void text_add(text_buf *t, const char *fmt, ...) TARN_PRINTF(2, 3);
// Formats twice: the first pass only measures, then the buffer grows if it must, and the second
// pass writes at the end of the text. The struct must start zeroed.
void text_add(text_buf *t, const char *fmt, ...) {
    if (t->failed) return;
    va_list ap, again;
    va_start(ap, fmt);
    // The measuring pass uses up its va_list, so the writing pass needs a copy taken beforehand.
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // Doubles until 80 bytes remain beyond the new text, which also covers the terminator. The
    // first line of an index, "TARNARC 1" with its newline, is 10 bytes: 64 is less than 10 + 80,
    // so 128 bytes are allocated.
    size_t room = t->room ? t->room : 64;
    while (n >= 0 && room - t->length < (size_t)n + 80) room *= 2;
    // A negative n is a formatting error and is treated like a failed allocation. The null test
    // makes the first call allocate.
    if (n < 0 || room != t->room || !t->data) {
        auto *grown = n < 0 ? nullptr : static_cast<char *>(tarn_realloc(t->data, room));
        if (!grown) {
            t->failed = true;
            va_end(again);
            return;
        }
        t->data = grown;
        t->room = room;
    }
    std::vsnprintf(t->data + t->length, t->room - t->length, fmt, again);
    va_end(again);
    t->length += (size_t)n;
}

// Builds the name of an entry in the pack: entry 7 of "DFS1/X.DFS" with ".tim" becomes
// "arc/DFS1/X.DFS/007.tim". Numbers from 1000 on simply take more digits.
void entry_name(char *buf, size_t size, const archive_work *job, uint32_t i, const char *suffix) {
    std::snprintf(buf, size, "arc/%s/%03u%s", job->name, i, suffix);
}

// A texture entry: its TIM bytes when they decode, else its PNG pair. False when it converts to
// nothing.
bool pack_texture(archive_work *job, uint32_t i) {
    tarn_archive *ar = job->archive;
    char name[400];
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(ar, i, &size);
    tarn_texture tex{};
    // The TIM is checked by decoding it, so a TIM the engine could not show is caught here.
    int decoded = tarn_archive_texture(ar, i, &tex);
    // Only an archive read from the tree keeps its original TIM bytes. Otherwise, or when there
    // are no raw bytes, the decoded picture is stored as PNG.
    if (decoded && tarn_archive_from_tree(ar) && raw && size) {
        tarn_texture_free(&tex);
        entry_name(name, sizeof name, job, i, ".tim");
        // Neither copied nor owned: raw points into the archive, which stays open until the batch
        // has been written.
        emit(job, name, kind_data, raw, size, 1, 0);
        return true;
    }
    tarn_texture_png png{};
    // When decoding failed, the encoder is not called and png stays zeroed, so nothing has to be
    // released on the error path.
    bool ok = decoded && tarn_texture_encode(&tex, &png);
    tarn_texture_free(&tex);
    if (!ok) {
        tarn_log_at(TARN_LOG_ERROR, "pack: texture %s entry %u does not convert\n", job->name, i);
        note_bad(job, i, "a picture");
        return false;
    }
    entry_name(name, sizeof name, job, i, ".png");
    // The encoder's buffer passes to the pending entry, which frees it later, or emit frees it on
    // failure. PNG data is already deflated, so the writer is asked not to compress it.
    emit(job, name, kind_png, png.image, png.image_length, 0, 0, 1);
    // The palette becomes a second entry beside the picture, under the same number with
    // ".pal.png", and only when the encoder produced one.
    if (png.palette) {
        entry_name(name, sizeof name, job, i, ".pal.png");
        emit(job, name, kind_png, png.palette, png.palette_length, 0, 0, 1);
    }
    return true;
}

// A sound bank entry: its clips as VAG or FLAC entries and the bank's text. False when the bank
// cannot be read.
bool pack_sounds(archive_work *job, uint32_t i) {
    tarn_sound_bank bank{};
    if (!tarn_archive_sounds(job->archive, i, &bank)) {
        tarn_log_at(TARN_LOG_ERROR, "pack: sounds %s entry %u\n", job->name, i);
        note_bad(job, i, "a sound bank");
        return false;
    }
    // Collects the bank's ".snd" text: first a line per encoded clip with name, rate and loop
    // start, then a "cue" line for each cue.
    text_buf t{};
    char name[400], suffix[32];
    for (int k = 0; k < bank.clip_count; k++) {
        const tarn_sound_clip &c = bank.clips[k];
        bool ok = false;
        // A clip that is still VAG keeps its encoded bytes; any other is turned into samples and
        // coded as mono FLAC.
        if (c.encoding == TARN_SOUND_VAG && c.encoded) {
            std::snprintf(suffix, sizeof suffix, ".%d.vag", k);
            entry_name(name, sizeof name, job, i, suffix);
            // Copied, because the bank is freed at the end of this function while the entry waits
            // until the batch is written.
            emit(job, name, kind_data, c.encoded, c.encoded_size, 1, 1);
            ok = true;
        } else {
            int16_t *to_free = nullptr;
            const int16_t *pcm = tarn_sound_samples(&c, &to_free);
            size_t flac_size = 0;
            // A clip without samples or with no frames yields no FLAC and so counts as a failure
            // below.
            uint8_t *flac = pcm && c.frames > 0 ? tarn_flac_encode(pcm, (uint32_t)c.frames, 1, c.rate, &flac_size) : nullptr;
            tarn_free(to_free);
            if (flac) {
                std::snprintf(suffix, sizeof suffix, ".%d.flac", k);
                entry_name(name, sizeof name, job, i, suffix);
                emit(job, name, kind_flac, flac, flac_size, 0, 0, 1);
                ok = true;
            }
        }
        // A failed clip does not end the loop, so the log names each bad clip of the bank. The
        // function can therefore still return true; the failure is carried by job->error and
        // bad_entry.
        if (!ok) {
            tarn_log_at(TARN_LOG_ERROR, "pack: clip %d of %s entry %u does not encode\n", k, job->name, i);
            note_bad(job, i, "a sound of a sound bank");
            job->error = 1;
            continue;
        }
        // A clip without a name is written as "clip", so that the line keeps its three fields.
        text_add(&t, "%s %u %d\n", c.name[0] ? c.name : "clip", c.rate, (int)c.loop_start);
        job->clips++;
    }
    for (int k = 0; k < bank.cue_count; k++) {
        const tarn_sound_cue &q = bank.cues[k];
        // The id is written in hexadecimal, the other numbers in decimal.
        text_add(&t, "cue %x %d %u %d %d %d %d %d\n", q.id, (int)q.clip, q.rate, (int)q.level, (int)q.bank, (int)q.gain,
                 q.pan, q.program_pan);
    }
    tarn_sound_bank_free(&bank);
    // Running out of memory is not the disc's fault, so no bad entry is noted. Clips already
    // emitted stay in the job's list and are released with it.
    if (t.failed) {
        tarn_free(t.data);
        job->error = 1;
        return false;
    }
    entry_name(name, sizeof name, job, i, ".snd");
    emit(job, name, kind_data, reinterpret_cast<const uint8_t *>(t.data), t.length, 1, 1);
    tarn_free(t.data);
    job->banks++;
    return true;
}

// Converts one archive into pending entries and builds its index text beside them. An entry that
// fails gets no index line and sets the job's error, but the loop goes on, so the log covers the
// whole archive. It runs on a pool worker or directly on the calling thread, and touches only its
// own record.
void archive_job(void *user, int index) {
    archive_work *job = static_cast<archive_work *>(user) + index;
    tarn_archive *ar = job->archive;
    // pack_archives leaves the pointer null for an archive it could not open and has reported that
    // already.
    if (!ar) return;
    uint32_t count = tarn_archive_count(ar);
    text_buf index_text{};
    text_add(&index_text, "TARNARC 1\n");
    char name[400];
    for (uint32_t i = 0; i < count; i++) {
        int kind = tarn_archive_kind(ar, i);
        if (kind == TARN_ENTRY_TEXTURE) {
            job->textures++;
            if (!pack_texture(job, i)) {
                job->error = 1;
                continue;
            }
            // When the archive knows where the texture goes in video memory, the line also carries
            // its flags and rectangle. Going through uint16_t keeps the coordinates unsigned: -1
            // is written as 65535.
            uint32_t flags = 0;
            tarn_vram_rect r{};
            if (tarn_archive_tim_place(ar, i, &flags, &r))
                text_add(&index_text, "%u tex %zu %u %u %u %u %u\n", i, (size_t)0, flags, (unsigned)(uint16_t)r.x,
                         (unsigned)(uint16_t)r.y, (unsigned)(uint16_t)r.w, (unsigned)(uint16_t)r.h);
            else
                text_add(&index_text, "%u tex %zu\n", i, (size_t)0);
        } else if (kind == TARN_ENTRY_SOUNDS) {
            if (!pack_sounds(job, i)) {
                job->error = 1;
                continue;
            }
            text_add(&index_text, "%u snd %zu\n", i, (size_t)0);
        } else {
            size_t size = 0;
            const uint8_t *raw = tarn_archive_raw(ar, i, &size);
            entry_name(name, sizeof name, job, i, ".raw");
            // An empty entry is stored too, with size 0. The bytes are borrowed from the archive
            // and not copied.
            if (raw || size == 0) emit(job, name, kind_data, raw, raw ? size : 0, 1, 0);
            job->raws++;
            text_add(&index_text, "%u raw %zu\n", i, size);
        }
    }
    // Without its index the archive counts as failed, even if each of its entries converted.
    if (index_text.failed) {
        job->error = 1;
    } else {
        std::snprintf(name, sizeof name, "arc/%s/index", job->name);
        // The text is copied into the entry, so the buffer can be freed below whether or not emit
        // succeeded.
        emit(job, name, kind_data, reinterpret_cast<const uint8_t *>(index_text.data), index_text.length, 1, 1);
    }
    tarn_free(index_text.data);
}

// Passed back and forth around a pool run: pack_movies fills path, bytes and quick, the worker
// fills packed and packed_size, and pack_movies then writes the result and frees both buffers.
struct movie_work {
    char path[300];  // STR/ and the file name
    uint8_t *bytes;  // the file, owned
    size_t size;
    uint8_t *packed;  // the MOV1 or CDS1 form, owned
    size_t packed_size;
    // Chooses the coder: tarn_cds_pack when set, tarn_movie_pack otherwise.
    int quick;
};

void movie_job(void *user, int index) {
    movie_work *m = static_cast<movie_work *>(user) + index;
    // An unreadable, empty or oddly sized file leaves packed null, and pack_movies tells the cases
    // apart afterwards. A file of 4704 bytes is 2 sectors and is packed; one of 4096 bytes is not.
    if (!m->bytes || m->size == 0 || m->size % raw_sector) return;
    uint32_t count = (uint32_t)(m->size / raw_sector);
    m->packed = m->quick ? tarn_cds_pack(m->bytes, count, &m->packed_size) : tarn_movie_pack(m->bytes, count, &m->packed_size);
}

// A growing list of archive paths, for the check that the content's archives were all packed.
struct name_set {
    // One block of fixed 300-byte rows, so a single tarn_free releases the whole list.
    char (*names)[300];
    int count, room;
};

// Grows from 512 rows by doubling. It does not look for duplicates, and false means that memory
// ran out and the set is unchanged.
bool name_set_add(name_set *l, const char *name) {
    if (l->count == l->room) {
        int room = l->room ? l->room * 2 : 512;
        auto *grown = static_cast<char(*)[300]>(tarn_realloc(l->names, sizeof(*l->names) * (size_t)room));
        if (!grown) return false;
        l->names = grown;
        l->room = room;
    }
    std::snprintf(l->names[l->count++], 300, "%s", name);
    return true;
}

// The match is exact, including case, so the caller must give the path in the form used on the
// disc.
bool name_set_has(const name_set *l, const char *name) {
    for (int i = 0; i < l->count; i++)
        if (std::strcmp(l->names[i], name) == 0) return true;
    return false;
}

// The state shared by the phases of one packing. The jobs are never handed it, so its flags and
// counters need no lock; they report through their own records instead.
struct pack_run {
    tarn_assets *assets;
    tarn_pack_writer *writer;
    tarn_pack_progress progress;
    void *user;
    // The step_share row in use. Both rows add up to 1000: 120 + 210 + 650 + 20 for a full pack,
    // 280 + 120 + 570 + 30 for a quick one.
    const int *share;
    // Makes the final answer 1, unless write_error raises it to 2. Work goes on after it is set,
    // so later failures reach the log as well.
    bool error;
    // Counts files stored from the disc, movies included; content scripts are not part of it.
    // flac_songs likewise leaves out the ".xac" songs.
    int files;
    int flac_songs;
    bool write_error;  // the pack writer refused an entry
    char *why;         // the first failure in a player's words, or null
    size_t why_size;
    name_set packed;   // the archives that packed, by their disc paths
};

// Keeps the first failure in words a player can act on; the log holds every one.
void problem(pack_run *run, const char *format, ...) {
    // Raised before the text is considered, so a caller that gave no message buffer still gets the
    // failure. A text that is already there is kept.
    run->error = true;
    if (!run->why || !run->why_size || run->why[0]) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(run->why, run->why_size, format, ap);
    va_end(ap);
}

// done is the permille of the whole import, not of the phase, which is why callers add the shares
// of the earlier phases.
void report(pack_run *run, int phase, long done) {
    if (run->progress) run->progress(run->user, phase, (int)done, 1000);
}

// The way each entry takes into the pack. A refusal sets both flags, so the run ends with 2, and
// the caller still has to free its own bytes.
bool add(pack_run *run, const char *name, int kind, const void *bytes, size_t size, int compress) {
    if (tarn_pack_writer_add(run->writer, name, kind, bytes, size, compress)) return true;
    tarn_log_at(TARN_LOG_ERROR, "pack: cannot add %s\n", name);
    run->error = true;
    run->write_error = true;
    return false;
}

// stat follows links, so a link to a directory counts as a directory here, unlike in remove_tree.
bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds a disc file read through the lookup as "file/<path>".
void add_file(pack_run *run, const char *path, int compress) {
    size_t size = 0;
    uint8_t *bytes = tarn_assets_read(run->assets, path, &size);
    char name[320];
    std::snprintf(name, sizeof name, "file/%.299s", path);
    if (!bytes) {
        tarn_log_at(TARN_LOG_ERROR, "pack: cannot read %s\n", path);
        problem(run, "The disc's file %s cannot be read: copy it from the disc again", path);
        return;
    }
    // Only a file that was really written is counted. When the writer refuses it no text is set
    // here; tarn_disc_pack_why supplies one at the end.
    if (add(run, name, kind_data, bytes, size, compress)) run->files++;
    tarn_free(bytes);
}

struct name_list {
    char (*names)[300];
    int count, room;
};

// Joins folder and file into the path relative to the tree, which is the form tarn_assets_archive
// is called with.
bool name_add(name_list *l, const char *dir, const char *file) {
    if (l->count == l->room) {
        int room = l->room ? l->room * 2 : 512;
        auto *grown = static_cast<char(*)[300]>(tarn_realloc(l->names, sizeof(*l->names) * (size_t)room));
        if (!grown) return false;
        l->names = grown;
        l->room = room;
    }
    std::snprintf(l->names[l->count++], 300, "%s/%.200s", dir, file);
    return true;
}

// The edition's own name of an archive folder: the Japanese disc names some folders without their
// language letter ("PLAYER1E" is "PLAYER1" there), through the edition's path renames.
void edition_folder(const char *folder, char *out, size_t size) {
    std::snprintf(out, size, "%s", folder);
    const tarn_edition *e = tarn_edition_get();
    size_t n = std::strlen(folder);
    // Without an edition or without renames the loop does not run, and the folder keeps its name.
    for (int i = 0; e && e->path_renames && i < e->path_rename_count; i++) {
        const char *from = e->path_renames[i].from, *to = e->path_renames[i].to;
        if (!from || !to) continue;
        size_t fn = std::strlen(from), tn = std::strlen(to);
        // Only a rename of exactly this folder counts: from must be the folder plus a slash, and
        // to a non-empty name ending in a slash. For "PLAYER1E" (8 letters), from "PLAYER1E/" has
        // 9 and fits; to "PLAYER1/" has 8, so its first 7 are copied, giving "PLAYER1".
        if (fn != n + 1 || from[n] != '/' || std::strncmp(from, folder, n) != 0 || tn < 2 || to[tn - 1] != '/') continue;
        std::snprintf(out, size, "%.*s", (int)(tn - 1), to);
        return;
    }
}

// The tree's archives as the packing takes them: the edition's archive folders in order, each
// folder's ".DFS" then ".BPE" files by name. False when memory ran out (the list is then short).
bool list_archives(const char *tree, name_list *list) {
    bool ok = true;
    char dir[1200], folder[64];
    for (const char *folder_name : tarn_disc_dfs_dirs) {
        edition_folder(folder_name, folder, sizeof folder);
        std::snprintf(dir, sizeof dir, "%s/%s", tree, folder);
        for (const char *suffix : {".DFS", ".BPE"}) {
            int n = 0;
            // A folder that the disc does not have gives no names and is passed over without an
            // error.
            char **names = tarn_disc_list_dir(dir, suffix, &n);
            for (int i = 0; i < n; i++)
                if (!name_add(list, folder, names[i])) ok = false;
            tarn_disc_free_names(names, n);
        }
    }
    return ok;
}

// The refusal of an archive with one entry that does not convert, in a player's words.
void damaged_text(char *out, size_t size, const char *archive, const char *what, int entry) {
    std::snprintf(out, size, "The disc's file %s is damaged (%s in it, entry %d): copy it from the disc again",
                  archive, what, entry);
}

// Works batch by batch: open the archives on the calling thread, convert them on the pool, then
// write the results on the calling thread in list order. Which worker finishes first therefore has
// no influence on the pack's order.
void pack_archives(pack_run *run, const char *tree, int *archives, int *counts) {
    name_list list{};
    // A list cut short by lack of memory is still packed as far as it goes, but the run is marked
    // as failed.
    if (!list_archives(tree, &list)) run->error = true;
    tarn_pool *pool = tarn_pool_create(0);
    auto *jobs = static_cast<archive_work *>(tarn_calloc(archive_batch, sizeof(archive_work)));
    if (!jobs) {
        run->error = true;
        // Without job records the loop must not run; emptying the count skips it while the cleanup
        // below still happens.
        list.count = 0;
    }
    for (int first = 0; first < list.count; first += archive_batch) {
        int batch = list.count - first < archive_batch ? list.count - first : archive_batch;
        std::memset(jobs, 0, sizeof(archive_work) * archive_batch);
        // One archive that does not hold its whole file makes the batch run serially, since
        // reading its entries may need shared state that workers must not touch.
        bool all_tree = true;
        for (int i = 0; i < batch; i++) {
            archive_work &j = jobs[i];
            std::snprintf(j.name, sizeof j.name, "%s", list.names[first + i]);
            j.archive = tarn_assets_archive(run->assets, j.name);
            if (!j.archive) {
                tarn_log_at(TARN_LOG_ERROR, "pack: cannot pack %s\n", j.name);
                problem(run, "The disc's file %s is damaged or cut short: copy it from the disc again", j.name);
                continue;
            }
            // Has to follow the memset, which would otherwise leave entry 0 marked as the failing
            // one.
            j.bad_entry = -1;
            (*archives)++;
            if (!tarn_archive_from_tree(j.archive)) all_tree = false;
        }
        if (all_tree)
            tarn_pool_run(pool, archive_job, jobs, batch);
        else
            for (int i = 0; i < batch; i++) archive_job(jobs, i);
        for (int i = 0; i < batch; i++) {
            archive_work &j = jobs[i];
            // Entries that converted are written even when their archive has an error; the run
            // then ends with a failure anyway. Owned bytes are freed whether or not the writer
            // took them.
            for (int k = 0; k < j.count; k++) {
                pending &p = j.entries[k];
                add(run, p.name, p.kind, p.bytes, p.size, p.compress);
                if (p.owned) tarn_free(const_cast<uint8_t *>(p.bytes));
            }
            tarn_free(j.entries);
            // The slots are textures, banks, clips and raw entries, in the order of the closing
            // log line.
            counts[0] += j.textures;
            counts[1] += j.banks;
            counts[2] += j.clips;
            counts[3] += j.raws;
            // A known bad entry gives the precise message; an error without one, such as lack of
            // memory, gives the general one.
            if (j.error && j.bad_entry >= 0) {
                char text[600];
                damaged_text(text, sizeof text, j.name, j.bad_what, j.bad_entry);
                problem(run, "%s", text);
            } else if (j.error)
                problem(run, "The disc's file %s does not pack (the log says why)", j.name);
            else if (!name_set_add(&run->packed, j.name))
                run->error = true;
        }
        int done = first + batch;
        // With 70 archives and a share of 120 this reports 54, 109 and 120 after the three
        // batches.
        report(run, 0, (long)run->share[0] * done / list.count);
        // Must come after the entries were added, since borrowed entries point into these
        // archives.
        tarn_assets_drop_archives(run->assets);
    }
    tarn_free(jobs);
    tarn_pool_destroy(pool);
    tarn_free(list.names);
}

// Stores the files of BIN1 as they are, compressed, and skips its subdirectories.
void pack_bin1(pack_run *run, const char *tree) {
    char dir[1200], path[320], full[1600];
    std::snprintf(dir, sizeof dir, "%s/BIN1", tree);
    int n = 0;
    char **names = tarn_disc_list_dir(dir, nullptr, &n);
    for (int i = 0; i < n; i++) {
        std::snprintf(full, sizeof full, "%s/%s", dir, names[i]);
        if (is_dir(full)) continue;
        // Cut at 290 so that the path with its prefix stays below the 299 characters add_file puts
        // into the entry name.
        std::snprintf(path, sizeof path, "BIN1/%.290s", names[i]);
        add_file(run, path, 1);
    }
    tarn_disc_free_names(names, n);
}

void pack_movies(pack_run *run, const char *tree, int quick) {
    char dir[1200], full[1600];
    std::snprintf(dir, sizeof dir, "%s/STR", tree);
    int n = 0;
    char **all = tarn_disc_list_dir(dir, nullptr, &n);
    // Subdirectories are not part of the disc's movies.
    int count = 0;
    // Compacts the list in place. count never passes i, so a kept name only overwrites a slot
    // already dealt with, and the names of directories are freed at once.
    for (int i = 0; i < n; i++) {
        std::snprintf(full, sizeof full, "%s/%s", dir, all[i]);
        if (!is_dir(full)) all[count++] = all[i];
        else tarn_free(all[i]);
    }
    tarn_pool *pool = count ? tarn_pool_create(0) : nullptr;
    movie_work group[movie_group];
    for (int first = 0; first < count; first += movie_group) {
        // Reported before the group is worked on. With 12 movies in a full pack, the second group
        // starts at 120 + 6 * 210 / 12 = 225.
        report(run, 1, run->share[0] + (long)first * run->share[1] / count);
        int size = count - first < movie_group ? count - first : movie_group;
        std::memset(group, 0, sizeof group);
        for (int i = 0; i < size; i++) {
            movie_work &m = group[i];
            std::snprintf(m.path, sizeof m.path, "STR/%.290s", all[first + i]);
            m.quick = quick;
            // Read here and not in the job, because the asset lookup belongs to the calling
            // thread.
            m.bytes = tarn_assets_read(run->assets, m.path, &m.size);
            if (!m.bytes) {
                tarn_log_at(TARN_LOG_ERROR, "pack: cannot read %s\n", m.path);
                problem(run, "The disc's file %s cannot be read: copy it from the disc again", m.path);
            }
        }
        tarn_pool_run(pool, movie_job, group, size);
        char name[320];
        for (int i = 0; i < size; i++) {
            movie_work &m = group[i];
            if (m.bytes) {
                // Three outcomes: a packed movie goes under "cds/", whole sectors that did not
                // pack are reported as damage, and an empty or oddly sized file is stored
                // unchanged under "file/".
                if (m.packed) {
                    std::snprintf(name, sizeof name, "cds/%.299s", m.path);
                    if (add(run, name, kind_data, m.packed, m.packed_size, 1)) run->files++;
                } else if (m.size && m.size % raw_sector == 0) {
                    tarn_log_at(TARN_LOG_ERROR, "pack: %s does not pack\n", m.path);
                    problem(run, "The movie %s on the disc is damaged: dump the disc again", m.path);
                } else {
                    std::snprintf(name, sizeof name, "file/%.299s", m.path);
                    if (add(run, name, kind_data, m.bytes, m.size, 0)) run->files++;
                }
            }
            tarn_free(m.bytes);
            tarn_free(m.packed);
        }
    }
    tarn_pool_destroy(pool);
    // Takes count and not n: the names of the directories were freed while compacting.
    tarn_disc_free_names(all, count);
}

struct song_work {
    // Shared by the jobs of a group, which only read it; it must outlive the pool run.
    const tarn_song_sources *sources;
    int song;
    int train;
    uint8_t *entry;  // the song file, owned
    size_t size;
    int failed;  // 1 no sectors, 2 does not pack
};

// One song's sectors and song file. The sources name the tree's directory alone, so the job never
// touches the asset lookup.
void song_job(void *user, int index) {
    // Leaves either an entry or a failure code in the record. The sectors are needed only until
    // the song file is made, so they are freed in both cases.
    song_work *s = static_cast<song_work *>(user) + index;
    uint8_t *sectors = nullptr;
    uint32_t count = 0;
    int raw = 0;
    if (!tarn_music_song_sectors(s->sources, s->song, &sectors, &count, &raw)) {
        s->failed = 1;
        return;
    }
    s->entry = tarn_music_song_entry(sectors, count, raw, s->train, &s->size);
    tarn_free(sectors);
    if (!s->entry) s->failed = 2;
}

// Song k lies in the XA file k / 8 on channel k % 8: the message names the file, and whether it is
// missing or its sectors are damaged.
void song_problem(pack_run *run, const char *tree, int song, int failed) {
    // Songs are numbered from 0 in the code and from 1 in messages: song 17 lies in file 2 on
    // channel 1 and is called song 18.
    const char *file = tarn_xa_file_path(song / 8);
    char full[1300];
    std::snprintf(full, sizeof full, "%s/%s", tree, file ? file : "");
    struct stat st;
    // The order matters: first a song without a file name, then a file missing from the tree, and
    // only then the job's own code, since a missing file also shows up as a song without sectors.
    if (!file)
        problem(run, "Song %d of the disc is missing: dump the disc again", song + 1);
    else if (stat(full, &st) != 0)
        problem(run, "The disc's song file %s is missing (song %d needs it): copy it from the disc again", file, song + 1);
    else if (failed == 1)
        problem(run, "The disc's song file %s holds no sound for song %d (damaged or cut short): dump the disc again",
                file, song + 1);
    else
        problem(run, "Song %d in the disc's song file %s is damaged: dump the disc again", song + 1, file);
}

int pack_songs(pack_run *run, const char *tree, int quick) {
    char dir[1200];
    std::snprintf(dir, sizeof dir, "%s/XA", tree);
    int n = 0;
    char **names = tarn_disc_list_dir(dir, nullptr, &n);
    tarn_disc_free_names(names, n);
    // The listing serves only to see whether XA holds anything. A tree without song files gives no
    // songs and no error.
    if (n == 0) return 0;
    tarn_song_sources sources;
    tarn_song_sources_for(&sources, tree, nullptr);
    int songs = tarn_edition_get()->songs, packed = 0;
    // Several songs at a time, so that each song's serial steps overlap the others' coding.
    int processors = tarn_pool_processors();
    // More threads than songs in a group would sit idle: 16 processors give 4 threads, 2 give 2.
    tarn_pool *pool = tarn_pool_create(processors < song_group ? processors : song_group);
    song_work group[song_group];
    for (int first = 0; first < songs; first += song_group) {
        // Movies and archives are done by now, so a full pack starts at 330; with 104 songs, song
        // 52 is reported as 330 + 52 * 650 / 104 = 655.
        report(run, 2, run->share[0] + run->share[1] + (long)first * run->share[2] / songs);
        int size = songs - first < song_group ? songs - first : song_group;
        // The values follow the field order of song_work: sources, song, train (0 for a quick
        // pack), entry, size, failed.
        for (int i = 0; i < size; i++) group[i] = {&sources, first + i, quick ? 0 : 1, nullptr, 0, 0};
        tarn_pool_run(pool, song_job, group, size);
        for (int i = 0; i < size; i++) {
            song_work &s = group[i];
            if (s.failed == 1) tarn_log_at(TARN_LOG_ERROR, "pack: song %d has no sectors\n", s.song);
            if (s.failed == 2) tarn_log_at(TARN_LOG_ERROR, "pack: song %d does not pack\n", s.song);
            if (s.failed) song_problem(run, tree, s.song, s.failed);
            char name[32];
            // The entry number counts from 0, so the first song is "xa/song00.xac" although
            // messages call it song 1.
            std::snprintf(name, sizeof name, "xa/song%02d.xac", s.song);
            if (s.entry && add(run, name, kind_data, s.entry, s.size, 0)) packed++;
            tarn_free(s.entry);
        }
    }
    tarn_pool_destroy(pool);
    return packed;
}

// Called by tarn_audio_for_each_xa_track with the run as user. It encodes the samples as
// two-channel FLAC, stored beside and not instead of the "xa/" songs.
void song_cb(void *user, const char *name, const int16_t *samples, uint32_t frames, uint32_t rate) {
    auto *run = static_cast<pack_run *>(user);
    size_t size = 0;
    uint8_t *flac = tarn_flac_encode(samples, frames, 2, rate, &size);
    if (!flac) {
        tarn_log_at(TARN_LOG_ERROR, "pack: %s does not encode\n", name);
        run->error = true;
        return;
    }
    char entry[128];
    std::snprintf(entry, sizeof entry, "audio/music/%s.flac", name);
    if (add(run, entry, kind_flac, flac, size, 0)) run->flac_songs++;
    tarn_free(flac);
}

// Removes a directory and everything below it; a missing one is fine.
void remove_tree(const char *dir) {
    int n = 0;
    char **names = tarn_disc_list_dir(dir, nullptr, &n);
    char path[1600];
    for (int i = 0; i < n; i++) {
        std::snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        struct stat st;
        // lstat does not follow links, so a link to a directory is itself removed and what it
        // points to stays untouched.
        if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
            remove_tree(path);
        else
            unlink(path);
    }
    tarn_disc_free_names(names, n);
    rmdir(dir);
}

// Adds every file below dir as "content/<rel>", in name order, removing each file and each
// emptied subdirectory as it goes. Answers the files added.
int add_content_dir(pack_run *run, const char *dir, const char *rel, int depth) {
    int n = 0, added = 0;
    char **names = tarn_disc_list_dir(dir, nullptr, &n);
    char path[1600], sub[600], name[700];
    for (int i = 0; i < n; i++) {
        std::snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        // rel is empty at the top, which avoids a leading slash: "stages", then "stages/a.bdat"
        // one level down. A path that does not fit is an error, since a cut one would store the
        // file under a wrong name.
        if (std::snprintf(sub, sizeof sub, "%s%s%s", rel, *rel ? "/" : "", names[i]) >= (int)sizeof sub) {
            run->error = true;
            continue;
        }
        struct stat st;
        if (lstat(path, &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The extraction writes a shallow tree; anything deeper is not content.
            if (depth < 8) added += add_content_dir(run, path, sub, depth + 1);
            rmdir(path);
            continue;
        }
        // Anything but a plain file is not packed; pack_content's closing remove_tree takes it
        // away.
        if (!S_ISREG(st.st_mode)) continue;
        tarn_blob b{};
        if (blob_read_file(&b, path) != 1) {
            tarn_log_at(TARN_LOG_ERROR, "pack: cannot read %s\n", path);
            run->error = true;
        } else {
            std::snprintf(name, sizeof name, "content/%s", sub);
            if (add(run, name, kind_data, b.data, (size_t)b.length, 1)) added++;
            blob_free(&b);
        }
        // Removed even when it could not be read or added, as the scratch tree is thrown away in
        // any case.
        unlink(path);
    }
    tarn_disc_free_names(names, n);
    return added;
}

// The edition's own form of a disc path (the Japanese disc's renamed folders and files).
void edition_path(const char *path, char *out, size_t size) {
    std::snprintf(out, size, "%s", path);
    const tarn_edition *e = tarn_edition_get();
    for (int i = 0; e && e->path_renames && i < e->path_rename_count; i++) {
        const char *from = e->path_renames[i].from, *to = e->path_renames[i].to;
        if (!from || !to || !*from) continue;
        size_t fn = std::strlen(from);
        bool folder = from[fn - 1] == '/';
        // A rename ending in a slash matches as a prefix, any other must equal the whole path.
        // With "PLAYER1E/" to "PLAYER1/", the path "PLAYER1E/A.DFS" becomes "PLAYER1/A.DFS". The
        // first match wins.
        if (folder ? std::strncmp(path, from, fn) != 0 : std::strcmp(path, from) != 0) continue;
        std::snprintf(out, size, "%s%s", to, path + fn);
        return;
    }
}

// One archive the content names: an error when it did not pack, since play would miss it.
void need_archive(pack_run *run, const char *path, int *missing) {
    char own[320];
    // The packed set holds the names used on this disc, so the content's path has to be translated
    // before the two are compared.
    edition_path(path, own, sizeof own);
    if (name_set_has(&run->packed, own)) return;
    tarn_log_at(TARN_LOG_ERROR, "pack: the content names %s, which was not packed\n", own);
    // Each missing archive is logged and counted, but only the first is put to the player.
    if (!(*missing)++)
        problem(run, "The disc's file %s is missing or damaged, and the game needs it: copy it from the disc again", own);
}

// The archives the extracted content names (every stage's file, and the eight texture and mesh
// archives of every dancer the dancer list names) must all have packed: an import that leaves
// one out would make a pack that fails in play.
void check_content_archives(pack_run *run, const char *dir) {
    int missing = 0;
    char path[1600];
    std::snprintf(path, sizeof path, "%s/stages", dir);
    int n = 0;
    char **names = tarn_disc_list_dir(path, ".bdat", &n);
    for (int i = 0; i < n; i++) {
        char full[1900];
        std::snprintf(full, sizeof full, "%s/%s", path, names[i]);
        tarn_blob b{};
        // Passed over here; add_content_dir reads the same file later and reports the error.
        if (blob_read_file(&b, full) != 1) continue;
        std::string text(reinterpret_cast<const char *>(b.data), (size_t)b.length);
        blob_free(&b);
        // The leading newline finds the key only at the start of a line. The pattern is 9
        // characters long, so at + 9 is the first character of the quoted path.
        size_t at = text.find("\nfile = \"");
        if (at == std::string::npos) continue;
        at += 9;
        size_t end = text.find('"', at);
        if (end != std::string::npos) need_archive(run, text.substr(at, end - at).c_str(), &missing);
    }
    tarn_disc_free_names(names, n);

    std::snprintf(path, sizeof path, "%s/dancers/dancers.bdat", dir);
    tarn_blob b{};
    if (blob_read_file(&b, path) == 1) {
        std::string text(reinterpret_cast<const char *>(b.data), (size_t)b.length);
        blob_free(&b);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            // The last line may lack its newline; at then moves past the end of the text and the
            // loop stops.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            int index = 0;
            char code[16] = "";
            if (line.empty() || line[0] == '#' || line[0] == '[') continue;
            // A dancer line must start with a number and a code, of which at most 15 characters
            // fit; other lines are ignored.
            if (std::sscanf(line.c_str(), "%d %15s", &index, code) != 2) continue;
            // Two letters times four kinds make the eight archives; the number passed along is 1
            // for kinds 1 and 3, 2 for kinds 2 and 4.
            for (char letter : {'A', 'B'})
                for (int kind = 1; kind <= 4; kind++)
                    need_archive(run, tarn_assets_char_path(run->assets, code, letter, kind % 2 ? 1 : 2, kind), &missing);
        }
    }
    if (missing) tarn_log_at(TARN_LOG_ERROR, "pack: %d archives that the content names were not packed\n", missing);
}

// Extracts the content into "<pack>.content", checks it, moves it into the pack and removes the
// scratch directory again. It needs run->packed complete, so it comes after pack_archives.
void pack_content(pack_run *run, const char *pack_path) {
    char dir[1300];
    // A shortened path could name some other directory, and remove_tree would then empty that one.
    if (std::snprintf(dir, sizeof dir, "%s.content", pack_path) >= (int)sizeof dir) {
        run->error = true;
        return;
    }
    // What an earlier run left there is not this disc's content.
    remove_tree(dir);
    if (!g_extract(run->assets, dir)) {
        tarn_log_at(TARN_LOG_ERROR, "pack: the content scripts do not extract\n");
        problem(run, "The game's tables cannot be read from the disc's boot file and overlays (the log says where "
                     "it stopped): the dump may be damaged");
        remove_tree(dir);
        return;
    }
    // Must come before add_content_dir, which deletes the files this check reads.
    check_content_archives(run, dir);
    int added = add_content_dir(run, dir, "", 0);
    remove_tree(dir);
    tarn_log_at(TARN_LOG_INFO, "pack: packed %d content scripts\n", added);
}

}  // namespace

// Null brings back the standard extraction. The setting is global and holds for later packings as
// well.
void tarn_disc_pack_set_extract(tarn_content_extract_fn extract) { g_extract = extract ? extract : tarn_content_extract; }

// Gives the names sorted, for tarn_disc_free_names to release. A directory that cannot be opened,
// one without matches and lack of memory all return null with count 0, so callers can loop over
// the result unchecked.
char **tarn_disc_list_dir(const char *dir, const char *suffix, int *count_out) {
    if (count_out) *count_out = 0;
    DIR *d = dir ? opendir(dir) : nullptr;
    if (!d) return nullptr;
    size_t suffix_len = suffix ? std::strlen(suffix) : 0;
    char **names = nullptr;
    int count = 0, room = 0;
    bool ok = true;
    while (struct dirent *e = readdir(d)) {
        const char *n = e->d_name;
        size_t len = std::strlen(n);
        // Skipping names with a leading dot drops "." and "..", without which the recursive
        // callers would never end.
        if (n[0] == '.' || (suffix_len && (len < suffix_len || std::strcmp(n + len - suffix_len, suffix) != 0)))
            continue;
        if (count == room) {
            int grown_room = room ? room * 2 : 64;
            auto *grown = static_cast<char **>(tarn_realloc(names, sizeof(char *) * (size_t)grown_room));
            if (!grown) {
                ok = false;
                break;
            }
            names = grown;
            room = grown_room;
        }
        names[count] = static_cast<char *>(tarn_alloc(len + 1));
        if (!names[count]) {
            ok = false;
            break;
        }
        // count rises only once the name is complete, so the cleanup after a failure never meets
        // an unset slot.
        std::memcpy(names[count++], n, len + 1);
    }
    closedir(d);
    if (!ok) {
        tarn_disc_free_names(names, count);
        return nullptr;
    }
    // readdir gives no particular order; sorting makes the order of the pack repeatable.
    if (count) std::qsort(names, (size_t)count, sizeof(char *), cmp_str);
    if (count_out) *count_out = count;
    return names;
}

void tarn_disc_free_names(char **names, int count) {
    if (!names) return;
    for (int i = 0; i < count; i++) tarn_free(names[i]);
    tarn_free(names);
}

int tarn_disc_pack(const char *tree, const char *pack_path, int options, tarn_pack_progress progress, void *user) {
    return tarn_disc_pack_why(tree, pack_path, options, progress, user, nullptr, 0);
}

// Converts only the sound banks, one archive at a time on the calling thread, and writes nothing.
// It stops at an archive's first bad entry and returns the number of archives that had one; a tree
// that cannot be opened gives 0.
int tarn_disc_check_banks(const char *tree, void (*found)(void *user, const char *why), void *user) {
    tarn_assets *assets = tree && *tree ? tarn_assets_open(tree) : nullptr;
    if (!assets) return 0;
    name_list list{};
    list_archives(tree, &list);
    int damaged = 0;
    for (int a = 0; a < list.count; a++) {
        archive_work job{};
        std::snprintf(job.name, sizeof job.name, "%s", list.names[a]);
        job.archive = tarn_assets_archive(assets, job.name);
        job.bad_entry = -1;
        const uint32_t count = job.archive ? tarn_archive_count(job.archive) : 0;
        // The banks are converted as the packing converts them; what they would add is let go.
        for (uint32_t i = 0; i < count && job.bad_entry < 0; i++)
            if (tarn_archive_kind(job.archive, i) == TARN_ENTRY_SOUNDS) pack_sounds(&job, i);
        // Only copied or handed-over bytes are freed here; the archive itself goes with
        // tarn_assets_drop_archives below.
        for (int k = 0; k < job.count; k++)
            if (job.entries[k].owned) tarn_free(const_cast<uint8_t *>(job.entries[k].bytes));
        tarn_free(job.entries);
        if (job.bad_entry >= 0) {
            char text[600];
            damaged_text(text, sizeof text, job.name, job.bad_what, job.bad_entry);
            if (found) found(user, text);
            damaged++;
        }
        tarn_assets_drop_archives(assets);
    }
    tarn_free(list.names);
    tarn_assets_close(assets);
    return damaged;
}

// Returns 0 when all was packed, 1 when something from the disc failed and 2 when the pack could
// not be written. Phases run on after a failure, so on 1 a file may still exist at pack_path
// although it is incomplete.
int tarn_disc_pack_why(const char *tree, const char *pack_path, int options, tarn_pack_progress progress, void *user,
                       char *why, size_t why_size) {
    // Cleared first, because problem keeps any text it finds there.
    if (why && why_size) why[0] = 0;
    if (!tree || !pack_path) return 1;
    if (tarn_in_engine_scripts(pack_path)) {
        // Its content scratch folder would stand in the engine's own scripts tree.
        tarn_log_at(TARN_LOG_ERROR, "pack: %s lies in the engine's own scripts tree, which the engine never writes\n",
                    pack_path);
        if (why && why_size) std::snprintf(why, why_size, "cannot write %s", pack_path);
        return 2;
    }
    tarn_assets *assets = tarn_assets_open(tree);
    if (!assets) {
        tarn_log_at(TARN_LOG_ERROR, "pack: cannot open %s\n", tree);
        return 1;
    }
    tarn_pack_writer *writer = tarn_pack_writer_create(pack_path);
    if (!writer) {
        tarn_log_at(TARN_LOG_ERROR, "pack: cannot write %s\n", pack_path);
        tarn_assets_close(assets);
        return 2;
    }
    const int quick = options & TARN_PACK_QUICK ? 1 : 0;
    // The values follow the field order of pack_run, so a field added in the middle has to be
    // added here too.
    pack_run run{assets, writer, progress, user, step_share[quick], false, 0, 0, false, why, why_size, {}};
    const int *share = run.share;

    int archives = 0, counts[4] = {};
    pack_archives(&run, tree, &archives, counts);
    pack_bin1(&run, tree);
    pack_movies(&run, tree, quick);
    pack_songs(&run, tree, quick);

    // Stores whichever boot files the tree has. Finding none is logged here without marking the
    // run as failed.
    int boots = 0;
    for (const char *boot : tarn_disc_root_files) {
        char full[1200];
        std::snprintf(full, sizeof full, "%s/%s", tree, boot);
        struct stat st;
        if (stat(full, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        add_file(&run, boot, 1);
        boots++;
    }
    if (!boots) tarn_log_at(TARN_LOG_ERROR, "pack: no boot file (QRPE_410.27, QRPU_582.16 or QRPJ_736.48)\n");

    if (options & TARN_PACK_FLAC_SONGS) {
        // A negative answer is only logged: the FLAC songs are an extra on top of those pack_songs
        // stored.
        if (tarn_audio_for_each_xa_track(tree, song_cb, &run) < 0)
            tarn_log_at(TARN_LOG_ERROR, "pack: no RAW XA files in %s/XA: no FLAC songs\n", tree);
    }

    // For a full pack the finishing phase reports 980, then 990 once the content is in, and 1000
    // after the writer has finished.
    report(&run, 3, share[0] + share[1] + share[2]);
    pack_content(&run, pack_path);
    report(&run, 3, share[0] + share[1] + share[2] + share[3] / 2);

    // Called after failures too, so the writer is always brought to its end; the lookup is closed
    // only afterwards.
    int finished = tarn_pack_writer_finish(writer);
    tarn_assets_close(assets);
    report(&run, 3, 1000);
    tarn_log_at(TARN_LOG_INFO,
                "pack: packed %d archives (%d textures, %d sound banks of %d clips, %d raw entries), %d files, %d songs\n",
                archives, counts[0], counts[1], counts[2], counts[3], run.files, run.flac_songs);
    tarn_free(run.packed.names);
    // A write failure outranks a disc failure: add sets both flags, and the answer is then 2. An
    // earlier message about the disc is kept.
    if (!finished || run.write_error) {
        if (why && why_size && !why[0]) std::snprintf(why, why_size, "cannot write %s", pack_path);
        return 2;
    }
    return run.error ? 1 : 0;
}
