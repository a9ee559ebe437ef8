/*
 * Checks the recorder that keeps what the interface draws as flat nodes, then links them into a
 * tree with parents, reading order and text keys. Each test opens a `recording`, adds items
 * through the `tarn_ui_` calls, and either inspects the raw nodes or calls `link()` first when it
 * needs parents or keys. The recorder, its clip bands, current role and hide mask are state shared
 * by the whole program, so one test can disturb the next if it leaves them set. The last tests
 * write a linked page as JSON, compare it with a stored copy and read it back through Python.
 */
#include "ui/ui_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/hit_regions.h"
#include "support/bar_env.h"
#include "support/test_support.h"
#include "support/ui_query.h"

namespace {

// Recording into a local array for the length of one test.
struct recording {
    // Sized once in the constructor and not resized, because the recorder holds a raw pointer into
    // it.
    std::vector<tarn_ui_node> nodes;
    int count = 0;
    // Clears both clip bands before starting, since a band left by earlier code would cut this
    // test's boxes; a band of 0, 0 means no clipping. The hide mask and the current role are not
    // reset here.
    explicit recording(int capacity = 64) : nodes(static_cast<size_t>(capacity)) {
        tarn_ui_set_clip(0, 0);
        tarn_ui_set_clip_x(0, 0);
        tarn_ui_record(nodes.data(), capacity, &count);
    }
    // Also runs when a failed ASSERT leaves the test early, so the recorder does not keep pointers
    // to a vector and a count that are gone.
    ~recording() { stop(); }
    void stop() { tarn_ui_record(nullptr, 0, nullptr); }
    // Recording ends first, so nothing can be added while the tree is built. Linking appends rows,
    // lists, named groups and the page to the same array, raising `count`, and returns the page's
    // index, or -1 when the array has no room for them.
    int link() {
        stop();
        return tarn_ui_link(nodes.data(), &count, static_cast<int>(nodes.size()));
    }
    // The path is built from parent links, so the keys mean something only after `link()`.
    std::string key(int n) {
        char buffer[512];
        tarn_ui_key(nodes.data(), n, buffer, sizeof buffer);
        return buffer;
    }
    const tarn_ui_node &operator[](int i) const { return nodes[static_cast<size_t>(i)]; }
};

std::vector<int> box(const tarn_ui_node &n) { return {n.x0, n.y0, n.x1, n.y1}; }

// The answer of an add says whether the item is to be drawn. It depends on the hide mask alone:
// recording neither makes a hidden item visible nor is stopped by it.
TEST(UiRecord, DrawAnswerWithAndWithoutRecording) {
    EXPECT_EQ(tarn_ui_recording(), 0);
    EXPECT_EQ(tarn_ui_add(TARN_UI_TEXT, "label", -1, 0, 0, 10, 10, 0, 0, "A"), 1);
    // The mask has one bit for each kind, so hiding texts leaves the plate below with an answer of
    // 1.
    tarn_ui_hide = 1u << TARN_UI_TEXT;
    EXPECT_EQ(tarn_ui_add(TARN_UI_TEXT, "label", -1, 0, 0, 10, 10, 0, 0, "A"), 0);
    EXPECT_EQ(tarn_ui_add(TARN_UI_PLATE, "plate", -1, 0, 0, 10, 10, 0, 0, nullptr), 1);
    {
        // Lives in an inner scope so that its destructor has stopped recording before the last
        // check asks for 0.
        recording rec;
        EXPECT_EQ(tarn_ui_recording(), 1);
        EXPECT_EQ(tarn_ui_add(TARN_UI_TEXT, "label", -1, 0, 0, 10, 10, 0, 0, "A"), 0);
        EXPECT_EQ(rec.count, 1);  // hidden items are still recorded
    }
    // The mask is global; left set, it would change the answers that later drawing code gets.
    tarn_ui_hide = 0;
    EXPECT_EQ(tarn_ui_recording(), 0);
}

TEST(UiRecord, PlatesAndMarksMergeWithTheItemBefore) {
    // Plates join when they share the same top and bottom and overlap across: 10..50 and 40..90
    // become 10..90, while a top of 1 against 0 keeps them apart. Marks need only touch along an
    // edge; boxes meeting at the single point (4, 10) stay two.
    struct {
        const char *what;
        int kind;
        std::vector<int> a, b;  // x0, y0, x1, y1
        int nodes;
        std::vector<int> first;
    } cases[] = {
        {"overlapping plates", TARN_UI_PLATE, {10, 0, 50, 16}, {40, 0, 90, 16}, 1, {10, 0, 90, 16}},
        {"plates with a gap", TARN_UI_PLATE, {10, 0, 50, 16}, {60, 0, 90, 16}, 2, {10, 0, 50, 16}},
        {"plates on other bands", TARN_UI_PLATE, {10, 0, 50, 16}, {20, 1, 40, 16}, 2, {10, 0, 50, 16}},
        {"marks side by side", TARN_UI_MARK, {0, 0, 4, 10}, {4, 5, 8, 12}, 1, {0, 0, 8, 12}},
        {"marks stacked", TARN_UI_MARK, {0, 0, 4, 10}, {2, 10, 6, 12}, 1, {0, 0, 6, 12}},
        {"marks touching at a corner only", TARN_UI_MARK, {0, 0, 4, 10}, {4, 10, 8, 12}, 2, {0, 0, 4, 10}},
        {"texts never merge", TARN_UI_TEXT, {10, 0, 50, 16}, {40, 0, 90, 16}, 2, {10, 0, 50, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        recording rec;
        tarn_ui_add(c.kind, "r", 2, c.a[0], c.a[1], c.a[2], c.a[3], 0, 0, nullptr);
        tarn_ui_add(c.kind, "r", 2, c.b[0], c.b[1], c.b[2], c.b[3], 0, 0, nullptr);
        EXPECT_EQ(rec.count, c.nodes);
        EXPECT_EQ(box(rec[0]), c.first);
    }
    recording rec;  // another row or role stays apart
    // The boxes overlap on one band, so only the row (1 against 2) and then the role ("r" against
    // "q") can keep these three apart.
    tarn_ui_plate("r", 1, 10, 0, 50, 16, 0, 0);
    tarn_ui_plate("r", 2, 20, 0, 50, 16, 0, 0);
    tarn_ui_plate("q", 2, 20, 0, 50, 16, 0, 0);
    EXPECT_EQ(rec.count, 3);
}

TEST(UiRecord, ClipBandsCutBoxes) {
    recording rec;
    tarn_ui_set_clip(100, 200);
    // Box 90..110 against the band 100..200 keeps 100..110 and gains the cut flag. The next one,
    // 40..60, lies wholly above the band and is still recorded, flattened to 100..100, so indexes
    // keep matching the order of the adds.
    tarn_ui_add(TARN_UI_TEXT, "t", -1, 0, 90, 10, 110, 0, 0, "a");
    tarn_ui_add(TARN_UI_TEXT, "t", -1, 0, 40, 10, 60, 0, 0, "b");
    tarn_ui_add(TARN_UI_TEXT, "t", -1, 0, 120, 10, 130, 0, 0, "c");
    tarn_ui_add(TARN_UI_TARGET, "hit.list", -1, 0, 40, 10, 60, 4, 1, nullptr);  // targets are not clipped
    // The vertical band must go before the icon is added, or its box at 0..5 would be flattened as
    // well and the check of the sideways cut would fail.
    tarn_ui_set_clip(0, 0);
    tarn_ui_set_clip_x(20, 30);
    tarn_ui_add(TARN_UI_ICON, "i", -1, 10, 0, 25, 5, 0, 0, nullptr);
    tarn_ui_set_clip_x(0, 0);
    ASSERT_EQ(rec.count, 5);
    EXPECT_EQ(box(rec[0]), (std::vector<int>{0, 100, 10, 110}));
    EXPECT_EQ(rec[0].flags, TARN_UI_CUT);
    EXPECT_EQ(box(rec[1]), (std::vector<int>{0, 100, 10, 100}));
    EXPECT_EQ(rec[2].flags, 0);
    EXPECT_EQ(box(rec[3]), (std::vector<int>{0, 40, 10, 60}));
    EXPECT_EQ(box(rec[4]), (std::vector<int>{20, 0, 25, 5}));
    EXPECT_EQ(rec[4].flags, TARN_UI_CUT);
}

TEST(UiRecord, CurrentRoleAndSizeBytes) {
    // A role holds at most 23 characters. With 22 of them the dot takes the last place and nothing
    // of the sub fits; with 21 there is room for the dot and one letter. A null role with a sub
    // starts from "row", and without a sub it gives an empty role.
    struct {
        const char *role, *sub, *want;
    } cases[] = {
        {"value", "focus", "value.focus"},
        {nullptr, "x", "row.x"},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
        {"abcdefghijklmnopqrstuvw", "x", "abcdefghijklmnopqrstuvw"},     // 23 characters: no sub
        {"abcdefghijklmnopqrstuv", "xyz", "abcdefghijklmnopqrstuv."},    // the sub cut to fit
        {"abcdefghijklmnopqrstu", "xyz", "abcdefghijklmnopqrstu.x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        recording rec;
        tarn_ui_set_role(c.role, c.sub, 1, 0x44);
        // A null role takes the current one along with its centring and size, so the 0x11 passed
        // here loses to 0x44.
        tarn_ui_plate(nullptr, -1, 0, 0, 1, 1, 0, 0x11);
        EXPECT_STREQ(rec[0].role, c.want);
        EXPECT_EQ(rec[0].flags, TARN_UI_CENTRED);
        EXPECT_EQ(rec[0].size, 0x44);
    }
    recording rec;
    // Sets a current size of 0x34 to show who uses it: the mark with a null role does, but the
    // text with a null role still gets 0x12. Items that name their own role do not take it, and
    // the plate keeps the 0x21 it passes.
    tarn_ui_set_role("cur", nullptr, 0, 0x34);
    tarn_ui_add(TARN_UI_MARK, "m", -1, 0, 0, 1, 1, 0, 0, nullptr);
    tarn_ui_add(TARN_UI_MARK, nullptr, -1, 5, 5, 6, 6, 0, 0, nullptr);
    tarn_ui_add(TARN_UI_TEXT, nullptr, -1, 10, 0, 11, 1, 0, 0, nullptr);
    tarn_ui_add(TARN_UI_ICON, "i", -1, 20, 0, 21, 1, 0, 0, nullptr);
    tarn_ui_add(TARN_UI_TARGET, "t", -1, 30, 0, 31, 1, 0, 0, nullptr);
    tarn_ui_plate("p", -1, 40, 0, 41, 1, 0, 0x21);
    EXPECT_EQ(rec[0].size, 0x11);
    EXPECT_EQ(rec[1].size, 0x34);
    EXPECT_STREQ(rec[1].role, "cur");
    EXPECT_EQ(rec[2].size, 0x12);
    EXPECT_EQ(rec[3].size, 0x11);
    EXPECT_EQ(rec[4].size, 0);
    EXPECT_EQ(rec[5].size, 0x21);
    EXPECT_EQ(tarn_ui_size_of("fill"), 4);
    EXPECT_EQ(tarn_ui_size_of("bogus"), 0);
    EXPECT_EQ(tarn_ui_size_of(nullptr), 0);
    EXPECT_STREQ(tarn_ui_size_name(3), "shared");
    EXPECT_STREQ(tarn_ui_size_name(5), "");
}

TEST(UiRecord, CutsTextsAndRolesOnCharacterBoundaries) {
    recording rec;
    // 38 ASCII bytes then a two-byte letter: the letter does not fit in 39 and is left out whole.
    std::string label(38, 'a');
    label += "\xc3\xa9z";
    tarn_ui_add(TARN_UI_TEXT, "label", -1, 0, 0, 1, 1, 0, 0, label.c_str());
    // Plain ASCII fills all 39 bytes, which shows that the 38 above comes from the split letter
    // and not from a smaller limit.
    std::string ascii(45, 'b');
    tarn_ui_add(TARN_UI_TEXT, "label", -1, 0, 0, 1, 1, 0, 0, ascii.c_str());
    std::string role(22, 'r');
    role += "\xe2\x82\xac";  // a three-byte character across the 23rd byte
    tarn_ui_add(TARN_UI_MARK, role.c_str(), -1, 0, 0, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(std::string(rec[0].text), std::string(38, 'a'));
    EXPECT_EQ(std::string(rec[1].text), std::string(39, 'b'));
    EXPECT_EQ(std::string(rec[2].role), std::string(22, 'r'));
}

TEST(UiRecord, LinkingMakesListRowsAndNamedGroups) {
    recording rec;
    tarn_ui_add(TARN_UI_TEXT, "label", 0, 10, 10, 50, 20, 1, 0, "a");
    tarn_ui_add(TARN_UI_TEXT, "label", 1, 10, 30, 50, 40, 1, 0, "b");
    tarn_ui_add(TARN_UI_TEXT, "value", 0, 60, 10, 90, 20, 1, 0, "c");
    tarn_ui_add(TARN_UI_TEXT, "tabs.l1", -1, 0, 0, 20, 8, 1, 0, "L1");
    tarn_ui_add(TARN_UI_TEXT, ".odd", -1, 0, 100, 5, 108, 1, 0, "d");  // no name before the dot
    int root = rec.link();
    // Five items take indexes 0 to 4, and the page is the first node appended after them.
    ASSERT_EQ(root, 5);
    EXPECT_STREQ(rec[root].role, "page");
    int list = ui_find(rec.nodes.data(), root, -1, TARN_UI_GROUP, "list");
    ASSERT_GE(list, 0);
    int row0 = ui_row(rec.nodes.data(), root, 0), row1 = ui_row(rec.nodes.data(), root, 1);
    ASSERT_GE(row0, 0);
    ASSERT_GE(row1, 0);
    EXPECT_EQ(ui_row(rec.nodes.data(), root, 2), -1);
    EXPECT_EQ(rec[row0].parent, list);
    EXPECT_EQ(rec[0].parent, row0);
    EXPECT_EQ(rec[2].parent, row0);
    EXPECT_EQ(rec[1].parent, row1);
    // A group's box is the union of its children: label 10..50 and value 60..90 give the row
    // 10..90. The list then reaches down to 40 through row 1, and the page down to 108 through the
    // ".odd" text.
    EXPECT_EQ(box(rec[row0]), (std::vector<int>{10, 10, 90, 20}));
    EXPECT_EQ(box(rec[list]), (std::vector<int>{10, 10, 90, 40}));
    int tabs = ui_find(rec.nodes.data(), root, -1, TARN_UI_GROUP, "tabs");
    ASSERT_GE(tabs, 0);
    EXPECT_EQ(rec[tabs].parent, root);
    EXPECT_EQ(rec[3].parent, tabs);
    EXPECT_EQ(rec[4].parent, root);
    EXPECT_EQ(box(rec[root]), (std::vector<int>{0, 0, 90, 108}));
    EXPECT_EQ(rec.key(0), "list/row0/text:label");
    EXPECT_EQ(rec.key(3), "tabs/text:tabs.l1");
    EXPECT_EQ(rec.key(root), "page");
    // A role ending in "." finds every role it begins.
    EXPECT_EQ(ui_find(rec.nodes.data(), root, -1, TARN_UI_TEXT, "tabs."), 3);
    // A root of -1, which is what a failed link returns, finds nothing.
    EXPECT_EQ(ui_find(rec.nodes.data(), -1, -1, -1, nullptr), -1);
}

TEST(UiRecord, TargetsAndPlatesFindTheirParents) {
    recording rec;
    tarn_ui_plate("plate", 0, 0, 0, 200, 20, 0, 0);   // 0: the row's pill
    tarn_ui_plate("chip", 0, 150, 2, 190, 18, 0, 0);  // 1: a smaller plate inside it
    tarn_ui_add(TARN_UI_TEXT, "value", 0, 160, 4, 180, 16, 1, 0, "on");  // 2: inside the chip
    tarn_ui_add(TARN_UI_TEXT, "label", 0, 10, 4, 60, 16, 1, 0, "Sound");  // 3: inside the pill only
    // Targets carry row -1, so their place in the row comes from comparing boxes with the plates.
    // This one is 200 wide and needs a plate of at least 184: the pill passes, the chip at 40 does
    // not.
    tarn_ui_add(TARN_UI_TARGET, "hit.option", -1, 0, 0, 200, 20, 5, 0, nullptr);  // 4: the whole row
    tarn_ui_add(TARN_UI_TARGET, "hit.choice", -1, 150, 2, 190, 18, 8, 1, nullptr);  // 5: the chip
    tarn_ui_add(TARN_UI_TARGET, "hit.pad", -1, 300, 300, 310, 310, 7, 1, nullptr);  // 6: outside everything
    tarn_ui_add(TARN_UI_TEXT, "title", -1, 0, 100, 50, 110, 1, 0, "Options");  // 7: makes the page larger
    int root = rec.link();
    ASSERT_GE(root, 0);
    int row0 = ui_row(rec.nodes.data(), root, 0);
    EXPECT_EQ(rec[0].parent, row0);
    EXPECT_EQ(rec[1].parent, 0);
    EXPECT_EQ(rec[2].parent, 1);
    EXPECT_EQ(rec[3].parent, 0);
    // The row's target is as wide as the pill (a plate at least the target's width - 16), the
    // chip's target takes the chip.
    EXPECT_EQ(rec[4].parent, 0);
    EXPECT_EQ(rec[5].parent, 1);
    EXPECT_EQ(rec[6].parent, root);
    EXPECT_EQ(rec.key(2), "list/row0/plate:plate/plate:chip/text:value");
}

TEST(UiRecord, ChildrenInReadingLines) {
    recording rec;
    // "a" (10..20) and "b" (12..22) overlap in height and so form one line, read from left to
    // right: "b" at x 10 comes before "a" at x 50, though its top is lower. "c" starts at 30 and
    // opens the next line.
    tarn_ui_add(TARN_UI_TEXT, "w", -1, 50, 10, 60, 20, 0, 0, "a");
    tarn_ui_add(TARN_UI_TEXT, "w", -1, 10, 12, 20, 22, 0, 0, "b");
    tarn_ui_add(TARN_UI_TEXT, "w", -1, 0, 30, 10, 40, 0, 0, "c");
    int root = rec.link();
    std::vector<int> order;
    for (int c = rec[root].first; c >= 0; c = rec[c].next) order.push_back(c);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
    // The number in a key counts siblings of the same kind and role in reading order, not in the
    // order of recording, so item 1 is [0].
    EXPECT_EQ(rec.key(1), "text:w[0]");
    EXPECT_EQ(rec.key(2), "text:w[2]");
    EXPECT_EQ(ui_next(rec.nodes.data(), root, 0), 2);
    EXPECT_EQ(ui_next(rec.nodes.data(), root, 2), -1);
}

TEST(UiRecord, KeyOfTheSecondLabelOfARow) {
    recording rec;
    tarn_ui_add(TARN_UI_TEXT, "label", 3, 10, 0, 40, 10, 1, 0, "one");
    tarn_ui_add(TARN_UI_TEXT, "label", 3, 50, 0, 80, 10, 1, 0, "two");
    rec.link();
    // As soon as a role repeats within its parent, the first one is numbered too; a lone label has
    // no brackets.
    EXPECT_EQ(rec.key(0), "list/row3/text:label[0]");
    EXPECT_EQ(rec.key(1), "list/row3/text:label[1]");
    // Eight bytes hold seven characters and the closing zero, so a long key is cut rather than
    // written past the buffer.
    char small[8];
    tarn_ui_key(rec.nodes.data(), 1, small, sizeof small);
    EXPECT_STREQ(small, "list/ro");
}

TEST(UiRecord, EmptyRecordAndFullArray) {
    {
        recording rec;
        // With no items the page is still made, at index 0 with an empty box.
        EXPECT_EQ(rec.link(), 0);
        EXPECT_EQ(rec.count, 1);
        EXPECT_EQ(box(rec[0]), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(rec[0].size, 0x22);
    }
    recording rec(4);  // three items in rows leave room for the page only
    for (int i = 0; i < 3; i++) tarn_ui_add(TARN_UI_TEXT, "t", i, 0, 10 * i, 5, 10 * i + 5, 0, 0, "x");
    // Three rows, their list and the page need five more nodes, but one slot is free. The failed
    // link leaves the count at 3, so no half-built groups are counted.
    EXPECT_EQ(rec.link(), -1);
    EXPECT_EQ(rec.count, 3);
    tarn_ui_add(TARN_UI_TEXT, "t", 9, 0, 0, 1, 1, 0, 0, "x");  // recording has stopped
    EXPECT_EQ(rec.count, 3);
}

// A synthetic options page: two tabs, three rows with plates, texts and a cursor mark, an
// accented label cut at 39 bytes, the rows' hit regions, and the bottom bar as its drawer draws it
// (confirm, help and back buttons with their glyphs, labels and regions).
void draw_page(bar_env &env) {
    tarn_ui_plate("tabs.plate", -1, 100, 4, 160, 20, TARN_UI_CENTRED, 0x11);
    tarn_ui_add(TARN_UI_TEXT, "tabs.l1", -1, 110, 6, 150, 18, 1, 0, "SOUND");
    tarn_ui_add(TARN_UI_TEXT, "tabs.r1", -1, 170, 6, 210, 18, 1, 4, "VIDEO");
    tarn_hit_add(TARN_HIT_TAB, 0, 100, 4, 160, 20);
    tarn_hit_add(TARN_HIT_TAB, 1, 160, 4, 220, 20);
    // The quote and the backslash need escaping in JSON. In the third label the letter "à" takes
    // bytes 39 and 40, so the 39-byte limit drops it whole and 38 bytes remain.
    const char *labels[] = {"Music \"volume\"", "Sound\\effects",
                            "R\xc3\xa9glage tr\xc3\xa8s long du son st\xc3\xa9r\xc3\xa9o ; \xc3\xa0 droite"};
    for (int r = 0; r < 3; r++) {
        int y = 40 + 20 * r;
        // A null role with this sub makes the role "row.plate", which the null-role plates below
        // take and which shows up in the keys.
        tarn_ui_set_role(nullptr, "plate", 0, 0x14);
        tarn_ui_plate(nullptr, r, 40, y, 300, y + 16, 0, 0);
        tarn_ui_plate(nullptr, r, 280, y, 470, y + 16, 0, 0);  // merges into the pill
        tarn_ui_add(TARN_UI_TEXT, "label", r, 50, y + 3, 200, y + 13, 1, 0, labels[r]);
        // The tab in row 1 tries a control character in the written text; it reads back as "?OFF".
        tarn_ui_add(TARN_UI_TEXT, "value", r, 380, y + 3, 440, y + 13, 1, r == 1 ? 4 : 0, r == 1 ? "\tOFF" : "ON");
        if (r == 1) {
            // The cursor is drawn as two halves that meet at y + 8 and merge into one mark; in row
            // 1, where y is 60, that is 30, 60 to 34, 76.
            tarn_ui_add(TARN_UI_MARK, "cursor", r, 30, y, 34, y + 8, 0, 0, nullptr);
            tarn_ui_add(TARN_UI_MARK, "cursor", r, 30, y + 8, 34, y + 16, 0, 0, nullptr);
        }
        tarn_hit_add(TARN_HIT_OPTION, r | (1 << 8), 40, y, 470, y + 16);
    }
    tarn_fe_set_help_button(0);
    tarn_gfx_begin(env.g, 0);
    tarn_fe_draw_bar_ex(&env.art, env.g, nullptr, "BACK", 0);
    tarn_gfx_end(env.g);
    tarn_fe_frame_end(env.g);
}

TEST(UiRecord, OptionsPageJsonMatchesGoldenAndReadsBack) {
    bar_env env;
    recording rec(128);
    tarn_hit_begin();
    draw_page(env);
    int root = rec.link();
    ASSERT_GE(root, 0);
    EXPECT_EQ(rec.key(ui_find(rec.nodes.data(), root, -1, TARN_UI_TEXT, "value")), "list/row0/plate:row.plate/text:value");
    tt::temp_dir tmp;
    std::string path = tmp / "page.json";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    // Four numbers for each node, sized after linking because the groups and the page count too.
    std::vector<int16_t> ink(static_cast<size_t>(rec.count) * 4, 0);
    // Index 0 is the tabs' plate only because `draw_page` adds it first. Its box is 100, 4 to 160,
    // 20, and the ink lies one pixel inside on each side.
    ink[0] = 101, ink[1] = 5, ink[2] = 159, ink[3] = 19;  // the tabs' plate inked
    EXPECT_EQ(tarn_ui_write_json(f, rec.nodes.data(), rec.count, root, 512, 256, ink.data()), 1);
    // Closing flushes the buffered text; reading the file earlier could give a short one.
    fclose(f);
    std::string got = tt::read_text(path);
    std::string golden_path = std::string(tt::data_dir()) + "/ui/options_page.json";
    std::string want = tt::read_text(golden_path);
    if (got != want) tt::write_file(std::string(tt::build_dir()) + "/options_page.json", got);
    EXPECT_EQ(got, want) << "the written form is in the build directory";

    // An independent reader: Python's json module over strict UTF-8, giving each node's id and key.
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    // Strict decoding makes a character cut in half an error, and a failed assert gives a nonzero
    // exit status. Nodes without children or text print an empty field.
    const char *script =
        "import json, sys\n"
        "doc = json.load(open(sys.argv[1], encoding='utf-8', errors='strict'))\n"
        "assert doc['w'] == 512 and doc['h'] == 256\n"
        "for n in doc['nodes']:\n"
        "    print(n['id'], n['kind'], n['key'], n['parent'], ','.join(map(str, n.get('children', []))), n.get('text', ''))\n";
    tt::run_result r = tt::run_command("python3", {"-c", script, path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expect;
    for (int i = 0; i < rec.count; i++) {
        const tarn_ui_node &n = rec[i];
        // Indexed by `kind`, so the order must follow the values of the TARN_UI_ kinds.
        const char *kinds[] = {"text", "plate", "icon", "mark", "target", "group"};
        // Must match Python's print byte for byte: it puts a space between fields even when one is
        // empty, so a leaf has two spaces after its parent.
        expect += std::to_string(i) + " " + kinds[n.kind] + " " + rec.key(i) + " " + std::to_string(n.parent) + " ";
        for (int c = n.first; c >= 0; c = rec[c].next) expect += (c == n.first ? "" : ",") + std::to_string(c);
        expect += " ";
        expect += n.kind == TARN_UI_TEXT ? std::string(n.text) : std::string();
        // The node keeps the raw tab while the written form has a question mark, so the expected
        // text is changed to match.
        for (char &ch : expect)
            if (ch == '\t') ch = '?';
        expect += "\n";
    }
    EXPECT_EQ(r.out, expect);
}

TEST(UiRecord, JsonWriteFailureIsReported) {
    recording rec;
    tarn_ui_add(TARN_UI_TEXT, "t", -1, 0, 0, 1, 1, 0, 0, "x");
    int root = rec.link();
    // On Linux this device opens normally and refuses every write for lack of space. Text this
    // short may wait in the stream's buffer, so the failure may show only when it is flushed, and
    // the writer must notice it by then to return 0.
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_TRUE(f);
    EXPECT_EQ(tarn_ui_write_json(f, rec.nodes.data(), rec.count, root, 1, 1, nullptr), 0);
    fclose(f);
}

}  // namespace
