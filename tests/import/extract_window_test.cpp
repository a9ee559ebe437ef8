// The "extracting" window's frame, drawn from the engine's own text table, looked at once and
// pinned by FNV-64.
#include "import/extract_window.h"

#include "gfx/gfx.h"
#include "script/menus.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(ExtractWindow, FrameSaysWhatIsHappening) {
    std::string scripts = std::string(tt::source_dir()) + "/engine/scripts";
    tarn_content_set_engine_scripts(scripts.c_str());
    tarn_menu_files_reset();
    tarn_gfx *g = tarn_gfx_create(512, 96);
    ASSERT_NE(g, nullptr);
    tarn_extract_window_draw(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    ASSERT_NE(px, nullptr);
    tt::look_png("TARN_LOOK_DIR", "extract_window.png", px, 512, 96);
    // White letters on the first line, grey ones on the second, black elsewhere.
    size_t white = 0, grey = 0, other = 0;
    for (size_t i = 0; i < 512 * 96; i++) {
        uint32_t c = px[i] & 0xFFFFFF;
        if (c == 0xFFFFFF) white += i / 512 >= 34 && i / 512 < 41;
        else if (c == 0x909090) grey += i / 512 >= 54 && i / 512 < 61;
        else other += c != 0;
    }
    EXPECT_GT(white, 100u);
    EXPECT_GT(grey, 100u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, px, 512 * 96 * sizeof *px), 0x2a2ad4b37e403e44ull);
    tarn_gfx_destroy(g);
    tarn_content_set_engine_scripts(nullptr);
    tarn_menu_files_reset();
}

}  // namespace
