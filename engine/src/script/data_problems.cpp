// Data problems. The checks only read: they never stop a load by themselves. A folder is listed in
// name order so that "the first" file named in a problem is the same on every machine.
#include "script/data_problems.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/asset_lang.h"
#include "format/assets.h"
#include "game/edition.h"
#include "format/xa.h"
#include "pack/pack.h"
#include "script/content_dir.h"
#include "util/core.h"

namespace {

// Entries 0 to problem_count - 1 are the current list, and anything past them is leftover text.
// Every function here shares this one list without a lock, so calls must not overlap.
char problems[TARN_DATA_PROBLEMS][TARN_DATA_PROBLEM_BYTES];
int problem_count;

// A pack entry is known when its name starts with one of these. "entries" has no slash, so it
// matches a bare name as well as anything that begins with it.
constexpr const char *known_prefixes[] = {"arc/", "cds/", "content/", "file/", "xa/", "audio/", "entries"};

// The prefix must stand at the very start of a piece, so an indented line does not match. A file
// that cannot be opened gives false, the same as one without the line; callers that need to tell
// the two apart must open it first.
bool has_line_with(const char *path, const char *prefix) {
    FILE *f = tarn_open_regular(path, TARN_BLOB_MAX, nullptr, nullptr, 0);
    if (!f) return false;
    char piece[512];
    size_t n = strlen(prefix);
    bool found = false;
    // Each piece of at most 511 characters is tested, so a long line is tested piece by piece.
    while (!found && fgets(piece, sizeof piece, f)) found = strncmp(piece, prefix, n) == 0;
    fclose(f);
    return found;
}

}  // namespace

// The message is formatted once into text, then handed on through "%s", so a percent sign inside a
// file name or value is not read as a format again. Text over 399 characters is cut.
void tarn_content_load_problem(int level, const char *fmt, ...) {
    char text[400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    tarn_log_at(level, "content: %s\n", text);
    tarn_content_data_problem_add("%s", text);
}

// Once the list is full, further problems are dropped without a word, which keeps the earliest
// ones. The count therefore stops at TARN_DATA_PROBLEMS, and longer texts are cut to the slot
// size.
void tarn_content_data_problem_add(const char *fmt, ...) {
    if (problem_count >= TARN_DATA_PROBLEMS) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(problems[problem_count], TARN_DATA_PROBLEM_BYTES, fmt, ap);
    va_end(ap);
    problem_count++;
}

void tarn_content_data_problems_clear(void) { problem_count = 0; }

int tarn_content_data_problems(void) { return problem_count; }

// The pointer leads into the shared list: after a clear, the next added problem overwrites that
// text. An index out of range gives an empty string, not null.
const char *tarn_content_data_problem(int i) { return i >= 0 && i < problem_count ? problems[i] : ""; }

// Reporting leaves the list as it is, so a second call logs the same problems again.
void tarn_content_data_problems_report(void) {
    if (!problem_count) return;
    tarn_log_at(TARN_LOG_ERROR,
                "DATA PROBLEM: ==== the game data is not what this engine expects: the picture or the game may be "
                "wrong ====\n");
    for (int i = 0; i < problem_count; i++) tarn_log_at(TARN_LOG_ERROR, "DATA PROBLEM: %s\n", problems[i]);
    tarn_log_at(TARN_LOG_ERROR,
                "DATA PROBLEM: ==== %d found: import the disc again with this version (the disc window, "
                "--choose-disc, or --disc) ====\n",
                problem_count);
}

// Counts the .bdat files of dir/folder, apart from skip_name, that have no line starting with
// prefix. out_count gets the number of files that could be opened, and out_first the first failing
// name without its extension. A folder that cannot be listed returns 0 with a count of 0, so a
// caller must look at the count before reading 0 as "all are whole".
int tarn_content_files_without(const char *dir, const char *folder, const char *skip_name, const char *prefix,
                               int *out_count, char *out_first, int first_size) {
    if (out_count) *out_count = 0;
    if (out_first && first_size > 0) out_first[0] = 0;
    char path[1300];
    snprintf(path, sizeof path, "%s/%s", dir ? dir : "", folder);
    DIR *d = opendir(path);
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        size_t len = strlen(e->d_name);
        // The length test rejects a file named just ".bdat", so cutting five characters off a name
        // later always leaves at least one.
        if (len > 5 && strcmp(e->d_name + len - 5, ".bdat") == 0 && strcmp(e->d_name, skip_name) != 0)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    int opened = 0, without = 0;
    for (const std::string &n : names) {
        char file[1600];
        snprintf(file, sizeof file, "%s/%.255s", path, n.c_str());
        // A file that will not open is left out of both counts. Without this probe has_line_with
        // would return false for it, and it would be reported as lacking the line.
        FILE *probe = tarn_open_regular(file, TARN_BLOB_MAX, nullptr, nullptr, 0);
        if (!probe) continue;
        fclose(probe);
        opened++;
        if (has_line_with(file, prefix)) continue;
        // The precision drops the extension and keeps room for the terminator: "abc.bdat" has 8
        // characters, so 3 are printed, "abc".
        if (!without && out_first && first_size > 0)
            snprintf(out_first, static_cast<size_t>(first_size), "%.*s",
                     std::min(first_size - 1, static_cast<int>(n.size()) - 5), n.c_str());
        without++;
    }
    if (out_count) *out_count = opened;
    return without;
}

namespace {

// Names starting with a dot are ignored, since readdir also returns "." and ".." and an empty
// folder would otherwise count as holding songs.
bool xa_listed(const char *root) {
    std::string dir = std::string(root) + "/XA";
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') any = true;
    closedir(d);
    return any;
}

}  // namespace

void tarn_content_data_note_load(int count, const char *first) {
    if (count <= 0) return;
    tarn_content_data_problem_add("the content's extraction and load logged %d more warnings or errors (the first: %s)",
                                  count, first ? first : "");
}

// Appends to the current list without clearing it, logs only the problems it added itself, and
// returns how many those are.
int tarn_content_check_disc_songs(tarn_assets *assets) {
    const char *root = tarn_assets_root(assets);
    int before = problem_count;
    if (root && *root && tarn_region_detected() && xa_listed(root)) {
        // A disc tree with songs: the song files the import packs must be there whole (raw
        // 2352-byte sectors), or the import refuses the tree. A tree without any XA file packs
        // without songs, as the import does.
        int songs = tarn_edition_get()->songs;
        // Stops at the first file whose songs would all lie past the edition's count. With 20
        // songs and 8 channels, say, files 0 to 2 are checked, and the last is reported as songs
        // 17 to 20.
        for (int f = 0; f < TARN_XA_FILES && f * TARN_XA_CHANNELS < songs; f++) {
            const char *file = tarn_xa_file_path(f);
            char full[1300];
            snprintf(full, sizeof full, "%s/%s", root, file ? file : "");
            struct stat st;
            int last = std::min(songs, (f + 1) * TARN_XA_CHANNELS);
            // An empty file needs its own test because 0 % 2352 is 0. A size of 4704 passes as two
            // sectors, while 4800 leaves 96 bytes over and is reported.
            if (stat(full, &st) != 0)
                tarn_content_data_problem_add(
                    "the disc tree %s has no %s (songs %d to %d): the import refuses it; copy the file from the disc "
                    "again",
                    root, file, f * TARN_XA_CHANNELS + 1, last);
            else if (st.st_size == 0 || st.st_size % 2352 != 0)
                tarn_content_data_problem_add(
                    "the disc tree's %s is not whole 2352-byte sectors (songs %d to %d): the import refuses it; dump "
                    "the disc raw and copy it again",
                    file, f * TARN_XA_CHANNELS + 1, last);
        }
    }
    for (int i = before; i < problem_count; i++) tarn_log_at(TARN_LOG_ERROR, "DATA PROBLEM: %s\n", problems[i]);
    return problem_count - before;
}

// Starts by emptying the list, so it has to run before anything else whose problems should be
// kept. The pack is checked first, then the content folders.
void tarn_content_check_data(tarn_assets *assets, const char *dir, const char *language_dir) {
    problem_count = 0;
    tarn_pack *pack = tarn_assets_pack(assets);
    const char *root = tarn_assets_root(assets);
    if (pack) {
        // A negative version has two causes, told apart by whether a version file is in the pack:
        // present means damaged, absent means no content scripts.
        int v = tarn_content_pack_version(pack);
        bool has_version = tarn_pack_find(pack, "content/version.bdat") >= 0 || tarn_pack_find(pack, "content/version.lua") >= 0;
        if (v < 0 && has_version)
            tarn_content_data_problem_add("the game data pack's content version file is damaged or unreadable (the log "
                                          "names the damage)");
        else if (v < 0)
            tarn_content_data_problem_add(
                "the game data pack holds no content scripts (not made by the disc import, or cut short)");
        else if (v != TARN_CONTENT_VERSION)
            tarn_content_data_problem_add(
                "the game data pack was made by %s version of the engine (its content is version %d, this engine's is "
                "%d)",
                v > TARN_CONTENT_VERSION - 1 ? "a newer" : "an older", v, TARN_CONTENT_VERSION);
        unsigned unknown = 0;
        char first[400] = "";
        int songs = 0;
        for (uint32_t i = 0; i < tarn_pack_count(pack); i++) {
            const char *name = tarn_pack_name(pack, i);
            if (!name) continue;
            bool known = false;
            for (const char *p : known_prefixes)
                if (strncmp(name, p, strlen(p)) == 0) known = true;
            // The counter goes up only for unknown names, so first keeps the earliest one in pack
            // order.
            if (!known && unknown++ == 0) snprintf(first, sizeof first, "%s", name);
        }
        for (int s = 0; s < 40; s++) {
            char name[32];
            uint64_t off = 0, size = 0;
            snprintf(name, sizeof name, "xa/song%02d.xac", s);
            if (tarn_pack_stored_range(pack, name, &off, &size)) songs++;
        }
        if (unknown)
            tarn_content_data_problem_add(
                "the game data pack holds %u entries of a kind this engine does not know (the first: %s): another pack "
                "layout",
                unknown, first);
        bool movies = false;
        for (uint32_t i = 0; i < tarn_pack_count(pack) && !movies; i++) {
            const char *name = tarn_pack_name(pack, i);
            movies = name && strncmp(name, "cds/", 4) == 0;
        }
        // Both song messages are skipped when there is a disc root. A pack with no songs but at
        // least one movie falls through to the second message, as 0 of 40.
        if (!(root && *root) && songs == 0 && !movies)
            // No song and no movie at all: the pack was made from a copy that keeps 2048 bytes of
            // each sector, which drops the XA songs and the movies; packing again cannot help.
            tarn_content_data_problem_add(
                "the game data pack holds none of the %d songs and no movies: it was made from a cooked image (an "
                ".iso, or a .cue naming MODE1/2048) or files copied from a mounted disc, which hold no music; dump "
                "the disc raw (a .cue with its .bin) and import that",
                40);
        else if (!(root && *root) && songs < 40)
            tarn_content_data_problem_add(
                "the game data pack holds %d of the %d songs in this engine's form: an older pack layout, or a pack cut "
                "short",
                songs, 40);
    }
    // With no pack, no detected region and no versioned folder, no content is expected yet, so
    // nothing is reported.
    int dv = tarn_content_dir_version(dir);
    if (pack || tarn_region_detected() || dv >= 0) {
        if (dv != TARN_CONTENT_VERSION)
            tarn_content_data_problem_add("the content scripts in %s are version %d, this engine's is %d", dir ? dir : "",
                                          dv, TARN_CONTENT_VERSION);
        int lv = tarn_content_dir_version(language_dir);
        if (tarn_lang() >= 1 && tarn_lang() <= 4 && lv != TARN_CONTENT_VERSION)
            tarn_content_data_problem_add("the language's content scripts are version %d, this engine's is %d", lv,
                                          TARN_CONTENT_VERSION);
        int count = 0;
        char first_name[300];
        int n = tarn_content_files_without(dir, "dancers", "dancers.bdat", "[rig:", &count, first_name, sizeof first_name);
        if (count > 0 && n > 0)
            tarn_content_data_problem_add(
                "%d of the %d dancers' content files have no rig (the first: %s): the content is not whole", n, count,
                first_name);
        // count and first_name are reused safely because the call resets both before it reads the
        // folder. The prefix has no closing bracket, so any section name beginning with "floor"
        // satisfies it.
        n = tarn_content_files_without(dir, "stages", "stages.bdat", "[floor", &count, first_name, sizeof first_name);
        if (count > 0 && n > 0)
            tarn_content_data_problem_add(
                "%d of the %d stages' content files have no floor (the first: %s): the content is not whole", n, count,
                first_name);
    }
}
