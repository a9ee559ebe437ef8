// Asset language state and disc path rewriting. A rewritten path is only ever produced whole: when
// it does not fit the caller's buffer the path is answered unchanged, never cut.
#include "format/asset_lang.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by language. Only the text list has a sixth letter, so text index 5 goes with asset
// index 0.
constexpr char ASSET_LETTERS[] = "EFGIS";
constexpr char TEXT_LETTERS[] = "EFGISJ";
constexpr const char *NAMES[6] = {"ENGLISH", "FRANC|AIS", "DEUTSCH", "ITALIANO", "ESPAN{OL", "日本語"};

tarn_lang_index g_asset = 0;
tarn_lang_index g_text = 0;
const tarn_path_rename *g_renames = nullptr;
size_t g_rename_count = 0;

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool ends_with(const char *s, size_t len, const char *suffix) {
    size_t n = strlen(suffix);
    return len >= n && memcmp(s + len - n, suffix, n) == 0;
}

const char *renamed(char *buffer, size_t size, const char *path) {
    size_t len = strlen(path);
    for (size_t i = 0; i < g_rename_count; i++) {
        const char *from = g_renames[i].from, *to = g_renames[i].to;
        // The first matching entry of the table decides; entries with a null side are passed over.
        if (!from || !to) continue;
        size_t flen = strlen(from);
        bool folder = flen > 0 && from[flen - 1] == '/';
        if (folder ? strncmp(path, from, flen) != 0 : strcmp(path, from) != 0) continue;
        // For a folder entry the rest of the path is kept: "A/" to "B/" turns "A/X.DFS" into
        // "B/X.DFS". For a whole path the rest is empty.
        int n = snprintf(buffer, size, "%s%s", to, path + flen);
        return (n >= 0 && (size_t)n < size) ? buffer : path;
    }
    // A disc without language letters stores its names in upper case.
    if (len >= size) return path;
    bool differs = false;
    // The loop includes the NUL, so the buffer is a complete string; it is returned only if a
    // letter really changed.
    for (size_t i = 0; i <= len; i++) {
        char c = path[i];
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 'a' + 'A');
            differs = true;
        }
        buffer[i] = c;
    }
    return differs ? buffer : path;
}

}  // namespace

tarn_lang_index tarn_lang(void) { return g_asset; }
tarn_lang_index tarn_lang_text(void) { return g_text; }
char tarn_lang_letter(void) { return ASSET_LETTERS[g_asset >= 0 && g_asset < 5 ? g_asset : 0]; }
char tarn_lang_text_letter(void) { return TEXT_LETTERS[g_text >= 0 && g_text < 6 ? g_text : 0]; }

void tarn_lang_set(tarn_lang_index index) {
    g_asset = (index >= 0 && index < 5) ? index : 0;
    if (g_text != 5) g_text = g_asset;
}

void tarn_lang_choose(tarn_lang_index index) {
    g_text = (index >= 0 && index < 6) ? index : 0;
    g_asset = (index >= 0 && index < 5) ? index : 0;
}

const char *tarn_lang_name(tarn_lang_index index) { return (index >= 0 && index < 6) ? NAMES[index] : NAMES[0]; }

void tarn_lang_set_unlocalised(const tarn_path_rename *table, size_t count) {
    g_renames = table;
    g_rename_count = table ? count : 0;
}

const char *tarn_lang_path(char *buffer, size_t size, const char *path) {
    if (!path) return nullptr;
    // An installed rename table replaces the language letters altogether, so the asset language
    // has no effect on paths then.
    if (g_rename_count > 0) return buffer && size ? renamed(buffer, size, path) : path;
    if (g_asset == 0) return path;
    size_t len = strlen(path);
    size_t at;
    // at is the index of the language letter: 7 in "PLAYER1E/" and 5 in "STAGEE/". In
    // "DFS1/A_E.DFS", 12 characters long, len - 5 also gives 7, the E before the dot.
    if (starts_with(path, "PLAYER1E/") || starts_with(path, "PLAYER3E/"))
        at = 7;
    else if (starts_with(path, "STAGEE/"))
        at = 5;
    else if (starts_with(path, "DFS1/") && len >= 12 && (ends_with(path, len, "_E.DFS") || ends_with(path, len, "_E.BPE")))
        at = len - 5;
    else
        return path;
    // The copy needs len + 1 bytes for its NUL, so a path exactly as long as the buffer is
    // answered unchanged.
    if (!buffer || len >= size) return path;
    memcpy(buffer, path, len + 1);
    buffer[at] = tarn_lang_letter();
    return buffer;
}
