#include "shell/manual_flow.h"

#include "shell/app.h"
#include "ui/fe_art.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The application record with a renderer and the front-end art holding one dancer portrait, as
// the manual's cards leave it over a round (the screen art away).
struct portraits_env {
    tarn_app *a = tarn_app_get();
    portraits_env() {
        a->gfx = tarn_gfx_create(32, 32);
        a->fe_art = tarn_fe_art{};
        a->fe_art.portraits[0] = portrait(a->gfx);
        a->fe_art.portrait_w[0] = 4;
        a->fe_art.portraits_loaded = 1;
        a->manual.open = 0;
        a->front_end_on = 0;
    }
    ~portraits_env() {
        tarn_fe_art_free(&a->fe_art, a->gfx);
        tarn_gfx_destroy(a->gfx);
        a->gfx = nullptr;
        a->manual.open = 0;
        a->front_end_on = 0;
    }
    static tarn_texture_id portrait(tarn_gfx *gfx) {
        tarn_texture t{};
        t.width = t.height = 4;
        t.kind = TARN_TEXTURE_RGBA;
        t.pixels = (uint8_t *)tarn_calloc(4 * 4, 4);
        const tarn_texture_id id = tarn_gfx_upload_texture(gfx, &t);
        tarn_texture_free(&t);
        return id;
    }
};

}  // namespace

// The portraits stay only while the manual is open over a round; portraits that came with the
// screen art stay whatever the manual does.
TEST(ManualFlow, PortraitsStayOnlyWhileTheManualIsOpenOverARound) {
    struct item {
        const char *what;
        int manual_open, front_end, screens, kept;
    } items[] = {
        {"manual open over a round", 1, 0, 0, 1},
        {"manual closed over a round", 0, 0, 0, 0},
        {"manual open in the front end, portraits alone", 1, 1, 0, 0},
        {"front end with its screen art", 0, 1, 1, 1},
        {"manual open in the front end with its screen art", 1, 1, 1, 1},
    };
    for (const item &it : items) {
        SCOPED_TRACE(it.what);
        portraits_env env;
        ASSERT_NE(env.a->fe_art.portraits[0], 0u);
        env.a->manual.open = (uint8_t)it.manual_open;
        env.a->front_end_on = (uint8_t)it.front_end;
        env.a->fe_art.screens_loaded = (uint8_t)it.screens;
        manual_portraits_turn(env.a);
        EXPECT_EQ(env.a->fe_art.portraits_loaded, it.kept);
        EXPECT_EQ(env.a->fe_art.portraits[0] != 0, it.kept != 0);
        env.a->fe_art.screens_loaded = 0;  // the art's free takes the portraits alone
    }
    manual_portraits_turn(nullptr);
}
