// Dancer tables from synthetic dancer routines: node maps, hand links, shadow pieces and heads,
// the rig and its command writes, with the run's step cut and routines outside the overlay.
#include "extract/dancer.h"

#include <gtest/gtest.h>

#include <vector>

#include "writers/console_formats.h"
#include "writers/mips_asm.h"
#include "writers/synth_routines.h"

using namespace tw::mips;

namespace {

// Node records are 256 bytes apart, starting 0x14 into the work record, so the record itself sits
// at 0x80100000 and node 1 at 0x80100114. Pointers stored by the synthetic routines use these
// absolute addresses, while store offsets come from field().
constexpr uint32_t NODES = 0x80100014;
uint32_t node_ptr(int n) { return NODES + 256 * uint32_t(n); }
// The offset from the work record (a0) of node n's field.
int field(int n, int f) { return 0x14 + 256 * n + f; }

// A routine from a body of words: the body, then a return.
std::vector<uint32_t> routine(tw::mips_asm a) {
    // The nop fills the delay slot of the return. The assembler is taken by value, so the return
    // is added to a copy and the caller's body stays as it was.
    a.op(jr(31)).op(nop());
    a.finish();
    return a.words;
}

// For command c only: the body runs (a1 == c), else the routine returns.
void when(tw::mips_asm &a, uint32_t c, const std::string &skip) {
    // Register 8 is overwritten and register 5 is only read, so several of these tests can follow
    // one another as long as the body leaves register 5 alone. The caller must place the skip
    // label after the body.
    a.li(8, c).branch(bne(5, 8, 0), skip).op(nop());
}

TEST(DancerExtract, NodeMapsAndTheirFailures) {
    tw::mips_asm a(tw::dancer_init_at);
    // Register 4 holds the work record, whose 30 map bytes run from 0x36b4 to 0x36d1. Every third
    // one gets its index plus one, so byte 27 becomes 28, and the gaps must read back as 0xff.
    for (int i = 0; i < 30; i += 3) a.op(addiu(9, 0, i + 1)).op(sb(9, 0x36b4 + i, 4));
    tw::dancer_routines r;
    r.init = routine(a);
    tw::dancer_image img = tw::build_dancer(r);
    uint8_t map[30];
    ASSERT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 1);
    for (int i = 0; i < 30; i++) EXPECT_EQ(map[i], i % 3 == 0 ? i + 1 : 0xff) << i;
    // The image holds routines for dancer 2 and no companion, so dancer 3, a companion map and an
    // executable cut to 2048 bytes each give 0.
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 3, map), 0);
    EXPECT_EQ(tarn_extract_companion_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 0);
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), 2048, img.tex.data(), img.tex.size(), 2, map), 0);

    // An init routine outside the overlay gives no map, no shadow nodes and no rig.
    r.init_entry = 0x80030000;
    img = tw::build_dancer(r);
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 0);
    uint8_t nodes[20], heads[2];
    // Starting at 7 makes the later check for 0 prove that the failing call resets the count.
    int count = 7;
    EXPECT_EQ(tarn_extract_shadow_nodes(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2,
                                        nodes, &count, heads), 0);
    EXPECT_EQ(count, 0);
    // The smallest mesh: a count of one node, then its 16-byte row of four links, where 0xffffffff
    // is -1, no link.
    const uint32_t mesh[5] = {1, 0, 0xffffffff, 0xffffffff, 0xffffffff};
    tarn_rig_node rig[1];
    EXPECT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2,
                               reinterpret_cast<const uint8_t *>(mesh), sizeof mesh, nullptr, 0, rig, nullptr, 0, nullptr), 0);

    // A routine that never returns is cut; what it wrote is still read, and the map fails.
    tw::mips_asm loop(tw::dancer_init_at);
    // The branch compares register 0 with itself, so it is always taken and jumps back to its own
    // label. The store before it has already run by then.
    loop.op(addiu(9, 0, 42)).op(sb(9, 0x36b4, 4)).label("l").branch(beq(0, 0, 0), "l").op(nop());
    // This body is finished directly because routine() would append a return.
    loop.finish();
    r.init = loop.words;
    // Clears the entry outside the overlay set above, so that the looping routine is the one that
    // runs.
    r.init_entry = 0;
    img = tw::build_dancer(r);
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 0);
    // A result of 0 does not mean an untouched map: the bytes stored before the cut are there, so
    // callers have to look at the return value.
    EXPECT_EQ(map[0], 42);

    // Dancer 5's companion has its own init routine; calls into the executable are skipped.
    tw::mips_asm c(tw::dancer_companion_at);
    // The call overwrites register 31, so the return address is kept in register 16 and put back
    // before the return. The stored value is register 2 plus 9; reading back 9 shows that a
    // skipped call yields 0. Byte 29 is the last of the map.
    c.op(addu(16, 31, 0)).op(jal(0x80020000)).op(nop()).op(addiu(9, 2, 9)).op(sb(9, 0x36b4 + 29, 4)).op(addu(31, 16, 0));
    tw::dancer_routines five;
    five.id = 5;
    five.companion = routine(c);
    img = tw::build_dancer(five);
    ASSERT_EQ(tarn_extract_companion_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 5, map), 1);
    EXPECT_EQ(map[29], 9);
    EXPECT_EQ(map[0], 0xff);
}

// One command routine serves both extractors: links at 0xe8 become hand swaps and bytes from
// 0x36d2 become shadow writes. Each must ignore what belongs to the other.
TEST(DancerExtract, HandLinksAndShadowPieces) {
    tw::mips_asm a(tw::dancer_command_at);
    when(a, 5, "not5");
    a.li(9, node_ptr(7)).op(sw(9, field(3, 0xe8), 4));        // node 3's first child: node 7
    // 0x80100718 lies four bytes into node 7's record, and only the start of a record counts as a
    // node.
    a.li(9, node_ptr(7) + 4).op(sw(9, field(4, 0xe8), 4));    // not a node record
    // 0xe4 holds the sibling link, and only changes of the first child at 0xe8 count as hand
    // swaps.
    a.li(9, node_ptr(2)).op(sw(9, field(4, 0xe4), 4));        // a sibling link
    a.op(addiu(9, 0, 11)).op(sb(9, 0x36d2 + 2, 4));           // shadow piece 2: node 11
    a.label("not5");
    when(a, 0x705, "not705");
    a.li(9, node_ptr(2)).op(sw(9, field(1, 0xe8), 4));
    a.label("not705");
    // This command does not fit in 16 bits, so it checks that command numbers are kept whole.
    when(a, 0x10001, "done");
    a.op(addiu(9, 0, 4)).op(sb(9, 0x36d2, 4));
    a.label("done");
    tw::dancer_routines r;
    r.command = routine(a);
    tw::dancer_image img = tw::build_dancer(r);
    tarn_hand_swap hands[32];
    // Of the four pointer stores, two are valid child links, one under command 5 and one under
    // 0x705; command 0x10001 adds none.
    ASSERT_EQ(tarn_extract_hands(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, hands, 32), 2);
    EXPECT_EQ(hands[0].command, 5);
    EXPECT_EQ(hands[0].node, 3);
    EXPECT_EQ(hands[0].replacement, 7);
    EXPECT_EQ(hands[1].command, 0x705);
    EXPECT_EQ(hands[1].node, 1);
    EXPECT_EQ(hands[1].replacement, 2);
    // With room for one row the result is the number written, 1, not the number found.
    EXPECT_EQ(tarn_extract_hands(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, hands, 1), 1);
    // Failure is -1 here, unlike the 0 of the node maps, which leaves 0 free to mean that no rows
    // were found.
    EXPECT_EQ(tarn_extract_hands(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 3, hands, 32), -1);

    tarn_shadow_write shadows[32];
    ASSERT_EQ(tarn_extract_shadow_writes(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2,
                                         shadows, 32), 2);
    EXPECT_EQ(shadows[0].command, 5);
    EXPECT_EQ(shadows[0].piece, 2);
    EXPECT_EQ(shadows[0].node, 11);
    EXPECT_EQ(shadows[1].command, 0x10001);
    EXPECT_EQ(shadows[1].piece, 0);
    EXPECT_EQ(shadows[1].node, 4);

    // The first init routine writes shadow pieces 0 to 2 as nodes 5, 6 and 7. The heads at 0x36f2
    // and 0x36f3 come from the second, so both routines must be run.
    tw::mips_asm i1(tw::dancer_init_at), i2(tw::dancer_init2_at);
    for (int k = 0; k < 3; k++) i1.op(addiu(9, 0, 5 + k)).op(sb(9, 0x36d2 + k, 4));
    i2.op(addiu(9, 0, 12)).op(sb(9, 0x36f2, 4)).op(addiu(9, 0, 13)).op(sb(9, 0x36f3, 4));
    r.init = routine(i1);
    r.init2 = routine(i2);
    img = tw::build_dancer(r);
    uint8_t nodes[20], heads[2];
    int count = 0;
    ASSERT_EQ(tarn_extract_shadow_nodes(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2,
                                        nodes, &count, heads), 1);
    // The count covers the three pieces written, not the 20 slots of the array.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(nodes[0], 5);
    EXPECT_EQ(nodes[2], 7);
    EXPECT_EQ(heads[0], 12);
    EXPECT_EQ(heads[1], 13);
}

TEST(DancerExtract, RigRowsAndCommandWrites) {
    // Four nodes: 0 -> child 1 -> sibling 2; root chain 0 -> 3; node 3's child 1 is cut after loading.
    const int32_t header[4][4] = {{-1, -1, 1, 3}, {0, 2, -1, -1}, {0, -1, -1, -1}, {-1, -1, 1, -1}};
    // A 4-byte node count and four rows of 16 bytes make 68 bytes. In a row, the second value is
    // the next sibling, the third the first child and the fourth the next root.
    std::vector<uint8_t> mesh(4 + 16 * 4);
    uint32_t n = 4;
    memcpy(mesh.data(), &n, 4);
    memcpy(mesh.data() + 4, header, sizeof header);

    tw::mips_asm init(tw::dancer_init_at);
    init.li(9, 0x80102f14).op(sw(9, field(2, 0x28), 4));  // node 2 takes node 0's matrix
    init.li(9, 0x52490009).op(sw(9, field(1, 0), 4));     // node 1's tag names no node
    // The expected first child is then -2, which keeps a pointer that names no node apart from -1,
    // no link.
    init.li(9, node_ptr(1) + 4).op(sw(9, field(2, 0xe8), 4));  // inside a record: no node
    tw::mips_asm cmd(tw::dancer_command_at);
    when(cmd, 3, "done");
    // Three stores hit the same field. Only the final null pointer may be reported, as a single
    // row with value -1.
    for (int k : {2, 3, 0}) cmd.li(9, k ? node_ptr(k) : 0).op(sw(9, field(1, 0xe8), 4));  // last wins: none
    // Matrices are 32 bytes apart from 0x80102f14, so an address four bytes into matrix 3 matches
    // none of them.
    cmd.li(9, 0x80102f14 + 32 * 3 + 4).op(sw(9, field(0, 0x28), 4));  // misaligned: no write
    // 0x80102f14 + 96 is the start of matrix 3, which gives node 2 a matrix_from of 3.
    cmd.li(9, 0x80102f14 + 32 * 3).op(sw(9, field(2, 0x28), 4));
    // The low half of the tag names the node, so node 3 gets a rest_from of 1.
    cmd.li(9, 0x52490001).op(sw(9, field(3, 0), 4));
    cmd.li(9, node_ptr(0)).op(sw(9, field(2, 0xe4), 4));
    cmd.li(9, node_ptr(1)).op(sw(9, field(9, 0xe8), 4));  // node 9 lies past the rig
    cmd.label("done");
    tw::dancer_routines r;
    r.init = routine(init);
    r.command = routine(cmd);
    tw::dancer_image img = tw::build_dancer(r);
    tarn_rig_node rig[4];
    tarn_rig_write writes[192];
    int count = 0;
    // The routine does nothing for command 4, so the expected rows all carry command 3.
    const int32_t commands[] = {3, 4};
    ASSERT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, mesh.data(),
                               mesh.size(), commands, 2, rig, writes, 192, &count), 4);
    // Columns are first_child, next_sibling, matrix_from and rest_from. A node that init leaves
    // alone uses its own matrix and rest, as node 3 does with 3 and 3; -1 is no link and -2 a
    // value that names no node.
    const int8_t want[4][4] = {{1, -1, 0, 0}, {-1, 2, 1, -2}, {-2, -1, 0, 2}, {-1, -1, 3, 3}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig[i].first_child, want[i][0]);
        EXPECT_EQ(rig[i].next_sibling, want[i][1]);
        EXPECT_EQ(rig[i].matrix_from, want[i][2]);
        EXPECT_EQ(rig[i].rest_from, want[i][3]);
    }
    ASSERT_EQ(count, 4);
    struct {
        int node, field, value;
    } rows[] = {{1, 0, -1}, {2, 2, 3}, {3, 3, 1}, {2, 1, 0}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].command, 3);
        EXPECT_EQ(writes[i].node, rows[i].node);
        EXPECT_EQ(writes[i].field, rows[i].field);
        EXPECT_EQ(writes[i].value, rows[i].value);
    }
    // Room for two writes cuts only the write count; the result is still the four nodes of the
    // rig.
    EXPECT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, mesh.data(),
                               mesh.size(), commands, 2, rig, writes, 2, &count), 4);
    EXPECT_EQ(count, 2);
    // One byte short of the 68 that four nodes need, the mesh is refused.
    EXPECT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, mesh.data(),
                               mesh.size() - 1, commands, 2, rig, writes, 2, &count), 0);
}

// Two named entries lead the texture file, so the own TIMs are its entries 3, 4 and 5: TIM 0
// and 1 with palettes (4 and 2 rows) at (256, 480) and (256, 490), images at (641, 0) 16 x 32
// and (704, 0) 16 x 32; entry 5 is no TIM.
tw::dancer_image dancer_with_tims(tw::dancer_routines r) {
    // A palette row has 16 colours, so 64 entries make four rows and 32 make two.
    std::vector<uint16_t> clut4(64, 0x7fff), clut2(32, 0x001f);
    r.extra = {tw::tim(0, 16, 32, tw::bytes(16 * 2 * 32, 0x11), 16, clut4),
               tw::tim(0, 16, 32, tw::bytes(16 * 2 * 32, 0x22), 16, clut2), tw::bytes(24, 0)};
    tw::dancer_image img = tw::build_dancer(r);
    // The table at 0x800591fc has entries 48 bytes apart, each starting with a pointer to its
    // name.
    img.exe.poke32(0x800591fc, 0x80060000);
    img.exe.poke32(0x800591fc + 48, 0x80060008);
    img.exe.str(0x80060000, "BODY");
    img.exe.str(0x80060008, "FACE");
    // Each TIM takes two words, the palette's place and then the image's, with x in the low half
    // and y in the high half. So 641 alone means (641, 0).
    const uint32_t places[6] = {256 | 480u << 16, 641, 256 | 490u << 16, 704, 0, 0};
    for (uint32_t i = 0; i < 6; i++) img.exe.poke32(0x8005937c + 4 * i, places[i]);
    img.exe.poke32(0x80057eac + 4 * uint32_t(r.id), 0x80140000);  // where the own-TIM records go
    return img;
}

// A call of the image-move routine with the rectangle (x, y, w, h) stored at 0x80110000.
void move_image(tw::mips_asm &a, int x, int y, int w, int h, int dx, int dy) {
    // Overwrites registers 4, 5, 6, 8, 9, 17 and 31, the last restored at the end. A caller that
    // still needs the work record must copy register 4 first, and a later when() sees dx in
    // register 5, so dx must not equal a command tested further on.
    a.li(8, 0x80110000);
    int v[4] = {x, y, w, h};
    for (int i = 0; i < 4; i++) a.li(9, uint32_t(v[i])).op(sh(9, 2 * i, 8));
    // The return address goes to register 17 because callers keep the work record in 16. The call
    // gets the rectangle's address and the target x and y in registers 4 to 6.
    a.op(addu(17, 31, 0)).op(addu(4, 8, 0)).li(5, uint32_t(dx)).li(6, uint32_t(dy)).op(jal(0x8004d198)).op(nop());
    a.op(addu(31, 17, 0));
}

TEST(DancerExtract, OwnTimsAndPaletteCopies) {
    tw::mips_asm p(tw::dancer_palette_at);
    p.op(addu(16, 4, 0)).op(lhu(9, 0x36, 16));
    // Rows count from the palette's top at y 480, so 481 is row 1 and 483 row 3.
    move_image(p, 256, 481, 16, 1, 256, 483);  // TIM 0's rows 1 -> 3
    move_image(p, 256, 490, 16, 1, 256, 491);  // TIM 1's rows 0 -> 1
    move_image(p, 256, 480, 16, 2, 256, 482);  // two rows: not a row copy
    // TIM 0's four rows end at y 483 and TIM 1's begin at 490, so 484 belongs to neither.
    move_image(p, 256, 484, 16, 1, 256, 480);  // from past TIM 0's palette
    tw::dancer_routines r;
    r.id = 8;
    r.palette = routine(p);
    tw::dancer_image img = dancer_with_tims(r);
    tarn_own_tim tims[3];
    // The result counts the valid TIMs, yet all three slots are filled in and the last is marked
    // invalid.
    ASSERT_EQ(tarn_extract_own_tims(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), tims), 2);
    EXPECT_EQ(tims[0].valid, 1);
    EXPECT_EQ(tims[0].clut_x, 256);
    EXPECT_EQ(tims[0].clut_y, 480);
    EXPECT_EQ(tims[0].clut_rows, 4);
    EXPECT_EQ(tims[0].x, 641);
    EXPECT_EQ(tims[0].width, 16);
    EXPECT_EQ(tims[0].height, 32);
    EXPECT_EQ(tims[1].clut_rows, 2);
    EXPECT_EQ(tims[1].x, 704);
    EXPECT_EQ(tims[2].valid, 0);
    // The first 64 bytes of the executable take the place of the texture file, which must fail
    // with -1.
    EXPECT_EQ(tarn_extract_own_tims(img.exe.image.data(), img.exe.image.size(), img.exe.image.data(), 64, tims), -1);

    tarn_palette_copy copies[4];
    ASSERT_EQ(tarn_extract_palette_copies(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 8,
                                          copies, 4), 2);
    EXPECT_EQ(copies[0].own_tim, 0);
    EXPECT_EQ(copies[0].source_row, 1);
    EXPECT_EQ(copies[0].target_row, 3);
    EXPECT_EQ(copies[1].own_tim, 1);
    EXPECT_EQ(copies[1].source_row, 0);
    EXPECT_EQ(copies[1].target_row, 1);
    EXPECT_EQ(tarn_extract_palette_copies(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 8,
                                          copies, 1), 1);
    // For a dancer other than the one built, this extractor gives 0 rows rather than -1.
    EXPECT_EQ(tarn_extract_palette_copies(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 7,
                                          copies, 4), 0);
}

TEST(DancerExtract, BlinkCopies) {
    tw::mips_asm a(tw::dancer_command_at);
    // Register 16 keeps the work record for the costume test below.
    a.op(addu(16, 4, 0));
    when(a, 101, "not101");
    // Places are in 16-bit units of four texels each, relative to the TIM: x is (643 - 641) * 4 =
    // 8, the width 3 * 4 = 12 and the target x (705 - 704) * 4 = 4. Heights and y stay as they
    // are.
    move_image(a, 643, 4, 3, 5, 705, 8);  // TIM 0 -> TIM 1
    a.label("not101");
    when(a, 102, "not102");
    move_image(a, 641, 0, 2, 2, 645, 30);  // within TIM 0
    a.label("not102");
    when(a, 105, "done");
    // Byte 4 of the work record must carry the costume passed to the extractor; when it is 0 the
    // branch skips both moves.
    a.op(lbu(9, 4, 16)).branch(beq(9, 0, 0), "done").op(nop());  // costume B only
    move_image(a, 704, 0, 16, 32, 641, 0);
    // TIM 0 spans x 641 to 656 and TIM 1 starts at 704, so 700 falls between them.
    move_image(a, 700, 0, 2, 2, 641, 0);  // the source lies in no own TIM
    a.label("done");
    tw::dancer_routines r;
    r.command = routine(a);
    tw::dancer_image img = dancer_with_tims(r);
    tarn_blink rows[16];
    ASSERT_EQ(tarn_extract_blinks(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, 0, rows, 16), 2);
    // Values run command, source_tim, target_tim, x, y, w, h, tx, ty. The third row appears only
    // for costume 1 and is checked in part below.
    const tarn_blink want[3] = {{101, 0, 1, 8, 4, 12, 5, 4, 8}, {102, 0, 0, 0, 0, 8, 2, 16, 30}, {105, 1, 0, 0, 0, 64, 32, 0, 0}};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].command, want[i].command);
        EXPECT_EQ(rows[i].source_tim, want[i].source_tim);
        EXPECT_EQ(rows[i].target_tim, want[i].target_tim);
        EXPECT_EQ(rows[i].x, want[i].x);
        EXPECT_EQ(rows[i].y, want[i].y);
        EXPECT_EQ(rows[i].w, want[i].w);
        EXPECT_EQ(rows[i].h, want[i].h);
        EXPECT_EQ(rows[i].tx, want[i].tx);
        EXPECT_EQ(rows[i].ty, want[i].ty);
    }
    ASSERT_EQ(tarn_extract_blinks(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, 1, rows, 16), 3);
    EXPECT_EQ(rows[2].command, 105);
    EXPECT_EQ(rows[2].source_tim, 1);
    EXPECT_EQ(rows[2].w, 64);
    EXPECT_EQ(tarn_extract_blinks(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 3, 0, rows, 16), -1);
}

TEST(DancerExtract, AttackArt) {
    tw::dancer_routines nine;
    nine.id = 9;
    // Dancer 9's cells, table and points lie end to end: 16 cells of 8 bytes from 0x801dcec4 reach
    // 0x801dcf44, and 14 words from there reach 0x801dcf7c.
    for (uint16_t k = 0; k < 14; k++) nine.halves.push_back({0x801dcf44 + 4u * k, uint16_t(100 + k)});
    for (uint16_t k = 0; k < 16; k++) {
        uint32_t c = 0x801dcec4 + 8u * k;
        nine.halves.push_back({c, uint16_t(k)});
        nine.halves.push_back({c + 2, uint16_t(0x40 + k)});
        // Negative widths check that the field is read as signed.
        nine.halves.push_back({c + 4, uint16_t(-k)});
        nine.halves.push_back({c + 6, uint16_t(2 * k)});
    }
    // Four points of 16 bytes, each with three values 4 bytes apart. The last one written is at
    // offset 56, so the data ends at 58.
    for (uint16_t k = 0; k < 4; k++)
        for (uint16_t l = 0; l < 3; l++) nine.halves.push_back({0x801dcf7c + 16u * k + 4u * l, uint16_t(10 * k + l)});
    tw::dancer_image img = dancer_with_tims(nine);
    tarn_attack_art art;
    EXPECT_EQ(tarn_extract_attack(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 9, &art), 0)
        << "the points need 60 bytes, the overlay ends 2 short";
    // A halfword at offset 58 extends the overlay to the 60 bytes needed.
    nine.halves.push_back({0x801dcf7c + 58, 0});
    img = dancer_with_tims(nine);
    ASSERT_EQ(tarn_extract_attack(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 9, &art), 1);
    EXPECT_EQ(art.texture, 3);  // base 0: the first own TIM
    // 641 * 4 is 2564, which wraps to 4 in a byte: the x within a 256-texel page.
    EXPECT_EQ(art.origin[0], uint8_t(641 * 4));
    EXPECT_EQ(art.origin[1], 0);
    EXPECT_EQ(art.table[13], 113);
    EXPECT_EQ(art.cells[15].u, 15);
    EXPECT_EQ(art.cells[15].v, 0x4f);
    EXPECT_EQ(art.cells[15].w, -15);
    EXPECT_EQ(art.cells[15].h, 30);
    EXPECT_EQ(art.points[3][2], 32);
    EXPECT_EQ(art.vectors[0][0], 0);

    tw::dancer_routines four;
    four.id = 4;
    img = dancer_with_tims(four);
    // A dancer can succeed without a texture. Since art still holds dancer 9's values, the zeros
    // below show that the call clears it.
    ASSERT_EQ(tarn_extract_attack(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 4, &art), 1);
    EXPECT_EQ(art.texture, -1);
    EXPECT_EQ(art.origin[0], 0);
    EXPECT_EQ(art.origin[1], 0);

    // Dancer 11's vectors are the low halves of words; dancer 13's overlay is too short for its.
    tw::dancer_routines eleven;
    eleven.id = 11;
    // The values are -7, -14 and -21, and both vectors are expected to hold the same three.
    for (uint16_t i = 0; i < 3; i++) eleven.halves.push_back({0x801dc9ac + 4u * i, uint16_t(-7 * (i + 1))});
    img = dancer_with_tims(eleven);
    ASSERT_EQ(tarn_extract_attack(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 11, &art), 1);
    EXPECT_EQ(art.vectors[0][2], -21);
    EXPECT_EQ(art.vectors[1][1], -14);
    EXPECT_EQ(art.texture, 4);
    tw::dancer_routines thirteen;
    thirteen.id = 13;
    img = dancer_with_tims(thirteen);
    EXPECT_EQ(tarn_extract_attack(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 13, &art), 0);
}

}  // namespace
