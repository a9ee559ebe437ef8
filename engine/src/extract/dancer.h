// Dancer tables the game builds in its per-dancer set-up code: the routines of the dancer's
// overlay run in the interpreter against a zeroed dancer work record at 0x80100000, and what they
// wrote, or the word stores they made, is read back into the content's dancer records. Every
// call into the executable is skipped (v0 = 0) and every run is cut at 20,000 steps. The rig's
// write records are static: one extraction at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/dancers.h"

// The 30 node-map bytes the init routine writes; 1 when it returned.
int tarn_extract_node_map(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                          uint8_t out[30]);
// The same for dancer 5's companion, whose init routine has its own overlay address.
int tarn_extract_companion_node_map(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length,
                                    int id, uint8_t out[30]);
// The first-child links the command routine stores, per command; the count (at most max) or -1.
int tarn_extract_hands(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                       tarn_hand_swap *out, int max);
// The shadow-piece bytes the command routine changes, per command; the count or -1.
int tarn_extract_shadow_writes(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                               tarn_shadow_write *out, int max);
// The shadow-piece nodes and the two head nodes after the init routines; 1 when found.
int tarn_extract_shadow_nodes(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                              uint8_t nodes[20], int *count, uint8_t heads[2]);
// The rig after the init routines (one row per node) and the link writes of the given commands;
// the node count of the mesh, or 0.
int tarn_extract_rig(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                     const uint8_t *mesh, size_t mesh_length, const int32_t *commands, int command_count,
                     tarn_rig_node *rig, tarn_rig_write *writes, int max_writes, int *write_count);

// One of the dancer's own TIMs as the executable places it in video memory (16-bit units).
struct tarn_own_tim {
    uint16_t x, y, width, height;
    uint16_t clut_x, clut_y, clut_rows;
    uint8_t valid;
};

// The number of the texture file's leading entries that are not own TIMs (the own TIMs are the
// entries n + 1 .. n + 3), and the three records; -1 when the file is no DFS archive.
int tarn_extract_own_tims(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length,
                          tarn_own_tim records[3]);
// Dancer 8's palette rows copied at a round's start; the count (at most max), 0, or -1.
int tarn_extract_palette_copies(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                                tarn_palette_copy *out, int max);
// The texture copies of the blink commands 101..109 for a costume; the count or -1.
int tarn_extract_blinks(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                        int costume, tarn_blink *out, int max);

struct tarn_attack_cell {
    uint8_t u, v;
    int16_t w, h;
};

// The attack effect's art read from the overlay at the dancer's fixed addresses; 1, or 0 with
// nothing written when an address lies outside the overlay.
struct tarn_attack_art {
    int32_t texture;  // the texture file's entry, -1 none
    uint8_t frames[14][2];
    uint8_t origin[2];
    int16_t vectors[2][3];
    uint8_t rows[4];
    int16_t table[14];
    tarn_attack_cell cells[16];
    int16_t points[4][3];
};
int tarn_extract_attack(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                        tarn_attack_art *art);
