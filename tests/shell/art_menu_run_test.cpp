// ctest-labels: window slow serial
// ctest-timeout: 300
// The main menu in the disc-art look in French, as a player meets it: the kit's disc with the
// front end's art imported into a pack, the engine's own scripts and layout with the kit's art
// table, the program in an X server of its own driven by tests/auto/art_menu.lua to the menu at
// rest. Outside English the menu's words never come from the art font, so the heading and the
// five rows are the pieces of the language's menu sheet that the engine's layout names: the UI
// record places them, one centre for all, the rows one pitch apart below the heading; the
// picture shows in each box the kit's sheet cell of that word, texel for texel, in the palette
// row of its use (the cursor row's own), and no sheet ink anywhere else. The picture was looked
// at and is pinned.
#include "pack/png.h"
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "util/core.h"
#include "writers/art_words.h"
#include "writers/fe_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct box {
    int row = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
};

// The "menu: ROLE ROW X0 Y0 X1 Y1 TEXT" lines of the log, by role.
std::vector<box> logged(const std::string &err, const std::string &role) {
    std::vector<box> out;
    std::istringstream in(err);
    std::string line;
    const std::string head = "auto: menu: " + role + " ";
    while (std::getline(in, line)) {
        if (line.rfind(head, 0) != 0) continue;
        box b;
        int used = 0;
        if (sscanf(line.c_str() + head.size(), "%d %d %d %d %d %n", &b.row, &b.x0, &b.y0, &b.x1, &b.y1, &used) < 5)
            continue;
        b.text = line.substr(head.size() + size_t(used));
        out.push_back(b);
    }
    return out;
}

// A 15-bit sheet colour as the software frame shows it.
uint32_t widened(uint16_t c) {
    auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return w(c & 31) << 16 | w(c >> 5 & 31) << 8 | w(c >> 10 & 31);
}
}  // namespace

TEST(ArtMenuRun, TheHeadingAndRowsComeFromTheLanguagesSheet) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home, shots;
    const std::string pack = tt::art_tree_pack(root), scripts = tt::art_scripts(root);
    ASSERT_TRUE(tt::art_settings(home, "bg_active 1\nlanguage 1\n"));
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/art_menu.lua", "--speed", "max"};
    const tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                          {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software",
                                           "TARN_ENGINE_SCRIPTS=" + scripts, "TARN_SHOTS=" + shots.path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    ASSERT_TRUE(has(r.err, "auto: art menu: done")) << r.err;
    EXPECT_FALSE(has(r.err, "layout: no ")) << r.err;

    // Where the UI record puts them: the sheet's cells (rows 128 x 16, the heading 160 x 16) on
    // one centre, the heading above the first row, the rows one pitch apart in the art words'
    // order.
    const std::vector<box> heads = logged(r.err, "menu.title"), rows = logged(r.err, "menu.row");
    ASSERT_EQ(heads.size(), 1u) << r.err;
    ASSERT_EQ(rows.size(), 5u) << r.err;
    const box &head = heads[0];
    EXPECT_EQ(head.text, "MODE SELECT");
    EXPECT_EQ(head.x1 - head.x0, 160);
    EXPECT_EQ(head.y1 - head.y0, 16);
    const int centre2 = head.x0 + head.x1;
    const char *words[5] = {"1 PLAYER", "2 PLAYER", "PRACTICE", "OPTIONS", "DANCE VIEW"};
    for (int i = 0; i < 5; i++) {
        const box &b = rows[size_t(4 - i)];  // drawn from the last row back to the first
        SCOPED_TRACE(i);
        EXPECT_EQ(b.row, i);
        EXPECT_EQ(b.text, words[i]);
        EXPECT_EQ(b.x1 - b.x0, 128);
        EXPECT_EQ(b.y1 - b.y0, 16);
        EXPECT_EQ(b.x0 + b.x1, centre2);
        EXPECT_GT(b.y0, head.y1);
        if (i > 0) {
            EXPECT_EQ(b.y0 - rows[size_t(5 - i)].y0, rows[3].y0 - rows[4].y0);
        }
    }
    EXPECT_GT(rows[3].y0 - rows[4].y0, 16);
    // What an automation script reads as the bottom of the menu's last row is where the last row's
    // cell ends on screen.
    const size_t at = r.err.find("auto: menu: last_y ");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(atoi(r.err.c_str() + at + 19), rows[0].y1);

    // What the picture shows: each box holds its cell of the kit's sheet (the writer's own
    // picture, an independent reference) in its palette row: the first row, under the cursor, in
    // the selected row's, the others in the rows', the heading in its own; no sheet ink lies
    // outside the boxes.
    const std::vector<uint8_t> png = tt::read_file(shots / "menu_sheet.png");
    if (const char *dir = getenv("TARN_TEST_PNG")) tt::write_file(std::string(dir) + "/menu_sheet.png", png);
    tarn_image image{};
    ASSERT_EQ(tarn_png_decode(png.data(), png.size(), &image), 1);
    ASSERT_GE(image.channels, 3u);
    const int width = int(image.width), height = int(image.height);
    // The frame shows the drawing space (twice the centre wide, 256 high) stretched to its size: a
    // pixel stands for the drawing point under its centre.
    const double sx = double(centre2) / width, sy = 256.0 / height;
    const tw::art_picture sheet = tw::menu_sheet_picture();
    struct piece {
        box at;
        int u, v, palette;
    };
    std::vector<piece> pieces = {{head, 0, 80, 1}};
    for (int i = 0; i < 5; i++) pieces.push_back({rows[size_t(4 - i)], 0, 16 * i, i == 0 ? 6 : 7});
    std::set<uint32_t> all_inks;
    for (int row : {1, 6, 7})
        for (int e = 1; e < 16; e++) all_inks.insert(widened(tw::art_colour(row, e)));
    const uint32_t frame_ink = 0xffd600;
    int matched[6] = {}, wrong = 0, astray = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *p = image.pixels + (size_t(y) * size_t(width) + size_t(x)) * image.channels;
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            const double dx = (x + 0.5) * sx, dy = (y + 0.5) * sy;
            bool placed = false;
            for (size_t k = 0; k < pieces.size(); k++) {
                const piece &c = pieces[k];
                if (dx < c.at.x0 - 1 || dx >= c.at.x1 + 1 || dy < c.at.y0 - 1 || dy >= c.at.y1 + 1) continue;
                placed = true;
                // The sheet's index at a point of the box, 0 outside the cell.
                auto index = [&](double px, double py) {
                    const int tu = int(std::floor(px - c.at.x0)), tv = int(std::floor(py - c.at.y0));
                    if (tu < 0 || tv < 0 || tu >= c.at.x1 - c.at.x0 || tv >= c.at.y1 - c.at.y0) return 0;
                    return int(sheet.indices[size_t(c.v + tv) * sheet.width + size_t(c.u + tu)]);
                };
                // Only where the texel is the same under the whole pixel, and not on the cursor frame.
                const int want = index(dx, dy);
                if (index(dx - 0.45, dy - 0.45) != want || index(dx + 0.45, dy + 0.45) != want ||
                    index(dx - 0.45, dy + 0.45) != want || index(dx + 0.45, dy - 0.45) != want || rgb == frame_ink)
                    continue;
                if (want == 0) {
                    wrong += all_inks.count(rgb) != 0;
                } else if (rgb == widened(tw::art_colour(c.palette, want))) {
                    matched[k]++;
                } else {
                    wrong++;
                }
            }
            astray += !placed && all_inks.count(rgb) != 0;
        }
    tarn_free(image.pixels);
    // Every word has well over 100 inked points in the drawing space.
    for (int k = 0; k < 6; k++) EXPECT_GT(matched[k] * sx * sy, 100) << k;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(astray, 0);

    const uint64_t pinned = 8276195324717327053ull;
    EXPECT_EQ(tt::png_pixels_hash(shots / "menu_sheet.png"), pinned);
}
