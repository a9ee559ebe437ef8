// glTF dancer bodies loaded into an actor: pictures embedded and beside the model (only inside its
// folder), the 16-texture limit, broken pictures, clip rows, and a second load over the first.
#include "round/gltf_body.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/glb.h"
#include "writers/png_writer.h"

namespace {

// Each byte is 200, so the pictures differ only in size, and the tests tell them apart by width.
tw::bytes png(uint32_t w, uint32_t h) {
    tw::png_header hd;
    hd.width = w;
    hd.height = h;
    return tw::png_file(hd, tw::png_rows(tw::bytes(size_t(w) * h * 4, 200), w, h, 4));
}

// One triangle per image, each through its own material; images as the caller writes them.
tw::bytes model(const std::vector<std::string> &images, const std::string &anims = "") {
    tw::glb_builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    std::string prims, mats, texs, imgs;
    for (size_t i = 0; i < images.size(); i++) {
        // The separator is empty for the first element and a comma after that, which keeps the
        // joined JSON lists valid.
        std::string k = std::to_string(i), sep = i ? "," : "";
        prims += sep + "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"TEXCOORD_0\":" +
                 std::to_string(uv) + "},\"material\":" + k + "}";
        mats += sep + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + k + "}}}";
        texs += sep + "{\"source\":" + k + "}";
        imgs += sep + images[i];
    }
    if (images.empty()) prims = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}";
    std::string rest = "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[" + prims + "]}]";
    // The lists run in step: primitive i uses material i, which uses texture i, which uses image
    // i. That is why the tests can read the fate of image i from triangle i.
    if (!images.empty()) rest += ",\"materials\":[" + mats + "],\"textures\":[" + texs + "],\"images\":[" + imgs + "]";
    if (!anims.empty()) rest += ",\"animations\":[" + anims + "]";
    return tw::glb_file(b, rest);
}

// The picture travels inside the model's JSON as a data URI, so it needs no file beside the model.
std::string embedded(const tw::bytes &data) {
    return "{\"uri\":\"data:image/png;base64," + tw::base64(data) + "\"}";
}

// Owns everything one load needs: the graphics context, the actor, the definition and the error
// text. load() can be called again on the same body, and the later tests use that to check what a
// second or failed load leaves behind.
struct body {
    tarn_setup setup{};
    tarn_actor *actor = static_cast<tarn_actor *>(tarn_calloc(1, sizeof(tarn_actor)));
    tarn_character_def *def = static_cast<tarn_character_def *>(tarn_calloc(1, sizeof(tarn_character_def)));
    char err[160] = "";
    body() {
        setup.gfx = tarn_gfx_create(64, 64);
        // This code appears in the log lines the tests search for, as in "glTF dancer GLBD: ...".
        snprintf(def->code, sizeof def->code, "GLBD");
    }
    int load(const std::string &path) {
        return tarn_setup_load_gltf_body(&setup, actor, def, path.c_str(), err, sizeof err);
    }
    // n is a texture slot of the actor, not an image number in the model; the two part ways once a
    // picture is skipped. The result is -1 when the slot's id no longer names a texture.
    int32_t width(int n) {
        tarn_texture *t = tarn_gfx_texture(setup.gfx, actor->body_textures[n]);
        return t ? int32_t(t->width) : -1;
    }
    ~body() {
        // The body's textures are looked up in setup.gfx, so they go before the context is
        // destroyed, and the mesh and clips go before the actor that holds them.
        tarn_setup_free_gltf_body(&setup, actor);
        tarn_mesh_free(&actor->mesh);
        tarn_anim_free(&actor->clips);
        tarn_gfx_destroy(setup.gfx);
        tarn_free(actor);
        tarn_free(def);
    }
};

TEST(GltfBody, LoadsPicturesBesideAndInside) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "models/skin.png", png(4, 2)));
    ASSERT_TRUE(tt::write_file(dir / "models/d.glb", model({"{\"uri\":\"skin.png\"}", embedded(png(8, 8))})));
    body b;
    ASSERT_TRUE(b.load(dir / "models/d.glb")) << b.err;
    ASSERT_EQ(b.actor->body_texture_count, 2);
    EXPECT_EQ(b.width(0), 4);
    EXPECT_EQ(b.width(1), 8);
    // Texture coordinates in texels of each picture; mesh node n animated by group n.
    EXPECT_EQ(b.actor->mesh.tris[0].tex_slot, 0);
    // The loader swaps the second and third corners: the file's corner 1 has u = 1 and arrives as
    // corner 2, where 1 x width 4 gives 4. In the same way v = 1 of the file's corner 2 arrives at
    // corner 1 as 1 x height 8.
    EXPECT_FLOAT_EQ(b.actor->mesh.tris[0].u[2], 4.0f);
    EXPECT_EQ(b.actor->mesh.tris[1].tex_slot, 1);
    EXPECT_FLOAT_EQ(b.actor->mesh.tris[1].v[1], 8.0f);
    EXPECT_EQ(b.actor->node_map_count, 1);
    ASSERT_NE(b.actor->node_map, nullptr);
    EXPECT_EQ(b.actor->node_map[0], 0);
    // This model has no animations, so the 84 rows do not depend on what the file contains.
    EXPECT_EQ(b.actor->clips.clip_count, 84);

    // A bare file name reads its pictures from the current directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir / "models").c_str()), 0);
    body bare;
    int ok = bare.load("d.glb");
    // The working directory belongs to the whole process. It is restored before the result is
    // asserted, because a failed ASSERT leaves the test at once and would strand later tests in
    // the temporary folder.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(ok) << bare.err;
    EXPECT_EQ(bare.actor->body_texture_count, 2);
    EXPECT_EQ(bare.width(0), 4);
}

TEST(GltfBody, ReadsNoPictureOutsideTheModelsFolder) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "secret.png", png(2, 2)));
    ASSERT_TRUE(tt::write_file(dir / "models/sub/ok.png", png(2, 2)));
    // Five ways out of the folder, then one path that stays inside: a parent step, an absolute
    // path, a file: prefix, a climb through a subfolder, and the same climb with backslashes. Four
    // backslashes here are two in the JSON and one in the decoded name.
    std::vector<std::string> uris = {"../secret.png", dir / "secret.png", "file:../secret.png", "sub/../../secret.png",
                                     "sub\\\\..\\\\..\\\\secret.png", "sub/ok.png"};
    std::vector<std::string> images;
    for (const std::string &u : uris) images.push_back("{\"uri\":\"" + u + "\"}");
    ASSERT_TRUE(tt::write_file(dir / "models/d.glb", model(images)));
    body b;
    ASSERT_TRUE(b.load(dir / "models/d.glb")) << b.err;
    // Only the picture inside the folder is read.
    EXPECT_EQ(b.actor->body_texture_count, 1);
    // A refused picture does not fail the load; its triangle stays, with slot -1 for no texture.
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(b.actor->mesh.tris[i].tex_slot, -1) << uris[size_t(i)];
        EXPECT_TRUE(tt::log_has("glTF dancer GLBD: image " + std::to_string(i) + " is not a readable PNG or JPEG"));
    }
    // Slots count only the pictures that loaded, so image 5 gets slot 0.
    EXPECT_EQ(b.actor->mesh.tris[5].tex_slot, 0);
}

TEST(GltfBody, SixteenTexturesAndBrokenPictures) {
    tt::temp_dir dir;
    std::vector<std::string> images = {embedded({0x89, 'P', 'N', 'G', 0, 1})};  // broken
    // Image i is i texels wide, so a slot's width names the image it came from.
    for (int i = 1; i < 20; i++) images.push_back(embedded(png(uint32_t(i), 1)));
    ASSERT_TRUE(tt::write_file(dir / "d.glb", model(images)));
    body b;
    ASSERT_TRUE(b.load(dir / "d.glb")) << b.err;
    // Of 20 images one is broken and 19 are readable; images 1 to 16 fill slots 0 to 15, and 17 to
    // 19 are left without a texture.
    EXPECT_EQ(b.actor->body_texture_count, 16);
    EXPECT_TRUE(tt::log_has("glTF dancer GLBD: image 0 is not a readable PNG or JPEG"));
    EXPECT_TRUE(tt::log_has("glTF dancer GLBD: more than 16 images"));
    EXPECT_EQ(b.actor->mesh.tris[0].tex_slot, -1);
    EXPECT_EQ(b.actor->mesh.tris[1].tex_slot, 0);
    EXPECT_EQ(b.width(0), 1);
    EXPECT_EQ(b.actor->mesh.tris[16].tex_slot, 15);
    EXPECT_EQ(b.actor->mesh.tris[17].tex_slot, -1);
    EXPECT_EQ(b.actor->mesh.tris[19].tex_slot, -1);
    int warnings = 0;
    for (uint32_t i = 0; i < tarn_log_count(); i++) {
        char line[TARN_LOG_LINE_BYTES];
        int level;
        if (tarn_log_get(i, line, sizeof line, &level) && strstr(line, "more than 16 images")) warnings++;
    }
    // Three images are over the limit, yet the warning is logged once per load, not once per
    // image.
    EXPECT_EQ(warnings, 1);
}

TEST(GltfBody, ClipRowsAndReloading) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "d.glb", model({embedded(png(2, 2))}, "{\"name\":\"idle\"},{\"name\":\"WAIT\"},"
                                                                            "{\"name\":\"Spin\"}")));
    body b;
    b.def->unit = 2.0f;
    // Clip names match by exact case: row 5 finds the model's "Spin", while row 7 asks for "spin"
    // and gets the warning.
    snprintf(b.def->clip_names[5], 32, "Spin");
    snprintf(b.def->clip_names[7], 32, "spin");
    ASSERT_TRUE(b.load(dir / "d.glb")) << b.err;
    EXPECT_TRUE(tt::log_has("glTF dancer GLBD: no animation spin for clip 7"));
    EXPECT_FALSE(tt::log_has("no animation Spin"));
    EXPECT_FLOAT_EQ(b.actor->mesh.tris[0].pos[1][1], 2.0f);  // the unit scales the body
    // Keeps the first load's id, so that the lookup after the second load can show that the old
    // texture was released and not merely replaced in the actor.
    tarn_texture_id first = b.actor->body_textures[0];
    ASSERT_NE(tarn_gfx_texture(b.setup.gfx, first), nullptr);
    ASSERT_TRUE(b.load(dir / "d.glb")) << b.err;
    EXPECT_EQ(b.actor->body_texture_count, 1);
    EXPECT_EQ(tarn_gfx_texture(b.setup.gfx, first), nullptr);

    // A failed load keeps no textures; the reasons reach the caller.
    ASSERT_TRUE(tt::write_file(dir / "bad.glb", tw::bytes{'g', 'l', 'T', 'F'}));
    // The file holds the four magic bytes and nothing more, less than a GLB header.
    EXPECT_EQ(b.load(dir / "bad.glb"), 0);
    EXPECT_STREQ(b.err, "not a glTF 2.0 binary");
    EXPECT_EQ(b.load(dir / "none.glb"), 0);
    // The slash binds tighter than the plus, so the path is joined first and then appended to the
    // message.
    EXPECT_EQ(std::string(b.err), "cannot read " + dir / "none.glb");
    // Two nodes with no parent make two roots, which the loader rejects.
    ASSERT_TRUE(tt::write_file(dir / "roots.glb", tw::glb_file(tw::glb_builder().json("\"nodes\":[{},{}]"), {})));
    // A good load comes first so that the failing one has a texture and a mesh to drop; on an
    // empty actor the zero counts below would prove nothing.
    ASSERT_TRUE(b.load(dir / "d.glb"));
    EXPECT_EQ(b.load(dir / "roots.glb"), 0);
    EXPECT_STREQ(b.err, "the joints have more than one root");
    EXPECT_EQ(b.actor->body_texture_count, 0);
    EXPECT_EQ(b.actor->mesh.node_count, 0);
}

}  // namespace
