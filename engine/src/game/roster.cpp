// The dancer roster's codes.
#include "game/roster.h"

#include <cstdio>
#include <cstring>

namespace {
tarn_roster roster;
}

tarn_roster *tarn_roster_codes_store(void) { return &roster; }

void tarn_roster_set_code(int slot, const char *code) {
    if (slot < 0 || slot >= 64) return;
    snprintf(roster.codes[slot], sizeof roster.codes[slot], "%.7s", code ? code : "");
    roster.count = 0;
    for (int i = 63; i >= 0; i--)
        if (roster.codes[i][0]) {
            roster.count = i + 1;
            break;
        }
}

int tarn_roster_id(const char *code) {
    if (!code || !*code) return -1;
    for (int i = 0; i < 64; i++)
        if (strcmp(roster.codes[i], code) == 0) return i;
    return -1;
}
