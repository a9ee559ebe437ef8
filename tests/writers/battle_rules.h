// Fixtures of the battle rules: song charts of the shapes the rules must handle (an intro, free
// sections, own turns of 16 beats and more, short sections, a rest after the last section, a
// length-0 section) and step lists (decoys, movesets, slot masks). Each is built both as the
// engine's in-memory record and as content text (a stage's [chart] section, a dancer's
// [free_lists] and [turn_lists] sections), so a test may hand the record to the rules directly or
// load the same fixture through the content loader.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/data.h"
#include "script/content.h"
#include "script/stages.h"

namespace tw {

struct chart_section {
    int turn = 0;   // 0 both dancers, 1 the first dancer, 2 the second
    int beats = 0;  // 0..255
    std::string name;
};

struct chart_shape {
    uint32_t start_tick = 0;
    uint32_t total_ticks = 0;
    int32_t beats = 0;
    int32_t intro = 0;
    std::string intro_name;
    std::vector<chart_section> sections;
    std::string rest_name;
};

// Intro 8, free sections of 16, 16 and 8 beats over 64 beats (so a rest of 16), at the built-in
// 50 Hz tempo.
chart_shape chart_worked();
// Intro 4, the first dancer's turn of 16, the second's of 20, a free section of 4, a length-0
// section and a rest.
chart_shape chart_turns();
tarn_chart_def chart_record(const chart_shape &shape);
// The chart as a stage's [name] section in the packed form the loader reads.
std::string chart_text(const chart_shape &shape, const std::string &name = "chart");

struct step_rec {
    int32_t code = -1;
    std::vector<uint8_t> steps;  // direction steps 0x10..0xf0, face steps 0x01..0x0f
};

struct step_slot {
    bool used = false;
    std::vector<step_rec> recs;
};

struct step_set {
    step_slot slots[TARN_MATCH_SLOTS];
};

// Slot 0 (opened by face bit 4, cross) holds a decoy that needs up-up-cross ahead of right,
// down, cross (code 3); slot 1 (face bit 2, circle) holds left, circle (code 2); slot 2 (face
// bit 8, square) up, square (code 110) and down, square (code 170).
step_set steps_free();
// The active-turn picks: slot 0 (cross) holds picks 50, 51, 52, 53 entered by right, down, left
// or up and then cross; slot 1 (circle) picks 60..63 and slot 2 (square) 70..73 likewise.
step_set steps_turn();
// The face nibble bits that open slots 0..9 (4, 2, 8, then 1, 0 ...).
void slot_masks(uint8_t out[10]);
tarn_match_set step_record(const step_set &set);
// A dancer's [name] list section, as the rules text of a dancer file holds it.
std::string step_text(const step_set &set, const std::string &name);

// A rules record for the battle's rules: thresholds 0, 2560, 5120 .. 15360; move c scores
// 100 + 10c points with enth 1 + c % 3; dancer d's moveset entry e scores 1000 + 100e + d with
// enth 2; miss clips 90 + i, attack clip 80 + d with effect 4 (dancer 1: 0xff); combo sounds
// 40 + i; signature row r holds 1 + r, 2 + r, 3 + r; slot masks as slot_masks. Every dancer's
// free and turn lists are steps_free and steps_turn (sets owned by the record: tarn_data_free).
void rules_data(tarn_data *data);

// Commits a content record as the live one: zeroed, its dancer slots 0..dancers-1 coded "D0",
// "D1", ... with the loader's defaults for their rule fields, then changed by edit.
void commit_content(int dancers, const std::function<void(tarn_content &)> &edit);
// Marks the live content as not loaded, as before the first load.
void unload_content();

}  // namespace tw
