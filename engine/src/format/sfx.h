// The sound-effect cue player: resolves a cue id over up to 16 sound banks, turns the cue's gain
// and pans and the caller's volume (0..127) into the mixer's volumes (128 unity), and hands the
// clip's PCM to a player callback, which copies it. The banks are borrowed and must outlive the
// record. A process-wide list of up to 32 muted cue ids silences single cues. Main thread only.
#pragma once
#include <cstdint>

struct tarn_sound_bank;

typedef void (*tarn_sfx_player)(void *user, int slot, const int16_t *samples, uint32_t frames, uint32_t rate,
                                int volume);
typedef void (*tarn_sfx_player_ex)(void *user, int slot, const int16_t *samples, uint32_t frames, uint32_t rate,
                                   int loop_start, int left, int right);

enum { TARN_SFX_BANKS = 16, TARN_SFX_SLOTS = 32, TARN_SFX_MUTES = 32 };

struct tarn_sfx {
    tarn_sound_bank *active_bank;
    tarn_sound_bank *banks[TARN_SFX_BANKS];
    int32_t bank_ids[TARN_SFX_BANKS];
    int32_t bank_count;
    tarn_sfx_player player;
    void *player_user;
    tarn_sfx_player_ex player_ex;
    void *player_ex_user;
    int32_t master_num, master_den;
    float slot_gain_left[TARN_SFX_SLOTS], slot_gain_right[TARN_SFX_SLOTS];
};

tarn_sfx *tarn_sfx_create(tarn_sound_bank *bank);
tarn_sfx *tarn_sfx_create_banks(tarn_sound_bank *const *banks, const int32_t *ids, int count);
void tarn_sfx_destroy(tarn_sfx *sfx);
void tarn_sfx_set_player(tarn_sfx *sfx, tarn_sfx_player fn, void *user);
void tarn_sfx_set_player_ex(tarn_sfx *sfx, tarn_sfx_player_ex fn, void *user);
void tarn_sfx_set_master(tarn_sfx *sfx, int num, int den);
void tarn_sfx_set_vag_bank(tarn_sfx *sfx, int index);
// 1 when played or muted; 0 when the cue is missing or unplayable, or the player is not set.
int tarn_sfx_play_cue(tarn_sfx *sfx, int cue_id, int bank_id, int slot, int volume);
int tarn_sfx_play_cue_ex(tarn_sfx *sfx, int cue_id, int bank_id, int slot, int left_volume, int right_volume);
// A copy of the cue's mono PCM (caller frees) with its frames, rate and mixer volume; null when
// the cue is missing or unplayable.
int16_t *tarn_sfx_cue_clip(tarn_sfx *sfx, int cue_id, uint32_t *out_frames, uint32_t *out_rate, int *out_volume);
// Scales the caller's volumes by the pan gains of the last cue started on slot 0..31.
void tarn_sfx_slot_volume(const tarn_sfx *sfx, int slot, int *left, int *right);
int tarn_sfx_cue_muted(int cue_id);
void tarn_sfx_mute_cue(int cue_id, int on);
