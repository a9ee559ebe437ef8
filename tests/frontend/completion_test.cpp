// The completion percentage over the synthetic content: the built-in count of cleared and opened
// dancers (worked out by hand below), the content's "completion.lua" answering instead with the
// slot's facts, its answers clamped and truncated, the answers it may not give, and the content
// without a whole disc roster.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/completion.h"
#include "frontend/slots.h"
#include "script/completion_call.h"
#include "script/content_fixture.h"
#include "support/test_support.h"

namespace {

// Content of 12 stages and 14 dancers (or fewer), dancers 12 and 13 locked: 12 needs the first
// clear, 13 unlock flag 3. The slot has cleared dancers 0..3 and the first clear flag, so that 12
// is open and 13 is not: 4 of 12 plain dancers score 4, dancer 12 scores 1 of 2, dancer 13 0 of
// 2; 5 x 100 / 16 = 31.
struct completion_env {
    content_dirs dirs;
    std::unique_ptr<tarn_slot> slot = std::make_unique<tarn_slot>();
    explicit completion_env(int stages = 12, const char *script = nullptr) : dirs(stages, 14) {
        tarn_completion_script_reset_log();
        if (script) dirs.tree.files["completion.lua"] = script;
        loaded = dirs.load();
        tarn_content *c = tarn_content_get();
        c->characters[12].needs_clear = 0;
        c->characters[13].needs_unlock = 1;
        tarn_slot_reset(slot.get());
        slot->used = 1;
        for (int i = 0; i < 4; i++) slot->records.cleared[i] = 1;
        slot->records.flags[0] = 1;
        slot->story_wins = 3;
        slot->songs_played = 9;
        slot->dancers[2].played = 5;
    }
    ~completion_env() { tarn_completion_script_reset_log(); }
    int loaded = 0;
};

}  // namespace

TEST(Completion, BuiltInOverTheSyntheticRoster) {
    completion_env e;
    ASSERT_EQ(e.loaded, 1);
    ASSERT_EQ(tarn_completion_disc_set(), 1);
    EXPECT_EQ(tarn_completion_builtin(&e.slot->records), 31);
    EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
    EXPECT_EQ(tarn_completion_percent(nullptr), -1);
    // Clearing 13 scores it twice: 4 + 1 + 2 = 7 of 16.
    e.slot->records.cleared[13] = 1;
    EXPECT_EQ(tarn_completion_percent(e.slot.get()), 43);
    tarn_records all{};
    for (int i = 0; i < 14; i++) all.cleared[i] = 1;
    EXPECT_EQ(tarn_completion_builtin(&all), 100);
}

TEST(Completion, NoStageElevenGivesNone) {
    completion_env e(11);
    ASSERT_EQ(e.loaded, 1);
    EXPECT_EQ(tarn_completion_disc_set(), 0);
    EXPECT_EQ(tarn_completion_percent(e.slot.get()), -1);
}

// The script's answers: clamped to 0..100 and truncated; text, NaN and nothing keep the built-in.
TEST(Completion, ScriptAnswers) {
    const struct {
        const char *body;
        int want;
    } cases[] = {
        {"return 150", 100}, {"return -4", 0},        {"return 42.9", 42}, {"return 'lots'", 31},
        {"return 0/0", 31},  {"return '77'", 77},     {"return nil", 31},  {"return t.builtin + 1", 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        completion_env e(12, (std::string("return function(t) ") + c.body + " end\n").c_str());
        ASSERT_EQ(e.loaded, 1);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), c.want);
    }
}

// The table handed to the script: the disc flag, the built-in answer (absent without a disc
// roster), the stage count, the slot's progress and one entry per set roster slot.
TEST(Completion, ScriptSeesTheSlot) {
    const char *script =
        "return function(t)\n"
        "  local d = t.dancers\n"
        "  assert(#d == 14 and d[1].code == 'SA' and d[1].id == 0 and d[1].cleared and d[1].open)\n"
        "  assert(d[3].played == 5 and not d[13].cleared and d[13].open and d[13].locked)\n"
        "  assert(not d[14].open and d[14].locked and not d[2].locked)\n"
        "  assert(t.story_wins == 3 and t.songs_played == 9)\n"
        "  if not t.disc then assert(t.builtin == nil) return 50 + t.stages end\n"
        "  return t.builtin / 2 + 0.5\n"
        "end\n";
    for (int stages : {12, 11}) {
        SCOPED_TRACE(stages);
        completion_env e(stages, script);
        ASSERT_EQ(e.loaded, 1);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), stages == 12 ? 16 : 50 + tarn_content_stage_count());
        EXPECT_EQ(tt::log_lines("completion: "), 0);
    }
}

// A failing script and a module that is no function are each logged once per run; the built-in
// answer stands.
TEST(Completion, ScriptFailuresLogOnce) {
    {
        const int before = tt::log_lines("completion: ");
        completion_env e(12, "return function(t) error('no progress here') end\n");
        ASSERT_EQ(e.loaded, 1);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
        EXPECT_EQ(tt::log_lines("completion: "), before + 1);
        EXPECT_EQ(tt::log_lines("no progress here"), 1);
    }
    {
        const int before = tt::log_lines("completion: completion.lua does not return a function");
        completion_env e(12, "return 12\n");
        ASSERT_EQ(e.loaded, 1);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
        EXPECT_EQ(tt::log_lines("completion: completion.lua does not return a function"), before + 1);
    }
    {
        tarn_completion_script_reset_log();
        completion_env e(12, "return function(t\n");
        const int before = tt::log_lines("completion: ");
        ASSERT_EQ(e.loaded, 1);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
        EXPECT_EQ(tarn_completion_percent(e.slot.get()), 31);
        EXPECT_EQ(tt::log_lines("completion: "), before + 1);
    }
}
