// A save slot's completion percentage for the slot screen: by default the share of the disc's
// dancers cleared and opened, or the answer of the content's "completion" script, which is handed
// the slot's progress and the built-in answer. Main thread only (it reads the live content).
#pragma once

struct tarn_records;
struct tarn_slot;

// 1 when roster slots 0..13 are all set with content records and stages 0..11 all exist.
int tarn_completion_disc_set(void);
// Over the set roster slots: a dancer without a clear or unlock rule counts 1 and scores 1 when
// cleared; one with a rule counts 2 and scores 1 when cleared and 1 when cleared or open. Answers
// score x 100 / count, -1 without a roster.
int tarn_completion_builtin(const tarn_records *records);
// 0..100, or -1 for a null slot and when no answer can be given.
int tarn_completion_percent(const tarn_slot *slot);
