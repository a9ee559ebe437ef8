// The import's entry points that the shell and the main loop call: the pack beside the program,
// the background import on a thread of its own, the system language, and the disc window's entry.
// The background import's state, progress and error key are separate atomic words: the importer
// thread writes them with release stores (the key always before the state 6 that announces it) and
// the main thread reads them with acquire loads, so a reader that sees 6 sees its key. Start and
// reset belong to the main thread.
#include "import/import.h"

#include "import/disc_import.h"
#include "import/disc_pack.h"
#include "format/discimg.h"
#include "platform/base_path.h"
#include "platform/platform.h"
#include "util/core.h"
#include "util/dirs.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t block_bytes = 1u << 20;
constexpr int64_t mib = 1 << 20;
constexpr const char *bundled_name = "game.tarnpak";

char g_base[1024];
bool g_base_set;
tarn_free_space_fn g_free_space;

int64_t file_size_of(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? (int64_t)st.st_size : -1;
}

// Copies the open source (size bytes) into "<target>.part" in 1 MiB blocks and moves it over the
// target once every byte was written and the file closed cleanly; the ".part" is removed on any
// failure. progress(user, MiB copied, MiB total) after each block.
int copy_to(FILE *in, int64_t size, const char *target, void (*progress)(void *, int, int), void *user) {
    static unsigned char block[block_bytes];
    char part[1200];
    int n = std::snprintf(part, sizeof part, "%s.part", target);
    if (n <= 0 || (size_t)n >= sizeof part) return 0;
    FILE *out = std::fopen(part, "wb");
    if (!out) return 0;
    int64_t copied = 0;
    bool ok = true;
    for (;;) {
        size_t got = std::fread(block, 1, block_bytes, in);
        if (got == 0) {
            if (std::ferror(in)) ok = false;
            break;
        }
        if (std::fwrite(block, 1, got, out) != got) {
            ok = false;
            break;
        }
        copied += (int64_t)got;
        if (progress) progress(user, (int)(copied >> 20), (int)(size >> 20));
    }
    if (std::fclose(out) != 0) ok = false;
    if (ok && copied == size && tarn_replace_file(part, target)) return 1;
    unlink(part);
    return 0;
}

int64_t free_space(const char *dir) {
    if (g_free_space) return g_free_space(dir);
    struct statvfs vfs;
    if (statvfs(dir, &vfs) != 0) return -1;
    return (int64_t)vfs.f_bavail * (int64_t)vfs.f_frsize;
}

// True when the free space is known and below need.
bool short_of_space(const char *dir, int64_t need) {
    int64_t have = free_space(dir);
    return have >= 0 && have < need;
}

bool ends_with_cue(const char *name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n < 4) return false;
    const char *t = name + n - 4;
    return t[0] == '.' && std::tolower((unsigned char)t[1]) == 'c' && std::tolower((unsigned char)t[2]) == 'u' &&
           std::tolower((unsigned char)t[3]) == 'e';
}

// The background importer: its shared words and its private copies of the arguments.
struct importer {
    std::atomic<int> state{TARN_IMPORT_IDLE};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<const char *> key{nullptr};
    char source[1100];
    char name[256];
    char target[1100];
    char work_dir[1100];
    int fd = -1;
    pthread_t thread{};
    bool started = false;
};
importer g_import;

void set_progress(int done, int total) {
    g_import.done.store(done, std::memory_order_release);
    g_import.total.store(total, std::memory_order_release);
}

void set_state(int state) { g_import.state.store(state, std::memory_order_release); }

void fail(const char *key) {
    g_import.key.store(key, std::memory_order_release);
    set_state(TARN_IMPORT_FAILED);
}

void copy_progress(void *, int done, int total) { set_progress(done, total); }
void pack_progress(void *, int, int done, int total) { set_progress(done, total); }

void import_bundled(importer *im) {
    set_state(TARN_IMPORT_COPYING);
    char source[1200];
    int64_t size = 0;
    if (!tarn_bundled_pack_find(source, sizeof source, &size)) return fail("import.cannot_read");
    if (short_of_space(im->work_dir, size + 64 * mib)) return fail("import.no_space");
    if (!tarn_bundled_pack_copy(source, im->target, copy_progress, nullptr)) return fail("import.cannot_write");
    set_state(TARN_IMPORT_DONE);
}

// The image branch; the failure's key, or null when the target pack is in place.
const char *import_image(importer *im, int64_t size) {
    if (ends_with_cue(im->name)) return "import.pick_bin";
    if (short_of_space(im->work_dir, size + 400 * mib)) return "import.no_space";
    set_state(TARN_IMPORT_EXTRACTING);
    tarn_make_dirs(im->work_dir);
    char base[1200], part[1200];
    std::snprintf(base, sizeof base, "%s/import", im->work_dir);
    std::snprintf(part, sizeof part, "%s.part", im->target);
    tarn_disc_tree *tree = nullptr;
    // The extraction opens the image again by its path ("fd:%d" as a duplicate of the descriptor).
    const char *dir = tarn_disc_resolve(im->source, base, &tree);
    if (!dir) return "import.not_a_disc";
    set_state(TARN_IMPORT_PACKING);
    int packed = tarn_disc_pack(dir, part, 0, pack_progress, nullptr);
    tarn_disc_tree_remove(tree);
    if (packed != 0) {
        unlink(part);
        // A pack that could not be written is no reason to call the disc a foreign one.
        return packed == 2 ? "import.cannot_write" : "import.cannot_read";
    }
    if (!tarn_replace_file(part, im->target)) {
        unlink(part);
        return "import.cannot_write";
    }
    return nullptr;
}

// A picked pack copied as it is; the failure's key or null.
const char *import_pack(importer *im, FILE *in, int64_t size) {
    set_state(TARN_IMPORT_COPYING);
    if (short_of_space(im->work_dir, size + 64 * mib)) return "import.no_space";
    set_progress(0, (int)(size >> 20));
    if (std::fseek(in, 0, SEEK_SET) != 0 || !copy_to(in, size, im->target, copy_progress, nullptr))
        return "import.cannot_write";
    return nullptr;
}

// The end state is published only after the source, the work directory and the descriptor are
// closed and removed, so a reader that sees 5 or 6 finds them gone.
void *import_thread(void *) {
    importer *im = &g_import;
    if (std::strncmp(im->source, "bundled:", 8) == 0) {
        import_bundled(im);
        return nullptr;
    }
    const char *key = "import.cannot_read";
    if (FILE *in = tarn_discimg_fopen(im->source)) {
        unsigned char magic[8] = {};
        int64_t size = -1;
        if (std::fseek(in, 0, SEEK_END) == 0) size = (int64_t)std::ftell(in);
        if (size >= 0 && std::fseek(in, 0, SEEK_SET) == 0) {
            size_t got = std::fread(magic, 1, 8, in);
            key = got == 8 && std::memcmp(magic, "TARNPAK1", 8) == 0 ? import_pack(im, in, size) : import_image(im, size);
        }
        std::fclose(in);
    }
    rmdir(im->work_dir);
    if (im->fd >= 0) close(im->fd);
    im->fd = -1;
    if (key)
        fail(key);
    else
        set_state(TARN_IMPORT_DONE);
    return nullptr;
}

void join_started() {
    if (!g_import.started) return;
    pthread_join(g_import.thread, nullptr);
    g_import.started = false;
}

void copy_arg(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text ? text : ""); }

}  // namespace

void tarn_bundled_pack_set_base(const char *dir) {
    g_base_set = dir != nullptr;
    copy_arg(g_base, sizeof g_base, dir);
}

int tarn_bundled_pack_find(char *buf, size_t size, int64_t *size_out) {
    if (size_out) *size_out = 0;
    char base[1024];
    if (g_base_set)
        copy_arg(base, sizeof base, g_base);
    else if (!tarn_platform_base_path(base, sizeof base))
        base[0] = 0;
    if (!base[0]) return 0;
    int n = std::snprintf(buf, size, "%s%s", base, bundled_name);
    if (n <= 0 || (size_t)n >= size) return 0;
    uint64_t bytes = 0;
    FILE *f = tarn_open_regular(buf, UINT64_MAX, &bytes, nullptr, 0);
    if (!f) return 0;
    std::fclose(f);
    if (bytes == 0) return 0;
    if (size_out) *size_out = (int64_t)bytes;
    return 1;
}

int tarn_bundled_pack_copy(const char *source, const char *target, void (*progress)(void *, int, int), void *user) {
    uint64_t bytes = 0;
    FILE *in = tarn_open_regular(source, UINT64_MAX, &bytes, nullptr, 0);
    if (!in) return 0;
    if (file_size_of(target) == (int64_t)bytes) {
        std::fclose(in);
        return 1;
    }
    int ok = copy_to(in, (int64_t)bytes, target, progress, user);
    std::fclose(in);
    return ok;
}

int tarn_bundled_pack_install_desktop(void) {
    char source[1200];
    int64_t size = 0;
    if (!tarn_bundled_pack_find(source, sizeof source, &size)) return 0;
    static tarn_pack_info info;
    if (!tarn_pack_info_read(source, &info) || info.edition > 2) {
        tarn_log_at(TARN_LOG_WARN, "bundled pack %s: not a pack\n", source);
        return 0;
    }
    char target[1200];
    tarn_pack_path_for(info.edition, target, sizeof target);
    if (file_size_of(target) == size) return 0;
    if (!tarn_make_dirs(tarn_packs_dir())) return 0;
    tarn_log_at(TARN_LOG_INFO, "installing the bundled pack into %s\n", target);
    if (!tarn_bundled_pack_copy(source, target, nullptr, nullptr)) {
        tarn_log_at(TARN_LOG_ERROR, "cannot install the bundled pack into %s\n", target);
        return 0;
    }
    char line[1300], file[1200];
    int n = std::snprintf(line, sizeof line, "%s\n", target);
    std::snprintf(file, sizeof file, "%slast_disc", tarn_data_dir());
    tarn_write_file(file, line, (size_t)n, 1);
    return 1;
}

// The language number of a two-letter code (the rule above), for any text.
static int tarn_language_of_code(const char *code) {
    static const char *const codes[] = {"en", "fr", "de", "it", "es", "ja"};
    if (!code) return 0;
    for (int i = 0; i < 6; i++)
        if (strncmp(code, codes[i], 2) == 0 && code[0] && code[1]) return i;
    return 0;
}

int tarn_system_language(void) {
    char code[8];
    return tarn_platform_system_language(code) ? tarn_language_of_code(code) : 0;
}

void tarn_import_set_free_space(tarn_free_space_fn fn) { g_free_space = fn; }

int tarn_import_start(const char *source, int fd, const char *name, const char *target, const char *work_dir) {
    int state = g_import.state.load(std::memory_order_acquire);
    if (g_import.started && state != TARN_IMPORT_DONE && state != TARN_IMPORT_FAILED) return 0;
    join_started();
    copy_arg(g_import.source, sizeof g_import.source, source);
    copy_arg(g_import.name, sizeof g_import.name, name);
    copy_arg(g_import.target, sizeof g_import.target, target);
    copy_arg(g_import.work_dir, sizeof g_import.work_dir, work_dir);
    g_import.fd = fd;
    set_progress(0, 0);
    g_import.key.store(nullptr, std::memory_order_release);
    set_state(TARN_IMPORT_STARTED);
    if (pthread_create(&g_import.thread, nullptr, import_thread, nullptr) != 0) {
        fail("import.cannot_read");
        return 0;
    }
    g_import.started = true;
    return 1;
}

int tarn_import_status(int *done, int *total, const char **error_key) {
    int state = g_import.state.load(std::memory_order_acquire);
    if (done) *done = g_import.done.load(std::memory_order_acquire);
    if (total) *total = g_import.total.load(std::memory_order_acquire);
    if (error_key) *error_key = g_import.key.load(std::memory_order_acquire);
    return state;
}

int tarn_import_close_fd(int fd) { return fd >= 0 ? close(fd) : fd; }

void tarn_import_reset(void) {
    join_started();
    set_state(TARN_IMPORT_IDLE);
}
