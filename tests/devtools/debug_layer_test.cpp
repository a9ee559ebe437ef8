// The debug keys as units (F9 held toggles the freeze once, R resets at most once in 25 frames)
// and the DEBUG FREEZE overlay, compared with a picture drawn line by line from the overlay's own
// description (outline at the eight neighbours in 0x101010, then the colour), looked at once and
// pinned by FNV-64.
#include "devtools/console.h"
#include "devtools/debug_layer.h"

#include "battle/battle.h"
#include "battle/hud.h"
#include "scene/scene.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "support/test_support.h"
#include "util/sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct keys {
    uint8_t bits[33] = {};
    keys &down(int k) {
        bits[k / 8] |= (uint8_t)(1u << (k % 8));
        return *this;
    }
};

int poll(tarn_debug *d, const keys &k, uint8_t *paused = nullptr) { return tarn_debug_poll(d, k.bits, 264, paused); }

}  // namespace

TEST(DebugLayer, FreezeKeyHeldTogglesOnce) {
    tarn_debug d;
    tarn_debug_init(&d);
    keys none, f9;
    f9.down(TARN_DEBUG_KEY_F9);
    EXPECT_EQ(poll(&d, f9), 2);
    EXPECT_EQ(d.paused, 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(poll(&d, f9), 0);
    EXPECT_EQ(d.paused, 1);
    EXPECT_EQ(poll(&d, none), 0);
    EXPECT_EQ(poll(&d, f9), 2);
    EXPECT_EQ(d.paused, 0);
    // The caller's flag is the one toggled: frozen elsewhere, F9 unfreezes.
    poll(&d, none);
    uint8_t frozen = 1;
    EXPECT_EQ(poll(&d, f9, &frozen), 2);
    EXPECT_EQ(frozen, 0);
    EXPECT_EQ(d.paused, 0);
    // A key set that does not cover key 194 never sees it.
    tarn_debug e;
    tarn_debug_init(&e);
    EXPECT_EQ(tarn_debug_poll(&e, f9.bits, 194, nullptr), 0);
    EXPECT_EQ(tarn_debug_poll(&e, f9.bits, 195, nullptr), 2);
}

TEST(DebugLayer, ResetKeyAtMostOnceIn25Frames) {
    tarn_debug d;
    tarn_debug_init(&d);
    keys none, r;
    r.down(TARN_DEBUG_KEY_R);
    // Frame by frame: R on frames 0 and 1 (held), again at 10, then at 25.
    std::vector<int> resets;
    for (int frame = 0; frame <= 40; frame++) {
        bool down = frame == 0 || frame == 1 || frame == 10 || frame == 25 || frame == 26 || frame == 30;
        if (poll(&d, down ? r : none) == 1) resets.push_back(frame);
    }
    EXPECT_EQ(resets, (std::vector<int>{0, 25}));
    // F9 and R newly down together: the reset wins, the freeze still toggles.
    tarn_debug e;
    tarn_debug_init(&e);
    keys both;
    both.down(TARN_DEBUG_KEY_F9).down(TARN_DEBUG_KEY_R);
    EXPECT_EQ(poll(&e, both), 1);
    EXPECT_EQ(e.paused, 1);
}

namespace {

constexpr int W = 512, H = 240;

// The reference: each line outlined at the eight neighbours, then drawn in its colour.
void ref_line(tarn_gfx *g, int x, int y, const std::string &text, uint32_t rgb) {
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dy) tarn_hud_text(g, x + dx, y + dy, text.c_str(), 0x101010);
    tarn_hud_text(g, x, y, text.c_str(), rgb);
}

struct frame_pair {
    tarn_gfx *a = tarn_gfx_create(W, H), *b = tarn_gfx_create(W, H);
    ~frame_pair() {
        tarn_gfx_destroy(a);
        tarn_gfx_destroy(b);
    }
    void begin() {
        tarn_gfx_begin(a, 0x203040);
        tarn_gfx_flat_begin(a);
        tarn_gfx_begin(b, 0x203040);
        tarn_gfx_flat_begin(b);
    }
    // Ends both frames; the overlay's FNV-64 when the pictures are the same, 0 otherwise.
    uint64_t end(const char *png) {
        tarn_gfx_end(a);
        tarn_gfx_end(b);
        const uint32_t *pa = tarn_gfx_pixels(a), *pb = tarn_gfx_pixels(b);
        size_t n = (size_t)W * H;
        tt::look_png("TARN_TEST_PNG", png, pa, W, H);
        size_t differ = 0;
        for (size_t i = 0; i < n; i++) differ += (pa[i] & 0xffffff) != (pb[i] & 0xffffff);
        EXPECT_EQ(differ, 0u) << png;
        size_t lit = 0;
        for (size_t i = 0; i < n; i++) lit += (pa[i] & 0xffffff) != 0x203040;
        EXPECT_GT(lit, 500u) << png;
        return differ ? 0 : tarn_fnv64(14695981039346656037ull, pa, n * 4);
    }
};

}  // namespace

TEST(DebugLayer, OverlayLinesOnTheFrontEndAndInABattle) {
    tarn_roster_set_code(2, "KG");
    tarn_roster_set_code(5, "ML");
    frame_pair f;
    const std::string help = "F9 resume   N one frame (hold: on)   H hide   console: state, dancers";

    f.begin();
    EXPECT_EQ(tarn_debug_layer_draw(f.a, nullptr, nullptr, 1, 3, 417), 5 + 9);
    ref_line(f.b, 5, H - 12, help, 0xb0b0b0);
    ref_line(f.b, 5, 5, "DEBUG FREEZE   frame 417   front end, screen 3", 0xffff60);
    uint64_t front = f.end("debug_layer_front.png");

    auto b = std::make_unique<tarn_battle>();
    b->stage = 2;
    b->beat.tick = 1234;
    b->beat.beat = 57;
    b->beat.span_beats = 200;
    b->phase = 4;  // no phase of its own: "?"
    b->ladder.dancers[0] = 5;
    b->ladder.dancers[1] = 70;  // outside the roster: "?"
    b->human_side = 0;
    b->ctx.score[0] = 3100;
    b->ctx.score[1] = 250;
    b->ctx.players[0].level = 4;
    b->ctx.players[0].combo = 12;
    b->ctx.players[1].level = 1;
    auto scene = std::make_unique<tarn_scene>();
    scene->view.params = tarn_camera_params{{10.4f, -300.6f, 2000.0f}, {0, -200, 0}, 0};
    f.begin();
    EXPECT_EQ(tarn_debug_layer_draw(f.a, b.get(), scene.get(), 1, 0, 9), 5 + 9 + 9 + 6 + 9 + 9 + 6 + 9);
    ref_line(f.b, 5, H - 12, help, 0xb0b0b0);
    ref_line(f.b, 5, 5, "DEBUG FREEZE   KG   frame 9", 0xffff60);
    ref_line(f.b, 5, 14, "tick 1234   beat 57 / 200   ?", 0xffffff);
    ref_line(f.b, 5, 29, "P1 ML  *  score 3100   level 4   combo 12", 0xffffff);
    ref_line(f.b, 5, 38, "P2 ?      score 250   level 1   combo 0", 0xffffff);
    ref_line(f.b, 5, 53, "camera   eye 10 -301 2000   target 0 -200 0", 0xffffff);
    uint64_t battle = f.end("debug_layer_battle.png");

    // The same battle with in_battle clear is the front end's overlay.
    f.begin();
    tarn_debug_layer_draw(f.a, b.get(), nullptr, 0, 3, 417);
    ref_line(f.b, 5, H - 12, help, 0xb0b0b0);
    ref_line(f.b, 5, 5, "DEBUG FREEZE   frame 417   front end, screen 3", 0xffff60);
    EXPECT_EQ(f.end("debug_layer_front2.png"), front);

    EXPECT_EQ(front, 0x5ff8bf67bf327530ull) << std::hex << front;
    EXPECT_EQ(battle, 0xe08f32544c044acdull) << std::hex << battle;
}
