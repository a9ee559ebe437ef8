/*
 * Builds small executables, overlays and dancer archives whose routines are assembled as MIPS
 * words, so that code reading or running such routines can be tested against known quads and
 * lights. A stage or dancer number picks a 4-byte slot in the executable's tables, and the slot
 * points at code in the overlay. For floors, floor_grid makes the quads, and build_floor writes
 * them as records that its set-up and draw loops walk. The stage builders share the same code and
 * data addresses, so their overlays are alternatives; add_setup_lights instead extends an existing
 * overlay and ends by jumping to its set-up routine.
 */
#include "writers/synth_routines.h"

#include "writers/console_formats.h"
#include "writers/mips_asm.h"

namespace tw {

using namespace mips;

namespace {

// The spacing limits the code: 0x200 bytes, or 128 instructions, for set-up, and 0x400 bytes, or
// 256, for draw before the data begins.
constexpr uint32_t SETUP_AT = dbi_stage_base;
constexpr uint32_t DRAW_AT = dbi_stage_base + 0x200;
constexpr uint32_t DATA_AT = dbi_stage_base + 0x600;  // counts, the lit colour and normal
constexpr uint32_t TABLE_AT = dbi_stage_base + 0x640; // one 64-byte record per quad
constexpr uint32_t TIMS_AT = 0x80070000;              // the stage's TIM descriptors

// A load's offset is signed, so the upper half must be one higher when the lower half is 0x8000 or
// more. 0x800693e8 splits into 0x8007 and -0x6c18.
uint32_t hi_of(uint32_t a) { return (a + 0x8000) >> 16; }
int lo_of(uint32_t a) { return int(int16_t(a & 0xffff)); }

// rt = the word at a fixed address.
void load_word(mips_asm &a, int rt, uint32_t address) {
    a.op(lui(rt, hi_of(address))).op(lw(rt, lo_of(address), rt));
}

// t2 = the descriptor of the record's TIM (s3 + 48 x T).
void tim_descriptor(mips_asm &a) {
    // Multiplies by adding shifts: TIM 5 gives 80 + 160 = 240 = 48 x 5. Register 17 must point at
    // the record and 19 at the descriptors; 9 and 11 are overwritten.
    a.op(lhu(9, 42, 17)).op(sll(10, 9, 4)).op(sll(11, 9, 5)).op(addu(10, 10, 11)).op(addu(10, 19, 10));
}

}  // namespace

// The grid lies at height 0, row by row. Further copies repeat identical quads, so the list has
// copies x rows x cols entries.
floor_routines floor_grid(int cols, int rows, int x0, int z0, int step, int copies) {
    floor_routines f;
    for (int p = 0; p < copies; p++) {
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < cols; c++) {
                floor_quad q{};
                int16_t xa = int16_t(x0 + c * step), xb = int16_t(xa + step);
                int16_t za = int16_t(z0 + r * step), zb = int16_t(za + step);
                // Corners run in strip order, the higher z edge first: with origin 0 and step 100
                // they are (0,0,100), (100,0,100), (0,0,0), (100,0,0).
                const int16_t corners[4][3] = {{xa, 0, zb}, {xb, 0, zb}, {xa, 0, za}, {xb, 0, za}};
                for (int k = 0; k < 4; k++) {
                    for (int i = 0; i < 3; i++) q.corner[k][i] = corners[k][i];
                    // Each corner gets its own coordinate, which wraps at 256: column 2, corner 1
                    // gives 72, and column 8 repeats column 0.
                    q.uv[k][0] = uint8_t(32 * c + 8 * k);
                    q.uv[k][1] = uint8_t(32 * r + 8 * k);
                }
                q.bin = uint16_t(c + r);
                q.tim = 5;
                q.clut_row = uint16_t((c + 2 * r) % 64);
                q.rgb = 0x204060;
                f.quads.push_back(q);
            }
        }
    }
    return f;
}

routines_image build_floor(const floor_routines &f) {
    routines_image out{psx_exe(0x88000), dbi(dbi_form::stage)};
    uint32_t s = uint32_t(f.stage) * 4;
    out.exe.poke32(0x80058fec + s, TIMS_AT);
    // A nonzero setup_entry puts another routine in the slot, such as the one add_setup_lights
    // makes; the plain set-up code is still placed at SETUP_AT.
    out.exe.poke32(0x8005901c + s, f.setup_entry ? f.setup_entry : SETUP_AT);
    out.exe.poke32(0x80056dd0 + s, DRAW_AT);
    out.exe.poke32(0x80097a2c, 0x80123450);

    dbi &o = out.overlay;
    uint32_t count = uint32_t(f.quads.size());
    o.poke32(DATA_AT, count);
    // Set-up has its own count, so it can cover fewer quads than draw does; a negative value means
    // all of them.
    o.poke32(DATA_AT + 4, f.setup_count < 0 ? count : uint32_t(f.setup_count));
    o.poke32(DATA_AT + 8, f.lit);
    // The 16-bit casts keep a negative x from spilling into y: x = -1, y = 2 packs as 0x0002ffff.
    o.poke32(DATA_AT + 12, (uint32_t(uint16_t(f.normal[0]))) | uint32_t(uint16_t(f.normal[1])) << 16);
    o.poke32(DATA_AT + 16, uint16_t(f.normal[2]));
    for (uint32_t i = 0; i < count; i++) {
        const floor_quad &q = f.quads[i];
        // Both routines below have these record offsets and the 64-byte step written into their
        // instructions, so a change of layout must be made there too.
        uint32_t r = TABLE_AT + 64 * i;
        for (uint32_t k = 0; k < 4; k++) {
            o.poke32(r + 8 * k, uint32_t(uint16_t(q.corner[k][0])) | uint32_t(uint16_t(q.corner[k][1])) << 16);
            o.poke32(r + 8 * k + 4, uint16_t(q.corner[k][2]));
            o.poke16(r + 32 + 2 * k, uint32_t(q.uv[k][0]) | uint32_t(q.uv[k][1]) << 8);
        }
        o.poke16(r + 40, q.bin);
        o.poke16(r + 42, q.tim);
        o.poke16(r + 44, q.clut_row);
        o.poke32(r + 48, q.rgb);
    }

    // Set-up: one textured quad a record, its palette word = the TIM's CLUT word + 64 x row.
    mips_asm a(SETUP_AT);
    // Register 23 keeps the return address, which the calls in the loop overwrite. Since ori does
    // not sign-extend, the table address is split plainly, without hi_of.
    a.op(addu(23, 31, 0)).op(addu(16, 4, 0)).op(lui(17, TABLE_AT >> 16)).op(ori(17, 17, TABLE_AT & 0xffff));
    load_word(a, 18, DATA_AT + 4);
    load_word(a, 19, 0x80058fec + s);
    a.label("loop").branch(beq(18, 0, 0), "done").op(nop());
    a.op(addu(4, 16, 0)).op(jal(0x8004fc60)).op(nop());
    tim_descriptor(a);
    // The row is shifted by 6 because a CLUT word holds its y from bit 6 up: row 3 adds 192.
    a.op(lhu(12, 20, 10)).op(lhu(13, 44, 17)).op(sll(13, 13, 6)).op(addu(12, 12, 13)).op(sh(12, 14, 16));
    // The count drops in the branch's delay slot, which runs before the jump back. The loop tests
    // first, so a count of 0 does nothing.
    a.op(addiu(16, 16, 40)).op(addiu(17, 17, 64)).branch(beq(0, 0, 0), "loop").op(addiu(18, 18, -1));
    a.label("done").op(jr(23)).op(nop());
    a.finish();

    // Draw: every record's quad at 0x800c0000 on, its corners projected and stored as the
    // console's code does, its colour through the lighting call when lit.
    mips_asm d(DRAW_AT);
    d.op(addu(23, 31, 0));
    if (f.eye_test) {
        d.op(lui(25, hi_of(0x80061474))).op(lw(24, lo_of(0x80061474), 25)).op(nop());
        // The offset counts from the delay slot, so the branch and the fall-through both reach the
        // second nop, and the test leaves the drawing unchanged.
        d.op(bltz(24, 1)).op(nop()).op(nop());
    }
    // Draw walks primitives from 0x800c0000, while set-up starts at its argument. This loop itself
    // stores no palette word at offset 14, so set-up has to be given the same address.
    d.op(lui(16, 0x800c)).op(lui(17, TABLE_AT >> 16)).op(ori(17, 17, TABLE_AT & 0xffff));
    load_word(d, 18, DATA_AT);
    load_word(d, 20, DATA_AT + 8);
    load_word(d, 19, 0x80058fec + s);
    d.label("loop").branch(beq(18, 0, 0), "done").op(nop());
    d.op(addu(4, 16, 0)).op(jal(0x8004fc60)).op(nop());
    // The colour load sits in the delay slot, so register 9 holds the record's colour on both
    // paths; the lit path then replaces it with the lighting result.
    d.branch(beq(20, 0, 0), "unlit").op(lw(9, 48, 17));
    load_word(d, 11, DATA_AT + 12);
    d.op(mtc2(11, 0));
    load_word(d, 11, DATA_AT + 16);
    d.op(mtc2(11, 1)).op(mtc2(9, 6)).op(cop2(NCDS)).op(mfc2(9, 22));
    // Adds the textured quad's code above the colour: 0x204060 becomes 0x2c204060.
    d.label("unlit").op(lui(10, 0x2c00)).op(or_(9, 9, 10)).op(sw(9, 4, 16));
    for (int k = 0; k < 3; k++) d.op(lw(9, 8 * k, 17)).op(mtc2(9, 2 * k)).op(lw(9, 8 * k + 4, 17)).op(mtc2(9, 2 * k + 1));
    // The first three screen points must be stored before RTPS, which pushes the fourth into the
    // same queue and shifts them along.
    d.op(cop2(RTPT)).op(swc2(12, 8, 16)).op(swc2(13, 16, 16)).op(swc2(14, 24, 16));
    d.op(lw(9, 24, 17)).op(mtc2(9, 0)).op(lw(9, 28, 17)).op(mtc2(9, 1)).op(cop2(RTPS)).op(swc2(14, 32, 16));
    for (int k = 0; k < 4; k++) d.op(lhu(9, 32 + 2 * k, 17)).op(sh(9, 12 + 8 * k, 16));
    tim_descriptor(d);
    // The bin goes into the unused half at offset 30, beside the third corner's texture
    // coordinates at 28.
    d.op(lhu(12, 22, 10)).op(sh(12, 22, 16)).op(lhu(9, 40, 17)).op(sh(9, 30, 16));
    d.op(addiu(16, 16, 40)).op(addiu(17, 17, 64)).branch(beq(0, 0, 0), "loop").op(addiu(18, 18, -1));
    d.label("done").op(jr(23)).op(nop());
    d.finish();
    o.code(SETUP_AT, a.words);
    o.code(DRAW_AT, d.words);
    return out;
}

namespace {

// Three background words start at 0, the matrices at 0x10 in steps of 32 and the vector pairs at
// 0x70 in steps of 24, each pair's second vector 16 bytes in. All ends by 0xb8, within the 0x100
// between the normal and alternate sets.
void poke_tables(dbi &o, uint32_t at, const light_tables &t) {
    for (uint32_t i = 0; i < 3; i++) {
        o.poke32(at + 4 * i, t.bk[i]);
        for (uint32_t k = 0; k < 9; k++) o.poke16(at + 0x10 + 32 * i + 2 * k, uint16_t(t.lcm[i][k]));
        for (uint32_t k = 0; k < 3; k++) {
            o.poke16(at + 0x70 + 24 * i + 2 * k, uint16_t(t.e0[i][k]));
            o.poke16(at + 0x70 + 24 * i + 16 + 2 * k, uint16_t(t.e2[i][k]));
        }
    }
}

void light_stores(mips_asm &a, const light_routines &l, bool by_draw) {
    static const uint32_t records[3] = {0x80180020, 0x8018c400, 0x80194400};
    // Stores are emitted in list order, so the last one to an address wins. The light number must
    // be 0 to 2.
    for (const light_store &s : l.stores) {
        if (s.by_draw != by_draw) continue;
        a.li(8, records[s.light] + s.offset).li(9, s.value).op(sw(9, 0, 8));
    }
}

}  // namespace

// With angle_form, set-up passes whole tables to a call, and listed stores not marked by_draw are
// not emitted; otherwise set-up makes those stores itself. Draw makes the by_draw stores in either
// case.
routines_image build_lights(const light_routines &l) {
    routines_image out{psx_exe(0x88000), dbi(dbi_form::stage)};
    uint32_t s = uint32_t(l.stage) * 4;
    out.exe.poke32(0x80058fec + s, TIMS_AT);
    out.exe.poke32(0x8005901c + s, SETUP_AT);
    out.exe.poke32(0x80056dd0 + s, DRAW_AT);
    // The two grey values exist only as immediates inside these instructions, not as table data.
    out.exe.code(0x8003a7dc, {addiu(8, 0, l.grey0)});
    out.exe.code(0x8003aa38, {addiu(9, 0, l.grey12)});
    static const uint32_t halves[3] = {0x800593ac, 0x800593cc, 0x800593ec};
    for (int i = 0; i < 3; i++)
        for (uint32_t k = 0; k < 32; k++) out.exe.poke8(halves[i] + k, l.defaults[i][k]);

    dbi &o = out.overlay;
    const uint32_t normal_at = DATA_AT, alt_at = DATA_AT + 0x100;
    poke_tables(o, normal_at, l.normal);
    poke_tables(o, alt_at, l.alt);
    mips_asm a(SETUP_AT);
    a.op(addu(23, 31, 0));
    if (l.angle_form) {
        // The slot record pointer, then its computer flag byte.
        a.op(lui(8, hi_of(0x800693e8))).op(lw(8, lo_of(0x800693e8), 8)).op(lbu(9, 5, 8));
        // The normal tables are loaded first; a nonzero flag falls through and replaces all three
        // pointers, while zero branches straight to the call.
        a.li(4, normal_at).li(5, normal_at + 0x10).li(6, normal_at + 0x70);
        a.branch(beq(9, 0, 0), "call").op(nop());
        a.li(4, alt_at).li(5, alt_at + 0x10).li(6, alt_at + 0x70);
        a.label("call").op(jal(0x8002ad70)).op(nop());
    } else {
        light_stores(a, l, false);
    }
    a.op(jr(23)).op(nop());
    a.finish();
    mips_asm d(DRAW_AT);
    light_stores(d, l, true);
    d.op(jr(31)).op(nop());
    o.code(SETUP_AT, a.words);
    o.code(DRAW_AT, d.words);
    return out;
}

// The tables go at the given address and the routine 0x200 after it. It keeps the return address
// and first argument across the call, then jumps without linking, so set-up sees its original
// argument and returns to the original caller. The executable is not touched: the caller must put
// the returned address in the set-up slot.
uint32_t add_setup_lights(dbi &o, const light_tables &t, uint32_t at) {
    poke_tables(o, at, t);
    mips_asm a(at + 0x200);
    a.op(addu(25, 31, 0)).op(addu(24, 4, 0)).li(4, at).li(5, at + 0x10).li(6, at + 0x70).op(jal(0x8002ad70)).op(nop());
    a.op(addu(31, 25, 0)).op(addu(4, 24, 0)).op(j(SETUP_AT)).op(nop());
    a.finish();
    o.code(at + 0x200, a.words);
    return at + 0x200;
}

dancer_image build_dancer(const dancer_routines &d) {
    dancer_image out{psx_exe(0x88000), {}};
    dbi o(dbi_form::dancer, 0x700);
    uint32_t s = uint32_t(d.id) * 4;
    // Empty code places nothing and leaves its slot alone; table 0 places the code without any
    // slot.
    auto place = [&](uint32_t table, uint32_t at, const std::vector<uint32_t> &words) {
        if (words.empty()) return;
        o.code(at, words);
        if (table) out.exe.poke32(table + s, at);
    };
    place(0, dancer_init_at, d.init);
    // An explicit entry wins, then the placed code's address, and 0 when there is no init code.
    out.exe.poke32(0x80057f1c + s, d.init_entry ? d.init_entry : d.init.empty() ? 0 : dancer_init_at);
    place(0x80057f8c, dancer_init2_at, d.init2);
    place(0x8005940c, dancer_command_at, d.command);
    place(0, dancer_companion_at, d.companion);
    place(0, dancer_palette_at, d.palette);
    // These come after the code, so they can overwrite parts of it, and before the image is copied
    // into the archive as its third entry.
    for (auto [at, v] : d.halves) o.poke16(at, v);
    std::vector<bytes> entries = {bytes{'D', 'B'}, bytes{'T', 'I', 'M', 0, 0, 0, 0, 0}, o.image};
    entries.insert(entries.end(), d.extra.begin(), d.extra.end());
    out.tex = dfs(entries);
    return out;
}

}  // namespace tw
