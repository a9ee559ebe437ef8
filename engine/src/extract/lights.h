// The stage lights a stage overlay sets up at run time, the light targets its score triggers
// switch to, and the numeric tables kept inside the overlay, recovered into the content's own
// stage records. The lights run the overlay's set-up (and draw) routines in the interpreter;
// the other two only read overlay bytes. Static scratch: one extraction at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/stages.h"

// The normal light set (its found flag is the result) and, when alt is given, the set the game
// uses when dancer slot 0 is the computer, zeroed when it cannot be found or equals the normal.
int tarn_extract_stage_lights(const uint8_t *exe, size_t exe_length, const uint8_t *overlay, size_t overlay_length,
                              int stage, tarn_stage_lights *lights, tarn_stage_lights *alt);
// The retarget rows of a stage code (at most max); their number.
int tarn_extract_light_retargets(const uint8_t *overlay, size_t overlay_length, const char *code,
                                 tarn_light_retarget *rows, int max);
// The named overlay tables of a stage code (at most max); their number.
int tarn_extract_stage_tables(const uint8_t *overlay, size_t overlay_length, const char *code,
                              tarn_stage_table *tables, int max);
