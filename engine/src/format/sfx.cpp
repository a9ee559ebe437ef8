// The cue player. A cue is found in the requested bank first, then in the others in order; the
// first cue with the id decides, even when its clip cannot be played. Volumes arrive on the
// console's 0..127 scale, get the master scale, then the step to the mixer's 0..128 scale, then
// the cue's pan gains. The PCM a clip decodes to lives only for the call: the players copy it.
#include "format/sfx.h"

#include "format/sound.h"
#include "util/core.h"

#include <cmath>
#include <cstring>

namespace {

// Turns a cue id into samples, a rate and left and right volumes, and hands them to a player
// callback. A lookup picks the cue and gets its PCM, the cue's gain and pans become two factors,
// and those factors are kept per slot so that a later volume change can be scaled alike. Banks are
// borrowed and must outlive the record, and a player must be set before a cue can sound. The mute
// list is one for the whole process, shared by all records.
struct mutes {
    uint16_t ids[TARN_SFX_MUTES];
    int count;
} g_mutes;

// The result of one lookup. The caller releases to_free, not samples, and only once it has
// finished reading the samples.
struct resolved {
    const tarn_sound_cue *cue;
    const tarn_sound_clip *clip;
    const int16_t *samples;
    int16_t *to_free;
};

// The cue's clip and its PCM; false when the cue names no playable clip.
bool playable(const tarn_sound_bank *bank, const tarn_sound_cue *cue, resolved *out) {
    out->cue = cue;
    if (cue->clip < 0 || cue->clip >= bank->clip_count) return false;
    out->clip = &bank->clips[cue->clip];
    // Later code casts the frame count to unsigned and sizes a copy by it, so it must be positive
    // here.
    if (out->clip->frames <= 0) return false;
    out->samples = tarn_sound_samples(out->clip, &out->to_free);
    return out->samples != nullptr;
}

// The first match in table order wins when ids repeat. A null bank counts as not found, so the
// search moves on to the next one.
const tarn_sound_cue *find_cue(const tarn_sound_bank *bank, int cue_id) {
    if (!bank) return nullptr;
    for (int32_t i = 0; i < bank->cue_count; i++)
        if (bank->cues[i].id == cue_id) return &bank->cues[i];
    return nullptr;
}

// 1 found and playable, 0 found but unplayable, -1 not found.
int resolve(const tarn_sfx *s, int cue_id, int bank_id, resolved *out) {
    *out = {};
    // Pass 0 takes only banks with the requested id and pass 1 only the others: ids 5, 7, 9 with 7
    // requested are searched as 7, 5, 9. For -1 the filter is off and one pass covers all banks in
    // order.
    for (int pass = bank_id == -1 ? 1 : 0; pass < 2; pass++)
        for (int b = 0; b < s->bank_count; b++) {
            bool requested = s->bank_ids[b] == bank_id;
            if (bank_id != -1 && (pass == 0) != requested) continue;
            const tarn_sound_cue *cue = find_cue(s->banks[b], cue_id);
            if (cue) return playable(s->banks[b], cue, out) ? 1 : 0;
        }
    return -1;
}

// Each pan lowers only the side it points away from, and the two pans multiply. Both 63 and 64 are
// centre. With a base gain of 1, pan 95 and program pan 64, left is 32/63, about 0.51, and right
// stays 1.
void gains(const tarn_sound_cue *cue, float *left, float *right) {
    float g = float(cue->gain) / 2048383.0f;
    int p = cue->pan, q = cue->program_pan;
    if (p > 63) {
        *left = g * float(127 - p) / 63;
        *right = g;
    } else {
        *left = g;
        *right = g * float(p) / 63;
    }
    if (q < 64)
        *right *= float(q) / 63;
    else
        *left *= float(127 - q) / 63;
}

// A slot outside the table still plays; its gains are just not kept. A new cue on a slot replaces
// the earlier gains.
void remember(tarn_sfx *s, int slot, float left, float right) {
    if (slot < 0 || slot >= TARN_SFX_SLOTS) return;
    s->slot_gain_left[slot] = left;
    s->slot_gain_right[slot] = right;
}

// The caller's 0..127 volume on the mixer's scale.
int mixer_volume(const tarn_sfx *s, int volume) {
    // The products are 64-bit so they cannot overflow, and both divisions truncate: 127 at master
    // 1/2 becomes 63, then 63 again on the mixer's scale.
    if (s->master_den > 0) volume = int(int64_t(volume) * s->master_num / s->master_den);
    return int(int64_t(volume) * 128 / 127);
}

// A cue rate of 0 means the clip's own rate.
uint32_t rate_of(const resolved &r) { return r.cue->rate ? r.cue->rate : r.clip->rate; }

}  // namespace

// The lone bank gets id -1, yet a request for another id still reaches it through the second pass
// of resolve.
tarn_sfx *tarn_sfx_create(tarn_sound_bank *bank) {
    const int32_t id = -1;
    return tarn_sfx_create_banks(&bank, &id, 1);
}

tarn_sfx *tarn_sfx_create_banks(tarn_sound_bank *const *banks, const int32_t *ids, int count) {
    // Only the first bank must be present, since it becomes the active one; later null banks are
    // passed over by the lookup.
    if (!banks || count < 1 || count > TARN_SFX_BANKS || !banks[0]) return nullptr;
    tarn_sfx *s = static_cast<tarn_sfx *>(tarn_calloc(1, sizeof(tarn_sfx)));
    if (!s) return nullptr;
    for (int i = 0; i < count; i++) {
        s->banks[i] = banks[i];
        s->bank_ids[i] = ids ? ids[i] : -1;
    }
    s->bank_count = count;
    s->active_bank = banks[0];
    s->master_num = s->master_den = 1;
    return s;
}

void tarn_sfx_destroy(tarn_sfx *s) { tarn_free(s); }

void tarn_sfx_set_player(tarn_sfx *s, tarn_sfx_player fn, void *user) {
    if (!s) return;
    s->player = fn;
    s->player_user = user;
}

void tarn_sfx_set_player_ex(tarn_sfx *s, tarn_sfx_player_ex fn, void *user) {
    if (!s) return;
    s->player_ex = fn;
    s->player_ex_user = user;
}

void tarn_sfx_set_master(tarn_sfx *s, int num, int den) {
    // A refused ratio leaves the old one in force. A numerator of 0 is allowed and silences cues.
    if (!s || num < 0 || den <= 0) return;
    s->master_num = num;
    s->master_den = den;
}

// The cue lookup goes by bank id and does not consult this choice.
void tarn_sfx_set_vag_bank(tarn_sfx *s, int index) {
    if (s && index >= 0 && index < s->bank_count) s->active_bank = s->banks[index];
}

int tarn_sfx_play_cue(tarn_sfx *s, int cue_id, int bank_id, int slot, int volume) {
    if (!s || !s->player) return 0;
    // A muted cue reports success without being looked up, so even an unknown id returns 1 while
    // muted.
    if (tarn_sfx_cue_muted(cue_id)) return 1;
    resolved r;
    if (resolve(s, cue_id, bank_id, &r) != 1) return 0;
    // A negative volume asks for the cue's own level.
    int v = mixer_volume(s, volume < 0 ? r.cue->level : volume);
    float gl, gr;
    gains(r.cue, &gl, &gr);
    remember(s, slot, gl, gr);
    // Adding 0.5 rounds to nearest: volume 100 with gains 0.51 and 1 gives 51 and 100.
    int L = int(float(v) * gl + 0.5f), R = int(float(v) * gr + 0.5f);
    // Only the extended player takes a loop start, and a sound without a slot could not be stopped
    // by slot, so it plays once.
    bool loops = r.clip->loop_start >= 0 && slot >= 0 && s->player_ex;
    // The plain player has one volume, so it serves equal sides; with no extended player it gets
    // the louder side and the pan is lost.
    if (s->player_ex && (L != R || loops))
        s->player_ex(s->player_ex_user, slot, r.samples, uint32_t(r.clip->frames), rate_of(r),
                     loops ? r.clip->loop_start : -1, L, R);
    else
        s->player(s->player_user, slot, r.samples, uint32_t(r.clip->frames), rate_of(r), L > R ? L : R);
    tarn_free(r.to_free);
    return 1;
}

// Unlike the single-volume call, this has no fallback to the plain player and does not replace a
// negative volume with the cue's level.
int tarn_sfx_play_cue_ex(tarn_sfx *s, int cue_id, int bank_id, int slot, int left_volume, int right_volume) {
    if (!s || !s->player_ex) return 0;
    if (tarn_sfx_cue_muted(cue_id)) return 1;
    resolved r;
    if (resolve(s, cue_id, bank_id, &r) != 1) return 0;
    float gl, gr;
    gains(r.cue, &gl, &gr);
    remember(s, slot, gl, gr);
    int L = int(float(mixer_volume(s, left_volume)) * gl + 0.5f);
    int R = int(float(mixer_volume(s, right_volume)) * gr + 0.5f);
    s->player_ex(s->player_ex_user, slot, r.samples, uint32_t(r.clip->frames), rate_of(r),
                 slot < 0 ? -1 : r.clip->loop_start, L, R);
    tarn_free(r.to_free);
    return 1;
}

// The copy belongs to the caller, and the outputs are written only when it was allocated. Mutes
// are not consulted.
int16_t *tarn_sfx_cue_clip(tarn_sfx *s, int cue_id, uint32_t *out_frames, uint32_t *out_rate, int *out_volume) {
    if (!s) return nullptr;
    resolved r;
    if (resolve(s, cue_id, -1, &r) != 1) return nullptr;
    auto *copy = static_cast<int16_t *>(tarn_alloc(size_t(r.clip->frames) * 2));
    if (copy) {
        memcpy(copy, r.samples, size_t(r.clip->frames) * 2);
        float gl, gr;
        gains(r.cue, &gl, &gr);
        if (out_frames) *out_frames = uint32_t(r.clip->frames);
        if (out_rate) *out_rate = rate_of(r);
        if (out_volume) *out_volume = int(float(mixer_volume(s, r.cue->level)) * (gl > gr ? gl : gr) + 0.5f);
    }
    tarn_free(r.to_free);
    return copy;
}

void tarn_sfx_slot_volume(const tarn_sfx *s, int slot, int *left, int *right) {
    if (!s || !left || !right || slot < 0 || slot >= TARN_SFX_SLOTS) return;
    // Only the slot's gains are applied below, so the caller brings volumes already on the scale
    // it wants.
    if (*left <= 0 && *right <= 0) return;
    *left = int(std::lround(float(*left) * s->slot_gain_left[slot]));
    *right = int(std::lround(float(*right) * s->slot_gain_right[slot]));
}

int tarn_sfx_cue_muted(int cue_id) {
    for (int i = 0; i < g_mutes.count; i++)
        if (g_mutes.ids[i] == cue_id) return 1;
    return 0;
}

void tarn_sfx_mute_cue(int cue_id, int on) {
    for (int i = 0; i < g_mutes.count; i++)
        if (g_mutes.ids[i] == cue_id) {
            // The last id fills the hole, so order is not kept: removing 3 from 3, 8, 5 leaves 5,
            // 8.
            if (!on) g_mutes.ids[i] = g_mutes.ids[--g_mutes.count];
            return;
        }
    // Reached only when the id is not listed, which keeps ids unique. A full list ignores the
    // request.
    if (on && g_mutes.count < TARN_SFX_MUTES) g_mutes.ids[g_mutes.count++] = uint16_t(cue_id);
}
