// Sound banks from SEDT tables, and PCM on demand. Clips keep the VAG bytes they were read as, so
// a loaded bank costs its disc size; a cue only ever names a clip that exists in its bank.
#include "format/sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/bytes.h"
#include "format/flac.h"
#include "format/sedt.h"
#include "format/vab.h"
#include "util/core.h"

namespace {

// Turns a SEDT table into a bank in one pass over its paired VAB headers and bodies: each pair
// first appends its clips, then its cues, because a cue is tied to a clip by its position in the
// bank. The array capacities live in the decoding call, not in the bank. Clips leave here without
// PCM; asking for samples later decodes the kept bytes into a buffer that the bank does not hold.
constexpr int max_vabs = 32;

// Room goes 0, 16, 32, 64 and so on. On failure the old array and its room stay as they were, so
// the bank can still be freed. Items are moved as raw bytes, so T must be a plain struct.
template <typename T>
bool grow(T **items, int32_t count, int32_t *room) {
    if (count < *room) return true;
    int32_t next = *room ? *room * 2 : 16;
    auto *grown = static_cast<T *>(tarn_realloc(*items, sizeof(T) * (size_t)next));
    if (!grown) return false;
    *items = grown;
    *room = next;
    return true;
}

// Appends the clips of one VAB, in VAG order; a failed copy or growth ends this VAB's clips.
void add_clips(tarn_sound_bank *bank, int32_t *room, const tarn_sedt &s, const tarn_vab &vab,
               const tarn_sedt_entry &body) {
    uint64_t used = 0;
    for (uint32_t j = 1; j <= vab.vag_count && j <= 255; j++) {
        uint32_t len = vab_vag_size(s.bytes, s.size, &vab, j);
        // Stopping rather than skipping keeps VAG j at clip base + j - 1, which add_cues relies
        // on.
        if (len == 0 || used + len > body.size) break;
        const uint8_t *src = s.bytes + body.offset + used;
        used += len;
        auto *copy = static_cast<uint8_t *>(tarn_alloc(len));
        // The bank does not own the copy until it has a slot, so a failed growth must free it
        // here.
        if (!copy || !grow(&bank->clips, bank->clip_count, room)) {
            tarn_free(copy);
            break;
        }
        std::memcpy(copy, src, len);
        tarn_sound_clip &c = bank->clips[bank->clip_count++];
        // Grown memory is uninitialised; the null samples pointer is what sends tarn_sound_samples
        // to the encoded bytes.
        std::memset(&c, 0, sizeof c);
        std::snprintf(c.name, sizeof c.name, "v%02u", j);
        c.encoded = copy;
        c.encoded_size = len;
        c.encoding = TARN_SOUND_VAG;
        c.frames = vag_measure(copy, len, &c.loop_start);
        c.rate = vab_vag_rate(vab_center_note(s.bytes, s.size, &vab, (int)j));
    }
}

// Record r takes its gain, pan and tones from program r of the VAB. A record without a matching
// tone is still added, with clip -1 and rate 0.
void add_cues(tarn_sound_bank *bank, int32_t *room, const tarn_sedt &s, const tarn_vab &vab, int h,
              int32_t base, const tarn_sedt_entry &table) {
    if (table.size <= 3) return;
    const uint8_t *t = s.bytes + table.offset;
    uint32_t c = rd_u32le(t);
    // A 20-byte table has room for two records (4 + 16). The 64-bit product keeps a huge count
    // from wrapping past this test.
    if (4 + 8ull * c > table.size) return;
    for (uint32_t r = 0; r < c; r++) {
        const uint8_t *rec = t + 4 + 8 * (size_t)r;
        if (!grow(&bank->cues, bank->cue_count, room)) {
            // A failed growth drops the cues of earlier VABs too; room returns to 0 to match the
            // null array.
            tarn_free(bank->cues);
            bank->cues = nullptr;
            bank->cue_count = 0;
            *room = 0;
            return;
        }
        tarn_sound_cue cue{};
        cue.id = rd_u16le(rec);
        cue.clip = -1;
        // Bits 6 to 12: 0x1000 gives level 64.
        cue.level = (rd_u16le(rec + 2) >> 6) & 127;
        cue.bank = h;
        cue.gain = TARN_SOUND_FULL_GAIN;
        cue.pan = 64;
        cue.program_pan = 64;
        uint32_t tone_word = rd_u32le(rec + 4);
        // 0x1E40 gives note 60 and fine 64.
        int note = (int)((tone_word >> 7) & 127), fine = (int)(tone_word & 127);
        if (r < vab.program_count) {
            uint64_t prog = vab.offset + 32 + 16ull * r;
            int master = 127, volume = 127;
            if (vab.offset + 24 < s.size && prog + 4 < s.size) {
                master = s.bytes[vab.offset + 24];
                volume = s.bytes[prog + 1];
                cue.program_pan = s.bytes[prog + 4];
            }
            for (int k = 0; k < 16; k++) {
                // Each program has 16 tones of 32 bytes, hence the 512-byte stride; the first tone
                // whose note range fits wins.
                uint64_t at = vab.tone_offset + 512ull * r + 32ull * k;
                if (at + 32 > s.size) break;
                const uint8_t *tone = s.bytes + at;
                int number = (int16_t)rd_u16le(tone + 22);
                if (number < 1 || (uint32_t)number > vab.vag_count) continue;
                if (note < tone[6] || note > tone[7]) continue;
                // A tone may name a VAG whose clip could not be read; the cue then stays silent
                // rather than point past the bank's clips.
                if (base + number - 1 >= bank->clip_count) break;
                cue.clip = base + number - 1;
                cue.gain = master * volume * tone[2];
                cue.pan = tone[3];
                // Fine counts 1/128 semitone (1536 = 12 x 128). With tone[4] at 60, note 72 and
                // fine 0 give 88200; the 0.5 rounds to nearest.
                cue.rate = (uint32_t)(44100.0 * std::pow(2.0, fine / 1536.0 + (note - tone[4]) / 12.0) + 0.5);
                break;
            }
        }
        bank->cues[bank->cue_count++] = cue;
    }
}

}  // namespace

int tarn_sound_decode_sedt(tarn_sound_bank *bank, const uint8_t *bytes, size_t size) {
    if (!bank) return 0;
    // Overwrites the bank without freeing it, so one that still owns buffers must be freed first.
    std::memset(bank, 0, sizeof *bank);
    tarn_sedt s;
    if (!sedt_open(&s, bytes, size)) return 0;
    int heads[max_vabs], bodies[max_vabs];
    int pairs = sedt_pair_vabs(&s, heads, bodies, max_vabs);
    if (pairs > max_vabs) pairs = max_vabs;
    int32_t clip_room = 0, cue_room = 0;
    uint32_t n = s.count;
    for (int p = 0; p < pairs; p++) {
        int h = heads[p], b = bodies[p];
        tarn_vab vab;
        if (!vab_parse(s.bytes, s.size, s.entries[h].offset, &vab)) continue;
        int32_t base = bank->clip_count;
        add_clips(bank, &clip_room, s, vab, s.entries[b]);
        // Cues need a table laid out in thirds: headers, bodies, cue tables. With n = 9, header 1
        // pairs with body 4 and cue table 7.
        if (n >= 3 && (uint32_t)h < n / 3 && (uint32_t)b == h + n / 3)
            add_cues(bank, &cue_room, s, vab, h, base, s.entries[h + 2 * n / 3]);
    }
    sedt_close(&s);
    if (bank->clip_count > 0) return 1;
    tarn_sound_bank_free(bank);  // cues without a single clip are no bank
    return 0;
}

void tarn_sound_bank_free(tarn_sound_bank *bank) {
    if (!bank) return;
    for (int32_t i = 0; i < bank->clip_count; i++) {
        tarn_free(bank->clips[i].samples);
        tarn_free(bank->clips[i].encoded);
    }
    tarn_free(bank->clips);
    tarn_free(bank->cues);
    std::memset(bank, 0, sizeof *bank);
}

const int16_t *tarn_sound_samples(const tarn_sound_clip *clip, int16_t **out_to_free) {
    if (out_to_free) *out_to_free = nullptr;
    // Even a clip with its own PCM gives null when out_to_free is null.
    if (!clip || !out_to_free) return nullptr;
    if (clip->samples) return clip->samples;
    if (!clip->encoded || clip->frames < 0) return nullptr;
    if (clip->encoding == TARN_SOUND_FLAC) {
        tarn_flac_pcm pcm;
        if (!tarn_flac_decode(clip->encoded, clip->encoded_size, &pcm)) return nullptr;
        // Extra frames are accepted, since callers read only clip->frames.
        if (pcm.channels != 1 || pcm.frames < (uint32_t)clip->frames) {
            tarn_free(pcm.samples);
            return nullptr;
        }
        *out_to_free = pcm.samples;
        return pcm.samples;
    }
    if (clip->encoding == TARN_SOUND_VAG) {
        size_t room = (size_t)clip->frames;
        // A 16-byte VAG block decodes to 28 samples, so two per byte is enough: 1600 bytes give
        // 2800 samples in a room of 3200.
        if (room < 2 * (size_t)clip->encoded_size) room = 2 * (size_t)clip->encoded_size;
        auto *out = static_cast<int16_t *>(tarn_alloc(sizeof(int16_t) * (room ? room : 1)));
        if (!out) return nullptr;
        if (vag_decode(clip->encoded, clip->encoded_size, out, room) < clip->frames) {
            tarn_free(out);
            return nullptr;
        }
        *out_to_free = out;
        return out;
    }
    return nullptr;
}
