// Mods: the scan of the mods root, the unpacking of ".zip" mods, "mod.bdat", the search order,
// file lookup through the mods and the texture hook. Paths are built with bounded formats; an
// entry whose path would not fit is passed over rather than cut into some other path. The names
// inside a ".zip" are vetted by the ZIP reader and again here before anything is written, so an
// archive can only ever write below its own unpack folder.
#include "script/mods.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "format/assets.h"
#include "format/texture.h"
#include "pack/png.h"
#include "pack/zip.h"
#include "script/bdat.h"
#include "util/core.h"
#include "util/dirs.h"

// Helpers of this file used before their definitions.
static int tarn_modfiles_texture(const char *archive, uint32_t entry, const tarn_texture *texture,
                                 tarn_texture *replacement);

namespace {

// Only the first mod_count entries count, in search order. Pointers handed out by the lookups
// below point in here and are overwritten by the next scan after a reset.
tarn_mod mods[TARN_MODS_MAX];
int mod_count = -1;  // -1: not scanned since the last reset
char root[1024];

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// snprintf that refuses to cut: 1 when the whole text fit.
template <class... A>
bool fits(char *buf, size_t size, const char *fmt, A... args) {
    // snprintf returns the length the text needed, so a buffer of 8 takes at most 7 characters. On
    // refusal the buffer holds cut text and must not be used as a path.
    int n = snprintf(buf, size, fmt, args...);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Removes every entry of the folder (sub-folders first, links not followed), then the folder.
void remove_tree(const char *dir) {
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            char path[2048];
            // An entry passed over here stays on disk, and the rmdir at the end then fails and
            // leaves the folder too.
            if (!fits(path, sizeof path, "%s/%s", dir, e->d_name)) continue;
            struct stat st;
            // lstat sees the link itself, so a link to a folder is unlinked and the folder it
            // points to keeps its contents.
            if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(path);
            else
                unlink(path);
        }
        closedir(d);
    }
    rmdir(dir);
}

struct unpack_job {
    const char *folder;
    int files;
};

int write_entry(void *user, const char *name, const uint8_t *bytes, size_t size) {
    auto *job = static_cast<unpack_job *>(user);
    if (!tarn_zip_safe_name(name, strlen(name))) return 0;
    char path[2048];
    if (!fits(path, sizeof path, "%.1200s/%.700s", job->folder, name)) return 0;
    if (!tarn_write_file(path, bytes, size, 1)) return 0;
    job->files++;
    return 1;
}

// The number of files written, or -1 with the reason.
int unpack(const char *zip, const char *folder, char *error, size_t error_size) {
    // The old contents go first, or files dropped from a newer archive would linger and still be
    // found by the lookups.
    remove_tree(folder);
    if (!tarn_make_dirs(folder)) {
        snprintf(error, error_size, "%.500s: cannot make %.500s", zip, folder);
        return -1;
    }
    unpack_job job = {folder, 0};
    char top[256];
    // A failure part way leaves what was already written; zip_folder leaves no stamp in that case,
    // so the next scan starts over.
    if (tarn_zip_read(zip, write_entry, &job, top, sizeof top, error, error_size) < 0) return -1;
    return job.files;
}

void copy_text(const tarn_bdat *f, int s, const char *key, char *out, size_t size) {
    if (!bdat_text(f, s, key, out, size)) out[0] = 0;
}

// Reads "mod.bdat" of the folder into m; false when the folder holds no mod or it is disabled.
bool read_mod(const char *folder, const char *entry_name, tarn_mod *m) {
    char path[1100], err[300] = "";
    if (!fits(path, sizeof path, "%s/mod.bdat", folder)) return false;
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) {
        if (err[0]) tarn_log_at(TARN_LOG_ERROR, "mods: %s\n", err);
        return false;
    }
    *m = {};
    snprintf(m->dir, sizeof m->dir, "%s", folder);
    int s = bdat_section(f, "mod");
    char enabled[16] = "";
    // Only the exact text "false" disables a mod; a missing key or any other word leaves it on.
    bool on = !(bdat_text(f, s, "enabled", enabled, sizeof enabled) && strcmp(enabled, "false") == 0);
    // Without a name the directory entry stands in, so an archive appears with its ".zip".
    if (!bdat_text(f, s, "name", m->name, sizeof m->name)) snprintf(m->name, sizeof m->name, "%.60s", entry_name);
    m->order = bdat_int(f, s, "order", 0);
    copy_text(f, s, "version", m->version, sizeof m->version);
    copy_text(f, s, "author", m->author, sizeof m->author);
    copy_text(f, s, "license", m->license, sizeof m->license);
    copy_text(f, s, "url", m->url, sizeof m->url);
    int c = bdat_section(f, "credits");
    int what = bdat_column(f, c, "what"), who = bdat_column(f, c, "who"), license = bdat_column(f, c, "license");
    for (int r = 0; r < bdat_rows(f, c) && m->credit_count < TARN_MOD_CREDITS; r++) {
        tarn_mod_credit &k = m->credits[m->credit_count];
        // A credit needs both what and who. The slot is cleared on a miss because the first text
        // may already be in it and the next row uses the same slot.
        if (!bdat_row_text(f, c, r, what, k.what, sizeof k.what) || !bdat_row_text(f, c, r, who, k.who, sizeof k.who) ||
            !k.what[0] || !k.who[0]) {
            k = {};
            continue;
        }
        if (!bdat_row_text(f, c, r, license, k.license, sizeof k.license)) k.license[0] = 0;
        m->credit_count++;
    }
    bdat_free(f);
    return on;
}

bool ends_with(const char *s, const char *tail) {
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

// The folder a ".zip" mod is read from, unpacked when its stamp no longer matches; "" on failure.
bool zip_folder(const char *zip, const char *name, char *folder, size_t size) {
    struct stat st;
    if (stat(zip, &st) != 0) return false;
    // Relies on the caller having checked for ".zip" with at least one character before it; scan
    // does so with its len >= 5 test.
    size_t base = strlen(name) - 4;
    char stamp_path[1100], stamp[64];
    // "night.zip" is unpacked to "mods/night" under the data directory, with its stamp beside it
    // as "mods/night.stamp". Being outside the folder, the stamp is not removed by unpack.
    if (!fits(folder, size, "%.800smods/%.*s", tarn_data_dir(), static_cast<int>(base), name) ||
        !fits(stamp_path, sizeof stamp_path, "%.1000s.stamp", folder))
        return false;
    // An archive of 5120 bytes changed at 1700000000 gives "5120 1700000000". A new size or a new
    // time is enough to unpack again.
    snprintf(stamp, sizeof stamp, "%lld %lld\n", static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime));
    tarn_blob old{};
    if (blob_read_file(&old, stamp_path)) {
        const char *nl = strchr(old.data, '\n');
        size_t line = nl ? static_cast<size_t>(nl - old.data) + 1 : old.length;
        // The lengths are compared first, so a stamp that merely begins the same way does not
        // match.
        bool same = line == strlen(stamp) && memcmp(old.data, stamp, line) == 0;
        blob_free(&old);
        // A matching stamp is not enough by itself, since the unpacked folder may have been
        // deleted.
        if (same && is_dir(folder)) return true;
    }
    // Removed before unpacking and written again only after success, so an interrupted run cannot
    // leave a stamp that vouches for a half-filled folder.
    unlink(stamp_path);
    char err[1024] = "";
    int files = unpack(zip, folder, err, sizeof err);
    if (files < 0) {
        tarn_log_at(TARN_LOG_ERROR, "mods: %s\n", err);
        return false;
    }
    // The result is not needed: without a stamp the archive is simply unpacked again at the next
    // scan.
    tarn_write_file(stamp_path, stamp, strlen(stamp), 1);
    tarn_log_at(TARN_LOG_INFO, "mods: %s unpacked (%d files) to %s\n", zip, files, folder);
    return true;
}

void scan() {
    // Leaves the -1 state at once, so a missing mods root counts as scanned with no mods and is
    // not tried again until a reset.
    mod_count = 0;
    const char *r = tarn_modfiles_root();
    DIR *d = opendir(r);
    if (!d) return;
    while (mod_count < TARN_MODS_MAX) {
        dirent *e = readdir(d);
        if (!e) break;
        const char *name = e->d_name;
        size_t len = strlen(name);
        char folder[1024];
        if (name[0] == '.' || len > 100 || !fits(folder, sizeof folder, "%.900s/%.100s", r, name)) continue;
        if (len >= 5 && ends_with(name, ".zip")) {
            char zip[1024];
            // zip_folder writes the unpack folder into the same buffer, so the archive's path is
            // moved out first.
            memcpy(zip, folder, sizeof zip);
            if (!zip_folder(zip, name, folder, sizeof folder)) continue;
        }
        if (read_mod(folder, name, &mods[mod_count])) mod_count++;
    }
    closedir(d);
    // Sorted by order and then by folder path, and reversed below so that the strongest mod comes
    // first. Orders a 0, b 0 and c 5 end as c, b, a. The lookups stop at their first hit, so a
    // higher order wins, and on a tie the later path.
    std::sort(mods, mods + mod_count, [](const tarn_mod &a, const tarn_mod &b) {
        if (a.order != b.order) return a.order < b.order;
        return strcmp(a.dir, b.dir) < 0;
    });
    std::reverse(mods, mods + mod_count);
    for (int i = 0; i < mod_count; i++) {
        const tarn_mod &m = mods[i];
        tarn_log_at(TARN_LOG_INFO, "mods: %s%s%s%s%s (%s)\n", m.name, m.author[0] ? " by " : "", m.author,
                    m.license[0] ? ", " : "", m.license, m.dir);
        for (int k = 0; k < m.credit_count; k++)
            tarn_log_at(TARN_LOG_INFO, "mods:   %s: %s%s%s\n", m.credits[k].what, m.credits[k].who,
                        m.credits[k].license[0] ? ", " : "", m.credits[k].license);
    }
}

// Asking for the count runs the scan when needed, so an index can be used without any earlier
// call.
const tarn_mod *mod_at(int i) { return i >= 0 && i < tarn_modfiles_count() ? &mods[i] : nullptr; }

}  // namespace

int tarn_modfiles_count(void) {
    if (mod_count < 0) scan();
    return mod_count;
}

const char *tarn_modfiles_dir(int i) {
    const tarn_mod *m = mod_at(i);
    return m ? m->dir : nullptr;
}

const char *tarn_modfiles_name(int i) {
    const tarn_mod *m = mod_at(i);
    return m ? m->name : nullptr;
}

const tarn_mod *tarn_modfiles_info(int i) { return mod_at(i); }

// Stops at the first mod that has the path, the one whose file a lookup would take, even when that
// mod names no author.
const char *tarn_modfiles_author_of(const char *path) {
    if (!path) return "";
    for (int i = 0; i < tarn_modfiles_count(); i++) {
        char full[2048];
        if (fits(full, sizeof full, "%s/%s", mods[i].dir, path) && exists(full)) return mods[i].author;
    }
    return "";
}

// Only marks the list as stale. The next call that needs the count scans again, and the texture
// hook stays as it was last set.
void tarn_modfiles_reset(void) { mod_count = -1; }

// Rebuilt on each call into one shared buffer, so a changed TARN_MODS is seen by the next scan. A
// set but empty variable counts as unset.
const char *tarn_modfiles_root(void) {
    const char *env = getenv("TARN_MODS");
    if (env && env[0])
        snprintf(root, sizeof root, "%s", env);
    else
        snprintf(root, sizeof root, "%smods", tarn_config_dir());
    return root;
}

void tarn_engine_file(const char *relative, char *path, size_t size) {
    if (!path || size == 0) return;
    if (!relative) relative = "";
    for (int i = 0; i < tarn_modfiles_count(); i++)
        if (fits(path, size, "%s/%s", mods[i].dir, relative) && exists(path)) return;
    // The fallback is written without a check that the file exists, so a missing file shows up
    // when the caller opens it.
    snprintf(path, size, "%s/%s", tarn_content_engine_scripts(), relative);
}

// Whatever the folder held is removed before the archive is read, even when the reading then
// fails.
int tarn_modfiles_unpack(const char *zip, const char *folder, char *error, size_t error_size) {
    char scratch[8];
    if (!error || error_size == 0) {
        error = scratch;
        error_size = sizeof scratch;
    }
    error[0] = 0;
    if (!zip || !folder || !folder[0]) {
        snprintf(error, error_size, "no archive or folder");
        return 0;
    }
    return unpack(zip, folder, error, error_size) >= 0;
}

// The hook is chosen from the count at this moment, so call this again after a reset that may add
// the first mod or remove the last.
void tarn_modfiles_install(void) { tarn_assets_set_texture_hook(tarn_modfiles_count() > 0 ? tarn_modfiles_texture : nullptr); }

// The texture hook: 1 with a replacement of the archive texture's size from the first mod that
// has one that decodes.
static int tarn_modfiles_texture(const char *archive, uint32_t entry, const tarn_texture *texture,
                                 tarn_texture *replacement) {
    if (!archive || !texture || !replacement) return 0;
    for (int i = 0; i < tarn_modfiles_count(); i++) {
        char path[1200], pal_path[1200];
        // Entry numbers are padded to three digits: 7 looks for "007.png", while 1234 stays
        // "1234.png".
        snprintf(path, sizeof path, "%.900s/textures/%.200s/%03u.png", mods[i].dir, archive, entry);
        snprintf(pal_path, sizeof pal_path, "%.900s/textures/%.200s/%03u.pal.png", mods[i].dir, archive, entry);
        tarn_blob png{}, pal{};
        if (!blob_read_file(&png, path)) continue;
        // The palette image is optional; without it the decoder gets a null palette of length 0.
        bool with_pal = blob_read_file(&pal, pal_path);
        tarn_texture t{};
        int ok = tarn_texture_decode(reinterpret_cast<const uint8_t *>(png.data), png.length,
                                     with_pal ? reinterpret_cast<const uint8_t *>(pal.data) : nullptr,
                                     with_pal ? pal.length : 0, &t);
        blob_free(&png);
        if (with_pal) blob_free(&pal);
        if (!ok) {
            tarn_log_at(TARN_LOG_ERROR, "mods: %s does not decode\n", path);
            continue;
        }
        if (t.width == texture->width && t.height == texture->height) {
            *replacement = t;
            // The decoded texture passes to the caller with this return, so it is not freed here.
            // One of the wrong size is freed below and the next mod gets its turn.
            return 1;
        }
        tarn_log_at(TARN_LOG_WARN, "mods: %s is %ux%u, the original %ux%u: not used\n", path, t.width, t.height,
                    texture->width, texture->height);
        tarn_texture_free(&t);
    }
    return 0;
}

namespace {

// 299 characters and the ending zero fit a 300 byte buffer. tarn_mod_fold refuses longer paths,
// and the walk flags them to its callback.
constexpr size_t fold_parts = 64, fold_chars = 299;

// Pushes the "/"-separated parts of text onto the stack, folding "." and ".."; false when the stack
// would pass its bound.
bool push_parts(std::vector<std::string_view> &parts, std::string_view text) {
    // ".." on an empty stack does nothing, so no path can climb above the top: base "data/ui" with
    // "../../../x.png" gives "x.png". The bound is on depth at any moment, not on the number of
    // parts read.
    while (!text.empty()) {
        size_t cut = text.find('/');
        std::string_view part = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (parts.size() == fold_parts) return false;
        parts.push_back(part);
    }
    return true;
}

// The real path of a folder with a "/" after it, so that a prefix test cannot take "mod2" for "mod".
bool real_folder(const char *folder, std::string &out) {
    char buf[PATH_MAX];
    if (!realpath(folder, buf)) return false;
    out = buf;
    // The root directory already ends in "/", and a second one would make every prefix test fail.
    if (out.empty() || out.back() != '/') out += '/';
    return true;
}

bool inside(const std::string &real_root, const char *path) {
    char buf[PATH_MAX];
    struct stat st;
    // realpath resolves links and ".." and fails on a dangling link, so the prefix test sees where
    // the file really is. Folders and devices are refused along with missing files.
    if (!realpath(path, buf) || stat(buf, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return strncmp(buf, real_root.c_str(), real_root.size()) == 0;
}

// A path whose target exists and lies outside the real root.
bool leads_out(const std::string &real_root, const char *path) {
    char buf[PATH_MAX];
    return realpath(path, buf) && strncmp(buf, real_root.c_str(), real_root.size()) != 0;
}

// folder is the path as given and is used for opening; real_root serves only to judge where links
// lead.
struct walker {
    const char *folder;
    std::string real_root;
    tarn_mod_file_fn fn;
    void *user;
};

bool walk_dir(walker &w, const std::string &rel) {
    std::string dir = rel.empty() ? std::string(w.folder) : std::string(w.folder) + "/" + rel;
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened counts as empty. False is kept for one meaning, that the
    // callback asked to stop.
    if (!d) return true;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    // readdir has no fixed order; sorting makes the callback order, and so the order of files in a
    // packed archive, the same on each run. The handle is closed before descending, so deep trees
    // do not pile up open directories.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string r = rel.empty() ? name : rel + "/" + name;
        std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        bool too_long = r.size() > fold_chars;
        if (S_ISDIR(st.st_mode)) {
            // An overlong folder is named once with the flag and not entered, since everything
            // below it would be longer still.
            if (too_long) {
                if (!w.fn(w.user, r.c_str(), 1)) return false;
            } else if (!walk_dir(w, r)) {
                return false;
            }
            continue;
        }
        // A link to a regular file within the mod goes on as an ordinary file. A link to a folder
        // never does, so links cannot lead the walk into a loop.
        if (S_ISLNK(st.st_mode) && !inside(w.real_root, full.c_str())) {
            // A link whose target lies outside the mod is named to the caller, never read.
            if (leads_out(w.real_root, full.c_str()) && !w.fn(w.user, r.c_str(), TARN_MOD_LINK_OUT)) return false;
            continue;
        }
        // Pipes, sockets and devices are passed over, as opening a pipe could block the reader.
        if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        if (!w.fn(w.user, r.c_str(), too_long)) return false;
    }
    return true;
}

}  // namespace

int tarn_mod_fold(const char *base, const char *name, char *out, size_t size) {
    if (!out || size == 0) return 0;
    // Cleared before base and name are read, so out must not share a buffer with either.
    out[0] = 0;
    if (!name || name[0] == '/') return 0;
    std::vector<std::string_view> parts;
    // The parts are views into base and name, not copies, so both must stay unchanged until joined
    // is built. A name such as "a/.." folds to an empty text and still succeeds.
    if (!push_parts(parts, base ? base : "") || !push_parts(parts, name)) return 0;
    std::string joined;
    for (std::string_view p : parts) {
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    if (joined.size() > fold_chars || joined.size() >= size) return 0;
    memcpy(out, joined.c_str(), joined.size() + 1);
    return 1;
}

// relative need not be folded first, since inside resolves ".." and links before it compares. The
// answer is also 0 for a file that does not exist.
int tarn_mod_file_inside(const char *root, const char *relative) {
    std::string real_root;
    if (!root || !relative || !real_folder(root, real_root)) return 0;
    std::string full = std::string(root) + "/" + relative;
    return inside(real_root, full.c_str());
}

// 0 means only that the callback stopped the walk; a null or unresolvable folder gives 1 with no
// calls. A callback that stops on a failure has to record it itself, as add_file does with its
// failed flag.
int tarn_mod_walk(const char *folder, tarn_mod_file_fn fn, void *user) {
    if (!folder || !fn) return 1;
    walker w{folder, {}, fn, user};
    if (!real_folder(folder, w.real_root)) return 1;
    return walk_dir(w, "") ? 1 : 0;
}
