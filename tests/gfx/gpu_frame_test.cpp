// The GPU frame builder: the console-look scene built through a recording back end against
// recorded frame texts in every depth mode and in painter's order, and the builder's own rules
// (indices, batches, depths, the list split, shelves, rectangles, reversal, colour conversions).
#include "gfx/fake_gl.h"
#include "gfx/gfx.h"
#include "gfx/gpu_frame.h"
#include "support/test_support.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the shared test scene through a front with the recording back end attached and returns the
// text that back end gathered. The front is detached before either object goes, so it never holds
// a pointer to a destroyed back end.
std::string scene_text(int32_t depth_mode, bool ordered) {
    tarn_gfx *g = tarn_gfx_create(1024, 480);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    // Set before the scene draws anything, because the first polygon of a frame settles the order
    // for the whole frame and a later change has no effect.
    gl->frame.ordered_ok = ordered ? 1 : 0;
    tarn_gfx_attach_gl(g, gl);
    tw::gfx_scene_run(g, depth_mode);
    fake::close_frame(gl);
    // The text belongs to the back end, so it is copied out before tarn_gl_destroy below.
    std::string text = gl->text;
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
    return text;
}

// The four depth modes run with ordering not allowed. The painter case is depth mode 0 with it
// allowed, which is the one mode where painter's order can be chosen.
TEST(GpuFrame, SceneMatchesRecordedFrames) {
    struct {
        int32_t mode;
        bool ordered;
        const char *name;
    } cases[] = {{0, false, "depth0"}, {1, false, "depth1"}, {2, false, "depth2"},
                 {3, false, "depth3"}, {0, true, "painter"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = scene_text(c.mode, c.ordered);
        std::string file = std::string("gpu_frame_") + c.name + ".txt";
        bool ok = false;
        std::string want = tt::read_text(std::string(tt::data_dir()) + "/gfx/" + file, &ok);
        // Written before the checks, so a changed frame, or a recording that could not be read,
        // still leaves the new text in the build directory to compare with.
        if (got != want) tt::write_file(std::string(tt::build_dir()) + "/" + file, got);
        EXPECT_TRUE(ok);
        EXPECT_EQ(got, want) << "the frames were written to " << file << " in the build directory";
    }
}

// A bare frame as a back end sets it up: a 256 x 256 drawing space, an atlas with its flat texel.
struct rig {
    tarn_gpu_frame f{};
    tarn_gpu_atlas atlas{};
    // The flat texel is placed before the frame begins, so untextured polygons have an atlas cell
    // and a palette row to point at. It takes its space from the same atlas the tests then put
    // textures in.
    rig(bool ordered = false) {
        f.width = f.height = 256;
        f.ordered_ok = ordered ? 1 : 0;
        atlas.width = atlas.height = 256;
        atlas.rows = 16;
        // The frame points into this same object, so a rig must not be copied: the copy's frame
        // would still use the first rig's atlas, and both destructors would free the same memory.
        f.atlas = &atlas;
        uint8_t row[1024];
        // The palette row written here is dropped, since no GPU texture exists to receive it; only
        // the placement kept in the frame matters to these tests.
        tarn_gpu_frame_flat_place(&f, &atlas, row);
        tarn_gpu_frame_begin(&f, 0);
    }
    ~rig() {
        tarn_gpu_frame_free(&f);
        tarn_gpu_atlas_free(&atlas);
    }
    // Copies the main list's indices into a vector so that tests compare them by value, and a
    // failure prints both lists.
    std::vector<uint32_t> main_indices() const { return {f.main.indices, f.main.indices + f.main.index_count}; }
};

tarn_poly quad(uint32_t rgb, int32_t depth = 100) { return tw::gfx_quad(10, 10, 20, 20, rgb, depth); }

TEST(GpuFrame, QuadsAndBatches) {
    rig r;
    tarn_poly tri = tw::gfx_tri(0, 0, 10, 0, 0, 10, 0x808080, 0x808080, 0x808080, 50);
    tarn_gpu_frame_poly(&r.f, &tri, nullptr);
    tarn_poly q = quad(0x102030);
    tarn_gpu_frame_poly(&r.f, &q, nullptr);
    // The triangle owns vertices 0 to 2 and the quad 3 to 6. The quad becomes two triangles fanned
    // from its first corner, 3 4 5 and 3 5 6, so four vertices give six indices.
    EXPECT_EQ(r.main_indices(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
    ASSERT_EQ(r.f.main.batch_count, 1);  // two untextured opaque polygons, one batch
    EXPECT_EQ(r.f.main.batches[0].texture, TARN_GPU_ATLAS);
    EXPECT_EQ(r.f.main.batches[0].count, 9);
    EXPECT_EQ(r.f.main.batches[0].kind, 0);
    EXPECT_EQ(r.f.main.vertices[3].shaded, 0);  // one colour, untextured
    EXPECT_EQ(r.f.main.vertices[3].tex.kind, TARN_GPU_INDEXED);  // the flat texel
    EXPECT_FLOAT_EQ(r.f.main.vertices[3].z, 100.0f / 65535.0f);
    EXPECT_EQ(r.f.order, TARN_GPU_PLAIN);

    // A blended textured polygon in the atlas keeps its own id; an opaque one uses the atlas key.
    tarn_gpu_tex tex{};
    tex.width = tex.height = 16;
    tex.rows = 1;
    tex.kind = TARN_GPU_INDEXED;
    // Must succeed before the sprites are drawn, since the last batch expects the shared atlas key
    // and the vertices carry the place and palette row assigned here.
    ASSERT_EQ(tarn_gpu_atlas_put(&r.atlas, &tex), 1);
    tarn_poly s = tw::gfx_sprite(3, 0, 0, 16, 16, 0, 0, 10);
    s.blend = 1;
    tarn_gpu_frame_poly(&r.f, &s, &tex);
    s.blend = 0;
    tarn_gpu_frame_poly(&r.f, &s, &tex);
    // The opaque sprite does not rejoin the first batch though both name the atlas: the blended
    // batch lies between them, and their kinds differ (0 for flat polygons, indexed for the
    // sprite).
    ASSERT_EQ(r.f.main.batch_count, 3);
    EXPECT_EQ(r.f.main.batches[1].texture, 3);
    EXPECT_EQ(r.f.main.batches[1].mode, 1);
    EXPECT_EQ(r.f.main.batches[2].texture, TARN_GPU_ATLAS);
    EXPECT_EQ(r.f.main.batches[2].kind, TARN_GPU_INDEXED);
    // Vertex 7 is the first corner of the blended sprite, after the triangle's three and the
    // quad's four.
    EXPECT_EQ(r.f.main.vertices[7].tex.x, tex.atlas_x);
    EXPECT_EQ(r.f.main.vertices[7].tex.pal_base, tex.atlas_row);
    EXPECT_EQ(r.f.main.vertices[7].shaded, 255);

    // A texture that is not on the GPU draws nothing.
    tarn_gpu_tex none{};
    // Neither an empty GPU entry nor a null one may add vertices, so the count is taken first and
    // compared after both calls.
    int32_t before = r.f.main.vertex_count;
    tarn_gpu_frame_poly(&r.f, &s, &none);
    tarn_gpu_frame_poly(&r.f, &s, nullptr);
    EXPECT_EQ(r.f.main.vertex_count, before);
}

// In painter's order polygon k gets z = (65534 - k) / 65536, whatever its own depth (7 here), and
// the value stops at 1/65536. Polygon 65532 gets 2/65536, 65533 gets 1/65536, and the ones after
// it share that depth. Each triangle has three vertices, hence the index 3 * k. Division by a
// power of two is exact in a float, so the checks can ask for equality.
TEST(GpuFrame, PainterDepthsStepNearerAndStop) {
    rig r(true);
    tarn_poly t = tw::gfx_tri(0, 0, 1, 0, 0, 1, 0, 0, 0, 7);
    for (int k = 0; k < 65536; k++) tarn_gpu_frame_poly(&r.f, &t, nullptr);
    EXPECT_EQ(r.f.order, TARN_GPU_ORDERED);
    EXPECT_EQ(r.f.main.vertices[0].z, (float)0xfffe / 65536.0f);
    EXPECT_EQ(r.f.main.vertices[3].z, (float)0xfffd / 65536.0f);
    EXPECT_EQ(r.f.main.vertices[3 * 65532].z, 2.0f / 65536.0f);
    EXPECT_EQ(r.f.main.vertices[3 * 65533].z, 1.0f / 65536.0f);  // the 65534th
    EXPECT_EQ(r.f.main.vertices[3 * 65535].z, 1.0f / 65536.0f);
    // The count goes on past the point where the depth stops, so it tells how many polygons were
    // submitted, not how many distinct depths were given.
    EXPECT_EQ(r.f.order_count, 65536);
}

// Painter's order needs depth mode 0, ordered_ok set and no effect on. Drawn meshes also rule it
// out unless meshes_original is set, as the last two rows show. Each other row breaks just one of
// these conditions.
TEST(GpuFrame, OrderIsDecidedOnceByTheFirstElement) {
    struct {
        int32_t depth_mode;
        uint8_t ordered_ok, effect_on, meshes_drawn, meshes_original;
        int32_t order;
    } cases[] = {{0, 1, 0, 0, 0, TARN_GPU_ORDERED}, {1, 1, 0, 0, 0, TARN_GPU_PLAIN}, {0, 0, 0, 0, 0, TARN_GPU_PLAIN},
                 {0, 1, 1, 0, 0, TARN_GPU_PLAIN},   {0, 1, 0, 1, 0, TARN_GPU_PLAIN}, {0, 1, 0, 1, 1, TARN_GPU_ORDERED}};
    for (const auto &c : cases) {
        // The byte fields are cast to int because a stream would otherwise print a uint8_t as a
        // character.
        SCOPED_TRACE(testing::Message() << c.depth_mode << (int)c.ordered_ok << (int)c.effect_on
                                        << (int)c.meshes_drawn << (int)c.meshes_original);
        rig r;
        r.f.depth_mode = c.depth_mode;
        r.f.ordered_ok = c.ordered_ok;
        r.f.effect_on = c.effect_on;
        r.f.meshes_drawn = c.meshes_drawn;
        r.f.meshes_original = c.meshes_original;
        tarn_poly q = quad(0x404040);
        // A layer polygon neither decides nor is ordered.
        tarn_gpu_frame_layer_poly(&r.f, &r.f.screen, &q, nullptr);
        EXPECT_EQ(r.f.order, TARN_GPU_UNDECIDED);
        EXPECT_EQ(r.f.screen.index_count, 6);
        tarn_gpu_frame_poly(&r.f, &q, nullptr);
        EXPECT_EQ(r.f.order, c.order);
        // Flipped in both directions across the cases, so the test catches a plain frame turning
        // ordered as well as an ordered one turning plain.
        r.f.ordered_ok = !c.ordered_ok;  // later changes do not move the decision
        tarn_gpu_frame_poly(&r.f, &q, nullptr);
        EXPECT_EQ(r.f.order, c.order);
        // Two, not three: the layer polygon submitted first is left out of the count.
        EXPECT_EQ(r.f.order_count, c.order == TARN_GPU_ORDERED ? 2 : 0);
    }
}

// One quad carries four depths chosen to fall in different ranges, and each case lists the z of
// every corner. Plain modes divide the ordering depth by 65535 and stop at 1, which 70000 reaches.
// With meshes drawn the depth runs linearly up to 17, then follows 0.5 * (1 - 192 / (depth *
// 12.01173)), and past 5461 runs linearly from 0.5 to 1. The 60074 is 65535 - 5461, so 70000
// counts as 65535.
TEST(GpuFrame, DepthModesGiveTheirDepths) {
    tarn_poly p = quad(0x808080, 0);
    int32_t depths[4] = {8, 17, 5461, 70000};
    // Under mode 3 a view depth of 384 gives 0.5 * (1 - 192 / 384) = 0.25, while 100 would give a
    // negative value and is held at 0. The two corners with view depth 0 fall back on their
    // ordering depth.
    float views[4] = {100, 384, 0, 0};
    for (int i = 0; i < 4; i++) {
        p.depth[i] = depths[i];
        p.view_depth[i] = views[i];
    }
    struct {
        int32_t mode;
        uint8_t own, meshes;
        float z[4];
    } cases[] = {
        {0, 0, 0, {8.0f / 65535, 17.0f / 65535, 5461.0f / 65535, 1.0f}},
        {2, 0, 0, {1, 1, 1, 1}},
        {2, 1, 0, {8.0f / 65535, 17.0f / 65535, 5461.0f / 65535, 1.0f}},
        {0, 0, 1,
         {8 * 0.029871345f / 17, 0.029871345f, 0.5f * (1 - 192 / (5461 * 12.01173f)), 0.5f + 60074 * 0.5f / 60074}},
        {3, 1, 0, {0, 0.25f, 0.5f * (1 - 192 / (5461 * 12.01173f)), 1.0f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " own " << (int)c.own << " meshes " << (int)c.meshes);
        // The rig leaves ordered_ok off, so painter's steps cannot replace the depths under test,
        // even in the mode 0 cases.
        rig r;
        r.f.depth_mode = c.mode;
        r.f.meshes_drawn = c.meshes;
        r.f.meshes_original = 1;
        p.own_depth = c.own;
        tarn_gpu_frame_poly(&r.f, &p, nullptr);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(r.f.main.vertices[i].z, c.z[i], 1e-6) << "corner " << i;
        EXPECT_EQ(r.f.main.batches[0].mode, c.own && c.mode >= 2 ? TARN_GPU_OWN_DEPTH : 0);
    }
    // Under depth mode 3 each flagged polygon is a step of 2^-22 nearer, never below 0.
    rig r;
    r.f.depth_mode = 3;
    p.own_depth = 1;
    tarn_gpu_frame_poly(&r.f, &p, nullptr);
    tarn_gpu_frame_poly(&r.f, &p, nullptr);
    // Vertex 5 is the second polygon's corner with view depth 384. The step of 2^-22 is about
    // 2.4e-7, so the tolerance of 1e-7 is tight enough to notice a missing or doubled step; the
    // 1e-6 used above would not be.
    EXPECT_NEAR(r.f.main.vertices[5].z, 0.25f - 1.0f / 4194304.0f, 1e-7);
    EXPECT_EQ(r.f.main.vertices[4].z, 0.0f);
    EXPECT_EQ(r.f.step_count, 2);
}

// An indexed 16 x 4 texture of four cells: opaque, transparent, flagged, and all three.
struct split_rig : rig {
    tarn_texture t{};
    tarn_gpu_tex tex{};
    // The palette and indices are filled in before tarn_gpu_tex_keep, which is given the texture
    // to read, and the entry is put in the atlas first. The base rig is built with ordering
    // allowed, because the split into lists is tested in painter's order.
    split_rig() : rig(true) {
        static const uint8_t cell_index[4][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {2, 2, 2, 2}, {0, 1, 2, 1}};
        t.width = 16;
        t.height = 4;
        t.kind = TARN_TEXTURE_INDEXED;
        t.indices = (uint8_t *)tarn_alloc(64);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 16; x++) t.indices[y * 16 + x] = cell_index[x / 4][x % 4];
        t.palette_count = 1;
        // The zeroed allocation leaves entry 0 at 0x0000, the transparent colour. Entry 1 has its
        // top bit clear and so is plain opaque, and entry 2 has only the top bit set, which makes
        // it flagged.
        t.palettes = (uint16_t *)tarn_calloc(256, 2);
        t.palettes[1] = 0x1234;
        t.palettes[2] = 0x8000;
        tex.width = 16;
        tex.height = 4;
        tex.rows = 1;
        tex.kind = TARN_GPU_INDEXED;
        tarn_gpu_atlas_put(&atlas, &tex);
        tarn_gpu_tex_keep(&atlas, &tex, &t, 0, 0, 16, 4, 1);
    }
    // Frees what this type added, the kept texels and the CPU texture; the base destructor then
    // frees the frame and the atlas.
    ~split_rig() {
        tarn_texels_free(&tex.texels);
        tarn_texture_free(&t);
    }
};

// Without blending, a cell with any transparent texel among drawn ones goes to the holes list, and
// a wholly transparent one gets no batch. With blending, flagged texels go to the blended list and
// unflagged ones stay opaque, so the mixed cell is drawn twice: once in holes for its opaque part
// and once blended. The once flag overrides this and sends even an opaque cell to the blended list
// whole.
TEST(GpuFrame, PainterSplitsByTexelContent) {
    // The values are the cells' positions in the texture, since the sprite's left edge is 4 *
    // cell: the mixed cell, 3, starts at texel 12. Reordering the cells means changing these too.
    enum { CLEAR_CELL = 1, OPAQUE_CELL = 0, FLAGGED_CELL = 2, MIXED_CELL = 3, UNTEXTURED = -1 };
    struct {
        int cell;
        int32_t blend;
        uint8_t once;
        int main, holes, blended;  // batches in each
        int32_t holes_mode, blended_mode, blended_texture;
    } cases[] = {
        {OPAQUE_CELL, 0, 0, 1, 0, 0, 0, 0, 0},
        {CLEAR_CELL, 0, 0, 0, 0, 0, 0, 0, 0},
        {FLAGGED_CELL, 0, 0, 1, 0, 0, 0, 0, 0},
        {MIXED_CELL, 0, 0, 0, 1, 0, 0, 0, 0},
        {OPAQUE_CELL, 1, 0, 1, 0, 0, 0, 0, 0},
        {FLAGGED_CELL, 2, 0, 0, 0, 1, 0, 2, TARN_GPU_ATLAS},
        {MIXED_CELL, 3, 0, 0, 1, 1, TARN_GPU_HOLES_OF_SEMI, 3, TARN_GPU_ATLAS},
        {CLEAR_CELL, 1, 0, 0, 0, 0, 0, 0, 0},
        {UNTEXTURED, 0, 0, 1, 0, 0, 0, 0, 0},
        {UNTEXTURED, 5, 0, 0, 0, 1, 0, 5, TARN_GPU_ATLAS},
        {OPAQUE_CELL, 2, 1, 0, 0, 1, 0, 2 | TARN_GPU_ONCE, 9},  // the once flag: its own batch texture
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << " blend " << c.blend << " once " << (int)c.once);
        split_rig r;
        tarn_poly p = c.cell == UNTEXTURED ? tw::gfx_quad(0, 0, 4, 4, 0x808080, 10)
                                           : tw::gfx_sprite(9, 0, 0, 4, 4, 4.0f * c.cell, 0, 10);
        p.blend = c.blend;
        p.once = c.once;
        tarn_gpu_frame_poly(&r.f, &p, c.cell == UNTEXTURED ? nullptr : &r.tex);
        EXPECT_EQ(r.f.main.vertex_count, 4);  // vertices always go to the main stream
        EXPECT_EQ(r.f.main.batch_count, c.main);
        EXPECT_EQ(r.f.holes.batch_count, c.holes);
        EXPECT_EQ(r.f.blended.batch_count, c.blended);
        if (c.main) {
            EXPECT_EQ(r.f.main.batches[0].mode, 0);
        }
        if (c.holes) {
            EXPECT_EQ(r.f.holes.batches[0].mode, c.holes_mode);
        }
        if (c.blended) {
            EXPECT_EQ(r.f.blended.batches[0].mode, c.blended_mode);
            EXPECT_EQ(r.f.blended.batches[0].texture, c.blended_texture);
            // The blended list has its own indices, but they refer to vertices in the main stream,
            // so they start at 0 here although the main list may have no batch.
            EXPECT_EQ(std::vector<uint32_t>(r.f.blended.indices, r.f.blended.indices + 6),
                      (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
        }
    }
}

// A shelf's free space starts where its last item ended, so the items on the first one land at x
// 200, 216 and 228. Height 19 is too tall for that shelf of 16 and goes to the one of 24.
TEST(GpuFrame, ShelvesTakeTheLowestFittingShelf) {
    tarn_gpu_shelves sh{};
    int32_t x = 0, y = 0;
    ASSERT_EQ(tarn_gpu_shelves_place(&sh, 256, 256, 200, 16, &x, &y), 1);  // a shelf of 16 at 0
    ASSERT_EQ(tarn_gpu_shelves_place(&sh, 256, 256, 200, 24, &x, &y), 1);  // a shelf of 24 at 16
    EXPECT_EQ(sh.total, 40);
    struct {
        int32_t h;
        int32_t x, y;
    } cases[] = {{16, 200, 0}, {19, 200, 16}, {12, 216, 0}, {7, 228, 0}, {5, 0, 40}};
    // The last item, 12 x 5, would fit in the first shelf's columns 240 to 251, but is too short
    // for a shelf of 16, though 7 was not. It opens a new shelf at 40 whose height is rounded up
    // to 8.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.h);
        ASSERT_EQ(tarn_gpu_shelves_place(&sh, 256, 256, c.h == 16 ? 16 : 12, c.h, &x, &y), 1);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    EXPECT_EQ(sh.count, 3);
    EXPECT_EQ(sh.shelves[2].height, 8);
    EXPECT_EQ(sh.total, 48);
    // Too wide, too tall, or past the atlas's height: refused, the shelves unchanged.
    EXPECT_EQ(tarn_gpu_shelves_place(&sh, 256, 256, 257, 4, &x, &y), 0);
    EXPECT_EQ(tarn_gpu_shelves_place(&sh, 256, 256, 4, 257, &x, &y), 0);
    // The shelves already take 48 of the 256 rows, and 48 + 209 = 257 is one too many, although
    // the item alone would fit an empty atlas.
    EXPECT_EQ(tarn_gpu_shelves_place(&sh, 256, 256, 4, 209, &x, &y), 0);
    EXPECT_EQ(sh.count, 3);
    EXPECT_EQ(sh.total, 48);
    tarn_free(sh.shelves);
}

// Palette rows and area run out separately, and the atlas records which one growing would cure.
// Rows are at their maximum of 4, so none are asked for; the height is 64 with 128 allowed, so a
// taller atlas is.
TEST(GpuFrame, AtlasPlacesTexturesAndPaletteRowsAndSaysWhatRanOut) {
    tarn_gpu_atlas a{};
    a.width = a.height = 64;
    a.rows = 4;
    a.max_height = 128;
    a.max_rows = 4;
    tarn_gpu_tex t{};
    t.width = t.height = 32;
    t.rows = 3;
    ASSERT_EQ(tarn_gpu_atlas_put(&a, &t), 1);
    EXPECT_EQ(t.in_atlas, 1);
    EXPECT_EQ(t.atlas_row, 0);
    EXPECT_EQ(a.used_rows, 3);
    tarn_gpu_tex u = t;
    // The copy carries over the placement of t, so the flag is cleared to make u count as a
    // texture not yet placed.
    u.in_atlas = 0;
    EXPECT_EQ(tarn_gpu_atlas_put(&a, &u), 0);  // two rows more than are left
    EXPECT_EQ(a.full, 1);
    EXPECT_EQ(a.want_rows, 0);  // already at its largest
    u.rows = 1;
    u.height = 64;
    // One palette row is left, so only the area can fail: 64 rows below the 32 already used need
    // 96, more than the present 64 but within the 128 allowed.
    EXPECT_EQ(tarn_gpu_atlas_put(&a, &u), 0);  // no area
    EXPECT_EQ(a.want_taller, 1);
    int32_t epoch = a.epoch;
    tarn_gpu_atlas_empty(&a);
    EXPECT_EQ(a.full, 0);
    EXPECT_EQ(a.want_taller, 0);
    EXPECT_EQ(a.used_rows, 0);
    EXPECT_EQ(a.cleared, 1);
    EXPECT_EQ(a.epoch, epoch + 1);
    tarn_gpu_atlas_free(&a);
}

// The drawing space is 256 x 256. The first rectangle runs from -10 to 20 and keeps 20 columns;
// the second starts at 250 and keeps 6 each way. Rectangles with nothing left after clipping are
// not stored.
TEST(GpuFrame, RectanglesAreClippedAndLateOnesKeptApart) {
    rig r;
    tarn_gpu_frame_rect(&r.f, -10, 5, 30, 10, 0x112233);
    tarn_gpu_frame_rect(&r.f, 250, 250, 30, 30, 0x445566);
    tarn_gpu_frame_rect(&r.f, 256, 0, 5, 5, 1);   // wholly outside
    tarn_gpu_frame_rect(&r.f, -5, 0, 5, 5, 1);    // ends at the edge
    tarn_gpu_frame_rect(&r.f, 0, 0, 0, 5, 1);     // empty
    ASSERT_EQ(r.f.rect_count, 2);
    EXPECT_EQ(r.f.rects[0].x, 0);
    EXPECT_EQ(r.f.rects[0].width, 20);
    EXPECT_EQ(r.f.rects[1].width, 6);
    EXPECT_EQ(r.f.rects[1].height, 6);
    // Once the frame is marked ended, further rectangles go to the late list and the ordinary one
    // stays as it was.
    r.f.ended = 1;
    tarn_gpu_frame_rect(&r.f, 1, 1, 2, 2, 3);
    EXPECT_EQ(r.f.rect_count, 2);
    EXPECT_EQ(r.f.late_rect_count, 1);
    // Quads: one batch through the flat texel, depth from the back end.
    r.f.quad_depth = 0.5f;
    tarn_gpu_frame_quad(&r.f, 0, 0, 4, 4, 0xff0000);
    tarn_gpu_frame_quad(&r.f, 8, 0, 4, 4, 0x00ff00);
    tarn_gpu_frame_flat_rect(&r.f, 0, 0, 2, 2, 0x0000ff);
    ASSERT_EQ(r.f.main.batch_count, 1);
    EXPECT_EQ(r.f.main.batches[0].count, 12);
    // Vertices 4 to 7 belong to the second quad, and vertex 6 is the corner opposite its first, at
    // x = 8 + 4. The flat rectangle is not among them, as it goes to a stream of its own.
    EXPECT_EQ(r.f.main.vertices[6].x, 12.0f);
    EXPECT_EQ(r.f.main.vertices[6].z, 0.5f);
    EXPECT_EQ(r.f.main.vertices[5].g, 0xff);
    EXPECT_EQ(r.f.flat.vertex_count, 4);
    EXPECT_EQ(r.f.flat.batch_count, 1);
    tarn_gpu_frame_begin(&r.f, 0x010203);
    // Counts are not negative, so a sum of 0 shows that each of the four lists was emptied, the
    // late one included.
    EXPECT_EQ(r.f.main.vertex_count + r.f.flat.vertex_count + r.f.rect_count + r.f.late_rect_count, 0);
    EXPECT_EQ(r.f.clear, 0x010203);
}

// Triangles change places but the three indices inside each keep their order, so the winding is
// unchanged. The count is in indices, not triangles. Nine leaves a middle triangle where it is,
// and six has none.
TEST(GpuFrame, TrianglesReverseWholeTriangles) {
    std::vector<uint32_t> three = {1, 2, 3};
    tarn_gpu_triangles_reverse(three.data(), 3);
    EXPECT_EQ(three, (std::vector<uint32_t>{1, 2, 3}));
    std::vector<uint32_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    tarn_gpu_triangles_reverse(nine.data(), 9);
    EXPECT_EQ(nine, (std::vector<uint32_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    std::vector<uint32_t> six = {1, 2, 3, 4, 5, 6};
    tarn_gpu_triangles_reverse(six.data(), 6);
    EXPECT_EQ(six, (std::vector<uint32_t>{4, 5, 6, 1, 2, 3}));
}

TEST(GpuFrame, ColourConversions) {
    tarn_texture t{};
    t.kind = TARN_TEXTURE_INDEXED;
    t.palette_count = 1;
    t.palettes = (uint16_t *)tarn_calloc(256, 2);
    // Five bits widen to eight as v << 3 | v >> 2, so 31 gives 255, 16 gives 132 and 1 gives 8.
    // Alpha is 0 only for the value 0x0000, 255 when the top bit is set and 128 otherwise, which
    // keeps flagged black (0x8000) apart from transparent.
    uint16_t colours[5] = {0x7FFF, 0x8000, 0x0000, 0x0421, (uint16_t)(0x8000 | 31 << 10 | 16)};
    uint8_t want[5][4] = {{255, 255, 255, 128}, {0, 0, 0, 255}, {0, 0, 0, 0}, {8, 8, 8, 128}, {132, 0, 255, 255}};
    for (int i = 0; i < 5; i++) t.palettes[i] = colours[i];
    uint8_t *rgba = tarn_gpu_palette_rgba(&t);
    ASSERT_NE(rgba, nullptr);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(colours[i]);
        EXPECT_EQ(std::vector<uint8_t>(rgba + 4 * i, rgba + 4 * i + 4), std::vector<uint8_t>(want[i], want[i] + 4));
    }
    tarn_free(rgba);
    tarn_texture_free(&t);
    // The local t has just had its palettes released, and a texture without palettes must give
    // null rather than a conversion.
    EXPECT_EQ(tarn_gpu_palette_rgba(&t), nullptr);

    // Direct colour: 0 stays transparent, 254 is flagged, anything else opaque; and back.
    tarn_texture d{};
    d.kind = TARN_TEXTURE_RGBA;
    d.width = 4;
    d.height = 1;
    uint8_t px[16] = {1, 2, 3, 0, 4, 5, 6, 254, 7, 8, 9, 255, 10, 11, 12, 77};
    // The pixels are a local array, so d does not own them and must not be given to
    // tarn_texture_free.
    d.pixels = px;
    uint8_t *gpu = tarn_gpu_direct_rgba(&d);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ((std::vector<uint8_t>{gpu[3], gpu[7], gpu[11], gpu[15], gpu[12]}),
              (std::vector<uint8_t>{0, 255, 128, 128, 10}));
    // Converts in place, with the count in pixels. The way back is not exact for every alpha: 77
    // became 128 with the other opaque values and returns as 255.
    tarn_gpu_direct_alpha_back(gpu, 4);
    EXPECT_EQ((std::vector<uint8_t>{gpu[3], gpu[7], gpu[11], gpu[15]}), (std::vector<uint8_t>{0, 254, 255, 255}));
    tarn_free(gpu);
}

// One of the two palette rows is already used, so the flat texel gets row 1 and fills the atlas.
// The row buffer is 256 entries of four bytes, and checking its first and last bytes shows that it
// was filled to the end.
TEST(GpuFrame, FlatTexelTakesOneCellAndTheNextRow) {
    tarn_gpu_frame f{};
    tarn_gpu_atlas a{};
    a.width = a.height = 64;
    a.rows = 2;
    a.used_rows = 1;
    uint8_t row[1024] = {};
    ASSERT_EQ(tarn_gpu_frame_flat_place(&f, &a, row), 1);
    EXPECT_EQ(row[0], 128);
    EXPECT_EQ(row[1023], 128);
    EXPECT_EQ(f.flat_tex.pal_base, 1);
    EXPECT_EQ(f.flat_tex.width, 1);
    EXPECT_EQ(f.flat_tex.kind, TARN_GPU_INDEXED);
    EXPECT_EQ(a.used_rows, 2);
    EXPECT_EQ(tarn_gpu_frame_flat_place(&f, &a, row), 0);  // no row left
    tarn_gpu_atlas_free(&a);
}

}  // namespace
