// The holders of the mixer's hold: the strongest wish in force reaches the mixer, and ending one
// hands over to the next strongest, against a platform without an audio device.
#include "shell/audio_hold.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(AudioHold, TheStrongestWishInForceHoldsTheMixer) {
    struct step {
        const char *name;
        int holder, mode, level;
        int want_mode, want_level;
    } steps[] = {
        {"tutorial duck", TARN_HOLD_TUTORIAL, 1, 70, 1, 70},
        {"quit question: the quieter duck", TARN_HOLD_PROMPT, 1, 25, 1, 25},
        {"console pause over both", TARN_HOLD_CONSOLE, 2, 0, 2, 0},
        {"question closed", TARN_HOLD_PROMPT, 0, 0, 2, 0},
        {"console released: the page's duck again", TARN_HOLD_CONSOLE, 0, 0, 1, 70},
        {"a louder duck does not win", TARN_HOLD_PROMPT, 1, 90, 1, 70},
        {"end prompt's pause", TARN_HOLD_PROMPT, 2, 0, 2, 0},
        {"page gone", TARN_HOLD_TUTORIAL, 0, 0, 2, 0},
        {"prompt closed", TARN_HOLD_PROMPT, 0, 0, 0, 0},
        {"level clamped", TARN_HOLD_TUTORIAL, 1, 250, 1, 100},
        {"a bad holder changes nothing", 7, 2, 0, 1, 100},
        {"a bad mode ends the wish", TARN_HOLD_TUTORIAL, 5, 0, 0, 0},
    };
    auto p = std::make_unique<tarn_platform>();
    tarn_audio_holds holds{};
    p->mixer.voices[0].active = 1;
    for (const step &s : steps) {
        SCOPED_TRACE(s.name);
        tarn_audio_hold_want(&holds, p.get(), s.holder, s.mode, s.level);
        EXPECT_EQ(p->mixer.hold_mode, s.want_mode);
        EXPECT_EQ(p->mixer.hold_level, s.want_level);
        // The voice playing when holding began stays held across every hand-over.
        EXPECT_EQ(p->mixer.voices[0].held, s.want_mode ? 1 : 0);
    }
    tarn_audio_hold_want(nullptr, p.get(), TARN_HOLD_CONSOLE, 2, 0);
    EXPECT_EQ(p->mixer.hold_mode, 0);
}

}  // namespace
