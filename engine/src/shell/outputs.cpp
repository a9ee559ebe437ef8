// The restart and the two disc tools. The restart uses posix_spawn (or execv, in place) with an
// argument vector, so no shell ever reads the path; the tools write their files through
// format/file_out.h.
#include "shell/outputs.h"

#include "shell/app.h"
#include "format/file_out.h"
#include "platform/audio.h"
#include "format/music.h"
#include "format/str.h"
#include "util/core.h"
#include "util/dirs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// POSIX asks the program to declare this itself; relaunch passes it on so that the new process
// inherits the whole environment.
extern char **environ;

// Nothing is put between the directory and the name, so the directory from tarn_exe_dir has to end
// in a separator. A null or empty argv0 falls back to the fixed name, and a result longer than
// size is cut but still terminated.
void relaunch_path(const char *argv0, char *out, int size) {
    const char *name = "tarn_a_wimble";
    if (argv0 && *argv0) {
        name = argv0;
        // Each separator moves the start of the name forward, so the last one wins: "bin/game"
        // ends as "game". Both slash styles count.
        for (const char *p = argv0; *p; p++)
            if (*p == '/' || *p == '\\') name = p + 1;
    }
    snprintf(out, (size_t)size, "%s%s", tarn_exe_dir(nullptr), name);
}

int relaunch(const char *argv0, const char *argument) {
    char path[1300];
    relaunch_path(argv0, path, sizeof path);
    // A null argument simply ends the vector one place earlier, so the new program then sees only
    // its own path.
    char *args[3] = {path, const_cast<char *>(argument), nullptr};
    pid_t pid;
    // posix_spawn returns the error number itself instead of setting errno, hence e goes to the
    // message. It takes the path as given and does not search PATH.
    int e = posix_spawn(&pid, path, nullptr, nullptr, args, environ);
    if (e != 0) {
        char why[200];
        tarn_log_at(TARN_LOG_ERROR, "cannot start %s again: %s\n", path, tarn_strerror(e, why, sizeof why));
        return 0;
    }
    return 1;
}

// On success execv does not return, so everything after it is the failure path.
int restart_in_place(const char *argv0) {
    char path[1300];
    relaunch_path(argv0, path, sizeof path);
    tarn_log_at(TARN_LOG_INFO, "shell: starting again\n");
    // Replacing the process image throws away unflushed stdio buffers, so pending output has to go
    // out first.
    fflush(stdout);
    fflush(stderr);
    // The new program opens its own log; this run's file is closed, not handed over.
    tarn_log_to_file(nullptr);
    char *args[2] = {path, nullptr};
    execv(path, args);
    char why[200];
    tarn_log_at(TARN_LOG_ERROR, "cannot start %s again: %s\n", path, tarn_strerror(errno, why, sizeof why));
    return 1;
}

namespace {

// What fmv_sink needs for each frame. A null platform selects the capture mode, which uses shot
// and frame; otherwise start_ms is the clock the window is paced by.
struct fmv_context {
    const char *shot;
    uint32_t frame;
    tarn_platform *platform;
    uint64_t start_ms;
};

// Takes one decoded frame. Answers 0 once no more frames are wanted (the window was closed, or the
// asked frame was reached) and 1 otherwise.
int fmv_sink(void *user, const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t frame, double seconds) {
    fmv_context *c = static_cast<fmv_context *>(user);
    if (c->platform) {
        // The due time counts from the start of the movie, not from the last frame, so small
        // delays do not add up. With a start of 5000 ms, the frame at 2.0 s is due at 7000; a late
        // frame is shown without waiting.
        uint64_t due = c->start_ms + (uint64_t)(seconds * 1000.0);
        uint64_t now = tarn_platform_ticks();
        if (due > now) tarn_platform_delay((uint32_t)(due - now));
        tarn_platform_present_sized(c->platform, pixels, (int)width, (int)height);
        return tarn_platform_quit(c->platform) ? 0 : 1;
    }
    // Without a picture to write every frame passes, so the run still decodes and counts the whole
    // movie.
    if (!c->shot || frame != c->frame) return 1;
    if (write_png(c->shot, pixels, (int)width, (int)height))
        printf("wrote %s (frame %u, %.2f s)\n", c->shot, frame, seconds);
    return 0;
}

}  // namespace

// Three modes in order: a soundtrack path exports the audio and ends, a headless run decodes and
// may save one frame, and otherwise the movie plays in its own window.
int tarn_fmv_tool(tarn_app *app, const char *disc) {
    const char *name = app->fmv_name;
    size_t n = strlen(name);
    // The comparison is case-sensitive and needs at least one character before the suffix: "INTRO"
    // becomes "INTRO.STR", while "INTRO.STR" stays as it is.
    bool has_suffix = n > 4 && strcmp(name + n - 4, ".STR") == 0;
    char path[1600];
    int len = snprintf(path, sizeof path, "%s/STR/%s%s", disc, name, has_suffix ? "" : ".STR");
    if (len < 0 || len >= (int)sizeof path) {
        tarn_log_at(TARN_LOG_WARN, "the movie's path is too long\n");
        return 1;
    }
    if (app->audio_wav_path) {
        uint32_t frames = 0, rate = 0;
        int16_t *samples = tarn_fmv_audio(path, &frames, &rate);
        if (!samples) {
            tarn_log_at(TARN_LOG_WARN, "no audio in %s\n", path);
            return 1;
        }
        int ok = write_wav(app->audio_wav_path, samples, frames, rate);
        if (ok)
            printf("wrote %s: %u frames at %u Hz, %.1f s\n", app->audio_wav_path, frames, rate,
                   rate ? (double)frames / rate : 0.0);
        else
            tarn_log_at(TARN_LOG_ERROR, "cannot write %s\n", app->audio_wav_path);
        tarn_free(samples);
        return ok ? 0 : 1;
    }
    // The frame count becomes a zero-based index: 100 picks frame 99, and 0 or 1 picks frame 0.
    fmv_context c{app->shot_path, (uint32_t)(app->frames < 2 ? 0 : app->frames - 1), nullptr, 0};
    tarn_platform movie{};
    if (!app->headless) {
        if (!tarn_platform_open(&movie, "Tarn a Wimble", 320, 240)) {
            tarn_log_at(TARN_LOG_ERROR, "cannot open a window\n");
            return 1;
        }
        tarn_platform_set_window(&movie, 320, 240, 1, 0, 640, 480);
        c.platform = &movie;
        uint32_t frames = 0, rate = 0;
        int16_t *samples = tarn_fmv_audio(path, &frames, &rate);
        // A movie without a soundtrack still plays, in silence; only the export above treats that
        // as a failure.
        if (samples) {
            tarn_platform_play_stereo(&movie, 256, samples, frames, rate, 128);
            tarn_free(samples);
        }
        // Taken after the soundtrack is decoded and started, so that work does not make the first
        // frames late.
        c.start_ms = tarn_platform_ticks();
    }
    tarn_fmv_stats info{};
    int played = tarn_fmv_play(path, fmv_sink, &c, &info);
    if (c.platform) tarn_platform_close(&movie);
    if (!played) {
        tarn_log_at(TARN_LOG_ERROR, "cannot read the movie %s\n", name);
        return 1;
    }
    // One undecodable frame is enough for a failing exit status, even though the movie played.
    uint32_t bad = info.frames - info.frames_decoded;
    printf("movie %s: %u frames of %ux%u, %.1f s, %u undecodable, audio %u frames at %u Hz\n", name, info.frames,
           info.width, info.height, info.seconds, bad, info.audio_frames, info.audio_rate);
    return bad ? 1 : 0;
}

int tarn_music_wav_tool(tarn_app *app, const char *disc) {
    int song = app->music < 0 ? 0 : app->music;
    tarn_music *music = tarn_music_create(disc);
    if (!music) {
        tarn_log_at(TARN_LOG_ERROR, "cannot play song %d (are the RAW XA files in %s/XA?)\n", song, disc);
        return 1;
    }
    if (!tarn_music_play(music, song)) {
        tarn_log_at(TARN_LOG_ERROR, "cannot play song %d (are the RAW XA files in %s/XA?)\n", song, disc);
        tarn_music_destroy(music);
        return 1;
    }
    double seconds = tarn_music_duration(music);
    // The song is rendered at 37800 frames a second, so 2.0 s asks for 75600 frames. An unknown or
    // zero length asks for none.
    uint32_t want = seconds > 0 ? (uint32_t)(seconds * 37800.0) : 0;
    // Four bytes a frame, two 16-bit channels; the extra four keep the request above zero for an
    // empty song.
    int16_t *samples = static_cast<int16_t *>(tarn_alloc((size_t)want * 4 + 4));
    if (!samples) {
        tarn_music_destroy(music);
        return 1;
    }
    uint32_t got = 0;
    // Reads at most 4096 frames at a time: 10000 frames go as 4096, 4096 and 1808. The offset is
    // doubled because the samples are interleaved stereo. An early end leaves got below want, and
    // only got frames are written.
    while (got < want) {
        uint32_t chunk = want - got < 4096 ? want - got : 4096;
        int r = tarn_music_read(music, samples + (size_t)got * 2, (int)chunk);
        if (r <= 0) break;
        got += (uint32_t)r;
    }
    int status;
    if (write_wav(app->music_wav_path, samples, got, 37800)) {
        printf("wrote %s: song %d, %u frames, %.1f s\n", app->music_wav_path, song, got, got / 37800.0);
        status = 0;
    } else {
        tarn_log_at(TARN_LOG_ERROR, "cannot write %s\n", app->music_wav_path);
        status = 1;
    }
    tarn_free(samples);
    tarn_music_destroy(music);
    return status;
}
