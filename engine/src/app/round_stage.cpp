// The least form of the round staging's stage and dancer loads. The stage: its archive from the
// content's file name (or the edition's stage path), sorted by tarn_stage_load; every image
// uploaded (archive textures decoded, raw TIMs as they stand); the floor state from the content's
// floor grid; the scene's depth layers, shadow switch, light sets and panorama from the stage's
// content. A dancer: the first mesh and the first clip set its mesh archive holds, the first
// three textures of its texture archive as main and alternative textures, its rig, node map and
// shadow pieces from the content.
#include "app/round_stage.h"

#include <cstring>

#include "app/battle.h"
#include "app/gltf_body.h"
#include "app/scene.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "script/content.h"
#include "util/core.h"

namespace {

// Null when no stage of the content has this code; the load then falls back to the edition's path
// and default scene values. Entries with an empty code are skipped, so an empty code finds
// nothing.
const tarn_stage_def *stage_def(const char *code) {
    for (int i = 0; i < tarn_content_stage_count(); i++) {
        const tarn_stage_def *s = tarn_content_stage(i);
        if (s && s->code[0] && strcmp(s->code, code) == 0) return s;
    }
    return nullptr;
}

// Gives 0 when the entry cannot be decoded or read; the caller stores that 0 in the slot and goes
// on loading.
tarn_texture_id upload_entry(tarn_gfx *gfx, tarn_archive *archive, uint32_t entry) {
    if (tarn_archive_kind(archive, entry) == TARN_ENTRY_TEXTURE) {
        tarn_texture tex;
        memset(&tex, 0, sizeof tex);
        if (!tarn_archive_texture(archive, entry, &tex)) return 0;
        return tarn_gfx_upload_texture(gfx, &tex);
    }
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(archive, entry, &size);
    return raw ? tarn_gfx_upload_tim(gfx, raw, size) : 0;
}

// Resets to "no floor" first, so a stage without floor parameters leaves with a null floor and
// image index -1. It reads image_count and disc_tim_count, which the caller must set beforehand.
void floor_state(tarn_stage *st, const char *code) {
    st->floor = nullptr;
    st->floor_image_index = -1;
    st->floor_rows = nullptr;
    st->floor_rows_size = 0;
    st->floor_row_offset = 0;
    st->floor_across = 0;
    int32_t step = 0, half = 0, image = 0, offset = 0;
    if (!tarn_stage_floor_params(code, &step, &half, &image, &offset)) return;
    st->floor_step = step;
    st->floor_half = half;
    st->floor_image = image;
    st->floor_row_offset = offset;
    // Whole tiles over the full width, which is twice the half extent: half 1200 and step 400 give
    // 6. A zero step gives 0 instead of a division by zero.
    st->floor_across = step ? 2 * half / step : 0;
    st->floor = tarn_floor_tiles_for(code);
    // A negative image byte counts images after the disc's own TIMs: -1 names the first of them.
    const int32_t b = st->floor ? st->floor->image : -1;
    const int32_t index = b >= 0 ? b : st->disc_tim_count - 1 - b;
    // An index past the loaded images becomes -1: with 12 images, byte 3 gives 3 and byte 12 gives
    // -1.
    st->floor_image_index = st->floor && index < st->image_count ? index : -1;
}

void scene_from_content(tarn_setup *setup, const tarn_stage_def *def, const char *code) {
    tarn_scene *scene = setup->scene;
    tarn_stage *st = &setup->stage;
    st->floor_sort = def ? def->floor_sort : -1;
    scene->stage_depth = def ? def->stage_depth : 0;
    scene->layer_count = 0;
    // 0xff marks a node that belongs to no layer. The loop below overwrites only nodes a layer
    // names, and when two layers name the same node the later one wins.
    memset(scene->node_layer, 0xff, sizeof scene->node_layer);
    const int layers = def ? (def->layer_count < 4 ? def->layer_count : 4) : 0;
    for (int l = 0; l < layers; l++) {
        const tarn_stage_layer &layer = def->layers[l];
        scene->layer_under[l] = int16_t(layer.under);
        for (int k = 0; k < layer.over_count && k < 8; k++)
            if (layer.over[k] >= 0 && layer.over[k] < TARN_ACTOR_NODES) scene->node_layer[layer.over[k]] = uint8_t(l);
    }
    scene->layer_count = layers < 0 ? 0 : layers;
    // The content's value 1 turns shadows off, 2 keeps them on and marks the dancers' shadows as
    // special; any other value, or no definition, means plain shadows.
    scene->shadows_on = def && def->shadows == 1 ? 0 : 1;
    const uint8_t special = def && def->shadows == 2 ? 1 : 0;
    for (tarn_actor &a : scene->dancers) a.shadow_special = special;
    // Both sets must be found for the dancers' lights to be on; the second is not even looked up
    // when the first fails.
    scene->dancer_lights_on =
        tarn_light_for_stage(code, 0, &scene->dancer_lights[0]) && tarn_light_for_stage(code, 1, &scene->dancer_lights[1]);
    scene->stage_light_on = tarn_stage_light0(code, &scene->stage_light) ? 1 : 0;
    scene->next_dancer_lights[0] = scene->dancer_lights[0];
    scene->next_dancer_lights[1] = scene->dancer_lights[1];
    scene->next_stage_light = scene->stage_light;

    scene->pano = nullptr;
    memset(scene->pano_tex, 0, sizeof scene->pano_tex);
    // The definition is filled into the setup's own record and the scene only points at it. Its
    // texture numbers index the stage's images, so the uploads must be done by now; a number out
    // of range gives texture 0.
    if (tarn_pano_def_for(code, &setup->pano)) {
        scene->pano = &setup->pano;
        scene->pano_hold = setup->pano.after_wall;
        for (int i = 0; i < setup->pano.tex_count && i < TARN_PANO_TEX; i++) {
            const int32_t t = setup->pano.tex[i];
            scene->pano_tex[i] = t >= 0 && t < st->image_count ? st->textures[t] : 0;
        }
    }
}

}  // namespace

int tarn_round_stage_load(tarn_setup *setup, const char *code) {
    if (!setup || !setup->scene || !code) return 0;
    tarn_round_stage_free(setup);
    const tarn_stage_def *def = stage_def(code);
    const char *path = def && def->file[0] ? def->file : tarn_assets_stage_path(setup->assets, code);
    tarn_archive *archive = tarn_assets_archive(setup->assets, path);
    if (!archive) {
        tarn_log_at(TARN_LOG_WARN, "staging: the stage archive %s is missing\n", path);
        snprintf(setup->banner, sizeof setup->banner, "NO STAGE FILE %.60s", path);
        return 0;
    }
    if (!tarn_stage_load(&setup->stage, archive)) {
        tarn_log_at(TARN_LOG_WARN, "staging: the stage archive %s holds no stage mesh\n", path);
        tarn_stage_free(&setup->stage);
        memset(&setup->stage, 0, sizeof setup->stage);
        return 0;
    }
    // Kept only once the stage has loaded, which pairs it with the unkeep in
    // tarn_round_stage_free; the failure exits above have nothing to unkeep.
    tarn_archive_keep(archive);
    tarn_stage *st = &setup->stage;
    for (int i = 0; i < st->image_count; i++) st->textures[i] = upload_entry(setup->gfx, archive, uint32_t(st->images[i].entry));
    st->disc_tim_count = st->image_count;
    floor_state(st, code);
    setup->stage_loaded = 1;
    setup->scene->stage = st;
    scene_from_content(setup, def, code);
    return 1;
}

void tarn_round_stage_free(tarn_setup *setup) {
    if (!setup) return;
    // Done even when no stage is loaded, but only if the scene points at this setup's stage. The
    // scene's panorama ids are just cleared, since they are copies of the stage's texture ids,
    // which are released below.
    if (setup->scene && setup->scene->stage == &setup->stage) {
        tarn_scene *scene = setup->scene;
        scene->stage = nullptr;
        scene->pano = nullptr;
        memset(scene->pano_tex, 0, sizeof scene->pano_tex);
    }
    if (!setup->stage_loaded) return;
    tarn_stage_anim_free(&setup->stage_anim);
    for (int i = 0; i < setup->script_clip_count && i < 2; i++) tarn_anim_free(&setup->script_clips[i]);
    setup->script_clip_count = 0;
    for (tarn_texture_id &t : setup->pano_tex) tarn_setup_drop_texture(setup, &t);
    for (tarn_setup_composed &c : setup->composed) {
        tarn_setup_drop_texture(setup, &c.id);
        c = {};
    }
    for (int i = 0; i < setup->stage.image_count && i < TARN_STAGE_IMAGES; i++) tarn_setup_drop_texture(setup, &setup->stage.textures[i]);
    // The archive pointer sits inside the stage record, so it has to be used before the record is
    // freed and zeroed.
    tarn_archive_unkeep(setup->stage.archive);
    tarn_stage_free(&setup->stage);
    memset(&setup->stage, 0, sizeof setup->stage);
    setup->stage_loaded = 0;
}

int tarn_round_dancer_load(tarn_setup *setup, int a, const char *code, char costume) {
    if (!setup || !setup->scene || !code || a < 0 || a > 1) return 0;
    tarn_round_dancer_free(setup, a);
    tarn_actor *actor = &setup->scene->dancers[a];
    // Side 1's archives lie in the first and third dancer folders, side 2's in the second and fourth.
    tarn_archive *meshes = tarn_assets_archive(setup->assets, tarn_assets_char_path(setup->assets, code, costume, a + 1, a + 3));
    // The last argument picks the folder: for a = 0 meshes come from 3 and textures from 1, for a
    // = 1 from 4 and 2. A missing texture archive is tolerated; the dancer then loads without
    // textures.
    tarn_archive *textures = tarn_assets_archive(setup->assets, tarn_assets_char_path(setup->assets, code, costume, a + 1, a + 1));
    if (!meshes) {
        tarn_log_at(TARN_LOG_WARN, "staging: dancer %s has no mesh archive\n", code);
        return 0;
    }
    // An entry that fails as a mesh is tried as clips, so either may come first in the archive.
    // Once the mesh is found, later raw entries are tried only as clips, and the scan stops when
    // both are held.
    bool mesh = false, clips = false;
    for (uint32_t e = 0; e < tarn_archive_count(meshes) && !(mesh && clips); e++) {
        if (tarn_archive_kind(meshes, e) != TARN_ENTRY_RAW) continue;
        size_t size = 0;
        const uint8_t *raw = tarn_archive_raw(meshes, e, &size);
        if (!raw) continue;
        if (!mesh && tarn_mesh_load(&actor->mesh, raw, size)) mesh = true;
        else if (!clips && tarn_anim_load(&actor->clips, raw, size)) clips = true;
    }
    // Missing clips are accepted, but without a mesh the dancer is given up, and the free also
    // releases clips loaded by then.
    if (!mesh) {
        tarn_log_at(TARN_LOG_WARN, "staging: dancer %s has no mesh\n", code);
        tarn_round_dancer_free(setup, a);
        return 0;
    }
    snprintf(actor->code, sizeof actor->code, "%s", code);
    int found = 0;
    // A failed upload still uses up its slot as 0, so the following textures keep their places.
    for (uint32_t e = 0; textures && e < tarn_archive_count(textures) && found < 3; e++)
        if (tarn_archive_kind(textures, e) == TARN_ENTRY_TEXTURE) actor->textures[found++] = upload_entry(setup->gfx, textures, e);
    int count = 0;
    actor->node_map = tarn_char_node_map(code, &count);
    actor->node_map_count = actor->node_map ? count : 0;
    actor->clip_now = -1;
    actor->last_clip = -1;
    tarn_actor_rig_reset(actor);
    tarn_actor_reset_shadows(actor);
    // Only raised here: loading dancer 1 first gives 2, and loading dancer 0 afterwards leaves it
    // at 2.
    if (setup->scene->dancer_count < a + 1) setup->scene->dancer_count = a + 1;
    return 1;
}

void tarn_round_dancer_free(tarn_setup *setup, int a) {
    if (!setup || !setup->scene || a < 0 || a > 1) return;
    tarn_actor *actor = &setup->scene->dancers[a];
    tarn_archive_unkeep(setup->kept[a]);
    setup->kept[a] = nullptr;
    for (tarn_texture_id &t : actor->textures) tarn_setup_drop_texture(setup, &t);
    tarn_setup_free_gltf_body(setup, actor);
    tarn_mesh_free(&actor->mesh);
    tarn_mesh_free(&actor->mesh2);
    tarn_anim_free(&actor->clips);
    // Zeroed only after the frees, which need the pointers. Zero would read as clip 0, so both
    // clip numbers are then put back to -1.
    memset(static_cast<void *>(actor), 0, sizeof *actor);
    actor->clip_now = -1;
    actor->last_clip = -1;
}

void tarn_round_unload_dancers(tarn_setup *setup) {
    if (!setup || !setup->scene) return;
    tarn_round_dancer_free(setup, 0);
    tarn_round_dancer_free(setup, 1);
    for (tarn_actor &c : setup->scene->companions) {
        tarn_mesh_free(&c.mesh);
        tarn_mesh_free(&c.mesh2);
        tarn_anim_free(&c.clips);
        memset(static_cast<void *>(&c), 0, sizeof c);
        c.clip_now = -1;
        c.last_clip = -1;
    }
    // Freeing a single dancer leaves this count alone, so it is reset here.
    setup->scene->dancer_count = 0;
}

void tarn_round_unload_sounds(tarn_setup *setup) {
    if (!setup) return;
    tarn_sfx_destroy(setup->sfx);
    setup->sfx = nullptr;
    tarn_setup_drop_bank(&setup->stage_bank);
    for (int side = 0; side < 2; side++) {
        for (tarn_sound_bank *&b : setup->banks[side]) tarn_setup_drop_bank(&b);
        setup->bank_count[side] = 0;
    }
}

// Loads no assets: it stores the battle's pointer, so the battle must outlive its use through the
// setup, and marks it running. Clearing the banner also wipes a message left by an earlier stage
// load.
int tarn_setup_load_round(tarn_setup *setup, tarn_battle *battle) {
    if (!setup || !battle) return 0;
    setup->battle = battle;
    setup->banner[0] = 0;
    battle->running = 1;
    return 1;
}

int tarn_setup_reset_round(tarn_setup *setup, tarn_battle *battle) { return tarn_setup_load_round(setup, battle); }
