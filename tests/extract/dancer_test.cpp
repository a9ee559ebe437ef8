// Dancer tables from synthetic dancer routines: node maps, hand links, shadow pieces and heads,
// the rig and its command writes, with the run's step cut and routines outside the overlay.
#include "extract/dancer.h"

#include <gtest/gtest.h>

#include <vector>

#include "writers/mips_asm.h"
#include "writers/synth_routines.h"

using namespace tw::mips;

namespace {

constexpr uint32_t NODES = 0x80100014;
uint32_t node_ptr(int n) { return NODES + 256 * uint32_t(n); }
// The offset from the work record (a0) of node n's field.
int field(int n, int f) { return 0x14 + 256 * n + f; }

// A routine from a body of words: the body, then a return.
std::vector<uint32_t> routine(tw::mips_asm a) {
    a.op(jr(31)).op(nop());
    a.finish();
    return a.words;
}

// For command c only: the body runs (a1 == c), else the routine returns.
void when(tw::mips_asm &a, uint32_t c, const std::string &skip) {
    a.li(8, c).branch(bne(5, 8, 0), skip).op(nop());
}

TEST(DancerExtract, NodeMapsAndTheirFailures) {
    tw::mips_asm a(tw::dancer_init_at);
    for (int i = 0; i < 30; i += 3) a.op(addiu(9, 0, i + 1)).op(sb(9, 0x36b4 + i, 4));
    tw::dancer_routines r;
    r.init = routine(a);
    tw::dancer_image img = tw::build_dancer(r);
    uint8_t map[30];
    ASSERT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 1);
    for (int i = 0; i < 30; i++) EXPECT_EQ(map[i], i % 3 == 0 ? i + 1 : 0xff) << i;
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 3, map), 0);
    EXPECT_EQ(tarn_extract_companion_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 0);
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), 2048, img.tex.data(), img.tex.size(), 2, map), 0);

    // An init routine outside the overlay gives no map, no shadow nodes and no rig.
    r.init_entry = 0x80030000;
    img = tw::build_dancer(r);
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 0);
    uint8_t nodes[20], heads[2];
    int count = 7;
    EXPECT_EQ(tarn_extract_shadow_nodes(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2,
                                        nodes, &count, heads), 0);
    EXPECT_EQ(count, 0);
    const uint32_t mesh[5] = {1, 0, 0xffffffff, 0xffffffff, 0xffffffff};
    tarn_rig_node rig[1];
    EXPECT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2,
                               reinterpret_cast<const uint8_t *>(mesh), sizeof mesh, nullptr, 0, rig, nullptr, 0, nullptr), 0);

    // A routine that never returns is cut; what it wrote is still read, and the map fails.
    tw::mips_asm loop(tw::dancer_init_at);
    loop.op(addiu(9, 0, 42)).op(sb(9, 0x36b4, 4)).label("l").branch(beq(0, 0, 0), "l").op(nop());
    loop.finish();
    r.init = loop.words;
    r.init_entry = 0;
    img = tw::build_dancer(r);
    EXPECT_EQ(tarn_extract_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, map), 0);
    EXPECT_EQ(map[0], 42);

    // Dancer 5's companion has its own init routine; calls into the executable are skipped.
    tw::mips_asm c(tw::dancer_companion_at);
    c.op(addu(16, 31, 0)).op(jal(0x80020000)).op(nop()).op(addiu(9, 2, 9)).op(sb(9, 0x36b4 + 29, 4)).op(addu(31, 16, 0));
    tw::dancer_routines five;
    five.id = 5;
    five.companion = routine(c);
    img = tw::build_dancer(five);
    ASSERT_EQ(tarn_extract_companion_node_map(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 5, map), 1);
    EXPECT_EQ(map[29], 9);
    EXPECT_EQ(map[0], 0xff);
}

TEST(DancerExtract, HandLinksAndShadowPieces) {
    tw::mips_asm a(tw::dancer_command_at);
    when(a, 5, "not5");
    a.li(9, node_ptr(7)).op(sw(9, field(3, 0xe8), 4));        // node 3's first child: node 7
    a.li(9, node_ptr(7) + 4).op(sw(9, field(4, 0xe8), 4));    // not a node record
    a.li(9, node_ptr(2)).op(sw(9, field(4, 0xe4), 4));        // a sibling link
    a.op(addiu(9, 0, 11)).op(sb(9, 0x36d2 + 2, 4));           // shadow piece 2: node 11
    a.label("not5");
    when(a, 0x705, "not705");
    a.li(9, node_ptr(2)).op(sw(9, field(1, 0xe8), 4));
    a.label("not705");
    when(a, 0x10001, "done");
    a.op(addiu(9, 0, 4)).op(sb(9, 0x36d2, 4));
    a.label("done");
    tw::dancer_routines r;
    r.command = routine(a);
    tw::dancer_image img = tw::build_dancer(r);
    tarn_hand_swap hands[32];
    ASSERT_EQ(tarn_extract_hands(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, hands, 32), 2);
    EXPECT_EQ(hands[0].command, 5);
    EXPECT_EQ(hands[0].node, 3);
    EXPECT_EQ(hands[0].replacement, 7);
    EXPECT_EQ(hands[1].command, 0x705);
    EXPECT_EQ(hands[1].node, 1);
    EXPECT_EQ(hands[1].replacement, 2);
    EXPECT_EQ(tarn_extract_hands(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, hands, 1), 1);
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
    ASSERT_EQ(count, 3);
    EXPECT_EQ(nodes[0], 5);
    EXPECT_EQ(nodes[2], 7);
    EXPECT_EQ(heads[0], 12);
    EXPECT_EQ(heads[1], 13);
}

TEST(DancerExtract, RigRowsAndCommandWrites) {
    // Four nodes: 0 -> child 1 -> sibling 2; root chain 0 -> 3; node 3's child 1 is cut after loading.
    const int32_t header[4][4] = {{-1, -1, 1, 3}, {0, 2, -1, -1}, {0, -1, -1, -1}, {-1, -1, 1, -1}};
    std::vector<uint8_t> mesh(4 + 16 * 4);
    uint32_t n = 4;
    memcpy(mesh.data(), &n, 4);
    memcpy(mesh.data() + 4, header, sizeof header);

    tw::mips_asm init(tw::dancer_init_at);
    init.li(9, 0x80102f14).op(sw(9, field(2, 0x28), 4));  // node 2 takes node 0's matrix
    init.li(9, 0x52490009).op(sw(9, field(1, 0), 4));     // node 1's tag names no node
    tw::mips_asm cmd(tw::dancer_command_at);
    when(cmd, 3, "done");
    for (int k : {2, 3, 0}) cmd.li(9, k ? node_ptr(k) : 0).op(sw(9, field(1, 0xe8), 4));  // last wins: none
    cmd.li(9, 0x80102f14 + 32 * 3 + 4).op(sw(9, field(0, 0x28), 4));  // misaligned: no write
    cmd.li(9, 0x80102f14 + 32 * 3).op(sw(9, field(2, 0x28), 4));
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
    const int32_t commands[] = {3, 4};
    ASSERT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, mesh.data(),
                               mesh.size(), commands, 2, rig, writes, 192, &count), 4);
    const int8_t want[4][4] = {{1, -1, 0, 0}, {-1, 2, 1, -2}, {-1, -1, 0, 2}, {-1, -1, 3, 3}};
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
    EXPECT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, mesh.data(),
                               mesh.size(), commands, 2, rig, writes, 2, &count), 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(tarn_extract_rig(img.exe.image.data(), img.exe.image.size(), img.tex.data(), img.tex.size(), 2, mesh.data(),
                               mesh.size() - 1, commands, 2, rig, writes, 2, &count), 0);
}

}  // namespace
