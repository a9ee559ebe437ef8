// Test kit: GLB files (glTF 2.0 binary) built from a JSON text and a BIN chunk. The builder
// appends data to the BIN chunk as buffer views and accessors and writes their JSON arrays; the
// test writes the rest of the document (nodes, meshes, skins, animations with extras, images) as
// text, so any member can be left out, repeated or broken. Two ready-made models serve the tests
// and the fuzzer's seeds: a small rigged dancer and a small stage scene.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct glb_builder {
    bytes bin;
    std::vector<std::string> views, accessors;

    // A buffer view over the bytes (aligned to 4 in the chunk); its index.
    int view(const bytes &data, uint32_t stride = 0);
    // An accessor; extra is more JSON members (without a leading comma) or "". Its index.
    int accessor(int view, int component_type, const char *type, int count, const std::string &extra = "");
    // Float data as one view and one accessor ("SCALAR", "VEC2", "VEC3", "VEC4" or "MAT4").
    int floats(const std::vector<float> &values, const char *type, const std::string &extra = "");
    // Unsigned shorts (indices, joints) as one view and one accessor.
    int ushorts(const std::vector<uint16_t> &values, const char *type);
    // {"asset":..., "buffers":[...], "bufferViews":[...], "accessors":[...]} followed by the
    // caller's members (written without the enclosing braces, may be "").
    std::string json(const std::string &rest) const;
};

struct glb_options {
    bool bin_first = false;      // the BIN chunk before the JSON chunk
    bool unknown_chunk = false;  // an unknown chunk between the two
    bool no_bin = false;
    uint32_t trailing = 0;       // bytes after the file that the header's length leaves out
};

// The container: header, JSON chunk padded with spaces, BIN chunk padded with zeros.
bytes glb_file(const std::string &json, const bytes &bin, const glb_options &o = {});
inline bytes glb_file(const glb_builder &b, const std::string &rest, const glb_options &o = {}) {
    return glb_file(b.json(rest), b.bin, o);
}

// RFC 4648 base64 of the bytes.
std::string base64(const bytes &data);

// A small dancer: root "hips" with a child "spine" and its child "head", skinned triangles over
// the three joints (two vertices weighted half and half between spine and head), a "shadow"
// node, a morph target on the head's mesh, an embedded 2 x 2 PNG and animations "WAIT" (1 s,
// rotating the spine) and "dance" (with extras).
bytes glb_dancer();
// A standing figure of the given height in glTF units (metres), y up, its feet at y = 0: a
// "root" joint at the feet, under it a "hips" joint over "legs", a "chest" over "torso" and a
// "head", three boxes in three colours, double-sided, and a "WAIT" animation turning the chest a
// little. With hips_root the "hips" joint, 0.9 of the height above the feet, is the rig's root.
bytes glb_figure(float height = 1.8f, bool hips_root = false);
// A small stage: a root "floor" with a textured quad, a child "pillar" translated (2, 0, 0) and a
// "points_lamps" node of four points.
bytes glb_stage();

}  // namespace tw
