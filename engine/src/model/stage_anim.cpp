// Stage animation: palette rows and texel moves sent to the renderer on their frames.
//
// The content's cycler record is the palette animation item: dst holds the image (its archive
// entry) and the first palette row, tier the relative flag, first the delay, step the period (0:
// the per-frame durations in delays), sources each frame's source entry and palette row.
#include "model/stage_anim.h"

#include <cstring>

#include "format/assets.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "model/stage.h"
#include "script/content.h"
#include "util/core.h"

namespace {

const tarn_stage_def *stage_of(const char *code) {
    if (!code || !code[0]) return nullptr;
    int n = tarn_content_stage_count();
    for (int id = 0; id < n; id++) {
        // The comparison stops at the field's size, so a code that fills the field without a
        // terminator still matches.
        const tarn_stage_def *s = tarn_content_stage(id);
        if (s && s->code[0] && strncmp(s->code, code, sizeof s->code) == 0) return s;
    }
    return nullptr;
}

// The one frame count used for sizing, filling and playing an item, so the three always agree on
// which frames exist.
int32_t frames_of(const tarn_stage_cycler &c) {
    return c.source_count > TARN_ANIM_FRAMES ? int32_t{TARN_ANIM_FRAMES} : int32_t{c.source_count};
}

int32_t rows_of(const tarn_stage_cycler &c) { return c.rows ? c.rows : 1; }

// The top byte is widened before the shift, since a value of 128 or more would not fit a signed
// int.
uint32_t rd32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The last texture decoded, so that the rows of one image are not decoded once each.
struct decoded {
    // fetch_row turns negative entries away, so -1 never matches a request and the first lookup
    // always decodes.
    int32_t entry = -1;
    int ok = 0;
    tarn_texture texture{};
    ~decoded() { tarn_texture_free(&texture); }
};

// Palette row `row` of archive entry `entry`: its first 16 colours into out; 1 when found.
int fetch_row(tarn_archive *archive, decoded &cache, int32_t entry, int32_t row, uint16_t *out) {
    if (!archive || entry < 0 || static_cast<uint32_t>(entry) >= tarn_archive_count(archive)) return 0;
    int kind = tarn_archive_kind(archive, static_cast<uint32_t>(entry));
    if (kind == 1) {
        // A failed decode is remembered through ok as well, so the other rows of a bad entry don't
        // decode it again.
        if (cache.entry != entry) {
            tarn_texture_free(&cache.texture);
            cache.entry = entry;
            cache.ok = tarn_archive_texture(archive, static_cast<uint32_t>(entry), &cache.texture);
        }
        // A negative row becomes a huge unsigned number and fails this test too.
        if (!cache.ok || !cache.texture.palettes || static_cast<uint32_t>(row) >= cache.texture.palette_count) return 0;
        // Decoded palettes are 256 colours apart whatever the image uses, so row 3 starts at
        // colour 768.
        memcpy(out, cache.texture.palettes + static_cast<size_t>(row) * 256, 16 * sizeof(uint16_t));
        return 1;
    }
    if (kind != 0) return 0;
    // A raw TIM: a palette block at byte 8 whose rows start at byte 20.
    size_t size = 0;
    const uint8_t *b = tarn_archive_raw(archive, static_cast<uint32_t>(entry), &size);
    if (!b || size < 28 || rd32(b) != 16 || !(rd32(b + 4) & 8)) return 0;
    uint32_t width = rd16(b + 16), height = rd16(b + 18);
    if (width < 16 || static_cast<uint32_t>(row) >= height) return 0;
    // Worked out in 64 bits so that it can't wrap. With width 16, row 2 starts at 20 + 64 = 84 and
    // the entry must hold at least 116 bytes.
    uint64_t at = 20 + uint64_t{width} * 2 * static_cast<uint32_t>(row);
    if (at + 32 > size) return 0;
    for (int i = 0; i < 16; i++) out[i] = rd16(b + at + 2 * i);
    return 1;
}

tarn_texture_id texture_of(const tarn_stage *stage, int32_t entry) {
    // 0 stands for both an unknown entry and an image without a texture; the callers skip the item
    // in either case.
    if (!stage) return 0;
    int n = stage->image_count < TARN_STAGE_IMAGES ? stage->image_count : TARN_STAGE_IMAGES;
    for (int i = 0; i < n; i++)
        if (stage->images[i].entry == entry) return stage->textures[i];
    return 0;
}

// The frame of an item due at t, or -1.
int32_t due_frame(const tarn_stage_cycler &c, int32_t t) {
    int32_t frames = frames_of(c);
    if (t < 0 || frames == 0) return -1;
    // With step 4 and 3 frames, t = 0, 4, 8 and 12 give frames 0, 1, 2 and 0, while t = 5 gives
    // -1.
    if (c.step) return t % c.step == 0 ? (t / c.step) % frames : -1;
    int64_t total = 0;
    for (int32_t k = 0; k < frames; k++) total += c.delays[k];
    if (total == 0) return -1;
    int64_t m = t % total, before = 0;
    for (int32_t k = 0; k < frames; k++) {
        // A frame is due only at the exact start of its span. Delays 5 and 3 total 8, so t = 13
        // leaves m = 5 and frame 1 is due; t = 14 gives -1.
        if (m == before) return k;
        before += c.delays[k];
    }
    return -1;
}

}  // namespace

int32_t tarn_stage_anim_for(const char *code, const tarn_stage_cycler **out_items) {
    const tarn_stage_def *s = stage_of(code);
    int32_t n = s ? s->cycler_count : 0;
    // Capped because init keeps a line of slots for each item. The list handed out still belongs
    // to the content.
    if (n > TARN_ANIM_ITEMS) n = TARN_ANIM_ITEMS;
    if (out_items) *out_items = n > 0 ? s->cyclers : nullptr;
    return n > 0 ? n : 0;
}

// The stage's texel moves and their count.
static int32_t tarn_stage_texel_for(const char *code, const tarn_texel_move **out_moves) {
    const tarn_stage_def *s = stage_of(code);
    // Needs no cap like the items have: moves are read in place and keep no state of their own.
    int32_t n = s ? s->texel_move_count : 0;
    if (out_moves) *out_moves = n > 0 ? s->texel_moves : nullptr;
    return n > 0 ? n : 0;
}

int tarn_stage_anim_init(tarn_stage_anim *anim, const char *code, const tarn_stage *stage) {
    if (!anim) return 0;
    // Clears without freeing, so an anim that already holds rows must go through
    // tarn_stage_anim_free first.
    memset(anim, 0, sizeof *anim);
    anim->start_frame = -1;
    anim->last_frame = -1;
    for (auto &item : anim->slots)
        for (int32_t &slot : item) slot = -1;
    anim->move_count = tarn_stage_texel_for(code, &anim->moves);
    anim->item_count = tarn_stage_anim_for(code, &anim->items);
    // Starting at 1 keeps the request above zero when there are no items. One item of 8 frames
    // with 2 rows asks for 17 rows, or 272 colours.
    int64_t total = 1;
    for (int32_t i = 0; i < anim->item_count; i++) total += int64_t{frames_of(anim->items[i])} * rows_of(anim->items[i]);
    anim->rows = static_cast<uint16_t *>(tarn_calloc(static_cast<size_t>(total) * 16, sizeof(uint16_t)));
    if (!anim->rows) {
        // Only the palette items are dropped; the texel moves need no buffer and still run.
        anim->items = nullptr;
        anim->item_count = 0;
        return 0;
    }
    decoded cache;
    tarn_archive *archive = stage ? stage->archive : nullptr;
    int32_t used = 0;
    for (int32_t i = 0; i < anim->item_count; i++) {
        const tarn_stage_cycler &c = anim->items[i];
        int32_t rows = rows_of(c);
        for (int32_t f = 0; f < frames_of(c); f++) {
            bool all = true;
            for (int32_t r = 0; r < rows && all; r++)
                all = fetch_row(archive, cache, c.sources[f][0], c.sources[f][1] + r,
                                anim->rows + static_cast<size_t>(used + r) * 16) == 1;
            // A frame counts only when all its rows were found. Otherwise its slot stays -1 and
            // used doesn't move, so the next frame overwrites the rows already fetched.
            if (!all) continue;
            anim->slots[i][f] = used;
            used += rows;
        }
    }
    anim->rows_used = used;
    return 1;
}

void tarn_stage_anim_frame(tarn_stage_anim *anim, const tarn_stage *stage, tarn_gfx *gfx, int32_t frame, int32_t tier) {
    // A repeated call for the same frame does nothing, so a move isn't applied twice. Items are
    // due on exact frames, so a frame number that is skipped loses what was due on it.
    if (!anim || (anim->item_count == 0 && anim->move_count == 0) || frame < 0 || frame == anim->last_frame) return;
    anim->last_frame = frame;
    for (int32_t i = 0; i < anim->move_count; i++) {
        const tarn_texel_move &m = anim->moves[i];
        int32_t phase = static_cast<uint16_t>(m.du), period = static_cast<uint16_t>(m.dv);
        // With a period the move repeats: phase 2 and period 10 fire on frames 2, 12 and 22.
        // Without one it fires once, on the frame equal to phase.
        if ((period ? frame % period : frame) != phase) continue;
        tarn_texture_id id = texture_of(stage, m.bytes[0]);
        if (!id) continue;
        int32_t unit = m.bytes[1];
        // Bytes 2, 4 and 6 are multiplied by byte 1, so 8 with unit 4 becomes 32; bytes 3, 5 and 7
        // are passed unscaled.
        tarn_gfx_texture_copy_block(gfx, id, unit * m.bytes[2], m.bytes[3], unit * m.bytes[6], m.bytes[7],
                                    unit * m.bytes[4], m.bytes[5]);
    }
    // Latched the first time tier exceeds 1 and kept when it drops again. It is set before the
    // items run, so one without a delay can start on this very frame.
    if (tier > 1 && anim->start_frame < 0) anim->start_frame = frame;
    for (int32_t i = 0; i < anim->item_count; i++) {
        // Bit 0 halts the palette items only; the texel moves above have already run.
        if (anim->stopped & 1) break;
        const tarn_stage_cycler &c = anim->items[i];
        int32_t t = frame;
        if (c.tier) {
            if (anim->start_frame < 0) continue;
            t = frame - anim->start_frame;
        }
        // An item relative to start frame 100 with delay 10 and step 4 is due on frames 110, 114
        // and so on; before that t is negative and nothing is sent.
        t -= c.first;
        int32_t k = due_frame(c, t);
        // A frame whose rows weren't found leaves the previous colours on the texture.
        if (k < 0 || anim->slots[i][k] < 0) continue;
        tarn_texture_id id = texture_of(stage, c.dst[0]);
        if (!id) continue;
        for (int32_t r = 0; r < rows_of(c); r++)
            tarn_gfx_texture_set_clut_row(gfx, id, static_cast<uint32_t>(c.dst[1] + r),
                                          anim->rows + static_cast<size_t>(anim->slots[i][k] + r) * 16, 16);
    }
}

void tarn_stage_anim_free(tarn_stage_anim *anim) {
    if (!anim) return;
    tarn_free(anim->rows);
    // With both counts at zero, later frame calls return at once. The start and last frame become
    // 0, not -1, so init must run before the record is used again.
    memset(anim, 0, sizeof *anim);
}
