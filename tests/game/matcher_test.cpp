// Pad history and the step matcher: the ring, the pad bits, the matcher's worked cases, the bounds
// it keeps whatever a list declares, and a comparison with a reference search on random rings.
#include "game/matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "writers/battle_rules.h"

namespace {

tarn_pad_history pushed(std::initializer_list<uint16_t> bits) {
    tarn_pad_history h;
    tarn_pad_history_init(&h);
    for (uint16_t b : bits) tarn_pad_push(&h, b);
    return h;
}

tarn_match_rec rec_of(std::vector<uint8_t> steps, int32_t code = 9) {
    tarn_match_rec r{};
    r.code = code;
    r.steps.length = static_cast<uint8_t>(steps.size());
    for (size_t i = 0; i < steps.size(); i++) r.steps.steps[i] = steps[i];
    return r;
}

TEST(PadHistory, ButtonsBecomeConsolePadBits) {
    struct {
        uint32_t buttons;
        uint16_t psx;
    } cases[] = {{0x1, 0x0080},   {0x2, 0x0020},  {0x4, 0x0010},  {0x8, 0x0800},    {0x10, 0x1000},
                 {0x20, 0x4000},  {0x40, 0x8000}, {0x80, 0x2000}, {0x100, 0x0040},  {0x1000, 0x0100},
                 {0x8000, 0x0001}, {0x2000, 0},   {0x4000, 0},    {0x80000, 0},     {0x1f1, 0xf0c0}};
    for (const auto &c : cases) EXPECT_EQ(tarn_pad_to_psx(c.buttons), c.psx) << std::hex << c.buttons;
}

TEST(PadHistory, PushesRecordChangesAndWrap) {
    tarn_pad_history h = pushed({0x1000, 0x1040});
    EXPECT_EQ(h.head, 2);
    EXPECT_EQ(h.entries[2].held, 0x1040);
    EXPECT_EQ(h.entries[2].pressed, 0x0040);
    EXPECT_EQ(h.entries[2].released, 0);
    tarn_pad_push(&h, 0x0040);
    EXPECT_EQ(h.entries[3].released, 0x1000);
    tarn_pad_history_init(&h);
    for (int i = 1; i <= 151; i++) {
        tarn_pad_push(&h, static_cast<uint16_t>(i));
        EXPECT_EQ(h.head, i % 150) << i;
    }
    EXPECT_EQ(h.entries[1].held, 151);  // the 151st push overwrote the first
}

TEST(StepMatcher, WorkedCases) {
    struct {
        const char *name;
        std::vector<uint16_t> pushes;
        std::vector<uint8_t> steps;
        int len, progress;
    } cases[] = {
        {"right, release, down, cross", {0x2000, 0, 0x4000, 0x4040}, {0x20, 0x40, 0x04}, 20, 3},
        {"down-right is not down", {0x6000, 0x6040}, {0x40, 0x04}, 20, 0},
        {"length 0 enters nothing", {0x2000, 0x2040}, {0x20, 0x04}, 0, 0},
        {"a release to nothing meets step 0", {0x1000, 0, 0x0040}, {0x10, 0x00, 0x04}, 20, 3},
        {"direction and face on one tick", {0x2040}, {0x20, 0x04}, 20, 2},
        {"only the newest len entries", {0x2000, 0, 0, 0, 0x0040}, {0x20, 0x04}, 3, 0},
        {"a press must change the nibble", {0x2000, 0x2000, 0x2000}, {0x20, 0x20}, 20, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tarn_pad_history h;
        tarn_pad_history_init(&h);
        for (uint16_t b : c.pushes) tarn_pad_push(&h, b);
        tarn_match_rec r = rec_of(c.steps);
        EXPECT_EQ(tarn_match_progress(&h, &r, c.len), c.progress);
    }
    tarn_pad_history h = pushed({0x2000});
    tarn_match_rec empty = rec_of({});
    EXPECT_EQ(tarn_match_progress(&h, &empty, 20), 0);
}

TEST(StepMatcher, SlotsMasksAndDecoys) {
    tarn_match_set set = tw::step_record(tw::steps_free());
    uint8_t mask[10];
    tw::slot_masks(mask);
    // Right, down, cross enters slot 0's second record.
    tarn_pad_history h = pushed({0x2000, 0, 0x4000, 0x4040});
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 4, 40), 3);
    // Held face buttons that share no bit with slot 0's mask never open it.
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 2, 40), -1);
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 4, 0), -1);
    // Up, release, up, cross enters the decoy at slot 0's head: the search ends without a move even
    // though the same pushes also hold left-free records of later slots.
    set.lists[1].recs[0] = rec_of({0x10, 0x04}, 77);
    h = pushed({0x1000, 0, 0x1000, 0x1040});
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 4 | 2, 40), -1);
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 2, 40), 77);
    // A slot that is not listed is never searched.
    set.lists[1].used = 0;
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 2, 40), -1);
}

TEST(StepMatcher, ScansAtMostTheRecordsAndStepsThereAre) {
    tarn_match_set set{};
    uint8_t mask[10] = {0xf, 0xf, 0xf, 0xf, 0xf, 0xf, 0xf, 0xf, 0xf, 0xf};
    // A record that declares 200 steps is scanned as its 24: all of them are in the ring.
    std::vector<uint8_t> steps(24);
    std::vector<uint16_t> pushes;
    for (int i = 0; i < 24; i++) {
        steps[i] = i % 2 ? 0x10 : 0x20;
        pushes.push_back(i % 2 ? 0x1000 : 0x2000);
    }
    tarn_pad_history h;
    tarn_pad_history_init(&h);
    for (uint16_t b : pushes) tarn_pad_push(&h, b);
    set.lists[9].used = 1;
    set.lists[9].count = 1000;  // more than the 32 records a slot holds
    set.lists[9].recs[31] = rec_of(steps, 31);
    set.lists[9].recs[31].steps.length = 200;
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 1, 150), 31);
    EXPECT_EQ(tarn_match_progress(&h, &set.lists[9].recs[31], 150), 24);
    set.lists[9].count = -3;
    EXPECT_EQ(tarn_matcher_find(&h, &set, mask, 1, 150), -1);
    // A damaged head is read as 0 rather than outside the ring.
    h.head = 5000;
    EXPECT_GE(tarn_match_progress(&h, &set.lists[9].recs[31], 150), 0);
}

// The reference: list every offer (the held nibble after a change) oldest first, then take the
// record's steps greedily in order.
int reference_progress(const std::vector<uint16_t> &pushes, const std::vector<uint8_t> &steps, int len) {
    std::vector<uint16_t> window(pushes.end() - std::min<size_t>(pushes.size(), std::min(len, 150)), pushes.end());
    uint16_t prev = pushes.size() > window.size() ? pushes[pushes.size() - window.size() - 1] : 0;
    std::vector<uint8_t> offers;
    for (uint16_t b : window) {
        uint16_t changed = b ^ prev;
        if (changed & 0xf000) offers.push_back(static_cast<uint8_t>((b >> 12) << 4));
        if (changed & 0x00f0) offers.push_back(static_cast<uint8_t>((b >> 4) & 0xf));
        prev = b;
    }
    size_t k = 0;
    for (uint8_t o : offers)
        if (k < steps.size() && o == steps[k]) k++;
    return static_cast<int>(k);
}

TEST(StepMatcher, AgreesWithAReferenceOnRandomRings) {
    std::mt19937 rng(7);
    int partial = 0, whole = 0;
    for (int trial = 0; trial < 400; trial++) {
        SCOPED_TRACE(trial);
        std::vector<uint16_t> pushes;
        int n = 1 + static_cast<int>(rng() % 220);
        uint16_t held = 0;
        for (int i = 0; i < n; i++) {
            if (rng() % 3 == 0) held = static_cast<uint16_t>((held & 0x0fff) | (rng() & 0xf000));
            if (rng() % 4 == 0) held = static_cast<uint16_t>((held & 0xff0f) | (rng() & 0x00f0));
            pushes.push_back(held);
        }
        std::vector<uint8_t> steps;
        int sn = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < sn; i++) steps.push_back(static_cast<uint8_t>(rng() % 2 ? (rng() % 16) << 4 : rng() % 16));
        int len = static_cast<int>(rng() % 170);
        tarn_pad_history h;
        tarn_pad_history_init(&h);
        for (uint16_t b : pushes) tarn_pad_push(&h, b);
        tarn_match_rec r = rec_of(steps);
        int want = len > 0 ? reference_progress(pushes, steps, len) : 0;
        ASSERT_EQ(tarn_match_progress(&h, &r, len), want);
        partial += want > 0 && want < sn;
        whole += want == sn;
    }
    // The random cases reach both partly and wholly entered records.
    EXPECT_GT(partial, 40);
    EXPECT_GT(whole, 40);
}

}  // namespace
