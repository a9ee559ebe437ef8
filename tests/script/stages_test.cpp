/*
 * Checks how stage files are read: the merging of an engine layer over the disc file, chart
 * timing, the messages for bad input, and the slots given to custom stages. Most tests take a
 * synthetic stage text that parses, change one piece with `replaced`, and pass it to `parse`,
 * which writes it to disk and runs the real layer and stage readers on it. The last test goes
 * through a script state instead, because custom stages are defined in a Lua table, and checks the
 * resulting list and the log.
 */
#include "script/stages.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "game/edition.h"
#include "script/content.h"
#include "script/script.h"
#include "content_fixture.h"

namespace {

// The outcome of one parse. `ok` stays 0 when the layers can't even be opened, so tests need not
// tell the two kinds of failure apart.
struct parsed {
    std::unique_ptr<tarn_stage_def> stage = std::make_unique<tarn_stage_def>();
    tarn_chart_def chart{}, alt{};
    std::string error;
    int ok = 0;
};

// Parses a disc stage from the bottom file's text (and any engine file the fixture holds).
parsed parse(content_dirs &d, const std::string &text, const char *code = "SA", double hz = 50.0) {
    std::string path = d.content + "/stages/sa.bdat";
    tt::write_file(path, text);
    parsed p;
    tarn_stage_layers ls;
    if (tarn_stage_layers_open(&ls, path.c_str(), code, nullptr))
        p.ok = tarn_stage_parse(&ls, p.stage.get(), &p.chart, &p.alt, 0, 0, 0, hz);
    // Taken while the layers are still open, and on success too, so a test can print it beside any
    // failed check.
    p.error = ls.error;
    tarn_stage_layers_close(&ls);
    return p;
}

// Changes the first match only. When `from` is missing the text comes back unchanged, so a
// bad-input case with a stale snippet would parse the good stage and fail its check instead of
// passing unnoticed.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// An engine file holding one key overrides that key only; a table in it replaces the whole table.
TEST(StageDefs, EngineLayerOverridesKeysAndWholeTables) {
    content_dirs d;
    const std::string base = tw::synth_stage_file(0, "SA");
    // The floor has 2 x 2 tiles, so the replacement table needs four rows to be valid by itself.
    d.engine_file("data/stages/sa.bdat", "[stage]\nmaster = 100\n\n[floor_tiles: a b c d e f g h i j]\n"
                                         "9 9 9 9 9 9 9 9 9 9\n8 8 8 8 8 8 8 8 8 8\n7 7 7 7 7 7 7 7 7 7\n"
                                         "6 6 6 6 6 6 6 6 6 6\n");
    parsed p = parse(d, base);
    ASSERT_EQ(p.ok, 1) << p.error;
    EXPECT_EQ(p.stage->master, 100);
    // The engine's [stage] section holds only `master`; the other keys of that section still come
    // from the bottom file.
    EXPECT_EQ(p.stage->alt_volume, 0xe1);
    EXPECT_STREQ(p.stage->file, "DFS1/ST_SA.DFS");
    EXPECT_EQ(p.stage->floor.tile_uv[0][0], 9);
    // The last column of the fourth row. Together with the first value of the first row it shows
    // that the table was taken from end to end.
    EXPECT_EQ(p.stage->floor.tile_bin[3], 6);
    EXPECT_EQ(p.stage->floor.cols, 2);
}

// The tempo form uses the edition's exact vblank rate: on PAL (49.75 Hz) 2 seconds are 99 ticks and
// 100 beats at 120 bpm are 2487, not the 100 and 2500 that a round 50 Hz would give.
TEST(StageDefs, ChartTimingFollowsTheExactRate) {
    content_dirs d;
    std::string text = replaced(tw::synth_stage_file(0, "SA"),
                                "[chart]\nstart_tick = 100\ntotal_ticks = 2500\nbeats = 100\npacked = 8\n",
                                "[chart]\nbpm = 120\nfirst_beat = 2.0\nbeats = 100\npacked = 8\n");
    // 100 beats at 120 bpm last 50 seconds. For NTSC, 2991 ticks over that time means about 59.8
    // Hz, at which 2 seconds are some 119.6 ticks, so the expected 120 comes from rounding to the
    // nearest tick and not from cutting off.
    struct {
        tarn_region edition;
        uint32_t start, total;
    } cases[] = {{TARN_REGION_PAL, 99, 2487}, {TARN_REGION_NTSC, 120, 2991}};
    for (const auto &c : cases) {
        parsed p = parse(d, text, "SA", tarn_region_vblank_hz_of(c.edition));
        ASSERT_EQ(p.ok, 1) << p.error;
        EXPECT_EQ(p.chart.start_tick, c.start);
        EXPECT_EQ(p.chart.total_ticks, c.total);
        EXPECT_EQ(p.alt.start_tick, 112u);  // the alternate chart keeps its tick form
    }
    // The letter makes the value unreadable as a number, and it gets the same message as a value
    // out of range.
    parsed p = parse(d, replaced(text, "bpm = 120", "bpm = 12x"));
    EXPECT_EQ(p.ok, 0);
    EXPECT_TRUE(p.error.find("[chart] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required") != std::string::npos);
}

// A sections table sets the lead-in, the codes and the names; its beats are summed.
TEST(StageDefs, ChartSections) {
    content_dirs d;
    // The replacement also drops the `beats`, `packed` and `codes` keys, so these values can only
    // come from the table. Its rows write the turn both as `p1` and as a bare `2`.
    std::string text = replaced(tw::synth_stage_file(0, "SA"),
                                "[chart]\nstart_tick = 100\ntotal_ticks = 2500\nbeats = 100\npacked = 8\n"
                                "codes = 0x0108 0x0208 0x0104\n",
                                "[chart]\nstart_tick = 1\ntotal_ticks = 2\n\n[sections: turn beats name]\n"
                                "free 8 intro\np1 16 -\n2 4 last\n");
    parsed p = parse(d, text);
    ASSERT_EQ(p.ok, 1) << p.error;
    EXPECT_EQ(p.chart.lead_in, 8);
    // 8 + 16 + 4, with the lead-in included.
    EXPECT_EQ(p.chart.beats, 28);
    ASSERT_EQ(p.chart.code_count, 2u);
    // A code holds the turn in the high byte and the beats in the low one: turn 1 with 16 beats is
    // 0x110, turn 2 with 4 beats is 0x204. The lead-in row gets no code.
    EXPECT_EQ(p.chart.codes[0], 0x110);
    EXPECT_EQ(p.chart.codes[1], 0x204);
    // Names do include the lead-in, so the name of code i is at i + 1. A dash in the table stands
    // for an empty name.
    EXPECT_STREQ(p.chart.section_names[0], "intro");
    EXPECT_STREQ(p.chart.section_names[1], "");
    p = parse(d, replaced(text, "free 8 intro", "p1 8 intro"));
    EXPECT_EQ(p.ok, 0);
    EXPECT_TRUE(p.error.find("the first row is the free lead-in") != std::string::npos) << p.error;
}

// Each bad stage is left out with the first problem's message.
TEST(StageDefs, BadStagesNameTheirProblem) {
    content_dirs d;
    const std::string base = tw::synth_stage_file(0, "SA");
    // An overlay run that reaches past the largest overlay body would be written outside it later.
    char far_run[64];
    // Two bytes starting at the last valid offset: the first fits and the second doesn't.
    snprintf(far_run, sizeof far_run, "0x%x \"0a0b\"", TARN_STAGE_OVERLAY_BYTES - 1);
    std::string many_runs;
    // The offsets run 0, 4 .. 128 with one byte each, so no run is wrong by itself and only their
    // number can be refused.
    for (int i = 0; i < 33; i++) many_runs += std::to_string(i * 4) + " \"01\"\n";
    // Each case breaks one thing in a stage that otherwise parses, so the message must come from
    // that change. The largest offset is there because adding the run's length to it would
    // overflow a signed 64-bit value, and a check written as offset + length could then let it
    // pass.
    struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"no code", replaced(base, "code = SA\n", ""), "[stage] code and file are required"},
        {"run past the overlay", replaced(base, "0x40 \"ff\"", far_run), "[disc_bytes]: a bad or too long run"},
        {"negative offset", replaced(base, "0x40 \"ff\"", "-1 \"ff\""), "[disc_bytes]: a bad or too long run"},
        {"largest offset", replaced(base, "0x40 \"ff\"", "0x7fffffffffffffff \"ffff\""),
         "[disc_bytes]: a bad or too long run"},
        {"odd digits", replaced(base, "0x40 \"ff\"", "0x40 \"fff\""), "[disc_bytes]: a bad or too long run"},
        {"not hex", replaced(base, "0x40 \"ff\"", "0x40 \"fg\""), "[disc_bytes]: not hex"},
        {"33 runs", replaced(base, "0x10 \"0a0b0c\"\n0x40 \"ff\"\n", many_runs), "[disc_bytes]: a bad or too long run"},
        {"bare bytes", replaced(base, "0x40 \"ff\"", "0x40 ff"), "an offset and a string of hex bytes"},
        {"floor too big", replaced(base, "cols = 2\nrows = 2", "cols = 40\nrows = 40"), "[floor] cols x rows out of range"},
        {"tile rows", replaced(base, "3 0 31 0 0 31 31 31 1 3\n", ""), "[floor_tiles]: one row of 9 or 10 per tile"},
        {"tile byte", replaced(base, "3 0 31 0 0 31 31 31 1 3", "3 0 31 0 0 31 31 256 1 3"), "bytes are required"},
        {"colour", replaced(base, "colour = rgb", "colour = grey"), "[floor] colour: rgb or ncds"},
        {"no shadows", replaced(base, "shadows = all\n", ""), "[stage] shadows: all, none or special"},
        {"camera", replaced(base, "shadows = all", "shadows = all\ncamera = wide"), "[stage] camera: normal or special"},
        {"master", replaced(base, "master = 0x50", "master = 200"), "master: values 0 .. 127 are required"},
        {"trigger", replaced(base, "trigger = tier2_early", "trigger = dawn"), "an unknown trigger"},
        {"no beat", replaced(base, "beat = 4\n", ""), "beat is required"},
        {"blend", replaced(base, "blends = colour matrix", "blends = colour hue"), "colour, matrix or euler"},
        {"light key", replaced(base, "light2_bk = 16 32 48", "light2_bk = 16 32"), "[lights] light2_bk: 3 values are required"},
        {"table value", replaced(base, "steps = 1 2 3 300", "steps = 1 70000"), "a value 0 .. 65535 is required"},
        {"no chart", replaced(base, "[alt_chart]", "[other]"), "a [alt_chart] section is required"},
        {"layer over", base + "\n[layer]\nunder = 1\nover = \n", "[layer] over: 1 .. 8 nodes"},
        {"cycler sources", base + "\n[cycler]\ndst = 1 2\nrows = 1\ntier = 0\nfirst = 0\nstep = 1\nsources = 1 2 3\n",
         "1 .. 64 entry row pairs"},
        {"texel row", base + "\n[texel_moves: a b c d e f g h i j]\n1 2 3 4 5 6 7 8 9 x\n", "integers are required"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        parsed p = parse(d, c.text);
        EXPECT_EQ(p.ok, 0);
        EXPECT_TRUE(p.error.find(c.message) != std::string::npos) << p.error;
        // A failed parse must leave the code empty, even in the cases where the file's code was
        // valid and the problem came later.
        EXPECT_EQ(p.stage->code[0], 0);
    }
    // The last byte of the largest overlay body is still a place a run may go.
    snprintf(far_run, sizeof far_run, "0x%x \"0a0b\"", TARN_STAGE_OVERLAY_BYTES - 2);
    // Two bytes from size - 2 end exactly on the last byte.
    EXPECT_EQ(parse(d, replaced(base, "0x40 \"ff\"", far_run)).ok, 1);
}

// Cyclers: delays are read only when the step is 0; layers and texel moves are stored.
TEST(StageDefs, CyclersLayersAndTexelMoves) {
    content_dirs d;
    // Both cyclers have four source values, which make two pairs. The first gives one delay for
    // its two sources, which would be an error if its step of 3 didn't cause delays to be ignored.
    std::string text = tw::synth_stage_file(0, "SA") +
                       "\n[cycler]\ndst = 1 2\nrows = 3\ntier = 1\nfirst = 5\nstep = 3\nsources = 1 2 3 4\ndelays = 9\n"
                       "\n[cycler]\ndst = 1 2\nrows = 3\ntier = 1\nfirst = 5\nstep = 0\nsources = 1 2 3 4\ndelays = 7 8\n"
                       "\n[layer]\nunder = 4\nover = 1 2 3\n"
                       "\n[texel_moves: a b c d e f g h i j]\n1 2 3 4 5 6 7 8 -9 10\n";
    parsed p = parse(d, text);
    ASSERT_EQ(p.ok, 1) << p.error;
    ASSERT_EQ(p.stage->cycler_count, 2);
    EXPECT_EQ(p.stage->cyclers[0].source_count, 2);
    // The 9 in the file was not stored.
    EXPECT_EQ(p.stage->cyclers[0].delays[0], 0);
    EXPECT_EQ(p.stage->cyclers[1].delays[1], 8);
    EXPECT_EQ(p.stage->layers[0].over_count, 3);
    EXPECT_EQ(p.stage->texel_moves[0].du, -9);
    // With step 0 the same shortage of delays is refused.
    p = parse(d, replaced(text, "delays = 7 8", "delays = 7"));
    EXPECT_TRUE(p.error.find("one delay per source") != std::string::npos) << p.error;
}

// Custom stages: DEBUG first, then byte order; a key named like a disc stage adds no slot; a
// base must be a disc stage; a stage of its own needs data; a tenth stops with a warning.
TEST(StageDefs, CustomStages) {
    content_dirs d;
    d.write();
    d.engine_file("custom/own.bdat", tw::synth_stage_file(0, "XX"));
    tarn_script *script = tarn_script_create(nullptr, 0);
    ASSERT_NE(script, nullptr);
    // The loop adds Y1 to Y9, which makes more valid definitions than there are free slots. In
    // byte order the keys run AQ, AR, SA, Y1 .. Y9, ZB, after DEBUG.
    std::string defs = "custom_stages = { SA = {}, DEBUG = { data = 'own.bdat', _dir = '" + d.engine +
                       "/custom' }, AQ = { base = 'QQ' }, AR = {}, ZB = { base = 'SB' } }\n"
                       "for i = 1, 9 do custom_stages['Y' .. i] = { base = 'SA' } end";
    ASSERT_TRUE(tarn_script_run_string(script, defs.c_str(), "=defs"));
    auto c = std::make_unique<tarn_content>();
    lua_State *L = tarn_script_state(script);
    lua_getglobal(L, "custom_stages");
    // Moves the table into the registry before the readers are given the Lua state; lua_setfield
    // also pops it, so the stack is empty again.
    lua_setfield(L, LUA_REGISTRYINDEX, "tarn.custom_stages");
    // The disc stages come first because custom bases and duplicate keys are judged against them.
    tarn_stages_read_disc(c.get(), d.content.c_str(), L);
    ASSERT_TRUE(tarn_content_ensure(nullptr, d.engine.c_str(), d.content.c_str()));  // records the shared dir
    tarn_stages_read_custom(c.get(), d.content.c_str(), L);
    // 12 disc stages and 9 new slots: DEBUG and Y1 to Y8. AQ, AR and SA use none, so they don't
    // count towards the nine.
    EXPECT_EQ(c->stage_count, 21);
    EXPECT_STREQ(c->stages[12].code, "DEBUG");
    EXPECT_EQ(c->stages[12].debug, 1);
    EXPECT_EQ(c->stages[12].custom, 1);
    // A stage with its own data is its own base, while Y1 below refers to SA in slot 0 and isn't
    // marked custom.
    EXPECT_EQ(c->stages[12].base, 12);
    EXPECT_EQ(c->stages[12].chart, 24);
    EXPECT_STREQ(c->stages[13].code, "Y1");
    EXPECT_EQ(c->stages[13].base, 0);
    EXPECT_EQ(c->stages[13].custom, 0);
    EXPECT_STREQ(c->stages[20].code, "Y8");
    EXPECT_TRUE(logged("custom stages: AQ: its `base` QQ is not a disc stage of this content"));
    EXPECT_TRUE(logged("content: custom stage AR: no data: a stage of its own needs its definition's `data`"));
    EXPECT_TRUE(logged("custom stages: more than 9 new slots"));
    // ZB sorts after Y9, where the reading stopped, so it must not have taken a slot either.
    for (int i = 0; i < 21; i++) EXPECT_STRNE(c->stages[i].code, "ZB");
    tarn_script_destroy(script);
}

}  // namespace
