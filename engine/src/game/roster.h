// The dancer roster: the code of each of the 64 dancer slots (at most 7 characters in 8-byte
// slots) and the roster count, the highest set slot plus one. The content hands every slot's code
// over at each commit; the content accessors fall back to slots 0..11 for stage codes when no
// content is loaded. The file names of a dancer's archives come from its content record. Main
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_roster {
    char codes[64][8];
    int32_t count;
};

tarn_roster *tarn_roster_codes_store(void);
// Stores the code (null stands for the empty text) in slot 0..63, other slots are ignored, and
// recounts the roster.
void tarn_roster_set_code(int slot, const char *code);
int tarn_roster_count(void);
// 1 when slot 0..63 holds a code.
int tarn_roster_has(int slot);
// The first slot below the count holding the code, -1 when none does (also for a null or empty
// code).
int tarn_roster_id(const char *code);
// The file name of a dancer's archive into buffer: kind nonzero picks its sheet archives, kind 0
// its body archives, by costume and side. 1 when the name is not empty; 0 without content, for an
// empty slot or for slots outside 0..63.
int tarn_roster_path(char *buffer, size_t size, int dancer, int second_side, int costume, int kind);
