// Disc images. Every logical sector read seeks to n x sector size and reads the whole sector; the
// 2048 user bytes begin at the user-data offset. Directory records are checked against their
// sector before any field is read, names are checked before they become paths, and each directory
// extent is walked at most once, so a damaged or hostile directory tree cannot loop or escape.
#include "format/discimg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Turns an image into sectors, sectors into directory records, and records into files on the host.
// tarn_discimg_open settles the sector size and user-data offset, from the cue sheet or by probing
// the image, and takes the root extent from sector 16; later calls rely on those fields. Root-file
// lookups and extraction share read_dir and read_sector, which move the image's one file position.
// During extraction a walker carries the target, log, totals and visited extents down the
// recursion, and the first read or write failure ends it.
constexpr int user_bytes = 2048;
constexpr int raw_bytes = 2352;
constexpr int max_depth = 8;
// Tested against byte 18 of a raw Mode 2 sector: 12 sync bytes, 4 header bytes, then file number,
// channel and submode.
constexpr uint8_t submode_form2 = 0x20;

void fail(char *buf, size_t size, const char *reason, const char *what) {
    if (buf && size) std::snprintf(buf, size, "%s%s%s", reason, ": ", what);
}

bool starts_with_word(const char *line, const char *word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

// Reads the cue sheet: the image's path and its sector format. 0 with the reason set on failure.
int read_cue(const char *cue, std::string *image, int *sector_size, int *offset, char *err, size_t err_size) {
    FILE *f = tarn_open_regular(cue, TARN_BLOB_MAX, nullptr, nullptr, 0);
    if (!f) {
        fail(err, err_size, "cannot open the cue sheet", cue);
        return 0;
    }
    char line[1024];
    std::string name;
    bool have_file = false, have_track = false;
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = 0;
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        // The first FILE and the first TRACK decide; later tracks, such as audio after the data
        // track, are passed over and so cannot trigger the refusal below.
        if (!have_file && starts_with_word(p, "FILE")) {
            const char *q1 = std::strchr(p, '"');
            const char *q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
            // Quotes let a name contain blanks: "my disc.bin" is taken whole, while without both
            // quotes the name would end at "my".
            if (q1 && q2) {
                name.assign(q1 + 1, (size_t)(q2 - q1 - 1));
            } else {
                const char *w = p + 4;
                while (*w == ' ' || *w == '\t') w++;
                name.assign(w, std::strcspn(w, " \t"));
            }
            if (name.size() > 699) name.resize(699);
            have_file = !name.empty();
        } else if (!have_track && starts_with_word(p, "TRACK")) {
            // The offset is what precedes the user data: 12 sync + 4 header + 8 subheader bytes =
            // 24 for Mode 2, 12 + 4 = 16 for Mode 1, and nothing in a cooked sector.
            if (std::strstr(p, "MODE2/2352")) *sector_size = raw_bytes, *offset = 24;
            else if (std::strstr(p, "MODE1/2352")) *sector_size = raw_bytes, *offset = 16;
            else if (std::strstr(p, "MODE1/2048") || std::strstr(p, "MODE2/2048")) *sector_size = user_bytes, *offset = 0;
            else {
                std::fclose(f);
                fail(err, err_size, "the first track is not a data track", p);
                return 0;
            }
            have_track = true;
        }
    }
    std::fclose(f);
    if (!have_file || !have_track) {
        fail(err, err_size, "no FILE / TRACK in the cue sheet", cue);
        return 0;
    }
    // A relative name is taken from the cue sheet's directory: "/a/b.cue" naming "c.bin" gives
    // "/a/c.bin". The name is known to be non-empty here, so name[0] is a real character.
    const char *slash = std::strrchr(cue, '/');
    if (name[0] == '/' || !slash) {
        *image = name;
    } else {
        *image = std::string(cue, (size_t)(slash - cue)) + "/" + name;
    }
    return 1;
}

bool ends_with_cue(const char *path) {
    size_t n = std::strlen(path);
    // Fewer than 4 characters would put the pointer below before the start of the string. Setting
    // bit 0x20 lowers ASCII capitals, so ".CUE" matches too.
    if (n <= 3) return false;
    const char *e = path + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'c' && (e[2] | 0x20) == 'u' && (e[3] | 0x20) == 'e';
}

// Reads logical sector n whole into buf (sector_size bytes).
bool read_sector(tarn_discimg *img, uint32_t n, uint8_t *buf) {
    // Compared in 64 bits, because a sector number from a damaged record may exceed INT32_MAX and
    // must not turn negative.
    if ((int64_t)n >= img->sector_count) return false;
    // n is widened before the multiplication: raw sector 2000000 starts at byte 4704000000, which
    // does not fit in 32 bits.
    if (fseeko(img->file, (off_t)n * img->sector_size, SEEK_SET) != 0) return false;
    return std::fread(buf, 1, (size_t)img->sector_size, img->file) == (size_t)img->sector_size;
}

// One directory record with its extent and size as the disc states them; whoever reads the extent
// must check it against the image.
struct record {
    uint32_t extent;
    uint32_t size;
    bool dir;
    std::string name;  // cut at ";"
    bool special;      // the directory itself or its parent
};

// The records of one directory, in order; false when a sector is outside the image or short.
bool read_dir(tarn_discimg *img, uint32_t extent, uint32_t size, std::vector<record> *out) {
    std::vector<uint8_t> sector((size_t)img->sector_size);
    // Rounded up in 64 bits, since a size near UINT32_MAX would wrap in 32; a size of 2049 takes 2
    // sectors.
    uint32_t sectors = (uint32_t)(((uint64_t)size + user_bytes - 1) / user_bytes);
    for (uint32_t s = 0; s < sectors; s++) {
        if (!read_sector(img, extent + s, sector.data())) return false;
        const uint8_t *u = sector.data() + img->user_offset;
        size_t pos = 0;
        // Leaving this loop early goes on with the directory's next sector, because ISO 9660
        // records do not cross a sector boundary and the rest of a sector is zero.
        while (pos < user_bytes) {
            size_t len = u[pos];
            // A record shorter than its fixed part, or one that runs out of the sector, ends the
            // sector's records just as a zero length does.
            if (len < 34 || pos + len > user_bytes) break;
            const uint8_t *r = u + pos;
            size_t name_len = r[32];
            // The name starts at byte 33 and must end inside its record. With the minimum length
            // of 34 checked above, r[33] is readable too.
            if (33 + name_len > len) break;
            record rec;
            // ISO 9660 stores these numbers in both byte orders, the little-endian copy first, so
            // reading the first four bytes of the field is enough.
            rec.extent = rd_u32le(r + 2);
            rec.size = rd_u32le(r + 10);
            rec.dir = (r[25] & 2) != 0;
            // ISO 9660 names the directory itself with the single byte 0 and its parent with the
            // single byte 1.
            rec.special = name_len == 1 && (r[33] == 0 || r[33] == 1);
            rec.name.assign(reinterpret_cast<const char *>(r + 33), name_len);
            // Drops the version suffix: "README.TXT;1" becomes "README.TXT".
            size_t semi = rec.name.find(';');
            if (semi != std::string::npos) rec.name.resize(semi);
            out->push_back(rec);
            pos += len;
        }
    }
    return true;
}

// Rereads the root directory on each call and takes the first exact, case-sensitive match. A final
// dot left after the version is cut remains part of the name here, whereas walk removes it.
bool find_root(tarn_discimg *img, const char *name, record *found) {
    std::vector<record> recs;
    if (!read_dir(img, img->root_extent, img->root_size, &recs)) return false;
    for (const record &r : recs)
        if (!r.dir && !r.special && r.name == name) {
            *found = r;
            return true;
        }
    return false;
}

// A name usable as one path component: not empty, not "." or "..", no separators or control bytes.
bool plain_name(const std::string &n) {
    if (n.empty() || n == "." || n == "..") return false;
    // Read as unsigned so that bytes from 0x80 up pass; as negative chars they would count as
    // control bytes.
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

// State shared by the whole extraction. The image, log and totals are borrowed, and walked holds
// the start sectors of directories already entered.
struct walker {
    tarn_discimg *img;
    std::string dir;
    FILE *log;
    tarn_discimg_file_fn on_file;
    void *user;
    tarn_discimg_totals *totals;
    std::set<uint32_t> walked;
};

// Writes one file to dir/rel. A false result stops the whole extraction, so a file that is merely
// left out returns true.
bool write_file(walker *w, const record &r, const std::string &rel) {
    tarn_discimg *img = w->img;
    uint32_t sectors = (uint32_t)(((uint64_t)r.size + user_bytes - 1) / user_bytes);
    // Songs and movies of a cooked image are left out before their extent is looked at: their
    // recorded size may count Form 2 sectors that the image does not hold.
    if (img->sector_size == user_bytes && (rel.rfind("XA/", 0) == 0 || rel.rfind("STR/", 0) == 0)) {
        std::fprintf(w->log,
                     "discimg: %s holds Mode 2 Form 2 sectors, which a cooked (2048-byte) image has cut short: "
                     "extract it from the .bin / .cue\n",
                     rel.c_str());
        w->totals->form2_skipped++;
        return true;
    }
    std::vector<uint8_t> sector((size_t)img->sector_size);
    // Checked before the target is opened, so a record pointing outside the image creates no file.
    // The sum is made in 64 bits and cannot wrap.
    if ((uint64_t)r.extent + sectors > (uint64_t)img->sector_count) {
        std::fprintf(w->log, "discimg: %s runs past the image\n", rel.c_str());
        return false;
    }
    // One Form 2 sector anywhere makes the whole file go out as full 2352-byte sectors. The scan
    // must finish before writing starts, because the choice applies from the first sector on.
    bool raw_form = false;
    if (img->sector_size == raw_bytes && img->user_offset == 24) {
        for (uint32_t s = 0; s < sectors && !raw_form; s++) {
            if (!read_sector(img, r.extent + s, sector.data())) {
                std::fprintf(w->log, "discimg: %s runs past the image\n", rel.c_str());
                return false;
            }
            raw_form = (sector[18] & submode_form2) != 0;
        }
    }
    std::string target = w->dir + "/" + rel;
    FILE *out = std::fopen(target.c_str(), "wb");
    if (!out) {
        std::fprintf(w->log, "discimg: cannot write %s\n", target.c_str());
        return false;
    }
    uint64_t left = r.size;
    for (uint32_t s = 0; s < sectors; s++) {
        if (!read_sector(img, r.extent + s, sector.data())) {
            std::fclose(out);
            std::fprintf(w->log, "discimg: %s runs past the image\n", rel.c_str());
            return false;
        }
        const uint8_t *from = raw_form ? sector.data() : sector.data() + img->user_offset;
        // User data is cut to the recorded size: 5000 bytes go out as 2048, 2048 and 904. Raw form
        // ignores the remainder, so a 6144-byte record gives 3 x 2352 = 7056 bytes.
        size_t n = raw_form ? (size_t)raw_bytes : (size_t)(left < user_bytes ? left : user_bytes);
        if (std::fwrite(from, 1, n, out) != n) {
            std::fclose(out);
            std::fprintf(w->log, "discimg: cannot write %s\n", target.c_str());
            return false;
        }
        w->totals->bytes += n;
        left -= left < user_bytes ? left : user_bytes;
    }
    // Closing flushes buffered data, so a full disk may show up only here; the file is counted
    // after that.
    if (std::fclose(out) != 0) {
        std::fprintf(w->log, "discimg: cannot write %s\n", target.c_str());
        return false;
    }
    w->totals->files++;
    if (w->on_file) w->on_file(w->user, rel.c_str());
    return true;
}

// Extracts one directory, depth first; rel is its path below the target, empty for the root at
// depth 0. Skipped directories return true so that their siblings are still extracted.
bool walk(walker *w, uint32_t extent, uint32_t size, const std::string &rel, int depth) {
    if (depth > max_depth || size == 0) return true;
    // A directory extent that was walked already (a record pointing back up the tree, or two
    // records sharing one directory) is not walked again.
    if (!w->walked.insert(extent).second) return true;
    std::vector<record> recs;
    if (!read_dir(w->img, extent, size, &recs)) {
        std::fprintf(w->log, "discimg: a directory runs past the image\n");
        return false;
    }
    for (record &r : recs) {
        if (r.special) continue;
        // A name without an extension may be recorded as "NAME.;1", which is "NAME." by now and
        // becomes "NAME". This comes before the name check, which still refuses what is left of
        // "." and "..".
        if (!r.name.empty() && r.name.back() == '.') r.name.pop_back();
        if (!plain_name(r.name)) {
            std::fprintf(w->log, "discimg: a record in /%s has a name that is not a plain file name; left out\n",
                         rel.c_str());
            continue;
        }
        std::string child = rel.empty() ? r.name : rel + "/" + r.name;
        if (r.dir) {
            // Directories at depths 1 to 8 are extracted; a deeper one is neither created nor
            // entered.
            if (depth + 1 > max_depth) continue;
            std::string path = w->dir + "/" + child;
            // Made before descending, because write_file does not create parent directories. A
            // second record sharing an extent still gets its directory, though it is not filled
            // again.
            if (!tarn_make_dirs(path.c_str())) {
                std::fprintf(w->log, "discimg: cannot make %s\n", path.c_str());
                return false;
            }
            if (!walk(w, r.extent, r.size, child, depth + 1)) return false;
        } else if (r.name == "DUMMY.BIN") {
            w->totals->dummies++;
        } else if (!write_file(w, r, child)) {
            return false;
        }
    }
    return true;
}

}  // namespace

FILE *tarn_discimg_fopen(const char *path) {
    if (!path) return nullptr;
    if (std::strncmp(path, "fd:", 3) == 0) {
        char *end = nullptr;
        errno = 0;
        long fd = std::strtol(path + 3, &end, 10);
        // The number must take up the rest of the string, so "fd:" and "fd:3x" are refused. The
        // upper bound keeps the value within int for dup.
        if (end == path + 3 || *end || errno || fd < 0 || fd > 1 << 20) return nullptr;
        // Closing the stream then leaves the inherited descriptor open. The two share one file
        // position, which may be anywhere, hence the rewind below.
        int copy = dup((int)fd);
        if (copy < 0) return nullptr;
        FILE *f = fdopen(copy, "rb");
        if (!f) {
            close(copy);
            return nullptr;
        }
        if (fseeko(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            return nullptr;
        }
        return f;
    }
    // A named image is a regular file or a disc drive's block device; a FIFO, a directory or a
    // character device is refused, and the open never waits for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // The type is checked on the open descriptor rather than the path, so what was checked is what
    // gets read.
    FILE *f = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        close(fd);
        return nullptr;
    }
    // Non-blocking mode was wanted for the open alone; later reads use the ordinary blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return f;
}

// The caller releases the result with tarn_discimg_close. A null path or a failed allocation of
// the image gives null with an empty message.
tarn_discimg *tarn_discimg_open(const char *path, char *error_buf, size_t error_size) {
    if (error_buf && error_size) error_buf[0] = 0;
    if (!path) return nullptr;
    int sector_size = 0, offset = 0;
    std::string image = path;
    // For a cue sheet this replaces the image path and sets the sector size; a size still 0
    // afterwards means the format has to be probed.
    if (ends_with_cue(path) && !read_cue(path, &image, &sector_size, &offset, error_buf, error_size)) return nullptr;
    FILE *f = tarn_discimg_fopen(image.c_str());
    if (!f) {
        fail(error_buf, error_size, "cannot open the image", image.c_str());
        return nullptr;
    }
    off_t bytes = -1;
    // Seeking to the end also measures a block device, whose stat size is not its capacity.
    if (fseeko(f, 0, SEEK_END) == 0) bytes = ftello(f);
    if (bytes < 0) bytes = 0;
    if (!sector_size) {
        uint8_t head[16] = {};
        bool sync = fseeko(f, 0, SEEK_SET) == 0 && std::fread(head, 1, 16, f) == 16;
        static const uint8_t pattern[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        sync = sync && std::memcmp(head, pattern, 12) == 0;
        // The length alone cannot decide: 301056 bytes are both 128 raw and 147 cooked sectors.
        // The sync pattern at the start settles it.
        if (bytes % raw_bytes == 0 && sync) {
            sector_size = raw_bytes;
            // Byte 15 ends the sector header and holds the mode; in Mode 1 the user data follows
            // at once, otherwise an 8-byte subheader is skipped.
            offset = head[15] == 1 ? 16 : 24;
        } else if (bytes % user_bytes == 0) {
            sector_size = user_bytes;
        } else {
            std::fclose(f);
            fail(error_buf, error_size, "neither 2352- nor 2048-byte sectors", image.c_str());
            return nullptr;
        }
    }
    auto *img = static_cast<tarn_discimg *>(tarn_calloc(1, sizeof(tarn_discimg)));
    if (!img) {
        std::fclose(f);
        return nullptr;
    }
    // From here the image owns the stream, so the failure below goes through tarn_discimg_close
    // instead of fclose.
    img->file = f;
    img->sector_size = sector_size;
    img->user_offset = offset;
    int64_t count = (int64_t)bytes / sector_size;
    img->sector_count = count > INT32_MAX ? INT32_MAX : (int32_t)count;
    std::vector<uint8_t> sector((size_t)sector_size);
    const uint8_t *pvd = sector.data() + offset;
    // The volume descriptors start at sector 16, so an image needs at least 17 sectors; type 1
    // marks the primary descriptor.
    if (img->sector_count <= 16 || !read_sector(img, 16, sector.data()) || pvd[0] != 1 ||
        std::memcmp(pvd + 1, "CD001", 5) != 0) {
        tarn_discimg_close(img);
        fail(error_buf, error_size, "no ISO 9660 primary volume descriptor at sector 16", image.c_str());
        return nullptr;
    }
    // The root's directory record lies at byte 156 of the descriptor, so its extent is at 156 + 2
    // and its size at 156 + 10, the same field offsets that read_dir uses.
    img->root_extent = rd_u32le(pvd + 158);
    img->root_size = rd_u32le(pvd + 166);
    return img;
}

void tarn_discimg_close(tarn_discimg *image) {
    if (!image) return;
    if (image->file) std::fclose(image->file);
    tarn_free(image);
}

int tarn_discimg_is_raw(const tarn_discimg *image) { return image && image->sector_size == raw_bytes; }

int tarn_discimg_has_root_file(tarn_discimg *image, const char *name) {
    record r;
    return image && name && find_root(image, name, &r);
}

size_t tarn_discimg_read_root_file(tarn_discimg *image, const char *name, void *buffer, size_t capacity) {
    record r;
    if (!image || !name || !buffer || !find_root(image, name, &r)) return 0;
    // A file of 3000 bytes with enough capacity is copied as 2048 + 952. An empty file gives 0,
    // just as a failure does, and a failed read gives 0 even if part of the buffer was filled.
    size_t want = r.size < capacity ? r.size : capacity;
    std::vector<uint8_t> sector((size_t)image->sector_size);
    size_t got = 0;
    for (uint32_t s = 0; got < want; s++) {
        if (!read_sector(image, r.extent + s, sector.data())) return 0;
        size_t n = want - got < (size_t)user_bytes ? want - got : (size_t)user_bytes;
        std::memcpy(static_cast<uint8_t *>(buffer) + got, sector.data() + image->user_offset, n);
        got += n;
    }
    return got;
}

int tarn_discimg_extract(tarn_discimg *image, const char *dir, FILE *log_stream, tarn_discimg_file_fn on_file,
                         void *user, tarn_discimg_totals *totals) {
    tarn_discimg_totals local;
    if (!totals) totals = &local;
    // Cleared before the arguments are checked, so the totals are defined even when 0 is returned;
    // after a failure they count what was done up to that point.
    std::memset(totals, 0, sizeof *totals);
    FILE *log = log_stream ? log_stream : stderr;
    if (!image || !dir) return 0;
    if (!tarn_make_dirs(dir)) {
        std::fprintf(log, "discimg: cannot make %s\n", dir);
        return 0;
    }
    walker w{image, dir, log, on_file, user, totals, {}};
    return walk(&w, image->root_extent, image->root_size, "", 0) ? 1 : 0;
}
