// The GLB reader against files of the test kit: the kit's valid fixtures also pass a second reader
// written in Python from the published format; broken files are known by the reader's exact text.
#include "format/gltf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/test_support.h"
#include "util/core.h"
#include "writers/glb.h"

namespace {

// Reads on construction and frees on destruction, after a failed read as well. Callers pass
// temporary bytes and then look at names, arrays and image data, so the tests count on the result
// not pointing into the input.
struct model {
    tarn_gltf g{};
    char err[300] = "";
    int ok = 0;
    explicit model(const tw::bytes &b) { ok = tarn_gltf_read(&g, b.data(), b.size(), err, sizeof err); }
    ~model() { tarn_gltf_free(&g); }
};

// Accessors shared by the broken files: each names what it holds.
struct kit {
    tw::glb_builder b;
    // Accessor indices as the builder returned them; the digit in a name is the number of
    // elements, to be held against the three vertices of pos3.
    int pos3, uv2, colour2, normal2, idx4, idx_past, times_down, times01, vec3x3, weights3, mat1, rot2, sparse;
    kit() {
        // Has to stay the first accessor: the broken files below write "POSITION":0 as a literal
        // and mean this one.
        pos3 = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        uv2 = b.floats({0, 0, 1, 1}, "VEC2");
        colour2 = b.floats({1, 1, 1, 1, 1, 1, 1, 1}, "VEC4");
        normal2 = b.floats({0, 1, 0, 0, 1, 0}, "VEC3");
        idx4 = b.ushorts({0, 1, 2, 0}, "SCALAR");
        // The vertices are 0 to 2, so the 3 is the smallest index out of range.
        idx_past = b.ushorts({0, 1, 3}, "SCALAR");
        times_down = b.floats({1, 0}, "SCALAR");
        times01 = b.floats({0, 1}, "SCALAR");
        vec3x3 = b.floats({0, 0, 0, 1, 1, 1, 2, 2, 2}, "VEC3");
        weights3 = b.floats({0, 0.5f, 1}, "SCALAR");
        mat1 = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "MAT4");
        rot2 = b.floats({0, 0, 0, 1, 0, 0, 0, 1}, "VEC4");
        // Would be three readable positions in view 0 but for the sparse member, which makes the
        // reader refuse it.
        sparse = b.accessor(0, 5126, "VEC3", 3, "\"sparse\":{\"count\":1}");
    }
    std::string a(int i) const { return std::to_string(i); }
    // The members of a file with one node, one mesh and one primitive. attrs goes inside the
    // attributes object as written; more, if given, follows it with its own comma.
    std::string prim(const std::string &attrs, const std::string &more = "") const {
        return "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{" + attrs + "}" +
               (more.empty() ? "" : "," + more) + "}]}]";
    }
    // The file has a single node, number 0, so a channel aimed at node 1 is aimed at nothing. The
    // channel and sampler texts go in unchecked, and empty ones leave empty lists.
    std::string anim(const std::string &channel, const std::string &sampler, const std::string &extras = "") const {
        return "\"nodes\":[{}],\"animations\":[{" + (extras.empty() ? "" : "\"extras\":" + extras + ",") +
               "\"channels\":[" + channel + "],\"samplers\":[" + sampler + "]}]";
    }
};

std::string fixture_path(const tt::temp_dir &dir, const std::string &name, const tw::bytes &b) {
    std::string p = dir / name;
    // Not fatal, so the path is returned even if writing failed; the program that reads it then
    // fails too.
    EXPECT_TRUE(tt::write_file(p, b));
    return p;
}

TEST(GltfReader, ReadsTheKitsDancerAndStage) {
    model d(tw::glb_dancer());
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.g.node_count, 6);
    EXPECT_EQ(d.g.mesh_count, 3);
    EXPECT_EQ(d.g.skin_count, 1);
    EXPECT_EQ(d.g.anim_count, 2);
    EXPECT_EQ(d.g.image_count, 1);
    EXPECT_STREQ(d.g.nodes[2].name, "head");
    EXPECT_EQ(d.g.nodes[2].parent, 1);
    EXPECT_EQ(d.g.nodes[5].parent, 2);
    // Matrices are stored by column: element 13 is the y of the translation.
    EXPECT_FLOAT_EQ(d.g.nodes[1].matrix[13], 5.0f);
    const tarn_gltf_prim &p = d.g.meshes[0].prims[0];
    EXPECT_EQ(p.vertex_count, 6);
    EXPECT_EQ(p.index_count, 6);
    ASSERT_TRUE(p.joints && p.weights && p.texcoords);
    // Joints and weights come four to a vertex, so entries 12 and 13 are the first two of vertex
    // 3, and weights[13] belongs to joints[13].
    EXPECT_EQ(p.joints[12], 1);
    EXPECT_EQ(p.joints[13], 2);
    EXPECT_FLOAT_EQ(p.weights[13], 0.5f);
    // 16 numbers per joint: this is the y translation of the second joint's matrix.
    EXPECT_FLOAT_EQ(d.g.skins[0].inverse_bind[16 + 13], -15.0f);
    ASSERT_EQ(d.g.meshes[2].prims[0].target_count, 1);
    // Three numbers per vertex: entry 7 is the y of vertex 2.
    EXPECT_FLOAT_EQ(d.g.meshes[2].prims[0].targets[0][7], 0.5f);
    EXPECT_EQ(d.g.materials[0].image, 0);
    EXPECT_FLOAT_EQ(d.g.materials[0].colour[1], 0.5f);
    ASSERT_GT(d.g.images[0].length, 8u);
    EXPECT_EQ(memcmp(d.g.images[0].data, "\x89PNG", 4), 0);
    EXPECT_STREQ(d.g.images[0].mime, "image/png");
    const tarn_gltf_anim &dance = d.g.anims[1];
    EXPECT_STREQ(dance.name, "dance");
    EXPECT_EQ(dance.frames, 20);
    EXPECT_EQ(dance.rate, 2);
    EXPECT_EQ(dance.hold, 1);
    EXPECT_EQ(dance.phase, -1);
    EXPECT_EQ(dance.sync_count, 2);
    EXPECT_EQ(dance.event_count, 1);
    EXPECT_EQ(dance.events[0][2], 7);
    EXPECT_FLOAT_EQ(dance.duration, 0.5f);
    EXPECT_FLOAT_EQ(d.g.anims[0].duration, 1.0f);
    ASSERT_EQ(d.g.root_count, 1);
    EXPECT_EQ(d.g.roots[0], 0);

    model s(tw::glb_stage());
    ASSERT_TRUE(s.ok) << s.err;
    EXPECT_EQ(s.g.materials[0].alpha_mode, 2);
    EXPECT_EQ(s.g.materials[0].double_sided, 1);
    EXPECT_EQ(s.g.meshes[2].prims[0].index_count, 0);
    ASSERT_TRUE(s.g.meshes[0].prims[0].colours);
    EXPECT_FLOAT_EQ(s.g.meshes[0].prims[0].colours[5], 0.0f);
}

// The kit's valid files pass an independent reader of the chunk layout and the accessor bounds.
TEST(GltfReader, KitFilesPassTheSecondReader) {
    tt::temp_dir dir;
    // The first entry is the script and the next two are the fixtures; the output check and the
    // run on the cut file below use these positions.
    std::vector<std::string> args = {std::string(TARN_TEST_DATA_DIR) + "/format/glb_check.py",
                                     fixture_path(dir, "dancer.glb", tw::glb_dancer()),
                                     fixture_path(dir, "stage.glb", tw::glb_stage())};
    tt::run_result r = tt::run_command("python3", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ok " + args[1]), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok " + args[2]), std::string::npos) << r.out;
    // The second reader is not lenient: it refuses a file with a chunk cut short.
    tw::bytes cut = tw::glb_stage();
    // Byte 12 is the length of the first chunk, right after the 12-byte file header. It now claims
    // 4000 bytes, more than the file has.
    tw::set32le(cut, 12, 4000);
    r = tt::run_command("python3", {args[0], fixture_path(dir, "cut.glb", cut)});
    EXPECT_EQ(r.status, 1) << r.out;
}

// The gltf-validator from npm, when tools/setup.sh could install it into .cache.
TEST(GltfReader, KitFilesPassTheValidator) {
    std::string root = std::string(TARN_TEST_SOURCE_DIR) + "/.cache/gltf-validator";
    if (!tt::file_exists(root + "/node_modules/gltf-validator/package.json"))
        GTEST_SKIP() << "gltf-validator is not installed in .cache (tools/setup.sh installs it from npm)";
    tt::temp_dir dir;
    // With node -e the script's own arguments start at process.argv[1], which is the folder of the
    // validator; the files follow from 2. Messages of severity 0 are errors and are printed with
    // their place, and the exit status is 1 if some file had one.
    std::string script =
        "const v = require(process.argv[1] + '/node_modules/gltf-validator'); const fs = require('fs');"
        "(async () => { let bad = 0; for (const f of process.argv.slice(2)) {"
        " const r = await v.validateBytes(new Uint8Array(fs.readFileSync(f)));"
        " console.log(f, r.issues.numErrors); bad += r.issues.numErrors;"
        " for (const m of r.issues.messages) if (m.severity == 0) console.log(m.code, m.pointer, m.message); }"
        " process.exit(bad ? 1 : 0); })();";
    tt::run_result r = tt::run_command("node", {"-e", script, root, fixture_path(dir, "dancer.glb", tw::glb_dancer()),
                                                fixture_path(dir, "stage.glb", tw::glb_stage())});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(GltfReader, RefusesEachBrokenFileWithItsText) {
    kit k;
    auto file = [&](const std::string &rest) { return tw::glb_file(k.b, rest); };
    tw::bytes not_glb = file("");
    // Byte 4 is the low byte of the version, which turns 2 into 1.
    not_glb[4] = 1;
    tw::bytes cut = file("");
    tw::set32le(cut, 12, 1000);
    tw::bytes no_json = file("");
    // Bytes 16 to 19 are the type of the first chunk. The new value differs from JSON in its first
    // letter, so the chunk becomes an unknown one to be passed over, and none is left to parse.
    tw::set32le(no_json, 16, 0x4E4F534B);
    // Each file has one defect for its text, and the texts that recur cover different ways to it.
    // The four bad hierarchies are a child number past the last node, a node that is its own
    // child, one with two parents, and a ring of three. The 65 nested arrays are one level more
    // than JsonDepartures reads. The morph weights fail because 3 values do not divide evenly over
    // 2 times.
    struct one {
        const char *text;
        tw::bytes data;
    } cases[] = {
        {"not a glTF 2.0 binary", not_glb},
        {"not a glTF 2.0 binary", tw::bytes(not_glb.begin(), not_glb.begin() + 19)},
        {"a truncated chunk", cut},
        {"no JSON chunk", no_json},
        {"malformed JSON", tw::glb_file("[1,2]", {})},
        {"malformed JSON", tw::glb_file("{\"a\":1,}", {})},
        {"malformed JSON", tw::glb_file("{\"a\" 1}", {})},
        {"malformed JSON", tw::glb_file("{\"a\":[1 2]}", {})},
        {"malformed JSON", tw::glb_file("{\"a\":[1}", {})},
        {"malformed JSON", tw::glb_file("{\"a\":" + std::string(65, '[') + std::string(65, ']') + "}", {})},
        {"more than one buffer", tw::glb_file("{\"buffers\":[{},{}]}", {})},
        {"an external buffer", tw::glb_file("{\"buffers\":[{\"uri\":\"x.bin\"}]}", {})},
        {"a bad node hierarchy", file("\"nodes\":[{\"children\":[1]},{\"children\":[2]}]")},
        {"a bad node hierarchy", file("\"nodes\":[{\"children\":[0]}]")},
        {"a bad node hierarchy", file("\"nodes\":[{\"children\":[1]},{},{\"children\":[1]}]")},
        {"a bad node hierarchy", file("\"nodes\":[{\"children\":[1]},{\"children\":[2]},{\"children\":[0]}]")},
        {"only triangle (and point) primitives are read", file(k.prim("\"POSITION\":0", "\"mode\":1"))},
        {"a primitive without readable positions", file(k.prim("\"NORMAL\":0"))},
        {"a primitive without readable positions", file(k.prim("\"POSITION\":" + k.a(k.sparse)))},
        {"texture coordinates of another count", file(k.prim("\"POSITION\":0,\"TEXCOORD_0\":" + k.a(k.uv2)))},
        {"vertex colours of another count", file(k.prim("\"POSITION\":0,\"COLOR_0\":" + k.a(k.colour2)))},
        {"normals of another count", file(k.prim("\"POSITION\":0,\"NORMAL\":" + k.a(k.normal2)))},
        {"joints or weights of another count", file(k.prim("\"POSITION\":0,\"JOINTS_0\":" + k.a(k.colour2)))},
        {"a morph target of another count",
         file(k.prim("\"POSITION\":0", "\"targets\":[{\"POSITION\":" + k.a(k.normal2) + "}]"))},
        {"an unindexed primitive not in triangles", file(k.prim("\"POSITION\":" + k.a(k.normal2)))},
        {"bad indices", file(k.prim("\"POSITION\":0", "\"indices\":" + k.a(k.idx4)))},
        {"an index past the vertices", file(k.prim("\"POSITION\":0", "\"indices\":" + k.a(k.idx_past)))},
        {"an image's bufferView", file("\"images\":[{\"bufferView\":99}]")},
        {"a bad data uri", file("\"images\":[{\"uri\":\"data:image/png;base64\"}]")},
        {"an image without data", file("\"images\":[{\"mimeType\":\"image/png\"}]")},
        {"an image without data", file("\"images\":[7]")},
        {"a skin without joints", file("\"nodes\":[{}],\"skins\":[{\"joints\":[]}]")},
        {"a skin joint that is not a node", file("\"nodes\":[{}],\"skins\":[{\"joints\":[1]}]")},
        {"inverse bind matrices of another count",
         file("\"nodes\":[{},{}],\"skins\":[{\"joints\":[0,1],\"inverseBindMatrices\":" + k.a(k.mat1) + "}]")},
        {"an animation event that is not [type, frame, arg]",
         file(k.anim("", "", "{\"events\":[[1,2,3],[1,2]]}"))},
        {"an animation channel on no node",
         file(k.anim("{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"scale\"}}", "{}"))},
        {"an animation channel without its sampler",
         file(k.anim("{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"scale\"}}", "{}"))},
        {"an animation sampler without times",
         file(k.anim("{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"scale\"}}", "{\"output\":0}"))},
        {"an animation sampler's values of another count",
         file(k.anim("{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"scale\"}}",
                     "{\"input\":" + k.a(k.times01) + ",\"output\":" + k.a(k.vec3x3) + "}"))},
        {"morph weights of another count",
         file(k.anim("{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}",
                     "{\"input\":" + k.a(k.times01) + ",\"output\":" + k.a(k.weights3) + "}"))},
        {"an animation's times out of order",
         file(k.anim("{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}}",
                     "{\"input\":" + k.a(k.times_down) + ",\"output\":" + k.a(k.rot2) + "}"))},
    };
    for (const one &c : cases) {
        SCOPED_TRACE(c.text);
        model m(c.data);
        EXPECT_EQ(m.ok, 0);
        EXPECT_STREQ(m.err, c.text);
        // A refused read leaves an empty struct, even where nodes had been read before the error
        // turned up, as in the animation cases. Callers can therefore free it without looking at
        // the result.
        EXPECT_EQ(m.g.nodes, nullptr);
        EXPECT_EQ(m.g.node_count, 0);
    }
    // The error text is bounded by the caller's buffer.
    tarn_gltf g{};
    // Room for five characters and the terminator, so "not a glTF 2.0 binary" has to be cut to
    // "not a" and still be closed.
    char small[6];
    EXPECT_EQ(tarn_gltf_read(&g, not_glb.data(), not_glb.size(), small, sizeof small), 0);
    EXPECT_STREQ(small, "not a");
}

TEST(GltfReader, ContainerEdges) {
    kit k;
    std::string rest = k.prim("\"POSITION\":0");
    tw::glb_options o;
    // Seven stray bytes after the last chunk are too few for another chunk header, and the reader
    // has to ignore them.
    o.trailing = 7;
    model trailing(tw::glb_file(k.b, rest, o));
    EXPECT_TRUE(trailing.ok) << trailing.err;
    // The header's length cuts the file: a chunk that runs past it is truncated.
    tw::bytes f = tw::glb_file(k.b, rest);
    // Byte 8 is the length of the whole file. Four less than the real size puts the end inside the
    // last chunk, although the bytes themselves are all there.
    tw::set32le(f, 8, uint32_t(f.size() - 4));
    model shorter(f);
    EXPECT_STREQ(shorter.err, "a truncated chunk");
    o = {};
    // Chunks are to be found by type and not by position: the binary one comes before the JSON and
    // an unknown one is present as well.
    o.bin_first = true;
    o.unknown_chunk = true;
    model bin_first(tw::glb_file(k.b, rest, o));
    ASSERT_TRUE(bin_first.ok) << bin_first.err;
    // The x of the second vertex, 1 in the kit's data. It shows that the accessor read from the
    // right chunk.
    EXPECT_FLOAT_EQ(bin_first.g.meshes[0].prims[0].positions[3], 1.0f);
    // Without a BIN chunk no accessor reads.
    o = {};
    o.no_bin = true;
    model no_bin(tw::glb_file(k.b, rest, o));
    EXPECT_STREQ(no_bin.err, "a primitive without readable positions");
}

TEST(GltfReader, JsonDepartures) {
    struct one {
        const char *rest;
        const char *name0;
        int node_count;
    } cases[] = {
        // The first member of a name wins.
        {"\"nodes\":[{\"name\":\"first\",\"name\":\"second\"}]", "first", 1},
        // A member name written with an escape never matches the plain name.
        {"\"nodes\":[{\"n\\u0061me\":\"escaped\",\"name\":\"plain\"}]", "plain", 1},
        {"\"nod\\u0065s\":[{\"name\":\"x\"}]", nullptr, 0},
        // Text escapes: \n, \t, \u and any other character alone.
        {"\"nodes\":[{\"name\":\"a\\nb\\tc\\u00e9d\\\"e\\\\\"}]", "a\nb\tc?d\"e\\", 1},
        // Spacing of the four kinds, a leading plus, hexadecimal numbers.
        {"\"nodes\" :\t[\r\n{\"name\":\"sp\",\"mesh\":+0x10}]", "sp", 1},
        {"\"nodes\":[]", nullptr, 0},
        // A non-object node is empty.
        {"\"nodes\":[5,{\"name\":\"n\"}]", "", 2},
    };
    for (const one &c : cases) {
        SCOPED_TRACE(c.rest);
        model m(tw::glb_file(tw::glb_builder().json(c.rest), {}));
        ASSERT_TRUE(m.ok) << m.err;
        ASSERT_EQ(m.g.node_count, c.node_count);
        // A null name marks the files without nodes, where there is no entry 0 to look at.
        if (c.name0) {
            EXPECT_STREQ(m.g.nodes[0].name, c.name0);
        }
    }
    // The table above checks names alone, so the number gets its own look: a plus sign and 0x10
    // read as 16. No mesh 16 exists, and the reader still passes the index on, so its users have
    // to check the range.
    model hex(tw::glb_file(tw::glb_builder().json("\"nodes\":[{\"mesh\":+0x10}]"), {}));
    ASSERT_TRUE(hex.ok);
    EXPECT_EQ(hex.g.nodes[0].mesh, 16);
    // 64 levels below the top value read; a long name is cut at 63 characters.
    std::string deep = "\"x\":" + std::string(64, '[') + std::string(64, ']') + ",\"nodes\":[{\"name\":\"" +
                       std::string(80, 'n') + "\"}]";
    model d(tw::glb_file(tw::glb_builder().json(deep), {}));
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(strlen(d.g.nodes[0].name), 63u);
    // "true" is known by its four bytes alone; text after the top value is ignored.
    model t(tw::glb_file("{\"materials\":[{\"doubleSided\":truest}]} trailing", {}));
    EXPECT_EQ(t.ok, 0);
    model tail(tw::glb_file("{\"materials\":[{\"doubleSided\":true}]} trailing", {}));
    ASSERT_TRUE(tail.ok) << tail.err;
    EXPECT_EQ(tail.g.materials[0].double_sided, 1);
}

TEST(GltfReader, NodesAndScenes) {
    auto read = [](const std::string &rest) { return tw::glb_file(tw::glb_builder().json(rest), {}); };
    // "scene": 1 with one scene falls back to the parentless nodes in index order.
    model fallback(read("\"scene\":1,\"scenes\":[{\"nodes\":[1]}],\"nodes\":[{},{\"children\":[0]},{}]"));
    ASSERT_TRUE(fallback.ok) << fallback.err;
    // Node 0 is a child of 1, which leaves 1 and 2. Had the listed scene been used, its one root
    // would give a count of 1.
    ASSERT_EQ(fallback.g.root_count, 2);
    EXPECT_EQ(fallback.g.roots[0], 1);
    EXPECT_EQ(fallback.g.roots[1], 2);
    // A chosen scene's roots are taken as written, a non-number as -1.
    model chosen(read("\"scenes\":[{\"nodes\":[2,\"x\",9]}],\"nodes\":[{},{},{}]"));
    // The 9 is kept although there are three nodes, so code that walks the roots has to check each
    // index, for -1 as well.
    ASSERT_EQ(chosen.g.root_count, 3);
    EXPECT_EQ(chosen.g.roots[1], -1);
    EXPECT_EQ(chosen.g.roots[2], 9);
    model empty(read("\"scenes\":[{\"nodes\":[0]}],\"nodes\":[]"));
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.g.node_count, 0);
    // The root list still names node 0 while no node exists.
    EXPECT_EQ(empty.g.root_count, 1);
    // A matrix of 16 entries is kept as given; otherwise translation x rotation x scale.
    model m(read("\"nodes\":[{\"matrix\":[2,0,0,0, 0,2,0,0, 0,0,2,0, 7,8,\"z\",1],\"translation\":[1,1,1]},"
                 "{\"translation\":[1,2,3],\"rotation\":[0,0,0.70710678,0.70710678],\"scale\":[2,\"s\",1]}]"));
    ASSERT_TRUE(m.ok) << m.err;
    EXPECT_FLOAT_EQ(m.g.nodes[0].matrix[0], 2.0f);
    // Comes from the matrix, not from the translation given beside it, which would be 1. The "z"
    // in the matrix counts as 0.
    EXPECT_FLOAT_EQ(m.g.nodes[0].translation[0], 7.0f);
    EXPECT_FLOAT_EQ(m.g.nodes[0].translation[2], 0.0f);
    EXPECT_FLOAT_EQ(m.g.nodes[0].rotation[3], 1.0f);
    // By column: 0 to 3 hold the turned and scaled x axis, 4 to 7 the y axis, 12 to 14 the
    // translation. The scale acts first, so the factor 2 shows up in b[1], where the x axis points
    // after the turn.
    const float *b = m.g.nodes[1].matrix;
    // A quarter turn about z: x goes to y. Column 0 scaled by 2, column 1 by the default 1.
    EXPECT_NEAR(b[0], 0.0f, 1e-6);
    EXPECT_NEAR(b[1], 2.0f, 1e-6);
    EXPECT_NEAR(b[4], -1.0f, 1e-6);
    EXPECT_FLOAT_EQ(b[12], 1.0f);
    EXPECT_FLOAT_EQ(b[14], 3.0f);
    EXPECT_FLOAT_EQ(b[15], 1.0f);
}

TEST(GltfReader, AccessorForms) {
    tw::glb_builder b;
    tw::bytes raw = {0xFF, 0x80, 0x7F, 0x00};  // as u8: 255, 128; as s8: -1, -128, 127, 0
    int v = b.view(raw);
    int u8n = b.accessor(v, 5121, "VEC4", 1, "\"normalized\":true");
    // Signed bytes are divided by 127 and held at -1: -128 / 127 would be about -1.008, and the
    // expected value is -1.
    int s8n = b.accessor(v, 5120, "VEC4", 1, "\"normalized\":true");
    int s8 = b.accessor(v, 5120, "VEC4", 1);
    // 5124 is a component type the reader does not decode: the file is accepted and the values
    // read as 0.
    int odd = b.accessor(v, 5124, "SCALAR", 1);
    // One byte every 4: the elements lie at bytes 0, 4 and 8, giving 1, 5 and 9. The last needs no
    // full stride after it, so 9 bytes are enough.
    int strided = b.accessor(b.view({1, 2, 3, 4, 5, 6, 7, 8, 9}, 4), 5121, "SCALAR", 3);
    // The same layout over 8 bytes: the third element would be at byte 8, just past the end, so
    // the accessor is refused.
    int past = b.accessor(b.view({1, 2, 3, 4, 5, 6, 7, 8}, 4), 5121, "SCALAR", 3);
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    // Two point primitives. The first names its float positions as indices, which would be bad
    // indices for triangles but is ignored for points; its four vertices are no multiple of 3. The
    // second uses the accessor under test as its positions, so the decoded numbers can be read
    // back.
    auto prim = [&](int colour) {
        return "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"mode\":0,\"attributes\":{\"POSITION\":" +
               std::to_string(pos) + "},\"indices\":" + std::to_string(pos) + "},{\"mode\":0,\"attributes\":{"
               "\"POSITION\":" + std::to_string(colour) + "}}]}]";
    };
    struct one {
        int accessor;
        float want[3];
    } cases[] = {{u8n, {1.0f, 128 / 255.0f, 127 / 255.0f}},
                 {s8n, {-1 / 127.0f, -1.0f, 1.0f}},
                 {s8, {-1, -128, 127}},
                 {odd, {0, 0, 0}},
                 {strided, {1, 5, 9}}};
    for (const one &c : cases) {
        SCOPED_TRACE(c.accessor);
        model m(tw::glb_file(b, prim(c.accessor)));
        ASSERT_TRUE(m.ok) << m.err;
        // Points keep no indices and need no multiple of 3.
        EXPECT_EQ(m.g.meshes[0].prims[0].index_count, 0);
        const tarn_gltf_prim &p = m.g.meshes[0].prims[1];
        for (int k = 0; k < 3; k++) {
            // A position has three numbers per vertex whatever the accessor's type. The strided
            // scalars make three vertices with the value in x, while the four-component cases make
            // one vertex whose first three numbers are compared.
            float got = c.accessor == strided ? p.positions[3 * k] : p.positions[k];
            EXPECT_FLOAT_EQ(got, c.want[k]) << k;
        }
    }
    model m(tw::glb_file(b, prim(past)));
    EXPECT_STREQ(m.err, "a primitive without readable positions");
}

TEST(GltfReader, ImagesAndMaterials) {
    tw::bytes png = {0x89, 'P', 'N', 'G', 1, 2, 3, 250, 251};
    std::string plain = tw::base64(png), broken;
    // Puts an escaped line break after characters 0, 3, 6 and so on, and a raw one with a space
    // after 5 and 10. The decoder has to skip both kinds inside the base64 text and arrive at the
    // same nine bytes.
    for (size_t i = 0; i < plain.size(); i++) broken += plain.substr(i, 1) + (i % 3 == 0 ? "\\n" : i % 5 ? "" : "\r\n ");
    // The second image has neither a type nor a base64 mark before its comma and is decoded all
    // the same. The third is no data uri: its data stays null and its path is kept, with the
    // escaped slash resolved.
    std::string rest = "\"images\":[{\"uri\":\"data:image/png;base64," + plain + "\"},{\"uri\":\"data:," + broken +
                       "\"},{\"uri\":\"pics\\/skin.png\",\"mimeType\":\"image/png\"}],"
                       "\"textures\":[{\"source\":2},{\"source\":3}],"
                       "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
                       "\"baseColorFactor\":[0.5,\"x\"]},\"alphaMode\":\"MASK\"},"
                       "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1}},\"alphaMode\":\"blend\"}]";
    model m(tw::glb_file(tw::glb_builder().json(rest), {}));
    ASSERT_TRUE(m.ok) << m.err;
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(m.g.images[i].length, png.size());
        EXPECT_EQ(tw::bytes(m.g.images[i].data, m.g.images[i].data + png.size()), png);
    }
    EXPECT_EQ(m.g.images[2].data, nullptr);
    EXPECT_STREQ(m.g.images[2].uri, "pics/skin.png");
    EXPECT_EQ(m.g.materials[0].image, 2);
    EXPECT_EQ(m.g.materials[0].alpha_mode, 1);
    EXPECT_FLOAT_EQ(m.g.materials[0].colour[0], 0.5f);
    EXPECT_FLOAT_EQ(m.g.materials[0].colour[1], 1.0f);
    // The second texture names image 3, and there are three, 0 to 2, so the material ends up
    // without one.
    EXPECT_EQ(m.g.materials[1].image, -1);
    // Mode names are matched with their case: "blend" is unknown and leaves the default 0.
    EXPECT_EQ(m.g.materials[1].alpha_mode, 0);
}

TEST(GltfReader, AnimationExtras) {
    std::string events = "[";
    // 40 events where 32 are kept. The two-element entry added after them would be refused near
    // the front, as in the broken files, but behind the limit it must not matter.
    for (int i = 0; i < 40; i++) events += (i ? ",[" : "[") + std::to_string(i) + ",2,40000]";
    events += ",[1,2]]";
    // Values of the wrong kind are not errors. The rate written as text stays at -1, 12.7 frames
    // are cut to 12, and the "x" in sync counts as 0 yet keeps its place, so of the 18 entries the
    // first 16 end with the value 16.
    std::string rest = "\"nodes\":[{}],\"animations\":[{\"name\":\"a\",\"extras\":{\"hold\":true,\"no_wrap\":false,"
                       "\"frames\":12.7,\"rate\":\"2\",\"sync\":[1,\"x\",3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18],"
                       "\"events\":" + events + "}},{\"extras\":{\"hold\":\"yes\",\"events\":[{\"a\":1,\"b\":2,\"c\":3}]}},"
                       "{\"extras\":[1]}]";
    model m(tw::glb_file(tw::glb_builder().json(rest), {}));
    ASSERT_TRUE(m.ok) << m.err;
    const tarn_gltf_anim &a = m.g.anims[0];
    EXPECT_EQ(a.hold, 1);
    EXPECT_EQ(a.no_wrap, 0);
    EXPECT_EQ(a.frames, 12);
    EXPECT_EQ(a.rate, -1);
    EXPECT_EQ(a.sync_count, 16);
    EXPECT_EQ(a.sync[1], 0);
    EXPECT_EQ(a.sync[15], 16);
    EXPECT_EQ(a.event_count, 32);
    EXPECT_EQ(a.events[31][0], 31);
    // 40000 does not fit a signed 16-bit number and is held at its largest value, not wrapped.
    EXPECT_EQ(a.events[31][2], 32767);
    EXPECT_EQ(m.g.anims[1].hold, -1);
    // An object with three members passes for an event of three entries, but its first value reads
    // as 0 and not as the 1 it holds.
    EXPECT_EQ(m.g.anims[1].event_count, 1);
    EXPECT_EQ(m.g.anims[1].events[0][0], 0);
    EXPECT_EQ(m.g.anims[2].hold, -1);
    EXPECT_EQ(m.g.anims[2].channel_count, 0);
    EXPECT_FLOAT_EQ(m.g.anims[2].duration, 0.0f);
}

TEST(GltfReader, Sampling) {
    tw::glb_builder b;
    int t2 = b.floats({0, 2}, "SCALAR");
    int t3 = b.floats({0, 1, 1}, "SCALAR");
    int tr = b.floats({0, 0, 0, 10, 20, 30}, "VEC3");
    int tr3 = b.floats({0, 0, 0, 4, 4, 4, 8, 8, 8}, "VEC3");
    // Rotations about y by 0 and by three quarters of a turn written the long way round.
    float s = std::sqrt(0.5f);
    // The second key (0, -s, 0, -s) is the same rotation as (0, s, 0, s), a quarter turn, but its
    // dot product with the first is negative. Blending the numbers as they stand would go the long
    // way.
    int rot = b.floats({0, 0, 0, 1, 0, -s, 0, -s}, "VEC4");
    // Cubic: in-tangent, value, out-tangent per key.
    int cubic = b.floats({9, 9, 9, 9, 0, 0, 0, 1, 1, 1, 1, 1, 5, 5, 5, 5, 0, 0.6f, 0, 0.8f, 7, 7, 7, 7}, "VEC4");
    auto ch = [](int sampler, const char *path) {
        return std::string("{\"sampler\":") + std::to_string(sampler) + ",\"target\":{\"node\":0,\"path\":\"" + path +
               "\"}}";
    };
    // Channel n uses sampler n, so the channel numbers in the cases below also name the sampler:
    // linear, step, rotation, cubic, and equal times.
    std::string rest = "\"nodes\":[{}],\"animations\":[{\"channels\":[" + ch(0, "translation") + "," +
                       ch(1, "translation") + "," + ch(2, "rotation") + "," + ch(3, "rotation") + "," +
                       ch(4, "translation") + "],\"samplers\":[" + "{\"input\":" + std::to_string(t2) +
                       ",\"output\":" + std::to_string(tr) + "},{\"input\":" + std::to_string(t2) +
                       ",\"output\":" + std::to_string(tr) + ",\"interpolation\":\"STEP\"},{\"input\":" +
                       std::to_string(t2) + ",\"output\":" + std::to_string(rot) + "},{\"input\":" +
                       std::to_string(t2) + ",\"output\":" + std::to_string(cubic) +
                       ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" + std::to_string(t3) +
                       ",\"output\":" + std::to_string(tr3) + "}]}]";
    model m(tw::glb_file(b, rest));
    ASSERT_TRUE(m.ok) << m.err;
    const tarn_gltf_channel *c = m.g.anims[0].channels;
    float out[4];
    // Times outside the keys give the nearest key: -1 the first, 9 the last. A step holds the old
    // value up to, but not including, the next key, hence 1.9 and 2.
    struct one {
        int channel;
        float time;
        float want[4];
    } cases[] = {
        {0, -1, {0, 0, 0}},     {0, 0.5f, {2.5f, 5, 7.5f}}, {0, 2, {10, 20, 30}}, {0, 9, {10, 20, 30}},
        {1, 1.9f, {0, 0, 0}},   {1, 2, {10, 20, 30}},
        // The shorter arc: from identity a quarter turn the other way, half of it at t = 0.5.
        {2, 1, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}},
        // A cubic rotation at its last key is exactly that key's value, normalised.
        {3, 2, {0, 0.6f, 0, 0.8f}},
        {3, 0, {0, 0, 0, 1}},
        // Equal times: the interval is not positive and the lower key of the search is the last
        // one at or below the time.
        {4, 0.5f, {2, 2, 2}},
    };
    for (const one &k : cases) {
        SCOPED_TRACE(testing::Message() << k.channel << " at " << k.time);
        tarn_gltf_sample(&c[k.channel], out, k.time);
        // Compares as many numbers as the channel has, three for a translation; the fourth wanted
        // value is then unused.
        for (int i = 0; i < c[k.channel].components; i++) EXPECT_NEAR(out[i], k.want[i], 1e-5) << i;
    }
    // The cubic halfway: the Hermite form of the two values with the out- and in-tangents.
    tarn_gltf_sample(&c[3], out, 1.0f);
    float h[4], len = 0;
    for (int i = 0; i < 4; i++) {
        float v0 = i == 3 ? 1.0f : 0.0f, v1 = i == 1 ? 0.6f : i == 3 ? 0.8f : 0.0f;
        // Halfway the four Hermite weights are 0.5, 0.125, 0.5 and -0.125, and the tangents are
        // multiplied by the interval of 2 seconds: 1 is the first key's out-tangent, 5 the second
        // key's in-tangent. For i = 0 that is 0.25 - 1.25 = -1. The squares add up to 2.5, so
        // after normalising x is about -0.632; without that last step a cubic rotation would not
        // be a unit quaternion.
        h[i] = v0 * 0.5f + 2 * 1 * 0.125f + v1 * 0.5f + 2 * 5 * -0.125f;
        len += h[i] * h[i];
    }
    for (int i = 0; i < 4; i++) EXPECT_NEAR(out[i], h[i] / std::sqrt(len), 1e-5) << i;
}

}  // namespace
