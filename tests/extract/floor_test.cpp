// Floor extraction from synthetic floor routines: whole grids come back cell by cell, and every
// way a routine can break the grid's rules is refused with its reason.
#include "extract/floor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "writers/synth_routines.h"

namespace {

// The tests start from a routine description made by floor_grid, which lists a grid's quads copy
// after copy, and may edit it before use. extract() builds an executable image and an overlay
// image from it, runs tarn_extract_floor over both, and returns the code, message and grid
// together. A successful grid is then compared with the quads that went in, through expect_cell. A
// refusal must give its exact message and leave the grid with ok and cols at 0.
struct result {
    int ok;
    std::string error;
    std::unique_ptr<tarn_floor_grid> grid = std::make_unique<tarn_floor_grid>();
};

// The extractor gets raw pointers into img, so img has to live until the call returns, while the
// grid and the copied message outlive it in the result. The stage argument comes from the same
// description as the images, which keeps the two in step. The buffer starts as an empty string, so
// it can be copied whether or not a message was written.
result extract(const tw::floor_routines &f) {
    tw::routines_image img = tw::build_floor(f);
    result r;
    char error[96] = "";
    r.ok = tarn_extract_floor(img.exe.image.data(), img.exe.image.size(), img.overlay.image.data(),
                              img.overlay.image.size(), f.stage, r.grid.get(), error, sizeof error);
    r.error = error;
    return r;
}

// The cell's uv in grid order from the quad's packet-order corners: corners 2, 3, 0, 1.
void expect_cell(const tarn_floor_grid &g, int cell, const tw::floor_quad &q) {
    static const int order[4] = {2, 3, 0, 1};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(g.uv[cell][2 * k], q.uv[order[k]][0]) << "cell " << cell << " corner " << k;
        EXPECT_EQ(g.uv[cell][2 * k + 1], q.uv[order[k]][1]) << "cell " << cell << " corner " << k;
    }
    EXPECT_EQ(g.clut_row[cell], q.clut_row) << cell;
    EXPECT_EQ(g.bin[cell], q.bin) << cell;
}

TEST(FloorExtract, GridDrawnTwiceComesBackWhole) {
    tw::floor_routines f = tw::floor_grid(4, 3, -200, -150, 100);
    result r = extract(f);
    ASSERT_EQ(r.ok, 1) << r.error;
    const tarn_floor_grid &g = *r.grid;
    EXPECT_EQ(g.ok, 1);
    EXPECT_EQ(g.x0, -200);
    EXPECT_EQ(g.z0, -150);
    EXPECT_EQ(g.step, 100);
    EXPECT_EQ(g.cols, 4);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.lit, 0);
    EXPECT_EQ(g.tim, 5);
    EXPECT_EQ(g.eye_above, 0);
    EXPECT_EQ(g.rgb[0], 0x60);
    EXPECT_EQ(g.rgb[1], 0x40);
    EXPECT_EQ(g.rgb[2], 0x20);
    EXPECT_EQ(g.normal[1], 0);
    // The 4 by 3 grid has twelve cells, so quads 0 to 11 are its first copy and cell t is compared
    // with quad t.
    for (int t = 0; t < 12; t++) expect_cell(g, t, f.quads[size_t(t)]);
    // Index 12 is the first slot after the last cell, and 255 there marks a slot without a tile.
    EXPECT_EQ(g.clut_row[12], 255);
}

TEST(FloorExtract, LitGridWithTheEyeTest) {
    tw::floor_routines f = tw::floor_grid(2, 2, 0, 0, 64);
    f.lit = true;
    f.eye_test = true;
    f.normal[0] = 100, f.normal[1] = -4000, f.normal[2] = 7;
    for (auto &q : f.quads) q.rgb = 0x10a0c0;  // 0xa0 in the third byte only counts as a capture's tag
    result r = extract(f);
    ASSERT_EQ(r.ok, 1) << r.error;
    const tarn_floor_grid &g = *r.grid;
    EXPECT_EQ(g.lit, 1);
    EXPECT_EQ(g.eye_above, 1);
    // The colour word is split from its low byte up: 0x10a0c0 gives 0xc0, 0xa0, 0x10.
    EXPECT_EQ(g.rgb[0], 0xc0);
    EXPECT_EQ(g.rgb[1], 0xa0);
    EXPECT_EQ(g.rgb[2], 0x10);
    EXPECT_EQ(g.normal[0], 100);
    EXPECT_EQ(g.normal[1], -4000);
    EXPECT_EQ(g.normal[2], 7);
    EXPECT_EQ(g.step, 64);
    for (int t = 0; t < 4; t++) expect_cell(g, t, f.quads[size_t(t)]);
}

TEST(FloorExtract, SecondCopyFillsCellsAndRaisedQuadsAreIgnored) {
    tw::floor_routines f = tw::floor_grid(3, 2, 0, 0, 50);
    // The second copy of a cell sits cols * rows quads after the first. Here that is 6, so cell 1
    // is quads 1 and 7, and cell 4 is quads 4 and 10.
    for (auto &c : f.quads[1].corner) c[1] = -40;  // cell 1 raised in the first copy
    for (auto &c : f.quads[4].corner) c[1] = -40;  // cell 4 raised in both copies
    for (auto &c : f.quads[10].corner) c[1] = -40;
    f.quads[7].clut_row = 33;  // the second copy's own values are used for cell 1
    result r = extract(f);
    ASSERT_EQ(r.ok, 1) << r.error;
    const tarn_floor_grid &g = *r.grid;
    EXPECT_EQ(g.cols, 3);
    EXPECT_EQ(g.rows, 2);
    expect_cell(g, 0, f.quads[0]);
    expect_cell(g, 1, f.quads[7]);
    // With both copies raised, cell 4 stays a hole: row 255 and zero uvs. The extraction still
    // succeeds, so a reader of the grid must test for 255 before using a cell.
    EXPECT_EQ(g.clut_row[4], 255);
    for (int k = 0; k < 8; k++) EXPECT_EQ(g.uv[4][k], 0);
    expect_cell(g, 5, f.quads[5]);
}

// Each case makes one change to a good 3 by 2 grid with x lines at 0, 100, 200, 300 and z lines at
// 0, 100, 200. The message is matched exactly, so a change must not trip a different rule first.
TEST(FloorExtract, RefusesBrokenGrids) {
    using mutate = std::function<void(tw::floor_routines &)>;
    auto any_grid = [] { return tw::floor_grid(3, 2, 0, 0, 100); };
    struct {
        const char *error;
        mutate change;
    } cases[] = {
        {"no floor tiles", [](tw::floor_routines &f) { f.quads.clear(); }},
        {"no floor tiles", [](tw::floor_routines &f) { for (auto &q : f.quads) q.corner[2][1] = 5; }},
        {"a degenerate grid", [](tw::floor_routines &f) { for (auto &q : f.quads) for (auto &c : q.corner) c[0] = 0; }},
        {"an uneven x step", [](tw::floor_routines &f) {
             // Moving the last x line makes the column widths 100, 100 and 150.
             for (auto &q : f.quads) for (auto &c : q.corner) if (c[0] == 300) c[0] = 350;
         }},
        {"an uneven z step", [](tw::floor_routines &f) {
             // Halving puts the z lines at 0, 50 and 100. They are evenly spaced among themselves,
             // but 50 differs from the x step of 100, so the refusal shows that one step has to
             // serve both axes.
             for (auto &q : f.quads) for (auto &c : q.corner) c[2] = int16_t(c[2] / 2);
         }},
        {"too many tiles", [](tw::floor_routines &f) {
             // Shifting one tile by 10 in x and z each time lays 33 tiles along a diagonal. They
             // span 33 columns and 33 rows, 1089 cells, although the quad list itself stays short.
             f.quads.clear();
             tw::floor_routines diagonal = tw::floor_grid(1, 1, 0, 0, 10, 1);
             for (int k = 0; k < 33; k++) {
                 tw::floor_quad q = diagonal.quads[0];
                 for (auto &c : q.corner) c[0] = int16_t(c[0] + 10 * k), c[2] = int16_t(c[2] + 10 * k);
                 f.quads.push_back(q);
             }
         }},
        {"a tile out of the grid's order", [](tw::floor_routines &f) { std::swap(f.quads[1], f.quads[2]); }},
        {"the grid overruns the packets", [](tw::floor_routines &f) { f.quads.resize(6 + 5); }},
        {"a tile's corners are not in the packet order", [](tw::floor_routines &f) {
             // The tile still covers the same square; only the order of its corners is wrong.
             std::swap(f.quads[0].corner[0], f.quads[0].corner[1]);
         }},
        {"a tile the setup did not build", [](tw::floor_routines &f) { f.setup_count = 5; }},
        {"a CLUT row out of range", [](tw::floor_routines &f) { f.quads[3].clut_row = 64; }},
        {"more than one TIM", [](tw::floor_routines &f) { f.quads[2].tim = 6; }},
        {"a tile's bin word out of range", [](tw::floor_routines &f) { f.quads[4].bin = 256; }},
        {"more than one colour", [](tw::floor_routines &f) { f.quads[5].rgb = 0x204061; }},
        {"pc left overlay: 0x80300000", [](tw::floor_routines &f) { f.setup_entry = 0x80300000; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh grid for each case keeps one case's damage out of the next.
        tw::floor_routines f = any_grid();
        c.change(f);
        result r = extract(f);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.grid->ok, 0);
        EXPECT_EQ(r.grid->cols, 0);
    }
    // extract() builds its images internally, so damaging the overlay's first byte after the build
    // needs a direct call to the extractor.
    tw::routines_image img = tw::build_floor(any_grid());
    img.overlay.image[0] = 'X';
    auto g = std::make_unique<tarn_floor_grid>();
    char error[96] = "";
    EXPECT_EQ(tarn_extract_floor(img.exe.image.data(), img.exe.image.size(), img.overlay.image.data(),
                                 img.overlay.image.size(), 3, g.get(), error, sizeof error), 0);
    EXPECT_STREQ(error, "no overlay");
}

}  // namespace
