// Disc identification, the temporary extraction tree, the packs directory and the desktop import.
// The tree remembers every file it wrote so that its removal deletes exactly those files and the
// directories that became empty, never anything a user put there.
#include "import/disc_import.h"

#include "import/disc_pack.h"
#include "format/discimg.h"
#include "game/edition.h"
#include "pack/pack.h"
#include "script/content_dir.h"
#include "util/core.h"
#include "util/dirs.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Follows symbolic links, so a link to a folder counts as a folder here. A null path must be
// turned away by the caller.
bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, not stat, so a dangling symbolic link still counts as something occupying the name.
bool exists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// A null `out` or a zero size makes the call do nothing, and a null `text` gives an empty string.
// Longer text is cut to fit and stays terminated, so callers can pass optional output buffers
// straight through.
void copy_text(char *out, size_t size, const char *text) {
    if (out && size) std::snprintf(out, size, "%s", text ? text : "");
}

// The image reader's per-file callback: one relative path appended to the tree's list.
void tree_add(void *user, const char *relative_path) {
    tarn_disc_tree *tree = static_cast<tarn_disc_tree *>(user);
    // The list grows by doubling, from 0 to 256 to 512 and so on. `capacity` is updated after the
    // reallocation succeeded, so on failure the old list and its count still match.
    if (tree->count == tree->capacity) {
        int capacity = tree->capacity ? tree->capacity * 2 : 256;
        char **files = static_cast<char **>(tarn_realloc(tree->files, sizeof(char *) * (size_t)capacity));
        if (!files) return;
        tree->files = files;
        tree->capacity = capacity;
    }
    // The path is copied because the list keeps it until the tree is removed, long after this
    // callback returns. The length includes the terminator.
    size_t n = std::strlen(relative_path) + 1;
    char *copy = static_cast<char *>(tarn_alloc(n));
    if (!copy) return;
    std::memcpy(copy, relative_path, n);
    tree->files[tree->count++] = copy;
}

// FTW_DP marks a directory visited after its contents. rmdir refuses one that still holds
// something, and that refusal is what spares foreign files. Returning 0 keeps the walk going after
// such a refusal.
int remove_empty_dir(const char *path, const struct stat *, int type, struct FTW *) {
    if (type == FTW_DP) rmdir(path);
    return 0;
}

// Removes the recorded files, then the directories that held them from the deepest up (eight
// levels, as deep as the image reader writes), then the tree directory; directories that still
// hold something stay.
void remove_tree(tarn_disc_tree *tree) {
    size_t base = std::strlen(tree->path);
    char full[2200];
    for (int i = 0; i < tree->count; i++) {
        std::snprintf(full, sizeof full, "%s/%s", tree->path, tree->files[i]);
        unlink(full);
    }
    // Each pass cuts `depth` components off every recorded path. For "a/b/c.bin", depth 1 tries
    // "a/b" and depth 2 tries "a"; depth 3 reaches the tree itself, which the check below turns
    // away. A directory shared by many files is simply tried again, and the repeated rmdir fails
    // harmlessly.
    for (int depth = 1; depth <= 8; depth++)
        for (int i = 0; i < tree->count; i++) {
            int n = std::snprintf(full, sizeof full, "%s/%s", tree->path, tree->files[i]);
            if (n <= 0 || (size_t)n >= sizeof full) continue;
            for (int cut = 0; cut < depth; cut++) {
                char *slash = std::strrchr(full, '/');
                if (!slash) break;
                *slash = 0;
            }
            // Accepts paths strictly below the tree directory, so cutting more components than a
            // short path has can never remove the tree's parents.
            if (std::strlen(full) > base && std::strncmp(full, tree->path, base) == 0 && full[base] == '/') rmdir(full);
        }
    // The reader also makes directories for files it then leaves out (the Form 2 files of a cooked
    // image): remove every directory of the tree that is empty now, deepest first, without
    // following links. Files nobody recorded stay, and so do the directories holding them.
    nftw(tree->path, remove_empty_dir, 16, FTW_DEPTH | FTW_PHYS);
    // Succeeds when nothing is left inside; otherwise the tree directory stays with the files
    // nobody recorded.
    rmdir(tree->path);
    // The list is released and reset, but the struct itself stays allocated for the caller to
    // free. The zeroed count makes a following free_tree free just the struct.
    for (int i = 0; i < tree->count; i++) tarn_free(tree->files[i]);
    tarn_free(tree->files);
    tree->files = nullptr;
    tree->count = tree->capacity = 0;
}

// Releases memory alone and leaves the disk untouched, which suits a tree that has written nothing
// or has already been removed.
void free_tree(tarn_disc_tree *tree) {
    for (int i = 0; i < tree->count; i++) tarn_free(tree->files[i]);
    tarn_free(tree->files);
    tarn_free(tree);
}

constexpr const char *cooked_notice =
    "Imported without music and movies: this image keeps 2048 bytes of each sector. Dump the disc raw (a .cue "
    "with its .bin, for example with cdrdao read-cd --read-raw) and import that";

const char *phase_text(int phase) {
    static const char *const texts[] = {"Packing the graphics and sounds", "Packing the movies", "Packing the songs",
                                        "Finishing the pack"};
    // Out-of-range phases are clamped: -1 gives the first text and 7 the last.
    return texts[phase < 0 ? 0 : phase > 3 ? 3 : phase];
}

// The packing's progress handed on to the import's hooks with the phase's text.
void on_pack(void *user, int phase, int done, int total) {
    // `user` is the hooks pointer that tarn_disc_import passed with its const cast away; it is
    // made const again here and not written to.
    const tarn_import_hooks *hooks = static_cast<const tarn_import_hooks *>(user);
    if (hooks && hooks->on_progress) hooks->on_progress(hooks->user, phase_text(phase), done, total);
}

}  // namespace

// Answers the region number, or -1 when SYSTEM.CNF cannot be read, names no known region, or names
// an executable that the disc's root lacks.
int tarn_disc_identify(tarn_discimg *image) {
    char cnf[2049];
    // Reads at most 2048 bytes into 2049, which leaves room for the terminator written below.
    size_t n = tarn_discimg_read_root_file(image, "SYSTEM.CNF", cnf, 2048);
    if (!n) return -1;
    cnf[n] = 0;
    tarn_region region = tarn_region_from_system_cnf(cnf, n);
    if (region < 0 || region >= TARN_REGION_UNKNOWN) return -1;
    return tarn_discimg_has_root_file(image, tarn_region_exe_name(region)) ? region : -1;
}

// Identifies the disc before extracting, so a foreign image is refused without a file being
// written. `tree` may be null, in which case no file names are recorded.
int tarn_disc_extract(const char *image_path, const char *dir, tarn_disc_tree *tree) {
    char why[1200] = "";
    tarn_discimg *image = tarn_discimg_open(image_path, why, sizeof why);
    if (!image) {
        tarn_log_at(TARN_LOG_ERROR, "pack: %s\n", why);
        return 0;
    }
    if (tarn_disc_identify(image) < 0) {
        tarn_log_at(TARN_LOG_ERROR,
                    "pack: %s is not the game's disc: its SYSTEM.CNF boots no edition's executable (%s, %s or %s) "
                    "that the disc holds\n",
                    image_path, tarn_region_exe_name(0), tarn_region_exe_name(1), tarn_region_exe_name(2));
        tarn_discimg_close(image);
        return 0;
    }
    if (!tarn_discimg_is_raw(image))
        tarn_log_at(TARN_LOG_WARN,
                    "pack: %s is a cooked (2048-byte) image: the music and the movies' audio need the .bin / .cue\n",
                    image_path);
    tarn_discimg_totals totals{};
    int ok = tarn_discimg_extract(image, dir, stderr, tree ? tree_add : nullptr, tree, &totals);
    tarn_discimg_close(image);
    tarn_log_at(TARN_LOG_INFO,
                "pack: extracted %d files (%llu bytes) from %s into %s; left out: %d other-locale entries, %d Form 2 "
                "files\n",
                (int)totals.files, (unsigned long long)totals.bytes, image_path, dir, (int)totals.dummies,
                (int)totals.form2_skipped);
    return ok;
}

// A folder is returned as given with a null tree, so there is nothing to remove afterwards. For an
// image the returned path lies inside the tree struct, so it is valid until tarn_disc_tree_remove
// frees it.
const char *tarn_disc_resolve(const char *path, const char *base, tarn_disc_tree **tree_out) {
    if (tree_out) *tree_out = nullptr;
    if (!path || !base) return nullptr;
    if (is_dir(path)) return path;
    tarn_disc_tree *tree = static_cast<tarn_disc_tree *>(tarn_calloc(1, sizeof *tree));
    if (!tree) return nullptr;
    int n = std::snprintf(tree->path, sizeof tree->path, "%s.tree", base);
    if (n <= 0 || (size_t)n >= sizeof tree->path) {
        tarn_log_at(TARN_LOG_ERROR, "pack: %s.tree: the path is too long\n", base);
        free_tree(tree);
        return nullptr;
    }
    // An existing path is refused rather than reused, since its contents are not in this tree's
    // list. free_tree is used here because nothing has been written yet.
    if (exists(tree->path)) {
        tarn_log_at(TARN_LOG_ERROR, "pack: %s exists: remove it or extract the image yourself\n", tree->path);
        free_tree(tree);
        return nullptr;
    }
    // A failed extraction may have left some files behind, so the recorded ones are removed before
    // the struct is freed.
    if (!tarn_disc_extract(path, tree->path, tree)) {
        remove_tree(tree);
        tarn_free(tree);
        return nullptr;
    }
    if (tree_out) {
        *tree_out = tree;
        return tree->path;
    }
    // Without a place to hand the tree out the caller could never remove it.
    remove_tree(tree);
    tarn_free(tree);
    return nullptr;
}

// Null is accepted, which lets callers pass on whatever tarn_disc_resolve gave them, including the
// null tree of a plain folder.
void tarn_disc_tree_remove(tarn_disc_tree *tree) {
    if (!tree) return;
    if (tree->path[0] && tree->count > 0) remove_tree(tree);
    free_tree(tree);
}

// Takes the first region whose executable can be opened in the folder. No match gives 3, unlike
// the -1 of tarn_disc_identify.
int tarn_disc_tree_region(const char *dir) {
    for (int region = 0; region < 3; region++) {
        char full[1200];
        std::snprintf(full, sizeof full, "%s/%s", dir, tarn_region_exe_name(region));
        FILE *f = std::fopen(full, "rb");
        if (f) {
            std::fclose(f);
            return region;
        }
    }
    return 3;
}

// The result is a static buffer rewritten by each call, so callers that keep it copy it. It ends
// in "/" so that file names can be appended directly: "/a/packs" in the variable becomes
// "/a/packs/". An empty variable counts as unset.
const char *tarn_packs_dir(void) {
    static char dir[1100];
    const char *env = getenv("TARN_PACKS_DIR");
    if (env && *env) {
        size_t n = std::strlen(env);
        std::snprintf(dir, sizeof dir, "%s%s", env, env[n - 1] == '/' ? "" : "/");
    } else {
        std::snprintf(dir, sizeof dir, "%spacks/", tarn_data_dir());
    }
    return dir;
}

// Returns snprintf's length, so a value of `size` or more means the path was cut.
int tarn_pack_path_for(int edition, char *buf, size_t size) {
    return std::snprintf(buf, size, "%s%s.tarnpak", tarn_packs_dir(), tarn_region_exe_name(edition));
}

int tarn_pack_info_read(const char *path, tarn_pack_info *info) {
    std::memset(info, 0, sizeof *info);
    copy_text(info->path, sizeof info->path, path);
    // Edition 3 and version -1 stand for "unknown" and remain when the pack cannot be opened;
    // edition 3 also remains when it holds no known executable.
    info->edition = 3;
    info->content_version = -1;
    tarn_pack *pack = path ? tarn_pack_open(path) : nullptr;
    if (!pack) return 0;
    for (int region = 0; region < 3; region++) {
        char name[64];
        std::snprintf(name, sizeof name, "file/%s", tarn_region_exe_name(region));
        if (tarn_pack_find(pack, name) >= 0) {
            info->edition = region;
            break;
        }
    }
    info->content_version = tarn_content_pack_version(pack);
    // Current means made with the same content version as the running program, not merely
    // readable.
    info->current = info->content_version == tarn_content_version();
    tarn_pack_close(pack);
    struct stat st;
    info->size = stat(path, &st) == 0 ? (int64_t)st.st_size : 0;
    return 1;
}

int tarn_packs_scan(tarn_pack_info *list, int max) {
    const char *dir = tarn_packs_dir();
    char folder[1100];
    // Copied out of the static buffer, which any later tarn_packs_dir call rewrites.
    copy_text(folder, sizeof folder, dir);
    int count = 0, names_count = 0;
    char **names = tarn_disc_list_dir(folder, ".tarnpak", &names_count);
    for (int i = 0; i < names_count && count < max; i++) {
        char path[1200];
        std::snprintf(path, sizeof path, "%s%s", folder, names[i]);
        // A file that does not open as a pack leaves `count` alone, so the next one reuses its
        // slot.
        if (tarn_pack_info_read(path, &list[count])) count++;
    }
    tarn_disc_free_names(names, names_count);
    // Sorted by edition, with unknown ones (3) last; packs of the same edition keep their listing
    // order.
    std::stable_sort(list, list + count,
                     [](const tarn_pack_info &a, const tarn_pack_info &b) { return a.edition < b.edition; });
    return count;
}

// Returns 0 when a new pack was made, 1 when an existing one was kept and 2 on failure. `error`
// can hold text with a 0 too: the notice for a cooked image.
int tarn_disc_import(const char *path, const tarn_import_hooks *hooks, char *pack_out, size_t pack_size, char *error,
                     size_t error_size) {
    static const tarn_import_hooks none{};
    if (!hooks) hooks = &none;
    copy_text(error, error_size, "");
    copy_text(pack_out, pack_size, "");
    char dir[1100];
    copy_text(dir, sizeof dir, tarn_packs_dir());
    char reason[1400];
    if (!tarn_make_dirs(dir)) {
        std::snprintf(reason, sizeof reason, "cannot make %s", dir);
        copy_text(error, error_size, reason);
        return 2;
    }
    if (hooks->on_progress) hooks->on_progress(hooks->user, "Reading the disc", 0, 0);

    // The pack of the edition, and whether the user keeps one that exists.
    char pack[1200] = "";
    tarn_pack_info existing;
    // True when a readable pack exists and the hook is absent or answers zero. A file there that
    // does not open as a pack is not asked about and gets replaced.
    auto keep_existing = [&]() {
        if (!tarn_pack_info_read(pack, &existing)) return false;
        return !(hooks->on_replace && hooks->on_replace(hooks->user, &existing));
    };

    // The image is identified first so that the question about an existing pack comes before the
    // long extraction. If it cannot be opened as an image, as with a folder, the edition stays -1
    // and is found from the files further down.
    int edition = -1;
    bool cooked = false;
    if (tarn_discimg *image = tarn_discimg_open(path, nullptr, 0)) {
        edition = tarn_disc_identify(image);
        cooked = !tarn_discimg_is_raw(image);
        tarn_discimg_close(image);
    }
    if (edition >= 0) {
        tarn_pack_path_for(edition, pack, sizeof pack);
        if (keep_existing()) {
            copy_text(pack_out, pack_size, pack);
            return 1;
        }
    }

    char base[1200];
    // `dir` ends in "/", so the extraction goes to ".import.tree" inside the packs directory.
    std::snprintf(base, sizeof base, "%s.import", dir);
    tarn_disc_tree *tree = nullptr;
    const char *source = tarn_disc_resolve(path, base, &tree);
    if (!source) {
        // A tree that an earlier run left blocks the import; the user has to remove it.
        std::string left = std::string(base) + ".tree";
        if (!is_dir(path) && exists(left.c_str()))
            copy_text(error, error_size,
                      ("An earlier import left the folder " + left + ": remove it and try again").c_str());
        else
            copy_text(error, error_size, "Cannot read the disc image");
        return 2;
    }
    // Reached with an unknown edition when the image check above gave no answer; otherwise the
    // path is set and the question already asked.
    if (edition < 0) {
        edition = tarn_disc_tree_region(source);
        if (edition == 3) {
            tarn_disc_tree_remove(tree);
            copy_text(error, error_size, "Not a Tarn a Wimble disc");
            return 2;
        }
        tarn_pack_path_for(edition, pack, sizeof pack);
        if (keep_existing()) {
            tarn_disc_tree_remove(tree);
            copy_text(pack_out, pack_size, pack);
            return 1;
        }
    }

    char part[1300];
    // Packing writes to a ".part" name, so a failure leaves an existing pack as it was.
    std::snprintf(part, sizeof part, "%s.part", pack);
    char why[600] = "";
    int packed = tarn_disc_pack_why(source, part, 0, on_pack, const_cast<tarn_import_hooks *>(hooks), why, sizeof why);
    // Removed before the result is checked, so success and failure both clean up. `source` may
    // point into the tree and must not be used after this.
    tarn_disc_tree_remove(tree);
    if (packed != 0) {
        unlink(part);
        copy_text(error, error_size, why[0] ? why : "The pack could not be made (the log says why)");
        return 2;
    }
    if (!tarn_replace_file(part, pack)) {
        unlink(part);
        std::snprintf(reason, sizeof reason, "cannot write %s", pack);
        copy_text(error, error_size, reason);
        return 2;
    }
    tarn_log_at(TARN_LOG_INFO, "pack: %s made from %s\n", pack, path);
    copy_text(pack_out, pack_size, pack);
    if (cooked) {
        // The pack plays, but without the songs and the movies' pictures and sound, which such an
        // image does not hold: say so now and how to get them, rather than at every start.
        copy_text(error, error_size, cooked_notice);
        tarn_log_at(TARN_LOG_WARN, "pack: %s\n", cooked_notice);
    }
    return 0;
}
