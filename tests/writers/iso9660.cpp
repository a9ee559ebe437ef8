// The ISO 9660 layout: system area, primary volume descriptor at sector 16, terminator at 17, the
// little- and big-endian path tables, then every directory (breadth first) and every file. Form 2
// files hold their bytes in 2324-byte sectors in raw images and in 2048-byte sectors when cooked.
#include "writers/iso9660.h"

#include <algorithm>
#include <map>

namespace tw {
namespace {

// Builds the disc in two stages. build() turns the flat file list into a tree and gives each
// directory and file its sectors, then lay_out() writes descriptors, path tables, records and data
// into one buffer per sector. iso_cooked() joins those buffers as they are, while iso_raw() wraps
// each one in sync, header, EDC and, for Form 1 and Mode 1, ECC. Extents have to be settled before
// a record is written, because records and tables point forward to them. Nodes and `image::whole`
// point into the caller's file list, so that list must outlive both.
constexpr uint32_t sector = 2048;

struct node {
    std::string name;  // as recorded
    bool dir = false;
    const iso_file *file = nullptr;
    std::map<std::string, node> children;
    uint32_t extent = 0, size = 0, number = 0, parent_number = 0;
};

// Rounds up, so 2049 bytes at 2048 per sector give 2 and 0 bytes give 0. The sum is 64-bit, so
// sizes near 4 GiB do not wrap.
uint32_t sectors_of(uint64_t bytes, uint32_t per) { return (uint32_t)((bytes + per - 1) / per); }

// Little-endian copy first, then big-endian: 0x0102 is stored as 02 01 01 02.
void both16(bytes &b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8), b[at + 2] = (uint8_t)(v >> 8), b[at + 3] = (uint8_t)v;
}
void both32(bytes &b, size_t at, uint32_t v) {
    // Byte i of the value goes to both ends of the eight-byte field, which makes the second half
    // the big-endian mirror of the first.
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i)), b[at + 7 - i] = (uint8_t)(v >> (8 * i));
}

bytes dir_record(const std::string &name, uint32_t extent, uint32_t size, bool dir) {
    // The pad byte keeps record lengths even: a 1-character name gives 34, a 4-character name 33 +
    // 4 + 1 = 38. The length is stored in one byte, so a name can have at most 221 characters.
    size_t len = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    bytes r(len, 0);
    r[0] = (uint8_t)len;
    both32(r, 2, extent);
    both32(r, 10, size);
    r[18] = 126, r[19] = 1, r[20] = 1;  // 2026-01-01
    r[25] = dir ? 2 : 0;
    both16(r, 28, 1);
    r[32] = (uint8_t)name.size();
    std::copy(name.begin(), name.end(), r.begin() + 33);
    return r;
}

struct layout {
    node root;
    std::vector<node *> dirs;   // breadth first, root first
    std::vector<node *> files;  // in order of dirs, then names
    uint32_t total = 0;         // sectors
    bytes path_l, path_m;
};

// A file taken as whole sectors into a raw Mode 2 image.
bool whole_sectors(const node &n, bool raw_form2) { return raw_form2 && n.file->sectors; }

// Sectors the file takes on this kind of image. 4648 bytes fill 2 sectors as Form 2 (2324 each)
// but need 3 at 2048 each.
uint32_t file_sectors(const node &n, bool raw_form2) {
    if (whole_sectors(n, raw_form2)) return sectors_of(n.file->data.size(), 2352);
    uint32_t per = raw_form2 && n.file->form2 ? 2324 : sector;
    return sectors_of(n.file->data.size(), per);
}

// Directory size in bytes: records never cross a sector boundary.
uint32_t dir_bytes(const node &d) {
    // Starts with the two 34-byte records for the directory itself and its parent. The packing
    // rule and child order must match `put` in lay_out(), or records would run past the sectors
    // reserved here.
    uint32_t used = 34 + 34, sectors = 1;
    for (auto &[key, c] : d.children) {
        // Zero extent and size will do here, since a record's length depends on its name alone.
        uint32_t len = (uint32_t)dir_record(c.name, 0, 0, c.dir).size();
        if (used + len > sector) sectors++, used = 0;
        used += len;
    }
    return sectors * sector;
}

// Works in passes that depend on each other: the tree, directory numbers, blank path tables (for
// their size), extents, and last the extents filled into the tables.
void build(layout &l, const std::vector<iso_file> &files, bool raw_form2) {
    l.root.dir = true;
    for (const iso_file &f : files) {
        node *at = &l.root;
        size_t start = 0;
        for (;;) {
            size_t slash = f.path.find('/', start);
            std::string part = f.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (slash == std::string::npos) {
                // A path listed twice finds the same node, so the later file replaces the earlier.
                // Children sort by this path component, not by `record_name`.
                node &n = at->children[part];
                n.name = f.record_name.empty() ? part + ";1" : f.record_name;
                n.file = &f;
                break;
            }
            node &d = at->children[part];
            d.name = part;
            d.dir = true;
            at = &d;
            start = slash + 1;
        }
    }
    l.dirs.push_back(&l.root);
    // The list grows while it is walked, which gives breadth-first order; hence the index rather
    // than an iterator. The node pointers stay valid because std::map does not move its elements.
    for (size_t i = 0; i < l.dirs.size(); i++) {
        l.dirs[i]->number = (uint32_t)i + 1;
        for (auto &[key, c] : l.dirs[i]->children)
            if (c.dir) {
                c.parent_number = (uint32_t)i + 1;
                l.dirs.push_back(&c);
            } else {
                l.files.push_back(&c);
            }
    }
    for (node *d : l.dirs) {
        bytes name = d == &l.root ? bytes{0} : bytes(d->name.begin(), d->name.end());
        for (int m = 0; m < 2; m++) {
            bytes &t = m ? l.path_m : l.path_l;
            put8(t, (uint32_t)name.size());
            put8(t, 0);
            size_t at = t.size();
            // Holds the place of the 4-byte extent and 2-byte parent number, which are filled in
            // at the end of this function.
            put_zeros(t, 6);
            (void)at;
            put_bytes(t, name);
            if (name.size() % 2) put8(t, 0);
        }
    }
    // Sectors 0 to 17 hold the system area and two descriptors, and each path table starts on its
    // own sector. With tables under 2048 bytes the root directory lands at 20.
    uint32_t next = 18 + 2 * sectors_of(l.path_l.size(), sector);
    for (node *d : l.dirs) {
        d->size = dir_bytes(*d);
        d->extent = next;
        next += d->size / sector;
    }
    for (node *f : l.files) {
        f->extent = next;
        // Form 2 and whole-sector files are recorded as 2048 bytes per sector, so a reader
        // dividing by 2048 finds the right sector count: 5000 bytes in Form 2 take 3 sectors and
        // are recorded as 6144.
        f->size = (f->file->form2 && raw_form2) || whole_sectors(*f, raw_form2) ? file_sectors(*f, raw_form2) * sector
                                                                              : (uint32_t)f->file->data.size();
        // An empty file takes no sector, so the file after it gets the same extent.
        next += std::max<uint32_t>(file_sectors(*f, raw_form2), f->file->data.empty() ? 0 : 1);
    }
    l.total = next;
    // Path table entries now that extents are known.
    size_t pos = 0;
    // Walks the entries in the order they were written; both tables share offsets, so one `pos`
    // serves both.
    for (node *d : l.dirs) {
        size_t name_len = l.path_l[pos];
        // The root counts as its own parent, number 1; its `parent_number` field was never set.
        uint32_t e = d->extent, parent = d == &l.root ? 1 : d->parent_number;
        for (int i = 0; i < 4; i++) l.path_l[pos + 2 + i] = (uint8_t)(e >> (8 * i)), l.path_m[pos + 5 - i] = (uint8_t)(e >> (8 * i));
        l.path_l[pos + 6] = (uint8_t)parent, l.path_l[pos + 7] = (uint8_t)(parent >> 8);
        l.path_m[pos + 6] = (uint8_t)(parent >> 8), l.path_m[pos + 7] = (uint8_t)parent;
        pos += 8 + name_len + (name_len % 2);
    }
}

// Fills a fixed-width field: short text is padded with spaces, long text is cut at `len`.
void pad_text(bytes &b, size_t at, size_t len, const std::string &s) {
    for (size_t i = 0; i < len; i++) b[at + i] = i < s.size() ? (uint8_t)s[i] : ' ';
}

// The 2048-byte user data of every sector, and which sectors are Form 2 (with their 2324 bytes).
struct image {
    std::vector<bytes> user;
    std::vector<uint8_t> form2;
    std::vector<uint8_t> last;  // last sector of a file or descriptor set
    std::vector<const uint8_t *> whole;  // a whole 2352-byte sector to take as it is, or null
};

image lay_out(const std::vector<iso_file> &files, bool raw_form2) {
    layout l;
    build(l, files, raw_form2);
    image im;
    // All sectors start as zeros, which leaves the system area and the tail of each part-filled
    // sector blank.
    im.user.assign(l.total, bytes(sector, 0));
    im.form2.assign(l.total, 0);
    im.last.assign(l.total, 0);
    im.whole.assign(l.total, nullptr);
    bytes &pvd = im.user[16];
    pvd[0] = 1;
    std::copy_n("CD001", 5, pvd.begin() + 1);
    pvd[6] = 1;
    pad_text(pvd, 8, 32, "");
    pad_text(pvd, 40, 32, "TARN_TEST");
    both32(pvd, 80, l.total);
    both16(pvd, 120, 1);
    both16(pvd, 124, 1);
    both16(pvd, 128, sector);
    both32(pvd, 132, (uint32_t)l.path_l.size());
    uint32_t path_sectors = sectors_of(l.path_l.size(), sector);
    for (int i = 0; i < 4; i++) pvd[140 + i] = (uint8_t)(18 >> (8 * i));
    uint32_t m_at = 18 + path_sectors;
    for (int i = 0; i < 4; i++) pvd[148 + 3 - i] = (uint8_t)(m_at >> (8 * i));
    // The root's record is 34 bytes, exactly filling offsets 156 to 189 before the text fields at
    // 190.
    bytes root = dir_record(std::string(1, '\0'), l.root.extent, l.root.size, true);
    std::copy(root.begin(), root.end(), pvd.begin() + 156);
    pad_text(pvd, 190, 623, "");
    for (int i = 813; i < 881; i++) pvd[(size_t)i] = '0';
    pvd[881] = 1;
    bytes &term = im.user[17];
    term[0] = 255;
    std::copy_n("CD001", 5, term.begin() + 1);
    term[6] = 1;
    im.last[17] = 1;
    for (size_t i = 0; i < l.path_l.size(); i++) {
        im.user[18 + i / sector][i % sector] = l.path_l[i];
        im.user[m_at + i / sector][i % sector] = l.path_m[i];
    }
    for (node *d : l.dirs) {
        uint32_t s = d->extent, used = 0;
        // Moves to the next sector when a record would not fit, the same test dir_bytes() used to
        // size the directory.
        auto put = [&](const bytes &r) {
            if (used + r.size() > sector) s++, used = 0;
            std::copy(r.begin(), r.end(), im.user[s].begin() + used);
            used += (uint32_t)r.size();
        };
        // Directory numbers start at 1, so the parent sits at number - 1 in `dirs`.
        node *parent = d == &l.root ? d : l.dirs[d->parent_number - 1];
        put(dir_record(std::string(1, '\0'), d->extent, d->size, true));
        put(dir_record(std::string(1, '\1'), parent->extent, parent->size, true));
        for (auto &[key, c] : d->children) put(dir_record(c.name, c.extent, c.size, c.dir));
        im.last[d->extent + d->size / sector - 1] = 1;
    }
    for (node *f : l.files) {
        const bytes &data = f->file->data;
        bool two = f->file->form2 && raw_form2;
        uint32_t per = two ? 2324 : sector;
        uint32_t n = file_sectors(*f, raw_form2);
        if (whole_sectors(*f, raw_form2)) {
            // A short last sector is left as the writer's own empty sector.
            for (uint32_t k = 0; k < n; k++)
                if ((size_t)(k + 1) * 2352 <= data.size()) im.whole[f->extent + k] = data.data() + (size_t)k * 2352;
            if (n) im.last[f->extent + n - 1] = 1;
            continue;
        }
        for (uint32_t k = 0; k < n; k++) {
            uint32_t s = f->extent + k;
            // cd_sector_mode2() reads 2324 bytes for a Form 2 sector, so the buffer has to grow
            // from 2048 first.
            if (two) im.user[s].assign(2324, 0), im.form2[s] = 1;
            // The last piece is clipped to what remains: 5000 bytes at 2048 give pieces of 2048,
            // 2048 and 904, the rest staying zero.
            size_t from = (size_t)k * per, len = std::min<size_t>(per, data.size() - from);
            std::copy_n(data.begin() + (long)from, len, im.user[s].begin());
        }
        if (n) im.last[f->extent + n - 1] = 1;
    }
    return im;
}

uint32_t edc_table[256];
uint8_t ecc_f[256], ecc_b[256];

// Must run before edc() or ecc(); both cd_sector functions call it, and repeat calls return at
// once.
void tables() {
    static bool done = false;
    if (done) return;
    for (uint32_t i = 0; i < 256; i++) {
        // Doubling in GF(2^8) with polynomial 0x11D: 0x80 becomes 0x100 ^ 0x11D = 0x1D.
        uint32_t j = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
        ecc_f[i] = (uint8_t)j;
        // Inverse of x ^ 2x, in effect division by 3 in the field; for i = 1, j is 2 and entry 3
        // holds 1.
        ecc_b[i ^ j] = (uint8_t)i;
        uint32_t e = i;
        for (int k = 0; k < 8; k++) e = (e >> 1) ^ (e & 1 ? 0xD8018001 : 0);
        edc_table[i] = e;
    }
    done = true;
}

// CRC with a zero start and no final inversion, so a run of zeros yields 0.
uint32_t edc(const uint8_t *p, size_t n) {
    uint32_t e = 0;
    for (size_t i = 0; i < n; i++) e = (e >> 8) ^ edc_table[(e ^ p[i]) & 0xFF];
    return e;
}

// Computes two parity bytes for each of `major_count` codewords, each gathered from `minor_count`
// bytes spaced `minor_inc` apart and wrapping at the end of the block.
void ecc_part(const uint8_t *src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
              uint32_t minor_inc, uint8_t *dest) {
    uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; major++) {
        // Even and odd codewords take the low and high bytes of 16-bit words. For the second ecc()
        // call, codeword 3 starts at 86 + 1 = 87 and goes on to 175.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; minor++) {
            uint8_t t = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= t;
            b ^= t;
            a = ecc_f[a];
        }
        // Solves for the first parity byte; the second is chosen so that the codeword's bytes and
        // both parities XOR to zero.
        a = ecc_b[ecc_f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = (uint8_t)(a ^ b);
    }
}

void ecc(uint8_t *s) {
    ecc_part(s + 12, 86, 24, 2, 86, s + 2076);
    // Covers 52 * 43 = 2236 bytes, the 2064 of the first pass plus its 172 parity bytes, so it has
    // to run second.
    ecc_part(s + 12, 52, 43, 86, 88, s + 2076 + 172);
}

uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

void header(uint8_t *s, uint32_t lba, uint8_t mode) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::copy_n(sync, 12, s);
    // Addresses start two seconds (150 frames) in: sector 16 becomes frame 166, written as
    // 00:02:16.
    uint32_t a = lba + 150;
    s[12] = bcd(a / 4500), s[13] = bcd(a / 75 % 60), s[14] = bcd(a % 75), s[15] = mode;
}

}  // namespace

// `s` must have room for 2352 bytes, and `data` must hold 2324 for Form 2 or 2048 for Form 1.
void cd_sector_mode2(uint8_t *s, uint32_t lba, const uint8_t *data, bool form2, uint8_t submode) {
    tables();
    std::fill_n(s, 2352, 0);
    header(s, lba, 2);
    s[16] = s[20] = 0;
    s[17] = s[21] = 0;
    s[18] = s[22] = (uint8_t)(submode | (form2 ? 0x20 : 0));
    s[19] = s[23] = 0;
    if (form2) {
        std::copy_n(data, 2324, s + 24);
        // Covers the subheader and data but not the header, so a sector's address can change
        // without a new EDC.
        uint32_t e = edc(s + 16, 8 + 2324);
        for (int i = 0; i < 4; i++) s[2348 + i] = (uint8_t)(e >> (8 * i));
        return;
    }
    std::copy_n(data, 2048, s + 24);
    // Has to be stored before ecc(), whose parity also covers these four bytes.
    uint32_t e = edc(s + 16, 8 + 2048);
    for (int i = 0; i < 4; i++) s[2072 + i] = (uint8_t)(e >> (8 * i));
    // Mode 2 Form 1 parity is computed as if the header were zero.
    uint8_t saved[4];
    std::copy_n(s + 12, 4, saved);
    std::fill_n(s + 12, 4, 0);
    ecc(s);
    std::copy_n(saved, 4, s + 12);
}

void cd_sector_mode1(uint8_t *s, uint32_t lba, const uint8_t *data) {
    tables();
    std::fill_n(s, 2352, 0);
    header(s, lba, 1);
    std::copy_n(data, 2048, s + 16);
    // Unlike Mode 2, this covers sync and header too, so header() must come first and a moved
    // sector needs its EDC and ECC redone.
    uint32_t e = edc(s, 16 + 2048);
    for (int i = 0; i < 4; i++) s[2064 + i] = (uint8_t)(e >> (8 * i));
    ecc(s);
}

bytes iso_cooked(const std::vector<iso_file> &files) {
    image im = lay_out(files, false);
    bytes out;
    for (const bytes &u : im.user) put_bytes(out, u);
    return out;
}

bytes iso_raw(const std::vector<iso_file> &files, int mode) {
    image im = lay_out(files, mode == 2);
    bytes out(im.user.size() * 2352);
    for (size_t i = 0; i < im.user.size(); i++) {
        uint8_t *s = out.data() + i * 2352;
        if (mode == 1) {
            cd_sector_mode1(s, (uint32_t)i, im.user[i].data());
        } else {
            if (im.whole[i]) {
                // The sector as dumped, moved to its place: its parity and EDC leave the address out.
                std::copy_n(im.whole[i], 2352, s);
                header(s, (uint32_t)i, 2);
                continue;
            }
            // 0x64 sets the real-time, Form 2 and audio bits, 0x08 the data bit. The last sector
            // adds end-of-file and end-of-record, giving 0xE5 or 0x89.
            uint8_t submode = im.form2[i] ? 0x64 : 0x08;
            if (im.last[i]) submode |= 0x81;
            cd_sector_mode2(s, (uint32_t)i, im.user[i].data(), im.form2[i] != 0, submode);
        }
    }
    return out;
}

std::string cue_sheet(const std::string &image_name, const std::string &track_mode) {
    // Index 00:00:00 is the first byte of the image, where iso_raw() puts sector 0. The name is
    // not escaped, so it must not contain a double quote.
    return "FILE \"" + image_name + "\" BINARY\r\n  TRACK 01 " + track_mode + "\r\n    INDEX 01 00:00:00\r\n";
}

}  // namespace tw
