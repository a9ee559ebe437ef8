// Gamepad bits, and the table driven by virtual joysticks on a headless platform.
#include "platform/platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns a list of SDL button indices and six axis values into the arrays the converter reads.
// Unlisted buttons and omitted axes stay 0, so each case names only what it moves. An index must
// lie in 0 to 14, the size of the button array.
uint32_t bits(std::initializer_list<int> buttons, int16_t lx = 0, int16_t ly = 0, int16_t rx = 0, int16_t ry = 0,
              int16_t lt = 0, int16_t rt = 0) {
    uint8_t b[15] = {};
    for (int i : buttons) b[i] = 1;
    // The axes go in SDL's order: left x, left y, right x, right y, left trigger, right trigger.
    int16_t a[6] = {lx, ly, rx, ry, lt, rt};
    return tarn_pad_bits_from(b, a);
}

// Opens a platform for each test and drives it with SDL virtual joysticks. Both helpers that
// change the devices poll before they return, so the table can be checked straight after them.
struct Pads : testing::Test {
    tarn_platform p{};
    // Both variables must be set before the open, because SDL reads them while it starts its
    // subsystems. A failed ASSERT here keeps the test body from running, but TearDown still closes
    // the platform.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The headless window never has the focus; gamepad input must still arrive.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        ASSERT_EQ(tarn_platform_open(&p, "pads", 64, 64), 1);
        ASSERT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
    }
    void TearDown() override { tarn_platform_close(&p); }

    // Attaches a virtual gamepad; answers its joystick instance id.
    int32_t plug(uint16_t vendor, uint16_t product, const char *name) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = vendor;
        d.product_id = product;
        // One bit for each declared control: 0x7fff covers the 15 buttons and 0x3f the 6 axes.
        d.button_mask = 0x7fff;
        d.axis_mask = 0x3f;
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        // A device index shifts when another joystick goes away, while the instance id stays with
        // the device, so the id is what the tests keep.
        int32_t id = SDL_JoystickGetDeviceInstanceID(index);
        // The pump has to see the device-added event before the table can hold the new gamepad.
        tarn_platform_poll_input(&p);
        return id;
    }
    void unplug(int32_t id) {
        // Detaching needs the current device index, so it is looked up again from the id. Ids are
        // unique, so at most one device matches.
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        tarn_platform_poll_input(&p);
    }
    // SDL finds a joystick by instance id only while it is open, so this relies on the pump having
    // opened the gamepad.
    SDL_Joystick *stick(int32_t id) { return SDL_JoystickFromInstanceID(id); }
    // Goes from player to slot to instance id, and answers -1 when neither player has the gamepad.
    // Players count from 0 here, so 0 is player 1 in the comments below.
    int player_of(int32_t id) {
        for (int pl = 0; pl < 2; pl++) {
            int slot = tarn_pad_player(&p.pads, pl);
            if (slot >= 0 && p.pads.pads[slot].instance_id == id) return pl;
        }
        return -1;
    }
};

}  // namespace

TEST(PadBits, ButtonsSticksAndTriggers) {
    // The thresholds are exclusive: a stick at 12000 gives no bit and 12001 does, and triggers do
    // the same at 16000 and 16001. SDL's y axis grows downwards, so a positive left y is down.
    struct bit_case {
        const char *what;
        uint32_t got, want;
    } cases[] = {
        {"nothing", bits({}), 0},
        {"face buttons", bits({0, 1, 2, 3}), 0xF00},
        {"start, back, shoulders", bits({6, 4, 9, 10}), 0x8 | 0x1000 | 0x2000 | 0x4000},
        {"guide and stick clicks have no bit", bits({5, 7, 8}), 0},
        {"d-pad up and down together", bits({11, 12}), 0x30},
        {"left stick at the threshold", bits({}, -12000, 12000), 0},
        {"left stick beyond it", bits({}, -12001, 12001), TARN_PAD_LEFT | TARN_PAD_DOWN},
        {"left stick right and up", bits({}, 12001, -32768), TARN_PAD_RIGHT | TARN_PAD_UP},
        {"right stick either way", bits({}, 0, 0, 0, -12001), TARN_PAD_RSTICK},
        {"right stick at the threshold", bits({}, 0, 0, 12000, -12000), 0},
        {"triggers at 16000", bits({}, 0, 0, 0, 0, 16000, 16000), 0},
        {"triggers beyond", bits({}, 0, 0, 0, 0, 16001, 32767), TARN_PAD_LTRIGGER | TARN_PAD_RTRIGGER},
    };
    for (const bit_case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // Indexed by SDL button number. The zeros at 5, 7 and 8 are the guide button and the two stick
    // clicks; 15 lies beyond the d-pad and has no bit either.
    const uint32_t by_button[16] = {0x100, 0x200, 0x400, 0x800, 0x1000, 0,    0x8,  0,
                                    0,     0x2000, 0x4000, 0x10, 0x20,  0x40, 0x80, 0};
    for (int b = 0; b < 16; b++) EXPECT_EQ(tarn_pad_button_bit(b), by_button[b]) << b;
    EXPECT_EQ(tarn_pad_button_bit(-1), 0u);
}

// The words are looked up by the platform's own type number, and 0 and 13, just outside the named
// range, both fall back to "unknown". SDL's types go through tarn_pad_type_number first.
TEST(PadBits, TypeWordsAndLabels) {
    EXPECT_STREQ(tarn_pad_type_word(1), "standard");
    EXPECT_STREQ(tarn_pad_type_word(5), "ps4");
    EXPECT_STREQ(tarn_pad_type_word(12), "steam");
    EXPECT_STREQ(tarn_pad_type_word(0), "unknown");
    EXPECT_STREQ(tarn_pad_type_word(13), "unknown");
    EXPECT_STREQ(tarn_pad_type_word(tarn_pad_type_number(SDL_CONTROLLER_TYPE_PS5)), "ps5");
    EXPECT_STREQ(tarn_pad_type_word(tarn_pad_type_number(SDL_CONTROLLER_TYPE_XBOXONE)), "xboxone");
    EXPECT_STREQ(tarn_pad_type_word(tarn_pad_type_number(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR)),
                 "joycon_pair");
    EXPECT_STREQ(tarn_pad_type_word(tarn_pad_type_number(SDL_CONTROLLER_TYPE_VIRTUAL)), "standard");
    // The label set follows the maker's family: 3 for PlayStation, 2 for Nintendo, 1 for Xbox, and
    // 0 when the type is not known.
    EXPECT_EQ(tarn_pad_face_labels(tarn_pad_type_number(SDL_CONTROLLER_TYPE_PS4)), 3);
    EXPECT_EQ(tarn_pad_face_labels(tarn_pad_type_number(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO)), 2);
    EXPECT_EQ(tarn_pad_face_labels(tarn_pad_type_number(SDL_CONTROLLER_TYPE_XBOX360)), 1);
    EXPECT_EQ(tarn_pad_face_labels(0), 0);
}

TEST_F(Pads, HotPlugAssignsPlayersInOrder) {
    int32_t a = plug(0x1234, 0x0001, "Pad A");
    int32_t b = plug(0x1234, 0x0002, "Pad B");
    int32_t c = plug(0x1234, 0x0003, "Pad C");
    ASSERT_EQ(tarn_platform_controller_count(&p), 3);
    EXPECT_STREQ(tarn_platform_controller_name(&p), "Pad A");
    EXPECT_EQ(player_of(a), 0);
    EXPECT_EQ(player_of(b), 1);
    EXPECT_EQ(player_of(c), -1);
    EXPECT_STREQ(p.pads.pads[0].identity, "n:1234:0001:Pad A");
    EXPECT_STREQ(p.pads.pads[0].type_word, "standard");
    // Buttons are read by position, so a pad whose A sits east still gives its south button 0x100.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS), "0");

    // Unplugging the middle one packs the table.
    unplug(b);
    // Pad C moves from slot 2 to slot 1 and the emptied slot loses its handle. Player 2 keeps the
    // identity of Pad B although no slot is left for it, which is what a later reclaim compares
    // against.
    ASSERT_EQ(tarn_platform_controller_count(&p), 2);
    EXPECT_EQ(p.pads.pads[1].instance_id, c);
    EXPECT_EQ(p.pads.pads[2].handle, nullptr);
    EXPECT_EQ(tarn_pad_player(&p.pads, 1), -1);
    EXPECT_STREQ(p.pads.player_identity[1], "n:1234:0002:Pad B");

    // A button on the gamepad without a player takes the free player 2.
    SDL_JoystickSetVirtualButton(stick(c), SDL_CONTROLLER_BUTTON_A, 1);
    // One poll both assigns the player and reports the press, so the button that claims a player
    // is not lost to the game.
    tarn_platform_poll_input(&p);
    EXPECT_EQ(player_of(c), 1);
    EXPECT_EQ(p.pads.last_used, 1);
    EXPECT_EQ(tarn_platform_controller_buttons_of(&p, 1), TARN_PAD_SOUTH);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(tarn_platform_controller_buttons_of(&p, 1), 0u);  // held, no longer new
    // Held bits are gathered over all slots, which shows that the button is still down although
    // the poll above no longer reports it as new.
    uint32_t held = 0;
    for (int s = 0; s < TARN_PADS_MAX; s++) held |= tarn_platform_controller_held_of(&p, s);
    EXPECT_EQ(held, TARN_PAD_SOUTH);
    // Pad C was used last, yet the active gamepad is still Pad A in slot 0.
    EXPECT_EQ(tarn_pad_active(&p.pads), &p.pads.pads[0]);
}

TEST_F(Pads, ReclaimFollowsTheAssignmentOrder) {
    int32_t a = plug(0x1234, 0x0001, "Pad A");
    ASSERT_EQ(player_of(a), 0);
    unplug(a);
    EXPECT_EQ(tarn_pad_player(&p.pads, 0), -1);
    // A gamepad plugged in meanwhile finds player 1 free and takes it (step 3 of the order); the
    // first one, back again, finds player 1 taken and gets player 2.
    int32_t b = plug(0x1234, 0x0002, "Pad B");
    EXPECT_EQ(player_of(b), 0);
    int32_t a2 = plug(0x1234, 0x0001, "Pad A");
    EXPECT_EQ(player_of(a2), 1);

    // With player 1's slot still free, the same identity reclaims it ahead of any other rule.
    unplug(b);
    unplug(a2);
    int32_t b2 = plug(0x1234, 0x0002, "Pad B");
    EXPECT_EQ(player_of(b2), 0);
}

// The identity holds only vendor, product and name, with the numbers as four lower-case hex
// digits. Two equal gamepads therefore get two slots but cannot be told apart by identity.
TEST_F(Pads, IdenticalGamepadsShareAnIdentity) {
    plug(0x0a0b, 0x0c0d, "Twin");
    plug(0x0a0b, 0x0c0d, "Twin");
    ASSERT_EQ(tarn_platform_controller_count(&p), 2);
    EXPECT_STREQ(p.pads.pads[0].identity, p.pads.pads[1].identity);
    EXPECT_STREQ(p.pads.pads[0].identity, "n:0a0b:0c0d:Twin");
}

TEST_F(Pads, FifthGamepadIsIgnored) {
    // The product number differs each time, so the fifth is turned away by the limit of four and
    // not as a duplicate.
    for (int i = 0; i < 5; i++) plug(0x1234, (uint16_t)i, "Pad");
    EXPECT_EQ(tarn_platform_controller_count(&p), 4);
}

TEST_F(Pads, ThresholdsThroughTheDevice) {
    int32_t a = plug(0x1234, 0x0001, "Pad A");
    SDL_Joystick *j = stick(a);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -12000);
    // Trigger axes reach the gamepad scaled from -32768..32767 to 0..32767: raw -766 reads 16000,
    // raw -764 reads 16001.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -766);
    // SDL applies values set on a virtual joystick at its next update, so the poll must come
    // before the axis is read.
    tarn_platform_poll_input(&p);
    EXPECT_EQ(SDL_GameControllerGetAxis((SDL_GameController *)p.pads.pads[0].handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT),
              16000);
    EXPECT_EQ(tarn_platform_controller_held_of(&p, 0), 0u);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -12001);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -764);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(tarn_platform_controller_held_of(&p, 0), TARN_PAD_LEFT | TARN_PAD_RTRIGGER);
    // Nothing was held at the poll before, so the newly pressed bits equal the held ones.
    EXPECT_EQ(tarn_platform_controller_buttons(&p), TARN_PAD_LEFT | TARN_PAD_RTRIGGER);
}

// Without a table, counts and button bits are 0, slot and player lookups are -1, and pointers are
// null.
TEST(PadsNull, AnswersWithoutATable) {
    EXPECT_EQ(tarn_pad_open(nullptr), 0);
    EXPECT_EQ(tarn_pad_buttons_of(nullptr, 0), 0u);
    EXPECT_EQ(tarn_pad_slot_of(nullptr, 0), -1);
    EXPECT_EQ(tarn_pad_player(nullptr, 0), -1);
    EXPECT_EQ(tarn_pad_active(nullptr), nullptr);
    EXPECT_EQ(tarn_platform_controller_count(nullptr), 0);
    EXPECT_EQ(tarn_platform_controller_name(nullptr), nullptr);
    EXPECT_EQ(tarn_platform_controller_held_of(nullptr, 0), 0u);
    tarn_pads pads{};
    // A zeroed table would name slot 0 as the last used, so "none" has to be set by hand. Marking
    // the empty slot 3 as used must then leave it at -1.
    pads.last_used = -1;
    EXPECT_EQ(tarn_pad_buttons_of(&pads, 7), 0u);
    tarn_pad_used(&pads, 3);
    EXPECT_EQ(pads.last_used, -1);
}
