// The camera director's record: the tables the battle's camera setup hands the director (the path
// words, the timeline marks, the cut rows and the neutral eye and target), read from the game's
// executable or filled by the rules tables. This is the record's least form, as far as the rules
// tables read and write it; the director itself, with its run state and its stepping, joins it
// here.
#pragma once
#include <cstdint>

struct tarn_exe;

struct tarn_camdir {
    uint8_t run[64];          // the director's run state, zeroed with the record
    int16_t path[5120];       // a sine table over a turn and a quarter, 4096 = 1
    uint16_t timeline[162];
    uint8_t rebuild_timeline;  // 1: rebuild the marks from the song's beat length
    uint8_t cuts[8][194];
    int32_t cut_count;
    int32_t neutral_eye[3];
    int32_t neutral_target[3];
};

// Zeroes the record and fills it from the executable: 1 when the 10240 bytes of path words are in
// the image, else 0 with the record zeroed.
int tarn_camdir_load(tarn_camdir *camdir, const tarn_exe *exe);
