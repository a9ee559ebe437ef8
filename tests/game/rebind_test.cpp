// Key repeat timing and the three-button binding.
#include "game/rebind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The ticks on which a button fires, given per tick whether it is newly pressed and held.
std::vector<int> firings(const std::vector<std::pair<int, int>> &ticks) {
    tarn_repeat r = {};
    std::vector<int> out;
    for (size_t t = 0; t < ticks.size(); t++)
        if (tarn_repeat_step(&r, ticks[t].first, ticks[t].second)) out.push_back(static_cast<int>(t));
    return out;
}

std::vector<std::pair<int, int>> hold(int ticks) {
    std::vector<std::pair<int, int>> v(static_cast<size_t>(ticks), {0, 1});
    v[0] = {1, 1};
    return v;
}

}  // namespace

TEST(KeyRepeat, FiresOnThePressAfterEighteenThenEveryNine) {
    EXPECT_EQ(firings(hold(50)), (std::vector<int>{0, 18, 27, 36, 45}));
    // A release and a new press restart the first wait.
    auto v = hold(20);
    v.push_back({0, 0});
    auto again = hold(20);
    v.insert(v.end(), again.begin(), again.end());
    EXPECT_EQ(firings(v), (std::vector<int>{0, 18, 21, 39}));
    // A press in the middle of a repeat restarts it too.
    v = hold(30);
    v[24] = {1, 1};
    EXPECT_EQ(firings(v), (std::vector<int>{0, 18, 24}));
}

TEST(KeyRepeat, DirectionsRepeatApart) {
    tarn_dir_repeat d = {};
    EXPECT_EQ(tarn_dir_repeat_step(&d, 0x10 | 0x80, 0x10 | 0x80), 0x90u);
    uint32_t fired = 0;
    for (int t = 1; t < 18; t++) fired |= tarn_dir_repeat_step(&d, t == 5 ? 0x20 : 0, 0x10 | 0x20 | 0x80);
    EXPECT_EQ(fired, 0x20u);  // down's own press; up and right still wait
    EXPECT_EQ(tarn_dir_repeat_step(&d, 0, 0x10 | 0x20 | 0x80), 0x90u);
    EXPECT_EQ(tarn_dir_repeat_step(&d, 0x40, 0), 0x40u);  // a press that is not held still fires once
}

TEST(Rebind, DefaultsValidityAndPresses) {
    tarn_rebind rb;
    tarn_rebind_default(&rb);
    EXPECT_EQ(rb.keys[0], 32);
    EXPECT_EQ(rb.keys[1], 'z');
    EXPECT_EQ(rb.keys[2], 'x');
    EXPECT_EQ(rb.pads[0], 0x400);
    EXPECT_EQ(rb.pads[1], 0x200);
    EXPECT_EQ(rb.pads[2], 0x800);
    EXPECT_TRUE(tarn_rebind_valid(&rb));
    tarn_rebind_default(nullptr);

    struct change {
        int index;
        int key, pad;
        int valid;
    } cases[] = {
        {1, 32, 0x200, 0},    // key of action 0 twice
        {2, 'x', 0x400, 0},   // mask of action 0 twice
        {0, -1, 0x400, 0},    // unset key
        {1, 'z', 0, 0},       // unset mask
        {2, 'q', 0x100, 1},   // cross for triangle
    };
    for (const change &c : cases) {
        tarn_rebind r;
        tarn_rebind_default(&r);
        r.keys[c.index] = c.key;
        r.pads[c.index] = c.pad;
        EXPECT_EQ(tarn_rebind_valid(&r), c.valid) << c.index << " " << c.key << " " << c.pad;
    }
    EXPECT_FALSE(tarn_rebind_valid(nullptr));

    // START and the directions pass, cross bound to nothing gives no bit, each mask gives its action.
    EXPECT_EQ(tarn_rebind_press(&rb, 0x100 | 0x8 | 0x10 | 0x1000), 0x18u);
    EXPECT_EQ(tarn_rebind_press(&rb, 0x400 | 0x800), 0x5u);
    EXPECT_EQ(tarn_rebind_press(&rb, 0x200 | 0x80), 0x82u);
    EXPECT_EQ(tarn_rebind_press(nullptr, 0x1234), 0x1234u);
    rb.pads[1] = 0x100;
    EXPECT_EQ(tarn_rebind_press(&rb, 0x100), 0x2u);
}
