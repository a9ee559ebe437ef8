// CDS1 packing and rebuilding. A sector that is not a Mode 2 sector with a valid sync is kept
// whole; of the others the header stream keeps the address only when it is not the one after the
// previous sector's, the subheader, and its copy only when it differs; the body stream keeps the
// user data and the error codes only when they are not what EDC and ECC give. Rebuilding reverses
// each choice, so packing then unpacking with rebuild on gives back the input bit for bit.
#include "pack/cds.h"

#include "util/core.h"

#include <array>
#include <cstring>

namespace {

// Turns raw sectors into a block of an 8-byte start, one flag byte per sector, a header stream and
// a body stream, and back. tarn_cds_pack_apart picks a sector's flag from what it finds;
// header_bytes, body_bytes and tarn_cds_read_sector derive the same stream lengths from that flag,
// so a layout change must be made in all of them. Reading starts with tarn_cds_read_begin, whose
// totals stand in for bounds checks later. Sectors are then read in order, because both cursors
// and the predicted address carry over from one to the next.
constexpr uint8_t sync_bytes[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The error tables are computed at compile time, so concurrent first users cannot race on them.
struct edc_ecc_tables {
    std::array<uint32_t, 256> edc;
    std::array<uint8_t, 256> f;  // multiplication by x in GF(2^8), polynomial 0x11D
    std::array<uint8_t, 256> b;  // b(i ^ f(i)) = i
};

// The b table gets an entry for every index because i ^ f(i) is multiplication by x + 1, which
// maps the 256 values one to one. For i = 0x80, j is 0x100 ^ 0x11D = 0x1D, so f[0x80] = 0x1D and
// b[0x9D] = 0x80.
constexpr edc_ecc_tables make_tables() {
    edc_ecc_tables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t e = i;
        for (int k = 0; k < 8; k++) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
        t.edc[i] = e;
        uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.f[i] = uint8_t(j);
        t.b[i ^ j] = uint8_t(i);
    }
    return t;
}

constexpr edc_ecc_tables tables = make_tables();

// A table-driven CRC, low bit first, that starts at 0 and has no final inversion, so a range of
// zero bytes gives 0.
uint32_t edc(const uint8_t *p, size_t n) {
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) c = (c >> 8) ^ tables.edc[(c ^ p[i]) & 0xFF];
    return c;
}

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// One parity pass (P: 86 columns of 24 bytes; Q: 52 diagonals of 43) over the bytes from 12.
void ecc_pass(const uint8_t *src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult, uint32_t minor_inc,
              uint8_t *dest) {
    uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; major++) {
        // For P (multiplier 2) this is just the column number; for Q (multiplier 86) the diagonals
        // start in pairs: 0, 1, 86, 87, 172 and so on.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; minor++) {
            uint8_t v = src[index];
            index += minor_inc;
            // One subtraction is enough since the step is smaller than size. The last Q diagonal
            // starts at 25 * 86 + 1 = 2151, and its next index is 2239 - 2236 = 3.
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = tables.f[a];
        }
        // Here b is the XOR of the bytes and a their sum weighted by powers of x. Dividing by x +
        // 1 through tables.b gives the first parity byte; the second is chosen so that the two XOR
        // to b.
        a = tables.b[tables.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

// Writes the EDC and the P and Q parity of a Form 1 sector in place (bytes 2072..2351). Mode 2
// computes the parity as if the four address bytes were zero.
void form1_codes(uint8_t *s) {
    // The order matters: the EDC covers the subheader and user data (16..2071), P covers 2064
    // bytes from 12 and so includes the EDC, and Q covers 2236 bytes from 12 and so includes the P
    // parity at 2076..2247.
    put_le32(s + 2072, edc(s + 16, 2056));
    uint8_t address[4];
    std::memcpy(address, s + 12, 4);
    std::memset(s + 12, 0, 4);
    ecc_pass(s + 12, 86, 24, 2, 86, s + 2076);
    ecc_pass(s + 12, 52, 43, 86, 88, s + 2248);
    std::memcpy(s + 12, address, 4);
}

// Adds one to a two-digit BCD byte: 0x09 gives 0x10 and 0x59 gives 0x60. 0x99 gives 0xA0, which
// advance turns back to 0 for the minutes.
uint8_t inc_digit(uint8_t x) {
    if ((x & 0x0F) == 9) return uint8_t((x + 0x10) & 0xF0);
    return uint8_t(((x & 0x0F) + 1) | (x & 0xF0));
}

// The address and mode of the sector after one with these bytes 12..15.
void advance(const uint8_t *at, uint8_t *next) {
    uint8_t m = at[0], s = at[1], f = inc_digit(at[2]);
    if (f == 0x75) {
        f = 0;
        s = inc_digit(s);
        if (s == 0x60) {
            s = 0;
            m = inc_digit(m);
            if (m == 0xA0) m = 0;
        }
    }
    next[0] = m;
    next[1] = s;
    next[2] = f;
    next[3] = at[3];
}

// Sound groups: 18 of 128 bytes from byte 24; parameters 0..15, samples 16..127.
bool groups_consistent(const uint8_t *s) {
    for (int g = 0; g < 18; g++) {
        const uint8_t *p = s + 24 + 128 * g;
        if (std::memcmp(p, p + 4, 4) != 0 || std::memcmp(p + 8, p + 12, 4) != 0) return false;
    }
    return true;
}

// The first subheader copy is always stored, so a sector that is not raw takes 4, 8 or 12 bytes
// here.
int header_bytes(uint8_t flag) {
    if (flag & TARN_CDS_RAW) return 0;
    return 4 + ((flag & TARN_CDS_ADDRESS) ? 4 : 0) + ((flag & TARN_CDS_SUBHEADER_COPY) ? 4 : 0);
}

// The body bytes of a sector of this flag, or -1 for a combination the packer never writes.
int body_bytes(uint8_t flag) {
    if (flag & TARN_CDS_RAW) return flag == TARN_CDS_RAW ? TARN_CDS_SECTOR : -1;
    bool codes = flag & TARN_CDS_CODES;
    if (!(flag & TARN_CDS_FORM2)) {
        if (flag & (TARN_CDS_EDC_ZERO | TARN_CDS_SOUND_APART)) return -1;
        // The 280 bytes are 4 of EDC, 172 of P and 104 of Q parity.
        return ((flag & TARN_CDS_COMPACT) ? 32 : 2048) + (codes ? 280 : 0);
    }
    if (codes && (flag & TARN_CDS_EDC_ZERO)) return -1;
    // 2324 is 18 groups of 128 bytes and a tail of 20. Compact groups take 120 bytes (2160 + 20 =
    // 2180); with the sound apart only 8 parameter bytes a group remain (144 + 20 = 164), or none
    // when they are doubled.
    int n = 2324;
    bool compact = flag & TARN_CDS_COMPACT, apart = flag & TARN_CDS_SOUND_APART;
    if (apart) n = compact ? 20 : 164;
    else if (compact) n = 2180;
    return n + (codes ? 4 : 0);
}

}  // namespace

int tarn_cds_form1(const uint8_t *s) {
    return s && std::memcmp(s, sync_bytes, 12) == 0 && s[15] == 2 && !(s[18] & 0x20);
}

int tarn_cds_is(const void *bytes, size_t length) { return bytes && length > 7 && std::memcmp(bytes, "CDS1", 4) == 0; }

// Checks only that the block has room for one flag byte per sector, so a nonzero answer does not
// mean the streams add up. 0 stands for an empty block as well as an unusable one.
uint32_t tarn_cds_sectors(const void *bytes, size_t length) {
    if (!tarn_cds_is(bytes, length)) return 0;
    const auto *p = static_cast<const uint8_t *>(bytes);
    uint32_t n = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    return length - 8 >= n ? n : 0;
}

uint8_t *tarn_cds_pack(const uint8_t *sectors, uint32_t count, size_t *out_length) {
    return tarn_cds_pack_apart(sectors, count, out_length, nullptr, nullptr, nullptr, nullptr);
}

uint8_t *tarn_cds_pack_sound(const uint8_t *sectors, uint32_t count, size_t *out_length, uint8_t *sound,
                             uint8_t *stereo, uint32_t *out_sound_count) {
    return tarn_cds_pack_apart(sectors, count, out_length, sound, stereo, out_sound_count, nullptr);
}

uint8_t *tarn_cds_pack_apart(const uint8_t *sectors, uint32_t count, size_t *out_length, uint8_t *sound,
                             uint8_t *stereo, uint32_t *out_sound_count, const uint8_t *video_mask) {
    if (!sectors && count) return nullptr;
    // The worst case is a raw sector: one flag byte and 2352 body bytes. Any other takes at most
    // 12 header and 2328 body bytes.
    auto *out = static_cast<uint8_t *>(tarn_alloc(size_t(count) * 2353 + 8));
    auto *body = static_cast<uint8_t *>(tarn_alloc(size_t(count) * TARN_CDS_SECTOR + 1));
    if (!out || !body) {
        tarn_free(out);
        tarn_free(body);
        return nullptr;
    }
    std::memcpy(out, "CDS1", 4);
    put_le32(out + 4, count);
    // Headers go straight to their final place after the flags. Bodies are gathered in a second
    // buffer because their start is known only once the last header is written.
    uint8_t *flags = out + 8, *head = out + 8 + count, *b = body;
    uint8_t predicted[4];
    bool has_prediction = false;
    uint32_t sounds = 0;
    uint8_t check[TARN_CDS_SECTOR];
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *s = sectors + size_t(i) * TARN_CDS_SECTOR;
        if (std::memcmp(s, sync_bytes, 12) != 0 || s[15] != 2) {
            flags[i] = TARN_CDS_RAW;
            std::memcpy(b, s, TARN_CDS_SECTOR);
            b += TARN_CDS_SECTOR;
            // tarn_cds_read_begin refuses a block whose first sector after a raw one lacks its
            // address, so the prediction must be dropped here.
            has_prediction = false;
            continue;
        }
        uint8_t flag = 0;
        if (!has_prediction || std::memcmp(s + 12, predicted, 4) != 0) {
            flag |= TARN_CDS_ADDRESS;
            std::memcpy(head, s + 12, 4);
            head += 4;
        }
        // The prediction continues from the address actually found, so a jump in the numbering
        // costs one stored address and not one for every sector after it.
        advance(s + 12, predicted);
        has_prediction = true;
        std::memcpy(head, s + 16, 4);
        head += 4;
        if (std::memcmp(s + 16, s + 20, 4) != 0) {
            flag |= TARN_CDS_SUBHEADER_COPY;
            std::memcpy(head, s + 20, 4);
            head += 4;
        }
        uint8_t submode = s[18], coding = s[19];
        if (submode & 0x20) {
            flag |= TARN_CDS_FORM2;
            bool audio = submode & 0x04;
            // The caller's sound buffer needs room for one record per sector taken here, as no
            // capacity is passed. Other audio, or all of it when sound is null, stays in the
            // block.
            if (audio && !(coding & 0x10) && sound) {
                flag |= TARN_CDS_SOUND_APART;
                bool consistent = groups_consistent(s);
                if (consistent) flag |= TARN_CDS_COMPACT;
                uint8_t *rec = sound + size_t(sounds) * TARN_CDS_SOUND_RECORD;
                for (int g = 0; g < 18; g++) {
                    // Bytes 4..11 hold one copy of each doubled parameter half, so with the 112
                    // sample bytes the record is complete for a consistent sector.
                    std::memcpy(rec + 120 * g, s + 24 + 128 * g + 4, 8);
                    std::memcpy(rec + 120 * g + 8, s + 24 + 128 * g + 16, 112);
                }
                if (stereo) stereo[sounds] = coding & 1;
                sounds++;
                // Where the copies differ, bytes 0..3 and 12..15 of each group go to the body so
                // that the exact parameters can be restored.
                if (!consistent) {
                    for (int g = 0; g < 18; g++) {
                        std::memcpy(b, s + 24 + 128 * g, 4);
                        std::memcpy(b + 4, s + 24 + 128 * g + 12, 4);
                        b += 8;
                    }
                }
                std::memcpy(b, s + 2328, 20);
                b += 20;
            } else if (audio && groups_consistent(s)) {
                flag |= TARN_CDS_COMPACT;
                for (int g = 0; g < 18; g++) {
                    const uint8_t *p = s + 24 + 128 * g;
                    std::memcpy(b, p, 4);
                    std::memcpy(b + 4, p + 8, 4);
                    std::memcpy(b + 8, p + 16, 112);
                    b += 120;
                }
                std::memcpy(b, s + 2328, 20);
                b += 20;
            } else {
                std::memcpy(b, s + 24, 2324);
                b += 2324;
            }
            uint32_t stored = uint32_t(s[2348]) | uint32_t(s[2349]) << 8 | uint32_t(s[2350]) << 16 | uint32_t(s[2351]) << 24;
            // Zero is tested before the computed EDC so that an EDC left at zero costs a flag bit
            // and not four bytes. The reader has already cleared the sector and writes nothing for
            // it.
            if (stored == 0) {
                flag |= TARN_CDS_EDC_ZERO;
            } else if (edc(s + 16, 2332) != stored) {
                flag |= TARN_CDS_CODES;
                std::memcpy(b, s + 2348, 4);
                b += 4;
            }
        } else {
            // The mask counts only for Form 1 sectors. The payload is not copied anywhere: the
            // caller must hold on to bytes 56..2071 itself.
            if (video_mask && video_mask[i]) {
                flag |= TARN_CDS_COMPACT;
                std::memcpy(b, s + 24, 32);
                b += 32;
            } else {
                std::memcpy(b, s + 24, 2048);
                b += 2048;
            }
            // form1_codes writes in place, so it runs on a copy. One differing byte among the 280
            // makes the packer store them all.
            std::memcpy(check, s, TARN_CDS_SECTOR);
            form1_codes(check);
            if (std::memcmp(check + 2072, s + 2072, 280) != 0) {
                flag |= TARN_CDS_CODES;
                std::memcpy(b, s + 2072, 280);
                b += 280;
            }
        }
        flags[i] = flag;
    }
    size_t body_length = size_t(b - body);
    std::memcpy(head, body, body_length);
    tarn_free(body);
    if (out_length) *out_length = size_t(head - out) + body_length;
    if (out_sound_count) *out_sound_count = sounds;
    return out;
}

int tarn_cds_read_begin(tarn_cds *r, const void *bytes, size_t length, int rebuild) {
    if (!r) return 0;
    // Clearing first leaves flags null after a failure, which makes the later read calls answer 0
    // or null.
    std::memset(r, 0, sizeof *r);
    if (!tarn_cds_is(bytes, length)) return 0;
    const auto *p = static_cast<const uint8_t *>(bytes);
    uint32_t n = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    if (length - 8 < n) return 0;
    uint64_t h = 0, body = 0;
    bool predicted = false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t flag = p[8 + i];
        int bb = body_bytes(flag);
        if (bb < 0) return 0;
        // The first sector and the first after a raw one always carry their address.
        if (!(flag & TARN_CDS_RAW) && !predicted && !(flag & TARN_CDS_ADDRESS)) return 0;
        predicted = !(flag & TARN_CDS_RAW);
        h += uint64_t(header_bytes(p[8 + i]));
        body += uint64_t(bb);
    }
    // The match must be exact, so a block with bytes left over fails as a truncated one does. The
    // 64-bit sums cannot overflow for any 32-bit sector count.
    if (length - 8 - n != h + body) return 0;
    r->flags = p + 8;
    r->head = p + 8 + n;
    r->body = r->head + h;
    r->count = n;
    r->rebuild = rebuild;
    return 1;
}

// Looks ahead without moving the cursors, so it must be called before tarn_cds_read_sector takes
// the sector.
int tarn_cds_read_sound(const tarn_cds *r) {
    if (!r || !r->flags || r->index >= r->count) return 0;
    uint8_t flag = r->flags[r->index];
    if ((flag & TARN_CDS_RAW) || !(flag & TARN_CDS_SOUND_APART)) return 0;
    // The coding byte is the fourth of the subheader, which follows the address when one is
    // stored: offset 7 with an address, 3 without.
    uint8_t coding = r->head[((flag & TARN_CDS_ADDRESS) ? 4 : 0) + 3];
    return (coding & 1) ? 2 : 1;
}

const uint8_t *tarn_cds_read_video(const tarn_cds *r) {
    if (!r || !r->flags || r->index >= r->count) return nullptr;
    uint8_t flag = r->flags[r->index];
    if ((flag & (TARN_CDS_RAW | TARN_CDS_FORM2)) || !(flag & TARN_CDS_COMPACT)) return nullptr;
    return r->body;
}

int tarn_cds_read_sector(tarn_cds *r, const uint8_t *kept, uint8_t *out) {
    if (!r || !r->flags || !out || r->index >= r->count) return 0;
    uint8_t flag = r->flags[r->index];
    if (flag & TARN_CDS_RAW) {
        std::memcpy(out, r->body, TARN_CDS_SECTOR);
        r->body += TARN_CDS_SECTOR;
        r->has_prediction = 0;
        r->index++;
        return 1;
    }
    bool form2 = flag & TARN_CDS_FORM2;
    // The compact bit has two meanings: in Form 1 the payload is held by the caller, in Form 2 the
    // doubled parameters are left out.
    bool needs = form2 ? (flag & TARN_CDS_SOUND_APART) : (flag & TARN_CDS_COMPACT);
    // Tested before the index or a cursor moves, so the caller can try the same sector again with
    // the missing part.
    if (needs && !kept) return 0;
    r->index++;
    std::memset(out, 0, TARN_CDS_SECTOR);
    std::memcpy(out, sync_bytes, 12);
    if (flag & TARN_CDS_ADDRESS) {
        std::memcpy(out + 12, r->head, 4);
        r->head += 4;
    } else {
        // tarn_cds_read_begin has made sure that a sector without an address follows one that set
        // the prediction.
        std::memcpy(out + 12, r->predicted, 4);
    }
    advance(out + 12, r->predicted);
    r->has_prediction = 1;
    std::memcpy(out + 16, r->head, 4);
    r->head += 4;
    if (flag & TARN_CDS_SUBHEADER_COPY) {
        std::memcpy(out + 20, r->head, 4);
        r->head += 4;
    } else {
        std::memcpy(out + 20, out + 16, 4);
    }
    const uint8_t *b = r->body;
    if (form2) {
        bool compact = flag & TARN_CDS_COMPACT;
        if (flag & TARN_CDS_SOUND_APART) {
            for (int g = 0; g < 18; g++) {
                uint8_t *p = out + 24 + 128 * g;
                std::memcpy(p + 4, kept + 120 * g, 8);
                std::memcpy(p + 16, kept + 120 * g + 8, 112);
                if (compact) {
                    // Relies on bytes 4..11 having just been filled from the sound record.
                    std::memcpy(p, p + 4, 4);
                    std::memcpy(p + 12, p + 8, 4);
                } else {
                    std::memcpy(p, b, 4);
                    std::memcpy(p + 12, b + 4, 4);
                    b += 8;
                }
            }
            std::memcpy(out + 2328, b, 20);
            b += 20;
        } else if (compact) {
            for (int g = 0; g < 18; g++) {
                uint8_t *p = out + 24 + 128 * g;
                std::memcpy(p, b, 4);
                std::memcpy(p + 4, b, 4);
                std::memcpy(p + 8, b + 4, 4);
                std::memcpy(p + 12, b + 4, 4);
                std::memcpy(p + 16, b + 8, 112);
                b += 120;
            }
            std::memcpy(out + 2328, b, 20);
            b += 20;
        } else {
            std::memcpy(out + 24, b, 2324);
            b += 2324;
        }
        if (flag & TARN_CDS_CODES) {
            std::memcpy(out + 2348, b, 4);
            b += 4;
        } else if (!(flag & TARN_CDS_EDC_ZERO) && r->rebuild == 1) {
            // Has to come after the subheader and the data, since the EDC runs over bytes 16..2347
            // of the rebuilt sector.
            put_le32(out + 2348, edc(out + 16, 2332));
        }
    } else {
        if (flag & TARN_CDS_COMPACT) {
            std::memcpy(out + 24, b, 32);
            std::memcpy(out + 56, kept, TARN_CDS_VIDEO_PAYLOAD);
            b += 32;
        } else {
            std::memcpy(out + 24, b, 2048);
            b += 2048;
        }
        if (flag & TARN_CDS_CODES) {
            std::memcpy(out + 2072, b, 280);
            b += 280;
        } else if (r->rebuild == 1) {
            form1_codes(out);
        }
    }
    r->body = b;
    return 1;
}

// Passes no held-apart parts, so a block packed with sound or video kept by the caller fails at
// the first such sector, with the earlier ones already written to out.
int tarn_cds_unpack_into(const void *bytes, size_t length, int rebuild, uint8_t *out, size_t capacity) {
    tarn_cds r;
    if (!tarn_cds_read_begin(&r, bytes, length, rebuild)) return 0;
    // Dividing the capacity avoids a product that could overflow. An empty block succeeds even
    // with a null out.
    if (capacity / TARN_CDS_SECTOR < r.count || (r.count && !out)) return 0;
    for (uint32_t i = 0; i < r.count; i++)
        if (!tarn_cds_read_sector(&r, nullptr, out + size_t(i) * TARN_CDS_SECTOR)) return 0;
    return 1;
}

uint8_t *tarn_cds_unpack(const void *bytes, size_t length, int rebuild, size_t *out_length) {
    // The streams must add up before the sector count sizes anything.
    tarn_cds r;
    if (!tarn_cds_read_begin(&r, bytes, length, rebuild)) return nullptr;
    size_t size = size_t(r.count) * TARN_CDS_SECTOR;
    auto *out = static_cast<uint8_t *>(tarn_alloc(size ? size : 1));
    if (!out) return nullptr;
    if (!tarn_cds_unpack_into(bytes, length, rebuild, out, size)) {
        tarn_free(out);
        return nullptr;
    }
    if (out_length) *out_length = size;
    return out;
}
