// The dancer roster's codes.
#include "game/roster.h"

#include <cstdio>
#include <cstring>

#include "script/content.h"

namespace {
// Holds the one shared table of dancer codes and looks dancers up in it. Setting a code recounts
// the table, and the lookup by code relies on that count to bound its search. Archive names are
// read from the content records instead.
tarn_roster roster;
}

tarn_roster *tarn_roster_codes_store(void) { return &roster; }

void tarn_roster_set_code(int slot, const char *code) {
    if (slot < 0 || slot >= 64) return;
    snprintf(roster.codes[slot], sizeof roster.codes[slot], "%.7s", code ? code : "");
    // Counting from the top lets a cleared last slot shrink the count, while gaps stay inside it:
    // codes in slots 0 and 5 give 6.
    roster.count = 0;
    for (int i = 63; i >= 0; i--)
        if (roster.codes[i][0]) {
            roster.count = i + 1;
            break;
        }
}

int tarn_roster_count(void) { return roster.count; }

int tarn_roster_has(int slot) { return slot >= 0 && slot < 64 && roster.codes[slot][0] != 0; }

int tarn_roster_id(const char *code) {
    if (!code || !*code) return -1;
    for (int i = 0; i < roster.count && i < 64; i++)
        if (strcmp(roster.codes[i], code) == 0) return i;
    return -1;
}

int tarn_roster_path(char *buffer, size_t size, int dancer, int second_side, int costume, int kind) {
    if (buffer && size) buffer[0] = 0;
    if (dancer < 0 || dancer >= 64) return 0;
    const tarn_character_def *c = tarn_content_character_id(dancer);
    if (!c) return 0;
    int k = costume ? 1 : 0, s = second_side ? 1 : 0;
    const char *name = kind ? c->costume_textures[k][s] : c->costume_meshes[k][s];
    // The buffer was emptied on entry, so a 0 answer leaves empty text in it.
    if (!name[0]) return 0;
    if (buffer && size) snprintf(buffer, size, "%.*s", static_cast<int>(sizeof c->costume_textures[0][0]), name);
    return 1;
}
