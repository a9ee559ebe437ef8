// The play key. A bdat value is hashed as its kind and its meaning (an integer by value, so 16,
// 0x10 and 020 are one value; a quoted text apart from the same bare word), so that a mod that only
// rewrites a file's spelling leaves the key alone. The files of a data folder are taken in byte
// order of their names in each mod, so that the key does not depend on the order a file system
// happens to list them in.
#include "script/play_key.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/bdat.h"
#include "script/mods.h"
#include "util/dirs.h"
#include "util/sink.h"

namespace {

// Folds the data files in which the mods differ from the engine's own into one 64-bit number,
// which stays 0 while nothing is mixed in. tarn_play_key passes the running key through mix_file
// for single files, through mix_dir for the two folders, and then adds each mod's
// custom_stages.lua, so the order of these steps is part of the key. mix_file compares digests
// from tarn_play_key_bdat, which for dancers and stages cover just the sections and keys in the
// rule tables.
constexpr size_t read_max = 4u << 20;
constexpr size_t names_max = 256;

uint64_t mix(uint64_t h, const void *bytes, size_t n) { return tarn_fnv64(h, bytes, n); }

// Takes the bytes from lowest to highest by shifting, so the key is the same on machines of either
// byte order.
uint64_t mix_u64(uint64_t h, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return mix(h, b, 8);
}

uint64_t mix_u32(uint64_t h, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return mix(h, b, 4);
}

// The bytes and the terminating NUL.
uint64_t mix_text(uint64_t h, const char *text, size_t n) {
    // Without the closing byte, ab followed by c would hash like a followed by bc.
    h = mix(h, text, n);
    return mix(h, "", 1);
}

uint64_t mix_text(uint64_t h, const char *text) { return mix_text(h, text, strlen(text)); }

// The kind goes in first, which keeps the integer 16 and the quoted text "16" apart even before
// their contents are mixed.
uint64_t mix_token(uint64_t h, const tarn_bdat *f, const tarn_bdat_token &t) {
    uint32_t kind = t.is_int ? TARN_BDAT_INT : t.quoted ? TARN_BDAT_QUOTED : TARN_BDAT_WORD;
    h = mix_u32(h, kind);
    if (t.is_int) return mix_u64(h, static_cast<uint64_t>(t.value));
    return mix_text(h, f->text + t.pos, t.len);
}

// Rule tables end at a null name and key lists at a null entry; the loops over them have no other
// end.
struct section_rule {
    const char *name;
    const char *const *keys;  // null: every key or cell counts
};

constexpr const char *dancer_keys[] = {"needs_unlock", "needs_clear", "sets_unlock", "stage", "rules", nullptr};
constexpr const char *stage_keys[] = {"needs_clear", "versus", nullptr};
constexpr section_rule dancer_rules[] = {{"dancer", dancer_keys}, {"moveset", nullptr}, {"rules", nullptr}, {}};
constexpr section_rule stage_rules[] = {{"stage", stage_keys}, {"chart", nullptr}, {}};

bool listed(const char *const *keys, const tarn_bdat *f, const tarn_bdat_token &name) {
    for (; *keys; keys++)
        if (strlen(*keys) == name.len && memcmp(*keys, f->text + name.pos, name.len) == 0) return true;
    return false;
}

// The section's own hash; false when a key list leaves nothing of it.
bool section_hash(const tarn_bdat *f, const tarn_bdat_section &sec, const char *const *keys, uint64_t *out) {
    uint64_t s = TARN_FNV64_BASIS;
    // Without a key list even an empty section counts; with one, at least one listed key must be
    // found. Changes to unlisted keys leave the hash alone.
    bool counts = !keys;
    for (uint32_t i = 0; i < sec.lines; i++) {
        const tarn_bdat_line &l = f->lines[sec.first_line + i];
        if (sec.columns == 0) {
            if (l.count == 0) continue;
            const tarn_bdat_token &key = f->tokens[l.first];
            if (keys && !listed(keys, f, key)) continue;
            counts = true;
            s = mix_text(s, f->text + key.pos, key.len);
            for (uint32_t k = 1; k < l.count; k++) s = mix_token(s, f, f->tokens[l.first + k]);
        } else {
            if (keys) return false;  // only key sections hold the listed keys
            for (uint32_t k = 0; k < l.count; k++) s = mix_token(s, f, f->tokens[l.first + k]);
        }
    }
    *out = s;
    return counts;
}

uint64_t sections_digest(const uint8_t *bytes, size_t length, const section_rule *rules) {
    char err[8];
    tarn_bdat *f = bdat_parse(reinterpret_cast<const char *>(bytes), length, "play key", err, sizeof err);
    if (!f) return 0;
    uint64_t h = TARN_FNV64_BASIS;
    bool any = false;
    // Sections are taken in the order of the rules, then of the file, so moving a rules section
    // above the dancer section changes nothing. A failed parse or no counting section answers 0.
    for (const section_rule *r = rules; r->name; r++) {
        for (int s = bdat_section(f, r->name); s >= 0; s = bdat_section_next(f, s, r->name)) {
            uint64_t own = 0;
            if (!section_hash(f, f->sections[s], r->keys, &own)) continue;
            h = mix_text(h, r->name);
            h = mix_u64(h, own);
            any = true;
        }
    }
    bdat_free(f);
    return any ? h : 0;
}

bool starts_with(const char *s, const char *head) { return strncmp(s, head, strlen(head)) == 0; }

// The file's first 4 MiB; false when it cannot be opened as a regular file.
bool read_head(const char *path, std::vector<uint8_t> &out) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    out.resize(read_max);
    size_t n = fread(out.data(), 1, read_max, f);
    // Must be asked before fclose, after which the stream may no longer be used.
    bool ok = !ferror(f);
    fclose(f);
    out.resize(n);
    return ok;
}

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

uint64_t digest_of(const char *relative, const char *path) {
    std::vector<uint8_t> bytes;
    if (!read_head(path, bytes)) return 0;
    return tarn_play_key_bdat(relative, bytes.data(), bytes.size());
}

uint64_t start(uint64_t k) { return k ? k : TARN_FNV64_BASIS; }

uint64_t mix_file(uint64_t k, const char *relative) {
    char found[1400], own[1400];
    tarn_engine_file(relative, found, sizeof found);
    snprintf(own, sizeof own, "%.1000s/%.300s", tarn_content_engine_scripts(), relative);
    if (strcmp(found, own) == 0) return k;
    uint64_t b = digest_of(relative, found);
    bool engine_has = exists(own);
    // When the engine has the file too, equal digests mean no difference that counts. When it has
    // none, a digest of 0 adds nothing. A mod's unreadable file against a readable engine file is
    // still mixed in, as 0.
    if (engine_has ? digest_of(relative, own) == b : b == 0) return k;
    k = mix_text(start(k), relative);
    return mix_u64(k, b);
}

bool bdat_name(const char *name) {
    size_t n = strlen(name);
    return n >= 6 && n <= 63 && strcmp(name + n - 5, ".bdat") == 0;
}

uint64_t mix_dir(uint64_t k, const char *folder) {
    std::vector<std::string> seen;
    for (int i = 0; i < tarn_modfiles_count() && seen.size() < names_max; i++) {
        std::string dir = std::string(tarn_modfiles_dir(i)) + "/" + folder;
        DIR *d = opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (bdat_name(e->d_name)) names.emplace_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            if (seen.size() >= names_max) break;
            // mix_file looks a file up by its relative name, not by mod, so a name found in two
            // mods would otherwise be mixed in twice.
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            seen.push_back(name);
            k = mix_file(k, (std::string(folder) + "/" + name).c_str());
        }
    }
    return k;
}

}  // namespace

uint64_t tarn_play_key_bdat(const char *relative, const uint8_t *bytes, size_t length) {
    if (!relative || (!bytes && length)) return 0;
    if (starts_with(relative, "data/dancers/")) return sections_digest(bytes, length, dancer_rules);
    if (starts_with(relative, "data/stages/")) return sections_digest(bytes, length, stage_rules);
    // Files outside the two folders are hashed byte for byte, so there even an added space changes
    // the digest.
    return length ? tarn_fnv64(TARN_FNV64_BASIS, bytes, length) : 0;
}

uint64_t tarn_play_key(void) {
    static const char *const singles[] = {"data/roster.bdat", "data/ladder.bdat", "data/select_order.bdat",
                                          "data/story_order.bdat", "data/rules_default.bdat"};
    uint64_t k = 0;
    for (const char *file : singles) k = mix_file(k, file);
    k = mix_dir(k, "data/dancers");
    k = mix_dir(k, "data/stages");
    // Here the file of each mod counts, in mod order, and not just one per name. A mod whose file
    // is missing or empty adds nothing, so it leaves no gap in the key.
    for (int i = 0; i < tarn_modfiles_count(); i++) {
        char path[1400];
        snprintf(path, sizeof path, "%.1300s/custom_stages.lua", tarn_modfiles_dir(i));
        std::vector<uint8_t> bytes;
        if (!read_head(path, bytes)) continue;
        uint64_t a = bytes.empty() ? 0 : tarn_fnv64(TARN_FNV64_BASIS, bytes.data(), bytes.size());
        if (a) k = mix_u64(start(k), a);
    }
    return k;
}
