// The synthetic disc. Contents are fixed and small, so every run builds the same bytes.
#include "writers/synth_game.h"

#include <cstdio>

#include "util/dirs.h"
#include "writers/console_formats.h"
#include "writers/psx_exe.h"
#include "writers/rules_exe.h"

namespace tw {
namespace {

// A sawtooth that climbs by step and wraps at 4000, so samples stay between -2000 and 1999: with
// step 37, sample 55 is 2035 - 2000 = 35.
std::vector<int16_t> ramp(int n, int step) {
    std::vector<int16_t> s;
    for (int i = 0; i < n; i++) s.push_back((int16_t)((i * step) % 4000 - 2000));
    return s;
}

// Bytes come from the top of the 32-bit state, since the low bits of such a generator repeat after
// short cycles.
bytes pattern(size_t n, uint32_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525 + 1013904223;
        b[i] = (uint8_t)(seed >> 24);
    }
    return b;
}

}  // namespace

bytes synth_sedt() {
    bytes v1 = vag_clip(ramp(56, 37)), v2 = vag_clip(ramp(84, 11), 1);
    bytes body_a = v1;
    // Both clips lie end to end in one body; the two sizes given to the header must follow the
    // same order.
    put_bytes(body_a, v2);
    vab_program p0{90, 20, {{100, 10, 60, 0, 59, 1}, {80, 100, 72, 60, 127, 2}}};
    vab_program p1{127, 64, {{127, 64, 60, 0, 127, 1}}};
    bytes head_a = vab_header({p0, p1}, {(uint32_t)v1.size(), (uint32_t)v2.size()}, 100);
    bytes v3 = vag_clip(ramp(28, 5));
    bytes head_b = vab_header({p1}, {(uint32_t)v3.size()});
    bytes cues_a = cue_table({{0x101, 90, 50, 0}, {0x102, 64, 72, 64}, {0x103, 20, 60, 0}, {0x104, 5, 60}});
    bytes cues_b = cue_table({{0x201, 127, 127}});
    return sedt({head_a, head_b, body_a, v3, cues_a, cues_b});
}

synth_disc synth_game() {
    synth_disc d;
    std::vector<uint16_t> clut16(16 * 2), clut256(256);
    // 0x421 puts i into all three 5-bit colour fields, and odd entries also get the top bit: entry
    // 3 is 0x8C63. With 32 entries no field overflows.
    for (size_t i = 0; i < clut16.size(); i++) clut16[i] = (uint16_t)(i * 0x421 | (i & 1 ? 0x8000 : 0));
    for (size_t i = 0; i < clut256.size(); i++) clut256[i] = (uint16_t)(i * 129);
    std::vector<uint8_t> idx4(16 * 4), idx8(8 * 2);
    for (size_t i = 0; i < idx4.size(); i++) idx4[i] = (uint8_t)(i * 5 % 16);
    // The cast wraps past 255: the last index is 15 * 37 = 555, stored as 43.
    for (size_t i = 0; i < idx8.size(); i++) idx8[i] = (uint8_t)(i * 37);
    d.entries.resize(synth_entries);
    d.entries[synth_tim4] = tim_indexed(4, 16, 4, idx4, 16, clut16, 320, 64);
    d.entries[synth_tim8] = tim_indexed(8, 8, 2, idx8, 256, clut256, 512, 0);
    d.entries[synth_tim16] = tim_16(4, 2, {0x0000, 0x8000, 0x7FFF, 0x1234, 0x001F, 0x03E0, 0x7C00, 0xFFFF});
    d.entries[synth_tim24] = tim_24(3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    d.entries[synth_sounds] = synth_sedt();
    d.entries[synth_raw] = pattern(300, 9);
    d.entries[synth_empty] = {};
    d.archive = dfs(d.entries);
    psx_exe exe = rules_exe();
    std::string cnf = syscnf(synth_boot);
    d.files.push_back({"SYSTEM.CNF", bytes(cnf.begin(), cnf.end())});
    d.files.push_back({synth_boot, exe.image});
    d.files.push_back({synth_archive, d.archive});
    d.files.push_back({synth_packed, bpe(d.archive, 2000)});
    // 2324 bytes is the user data of one Mode 2 Form 2 sector, so this is three sectors long and
    // the movie two.
    d.files.push_back({"XA/VIVIDAV1.XA", pattern(2324 * 3, 1), true});
    d.files.push_back({"STR/OPEN.STR", pattern(2324 * 2, 2), true});
    d.files.push_back({"DUMMY.BIN", bytes(4096, 0)});
    return d;
}

// Stops at the first failed write and leaves the files already written in place.
bool synth_write_tree(const std::vector<iso_file> &files, const std::string &dir) {
    for (const iso_file &f : files) {
        std::string path = dir + "/" + f.path;
        if (!tarn_write_file(path.c_str(), f.data.data(), f.data.size(), 1)) return false;
    }
    return true;
}

}  // namespace tw
