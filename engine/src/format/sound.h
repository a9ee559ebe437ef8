// The sound bank every audio part uses: clips (PCM, or the compact VAG or FLAC bytes they were
// read as) and cues (the sound ids game logic plays, each naming a clip with its rate, level,
// gain and pan). A bank owns all its buffers and ends with tarn_sound_bank_free.
#pragma once
#include <cstddef>
#include <cstdint>

enum tarn_sound_encoding : uint8_t { TARN_SOUND_PCM = 0, TARN_SOUND_VAG = 1, TARN_SOUND_FLAC = 2 };

// Full volume: the product of three 0..127 volumes (master, program, tone).
constexpr int32_t TARN_SOUND_FULL_GAIN = 127 * 127 * 127;

struct tarn_sound_clip {
    char name[32];
    int16_t *samples;       // mono PCM, or null when only the encoded form is kept
    int32_t frames;
    uint32_t rate;          // Hz
    int32_t loop_start;     // -1 when the clip does not loop
    uint8_t *encoded;       // owned; null when none
    uint32_t encoded_size;
    uint8_t encoding;       // tarn_sound_encoding
};

struct tarn_sound_cue {
    uint16_t id;
    int32_t clip;           // index in the same bank, -1 for none
    uint32_t rate;          // 0: the clip's own rate
    int32_t level;          // 0..127, used when the caller gives none
    int32_t bank;           // position of its VAB header in the SEDT table
    int32_t gain;           // master x program x tone volume
    uint8_t pan;            // 0..127, 64 centre
    uint8_t program_pan;    // 0..127, 64 centre
};

struct tarn_sound_bank {
    tarn_sound_clip *clips;
    int32_t clip_count;
    tarn_sound_cue *cues;
    int32_t cue_count;
};

// 1 when the SEDT table's VAB banks gave at least one clip.
int tarn_sound_decode_sedt(tarn_sound_bank *bank, const uint8_t *bytes, size_t size);
void tarn_sound_bank_free(tarn_sound_bank *bank);
// The clip's PCM: its own samples (*out_to_free null) or a newly decoded buffer that is also put
// in *out_to_free for the caller to tarn_free; null when it cannot give its frame count.
const int16_t *tarn_sound_samples(const tarn_sound_clip *clip, int16_t **out_to_free);
