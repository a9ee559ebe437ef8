// Tables go to their PAL addresses; the texts, step sequences and lists they point to are placed
// one after another in a data area above them.
#include "writers/rules_exe.h"

#include <cstdio>
#include <cstdlib>

namespace tw {
namespace {

// The highest fixed table, the pointers at 0x80056d64, ends at 0x80056d9c, so lists placed from
// here clear it. They have 39160 bytes before 0x800608f8.
constexpr uint32_t list_space_without_ratan = 0x80057000;

// Hands out space upwards from next and writes the pointed-to data there, returning its address
// for the caller to store. The default start is where psx_exe's default 0x60000-byte program ends,
// so data placed there makes the image grow.
struct placer {
    psx_exe &exe;
    uint32_t next = 0x80070000;
    uint32_t take(uint32_t n) {
        uint32_t at = next;
        // Sizes are rounded up to a multiple of 4 to keep later pointer tables word-aligned: 5
        // bytes take 8.
        next += (n + 3) & ~3u;
        return at;
    }
    // Layout is n, the steps, then one closing byte, hence the + 2. n = 2 with steps 4 and 5 gives
    // 2, 4, 5, 255; an unterminated sequence closes with 7, so a reader finds no end mark there.
    uint32_t steps(const rules_steps &s) {
        uint32_t at = take((uint32_t)s.steps.size() + 2);
        exe.poke8(at, s.n);
        for (size_t i = 0; i < s.steps.size(); i++) exe.poke8(at + 1 + (uint32_t)i, s.steps[i]);
        exe.poke8(at + 1 + (uint32_t)s.steps.size(), s.terminated ? 255 : 7);
        return at;
    }
    uint32_t text(const std::string &t) {
        uint32_t at = take((uint32_t)t.size() + 1);
        exe.str(at, t);
        return at;
    }
    // Fills 8-byte records: enth at 0, score at 2, the step pointer at 4. The caller must have set
    // the table's space aside already, because steps() takes new space as it goes.
    void moves(uint32_t at, const rules_move *m, int count) {
        for (int i = 0; i < count; i++) {
            exe.poke16(at + 8 * (uint32_t)i, (uint16_t)m[i].enth);
            exe.poke16(at + 8 * (uint32_t)i + 2, (uint16_t)m[i].score);
            exe.poke32(at + 8 * (uint32_t)i + 4, steps(m[i].steps));
        }
    }
    // Writes ten slot pointers and the lists behind them, and returns the address of the pointers.
    // An absent slot is 0xFFFFFFFF even if null_list is set too.
    uint32_t set(const rules_slot *slots) {
        uint32_t at = take(40);
        for (uint32_t s = 0; s < 10; s++) {
            const rules_slot &sl = slots[s];
            if (!sl.present) {
                exe.poke32(at + 4 * s, 0xFFFFFFFF);
                continue;
            }
            if (sl.null_list) {
                exe.poke32(at + 4 * s, 0);
                continue;
            }
            // The extra 8 bytes hold the closing entry, marked by a zero step pointer. An empty
            // list thus still has an address and is distinct from a null one.
            uint32_t list = take(8 * (uint32_t)sl.entries.size() + 8);
            for (size_t e = 0; e < sl.entries.size(); e++) {
                exe.poke32(list + 8 * (uint32_t)e, steps(sl.entries[e].steps));
                exe.poke32(list + 8 * (uint32_t)e + 4, sl.entries[e].code);
            }
            exe.poke32(list + 8 * (uint32_t)sl.entries.size(), 0);
            exe.poke32(at + 4 * s, list);
        }
        return at;
    }
};

// Steps stay within 0 to 9 and so cannot be taken for the 255 terminator. Seed 13 with length 2
// gives n = 3 and steps 3, 4.
rules_steps make_steps(int seed, int len) {
    rules_steps s;
    s.n = (uint8_t)(seed % 5);
    for (int k = 0; k < len; k++) s.steps.push_back((uint8_t)((seed + k) % 10));
    return s;
}

}  // namespace

synth_rules rules_values() {
    synth_rules r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 12; j++) r.ladder[i][j] = (int8_t)((i * 3 + j) % 14);
    for (int d = 0; d < 14; d++) {
        for (int k = 0; k < 8; k++) r.idle[d][k] = (int8_t)(d - 2 * k);
        char name[16];
        std::snprintf(name, sizeof name, "DANCER%02d", d);
        r.hud[d] = name;
        r.name_x[d] = (int8_t)(-3 * d);
        r.win[d] = (uint16_t)(0x300 + d);
        r.attack[d][0] = (uint8_t)d;
        r.attack[d][1] = d % 2 ? 0xFF : (uint8_t)(d + 40);
        // Dancer 2, move 3 gets enth 203, score -3 and the steps 5, 6, 7, 8. The negative scores
        // exercise sign handling in 16-bit fields.
        for (int m = 0; m < 12; m++) r.dancer[d][m] = {(int16_t)(d * 100 + m), (int16_t)(-m), make_steps(d + m, 1 + m)};
        for (int s = 0; s < 10; s++) {
            rules_slot &f = r.free_sets[d][s];
            rules_slot &t = r.turn_sets[d][s];
            // Free slot 0 gets two entries, slot 1 a null pointer, slot 2 four entries, and the
            // rest are absent. In the turn sets only slot 0 is present, with one entry.
            f.present = s < 3;
            f.null_list = s == 1;
            if (s == 0 || s == 2)
                for (int e = 0; e < 2 + s; e++) f.entries.push_back({make_steps(d + e, 2 + e), (uint32_t)(50 + e)});
            t.present = s == 0;
            if (s == 0) t.entries.push_back({make_steps(d, 3), 110});
        }
    }
    // Must come after the loop, which gives this dancer a short name as well.
    r.hud[13] = "A NAME PAST 15 CHARACTERS";
    for (int l = 0; l < 5; l++) r.miss_x[l] = (uint16_t)(100 + 2 * l);
    const char *words[5] = {"MISS", "RATE", "FEHLER", "MANCATO", "A WORD OF MORE THAN FIFTEEN"};
    for (int l = 0; l < 5; l++) r.miss_word[l] = words[l];
    for (int i = 0; i < 15; i++) r.signature[i] = (uint8_t)(i + 1);
    // Runs from -250 to 350 in steps of 100, so both signs occur.
    for (int i = 0; i < 7; i++) r.thresh[i] = (int16_t)(100 * (i + 1) - 350);
    for (int i = 0; i < 10; i++) r.combo[i] = (uint16_t)(0x400 + i);
    // A byte has eight bits, so entries 8 and 9 repeat the masks 1 and 2.
    for (int i = 0; i < 10; i++) r.slot_mask[i] = (uint8_t)(1 << (i % 8));
    r.dummy = make_steps(3, 2);
    // Lengths run from 0 to 24, so moves 0 and 25 have only the terminator. Move 5 is replaced
    // below.
    for (int c = 0; c < 36; c++) r.moves[c] = {(int16_t)(2 * c - 10), (int16_t)(10 * c), make_steps(c, c % 25)};
    r.moves[5].steps.terminated = false;  // 24 steps and no terminator: length 0 in a move
    r.moves[5].steps.steps.assign(24, 3);
    for (int i = 0; i < 1025; i++) r.ratan[i] = (int16_t)i;
    return r;
}

// Pokes each fixed table at its own address while the placer adds the data it points to. The
// placer's start has to be settled before the first text or list is placed, since addresses
// already stored are not adjusted.
psx_exe rules_exe(const synth_rules &r) {
    psx_exe exe;
    placer p{exe};
    // Without the arctangent table the image ends just past its address, so the step lists and
    // texts go in the free space between the fixed tables and that address instead.
    if (!r.with_ratan) p.next = list_space_without_ratan;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 12; j++) exe.poke8(0x80054ce8 + 12 * i + j, (uint8_t)r.ladder[i][j]);
    for (int d = 0; d < 14; d++) {
        uint32_t dd = (uint32_t)d;
        for (int k = 0; k < 8; k++) exe.poke8(0x80054d18 + 8 * dd + k, (uint8_t)r.idle[d][k]);
        exe.poke32(0x80054d98 + 4 * dd, p.text(r.hud[d]));
        exe.poke8(0x80054dd0 + dd, (uint8_t)r.name_x[d]);
        exe.poke16(0x80054f90 + 2 * dd, r.win[d]);
        exe.poke8(0x80054fcc + 2 * dd, r.attack[d][0]);
        exe.poke8(0x80054fcc + 2 * dd + 1, r.attack[d][1]);
        // Twelve records of 8 bytes, reserved first so that their step sequences land after them.
        uint32_t moveset = p.take(96);
        p.moves(moveset, r.dancer[d], 12);
        exe.poke32(0x80056d64 + 4 * dd, moveset);
        exe.poke32(0x80056cf4 + 4 * dd, p.set(r.free_sets[d]));
        exe.poke32(0x80056d2c + 4 * dd, p.set(r.turn_sets[d]));
    }
    for (uint32_t l = 0; l < 5; l++) {
        exe.poke16(0x80054d88 + 2 * l, r.miss_x[l]);
        exe.poke32(0x80054fe8 + 12 * l, p.text(r.miss_word[l]));
    }
    for (uint32_t i = 0; i < 15; i++) exe.poke8(0x80054e20 + i, r.signature[i]);
    for (uint32_t i = 0; i < 7; i++) exe.poke16(0x80054f80 + 2 * i, (uint16_t)r.thresh[i]);
    for (uint32_t i = 0; i < 10; i++) exe.poke16(0x80054fac + 2 * i, r.combo[i]);
    for (uint32_t i = 0; i < 10; i++) exe.poke8(0x80055024 + i, r.slot_mask[i]);
    // Written in the data area first to get the usual layout; the + 2 in the copy covers n and the
    // closing byte.
    uint32_t dummy = p.steps(r.dummy);
    // The dummy prompt lives at a fixed address; copy the written sequence there.
    for (uint32_t i = 0; i < r.dummy.steps.size() + 2; i++) exe.poke8(0x80055a98 + i, exe.image[exe.offset(dummy + i)]);
    uint32_t moves = 0x80056754;
    p.moves(moves, r.moves, 36);
    if (r.with_ratan)
        for (uint32_t i = 0; i < 1025; i++) exe.poke16(0x800608f8 + 2 * i, (uint16_t)r.ratan[i]);
    else {
        // next is the first free address, so ending exactly at 0x800608f8 still fits. Going past
        // it would let the resize below cut off data that pointers refer to.
        if (p.next > 0x800608f8) {
            std::fprintf(stderr, "rules_exe: the lists do not fit below the arctangent table\n");
            std::abort();
        }
        exe.image.resize(exe.offset(0x800608f8) + 100);
    }
    return exe;
}

psx_exe rules_exe() { return rules_exe(rules_values()); }

}  // namespace tw
