// Icons: the save icon read from a synthetic boot executable, its whole-step scaling into the
// window icon, the drawn disc (pinned after its pictures were looked at), the logo and title cut
// from synthetic art, and the icon set read back by PIL and pngcheck.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/icon.h"
#include "format/assets.h"
#include "pack/png.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/console_formats.h"
#include "writers/psx_exe.h"

namespace {

constexpr const char *boot = "QRPE_410.27";

// The save icon's frames that read, counted from 0 (the window icon reads frame 0).
int frames_of(tarn_assets *assets) {
    int n = 0;
    tarn_icon icon;
    while (n <= 3 && tarn_icon_save_frame(assets, n, &icon)) {
        tarn_icon_free(&icon);
        n++;
    }
    return n;
}

// A palette whose colour 0 is black (index 0 transparent), colour 5 black but opaque only as an
// index other than 0, and the rest distinct.
std::vector<uint16_t> save_colours() {
    std::vector<uint16_t> c(16);
    for (int i = 1; i < 16; i++) c[(size_t)i] = (uint16_t)(i | (31 - i) << 5 | (i * 2 % 32) << 10);
    c[5] = 0;
    return c;
}

std::vector<uint8_t> save_frame(int seed) {
    std::vector<uint8_t> px(256);
    for (int i = 0; i < 256; i++) px[(size_t)i] = (uint8_t)((i * 7 + seed * 3 + i / 16) % 16);
    return px;
}

// The expected RGBA of one save pixel, from the header's own description.
std::vector<uint8_t> save_rgba(int index) {
    uint16_t c = save_colours()[(size_t)index];
    if (index == 0 && c == 0) return {0, 0, 0, 0};
    auto ch = [](int v) { return (uint8_t)((v << 3) | (v >> 2)); };
    return {ch(c & 31), ch((c >> 5) & 31), ch((c >> 10) & 31), 255};
}

std::vector<uint8_t> at(const tarn_icon &icon, int x, int y) {
    const uint8_t *p = icon.pixels + ((size_t)y * icon.width + (size_t)x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

uint32_t icon_hash(const tarn_icon &icon) {
    return tarn_fnv(2166136261u, icon.pixels, (size_t)icon.width * icon.height * 4);
}

// A disc tree holding the boot file and, optionally, an art archive.
struct icon_disc {
    tt::temp_dir dir;
    tarn_assets *assets = nullptr;
    explicit icon_disc(const tw::psx_exe &exe, const tw::bytes &art = {}) {
        tt::write_file(dir / boot, exe.image);
        if (!art.empty()) tt::write_file(dir / "ART.DFS", art);
        assets = tarn_assets_open(dir.path.c_str());
    }
    ~icon_disc() { tarn_assets_close(assets); }
};

tw::psx_exe exe_with_frames(int frames) {
    tw::psx_exe e(0x100);
    std::vector<std::vector<uint8_t>> f;
    for (int i = 0; i < frames; i++) f.push_back(save_frame(i));
    e.save_header(save_colours(), f);
    return e;
}

}  // namespace

TEST(Icon, SaveFramesReadBack) {
    for (int frames = 1; frames <= 3; frames++) {
        SCOPED_TRACE(frames);
        icon_disc disc(exe_with_frames(frames));
        ASSERT_NE(disc.assets, nullptr);
        EXPECT_EQ(frames_of(disc.assets), frames);
        for (int f = 0; f < frames; f++) {
            tarn_icon icon;
            ASSERT_EQ(tarn_icon_save_frame(disc.assets, f, &icon), 1);
            ASSERT_EQ(icon.width, 16u);
            ASSERT_EQ(icon.height, 16u);
            std::vector<uint8_t> want = save_frame(f);
            for (int i = 0; i < 256; i++) ASSERT_EQ(at(icon, i % 16, i / 16), save_rgba(want[(size_t)i])) << i;
            tarn_icon_free(&icon);
        }
        tarn_icon icon;
        EXPECT_EQ(tarn_icon_save_frame(disc.assets, frames, &icon), 0);
        EXPECT_EQ(tarn_icon_save_frame(disc.assets, -1, &icon), 0);
        EXPECT_EQ(icon.pixels, nullptr);
    }
    // Black as any index but 0 is an opaque pixel.
    EXPECT_EQ(save_rgba(5), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(Icon, DamagedHeadersGiveTheDrawnDisc) {
    tarn_icon disc;
    ASSERT_EQ(tarn_icon_disc(0, 64, 64, &disc), 1);
    struct header_case {
        const char *what;
        tw::psx_exe exe;
        int frames;
    };
    std::vector<header_case> cases;
    tw::psx_exe bad_magic(0x100);
    bad_magic.save_header(save_colours(), {save_frame(0)}, -1, "SD");
    cases.push_back({"bad magic", bad_magic, 0});
    for (int count : {0x10, 0x14}) {
        tw::psx_exe e(0x100);
        e.save_header(save_colours(), {save_frame(0)}, count);
        cases.push_back({count == 0x10 ? "count byte 0x10" : "count byte 0x14", e, 0});
    }
    // The header lies past the file's end, or its frames only partly inside.
    tw::psx_exe short_file = exe_with_frames(3);
    short_file.image.resize(short_file.offset(tw::save_header_address) + 0x40);
    cases.push_back({"header cut", short_file, 0});
    tw::psx_exe cut_frames = exe_with_frames(3);
    cut_frames.image.resize(cut_frames.offset(tw::save_header_address) + 0x80 + 128 + 100);
    cases.push_back({"third frame and half the second cut", cut_frames, 1});
    tw::psx_exe before(0x100);
    before.image.resize(0x800 + 0x100);  // no header: the address lies far past this file
    cases.push_back({"no header", before, 0});
    for (const header_case &c : cases) {
        SCOPED_TRACE(c.what);
        icon_disc d(c.exe);
        ASSERT_NE(d.assets, nullptr);
        EXPECT_EQ(frames_of(d.assets), c.frames);
        if (c.frames) continue;
        tarn_icon icon;
        EXPECT_EQ(tarn_icon_save_image(d.assets, &icon), 0);
        ASSERT_EQ(tarn_icon_window(d.assets, 64, &icon), 1);
        EXPECT_EQ(icon_hash(icon), icon_hash(disc));
        tarn_icon_free(&icon);
    }
    tarn_icon icon;
    ASSERT_EQ(tarn_icon_window(nullptr, 64, &icon), 1);
    EXPECT_EQ(icon_hash(icon), icon_hash(disc));
    tarn_icon_free(&icon);
    tarn_icon_free(&disc);
}

TEST(Icon, WindowIconScalesInWholeSteps) {
    icon_disc d(exe_with_frames(2));
    std::vector<uint8_t> frame = save_frame(0);
    struct size_case {
        int size, factor, margin;
    } cases[] = {{64, 4, 0}, {40, 2, 4}, {16, 1, 0}, {20, 1, 2}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.size);
        tarn_icon icon;
        ASSERT_EQ(tarn_icon_window(d.assets, c.size, &icon), 1);
        ASSERT_EQ(icon.width, (uint32_t)c.size);
        for (int y = 0; y < c.size; y++)
            for (int x = 0; x < c.size; x++) {
                int sx = x - c.margin, sy = y - c.margin, side = 16 * c.factor;
                std::vector<uint8_t> want = {0, 0, 0, 0};
                if (sx >= 0 && sy >= 0 && sx < side && sy < side)
                    want = save_rgba(frame[(size_t)(sy / c.factor * 16 + sx / c.factor)]);
                ASSERT_EQ(at(icon, x, y), want) << x << "," << y;
            }
        tarn_icon_free(&icon);
    }
    // Without alpha a transparent pixel is laid over black.
    tarn_icon save, flat;
    ASSERT_EQ(tarn_icon_save_image(d.assets, &save), 1);
    ASSERT_EQ(tarn_icon_render_wh(&save, 32, 32, 1, 0, &flat, 1.0f), 1);
    int transparent = 0;
    for (int i = 0; i < 256; i++)
        if (frame[(size_t)i] == 0) {
            transparent++;
            EXPECT_EQ(at(flat, i % 16 * 2, i / 16 * 2), (std::vector<uint8_t>{0, 0, 0, 255}));
        }
    EXPECT_GT(transparent, 0);
    tarn_icon_free(&flat);
    tarn_icon_free(&save);
}

TEST(Icon, ShrinkingAveragesByAlphaAndEnlargingSmoothlyIsBilinear) {
    // 2 x 2 source: red opaque, blue at alpha 51, transparent white, green opaque.
    uint8_t px[16] = {255, 0, 0, 255, 0, 0, 255, 51, 255, 255, 255, 0, 0, 255, 0, 255};
    tarn_icon src{2, 2, px};
    tarn_icon out;
    ASSERT_EQ(tarn_icon_render_wh(&src, 1, 1, 0, 1, &out, 1.0f), 1);
    // Colours weighted by alpha (255 + 51 + 0 + 255), alpha the plain mean.
    EXPECT_EQ(at(out, 0, 0), (std::vector<uint8_t>{(uint8_t)((255 * 255 + 561 / 2) / 561), (uint8_t)((255 * 255 + 280) / 561),
                                                    (uint8_t)((255 * 51 + 280) / 561), (uint8_t)((561 + 2) / 4)}));
    tarn_icon_free(&out);
    // 2 x 1 enlarged smoothly to 4 x 2 (factor 2): samples at x = -0.25 (clamped), 0.25, 0.75, 1.25.
    uint8_t row[8] = {0, 100, 200, 255, 200, 100, 0, 55};
    tarn_icon line{2, 1, row};
    ASSERT_EQ(tarn_icon_render_wh(&line, 4, 2, 0, 1, &out, 1.0f), 1);
    const uint8_t red[4] = {0, 50, 150, 200};
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(at(out, x, 0)[0], red[x]) << x;
        EXPECT_EQ(at(out, x, 1), at(out, x, 0));
    }
    EXPECT_EQ(at(out, 1, 0)[3], 205);  // 255 x 0.75 + 55 x 0.25
    tarn_icon_free(&out);
    // A smaller scale leaves a margin: 0.5 of a 16 x 16 area holds an 8 x 8 picture at (4, 4).
    ASSERT_EQ(tarn_icon_render_wh(&line, 16, 16, 0, 1, &out, 0.5f), 1);
    EXPECT_EQ(at(out, 3, 7)[3], 0);
    EXPECT_EQ(at(out, 4, 7)[3], 255);
    EXPECT_EQ(at(out, 11, 7)[3], 55);
    EXPECT_EQ(at(out, 12, 7)[3], 0);
    tarn_icon_free(&out);
}

TEST(Icon, DrawnDiscIsPinned) {
    // Looked at once at 128 pixels: a dark rounded square (style 0), a full dark background
    // (style 1), a smaller disc alone (style 2), each an orange-to-pink disc with two dark rings,
    // a dark hub and a yellow play triangle.
    struct style_case {
        int style;
        uint32_t hash;
    } cases[] = {{0, 1257350253u}, {1, 3277028715u}, {2, 3584980849u}};
    for (const style_case &c : cases) {
        SCOPED_TRACE(c.style);
        tarn_icon icon;
        ASSERT_EQ(tarn_icon_disc(c.style, 128, 128, &icon), 1);
        if (getenv("TARN_ICON_PNG")) {
            size_t len = 0;
            uint8_t *png = tarn_png_encode(icon.pixels, 128, 128, 4, &len);
            tt::write_file(std::string(getenv("TARN_ICON_PNG")) + "/disc" + std::to_string(c.style) + ".png", png, len);
            tarn_free(png);
        }
        EXPECT_EQ(icon_hash(icon), c.hash);
        // The centre is the hub; the corners are transparent except on the full background.
        EXPECT_EQ(at(icon, 64, 57), (std::vector<uint8_t>{15, 5, 36, 255}));
        EXPECT_EQ(at(icon, 0, 0)[3], c.style == 1 ? 255 : 0);
        EXPECT_EQ(at(icon, 127, 127)[3], c.style == 1 ? 255 : 0);
        // Just outside the disc on its horizontal: background in styles 0 and 1, nothing in 2.
        EXPECT_EQ(at(icon, 110, 64)[3], c.style == 2 ? 0 : 255);
        tarn_icon_free(&icon);
    }
}

namespace {

// An 8-bit TIM of w x h whose texel (x, y) is index (x + 3 y) % 8 + 1, with two palette rows:
// row 0 colour i = i in red, row 1 colour i = i in green.
tw::bytes art_tim(uint32_t w, uint32_t h) {
    std::vector<uint8_t> idx(w * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) idx[y * w + x] = (uint8_t)((x + 3 * y) % 8 + 1);
    std::vector<uint16_t> clut(512);
    for (int i = 0; i < 256; i++) {
        clut[(size_t)i] = (uint16_t)(i & 31);
        clut[(size_t)(256 + i)] = (uint16_t)((i & 31) << 5);
    }
    return tw::tim_indexed(8, w, h, idx, 256, clut);
}

uint8_t c5(int v) { return (uint8_t)((v << 3) | (v >> 2)); }

// The engine tree's art table naming the archive's entries.
void art_table(engine_tree &env, const std::string &cut, bool title = true) {
    std::string text = "[art]\nicon_logo = ART.DFS 0\nicon_logo_cut = " + cut + "\n";
    if (title) text += "title = ART.DFS 1 2\n";
    env.file("assets/art/intl.bdat", text);
}

tw::bytes art_archive() { return tw::dfs({art_tim(24, 12), art_tim(64, 32), art_tim(300, 260)}); }

}  // namespace

TEST(Icon, LogoAndTitleAreCutInsideTheirTextures) {
    engine_tree env;
    icon_disc d(exe_with_frames(1), art_archive());
    // Palette row 1, from (20, 8), 8 x 6: columns 20..23 and rows 8..11 are inside the texture.
    art_table(env, "1 20 8 8 6");
    tarn_icon logo;
    ASSERT_EQ(tarn_icon_logo_image(d.assets, &logo), 1);
    ASSERT_EQ(logo.width, 8u);
    ASSERT_EQ(logo.height, 6u);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            std::vector<uint8_t> want = {0, 0, 0, 255};
            if (x < 4 && y < 4) want = {0, c5((20 + x + 3 * (8 + y)) % 8 + 1), 0, 255};
            ASSERT_EQ(at(logo, x, y), want) << x << "," << y;
        }
    tarn_icon_free(&logo);
    struct cut_case {
        const char *what, *cut;
    } refused[] = {{"palette row missing", "2 0 0 8 8"},
                   {"too wide", "0 0 0 4097 8"},
                   {"too tall", "0 0 0 8 5000"},
                   {"empty", "0 0 0 0 8"},
                   {"four numbers", "0 0 0 8"}};
    for (const cut_case &c : refused) {
        SCOPED_TRACE(c.what);
        engine_tree::reset();
        art_table(env, c.cut);
        EXPECT_EQ(tarn_icon_logo_image(d.assets, &logo), 0);
        EXPECT_EQ(logo.pixels, nullptr);
    }
    // A 4096-wide cut far off the texture is allowed and black.
    engine_tree::reset();
    art_table(env, "0 -9000 0 4096 1");
    ASSERT_EQ(tarn_icon_logo_image(d.assets, &logo), 1);
    EXPECT_EQ(at(logo, 4095, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
    tarn_icon_free(&logo);

    // The title: a 64 x 32 texture on the left, a 300 x 260 one cut to 256 x 256 on the right.
    tarn_icon title;
    ASSERT_EQ(tarn_icon_title_image(d.assets, &title), 1);
    ASSERT_EQ(title.width, 512u);
    ASSERT_EQ(title.height, 256u);
    EXPECT_EQ(at(title, 5, 7), (std::vector<uint8_t>{c5((5 + 21) % 8 + 1), 0, 0, 255}));
    EXPECT_EQ(at(title, 64, 7), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(at(title, 5, 32), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(at(title, 256 + 255, 255), (std::vector<uint8_t>{c5((255 + 3 * 255) % 8 + 1), 0, 0, 255}));
    tarn_icon_free(&title);
    engine_tree::reset();
    art_table(env, "0 0 0 8 8", false);
    EXPECT_EQ(tarn_icon_title_image(d.assets, &title), 0);
    EXPECT_EQ(title.pixels, nullptr);
}

namespace {

// Path and size of every file of the icon set, in writing order.
std::vector<std::pair<std::string, int>> icon_set(bool title) {
    std::vector<std::pair<std::string, int>> files;
    for (int s : {16, 32, 64}) files.push_back({"steam/icon_small_" + std::to_string(s) + ".png", s});
    for (int s : {32, 184, 256}) files.push_back({"steam/icon_" + std::to_string(s) + ".png", s});
    const char *dens[5] = {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"};
    const int sizes[5] = {48, 72, 96, 144, 192};
    for (int i = 0; i < 5; i++)
        files.push_back({std::string("android/res/mipmap-") + dens[i] + "/ic_launcher.png", sizes[i]});
    for (int i = 0; i < 5; i++)
        files.push_back({std::string("android/res/mipmap-") + dens[i] + "/ic_launcher_foreground.png", sizes[i] * 108 / 48});
    files.push_back({"ios/AppIcon60x60@2x.png", 120});
    files.push_back({"ios/AppIcon60x60@3x.png", 180});
    if (title) {
        files.push_back({"steam/page_background.png", -1});
        files.push_back({"steam/header_capsule.png", -2});
    }
    return files;
}

// PIL's reading of PNGs: a "width height mode" line each, or empty when PIL is not at hand.
std::string pil_read(const std::vector<std::string> &paths) {
    std::vector<std::string> args = {"-c", "import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
                                           "    im = Image.open(p); im.load(); print(im.size[0], im.size[1], im.mode)"};
    args.insert(args.end(), paths.begin(), paths.end());
    for (const char *python : {"/usr/bin/python3", "python3"}) {
        tt::run_result r = tt::run_command(python, args);
        if (r.status == 0) return r.out;
    }
    return "";
}

}  // namespace

TEST(Icon, WritesTheIconSetThatOutsideReadersRead) {
    engine_tree env;
    icon_disc d(exe_with_frames(1), art_archive());
    for (bool title : {true, false}) {
        SCOPED_TRACE(title ? "with title art" : "without title art");
        engine_tree::reset();
        art_table(env, "0 0 0 24 12", title);
        tt::temp_dir out;
        std::vector<std::pair<std::string, int>> files = icon_set(title);
        testing::internal::CaptureStdout();
        int n = tarn_icons_write(d.assets, out.path.c_str());
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(n, (int)files.size());
        EXPECT_NE(printed.find("icons: VENK's stage logo, the save's icon\n"), std::string::npos) << printed;
        std::vector<std::string> paths;
        std::string sizes;
        for (const auto &[path, size] : files) {
            SCOPED_TRACE(path);
            int w = size == -1 ? 1438 : size == -2 ? 920 : size, h = size == -1 ? 810 : size == -2 ? 430 : size;
            std::string line = "  " + out / path + " (" + std::to_string(w) + " x " + std::to_string(h) + ")\n";
            EXPECT_NE(printed.find(line), std::string::npos);
            EXPECT_TRUE(tt::file_exists(out / path));
            paths.push_back(out / path);
            sizes += std::to_string(w) + " " + std::to_string(h) + " RGBA\n";
        }
        std::string pil = pil_read(paths);
        if (!pil.empty()) {
            EXPECT_EQ(pil, sizes);
        } else {
            GTEST_LOG_(INFO) << "PIL is missing: the sizes are checked by the engine's lines only";
        }
        if (tt::have_tool("pngcheck")) {
            tt::run_result r = tt::run_command("pngcheck", paths);
            EXPECT_EQ(r.status, 0) << r.out;
        }
        EXPECT_EQ(tt::file_exists(out / "steam/page_background.png"), title);
    }
}

TEST(Icon, IconSetStandsInTheDrawnDiscAndStopsAtAFailedWrite) {
    engine_tree env;
    tw::psx_exe plain(0x100);
    icon_disc d(plain);
    tt::temp_dir out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarn_icons_write(d.assets, out.path.c_str()), 18);  // no title art: the last two skipped
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("icons: no logo art: the engine's icon, no save icon: the engine's\n"), std::string::npos);
    // Without the logo the launcher foreground is the drawn disc of style 2.
    tarn_icon disc;
    ASSERT_EQ(tarn_icon_disc(2, 108, 108, &disc), 1);
    std::vector<uint8_t> png = tt::read_file(out / "android/res/mipmap-mdpi/ic_launcher_foreground.png");
    size_t len = 0;
    uint8_t *want = tarn_png_encode(disc.pixels, 108, 108, 4, &len);
    EXPECT_EQ(png, std::vector<uint8_t>(want, want + len));
    tarn_free(want);
    tarn_icon_free(&disc);

    // A folder that is a file stops the writing at its first file.
    tt::write_file(out / "blocked", "x");
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarn_icons_write(d.assets, (out / "blocked").c_str()), -1);
    testing::internal::GetCapturedStdout();
}
