// Movie frame decoding. The bitstream is trusted for nothing: every read past the data yields
// zero bits and is caught by the truncation check, every coefficient index is bounded, and the
// arithmetic is sized so that no crafted quantiser or level can overflow it.
#include "format/mdec.h"

#include <cstring>

namespace {

// The run/level codes of the MPEG-1 DCT coefficient table, without the sign bit that follows
// each, excluding end-of-block (10) and the escape (000001). (0, 1) takes its "11" form: the DC
// is coded apart, so the first-coefficient form never occurs.
struct ac_row {
    const char *bits;
    uint8_t run, level;
};

constexpr ac_row ac_table[] = {
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2}, {"0101", 2, 1},
    {"00101", 0, 3}, {"00111", 3, 1}, {"00110", 4, 1},
    {"000110", 1, 2}, {"000111", 5, 1}, {"000101", 6, 1}, {"000100", 7, 1},
    {"0000110", 0, 4}, {"0000100", 2, 2}, {"0000111", 8, 1}, {"0000101", 9, 1},
    {"00100110", 0, 5}, {"00100001", 0, 6}, {"00100101", 1, 3}, {"00100100", 3, 2},
    {"00100111", 10, 1}, {"00100011", 11, 1}, {"00100010", 12, 1}, {"00100000", 13, 1},
    {"0000001010", 0, 7}, {"0000001100", 1, 4}, {"0000001011", 2, 3}, {"0000001111", 4, 2},
    {"0000001001", 5, 2}, {"0000001110", 14, 1}, {"0000001101", 15, 1}, {"0000001000", 16, 1},
    {"000000011101", 0, 8}, {"000000011000", 0, 9}, {"000000010011", 0, 10},
    {"000000010000", 0, 11}, {"000000011011", 1, 5}, {"000000010100", 2, 4},
    {"000000011100", 3, 3}, {"000000010010", 4, 3}, {"000000011110", 6, 2},
    {"000000010101", 7, 2}, {"000000010001", 8, 2}, {"000000011111", 17, 1},
    {"000000011010", 18, 1}, {"000000011001", 19, 1}, {"000000010111", 20, 1},
    {"000000010110", 21, 1},
    {"0000000011010", 0, 12}, {"0000000011001", 0, 13}, {"0000000011000", 0, 14},
    {"0000000010111", 0, 15}, {"0000000010110", 1, 6}, {"0000000010101", 1, 7},
    {"0000000010100", 2, 5}, {"0000000010011", 3, 4}, {"0000000010010", 5, 3},
    {"0000000010001", 9, 2}, {"0000000010000", 10, 2}, {"0000000011111", 22, 1},
    {"0000000011110", 23, 1}, {"0000000011101", 24, 1}, {"0000000011100", 25, 1},
    {"0000000011011", 26, 1},
    {"00000000011111", 0, 16}, {"00000000011110", 0, 17}, {"00000000011101", 0, 18},
    {"00000000011100", 0, 19}, {"00000000011011", 0, 20}, {"00000000011010", 0, 21},
    {"00000000011001", 0, 22}, {"00000000011000", 0, 23}, {"00000000010111", 0, 24},
    {"00000000010110", 0, 25}, {"00000000010101", 0, 26}, {"00000000010100", 0, 27},
    {"00000000010011", 0, 28}, {"00000000010010", 0, 29}, {"00000000010001", 0, 30},
    {"00000000010000", 0, 31},
    {"000000000011000", 0, 32}, {"000000000010111", 0, 33}, {"000000000010110", 0, 34},
    {"000000000010101", 0, 35}, {"000000000010100", 0, 36}, {"000000000010011", 0, 37},
    {"000000000010010", 0, 38}, {"000000000010001", 0, 39}, {"000000000010000", 0, 40},
    {"000000000011111", 1, 8}, {"000000000011110", 1, 9}, {"000000000011101", 1, 10},
    {"000000000011100", 1, 11}, {"000000000011011", 1, 12}, {"000000000011010", 1, 13},
    {"000000000011001", 1, 14},
    {"0000000000010011", 1, 15}, {"0000000000010010", 1, 16}, {"0000000000010001", 1, 17},
    {"0000000000010000", 1, 18}, {"0000000000010100", 6, 3}, {"0000000000011010", 11, 2},
    {"0000000000011001", 12, 2}, {"0000000000011000", 13, 2}, {"0000000000010111", 14, 2},
    {"0000000000010110", 15, 2}, {"0000000000010101", 16, 2}, {"0000000000011111", 27, 1},
    {"0000000000011110", 28, 1}, {"0000000000011101", 29, 1}, {"0000000000011100", 30, 1},
    {"0000000000011011", 31, 1},
};
constexpr int ac_rows = sizeof ac_table / sizeof ac_table[0];
static_assert(ac_rows == 111);

// Size codes of the version-3 DC differences (MPEG-1's DC size tables), sizes 0..8.
constexpr const char *dc_luma[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
constexpr const char *dc_chroma[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

// MPEG-1's default intra matrix in raster order, first entry 2 in place of 8.
constexpr uint8_t quant[64] = {
    2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

struct ac_entry {
    uint8_t length, run, level;
};

struct tables {
    ac_entry ac[65536];
    uint8_t row[64][64];  // (run, level) -> table row + 1, 0 for none
    uint8_t code_len[ac_rows];
    uint16_t code[ac_rows];
    int64_t idct[8][8];   // [frequency][position]
};

int bits_len(const char *s) { return (int)strlen(s); }
uint32_t bits_value(const char *s) {
    uint32_t v = 0;
    for (; *s; s++) v = v << 1 | (uint32_t)(*s - '0');
    return v;
}

void build(tables *t) {
    memset(t, 0, sizeof *t);
    for (int i = 0; i < ac_rows; i++) {
        int len = bits_len(ac_table[i].bits);
        uint32_t code = bits_value(ac_table[i].bits);
        t->code_len[i] = (uint8_t)len;
        t->code[i] = (uint16_t)code;
        t->row[ac_table[i].run][ac_table[i].level] = (uint8_t)(i + 1);
        uint32_t first = code << (16 - len), count = 1u << (16 - len);
        for (uint32_t w = first; w < first + count; w++)
            t->ac[w] = {(uint8_t)len, ac_table[i].run, ac_table[i].level};
    }
    // floor(32768 c(f) cos((2p + 1) f pi / 16)); cos is evaluated in long double so the floor
    // lands on the same integers on every machine (no entry lies near an integer).
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int f = 0; f < 8; f++)
        for (int p = 0; p < 8; p++) {
            long double c = f == 0 ? 0.707106781186547524400844362104849039L : 1.0L;
            long double v = 32768.0L * c * __builtin_cosl((2 * p + 1) * f * pi / 16.0L);
            int64_t fl = (int64_t)v;
            if ((long double)fl > v) fl--;
            t->idct[f][p] = fl;
        }
}

const tables &get_tables() {
    // A function-local static is initialised exactly once even when several threads arrive.
    static const tables *t = [] {
        static tables storage;
        build(&storage);
        return &storage;
    }();
    return *t;
}

// Reads the coded part: little-endian 16-bit words, each from its top bit down.
struct bit_reader {
    const uint8_t *data;
    size_t length;  // bytes of the coded part
    uint64_t pos;   // in bits
    uint64_t total;

    uint32_t word(uint64_t i) const {
        uint64_t b = i * 2;
        uint32_t lo = b < length ? data[b] : 0;
        uint32_t hi = b + 1 < length ? data[b + 1] : 0;
        return hi << 8 | lo;
    }
    // The next 32 bits from pos, zero past the end.
    uint32_t peek32() const {
        uint64_t w = pos >> 4;
        uint64_t v = (uint64_t)word(w) << 32 | (uint64_t)word(w + 1) << 16 | word(w + 2);
        return (uint32_t)(v >> (16 - (pos & 15)));
    }
    uint32_t read(int n) {
        uint32_t v = peek32() >> (32 - n);
        pos += (uint64_t)n;
        return v;
    }
};

// Size of a version-3 DC code at the top of a 32-bit window, -1 when none matches.
int dc_size(uint32_t window, bool chroma, int *code_len) {
    const char *const *tab = chroma ? dc_chroma : dc_luma;
    for (int s = 0; s < 9; s++) {
        int len = bits_len(tab[s]);
        if ((window >> (32 - len)) == bits_value(tab[s])) {
            *code_len = len;
            return s;
        }
    }
    return -1;
}

// Exact transform of one block into samples -128..127. The column pass stays within 2^47 for
// any coefficient the decoder can store (below 2^29); the row pass switches to 128-bit sums
// when its inputs are large enough that 64 bits could overflow, so valid data takes the fast
// path and crafted data still gets the exact result.
void idct(const tables &t, const int64_t coef[64], int8_t out[64]) {
    int64_t tmp[64];  // [y][u]
    int64_t peak = 0;
    for (int u = 0; u < 8; u++) {
        bool any = false;
        for (int v = 0; v < 8; v++) any |= coef[v * 8 + u] != 0;
        for (int y = 0; y < 8; y++) {
            int64_t s = 0;
            if (any)
                for (int v = 0; v < 8; v++) s += t.idct[v][y] * coef[v * 8 + u];
            tmp[y * 8 + u] = s;
            int64_t a = s < 0 ? -s : s;
            if (a > peak) peak = a;
        }
    }
    const bool wide = peak >= ((int64_t)1 << 43);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            int64_t r;
            if (!wide) {
                int64_t s = 0;
                for (int u = 0; u < 8; u++) s += t.idct[u][x] * tmp[y * 8 + u];
                r = (s >> 32) + ((s >> 31) & 1);
            } else {
                __extension__ __int128 s = 0;
                for (int u = 0; u < 8; u++) s += (__int128)t.idct[u][x] * tmp[y * 8 + u];
                __extension__ __int128 hi = (s >> 32) + ((s >> 31) & 1);
                r = hi > 127 ? 127 : hi < -128 ? -128 : (int64_t)hi;
            }
            out[y * 8 + x] = (int8_t)(r > 127 ? 127 : r < -128 ? -128 : r);
        }
}

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void put_macroblock(const int8_t blocks[6][64], uint32_t mx, uint32_t my, uint32_t width,
                    uint32_t height, uint32_t *pixels) {
    for (int py = 0; py < 16; py++) {
        uint32_t y = my * 16 + (uint32_t)py;
        if (y >= height) break;
        for (int px = 0; px < 16; px++) {
            uint32_t x = mx * 16 + (uint32_t)px;
            if (x >= width) break;
            int ci = (py >> 1) * 8 + (px >> 1);
            int cr = blocks[0][ci], cb = blocks[1][ci];
            int yb = 2 + (py >> 3) * 2 + (px >> 3);
            int luma = blocks[yb][(py & 7) * 8 + (px & 7)];
            int r = luma + ((91893 * cr + 32768) >> 16) + 128;
            int g = luma + ((-22525 * cb - 46812 * cr + 32768) >> 16) + 128;
            int b = luma + ((116224 * cb + 32768) >> 16) + 128;
            pixels[(size_t)y * width + x] = 0xFF000000u | (uint32_t)clamp255(r) << 16 |
                                            (uint32_t)clamp255(g) << 8 | (uint32_t)clamp255(b);
        }
    }
}

}  // namespace

extern const uint8_t tarn_mdec_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

int tarn_mdec_ac_read(uint32_t window, int *run, int *level) {
    const ac_entry &e = get_tables().ac[window & 0xFFFF];
    if (e.length == 0) return 0;
    if (run) *run = e.run;
    if (level) *level = e.level;
    return e.length;
}

int tarn_mdec_ac_code(int run, int level, uint32_t *code) {
    if (run < 0 || run > 63 || level < 1 || level > 63) return 0;
    const tables &t = get_tables();
    int row = t.row[run][level];
    if (row == 0) return 0;
    if (code) *code = t.code[row - 1];
    return t.code_len[row - 1];
}

int tarn_mdec_decode(const uint8_t *bitstream, size_t length, uint32_t width, uint32_t height,
                     uint32_t *pixels) {
    if (!pixels || !bitstream || width < 1 || height < 1) return TARN_MDEC_BAD_HEADER;
    const size_t count = (size_t)width * height;
    for (size_t i = 0; i < count; i++) pixels[i] = 0xFF000000u;
    if (length <= 7) return TARN_MDEC_BAD_HEADER;
    const uint32_t magic = bitstream[2] | (uint32_t)bitstream[3] << 8;
    const int64_t q = bitstream[4] | (int64_t)bitstream[5] << 8;
    const uint32_t version = bitstream[6] | (uint32_t)bitstream[7] << 8;
    if (magic != 0x3800 || (version != 2 && version != 3)) return TARN_MDEC_BAD_HEADER;

    const tables &t = get_tables();
    bit_reader br{bitstream + 8, length - 8, 0, (uint64_t)(length - 8) * 8};
    const uint32_t cols = (width + 15) / 16, rows = (height + 15) / 16;
    int64_t pred[3] = {0, 0, 0};  // Cr, Cb, the four Y blocks
    int64_t coef[64];
    int8_t blocks[6][64];

    for (uint32_t mx = 0; mx < cols; mx++)
        for (uint32_t my = 0; my < rows; my++) {
            for (int b = 0; b < 6; b++) {
                memset(coef, 0, sizeof coef);
                if (version == 2) {
                    int32_t dc = (int32_t)br.read(10);
                    if (dc & 0x200) dc -= 0x400;
                    coef[0] = 2 * (int64_t)dc;
                } else {
                    int code_len = 0;
                    int size = dc_size(br.peek32(), b < 2, &code_len);
                    if (size < 0) return br.pos + 8 > br.total ? TARN_MDEC_TRUNCATED : TARN_MDEC_BAD_CODE;
                    br.pos += (uint64_t)code_len;
                    int64_t diff = 0;
                    if (size > 0) {
                        diff = br.read(size);
                        if (!(diff >> (size - 1))) diff -= ((int64_t)1 << size) - 1;
                    }
                    int p = b < 2 ? b : 2;
                    pred[p] += diff;
                    coef[0] = 8 * pred[p];
                }
                if (br.pos > br.total) return TARN_MDEC_TRUNCATED;
                int index = 0;
                for (;;) {
                    if (br.pos >= br.total) return TARN_MDEC_TRUNCATED;
                    uint32_t window = br.peek32();
                    if ((window >> 30) == 2) break;  // end of block
                    int run, level;
                    if ((window >> 26) == 1) {  // escape: 6-bit run, 10-bit signed level
                        br.pos += 6;
                        run = (int)br.read(6);
                        level = (int)br.read(10);
                        if (level & 0x200) level -= 0x400;
                    } else {
                        int len = tarn_mdec_ac_read(window >> 16, &run, &level);
                        if (len == 0)
                            return br.pos + 16 > br.total ? TARN_MDEC_TRUNCATED : TARN_MDEC_BAD_CODE;
                        br.pos += (uint64_t)len;
                        if (br.read(1)) level = -level;
                    }
                    if (br.pos > br.total) return TARN_MDEC_TRUNCATED;
                    index += run + 1;
                    if (index > 63) return TARN_MDEC_BAD_RUN;
                    if (level == 0) continue;
                    const int z = tarn_mdec_zigzag[index];
                    // 64-bit product: q and level are crafted-data sized, and their product with
                    // the matrix can pass 2^31.
                    coef[z] = (q * level * quant[z] + 4) >> 3;
                }
                br.pos += 2;
                idct(t, coef, blocks[b]);
            }
            put_macroblock(blocks, mx, my, width, height, pixels);
        }
    return TARN_MDEC_OK;
}
