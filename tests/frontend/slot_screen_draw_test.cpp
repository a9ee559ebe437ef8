// The slot screen's two looks drawn in software with the ASCII-font fixture, each looked at once
// and pinned: the slot list (names, percentages, the current slot's mark and a damaged slot's
// notice), a question with its line and answer rows, the name-entry grid while renaming, and the
// plain look of each; the art look's result decides whether the plain look draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/slot_screen.h"
#include "frontend/slots.h"
#include "ui/ui_record.h"
#include "support/list_env.h"
#include "support/test_support.h"
#include "writers/save_slot.h"

namespace {

const std::string layout = "[name_entry]\nname = 60 20 18\ngrid = 96 24 20\nbuttons = 184 96 12\n"
                           "[plain_list]\nslots = 16 12\nline = 12 12\n";

const char *const texts =
    "[text: id text]\nbar.confirm \"OK\"\nbar.back \"BACK\"\nlist.no \"No\"\nlist.yes \"Yes\"\n"
    "slots.slot \"SLOT\"\nslots.saves \"Saves\"\nslots.empty \"Empty\"\nslots.load \"Load\"\n"
    "slots.new_game \"New game\"\nslots.copy_current_here \"Copy current game here\"\nslots.rename \"Rename\"\n"
    "slots.erase \"Erase\"\nslots.cancel \"Cancel\"\nslots.copy_over \"Copy over\"\n"
    "slots.use_autosave \"Use the autosave of\"\nslots.rename_space \"Space\"\nslots.rename_backspace \"Delete\"\n"
    "slots.rename_finish \"Done\"\nslots.rename_leave \"Leave without renaming?\"\nslots.rename_to \"Rename to\"\n"
    "slots.cross_choose_circle_back \"Cross: choose  Circle: back\"\n"
    "slots.damaged \"A damaged file was kept beside slot\"\n";

struct draw_env : list_env {
    tt::temp_dir dir;
    tarn_slots *store = nullptr;
    tarn_slot_screen screen{};
    draw_env() : list_env(512, 256, layout) {
        file("data/text.bdat", texts);
        tarn_fe_set_name_blink(1);
        tarn_fe_set_name_grid_off(0);
        tw::save_fields a, b;
        a.played = 12, a.won = 5, a.name = "TARN";
        b.played = 3;
        tt::write_file(dir / "slot0.bin", tw::save_file(a));
        tt::write_file(dir / "slot2.bin", tw::save_file(b));
        tw::bytes bad = tw::save_file(b);
        tw::flip(bad, 200, 0x10);
        tt::write_file(dir / "slot4.bin", bad);
        store = tarn_slots_create();
        tarn_slots_load(store, dir.path.c_str());
        tarn_slots_select(store, 2);
        tarn_slot_screen_open(&screen, store);
        screen.percent[0] = 42;  // as a completion script could answer
    }
    ~draw_env() {
        tarn_fe_set_name_blink(-1);
        tarn_slots_destroy(store);
    }
    // One frame: the art look (or none), then the plain look; the art look's answer.
    int frame(bool art_look) {
        tarn_gfx_begin(g, 0x000000);
        tarn_fe_art none{};
        const int r = tarn_slot_screen_draw_art(&screen, g, art_look ? &art : &none, 0);
        tarn_slot_screen_draw(&screen, g);
        tarn_fe_frame_end(g);
        tarn_gfx_end(g);
        tarn_hit_begin();
        return r;
    }
    // Both looks of the screen's present state, each pinned (TARN_TEST_PNG names a folder to
    // write them to for looking).
    void pin(const std::string &name, uint64_t art_hash, uint64_t plain_hash) {
        const char *out = getenv("TARN_TEST_PNG");
        ASSERT_EQ(frame(true), 1);
        if (out) write_png(std::string(out) + "/" + name + "_art.png");
        EXPECT_EQ(hash(), art_hash);
        ASSERT_EQ(frame(false), 0);
        if (out) write_png(std::string(out) + "/" + name + "_plain.png");
        EXPECT_EQ(hash(), plain_hash);
    }
};

}  // namespace

TEST(SlotScreenDraw, SlotListAndDamagedNotice) {
    draw_env e;
    ASSERT_TRUE(tarn_slots_damaged(e.store, 4));
    std::vector<tarn_ui_node> nodes(1024);
    int count = 0;
    tarn_ui_record(nodes.data(), 1024, &count);
    ASSERT_EQ(e.frame(true), 1);
    tarn_ui_record(nullptr, 0, nullptr);
    EXPECT_TRUE(e.screen.drawn == 0);  // taken by the plain look's frame
    std::vector<std::string> words;
    for (int i = 0; i < count; i++)
        if (nodes[i].kind == TARN_UI_TEXT) words.push_back(nodes[i].text);
    auto has = [&](const char *w) { return std::find(words.begin(), words.end(), std::string(w)) != words.end(); };
    EXPECT_TRUE(has("TARN"));
    EXPECT_TRUE(has("42%"));
    EXPECT_TRUE(has("SLOT 2"));
    EXPECT_TRUE(has("EMPTY"));
    EXPECT_TRUE(has("A DAMAGED FILE WAS KEPT BESIDE SLOT 5"));
    e.pin("slots_list", 0x99b56707ebfdcf9aull, 0xb055a97607008374ull);
}

TEST(SlotScreenDraw, QuestionRows) {
    draw_env e;
    tarn_slot_screen_point(&e.screen, 0);
    tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_CROSS);
    // The first slot is not current: load, copy, rename, erase, cancel; erase asks.
    for (int i = 0; i < 3; i++) tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_DOWN);
    tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_CROSS);
    ASSERT_EQ(e.screen.state, TARN_SLOT_SCREEN_ERASE);
    tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_RIGHT);
    e.pin("slots_erase", 0xec971cef7493b5c3ull, 0xad7b01227ce7ac54ull);
}

TEST(SlotScreenDraw, RenameGrid) {
    draw_env e;
    tarn_slot_screen_point(&e.screen, 0);
    tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_CROSS);
    for (int i = 0; i < 2; i++) tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_DOWN);
    tarn_slot_screen_input(&e.screen, TARN_SLOT_BTN_CROSS);
    ASSERT_TRUE(tarn_slot_screen_typing(&e.screen));
    tarn_slot_screen_type(&e.screen, "s1", 0, 0, 0);
    tarn_slot_screen_point(&e.screen, 27);
    e.pin("slots_rename", 0x82efb068380ab94bull, 0xe9c55e7d362e62b6ull);
}
