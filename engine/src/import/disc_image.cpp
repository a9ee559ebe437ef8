// Extraction of a disc image into its tree. The marker is written last, atomically, so a tree
// without a matching marker is one whose extraction did not finish or that belongs to another
// image; such a tree is removed and extracted again whole.
#include "import/disc_image.h"

#include "format/discimg.h"
#include "util/core.h"
#include "util/dirs.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int tarn_disc_is_image(const char *disc) {
    size_t n = disc ? strlen(disc) : 0;
    if (n < 5) return 0;
    char tail[5];
    for (int i = 0; i < 4; i++) tail[i] = (char)tolower((unsigned char)disc[n - 4 + i]);
    tail[4] = 0;
    return strcmp(tail, ".cue") == 0 || strcmp(tail, ".bin") == 0 || strcmp(tail, ".iso") == 0;
}

// The tree for the image under data_dir (which ends in "/"): 1 with the path in tree, 0 when the
// image's name leaves no usable folder name (empty, "." or "..") or the path does not fit.
static int tarn_disc_tree_path(const char *data_dir, const char *image, char *tree, size_t size) {
    const char *name = image;
    for (const char *p = image; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    int stem = (int)strlen(name) - 4;
    if (stem < 1 || (stem == 1 && name[0] == '.') || (stem == 2 && name[0] == '.' && name[1] == '.')) return 0;
    int n = snprintf(tree, size, "%sdiscs/%.*s", data_dir, stem, name);
    return n > 0 && (size_t)n < size;
}

namespace {

// What the marker records: the image as named and the data file the reader opened.
std::string marker_text(const char *image, const tarn_discimg *opened) {
    char abs[1200];
    tarn_absolute_path(image, abs, sizeof abs);
    struct stat named {}, data {};
    stat(image, &named);
    if (opened && opened->file) fstat(fileno(opened->file), &data);
    char text[1600];
    snprintf(text, sizeof text, "image %s\nsize %lld\nmtime %lld.%09ld\ndata size %lld\ndata mtime %lld.%09ld\n", abs,
             (long long)named.st_size, (long long)named.st_mtim.tv_sec, (long)named.st_mtim.tv_nsec,
             (long long)data.st_size, (long long)data.st_mtim.tv_sec, (long)data.st_mtim.tv_nsec);
    return text;
}

bool write_marker(const char *path, const std::string &text) {
    char tmp[1400];
    FILE *f = tarn_atomic_open(path, tmp, sizeof tmp, "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return tarn_atomic_close(f, tmp, path, ok) == 1;
}

}  // namespace

int tarn_disc_from_image(const char *image, char *tree, size_t size) {
    if (!tarn_disc_tree_path(tarn_data_dir(), image, tree, size)) {
        tarn_log_at(TARN_LOG_ERROR, "cannot extract %s: its file name gives no folder name\n", image);
        return 0;
    }
    char error[256] = "";
    tarn_discimg *img = tarn_discimg_open(image, error, sizeof error);
    if (!img) {
        tarn_log_at(TARN_LOG_ERROR, "cannot read the disc image %s: %s\n", image, error);
        return 0;
    }
    char marker[1300];
    snprintf(marker, sizeof marker, "%s/.extracted", tree);
    std::string want = marker_text(image, img);
    bool ok_read = false;
    tarn_blob had{};
    if (blob_read_file(&had, marker)) {
        ok_read = had.length == want.size() && memcmp(had.data, want.data(), want.size()) == 0;
        blob_free(&had);
    }
    if (ok_read) {
        tarn_discimg_close(img);
        return 1;
    }
    if (!tarn_discimg_is_raw(img))
        tarn_log_at(TARN_LOG_WARN,
                    "%s is a cooked (2048-byte) image: it has no music or movies; use the .cue / .bin dump\n", image);
    tarn_log_at(TARN_LOG_INFO, "extracting %s to %s (once)...\n", image, tree);
    // A tree without a matching marker is unfinished or another image's: it goes before the new one.
    std::error_code ec;
    std::filesystem::remove_all(tree, ec);
    tarn_discimg_totals totals{};
    bool ok = tarn_make_dirs(tree) && tarn_discimg_extract(img, tree, stderr, nullptr, nullptr, &totals);
    tarn_discimg_close(img);
    if (ok) ok = write_marker(marker, want);
    if (!ok) {
        tarn_log_at(TARN_LOG_ERROR, "cannot extract %s to %s\n", image, tree);
        return 0;
    }
    tarn_log_at(TARN_LOG_INFO, "extracted %u files\n", totals.files);
    return 1;
}
