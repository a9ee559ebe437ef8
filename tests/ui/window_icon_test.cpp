// ctest-labels: window
// ctest-timeout: 120
// The window icon as the window system sees it: the whole program run in a window under its own X
// server, the icon property read back with xprop and compared with the icon the engine makes from
// the same disc: the drawn disc without a save icon, the save icon scaled four times with one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/icon.h"
#include "format/assets.h"
#include "support/test_support.h"
#include "writers/psx_exe.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"

namespace {

// Waits for the program's window, prints its icon property as comma-separated numbers, ends it.
const char *icon_script =
    "\"$1\" --disc \"$2\" >/dev/null 2>&1 &\n"
    "pid=$!\n"
    "for i in $(seq 80); do\n"
    "  id=$(xwininfo -root -tree 2>/dev/null | grep -i 'tarn a wimble' | head -1 | awk '{print $1}')\n"
    "  if [ -n \"$id\" ] && xprop -id $id -f _NET_WM_ICON 32c '=$0+\\n' _NET_WM_ICON | grep -q '='; then\n"
    "    xprop -id $id -f _NET_WM_ICON 32c '=$0+\\n' _NET_WM_ICON; break\n"
    "  fi\n"
    "  sleep 0.25\n"
    "done\n"
    "kill -TERM $pid; wait $pid\n";

std::vector<uint32_t> window_icon(const std::string &disc, const std::string &home) {
    tt::run_result r =
        tt::run_in_x("sh", {"-c", icon_script, "sh", tt::program_path(), disc}, home, {"SDL_AUDIODRIVER=dummy"});
    std::vector<uint32_t> values;
    size_t eq = r.out.find('=');
    if (eq == std::string::npos) return values;
    std::istringstream in(r.out.substr(eq + 1));
    std::string word;
    while (std::getline(in, word, ',')) values.push_back((uint32_t)std::stoul(word));
    return values;
}

}  // namespace

TEST(WindowIcon, TheWindowShowsTheIconOfTheDisc) {
    if (!tt::have_tool("Xvfb") || !tt::have_tool("xprop") || !tt::have_tool("xwininfo"))
        GTEST_SKIP() << "Xvfb, xprop or xwininfo missing";
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "with a save icon" : "without a save icon");
        tt::temp_dir root, home;
        tw::synth_disc game = tw::synth_game();
        if (save) {
            for (tw::iso_file &f : game.files) {
                if (f.path != tw::synth_boot) continue;
                tw::psx_exe exe(0);
                exe.image = f.data;
                std::vector<uint16_t> colours(16);
                std::vector<uint8_t> frame(256);
                for (int i = 0; i < 16; i++) colours[(size_t)i] = (uint16_t)(i * 2 | (31 - i) << 10);
                for (int i = 0; i < 256; i++) frame[(size_t)i] = (uint8_t)((i / 16 + i % 16) % 16);
                exe.save_header(colours, {frame});
                f.data = exe.image;
            }
        }
        ASSERT_TRUE(tw::synth_write_tree(game.files, root / "disc"));
        ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
        tarn_assets *assets = tarn_assets_open((root / "disc").c_str());
        ASSERT_NE(assets, nullptr);
        tarn_icon frame0;
        ASSERT_EQ(tarn_icon_save_image(assets, &frame0), save ? 1 : 0);
        tarn_icon_free(&frame0);
        tarn_icon want;
        ASSERT_EQ(tarn_icon_window(assets, 64, &want), 1);
        tarn_assets_close(assets);
        std::vector<uint32_t> got = window_icon(root / "disc", home.path);
        ASSERT_EQ(got.size(), 2u + 64 * 64);
        EXPECT_EQ(got[0], 64u);
        EXPECT_EQ(got[1], 64u);
        int differ = 0;
        for (int i = 0; i < 64 * 64; i++) {
            const uint8_t *p = want.pixels + (size_t)i * 4;
            uint32_t argb = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            differ += got[2 + (size_t)i] != argb;
        }
        EXPECT_EQ(differ, 0);
        tarn_icon_free(&want);
    }
}
