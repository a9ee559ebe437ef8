// The dancer roster: the code of each of the 64 dancer slots (at most 7 characters in 8-byte
// slots) and the roster count, the highest set slot plus one. The content hands every slot's code
// over at each commit; the content accessors fall back to slots 0..11 for stage codes when no
// content is loaded. This is the roster's least form, as far as content and scripting use it; the
// battle's own roster operations join it here. Main thread only.
#pragma once
#include <cstdint>

struct tarn_roster {
    char codes[64][8];
    int32_t count;
};

tarn_roster *tarn_roster_codes_store(void);
// Stores the code (null stands for the empty text) in slot 0..63, other slots are ignored, and
// recounts the roster.
void tarn_roster_set_code(int slot, const char *code);
// The slot 0..63 holding the code, -1 when none does (also for a null or empty code).
int tarn_roster_id(const char *code);
