// The game modifiers.
#include "game/mods.h"

#include <cstddef>
#include <cstring>

#include "game/rules.h"

namespace {

// Looks up, stores and applies the modifier record. Access by name goes through a static table of
// byte offsets, while the two saved forms copy or rebuild the fields directly. Unpacking 'M'
// resets the whole record, but unpacking 'G' writes just its own four fields, so 'M' has to come
// first. The two battle hooks treat both players in a fixed order: stock, meter, limit, then the
// level refresh.
struct field {
    const char *name;
    size_t byte;
    int count;
};

constexpr field fields[] = {
    {"player_attacks", offsetof(tarn_mods, player_attacks), 3},
    {"cpu_attacks", offsetof(tarn_mods, cpu_attacks), 3},
    {"player_start", offsetof(tarn_mods, player_start), 2},
    {"cpu_start", offsetof(tarn_mods, cpu_start), 2},
    {"player_growth", offsetof(tarn_mods, player_growth), 2},
    {"cpu_growth", offsetof(tarn_mods, cpu_growth), 2},
    {"limit", offsetof(tarn_mods, limit), 7},
    {"broken", offsetof(tarn_mods, broken), 2},
    {"self_attack", offsetof(tarn_mods, self_attack), 2},
    {"free_play_curve", offsetof(tarn_mods, free_play_curve), 3},
    {"stage_order", offsetof(tarn_mods, stage_order), 2},
    {"giant", offsetof(tarn_mods, giant), 2},
};

const field *find(const char *name) {
    if (!name) return nullptr;
    for (const field &f : fields)
        if (strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

uint8_t *byte_of(tarn_mods *m, const field *f) { return reinterpret_cast<uint8_t *>(m) + f->byte; }

// One side's attacks, start and limit: the player fields for the human side, the cpu ones else.
struct side_mods {
    // The limit is not split by side; both players use mods->limit.
    int attacks, start, growth;
};

side_mods side_of(const tarn_mods *m, int side, int human_side) {
    if (side == (human_side & 1)) return {m->player_attacks, m->player_start, m->player_growth};
    return {m->cpu_attacks, m->cpu_start, m->cpu_growth};
}

// Mode 0 leaves the stock to the rules. Modes 1 and 2 overwrite it, so a call after the rules
// undoes whatever they spent or gained.
void keep_stock(tarn_rules_ctx *ctx, int p, int attacks) {
    if (attacks == 1) ctx->players[p].stock = 2;
    if (attacks == 2) ctx->players[p].stock = 0;
}

// Limit 0 means no cap, and the range check also bounds the index into the thresholds.
void cap_meter(tarn_rules_ctx *ctx, int p, int limit) {
    if (limit >= 1 && limit <= 6 && ctx->meter[p] > ctx->data->level_thresh[limit])
        ctx->meter[p] = ctx->data->level_thresh[limit];
}

}  // namespace

void tarn_mods_default(tarn_mods *mods) {
    if (!mods) return;
    memset(mods, 0, sizeof *mods);
    mods->free_play_curve = 1;
}

int tarn_mods_get(const tarn_mods *mods, const char *name) {
    const field *f = find(name);
    if (!mods || !f) return -1;
    return reinterpret_cast<const uint8_t *>(mods)[f->byte];
}

int tarn_mods_set(tarn_mods *mods, const char *name, int value) {
    const field *f = find(name);
    if (!mods || !f || value < 0 || value >= f->count) return 0;
    *byte_of(mods, f) = static_cast<uint8_t>(value);
    return 1;
}

int tarn_mods_count(const char *name) {
    const field *f = find(name);
    return f ? f->count : 0;
}

int tarn_mods_any(const tarn_mods *mods) {
    if (!mods) return 0;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(mods);
    // Bytes 0 to 6 run from player_attacks to limit, so this depends on the declaration order. Of
    // the later fields, self_attack alone counts.
    for (int i = 0; i <= 6; i++)
        if (b[i]) return 1;
    return mods->self_attack != 0;
}

void tarn_mods_pack(const tarn_mods *mods, uint8_t out[8]) {
    if (!mods || !out) return;
    out[0] = 'M';
    // Copies the first seven fields in declaration order, which tarn_mods_unpack reads back by
    // index; moving a field would change what saved bytes mean.
    memcpy(out + 1, mods, 7);
}

void tarn_mods_unpack(tarn_mods *mods, const uint8_t in[8]) {
    if (!mods) return;
    // Defaults come first, so null or unmarked input still leaves a valid record.
    tarn_mods_default(mods);
    if (!in || in[0] != 'M') return;
    mods->player_attacks = in[1] < 3 ? in[1] : 0;
    mods->cpu_attacks = in[2] < 3 ? in[2] : 0;
    mods->player_start = in[3] != 0;
    mods->cpu_start = in[4] != 0;
    mods->player_growth = in[5] != 0;
    mods->cpu_growth = in[6] != 0;
    mods->limit = in[7] < 7 ? in[7] : 0;
}

void tarn_mods_pack_goofs(const tarn_mods *mods, uint8_t out[4]) {
    if (!mods || !out) return;
    out[0] = 'G';
    out[1] = mods->broken;
    out[2] = static_cast<uint8_t>((mods->self_attack & 1) | (mods->giant & 1) << 1);
    out[3] = static_cast<uint8_t>(mods->free_play_curve + 1);
}

void tarn_mods_unpack_goofs(tarn_mods *mods, const uint8_t in[4]) {
    if (!mods || !in) return;
    bool marked = in[0] == 'G';
    mods->broken = marked && in[1];
    mods->self_attack = marked && (in[2] & 1);
    mods->giant = marked && (in[2] & 2);
    // The curve is stored one higher and read whatever the mark: 3 gives curve 2, while 0 or
    // anything above 3 gives the default 1.
    mods->free_play_curve = in[3] >= 1 && in[3] <= 3 ? static_cast<uint8_t>(in[3] - 1) : 1;
}

void tarn_mods_round_start(tarn_rules_ctx *ctx, const tarn_mods *mods, int human_side) {
    if (!ctx || !mods || !ctx->data) return;
    ctx->self_attack = mods->self_attack;
    for (int p = 0; p < 2; p++) {
        side_mods s = side_of(mods, p, human_side);
        keep_stock(ctx, p, s.attacks);
        if (s.start) ctx->meter[p] = ctx->data->level_thresh[6];
        // The cap must follow the full start: with limit 3 the meter comes down from
        // level_thresh[6] to level_thresh[3].
        cap_meter(ctx, p, mods->limit);
        tarn_refresh_level(ctx, p);
    }
}

void tarn_mods_after_rules(tarn_rules_ctx *ctx, const tarn_mods *mods, int human_side, const int32_t meters_before[2]) {
    if (!ctx || !mods || !ctx->data) return;
    for (int p = 0; p < 2; p++) {
        side_mods s = side_of(mods, p, human_side);
        keep_stock(ctx, p, s.attacks);
        // Puts back the meter from before the rules, undoing gains and losses alike; a null
        // meters_before skips this.
        if (s.growth && meters_before) ctx->meter[p] = meters_before[p];
        cap_meter(ctx, p, mods->limit);
        tarn_refresh_level(ctx, p);
    }
}
