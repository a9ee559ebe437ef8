// Stage animation against the recording back end: which palette rows reach the renderer on which
// frames (read back from the registered texture and counted as palette sends), texel moves with
// their arguments in the renderer's order, and the rows read at init from texture and raw TIMs.
#include "model/stage_anim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "format/assets.h"
#include "format/texture.h"
#include "gfx/fake_gl.h"
#include "gfx/gfx.h"
#include "model/stage.h"
#include "script/content.h"
#include "support/test_support.h"
#include "writers/console_formats.h"
#include "writers/disc_mesh.h"
#include "writers/synth_game.h"

namespace {

// Colour i of palette row r of source image s: distinct across images, rows and entries.
uint16_t colour(int s, int r, int i) { return uint16_t(0x1000 * (s + 1) + 0x40 * r + i + 1); }

std::vector<uint16_t> clut(int s, int rows) {
    std::vector<uint16_t> c;
    for (int r = 0; r < rows; r++)
        for (int i = 0; i < 16; i++) c.push_back(colour(s, r, i));
    return c;
}

// Entry 0: the animated 4-bit image (32 x 8 texels, 4 palette rows), texel (x, y) holding
// (x + y) & 15; entry 1: a source image with 4 rows; entry 2: a raw TIM (its pixels cut short) whose
// palette of 3 rows is still whole; entry 3: a raw TIM of 8 colours a row; entry 4: the mesh.
std::vector<tw::bytes> entries() {
    tw::bytes pixels;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) pixels.push_back(uint8_t(((2 * x + 1 + y) & 15) << 4 | ((2 * x + y) & 15)));
    tw::bytes raw = tw::tim(0, 4, 4, tw::bytes(32, 0x11), 16, clut(2, 3));
    raw.resize(raw.size() - 8);
    tw::bytes narrow = tw::tim(0, 4, 4, tw::bytes(32, 0x11), 8, std::vector<uint16_t>(16, 7));
    narrow.resize(narrow.size() - 8);
    return {tw::tim(0, 8, 8, pixels, 16, clut(0, 4)), tw::tim(0, 4, 4, tw::bytes(32, 0), 16, clut(1, 4)), raw,
            narrow, tw::disc_mesh_sample()};
}

struct rig {
    tt::temp_dir tmp;
    tarn_assets *assets = nullptr;
    std::unique_ptr<tarn_stage> stage{new tarn_stage()};
    tarn_gfx *gfx = tarn_gfx_create(64, 64);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    std::unique_ptr<tarn_stage_anim> anim{new tarn_stage_anim()};
    tarn_stage_def *def = nullptr;

    rig() {
        tw::synth_write_tree({tw::iso_file("DFS1/ST_A.DFS", tw::dfs(entries()))}, tmp / "tree");
        assets = tarn_assets_open((tmp / "tree").c_str());
        tarn_archive *archive = assets ? tarn_assets_archive(assets, "DFS1/ST_A.DFS") : nullptr;
        EXPECT_EQ(tarn_stage_load(stage.get(), archive), 1);
        tarn_gfx_attach_gl(gfx, gl);
        for (int i = 0; i < stage->image_count; i++) {
            tarn_texture t{};
            if (tarn_archive_texture(archive, uint32_t(stage->images[i].entry), &t))
                stage->textures[i] = tarn_gfx_upload_texture(gfx, &t);
        }
        tarn_content *c = tarn_content_get();
        memset(c->stages, 0, sizeof c->stages);
        c->loaded = 1;
        c->stage_count = 1;
        def = &c->stages[0];
        strcpy(def->code, "ANIM");
    }
    ~rig() {
        tarn_stage_anim_free(anim.get());
        tarn_gfx_attach_gl(gfx, nullptr);
        tarn_gfx_destroy(gfx);
        tarn_gl_destroy(gl);
        tarn_stage_free(stage.get());
        tarn_assets_close(assets);
    }

    tarn_stage_cycler &item(int rows, uint16_t step, std::vector<std::pair<int, int>> sources,
                            std::vector<uint16_t> delays = {}) {
        tarn_stage_cycler &c = def->cyclers[def->cycler_count++];
        c.dst[0] = 0;
        c.dst[1] = 1;
        c.rows = uint8_t(rows);
        c.step = step;
        c.source_count = uint8_t(sources.size());
        for (size_t i = 0; i < sources.size(); i++) {
            c.sources[i][0] = uint8_t(sources[i].first);
            c.sources[i][1] = uint8_t(sources[i].second);
        }
        for (size_t i = 0; i < delays.size(); i++) c.delays[i] = delays[i];
        return c;
    }
    void init() { ASSERT_EQ(tarn_stage_anim_init(anim.get(), "ANIM", stage.get()), 1); }
    tarn_texture_id image() const { return stage->textures[0]; }

    // Runs one frame and answers the source (image * 16 + row) now in palette row 1 of the
    // animated image, or -1 when that row was not sent in this frame.
    int frame(int32_t f, int32_t tier = 0) {
        size_t before = sends();
        tarn_stage_anim_frame(anim.get(), stage.get(), gfx, f, tier);
        if (sends() == before) return -1;
        uint16_t row[16];
        if (!tarn_gfx_texture_clut_row(gfx, image(), 1, row, 16)) return -2;
        for (int s = 0; s < 3; s++)
            for (int r = 0; r < 4; r++)
                if (row[0] == colour(s, r, 0) && row[15] == colour(s, r, 15)) return s * 16 + r;
        return -3;
    }
    size_t sends() const {
        size_t n = 0;
        for (const std::string &c : gl->calls) n += c.rfind("palette", 0) == 0;
        return n;
    }
    uint8_t texel(int x, int y) const { return tarn_gfx_texture(gfx, image())->indices[y * 32 + x]; }
};

TEST(StageAnim, DurationsSetEachFrameOnItsTurnOnly) {
    rig r;
    r.item(1, 0, {{1, 0}, {1, 2}}, {3, 5});
    r.init();
    std::vector<int> seen;
    for (int f = 0; f <= 16; f++) seen.push_back(r.frame(f));
    std::vector<int> want(17, -1);
    want[0] = 16, want[3] = 18, want[8] = 16, want[11] = 18, want[16] = 16;
    EXPECT_EQ(seen, want);
    // The same frame again sends nothing.
    EXPECT_EQ(r.frame(16), -1);
}

TEST(StageAnim, PeriodAndDelay) {
    rig r;
    tarn_stage_cycler &c = r.item(2, 4, {{1, 0}, {1, 1}, {1, 2}});
    c.first = 2;
    r.init();
    std::vector<int> seen;
    for (int f = 0; f <= 14; f++) seen.push_back(r.frame(f));
    // t = f - 2 at 0, 4, 8, 12 shows frames 0, 1, 2, 0; two rows each (1 and 2).
    std::vector<int> want(15, -1);
    want[2] = 16, want[6] = 17, want[10] = 18, want[14] = 16;
    EXPECT_EQ(seen, want);
    uint16_t second[16];
    ASSERT_EQ(tarn_gfx_texture_clut_row(r.gfx, r.image(), 2, second, 16), 1);
    EXPECT_EQ(second[0], colour(1, 1, 0));  // frame 0's second row
}

TEST(StageAnim, RelativeItemStartsWhenTheTierFirstExceedsOne) {
    rig r;
    tarn_stage_cycler &c = r.item(1, 3, {{1, 3}, {1, 1}});
    c.tier = 1;
    r.init();
    EXPECT_EQ(r.frame(0, 0), -1);
    EXPECT_EQ(r.frame(3, 1), -1);
    EXPECT_EQ(r.frame(7, 2), 19);  // frame 0 on the frame the tier passed 1
    EXPECT_EQ(r.anim->start_frame, 7);
    EXPECT_EQ(r.frame(9, 0), -1);
    EXPECT_EQ(r.frame(10, 0), 17);  // the start stays
}

TEST(StageAnim, RowsFromTexturesAndRawTims) {
    rig r;
    r.item(1, 1, {{2, 2}, {2, 3}, {3, 0}, {9, 0}, {1, 4}, {1, 3}});
    r.item(2, 1, {{1, 3}});  // its second row (4) is missing
    r.init();
    EXPECT_EQ(r.anim->slots[0][0], 0);
    EXPECT_EQ(r.anim->slots[0][1], -1);  // past the raw palette's 3 rows
    EXPECT_EQ(r.anim->slots[0][2], -1);  // a palette 8 colours wide
    EXPECT_EQ(r.anim->slots[0][3], -1);  // no such entry
    EXPECT_EQ(r.anim->slots[0][4], -1);  // past the texture's palettes
    EXPECT_EQ(r.anim->slots[0][5], 1);
    EXPECT_EQ(r.anim->slots[1][0], -1);
    EXPECT_EQ(r.anim->rows_used, 2);
    EXPECT_EQ(r.frame(0), 34);  // the raw TIM's row 2
    for (int f = 1; f <= 4; f++) EXPECT_EQ(r.frame(f), -1) << f;  // frames without rows are skipped
    EXPECT_EQ(r.frame(5), 19);
}

TEST(StageAnim, FrameCountIsLimitedToTheSlots) {
    rig r;
    std::vector<std::pair<int, int>> sources(64, {1, 0});
    sources[63] = {1, 2};
    tarn_stage_cycler &c = r.item(1, 1, sources);
    c.source_count = 70;
    r.init();
    EXPECT_EQ(r.anim->rows_used, 64);
    EXPECT_EQ(r.frame(63), 18);
    EXPECT_EQ(r.frame(64), 16);  // frame 64 is frame 0 again, not frame 64 of 70
}

TEST(StageAnim, TexelMovesFireOnTheirFramesEvenWhenCyclersStop) {
    rig r;
    r.item(1, 1, {{1, 0}});
    // Move 0: 4 texels a unit, from unit (1, 0), 2 units by 3 rows, to unit (5, 4); period 0,
    // phase 10. Move 1: every 6 frames at phase 2, unit (0, 7) to unit (6, 7). Move 2 names an
    // image the stage does not have.
    tarn_texel_move &a = r.def->texel_moves[0];
    const uint8_t bytes[8] = {0, 4, 1, 0, 2, 3, 5, 4};
    memcpy(a.bytes, bytes, 8);
    a.du = 10;
    a.dv = 0;
    tarn_texel_move &b = r.def->texel_moves[1];
    const uint8_t other[8] = {0, 4, 0, 7, 1, 1, 6, 7};
    memcpy(b.bytes, other, 8);
    b.du = 2;
    b.dv = 6;
    r.def->texel_moves[2] = a;
    r.def->texel_moves[2].bytes[0] = 7;
    r.def->texel_move_count = 3;
    r.init();
    r.anim->stopped = 1;
    ASSERT_EQ(r.texel(20, 4), 8);
    ASSERT_EQ(r.texel(24, 7), 15);
    const uint8_t undo[4] = {15, 0, 1, 2};  // what columns 24..27 of row 7 held
    uint8_t block[3][8];                      // and columns 20..27 of rows 4..6
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++) block[y][x] = r.texel(20 + x, 4 + y);
    std::vector<int> first_moves, second_moves;
    for (int f = 0; f <= 30; f++) {
        size_t sends = r.sends();
        tarn_stage_anim_frame(r.anim.get(), r.stage.get(), r.gfx, f, 0);
        EXPECT_EQ(r.sends(), sends);  // no palette rows while the cyclers are stopped
        if (r.texel(20, 4) != 8) {
            first_moves.push_back(f);
            // Columns 4..11 of rows 0..2 now also lie at 20..27 of rows 4..6, and nothing else moved.
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 8; x++) EXPECT_EQ(r.texel(20 + x, 4 + y), (4 + x + y) & 15) << x << "," << y;
            EXPECT_EQ(r.texel(28, 4), 0);
            EXPECT_EQ(r.texel(20, 7), 11);
            ASSERT_EQ(tarn_gfx_texture_write_block(r.gfx, r.image(), 20, 4, block[0], 8, 8, 3), 1);
        }
        if (r.texel(24, 7) != 15) {
            second_moves.push_back(f);
            EXPECT_EQ(r.texel(24, 7), 7);
            EXPECT_EQ(r.texel(27, 7), 10);
            ASSERT_EQ(tarn_gfx_texture_write_block(r.gfx, r.image(), 24, 7, undo, 4, 4, 1), 1);
        }
    }
    EXPECT_EQ(first_moves, std::vector<int>{10});
    EXPECT_EQ(second_moves, (std::vector<int>{2, 8, 14, 20, 26}));
    r.anim->stopped = 0;
    EXPECT_EQ(r.frame(31), 16);
}

TEST(StageAnim, NoContentNoWork) {
    rig r;
    ASSERT_EQ(tarn_stage_anim_init(r.anim.get(), "NONE", r.stage.get()), 1);
    EXPECT_EQ(r.anim->item_count, 0);
    EXPECT_EQ(r.anim->move_count, 0);
    tarn_stage_anim_frame(r.anim.get(), r.stage.get(), r.gfx, 5, 3);
    EXPECT_EQ(r.anim->last_frame, -1);
    const tarn_stage_cycler *items = nullptr;
    EXPECT_EQ(tarn_stage_anim_for(nullptr, &items), 0);
    EXPECT_EQ(items, nullptr);
}

}  // namespace
