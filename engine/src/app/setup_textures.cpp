// Least form of the round staging's texture lookups that stage scripts use, until the round
// staging owns them: archive entries and composed stage TIMs are decoded, uploaded once and
// remembered in the staging record for the round (at most 16; the setup's free releases them);
// the shared effects sheet is whatever the staging record holds. A stage TIM's palette row is read from the TIM's own bytes in
// the stage archive. Main thread.
#include <cstring>

#include "app/battle.h"
#include "app/scene.h"
#include "format/assets.h"
#include "format/tim.h"
#include "gfx/gfx.h"
#include "model/stage.h"
#include "util/core.h"

namespace {

const tarn_stage *stage_of(const tarn_setup *s) { return s && s->stage_loaded ? &s->stage : nullptr; }

tarn_texture_id cached(const tarn_setup *s, uint32_t a, uint32_t b) {
    for (int i = 0; i < s->texture_count && i < 16; i++)
        if (s->texture_keys[i][0] == a && s->texture_keys[i][1] == b) return s->texture_ids[i];
    return 0;
}

// Uploads the texture and remembers it; with the table full nothing is uploaded (0), so no
// texture outlives the round.
tarn_texture_id keep(tarn_setup *s, uint32_t a, uint32_t b, tarn_texture *t) {
    if (s->texture_count < 0 || s->texture_count >= 16) {
        tarn_texture_free(t);
        return 0;
    }
    tarn_texture_id id = tarn_gfx_upload_texture(s->gfx, t);
    tarn_texture_free(t);
    if (id) {
        s->texture_keys[s->texture_count][0] = a;
        s->texture_keys[s->texture_count][1] = b;
        s->texture_ids[s->texture_count++] = id;
    }
    return id;
}

int stage_tim(const tarn_stage *st, int tim, tarn_texture *out) {
    if (!st || !st->archive || tim < 0 || tim >= st->image_count || tim >= TARN_STAGE_IMAGES) return 0;
    return tarn_archive_texture(st->archive, uint32_t(st->images[tim].entry), out);
}

}  // namespace

tarn_texture_id tarn_setup_archive_texture(tarn_setup *setup, const char *archive, int entry) {
    if (!setup || !setup->gfx || !archive || entry < 0) return 0;
    uint32_t key = tarn_fnv(2166136261u, archive, strlen(archive)) | 1u;  // 0 marks composed ones
    if (tarn_texture_id id = cached(setup, key, uint32_t(entry))) return id;
    tarn_archive *a = tarn_assets_archive(setup->assets, archive);
    tarn_texture t;
    memset(&t, 0, sizeof t);
    if (!a || uint32_t(entry) >= tarn_archive_count(a) || !tarn_archive_texture(a, uint32_t(entry), &t)) return 0;
    return keep(setup, key, uint32_t(entry), &t);
}

tarn_texture_id tarn_setup_common_texture(tarn_setup *setup) { return setup ? setup->common_texture : 0; }

tarn_texture_id tarn_setup_composed_texture(tarn_setup *setup, int image_tim, int clut_tim) {
    if (!setup || !setup->gfx || image_tim < 0 || image_tim > 255 || clut_tim < 0 || clut_tim > 255) return 0;
    uint32_t key = uint32_t(image_tim) << 8 | uint32_t(clut_tim);
    if (tarn_texture_id id = cached(setup, 0, key)) return id;
    const tarn_stage *st = stage_of(setup);
    tarn_texture image, clut;
    memset(&image, 0, sizeof image);
    memset(&clut, 0, sizeof clut);
    int ok = stage_tim(st, image_tim, &image) && stage_tim(st, clut_tim, &clut) &&
             image.kind == TARN_TEXTURE_INDEXED && clut.kind == TARN_TEXTURE_INDEXED && clut.palettes;
    if (!ok) {
        tarn_texture_free(&image);
        tarn_texture_free(&clut);
        return 0;
    }
    tarn_free(image.palettes);
    image.palettes = clut.palettes;
    image.palette_count = clut.palette_count;
    clut.palettes = nullptr;
    clut.palette_count = 0;
    tarn_texture_free(&clut);
    return keep(setup, 0, key, &image);
}

int tarn_setup_stage_clut_row(tarn_setup *setup, int tim, int row, uint16_t out[16]) {
    const tarn_stage *st = stage_of(setup);
    if (!st || !st->archive || !out || tim < 0 || tim >= st->image_count || tim >= TARN_STAGE_IMAGES || row < 0)
        return 0;
    size_t size = 0;
    const uint8_t *bytes = tarn_archive_raw(st->archive, uint32_t(st->images[tim].entry), &size);
    tarn_tim parsed;
    if (!bytes || !tim_parse(bytes, size, &parsed) || !parsed.has_clut || row >= parsed.clut_h) return 0;
    const uint8_t *p = parsed.clut + size_t(row) * parsed.clut_w * 2;
    for (int i = 0; i < 16; i++) out[i] = i < parsed.clut_w ? uint16_t(p[2 * i] | p[2 * i + 1] << 8) : 0;
    return 1;
}

void tarn_setup_textures_free(tarn_setup *setup) {
    if (!setup) return;
    for (int i = 0; i < setup->texture_count && i < 16; i++)
        if (setup->texture_ids[i]) tarn_gfx_free_texture(setup->gfx, setup->texture_ids[i]);
    setup->texture_count = 0;
}
