// The practice screen over the battle picture: the level select before play, the play overlay
// (step bar, stats, messages and banners) and the result page with its Retry and Quit choice.
// Its words are the label texts, replaced on the PAL and NTSC-U editions by the executable's own
// words and places; every other place is a "practice.*" layout number. Text is drawn with the
// disc's ASCII font (size 2, messages size 1) on the flat layer, relative to the drawing origin.
// The record holds copies only; the drawers read the battle and never change it. Main thread.
#pragma once
#include <cstdint>

struct tarn_ascifont;
struct tarn_battle;
struct tarn_exe;
struct tarn_gfx;
struct tarn_hud_art;

struct tarn_practice_screen {
    // x of the title, the select line, the result word, Retry, Quit; the choice highlight's width
    int32_t word_x[6];
    char title[24];
    char select[32];
    char result[16];
    char dance_score[24], dance_rate[24], finish[24], total[24];
    char retry[16], quit[16];
    // x of the level-up banner of sides 0 and 1, the max-level banner, the great banner of sides
    // 0 and 1, and the three messages
    int32_t play_x[8];
    char level[16], points[16];
    char rest[24];
    char level_up[16], max_level[16], great[16];
    char miss[16], dancin[16], input_miss[16];
};

// Fills the record from the labels, then from the executable when the edition carries the
// practice tables (exe may be null).
void tarn_practice_screen_init(tarn_practice_screen *screen, const tarn_exe *exe);
// The level select: title, prompt, level + 1, the arrows the level can still move by (from the
// HUD's icon page) and the pointer regions of Right, Left and Cross.
void tarn_practice_screen_draw_level(const tarn_practice_screen *screen, tarn_gfx *gfx, const tarn_ascifont *font,
                                     const tarn_hud_art *art, int level);
// The play overlay, while practice runs in the play phase.
void tarn_practice_screen_draw_play(const tarn_practice_screen *screen, tarn_gfx *gfx, const tarn_ascifont *font,
                                    const tarn_battle *battle);
// The human side's step bar alone, y_offset rows down (the tutorial shows it too).
void tarn_practice_screen_draw_bar(tarn_gfx *gfx, const tarn_battle *battle, int y_offset);
// The result page; choice 0 highlights Retry, 1 Quit.
void tarn_practice_screen_draw_result(const tarn_practice_screen *screen, tarn_gfx *gfx, const tarn_ascifont *font,
                                      int dance_score, int dance_rate, int finish, int total, int choice);

// The verdict sound of a finished practice by its total: 0x4c00 below 200, 0x4c02 below 270,
// else 0x4c01.
int tarn_practice_verdict(int total);
// The result page's presses: RIGHT picks Quit (1), LEFT Retry (0), a change sounds 31; Cross or
// START (0x108) sounds 36 and acts. Answers 0 nothing, 1 retry, 2 quit; *cue the UI sound or 0.
int tarn_practice_result_input(int32_t *choice, uint32_t presses, int *cue);
