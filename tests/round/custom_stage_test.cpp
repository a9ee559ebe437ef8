// Custom stages applied to a round: a glTF mesh over a disc stage (pictures appended up to the
// texture limit, the node animation sampled), stages of their own from a geometry function or a
// GLB with their pictures, cameras and sounds, and two such stages drawn with a glTF dancer.
#include "round/custom_stage.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "round/gltf_body.h"
#include "format/file_out.h"
#include "scene/pose.h"
#include "round/round_stage.h"
#include "scene/scene.h"
#include "format/sound.h"
#include "gfx/gfx.h"
#include "model/mesh.h"
#include "script/content_fixture.h"
#include "script/engine_tree.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/sink.h"
#include "writers/glb.h"
#include "writers/png_writer.h"
#include "writers/wave_writer.h"

namespace {

tw::bytes png(uint32_t w, uint32_t h, uint8_t grey) {
    tw::png_header hd;
    hd.width = w;
    hd.height = h;
    return tw::png_file(hd, tw::png_rows(tw::bytes(size_t(w) * h * 4, grey), w, h, 4));
}

std::string embedded(const tw::bytes &data) {
    return "{\"uri\":\"data:image/png;base64," + tw::base64(data) + "\"}";
}

// A GLB of `nodes` nodes in a chain, each with one triangle through material i % images, and the
// given images and animations (JSON members).
tw::bytes model(int nodes, const std::vector<std::string> &images, const std::string &anims = "") {
    tw::glb_builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    std::string meshes, node_list, mats, texs, imgs;
    for (int i = 0; i < nodes; i++) {
        std::string sep = i ? "," : "";
        std::string mat = images.empty() ? "" : ",\"material\":" + std::to_string(i % images.size());
        meshes += sep + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"TEXCOORD_0\":" +
                  std::to_string(uv) + "}" + mat + "}]}";
        node_list += sep + "{\"mesh\":" + std::to_string(i) + ",\"translation\":[0,1,0]" +
                     (i + 1 < nodes ? ",\"children\":[" + std::to_string(i + 1) + "]" : "") + "}";
    }
    for (size_t i = 0; i < images.size(); i++) {
        std::string k = std::to_string(i), sep = i ? "," : "";
        mats += sep + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + k + "}}}";
        texs += sep + "{\"source\":" + k + "}";
        imgs += sep + images[i];
    }
    std::string rest = "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + node_list + "],\"meshes\":[" + meshes + "]";
    if (!images.empty()) rest += ",\"materials\":[" + mats + "],\"textures\":[" + texs + "],\"images\":[" + imgs + "]";
    if (!anims.empty()) rest += ",\"animations\":[" + anims + "]";
    return tw::glb_file(b, rest);
}

// An animation moving node `node` along x from 0 to 1 over `seconds`, as JSON, with its data
// added to the builder the model is made with.
struct anim_model {
    tw::glb_builder b;
    tw::bytes file(const std::string &name, float seconds) {
        int t = b.floats({0, seconds}, "SCALAR", "\"min\":[0],\"max\":[" + std::to_string(seconds) + "]");
        int v = b.floats({0, 1, 0, 1, 1, 0}, "VEC3");
        int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        std::string rest =
            "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
            "\"nodes\":[{\"mesh\":0,\"children\":[1]},{\"mesh\":0,\"translation\":[0,1,0]}],"
            "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}]}],"
            "\"animations\":[{\"name\":\"" + name + "\",\"samplers\":[{\"input\":" + std::to_string(t) +
            ",\"output\":" + std::to_string(v) + "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}]";
        return tw::glb_file(b, rest);
    }
};

// A loaded synthetic content (for the runtime state), the test's definitions in the engine's
// "custom_stages.lua", and a staging record over a software renderer.
struct env {
    content_dirs d;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    tarn_setup *setup = static_cast<tarn_setup *>(tarn_calloc(1, sizeof(tarn_setup)));
    env() {
        tarn_gfx_set_view(gfx, 512, 240);
        tarn_scene_init(scene.get());
        EXPECT_EQ(d.load(), 1);
        tarn_setup_init(setup, nullptr, gfx, scene.get());
    }
    ~env() {
        tarn_setup_free(setup);
        tarn_free(setup);
        tarn_scene_free(scene.get());
        tarn_gfx_destroy(gfx);
    }
    std::string file(const std::string &rel, const tw::bytes &data) {
        std::string path = d.engine + "/" + rel;
        EXPECT_TRUE(tt::write_file(path, std::string(data.begin(), data.end())));
        return path;
    }
    void defs(const std::string &text) {
        d.engine_file("custom_stages.lua", text);
        lua_State *L = tarn_script_state(tarn_content_runtime());
        lua_pushnil(L);
        lua_setfield(L, LUA_REGISTRYINDEX, "tarn.custom_stages");
    }
};

// Over a disc stage of 30 textures a GLB of 4 pictures appends 2, warns once and leaves the last
// two unmapped; the definition's camera replaces the disc's paths.
TEST(CustomStage, GltfOverADiscStage) {
    env e;
    std::vector<std::string> images;
    for (int i = 0; i < 4; i++) images.push_back(embedded(png(4 + i, 2, uint8_t(40 * i))));
    e.file("over.glb", model(4, images));
    e.defs("return { AA = { base = 'SA', mesh = 'over.glb', unit = 2,\n"
           "  camera = { { records = { {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12} } } } } }\n");
    tarn_stage &st = e.setup->stage;
    st.image_count = 30;
    uint32_t from = tarn_log_count();
    ASSERT_EQ(tarn_setup_apply_custom_stage(e.setup, "AA"), 1);
    EXPECT_EQ(st.disc_tim_count, 30);
    ASSERT_EQ(st.image_count, 32);
    EXPECT_NE(st.textures[30], 0);
    EXPECT_EQ(st.images[31].entry, -1);
    EXPECT_EQ(logged_since(from, "custom stage AA: more than 32 TIMs"), 1);
    ASSERT_EQ(st.mesh.node_count, 4);
    ASSERT_EQ(st.mesh.tri_count, 4);
    EXPECT_EQ(st.mesh.tris[0].tex_slot, 30);
    EXPECT_EQ(st.mesh.tris[1].tex_slot, 31);
    EXPECT_EQ(st.mesh.tris[2].tex_slot, -1);
    EXPECT_EQ(st.mesh.tris[3].tex_slot, -1);
    EXPECT_FLOAT_EQ(st.mesh.tris[0].pos[1][0], 0.0f);    // corners (0, 2, 1), scaled by the unit
    EXPECT_FLOAT_EQ(st.mesh.tris[0].pos[2][0], 2.0f);
    EXPECT_FLOAT_EQ(st.mesh.tris[1].u[2], 5.0f);          // the second picture's width
    EXPECT_EQ(st.cam_found, 1);
    EXPECT_EQ(st.cams.path_count, 1);
    EXPECT_EQ(st.cams.paths[0].keys[1].eye[0], 7);
    for (int i = 30; i < 32; i++) tarn_gfx_free_texture(e.gfx, st.textures[i]);
    tarn_stage_free(&st);
    memset(&st, 0, sizeof st);

    // A GLB that does not read keeps the mesh the stage had; the camera was applied first.
    e.file("bad.glb", tw::bytes{'g', 'l', 'T', 'F'});
    e.defs("return { BB = { base = 'SA', mesh = 'bad.glb', camera = { { records = { {1, 2, 3, 4, 5, 6} } } } },\n"
           "         CC = { base = 'SA', mesh = 'missing.glb' }, DD = { base = 'SA', camera = { { records = { {1} } }, 7 } } }\n");
    from = tarn_log_count();
    EXPECT_EQ(tarn_setup_apply_custom_stage(e.setup, "BB"), 0);
    EXPECT_EQ(st.cam_found, 1);
    EXPECT_EQ(logged_since(from, "custom stage BB: " + e.d.engine + "/bad.glb: "), 1);
    EXPECT_EQ(tarn_setup_apply_custom_stage(e.setup, "CC"), 0);
    EXPECT_EQ(logged_since(from, "custom stage CC: cannot read " + e.d.engine + "/missing.glb"), 1);
    EXPECT_EQ(tarn_setup_apply_custom_stage(e.setup, "DD"), 0);
    EXPECT_EQ(st.cams.paths[0].key_count, 1);
    tarn_stage_free(&st);
    memset(&st, 0, sizeof st);
}

// The node animation: 200 seconds are sampled for 120 (3601 frames at 30 a second); an
// animated node moves, a still one keeps its rest matrix; a name the GLB lacks gives none.
TEST(CustomStage, NodeAnimation) {
    env e;
    anim_model a;
    e.file("anim.glb", a.file("sway", 200.0f));
    e.defs("return { AA = { base = 'SA', mesh = 'anim.glb', unit = 10 },\n"
           "         BB = { base = 'SA', mesh = 'anim.glb', animation = 'other' },\n"
           "         CC = { base = 'SA', mesh = 'anim.glb', animation = 'sway' } }\n");
    tarn_stage &st = e.setup->stage;
    ASSERT_EQ(tarn_setup_apply_custom_stage(e.setup, "AA"), 1);
    ASSERT_NE(st.node_anim, nullptr);
    EXPECT_EQ(st.node_anim_frames, 3601);
    EXPECT_EQ(st.node_anim_nodes, 2);
    EXPECT_EQ(st.node_anim_rate, 30);
    EXPECT_FLOAT_EQ(st.node_anim_duration, 120.0f);
    const tarn_mat4 *t = st.node_anim;
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(t[0].m[i], st.mesh.gltf_local[0].m[i]) << i;
    // Frame 3000 (100 s) of a 0..1 move over 200 s: x = 0.5, times the unit.
    EXPECT_NEAR(t[3000 * 2 + 1].m[3], 5.0f, 1e-3);
    EXPECT_NEAR(t[3000 * 2 + 1].m[7], 10.0f, 1e-3);
    EXPECT_NEAR(t[0 * 2 + 1].m[3], 0.0f, 1e-4);
    tarn_stage_free(&st);
    memset(&st, 0, sizeof st);
    ASSERT_EQ(tarn_setup_apply_custom_stage(e.setup, "BB"), 1);
    EXPECT_EQ(st.node_anim, nullptr);
    tarn_stage_free(&st);
    memset(&st, 0, sizeof st);
    ASSERT_EQ(tarn_setup_apply_custom_stage(e.setup, "CC"), 1);
    EXPECT_NE(st.node_anim, nullptr);
    tarn_stage_free(&st);
    memset(&st, 0, sizeof st);
}

// Stages of their own: geometry wins over a mesh, pictures load or are logged, sounds become a
// bank; without either, or without a definition, the banner text says so.
TEST(CustomStage, StagesOfTheirOwn) {
    env e;
    e.file("pic.png", png(8, 4, 90));
    e.file("not.png", tw::bytes{1, 2, 3});
    e.file("mesh.glb", model(2, {}));
    std::string long_name = std::string(40, 'w') + ".wav";
    e.file(long_name, tw::wave_pcm16(2, 22050, {-3, 0, 3, 0, 1000, 3000}));
    e.file("mono.wav", tw::wave_pcm16(1, 8000, {5, 6}));
    e.file("eight.wav", tw::wave_file({tw::wave_fmt(1, 1, 8000, 8), tw::wave_chunk("data", tw::bytes{1, 2})}));
    e.defs("return {\n"
           "  GEO = { data = 'x', mesh = 'mesh.glb', images = { 'pic.png', 'not.png' },\n"
           "          geometry = function() return { faces = { { {0,0,0}, {1,0,0}, {0,0,1}, image = 1, uv = { {1, 1}, {0, 0}, {0, 0} } } } } end,\n"
           "          sounds = { { cue = 9, file = '" + long_name + "', volume = 70 }, { cue = 10, file = 'eight.wav' },\n"
           "                     { cue = 11, file = 'mono.wav' } } },\n"
           "  MESH = { data = 'x', mesh = 'mesh.glb' },\n"
           "  NONE = { data = 'x' },\n"
           "}\n");
    tarn_stage &st = e.setup->stage;
    uint32_t from = tarn_log_count();
    ASSERT_EQ(tarn_setup_load_own_stage(e.setup, "GEO"), 1);
    EXPECT_EQ(st.mesh.tri_count, 1);  // the geometry's, not the GLB's two
    EXPECT_EQ(st.image_count, 1);
    EXPECT_EQ(st.disc_tim_count, 0);
    EXPECT_EQ(st.mesh.tris[0].tex_slot, 0);
    EXPECT_FLOAT_EQ(st.mesh.tris[0].u[0], 8.0f);
    EXPECT_EQ(logged_since(from, "stage GEO: image " + e.d.engine + "/not.png is not a readable PNG or JPEG"), 1);
    EXPECT_EQ(logged_since(from, "GEO: sound " + e.d.engine + "/eight.wav is neither a 16-bit FLAC nor a 16-bit PCM WAVE"), 1);
    ASSERT_NE(e.setup->stage_bank, nullptr);
    const tarn_sound_bank &bank = *e.setup->stage_bank;
    ASSERT_EQ(bank.clip_count, 2);
    ASSERT_EQ(bank.cue_count, 2);
    EXPECT_EQ(std::string(bank.clips[0].name), std::string(31, 'w'));
    ASSERT_EQ(bank.clips[0].frames, 3);
    EXPECT_EQ(bank.clips[0].samples[0], -1);  // (-3 + 0) / 2 toward zero
    EXPECT_EQ(bank.clips[0].samples[1], 1);
    EXPECT_EQ(bank.clips[0].samples[2], 2000);
    EXPECT_EQ(bank.clips[0].rate, 22050u);
    EXPECT_EQ(bank.clips[0].loop_start, -1);
    EXPECT_EQ(bank.cues[0].id, 9);
    EXPECT_EQ(bank.cues[0].level, 70);
    EXPECT_EQ(bank.cues[0].gain, 2048383);
    EXPECT_EQ(bank.cues[0].pan, 64);
    EXPECT_EQ(bank.cues[1].id, 11);
    EXPECT_EQ(bank.cues[1].clip, 1);
    EXPECT_EQ(bank.clips[1].samples[0], 5);  // a mono file plays as itself
    tarn_gfx_free_texture(e.gfx, st.textures[0]);
    tarn_stage_free(&st);
    tarn_setup_drop_bank(&e.setup->stage_bank);

    ASSERT_EQ(tarn_setup_load_own_stage(e.setup, "MESH"), 1);
    EXPECT_EQ(st.mesh.tri_count, 2);
    EXPECT_EQ(st.disc_tim_count, 0);
    tarn_stage_free(&st);

    from = tarn_log_count();
    EXPECT_EQ(tarn_setup_load_own_stage(e.setup, "NONE"), 0);
    EXPECT_STREQ(e.setup->banner, "STAGE NONE DOES NOT LOAD");
    EXPECT_EQ(logged_since(from, "stage NONE: neither a mesh nor a geometry function"), 1);
    e.setup->banner[0] = 0;
    EXPECT_EQ(tarn_setup_load_own_stage(e.setup, "ABSENT"), 0);
    EXPECT_STREQ(e.setup->banner, "NO DEFINITION OF STAGE ABSENT");
}

// Two stages of their own, the shipped DEBUG stage from its geometry function and one from a GLB,
// each with a glTF dancer, drawn in software at 512 x 240 (pictures looked at once, then pinned).
TEST(CustomStage, DrawnWithAGltfDancer) {
    env e;
    std::string from = std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts/stages/debug/";
    for (const char *f : {"stage.lua", "debug.bdat"})
        e.d.engine_file(std::string("stages/debug/") + f, tt::read_text(from + f));
    e.file("room.glb", tw::glb_stage());
    e.file("dancer.glb", tw::glb_dancer());
    e.defs("return { ROOM = { data = 'x', mesh = 'room.glb', unit = 300,\n"
           "  camera = { { records = { {-1400, 700, -1900, 0, 320, 0}, {0, 800, -2300, 0, 320, 0} } } } } }\n");
    struct pic {
        const char *code;
        uint64_t hash;
    } pics[] = {{"DEBUG", 0x05c69d92ead96cbb}, {"ROOM", 0x3a8d8b2a4fa0b795}};
    auto *def = static_cast<tarn_character_def *>(tarn_calloc(1, sizeof(tarn_character_def)));
    snprintf(def->code, sizeof def->code, "GLBD");
    for (const pic &p : pics) {
        SCOPED_TRACE(p.code);
        ASSERT_EQ(tarn_setup_load_own_stage(e.setup, p.code), 1);
        tarn_scene *scene = e.scene.get();
        scene->stage = &e.setup->stage;
        tarn_actor *d = &scene->dancers[0];
        char err[160];
        ASSERT_EQ(tarn_setup_load_gltf_body(e.setup, d, def, (e.d.engine + "/dancer.glb").c_str(), err, sizeof err), 1) << err;
        scene->dancer_count = 1;
        tarn_actor_apply_pose(d, 60, 0, 1, 4096, 0.0f);
        scene->dancer_pos[0][1] = 0.0f;
        tarn_camera_params cam{};
        ASSERT_TRUE(tarn_cam_sample(&e.setup->stage.cams, 0, 0.0f, cam.eye, cam.target, &cam.roll));
        ASSERT_TRUE(tarn_camera_build(&scene->view, &scene->camera, &cam));
        tarn_gfx_begin(e.gfx, 0x102030);
        tarn_scene_render(scene, e.gfx);
        tarn_gfx_end(e.gfx);
        const uint32_t *px = tarn_gfx_pixels(e.gfx);
        const int32_t pw = tarn_gfx_pixel_width(e.gfx), ph = tarn_gfx_pixel_height(e.gfx);
        const uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, size_t(pw) * size_t(ph) * 4);
        std::string name = std::string("custom_stage_") + p.code + ".png";
        EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/" + name).c_str(), px, pw, ph), 1);
        EXPECT_EQ(h, p.hash) << name << std::hex << ": 0x" << h;
        tarn_setup_free_gltf_body(e.setup, d);
        tarn_mesh_free(&d->mesh);
        tarn_anim_free(&d->clips);
        memset(d, 0, sizeof *d);
        scene->dancer_count = 0;
        scene->stage = nullptr;
        for (int i = 0; i < e.setup->stage.image_count; i++) tarn_gfx_free_texture(e.gfx, e.setup->stage.textures[i]);
        tarn_stage_free(&e.setup->stage);
        memset(&e.setup->stage, 0, sizeof e.setup->stage);
    }
    tarn_free(def);
}

}  // namespace
