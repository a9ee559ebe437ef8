// Battle-rules fixtures.
#include "writers/battle_rules.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "script/dancers.h"
#include "util/core.h"

namespace tw {

chart_shape chart_worked() {
    chart_shape c;
    c.total_ticks = 85 * 16;  // 64 beats at 85 ticks a bar
    c.beats = 64;
    c.intro = 8;
    c.intro_name = "intro";
    c.sections = {{0, 16, "one"}, {0, 16, "two"}, {0, 8, "three"}};
    c.rest_name = "rest";
    return c;
}

// The rest has a name but no length of its own: the sections end at 4 + 16 + 20 + 4 + 0 = 44,
// which leaves 28 of the 72 beats.
chart_shape chart_turns() {
    chart_shape c;
    c.start_tick = 10;
    c.total_ticks = 85 * 18;
    c.beats = 72;
    c.intro = 4;
    c.sections = {{1, 16, "p1"}, {2, 20, "p2"}, {0, 4, "short"}, {0, 0, "empty"}};
    return c;
}

tarn_chart_def chart_record(const chart_shape &s) {
    tarn_chart_def c;
    // Zeroing first leaves the unused codes and names empty and code_count at 0, which the rest's
    // name below relies on when there are no sections.
    memset(&c, 0, sizeof c);
    c.start_tick = s.start_tick;
    c.total_ticks = s.total_ticks;
    c.beats = s.beats;
    c.lead_in = s.intro;
    snprintf(c.section_names[0], sizeof c.section_names[0], "%s", s.intro_name.c_str());
    for (size_t i = 0; i < s.sections.size() && i < 64; i++) {
        // The turn goes in the high byte and the beats in the low one, so turn 2 with 20 beats is
        // 532. Beats above 255 would spill into the turn.
        c.codes[i] = static_cast<uint16_t>(s.sections[i].turn * 256 + s.sections[i].beats);
        snprintf(c.section_names[i + 1], sizeof c.section_names[i + 1], "%s", s.sections[i].name.c_str());
        c.code_count = static_cast<uint32_t>(i + 1);
    }
    // Name 0 is the intro and section i has name i + 1, so the rest follows the last section
    // stored. With three sections it is name 4, with none name 1.
    snprintf(c.section_names[c.code_count + 1], sizeof c.section_names[0], "%s", s.rest_name.c_str());
    return c;
}

// Writes the same packing as chart_record, but no names: the intro, section and rest names exist
// only in the record.
std::string chart_text(const chart_shape &s, const std::string &name) {
    std::string t = "[" + name + "]\n";
    t += "start_tick = " + std::to_string(s.start_tick) + "\n";
    t += "total_ticks = " + std::to_string(s.total_ticks) + "\n";
    t += "beats = " + std::to_string(s.beats) + "\n";
    t += "packed = " + std::to_string(s.intro) + "\n";
    // Without sections the codes key is left out altogether, not written with an empty value.
    if (!s.sections.empty()) {
        t += "codes =";
        for (const chart_section &c : s.sections) t += " " + std::to_string(c.turn * 256 + c.beats);
        t += "\n";
    }
    return t;
}

step_set steps_free() {
    step_set s;
    // The decoy comes first and ends in the same face step as code 3, so the order of the two
    // records is part of the fixture.
    s.slots[0] = {true, {{-1, {0x10, 0x00, 0x10, 0x04}}, {3, {0x20, 0x40, 0x04}}}};
    s.slots[1] = {true, {{2, {0x80, 0x02}}}};
    s.slots[2] = {true, {{110, {0x10, 0x08}}, {170, {0x40, 0x08}}}};
    return s;
}

step_set steps_turn() {
    step_set s;
    static const uint8_t face[3] = {0x04, 0x02, 0x08};
    static const uint8_t way[4] = {0x20, 0x40, 0x80, 0x10};
    for (int g = 0; g < 3; g++) {
        s.slots[g].used = true;
        // Tens give the slot and units the direction: g = 1, k = 2 makes code 62, entered by 0x80
        // and then 0x02.
        for (int k = 0; k < 4; k++) s.slots[g].recs.push_back({50 + 10 * g + k, {way[k], face[g]}});
    }
    return s;
}

void slot_masks(uint8_t out[10]) {
    // The first three masks match the face steps that end the lists of slots 0, 1 and 2 in
    // steps_free and steps_turn; change them together.
    static const uint8_t m[10] = {4, 2, 8, 1, 0, 0, 0, 0, 0, 0};
    memcpy(out, m, 10);
}

tarn_match_set step_record(const step_set &set) {
    tarn_match_set out;
    memset(&out, 0, sizeof out);
    for (int i = 0; i < TARN_MATCH_SLOTS; i++) {
        tarn_match_list &l = out.lists[i];
        l.used = set.slots[i].used;
        for (const step_rec &r : set.slots[i].recs) {
            // Records beyond the list's capacity are dropped without notice, while step_text
            // writes them all.
            if (l.count >= TARN_MATCH_ENTRIES) break;
            tarn_match_rec &m = l.recs[l.count++];
            m.code = r.code;
            // n keeps the size as given and length the part that is stored: 30 steps give n = 30
            // and length = 24. The steps after the 24th are not copied.
            m.steps.n = static_cast<uint8_t>(r.steps.size());
            m.steps.length = static_cast<uint8_t>(r.steps.size() < 24 ? r.steps.size() : 24);
            for (size_t k = 0; k < m.steps.length; k++) m.steps.steps[k] = r.steps[k];
        }
    }
    return out;
}

std::string step_text(const step_set &set, const std::string &name) {
    std::string t = "[" + name + "]\nslots =";
    for (int i = 0; i < TARN_MATCH_SLOTS; i++)
        if (set.slots[i].used) t += " " + std::to_string(i);
    t += "\n";
    for (int i = 0; i < TARN_MATCH_SLOTS; i++)
        for (const step_rec &r : set.slots[i].recs) {
            // The step count is written ahead of the steps and nothing is capped. The circle
            // record of steps_free becomes "rec[] = 1 2 2 128 2": slot, code, count, then the
            // steps in decimal.
            t += "rec[] = " + std::to_string(i) + " " + std::to_string(r.code) + " " + std::to_string(r.steps.size());
            for (uint8_t b : r.steps) t += " " + std::to_string(b);
            t += "\n";
        }
    return t;
}

void rules_data(tarn_data *d) {
    // Overwrites the record without freeing anything, so pass one that owns no lists yet.
    memset(d, 0, sizeof *d);
    for (int i = 0; i < 7; i++) d->level_thresh[i] = static_cast<int16_t>(i * 2560);
    slot_masks(d->slot_mask);
    for (int c = 0; c < TARN_PLAIN_MOVES; c++) d->moves[c] = {static_cast<int16_t>(1 + c % 3), static_cast<int16_t>(100 + 10 * c), 0};
    for (int id = 0; id < TARN_DANCERS; id++) {
        // Adding the id makes the scores tell dancers apart as well as entries: entry 2 of dancer
        // 5 scores 1205.
        for (int e = 0; e < TARN_MOVESET; e++) d->dancer_moves[id][e] = {2, static_cast<int16_t>(1000 + 100 * e + id), 0};
        for (int i = 0; i < 8; i++) d->idle_anim[id][i] = static_cast<int8_t>(90 + i);
        // The clip number repeats every 16 ids, staying within 80..95.
        d->attack_anim[id][0] = static_cast<uint8_t>(80 + id % 16);
        d->attack_anim[id][1] = id == 1 ? 0xff : 4;
    }
    for (int i = 0; i < 10; i++) d->combo_effect[i] = static_cast<uint16_t>(40 + i);
    for (int r = 0; r < 5; r++)
        for (int k = 0; k < 3; k++) d->signature[r][k] = static_cast<uint8_t>(1 + r + k);
    d->free_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    d->turn_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    // The lists are built once and copied by value into every dancer's element, so a test can
    // change one dancer's set without touching the others.
    tarn_match_set f = step_record(steps_free()), t = step_record(steps_turn());
    for (int id = 0; id < TARN_DANCERS; id++) {
        d->free_sets[id] = f;
        d->turn_sets[id] = t;
    }
}

void commit_content(int dancers, const std::function<void(tarn_content &)> &edit) {
    auto c = std::make_unique<tarn_content>();
    memset(c.get(), 0, sizeof *c);
    // Counts above 64 are cut to 64; slots past the count stay zeroed.
    for (int i = 0; i < dancers && i < 64; i++) {
        tarn_dancer_defaults(&c->characters[i], i);
        snprintf(c->characters[i].code, sizeof c->characters[i].code, "D%d", i);
    }
    // Runs after the defaults so that its changes win, and before the commit so that they are part
    // of what is committed. An empty function is skipped.
    if (edit) edit(*c);
    tarn_content_commit(c.get());
}

// Clears only the flag; the other fields of the live record keep their values.
void unload_content() { tarn_content_get()->loaded = 0; }

}  // namespace tw
