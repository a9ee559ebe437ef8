// The stage content files: "stages/<code>.bdat", one per disc stage, with its identity, song
// channels and volumes, the sound-bank choice, both beat charts, the floor grid, the two light
// sets and their retargets, the overlay bytes the engine's own stage data reads through disc
// descriptors, and named overlay tables; and the list "stages/stages.bdat". The floor, light and
// table values come from the extraction steps over the stage overlay; the rest from the
// executable. Static scratch records: one stage at a time.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_assets;
struct tarn_exe;

// The content can hold this much of a stage's overlay: 32 runs of at most 64 bytes, 512 in all.
enum { TARN_DISC_RUNS = 32, TARN_DISC_BYTES = 512, TARN_DISC_RUN_BYTES = 64 };

// Writes dir/"stages/<code lower>.bdat" for stage `id` whose archive lies at `path`; 1 when the
// file was written and closed, 0 (after the stop message) when it could not be. A missing archive,
// overlay or floor is logged and written around.
int tarn_stage_file_write(tarn_assets *assets, const tarn_exe *view, const char *dir, int id, const char *code,
                          const char *path);
// Writes dir/"stages/stages.bdat"; 1 when it closed without error.
int tarn_stage_list_write(const char *dir, const char (*codes)[8], int count);

// Marks, in `marks` (one byte per overlay body byte), the bytes a disc descriptor text reads.
void tarn_stage_mark_descriptor(uint8_t *marks, size_t length, const char *text);
// Marks every descriptor of the engine's stage data file at path; 0 when it cannot be loaded.
int tarn_stage_mark_file(uint8_t *marks, size_t length, const char *path);
