// Mod packing and installing. The archive is written under an atomic save's temporary name and
// renamed over the target only when the ZIP writer finished without a failure; the installer's
// copy goes the same way. A mod's name comes from the path the player gave, so it is checked to be
// one plain file name before it becomes part of a path under the mods root.
#include "script/mod_pack.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "pack/zip.h"
#include "script/mods.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

constexpr size_t name_max = 100;

struct file_id {
    dev_t dev;
    ino_t ino;
    bool known;
};

file_id id_of(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return {0, 0, false};
    return {st.st_dev, st.st_ino, true};
}

bool same(const file_id &a, const struct stat &st) { return a.known && a.dev == st.st_dev && a.ino == st.st_ino; }

struct pack_job {
    const char *folder;
    tarn_zip *zip;
    file_id target, temporary;  // an archive written inside the folder is not packed into itself
    int files;
    bool failed;
};

int add_file(void *user, const char *relative, int too_long) {
    auto *job = static_cast<pack_job *>(user);
    if (too_long) return 1;
    char path[1400];
    snprintf(path, sizeof path, "%.1000s/%.300s", job->folder, relative);
    struct stat st;
    if (stat(path, &st) == 0 && (same(job->target, st) || same(job->temporary, st))) return 1;
    tarn_blob blob{};
    if (!blob_read_file(&blob, path)) {
        job->failed = true;
        return 0;
    }
    bool ok = tarn_zip_add(job->zip, relative, blob.data, blob.length);
    blob_free(&blob);
    if (!ok) {
        job->failed = true;
        return 0;
    }
    job->files++;
    return 1;
}

bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool ends_with(const char *s, const char *tail) {
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

// A name that can only ever stand for one entry of the mods root.
bool plain_name(const char *name) {
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strlen(name) > name_max) return false;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 32 || *p == 127) return false;
    return true;
}

// 1 when nothing is at path, or a regular file that begins as a ZIP archive does (a local file
// header, or the end record of an empty archive): the only things a pack may replace.
bool may_replace(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return true;  // nothing there (or no folder for it: the write says so)
    if (!S_ISREG(st.st_mode)) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    unsigned char head[4] = {};
    size_t got = fread(head, 1, sizeof head, f);
    fclose(f);
    return got == 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

int note_top_file(void *user, const char *name, const uint8_t *, size_t) {
    if (strcmp(name, "mod.bdat") == 0) *static_cast<bool *>(user) = true;
    return 1;
}

// Copies the whole file into target through a temporary beside it.
bool copy_file(const tarn_blob &blob, const char *target) {
    char tmp[1400];
    FILE *f = tarn_atomic_open(target, tmp, sizeof tmp, "wb");
    if (!f) return false;
    bool ok = fwrite(blob.data, 1, blob.length, f) == blob.length;
    return tarn_atomic_close(f, tmp, target, ok) == 1;
}

}  // namespace

int tarn_mod_pack(const char *folder, const char *zip_path, char *error, size_t error_size) {
    char scratch[8];
    if (!error || error_size == 0) {
        error = scratch;
        error_size = sizeof scratch;
    }
    error[0] = 0;
    if (!folder || !zip_path) {
        snprintf(error, error_size, "no folder or archive");
        return -1;
    }
    char bdat[1100];
    struct stat st;
    snprintf(bdat, sizeof bdat, "%.1000s/mod.bdat", folder);
    if (stat(bdat, &st) != 0 || !S_ISREG(st.st_mode)) {
        snprintf(error, error_size, "%s: no mod.bdat: not a mod", folder);
        return -1;
    }
    if (!may_replace(zip_path)) {
        snprintf(error, error_size, "%s: something that is not a ZIP archive is there: not replaced", zip_path);
        return -1;
    }
    char tmp[1400];
    pack_job job = {folder, nullptr, id_of(zip_path), {}, 0, false};
    FILE *reserved = tarn_atomic_open(zip_path, tmp, sizeof tmp, "wb");
    job.zip = reserved ? tarn_zip_create(tmp) : nullptr;
    if (!job.zip) {
        tarn_atomic_close(reserved, tmp, zip_path, 0);
        snprintf(error, error_size, "%s: cannot be written", zip_path);
        return -1;
    }
    job.temporary = id_of(tmp);
    tarn_mod_walk(folder, add_file, &job);
    // The writer's own file is closed by the finish; the reserved handle then makes the bytes
    // durable and renames them over the target, or removes them.
    bool ok = tarn_zip_finish(job.zip) && !job.failed;
    if (!tarn_atomic_close(reserved, tmp, zip_path, ok) || !ok) {
        snprintf(error, error_size, "%s: writing failed", zip_path);
        return -1;
    }
    return job.files;
}

int tarn_mod_install(const char *path, const char *mods_root, char *name_out, size_t name_size, char *error,
                     size_t error_size) {
    char scratch[8];
    if (!error || error_size == 0) {
        error = scratch;
        error_size = sizeof scratch;
    }
    error[0] = 0;
    if (name_out && name_size) name_out[0] = 0;
    if (!path || !mods_root) {
        snprintf(error, error_size, "no mod or mods root");
        return 0;
    }
    char given[1024];
    if (strlen(path) >= sizeof given) {
        snprintf(error, error_size, "%.300s...: the path is too long", path);
        return 0;
    }
    snprintf(given, sizeof given, "%s", path);
    size_t n = strlen(given);
    while (n > 1 && (given[n - 1] == '/' || given[n - 1] == '\\')) given[--n] = 0;
    const char *name = given;
    for (const char *p = given; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    if (!plain_name(name)) {
        snprintf(error, error_size, "%s: the mod's name is not a plain file name of at most %zu characters", given,
                 name_max);
        return 0;
    }
    // The mods' scan passes over hidden names: such a mod would be installed and never load.
    if (name[0] == '.') {
        snprintf(error, error_size, "%s: the mod's name begins with '.', which the mods' scan passes over", given);
        return 0;
    }
    if (!tarn_make_dirs(mods_root)) {
        snprintf(error, error_size, "%s: cannot be made", mods_root);
        return 0;
    }
    char installed[128], target[1200];
    if (is_dir(given)) {
        // The mods' scan takes names of at most 100 characters, ".zip" included.
        if (strlen(name) + 4 > name_max) {
            snprintf(error, error_size, "%s: the mod's name is longer than %zu characters", given, name_max - 4);
            return 0;
        }
        snprintf(installed, sizeof installed, "%.100s.zip", name);
        snprintf(target, sizeof target, "%.1000s/%s", mods_root, installed);
        if (tarn_mod_pack(given, target, error, error_size) < 0) return 0;
    } else {
        if (!ends_with(name, ".zip")) {
            snprintf(error, error_size, "%s: not a .zip or a mod's directory", given);
            return 0;
        }
        bool has_bdat = false;
        char top[256];
        if (tarn_zip_read(given, note_top_file, &has_bdat, top, sizeof top, error, error_size) < 0) return 0;
        if (!has_bdat) {
            snprintf(error, error_size, "%s: no mod.bdat at its top: not a mod", given);
            return 0;
        }
        tarn_blob blob{};
        if (!blob_read_file(&blob, given)) {
            snprintf(error, error_size, "%s: cannot be read", given);
            return 0;
        }
        snprintf(installed, sizeof installed, "%s", name);
        snprintf(target, sizeof target, "%.1000s/%s", mods_root, installed);
        bool ok = copy_file(blob, target);
        blob_free(&blob);
        if (!ok) {
            snprintf(error, error_size, "%s: cannot be written", target);
            return 0;
        }
    }
    if (name_out && name_size) snprintf(name_out, name_size, "%s", installed);
    return 1;
}
