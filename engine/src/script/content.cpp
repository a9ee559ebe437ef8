// The content record and its accessors. Every accessor tests the loaded flag and its bounds before
// it reads a slot, so callers get the fixed fallback, never a stale or out-of-range slot. Lookups
// by code compare whole strings byte by byte and take the lowest id that matches.
#include "script/content.h"

#include <cstring>

#include "game/roster.h"

namespace {

// Holds the loaded content in one static record and answers lookups by id, code or name from it.
// tarn_content_commit replaces the record whole and raises the generation. Lookups by id go
// through in_range or present_stage, and those by stage code through stage_by_code, on which the
// table and parameter searches build. Several accessors have an answer for ids 0 to 11 even before
// content is loaded. Stage and character pointers handed out lead into the live record, so a later
// commit changes what they show.
tarn_content live;
int32_t generation;

constexpr const char *triggers[] = {"tier1", "tier_not1", "tier2_early", "tier2_late", "flicker_a", "flicker_b", "prop"};
constexpr const char *light_names[] = {"light1", "light2", "light0"};
constexpr const char *view_labels[] = {"route",  "no_fmt", "speed",       "camera",    "random",  "camera2",
                                       "move",   "display", "cross_label", "zoom_out", "zoom_in", "back"};

// Accepts a slot whose code is empty, which present_stage then refuses. The test against 21 keeps
// the index inside the array even if stage_count is larger.
bool in_range(int id) { return live.loaded && id >= 0 && id < live.stage_count && id < 21; }

const tarn_stage_def *present_stage(int id) { return in_range(id) && live.stages[id].code[0] ? &live.stages[id] : nullptr; }

const tarn_stage_def *stage_by_code(const char *code) {
    if (!live.loaded || !code) return nullptr;
    for (int i = 0; i < live.stage_count && i < 21; i++)
        if (live.stages[i].code[0] && strcmp(live.stages[i].code, code) == 0) return &live.stages[i];
    return nullptr;
}

const tarn_stage_table *table_of(const char *code, const char *name) {
    const tarn_stage_def *s = stage_by_code(code);
    if (!s || !name) return nullptr;
    for (int i = 0; i < s->table_count && i < 24; i++)
        if (strcmp(s->tables[i].name, name) == 0) return &s->tables[i];
    return nullptr;
}

const tarn_stage_param *param_of(const char *code, uint8_t module, const char *name) {
    const tarn_stage_def *s = stage_by_code(code);
    if (!s || !name) return nullptr;
    for (int i = 0; i < s->param_count && i < 32; i++)
        if (s->params[i].module == module && strcmp(s->params[i].name, name) == 0) return &s->params[i];
    return nullptr;
}

// Tests neither the loaded flag nor a null code; its callers have settled both before. Empty slots
// are skipped, so an empty code finds nothing.
int character_with_code(const char *code) {
    for (int i = 0; i < 64; i++)
        if (live.characters[i].code[0] && strcmp(live.characters[i].code, code) == 0) return i;
    return -1;
}

}  // namespace

tarn_content *tarn_content_get(void) { return &live; }

int32_t tarn_content_generation(void) { return generation; }

void tarn_content_commit(const tarn_content *staged) {
    if (!staged) return;
    // The live record itself may be passed; memcpy onto the same memory is undefined, so the copy
    // is skipped while the steps after it still run.
    if (staged != &live) memcpy(&live, staged, sizeof live);
    live.loaded = 1;
    generation++;
    // The retarget rows point at their stage's code: in the live record now, not the staged one.
    for (int i = 0; i < live.stage_count && i < 21; i++)
        for (tarn_light_retarget &r : live.stages[i].retargets) r.stage_code = live.stages[i].code;
    for (int i = 0; i < 64; i++) tarn_roster_set_code(i, live.characters[i].code);
}

int tarn_content_stage_count(void) { return live.loaded ? live.stage_count : 0; }

const tarn_stage_def *tarn_content_stage(int id) { return present_stage(id); }

const char *tarn_stage_code(int id) {
    // A slot in range answers its own code even when that is empty; the roster's codes serve ids 0
    // to 11 outside the loaded range.
    if (in_range(id)) return live.stages[id].code;
    if (id >= 0 && id < 12) return tarn_roster_codes_store()->codes[id];
    return "";
}

const char *tarn_content_song_title(int id) {
    if (in_range(id) && live.stages[id].song_title[0]) return live.stages[id].song_title;
    return tarn_stage_code(id);
}

int tarn_stage_base(int id) {
    if (in_range(id)) return live.stages[id].base;
    return id >= 0 && id < 12 ? id : -1;
}

int tarn_stage_camera_special(int id) {
    const tarn_stage_def *s = present_stage(id);
    return s && s->camera_special ? 1 : 0;
}

int tarn_stage_world_div(int id) {
    const tarn_stage_def *s = present_stage(id);
    // A stored 0 or 1, or a missing stage, gives 1, so a caller can divide by the answer.
    return s && s->world_div >= 2 ? s->world_div : 1;
}

int tarn_debug_stage_id(void) {
    if (!live.loaded) return -1;
    for (int i = 0; i < live.stage_count && i < 21; i++)
        if (live.stages[i].debug) return i;
    return -1;
}

int tarn_stage_dancer(int id) {
    if (!live.loaded) return id >= 0 && id < 12 ? id : -1;
    const tarn_stage_def *s = present_stage(id);
    if (!s) return -1;
    // Tried in order: a character with the stage's own code, one with the code of its base stage,
    // then the first whose home stage is this id. A stage 14 based on 3 thus takes the character
    // coded like stage 3 before one that merely has 14 as its home.
    int c = character_with_code(s->code);
    if (c >= 0) return c;
    if (s->base != id) {
        const tarn_stage_def *b = present_stage(s->base);
        if (b && (c = character_with_code(b->code)) >= 0) return c;
    }
    for (int i = 0; i < 64; i++)
        if (live.characters[i].code[0] && live.characters[i].home_stage == id) return i;
    return -1;
}

int tarn_stage_has_module(const char *code, int bit) {
    const tarn_stage_def *s = stage_by_code(code);
    // Shifting by a negative count or by the full width is undefined, so bits outside 0 to 31
    // answer 0.
    if (!s || bit < 0 || bit > 31) return 0;
    return (s->module_bits >> bit) & 1u;
}

int tarn_stage_module_params(const char *code, uint8_t module, const char *name, int32_t *out, int capacity) {
    const tarn_stage_param *p = param_of(code, module, name);
    if (!p || !out || capacity <= 0) return 0;
    // The stored count is cut to 12 and then to the caller's room: a count of 5 with capacity 3
    // copies and answers 3.
    int n = p->count < 12 ? p->count : 12;
    if (n > capacity) n = capacity;
    memcpy(out, p->values, sizeof(int32_t) * static_cast<size_t>(n));
    return n;
}

int32_t tarn_stage_module_param(const char *code, uint8_t module, const char *name, int32_t fallback) {
    const tarn_stage_param *p = param_of(code, module, name);
    return p && p->count > 0 ? p->values[0] : fallback;
}

const uint16_t *tarn_content_table16(const char *code, const char *name, int *count) {
    const tarn_stage_table *t = table_of(code, name);
    // count is written as 0 when nothing is found, so a loop over it runs no round even though the
    // pointer is null.
    if (count) *count = t ? (t->count < 64 ? t->count : 64) : 0;
    return t ? t->values16 : nullptr;
}

int tarn_content_light_retargets(const char *code, const tarn_light_retarget **rows) {
    const tarn_stage_def *s = stage_by_code(code);
    // rows is left as it was for an unknown stage, so the caller must go by the answer 0 before
    // reading it.
    if (!s) return 0;
    if (rows) *rows = s->retargets;
    return s->retarget_count < 8 ? s->retarget_count : 8;
}

const tarn_character_def *tarn_content_character(const char *code) {
    if (!live.loaded || !code || !*code) return nullptr;
    int i = character_with_code(code);
    return i >= 0 ? &live.characters[i] : nullptr;
}

const tarn_character_def *tarn_content_character_id(int id) {
    if (!live.loaded || id < 0 || id > 63 || !live.characters[id].code[0]) return nullptr;
    return &live.characters[id];
}

int tarn_dancer_stage(int id) {
    const tarn_character_def *c = tarn_content_character_id(id);
    // An empty slot falls through as well: with content loaded, an id from 0 to 11 without a
    // character still answers itself.
    if (c) return c->home_stage;
    return id >= 0 && id < 12 ? id : -1;
}

int tarn_dancer_mirror_id(int id) {
    const tarn_character_def *c = tarn_content_character_id(id);
    if (!c || !c->mirror_as[0]) return id;
    // mirror_as is looked up in the roster; when it is not found there, the dancer keeps its own
    // id.
    int r = tarn_roster_id(c->mirror_as);
    return r >= 0 ? r : id;
}

const char *tarn_light_trigger_name(int i) { return i >= 0 && i < 7 ? triggers[i] : nullptr; }

const char *tarn_light_key_name(int i) { return i >= 0 && i < 3 ? light_names[i] : nullptr; }

const char *tarn_view_label_key(int i) { return i >= 0 && i < 12 ? view_labels[i] : nullptr; }
