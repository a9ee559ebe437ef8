// ctest-labels: window slow
// ctest-timeout: 300
// A window covers the key caps under it, as a player sees it: the kit's game-shaped disc with the
// front end's art, the engine's scripts with the help button moved (by the test's own layout
// line) to where the main menu's quit question opens, and the program in an X server of its own
// driven by tests/auto/cap_window.lua. From the frames' pixels: the help button's key cap shows on
// the menu, and while the quit window is open the window's own pixels stand where the cap lies.
#include "support/test_support.h"
#include "support/tree_pack.h"

#include "pack/png.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

box meet(const box &a, const box &b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool inside(const box &b, int x, int y) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1; }

// One picture the script took, with the boxes it logged for it (drawing-space coordinates).
struct look {
    int w = 0, h = 0, pixel_w = 0, pixel_h = 0;
    std::multimap<std::string, box> boxes;  // by role
    std::vector<uint8_t> rgb;
    int png_w = 0, png_h = 0, channels = 0;
};

std::map<std::string, look> read_looks(const std::string &log, const std::string &shots) {
    std::map<std::string, look> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        char name[32], kind[16], role[32];
        int a, b, c, d;
        const size_t at = line.find("auto: ");
        if (at == std::string::npos) continue;
        const char *s = line.c_str() + at + 6;
        if (sscanf(s, "frame %31s %d %d %d %d", name, &a, &b, &c, &d) == 5) {
            look &l = out[name];
            l.w = a, l.h = b, l.pixel_w = c, l.pixel_h = d;
        } else if (sscanf(s, "box %31s %15s %31s %d %d %d %d", name, kind, role, &a, &b, &c, &d) == 7) {
            out[name].boxes.insert({role, box{a, b, c, d}});
        }
    }
    for (auto &[name, l] : out) {
        std::vector<uint8_t> png = tt::read_file(shots + "/" + name + ".png");
        tarn_image image{};
        if (tarn_png_decode(png.data(), png.size(), &image) != 1) continue;
        l.png_w = int(image.width), l.png_h = int(image.height), l.channels = int(image.channels);
        l.rgb.assign(image.pixels, image.pixels + size_t(image.width) * image.height * image.channels);
        tarn_free(image.pixels);
    }
    return out;
}

struct run {
    tt::run_result result;
    tt::temp_dir shots;
};

// The layout's line "key = ..." of a section set to "key = value".
void set_layout(const std::string &scripts, const std::string &section, const std::string &key,
                const std::string &value) {
    const std::string file = scripts + "/data/layout/intl.bdat";
    std::string text = tt::read_text(file);
    const size_t from = text.find("[" + section + "]\n");
    ASSERT_NE(from, std::string::npos) << section;
    const size_t at = text.find("\n" + key + " = ", from);
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, key + " = " + value);
    ASSERT_TRUE(tt::write_file(file, text));
}

// The road with the layout's lines changed ({section, key, value} each).
void walk(run &out, const std::vector<std::vector<std::string>> &layout) {
    tt::temp_dir root, home;
    const std::string pack = tt::art_tree_pack(root), scripts = tt::art_scripts(root);
    for (const auto &line : layout) set_layout(scripts, line[0], line[1], line[2]);
    ASSERT_TRUE(tt::art_settings(home, "bg_active 1\n"));
    std::vector<std::string> args = {"-k", "10", "200", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/cap_window.lua",
                                     "--speed", "max"};
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts,
                                    "TARN_SHOTS=" + out.shots.path};
    out.result = tt::run_in_x("timeout", args, home.path, env);
}

// A drawing-space box in the picture's pixels, one pixel in from each side (the drawing space is
// scaled by a fraction), so that every pixel counted lies wholly inside.
box pixels_of(const look &l, const box &b) {
    auto px = [&](int x) { return int(int64_t(x) * l.png_w / std::max(l.w, 1)); };
    auto py = [&](int y) { return int(int64_t(y) * l.png_h / std::max(l.h, 1)); };
    return {px(b.x0) + 1, py(b.y0) + 1, px(b.x1) - 1, py(b.y1) - 1};
}

struct counts {
    int all = 0, dark = 0, light = 0;  // pixels; all channels at most 0x40; all at least 0xE0
};

// The pixels of the picture in the box, leaving out those in any of the boxes left.
counts count_in(const look &l, const box &b, const std::vector<box> &left) {
    counts c;
    for (int y = std::max(b.y0, 0); y < std::min(b.y1, l.png_h); y++) {
        for (int x = std::max(b.x0, 0); x < std::min(b.x1, l.png_w); x++) {
            if (std::any_of(left.begin(), left.end(), [&](const box &o) { return inside(o, x, y); })) continue;
            const uint8_t *p = &l.rgb[(size_t(y) * l.png_w + x) * l.channels];
            const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
            c.all++;
            c.dark += hi <= 0x40;
            c.light += lo >= 0xE0;
        }
    }
    return c;
}

const box *one(const look &l, const char *role) {
    auto it = l.boxes.find(role);
    return it == l.boxes.end() ? nullptr : &it->second;
}

}  // namespace

TEST(CapWindow, TheQuitWindowCoversTheHelpButtonsKeyCap) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    run r;
    // The cap lands inside the quit window, clear of its words and of its cursor.
    walk(r, {{"help", "button", "256 118"}});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_FALSE(has(r.result.err, "auto: FAIL")) << r.result.err;
    ASSERT_TRUE(has(r.result.err, "auto: caps: done")) << r.result.err;
    std::map<std::string, look> looks = read_looks(r.result.err, r.shots.path);
    for (const char *name : {"closed", "open", "again"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(looks.count(name));
        ASSERT_GT(looks[name].png_w, 0);
        EXPECT_EQ(looks[name].png_w, looks[name].pixel_w);
        EXPECT_EQ(looks[name].png_h, looks[name].pixel_h);
        ASSERT_TRUE(one(looks[name], "help.button"));
    }
    const look &open = looks["open"];
    const box *window = one(open, "pause.window");
    ASSERT_TRUE(window);
    const box cap = *one(open, "help.button"), under = meet(cap, *window);
    ASSERT_FALSE(under.empty());
    // The window's words and cursor are drawn on its plate and left out; the plate takes 0xC4 off
    // every channel of what lies beneath, so nothing under it comes out lighter than 0x3B.
    std::vector<box> over;
    for (const char *role : {"pause.words", "pause.cursor"}) {
        auto [from, to] = open.boxes.equal_range(role);
        for (auto it = from; it != to; ++it) {
            box b = pixels_of(open, it->second);
            over.push_back({b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2});
        }
    }
    // On the menu the cap shows: its dark plate with the key's name in white on it.
    for (const char *name : {"closed", "again"}) {
        SCOPED_TRACE(name);
        const counts c = count_in(looks[name], pixels_of(looks[name], under), over);
        ASSERT_GT(c.all, 100);
        EXPECT_GT(c.dark * 2, c.all);
        EXPECT_GE(c.light, 20);
    }
    // Under the window no pixel of the cap's white shows: the window's own pixels are there, the
    // cap dimmed with the menu around it.
    const counts c = count_in(open, pixels_of(open, under), over);
    ASSERT_GT(c.all, 100);
    EXPECT_EQ(c.light, 0);
    EXPECT_EQ(c.dark, c.all);
}

