// The console format writers. The BPE packer is a plain greedy byte-pair coder: it replaces the
// most frequent adjacent pair by an unused code until no pair repeats, so unpacking exercises
// nested pairs, literal runs and skips in the pair table.
#include "writers/console_formats.h"

#include <algorithm>
#include <cstdlib>

namespace tw {

// Writes each format front to back as a byte vector, except the VAB header, which is sized first
// and then filled by offset. The DFS and SEDT containers put a table of offsets from the file
// start before their entries, so the first offset is the table's end and each later one adds the
// size before it, without alignment. Two DFS entries of 5 and 3 bytes thus start at 24 and 29. The
// image and sound helpers reduce pixels and samples to raw units or nibbles, then pass them to tim
// and vag_block.
bytes dfs(const std::vector<bytes> &entries) {
    bytes b;
    put_text(b, "DFS_");
    put32le(b, (uint32_t)entries.size());
    uint32_t off = 8 + 8 * (uint32_t)entries.size();
    for (const bytes &e : entries) {
        put32le(b, off);
        put32le(b, (uint32_t)e.size());
        off += (uint32_t)e.size();
    }
    for (const bytes &e : entries) put_bytes(b, e);
    return b;
}

namespace {

// Packs one block on its own: the pair table, the packed length, then the packed bytes. In the
// table, left[c] == c means that code c stands for itself.
void bpe_block(bytes &out, const uint8_t *src, size_t n) {
    std::vector<int> data(src, src + n);
    int left[256], right[256];
    bool used[256] = {};
    for (int c = 0; c < 256; c++) left[c] = c, right[c] = 0;
    // Byte values present in the input can't become pair codes. A block that uses all 256 values
    // is therefore stored without any replacement.
    for (int v : data) used[v] = true;
    for (;;) {
        // Static storage keeps the 65536 counters off the stack. They are shared between calls, so
        // each round clears them and two threads must not pack at once.
        static int count[256][256];
        for (auto &row : count) std::fill(std::begin(row), std::end(row), 0);
        int best = 0, ba = 0, bb = 0;
        for (size_t i = 0; i + 1 < data.size(); i++) {
            // Overlapping pairs count too: four equal bytes count as three pairs, though only two
            // can be replaced. On a tie, the pair that reaches the count first wins.
            int c = ++count[data[i]][data[i + 1]];
            if (c > best) best = c, ba = data[i], bb = data[i + 1];
        }
        int code = -1;
        for (int c = 0; c < 256; c++)
            if (!used[c]) { code = c; break; }
        // A pair seen twice saves at most two data bytes, no more than its left and right take in
        // the table.
        if (best < 3 || code < 0) break;
        used[code] = true;
        // Either half may itself be an earlier pair code, which is how pairs come to nest.
        left[code] = ba;
        right[code] = bb;
        std::vector<int> next;
        for (size_t i = 0; i < data.size(); i++) {
            // Matches are taken from left to right without overlap, so three equal bytes become
            // the code and one leftover byte.
            if (i + 1 < data.size() && data[i] == ba && data[i + 1] == bb) {
                next.push_back(code);
                i++;
            } else {
                next.push_back(data[i]);
            }
        }
        data.swap(next);
    }
    // The right half is left out for a code that stands for itself; a reader can tell because the
    // left half equals the code.
    auto pair = [&](int c) {
        put8(out, (uint32_t)left[c]);
        if (left[c] != c) put8(out, (uint32_t)right[c]);
    };
    int c = 0;
    while (c < 256) {
        int lit = 0;
        while (c + lit < 256 && left[c + lit] == c + lit && lit < 128) lit++;
        if (lit > 0) {
            // Values 128..255 skip 1 to 128 literal codes, and one entry follows unless the table
            // is full. A table without pairs is ff 80 fe: skip 128, code 128 as itself, skip the
            // last 127.
            put8(out, (uint32_t)(127 + lit));
            c += lit;
            if (c == 256) break;
            pair(c++);
        } else {
            int run = 0;
            while (c + run < 256 && left[c + run] != c + run && run < 128) run++;
            // Values 0..127 announce a run of 1 to 128 pairs, written one after another.
            put8(out, (uint32_t)(run - 1));
            for (int i = 0; i < run; i++) pair(c++);
        }
    }
    // The packed length is big-endian and must fit 16 bits, which the default block size ensures.
    put16be(out, (uint32_t)data.size());
    for (int v : data) put8(out, (uint32_t)v);
}

}  // namespace

bytes bpe(const bytes &data, size_t block) {
    bytes b;
    put_text(b, "BPE_");
    put32le(b, (uint32_t)data.size());
    // The last block takes what is left: 10000 bytes at 4096 make blocks of 4096, 4096 and 1808. A
    // block size of 0 would never advance.
    for (size_t at = 0; at < data.size(); at += block)
        bpe_block(b, data.data() + at, std::min(block, data.size() - at));
    return b;
}

bytes tim(int mode, uint16_t w_units, uint16_t h, const bytes &data, uint16_t clut_w,
          const std::vector<uint16_t> &clut, uint16_t x, uint16_t y) {
    bytes b;
    put32le(b, 0x10);
    // Bit 3 says that a colour table comes before the image.
    put32le(b, (uint32_t)mode | (clut_w ? 8u : 0u));
    if (clut_w) {
        uint16_t rows = (uint16_t)(clut.size() / clut_w);
        // Both block lengths include their own 12 bytes: the length word and four 16-bit fields
        // for position and size.
        put32le(b, 12 + 2 * (uint32_t)clut.size());
        put16le(b, 0);
        put16le(b, 480);
        put16le(b, clut_w);
        put16le(b, rows);
        for (uint16_t c : clut) put16le(b, c);
    }
    put32le(b, 12 + (uint32_t)data.size());
    put16le(b, x);
    put16le(b, y);
    put16le(b, w_units);
    put16le(b, h);
    put_bytes(b, data);
    return b;
}

// Any bit depth other than 4 is written as 8-bit. Four 4-bit or two 8-bit pixels fill a unit, so
// the width should be a multiple of 4 or 2.
bytes tim_indexed(int bits, uint32_t width, uint32_t height, const std::vector<uint8_t> &indices,
                  uint16_t clut_w, const std::vector<uint16_t> &clut, uint16_t x, uint16_t y) {
    bytes data;
    if (bits == 4) {
        // The first pixel of a pair goes in the low nibble: indices 3 and 10 make 0xa3. An odd
        // last pixel is paired with 0.
        for (size_t i = 0; i < indices.size(); i += 2)
            put8(data, (uint32_t)((indices[i] & 15) | ((i + 1 < indices.size() ? indices[i + 1] & 15 : 0) << 4)));
        return tim(0, (uint16_t)(width / 4), (uint16_t)height, data, clut_w, clut, x, y);
    }
    data.assign(indices.begin(), indices.end());
    return tim(1, (uint16_t)(width / 2), (uint16_t)height, data, clut_w, clut, x, y);
}

bytes tim_16(uint32_t width, uint32_t height, const std::vector<uint16_t> &colours) {
    bytes data;
    for (uint16_t c : colours) put16le(data, c);
    return tim(2, (uint16_t)width, (uint16_t)height, data);
}

// The width is in 16-bit units, not pixels: a 24-bit pixel takes one and a half, so 16 pixels are
// 24 units.
bytes tim_24(uint32_t width_units, uint32_t height, const bytes &rgb_rows) {
    return tim(3, (uint16_t)width_units, (uint16_t)height, rgb_rows);
}

// A block is 16 bytes: two of header and 14 holding 28 nibbles, the earlier sample in the low
// half. Absent samples are written as 0.
bytes vag_block(int shift, int filter, uint8_t flags, const std::vector<int> &nibbles) {
    bytes b;
    put8(b, (uint32_t)((shift & 15) | ((filter & 7) << 4)));
    put8(b, flags);
    for (int i = 0; i < 28; i += 2) {
        int lo = i < (int)nibbles.size() ? nibbles[(size_t)i] : 0;
        int hi = i + 1 < (int)nibbles.size() ? nibbles[(size_t)i + 1] : 0;
        put8(b, (uint32_t)((lo & 15) | ((hi & 15) << 4)));
    }
    return b;
}

bytes vag_clip(const std::vector<int16_t> &samples, int loop_start_block) {
    bytes b;
    size_t blocks = (samples.size() + 27) / 28;
    for (size_t k = 0; k < blocks; k++) {
        int peak = 0;
        for (size_t i = k * 28; i < std::min(samples.size(), k * 28 + 28); i++) peak = std::max(peak, std::abs((int)samples[i]));
        // Filter 0 decodes a nibble n as n << (12 - shift): pick the smallest step that holds the peak.
        int shift = 12;
        while (shift > 0 && (peak >> (12 - shift)) > 7) shift--;
        std::vector<int> nib;
        for (size_t i = k * 28; i < k * 28 + 28; i++) {
            int v = i < samples.size() ? samples[i] : 0;
            // A peak of 1000 gives shift 5 and a step of 128, so 1000 is stored as 7 and decodes
            // to 896. Division rounds towards zero; -32768 gives -8 at shift 0.
            int n = v / (1 << (12 - shift));
            nib.push_back(std::clamp(n, -8, 7));
        }
        uint8_t flags = 0;
        // A loop of a single block gets both marks, 4 | 3 = 7.
        if ((int)k == loop_start_block) flags |= 4;
        if (loop_start_block >= 0 && k + 1 == blocks) flags |= 3;
        put_bytes(b, vag_block(shift, 0, flags, nib));
    }
    put_bytes(b, vag_block(0, 0, 7, {}));
    return b;
}

bytes vab_header(const std::vector<vab_program> &programs, const std::vector<uint32_t> &vag_sizes, uint8_t master) {
    size_t ps = programs.size();
    // The 2080 bytes are a 32-byte header and 128 program records of 16 bytes. Each program then
    // has 512 bytes for 16 tones of 32, and the last 512 hold the VAG size table.
    bytes b(2080 + 512 * ps + 512, 0);
    b[0] = 'p', b[1] = 'B', b[2] = 'A', b[3] = 'V';
    set32le(b, 4, 7);
    set32le(b, 12, (uint32_t)b.size());
    set16le(b, 18, (uint32_t)ps);
    size_t tones = 0;
    for (auto &p : programs) tones += p.tones.size();
    set16le(b, 20, (uint32_t)tones);
    set16le(b, 22, (uint32_t)vag_sizes.size());
    b[24] = master;
    b[25] = 64;
    for (size_t p = 0; p < ps; p++) {
        size_t at = 32 + 16 * p;
        b[at] = (uint8_t)programs[p].tones.size();
        b[at + 1] = programs[p].volume;
        b[at + 4] = programs[p].pan;
        for (size_t t = 0; t < programs[p].tones.size() && t < 16; t++) {
            const vab_tone &tone = programs[p].tones[t];
            size_t o = 2080 + 512 * p + 32 * t;
            b[o + 2] = tone.volume;
            b[o + 3] = tone.pan;
            b[o + 4] = tone.centre;
            b[o + 6] = tone.low;
            b[o + 7] = tone.high;
            set16le(b, o + 22, (uint16_t)tone.vag);
        }
    }
    size_t table = 2080 + 512 * ps;
    // Sizes are stored in units of 8 bytes. Entry 0 stays zero because VAG numbers start at 1, so
    // a first VAG of 64 bytes puts 8 in entry 1.
    for (size_t i = 0; i < vag_sizes.size() && i < 255; i++) set16le(b, table + 2 * (i + 1), vag_sizes[i] / 8);
    return b;
}

bytes cue_table(const std::vector<sedt_cue> &cues) {
    bytes b;
    put32le(b, (uint32_t)cues.size());
    for (const sedt_cue &c : cues) {
        put16le(b, c.id);
        // The level takes bits 6 to 12, so 127 is stored as 8128.
        put16le(b, (uint32_t)(c.level & 127) << 6);
        // The note sits above the 7 fine bits: note 60 with fine 0 is 7680.
        put32le(b, ((uint32_t)(c.note & 127) << 7) | (c.fine & 127));
    }
    return b;
}

bytes sedt(const std::vector<bytes> &entries) {
    bytes b;
    put_text(b, "SEDT");
    put32le(b, (uint32_t)entries.size());
    // The table holds offsets without sizes, 4 bytes an entry, so two entries start at 16.
    uint32_t off = 8 + 4 * (uint32_t)entries.size();
    for (const bytes &e : entries) {
        put32le(b, off);
        off += (uint32_t)e.size();
    }
    for (const bytes &e : entries) put_bytes(b, e);
    return b;
}

}  // namespace tw
