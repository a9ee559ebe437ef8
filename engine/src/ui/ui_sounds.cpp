// The engine's own sound banks. Every clip is signed 16-bit mono at 22050 Hz: a few decaying sine
// partials with an exponential glide over the clip, optional low-passed noise, a 2 ms attack and a
// 64-sample fade at the end. The noise comes from a linear congruential generator seeded at the
// start of each bank build, so a bank is the same on every build and every machine. A build keeps
// its generator and its table rows to itself, so the preparation thread and a build on the
// caller's thread never share state.
#include "ui/ui_sounds.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/audio_file.h"
#include "format/sound.h"
#include "script/bdat.h"
#include "script/mods.h"
#include "util/core.h"

namespace {

struct partial {
    double start, start_hz, end_hz, decay, amplitude;
};

struct recipe {
    uint16_t id;
    const char *name;
    double duration;
    const partial *partials;
    uint32_t count;
    double noise, noise_decay;
};

template <size_t N>
constexpr uint32_t count_of(const partial (&)[N]) {
    return N;
}

constexpr partial confirm[] = {{0, 784, 784, 0.05, 0.3}, {0, 1568, 1568, 0.03, 0.06}, {0.07, 1175, 1175, 0.08, 0.32},
                               {0.07, 2350, 2350, 0.04, 0.06}};
constexpr partial move[] = {{0, 1047, 1047, 0.012, 0.32}, {0, 2094, 2094, 0.006, 0.08}};
constexpr partial shut[] = {{0, 120, 50, 0.12, 0.55}, {0, 240, 100, 0.05, 0.15}};
constexpr partial shake[] = {{0, 140, 45, 0.18, 0.55}, {0, 280, 90, 0.07, 0.15}, {0.01, 330, 330, 0.2, 0.06}};
constexpr partial back[] = {{0, 1175, 1175, 0.05, 0.26}, {0, 2350, 2350, 0.03, 0.05}, {0.07, 784, 784, 0.08, 0.28},
                            {0.07, 1568, 1568, 0.04, 0.05}};

constexpr recipe ui_recipes[] = {
    {256, "ui_confirm", 0.3, confirm, count_of(confirm), 0, 0},
    {257, "ui_move", 0.06, move, count_of(move), 0, 0},
    {258, "ui_shut", 0.55, shut, count_of(shut), 0.35, 0.03},
    {259, "ui_shake", 0.8, shake, count_of(shake), 0.4, 0.05},
    {31, "ui_back", 0.3, back, count_of(back), 0, 0},
    {36, "ui_confirm_menu", 0.3, confirm, count_of(confirm), 0, 0},
};

constexpr partial scale0[] = {{0, 523, 523, 0.08, 0.3}};
constexpr partial scale1[] = {{0, 587, 587, 0.08, 0.3}};
constexpr partial scale2[] = {{0, 659, 659, 0.08, 0.3}};
constexpr partial scale3[] = {{0, 784, 784, 0.08, 0.3}};
constexpr partial scale4[] = {{0, 880, 880, 0.08, 0.3}};
constexpr partial wixo[] = {{0, 523, 1047, 0.4, 0.16}, {0, 659, 1319, 0.4, 0.14}, {0, 784, 1568, 0.4, 0.14},
                            {0, 1047, 2093, 0.25, 0.05}};
constexpr partial result_other[] = {{0, 784, 784, 0.2, 0.2}, {0, 1175, 1175, 0.2, 0.1}};
constexpr partial result_ahead[] = {{0, 523, 523, 0.12, 0.2},    {0.11, 659, 659, 0.12, 0.2},
                                    {0.22, 784, 784, 0.12, 0.2}, {0.33, 1047, 1047, 0.6, 0.22},
                                    {0.33, 659, 659, 0.6, 0.1},  {0.33, 784, 784, 0.6, 0.1}};
constexpr partial result_behind[] = {{0, 392, 392, 0.15, 0.22}, {0.15, 370, 370, 0.15, 0.22},
                                     {0.3, 349, 349, 0.15, 0.22}, {0.45, 330, 320, 0.7, 0.24}};
constexpr partial miss[] = {{0, 330, 300, 0.12, 0.3}, {0, 660, 600, 0.06, 0.06}, {0.16, 262, 220, 0.25, 0.3},
                            {0.16, 524, 440, 0.1, 0.06}};
constexpr partial level_up[] = {{0, 523, 523, 0.1, 0.22},     {0.09, 659, 659, 0.1, 0.22},
                                {0.18, 784, 784, 0.1, 0.22},  {0.27, 1047, 1047, 0.45, 0.26},
                                {0.27, 2093, 2093, 0.2, 0.05}};
constexpr partial pause[] = {{0, 880, 880, 0.06, 0.28}, {0.09, 659, 659, 0.12, 0.28}};

constexpr recipe announcer_recipes[] = {
    {0, "scale_0", 0.2, scale0, 1, 0, 0},
    {1, "scale_1", 0.2, scale1, 1, 0, 0},
    {2, "scale_2", 0.2, scale2, 1, 0, 0},
    {3, "scale_3", 0.2, scale3, 1, 0, 0},
    {4, "scale_4", 0.2, scale4, 1, 0, 0},
    {15, "wixo", 1.0, wixo, count_of(wixo), 0.2, 0.15},
    {16, "result_other", 0.5, result_other, count_of(result_other), 0, 0},
    {17, "result_ahead", 1.2, result_ahead, count_of(result_ahead), 0, 0},
    {18, "result_behind", 1.4, result_behind, count_of(result_behind), 0, 0},
    {21, "miss", 0.6, miss, count_of(miss), 0, 0},
    {31, "menu_back", 0.3, back, count_of(back), 0, 0},
    {32, "level_up", 1.0, level_up, count_of(level_up), 0, 0},
    {35, "pause", 0.4, pause, count_of(pause), 0, 0},
    {36, "menu_confirm", 0.3, confirm, count_of(confirm), 0, 0},
};

constexpr int announcer_synthetic = sizeof announcer_recipes / sizeof announcer_recipes[0];
constexpr int clap_frames = 6615;  // 0.3 s
constexpr uint16_t clap_cue = 8;

constexpr uint32_t noise_seed = 0x2545f491u;

double draw(uint32_t *noise) {
    *noise = *noise * 1664525u + 1013904223u;
    return static_cast<double>(*noise >> 8) * (1.0 / 8388608.0) - 1.0;
}

// The log lines of a build made on the preparation thread, kept until the bank is taken so that
// the log reads as if it had been built there. Lines that do not fit are dropped.
struct notes {
    char text[4096];
    size_t used;
};

void note(notes *n, int level, const char *fmt, ...) {
    char line[1400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (!n) {
        tarn_log_at(level, "%s", line);
        return;
    }
    const size_t len = strlen(line);
    if (n->used + len + 2 > sizeof n->text) return;
    n->text[n->used++] = static_cast<char>('0' + level);
    memcpy(n->text + n->used, line, len + 1);
    n->used += len + 1;
}

void replay(const notes &n) {
    for (size_t at = 0; at < n.used;) {
        const char *line = n.text + at + 1;
        tarn_log_at(n.text[at] - '0', "%s", line);
        at += strlen(line) + 2;
    }
}

// Nearest integer, ties to even (the default rounding mode).
int16_t to_sample(double v) { return static_cast<int16_t>(std::nearbyint(v)); }

void name_clip(tarn_sound_clip *clip, const char *name) { snprintf(clip->name, sizeof clip->name, "%.31s", name); }

bool make(tarn_sound_clip *clip, const recipe &r, uint32_t *noise) {
    const int n = static_cast<int>(r.duration * TARN_SYNTH_RATE);
    auto *s = static_cast<int16_t *>(tarn_alloc(static_cast<size_t>(n) * sizeof(int16_t)));
    if (!s) return false;
    const uint32_t count = r.count < 8 ? r.count : 8;
    double phase[8] = {};
    double e = 0;
    const double step = 2 * M_PI / TARN_SYNTH_RATE;
    for (int i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / TARN_SYNTH_RATE;
        double h = 0;
        for (uint32_t k = 0; k < count; k++) {
            const partial &p = r.partials[k];
            if (t < p.start) continue;
            phase[k] += p.start_hz * std::pow(p.end_hz / p.start_hz, t / r.duration) * step;
            const double a = t - p.start;
            const double envelope = std::exp(-a / p.decay) * (a < 0.002 ? a / 0.002 : 1.0);
            h += p.amplitude * envelope * std::sin(phase[k]);
        }
        if (r.noise > 0) {
            const double w = draw(noise);
            e += 0.18 * (w - e);
            h += 3 * r.noise * std::exp(-t / r.noise_decay) * e;
        }
        if (i > n - 64) h *= static_cast<double>(n - i) / 64;
        h = h < -0.98 ? -0.98 : h > 0.98 ? 0.98 : h;
        s[i] = to_sample(h * 32767);
    }
    *clip = {};
    name_clip(clip, r.name);
    clip->samples = s;
    clip->frames = n;
    clip->rate = TARN_SYNTH_RATE;
    clip->loop_start = -1;
    return true;
}

// Two sharp bursts 9 ms apart and a longer third one, band-passed around 1500 Hz, levelled on its
// first 40 ms and softly limited.
bool make_clap(tarn_sound_clip *clip, uint32_t *noise) {
    auto *raw = static_cast<double *>(tarn_alloc(clap_frames * sizeof(double)));
    auto *s = static_cast<int16_t *>(tarn_alloc(clap_frames * sizeof(int16_t)));
    if (!raw || !s) {
        tarn_free(raw);
        tarn_free(s);
        return false;
    }
    const double c = 0.42418130283107336;  // 2 sin(pi 1500 / 22050)
    double low = 0, band = 0;
    for (int i = 0; i < clap_frames; i++) {
        const double t = static_cast<double>(i) / TARN_SYNTH_RATE;
        const double envelope = t < 0.009   ? std::exp(-t / 0.006)
                                : t < 0.018 ? std::exp(-(t - 0.009) / 0.006)
                                            : std::exp(-(t - 0.018) / 0.035);
        const double w = draw(noise);
        low += c * band;
        band += c * (w - low - 0.9 * band);
        raw[i] = envelope * band;
    }
    double sum = 0;
    for (int i = 0; i < 882; i++) sum += raw[i] * raw[i];
    const double g = sum > 0 ? 5500 / std::sqrt(sum / 882) : 0;
    for (int i = 0; i < clap_frames; i++) {
        const double fade = i > clap_frames - 64 ? static_cast<double>(clap_frames - i) / 64 : 1.0;
        s[i] = to_sample(24000 * std::tanh(raw[i] * g * fade / 24000));
    }
    tarn_free(raw);
    *clip = {};
    name_clip(clip, "clap");
    clip->samples = s;
    clip->frames = clap_frames;
    clip->rate = TARN_SYNTH_RATE;
    clip->loop_start = -1;
    return true;
}

bool make_room(tarn_sound_bank *bank, int count) {
    tarn_sound_bank_free(bank);
    bank->clips = static_cast<tarn_sound_clip *>(tarn_calloc(static_cast<size_t>(count), sizeof(tarn_sound_clip)));
    bank->cues = static_cast<tarn_sound_cue *>(tarn_calloc(static_cast<size_t>(count), sizeof(tarn_sound_cue)));
    return bank->clips && bank->cues;
}

// The last clip added becomes the cue's.
void add_cue(tarn_sound_bank *bank, uint16_t id, uint32_t rate, int level) {
    tarn_sound_cue &q = bank->cues[bank->cue_count++];
    q = {};
    q.id = id;
    q.clip = bank->clip_count - 1;
    q.rate = rate;
    q.level = level;
    q.bank = 0;
    q.gain = TARN_SOUND_FULL_GAIN;
    q.pan = 64;
    q.program_pan = 64;
}

int fail(tarn_sound_bank *bank) {
    tarn_sound_bank_free(bank);
    return 0;
}

bool has_cue(const tarn_sound_bank *bank, uint16_t id) {
    for (int i = 0; i < bank->cue_count; i++)
        if (bank->cues[i].id == id) return true;
    return false;
}

struct sound_row {
    uint16_t id;
    int level;
    char path[1100];
    bool outside;  // the file's name leads out of the folder that holds the table
};

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// A whole cell read as an integer in any base that "0x" and "0" allow.
bool cell_int(const char *text, long long *out) {
    if (!text[0]) return false;
    char *end = nullptr;
    long long v = strtoll(text, &end, 0);
    if (*end) return false;
    *out = v;
    return true;
}

// The rows of "data/sound_files.bdat" in order, at most 64; 0 without a usable table.
int read_rows(sound_row *rows, notes *log) {
    char table[1100];
    tarn_engine_file("data/sound_files.bdat", table, sizeof table);
    char err[300] = "";
    tarn_bdat *f = bdat_load(table, err, sizeof err);
    if (!f) {
        if (err[0]) note(log, TARN_LOG_ERROR, "sound: %s\n", err);
        return 0;
    }
    // Files are named relative to the table's own folder and may not leave the folder above it,
    // the mod's top or the engine scripts directory.
    char dir[1100];
    const char *slash = strrchr(table, '/');
    if (slash)
        snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - table), table);
    else
        snprintf(dir, sizeof dir, ".");
    char top[1100];
    const char *up = strrchr(dir, '/');
    if (up)
        snprintf(top, sizeof top, "%.*s", static_cast<int>(up - dir), dir);
    else
        snprintf(top, sizeof top, ".");
    const char *base = up ? up + 1 : dir;
    int s = bdat_section(f, "sounds");
    int n = 0;
    if (s >= 0 && bdat_columns(f, s) == 3) {
        for (int r = 0; r < bdat_rows(f, s) && n < TARN_SOUND_FILES_MAX; r++) {
            char id_text[64], file[512], volume[64];
            long long id = 0;
            if (!bdat_row_text(f, s, r, 0, id_text, sizeof id_text) || !cell_int(id_text, &id) || id < 0 ||
                id > 0xffff || !bdat_row_text(f, s, r, 1, file, sizeof file) || !file[0])
                continue;
            sound_row &row = rows[n++];
            row.id = static_cast<uint16_t>(id);
            long long level = 100;
            if (bdat_row_text(f, s, r, 2, volume, sizeof volume) && volume[0]) level = strtoll(volume, nullptr, 0);
            row.level = level < 0 ? 0 : level > 127 ? 127 : static_cast<int>(level);
            char folded[400];
            // A name that folds but names no file is only missing: it fails to decode like any other.
            char full[1100];
            bool folds = tarn_mod_fold(base, file, folded, sizeof folded);
            snprintf(full, sizeof full, "%.600s/%.400s", top, folded);
            row.outside = !folds || (exists(full) && !tarn_mod_file_inside(top, folded));
            if (row.outside && file[0] == '/')
                snprintf(row.path, sizeof row.path, "%s", file);
            else if (row.outside)
                snprintf(row.path, sizeof row.path, "%.500s/%.500s", dir, file);
            else
                snprintf(row.path, sizeof row.path, "%.600s/%.400s", top, folded);
        }
    }
    bdat_free(f);
    return n;
}

// The file's frames mixed to mono as clip and cue; false when it does not decode.
bool add_file(tarn_sound_bank *bank, const sound_row &row, bool *out_of_memory) {
    int16_t *frames = nullptr;
    uint32_t count = 0;
    int32_t rate = 0;
    if (row.outside || !tarn_audio_file_decode(row.path, &frames, &count, &rate) || count == 0 || rate <= 0) {
        tarn_free(frames);
        return false;
    }
    auto *mono = static_cast<int16_t *>(tarn_alloc(static_cast<size_t>(count) * sizeof(int16_t)));
    if (!mono) {
        tarn_free(frames);
        *out_of_memory = true;
        return false;
    }
    for (uint32_t i = 0; i < count; i++) mono[i] = static_cast<int16_t>((frames[2 * i] + frames[2 * i + 1]) / 2);
    tarn_free(frames);
    tarn_sound_clip &clip = bank->clips[bank->clip_count++];
    clip = {};
    const char *slash = strrchr(row.path, '/');
    name_clip(&clip, slash ? slash + 1 : row.path);
    clip.samples = mono;
    clip.frames = static_cast<int32_t>(count);
    clip.rate = static_cast<uint32_t>(rate);
    clip.loop_start = -1;
    add_cue(bank, row.id, clip.rate, row.level);
    return true;
}

int ui_bank(tarn_sound_bank *bank) {
    if (!bank) return 0;
    constexpr int count = sizeof ui_recipes / sizeof ui_recipes[0];
    if (!make_room(bank, count)) return fail(bank);
    uint32_t noise = noise_seed;
    for (const recipe &r : ui_recipes) {
        if (!make(&bank->clips[bank->clip_count], r, &noise)) return fail(bank);
        bank->clip_count++;
        add_cue(bank, r.id, TARN_SYNTH_RATE, 100);
    }
    return 1;
}

int announcer_bank(tarn_sound_bank *bank, notes *log) {
    if (!bank) return 0;
    tarn_sound_bank_free(bank);
    auto *rows = static_cast<sound_row *>(tarn_calloc(TARN_SOUND_FILES_MAX, sizeof(sound_row)));
    if (!rows) return 0;
    const int n = read_rows(rows, log);
    if (!make_room(bank, n + announcer_synthetic + 1)) {
        tarn_free(rows);
        return fail(bank);
    }
    for (int i = 0; i < n; i++) {
        bool out_of_memory = false;
        if (add_file(bank, rows[i], &out_of_memory)) continue;
        if (out_of_memory) {
            tarn_free(rows);
            return fail(bank);
        }
        if (rows[i].outside)
            note(log, TARN_LOG_ERROR, "sound: %s leads out of its folder: not read\n", rows[i].path);
        else
            note(log, TARN_LOG_ERROR, "sound: %s is neither a 16-bit FLAC nor a 16-bit PCM WAVE\n", rows[i].path);
    }
    tarn_free(rows);
    uint32_t noise = noise_seed;
    for (const recipe &r : announcer_recipes) {
        if (has_cue(bank, r.id)) continue;
        if (!make(&bank->clips[bank->clip_count], r, &noise)) return fail(bank);
        bank->clip_count++;
        add_cue(bank, r.id, TARN_SYNTH_RATE, 100);
    }
    if (!has_cue(bank, clap_cue)) {
        if (!make_clap(&bank->clips[bank->clip_count], &noise)) return fail(bank);
        bank->clip_count++;
        add_cue(bank, clap_cue, TARN_SYNTH_RATE, 127);
    }
    return 1;
}

// The banks built ahead on their own thread. The lock guards the record; the thread writes only
// the banks, their results and the notes, which are read after it has been joined.
struct prepared {
    std::mutex lock;
    pthread_t thread;
    bool running;                     // the thread was started and not yet joined
    bool ui_held, announcer_held;     // a built bank not yet taken
    tarn_sound_bank ui, announcer;
    int ui_ok, announcer_ok;
    notes log;
};
prepared g_prepared;

void *prepare_work(void *) {
    prepared &p = g_prepared;
    p.ui_ok = ui_bank(&p.ui);
    p.announcer_ok = announcer_bank(&p.announcer, &p.log);
    return nullptr;
}

// Joins the thread once; the caller holds the lock.
void join_locked(prepared &p) {
    if (!p.running) return;
    pthread_join(p.thread, nullptr);
    p.running = false;
}

// Hands a held bank over to *out (freed first, as a build frees it), or frees it when out is null.
// Answers the build's result, or -1 when no bank was held.
int claim(bool &held, tarn_sound_bank &from, int ok, tarn_sound_bank *out) {
    if (!held) return -1;
    held = false;
    if (out) tarn_sound_bank_free(out);
    if (out && ok)
        *out = from;
    else
        tarn_sound_bank_free(&from);
    from = tarn_sound_bank{};
    return ok;
}

}  // namespace

int tarn_ui_sounds_bank(tarn_sound_bank *bank) { return ui_bank(bank); }

int tarn_announcer_fallback_bank(tarn_sound_bank *bank) { return announcer_bank(bank, nullptr); }

int tarn_sound_banks_prepare(void) {
    prepared &p = g_prepared;
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.running || p.ui_held || p.announcer_held) return 0;
    p.ui = tarn_sound_bank{};
    p.announcer = tarn_sound_bank{};
    p.ui_ok = p.announcer_ok = 0;
    p.log.used = 0;
    p.running = pthread_create(&p.thread, nullptr, prepare_work, nullptr) == 0;
    p.ui_held = p.announcer_held = p.running;
    return p.running ? 1 : 0;
}

int tarn_ui_sounds_take(tarn_sound_bank *bank) {
    prepared &p = g_prepared;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        join_locked(p);
        const int r = claim(p.ui_held, p.ui, p.ui_ok, bank);
        if (r >= 0 || !bank) return bank && r > 0 ? 1 : 0;
    }
    return ui_bank(bank);
}

int tarn_announcer_fallback_take(tarn_sound_bank *bank) {
    prepared &p = g_prepared;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        join_locked(p);
        if (p.announcer_held && bank) replay(p.log);
        p.log.used = 0;
        const int r = claim(p.announcer_held, p.announcer, p.announcer_ok, bank);
        if (r >= 0 || !bank) return bank && r > 0 ? 1 : 0;
    }
    return announcer_bank(bank, nullptr);
}

void tarn_sound_banks_drop(void) {
    tarn_ui_sounds_take(nullptr);
    tarn_announcer_fallback_take(nullptr);
}
