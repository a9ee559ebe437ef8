// The end of a completed story run as the screen flow plays it: the chosen dancer's ending movie,
// then the credits roll from the ending overlay with the credits song, ticked once a game tick
// until it is skipped, its song ends or it runs out; and the roll's frame. The roll's record is
// the application record's `credit_roll`; its flag is the flow's `credits_on`. Main thread.
#pragma once

struct tarn_app;

// The credits song.
constexpr int TARN_CREDITS_SONG = 15;

// Reads "BIN1/ENDING.DBI" and starts the roll at the given scroll tick: credits on, the front end
// off, the credits song playing when with_song is set. 0 (nothing changes) when the credits do
// not load.
int tarn_credits_open(tarn_app *app, int scroll, int with_song);
// A completed run: the chosen dancer's ending movie when the dancer has one, then the roll with
// the credits song; 1 when the roll runs, 0 when the credits did not load.
int tarn_ending_start(tarn_app *app);
// A frame of the roll in focus: one tick per game tick, the first skipped by player 1's cross or
// START; the frame's presses are spent. 1 when the roll is over (skipped, its song ended, or,
// without a song of known length, the roll ran out): the song stops and the roll is off.
int tarn_credits_turn(tarn_app *app, int ticks);
// The roll's frame: the screen art made sure, the pictures and lines less the frame's fraction of
// a tick, the frame's end.
void tarn_credits_frame(tarn_app *app, float fraction);
// The ending of --ending ID: dancer ID's ending movie; 1 when it played.
int tarn_ending_movie(tarn_app *app, int dancer);
