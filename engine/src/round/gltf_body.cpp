// glTF dancer bodies. The model's pictures become at most 16 textures of the actor; image i of the
// model is drawn with texture slot i's entry of the conversion options (-1 when it has none). A
// picture beside the model is named by a relative uri inside the model's folder: a uri with a
// ".." part, an absolute path, a backslash or a scheme ("name:") could reach any file, so it is
// treated as unreadable.
#include "round/gltf_body.h"

#include "round/custom_stage.h"

#include <cstdio>
#include <cstring>

#include "format/gltf.h"
#include "format/image.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "model/gltf_dancer.h"
#include "model/gltf_mesh.h"
#include "util/core.h"

namespace {

// Turns a dancer's model file into the textures, mesh and clips of an actor. The load parses the
// whole file before it touches the actor, so an unreadable model leaves the old body in place. It
// then swaps the textures, matches clip names to animations, frees the old mesh and clips and
// converts. If the conversion fails, the new textures are released too, and the old body is
// already gone. body_texture_count links load and free: it grows with each upload and returns to 0
// on release.
constexpr int BODY_TEXTURES = 16;

// Identity node map: mesh node n is animated by clip group n.
const int8_t identity_map[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,
    88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// Returns 0 so that a caller can report and leave in one statement. The format must take exactly
// one string; a null or zero-sized buffer drops the message.
int fail(char *err, size_t size, const char *fmt, const char *arg) {
    if (err && size) snprintf(err, size, fmt, arg);
    return 0;
}

}  // namespace

void tarn_setup_free_gltf_body(tarn_setup *setup, tarn_actor *actor) {
    if (!actor) return;
    // An id of 0 means no texture. Resetting the count afterwards makes a second call release
    // nothing.
    for (int i = 0; i < actor->body_texture_count && i < BODY_TEXTURES; i++)
        if (actor->body_textures[i] && setup) tarn_gfx_free_texture(setup->gfx, actor->body_textures[i]);
    actor->body_texture_count = 0;
}

int tarn_setup_load_gltf_body(tarn_setup *setup, tarn_actor *actor, const tarn_character_def *character,
                              const char *path, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!actor || !character || !path) return fail(err, err_size, "cannot read %s", path ? path : "");
    tarn_blob blob{};
    if (!blob_read_file(&blob, path)) return fail(err, err_size, "cannot read %s", path);
    tarn_gltf g{};
    int read = tarn_gltf_read(&g, reinterpret_cast<const uint8_t *>(blob.data), size_t(blob.length), err, err_size);
    blob_free(&blob);
    if (!read) return 0;
    // Keeps the folder part for relative uris: "mods/a/b.glb" gives "mods/a", and a bare "b.glb"
    // gives ".".
    char dir[1001];
    snprintf(dir, sizeof dir, "%.1000s", path);
    char *slash = strrchr(dir, '/');
    if (slash) *slash = 0;
    else snprintf(dir, sizeof dir, ".");

    tarn_setup_free_gltf_body(setup, actor);
    int32_t slots[TARN_GLTF_IMAGES], widths[TARN_GLTF_IMAGES], heights[TARN_GLTF_IMAGES];
    for (int i = 0; i < TARN_GLTF_IMAGES; i++) {
        // These defaults stay for every image that is not uploaded, so the conversion sees slot -1
        // and a size of 1 by 1 for it.
        slots[i] = -1;
        widths[i] = heights[i] = 1;
    }
    for (int i = 0; i < g.image_count && i < TARN_GLTF_IMAGES; i++) {
        // The limit counts uploaded textures, not image indices, so unreadable pictures do not use
        // up a place. Images after the break keep slot -1.
        if (actor->body_texture_count >= BODY_TEXTURES) {
            tarn_log_at(TARN_LOG_WARN, "glTF dancer %s: more than %d images\n", character->code, BODY_TEXTURES);
            break;
        }
        const tarn_gltf_image &im = g.images[i];
        tarn_texture_id id = 0;
        int32_t w = 1, h = 1;
        // Embedded data takes precedence over a uri. A uri that the inside check rejects leaves id
        // at 0 and ends in the same error as an unreadable picture.
        if (im.data) id = tarn_setup_upload_image(setup, im.data, im.length, &w, &h);
        else if (im.uri[0] && tarn_model_uri_inside(im.uri)) {
            char file[1400];
            snprintf(file, sizeof file, "%s/%s", dir, im.uri);
            tarn_blob pic{};
            if (blob_read_file(&pic, file)) {
                id = tarn_setup_upload_image(setup, reinterpret_cast<const uint8_t *>(pic.data), size_t(pic.length), &w, &h);
                blob_free(&pic);
            }
        }
        // One bad picture does not fail the load; the dancer is built without it.
        if (!id) {
            tarn_log_at(TARN_LOG_ERROR, "glTF dancer %s: image %d is not a readable PNG or JPEG\n", character->code, i);
            continue;
        }
        // Slots are handed out without gaps: if image 1 of three is unreadable, images 0, 1 and 2
        // get slots 0, -1 and 1.
        slots[i] = actor->body_texture_count;
        widths[i] = w;
        heights[i] = h;
        actor->body_textures[actor->body_texture_count++] = id;
    }

    tarn_gltf_dancer_opts o;
    tarn_gltf_dancer_opts_default(&o);
    // A unit of zero or below counts as unset and gives scale 1.
    o.scale = character->unit > 0.0f ? character->unit : 1.0f;
    o.flags = character->smooth_skinning ? 1 : 0;
    o.image_slots = slots;
    o.image_widths = widths;
    o.image_heights = heights;
    for (int s = 0; s < TARN_DANCER_SLOTS; s++) {
        const char *name = character->clip_names[s];
        if (!name[0]) continue;
        // The loop ends as soon as the preset is set, so the first animation in file order wins
        // when names repeat. The comparison never reads past the clip name field.
        for (int a = 0; a < g.anim_count && o.presets[s] < 0; a++)
            if (strncmp(g.anims[a].name, name, sizeof character->clip_names[s]) == 0) o.presets[s] = a;
        // A name without a match only logs a warning, and the preset stays negative for the
        // conversion.
        if (o.presets[s] < 0)
            tarn_log_at(TARN_LOG_WARN, "glTF dancer %s: no animation %.31s for clip %d\n", character->code, name, s);
    }
    // The old mesh and clips go before the conversion because it writes its result into the same
    // two objects.
    tarn_mesh_free(&actor->mesh);
    tarn_anim_free(&actor->clips);
    int ok = tarn_dancer_from_gltf(&actor->mesh, &actor->clips, &g, &o, err, err_size);
    tarn_gltf_free(&g);
    if (!ok) {
        tarn_setup_free_gltf_body(setup, actor);
        return 0;
    }
    // The actor borrows this static table, which all glTF dancers share, so it must not be freed
    // or written through the actor.
    actor->node_map = identity_map;
    actor->node_map_count = actor->mesh.node_count;
    return 1;
}
