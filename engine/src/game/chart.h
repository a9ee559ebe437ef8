// The read-only queries over the songs' charts held in the loaded content (42 song slots: the
// header, up to 64 sections with their owners, the section names) and the chart stream, the
// cursor a battle advances once a beat to know which section plays and who owns it. A query is
// valid only for a loaded content and a slot 0..41: a negative slot, as the console code hands
// over for some songs, answers as invalid. Main thread only (the content is main-thread state).
#pragma once
#include <cstdint>

constexpr int TARN_CHART_SONGS = 42;

struct tarn_chart_header {
    int32_t base_tick;    // tick of beat 0
    int32_t total_ticks;  // ticks of the whole span
    int32_t beats;
    int32_t intro_beats;  // only the low byte counts
};

struct tarn_chart_stream {
    int32_t owner;         // the current section's turn byte; -1 before the first and after the last
    int32_t owner_copy;    // the same while sections run, 0 once the chart ended: the battle reads this
    int32_t beats_left;    // in the current section, the intro or up to the song's end
    int32_t section;       // chart sections entered so far
    int32_t beats_elapsed;
    uint8_t ended;
    uint8_t changed;       // this advance entered a section or ended the chart
};

int tarn_chart_header_get(int song, tarn_chart_header *out);
double tarn_chart_bpm(int song);
int tarn_chart_bars(int song);
// Sections are numbered 0 the intro, 1..count the chart's own, count + 1 the rest of the song.
int tarn_chart_section_count(int song);
int tarn_chart_section_turn(int song, int n);
int tarn_chart_section_start(int song, int n);
int tarn_chart_section_beats(int song, int n);
const char *tarn_chart_section_name(int song, int n);
int tarn_chart_alt_music_channel(int stage, int alternate);
int tarn_chart_stage_of(const char *code);

void tarn_chart_stream_start(tarn_chart_stream *stream, int song);
// Once per beat passed; 1 when a new section began on this advance.
int tarn_chart_stream_advance(tarn_chart_stream *stream, int song);
int tarn_chart_stream_section(const tarn_chart_stream *stream, int song);
int tarn_chart_stream_section_beat(const tarn_chart_stream *stream, int song);
