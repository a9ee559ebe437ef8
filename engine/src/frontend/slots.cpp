// The save-slot store. Each write goes to a temporary beside its target, is synced and renamed
// (util/core's atomic replacement), so every slot file on disk is either its old or its new whole
// self; the slot file and its autosave copy are written one after the other, never both at once.
// Reading trusts nothing: a record counts only when every check of the progress record holds, key
// and roster files are bounded and every number in them is checked or saturated.
#include "frontend/slots.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/save_record.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "game/roster.h"
#include "script/pages.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/sink.h"

void (*tarn_slots_file_hook)(void) = nullptr;

namespace {

// Room for the longest base directory (511), the content folder (25), a slot file's longest
// suffix and the temporary name of an atomic save of it.
constexpr size_t PATH = 640;
// The longest base directory whose slot paths all fit: with the content folder added the slot
// directory stays within 507 characters.
constexpr size_t DIR_MAX_CONTENT = 482, DIR_MAX_PLAIN = 511;
constexpr uint64_t KEYS_MAX = 4096, ROSTER_MAX = 1 << 16, LAST_MAX = 64;
// The key file's last 12 bytes: "PAIR" and the FNV-1a 64 of the progress file written with it.
constexpr size_t MARK_BYTES = 12;

void hook() {
    if (tarn_slots_file_hook) tarn_slots_file_hook();
}

uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

int32_t clamp_byte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

bool exists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// The whole file written through a temporary, synced and renamed over path.
bool put_file(const char *path, const void *bytes, size_t length) {
    char tmp[PATH + 32];
    hook();
    FILE *f = tarn_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return false;
    hook();
    int ok = fwrite(bytes, 1, length, f) == length;
    hook();
    return tarn_atomic_close(f, tmp, path, ok) && ok;
}

bool rename_file(const char *from, const char *to) {
    hook();
    return tarn_replace_file(from, to) != 0;
}

void remove_file(const char *path) {
    hook();
    remove(path);
}

bool read_small(const char *path, uint64_t max, tarn_blob *blob) {
    return blob_read_file_max(blob, path, max, nullptr, 0) == 1;
}

bool dir_fits(const tarn_slots *s, const char *dir) {
    return strlen(dir) <= (s->content_key ? DIR_MAX_CONTENT : DIR_MAX_PLAIN);
}

void slot_dir(const tarn_slots *s, const char *base, char *out) { tarn_slots_dir(s, base, out, PATH); }

// Paths never come out cut: the base directory is bounded so that every one fits, and a path that
// still would not is left empty, which names no file.
void slot_file(const char *dir, int i, const char *suffix, char *out) {
    if (snprintf(out, PATH, "%s/slot%d.bin%s", dir, i, suffix) >= (int)PATH) out[0] = 0;
}

void join(const char *dir, const char *name, char *out) {
    if (snprintf(out, PATH, "%s/%s", dir, name) >= (int)PATH) out[0] = 0;
}

// The base directory without trailing slashes (except a lone "/").
void trimmed(const char *dir, char *out, size_t size) {
    size_t n = strlen(dir);
    while (n > 1 && dir[n - 1] == '/') n--;
    snprintf(out, size, "%.*s", (int)n, dir);
}

uint64_t get64(const uint8_t *p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

// The FNV-1a 64 of a file's first bytes (at most a progress file's); 0 when it cannot be read.
uint64_t file_print(const char *path) {
    tarn_blob blob;
    if (!read_small(path, TARN_SAVE_FILE_MAX, &blob)) return 0;
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, blob.data, (size_t)blob.length);
    blob_free(&blob);
    return h;
}

// The progress and key files of one slot under path (and path + ".keys"), the key file first and
// marked with the progress bytes: a kill between the two leaves a pair that reading refuses.
// *print gets the progress bytes' FNV-1a 64 when both were written.
bool write_record(const tarn_slot *slot, const char *path, uint64_t *print = nullptr) {
    tarn_save record;
    tarn_slot_pack(slot, &record);
    uint8_t bytes[TARN_SAVE_FILE_MAX];
    size_t n = tarn_save_file_bytes(&record, bytes);
    uint8_t keys[TARN_SLOT_KEY_BYTES + MARK_BYTES];
    size_t k = tarn_slot_key_bytes(slot, keys);
    const uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, bytes, n);
    memcpy(keys + k, "PAIR", 4);
    put32(keys + k + 4, (uint32_t)h);
    put32(keys + k + 8, (uint32_t)(h >> 32));
    char keys_path[PATH];
    snprintf(keys_path, sizeof keys_path, "%s.keys", path);
    bool ok = put_file(keys_path, keys, k + MARK_BYTES) && put_file(path, bytes, n);
    if (ok && print) *print = h;
    return ok;
}

// A slot from its progress file and key file; the slot is reset first. A key file marked with
// other progress bytes than the file's makes a torn pair (*torn set), refused unless loose, when
// the record is taken with the default keys. A key file without a mark (older writers) is taken
// as it is. *print gets the progress file's FNV-1a 64.
bool read_record(tarn_slot *slot, const char *path, bool *torn = nullptr, uint64_t *print = nullptr,
                 bool loose = false) {
    tarn_slot_reset(slot);
    if (torn) *torn = false;
    tarn_save record;
    if (!tarn_save_read(&record, path) || !tarn_slot_unpack(slot, &record)) {
        tarn_slot_reset(slot);
        return false;
    }
    const uint64_t own = file_print(path);
    if (print) *print = own;
    char keys_path[PATH];
    snprintf(keys_path, sizeof keys_path, "%s.keys", path);
    tarn_blob blob;
    if (read_small(keys_path, KEYS_MAX, &blob)) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(blob.data);
        size_t length = (size_t)blob.length;
        if (length >= MARK_BYTES && memcmp(bytes + length - MARK_BYTES, "PAIR", 4) == 0) {
            const bool other = get64(bytes + length - MARK_BYTES + 4) != own;
            length -= MARK_BYTES;
            if (other) {
                if (torn) *torn = true;
                blob_free(&blob);
                if (!loose) {
                    tarn_slot_reset(slot);
                    return false;
                }
                tarn_input_map_default(&slot->input_map);
                return true;
            }
        }
        tarn_slot_keys_parse(slot, bytes, length);
        blob_free(&blob);
    }
    return true;
}

// A file that is there but cannot be read as a slot is kept under a name of its own before
// anything may be written over it; an earlier kept copy is never replaced.
bool keep_damaged(const char *path, int i) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    char kept[PATH + 16];
    for (int n = 1; n < 100; n++) {
        if (n == 1)
            snprintf(kept, sizeof kept, "%s.damaged", path);
        else
            snprintf(kept, sizeof kept, "%s.damaged.%d", path, n);
        struct stat other;
        if (lstat(kept, &other) == 0 && other.st_ino == st.st_ino && other.st_dev == st.st_dev) return true;
        hook();
        if (link(path, kept) == 0) {
            tarn_log_at(TARN_LOG_WARN, "slots: slot %d: %s is damaged, kept as %s\n", i + 1, path, kept);
            return true;
        }
        if (errno == EEXIST) continue;
        // No hard links on this file system: move it aside instead, never over another file.
        if (!exists(kept) && rename_file(path, kept)) {
            tarn_log_at(TARN_LOG_WARN, "slots: slot %d: %s is damaged, kept as %s\n", i + 1, path, kept);
            return true;
        }
        break;
    }
    tarn_log_at(TARN_LOG_ERROR, "slots: slot %d: %s is damaged and could not be kept\n", i + 1, path);
    return true;
}

std::string roster_text(const tarn_slots *s, int i) {
    const tarn_slot &slot = s->slots[i];
    std::string text;
    const tarn_roster *r = tarn_roster_codes_store();
    for (int id = 14; id < TARN_SLOT_DANCERS; id++) {
        if (!tarn_roster_has(id)) continue;
        char line[128];
        const tarn_slot_dancer &d = slot.dancers[id];
        snprintf(line, sizeof line, "%s %d %d %d %d\n", r->codes[id], slot.records.cleared[id], d.played,
                 d.best_score, d.total_score);
        text += line;
    }
    text += s->roster_keep[i];
    return text;
}

bool write_roster(const tarn_slots *s, int i, const char *dir) {
    char path[PATH];
    slot_file(dir, i, ".roster", path);
    std::string text = roster_text(s, i);
    if (text.empty()) {
        if (exists(path)) remove_file(path);
        return true;
    }
    return put_file(path, text.data(), text.size());
}

// A saturated 32-bit number from a whole word; false when the word is not a number.
bool word_number(const char *word, int32_t *out) {
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(word, &end, 10);
    if (end == word || *end) return false;
    *out = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
    return true;
}

void read_roster(tarn_slots *s, int i, const char *dir) {
    char path[PATH];
    slot_file(dir, i, ".roster", path);
    char *keep = s->roster_keep[i];
    keep[0] = 0;
    tarn_blob blob;
    if (!read_small(path, ROSTER_MAX, &blob)) return;
    size_t kept = 0;
    const char *p = blob.data, *end = blob.data + blob.length;
    while (p < end) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)));
        size_t len = (size_t)((eol ? eol : end) - p);
        const char *next = eol ? eol + 1 : end;
        if (len == 0 || len > 127) {
            p = next;
            continue;
        }
        char line[128];
        memcpy(line, p, len);
        line[len] = 0;
        p = next;
        char copy[128];
        memcpy(copy, line, len + 1);
        char *cursor = nullptr;
        char *code = tarn_strtok(copy, " \t\r", &cursor);
        if (!code || strlen(code) > 15) continue;
        int id = tarn_roster_id(code);
        if (id < 0) {
            if (kept + len + 1 < TARN_SLOT_ROSTER_KEEP) {
                memcpy(keep + kept, line, len);
                keep[kept + len] = '\n';
                kept += len + 1;
                keep[kept] = 0;
            }
            continue;
        }
        if (id < 14 || id >= TARN_SLOT_DANCERS) continue;
        int32_t v[4];
        int got = 0;
        while (got < 4) {
            char *w = tarn_strtok(nullptr, " \t\r", &cursor);
            if (!w || !word_number(w, &v[got])) break;
            got++;
        }
        if (got < 4) continue;
        tarn_slot &slot = s->slots[i];
        slot.records.cleared[id] = v[0] != 0;
        slot.dancers[id].played = v[1];
        slot.dancers[id].best_score = v[2];
        slot.dancers[id].total_score = v[3];
    }
    blob_free(&blob);
}

uint64_t slot_print(const tarn_slot *slot, uint64_t hash) {
    tarn_save record;
    tarn_slot_pack(slot, &record);
    uint8_t keys[TARN_SLOT_KEY_BYTES];
    size_t k = tarn_slot_key_bytes(slot, keys);
    hash = tarn_fnv64(hash, record.bytes, sizeof record.bytes);
    return tarn_fnv64(hash, keys, k);
}

uint64_t files_print(const tarn_slots *s, int i) {
    uint64_t h = slot_print(&s->slots[i], TARN_FNV64_BASIS);
    std::string roster = roster_text(s, i);
    return roster.empty() ? h : tarn_fnv64(h, roster.data(), roster.size());
}

// The settings as they are saved: held system changes at their saved values, and a projection
// forced for this run replaced by the one it replaced while it is still in force.
tarn_settings *saved_settings(const tarn_slots *s, tarn_settings **view, int *projection, int *preset) {
    *view = tarn_settings_saved_view(s->settings);
    *projection = *preset = -1;
    if (s->run_projection >= 0 && tarn_settings_projection(s->settings) == s->run_projection &&
        tarn_settings_preset(s->settings) == s->run_preset) {
        *projection = s->saved_projection;
        *preset = s->saved_preset;
    }
    return *view ? *view : s->settings;
}

bool save_settings(const tarn_slots *s, const char *path) {
    tarn_settings *view;
    int projection, preset;
    const tarn_settings *from = saved_settings(s, &view, &projection, &preset);
    hook();
    int ok = projection >= 0 ? tarn_settings_save_with_projection(from, path, projection, preset)
                             : tarn_settings_save(from, path);
    tarn_settings_destroy(view);
    return ok != 0;
}

// The store's fingerprint of the current slot as an autosave would write it.
uint64_t store_print(const tarn_slots *s, const tarn_slot *slot) {
    tarn_settings *view;
    int projection, preset;
    const tarn_settings *from = saved_settings(s, &view, &projection, &preset);
    uint64_t settings = tarn_settings_fingerprint(from, projection, preset);
    tarn_settings_destroy(view);
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, &settings, sizeof settings);
    h = tarn_fnv64(h, &s->current, sizeof s->current);
    h = slot_print(slot, h);
    std::string roster = roster_text(s, s->current);
    return roster.empty() ? h : tarn_fnv64(h, roster.data(), roster.size());
}

bool write_last(const tarn_slots *s, const char *dir) {
    char path[PATH], line[16];
    join(dir, "last", path);
    int n = snprintf(line, sizeof line, "%d\n", s->current);
    return put_file(path, line, (size_t)n);
}

int read_last(const char *dir) {
    char path[PATH];
    join(dir, "last", path);
    tarn_blob blob;
    if (!read_small(path, LAST_MAX, &blob)) return -1;
    char *end = nullptr;
    long v = strtol(blob.data, &end, 10);
    bool ok = end != blob.data;
    blob_free(&blob);
    return ok && v >= 0 && v < TARN_SLOTS ? (int)v : -1;
}

// The base directory's advisory lock: held from the first load or write until the store is
// destroyed or loads another directory. A lock another copy holds is asked for again at every
// write, so a copy started while the last one was still saving on its way out writes once that one
// is gone (what it saved meanwhile is guarded by the slot files' prints).
void unlock(tarn_slots *s) {
    if (s->lock_fd >= 0) close(s->lock_fd);
    s->lock_fd = -1;
    s->read_only = 0;
}

bool may_write(tarn_slots *s) {
    if (!s->dir[0]) return false;
    if (s->lock_fd >= 0) return true;
    int fd = open(s->dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // No directory yet: nothing to hold it against; the write makes it.
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        s->lock_fd = fd;
        if (s->read_only) tarn_log_at(TARN_LOG_INFO, "slots: %s is this copy's to save in now\n", s->dir);
        s->read_only = 0;
        return true;
    }
    const int e = errno;
    close(fd);
    if (e != EWOULDBLOCK) return true;
    if (!s->read_only)
        tarn_log_at(TARN_LOG_WARN, "slots: another copy of the game is using %s: this one saves nothing\n", s->dir);
    s->read_only = 1;
    return false;
}

// 1 where the slot is ahead, 2 where the copy is, both bits when each holds progress the other lacks.
int progress_marks(const tarn_slot *a, const tarn_slot *b) {
    int marks = 0;
    auto cmp = [&](int64_t x, int64_t y) { marks |= x > y ? 1 : x < y ? 2 : 0; };
    cmp(a->songs_played, b->songs_played);
    cmp(a->songs_cleared, b->songs_cleared);
    cmp(a->best_score, b->best_score);
    cmp(a->best_combo, b->best_combo);
    cmp(a->total_score, b->total_score);
    cmp(a->story_wins, b->story_wins);
    cmp(a->story_score, b->story_score);
    for (int d = 0; d < 14; d++) {
        cmp(a->dancers[d].played, b->dancers[d].played);
        cmp(a->dancers[d].best_score, b->dancers[d].best_score);
        cmp(a->dancers[d].total_score, b->dancers[d].total_score);
    }
    uint8_t fa[18], fb[18];
    memcpy(fa, a->records.flags, 4);
    memcpy(fa + 4, a->records.cleared, 14);
    memcpy(fb, b->records.flags, 4);
    memcpy(fb + 4, b->records.cleared, 14);
    for (int k = 0; k < 18; k++) {
        if (fa[k] & ~fb[k]) marks |= 1;
        if (fb[k] & ~fa[k]) marks |= 2;
    }
    return marks;
}

void load_slot(tarn_slots *s, int i, const char *dir) {
    tarn_slot &slot = s->slots[i];
    char path[PATH], tmp[PATH], copy_path[PATH];
    slot_file(dir, i, "", path);
    slot_file(dir, i, ".tmp", tmp);
    slot_file(dir, i, ".autosave", copy_path);
    s->conflict[i] = 0;
    s->damaged[i] = 0;
    s->files_ok[i] = 0;
    s->files_print[i] = 0;
    s->disk_print[i] = file_print(path);
    const bool writes = may_write(s);
    bool torn = false, copy_torn = false;
    bool have_slot = read_record(&slot, path, &torn), from_file = have_slot;
    if (!have_slot) {
        if (!torn && keep_damaged(path, i)) s->damaged[i] = 1;
        have_slot = read_record(&slot, tmp);
    }
    tarn_slot *copy = static_cast<tarn_slot *>(tarn_calloc(1, sizeof(tarn_slot)));
    bool have_copy = copy && read_record(copy, copy_path, &copy_torn);
    if (copy && !have_copy && !copy_torn && keep_damaged(copy_path, i)) s->damaged[i] = 1;
    // A torn slot pair with no other copy to read keeps its progress with the default keys.
    if (!have_slot && !have_copy && torn && read_record(&slot, path, nullptr, nullptr, true)) {
        tarn_log_at(TARN_LOG_WARN, "slots: slot %d: its key bindings were written for other progress: the defaults taken\n",
                    i + 1);
        have_slot = true;
    }
    bool wrote = from_file;
    if (!have_slot && !have_copy) {
        tarn_slot_reset(&slot);
        s->roster_keep[i][0] = 0;
        tarn_free(copy);
        return;
    }
    auto rewrite_slot = [&] { return writes && write_record(&slot, path, &s->disk_print[i]); };
    auto rewrite_copy = [&] { return writes && write_record(&slot, copy_path); };
    if (!have_slot) {
        slot = *copy;
        tarn_log_at(TARN_LOG_WARN, "slots: slot %d was damaged or missing, restored from its autosave copy\n", i + 1);
        wrote = rewrite_slot();
    } else if (!have_copy) {
        rewrite_copy();
    } else if (slot_print(&slot, TARN_FNV64_BASIS) != slot_print(copy, TARN_FNV64_BASIS)) {
        int marks = progress_marks(&slot, copy);
        if (marks == 2) {
            slot = *copy;
            tarn_log_at(TARN_LOG_WARN, "slots: slot %d was behind its autosave copy, the copy taken\n", i + 1);
            wrote = rewrite_slot();
        } else if (marks == 3) {
            s->conflict[i] = 1;
            tarn_log_at(TARN_LOG_WARN,
                        "slots: slot %d and its autosave copy each hold progress the other lacks: the player chooses\n",
                        i + 1);
        } else {
            rewrite_copy();
        }
    }
    tarn_free(copy);
    read_roster(s, i, dir);
    slot.used = 1;
    s->files_ok[i] = wrote;
    if (wrote) s->files_print[i] = files_print(s, i);
}

void reset_all(tarn_slots *s) {
    for (int i = 0; i < TARN_SLOTS; i++) {
        tarn_slot_reset(&s->slots[i]);
        s->roster_keep[i][0] = 0;
        s->conflict[i] = s->damaged[i] = s->files_ok[i] = 0;
        s->files_print[i] = 0;
        s->disk_print[i] = 0;
    }
    s->current = -1;
    s->autosave_ok = 0;
    s->autosave_print = 0;
    s->start_slot = -1;
}

void load_slot_files(tarn_slots *s) {
    reset_all(s);
    if (!s->dir[0]) return;
    char dir[PATH];
    slot_dir(s, s->dir, dir);
    for (int i = 0; i < TARN_SLOTS; i++) load_slot(s, i, dir);
    int last = read_last(dir);
    if (last >= 0 && s->slots[last].used)
        s->current = last;
    else
        for (int i = 0; i < TARN_SLOTS && s->current < 0; i++)
            if (s->slots[i].used) s->current = i;
    if (s->current < 0) return;
    tarn_settings_set_difficulty(s->settings, s->slots[s->current].difficulty);
    s->autosave_print = store_print(s, &s->slots[s->current]);
    s->autosave_ok = s->files_ok[s->current];
}

// Before slot i's file in the slot directory is replaced: when it holds bytes this store never read
// or wrote and progress the store's slot lacks, another copy of the game saved there. Nothing of
// either is lost: the store's slot is written as the autosave copy, the file's becomes the slot,
// and the slot is a conflict for the player. 1 when that happened (the slot file is not to be
// written).
bool taken_elsewhere(tarn_slots *s, int i, const char *dir) {
    char path[PATH], copy_path[PATH];
    slot_file(dir, i, "", path);
    const uint64_t now = file_print(path);
    if (!now || now == s->disk_print[i]) return false;
    tarn_slot *theirs = static_cast<tarn_slot *>(tarn_calloc(1, sizeof(tarn_slot)));
    uint64_t print = 0;
    tarn_slot &ours = s->slots[i];
    bool ahead = theirs && read_record(theirs, path, nullptr, &print) && (progress_marks(&ours, theirs) & 2);
    if (!ahead) {
        tarn_free(theirs);
        return false;
    }
    slot_file(dir, i, ".autosave", copy_path);
    const bool kept = write_record(&ours, copy_path);
    // The roster dancers live in their own file, rewritten in place: the store's stay.
    for (int d = 14; d < TARN_SLOT_DANCERS; d++) theirs->dancers[d] = ours.dancers[d];
    theirs->used = 1;
    ours = *theirs;
    tarn_free(theirs);
    s->disk_print[i] = print;
    s->conflict[i] = kept ? 1 : 0;
    s->files_ok[i] = 1;
    s->files_print[i] = files_print(s, i);
    tarn_log_at(TARN_LOG_WARN,
                kept ? "slots: slot %d was saved by another copy of the game since this one read it: this one's "
                       "progress is kept as its autosave copy and the player chooses\n"
                     : "slots: slot %d was saved by another copy of the game since this one read it, and this one's "
                       "progress could not be kept\n",
                i + 1);
    return true;
}

// Slot i's progress file, its autosave copy and its roster file in dir, one after the other; own:
// dir is the store's slot directory, whose files the store keeps the prints of.
bool write_slot(tarn_slots *s, int i, const char *dir, bool own) {
    char path[PATH], copy_path[PATH];
    slot_file(dir, i, "", path);
    slot_file(dir, i, ".autosave", copy_path);
    uint64_t print = 0;
    bool ok = write_record(&s->slots[i], path, &print);
    if (own && ok) s->disk_print[i] = print;
    ok = ok && write_record(&s->slots[i], copy_path);
    ok = ok && write_roster(s, i, dir);
    return ok;
}

bool same_dir(const char *a, const char *b) {
    char x[PATH], y[PATH];
    trimmed(a, x, sizeof x);
    trimmed(b, y, sizeof y);
    return strcmp(x, y) == 0;
}

}  // namespace

void tarn_slot_reset(tarn_slot *slot) {
    if (!slot) return;
    memset(slot, 0, sizeof *slot);
    slot->last_dancer = slot->last_stage = -1;
    slot->difficulty = 1;
    tarn_records_init(&slot->records);
    tarn_mods_default(&slot->mods);
    tarn_input_map_default(&slot->input_map);
    tarn_rebind_default(&slot->rebind);
}

void tarn_slot_pack(const tarn_slot *slot, tarn_save *record) {
    if (!record) return;
    tarn_save_init(record);
    if (!slot) return;
    uint8_t *b = record->bytes;
    tarn_records_pack(&slot->records, b);
    tarn_save_set_difficulty(record, slot->difficulty);
    tarn_mods_pack(&slot->mods, b + 56);
    tarn_mods_pack_goofs(&slot->mods, b + 64);
    put32(b + 68, (uint32_t)slot->story_wins);
    put32(b + 72, (uint32_t)slot->story_score);
    b[76] = (uint8_t)(slot->mods.stage_order + 1);
    put32(b + 80, (uint32_t)slot->best_score);
    put32(b + 84, (uint32_t)slot->best_combo);
    put32(b + 88, (uint32_t)slot->total_score);
    put32(b + 92, (uint32_t)slot->last_dancer);
    put32(b + 96, (uint32_t)slot->last_stage);
    for (int k = 0; k < TARN_SLOT_NAME && slot->name[k]; k++) b[100 + k] = (uint8_t)slot->name[k];
    for (int d = 0; d < 14; d++) {
        put32(b + 112 + 8 * d, (uint32_t)slot->dancers[d].best_score);
        put32(b + 116 + 8 * d, (uint32_t)slot->dancers[d].total_score);
        b[232 + d] = (uint8_t)clamp_byte(slot->dancers[d].played);
    }
    put32(b + 224, (uint32_t)slot->songs_played);
    put32(b + 228, (uint32_t)slot->songs_cleared);
    b[255] = TARN_SAVE_VERSION;
}

int tarn_slot_unpack(tarn_slot *slot, const tarn_save *record) {
    if (!slot || !record) return 0;
    const uint8_t *b = record->bytes;
    int version = b[255];
    if (version == 1 || version > 3) return 0;
    tarn_slot_reset(slot);
    if (version >= 2) {
        slot->difficulty = tarn_save_difficulty(record);
        tarn_records_unpack(&slot->records, b);
        tarn_mods_unpack(&slot->mods, b + 56);
        tarn_mods_unpack_goofs(&slot->mods, b + 64);
        slot->story_wins = (int32_t)get32(b + 68);
        slot->story_score = (int32_t)get32(b + 72);
        if (slot->story_wins < 0 || slot->story_score < 0) slot->story_wins = slot->story_score = 0;
        slot->mods.stage_order = b[76] == 2 ? 1 : 0;
        bool name_ok = true;
        int n = 0;
        while (n < TARN_SLOT_NAME && b[100 + n]) {
            if (tarn_slot_name_char(b[100 + n]) != b[100 + n]) name_ok = false;
            n++;
        }
        if (name_ok) memcpy(slot->name, b + 100, (size_t)n);
        slot->songs_played = (int32_t)get32(b + 224);
        slot->songs_cleared = (int32_t)get32(b + 228);
        for (int d = 0; d < 14; d++) slot->dancers[d].played = b[232 + d];
    } else {
        int master = tarn_save_master(record);
        slot->songs_played = master & 0xff;
        slot->songs_cleared = master >> 8;
        for (int d = 0; d < 14; d++) slot->dancers[d].played = tarn_save_dancer_flag(record, d);
    }
    slot->best_score = (int32_t)get32(b + 80);
    slot->best_combo = (int32_t)get32(b + 84);
    slot->total_score = (int32_t)get32(b + 88);
    slot->last_dancer = (int32_t)get32(b + 92);
    slot->last_stage = (int32_t)get32(b + 96);
    for (int d = 0; d < 14; d++) {
        slot->dancers[d].best_score = (int32_t)get32(b + 112 + 8 * d);
        slot->dancers[d].total_score = (int32_t)get32(b + 116 + 8 * d);
    }
    return 1;
}

size_t tarn_slot_key_bytes(const tarn_slot *slot, uint8_t *out) {
    if (!slot || !out) return 0;
    memcpy(out, "ACT1", 4);
    put32(out + 4, TARN_ACTIONS);
    uint8_t *p = out + 8;
    for (int a = 0; a < TARN_ACTIONS; a++, p += 8) {
        put32(p, (uint32_t)(int32_t)slot->input_map.keys[a][0]);
        put32(p + 4, (uint32_t)(int32_t)slot->input_map.keys[a][1]);
    }
    for (int k = 0; k < 3; k++, p += 8) {
        put32(p, (uint32_t)slot->rebind.keys[k]);
        put32(p + 4, (uint32_t)slot->rebind.pads[k]);
    }
    return (size_t)(p - out);
}

void tarn_slot_keys_parse(tarn_slot *slot, const uint8_t *bytes, size_t length) {
    if (!slot) return;
    tarn_input_map_default(&slot->input_map);
    if (!bytes) return;
    size_t at = 0;
    auto word = [&](int32_t *v) {
        if (length - at < 4) return false;
        *v = (int32_t)get32(bytes + at);
        at += 4;
        return true;
    };
    if (length >= 4 && memcmp(bytes, "ACT1", 4) == 0) {
        at = 4;
        int32_t count;
        if (!word(&count) || (uint32_t)count > 64) return;
        for (uint32_t a = 0; a < (uint32_t)count; a++) {
            int32_t first, second;
            if (!word(&first) || !word(&second)) {
                tarn_input_map_add_escape(&slot->input_map);
                return;
            }
            // Pairs past the map's actions come from a newer writer: skipped, never stored.
            if (a < TARN_ACTIONS) tarn_input_map_set(&slot->input_map, (int)a, first, second);
        }
        if (count <= 15)
            for (int a = 16; a < TARN_ACTIONS; a++) tarn_input_map_set(&slot->input_map, a, -1, -1);
        tarn_input_map_add_escape(&slot->input_map);
    } else {
        int32_t count;
        if (!word(&count) || (uint32_t)count > TARN_KEY_CODES) return;
        int32_t table[TARN_KEY_CODES] = {};
        for (int32_t k = 0; k < count; k++) {
            int32_t key, value;
            if (!word(&key) || !word(&value)) return;
            if (key >= 0 && key < TARN_KEY_CODES) table[key] = value;
        }
        tarn_input_map_from_legacy(&slot->input_map, table);
    }
    tarn_rebind rb;
    tarn_rebind_default(&rb);
    for (int k = 0; k < 3; k++)
        if (!word(&rb.keys[k]) || !word(&rb.pads[k])) return;
    if (tarn_rebind_valid(&rb)) slot->rebind = rb;
}

tarn_slots *tarn_slots_create(void) {
    tarn_slots *s = static_cast<tarn_slots *>(tarn_calloc(1, sizeof(tarn_slots)));
    if (!s) return nullptr;
    s->settings = tarn_settings_create();
    if (!s->settings) {
        tarn_free(s);
        return nullptr;
    }
    reset_all(s);
    s->run_projection = s->saved_projection = s->saved_preset = s->run_preset = -1;
    s->lock_fd = -1;
    return s;
}

void tarn_slots_destroy(tarn_slots *slots) {
    if (!slots) return;
    unlock(slots);
    tarn_settings_destroy(slots->settings);
    tarn_free(slots);
}

int tarn_slots_load(tarn_slots *slots, const char *dir) {
    if (!slots || !dir) return 0;
    char base[PATH];
    trimmed(dir, base, sizeof base);
    unlock(slots);
    slots->dir[0] = 0;
    if (!dir_fits(slots, base)) {
        // Cutting the name would put the slots in another folder: run without files instead.
        tarn_log_at(TARN_LOG_ERROR, "slots: the directory %s is too long: the slots are not saved\n", base);
    } else {
        snprintf(slots->dir, sizeof slots->dir, "%s", base);
        char path[PATH];
        join(slots->dir, "settings.txt", path);
        tarn_settings_load(slots->settings, path);
    }
    load_slot_files(slots);
    return 1;
}

int tarn_slots_set_content(tarn_slots *slots, uint64_t key) {
    if (!slots || slots->content_key == key) return 0;
    slots->content_key = key;
    if (slots->dir[0] && !dir_fits(slots, slots->dir)) {
        tarn_log_at(TARN_LOG_ERROR, "slots: the directory %s is too long: the slots are not saved\n", slots->dir);
        unlock(slots);
        slots->dir[0] = 0;
    }
    load_slot_files(slots);
    return 1;
}

void tarn_slots_dir(const tarn_slots *slots, const char *dir, char *out, size_t size) {
    if (!out || size == 0) return;
    char base[PATH];
    trimmed(dir ? dir : "", base, sizeof base);
    if (slots && slots->content_key)
        snprintf(out, size, "%.*s/content/%016llx", 512, base, (unsigned long long)slots->content_key);
    else
        snprintf(out, size, "%.*s", 512, base);
}

tarn_slot *tarn_slots_current(tarn_slots *slots) {
    return slots && slots->current >= 0 ? &slots->slots[slots->current] : nullptr;
}

int tarn_slots_select(tarn_slots *slots, int index) {
    if (!slots || index < 0 || index >= TARN_SLOTS) return 0;
    if (slots->current >= 0) slots->slots[slots->current].difficulty = tarn_settings_difficulty(slots->settings);
    slots->current = index;
    // "last" names a slot that holds a game: one never saved is passed over when the slots are read
    // (its first autosave writes "last" with it), so choosing it writes, and syncs, nothing yet.
    if (slots->slots[index].used && may_write(slots)) {
        char dir[PATH];
        slot_dir(slots, slots->dir, dir);
        if (tarn_make_dirs(dir)) write_last(slots, dir);
    }
    if (slots->slots[index].used) tarn_settings_set_difficulty(slots->settings, slots->slots[index].difficulty);
    return 1;
}

int tarn_slots_autosave(tarn_slots *slots) {
    if (!slots || !slots->dir[0] || slots->current < 0 || slots->current >= TARN_SLOTS) return 0;
    int i = slots->current;
    tarn_slot &slot = slots->slots[i];
    slot.used = 1;
    slot.difficulty = tarn_settings_difficulty(slots->settings);
    // A slot whose autosave copy holds progress the slot lacks waits for the player's choice:
    // writing it now would replace that copy unseen.
    if (slots->conflict[i]) {
        tarn_log_at(TARN_LOG_WARN, "autosave: slot %d waits for the choice between it and its autosave copy\n", i + 1);
        return 0;
    }
    uint64_t print = store_print(slots, &slots->slots[slots->current]);
    if (slots->autosave_ok && print == slots->autosave_print) return 1;
    slots->autosave_ok = 0;
    if (!may_write(slots)) return 0;
    if (!tarn_make_dirs(slots->dir)) {
        tarn_log_at(TARN_LOG_ERROR, "autosave: could not make %s\n", slots->dir);
        slots->failures++;
        return 0;
    }
    char dir[PATH], path[PATH], copy_path[PATH];
    join(slots->dir, "settings.txt", path);
    bool ok = save_settings(slots, path);
    slot_dir(slots, slots->dir, dir);
    if (!tarn_make_dirs(dir)) {
        tarn_log_at(TARN_LOG_ERROR, "autosave: could not make %s\n", dir);
        slots->failures++;
        return 0;
    }
    // The directory was only now made: the lock is taken before the first slot file is written.
    if (!may_write(slots)) return 0;
    if (taken_elsewhere(slots, i, dir)) return 0;
    slot_file(dir, i, "", path);
    slot_file(dir, i, ".autosave", copy_path);
    // Each file of the pair goes through a temporary of its own (named uniquely, so that nothing
    // else saving beside it can take it); the pair's mark tells a torn pair at the next load.
    uint64_t disk = 0;
    bool replaced = write_record(&slot, path, &disk);
    if (replaced) slots->disk_print[i] = disk;
    if (!replaced || !write_roster(slots, i, dir)) {
        tarn_log_at(TARN_LOG_ERROR, "autosave: could not replace %s\n", path);
        ok = false;
    } else if (!write_record(&slot, copy_path)) {
        tarn_log_at(TARN_LOG_ERROR, "autosave: could not write %s\n", copy_path);
        ok = false;
    }
    ok = write_last(slots, dir) && ok;
    slots->files_ok[i] = replaced;
    if (replaced) slots->files_print[i] = files_print(slots, i);
    // Success is remembered only when every file was written, so that a failed write is tried
    // again at the next autosave.
    slots->autosave_ok = ok;
    slots->autosave_print = print;
    if (!ok) slots->failures++;
    return ok ? 1 : 0;
}

int tarn_slots_save(tarn_slots *slots, const char *dir) {
    if (!slots || !dir) return 0;
    if (slots->current >= 0 && slots->dir[0] && same_dir(dir, slots->dir)) {
        int ok = tarn_slots_autosave(slots);
        char sdir[PATH];
        slot_dir(slots, slots->dir, sdir);
        for (int i = 0; i < TARN_SLOTS; i++) {
            if (i == slots->current || !slots->slots[i].used || slots->conflict[i]) continue;
            if (slots->files_ok[i] && slots->files_print[i] == files_print(slots, i)) continue;
            if (!may_write(slots) || taken_elsewhere(slots, i, sdir)) {
                ok = 0;
                continue;
            }
            bool wrote = write_slot(slots, i, sdir, true);
            slots->files_ok[i] = wrote;
            if (wrote) slots->files_print[i] = files_print(slots, i);
            if (!wrote) ok = 0;
        }
        return ok;
    }
    const bool own = slots->dir[0] && same_dir(dir, slots->dir);
    if (own && !may_write(slots)) return 0;
    if (!tarn_make_dirs(dir)) {
        slots->failures++;
        return 0;
    }
    if (own && !may_write(slots)) return 0;
    if (slots->current >= 0) slots->slots[slots->current].difficulty = tarn_settings_difficulty(slots->settings);
    char path[PATH], sdir[PATH];
    join(dir, "settings.txt", path);
    bool ok = save_settings(slots, path);
    if (slots->dir[0] && same_dir(dir, slots->dir))
        slot_dir(slots, dir, sdir);
    else
        trimmed(dir, sdir, sizeof sdir);
    bool any = slots->current >= 0;
    for (int i = 0; i < TARN_SLOTS; i++) any = any || slots->slots[i].used;
    if (any && !tarn_make_dirs(sdir)) {
        slots->failures++;
        return 0;
    }
    for (int i = 0; i < TARN_SLOTS; i++)
        if (slots->slots[i].used) {
            if (own && taken_elsewhere(slots, i, sdir))
                ok = false;
            else
                ok = write_slot(slots, i, sdir, own) && ok;
        }
    if (slots->current >= 0) ok = write_last(slots, sdir) && ok;
    if (!ok) slots->failures++;
    return ok ? 1 : 0;
}

namespace {

// The store's print of the current slot as the next autosave would write it.
uint64_t current_print(const tarn_slots *slots) {
    tarn_slot slot = slots->slots[slots->current];
    slot.used = 1;
    slot.difficulty = tarn_settings_difficulty(slots->settings);
    return store_print(slots, &slot);
}

}  // namespace

int tarn_slots_changed(const tarn_slots *slots) {
    if (!slots || !slots->dir[0] || slots->current < 0) return 0;
    if (!slots->autosave_ok) return 1;
    return current_print(slots) != slots->autosave_print ? 1 : 0;
}

void tarn_slots_mark_start(tarn_slots *slots) {
    if (!slots) return;
    slots->start_slot = -1;
    if (slots->current < 0 || slots->slots[slots->current].used) return;
    slots->start_slot = slots->current;
    slots->start_print = current_print(slots);
}

int tarn_slots_untouched(const tarn_slots *slots) {
    if (!slots || slots->current < 0 || slots->current != slots->start_slot) return 0;
    return !slots->slots[slots->current].used && current_print(slots) == slots->start_print ? 1 : 0;
}

int tarn_slots_delete(tarn_slots *slots, int index) {
    if (!slots || index < 0 || index >= TARN_SLOTS) return 0;
    if (may_write(slots)) {
        char dir[PATH];
        slot_dir(slots, slots->dir, dir);
        const char *suffixes[] = {"", ".keys", ".tmp", ".tmp.keys", ".roster", ".autosave", ".autosave.keys"};
        for (const char *suffix : suffixes) {
            char path[PATH];
            slot_file(dir, index, suffix, path);
            if (exists(path)) remove_file(path);
        }
    }
    slots->conflict[index] = 0;
    slots->damaged[index] = 0;
    slots->files_ok[index] = 0;
    slots->files_print[index] = 0;
    slots->disk_print[index] = 0;
    slots->roster_keep[index][0] = 0;
    tarn_slot_reset(&slots->slots[index]);
    if (slots->current == index) {
        slots->current = -1;
        for (int i = 0; i < TARN_SLOTS && slots->current < 0; i++)
            if (slots->slots[i].used) slots->current = i;
        slots->autosave_ok = 0;
        slots->autosave_print = 0;
    }
    return 1;
}

int tarn_slots_conflict(const tarn_slots *slots) {
    if (!slots) return -1;
    for (int i = 0; i < TARN_SLOTS; i++)
        if (slots->conflict[i]) return i;
    return -1;
}

int tarn_slots_resolve(tarn_slots *slots, int index, int take_copy) {
    if (!slots || index < 0 || index >= TARN_SLOTS || !slots->conflict[index] || !may_write(slots)) return 0;
    slots->conflict[index] = 0;
    char dir[PATH], path[PATH], copy_path[PATH];
    slot_dir(slots, slots->dir, dir);
    slot_file(dir, index, "", path);
    slot_file(dir, index, ".autosave", copy_path);
    tarn_slot &slot = slots->slots[index];
    bool ok;
    if (take_copy) {
        tarn_slot *copy = static_cast<tarn_slot *>(tarn_calloc(1, sizeof(tarn_slot)));
        if (!copy || !read_record(copy, copy_path)) {
            tarn_free(copy);
            return 0;
        }
        copy->used = 1;
        slot = *copy;
        tarn_free(copy);
        ok = write_record(&slot, path, &slots->disk_print[index]);
        tarn_log_at(TARN_LOG_INFO, "slots: slot %d %s\n", index + 1, "takes its autosave copy");
    } else {
        ok = write_record(&slot, copy_path);
        tarn_log_at(TARN_LOG_INFO, "slots: slot %d %s\n", index + 1, "kept, its autosave copy written again");
    }
    slots->files_ok[index] = ok;
    if (ok) slots->files_print[index] = files_print(slots, index);
    if (index == slots->current) {
        tarn_settings_set_difficulty(slots->settings, slot.difficulty);
        slots->autosave_ok = ok;
        slots->autosave_print = store_print(slots, &slots->slots[slots->current]);
    }
    return ok ? 1 : 0;
}

int tarn_slots_damaged(const tarn_slots *slots, int index) {
    return slots && index >= 0 && index < TARN_SLOTS ? slots->damaged[index] : 0;
}

void tarn_slots_slot_name(const tarn_slots *slots, int index, char *buffer, size_t size) {
    if (!buffer || !size) return;
    if (slots && index >= 0 && index < TARN_SLOTS && slots->slots[index].name[0])
        snprintf(buffer, size, "%s", slots->slots[index].name);
    else
        snprintf(buffer, size, "%s %d", tarn_text("slots.slot"), index + 1);
}

int tarn_slot_name_char(int c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    if (c == ' ' || c == '!' || c == '-' || c == '.' || c == '?') return c;
    return 0;
}

void tarn_slots_set_name(tarn_slots *slots, int index, const char *text) {
    if (!slots || index < 0 || index >= TARN_SLOTS) return;
    char *name = slots->slots[index].name;
    int n = 0;
    for (const char *p = text; p && *p && n < TARN_SLOT_NAME; p++) {
        int c = tarn_slot_name_char((unsigned char)*p);
        if (!c || (c == ' ' && n == 0)) continue;
        name[n++] = (char)c;
    }
    while (n > 0 && name[n - 1] == ' ') n--;
    memset(name + n, 0, sizeof slots->slots[index].name - (size_t)n);
}

void tarn_slots_run_projection(tarn_slots *slots, int projection) {
    if (!slots) return;
    if (slots->run_projection < 0) {
        slots->saved_projection = tarn_settings_projection(slots->settings);
        slots->saved_preset = tarn_settings_preset(slots->settings);
    }
    slots->run_projection = projection;
    tarn_settings_set_projection(slots->settings, projection);
    slots->run_preset = tarn_settings_preset(slots->settings);
}

tarn_settings *tarn_slots_settings(tarn_slots *slots) { return slots ? slots->settings : nullptr; }

int tarn_slots_read_only(const tarn_slots *slots) { return slots && slots->read_only ? 1 : 0; }
