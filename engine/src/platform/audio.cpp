// The audio device on SDL2: SDL_OpenAudioDevice with a callback, whose device lock
// (SDL_LockAudioDevice, a recursive mutex SDL also holds around every callback) serialises the
// main thread's mixer calls and the music player's state changes against the mix. While the device
// is open `audio_stream` points at the mixer it feeds, so the frame clock can tell that audio
// plays; the device id is `audio_device`.
#include "platform/audio.h"

#include "format/mixer.h"
#include "format/music.h"
#include "platform/frame_clock.h"
#include "platform/platform.h"
#include "util/core.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

namespace {

// Feeds the platform's mixer to an SDL device. SDL's audio thread enters through audio_callback,
// and the fill function mixes in pieces of at most this many frames, then publishes the music
// position with a time stamp. Sounds from the main thread go through play, which gives the mixer
// its own copy of the samples. Calls that change slots, the hold or the attached music take
// device_lock, while volumes, levels, hush and mono are single atomic stores without it. Opening
// initialises the mixer even when no device can be had, so it comes before the other calls.
constexpr int chunk_frames = 1024;

// Holds the device lock for a scope; nothing to hold without a device.
struct device_lock {
    // Kept as a copy, so the unlock hits the device that was locked even if p->audio_device
    // changes within the scope.
    SDL_AudioDeviceID id;
    explicit device_lock(const tarn_platform *p) : id(p->audio_device) {
        if (id) SDL_LockAudioDevice(id);
    }
    ~device_lock() {
        if (id) SDL_UnlockAudioDevice(id);
    }
    device_lock(const device_lock &) = delete;
    device_lock &operator=(const device_lock &) = delete;
};

// user is the platform given to SDL in open, so it must stay alive until the device is closed.
void audio_callback(void *user, Uint8 *stream, int len) {
    tarn_platform_audio_fill(static_cast<tarn_platform *>(user), stream, len);
}

// op 0 locks, op 1 unlocks and op 2 detaches the player from the mixer. The detach locks for
// itself, which works even between ops 0 and 1 because the mutex is recursive.
void music_hook(void *user, tarn_music *music, int op) {
    auto *p = static_cast<tarn_platform *>(user);
    if (op == 0 && p->audio_device) SDL_LockAudioDevice(p->audio_device);
    if (op == 1 && p->audio_device) SDL_UnlockAudioDevice(p->audio_device);
    if (op == 2) {
        // Without a device nothing mixes, but the mixer must not keep a pointer to a freed player.
        device_lock lock(p);
        // The comparison keeps an old player that is going away from detaching the one that
        // replaced it.
        if (p->mixer.music == music) tarn_mixer_set_music(&p->mixer, nullptr);
    }
}

// Does nothing without a device. Copying before the lock and freeing after it keeps the time the
// audio thread can be held up down to the mixer call alone.
void play(tarn_platform *p, int slot, const int16_t *samples, uint32_t frames, uint32_t rate, int stereo, int loop,
          int left, int right) {
    if (!p || !samples || !frames || !p->audio_device) return;
    // Samples are 16 bits, so 1000 frames take 2000 bytes in mono and 4000 in stereo. Widening
    // first keeps a large frame count from overflowing 32 bits.
    size_t bytes = size_t(frames) * (stereo ? 4 : 2);
    auto *copy = static_cast<int16_t *>(tarn_alloc(bytes));
    if (!copy) return;
    memcpy(copy, samples, bytes);
    int16_t *back;
    {
        device_lock lock(p);
        back = tarn_mixer_play(&p->mixer, slot, copy, frames, rate, stereo, loop, left, right);
    }
    // Frees the buffer tarn_mixer_play handed back, once the lock is released.
    tarn_free(back);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int tarn_platform_audio_open(tarn_platform *p) {
    if (!p) return 0;
    tarn_mixer_init(&p->mixer, 44100);
    p->audio_stream = nullptr;
    p->audio_device = 0;
    p->audio_buffer_frames = p->audio_rate = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want = {};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = chunk_frames;
    want.callback = audio_callback;
    want.userdata = p;
    SDL_AudioSpec have = {};
    // Allowing no changes makes SDL convert for the hardware, so the callback gets the 16-bit
    // stereo layout that the fill function's 4 bytes a frame rely on.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!id) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    p->audio_device = id;
    p->audio_stream = &p->mixer;
    p->audio_buffer_frames = have.samples;
    p->audio_rate = have.freq;
    // SDL opens devices paused, so the callback first runs after the fields above are set.
    SDL_PauseAudioDevice(id, 0);
    return 1;
}

void tarn_platform_audio_close(tarn_platform *p) {
    if (!p) return;
    if (p->audio_device) {
        // Closing waits for a running callback to finish, so it must come before the mixer is
        // freed. The subsystem is released only with an open device, because a failed open has
        // already released its own.
        SDL_CloseAudioDevice(p->audio_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    p->audio_device = 0;
    p->audio_stream = nullptr;
    p->audio_buffer_frames = p->audio_rate = 0;
    // A player still attached keeps its hook; with the device gone the hook locks nothing.
    tarn_mixer_set_music(&p->mixer, nullptr);
    tarn_mixer_free(&p->mixer);
}

// Returns the number of pieces mixed: 10000 bytes are 2500 frames, mixed as 1024, 1024 and 452, so
// 3.
int tarn_platform_audio_fill(tarn_platform *p, uint8_t *out, int bytes) {
    if (!p || !out) return 0;
    int16_t buffer[chunk_frames * 2];
    int chunks = 0;
    while (bytes > 0) {
        int frames = bytes / 4;
        // A rest of under 4 bytes still mixes one frame, of which only the needed bytes are
        // copied. With 0 frames bytes would never shrink and the loop would not end.
        if (frames < 1) frames = 1;
        if (frames > chunk_frames) frames = chunk_frames;
        tarn_mixer_mix(&p->mixer, buffer, uint32_t(frames));
        int n = frames * 4 < bytes ? frames * 4 : bytes;
        memcpy(out, buffer, size_t(n));
        out += n;
        bytes -= n;
        chunks++;
    }
    // -1 means no music is attached. The stores are atomic because tarn_platform_set_music resets
    // the same two fields outside the device lock.
    double heard = p->mixer.music ? tarn_music_position(p->mixer.music) : -1;
    std::atomic_ref<double>(p->music_heard_pos).store(heard, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(p->music_heard_stamp).store(tarn_platform_ticks_ns(), std::memory_order_relaxed);
    return chunks;
}

void tarn_platform_play(tarn_platform *p, const int16_t *samples, uint32_t frames, uint32_t rate, int volume) {
    play(p, -1, samples, frames, rate, 0, -1, volume, volume);
}

void tarn_platform_play_slot(tarn_platform *p, int slot, const int16_t *samples, uint32_t frames, uint32_t rate,
                             int volume) {
    play(p, slot, samples, frames, rate, 0, -1, volume, volume);
}

// Of the public play calls, this one alone takes a loop start and separate left and right volumes;
// the others pass -1 and the same volume twice.
void tarn_platform_play_voice(tarn_platform *p, int slot, const int16_t *samples, uint32_t frames, uint32_t rate,
                              int loop_start, int left, int right) {
    play(p, slot, samples, frames, rate, 0, loop_start, left, right);
}

// samples must hold 2 * frames values, since play copies 4 bytes a frame when stereo is set.
void tarn_platform_play_stereo(tarn_platform *p, int slot, const int16_t *samples, uint32_t frames, uint32_t rate,
                               int volume) {
    play(p, slot, samples, frames, rate, 1, -1, volume, volume);
}

void tarn_platform_set_slot_volume(tarn_platform *p, int slot, int left, int right) {
    if (!p) return;
    device_lock lock(p);
    tarn_mixer_set_slot_volume(&p->mixer, slot, left, right);
}

void tarn_platform_stop_slot(tarn_platform *p, int slot) {
    if (!p) return;
    device_lock lock(p);
    tarn_mixer_stop_slot(&p->mixer, slot);
}

int tarn_platform_slot_playing(tarn_platform *p, int slot) {
    if (!p) return 0;
    device_lock lock(p);
    return tarn_mixer_active(&p->mixer, slot) > 0;
}

void tarn_platform_stop_voices(tarn_platform *p) {
    if (!p) return;
    device_lock lock(p);
    tarn_mixer_stop_voices(&p->mixer);
}

void tarn_platform_set_audio_hold(tarn_platform *p, int mode, int level) {
    if (!p) return;
    device_lock lock(p);
    // The comparison reads mixer state and so belongs under the lock. Repeating the current mode
    // and level leaves the mixer untouched.
    if (mode != p->mixer.hold_mode || level != p->mixer.hold_level) tarn_mixer_set_hold(&p->mixer, mode, level);
}

void tarn_platform_set_music(tarn_platform *p, tarn_music *music) {
    if (!p) return;
    // The hook goes in before the mixer sees the player, so an attached player already has the
    // means to lock and to detach itself. Null just detaches the current one.
    if (music) tarn_music_set_hook(music, music_hook, p);
    {
        device_lock lock(p);
        tarn_mixer_set_music(&p->mixer, music);
    }
    // Clears what was published for the previous player, so its position is not taken for the new
    // one's.
    std::atomic_ref<double>(p->music_heard_pos).store(-1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(p->music_heard_stamp).store(0, std::memory_order_relaxed);
}

void tarn_platform_set_music_volume(tarn_platform *p, int volume) {
    // Out-of-range volumes are pulled in: 200 is stored as 128 and -5 as 0. The atomic store lets
    // this run during a mix without waiting for the device lock.
    if (p) std::atomic_ref<int32_t>(p->mixer.music_volume).store(clamp(volume, 0, 128), std::memory_order_relaxed);
}

void tarn_platform_set_gains(tarn_platform *p, int music, int effects) {
    if (!p) return;
    std::atomic_ref<int32_t>(p->mixer.music_level).store(clamp(music, 0, 100), std::memory_order_relaxed);
    std::atomic_ref<int32_t>(p->mixer.effects_level).store(clamp(effects, 0, 100), std::memory_order_relaxed);
}

void tarn_platform_set_hush(tarn_platform *p, int on) {
    // Reduced to 0 or 1 before it is narrowed to 8 bits, where an on value of 256 would otherwise
    // turn into 0.
    if (p) std::atomic_ref<uint8_t>(p->mixer.hush).store(on ? 1 : 0, std::memory_order_relaxed);
}

void tarn_platform_set_mono(tarn_platform *p, int on) {
    if (p) std::atomic_ref<uint8_t>(p->mixer.mono).store(on ? 1 : 0, std::memory_order_relaxed);
}

void tarn_platform_set_audio_paused(tarn_platform *p, int paused) {
    // Pausing keeps the device open and audio_stream set. SDL stops calling back meanwhile, so the
    // published music position and stamp stand still.
    if (p && p->audio_device) SDL_PauseAudioDevice(p->audio_device, paused ? 1 : 0);
}
