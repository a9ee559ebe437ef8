/*
 * Answers hand and shadow questions by scanning a dancer's content record, which is looked up by
 * code on every call and not cached here. A null code or one without a record gives a neutral
 * result: 0, -1, null or untouched pieces. Scans stop after 32 entries.
 */
#include "model/hands.h"

#include "script/content.h"

int tarn_hand_swap_lookup(const char *code, int kind, int *out_hand, int *out_replacement) {
    const tarn_character_def *c = code ? tarn_content_character(code) : nullptr;
    if (!c) return 0;
    // The first entry of the kind wins; without one the outputs stay as they were.
    for (int i = 0; i < c->hand_swap_count && i < 32; i++) {
        const tarn_hand_swap &h = c->hand_swaps[i];
        if (h.command != kind) continue;
        if (out_hand) *out_hand = h.node;
        if (out_replacement) *out_replacement = h.replacement;
        return 1;
    }
    return 0;
}

int tarn_hand_default(const char *code, int hand) {
    const tarn_character_def *c = code ? tarn_content_character(code) : nullptr;
    if (!c) return -1;
    for (int i = 0; i < c->hand_swap_count && i < 32; i++) {
        const tarn_hand_swap &h = c->hand_swaps[i];
        if ((h.command == 4 || h.command == 1) && h.node == hand) return h.replacement;
    }
    return -1;
}

const uint8_t *tarn_shadow_nodes(const char *code, int *out_count) {
    const tarn_character_def *c = code ? tarn_content_character(code) : nullptr;
    int n = c ? c->shadow_node_count : 0;
    if (out_count) *out_count = n;
    return n > 0 ? c->shadow_nodes : nullptr;
}

void tarn_shadow_apply(const char *code, int32_t key, uint8_t *pieces) {
    const tarn_character_def *c = code ? tarn_content_character(code) : nullptr;
    if (!c || !pieces) return;
    // There is no early exit, so a later entry for the same piece overrides an earlier one.
    for (int i = 0; i < c->shadow_write_count && i < 32; i++) {
        const tarn_shadow_write &w = c->shadow_writes[i];
        // The content loader keeps pieces below 20; the bound guards the caller's array anyway.
        if (w.command == key && w.piece < TARN_SHADOW_PIECES) pieces[w.piece] = w.node;
    }
}

// Key 4 comes second, so its entries win where both keys write a piece.
void tarn_shadow_clip_start(const char *code, uint8_t *pieces) {
    tarn_shadow_apply(code, 1, pieces);
    tarn_shadow_apply(code, 4, pieces);
}
