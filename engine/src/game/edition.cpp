// Editions, their video timing and the address maps. Forward lookups are binary searches over
// sorted, non-overlapping range tables and never allocate. Inverse tables (target space back to
// PAL) are built once per table on first use: the builder takes a process-wide mutex and publishes
// the finished table through an atomic pointer, so two threads meeting the same table first build
// it once and both see it whole. A failed allocation publishes nothing and the next call tries
// again.
#include "game/edition.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/core.h"
#include "util/dirs.h"

namespace {

constexpr const char *NAME[3] = {"PAL", "NTSC-U", "JA"};
constexpr const char *EXE[3] = {"QRPE_410.27", "QRPU_582.16", "QRPJ_736.48"};
constexpr const char *OVERLAY_NAMES[5] = {"adver", "ending", "select", "select2p", "view"};

constexpr tarn_path_rename JA_PATHS[7] = {
    {"PLAYER1E/", "PLAYER1/"},
    {"PLAYER3E/", "PLAYER3/"},
    {"STAGEE/", "STAGE/"},
    {"DFS1/G_COMM_E.DFS", "DFS1/G_COMMON.DFS"},
    {"DFS1/DEZORE_E.DFS", "DFS1/DEZOREEP.DFS"},
    {"DFS1/PRACTI_E.DFS", "DFS1/PRACTICE.DFS"},
    {"DFS1/SELECT_E.BPE", "DFS1/SELECT.BPE"},
};

constexpr tarn_edition EDITION[3] = {
    {0, 1, 0, 5, 30, 31, 0, 1, 1, 40, nullptr, 0},
    {0, 1, 0, 5, 30, 31, 0, 1, 1, 40, nullptr, 0},
    {1, 0, 108, 4, 28, 29, 1, 0, 2, 32, JA_PATHS, 7},
};

struct video_timing {
    double clock;
    int32_t cycles_per_line;
    int32_t lines_per_frame;
};
constexpr video_timing VIDEO[3] = {
    {53203425.0, 3406, 314},
    {53693175.0, 3413, 263},
    {53693175.0, 3413, 263},
};

// The rows of the NTSC-U tables that are known here; further rows come from the maps file.
constexpr tarn_addr_range NTSC_EXE_ROWS[] = {
    {0x80002800u, 0x80002801u, 0x80002800u},
    {0x8000fffbu, 0x8000fffdu, 0x8000fffbu},
    {0x80010000u, 0x80012134u, 0x80010000u},
    {0x8017d5c0u, 0x8017d5c1u, 0x8017d5c0u},
};
constexpr tarn_addr_range NTSC_VIEW_ROWS[] = {
    {0x8009ff24u, 0x801da7f1u, 0x8009feacu},
};

struct edition_map {
    int32_t slot_delta;      // PAL minus target in the slot area
    int32_t stage_delta;     // PAL minus target in the stage area
    uint32_t overlay_base;   // load address of the mode overlays
    int32_t slot_distance;   // distance between the two copies of the slot area
};
constexpr edition_map MAPS[3] = {
    {0, 0, 0, 0},
    {120, 120, 0x8009cc50u, 0x381c},
    {20328, 18992, 0x80098758u, 0x3ab8},
};

constexpr uint32_t PAL_OVERLAY_BASE = 0x8009cca8u;
constexpr uint32_t PAL_SLOT_DISTANCE = 0x381c;
constexpr uint32_t MAP_LOW = 0x80010000u, MAP_HIGH = 0x80200000u;
constexpr uint32_t HIGH_AREA = 0x801da000u;
constexpr uint32_t SECOND_SLOT = 0x801de000u, STAGE_AREA = 0x801e1828u;
constexpr uint32_t UNMAPPED_MARK = 0xa0000000u;
constexpr int REPORTED_MAX = 32;

// Inverse entry: target start, target end, PAL start.
struct inverse_range {
    uint32_t start;
    uint32_t end;
    uint32_t pal;
};

struct range_table {
    const tarn_addr_range *ranges = nullptr;
    size_t count = 0;
    std::atomic<inverse_range *> inverse{nullptr};
};

range_table g_tables[3][TARN_MAP_TABLES];
std::mutex g_inverse_lock;
std::once_flag g_builtin_once;

std::atomic<int32_t> g_region{0};
std::atomic<int> g_detected{0};

thread_local int t_stage = 0;
thread_local int t_slot = 0;
thread_local uint32_t t_reported[REPORTED_MAX];
thread_local int t_reported_count = 0;

void install_builtin() {
    g_tables[1][TARN_MAP_EXE].ranges = NTSC_EXE_ROWS;
    g_tables[1][TARN_MAP_EXE].count = sizeof NTSC_EXE_ROWS / sizeof NTSC_EXE_ROWS[0];
    g_tables[1][TARN_MAP_OVERLAY + TARN_OVL_VIEW].ranges = NTSC_VIEW_ROWS;
    g_tables[1][TARN_MAP_OVERLAY + TARN_OVL_VIEW].count = 1;
}

range_table &table_of(int region, int which) {
    std::call_once(g_builtin_once, install_builtin);
    return g_tables[region][which];
}

int current() {
    int r = g_region.load(std::memory_order_relaxed);
    return (r >= 0 && r < 3) ? r : 0;
}

int row_of(tarn_region index) { return (index >= 0 && index < 3) ? index : 0; }

// The range covering `a`, or null. The search is branch-free (the halving step becomes a
// conditional move), which keeps it fast on the random addresses of an extraction.
const tarn_addr_range *find(const range_table &t, uint32_t a) {
    if (t.count == 0) return nullptr;
    const tarn_addr_range *base = t.ranges;
    size_t n = t.count;
    while (n > 1) {
        size_t half = n / 2;
        base = base[half].start <= a ? base + half : base;
        n -= half;
    }
    if (a < base->start || a >= base->end) return nullptr;
    return base;
}

bool lookup(const range_table &t, uint32_t a, uint32_t *out) {
    const tarn_addr_range *r = find(t, a);
    if (!r) return false;
    *out = a - r->start + r->target;
    return true;
}

const inverse_range *inverse_of(range_table &t) {
    inverse_range *inv = t.inverse.load(std::memory_order_acquire);
    if (inv) return inv;
    std::lock_guard<std::mutex> guard(g_inverse_lock);
    inv = t.inverse.load(std::memory_order_relaxed);
    if (inv) return inv;
    inv = (inverse_range *)tarn_alloc(std::max<size_t>(t.count, 1) * sizeof(inverse_range));
    if (!inv) return nullptr;
    for (size_t i = 0; i < t.count; i++) {
        const tarn_addr_range &r = t.ranges[i];
        inv[i] = {r.target, r.target + (r.end - r.start), r.start};
    }
    std::sort(inv, inv + t.count, [](const inverse_range &a, const inverse_range &b) { return a.start < b.start; });
    t.inverse.store(inv, std::memory_order_release);
    return inv;
}

// Looks `a` up in the inverse of `t`; 1 with the PAL address, 0 on a miss, -1 when the inverse
// could not be built.
int inverse_lookup(range_table &t, uint32_t a, uint32_t *out) {
    const inverse_range *inv = inverse_of(t);
    if (!inv) return -1;
    if (t.count == 0) return 0;
    const inverse_range *base = inv;
    size_t n = t.count;
    while (n > 1) {
        size_t half = n / 2;
        base = base[half].start <= a ? base + half : base;
        n -= half;
    }
    if (a < base->start || a >= base->end) return 0;
    *out = a - base->start + base->pal;
    return 1;
}

void report_unmapped(uint32_t a) {
    for (int i = 0; i < t_reported_count; i++)
        if (t_reported[i] == a) return;
    if (t_reported_count < REPORTED_MAX) t_reported[t_reported_count++] = a;
    tarn_log_at(TARN_LOG_WARN, "region: the PAL address 0x%08x has no %s equivalent in the map; used as is\n", a,
                NAME[current()]);
}

bool valid_table(const tarn_addr_range *ranges, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (ranges[i].start >= ranges[i].end) return false;
        if (i > 0 && ranges[i].start < ranges[i - 1].end) return false;
    }
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

tarn_region tarn_region_get(void) { return current(); }

void tarn_region_set(tarn_region index) {
    int r = row_of(index);
    // The rows beyond the built-in ones are read from the engine scripts the first time another
    // edition than PAL becomes current (start-up or the content check, before any import runs).
    static bool maps_read = false;
    if (r != TARN_REGION_PAL && !maps_read) {
        maps_read = true;
        char path[1200];
        int n = snprintf(path, sizeof path, "%s/data/edition_maps.txt", tarn_content_engine_scripts());
        if (n > 0 && (size_t)n < sizeof path) tarn_region_load_maps(path);
    }
    g_region.store(r, std::memory_order_relaxed);
    tarn_lang_set_unlocalised(EDITION[r].path_renames, EDITION[r].path_rename_count);
}

const tarn_edition *tarn_edition_get(void) { return &EDITION[current()]; }
int tarn_region_is_ntsc(void) { return current() != TARN_REGION_PAL; }
const char *tarn_region_name(tarn_region index) { return NAME[row_of(index)]; }
const char *tarn_region_exe_name(tarn_region index) { return EXE[row_of(index)]; }

tarn_region tarn_region_from_system_cnf(const char *text, size_t length) {
    if (!text) return TARN_REGION_UNKNOWN;
    size_t i = 0;
    while (i < length) {
        size_t end = i;
        while (end < length && text[end] != '\n' && text[end] != '\r') end++;
        size_t p = i;
        i = end + 1;
        while (p < end && blank(text[p])) p++;
        if (end - p < 4 || memcmp(text + p, "BOOT", 4) != 0) continue;
        p += 4;
        while (p < end && blank(text[p])) p++;
        if (p == end || text[p] != '=') continue;
        size_t v = p + 1, ve = end;
        while (v < ve && blank(text[v])) v++;
        while (ve > v && blank(text[ve - 1])) ve--;
        // The first BOOT line with "=" decides, good or bad.
        size_t len = ve - v;
        if (len <= 6 || memcmp(text + v, "cdrom:", 6) != 0) return TARN_REGION_UNKNOWN;
        size_t q = v + 6;
        if (q < ve && text[q] == '\\') q++;
        if (ve - q != 13) return TARN_REGION_UNKNOWN;
        for (int r = 0; r < 3; r++)
            if (memcmp(text + q, EXE[r], 11) == 0 && text[q + 11] == ';' && text[q + 12] == '1') return r;
        return TARN_REGION_UNKNOWN;
    }
    return TARN_REGION_UNKNOWN;
}

tarn_region tarn_region_by_name(const char *text) {
    if (!text) return TARN_REGION_UNKNOWN;
    for (int r = 0; r < 3; r++)
        if (strcmp(text, NAME[r]) == 0 || strcmp(text, EXE[r]) == 0) return r;
    return TARN_REGION_UNKNOWN;
}

int tarn_region_has_lang(int language) {
    if (language == 0) return 1;
    if (language < 0 || language > 4) return 0;
    return current() != TARN_REGION_JA;
}

int tarn_region_hz(void) { return current() == TARN_REGION_PAL ? 50 : 60; }

double tarn_region_vblank_hz_of(tarn_region index) {
    const video_timing &v = VIDEO[row_of(index)];
    return v.clock / ((double)v.cycles_per_line * (double)v.lines_per_frame);
}

double tarn_region_vblank_hz(void) { return tarn_region_vblank_hz_of(current()); }

tarn_region tarn_region_detect_with(tarn_region_probe probe, void *user) {
    int found = -1;
    if (probe) {
        for (int r = 0; r < 3 && found < 0; r++) {
            char name[32];
            snprintf(name, sizeof name, "%s;1", EXE[r]);
            if (probe(user, EXE[r]) || probe(user, name)) found = r;
        }
    }
    tarn_region_set(found < 0 ? 0 : found);
    g_detected.store(found >= 0, std::memory_order_relaxed);
    return current();
}

int tarn_region_detected(void) { return g_detected.load(std::memory_order_relaxed); }

void tarn_region_set_stage(int stage) { t_stage = stage; }
int tarn_region_stage(void) { return t_stage; }
void tarn_region_set_slot(int slot) { t_slot = slot; }
int tarn_region_slot(void) { return t_slot; }

uint32_t tarn_ra(uint32_t a) {
    if ((a & 0xe0000000u) == UNMAPPED_MARK) return a & 0x9fffffffu;
    int r = current();
    if (a < MAP_LOW || a >= MAP_HIGH || r == TARN_REGION_PAL) return a;
    const edition_map &m = MAPS[r];
    if (a >= SECOND_SLOT && a < STAGE_AREA) return tarn_ra(a - PAL_SLOT_DISTANCE) + (uint32_t)m.slot_distance;
    uint32_t out;
    if (a >= HIGH_AREA) {
        bool stage_side = a >= STAGE_AREA;
        if (a == 0x801e1828u || a == 0x801e182cu) return a - (uint32_t)m.stage_delta;
        if (a == 0x801da7e4u || a == 0x801da7f0u) return a - (uint32_t)m.slot_delta;
        if (r == TARN_REGION_JA) {
            int index = stage_side ? t_stage : t_slot;
            int limit = stage_side ? 12 : 14;
            if (index >= 0 && index < limit) {
                if (lookup(table_of(r, (stage_side ? TARN_MAP_STAGE : TARN_MAP_SLOT) + index), a, &out)) return out;
                report_unmapped(a);
            }
        }
        return a - (uint32_t)(stage_side ? m.stage_delta : m.slot_delta);
    }
    if (lookup(table_of(r, TARN_MAP_EXE), a, &out)) return out;
    report_unmapped(a);
    return a;
}

uint32_t tarn_ra_ovl(int kind, uint32_t a) {
    int r = current();
    if (r == TARN_REGION_PAL) return a;
    uint32_t out;
    if (kind >= 0 && kind < 5 && lookup(table_of(r, TARN_MAP_OVERLAY + kind), a, &out)) return out;
    if (a >= PAL_OVERLAY_BASE && a < HIGH_AREA) {
        report_unmapped(a);
        return a;
    }
    return tarn_ra(a);
}

uint32_t tarn_ra_pal(uint32_t a) {
    int r = current();
    if (r == TARN_REGION_PAL || a < MAP_LOW || a >= MAP_HIGH) return a;
    const edition_map &m = MAPS[r];
    uint32_t s = 0x801da7e4u - (uint32_t)m.slot_delta;
    uint32_t t = STAGE_AREA - (uint32_t)m.stage_delta;
    uint32_t carried = 0;
    // Fold addresses of the second slot copy onto the first; a positive distance ends the loop.
    if (m.slot_distance > 0) {
        uint32_t d = (uint32_t)m.slot_distance;
        while (a >= s + d && a < t) {
            a -= d;
            carried += PAL_SLOT_DISTANCE;
        }
        if (a < MAP_LOW || a >= MAP_HIGH) return a + carried;
    }
    uint32_t out;
    if (a >= HIGH_AREA - (uint32_t)m.slot_delta) {
        bool stage_side = a >= t;
        if (r == TARN_REGION_JA) {
            int index = stage_side ? t_stage : t_slot;
            int limit = stage_side ? 12 : 14;
            if (index >= 0 && index < limit) {
                int hit = inverse_lookup(table_of(r, (stage_side ? TARN_MAP_STAGE : TARN_MAP_SLOT) + index), a, &out);
                return (hit == 1 ? out : (a | UNMAPPED_MARK)) + carried;
            }
        }
        return a + (uint32_t)(stage_side ? m.stage_delta : m.slot_delta) + carried;
    }
    range_table &exe = table_of(r, TARN_MAP_EXE);
    if (inverse_lookup(exe, a, &out) == 1) {
        // The inverse of overlapping target runs may pick a range the forward map does not use
        // for this candidate; only a candidate that maps back to `a` is accepted.
        uint32_t back;
        if (lookup(exe, out, &back) && back == a) return out + carried;
    }
    return (a | UNMAPPED_MARK) + carried;
}

uint32_t tarn_region_mode_overlay_base(void) {
    int r = current();
    return r == TARN_REGION_PAL ? PAL_OVERLAY_BASE : MAPS[r].overlay_base;
}

int tarn_region_set_table(tarn_region edition, int table, const tarn_addr_range *ranges, size_t count) {
    if (edition < 1 || edition > 2 || table < 0 || table >= TARN_MAP_TABLES) return 0;
    if (edition == TARN_REGION_NTSC && table >= TARN_MAP_STAGE) return 0;
    if (!ranges) count = 0;
    if (!valid_table(ranges, count)) return 0;
    range_table &t = table_of(edition, table);
    std::lock_guard<std::mutex> guard(g_inverse_lock);
    t.ranges = count ? ranges : nullptr;
    t.count = count;
    tarn_free(t.inverse.exchange(nullptr, std::memory_order_acq_rel));
    return 1;
}

const tarn_addr_range *tarn_region_table(tarn_region edition, int table, size_t *count) {
    if (count) *count = 0;
    if (edition < 1 || edition > 2 || table < 0 || table >= TARN_MAP_TABLES) return nullptr;
    range_table &t = table_of(edition, table);
    if (count) *count = t.count;
    return t.ranges;
}

namespace {

// The table a maps-file name stands for, or -1: "<edition>_<kind>" with the edition "ntsc" or
// "ja", the kind "exe", an overlay kind, or (ja) "stage0".."stage11" and "slot0".."slot13".
int table_named(const char *name, int *edition) {
    const char *rest;
    if (strncmp(name, "ntsc_", 5) == 0) {
        *edition = 1;
        rest = name + 5;
    } else if (strncmp(name, "ja_", 3) == 0) {
        *edition = 2;
        rest = name + 3;
    } else {
        return -1;
    }
    if (strcmp(rest, "exe") == 0) return TARN_MAP_EXE;
    for (int k = 0; k < 5; k++)
        if (strcmp(rest, OVERLAY_NAMES[k]) == 0) return TARN_MAP_OVERLAY + k;
    if (*edition != 2) return -1;
    int base, limit;
    const char *digits;
    if (strncmp(rest, "stage", 5) == 0) {
        base = TARN_MAP_STAGE, limit = 12, digits = rest + 5;
    } else if (strncmp(rest, "slot", 4) == 0) {
        base = TARN_MAP_SLOT, limit = 14, digits = rest + 4;
    } else {
        return -1;
    }
    if (*digits < '0' || *digits > '9') return -1;
    char *end = nullptr;
    long n = strtol(digits, &end, 10);
    if (*end || n < 0 || n >= limit) return -1;
    return base + (int)n;
}

bool read_word32(char **cursor, uint32_t *out) {
    char *word = tarn_strtok(nullptr, " \t", cursor);
    if (!word) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(word, &end, 0);
    if (errno || *end || end == word || v > 0xffffffffull || word[0] == '-') return false;
    *out = (uint32_t)v;
    return true;
}

struct pending_table {
    tarn_addr_range *rows = nullptr;
    size_t count = 0, cap = 0;
};

}  // namespace

namespace {

// The rows of each table that tarn_region_load_maps allocated last, freed when it replaces them.
tarn_addr_range *g_loaded_rows[3][TARN_MAP_TABLES];

}  // namespace

int tarn_region_load_maps(const char *path) {
    tarn_blob blob;
    if (!path || !blob_read_file(&blob, path)) return 0;
    pending_table pending[3][TARN_MAP_TABLES];
    char *line_cursor = nullptr;
    unsigned line_no = 0;
    // Lines are cut at "\n"; empty lines are skipped by the tokenizer, so numbering counts only
    // non-empty lines, which is enough to point at a bad row.
    for (char *line = tarn_strtok(blob.data, "\r\n", &line_cursor); line;
         line = tarn_strtok(nullptr, "\r\n", &line_cursor)) {
        line_no++;
        if (char *hash = strchr(line, '#')) *hash = 0;
        char *cursor = nullptr;
        char *name = tarn_strtok(line, " \t", &cursor);
        if (!name) continue;
        int edition = 0;
        int table = table_named(name, &edition);
        tarn_addr_range row;
        if (table < 0 || !read_word32(&cursor, &row.start) || !read_word32(&cursor, &row.end) ||
            !read_word32(&cursor, &row.target) || tarn_strtok(nullptr, " \t", &cursor) || row.start >= row.end) {
            tarn_log_at(TARN_LOG_WARN, "region: %s: row %u is not \"<table> <start> <end> <target>\"; skipped\n", path,
                        line_no);
            continue;
        }
        pending_table &p = pending[edition][table];
        if (p.count == p.cap) {
            size_t cap = p.cap ? p.cap * 2 : 64;
            auto *grown = (tarn_addr_range *)tarn_realloc(p.rows, cap * sizeof(tarn_addr_range));
            if (!grown) continue;
            p.rows = grown;
            p.cap = cap;
        }
        p.rows[p.count++] = row;
    }
    blob_free(&blob);
    for (int e = 1; e < 3; e++) {
        for (int t = 0; t < TARN_MAP_TABLES; t++) {
            pending_table &p = pending[e][t];
            if (!p.count) continue;
            size_t have = 0;
            const tarn_addr_range *old = tarn_region_table(e, t, &have);
            auto *rows = (tarn_addr_range *)tarn_realloc(p.rows, (p.count + have) * sizeof(tarn_addr_range));
            if (!rows) {
                tarn_free(p.rows);
                continue;
            }
            if (have) memcpy(rows + p.count, old, have * sizeof(tarn_addr_range));
            size_t n = p.count + have;
            std::sort(rows, rows + n, [](const tarn_addr_range &a, const tarn_addr_range &b) { return a.start < b.start; });
            // The same row given twice (a file repeating a built-in row) is kept once.
            size_t w = 0;
            for (size_t i = 0; i < n; i++) {
                if (w && rows[i].start == rows[w - 1].start && rows[i].end == rows[w - 1].end &&
                    rows[i].target == rows[w - 1].target)
                    continue;
                rows[w++] = rows[i];
            }
            // The rows stay with the table until a later file's rows replace them; the rows an
            // earlier file gave are freed then (the merged rows hold copies of them).
            if (!tarn_region_set_table(e, t, rows, w)) {
                tarn_log_at(TARN_LOG_WARN, "region: %s: the rows of %s table %d overlap; the table is left as it was\n",
                            path, NAME[e], t);
                tarn_free(rows);
            } else {
                tarn_free(g_loaded_rows[e][t]);
                g_loaded_rows[e][t] = rows;
            }
        }
    }
    return 1;
}
