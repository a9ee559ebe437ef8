// Loading and resetting a round: the stage and both dancers into the scene, their textures
// uploaded, the round's sound banks and cue player, the dancers placed on the stage's markers,
// the lights, shadows and stage behaviours, the camera started. A load always begins with a full
// unload, and the asset mark it takes brackets every archive the round opens; the stage and the
// two body archives are kept (tarn_archive_keep) until they are unloaded. No problem stops a
// round: the first becomes the banner text, a missing stage falls back to the content's debug
// stage, a missing dancer leaves its actor empty. The fast reset replays the loaded round without
// reading a file. Main thread.
#include "round/round_stage.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "round/battle_camera.h"
#include "round/custom_stage.h"
#include "round/gltf_body.h"
#include "scene/pose.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "script/content.h"
#include "script/custom_stages.h"
#include "script/effect.h"
#include "round/stage_behaviours.h"
#include "util/core.h"

namespace {

// The content's definition of a stage code: the last one in table order.
const tarn_stage_def *stage_def(const char *code) {
    if (!code || !code[0]) return nullptr;
    const tarn_stage_def *found = nullptr;
    for (int i = 0; i < tarn_content_stage_count(); i++) {
        const tarn_stage_def *s = tarn_content_stage(i);
        // There is no stop at a match, so a later definition with the same code replaces an
        // earlier one.
        if (s && s->code[0] && strcmp(s->code, code) == 0) found = s;
    }
    return found;
}

const tarn_stage_def *round_def(const tarn_setup *s) {
    // An index is enough even when no stage loaded: a battle that names no stage sets index 0, and
    // round_tail then takes the shadow mode from that definition. round_markers checks the loaded
    // flag for itself.
    return s->stage_loaded || s->stage_index >= 0 ? stage_def(tarn_stage_code(s->stage_index)) : nullptr;
}

const char *roster_code(int id) {
    const tarn_roster *r = tarn_roster_codes_store();
    return id >= 0 && id < 64 ? r->codes[id] : "";
}

// The attribute lets the compiler check the arguments of each call against its format string, as
// it does for printf.
void set_banner(tarn_setup *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
void set_banner(tarn_setup *s, const char *format, ...) {
    // To let a later problem show, the text has to be emptied first, as tarn_setup_load_round does
    // when the debug stage steps in.
    if (s->banner[0]) return;  // the first problem wins
    va_list ap;
    va_start(ap, format);
    vsnprintf(s->banner, sizeof s->banner, format, ap);
    va_end(ap);
}

tarn_texture_id upload_entry(tarn_gfx *gfx, tarn_archive *archive, uint32_t entry) {
    // An entry marked as a texture is decoded here and then uploaded; other kinds go to the
    // renderer as raw TIM bytes. Unlike decode_entry, a texture that fails to decode is not tried
    // again as raw bytes. 0 stands for no texture.
    if (tarn_archive_kind(archive, entry) == TARN_ENTRY_TEXTURE) {
        tarn_texture tex;
        memset(&tex, 0, sizeof tex);
        if (!tarn_archive_texture(archive, entry, &tex)) return 0;
        tarn_texture_id id = tarn_gfx_upload_texture(gfx, &tex);
        tarn_texture_free(&tex);
        return id;
    }
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(archive, entry, &size);
    return raw ? tarn_gfx_upload_tim(gfx, raw, size) : 0;
}

void floor_state(tarn_stage *st, const char *code) {
    // The pointers are cleared first, so a stage without floor parameters leaves with none, and
    // with a step of 0.
    st->floor = nullptr;
    st->floor_image_index = -1;
    st->floor_rows = nullptr;
    st->floor_rows_size = 0;
    st->floor_row_offset = 0;
    st->floor_across = 0;
    int32_t step = 0, half = 0, image = 0, offset = 0;
    if (!tarn_stage_floor_params(code, &step, &half, &image, &offset)) {
        st->floor_step = 0;
        return;
    }
    st->floor_step = step;
    st->floor_half = half;
    st->floor_image = image;
    st->floor_row_offset = offset;
    // The number of tiles across the whole floor, from -half to +half: a half of 2048 and a step
    // of 512 give 8. A step of 0 would divide by zero and gives 0 tiles instead.
    st->floor_across = step ? 2 * half / step : 0;
    st->floor = tarn_floor_tiles_for(code);
    // A negative image byte counts images after the disc's own TIMs: -1 names the first of them.
    const int32_t b = st->floor ? st->floor->image : -1;
    // With 10 disc images, -1 gives 10 - 1 + 1 = 10, the first image after them, and -3 gives 12.
    // An index past the stage's images becomes -1 on the next line.
    const int32_t index = b >= 0 ? b : st->disc_tim_count - 1 - b;
    st->floor_image_index = st->floor && index < st->image_count ? index : -1;
}

void scene_layers(tarn_setup *setup, const tarn_stage_def *def) {
    tarn_scene *scene = setup->scene;
    setup->stage.floor_sort = def ? def->floor_sort : -1;
    scene->stage_depth = def ? def->stage_depth : 0;
    scene->layer_count = 0;
    // Filling with 0xff marks each node as being in no layer; the layer numbers written below run
    // from 0 to 3. A node listed by two layers ends up in the later one.
    memset(scene->node_layer, 0xff, sizeof scene->node_layer);
    const int layers = def ? (def->layer_count < 4 ? def->layer_count : 4) : 0;
    for (int l = 0; l < layers; l++) {
        const tarn_stage_layer &layer = def->layers[l];
        scene->layer_under[l] = int16_t(layer.under);
        for (int k = 0; k < layer.over_count && k < 8; k++)
            if (layer.over[k] >= 0 && layer.over[k] < TARN_ACTOR_NODES) scene->node_layer[layer.over[k]] = uint8_t(l);
    }
    // The count comes from the content and could be negative; the loop above then does nothing and
    // the scene gets 0.
    scene->layer_count = layers < 0 ? 0 : layers;
}

// The texture of a stage list index for a panorama layer (see the stage load).
tarn_texture_id pano_texture(tarn_setup *setup, int slot, int32_t t) {
    tarn_stage *st = &setup->stage;
    if (t < 0) {
        // The same counting as in floor_state: with 10 disc images, -2 names image 11. The sum is
        // taken in 64 bits so that an extreme value from the definition cannot overflow.
        const int64_t index = int64_t(st->disc_tim_count) - 1 - t;
        return index < st->image_count ? st->textures[index] : 0;
    }
    if (t >= st->disc_tim_count || t >= TARN_STAGE_IMAGES) return 0;
    uint32_t flags = 0;
    tarn_vram_rect rect{};
    const uint32_t entry = uint32_t(st->images[t].entry);
    if (!tarn_archive_tim_place(st->archive, entry, &flags, &rect)) return 0;
    // An entry with an image of its own needs no partner and is shown with the texture the stage
    // load uploaded.
    if (rect.w > 0 && rect.h > 0) return st->textures[t];
    // A palette without an image: shown over the first other image whose place in video memory
    // holds that palette's position.
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(st->archive, entry, &size);
    if (!raw || size < 16 || !(flags & 8)) return st->textures[t];
    // In a TIM with a palette, bytes 12 to 15 hold the palette's x and y in video memory. The flag
    // and the size are checked on the line before.
    const int px = int16_t(raw[12] | raw[13] << 8), py = int16_t(raw[14] | raw[15] << 8);
    for (int o = 0; o < st->disc_tim_count && o < TARN_STAGE_IMAGES; o++) {
        tarn_vram_rect r{};
        if (o == t || !tarn_archive_tim_place(st->archive, uint32_t(st->images[o].entry), nullptr, &r)) continue;
        // The right and bottom edges lie outside: an image at x 320 with a width of 64 holds 320
        // to 383. Other entries without an image are passed over.
        if (r.w <= 0 || r.h <= 0 || px < r.x || py < r.y || px >= r.x + r.w || py >= r.y + r.h) continue;
        tarn_texture tex;
        // Image o is decoded with the palettes of entry t. If that fails the search ends, and the
        // entry's own texture is answered below.
        if (!tarn_setup_compose(setup, o, t, &tex)) break;
        tarn_setup_drop_texture(setup, &setup->pano_tex[slot]);
        setup->pano_tex[slot] = tarn_gfx_upload_texture(setup->gfx, &tex);
        tarn_texture_free(&tex);
        // This id is owned by the staging record and dropped in tarn_round_stage_free. The other
        // answers are stage textures, so the scene's list mixes both kinds and must not free
        // either.
        return setup->pano_tex[slot];
    }
    return st->textures[t];
}

void load_panorama(tarn_setup *setup, const char *code) {
    tarn_scene *scene = setup->scene;
    // The scene's panorama is cleared before any test, so a stage without one does not show the
    // last stage's.
    scene->pano = nullptr;
    memset(scene->pano_tex, 0, sizeof scene->pano_tex);
    scene->pano_form_on = 0;
    setup->pano_on = 0;
    // The environment variable only has to exist; its value is not looked at.
    if (!tarn_pano_def_for(code, &setup->pano) || setup->pano.layers < 1 || getenv("TARN_NO_PANORAMA")) return;
    for (int i = 0; i < setup->pano.tex_count && i < TARN_PANO_TEX && i < TARN_SETUP_PANO; i++)
        scene->pano_tex[i] = pano_texture(setup, i, setup->pano.tex[i]);
    // The scene keeps a pointer into the staging record, which tarn_round_stage_free takes back
    // when the stage goes.
    scene->pano = &setup->pano;
    scene->pano_hold = setup->pano.after_wall;
    setup->pano_on = 1;
}

bool in_list(const int32_t *list, int count, int32_t v) {
    for (int i = 0; i < count && i < 8; i++)
        if (list[i] == v) return true;
    return false;
}

// The stage's bank: the cues of the "always" tables and of the one table picked for this round
// and stage stay, in bank order.
void load_stage_bank(tarn_setup *setup, const tarn_stage_def *def) {
    if (!def || !def->sounds.present || def->sounds.entry < 0) return;
    const tarn_stage_sounds &so = def->sounds;
    auto *bank = static_cast<tarn_sound_bank *>(tarn_calloc(1, sizeof(tarn_sound_bank)));
    if (!bank) return;
    if (!tarn_archive_sounds(setup->stage.archive, uint32_t(so.entry), bank)) {
        tarn_free(bank);
        return;
    }
    const int picks = so.pick_count < 8 ? so.pick_count : 8;
    // The choice depends only on the round and the stage, so it repeats: round 2 on stage 3 with 4
    // picks gives (2 + 21) % 4 = 3, the last pick. A negative sum leaves a negative remainder,
    // which the next line lifts back into range.
    const int64_t at = picks > 0 ? (int64_t(setup->round) + 7ll * setup->stage_index) % picks : 0;
    const int32_t pick = picks > 0 ? so.pick[at < 0 ? at + picks : at] : INT32_MIN;
    int kept = 0;
    // The cues are packed in place; the write position never passes the read position, so no
    // unread cue is lost. With tables 1, 2, 1, 3, table 1 always kept and 3 picked, cues 0, 2 and
    // 3 move to 0, 1 and 2.
    for (int i = 0; i < bank->cue_count; i++) {
        const int32_t table = bank->cues[i].bank;
        if (in_list(so.always, so.always_count, table) || (picks > 0 && table == pick)) bank->cues[kept++] = bank->cues[i];
    }
    bank->cue_count = kept;
    setup->stage_bank = bank;
}

// A loaded stage's floor, scene reference, depth layers, animation and panorama.
void stage_into_scene(tarn_setup *setup, const tarn_stage_def *def, const char *code) {
    // Reads the image count and the disc image count, so load_stage has to settle both before it
    // calls this function.
    floor_state(&setup->stage, code);
    // Must be set before load_panorama: a layer that has only a palette goes through
    // tarn_setup_compose, which refuses a stage not marked as loaded.
    setup->stage_loaded = 1;
    setup->scene->stage = &setup->stage;
    scene_layers(setup, def);
    tarn_stage_anim_init(&setup->stage_anim, code, &setup->stage);
    load_panorama(setup, code);
}

// Loads the stage of the code: 1 when it loaded; else 0 with the banner text set.
int load_stage(tarn_setup *setup, const char *code) {
    const tarn_stage_def *def = stage_def(code);
    const char *path = def && def->file[0] ? def->file : tarn_assets_stage_path(setup->assets, code);
    char kept_path[TARN_SETUP_FILE];
    snprintf(kept_path, sizeof kept_path, "%s", path);
    tarn_stage *st = &setup->stage;
    // Static storage makes this function unfit for two calls at once; rounds load on the main
    // thread only.
    static tarn_custom_stage custom;
    // A custom definition that has a base takes the normal path instead: the archive is loaded
    // first and the custom part is applied over it further down.
    const bool own = tarn_custom_stage_get(code, &custom) && custom.no_base;
    if (own) {
        // A stage of its own: made from its definition alone, with its own sound bank.
        if (!tarn_setup_load_own_stage(setup, code)) {
            tarn_log_at(TARN_LOG_WARN, "setup: stage load failed\n");
            return 0;
        }
        stage_into_scene(setup, def, code);
        return 1;
    }
    tarn_archive *archive = tarn_assets_archive(setup->assets, kept_path);
    if (!archive) {
        tarn_log_at(TARN_LOG_WARN, "setup: no stage %s\n", kept_path);
        set_banner(setup, "NO STAGE FILE %.60s", kept_path);
        return 0;
    }
    if (!tarn_stage_load(&setup->stage, archive)) {
        tarn_log_at(TARN_LOG_WARN, "setup: stage load failed\n");
        set_banner(setup, "STAGE FILE %.60s DOES NOT LOAD", kept_path);
        // The loaded flag is still 0, so tarn_round_stage_free would return before cleaning a
        // half-loaded stage; it is emptied here instead.
        tarn_stage_free(&setup->stage);
        memset(&setup->stage, 0, sizeof setup->stage);
        return 0;
    }
    // Kept only once the load has succeeded, because the failure path above has no matching
    // release. The archive is read again later, for composed textures and palette rows;
    // tarn_round_stage_free lets it go.
    tarn_archive_keep(archive);
    for (int i = 0; i < st->image_count && i < TARN_STAGE_IMAGES; i++)
        st->textures[i] = upload_entry(setup->gfx, archive, uint32_t(st->images[i].entry));
    // Taken before the custom stage is applied, because negative image numbers in floors and
    // panoramas count from the end of the disc's own images.
    st->disc_tim_count = st->image_count;
    tarn_setup_apply_custom_stage(setup, code);
    stage_into_scene(setup, def, code);
    load_stage_bank(setup, def);
    return 1;
}

// The stage markers: each of the two points of the definition's node, times its scale. A mod sets
// the scale, so the product is taken in 64 bits and clamped to the 16-bit range of positions.
void round_markers(tarn_setup *setup, tarn_battle *battle) {
    const tarn_stage_def *def = round_def(setup);
    if (!def || !def->has_markers || !setup->stage_loaded) return;
    int16_t pts[2][4] = {};
    // A node with fewer than two points leaves the battle's markers as they are.
    if (tarn_mesh_points(&setup->stage.mesh, def->markers[0], pts, 2) < 2) return;
    int32_t m[2][3];
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++) {
            // The scale is in 4096ths: a point at 1000 with a scale of 8192 lands on 2000, while
            // 20000 would give 40000 and is clamped to 32767.
            const int64_t v = int64_t(pts[i][k]) * int64_t(def->markers[1]) / 4096;
            m[i][k] = int32_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
        }
    tarn_battle_set_markers(battle, m);
}

// Clears an actor except what the round loaded into it.
void clear_actor(tarn_actor *a) {
    tarn_actor keep;
    // Mesh, clips and texture ids are saved and put back as plain bytes, so nothing is freed or
    // loaded. A new actor field that is filled at load time must be added to this list, or the
    // clear loses it.
    memcpy(static_cast<void *>(&keep), a, sizeof keep);
    memset(static_cast<void *>(a), 0, sizeof *a);
    memcpy(a->code, keep.code, sizeof a->code);
    a->mesh = keep.mesh;
    a->mesh2 = keep.mesh2;
    a->clips = keep.clips;
    memcpy(a->textures, keep.textures, sizeof a->textures);
    memcpy(a->body_textures, keep.body_textures, sizeof a->body_textures);
    a->body_texture_count = keep.body_texture_count;
    a->node_map = keep.node_map;
    a->node_map_count = keep.node_map_count;
    // Clip 0 is a real clip, so -1 is needed to say that none has been applied.
    a->clip_now = -1;
    a->last_clip = -1;
}


// Shared by the full load and the fast reset, so it may use only what is already loaded. It runs
// after the sheets are in place, because its blink and palette steps write into them.
void actor_round_state(tarn_setup *setup, int side) {
    tarn_scene *scene = setup->scene;
    tarn_battle *battle = setup->battle;
    tarn_actor *actor = &scene->dancers[side];
    const tarn_character_def *def = tarn_content_character_id(setup->dancer_ids[side]);
    clear_actor(actor);
    tarn_actor_reset_shadows(actor);
    // The drop comes from the definition's standing height. Both callers set the ground to 0
    // afterwards when the battle has markers.
    actor->ground = tarn_actor_ground_drop(actor, def ? float(def->stand_y) : 0.0f);
    tarn_actor_rig_reset(actor);
    tarn_actor *comp = &scene->companions[side];
    tarn_setup_companion &c = setup->comp[side];
    memset(&c, 0, sizeof c);
    // Only a side whose companion mesh loaded gets a placement; for the others the state stays
    // zeroed.
    if (comp->mesh.node_count > 0) {
        clear_actor(comp);
        const int giant = battle && battle->dancers[side].giant;
        int32_t x = def && def->companion.present ? def->companion.home[0] : 0;
        const int32_t y = def ? def->companion.home[1] : 0;
        const int32_t scale = tarn_char_scale(setup->dancer_ids[side] >= 0 ? roster_code(setup->dancer_ids[side]) : "");
        c.scale = scale;
        if (battle && battle->markers_set && giant) {
            // A giant dancer on a stage with markers uses the home position less an offset,
            // mirrored by side: home 500 and offset 200 put side 0 at -300 and side 1 at 300.
            x -= def ? def->companion.offset : 0;
            c.base[0] = side == 0 ? -x : x;
            c.base[1] = y;
        } else if (battle && battle->markers_set) {
            // Otherwise the companion stands 80 units from its dancer's own marker, towards
            // negative x for side 0 and positive x for side 1: a marker at -400 gives -480 for
            // side 0.
            c.base[0] = battle->markers[side][0] + (side == 0 ? -80 : 80);
            c.base[1] = battle->markers[side][1];
            c.base[2] = battle->markers[side][2];
            const int div = tarn_stage_world_div(setup->stage_index);
            // A stage with a world divisor shrinks the companion: a scale of 256 divided by 2
            // gives 128. A divisor of 0 or less changes nothing.
            c.scale = div > 0 ? scale / div : scale;
        } else {
            // Without markers the home position is used as it is, mirrored by side.
            c.base[0] = side == 0 ? -x : x;
            c.base[1] = y;
        }
        // Current, shown and previous positions all start at the base, so the first interpolation
        // does not slide in from the origin.
        memcpy(c.pos, c.base, sizeof c.pos);
        memcpy(c.shown, c.base, sizeof c.shown);
        memcpy(c.prev_shown, c.base, sizeof c.prev_shown);
        memcpy(c.last_raw, c.base, sizeof c.last_raw);
        c.placed_clip = -1;
        // Only a companion with a release command starts held; the scene gets its own copy of the
        // flag.
        c.held = def && def->companion.release > 0 ? 1 : 0;
        scene->companion_held[side] = c.held;
    }
    // The counters restart together with the picture: the commands below put the starting frames
    // back into the sheets.
    memset(&setup->blink[side], 0, sizeof setup->blink[side]);
    // The open frames of the three blink sets.
    if (def && (!setup->costume_b[side] || def->blink_b))
        for (int command : {101, 104, 107}) tarn_setup_blink_apply(setup, side, command);
    // Palette copies within sheet 0: the first 16 colours of a source row into a target row.
    if (def && actor->textures[0]) {
        tarn_texture *t = tarn_gfx_texture(setup->gfx, actor->textures[0]);
        for (int i = 0; i < def->palette_copy_count && i < 4 && t && t->palettes; i++) {
            const tarn_palette_copy &p = def->palette_copies[i];
            // Only copies within sheet 0 are made here, and both rows must exist. The copies run
            // in table order, so a later one sees the rows an earlier one wrote.
            if (p.own_tim != 0 || p.source_row >= t->palette_count || p.target_row >= t->palette_count) continue;
            uint16_t row[16];
            if (tarn_gfx_texture_clut_row(setup->gfx, actor->textures[0], p.source_row, row, 16))
                tarn_gfx_texture_set_clut_row(setup->gfx, actor->textures[0], p.target_row, row, 16);
        }
    }
}

// Sheets of a side from its sheet archive: the atlas entry and the two after it, the figure sheet
// and the attack art, the copies kept for blinking.
void load_sheets(tarn_setup *setup, int side, const tarn_character_def *def, bool gltf) {
    tarn_actor *actor = &setup->scene->dancers[side];
    tarn_archive *sheets = setup->sheet_names[side][0] ? tarn_assets_archive(setup->assets, setup->sheet_names[side]) : nullptr;
    // The first 256 x 256 sheet with palettes is the dancer's main sheet. When there is none the
    // sheet uploads are skipped, and the dancer keeps what its body load gave it.
    const int m = sheets ? tarn_char_atlas_entry(sheets) : -1;
    if (m >= 0) {
        // The slot is emptied before each upload, since writing a new id over an old one would
        // leave the old texture without an owner.
        tarn_setup_drop_texture(setup, &actor->textures[0]);
        actor->textures[0] = upload_entry(setup->gfx, sheets, uint32_t(m));
        tarn_setup_drop_texture(setup, &actor->textures[1]);
        actor->textures[1] = upload_entry(setup->gfx, sheets, uint32_t(m + 1));
        if (!gltf && tarn_mesh_char_materials(&actor->mesh) > 1) {
            tarn_setup_drop_texture(setup, &actor->textures[2]);
            actor->textures[2] = upload_entry(setup->gfx, sheets, uint32_t(m + 2));
        }
        // The companion borrows this id. tarn_round_unload_dancers therefore drops the dancer's
        // textures and not the companion's.
        setup->scene->companions[side].textures[0] = actor->textures[0];
    }
    // The common sheet can serve both sides and belongs to the staging record, so a side that
    // shows it only forgets the id; dropping it would take it from the other side.
    if (setup->figure_tex[side] != setup->common_texture) tarn_setup_drop_texture(setup, &setup->figure_tex[side]);
    setup->figure_tex[side] = 0;
    memset(&setup->art[side], 0, sizeof setup->art[side]);
    // The common sheet is used when the definition asks for it or names no texture of its own.
    const bool common = def && (def->attack_shared_sheet || def->attack_texture < 0);
    if (def) {
        if (common) setup->figure_tex[side] = tarn_setup_common_texture(setup);
        else if (sheets) setup->figure_tex[side] = upload_entry(setup->gfx, sheets, uint32_t(def->attack_texture));
        tarn_attack_art &a = setup->art[side];
        memcpy(a.uv, def->attack_frames, sizeof a.uv);
        a.tex_u = def->attack_origin[0];
        a.tex_v = def->attack_origin[1];
        memcpy(a.vec, def->attack_vectors, sizeof a.vec);
        a.common = common ? 1 : 0;
        memcpy(a.rows, def->attack_rows, sizeof a.rows);
        memcpy(a.tab, def->attack_table, sizeof a.tab);
        memcpy(a.cells, def->attack_cells, sizeof a.cells);
        memcpy(a.points, def->attack_points, sizeof a.points);
    }
    // Memory copies of the two entries after the main sheet, used as blink sources. Slot 0 stays
    // empty because blinks from sheet 0 read the live texture.
    for (int k = 1; k < 3; k++) {
        tarn_texture_free(&setup->sheets[side][k]);
        if (m >= 0) tarn_archive_texture(sheets, uint32_t(m + k), &setup->sheets[side][k]);
    }
    // Here the figure sheet is a second upload of the entry behind the dancer's sheet 1, so a
    // blink written into sheet 1 has to be repeated in it to keep both alike.
    setup->blink_figure[side] =
        def && !common && m >= 0 && def->attack_texture == m + 1 && setup->figure_tex[side] ? 1 : 0;
}

void load_side_banks(tarn_setup *setup, int side, const tarn_character_def *def) {
    tarn_archive *sheets = setup->sheet_names[side][0] ? tarn_assets_archive(setup->assets, setup->sheet_names[side]) : nullptr;
    if (!def) return;
    // Four voice entries are looked at and two banks are kept. The count rises only for a bank
    // that loaded, so the array has no gaps for make_cue_player.
    for (int i = 0; sheets && i < def->voice_count && i < 4 && setup->bank_count[side] < TARN_SETUP_SIDE_BANKS; i++) {
        auto *bank = static_cast<tarn_sound_bank *>(tarn_calloc(1, sizeof(tarn_sound_bank)));
        if (!bank) return;
        if (def->voices[i] >= 0 && tarn_archive_sounds(sheets, uint32_t(def->voices[i]), bank))
            setup->banks[side][setup->bank_count[side]++] = bank;
        else
            tarn_free(bank);
    }
    // A custom dancer's sound files make one more bank.
    const int n = def->sound_count < 24 ? def->sound_count : 24;
    // Two voice banks already fill the side; a dancer's own sound files then get no bank.
    if (n <= 0 || setup->bank_count[side] >= TARN_SETUP_SIDE_BANKS) return;
    int32_t cues[24], volumes[24];
    const char *paths[24];
    for (int i = 0; i < n; i++) {
        cues[i] = def->sound_cues[i];
        volumes[i] = def->sound_volumes[i];
        paths[i] = def->sound_files[i];
    }
    auto *bank = static_cast<tarn_sound_bank *>(tarn_calloc(1, sizeof(tarn_sound_bank)));
    if (bank) tarn_setup_sound_files(bank, cues, paths, volumes, n, def->code);
    // A bank in which no file gave a clip is dropped. The drop also accepts the null left by a
    // failed allocation.
    if (bank && bank->clip_count > 0) setup->banks[side][setup->bank_count[side]++] = bank;
    else tarn_setup_drop_bank(&bank);
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A disc dancer's body from its archive: mesh, clips, companion and second mesh.
bool load_body(tarn_setup *setup, int side, const tarn_character_def *def, const char *path) {
    tarn_actor *actor = &setup->scene->dancers[side];
    tarn_archive *ar = tarn_assets_archive(setup->assets, path);
    if (!ar) {
        tarn_log_at(TARN_LOG_WARN, "setup: no character %s\n", path);
        set_banner(setup, "NO DANCER FILE %.60s", path);
        return false;
    }
    tarn_archive_keep(ar);
    // Recorded before the mesh is tried, so that tarn_round_dancer_free can release the archive
    // even when the body turns out to be unusable.
    setup->kept[side] = ar;
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(ar, 0, &size);
    // A body archive without a mesh fails with the side's general banner.
    if (!raw || !tarn_mesh_load(&actor->mesh, raw, size)) return false;
    const uint8_t *clips = tarn_archive_raw(ar, 1, &size);
    // The size is saved because the reads below overwrite it, while the companion still needs the
    // length of the clip block.
    const size_t clip_size = size;
    // Missing clips do not fail the dancer; round_tail checks the clip count before it applies the
    // resting clip.
    if (clips) tarn_anim_load(&actor->clips, clips, clip_size);
    if (def && def->companion.present && def->companion.entry >= 0) {
        tarn_actor *comp = &setup->scene->companions[side];
        raw = tarn_archive_raw(ar, uint32_t(def->companion.entry), &size);
        // A companion that does not load leaves the dancer standing alone; the result of the body
        // is not changed by it.
        if (raw && tarn_mesh_load(&comp->mesh, raw, size)) {
            snprintf(comp->code, sizeof comp->code, "%.7s", def->companion.rig);
            // The companion moves by the same clip block as its dancer but has its own clip
            // record, which is freed separately.
            if (clips) tarn_anim_load(&comp->clips, clips, clip_size);
            int count = 0;
            // A node map in the definition wins and has 30 entries; otherwise the map is looked up
            // by the rig code written just above.
            comp->node_map = def->has_companion_node_map ? def->companion_node_map : tarn_char_node_map(comp->code, &count);
            comp->node_map_count = def->has_companion_node_map ? 30 : comp->node_map ? count : 0;
        }
    }
    if (def && def->has_props) {
        raw = tarn_archive_raw(ar, 2, &size);
        if (raw) tarn_mesh_load_scaled(&actor->mesh2, raw, size, 1.0f);
    }
    int count = 0;
    actor->node_map = tarn_char_node_map(actor->code, &count);
    actor->node_map_count = actor->node_map ? count : 0;
    return true;
}

// Stages one side; 1 when its dancer loaded.
int load_side(tarn_setup *setup, tarn_battle *battle, int side) {
    tarn_scene *scene = setup->scene;
    tarn_actor *actor = &scene->dancers[side];
    const int b = setup->variant ? setup->variant == 'B' : battle->ladder.mirror[side] != 0;
    int id = battle->ladder.dancers[side];
    // The corrected number is stored, and the fast reset compares it with the battle's raw one. A
    // battle that asks for dancer 70 gets dancer 0, and each reset then takes the full load.
    if (id < 0 || id >= 64) id = 0;
    setup->costume_b[side] = uint8_t(b);
    setup->dancer_ids[side] = id;
    // The old attack's effect is freed before the attack state is set up anew.
    tarn_effect_free(&setup->attack[side].effect);
    tarn_attack_init(&setup->attack[side], id, side);
    // Rounded down to an even tick: 7 gives 6.
    setup->posed_tick = int32_t(battle->beat.tick & ~1u);
    setup->seen_tick = setup->flag_tick = -1;
    memset(setup->early, 0, sizeof setup->early);
    // Both names are emptied first. If the body fails, the sheet name stays empty and no sheet
    // archive is opened for the side.
    setup->model_names[side][0] = 0;
    setup->sheet_names[side][0] = 0;

    const tarn_character_def *def = tarn_content_character_id(id);
    const char *code = roster_code(id);
    snprintf(actor->code, sizeof actor->code, "%.7s", code);
    // Costume B uses its own model file when there is one and the normal model otherwise. An empty
    // path means that the body comes from a disc archive.
    const char *model = def ? (b && def->model_b_path[0] ? def->model_b_path : def->model_path) : "";
    bool ok = false, gltf = false;
    if (model[0]) {
        snprintf(setup->model_names[side], TARN_SETUP_FILE, "%.95s", base_name(model));
        // The companion is emptied for a model file, since the companion mesh is read only in
        // load_body.
        memset(static_cast<void *>(&scene->companions[side]), 0, sizeof scene->companions[side]);
        scene->companions[side].clip_now = -1;
        char err[160];
        if (tarn_setup_load_gltf_body(setup, actor, def, model, err, sizeof err)) {
            ok = gltf = true;
        } else {
            tarn_log_at(TARN_LOG_WARN, "setup: %s: %s\n", model, err);
            tarn_log_at(TARN_LOG_ERROR, "glTF dancer %s: %s: %s\n", code, model, err);
            set_banner(setup, "NO DANCER FILE %.60s", setup->model_names[side]);
        }
    } else {
        char body[TARN_SETUP_FILE];
        if (!tarn_roster_path(body, sizeof body, id, side, b, 0)) set_banner(setup, "NO DANCER %d IN THE CONTENT", id);
        else ok = load_body(setup, side, def, body);
    }
    if (ok || gltf) tarn_roster_path(setup->sheet_names[side], TARN_SETUP_FILE, id, side, b, 1);
    if (ok) load_sheets(setup, side, def, gltf);
    // Runs for a failed dancer too, so that the actor holds a defined empty state when the round
    // plays on without it.
    actor_round_state(setup, side);
    if (ok) load_side_banks(setup, side, def);
    if (battle->markers_set) actor->ground = 0;
    // Counted even when the dancer failed, because the count covers the sides that were staged,
    // not the bodies that loaded.
    scene->dancer_count++;
    // Shows only when no more exact message was set before, for example for an archive without a
    // mesh.
    if (!ok) set_banner(setup, "DANCER %.8s DOES NOT LOAD", code);
    return ok ? 1 : 0;
}

void make_cue_player(tarn_setup *setup) {
    tarn_sound_bank *banks[TARN_SFX_BANKS];
    int32_t ids[TARN_SFX_BANKS];
    int n = 0;
    // Banks that belong to no side carry the id -1; a dancer's banks carry the side number.
    if (setup->announcer_loaded && setup->announcer) banks[n] = setup->announcer, ids[n++] = -1;
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < setup->bank_count[side] && n < TARN_SFX_BANKS; i++) banks[n] = setup->banks[side][i], ids[n++] = side;
    // The stage bank goes in last, which makes n - 1 its index in the call below.
    if (setup->stage_bank && n < TARN_SFX_BANKS) banks[n] = setup->stage_bank, ids[n++] = -1;
    setup->sfx = tarn_sfx_create_banks(banks, ids, n);
    if (setup->sfx && setup->stage_bank) tarn_sfx_set_vag_bank(setup->sfx, n - 1);
}

void round_tail(tarn_setup *setup, tarn_battle *battle) {
    tarn_scene *scene = setup->scene;
    for (int side = 0; side < 2; side++) {
        // Read from the battle's placement, so the markers must already be set; both callers run
        // round_markers earlier.
        const tarn_placement &p = battle->dancers[side].place;
        for (int k = 0; k < 3; k++) {
            scene->dancer_pos[side][k] = float(p.pos[k]);
            scene->dancer_aux[side][k] = float(p.base[k]);
        }
    }
    scene->latest_tick = 0;
    scene->change_tick = 0;
    scene->clear_hold = 0;
    // A camera given from outside takes the place of the one in the stage file. This has to be
    // settled before the camera is reset below.
    if (setup->cam_given) setup->stage.cam_found = 0;
    // Shadows: "all" and "special" draw planar shadows; under "special" a giant dancer casts none.
    const tarn_stage_def *def = round_def(setup);
    // Mode 1, also used without a definition, turns planar shadows off; other values turn them on,
    // and 2 is the special mode.
    const int shadows = def ? def->shadows : 1;
    scene->shadows_on = shadows == 1 ? 0 : 1;
    for (int side = 0; side < 2; side++) {
        scene->dancers[side].shadow_special = shadows == 2 && battle->dancers[side].giant ? 1 : 0;
        scene->companions[side].shadow_special = 0;
    }
    scene->shadow_dir[0] = 0;
    scene->shadow_dir[1] = 4096;
    scene->shadow_dir[2] = 0;
    const char *code = setup->stage_loaded ? tarn_stage_code(setup->stage_index) : "";
    const int alt = battle->dancers[0].wide ? 1 : 0;
    if (!getenv("TARN_UNLIT")) {
        // Both sides must have lights or neither is lit: if side 0 has none, side 1 is not even
        // looked up.
        scene->dancer_lights_on = tarn_light_for_stage_alt(code, alt, 0, &scene->dancer_lights[0]) &&
                                  tarn_light_for_stage_alt(code, alt, 1, &scene->dancer_lights[1]);
        // The current and the next lights start equal, so there is no change between them until
        // something alters one.
        scene->next_dancer_lights[0] = scene->dancer_lights[0];
        scene->next_dancer_lights[1] = scene->dancer_lights[1];
        scene->stage_light_on = tarn_stage_light0(code, &scene->stage_light) ? 1 : 0;
        scene->next_stage_light = scene->stage_light;
        tarn_light_anim_init_alt(&setup->light_anim, code, alt);
    } else {
        scene->dancer_lights_on = 0;
        scene->stage_light_on = 0;
        // The last round's light animation is cleared, as no new one is set up in this branch.
        memset(&setup->light_anim, 0, sizeof setup->light_anim);
    }
    // Runs after the default shadows and lights, so that what a stage sets for itself here is not
    // overwritten by them.
    tarn_stage_behaviours_init(setup, battle);
    tarn_setup_reset_camera(setup);
    for (int side = 0; side < scene->dancer_count && side < 2; side++) {
        tarn_actor *a = &scene->dancers[side];
        // The clip number is 60, so the dancer needs at least 61 clips; with fewer it starts
        // without one.
        if (a->clips.clip_count > TARN_SETUP_WAIT) tarn_actor_apply_clip(a, TARN_SETUP_WAIT, 0);
    }
    // The battle is handed the addresses of the clip records inside the scene's actors. They stay
    // in place through clear_actor, and a full load binds them again after replacing the clips.
    tarn_battle_bind_anims(battle, &scene->dancers[0].clips, &scene->dancers[1].clips);
}

// The opponent's select name, or its roster code.
void name_opponent(tarn_setup *setup, tarn_battle *battle) {
    // The other side from the human's: side 0 gives 1 and side 1 gives 0. The mask keeps the index
    // within the two sides.
    const int id = battle->ladder.dancers[(battle->human_side & 1) ^ 1];
    const tarn_character_def *def = tarn_content_character_id(id);
    set_banner(setup, "%.40s", def && def->select_name[0] ? def->select_name : roster_code(id));
}

}  // namespace

void tarn_setup_blink_apply(tarn_setup *setup, int side, int command) {
    if (!setup || !setup->scene || side < 0 || side > 1) return;
    const tarn_character_def *def = tarn_content_character_id(setup->dancer_ids[side]);
    if (!def) return;
    const tarn_actor &a = setup->scene->dancers[side];
    for (int i = 0; i < def->blink_count && i < 16; i++) {
        const tarn_blink &row = def->blinks[i];
        if (row.command != command) continue;
        const tarn_texture_id target = row.target_tim == 0 ? a.textures[0] : a.textures[1];
        // When the figure sheet doubles sheet 1, a blink into sheet 1 is written to it as well.
        const tarn_texture_id also = row.target_tim != 0 && setup->blink_figure[side] ? setup->figure_tex[side] : 0;
        const tarn_texture *src = nullptr;
        if (row.source_tim == 0) {
            // Within the live sheet the renderer moves the block itself.
            if (target == a.textures[0] && !also) {
                tarn_gfx_texture_copy_block(setup->gfx, target, row.x, row.y, row.tx, row.ty, row.w, row.h);
                continue;
            }
            src = tarn_gfx_texture(setup->gfx, a.textures[0]);
        } else if (row.source_tim <= 2) {
            src = &setup->sheets[side][row.source_tim];
        }
        // The rectangle comes from the content, so it is tested against the source in 64 bits
        // before a pointer is made: x 250 with a width of 10 ends at 260 and is skipped on a sheet
        // 256 wide.
        if (!src || !src->indices || row.x < 0 || row.y < 0 || row.w <= 0 || row.h <= 0 ||
            int64_t(row.x) + row.w > int64_t(src->width) || int64_t(row.y) + row.h > int64_t(src->height))
            continue;
        const uint8_t *from = src->indices + size_t(row.y) * src->width + size_t(row.x);
        // The step is the source sheet's full width, not the block's, so each further row of the
        // block is found one sheet row lower.
        const int32_t step = int32_t(src->width);
        if (target) tarn_gfx_texture_write_block(setup->gfx, target, row.tx, row.ty, from, step, row.w, row.h);
        if (also) tarn_gfx_texture_write_block(setup->gfx, also, row.tx, row.ty, from, step, row.w, row.h);
    }
}

void tarn_round_stage_free(tarn_setup *setup) {
    if (!setup) return;
    // The scene is cleared only if it shows this record's stage. This comes before the loaded test
    // and before any texture is dropped, so the scene does not keep ids that are about to be
    // freed.
    if (setup->scene && setup->scene->stage == &setup->stage) {
        tarn_scene *scene = setup->scene;
        scene->stage = nullptr;
        scene->pano = nullptr;
        memset(scene->pano_tex, 0, sizeof scene->pano_tex);
        scene->stage_light_on = 0;
        scene->dancer_lights_on = 0;
    }
    if (!setup->stage_loaded) return;
    tarn_stage_anim_free(&setup->stage_anim);
    for (int i = 0; i < setup->script_clip_count && i < 2; i++) tarn_anim_free(&setup->script_clips[i]);
    setup->script_clip_count = 0;
    for (tarn_texture_id &t : setup->pano_tex) tarn_setup_drop_texture(setup, &t);
    // The pairs are image numbers of this stage and would mean other pictures on the next one. The
    // cache by archive name does not depend on the stage and is kept.
    for (tarn_setup_composed &c : setup->composed) {
        tarn_setup_drop_texture(setup, &c.id);
        c = {};
    }
    for (int i = 0; i < setup->stage.image_count && i < TARN_STAGE_IMAGES; i++)
        tarn_setup_drop_texture(setup, &setup->stage.textures[i]);
    // The archive pointer, the image count and the texture ids live in the stage record, so they
    // are used before it is freed and zeroed.
    tarn_archive_unkeep(setup->stage.archive);
    tarn_stage_free(&setup->stage);
    memset(&setup->stage, 0, sizeof setup->stage);
    setup->stage_loaded = 0;
    setup->pano_on = 0;
}

// Unloads dancer actor a (0 or 1): its kept archive, sheets, glTF textures, meshes and clips.
static void tarn_round_dancer_free(tarn_setup *setup, int a) {
    if (!setup || !setup->scene || a < 0 || a > 1) return;
    tarn_actor *actor = &setup->scene->dancers[a];
    tarn_archive_unkeep(setup->kept[a]);
    setup->kept[a] = nullptr;
    // Each texture and mesh is let go before the actor is zeroed, as its ids and pointers are
    // stored nowhere else.
    for (tarn_texture_id &t : actor->textures) tarn_setup_drop_texture(setup, &t);
    tarn_setup_free_gltf_body(setup, actor);
    tarn_mesh_free(&actor->mesh);
    tarn_mesh_free(&actor->mesh2);
    tarn_anim_free(&actor->clips);
    memset(static_cast<void *>(actor), 0, sizeof *actor);
    actor->clip_now = -1;
    actor->last_clip = -1;
}

void tarn_round_unload_dancers(tarn_setup *setup) {
    if (!setup || !setup->scene) return;
    tarn_round_dancer_free(setup, 0);
    tarn_round_dancer_free(setup, 1);
    // Only meshes and clips are freed; the companion's sheet is the dancer's own texture, already
    // dropped above.
    for (tarn_actor &c : setup->scene->companions) {
        tarn_mesh_free(&c.mesh);
        tarn_mesh_free(&c.mesh2);
        tarn_anim_free(&c.clips);
        memset(static_cast<void *>(&c), 0, sizeof c);
        c.clip_now = -1;
        c.last_clip = -1;
    }
    // load_side adds one for each side, so without this reset a second load would count four
    // dancers.
    setup->scene->dancer_count = 0;
}

void tarn_round_unload_sounds(tarn_setup *setup) {
    if (!setup) return;
    // The player goes first because it was built from the banks freed below. The announcer bank is
    // left alone and serves the next round too.
    tarn_sfx_destroy(setup->sfx);
    setup->sfx = nullptr;
    tarn_setup_drop_bank(&setup->stage_bank);
    for (int side = 0; side < 2; side++) {
        for (tarn_sound_bank *&b : setup->banks[side]) tarn_setup_drop_bank(&b);
        setup->bank_count[side] = 0;
    }
}

int tarn_setup_load_round(tarn_setup *setup, tarn_battle *battle) {
    if (!setup || !battle || !setup->scene) return 0;
    // 1. bind
    setup->battle = battle;
    setup->banner[0] = 0;
    setup->cam_override = 0;
    setup->script_cam_hold = 0;
    setup->no_stage = 0;
    setup->debug_stage = 0;
    setup->cyclers_stopped = 0;  // a round begins with the stage's palette cyclers running
    // Effects now draw from this battle's random state, so the battle must outlive the binding:
    // until the next round is bound or tarn_setup_free takes the pointer back.
    tarn_effect_set_shared_rng(&battle->ctx.random_state);
    // 2. unload the last round
    tarn_round_unload_dancers(setup);
    tarn_round_unload_sounds(setup);
    tarn_round_stage_free(setup);
    // The dancers and the stage have let go of their kept archives by now, so the last round's
    // archives can be released before the new mark is taken.
    if (setup->asset_mark >= 0) tarn_assets_release_since(setup->assets, setup->asset_mark);
    setup->asset_mark = tarn_assets_mark(setup->assets);
    // Set before the stage loads, since the choice of the stage's sound table depends on it.
    setup->round = battle->round;
    tarn_setup_load_announcer(setup);
    // 3. the stage
    const int count = tarn_content_get()->loaded ? tarn_content_stage_count() : 12;
    int index = battle->stage;
    if (index < 0) {
        setup->no_stage = 1;
        // The opponent's name takes the banner here, and as the first text wins it also holds back
        // later messages, unless the debug stage step empties it.
        name_opponent(setup, battle);
        index = 0;
        setup->stage_index = 0;
    } else {
        if (index >= count) index = 0;
        setup->stage_index = index;
        const char *code = tarn_stage_code(index);
        if (!code || !code[0]) set_banner(setup, "NO STAGE %d IN THE CONTENT", index);
        else load_stage(setup, code);
    }
    // 4. the debug stage stands in for a stage that did not load
    const int debug = tarn_debug_stage_id();
    // When the debug stage is the one that failed, it is not tried a second time.
    if (!setup->stage_loaded && debug >= 0 && index != debug) {
        tarn_log_at(TARN_LOG_WARN, "setup: %s; the round plays on the debug stage\n",
                    setup->banner[0] ? setup->banner : "no stage");
        tarn_round_stage_free(setup);
        // The battle is told of the change, so that a later reset compares its stage number with
        // the one really loaded and can take the fast path.
        tarn_battle_set_stage(battle, debug);
        setup->no_stage = 0;
        // The stage problem has gone to the log; an empty banner lets a dancer's problem show.
        setup->banner[0] = 0;
        setup->stage_index = debug;
        setup->debug_stage = uint8_t(load_stage(setup, tarn_stage_code(debug)));
    }
    // The debug stage in a missing stage's place is a stage the round plays on.
    int ok = setup->stage_loaded && !setup->no_stage;
    // 5. markers
    round_markers(setup, battle);
    // 6. the dancers
    for (int side = 0; side < 2; side++) ok &= load_side(setup, battle, side);
    // 7. the cue player, 8. the tail
    make_cue_player(setup);
    // Needs the markers, both actors and their clips, so it comes last, just before the battle is
    // set running.
    round_tail(setup, battle);
    battle->running = 1;
    return ok;
}

int tarn_setup_reset_round(tarn_setup *setup, tarn_battle *battle) {
    if (!setup || !battle) return 0;
    const int count = tarn_content_get()->loaded ? tarn_content_stage_count() : 12;
    // The battle's raw number is compared: a negative one, or one past the content's stages, goes
    // to the full load, which knows how to replace it.
    int same = setup->stage_loaded && battle->stage >= 0 && battle->stage < count && battle->stage == setup->stage_index;
    for (int side = 0; side < 2 && same; side++) {
        const int b = setup->variant ? setup->variant == 'B' : battle->ladder.mirror[side] != 0;
        same = battle->ladder.dancers[side] == setup->dancer_ids[side] && b == setup->costume_b[side];
    }
    // Past this point the banks and the cue player stay as they were loaded, so the stage also
    // keeps the sound table picked at that load.
    if (!same) return tarn_setup_load_round(setup, battle);
    setup->battle = battle;
    tarn_effect_set_shared_rng(&battle->ctx.random_state);
    tarn_gfx *gfx = setup->gfx;
    tarn_stage *st = &setup->stage;
    // Blinks, palette copies and stage scripts write into uploaded textures. These reverts undo
    // that, and they must come before actor_round_state writes the starting frames again.
    for (int i = 0; i < st->image_count && i < TARN_STAGE_IMAGES; i++) tarn_gfx_texture_revert(gfx, st->textures[i]);
    for (tarn_texture_id t : setup->pano_tex) tarn_gfx_texture_revert(gfx, t);
    for (const tarn_setup_composed &c : setup->composed) tarn_gfx_texture_revert(gfx, c.id);
    for (const tarn_setup_named &n : setup->named) tarn_gfx_texture_revert(gfx, n.id);
    tarn_gfx_texture_revert(gfx, setup->common_texture);
    for (int side = 0; side < 2; side++) {
        for (tarn_texture_id t : setup->scene->dancers[side].textures) tarn_gfx_texture_revert(gfx, t);
        tarn_gfx_texture_revert(gfx, setup->figure_tex[side]);
    }
    // The stage animation is rebuilt from its code after the textures are back, so it starts from
    // the state a fresh load would give.
    tarn_stage_anim_free(&setup->stage_anim);
    tarn_stage_anim_init(&setup->stage_anim, tarn_stage_code(setup->stage_index), st);
    setup->cyclers_stopped = 0;
    for (int i = 0; i < setup->script_clip_count && i < 2; i++) tarn_anim_free(&setup->script_clips[i]);
    setup->script_clip_count = 0;
    setup->scene->latest_tick = 0;
    setup->scene->change_tick = 0;
    // The panorama as the stage has it: the scripts' hold and band form of the last round go.
    setup->scene->pano_form_on = 0;
    if (setup->pano_on) setup->scene->pano_hold = setup->pano.after_wall;
    // Before the loop below, because the companions' places and the dancers' ground depend on the
    // markers.
    round_markers(setup, battle);
    for (int side = 0; side < 2; side++) {
        tarn_effect_free(&setup->attack[side].effect);
        tarn_attack_init(&setup->attack[side], setup->dancer_ids[side], side);
        setup->posed_tick = int32_t(battle->beat.tick & ~1u);
        setup->seen_tick = setup->flag_tick = -1;
        memset(setup->early, 0, sizeof setup->early);
        // Clears the actor but keeps its mesh, clips and textures, which is what lets this path do
        // without the archives.
        actor_round_state(setup, side);
        if (battle->markers_set) setup->scene->dancers[side].ground = 0;
    }
    setup->acc_flags = 0;
    round_tail(setup, battle);
    battle->running = 1;
    return 1;
}
