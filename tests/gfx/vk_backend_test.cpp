// The front against a recording Vulkan back end: the deferred bake's rectangle, the target-size
// check at read-back, eviction (always allowed with Vulkan), texel edits and the warm-up calls.
// This program defines every operation of gfx/vk_backend.h itself, so the engine's stand-in is
// not linked.
#include "gfx/front.h"
#include "support/call_log.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_backend.h"
#include "util/core.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Stands in for the Vulkan back end and checks what the front asks of it. Most operations append a
// line to calls, in order, and the tests compare the whole log or look for one line in it. Index
// texels are copied on upload, so that a texture the front has evicted can be read back. The
// target size changes only through tarn_vk_resize or by a test's own hand, which lets a test put
// it out of step with the frame.
struct tarn_vk {
    std::vector<std::string> calls;
    std::map<int32_t, std::vector<uint8_t>> texels;
    tarn_gpu_frame frame{};
    int32_t target_w = 0, target_h = 0;
};

using tt::call;

// The size arguments are ignored and the target stays 0 x 0 until a resize comes. The read-back
// test clears the log after the attach and expects no resize before its first read, so the attach
// must already have sent one.
tarn_vk *tarn_vk_create(void *, const char *const *, uint32_t, int32_t, int32_t, char *, size_t) { return new tarn_vk; }
void tarn_vk_destroy(tarn_vk *vk) { delete vk; }
tarn_gpu_frame *tarn_vk_base(tarn_vk *vk) { return &vk->frame; }
void tarn_vk_set_ps1_colour(tarn_vk *vk, int on) { vk->calls.push_back(call("ps1", {on})); }
void tarn_vk_set_dither(tarn_vk *vk, int on) { vk->calls.push_back(call("dither", {on})); }
void tarn_vk_resize(tarn_vk *vk, int32_t w, int32_t h) {
    vk->calls.push_back(call("resize", {w, h}));
    vk->target_w = w;
    vk->target_h = h;
}
void tarn_vk_texture(tarn_vk *vk, int32_t id, const tarn_texture *t) {
    vk->calls.push_back(call(t ? "texture" : "free", {id}));
    // The texels are copied because the front drops its own after eviction. An RGBA texture has no
    // indices and leaves no copy, so reading one back returns 0 unless its id held an indexed
    // texture earlier.
    if (t && t->indices) vk->texels[id].assign(t->indices, t->indices + (size_t)t->width * t->height);
}
int tarn_vk_texture_palette(tarn_vk *vk, int32_t id, const tarn_texture *) {
    vk->calls.push_back(call("palette", {id}));
    return 1;
}
int tarn_vk_texture_read(tarn_vk *vk, int32_t id, void *out) {
    vk->calls.push_back(call("read", {id}));
    auto it = vk->texels.find(id);
    if (it == vk->texels.end()) return 0;
    // Writes the full width x height bytes of the last upload, so out must have room for all of
    // them.
    memcpy(out, it->second.data(), it->second.size());
    return 1;
}
void tarn_vk_texture_rect(tarn_vk *vk, int32_t id, const tarn_texture *, int32_t x, int32_t y, int32_t w, int32_t h) {
    vk->calls.push_back(call("rect", {id, x, y, w, h}));
}
void tarn_vk_atlas_clear(tarn_vk *vk) { vk->calls.push_back("atlas_clear"); }
int tarn_vk_mesh_capable(tarn_vk *) { return 0; }
void tarn_vk_mesh_records(tarn_vk *vk, const void *records, int32_t, int32_t, int32_t) {
    // Only the call with null records is logged, since that is the one
    // AttachAndDestroyForgetMeshRecords looks for.
    if (!records) vk->calls.push_back("forget_meshes");
}
void tarn_vk_mesh_frame(tarn_vk *, const uint32_t *, const uint32_t *, const uint32_t *, const float *, int) {}
int32_t tarn_vk_max_frame(tarn_vk *) { return 4096; }
int tarn_vk_warm_begin(tarn_vk *vk) {
    vk->calls.push_back("warm_begin");
    return 1;
}
int tarn_vk_warm_wait(tarn_vk *) { return 1; }
int tarn_vk_warm_done(tarn_vk *) { return 0; }
void tarn_vk_begin(tarn_vk *vk, uint32_t) { vk->calls.push_back("begin"); }
void tarn_vk_frame_used(tarn_vk *vk) { vk->calls.push_back("frame_used"); }
void tarn_vk_flat_bake(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h) {
    vk->calls.push_back(call("bake", {x, y, w, h}));
}
void tarn_vk_flat_bake_later(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h) {
    vk->calls.push_back(call("bake_later", {x, y, w, h}));
}
void tarn_vk_end(tarn_vk *vk) { vk->calls.push_back("end"); }
void tarn_vk_frame_size(tarn_vk *vk, int32_t *w, int32_t *h) {
    *w = vk->target_w;
    *h = vk->target_h;
}
int tarn_vk_read(tarn_vk *vk, uint32_t *pixels) {
    vk->calls.push_back("read_frame");
    // Only the first pixel is written: it is a marker that shows the test its pixels came from
    // here.
    pixels[0] = 0xFF010203;
    return 1;
}
int tarn_vk_read_rect(tarn_vk *vk, int32_t, int32_t, int32_t, int32_t, uint32_t *) {
    vk->calls.push_back("read_rect");
    return 1;
}
void tarn_vk_release_readback(tarn_vk *vk) { vk->calls.push_back("release"); }
// No shader effects: a request for one is refused, none is the success of no effect.
int tarn_vk_set_effect(tarn_vk *vk, const tarn_fx_spirv *effect, char *error, size_t error_size) {
    vk->calls.push_back(call("effect", {effect ? 1 : 0}));
    if (effect && error && error_size) snprintf(error, error_size, "no shader effects here");
    return effect ? 0 : 1;
}
int tarn_vk_set_screen_effect(tarn_vk *vk, const tarn_fx_spirv *effect, char *error, size_t error_size) {
    vk->calls.push_back(call("screen_effect", {effect ? 1 : 0}));
    if (effect && error && error_size) snprintf(error, error_size, "no shader effects here");
    return effect ? 0 : 1;
}
void tarn_vk_set_effect_params(tarn_vk *, const float *, int32_t) {}
void tarn_vk_set_screen_effect_params(tarn_vk *, const float *, int32_t) {}
void tarn_vk_set_time(tarn_vk *, float) {}
int tarn_vk_effect_on(tarn_vk *) { return 0; }
int tarn_vk_screen_effect_on(tarn_vk *) { return 0; }

namespace {

struct rig {
    tarn_gfx *g = tarn_gfx_create(100, 50);
    tarn_vk *vk = tarn_vk_create(nullptr, nullptr, 0, 100, 50, nullptr, 0);
    rig() {
        tarn_gfx_attach_vk(g, vk);
        // The calls made by attaching are dropped, so a test's log starts with its own first call.
        vk->calls.clear();
    }
    ~rig() {
        // The front lets go of the back end and is destroyed before the back end is deleted, so it
        // never holds a pointer to freed memory.
        tarn_gfx_attach_vk(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_vk_destroy(vk);
    }
    bool called(const std::string &c) const { return tt::has_call(vk->calls, c); }
};

// A frame that used the flat layer and drew the previous picture from u0..u1 x v0..v1.
void picture_frame(rig &r, float u0, float v0, float u1, float v1) {
    tarn_gfx_set_flat_layer(r.g, 200, 100);
    tarn_gfx_begin(r.g, 0);
    tarn_gfx_flat_begin(r.g);
    tarn_gfx_flat_end(r.g);
    tarn_poly p = tw::gfx_sprite(TARN_TEX_PICTURE, 0, 0, 10, 10, 0, 0, 0);
    // The corners run top left, top right, bottom right, bottom left, so u and v each change once
    // along a side.
    float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        p.u[i] = us[i];
        p.v[i] = vs[i];
    }
    tarn_gfx_submit(r.g, &p);
    tarn_gfx_end(r.g);
}

// The bake is put off to the next begin because only then is the region read known. In the first
// case 10.5..20 becomes 10..20 and 5..8.2 becomes 5..9; two pixels round give 8..22 by 3..11,
// hence 14 x 8. In the second the margin is cut off at the 100 x 50 frame.
TEST(GfxVulkan, NextBeginBakesOverTheRegionRead) {
    struct {
        float u0, v0, u1, v1;
        const char *want;
    } cases[] = {
        {10.5f, 5, 20, 8.2f, "bake_later 8 3 14 8"},  // floors and ceilings, then 2 pixels round
        {0.5f, 0.5f, 99.5f, 49.5f, "bake_later 0 0 100 50"},
        {-1, 5, 20, 8, "bake_later 0 0 0 0"},  // reads left of the picture
        {10, 5, 101, 8, "bake_later 0 0 0 0"},  // past its right edge
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        rig r;
        picture_frame(r, c.u0, c.v0, c.u1, c.v1);
        EXPECT_TRUE(r.called("frame_used"));
        r.vk->calls.clear();
        tarn_gfx_begin(r.g, 0);
        // The log must hold exactly these two calls in this order: the old picture has to be baked
        // before the new frame begins.
        std::vector<std::string> want = {c.want, "begin"};
        EXPECT_EQ(r.vk->calls, want);
    }
    // The region read two frames ago widens the next bake.
    rig r;
    // The two regions join to 10..31 by 10..21; two pixels round make 8..33 by 8..23, which is 25
    // x 15 from 8,8.
    picture_frame(r, 10, 10, 12, 12);
    picture_frame(r, 30, 20, 31, 21);
    r.vk->calls.clear();
    tarn_gfx_begin(r.g, 0);
    EXPECT_TRUE(r.called("bake_later 8 8 25 15"));
}

TEST(GfxVulkan, ReadBackChecksTheTargetSize) {
    rig r;
    tarn_gfx_begin(r.g, 0);
    tarn_gfx_end(r.g);
    EXPECT_EQ(tarn_gfx_pixels(r.g)[0], 0xFF010203u);
    r.vk->target_w = 64;  // the target went out of step with the frame
    uint32_t logged = tarn_log_count();
    tarn_gfx_pixels(r.g);
    EXPECT_EQ(tarn_log_count() - logged, 1u);
    // The second read reaches no read_frame: the front sees 64 against 100, logs one line and
    // sends a resize instead.
    std::vector<std::string> want = {"begin", "end", "read_frame", "resize 100 50"};
    EXPECT_EQ(r.vk->calls, want);
    // Release keeps a zeroed frame buffer and tells the back end.
    tarn_gfx_release_readback(r.g);
    EXPECT_TRUE(r.called("release"));
}

TEST(GfxVulkan, EvictsAndSendsTexelEdits) {
    rig r;
    uint8_t idx[16] = {};
    uint16_t pal[256] = {0, 31};
    int32_t t = tw::gfx_indexed_texture(r.g, 4, 4, idx, pal, 1);
    for (int k = 0; k < 2; k++) {
        tarn_gfx_begin(r.g, 0);
        tarn_gfx_end(r.g);
    }
    // Ids start at 1 and slots at 0. After two frames without use the front's copy of the texels
    // is gone.
    EXPECT_EQ(r.g->tex[t - 1].indices, nullptr);
    uint8_t one = 1;
    // Writing to an evicted texture needs its other texels first, so the front reads them back and
    // then sends just the changed rectangle, here a single texel.
    EXPECT_EQ(tarn_gfx_texture_write_block(r.g, t, 1, 2, &one, 1, 1, 1), 1);
    EXPECT_TRUE(r.called(call("read", {t})));
    EXPECT_TRUE(r.called(call("rect", {t, 1, 2, 1, 1})));
    EXPECT_EQ(tarn_gfx_load_begin(r.g), 1);
    EXPECT_EQ(tarn_gfx_load_done(r.g), 0);
    EXPECT_EQ(tarn_gfx_max_frame(r.g), 4096);
}

TEST(GfxVulkan, AttachAndDestroyForgetMeshRecords) {
    tarn_gfx *g = tarn_gfx_create(8, 8);
    tarn_vk *vk = tarn_vk_create(nullptr, nullptr, 0, 100, 50, nullptr, 0);
    tarn_gfx_attach_vk(g, vk);
    EXPECT_EQ(vk->calls.front(), "ps1 0");
    // The front is destroyed while still attached, so the back end must outlive it to receive this
    // last call.
    tarn_gfx_destroy(g);
    EXPECT_EQ(vk->calls.back(), "forget_meshes");
    tarn_vk_destroy(vk);
}

}  // namespace
