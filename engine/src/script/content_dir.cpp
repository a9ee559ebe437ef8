// Content location, version and readiness. The directories of the last ensure are module state;
// the runtime script state and its generation change only after a successful load.
#include "script/content_dir.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/content.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "game/edition.h"
#include "pack/pack.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/content_load.h"
#include "script/data_problems.h"
#include "script/menus.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Finds the folder for the content, brings it up to the engine's version and edition, and loads it
// into a new script state. tarn_content_ensure is the main path: it compares the folder with the
// pack and the disc, unpacks or extracts where needed, checks the data, builds the list of script
// folders and loads. The new state replaces the old one after a successful load, and the log lines
// written on the way are counted toward the data verdict. tarn_content_default_dir picks the
// folder for the callers that name none.
char shared_dir[1024];
// Wide enough for the 1024 of shared_dir plus the suffix that tarn_content_language_dir adds.
char language_dir[1100];
// Owned here: tarn_content_ensure destroys the old state when it puts in a new one and raises
// runtime_gen, so a pointer kept from tarn_content_runtime must be fetched again once the
// generation has changed.
tarn_script *runtime;
int32_t runtime_gen;

int version_of(tarn_bdat *f) {
    int s = bdat_section(f, "content");
    if (s < 0) return -1;
    int64_t v = bdat_int(f, s, "version", -1);
    // A number outside the int range would be mangled by the cast, so it counts as no version.
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : -1;
}

// -1 without the file or its section, else the version (-1 when it has none).
int file_version(const char *dir, bool *has_section) {
    char path[1300], err[160];
    snprintf(path, sizeof path, "%s/version.bdat", dir);
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (has_section) *has_section = f && bdat_section(f, "content") >= 0;
    int v = f ? version_of(f) : -1;
    bdat_free(f);
    return v;
}

// With report set, a file that is there but cannot be read is a problem of the data.
tarn_region dir_edition(const char *dir, bool report = false) {
    // err begins empty, so a text found in it afterwards comes from bdat_load; the report below
    // goes by that.
    char path[1300], err[300] = "", region[32] = "";
    snprintf(path, sizeof path, "%s/edition.bdat", dir);
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f && report && err[0]) tarn_content_load_problem(TARN_LOG_WARN, "%s (the edition is not taken from it)", err);
    if (!f) return TARN_REGION_UNKNOWN;
    int s = bdat_section(f, "edition");
    if (s >= 0) bdat_text(f, s, "region", region, sizeof region);
    bdat_free(f);
    return region[0] ? tarn_region_by_name(region) : TARN_REGION_UNKNOWN;
}

int lua_version(const char *text, size_t length) {
    // Eight characters are the least that can hold "return " and one digit.
    if (length < 8) return -1;
    const char *p = nullptr;
    if (strncmp(text, "return ", 7) == 0)
        p = text;
    else {
        // Past the start of the text the word must open a line. The match begins at the newline,
        // so hit + 1 steps onto the word: a comment line followed by "return 12" gives 12.
        const char *hit = strstr(text, "\nreturn ");
        if (hit) p = hit + 1;
    }
    if (!p) return -1;
    p += 7;
    while (*p == ' ' || *p == '\t') p++;
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    // The loop ends once v has reached 100000000, so v stays below 1000000000 and fits an int.
    long v = 0;
    while (isdigit(static_cast<unsigned char>(*p)) && v < 100000000) v = v * 10 + (*p++ - '0');
    return static_cast<int>(v);
}

// The disc import's extraction of the shared and the language directory.
int extract_shared(tarn_assets *assets, const char *dir) { return tarn_content_extract_shared(assets, dir); }
int extract_language(tarn_assets *assets, const char *dir) { return tarn_content_extract_language(assets, dir); }

// "-" and 16 hex digits of a hash over the names and bytes of the pack's content entries, or
// nothing when it holds none (an older pack layout).
std::string pack_key(tarn_pack *pack) {
    // Bytes are mixed in the pack's order, so the same entries in another order give another key.
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    int entries = 0;
    for (uint32_t i = 0; i < tarn_pack_count(pack); i++) {
        const char *name = tarn_pack_name(pack, i);
        if (!name || strncmp(name, "content/", 8) != 0) continue;
        uint64_t n = 0;
        uint8_t *data = tarn_pack_get(pack, name, &n);
        // The terminator goes in with the name, and the size before the bytes, so that moving a
        // byte from one entry's name or data to the next changes what is mixed.
        mix(reinterpret_cast<const uint8_t *>(name), strlen(name) + 1);
        uint8_t size[8];
        // Taking the size apart by shifts gives the same byte order on any machine. An entry that
        // cannot be read is mixed in with all bits of its size set, which tells it from an empty
        // one.
        for (int k = 0; k < 8; k++) size[k] = uint8_t((data ? n : ~0ull) >> (8 * k));
        mix(size, 8);
        if (data) mix(data, static_cast<size_t>(n));
        tarn_free(data);
        entries++;
    }
    char key[24] = "";
    if (entries) snprintf(key, sizeof key, "-%016llx", static_cast<unsigned long long>(h));
    return key;
}

}  // namespace

int tarn_content_version(void) { return TARN_CONTENT_VERSION; }

int tarn_content_pack_version(tarn_pack *pack) {
    if (!pack) return -1;
    // version.bdat decides as soon as it is there: if it cannot be read or parsed the answer is
    // -1, and version.lua is not tried.
    if (tarn_pack_find(pack, "content/version.bdat") >= 0) {
        uint64_t n = 0;
        char *text = tarn_pack_get_text(pack, "content/version.bdat", &n);
        if (!text) return -1;
        char err[160];
        tarn_bdat *f = bdat_parse(text, n, "version.bdat", err, sizeof err);
        tarn_free(text);
        int v = f ? version_of(f) : -1;
        bdat_free(f);
        return v;
    }
    if (tarn_pack_find(pack, "content/version.lua") >= 0) {
        uint64_t n = 0;
        char *text = tarn_pack_get_text(pack, "content/version.lua", &n);
        if (!text) return -1;
        int v = lua_version(text, n);
        tarn_free(text);
        return v;
    }
    return -1;
}

int tarn_content_dir_version(const char *dir) { return dir ? file_version(dir, nullptr) : -1; }

int tarn_content_language_dir(const char *dir, char *buf, size_t size) {
    char letter = static_cast<char>(tolower(static_cast<unsigned char>(tarn_lang_letter())));
    // Answers snprintf's length, which is size or more when buf was too small.
    return snprintf(buf, size, "%s/language-%c", dir ? dir : "", letter);
}

void tarn_content_default_dir(tarn_assets *assets, char *buf, size_t size) {
    if (!buf || size == 0) return;
    // Stays empty when the chosen path turns out too long at the end; tarn_content_ensure refuses
    // an empty folder.
    buf[0] = 0;
    std::string out;
    const char *env = getenv("TARN_SCRIPTS");
    const char *root = tarn_assets_root(assets);
    tarn_pack *pack = tarn_assets_pack(assets);
    // Tried in this order: the environment variable, a folder beside the disc tree, a folder for
    // the pack in the data directory, and the plain scripts folder there.
    if (env && *env) {
        out = env;
    } else if (root && *root) {
        std::string r = root;
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        // The trailing slashes had to go first, or the part after the last slash would come out
        // empty.
        size_t slash = r.rfind('/');
        std::string parent = slash == std::string::npos ? "." : r.substr(0, slash);
        std::string last = slash == std::string::npos ? r : r.substr(slash + 1);
        size_t ps = parent.rfind('/');
        std::string parent_last = ps == std::string::npos ? parent : parent.substr(ps + 1);
        // /games/disc/us gives /games/disc/../scripts/us, so that trees side by side under one
        // disc folder keep their content apart; /games/tree gives /games/tree/../scripts.
        if ((parent_last == "disc" || parent_last == "discs") && !last.empty())
            out = parent + "/../scripts/" + last;
        else
            out = r + "/../scripts";
    } else if (pack) {
        out = std::string(tarn_data_dir()) + "scripts";
        for (int e = 0; e < 3; e++) {
            char name[64];
            snprintf(name, sizeof name, "file/%s", tarn_region_exe_name(e));
            if (tarn_pack_find(pack, name) >= 0) {
                // Keyed by the content the pack carries: another pack of the same edition (a
                // better dump, a rebuilt pack) never plays content taken from this one.
                out = std::string(tarn_data_dir()) + "scripts/" + tarn_region_exe_name(e) + pack_key(pack);
                break;
            }
        }
    } else {
        out = std::string(tarn_data_dir()) + "scripts";
    }
    // Applies to a path derived from the disc tree. One named through the environment is kept as
    // given, and tarn_content_ensure refuses it if it lies in the engine's tree.
    if ((!env || !*env) && root && *root && tarn_in_engine_scripts(out.c_str())) {
        // A disc tree beside the engine's own scripts (a tree in a build directory, whose
        // "scripts" is the checkout's): its content goes to the data directory instead.
        std::string r = root;
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        size_t slash = r.rfind('/');
        std::string last = slash == std::string::npos ? r : r.substr(slash + 1);
        std::string moved = std::string(tarn_data_dir()) + "scripts/tree-" + last;
        tarn_log_at(TARN_LOG_INFO, "content: %s is the engine's own scripts tree, which the engine never writes: the "
                    "content goes to %s\n", out.c_str(), moved.c_str());
        out = moved;
    }
    if (out.size() < 1024 && out.size() < size) snprintf(buf, size, "%s", out.c_str());
}

int tarn_content_name_ok(const char *name) {
    if (!name || !*name || name[0] == '/') return 0;
    const char *p = name;
    // Goes through the parts between slashes. tarn_content_unpack appends the name to its target
    // folder, where a .. part would climb out: a/../b, a//b and a/ are refused, while a..b passes.
    while (true) {
        const char *end = strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.')) return 0;
        for (size_t i = 0; i < len; i++)
            if (p[i] == '\\' || static_cast<unsigned char>(p[i]) < 0x20) return 0;
        if (!end) return 1;
        p = end + 1;
    }
}

int tarn_content_unpack(tarn_assets *assets, const char *dir, int any_version) {
    tarn_pack *pack = tarn_assets_pack(assets);
    if (!pack || !dir || !*dir) return 0;
    if (tarn_in_engine_scripts(dir)) {
        tarn_log_at(TARN_LOG_ERROR, "content: %s lies in the engine's own scripts tree, which the engine never writes: "
                    "the pack's content is not unpacked there\n", dir);
        return 0;
    }
    int v = tarn_content_pack_version(pack);
    // -1 means that no version could be read from the pack, and any_version does not lift that; it
    // lifts just the comparison with the engine's version.
    if (v == -1 || (!any_version && v != TARN_CONTENT_VERSION)) return 0;
    int written = 0;
    for (uint32_t i = 0; i < tarn_pack_count(pack); i++) {
        const char *name = tarn_pack_name(pack, i);
        if (!name || strncmp(name, "content/", 8) != 0) continue;
        const char *rel = name + 8;
        // A bad name costs that one entry, whereas an entry that cannot be read or written ends
        // the unpacking with 0. Files written before that point stay in the folder.
        if (!tarn_content_name_ok(rel)) {
            tarn_log_at(TARN_LOG_WARN, "content: the pack's entry %.200s leaves the content directory: left out\n", name);
            continue;
        }
        uint64_t n = 0;
        uint8_t *data = tarn_pack_get(pack, name, &n);
        if (!data) {
            tarn_log_at(TARN_LOG_ERROR, "content: the pack's entry %.200s cannot be read: its content is not unpacked\n", name);
            return 0;
        }
        std::string path = std::string(dir) + "/" + rel;
        int ok = tarn_write_file(path.c_str(), data, static_cast<size_t>(n), 1);
        tarn_free(data);
        if (!ok) return 0;
        written++;
    }
    return written > 0;
}

int tarn_content_up_to_date(tarn_assets *assets) {
    if (tarn_content_get()->loaded) return 1;
    int v = tarn_content_pack_version(tarn_assets_pack(assets));
    char d[1024], l[1100];
    tarn_content_default_dir(assets, d, sizeof d);
    tarn_content_language_dir(d, l, sizeof l);
    // The shared part is covered by either the folder or the pack, so a stale folder beside a
    // current pack still goes on to the language test.
    if (file_version(d, nullptr) != TARN_CONTENT_VERSION && v != TARN_CONTENT_VERSION) return 0;
    if (file_version(l, nullptr) == TARN_CONTENT_VERSION) return 1;
    // With the language folder out of date, a current pack is enough for language 0; for another
    // language the answer is 0 even though the shared part is current.
    if (v != TARN_CONTENT_VERSION) return 0;
    return tarn_lang() == 0 ? 1 : 0;
}

namespace {

// The game data's errors logged since the log line first that no problem holds yet (a step that
// went on past a damaged file, an extraction that stopped): each counts toward the data verdict,
// so such a load never reads as "as expected".
void note_load_messages(uint32_t first) {
    int count = 0;
    char text[1600], first_text[1600] = "";
    for (uint32_t i = first; i < tarn_log_count(); i++) {
        int level = 0;
        if (!tarn_log_get(i, text, sizeof text, &level)) continue;
        size_t n = std::strlen(text);
        while (n && (text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
        // The game data's own errors (its content and its pack), and every stop of the
        // extraction; warnings about how the content fits together are not damage.
        bool stopped = std::strncmp(text, "content: the extraction stopped", 31) == 0;
        bool data = std::strncmp(text, "content: ", 9) == 0 || std::strncmp(text, "pack: ", 6) == 0;
        if (!stopped && !(data && level >= TARN_LOG_ERROR)) continue;
        bool held = false;
        // The stored problems carry no "content: " prefix, so the comparison starts 9 characters
        // in. Without it a problem that was both logged and recorded would count twice.
        for (int k = 0; k < tarn_content_data_problems() && !held; k++)
            held = std::strncmp(text, "content: ", 9) == 0 && std::strcmp(text + 9, tarn_content_data_problem(k)) == 0;
        if (held) continue;
        // The first message is kept as the example; later ones just raise the count.
        if (!count++) std::snprintf(first_text, sizeof first_text, "%s", text);
    }
    tarn_content_data_note_load(count, first_text);
}

}  // namespace

int tarn_content_ensure(tarn_assets *assets, const char *engine_dir, const char *dir) {
    if (!dir || !*dir) return 0;
    if (tarn_in_engine_scripts(dir)) {
        // Extracted content there would stand beside the engine's own scripts for every later run.
        tarn_log_at(TARN_LOG_ERROR, "content: %s lies in the engine's own scripts tree, which the engine never writes: "
                    "give the content a folder of its own (TARN_SCRIPTS)\n", dir);
        return 0;
    }
    // Taken before the first step, so that errors from unpacking, extraction and loading all fall
    // into the range that note_load_messages reads.
    const uint32_t first_log = tarn_log_count();
    char lang[1100];
    tarn_content_language_dir(dir, lang, sizeof lang);
    // Set ahead of the load, so tarn_content_dir names this call's folder even when the load
    // fails.
    snprintf(language_dir, sizeof language_dir, "%s", lang);

    bool force = false;
    tarn_region content_edition = dir_edition(dir);
    // Extraction is forced when the running edition was detected and the folder's differs from it.
    // A folder whose edition number is 3 or more is not compared.
    if (tarn_region_detected() && content_edition < 3 && content_edition != tarn_region_get()) {
        tarn_log_at(TARN_LOG_INFO, "content: %s was extracted from the %s edition, the disc is %s: extracting again\n",
                    dir, tarn_region_name(content_edition), tarn_region_name(tarn_region_get()));
        force = true;
    }
    tarn_pack *pack = tarn_assets_pack(assets);
    const char *root = tarn_assets_root(assets);
    bool has_root = root && *root;
    int v = tarn_content_pack_version(pack);
    bool skip_language = false;
    // Taken without a pack, with a disc tree, or with a pack that has no version or the right one.
    // A folder already at the engine's version is left alone unless force is set; otherwise the
    // pack is tried first and extraction second. A pack of another version with no disc tree goes
    // to the other branch, which unpacks it whatever the folder holds.
    if (!pack || has_root || v == -1 || v == TARN_CONTENT_VERSION) {
        if (force || file_version(dir, nullptr) != TARN_CONTENT_VERSION) {
            if (!tarn_content_unpack(assets, dir, 0) && !extract_shared(assets, dir))
                tarn_log_at(TARN_LOG_ERROR,
                            "content: cannot extract the content scripts into %s (no disc or no EXE): going on with what "
                            "is there\n",
                            dir);
        }
    } else {
        if (!tarn_content_unpack(assets, dir, 1))
            tarn_log_at(TARN_LOG_ERROR, "content: cannot write the pack's content into %s: going on with what is there\n",
                        dir);
        tarn_log_at(TARN_LOG_ERROR,
                    "content: the game data pack holds content of version %d and this engine's is %d: it was made by "
                    "another version of the engine; import or pack the game data again\n",
                    v, TARN_CONTENT_VERSION);
        // Language 0 then makes do with what was unpacked; another language still goes through the
        // version test and extraction below.
        skip_language = tarn_lang() == 0;
    }
    if (!skip_language && (force || file_version(lang, nullptr) != TARN_CONTENT_VERSION) &&
        !extract_language(assets, lang))
        tarn_log_at(TARN_LOG_ERROR, "content: cannot extract the language's content into %s: going on without it\n", lang);

    tarn_content_check_data(assets, dir, lang);
    // Read again: on a first unpack the edition's file was written only just now.
    content_edition = dir_edition(dir, true);
    // The folder's edition fills in when none was detected; a detected one is not overridden.
    if (!tarn_region_detected() && content_edition < 3) tarn_region_set(content_edition);
    snprintf(shared_dir, sizeof shared_dir, "%s", dir);

    // At most 16 mod folders and three fixed ones go in, 19 in all. They are handed on in the
    // order mods, engine, language, shared, so changing the order here changes what the script
    // state is given.
    const char *dirs[20];
    int count = 0;
    for (int i = 0; i < tarn_modfiles_count() && i < 16; i++) dirs[count++] = tarn_modfiles_dir(i);
    dirs[count++] = engine_dir;
    dirs[count++] = language_dir;
    dirs[count++] = shared_dir;
    tarn_script *script = tarn_script_create(dirs, count);
    if (!script) {
        note_load_messages(first_log);
        tarn_content_data_problems_report();
        return 0;
    }
    // The assets are lent for the load and taken back whether it succeeds or not, so the loader's
    // pointer does not outlive this call.
    tarn_content_set_load_assets(assets);
    int ok = tarn_content_load(script);
    tarn_content_set_load_assets(nullptr);
    note_load_messages(first_log);
    // The report follows the load, so that its count holds the load's problems as well.
    tarn_content_data_problems_report();
    // The new state is dropped and runtime is left alone, so after a failed reload the former
    // state stays in use.
    if (!ok) {
        tarn_script_destroy(script);
        return 0;
    }
    // The old state goes just after the new one has loaded. The menu install comes last, when
    // runtime already holds the new state.
    tarn_script_destroy(runtime);
    runtime = script;
    runtime_gen++;
    tarn_script_menu_install();
    return 1;
}

int tarn_content_ensure_default(tarn_assets *assets) {
    // Loaded content ends the call here; tarn_content_reload has no such test and goes through the
    // whole path again.
    if (tarn_content_get()->loaded) return 1;
    char d[1024];
    tarn_content_default_dir(assets, d, sizeof d);
    return tarn_content_ensure(assets, tarn_content_engine_scripts(), d);
}

int tarn_content_reload(tarn_assets *assets) {
    // The loaded flag stays as it is: a reload that fails must leave the last content, and the
    // script state it runs with, in force together.
    char d[1024];
    tarn_content_default_dir(assets, d, sizeof d);
    return tarn_content_ensure(assets, tarn_content_engine_scripts(), d);
}

// Null until a first ensure has set the folder, whereas tarn_content_shared_dir answers an empty
// string in that case.
const char *tarn_content_dir(void) { return language_dir[0] ? language_dir : nullptr; }

const char *tarn_content_shared_dir(void) { return shared_dir; }

tarn_script *tarn_content_runtime(void) { return runtime; }

int32_t tarn_content_runtime_gen(void) { return runtime_gen; }
