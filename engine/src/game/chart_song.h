// The backing track made from a chart alone, for a round that has a chart but no song: a count-in,
// a drum pattern on the chart's beats, a bass line, chords and, in the second half, an arpeggio,
// so that the player still dances on the chart's beat. Deterministic (one fixed noise generator):
// the same samples however many threads make it. Any thread; a long track is made with a worker
// pool of its own for the length of the call.
#pragma once
#include <cstdint>

struct tarn_chart_header;

// The longest track made, in seconds: the music player plays no more of a PCM track.
constexpr double TARN_CHART_SONG_MAX_SECONDS = 15.0 * 60.0;

// Interleaved stereo 16-bit frames at `rate` (allocated with tarn_alloc; the caller frees them
// with tarn_free) and their count in *frames; null (and 0) without beats, with ticks per second
// not positive, total ticks below 1, a track longer than the maximum or no memory.
int16_t *tarn_chart_song_make(const tarn_chart_header *header, int rate, uint32_t *frames, double ticks_per_second);
