// Chart queries and the chart stream over the content's charts.
#include "game/chart.h"

#include <cstring>

#include "game/edition.h"
#include "script/content.h"

namespace {

// Gives every chart query the same gate: unloaded content or a slot outside 0..41 yields null,
// which the callers turn into 0, an empty name or an ended stream.
const tarn_chart_def *chart_of(int song) {
    const tarn_content *c = tarn_content_get();
    if (!c->loaded || song < 0 || song >= TARN_CHART_SONGS) return nullptr;
    return &c->charts[song];
}

// A stored count above 64 is cut to 64, which bounds every loop and section number that indexes
// the codes.
int count_of(const tarn_chart_def *c) { return c->code_count > 64 ? 64 : static_cast<int>(c->code_count); }
int intro_of(const tarn_chart_def *c) { return c->lead_in & 0xff; }
// A section code packs its beats in the low byte and its turn in the next: 0x0210 is 16 beats for
// turn 2.
int length_of(const tarn_chart_def *c, int i) { return c->codes[i] & 0xff; }
int turn_of(const tarn_chart_def *c, int i) { return (c->codes[i] >> 8) & 0xff; }

int sections_sum(const tarn_chart_def *c) {
    int sum = 0;
    for (int i = 0; i < count_of(c); i++) sum += length_of(c, i);
    return sum;
}

double per_beat(const tarn_chart_def *c) {
    return c->beats ? double(static_cast<int32_t>(c->total_ticks)) / double(c->beats) : 0.0;
}

}  // namespace

int tarn_chart_header_get(int song, tarn_chart_header *out) {
    const tarn_chart_def *c = chart_of(song);
    if (!c || !out) return 0;
    out->base_tick = static_cast<int32_t>(c->start_tick);
    out->total_ticks = static_cast<int32_t>(c->total_ticks);
    out->beats = c->beats;
    out->intro_beats = c->lead_in;
    return 1;
}

double tarn_chart_bpm(int song) {
    const tarn_chart_def *c = chart_of(song);
    if (!c || !c->beats) return 0.0;
    double t = per_beat(c);
    // At 60 vblanks a second, 30 ticks a beat last half a second, giving 120. A total of zero or
    // less answers 0 instead of being divided by.
    return t > 0 ? 60.0 / (t / tarn_region_vblank_hz()) : 0.0;
}

int tarn_chart_bars(int song) {
    const tarn_chart_def *c = chart_of(song);
    return c ? c->beats / 4 : 0;
}

int tarn_chart_section_count(int song) {
    const tarn_chart_def *c = chart_of(song);
    if (!c || c->beats <= 0) return 0;
    // The intro counts even when it is empty, the rest only when beats remain: 100 beats, an intro
    // of 4 and five sections of 16 reach beat 84, so the count is 7.
    return count_of(c) + 1 + (intro_of(c) + sections_sum(c) < c->beats ? 1 : 0);
}

int tarn_chart_section_turn(int song, int n) {
    const tarn_chart_def *c = chart_of(song);
    return c && n >= 1 && n <= count_of(c) ? turn_of(c, n - 1) : 0;
}

int tarn_chart_section_start(int song, int n) {
    const tarn_chart_def *c = chart_of(song);
    if (!c || n <= 0) return 0;
    int s = intro_of(c);
    // Sums the lengths before section n, so with an intro of 4 and two sections of 16 the rest, n
    // = 3, starts at 36. A larger n stops at that same beat.
    for (int i = 0; i < n - 1 && i < count_of(c); i++) s += length_of(c, i);
    return s;
}

int tarn_chart_section_beats(int song, int n) {
    const tarn_chart_def *c = chart_of(song);
    if (!c || n < 0 || n > count_of(c) + 1) return 0;
    if (n == 0) return intro_of(c);
    if (n <= count_of(c)) return length_of(c, n - 1);
    int rest = c->beats - intro_of(c) - sections_sum(c);
    return rest > 0 ? rest : 0;
}

const char *tarn_chart_section_name(int song, int n) {
    const tarn_chart_def *c = chart_of(song);
    if (!c || n < 0 || n > count_of(c) + 1) return "";
    return c->section_names[n];
}

int tarn_chart_alt_music_channel(int stage, int alternate) {
    const tarn_content *c = tarn_content_get();
    if (!c->loaded || stage < 0 || stage >= tarn_content_stage_count()) return -1;
    const tarn_stage_def *st = tarn_content_stage(stage);
    if (!st) return -1;
    return alternate ? st->alt_chart : st->chart;
}

int tarn_chart_stage_of(const char *code) {
    if (!code) return -1;
    int n = tarn_content_stage_count();
    if (n < 0) return -1;
    // With a stage count of zero the search still covers the first 12 stage codes.
    if (n == 0) n = 12;
    for (int i = 0; i < n; i++)
        if (strcmp(tarn_stage_code(i), code) == 0) return i;
    return -1;
}

void tarn_chart_stream_start(tarn_chart_stream *stream, int song) {
    if (!stream) return;
    const tarn_chart_def *c = chart_of(song);
    stream->owner = -1;
    stream->owner_copy = 0;
    stream->section = 0;
    stream->beats_elapsed = 0;
    stream->ended = 0;
    // The extra beat makes the first advance stand for beat 0: with an intro of 4, four advances
    // stay in the intro and the fifth enters section 1.
    stream->beats_left = c ? intro_of(c) + 1 : 0;
}

// Counts down the current span and, once it is used up, enters the next section or ends the chart.
// An invalid song has no beats to count, so its first advance after a start ends the stream.
int tarn_chart_stream_advance(tarn_chart_stream *stream, int song) {
    if (!stream) return 0;
    const tarn_chart_def *c = chart_of(song);
    stream->beats_elapsed++;
    stream->changed = 0;
    if (stream->beats_left > 0) {
        stream->beats_left--;
        if (stream->beats_left != 0) return 0;
    }
    if (c && stream->section >= 0 && stream->section < count_of(c)) {
        int i = stream->section++;
        stream->owner = stream->owner_copy = turn_of(c, i);
        int len = length_of(c, i);
        // An empty section still holds one beat, because an advance enters at most one section.
        stream->beats_left = len > 0 ? len : 1;
        stream->changed = 1;
        return 1;
    }
    stream->owner = -1;
    stream->owner_copy = 0;
    stream->ended = 1;
    stream->changed = 1;
    // The beat being entered is already counted: ending on advance 85 of a 100-beat song leaves
    // 15. The result is 0 since no section began, so the end shows only in ended and changed.
    int rest = c ? c->beats - stream->beats_elapsed : 0;
    stream->beats_left = rest > 0 ? rest : 0;
    return 0;
}

int tarn_chart_stream_section(const tarn_chart_stream *stream, int song) {
    const tarn_chart_def *c = chart_of(song);
    if (!stream || !c) return 0;
    // The number of sections entered is also the current section's number, 0 during the intro.
    return stream->ended ? count_of(c) + 1 : stream->section;
}

int tarn_chart_stream_section_beat(const tarn_chart_stream *stream, int song) {
    if (!stream || !chart_of(song)) return 0;
    int n = tarn_chart_stream_section(stream, song);
    int s = n > 0 ? tarn_chart_section_start(song, n) : 0;
    // Elapsed beats run one ahead of the beat index, hence the 1 taken off: 5 elapsed in a section
    // starting at 4 is its beat 0.
    return stream->beats_elapsed > s ? stream->beats_elapsed - s - 1 : 0;
}
