// Translation tables and labels. Tables are open-addressed over 4096 slots by the FNV-1a hash of
// the key. A reload sets the old words table aside rather than freeing it, since screens may still
// hold its texts; every table set aside lives until tarn_tr_free (reloads are rare: a language
// change or the disc window).
#include "ui/translate.h"

#include <cstdio>
#include <cstring>

#include "format/asset_lang.h"
#include "script/bdat.h"
#include "script/menus.h"
#include "script/pages.h"
#include "util/core.h"

namespace {

constexpr int SLOTS = 4096;

struct slot {
    char *key;
    char *text;
};

slot *g_tab, *g_sent;
slot **g_retired;
int g_retired_n, g_retired_cap;
int g_record;

struct {
    char text[8][64];
    int next;
} label;

// The accented capitals 0xC0..0xDF in the disc font's notation: a base letter followed by the
// accent character drawn over it (` grave, } acute, ^ circumflex, ~ diaeresis, { tilde, | cedilla).
const char *const LATIN1[32] = {
    "A`", "A}", "A^", "A{", "A~", "A", "AE", "C|", "E`", "E}", "E^", "E~", "I`", "I}", "I^", "I~",
    "D",  "N{", "O`", "O}", "O^", "O{", "O~", "",   "O",  "U`", "U}", "U^", "U~", "Y",  "P",  "SS",
};

char *dup(const char *s) {
    size_t n = strlen(s) + 1;
    char *c = (char *)tarn_alloc(n);
    if (c) memcpy(c, s, n);
    return c;
}

void free_table(slot *t) {
    if (!t) return;
    for (int i = 0; i < SLOTS; i++) {
        tarn_free(t[i].key);
        tarn_free(t[i].text);
    }
    tarn_free(t);
}

// The slot holding the key, or the first empty one of its probe sequence; -1 when full.
int find(const slot *t, const char *key) {
    uint32_t h = tarn_fnv(TARN_FNV_BASIS, key, strlen(key)) & (SLOTS - 1);
    for (int i = 0; i < SLOTS; i++) {
        int s = (int)((h + (uint32_t)i) & (SLOTS - 1));
        if (!t[s].key || strcmp(t[s].key, key) == 0) return s;
    }
    return -1;
}

// A words text for the disc font; empty when nothing of it can be shown.
void convert(const char *in, char *out) {
    size_t n = 0;
    auto put = [&](const char *s) {
        for (; *s && n < 509; s++) out[n++] = *s;
    };
    const unsigned char *p = (const unsigned char *)in;
    while (*p && n < 509) {
        unsigned char c = *p;
        if (c < 0x80) {
            char one[2] = {(char)(c >= 'a' && c <= 'z' ? c - 32 : c), 0};
            put(one);
            p++;
            continue;
        }
        if ((c == 0xC2 || c == 0xC3) && (p[1] & 0xC0) == 0x80) {
            unsigned l = (unsigned)(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
            if (l == 0xFF) put("Y");
            else if (l >= 0xE0 && l != 0xF7) put(LATIN1[l - 32 - 0xC0]);
            else if (l >= 0xC0 && l <= 0xDF) put(LATIN1[l - 0xC0]);
            continue;
        }
        p++;
        while ((*p & 0xC0) == 0x80) p++;
    }
    out[n] = 0;
}

int load_file(slot **table, const char *path, bool words, int line_max) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    if (!*table) *table = (slot *)tarn_calloc(SLOTS, sizeof(slot));
    if (!*table) {
        fclose(f);
        return 0;
    }
    bool japanese = tarn_lang_text_letter() == 'J';
    char line[1024], conv[512];
    int count = 0;
    while (fgets(line, line_max + 1, f)) {
        size_t len = strcspn(line, "\r\n");
        bool whole = line[len] != 0 || feof(f);
        line[len] = 0;
        if (!whole) {  // the rest of an over-long line is dropped
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {
            }
        }
        if (!line[0] || line[0] == '#') continue;
        char *eq = strchr(line, '=');
        if (!eq || eq == line || !eq[1]) continue;
        *eq = 0;
        const char *text = eq + 1;
        int s = find(*table, line);
        if (s < 0) break;
        slot &e = (*table)[s];
        if (!e.key) e.key = dup(line);
        if (!e.key) continue;
        tarn_free(e.text);
        e.text = nullptr;
        if (words && !japanese) {
            convert(text, conv);
            text = conv;
        }
        if (text[0]) e.text = dup(text);
        if (words) count++;
    }
    fclose(f);
    return count;
}

bool two_capitals(const char *s) {
    for (; s[0] && s[1]; s++)
        if (s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z') return true;
    return false;
}

const char *lookup_label(const char *key, bool translate) {
    if (!key) return key;
    const tarn_bdat *f = tarn_data_file("labels");
    int s = f ? bdat_section(f, "labels") : -1;
    int col = s >= 0 ? bdat_column(f, s, "text") : -1;
    if (s < 0 || col < 0) return key;
    char k[48];
    for (int r = 0; r < bdat_rows(f, s); r++) {
        if (!bdat_row_text(f, s, r, 0, k, sizeof k) || strcmp(k, key) != 0) continue;
        label.next = (label.next + 1) % 8;
        char *buf = label.text[label.next];
        if (!bdat_row_text(f, s, r, col, buf, 64)) return key;
        return translate ? tarn_tr(buf) : buf;
    }
    return key;
}

}  // namespace

int tarn_tr_load(const char *dir) {
    char letter = tarn_lang_text_letter();
    if (!dir || letter == 'E') return 0;
    char lower = (char)(letter >= 'A' && letter <= 'Z' ? letter + 32 : letter);
    char path[1100];
    if ((size_t)snprintf(path, sizeof path, "%s/lang/%c_text.txt", dir, lower) < sizeof path)
        load_file(&g_sent, path, false, 1023);
    if ((size_t)snprintf(path, sizeof path, "%s/lang/%c.txt", dir, lower) >= sizeof path) return 0;
    int n = load_file(&g_tab, path, true, 511);
    return n < 0 ? 0 : n;
}

const char *tarn_tr(const char *text) {
    if (!text) return nullptr;
    if (!g_tab) {
        if (g_record != 1) return text;
        g_tab = (slot *)tarn_calloc(SLOTS, sizeof(slot));
        if (!g_tab) return text;
    }
    int s = find(g_tab, text);
    if (s >= 0 && g_tab[s].key) return g_tab[s].text ? g_tab[s].text : text;
    if (g_record == 1 && s >= 0 && two_capitals(text)) g_tab[s].key = dup(text);
    return text;
}

const char *tarn_tr_sentence(const char *text) {
    if (!text || !g_sent) return text;
    int s = find(g_sent, text);
    return s >= 0 && g_sent[s].key && g_sent[s].text ? g_sent[s].text : text;
}

const char *tarn_tr_id(const char *id, const char *fallback) {
    if (!id || !id[0] || !g_sent) return fallback;
    int s = find(g_sent, id);
    return s >= 0 && g_sent[s].key && g_sent[s].text ? g_sent[s].text : fallback;
}

const char *tarn_tr_text(const char *id) { return tarn_tr(tarn_text(id)); }

void tarn_tr_record(int on) { g_record = on; }

// Written through a temporary that replaces the file only once whole, so a failed or cut-short
// dump never leaves a half list in place of the last good one.
int tarn_tr_dump(const char *path) {
    if (!path || !*path) return 0;
    char tmp[1200];
    FILE *f = tarn_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f) return 0;
    bool ok = fputs("# Strings the port asked for with no translation: KEY=TEXT (fill in the text after the =).\n", f) >= 0;
    for (int i = 0; ok && g_tab && i < SLOTS; i++)
        if (g_tab[i].key && !g_tab[i].text) ok = fprintf(f, "%s=\n", g_tab[i].key) >= 0;
    return tarn_atomic_close(f, tmp, path, ok && !ferror(f) ? 1 : 0);
}

int tarn_tr_reload(const char *dir) {
    if (g_tab) {
        if (g_retired_n == g_retired_cap) {
            int cap = g_retired_cap ? g_retired_cap * 2 : 8;
            slot **grown = (slot **)tarn_realloc(g_retired, (size_t)cap * sizeof *grown);
            if (grown) {
                g_retired = grown;
                g_retired_cap = cap;
            }
        }
        // Only when even the list cannot grow is the old table freed at once.
        if (g_retired_n < g_retired_cap) g_retired[g_retired_n++] = g_tab;
        else free_table(g_tab);
        g_tab = nullptr;
    }
    free_table(g_sent);
    g_sent = nullptr;
    return tarn_tr_load(dir);
}

void tarn_tr_free(void) {
    free_table(g_tab);
    free_table(g_sent);
    g_tab = g_sent = nullptr;
    for (int i = 0; i < g_retired_n; i++) free_table(g_retired[i]);
    tarn_free(g_retired);
    g_retired = nullptr;
    g_retired_n = g_retired_cap = 0;
}

const char *tarn_label(const char *key) { return lookup_label(key, true); }
const char *tarn_label_raw(const char *key) { return lookup_label(key, false); }
