/*
 * Turns a stage definition into the tarn_stage held by the setup, either on top of a loaded stage
 * or from an empty one. Pictures are uploaded first, because the mesh builders need their texture
 * indices and sizes; the mesh follows, then the node animation, which must match that mesh's node
 * order. Loading a stage of its own reuses the glTF path, so both append to one texture list and
 * share one cleanup on failure. A picture or sound that fails is logged and skipped, while a mesh
 * that cannot be built makes the load return 0.
 */
#include "round/custom_stage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "round/round_stage.h"
#include "render/uploads.h"
#include "format/audio_file.h"
#include "format/gltf.h"
#include "format/sound.h"
#include "gfx/gfx.h"
#include "model/cam_path.h"
#include "model/gltf_mesh.h"
#include "model/mesh.h"
#include "model/stage.h"
#include "script/custom_stages.h"
#include "round/stage_geometry.h"
#include "util/core.h"

namespace {

constexpr int MAX_SOUNDS = 64;
// Longer animations are cut here, which bounds the table: 120 seconds at 30 samples a second gives
// at most 3601 frames for each node.
constexpr float MAX_ANIM_SECONDS = 120.0f;
constexpr int ANIM_RATE = 30;

// What one load knows of each picture: its index in the stage's texture list (-1 when it did not
// load), its width and its height (1 and 1 when unknown).
struct pictures {
    int32_t tims[TARN_GLTF_IMAGES];
    int32_t widths[TARN_GLTF_IMAGES];
    int32_t heights[TARN_GLTF_IMAGES];
    pictures() {
        for (int i = 0; i < TARN_GLTF_IMAGES; i++) {
            tims[i] = -1;
            widths[i] = heights[i] = 1;
        }
    }
};

// Appends an uploaded picture to the stage's texture list; its index.
int append_texture(tarn_stage *st, tarn_texture_id id) {
    // There is no bounds check here: callers must keep image_count below TARN_STAGE_IMAGES before
    // they append.
    int n = st->image_count++;
    st->textures[n] = id;
    st->images[n].entry = -1;  // not an entry of the stage archive
    st->images[n].texels_per_unit = 0;
    st->place[n][0] = st->place[n][1] = 0;
    return n;
}

// Uploads the file's picture: its texture id, 0 when it cannot be read or decoded.
tarn_texture_id upload_file(tarn_setup *setup, const char *path, int32_t *w, int32_t *h) {
    tarn_blob b{};
    if (!blob_read_file(&b, path)) return 0;
    tarn_texture_id id = tarn_setup_upload_image(setup, reinterpret_cast<const uint8_t *>(b.data), size_t(b.length), w, h);
    blob_free(&b);
    return id;
}

// Swaps in the definition's camera paths, or leaves the stage's own when there are none or they do
// not parse. Parsing goes into a temporary set so that a bad file cannot half overwrite the paths
// in use.
void apply_camera(tarn_setup *setup, const char *code) {
    size_t size = 0;
    uint8_t *blob = tarn_custom_stage_camera(code, &size);
    if (!blob) return;
    auto set = std::make_unique<tarn_cam_set>();
    if (tarn_cam_parse(set.get(), blob, size) <= 0) {
        tarn_log_at(TARN_LOG_ERROR, "custom stage %s: a bad camera path\n", code);
        tarn_free(blob);
        return;
    }
    tarn_stage *st = &setup->stage;
    // The old blob is released only now that the new one has parsed. The stage owns the new blob
    // through cam_blob; cam_source points to the same memory and must not be freed as well.
    tarn_free(st->cam_blob);
    st->cam_blob = blob;
    st->cam_source = blob;
    st->cam_size = uint32_t(size);
    st->cams = *set;
    st->cam_found = 1;
}

// The engine's row-major form of a glTF column-order matrix, its translation times unit.
tarn_mat4 engine_matrix(const float *col, float unit) {
    tarn_mat4 out;
    // Transposes the matrix, so the translation in col[12] to col[14] lands in m[3], m[7] and
    // m[11]. Only those three are lengths and take the unit: with unit 100, a col[12] of 2 becomes
    // 200 in m[3], while rotation and scale stay as they are.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out.m[4 * r + c] = col[4 * c + r];
    for (int k = 0; k < 3; k++) out.m[4 * k + 3] *= unit;
    return out;
}

// The node-animation table of the chosen animation over the new mesh, when it applies.
void build_node_anim(tarn_stage *st, const tarn_gltf &g, const tarn_mesh &mesh, const char *name, float unit) {
    // The old table goes first, so every early return below leaves the stage with no node
    // animation rather than one made for another mesh.
    tarn_free(st->node_anim);
    st->node_anim = nullptr;
    st->node_anim_frames = st->node_anim_nodes = st->node_anim_rate = 0;
    st->node_anim_duration = 0;
    const tarn_gltf_anim *anim = nullptr;
    // An empty name picks the first animation; a name that matches none leaves the stage still.
    // The test below is written as a negation so that a NaN duration is refused too.
    for (int i = 0; i < g.anim_count && !anim; i++)
        if (!name[0] || strcmp(g.anims[i].name, name) == 0) anim = &g.anims[i];
    if (!anim || !(anim->duration > 0)) return;
    int32_t order[TARN_MESH_NODES];
    // Table column k belongs to mesh node k, which is glTF node order[k]. If the two counts
    // differ, the columns would move the wrong nodes, so no table is made.
    int nodes = tarn_mesh_gltf_order(&g, order, TARN_MESH_NODES);
    if (nodes != mesh.node_count || nodes <= 0) return;
    float d = anim->duration < MAX_ANIM_SECONDS ? anim->duration : MAX_ANIM_SECONDS;
    // Samples run from 0 to m inclusive, hence the extra frame. 2 seconds give m = 60 and 61
    // frames, the last at 2.0; 1.05 seconds give 31.5, cut to 31, so the last sample is at about
    // 1.033 while the stored duration stays 1.05.
    int m = int(d * ANIM_RATE);
    int frames = m + 1;
    auto *table = static_cast<tarn_mat4 *>(tarn_calloc(size_t(frames) * size_t(nodes), sizeof(tarn_mat4)));
    if (!table) return;
    for (int k = 0; k < nodes; k++) {
        const tarn_gltf_node &node = g.nodes[order[k]];
        const tarn_gltf_channel *ch[3] = {nullptr, nullptr, nullptr};
        for (int c = 0; c < anim->channel_count; c++) {
            const tarn_gltf_channel &x = anim->channels[c];
            // The path doubles as the index into ch, and the range test keeps other kinds of
            // channel out of the array. If two channels drive the same part of a node, the later
            // one wins.
            if (x.node == order[k] && x.path >= TARN_GLTF_TRANSLATION && x.path <= TARN_GLTF_SCALE) ch[x.path] = &x;
        }
        for (int i = 0; i <= m; i++) {
            tarn_mat4 &out = table[size_t(i) * size_t(nodes) + size_t(k)];
            // A node the animation does not touch repeats its fixed local matrix in every frame,
            // so the table has a valid entry for each node.
            if (!ch[0] && !ch[1] && !ch[2]) {
                out = mesh.gltf_local[k];
                continue;
            }
            float t[3], r[4], s[3], col[16];
            // The node's rest values are reloaded for each frame, so a part without a channel
            // keeps its rest value while the others are sampled.
            memcpy(t, node.translation, sizeof t);
            memcpy(r, node.rotation, sizeof r);
            memcpy(s, node.scale, sizeof s);
            float at = float(i) / ANIM_RATE;
            if (ch[0]) tarn_gltf_sample(ch[0], t, at);
            if (ch[1]) tarn_gltf_sample(ch[1], r, at);
            if (ch[2]) tarn_gltf_sample(ch[2], s, at);
            out = engine_matrix(tarn_gltf_trs_matrix(col, t, r, s), unit);
        }
    }
    st->node_anim = table;
    st->node_anim_frames = frames;
    st->node_anim_nodes = nodes;
    st->node_anim_rate = ANIM_RATE;
    st->node_anim_duration = d;
}

// Frees the textures a failed stage of its own uploaded and the stage's mesh.
void drop_own_stage(tarn_setup *setup) {
    tarn_stage *st = &setup->stage;
    // Covers the pictures of the definition and those of its glTF file, since both are in this one
    // list. The final memset clears the freed pointers and the counts, so nothing stale can be
    // freed or drawn later.
    for (int i = 0; i < st->image_count; i++)
        if (st->textures[i]) tarn_gfx_free_texture(setup->gfx, st->textures[i]);
    tarn_mesh_free(&st->mesh);
    tarn_free(st->cam_blob);
    tarn_free(st->node_anim);
    memset(st, 0, sizeof *st);
}

}  // namespace

int tarn_model_uri_inside(const char *uri) {
    // A colon anywhere refuses both schemes and drive letters.
    if (!uri || !uri[0] || uri[0] == '/' || strchr(uri, '\\') || strchr(uri, ':')) return 0;
    for (const char *p = uri; *p;) {
        const char *end = strchr(p, '/');
        size_t n = end ? size_t(end - p) : strlen(p);
        // Only a whole part equal to ".." is refused: "tex/../a.png" gives 0, but "tex/..a.png"
        // passes because its second part is longer than two characters.
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (!end) break;
        p = end + 1;
    }
    return 1;
}

tarn_texture_id tarn_setup_upload_image(tarn_setup *setup, const uint8_t *bytes, size_t size, int32_t *width,
                                        int32_t *height) {
    if (!setup) return 0;
    uint32_t w = 0, h = 0;
    tarn_texture_id id = tarn_upload_image(setup->gfx, bytes, size, &w, &h);
    // The sizes are written only on success, so a caller's starting values of 1 and 1 survive a
    // failed upload.
    if (id && width) *width = int32_t(w);
    if (id && height) *height = int32_t(h);
    return id;
}

int tarn_setup_apply_custom_stage(tarn_setup *setup, const char *code) {
    if (!setup || !code) return 0;
    // Cameras are applied before the mesh is looked at, so a definition with cameras alone works,
    // and a return of 0 can still mean that the camera paths changed.
    apply_camera(setup, code);
    tarn_custom_stage def;
    if (!tarn_custom_stage_get(code, &def) || !def.mesh_path[0]) return 0;
    tarn_blob file{};
    if (!blob_read_file(&file, def.mesh_path)) {
        tarn_log_at(TARN_LOG_ERROR, "custom stage %s: cannot read %s\n", code, def.mesh_path);
        return 0;
    }
    tarn_gltf g{};
    char err[160];
    int read = tarn_gltf_read(&g, reinterpret_cast<const uint8_t *>(file.data), size_t(file.length), err, sizeof err);
    blob_free(&file);
    if (!read) {
        tarn_log_at(TARN_LOG_ERROR, "custom stage %s: %s: %s\n", code, def.mesh_path, err);
        return 0;
    }
    tarn_stage *st = &setup->stage;
    // Marks where the stage's earlier textures end: with 12 already listed, this stays 12 and the
    // first new picture gets index 12.
    st->disc_tim_count = st->image_count;
    pictures pic;
    for (int i = 0; i < g.image_count && i < TARN_GLTF_IMAGES; i++) {
        if (st->image_count >= TARN_STAGE_IMAGES) {
            tarn_log_at(TARN_LOG_WARN, "custom stage %s: more than %d TIMs\n", code, TARN_STAGE_IMAGES);
            break;
        }
        const tarn_gltf_image &im = g.images[i];
        int32_t w = 1, h = 1;
        tarn_texture_id id = 0;
        if (im.data) {
            id = tarn_setup_upload_image(setup, im.data, im.length, &w, &h);
        } else if (tarn_model_uri_inside(im.uri)) {
            char path[2100];
            int n = snprintf(path, sizeof path, "%s/%s", def.mesh_dir, im.uri);
            // A path that did not fit is cut short and could name another file, so it counts as
            // unreadable.
            if (n > 0 && size_t(n) < sizeof path) id = upload_file(setup, path, &w, &h);
        }
        if (!id) {
            tarn_log_at(TARN_LOG_ERROR, "custom stage %s: image %d is not a readable PNG or JPEG\n", code, i);
            continue;
        }
        pic.tims[i] = append_texture(st, id);
        pic.widths[i] = w;
        pic.heights[i] = h;
    }
    auto mesh = std::make_unique<tarn_mesh>();
    if (!tarn_mesh_from_gltf(mesh.get(), &g, pic.tims, pic.widths, pic.heights, err, sizeof err, def.unit)) {
        tarn_mesh_free(mesh.get());
        tarn_gltf_free(&g);
        tarn_log_at(TARN_LOG_ERROR, "custom stage %s: %s\n", code, err);
        return 0;
    }
    // Must run before the glTF is freed, since it reads the glTF's nodes and channels as well as
    // the new mesh.
    build_node_anim(st, g, *mesh, def.animation, def.unit);
    tarn_gltf_free(&g);
    tarn_mesh_free(&st->mesh);
    // A plain struct copy hands the mesh's buffers to the stage. The temporary's struct is deleted
    // on return, but tarn_mesh_free must not be called on it, or the stage would be left with
    // freed buffers.
    st->mesh = *mesh;
    return 1;
}

int tarn_setup_load_own_stage(tarn_setup *setup, const char *code) {
    if (!setup || !code) return 0;
    tarn_stage *st = &setup->stage;
    // This clears without freeing, so whatever the stage held must have been released by the
    // caller.
    memset(st, 0, sizeof *st);
    tarn_custom_stage def;
    if (!tarn_custom_stage_get(code, &def)) {
        if (!setup->banner[0]) snprintf(setup->banner, sizeof setup->banner, "NO DEFINITION OF STAGE %.40s", code);
        return 0;
    }
    static char paths[TARN_STAGE_IMAGES][TARN_CUSTOM_PATH];
    int count = tarn_custom_stage_images(code, paths, TARN_STAGE_IMAGES);
    pictures pic;
    for (int i = 0; i < count; i++) {
        int32_t w = 1, h = 1;
        tarn_texture_id id = upload_file(setup, paths[i], &w, &h);
        if (!id) {
            tarn_log_at(TARN_LOG_ERROR, "stage %s: image %s is not a readable PNG or JPEG\n", code, paths[i]);
            continue;
        }
        // Indexed by the picture's place in the definition, not in the texture list: if the second
        // of three fails, tims reads 0, -1, 1, and the mesh builder can still look pictures up by
        // their original number.
        pic.tims[i] = append_texture(st, id);
        pic.widths[i] = w;
        pic.heights[i] = h;
    }
    st->disc_tim_count = 0;
    char err[200] = "";
    bool ok = false;
    // Geometry wins when a definition has both. Its branch applies the cameras itself because the
    // glTF branch gets them from tarn_setup_apply_custom_stage, which also moves disc_tim_count,
    // so that is put back to 0.
    if (def.geometry) {
        ok = tarn_stage_geometry_build(code, &st->mesh, pic.tims, pic.widths, pic.heights, count, err, sizeof err);
        if (ok) apply_camera(setup, code);
    } else if (def.mesh_path[0]) {
        ok = tarn_setup_apply_custom_stage(setup, code);
        st->disc_tim_count = 0;
    } else {
        snprintf(err, sizeof err, "neither a mesh nor a geometry function");
    }
    if (!ok) {
        // err is still empty when the glTF branch failed, as that function has logged its own
        // reason. The banner is set only if blank, so an earlier message stays.
        if (err[0]) tarn_log_at(TARN_LOG_ERROR, "stage %s: %s\n", code, err);
        if (!setup->banner[0]) snprintf(setup->banner, sizeof setup->banner, "STAGE %.20s DOES NOT LOAD", code);
        drop_own_stage(setup);
        return 0;
    }
    tarn_setup_drop_bank(&setup->stage_bank);
    static int32_t cues[MAX_SOUNDS], volumes[MAX_SOUNDS];
    static char sound_paths[MAX_SOUNDS][TARN_CUSTOM_PATH];
    int sounds = tarn_custom_stage_sounds(code, cues, sound_paths, volumes, MAX_SOUNDS);
    if (sounds > 0) {
        const char *list[MAX_SOUNDS];
        for (int i = 0; i < sounds; i++) list[i] = sound_paths[i];
        auto *bank = static_cast<tarn_sound_bank *>(tarn_calloc(1, sizeof(tarn_sound_bank)));
        if (bank) tarn_setup_sound_files(bank, cues, list, volumes, sounds, code);
        // A bank without a single decoded clip is dropped; missing sounds do not fail the stage.
        if (bank && bank->clip_count > 0) setup->stage_bank = bank;
        else tarn_setup_drop_bank(&bank);
    }
    return 1;
}

void tarn_setup_sound_files(tarn_sound_bank *bank, const int32_t *cues, const char *const *paths,
                            const int32_t *volumes, int count, const char *label) {
    if (!bank) return;
    memset(bank, 0, sizeof *bank);
    if (count <= 0 || !cues || !paths || !volumes) return;
    bank->clips = static_cast<tarn_sound_clip *>(tarn_calloc(size_t(count), sizeof(tarn_sound_clip)));
    bank->cues = static_cast<tarn_sound_cue *>(tarn_calloc(size_t(count), sizeof(tarn_sound_cue)));
    if (!bank->clips || !bank->cues) {
        tarn_sound_bank_free(bank);
        return;
    }
    for (int i = 0; i < count; i++) {
        int16_t *frames = nullptr;
        uint32_t n = 0;
        int32_t rate = 0;
        if (!paths[i] || !tarn_audio_file_decode(paths[i], &frames, &n, &rate) || n == 0) {
            tarn_free(frames);
            tarn_log_at(TARN_LOG_ERROR, "%s: sound %s is neither a 16-bit FLAC nor a 16-bit PCM WAVE\n", label ? label : "",
                        paths[i] ? paths[i] : "");
            continue;
        }
        auto *mono = static_cast<int16_t *>(tarn_alloc(size_t(n) * sizeof(int16_t)));
        if (!mono) {
            tarn_free(frames);
            continue;
        }
        // The decoded samples are read as left and right pairs. Adding in 32 bits avoids overflow:
        // 32767 and 32767 sum to 65534, which halves back to 32767.
        for (uint32_t f = 0; f < n; f++) mono[f] = int16_t((int32_t(frames[2 * f]) + int32_t(frames[2 * f + 1])) / 2);
        tarn_free(frames);
        tarn_sound_clip &clip = bank->clips[bank->clip_count];
        const char *slash = strrchr(paths[i], '/');
        snprintf(clip.name, sizeof clip.name, "%.31s", slash ? slash + 1 : paths[i]);
        clip.samples = mono;
        clip.frames = int32_t(n);
        clip.rate = uint32_t(rate);
        clip.loop_start = -1;
        // Clip and cue are added together, only after the samples are ready, so skipped files
        // leave no gaps and each cue points at its own clip.
        tarn_sound_cue &cue = bank->cues[bank->cue_count++];
        cue.id = uint16_t(cues[i]);
        cue.clip = bank->clip_count++;
        cue.rate = clip.rate;
        cue.level = volumes[i];
        cue.bank = 0;
        cue.gain = 2048383;
        cue.pan = cue.program_pan = 64;
    }
}
