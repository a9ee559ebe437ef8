/*
 * Sorts the entries of a stage archive into images, one mesh and one camera set, then loads the
 * mesh and offers the images to the face walk as a texture binding. Raw entries are told apart by
 * their first word and size, in an order of tests that matters. The first entry that looks like a
 * mesh and the first that parses as cameras win. The floor parameters come from the tile table and
 * need no loaded stage.
 */
#include "model/stage.h"

#include <cstring>

#include "format/assets.h"
#include "format/bytes.h"
#include "model/floor.h"
#include "util/core.h"

namespace {

// Adds entry e as the next image: a texture entry of the archive, or a raw TIM's bytes. Its place
// inside its texture page comes from the TIM's flags and video-memory rectangle; only texture
// entries count their texels per unit.
void add_image(tarn_stage *s, uint32_t e, tarn_archive *archive, const uint8_t *raw, size_t size) {
    // The caller checks for room first. The image is counted even when its place can't be read,
    // and then keeps place (0, 0).
    int i = s->image_count++;
    s->images[i] = {int32_t(e), uint8_t(archive ? 4 : 0)};
    uint32_t flags = 0;
    tarn_vram_rect r = {};
    if (!(archive ? tarn_archive_tim_place(archive, e, &flags, &r) : tarn_tim_place(raw, size, &flags, &r))) return;
    if (archive) s->images[i].texels_per_unit = (flags & 3) == 0 ? 4 : (flags & 3) == 1 ? 2 : 1;
    int shift = (flags & 7) == 0 ? 2 : (flags & 7) == 1 ? 1 : 0;
    // x counts 16-bit units within a 64-unit page, so a 4-bit image at x = 70 starts at texel (70
    // & 63) << 2 = 24.
    s->place[i][0] = int16_t((r.x & 63) << shift);
    s->place[i][1] = int16_t(r.y & 255);
}

}  // namespace

int tarn_stage_load(tarn_stage *s, tarn_archive *archive) {
    if (!s) return 0;
    // Nothing is released here, so a stage that was loaded before must be freed first.
    memset(s, 0, sizeof *s);
    s->floor_image_index = -1;
    s->floor_sort = -1;
    s->archive = archive;
    if (!archive) return 0;
    uint32_t count = tarn_archive_count(archive);
    if (!count) return 0;
    bool mesh_found = false;
    for (uint32_t e = 0; e < count; e++) {
        int kind = tarn_archive_kind(archive, e);
        if (kind == TARN_ENTRY_SOUNDS) continue;
        if (kind == TARN_ENTRY_TEXTURE) {
            if (s->image_count < TARN_STAGE_IMAGES) add_image(s, e, archive, nullptr, 0);
            continue;
        }
        size_t size = 0;
        const uint8_t *p = tarn_archive_raw(archive, e, &size);
        if (!p) continue;
        uint32_t first = size >= 4 ? rd_u32le(p) : 0;
        // The TIM mark 16 also lies in the mesh test's range of 1 to 64, so this test has to come
        // first.
        if (size >= 4 && first == 16 && s->image_count < TARN_STAGE_IMAGES) {
            add_image(s, e, nullptr, p, size);
            continue;
        }
        if (!mesh_found && size >= 8 && first >= 1 && first <= 64 && size >= 16ull * first + 4) {
            mesh_found = true;
            s->mesh_data = p;
            s->mesh_size = uint32_t(size);
            continue;
        }
        if (!s->cam_found && size >= 4) {
            tarn_cam_set parsed;
            if (tarn_cam_parse(&parsed, p, size) > 0) {
                s->cams = parsed;
                s->cam_found = 1;
                s->cam_source = p;
                s->cam_size = uint32_t(size);
            }
        }
    }
    // Images and cameras found so far stay in the stage even when the load fails here.
    if (!mesh_found) return 0;
    return tarn_mesh_load_scaled(&s->mesh, s->mesh_data, s->mesh_size, 0.375f);
}

void tarn_stage_free(tarn_stage *s) {
    if (!s) return;
    // Compared before the blob is freed, so cam_source is not left dangling; a source inside the
    // archive is kept.
    if (s->cam_source == s->cam_blob) {
        s->cam_source = nullptr;
        s->cam_size = 0;
    }
    tarn_free(s->cam_blob);
    s->cam_blob = nullptr;
    tarn_mesh_free(&s->mesh);
    tarn_free(s->node_anim);
    s->node_anim = nullptr;
    s->node_anim_frames = s->node_anim_nodes = s->node_anim_rate = 0;
    s->node_anim_duration = 0;
}

void tarn_stage_face_texmap(const tarn_stage *s, tarn_mesh_tex *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->flags = 1;
    if (!s) return;
    out->count = s->image_count;
    out->ids = s->textures;
    out->place = s->place;
}

int tarn_stage_floor_params(const char *code, int32_t *step, int32_t *half_size, int32_t *image, int32_t *row_offset) {
    const tarn_floor_tiles *f = tarn_floor_tiles_for(code);
    if (!f) return 0;
    int32_t size = f->cols > f->rows ? f->cols : f->rows;
    if (step) *step = f->step;
    // The larger side decides: 8 columns by 6 rows with step 512 give 2048.
    if (half_size) *half_size = size * f->step / 2;
    if (image) *image = f->image;
    if (row_offset) *row_offset = 0;
    return 1;
}
