// The single-player ladder.
#include "game/ladder.h"

#include <cmath>
#include <cstring>

#include "game/rand.h"
#include "script/content.h"

namespace {

constexpr int start_levels[3] = {0, 20, 50};
// The level's nudge after winning round c (1..10), indexed by c - 1.
constexpr int nudges[10] = {5, -4, 7, -5, 0, 0, 0, 0, 0, 7};

// ids borrows from the tarn_data it was read from and is valid only as long as that data.
struct order_row {
    const int8_t *ids;
    int length;  // the usable part: the declared length, cut at the first negative id
};

// An order that is out of range or empty falls back to row 0. The length is capped at 12 and cut
// at the first negative id: a declared 10 with -1 at index 7 gives 7.
order_row row_of(const tarn_data *data, int order) {
    if (!data) return {nullptr, 0};
    int o = order >= 0 && order < 4 && data->ladder_len[order] ? order : 0;
    int n = data->ladder_len[o] > 12 ? 12 : data->ladder_len[o];
    for (int i = 0; i < n; i++)
        if (data->ladder_rows[o][i] < 0) {
            n = i;
            break;
        }
    return {data->ladder_rows[o], n};
}

// Difficulty 0 has only an upper limit, and a difficulty outside 0 to 2 leaves the level as it is.
int clamp_level(int difficulty, int level) {
    switch (difficulty) {
    case 0: return level > 40 ? 40 : level;
    case 1: return level < 20 ? 20 : level > 70 ? 70 : level;
    case 2: return level < 50 ? 50 : level > 99 ? 99 : level;
    default: return level;
    }
}

int start_of(int difficulty) { return difficulty >= 0 && difficulty < 3 ? start_levels[difficulty] : 0; }

int nudge(int won_round) { return won_round >= 1 && won_round <= 10 ? nudges[won_round - 1] : 0; }

// The level met in round k of a run: the start level, then k won rounds each adding score / 15000
// and that round's nudge, clamped after each.
int level_at(int difficulty, int k, int32_t score) {
    int level = start_of(difficulty);
    // At difficulty 1 with a score of 30000 each win adds 2 plus the nudge. Three wins go from 20
    // to 22, then 22 + 2 + 5 = 29, then 29 + 2 - 4 = 27.
    for (int c = 0; c < k; c++) level = clamp_level(difficulty, static_cast<uint8_t>(level + score / 15000 + nudge(c)));
    return level;
}

// Rounds positive sums to the nearest level: 55 over 2 gives 28. A dancer who was met nowhere gets
// the start level.
int average(int difficulty, int64_t sum, int64_t n) {
    if (!n) return start_of(difficulty);
    return clamp_level(difficulty, static_cast<int>((sum + n / 2) / n));
}

// The last usable id of row 0 counts as the boss, or -1 when that row is empty.
int boss_of(const tarn_data *data) {
    order_row r = row_of(data, 0);
    return r.length ? r.ids[r.length - 1] : -1;
}

}  // namespace

void tarn_ladder_init(tarn_ladder *l, uint32_t *random_state, int difficulty, int human_side, int dancer) {
    if (!l || !random_state) return;
    l->order = static_cast<uint8_t>(tarn_rand(random_state) % 4);
    l->round = 0;
    // Zero means the length isn't known yet. tarn_ladder_opponent fills it in, and
    // tarn_ladder_round_end takes 12 until then.
    l->rounds = 0;
    l->difficulty = static_cast<uint8_t>(difficulty);
    // An unknown difficulty leaves both levels untouched.
    if (difficulty >= 0 && difficulty < 3) l->cpu_level = l->start_level = static_cast<uint8_t>(start_levels[difficulty]);
    int h = human_side & 1;
    l->dancers[h] = dancer;
    l->dancers[1 - h] = 0;
    l->mirror[0] = l->mirror[1] = 0;
    l->human_side = h;
    l->stage = 0;
}

// Looks up the current opponent without changing the ladder. -1 means the list has ended, which
// includes an unfilled custom entry. The round limit keeps the index inside the 12 entries.
int tarn_ladder_peek(const tarn_ladder *l, const tarn_data *data) {
    if (!l || l->round > 11 || l->order > 6) return -1;
    if (l->custom) return l->custom_opponents[l->round];
    order_row r = row_of(data, l->order);
    return l->round < r.length ? r.ids[l->round] : -1;
}

// Commits what tarn_ladder_peek sees: stage, opponent, mirror flag and length. With no opponent
// left it returns before changing the ladder.
int tarn_ladder_opponent(tarn_ladder *l, const tarn_data *data) {
    int id = tarn_ladder_peek(l, data);
    if (id < 0) return -1;
    int stage = tarn_ladder_stage(l, id);
    int base = tarn_stage_base(stage);
    l->stage = base >= 0 ? base : stage;
    int h = l->human_side & 1;
    l->dancers[1 - h] = id;
    // The opponent is mirrored only when it is the mirror id of the player's dancer and the player
    // isn't mirrored already.
    l->mirror[1 - h] = id == tarn_dancer_mirror_id(l->dancers[h]) && !l->mirror[h];
    if (!l->custom) l->rounds = static_cast<uint8_t>(row_of(data, l->order).length);
    return id;
}

// A custom stage wins when it is set; a negative entry falls back to the opponent's own stage.
int tarn_ladder_stage(const tarn_ladder *l, int opponent) {
    if (l && l->custom && l->round < 12 && l->custom_stages[l->round] >= 0) return l->custom_stages[l->round];
    return tarn_dancer_stage(opponent);
}

void tarn_ladder_clamp(tarn_ladder *l) {
    if (l) l->cpu_level = static_cast<uint8_t>(clamp_level(l->difficulty, l->cpu_level));
}

// Answers 0 for a lost round, 1 when another round follows and 2 when the ladder is finished. The
// level isn't clamped here; tarn_ladder_clamp does that separately.
int tarn_ladder_round_end(tarn_ladder *l, int won, int32_t score) {
    if (!l || !won) return 0;
    // The nudge uses the round number before it is advanced, so the first win, round 0, brings
    // none.
    int c = l->round;
    l->round = static_cast<uint8_t>(l->round + 1);
    l->cpu_level = static_cast<uint8_t>(l->cpu_level + score / 15000 + nudge(c));
    int rounds = l->rounds ? l->rounds : 12;
    return l->round < rounds ? 1 : 2;
}

void tarn_ladder_set_order(tarn_ladder *l, const int32_t *opponents, const int32_t *stages, int count) {
    if (!l) return;
    // Entries that stay at -1 carry meaning: an opponent of -1 ends the ladder, a stage of -1
    // means the opponent's own.
    memset(l->custom_opponents, -1, sizeof l->custom_opponents);
    memset(l->custom_stages, -1, sizeof l->custom_stages);
    int n = count < 0 ? 0 : count > 12 ? 12 : count;
    for (int i = 0; i < n && opponents; i++) {
        l->custom_opponents[i] = static_cast<int8_t>(opponents[i]);
        if (stages) l->custom_stages[i] = static_cast<int8_t>(stages[i]);
    }
    l->rounds = static_cast<uint8_t>(n);
    l->custom = 1;
}

// Puts the ladder at the first round that meets this opponent, with the level it would have after
// that many wins at the given score. When it answers 0 nothing has changed.
int tarn_ladder_seek(tarn_ladder *l, const tarn_data *data, int opponent, int32_t score) {
    if (!l || l->custom) return 0;
    order_row r = row_of(data, l->order);
    for (int i = 0; i < r.length; i++)
        if (r.ids[i] == opponent) {
            l->round = static_cast<uint8_t>(i);
            l->rounds = static_cast<uint8_t>(r.length);
            l->cpu_level = l->start_level = static_cast<uint8_t>(level_at(l->difficulty, i, score));
            return 1;
        }
    return 0;
}

// Averages the dancer's level over every meeting in the four orders. An empty order is read as row
// 0 by row_of, so row 0 then counts again.
int tarn_ladder_story_level(const tarn_data *data, int difficulty, int dancer, int32_t score) {
    int64_t sum = 0, n = 0;
    for (int o = 0; o < 4; o++) {
        order_row r = row_of(data, o);
        for (int k = 0; k < r.length; k++)
            if (r.ids[k] == dancer) {
                sum += level_at(difficulty, k, score);
                n++;
            }
    }
    return average(difficulty, sum, n);
}

// Collects each distinct dancer of the four orders, sorts them by ascending weight, keeps at most
// 11 and puts the boss last. out needs room for 12, and values is indexed by dancer id, so it must
// cover the ids below 64 in the data.
int tarn_ladder_weighted_order(const tarn_data *data, const double *values, uint32_t *random_state, int32_t *out,
                               double jitter) {
    if (!data || !values || !random_state || !out) return 0;
    int boss = boss_of(data);
    int32_t ids[64];
    double weights[64];
    int n = 0;
    bool seen[64] = {};
    for (int o = 0; o < 4; o++) {
        order_row r = row_of(data, o);
        for (int k = 0; k < r.length; k++) {
            int id = r.ids[k];
            if (id < 0 || id >= 64 || id == boss || seen[id]) continue;
            seen[id] = true;
            ids[n++] = id;
        }
    }
    for (int i = 0; i < n; i++) {
        int r = tarn_rand(random_state);
        // The low 15 bits are scaled to -1 to 1, so a weight moves by at most jitter either way,
        // and a jitter of 0 leaves plain values.
        weights[i] = values[ids[i]] + jitter * (2.0 * (r & 0x7fff) / 32767.0 - 1.0);
    }
    // A stable insertion sort: equal weights keep their order of first appearance.
    for (int i = 1; i < n; i++) {
        int32_t id = ids[i];
        double w = weights[i];
        int j = i;
        for (; j > 0 && weights[j - 1] > w; j--) {
            ids[j] = ids[j - 1];
            weights[j] = weights[j - 1];
        }
        ids[j] = id;
        weights[j] = w;
    }
    int count = n < 11 ? n : 11;
    for (int i = 0; i < count; i++) out[i] = ids[i];
    if (boss >= 0) out[count++] = boss;
    return count;
}

int tarn_ladder_story_level_weighted(const tarn_data *data, int difficulty, int dancer, int32_t score,
                                     const double *values, int samples, double jitter) {
    // The fixed seed makes equal arguments give equal answers. The state runs on through the
    // samples, so each one draws new jitter.
    uint32_t state = 24301;
    int64_t sum = 0, n = 0;
    for (int s = 0; s < samples; s++) {
        int32_t order[12];
        int count = tarn_ladder_weighted_order(data, values, &state, order, jitter);
        for (int k = 0; k < count; k++)
            if (order[k] == dancer) {
                sum += level_at(difficulty, k, score);
                n++;
            }
    }
    return average(difficulty, sum, n);
}

void tarn_ladder_weighted_venues(const int32_t *opponents, int count, const int32_t *stages, int stage_count,
                                 uint32_t *random_state, int32_t *out, double weight) {
    if (!out) return;
    // Done before the argument checks, so an early return leaves every round at its home stage.
    for (int i = 0; i < 12; i++) out[i] = -1;
    if (!opponents || !random_state || count <= 1 || !stages || stage_count <= 0 || weight <= 0) return;
    if (count > 12) count = 12;
    // The last round is left out of the draw and keeps -1.
    int n = stage_count < 21 ? stage_count : 21, m = count - 1;
    // Items 0..m-1 leave a round to its home stage, items m.. are the stages; the m largest keys
    // of a weighted draw without replacement are chosen.
    float keys[11 + 21];
    bool chosen[11 + 21] = {};
    for (int i = 0; i < m + n; i++) {
        int r = tarn_rand(random_state);
        // The fraction runs from 1/32769 to 32768/32769, so the logarithm is finite and negative.
        // Dividing a stage's key by a weight above 1 brings it nearer to zero and makes it
        // likelier to be chosen: -2 at weight 4 becomes -0.5.
        float k = logf(static_cast<float>((r & 0x7fff) + 1) / 32769.0f);
        keys[i] = i < m ? k : static_cast<float>(k / weight);
    }
    for (int c = 0; c < m; c++) {
        int best = -1;
        for (int i = 0; i < m + n; i++)
            if (!chosen[i] && (best < 0 || keys[i] > keys[best])) best = i;
        chosen[best] = true;
    }
    bool placed[21] = {};
    // Chosen stages first go to the round of their own dancer, before the others fill rounds at
    // random and could take that place.
    for (int s = 0; s < n; s++) {
        if (!chosen[m + s]) continue;
        int home = tarn_stage_dancer(stages[s]);
        for (int k = 0; k < m; k++)
            if (out[k] < 0 && home >= 0 && opponents[k] == home) {
                out[k] = stages[s];
                placed[s] = true;
                break;
            }
    }
    for (int s = 0; s < n; s++) {
        if (!chosen[m + s] || placed[s]) continue;
        int free = 0;
        for (int k = 0; k < m; k++) free += out[k] < 0;
        if (!free) break;
        // Counts only free rounds: with 0, 2 and 3 free, a pick of 1 passes round 0 and lands on
        // round 2.
        int pick = tarn_rand(random_state) % free;
        for (int k = 0; k < m; k++)
            if (out[k] < 0 && pick-- == 0) {
                out[k] = stages[s];
                break;
            }
    }
}
