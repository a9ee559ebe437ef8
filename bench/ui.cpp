// One frame of the UI toolkit's work on a full options page, as the front end draws it: 20 rows
// laid out through the layout tree (a label, a fill spacer, two choice arrows and a value each),
// each row's pill plate, texts and three hit regions, a tab region and the bottom bar with its
// three buttons (64 regions in all), then the frame's end. The renderer front only collects the
// polygons (its frame is begun but not drawn). Prints the median cost of a frame with the UI
// record off and on, and the heap growth over the timed frames (none is expected).
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/action_bar.h"
#include "ui/button_glyphs.h"
#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/hit_regions.h"
#include "ui/pad_icons.h"
#include "ui/ui_font.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "bench_clock.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/mods.h"

namespace {

constexpr int rows = 20;
const char *labels[rows] = {"Music volume", "Sound volume", "Voices", "Subtitles", "Vibration", "Difficulty",
                            "Rounds",       "Timer",        "Camera", "Shadows",   "Dither",    "Colour",
                            "Scaling",      "Frame rate",   "V-sync", "Language",  "Icons",     "Touch",
                            "Help",         "Reset"};

tarn_ui_box box(int w, int h, uint8_t wk, uint8_t hk) {
    tarn_ui_box b{};
    b.w = static_cast<int16_t>(w);
    b.h = static_cast<int16_t>(h);
    b.size = tarn_ui_sizes(wk, hk);
    return b;
}

void page(tarn_gfx *gfx, const tarn_fe_art *art) {
    tarn_hit_begin();
    tarn_ui_box boxes[6 * rows + 2];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 6 * rows + 2);
    tarn_ui_box root = box(0, 0, TARN_UI_FIXED, TARN_UI_FIXED);
    root.dir = TARN_UI_COLUMN;
    root.pad[0] = root.pad[1] = 24;
    root.pad[2] = 20;
    root.gap = 1;
    tarn_ui_open(&tree, &root);
    int row_node[rows], part[rows][5];
    for (int r = 0; r < rows; r++) {
        tarn_ui_box line = box(0, 9, TARN_UI_FILL, TARN_UI_FIXED);
        line.align_y = TARN_UI_CENTRE;
        line.gap = 4;
        row_node[r] = tarn_ui_open(&tree, &line);
        tarn_ui_box label = box(tarn_ui_text_width(labels[r]), 7, TARN_UI_FIXED, TARN_UI_FIXED);
        part[r][0] = tarn_ui_leaf(&tree, &label);
        tarn_ui_box spacer = box(0, 1, TARN_UI_FILL, TARN_UI_FIXED);
        part[r][1] = tarn_ui_leaf(&tree, &spacer);
        tarn_ui_box arrow = box(7, 7, TARN_UI_FIXED, TARN_UI_FIXED);
        part[r][2] = tarn_ui_leaf(&tree, &arrow);
        tarn_ui_box value = box(60, 7, TARN_UI_SHARED, TARN_UI_FIXED);
        value.share = 1;
        part[r][3] = tarn_ui_leaf(&tree, &value);
        part[r][4] = tarn_ui_leaf(&tree, &arrow);
        tarn_ui_close(&tree);
    }
    tarn_ui_close(&tree);
    tarn_ui_tree_run(&tree, 0, 0, tarn_gfx_width(gfx), 220);
    tarn_hit_add(TARN_HIT_TAB, 0, 200, 0, 312, 16);
    for (int r = 0; r < rows; r++) {
        const tarn_ui_box &b = boxes[row_node[r]];
        int mark = tarn_hit_mark();
        if (tarn_ui_plate("row.plate", r, b.px, b.py, b.px + b.pw, b.py + b.ph, 0, 0x14))
            tarn_tpl_pill(gfx, b.px, b.py, b.pw, b.ph, 0x182440);
        const tarn_ui_box &l = boxes[part[r][0]], &v = boxes[part[r][3]];
        if (tarn_ui_add(TARN_UI_TEXT, "label", r, l.px, l.py, l.px + l.pw, l.py + l.ph, 1, 0, labels[r]))
            tarn_ui_text(gfx, l.px, l.py, labels[r], 0xF0F0F0);
        if (tarn_ui_add(TARN_UI_TEXT, "value", r, v.px, v.py, v.px + v.pw, v.py + v.ph, 1, 0, "ON"))
            tarn_ui_text(gfx, v.px, v.py, "ON", 0xF0F0F0);
        for (int k : {2, 4}) {
            const tarn_ui_box &a = boxes[part[r][k]];
            tarn_hit_add(TARN_HIT_CHOICE, k == 2 ? 0x40 : 0x80, a.px, b.py, a.px + a.pw, b.py + b.ph);
        }
        tarn_hit_insert(mark, TARN_HIT_OPTION, r, b.px, b.py, b.px + b.pw, b.py + b.ph);
    }
    tarn_fe_draw_bar_ex(art, gfx, nullptr, "BACK", 0);
    tarn_fe_frame_end(gfx);
}

// The median seconds of a frame over 9 rounds.
double time_frames(tarn_gfx *gfx, const tarn_fe_art *art, bool record, size_t *heap_growth) {
    static tarn_ui_node nodes[1024];
    int count = 0;
    constexpr int frames = 2000;
    std::vector<double> rounds;
    rounds.reserve(9);
    size_t before = mallinfo2().uordblks;
    for (int r = 0; r < 9; r++) {
        double spent = 0;
        for (int i = 0; i < frames; i++) {
            tarn_gfx_begin(gfx, 0);
            double t0 = bench_now();
            if (record) tarn_ui_record(nodes, 1024, &count);
            page(gfx, art);
            if (record) tarn_ui_record(nullptr, 0, nullptr);
            spent += bench_now() - t0;
        }
        rounds.push_back(spent / frames);
    }
    *heap_growth = mallinfo2().uordblks - before;
    return bench_median(rounds);
}

}  // namespace

int main() {
    char root[] = "/tmp/tarn_bench_ui_XXXXXX";
    if (!mkdtemp(root)) return 1;
    std::string scripts = std::string(root) + "/scripts", mods = std::string(root) + "/mods";
    if (system(("mkdir -p '" + scripts + "/data/layout' '" + mods + "'").c_str()) != 0) return 1;
    auto put = [&](const std::string &rel, const char *text) {
        FILE *f = fopen((scripts + "/" + rel).c_str(), "w");
        return f && fputs(text, f) >= 0 && fclose(f) == 0;
    };
    if (!put("data/layout/intl.bdat", "[bar]\nh = 24\ngap = 4\nbutton = 8 6 20 60\nicon_h = 12\n[help]\nbutton = 0 4\n") ||
        !put("data/layout/ja.bdat", "") ||
        !put("data/text.bdat", "[text: id text]\nbar.confirm \"OK\"\nbar.back \"BACK\"\nbar.help \"HELP\"\n"))
        return 1;
    setenv("TARN_MODS", mods.c_str(), 1);
    setenv("TARN_ENGINE_SCRIPTS", scripts.c_str(), 1);
    tarn_modfiles_reset();
    tarn_region_set(TARN_REGION_PAL);

    tarn_gfx *gfx = tarn_gfx_create(512, 256);
    tarn_fe_art art{};
    tarn_icon_scheme scheme{TARN_ICONS_GLYPHS, -1, 0, 0};
    tarn_padicons_set_scheme(&scheme);
    tarn_fe_set_icon(0, "X", 1);
    tarn_fe_set_icon(2, "F1", 2);
    tarn_fe_set_icon(3, "Z", 0);
    tarn_fe_set_help_button(0);
    tarn_gfx_begin(gfx, 0);
    page(gfx, &art);  // warm-up: the layout and text caches and the font texture

    size_t grow_off = 0, grow_on = 0;
    double off = time_frames(gfx, &art, false, &grow_off);
    double on = time_frames(gfx, &art, true, &grow_on);
    printf("ui_frame_record_off: %.2f us\n", off * 1e6);
    printf("ui_frame_record_on: %.2f us\n", on * 1e6);
    printf("ui_frame_heap_growth: %zu bytes\n", grow_off + grow_on);
    tarn_ui_font_free(gfx);
    tarn_gfx_destroy(gfx);
    return 0;
}
