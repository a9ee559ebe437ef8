/*
 * Checks the lookups that serve stage floors, hand swaps and shadow pieces from committed content.
 * commit_content fills one record with small tables whose entries can be computed from their
 * index, and the tests query it by stage or character code. The queries take no content handle, so
 * the committed record is shared state: each test declares a content_state before committing, and
 * committing must come before any lookup that is meant to succeed. The cases cover grid geometry,
 * overrides, lighting, fallbacks for unknown codes and the order in which table rows apply.
 */
#include "model/floor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "model/hands.h"
#include "model/lights.h"
#include "model/stage.h"
#include "script/content.h"
#include "script/content_fixture.h"

namespace {

// A content record with stage "FL" (a 16 x 8 floor) and "NF" (no floor), and dancer "HD".
void commit_content() {
    auto c = std::make_unique<tarn_content>();
    memset(c.get(), 0, sizeof(tarn_content));
    c->stage_count = 2;
    tarn_stage_def &s = c->stages[0];
    strcpy(s.code, "FL");
    tarn_stage_floor &f = s.floor;
    f.present = 1;
    f.x0 = -1000;
    f.z0 = 500;
    f.step = 125;
    f.cols = 16;
    f.rows = 8;
    // Stored in an unsigned byte as 254; the lookups must read it back as the signed value -2.
    f.tim = uint8_t(-2);
    f.ncds = 1;
    f.rgb[0] = 100;
    f.rgb[1] = 110;
    f.rgb[2] = 120;
    // 4096 stands for 1.0, so this is a unit normal along negative y.
    f.normal[1] = -4096;
    for (int t = 0; t < 1024; t++) {
        // Each byte depends on both the tile and its position, so a mixed-up corner or tile gives
        // a different number. Tile 17 holds 17, 27, 37 and so on up to 87.
        for (int k = 0; k < 8; k++) f.tile_uv[t][k] = uint8_t(10 * k + t);
        f.tile_clut_row[t] = uint8_t(t % 7);
        f.tile_bin[t] = uint8_t(t / 4);
    }
    // 255 means that the grid has no tile here, overriding the row number set in the loop.
    f.tile_clut_row[20] = 255;
    strcpy(c->stages[1].code, "NF");
    tarn_character_def &d = c->characters[0];
    strcpy(d.code, "HD");
    // Each row is kind, hand, replacement. Hand 5 appears under kinds 2, 3, 1 and 4 in that order,
    // so the default lookup has to pass over two rows before it finds a match.
    const tarn_hand_swap swaps[] = {{2, 5, 50}, {3, 5, 51}, {4, 6, 60}, {1, 5, 52}, {4, 5, 53}, {7, 9, 90}};
    memcpy(d.hand_swaps, swaps, sizeof swaps);
    d.hand_swap_count = 6;
    d.shadow_nodes[0] = 3;
    d.shadow_nodes[1] = 4;
    d.shadow_node_count = 2;
    // Each row is key, piece index, value. The first key-4 row stands before the key-1 rows for
    // the same piece, which lets the clip-start test tell key order from table order.
    const tarn_shadow_write writes[] = {{4, 2, 9}, {1, 2, 7}, {1, 2, 8}, {4, 3, 1}, {5, 0, 6}, {1, 25, 1}};
    memcpy(d.shadow_writes, writes, sizeof writes);
    d.shadow_write_count = 6;
    strcpy(c->characters[1].code, "NO");
    tarn_content_commit(c.get());
}

TEST(FloorTiles, NeedsLoadedContentAndAFloor) {
    content_state kept;
    EXPECT_EQ(tarn_floor_tiles_for("FL"), nullptr);
    commit_content();
    EXPECT_NE(tarn_floor_tiles_for("FL"), nullptr);
    EXPECT_EQ(tarn_floor_tiles_for("NF"), nullptr);
    EXPECT_EQ(tarn_floor_tiles_for(nullptr), nullptr);
    EXPECT_EQ(tarn_floor_tiles_for("ZZ"), nullptr);
}

TEST(FloorTiles, QuadsOfTheGrid) {
    content_state kept;
    commit_content();
    const tarn_floor_tiles *f = tarn_floor_tiles_for("FL");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->image, -2);
    tarn_floor_quad q;
    ASSERT_EQ(tarn_floor_quad_at(f, 17, nullptr, 0, 40, &q), 1);
    // Column 1, row 1: lower corner (-875, 625).
    EXPECT_EQ(std::vector<int>(q.x, q.x + 4), (std::vector<int>{-875, -750, -875, -750}));
    EXPECT_EQ(std::vector<int>(q.z, q.z + 4), (std::vector<int>{750, 750, 625, 625}));
    // Texel pairs 2, 3, 0, 1: pair p is bytes 2p and 2p + 1, stored as 10 x byte + tile.
    EXPECT_EQ(std::vector<int>(q.u, q.u + 4), (std::vector<int>{57, 77, 17, 37}));
    EXPECT_EQ(std::vector<int>(q.v, q.v + 4), (std::vector<int>{67, 87, 27, 47}));
    // The base row passed in is added to the tile's own row: 40 + 3 = 43.
    EXPECT_EQ(q.value, 40 + 17 % 7);
    // This is the tile's bin, 17 / 4 rounded down.
    EXPECT_EQ(q.extra, 4);
    // 16 x 8 tiles make 127 the last valid index, although the tables have room for 1024.
    EXPECT_EQ(tarn_floor_quad_at(f, 128, nullptr, 0, 0, &q), 0);
    EXPECT_EQ(tarn_floor_quad_at(f, 127, nullptr, 0, 0, &q), 1);
    EXPECT_EQ(tarn_floor_quad_at(f, -1, nullptr, 0, 0, &q), 0);
    EXPECT_EQ(tarn_floor_quad_at(f, 20, nullptr, 0, 0, &q), 0);  // value byte 255: no tile
}

TEST(FloorTiles, RowListReplacesRowsOnlyWithinItsLength) {
    content_state kept;
    commit_content();
    const tarn_floor_tiles *f = tarn_floor_tiles_for("FL");
    ASSERT_NE(f, nullptr);
    // Eighteen entries cover tiles 0 to 17, so tile 17 is the last one replaced and tile 18 the
    // first to fall back.
    uint8_t rows[18];
    memset(rows, 9, sizeof rows);
    tarn_floor_quad q;
    ASSERT_EQ(tarn_floor_quad_at(f, 17, rows, sizeof rows, 100, &q), 1);
    // A listed row is used as it stands; the base of 100 is not added to it.
    EXPECT_EQ(q.value, 9);
    ASSERT_EQ(tarn_floor_quad_at(f, 18, rows, sizeof rows, 100, &q), 1);  // past the list
    EXPECT_EQ(q.value, 100 + 18 % 7);
    EXPECT_EQ(tarn_floor_quad_at(f, 20, rows, 1024, 100, &q), 0);  // no tile even with a list
}

TEST(FloorTiles, ColourAndStageParameters) {
    content_state kept;
    commit_content();
    const tarn_floor_tiles *f = tarn_floor_tiles_for("FL");
    ASSERT_NE(f, nullptr);
    tarn_light_set s = {};
    s.dir[1] = -4096;  // light 0 along the floor's normal
    // These entries give light 0 a strength of 2048 / 4096, one half, in red, green and blue. As
    // its direction matches the normal, nothing is lost to the angle, and 100 becomes 50.
    s.colour[0] = s.colour[3] = s.colour[6] = 2048;
    uint8_t out[3];
    tarn_floor_colour(f, &s, out);
    EXPECT_EQ(out[0], 50);  // half of each base channel
    EXPECT_EQ(out[2], 60);
    // Without a light set the floor keeps its base colour.
    tarn_floor_colour(f, nullptr, out);
    EXPECT_EQ(out[1], 110);
    int32_t step = 0, half = 0, image = 0, row = -1;
    ASSERT_EQ(tarn_stage_floor_params("FL", &step, &half, &image, &row), 1);
    EXPECT_EQ(step, 125);
    EXPECT_EQ(half, 1000);  // 16 x 125 / 2
    EXPECT_EQ(image, -2);
    EXPECT_EQ(row, 0);
    // A stage without a floor returns 0 and leaves the caller's step as it was.
    EXPECT_EQ(tarn_stage_floor_params("NF", &step, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(step, 125);
}

TEST(HandSwaps, LookupAndDefaults) {
    content_state kept;
    commit_content();
    int hand = -1, rep = -1;
    // The lookup goes by kind, the first field of a row, and yields the other two: kind 3 gives
    // hand 5 and replacement 51.
    ASSERT_EQ(tarn_hand_swap_lookup("HD", 3, &hand, &rep), 1);
    EXPECT_EQ(hand, 5);
    EXPECT_EQ(rep, 51);
    EXPECT_EQ(tarn_hand_swap_lookup("HD", 8, &hand, &rep), 0);
    EXPECT_EQ(tarn_hand_swap_lookup("ZZ", 3, &hand, &rep), 0);
    // Kinds 2 and 3 never answer: hand 5's first kind-1 or kind-4 entry is the kind-1 one.
    EXPECT_EQ(tarn_hand_default("HD", 5), 52);
    EXPECT_EQ(tarn_hand_default("HD", 6), 60);
    // Hand 9 has a row, but of kind 7, which does not supply a default.
    EXPECT_EQ(tarn_hand_default("HD", 9), -1);
    EXPECT_EQ(tarn_hand_default("NO", 5), -1);
    EXPECT_EQ(tarn_hand_default("ZZ", 5), -1);
}

TEST(ShadowPieces, WritesApplyInTableOrder) {
    content_state kept;
    commit_content();
    int n = -1;
    const uint8_t *nodes = tarn_shadow_nodes("HD", &n);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(nodes[1], 4);
    EXPECT_EQ(tarn_shadow_nodes("NO", &n), nullptr);
    // The count is reset to 0 when a character has no shadow nodes, so a stale value cannot be
    // used with the null pointer.
    EXPECT_EQ(n, 0);
    uint8_t pieces[TARN_SHADOW_PIECES] = {};
    tarn_shadow_apply("HD", 1, pieces);
    EXPECT_EQ(pieces[2], 8);  // the later write of the same index and key wins
    uint8_t start[TARN_SHADOW_PIECES] = {};
    // A clip start applies key 1 and then key 4, wherever their rows stand. Piece 2 becomes 7,
    // then 8, then 9; plain table order would have left 8.
    tarn_shadow_clip_start("HD", start);
    EXPECT_EQ(start[2], 9);  // key 4 after key 1
    EXPECT_EQ(start[3], 1);
    EXPECT_EQ(start[0], 0);  // key 5 is not part of a clip start
}

}  // namespace
