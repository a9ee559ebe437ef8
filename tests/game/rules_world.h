// A round's rules state for the rules tests: the fixture rules data, a clock at the built-in
// 50 Hz tempo on the PAL edition, and a rules context over them for dancers 0 and 1.
#pragma once
#include <memory>

#include "game/edition.h"
#include "game/rules.h"
#include "writers/battle_rules.h"

struct rules_world {
    tarn_data data;
    tarn_beat beat;
    std::unique_ptr<tarn_rules_ctx> ctx = std::make_unique<tarn_rules_ctx>();

    rules_world() {
        tarn_region_set(TARN_REGION_PAL);
        tw::rules_data(&data);
        tarn_beat_start(&beat, 64);
        tarn_ctx_init(ctx.get(), &data, &beat);
        ctx->dancer[0] = 0;
        ctx->dancer[1] = 1;
        ctx->beats_left = 16;
    }
    ~rules_world() { tarn_data_free(&data); }
    rules_world(const rules_world &) = delete;
    rules_world &operator=(const rules_world &) = delete;

    tarn_rules_player &pl(int p) { return ctx->players[p]; }
    // This tick's flags: a confirm or not, the section's owner (0 both, 1, 2).
    void tick(bool confirm, int owner = 0, bool new_section = false) {
        uint32_t f = static_cast<uint32_t>(owner) << 2;
        if (confirm) f |= TARN_TF_CONFIRM;
        if (new_section) f |= TARN_TF_NEW_SECTION;
        ctx->tick_flags = f;
        ctx->clips[0].pending = ctx->clips[1].pending = 0;
        ctx->event_count = 0;
    }
    int events_of(int kind) const {
        int n = 0;
        for (int i = 0; i < ctx->event_count; i++) n += ctx->events[i].kind == kind;
        return n;
    }
};
