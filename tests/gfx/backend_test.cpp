// Attachment, eviction, fetch-back and the batched texel edits, against a recording OpenGL back
// end. This program defines every operation of gfx/gl_backend.h itself, so the engine's stand-in
// is not linked and the front talks to the recorder.
#include "gfx/front.h"
#include "support/call_log.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "util/core.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Most operations append one line to calls, so a test checks what the front asked for, and in
// which order, by comparing strings. The four ints at the end are answers to the front; a test
// changes them before the step they should influence, and their defaults describe a back end that
// can read textures back and edit in place.
struct tarn_gl {
    std::vector<std::string> calls;
    std::map<int32_t, std::vector<uint8_t>> texels;  // the back end's copy of each texture
    tarn_gpu_frame frame{};
    tarn_gpu_atlas atlas{};
    int reads = 1;            // answer of tarn_gl_reads_textures
    int read_fails = 0;       // tarn_gl_texture_read refuses
    int palette_in_place = 1;
    int rect_later = 1;
};

using tt::call;

tarn_gl *tarn_gl_create(void *(*)(const char *), int32_t, int32_t, char *, size_t) {
    tarn_gl *gl = new tarn_gl;
    // The frame points into the same object, so a tarn_gl must stay where it was allocated; a copy
    // would still refer to the first one's atlas.
    gl->frame.atlas = &gl->atlas;
    return gl;
}
void tarn_gl_destroy(tarn_gl *gl) { delete gl; }
tarn_gpu_frame *tarn_gl_base(tarn_gl *gl) { return &gl->frame; }
void tarn_gl_set_ps1_colour(tarn_gl *gl, int on) { gl->calls.push_back(call("ps1", {on})); }
void tarn_gl_set_dither(tarn_gl *gl, int on) { gl->calls.push_back(call("dither", {on})); }
void tarn_gl_resize(tarn_gl *gl, int32_t w, int32_t h) { gl->calls.push_back(call("resize", {w, h})); }
void tarn_gl_texture(tarn_gl *gl, int32_t id, const tarn_texture *t) {
    // A null texture means the id is freed: the stored copy goes too, and a later read of that id
    // fails.
    if (!t) {
        gl->calls.push_back(call("free", {id}));
        gl->texels.erase(id);
        return;
    }
    gl->calls.push_back(call("texture", {id}));
    size_t n = (size_t)t->width * t->height * (t->kind == TARN_TEXTURE_RGBA ? 4 : 1);
    const uint8_t *src = t->kind == TARN_TEXTURE_RGBA ? t->pixels : t->indices;
    // This copy is what tarn_gl_texture_read hands back after the front has dropped its own
    // pixels. A record without pixels leaves the earlier copy in place.
    if (src) gl->texels[id].assign(src, src + n);
}
int tarn_gl_texture_palette(tarn_gl *gl, int32_t id, const tarn_texture *) {
    gl->calls.push_back(call("palette", {id}));
    return gl->palette_in_place;
}
int tarn_gl_texture_read(tarn_gl *gl, int32_t id, void *out) {
    // The call is noted before the answer is known, so counts of "read" include refused attempts.
    gl->calls.push_back(call("read", {id}));
    auto it = gl->texels.find(id);
    if (gl->read_fails || it == gl->texels.end()) return 0;
    // The whole stored copy is written, so out must hold width * height bytes for an indexed
    // texture and four times that for RGBA.
    memcpy(out, it->second.data(), it->second.size());
    return 1;
}
int tarn_gl_texture_rect_texels(tarn_gl *gl, int32_t id, const tarn_texture *, int32_t x, int32_t y, int32_t w,
                                int32_t h) {
    gl->calls.push_back(call("rect", {id, x, y, w, h}));
    // With 1 the front keeps the rectangle pending and sends it later through
    // tarn_gl_texture_rect_upload; with 0 it keeps nothing pending for it.
    return gl->rect_later;
}
void tarn_gl_texture_rect_upload(tarn_gl *gl, int32_t id, const tarn_texture *, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
    gl->calls.push_back(call("upload", {id, x, y, w, h}));
}
void tarn_gl_atlas_clear(tarn_gl *gl) { gl->calls.push_back("atlas_clear"); }
int tarn_gl_reads_textures(tarn_gl *gl) { return gl->reads; }
int tarn_gl_mesh_capable(tarn_gl *) { return 0; }
void tarn_gl_mesh_records(tarn_gl *, const void *, int32_t, int32_t, int32_t) {}
void tarn_gl_mesh_frame(tarn_gl *, const uint32_t *, const uint32_t *, const uint32_t *, const float *, int) {}
int32_t tarn_gl_max_frame(tarn_gl *) { return 8192; }
void tarn_gl_begin(tarn_gl *gl, uint32_t clear) { gl->calls.push_back(call("begin", {(long)clear})); }
void tarn_gl_frame_used(tarn_gl *gl) { gl->calls.push_back("frame_used"); }
void tarn_gl_flat_bake(tarn_gl *gl, int later) { gl->calls.push_back(call("flat_bake", {later})); }
void tarn_gl_end(tarn_gl *gl) { gl->calls.push_back("end"); }
int tarn_gl_read(tarn_gl *gl, uint32_t *pixels) {
    gl->calls.push_back("read_frame");
    // Only the first pixel is written, which is enough to tell that the front returned the
    // recorder's picture. Tests must not rely on the other pixels.
    pixels[0] = 0xFF0A0B0C;
    return 1;
}
int tarn_gl_read_rect(tarn_gl *gl, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *) {
    gl->calls.push_back(call("read_rect", {x, y, w, h}));
    return 1;
}
void tarn_gl_release_readback(tarn_gl *gl) { gl->calls.push_back("release"); }
int tarn_gl_is_es2(const tarn_gl *) { return 0; }
// No shader effects: a request for one is refused, none is the success of no effect.
int tarn_gl_set_effect(tarn_gl *gl, const tarn_fx_glsl *request, char *error, size_t error_size) {
    gl->calls.push_back(call("effect", {request ? 1 : 0}));
    if (request && error && error_size) snprintf(error, error_size, "no shader effects here");
    return request ? 0 : 1;
}
int tarn_gl_set_screen_effect(tarn_gl *gl, const tarn_fx_glsl *request, char *error, size_t error_size) {
    gl->calls.push_back(call("screen_effect", {request ? 1 : 0}));
    if (request && error && error_size) snprintf(error, error_size, "no shader effects here");
    return request ? 0 : 1;
}
void tarn_gl_set_effect_params(tarn_gl *, const float *, int32_t) {}
void tarn_gl_set_screen_effect_params(tarn_gl *, const float *, int32_t) {}
void tarn_gl_set_time(tarn_gl *, float) {}
int tarn_gl_effect_on(const tarn_gl *) { return 0; }
int tarn_gl_screen_effect_on(const tarn_gl *) { return 0; }

namespace {

// Owns a front and a recorder that start out unattached, so a test can prepare textures, settings
// or the recorder's answers before it calls tarn_gfx_attach_gl itself.
struct rig {
    tarn_gfx *g;
    tarn_gl *gl;
    rig(int32_t w = 64, int32_t h = 32) : g(tarn_gfx_create(w, h)), gl(tarn_gl_create(nullptr, 0, 0, nullptr, 0)) {}
    ~rig() {
        // Detaching comes first, while both objects are alive: it fetches evicted pixels back
        // through the recorder, which must therefore be destroyed last.
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
    bool called(const std::string &c) const { return tt::has_call(gl->calls, c); }
    // Counts by prefix, so "read" also matches "read_frame" and "read_rect 1 2 2 2", while "read "
    // with its space matches texture reads only.
    int count(const std::string &prefix) const {
        int n = 0;
        for (const auto &s : gl->calls) n += s.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // A frame that draws nothing, which ages the textures: two of these in a row evict one that is
    // not pinned.
    void frame() {
        tarn_gfx_begin(g, 0);
        tarn_gfx_end(g);
    }
};

// Every texel holds the same index, so one byte checked after a fetch-back shows whether the right
// texels returned. Fills 1 and 2 pick the two palette entries that are not zero.
int32_t small_texture(tarn_gfx *g, uint8_t fill) {
    uint8_t idx[16];
    memset(idx, fill, sizeof idx);
    uint16_t pal[256] = {0, 31, 31 << 5};
    return tw::gfx_indexed_texture(g, 4, 4, idx, pal, 1);
}

// Ids start at 1, so id - 1 is the slot. The record is read directly because tarn_gfx_texture
// would itself fetch evicted pixels back and count that as a use.
bool holds_pixels(tarn_gfx *g, int32_t id) { return g->tex[id - 1].indices != nullptr; }

// Attaches the recorder and makes a texture that two idle frames have evicted.
int32_t evicted_texture(rig &r) {
    tarn_gfx_attach_gl(r.g, r.gl);
    int32_t t = small_texture(r.g, 1);
    r.frame();
    r.frame();
    return t;
}

TEST(GfxBackend, AttachSendsTheLookSizeDepthModeAndLiveTextures) {
    rig r(100, 50);
    int32_t a = small_texture(r.g, 1), b = small_texture(r.g, 2), c = small_texture(r.g, 1);
    // Freed before the attachment, so b must leave no trace in the recorder, neither a "texture"
    // nor a "free".
    tarn_gfx_free_texture(r.g, b);
    tarn_gfx_set_ps1_colour(r.g, 1);
    tarn_gfx_set_dither(r.g, 0);
    tarn_gfx_set_depth_mode(r.g, TARN_DEPTH_BUFFER);
    // Taken right before attaching, so that the difference of one belongs to the attachment alone.
    uint32_t epoch = tarn_gfx_mesh_epoch(r.g);
    tarn_gfx_attach_gl(r.g, r.gl);
    // The comparison covers order as well: colour settings, then the size, then the live textures
    // by ascending id.
    std::vector<std::string> want = {"ps1 1", "dither 0", "resize 100 50", call("texture", {a}), call("texture", {c})};
    EXPECT_EQ(r.gl->calls, want);
    EXPECT_EQ(r.gl->frame.depth_mode, 1);
    EXPECT_EQ(tarn_gfx_mesh_epoch(r.g), epoch + 1);
    EXPECT_EQ(tarn_gfx_gl(r.g), r.gl);
    EXPECT_EQ(tarn_gfx_max_frame(r.g), 8192);
    EXPECT_EQ(tarn_gfx_screen_layer(r.g), 1);
    // Depth mode 3 is kept once a GPU frame exists.
    tarn_gfx_set_depth_mode(r.g, 3);
    EXPECT_EQ(tarn_gfx_depth_mode(r.g), 3);
    EXPECT_EQ(r.gl->frame.depth_mode, 3);
}

TEST(GfxBackend, IdleTexturesAreEvictedAndFetchedBack) {
    rig r;
    tarn_gfx_attach_gl(r.g, r.gl);
    int32_t t = small_texture(r.g, 2);
    r.frame();
    EXPECT_TRUE(holds_pixels(r.g, t));
    r.frame();  // two texture frames without use
    EXPECT_FALSE(holds_pixels(r.g, t));
    tarn_texture *rec = tarn_gfx_texture(r.g, t);  // a counted fetch-back
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->indices[5], 2);
    EXPECT_EQ(r.count("read"), 1);
    // A texture fetched back twice keeps its pixels for good.
    r.frame();
    r.frame();
    EXPECT_FALSE(holds_pixels(r.g, t));
    ASSERT_NE(tarn_gfx_texture(r.g, t), nullptr);
    // Four idle frames are twice what evicted the texture before, so its pixels can only still be
    // here because of the second fetch-back.
    for (int k = 0; k < 4; k++) r.frame();
    EXPECT_TRUE(holds_pixels(r.g, t));

    // Evicted, then detached: the pixels come back to the CPU side without being counted.
    int32_t u = small_texture(r.g, 1);
    r.frame();
    r.frame();
    EXPECT_FALSE(holds_pixels(r.g, u));
    tarn_gfx_attach_gl(r.g, nullptr);
    EXPECT_TRUE(holds_pixels(r.g, u));
    EXPECT_EQ(r.g->tex_state[u - 1], 0);
}

TEST(GfxBackend, DrawingAnEvictedTextureReadsItBackOnce) {
    rig r;
    int32_t t = evicted_texture(r);
    ASSERT_FALSE(holds_pixels(r.g, t));
    tarn_gfx_begin(r.g, 0);
    tarn_poly p = tw::gfx_sprite(t, 0, 0, 4, 4, 0, 0, 0);
    tarn_gfx_submit(r.g, &p);
    // The first submit has already brought the pixels back, so the second finds them and must not
    // cause another read.
    tarn_gfx_submit(r.g, &p);
    tarn_gfx_end(r.g);
    EXPECT_EQ(r.count("read "), 1);
    // The texture was used in this frame, so the frame's end does not evict it again.
    EXPECT_TRUE(holds_pixels(r.g, t));
}

TEST(GfxBackend, NoEvictionWithoutReadBackOrWithKeep) {
    struct {
        const char *keep;  // null: unset
        int reads;
        bool evicted;
    } cases[] = {{nullptr, 1, true}, {nullptr, 0, false}, {"1", 1, false}, {"0", 1, true}, {"", 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.keep ? c.keep : "unset") << " reads " << c.reads);
        if (c.keep)
            setenv("TARN_TEX_KEEP", c.keep, 1);
        else
            unsetenv("TARN_TEX_KEEP");
        // Built after the variable is set and attached after reads is set, so both are in place
        // whenever the front looks at them.
        rig r;
        r.gl->reads = c.reads;
        tarn_gfx_attach_gl(r.g, r.gl);
        int32_t t = small_texture(r.g, 1);
        for (int k = 0; k < 3; k++) r.frame();
        EXPECT_EQ(!holds_pixels(r.g, t), c.evicted);
    }
    // The environment belongs to the whole process; a value left behind would change eviction in
    // the tests that follow.
    unsetenv("TARN_TEX_KEEP");
    // Software mode never evicts.
    tarn_gfx *g = tarn_gfx_create(8, 8);
    int32_t t = small_texture(g, 1);
    for (int k = 0; k < 3; k++) {
        tarn_gfx_begin(g, 0);
        tarn_gfx_end(g);
    }
    EXPECT_TRUE(holds_pixels(g, t));
    tarn_gfx_destroy(g);
}

TEST(GfxBackend, FailedReadBackFailsTheUse) {
    rig r;
    int32_t t = evicted_texture(r);
    // Set only after the eviction, so the pixels are already gone from the front when the read is
    // refused.
    r.gl->read_fails = 1;
    uint32_t logged = tarn_log_count();
    EXPECT_EQ(tarn_gfx_texture(r.g, t), nullptr);
    EXPECT_EQ(tarn_gfx_texture_write_block(r.g, t, 0, 0, (const uint8_t *)"x", 1, 1, 1), 0);
    // Each failed use logs its own line: one for the lookup and one for the block write, which
    // returns 0 instead of editing missing texels.
    EXPECT_EQ(tarn_log_count() - logged, 2u);
    char line[256];
    int level = 0;
    tarn_log_get(tarn_log_count() - 1, line, sizeof line, &level);
    EXPECT_STREQ(line, "gfx: texture 1's pixels could not be read back");
    EXPECT_EQ(level, TARN_LOG_ERROR);
}

TEST(GfxBackend, TexelEditsAreBatchedPerTexture) {
    rig r;
    tarn_gfx_attach_gl(r.g, r.gl);
    std::vector<int32_t> ids;
    // One texture more than the sixteen that can be pending at a time.
    for (int k = 0; k < 17; k++) ids.push_back(small_texture(r.g, 1));
    uint8_t two[2] = {3, 3};
    tarn_gfx_begin(r.g, 0);
    tarn_gfx_texture_write_block(r.g, ids[0], 0, 0, two, 2, 2, 1);
    tarn_gfx_texture_write_block(r.g, ids[0], 2, 3, two, 2, 1, 1);  // widens the same entry
    for (int k = 1; k < 16; k++) tarn_gfx_texture_write_block(r.g, ids[k], 1, 1, two, 2, 2, 1);
    EXPECT_EQ(r.count("upload"), 0);
    tarn_gfx_texture_write_block(r.g, ids[16], 0, 0, two, 2, 2, 1);  // the seventeenth
    EXPECT_EQ(r.count("upload"), 16);
    // The entry is the box around both edits: 2x1 at (0, 0) and 1x1 at (2, 3) reach from (0, 0) to
    // (3, 4), so 3 by 4 texels are sent.
    EXPECT_TRUE(r.called(call("upload", {ids[0], 0, 0, 3, 4})));
    // The seventeenth edit flushed the first sixteen and then became pending itself; the frame's
    // end sends it.
    tarn_gfx_end(r.g);
    EXPECT_EQ(r.count("upload"), 17);
    EXPECT_TRUE(r.called(call("upload", {ids[16], 0, 0, 2, 1})));

    // When the back end re-sends the whole texture, nothing stays pending for it.
    r.gl->rect_later = 0;
    tarn_gfx_begin(r.g, 0);
    tarn_gfx_texture_copy_block(r.g, ids[1], 0, 0, 1, 1, 2, 2);
    tarn_gfx_end(r.g);
    EXPECT_EQ(r.count("upload"), 17);
}

TEST(GfxBackend, PaletteEditsReplaceInPlaceOrResend) {
    rig r;
    tarn_gfx_attach_gl(r.g, r.gl);
    int32_t t = small_texture(r.g, 1);
    uint16_t c = 31 << 10;
    // The creation has already sent the texture once, so only the growth from here counts.
    int before = r.count("texture");
    EXPECT_EQ(tarn_gfx_texture_set_clut_row(r.g, t, 0, &c, 1), 1);
    EXPECT_EQ(r.count("texture"), before);
    // When the back end cannot replace the palette in place, the edit still succeeds, at the price
    // of sending the whole texture again.
    r.gl->palette_in_place = 0;
    EXPECT_EQ(tarn_gfx_texture_set_clut_row(r.g, t, 0, &c, 1), 1);
    EXPECT_EQ(r.count("texture"), before + 1);
}

TEST(GfxBackend, FramesAndReadBackGoThroughTheBackEnd) {
    rig r(16, 16);
    tarn_gfx_attach_gl(r.g, r.gl);
    tarn_gfx_set_flat_layer(r.g, 32, 32);
    // Drops the calls made by attaching, so that the list below starts with the frame.
    r.gl->calls.clear();
    tarn_gfx_begin(r.g, 0x123456);
    tarn_gfx_flat_begin(r.g);
    tarn_gfx_flat_end(r.g);
    // Drawing from the picture texture is what produces "frame_used" in the expected list.
    tarn_poly p = tw::gfx_sprite(TARN_TEX_PICTURE, 0, 0, 4, 4, 0, 0, 0);
    tarn_gfx_submit(r.g, &p);
    tarn_gfx_end(r.g);
    EXPECT_EQ(tarn_gfx_ended(r.g), 1);
    const uint32_t *px = tarn_gfx_pixels(r.g);
    // Asked twice on purpose: each call reaches the back end, hence two "read_frame" entries in a
    // row.
    tarn_gfx_pixels(r.g);
    EXPECT_EQ(px[0], 0xFF0A0B0Cu);
    uint32_t out[4];
    EXPECT_EQ(tarn_gfx_read_rect(r.g, 1, 2, 2, 2, out), 1);
    tarn_gfx_release_readback(r.g);
    tarn_gfx_begin(r.g, 0);  // the frame drew from its picture: the bake came already
    std::vector<std::string> want = {call("begin", {0x123456}), "frame_used", "end", "flat_bake 0", "read_frame",
                                     "read_frame", "read_rect 1 2 2 2", "release", "begin 0"};
    EXPECT_EQ(r.gl->calls, want);
}

TEST(GfxBackend, AtlasRebuildSendsEveryTextureAgain) {
    rig r;
    tarn_gfx_attach_gl(r.g, r.gl);
    int32_t a = small_texture(r.g, 1), b = small_texture(r.g, 2);
    r.frame();
    r.frame();  // both evicted
    r.gl->calls.clear();
    r.gl->atlas.full = 1;
    // 16 is the area of one 4x4 texture; a full atlas with lost space is worth rebuilding.
    r.gl->atlas.lost = 16;
    // Set by hand because this recorder's atlas_clear changes nothing; the check at the end shows
    // that the front puts it back to 0 after sending the textures.
    r.gl->atlas.cleared = 1;
    r.frame();
    // Both reads must come before the clear, as the front no longer holds these pixels and needs
    // them to send the textures again.
    std::vector<std::string> want = {"begin 0", call("read", {a}), call("read", {b}), "atlas_clear",
                                     call("texture", {a}), call("texture", {b}), "end"};
    EXPECT_EQ(r.gl->calls, want);
    EXPECT_EQ(r.gl->atlas.cleared, 0);
}

TEST(GfxBackend, AtlasIsRebuiltOnlyWhenFullWithRoomToWin) {
    struct {
        uint8_t full;
        int64_t lost;
        uint8_t taller, rows;
        // A full atlas is rebuilt when any one of lost space, a wish for height or a wish for rows
        // is present. The fourth case has none of them, and the last has all three but is not
        // full.
        bool rebuilt;
    } cases[] = {{1, 1, 0, 0, true}, {1, 0, 1, 0, true}, {1, 0, 0, 1, true}, {1, 0, 0, 0, false}, {0, 5, 1, 1, false}};
    for (const auto &c : cases) {
        // The casts make the uint8_t fields print as numbers; a stream would write them as
        // characters.
        SCOPED_TRACE(testing::Message() << "full " << (int)c.full << " lost " << c.lost << " wants "
                                        << (int)c.taller << (int)c.rows);
        rig r;
        tarn_gfx_attach_gl(r.g, r.gl);
        r.gl->atlas.full = c.full;
        r.gl->atlas.lost = c.lost;
        r.gl->atlas.want_taller = c.taller;
        r.gl->atlas.want_rows = c.rows;
        r.frame();
        EXPECT_EQ(r.called("atlas_clear"), c.rebuilt);
    }
}

}  // namespace
