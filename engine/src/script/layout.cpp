// Layout numbers. The cache is open addressing over 1,024 slots with linear probing; a slot keeps a
// miss as well as a hit, so a name costs one hash and one comparison after its first lookup, with
// no file access and no allocation. The whole table is emptied when the stamp (content
// generation, edition, asset language) changes; it needs no eviction.
#include "script/layout.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format/asset_lang.h"
#include "game/edition.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/menus.h"

namespace {

// One remembered name. used marks an occupied slot, while found tells a hit from a remembered
// miss. Only the first count entries of values belong to the key, and the cap of 160 fits the
// byte.
struct lay_slot {
    char name[TARN_LAY_NAME];
    int16_t values[TARN_LAY_VALUES];
    uint8_t count;
    uint8_t anchor;
    uint8_t found;
    uint8_t used;
};

constexpr uint32_t no_stamp = 0xffffffffu;  // its language nibble is one no lookup makes

lay_slot slots[TARN_LAY_SLOTS];
uint32_t cache_stamp = no_stamp;
const int16_t zeros[TARN_LAY_VALUES] = {};

// Packs the low 20 bits of the generation above four bits each of edition and language: generation
// 3, edition 1, language 2 gives 0x312. The top four bits stay zero, so no result can equal
// no_stamp.
uint32_t stamp_now() {
    return ((static_cast<uint32_t>(tarn_content_generation()) & 0xfffffu) << 8) |
           ((static_cast<uint32_t>(tarn_region_get()) & 15u) << 4) | (static_cast<uint32_t>(tarn_lang()) & 15u);
}

// The index of the first key line named key in section s, or -1.
int key_index(const tarn_bdat *f, int s, const char *key) {
    char name[TARN_LAY_NAME + 16];
    int keys = bdat_keys(f, s);
    for (int k = 0; k < keys; k++)
        if (bdat_key_name(f, s, k, name, sizeof name) && strcmp(name, key) == 0) return k;
    return -1;
}

// Reads section.key from one file into the slot; 1 when the file has it.
bool read_file(const tarn_bdat *f, const char *section, const char *key, lay_slot *slot) {
    // A missing file counts as a file without the key, so fill can go on to its next choice.
    if (!f) return false;
    char wanted[TARN_LAY_NAME + 16];
    snprintf(wanted, sizeof wanted, "%s@%s", key, tarn_region_name(tarn_region_get()));
    int s = -1, k = -1;
    // The section name may occur several times in a file. All of them are searched for the
    // edition's key before any is searched for the plain one, so an edition key in a late section
    // still beats a plain key in an early one.
    for (int i = bdat_section(f, section); i >= 0 && k < 0; i = bdat_section_next(f, i, section))
        if ((k = key_index(f, i, wanted)) >= 0) s = i;
    if (k < 0) {
        snprintf(wanted, sizeof wanted, "%s", key);
        for (int i = bdat_section(f, section); i >= 0 && k < 0; i = bdat_section_next(f, i, section))
            if ((k = key_index(f, i, wanted)) >= 0) s = i;
    }
    if (k < 0) return false;
    slot->count = 0;
    slot->anchor = 0;
    int values = bdat_key_count(f, s, k);
    for (int i = 0; i < values && slot->count < TARN_LAY_VALUES; i++) {
        char text[32];
        if (!bdat_key_value(f, s, k, i, nullptr, text, sizeof text)) break;
        int64_t v;
        if (tarn_data_number(text, &v)) {
            // The cast keeps the low 16 bits, so 70000 is stored as 4464.
            slot->values[slot->count++] = static_cast<int16_t>(v);
            continue;
        }
        // Only the first value may be an anchor word. "lt" gives 1 | 4 = 5; 'c' is accepted but
        // adds no bit, so "c" leaves the anchor 0, the same as no word.
        bool word = i == 0 && text[0];
        uint8_t bits = 0;
        for (const char *p = text; word && *p; p++) {
            switch (*p) {
            case 'l': bits |= TARN_LAY_LEFT; break;
            case 'r': bits |= TARN_LAY_RIGHT; break;
            case 't': bits |= TARN_LAY_TOP; break;
            case 'b': bits |= TARN_LAY_BOTTOM; break;
            case 'c': break;
            default: word = false;
            }
        }
        if (!word) {
            // A bad value ends the reading, but the key still counts as found with the numbers
            // read before it.
            tarn_log_at(TARN_LOG_ERROR, "layout: %s [%s] %s: \"%s\" is not a number\n", f->path, section, wanted, text);
            break;
        }
        slot->anchor = bits;
    }
    return true;
}

// Splits at the first dot, so "a.b.c" is key "b.c" of section "a"; a name without a dot stays a
// miss and is not logged. The fallback from ja to intl is made for each key, not for the whole
// file.
void fill(lay_slot *slot, bool quiet) {
    const char *dot = strchr(slot->name, '.');
    if (!dot) return;
    char section[TARN_LAY_NAME];
    snprintf(section, sizeof section, "%.*s", static_cast<int>(dot - slot->name), slot->name);
    const char *key = dot + 1;
    bool found = false;
    if (tarn_region_get() == TARN_REGION_JA) found = read_file(tarn_data_file("layout/ja"), section, key, slot);
    if (!found) found = read_file(tarn_data_file("layout/intl"), section, key, slot);
    slot->found = found;
    if (!found && !quiet) tarn_log_at(TARN_LOG_WARN, "layout: no %s in scripts/data/layout\n", slot->name);
}

// Answers the slot of name, filling it on first use, or null for a null name or when all slots are
// taken by other names. The slot's contents hold until the cache is emptied and the slot is used
// again.
const lay_slot *lookup(const char *name, bool quiet) {
    if (!name) return nullptr;
    uint32_t stamp = stamp_now();
    if (stamp != cache_stamp) {
        for (lay_slot &s : slots) s.used = 0;
        cache_stamp = stamp;
    }
    // Names are cut to 47 bytes, so two that differ only after that share a slot.
    size_t len = strnlen(name, TARN_LAY_NAME - 1);
    uint32_t h = tarn_fnv(TARN_FNV_BASIS, name, len);
    for (uint32_t i = 0; i < TARN_LAY_SLOTS; i++) {
        // The mask wraps the probe and needs a power of two slots. Slots are only ever released
        // all together, so the first unused one proves that the name is not cached.
        lay_slot &s = slots[(h + i) & (TARN_LAY_SLOTS - 1)];
        if (!s.used) {
            s.used = 1;
            memcpy(s.name, name, len);
            s.name[len] = 0;
            s.count = 0;
            s.anchor = 0;
            s.found = 0;
            // A miss is logged only while its slot is filled; later lookups, quiet or not, find
            // the slot and log nothing.
            fill(&s, quiet);
            return &s;
        }
        // The zero test refuses a longer cached name: "a.xy" agrees with "a.x" over three bytes
        // but has 'y' where the end should be.
        if (strncmp(s.name, name, len) == 0 && s.name[len] == 0) return &s;
    }
    return nullptr;
}

// A miss answers null and count 0; a key present without numbers answers a valid pointer with
// count 0.
const int16_t *answer(const lay_slot *s, int *count) {
    bool hit = s && s->found;
    if (count) *count = hit ? s->count : 0;
    return hit ? s->values : nullptr;
}

// A miss and an index outside 0..count-1 both read as 0, without a log line for the index.
int value_at(const lay_slot *s, int index) {
    return s && s->found && index >= 0 && index < s->count ? s->values[index] : 0;
}

}  // namespace

const int16_t *tarn_lay(const char *name, int *count) { return answer(lookup(name, false), count); }

const int16_t *tarn_lay_quiet(const char *name, int *count) { return answer(lookup(name, true), count); }

const int16_t *tarn_layv(const char *name) {
    const int16_t *v = tarn_lay(name, nullptr);
    return v ? v : zeros;
}

const int16_t *tarn_layvf(const char *format, ...) {
    char name[TARN_LAY_NAME];
    va_list ap;
    va_start(ap, format);
    vsnprintf(name, sizeof name, format, ap);
    va_end(ap);
    return tarn_layv(name);
}

int tarn_lay_i(const char *name, int index) { return value_at(lookup(name, false), index); }

int tarn_lay_anchor(const char *name) {
    const lay_slot *s = lookup(name, false);
    return s && s->found ? s->anchor : 0;
}

void tarn_lay_reset(void) {
    for (lay_slot &s : slots) s.used = 0;
    cache_stamp = no_stamp;
}
