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
