// The asset lookup. Paths are rewritten by the asset language before anything else and refused
// when they do not fit the lookup's fixed buffers, so a name is never silently cut into another.
// Archive indexes and sound-bank texts from the pack are parsed word by word with range checks;
// the sizes handed out are those of the bytes actually present, never a size an index claims.
#include "format/assets.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/asset_lang.h"
#include "format/bpe.h"
#include "format/bytes.h"
#include "format/dfs.h"
#include "format/flac.h"
#include "format/sedt.h"
#include "format/tim.h"
#include "format/vab.h"
#include "game/edition.h"
#include "pack/cds.h"
#include "pack/mov.h"
#include "pack/pack.h"
#include "pack/png.h"
#include "util/core.h"

// Helpers of this file used before their definitions.
static int32_t tarn_region_detect(tarn_assets *assets);

namespace {

constexpr size_t path_room = 256;     // cached paths: at most 255 characters
constexpr size_t name_room = 160;     // archive names: at most 159 characters
constexpr size_t dir_room = 512;      // the game-data directory: at most 511 characters
constexpr uint32_t first_entries = 16;

// One file of the small cache behind tarn_assets_file. The slot owns its bytes and frees them when
// it is reused, which ends the life of pointers handed out for it.
struct cache_slot {
    char path[path_room];
    tarn_blob blob;
    uint8_t used;
};

// A file kept until the assets object is closed. The array of these may move when it grows, but
// the bytes behind blob.data stay where they are.
struct held_file {
    char path[path_room];
    tarn_blob blob;
};

}  // namespace

// One lookup over a directory, a pack or both. An empty dir means there is no directory and a null
// pack means there is no pack; the object owns its pack, its archives and all cached and held
// bytes.
struct tarn_assets {
    char dir[dir_room];
    cache_slot cache[TARN_ASSETS_CACHE];
    // The number of files ever put in the cache; modulo the cache size it names the next slot to
    // overwrite.
    uint32_t stores;
    tarn_pack *pack;
    tarn_archive *archives[TARN_ASSETS_ARCHIVES];
    int archive_count;
    uint8_t exact;
    held_file *held;
    int held_count;
    // Reads that reached the directory or the pack (the prefetch counts from the loader thread).
    mutable std::atomic<uint32_t> reads;
};

// An open archive in one of two forms. From the directory, bytes and dfs hold everything; from the
// pack, the arrays below describe the entries and their contents are fetched on request. from_tree
// tells which form applies, and count is valid in both.
struct tarn_archive {
    tarn_assets *owner;
    char name[name_room];
    tarn_blob bytes;
    tarn_dfs dfs;
    uint8_t from_tree;
    uint32_t count;
    // Pack mode, one element per entry.
    uint8_t *kinds;
    // The size stated by the index. It is used only to tell an empty entry from one that is absent
    // from the pack.
    uint32_t *listed;
    // 1 when the index line had all eight fields, so that tim_flags and places hold real values.
    uint8_t *placed;
    uint32_t *tim_flags;
    tarn_vram_rect *places;
    // Raw entries loaded so far, null until first asked for; the archive owns them.
    uint8_t **raw;
    size_t *raw_sizes;
    // The number of open holds; tarn_assets_release_since spares an archive while this is above
    // zero.
    int32_t keep;
};

namespace {

tarn_texture_hook g_hook = nullptr;

// The rewritten path in buf, or null when it does not fit in `limit` characters.
const char *rewrite(char *buf, size_t size, const char *path, size_t limit) {
    if (!path) return nullptr;
    // The result is either buf or the caller's own path. The length test leaves room for the NUL,
    // so later copies into a buffer of limit characters fit.
    const char *p = tarn_lang_path(buf, size, path);
    if (!p || std::strlen(p) >= limit) return nullptr;
    return p;
}

bool read_dir_file(const tarn_assets *a, const char *path, tarn_blob *out, uint64_t max_bytes) {
    if (!a->dir[0]) return false;
    char full[dir_room + path_room + 2];
    // snprintf returns the length it needed, so a value of the buffer's size or more means the
    // name was cut, and the file is not opened under that shorter name.
    if (std::snprintf(full, sizeof full, "%s/%s", a->dir, path) >= (int)sizeof full) return false;
    a->reads++;
    return blob_read_file_max(out, full, max_bytes, nullptr, 0) > 0;
}

// "file/" + path, else "cds/" + path unpacked; the bytes in a new buffer with a NUL after them.
bool pack_lookup(tarn_assets *a, const char *path, tarn_blob *out, uint64_t max_bytes) {
    if (!a->pack) return false;
    a->reads++;
    char name[path_room + 8];
    std::snprintf(name, sizeof name, "file/%s", path);
    uint64_t len = 0;
    int at = tarn_pack_find(a->pack, name);
    // The size is checked before the entry is loaded. An oversized entry ends the lookup here and
    // does not fall through to the "cds/" form.
    if (at >= 0 && tarn_pack_size_at(a->pack, (uint32_t)at) > max_bytes) {
        tarn_log_at(TARN_LOG_WARN, "assets: %s: too large\n", name);
        return false;
    }
    if (char *text = tarn_pack_get_text(a->pack, name, &len)) {
        out->data = text;
        out->length = len;
        return true;
    }
    std::snprintf(name, sizeof name, "cds/%s", path);
    uint8_t *packed = tarn_pack_get(a->pack, name, &len);
    if (!packed) return false;
    size_t n = 0;
    // A CDS1 block or a MOV1 movie pack.
    uint8_t *raw = tarn_movie_unpack(packed, (size_t)len, a->exact, &n);
    tarn_free(packed);
    if (!raw) return false;
    // For a packed file the plain size is known only after unpacking, so the limit is applied a
    // second time here.
    if (n > max_bytes) {
        tarn_log_at(TARN_LOG_WARN, "assets: %s: too large\n", name);
        tarn_free(raw);
        return false;
    }
    // Every blob carries a NUL after its bytes.
    auto *grown = static_cast<uint8_t *>(tarn_realloc(raw, n + 1));
    // When realloc fails the old block is still valid and has to be freed.
    if (!grown) {
        tarn_free(raw);
        return false;
    }
    grown[n] = 0;
    out->data = reinterpret_cast<char *>(grown);
    out->length = n;
    return true;
}

// Tries the directory first, so a loose file there hides the pack's entry of the same path. On
// failure out stays empty, and on success the caller owns the bytes.
bool fetch(tarn_assets *a, const char *path, tarn_blob *out, uint64_t max_bytes = TARN_BLOB_MAX) {
    out->data = nullptr;
    out->length = 0;
    return read_dir_file(a, path, out, max_bytes) || pack_lookup(a, path, out, max_bytes);
}

// The callback for edition detection. It reads through tarn_assets_file, so paths are rewritten as
// usual and a file it finds stays in the cache.
int probe(void *user, const char *name) { return tarn_assets_file(static_cast<tarn_assets *>(user), name, nullptr) != nullptr; }

// Builds an empty lookup; every field starts at zero from calloc. A directory name too long for
// its buffer is refused, while a null one is allowed and leaves only the pack as a source.
tarn_assets *make(const char *dir) {
    if (dir && std::strlen(dir) >= dir_room) return nullptr;
    auto *a = static_cast<tarn_assets *>(tarn_calloc(1, sizeof(tarn_assets)));
    if (!a) return nullptr;
    if (dir) {
        std::strcpy(a->dir, dir);
        // Trailing slashes go, since read_dir_file adds its own: "data//" becomes "data". Stopping
        // at one character keeps a lone "/" as the root.
        size_t n = std::strlen(a->dir);
        while (n > 1 && a->dir[n - 1] == '/') a->dir[--n] = 0;
    }
    return a;
}

void free_archive(tarn_archive *ar) {
    if (!ar) return;
    blob_free(&ar->bytes);
    dfs_close(&ar->dfs);
    // After a failed index parse raw is still null although count may already be above zero, so
    // the loop must not run then.
    if (ar->raw)
        for (uint32_t i = 0; i < ar->count; i++) tarn_free(ar->raw[i]);
    tarn_free(ar->raw);
    tarn_free(ar->raw_sizes);
    tarn_free(ar->kinds);
    tarn_free(ar->listed);
    tarn_free(ar->placed);
    tarn_free(ar->tim_flags);
    tarn_free(ar->places);
    tarn_free(ar);
}

// Splits a line into blank-separated words (at most max), in place.
int words(char *line, char **out, int max) {
    int n = 0;
    char *p = line;
    // Words beyond max are ignored. The pointers in out refer to the line itself, so they live
    // only as long as its buffer.
    while (*p && n < max) {
        while (*p == ' ' || *p == '\t' || *p == '\r') p++;
        if (!*p) break;
        out[n++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') p++;
        if (*p) *p++ = 0;
    }
    return n;
}

bool parse_u32(const char *s, uint32_t *out, int base = 10) {
    // strtoull accepts a minus sign and wraps the value, so signs are refused up front; "-1" would
    // otherwise turn into a huge number.
    if (!s || !*s || *s == '-' || *s == '+') return false;
    char *end = nullptr;
    // The library sets errno on overflow but does not clear it on success, so an older error would
    // be taken for one of this number.
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, base);
    if (*end || errno || v > 0xFFFFFFFFull) return false;
    *out = (uint32_t)v;
    return true;
}

bool parse_i32(const char *s, int32_t *out) {
    if (!s || !*s) return false;
    // Signs are allowed here, as clip lines may give a negative loop start. The whole word must be
    // used up, so "12x" is refused.
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

// The number of leading words that read as the index line's fields: index, kind word, then up to
// six unsigned numbers.
int index_fields(char **w, int n, uint32_t *nums, char *kind) {
    if (n < 1 || !parse_u32(w[0], &nums[0])) return 0;
    // kind has room for seven characters and a NUL. A longer word stops the count at 1, which
    // open_from_pack takes as a bad line.
    if (n < 2 || std::strlen(w[1]) > 7) return 1;
    std::strcpy(kind, w[1]);
    int fields = 2;
    // The kind word has no number, so word i goes to nums[i - 1]. With eight words, nums[1] is the
    // size, nums[2] the TIM flags and nums[3] to nums[6] the rectangle; the first word that is no
    // number ends the count.
    for (int i = 2; i < n && i < 8; i++, fields++)
        if (!parse_u32(w[i], &nums[i - 1])) break;
    return fields;
}

template <typename T>
bool grow_to(T **items, uint32_t room) {
    // The caller's pointer is replaced only on success, so after a failure it still owns the old
    // block and free_archive can release it.
    auto *grown = static_cast<T *>(tarn_realloc(*items, sizeof(T) * room));
    if (!grown) return false;
    *items = grown;
    return true;
}

bool grow_tables(tarn_archive *ar, uint32_t room) {
    return grow_to(&ar->kinds, room) && grow_to(&ar->listed, room) && grow_to(&ar->placed, room) &&
           grow_to(&ar->tim_flags, room) && grow_to(&ar->places, room);
}

// Reads "arc/<name>/index": a header line, then one line for each entry. One bad line refuses the
// whole archive. Owner and name are left unset here and are filled in by tarn_assets_archive.
tarn_archive *open_from_pack(tarn_assets *a, const char *name) {
    if (!a->pack) return nullptr;
    a->reads++;
    char entry[name_room + 16];
    std::snprintf(entry, sizeof entry, "arc/%s/index", name);
    uint64_t len = 0;
    char *text = tarn_pack_get_text(a->pack, entry, &len);
    if (!text) return nullptr;
    auto *ar = static_cast<tarn_archive *>(tarn_calloc(1, sizeof(tarn_archive)));
    bool ok = ar != nullptr;
    uint32_t room = 0;
    char *cursor = text;
    char *nl = std::strchr(cursor, '\n');
    if (ok) {
        if (nl) *nl = 0;
        ok = std::strcmp(cursor, "TARNARC 1") == 0;
        cursor = nl ? nl + 1 : cursor + std::strlen(cursor);
    }
    while (ok && *cursor) {
        nl = std::strchr(cursor, '\n');
        if (nl) *nl = 0;
        char *w[9];
        int n = words(cursor, w, 9);
        uint32_t nums[7] = {};
        char kind[8] = {};
        int fields = index_fields(w, n, nums, kind);
        // An entry's number must equal its position, so a gap, a repeated number or a blank line
        // makes the index invalid. Index, kind and size are required; the placement fields are
        // optional.
        if (fields < 3 || nums[0] != ar->count) {
            ok = false;
            break;
        }
        if (ar->count == room) {
            // Room grows 16, 32, 64 and so on, for all five arrays together, so one count covers
            // them.
            room = room ? room * 2 : first_entries;
            if (!grow_tables(ar, room)) {
                ok = false;
                break;
            }
        }
        uint32_t i = ar->count++;
        // Any kind word other than "tex" and "snd" is taken as raw.
        ar->kinds[i] = std::strcmp(kind, "tex") == 0 ? TARN_ENTRY_TEXTURE
                       : std::strcmp(kind, "snd") == 0 ? TARN_ENTRY_SOUNDS
                                                        : TARN_ENTRY_RAW;
        ar->listed[i] = nums[1];
        ar->placed[i] = fields == 8;
        ar->tim_flags[i] = fields == 8 ? nums[2] : 0;
        ar->places[i] = fields == 8 ? tarn_vram_rect{(int16_t)nums[3], (int16_t)nums[4], (int16_t)nums[5], (int16_t)nums[6]}
                                    : tarn_vram_rect{0, 0, 0, 0};
        cursor = nl ? nl + 1 : cursor + std::strlen(cursor);
    }
    tarn_free(text);
    if (ok) {
        // An index without entries still asks for one slot, because calloc of zero elements may
        // return null and would look like a failure.
        uint32_t slots = ar->count ? ar->count : 1;
        ar->raw = static_cast<uint8_t **>(tarn_calloc(slots, sizeof(uint8_t *)));
        ar->raw_sizes = static_cast<size_t *>(tarn_calloc(slots, sizeof(size_t)));
        ok = ar->raw && ar->raw_sizes;
    }
    if (!ok) {
        free_archive(ar);
        return nullptr;
    }
    return ar;
}

tarn_archive *open_from_tree(tarn_assets *a, const char *name) {
    tarn_blob b{};
    if (!read_dir_file(a, name, &b, TARN_BLOB_MAX)) return nullptr;
    // A BPE-compressed archive is unpacked first, and the plain bytes take the place of the
    // compressed ones in the blob.
    if (b.length >= 9 && std::memcmp(b.data, "BPE_", 4) == 0) {
        size_t n = 0;
        uint8_t *plain = bpe_decode(reinterpret_cast<uint8_t *>(b.data), (size_t)b.length, &n);
        blob_free(&b);
        if (!plain) return nullptr;
        b.data = reinterpret_cast<char *>(plain);
        b.length = n;
    }
    auto *ar = static_cast<tarn_archive *>(tarn_calloc(1, sizeof(tarn_archive)));
    if (!ar || !dfs_open(&ar->dfs, reinterpret_cast<uint8_t *>(b.data), (size_t)b.length)) {
        tarn_free(ar);
        blob_free(&b);
        return nullptr;
    }
    // The archive takes over the bytes its dfs was opened on; free_archive releases both.
    ar->bytes = b;
    ar->from_tree = 1;
    ar->count = ar->dfs.count;
    return ar;
}

// The entry's bytes in directory mode.
const uint8_t *tree_entry(const tarn_archive *ar, uint32_t i, size_t *out_size) {
    uint32_t size = 0;
    const uint8_t *p = dfs_entry_data(&ar->dfs, i, &size);
    *out_size = size;
    return p;
}

// Entry 7 of "STAGEE/ST_A.DFS" with suffix ".raw" becomes "arc/STAGEE/ST_A.DFS/007.raw". Numbers
// above 999 simply take more digits.
void entry_name(char *buf, size_t size, const tarn_archive *ar, uint32_t i, const char *suffix) {
    std::snprintf(buf, size, "arc/%s/%03u%s", ar->name, i, suffix);
}

// Loads one stored form of an entry; the caller frees the bytes. It needs ar->owner, so it works
// only after tarn_assets_archive has registered the archive.
uint8_t *pack_entry(tarn_archive *ar, uint32_t i, const char *suffix, uint64_t *len) {
    char name[name_room + 48];
    entry_name(name, sizeof name, ar, i, suffix);
    ar->owner->reads++;
    return tarn_pack_get(ar->owner->pack, name, len);
}

// Lets the installed hook exchange a decoded texture. When it answers nonzero, the decoded one is
// freed and the replacement passes to the caller in its place.
void apply_hook(const tarn_archive *ar, uint32_t i, tarn_texture *texture) {
    if (!g_hook) return;
    tarn_texture replacement{};
    if (g_hook(ar->name, i, texture, &replacement)) {
        tarn_texture_free(texture);
        *texture = replacement;
    }
}

// Reads a clip line (name, rate and an optional loop start, -1 when absent) and loads clip k of
// the entry, as VAG if there is one and else as FLAC. The bank keeps the encoded bytes.
bool add_clip(tarn_sound_bank *bank, tarn_archive *ar, uint32_t i, int k, char **w, int n) {
    tarn_sound_clip c{};
    uint32_t rate = 0;
    int32_t loop = -1;
    if (std::strlen(w[0]) > 31 || !parse_u32(w[1], &rate) || (n >= 3 && !parse_i32(w[2], &loop))) return false;
    std::strcpy(c.name, w[0]);
    c.rate = rate;
    c.loop_start = loop;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%d.vag", k);
    uint64_t len = 0;
    if (uint8_t *vag = pack_entry(ar, i, suffix, &len)) {
        c.encoded = vag;
        c.encoded_size = (uint32_t)len;
        c.encoding = TARN_SOUND_VAG;
        c.frames = vag_measure(vag, (size_t)len, nullptr);
    } else {
        std::snprintf(suffix, sizeof suffix, ".%d.flac", k);
        uint8_t *flac = pack_entry(ar, i, suffix, &len);
        if (!flac) return false;
        tarn_flac_pcm pcm;
        // The FLAC is decoded only to check that it is valid and mono and to learn its frame
        // count; the samples are dropped again.
        if (!tarn_flac_decode(flac, (size_t)len, &pcm) || pcm.channels != 1) {
            tarn_free(pcm.samples);
            tarn_free(flac);
            return false;
        }
        tarn_free(pcm.samples);
        c.encoded = flac;
        c.encoded_size = (uint32_t)len;
        c.encoding = TARN_SOUND_FLAC;
        c.frames = (int32_t)pcm.frames;
    }
    // The clip joins the bank only when it is complete, so a failure above leaves nothing half
    // filled for tarn_sound_bank_free.
    bank->clips[bank->clip_count++] = c;
    return true;
}

bool add_cue(tarn_sound_bank *bank, char **w, int n) {
    // A cue has five numbers, or eight when gain and both pans follow; with five, the gain is full
    // and both pans are 64.
    if (n != 5 && n != 8) return false;
    tarn_sound_cue c{};
    uint32_t id = 0, rate = 0;
    int32_t clip = 0, level = 0, from = 0, gain = TARN_SOUND_FULL_GAIN, pan = 64, ppan = 64;
    // The id is hexadecimal and must fit 16 bits, while the other numbers are decimal: "cue 1a 0
    // 22050 100 0" has id 26 and clip 0.
    if (!parse_u32(w[0], &id, 16) || id > 0xFFFF || !parse_i32(w[1], &clip) || !parse_u32(w[2], &rate) ||
        !parse_i32(w[3], &level) || !parse_i32(w[4], &from))
        return false;
    if (n == 8 && (!parse_i32(w[5], &gain) || !parse_i32(w[6], &pan) || !parse_i32(w[7], &ppan))) return false;
    c.id = (uint16_t)id;
    c.clip = clip;
    c.rate = rate;
    c.level = level;
    c.bank = from;
    c.gain = gain;
    c.pan = (uint8_t)pan;
    c.program_pan = (uint8_t)ppan;
    bank->cues[bank->cue_count++] = c;
    return true;
}

int sounds_from_text(tarn_archive *ar, uint32_t i, tarn_sound_bank *bank) {
    uint64_t len = 0;
    char name[name_room + 48];
    entry_name(name, sizeof name, ar, i, ".snd");
    ar->owner->reads++;
    char *text = tarn_pack_get_text(ar->owner->pack, name, &len);
    if (!text) return 0;
    // Each line adds at most one clip or one cue, so the number of newlines plus one is enough
    // room for either array and neither has to grow.
    size_t lines = 1;
    for (uint64_t k = 0; k < len; k++) lines += text[k] == '\n';
    bank->clips = static_cast<tarn_sound_clip *>(tarn_calloc(lines, sizeof(tarn_sound_clip)));
    bank->cues = static_cast<tarn_sound_cue *>(tarn_calloc(lines, sizeof(tarn_sound_cue)));
    bool ok = bank->clips && bank->cues;
    char *cursor = text;
    while (ok && *cursor) {
        char *nl = std::strchr(cursor, '\n');
        if (nl) *nl = 0;
        char *w[10];
        if (std::strncmp(cursor, "cue ", 4) == 0) {
            int n = words(cursor + 4, w, 10);
            ok = add_cue(bank, w, n);
        } else {
            int n = words(cursor, w, 10);
            // The clip's number is its position among the clip lines, so the first one loads
            // ".0.vag" or ".0.flac". Cue lines in between do not count, and a blank line fails the
            // bank.
            ok = n >= 2 && add_clip(bank, ar, i, bank->clip_count, w, n);
        }
        cursor = nl ? nl + 1 : cursor + std::strlen(cursor);
    }
    tarn_free(text);
    if (!ok) {
        // Frees the clips loaded before the bad line too, so a caller that gets 0 has nothing to
        // release.
        tarn_sound_bank_free(bank);
        return 0;
    }
    return 1;
}

const char *g_kind_folder[] = {"PLAYER1E", "PLAYER2", "PLAYER3E", "PLAYER4"};

}  // namespace

tarn_assets *tarn_assets_open(const char *dir) {
    if (!dir || !*dir) return nullptr;
    tarn_assets *a = make(dir);
    if (a) tarn_region_detect(a);
    return a;
}

tarn_assets *tarn_assets_open_both(const char *dir, const char *pack_path) {
    tarn_assets *a = make(dir);
    if (!a) return nullptr;
    tarn_region_detect(a);
    if (pack_path) {
        a->pack = tarn_pack_open(pack_path);
        // Detection runs again now that the probe can also reach the pack. If the pack did not
        // open, a->pack is null and the lookup goes on with the directory alone.
        tarn_region_detect(a);
    }
    return a;
}

// Takes over the pack in every case: it is closed here when the lookup cannot be made, and
// otherwise by tarn_assets_close.
tarn_assets *tarn_assets_open_pack(tarn_pack *pack) {
    if (!pack) return nullptr;
    tarn_assets *a = make(nullptr);
    if (!a) {
        tarn_pack_close(pack);
        return nullptr;
    }
    a->pack = pack;
    tarn_region_detect(a);
    return a;
}

tarn_assets *tarn_assets_open_pack_file(const char *path) {
    tarn_pack *pack = path ? tarn_pack_open(path) : nullptr;
    return pack ? tarn_assets_open_pack(pack) : nullptr;
}

// Ends the life of every pointer from tarn_assets_file and tarn_assets_hold, and of all archives,
// kept ones included. Buffers from tarn_assets_read belong to their callers and are not touched.
void tarn_assets_close(tarn_assets *a) {
    if (!a) return;
    tarn_assets_drop_archives(a);
    for (cache_slot &s : a->cache) blob_free(&s.blob);
    for (int i = 0; i < a->held_count; i++) blob_free(&a->held[i].blob);
    tarn_free(a->held);
    tarn_pack_close(a->pack);
    tarn_free(a);
}

const char *tarn_assets_root(const tarn_assets *a) { return a ? a->dir : ""; }
tarn_pack *tarn_assets_pack(const tarn_assets *a) { return a ? a->pack : nullptr; }
void tarn_assets_set_exact(tarn_assets *a, int flag) {
    if (a) a->exact = flag ? 1 : 0;
}

// The edition of the disc behind the lookup: probes each edition's boot file and makes the first
// found current (PAL when none or no lookup).
static int32_t tarn_region_detect(tarn_assets *assets) {
    return tarn_region_detect_with(assets ? probe : nullptr, assets);
}

// Returns bytes owned by the cache. Slots are reused in the order they were filled, hits making no
// difference, so the pointer ends after TARN_ASSETS_CACHE further files have been loaded; use
// tarn_assets_hold for longer use.
const uint8_t *tarn_assets_file(tarn_assets *a, const char *path, size_t *out_size) {
    if (out_size) *out_size = 0;
    char buf[path_room];
    const char *p = a ? rewrite(buf, sizeof buf, path, path_room) : nullptr;
    if (!p) return nullptr;
    // The rewritten path is compared, so after a language change the other language's file is not
    // found under the same request.
    for (cache_slot &s : a->cache)
        if (s.used && std::strcmp(s.path, p) == 0) {
            if (out_size) *out_size = (size_t)s.blob.length;
            return reinterpret_cast<const uint8_t *>(s.blob.data);
        }
    tarn_blob b;
    if (!fetch(a, p, &b)) return nullptr;
    // The slot is chosen only after the read has succeeded, so a file that is not found pushes
    // nothing out of the cache.
    cache_slot &s = a->cache[a->stores++ % TARN_ASSETS_CACHE];
    blob_free(&s.blob);
    std::strcpy(s.path, p);
    s.blob = b;
    s.used = 1;
    if (out_size) *out_size = (size_t)b.length;
    return reinterpret_cast<const uint8_t *>(b.data);
}

const uint8_t *tarn_assets_hold(tarn_assets *a, const char *path, size_t *out_size) {
    return tarn_assets_hold_max(a, path, TARN_BLOB_MAX, out_size);
}

// Returns bytes that stay valid until tarn_assets_close, and repeated calls share one copy. The
// limit applies to the read only: a path already held is answered whatever its length.
const uint8_t *tarn_assets_hold_max(tarn_assets *a, const char *path, uint64_t max_bytes, size_t *out_size) {
    if (out_size) *out_size = 0;
    char buf[path_room];
    const char *p = a ? rewrite(buf, sizeof buf, path, path_room) : nullptr;
    if (!p) return nullptr;
    for (int i = 0; i < a->held_count; i++)
        if (std::strcmp(a->held[i].path, p) == 0) {
            if (out_size) *out_size = (size_t)a->held[i].blob.length;
            return reinterpret_cast<const uint8_t *>(a->held[i].blob.data);
        }
    tarn_blob b;
    if (!fetch(a, p, &b, max_bytes)) return nullptr;
    // realloc may move the entries, but pointers handed out earlier refer to the blobs' bytes,
    // which do not move.
    auto *grown = static_cast<held_file *>(tarn_realloc(a->held, sizeof(held_file) * (size_t)(a->held_count + 1)));
    if (!grown) {
        blob_free(&b);
        return nullptr;
    }
    a->held = grown;
    held_file &h = a->held[a->held_count++];
    std::strcpy(h.path, p);
    h.blob = b;
    if (out_size) *out_size = (size_t)b.length;
    return reinterpret_cast<const uint8_t *>(b.data);
}

// Reads without cache or held list: each call loads the file anew, and the caller frees the
// buffer.
uint8_t *tarn_assets_read(tarn_assets *a, const char *path, size_t *out_size) {
    if (out_size) *out_size = 0;
    char buf[path_room];
    const char *p = a ? rewrite(buf, sizeof buf, path, path_room) : nullptr;
    tarn_blob b;
    if (!p || !fetch(a, p, &b)) return nullptr;
    if (out_size) *out_size = (size_t)b.length;
    return reinterpret_cast<uint8_t *>(b.data);
}

uint8_t *tarn_assets_read_movie(tarn_assets *a, const char *path, size_t *out_size, int *out_packed) {
    if (out_size) *out_size = 0;
    if (out_packed) *out_packed = 0;
    char buf[path_room];
    const char *p = a ? rewrite(buf, sizeof buf, path, path_room) : nullptr;
    if (!p) return nullptr;
    // Only without a directory is the "cds/" entry handed out still packed, with *out_packed set
    // to 1. Otherwise, or when there is no such entry, fetch returns plain bytes and the flag
    // stays 0. The caller owns the buffer either way.
    if (!a->dir[0] && a->pack) {
        char name[path_room + 8];
        std::snprintf(name, sizeof name, "cds/%s", p);
        uint64_t len = 0;
        if (uint8_t *packed = tarn_pack_get(a->pack, name, &len)) {
            if (out_size) *out_size = (size_t)len;
            if (out_packed) *out_packed = 1;
            return packed;
        }
    }
    tarn_blob b;
    if (!fetch(a, p, &b)) return nullptr;
    if (out_size) *out_size = (size_t)b.length;
    return reinterpret_cast<uint8_t *>(b.data);
}

// Leaves the cache, the held files and the archive list alone; the one field it changes is the
// atomic read counter, which is what allows a call from the loader thread.
void tarn_assets_prefetch(tarn_assets *a, const char *path) {
    char buf[path_room];
    const char *p = a ? rewrite(buf, sizeof buf, path, path_room) : nullptr;
    if (!p) return;
    tarn_blob b;
    if (read_dir_file(a, p, &b, TARN_BLOB_MAX)) {
        // The bytes are dropped at once, as reading them is the whole purpose; at most the
        // system's own file cache keeps them.
        blob_free(&b);
        return;
    }
    if (!a->pack) return;
    // The path may name an archive, a plain file or a packed one, so all three places in the pack
    // are requested.
    char prefix[path_room + 8];
    std::snprintf(prefix, sizeof prefix, "arc/%s/", p);
    tarn_pack_prefetch(a->pack, prefix);
    std::snprintf(prefix, sizeof prefix, "file/%s", p);
    tarn_pack_prefetch(a->pack, prefix);
    std::snprintf(prefix, sizeof prefix, "cds/%s", p);
    tarn_pack_prefetch(a->pack, prefix);
}

// Builds the English name, which is rewritten when it is opened. A code of four characters drops
// the underscore: "ABCD", 'A', 1 for player 1 gives "PLAYER1E/P_ABCDA1.DFS", while "ABC" gives
// "PLAYER1E/P_ABC_A1.DFS". The static buffer is overwritten by the next call.
const char *tarn_assets_char_path(tarn_assets *, const char *code, char letter, int number, int player) {
    static char buf[256];
    const char *folder = player >= 1 && player <= 4 ? g_kind_folder[player - 1] : "PLAYER2";
    if (!code) code = "";
    std::snprintf(buf, sizeof buf, std::strlen(code) == 4 ? "%s/P_%s%c%d.DFS" : "%s/P_%s_%c%d.DFS", folder, code,
                  letter, number);
    return buf;
}

const char *tarn_assets_stage_path(tarn_assets *, const char *code) {
    static char buf[256];
    std::snprintf(buf, sizeof buf, "STAGEE/ST_%s.DFS", code ? code : "");
    return buf;
}

// Opens an archive or returns the one already open under the rewritten name, so callers share it
// and must not free it. The directory is tried before the pack.
tarn_archive *tarn_assets_archive(tarn_assets *a, const char *path) {
    char buf[name_room];
    const char *p = a ? rewrite(buf, sizeof buf, path, name_room) : nullptr;
    if (!p) return nullptr;
    for (int i = 0; i < a->archive_count; i++)
        if (std::strcmp(a->archives[i]->name, p) == 0) return a->archives[i];
    if (a->archive_count >= TARN_ASSETS_ARCHIVES) {
        tarn_log_at(TARN_LOG_WARN, "assets: more than %d archives open; %s not opened\n", TARN_ASSETS_ARCHIVES, p);
        return nullptr;
    }
    tarn_archive *ar = a->dir[0] ? open_from_tree(a, p) : nullptr;
    if (!ar) ar = open_from_pack(a, p);
    if (!ar) return nullptr;
    // Owner and name are set before the archive is listed; the pack reads and the texture hook
    // depend on them.
    ar->owner = a;
    std::strcpy(ar->name, p);
    a->archives[a->archive_count++] = ar;
    return ar;
}

uint32_t tarn_archive_count(const tarn_archive *ar) { return ar ? ar->count : 0; }
int tarn_archive_from_tree(const tarn_archive *ar) { return ar ? ar->from_tree : 0; }

// A pack archive answers from its index, while a directory archive examines the entry's bytes on
// every call. An index out of range counts as raw.
int tarn_archive_kind(const tarn_archive *ar, uint32_t i) {
    if (!ar || i >= ar->count) return TARN_ENTRY_RAW;
    if (!ar->from_tree) return ar->kinds[i];
    size_t size = 0;
    const uint8_t *p = tree_entry(ar, i, &size);
    return tarn_entry_classify(p, size);
}

// A matching magic number is not enough: the TIM must also parse, and a sound bank must open.
// Whatever fails both tests is raw.
int tarn_entry_classify(const uint8_t *bytes, size_t size) {
    if (!bytes || size < 8) return TARN_ENTRY_RAW;
    tarn_tim tim;
    if (rd_u32le(bytes) == TIM_MAGIC && tim_parse(bytes, size, &tim)) return TARN_ENTRY_TEXTURE;
    tarn_sedt s;
    if (sedt_open(&s, bytes, size)) {
        sedt_close(&s);
        return TARN_ENTRY_SOUNDS;
    }
    return TARN_ENTRY_RAW;
}

// The returned bytes belong to the archive. In pack mode only raw entries are answered; the first
// call loads them and later calls return the same pointer.
const uint8_t *tarn_archive_raw(tarn_archive *ar, uint32_t i, size_t *out_size) {
    if (out_size) *out_size = 0;
    if (!ar || i >= ar->count) return nullptr;
    size_t size = 0;
    if (ar->from_tree) {
        const uint8_t *p = tree_entry(ar, i, &size);
        if (out_size) *out_size = size;
        return p;
    }
    if (ar->kinds[i] != TARN_ENTRY_RAW) return nullptr;
    if (!ar->raw[i]) {
        uint64_t len = 0;
        uint8_t *bytes = pack_entry(ar, i, ".raw", &len);
        if (!bytes) {
            // An absent entry is an error unless the index lists its size as 0. Then a one-byte
            // buffer stands for it, so the caller gets a non-null pointer with size 0.
            if (ar->listed[i] != 0) return nullptr;
            bytes = static_cast<uint8_t *>(tarn_calloc(1, 1));
            if (!bytes) return nullptr;
            len = 0;
        }
        ar->raw[i] = bytes;
        ar->raw_sizes[i] = (size_t)len;
    }
    if (out_size) *out_size = ar->raw_sizes[i];
    return ar->raw[i];
}

// Decodes an entry into a texture that the caller owns; it is cleared first, so it is empty when
// an early check returns 0. The hook sees only textures that decoded.
int tarn_archive_texture(tarn_archive *ar, uint32_t i, tarn_texture *texture) {
    if (!texture) return 0;
    std::memset(texture, 0, sizeof *texture);
    if (!ar || i >= ar->count) return 0;
    int ok = 0;
    if (ar->from_tree) {
        size_t size = 0;
        const uint8_t *p = tree_entry(ar, i, &size);
        ok = tarn_tim_decode(p, size, texture);
    } else {
        if (ar->kinds[i] != TARN_ENTRY_TEXTURE) return 0;
        char name[name_room + 48];
        entry_name(name, sizeof name, ar, i, ".tim");
        uint64_t len = 0, pal_len = 0;
        // A stored TIM is preferred, and if it fails to decode there is no second try with the
        // PNG. The palette PNG is optional and is passed as null with length 0 when absent.
        if (tarn_pack_find(ar->owner->pack, name) >= 0) {
            ar->owner->reads++;
            uint8_t *tim = tarn_pack_get(ar->owner->pack, name, &len);
            ok = tim && tarn_tim_decode(tim, (size_t)len, texture);
            tarn_free(tim);
        } else {
            uint8_t *png = pack_entry(ar, i, ".png", &len);
            uint8_t *pal = png ? pack_entry(ar, i, ".pal.png", &pal_len) : nullptr;
            ok = png && tarn_texture_decode(png, (size_t)len, pal, (size_t)pal_len, texture);
            tarn_free(png);
            tarn_free(pal);
        }
    }
    if (!ok) return 0;
    apply_hook(ar, i, texture);
    return 1;
}

// Clears the bank first, which sounds_from_text depends on, as it counts up from the bank's own
// clip_count and cue_count.
int tarn_archive_sounds(tarn_archive *ar, uint32_t i, tarn_sound_bank *bank) {
    if (!bank) return 0;
    std::memset(bank, 0, sizeof *bank);
    if (!ar || i >= ar->count) return 0;
    if (ar->from_tree) {
        size_t size = 0;
        const uint8_t *p = tree_entry(ar, i, &size);
        return tarn_sound_decode_sedt(bank, p, size);
    }
    if (ar->kinds[i] != TARN_ENTRY_SOUNDS) return 0;
    return sounds_from_text(ar, i, bank);
}

// Reads a TIM's flags and image rectangle from its headers without decoding the pixels. Either
// output may be null.
int tarn_tim_place(const uint8_t *bytes, size_t size, uint32_t *out_flags, tarn_vram_rect *out_rect) {
    if (!bytes || size < 8 || rd_u32le(bytes) != TIM_MAGIC) return 0;
    uint32_t flags = rd_u32le(bytes + 4);
    uint64_t block = 8;
    if (flags & TIM_HAS_CLUT) {
        if (size < 12) return 0;
        // The CLUT block starts with its own length, so the image block follows directly: 16
        // colours take 12 + 32 = 44 bytes, the image block starts at 52 and the file needs at
        // least 64. The 64-bit sum keeps a huge length from wrapping past the check below.
        block = 8 + (uint64_t)rd_u32le(bytes + 8);
    }
    if (block + 12 > size) return 0;
    const uint8_t *b = bytes + block;
    if (out_flags) *out_flags = flags;
    if (out_rect)
        *out_rect = {(int16_t)rd_u16le(b + 4), (int16_t)rd_u16le(b + 6), (int16_t)rd_u16le(b + 8), (int16_t)rd_u16le(b + 10)};
    return 1;
}

int tarn_archive_tim_place(tarn_archive *ar, uint32_t i, uint32_t *out_flags, tarn_vram_rect *out_rect) {
    if (!ar || i >= ar->count) return 0;
    // Textures and sounds in a pack have their placement in the index, and without one the answer
    // is 0. Raw entries and directory archives are read from the bytes themselves.
    if (!ar->from_tree && ar->kinds[i] != TARN_ENTRY_RAW) {
        if (!ar->placed[i]) return 0;
        if (out_flags) *out_flags = ar->tim_flags[i];
        if (out_rect) *out_rect = ar->places[i];
        return 1;
    }
    size_t size = 0;
    const uint8_t *p = tarn_archive_raw(ar, i, &size);
    return tarn_tim_place(p, size, out_flags, out_rect);
}

void tarn_assets_set_texture_hook(tarn_texture_hook hook) { g_hook = hook; }

uint32_t tarn_assets_reads(const tarn_assets *a) { return a ? a->reads.load() : 0; }

int tarn_assets_mark(const tarn_assets *a) { return a ? a->archive_count : 0; }

// Frees the archives opened after the mark, except kept ones, which move down to close the gaps.
// With mark 2, five open and only number 3 kept, that one moves to place 2 and the count becomes
// 3.
void tarn_assets_release_since(tarn_assets *a, int mark) {
    if (!a || mark < 0 || mark >= a->archive_count) return;
    int kept = mark;
    for (int i = mark; i < a->archive_count; i++) {
        tarn_archive *ar = a->archives[i];
        if (ar->keep > 0)
            a->archives[kept++] = ar;
        else
            free_archive(ar);
    }
    for (int i = kept; i < a->archive_count; i++) a->archives[i] = nullptr;
    a->archive_count = kept;
}

// Holds nest, so each one needs its own tarn_archive_unkeep before the archive can be released.
void tarn_archive_keep(tarn_archive *ar) {
    if (ar) ar->keep++;
}

void tarn_archive_unkeep(tarn_archive *ar) {
    if (ar && ar->keep > 0) ar->keep--;
}

// Frees every open archive without regard to holds, so all tarn_archive pointers end here.
void tarn_assets_drop_archives(tarn_assets *a) {
    if (!a) return;
    for (int i = 0; i < a->archive_count; i++) {
        free_archive(a->archives[i]);
        a->archives[i] = nullptr;
    }
    a->archive_count = 0;
}
