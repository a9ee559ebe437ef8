// A dancer's hand swaps (which hand model a clip or pose uses) and shadow pieces (which nodes cast
// the blob shadow and how clip events switch them), read from the dancer's content record. Main
// thread.
#pragma once
#include <cstdint>

enum { TARN_SHADOW_PIECES = 20 };

int tarn_hand_swap_lookup(const char *code, int kind, int *out_hand, int *out_replacement);
// The replacement of the first kind-4 or kind-1 entry for the hand; -1 when none.
int tarn_hand_default(const char *code, int hand);
const uint8_t *tarn_shadow_nodes(const char *code, int *out_count);
// pieces holds TARN_SHADOW_PIECES entries.
void tarn_shadow_apply(const char *code, int32_t key, uint8_t *pieces);
void tarn_shadow_clip_start(const char *code, uint8_t *pieces);
