/*
 * Builds GLB files in memory: glb_builder gathers binary data together with the JSON that
 * describes it, and glb_file wraps the two in the container. Views and accessors are only
 * appended, so an index handed out stays valid and later text can quote it. The model functions
 * add their data first, print the returned indices into handwritten JSON for nodes, meshes and
 * animations, and pass both on. Node numbers and counts in that text have to be kept in step with
 * the data by hand.
 */
#include "writers/glb.h"

#include <cstring>

#include "writers/png_writer.h"

namespace tw {

namespace {

// Nine significant digits bring any finite float back exactly, so the bounds printed with it match
// the stored values.
std::string num(float v) {
    char b[32];
    snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

bytes float_bytes(const std::vector<float> &values) {
    bytes b;
    for (float f : values) {
        uint32_t u;
        memcpy(&u, &f, 4);
        put32le(b, u);
    }
    return b;
}

// Turns a value count into an element count: 18 floats of VEC3 are 6 elements. An unknown name
// counts as 1.
int components(const char *type) {
    std::string t = type;
    return t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "VEC4" ? 4 : t == "MAT4" ? 16 : 1;
}

}  // namespace

// The padding must come before the chunk's size is taken as the offset, or the view would start
// inside it: after 13 stored bytes, three zeros follow and the view starts at 16. byteLength is
// the data's own size, without padding.
int glb_builder::view(const bytes &data, uint32_t stride) {
    while (bin.size() % 4) bin.push_back(0);
    std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) +
                    ",\"byteLength\":" + std::to_string(data.size());
    if (stride) v += ",\"byteStride\":" + std::to_string(stride);
    views.push_back(v + "}");
    put_bytes(bin, data);
    return int(views.size()) - 1;
}

int glb_builder::accessor(int v, int component_type, const char *type, int count, const std::string &extra) {
    std::string a = "{\"bufferView\":" + std::to_string(v) + ",\"componentType\":" + std::to_string(component_type) +
                    ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"";
    if (!extra.empty()) a += "," + extra;
    accessors.push_back(a + "}");
    return int(accessors.size()) - 1;
}

// Component k lies at k, k + c, k + 2c and so on. Types other than MAT4 need at least one whole
// element, because the search for the bounds starts from the first one.
int glb_builder::floats(const std::vector<float> &values, const char *type, const std::string &extra) {
    int c = components(type);
    std::string bounds = extra;
    if (std::string(type) != "MAT4") {
        // min and max per component, as the format asks of positions and animation inputs.
        std::string lo = "[", hi = "[";
        for (int k = 0; k < c; k++) {
            float mn = values[size_t(k)], mx = values[size_t(k)];
            for (size_t i = size_t(k); i < values.size(); i += size_t(c)) {
                mn = values[i] < mn ? values[i] : mn;
                mx = values[i] > mx ? values[i] : mx;
            }
            lo += (k ? "," : "") + num(mn);
            hi += (k ? "," : "") + num(mx);
        }
        // The times {0, 0.5} as SCALAR end up as "min":[0],"max":[0.5].
        bounds += std::string(bounds.empty() ? "" : ",") + "\"min\":" + lo + "],\"max\":" + hi + "]";
    }
    return accessor(view(float_bytes(values)), 5126, type, int(values.size()) / c, bounds);
}

int glb_builder::ushorts(const std::vector<uint16_t> &values, const char *type) {
    bytes b;
    for (uint16_t v : values) put16le(b, v);
    return accessor(view(b), 5123, type, int(values.size()) / components(type));
}

// The declared buffer length is rounded up just as glb_file pads the chunk, so 13 bytes are
// declared as 16. Empty arrays are left out, and rest gets its leading comma here.
std::string glb_builder::json(const std::string &rest) const {
    std::string s = "{\"asset\":{\"version\":\"2.0\"}";
    if (!bin.empty()) s += ",\"buffers\":[{\"byteLength\":" + std::to_string((bin.size() + 3) & ~size_t(3)) + "}]";
    auto list = [&](const char *name, const std::vector<std::string> &items) {
        if (items.empty()) return;
        s += std::string(",\"") + name + "\":[";
        for (size_t i = 0; i < items.size(); i++) s += (i ? "," : "") + items[i];
        s += "]";
    };
    list("bufferViews", views);
    list("accessors", accessors);
    if (!rest.empty()) s += "," + rest;
    return s + "}";
}

// Builds each chunk separately, so the options only decide what is appended and in which order. A
// chunk's length word counts the padded data but not its own 8 bytes of length and type.
bytes glb_file(const std::string &json, const bytes &bin, const glb_options &o) {
    bytes j(json.begin(), json.end());
    while (j.size() % 4) j.push_back(' ');
    bytes b = bin;
    while (b.size() % 4) b.push_back(0);
    bytes json_chunk, bin_chunk, unknown;
    put32le(json_chunk, uint32_t(j.size()));
    put32le(json_chunk, 0x4E4F534A);
    put_bytes(json_chunk, j);
    put32le(bin_chunk, uint32_t(b.size()));
    put32le(bin_chunk, 0x004E4942);
    put_bytes(bin_chunk, b);
    put32le(unknown, 4);
    put32le(unknown, 0x4B4E5558);  // "XUNK"
    put32le(unknown, 0xDEADBEEF);
    bytes out;
    put32le(out, 0x46546C67);
    put32le(out, 2);
    // Holds the place of the file length, which is known only once the chunks are in.
    put32le(out, 0);
    bool with_bin = !o.no_bin && !bin.empty();
    if (o.bin_first && with_bin) put_bytes(out, bin_chunk);
    else put_bytes(out, json_chunk);
    if (o.unknown_chunk) put_bytes(out, unknown);
    if (o.bin_first && with_bin) put_bytes(out, json_chunk);
    else if (with_bin) put_bytes(out, bin_chunk);
    set32le(out, 8, uint32_t(out.size()));
    put_zeros(out, o.trailing);
    // Fills from the end backwards: the last byte is 0xA5, the one before it 0xA4, then 0xA7.
    for (uint32_t i = 0; i < o.trailing; i++) out[out.size() - 1 - i] = uint8_t(0xA5 ^ i);
    return out;
}

// Three bytes become four characters of 6 bits each; missing bytes count as zero bits and their
// characters become '='. The single byte 0x4D gives 19, 16 and two pads: "TQ==".
std::string base64(const bytes &data) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        s += abc[v >> 18 & 63];
        s += abc[v >> 12 & 63];
        s += i + 1 < data.size() ? abc[v >> 6 & 63] : '=';
        s += i + 2 < data.size() ? abc[v & 63] : '=';
    }
    return s;
}

namespace {

bytes small_png() {
    png_header h;
    h.width = 2;
    h.height = 2;
    bytes px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return png_file(h, png_rows(px, 2, 2, 4));
}

}  // namespace

// The calls before the text make views and accessors in step, numbered 0 to 12; the picture then
// adds view 13 without an accessor, so its index is good only as a bufferView.
bytes glb_dancer() {
    glb_builder b;
    int body_pos = b.floats({-1, 0, 0, 1, 0, 0, 0, 2, 0, -1, 15, 0, 1, 15, 0, 0, 20, 0}, "VEC3");
    int body_uv = b.floats({0, 0, 1, 0, 0.5f, 1, 0, 0, 1, 0, 0.5f, 1}, "VEC2");
    int body_joints = b.ushorts({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 2, 0, 0, 0}, "VEC4");
    int body_weights = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0},
                                "VEC4");
    int body_idx = b.ushorts({0, 1, 2, 3, 4, 5}, "SCALAR");
    // Each matrix, written column by column, undoes its joint's rest position: hips at y 10, spine
    // at 10 + 5 = 15, head at 15 + 5 = 20. A changed translation in the JSON needs its matrix
    // changed too, or the body is displaced at rest.
    int ibm = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -10, 0, 1,  //
                        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -15, 0, 1,  //
                        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -20, 0, 1},
                       "MAT4");
    int shadow_pos = b.floats({-2, 0, -2, 2, 0, -2, 0, 0, 2}, "VEC3");
    int face_pos = b.floats({-0.5f, 0, 0, 0.5f, 0, 0, 0, 1, 0}, "VEC3");
    // Only the top vertex moves, by 0.5; at the mesh's default weight of 0.25 it rises from y 1 to
    // 1.125.
    int face_target = b.floats({0, 0, 0, 0, 0, 0, 0, 0.5f, 0}, "VEC3");
    int t_wait = b.floats({0, 1}, "SCALAR");
    // A quaternion holds the sine and cosine of half the angle, so the second key is a quarter
    // turn about y.
    int r_wait = b.floats({0, 0, 0, 1, 0, 0.70710678f, 0, 0.70710678f}, "VEC4");
    int t_dance = b.floats({0, 0.5f}, "SCALAR");
    int v_dance = b.floats({0, 10, 0, 0, 12, 0}, "VEC3");
    int picture = b.view(small_png());
    char rest[4096];
    // The arguments must follow the order of the %d marks. snprintf cuts text that outgrows rest,
    // which would leave broken JSON, so the buffer has to grow with the text.
    snprintf(rest, sizeof rest,
             "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
             "\"nodes\":[{\"name\":\"hips\",\"translation\":[0,10,0],\"children\":[1,3,4]},"
             "{\"name\":\"spine\",\"translation\":[0,5,0],\"children\":[2]},"
             "{\"name\":\"head\",\"translation\":[0,5,0],\"children\":[5]},"
             "{\"name\":\"body\",\"mesh\":0,\"skin\":0},"
             "{\"name\":\"shadow\",\"mesh\":1},"
             "{\"name\":\"face\",\"mesh\":2}],"
             "\"skins\":[{\"joints\":[0,1,2],\"inverseBindMatrices\":%d}],"
             "\"meshes\":[{\"name\":\"body\",\"primitives\":[{\"attributes\":{\"POSITION\":%d,\"TEXCOORD_0\":%d,"
             "\"JOINTS_0\":%d,\"WEIGHTS_0\":%d},\"indices\":%d,\"material\":0}]},"
             "{\"name\":\"shadow\",\"primitives\":[{\"attributes\":{\"POSITION\":%d}}]},"
             "{\"name\":\"face\",\"weights\":[0.25],\"primitives\":[{\"attributes\":{\"POSITION\":%d},"
             "\"targets\":[{\"POSITION\":%d}]}]}],"
             "\"materials\":[{\"name\":\"skin\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.5,0.5,1],"
             "\"baseColorTexture\":{\"index\":0}}}],"
             "\"textures\":[{\"source\":0}],"
             "\"images\":[{\"bufferView\":%d,\"mimeType\":\"image/png\"}],"
             "\"animations\":[{\"name\":\"WAIT\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":"
             "\"rotation\"}}],\"samplers\":[{\"input\":%d,\"output\":%d}]},"
             "{\"name\":\"dance\",\"extras\":{\"frames\":20,\"rate\":2,\"sync\":[5,10],\"events\":[[1,3,7]],"
             "\"hold\":true},\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}],"
             "\"samplers\":[{\"input\":%d,\"output\":%d}]}]",
             ibm, body_pos, body_uv, body_joints, body_weights, body_idx, shadow_pos, face_pos, face_target, picture,
             t_wait, r_wait, t_dance, v_dance);
    return glb_file(b, rest);
}

// The measures are those of a figure 1.8 high, scaled by k. The hips stand at 0.9, the chest at
// 0.9 + 0.45 = 1.35 and the head joint at 1.35 + 0.2 = 1.55, so the legs span 0 to 0.9, the torso
// 0.9 to 1.55 and the head 1.55 to 1.8. The boxes meet only while these numbers agree.
bytes glb_figure(float height, bool hips_root) {
    glb_builder b;
    const float k = height / 1.8f;
    // A box from (x0, y0, z0) to (x1, y1, z1) as 12 triangles (positions and indices).
    auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1, int *pos, int *idx) {
        std::vector<float> p;
        // Bit 0 of c picks x, bit 1 picks z and bit 2 picks y, so corner 5 is (x1, y1, z0). The
        // index list relies on this numbering.
        for (int c = 0; c < 8; c++) {
            p.push_back(k * (c & 1 ? x1 : x0));
            p.push_back(k * (c & 4 ? y1 : y0));
            p.push_back(k * (c & 2 ? z1 : z0));
        }
        *pos = b.floats(p, "VEC3");
        *idx = b.ushorts({0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5},
                         "SCALAR");
    };
    int legs_pos, legs_idx, torso_pos, torso_idx, head_pos, head_idx;
    box(-0.18f, -0.9f, -0.12f, 0.18f, 0.0f, 0.12f, &legs_pos, &legs_idx);
    box(-0.24f, -0.45f, -0.14f, 0.24f, 0.2f, 0.14f, &torso_pos, &torso_idx);
    box(-0.11f, 0.0f, -0.11f, 0.11f, 0.25f, 0.11f, &head_pos, &head_idx);
    int t_wait = b.floats({0, 1}, "SCALAR");
    // The second key is the sine and cosine of 5 degrees, a turn of 10 degrees about y.
    int r_wait = b.floats({0, 0, 0, 1, 0, 0.08715574f, 0, 0.9961947f}, "VEC4");
    // Rooted at the hips, the hips are node 0 and the scene's root; otherwise a "root" joint at
    // the feet holds them as node 5.
    char hips[96];
    snprintf(hips, sizeof hips, "{\"name\":\"hips\",\"translation\":[0,%g,0],\"children\":[1,3]}",
             double(0.9f * k));
    // Nodes 1 to 4 keep their numbers in both rigs, because the hips take either slot 0 or slot 5
    // at the end. The children lists and the animation's target, node 1, therefore hold for both.
    const std::string first = hips_root ? hips : "{\"name\":\"root\",\"children\":[5]}";
    const std::string last = hips_root ? "" : std::string(",") + hips;
    char rest[4096];
    snprintf(rest, sizeof rest,
             "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
             "\"nodes\":[%s,"
             "{\"name\":\"chest\",\"translation\":[0,%g,0],\"children\":[2,4]},"
             "{\"name\":\"head\",\"translation\":[0,%g,0],\"mesh\":2},"
             "{\"name\":\"legs\",\"mesh\":0},"
             "{\"name\":\"torso\",\"mesh\":1}%s],"
             "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":%d},\"indices\":%d,\"material\":0}]},"
             "{\"primitives\":[{\"attributes\":{\"POSITION\":%d},\"indices\":%d,\"material\":1}]},"
             "{\"primitives\":[{\"attributes\":{\"POSITION\":%d},\"indices\":%d,\"material\":2}]}],"
             "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.2,0.3,0.8,1]},\"doubleSided\":true},"
             "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.9,0.4,0.2,1]},\"doubleSided\":true},"
             "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.95,0.8,0.6,1]},\"doubleSided\":true}],"
             "\"animations\":[{\"name\":\"WAIT\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":"
             "\"rotation\"}}],\"samplers\":[{\"input\":%d,\"output\":%d}]}]",
             first.c_str(), double(0.45f * k), double(0.2f * k), last.c_str(), legs_pos, legs_idx, torso_pos, torso_idx, head_pos,
             head_idx, t_wait, r_wait);
    return glb_file(b, rest);
}

// This document has scenes but no top-level scene member, unlike the dancer and the figure. The
// lamps are drawn as points through mode 0, one vertex each.
bytes glb_stage() {
    glb_builder b;
    int quad = b.floats({-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4}, "VEC3");
    int uv = b.floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2");
    int colour = b.floats({1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}, "VEC4");
    int idx = b.ushorts({0, 1, 2, 0, 2, 3}, "SCALAR");
    int tri = b.floats({0, 0, 0, 1, 0, 0, 0, 3, 0}, "VEC3");
    int lamps = b.floats({-3, 4, -3, 3, 4, -3, 3, 4, 3, -3, 4, 3}, "VEC3");
    int picture = b.view(small_png());
    char rest[2048];
    snprintf(rest, sizeof rest,
             "\"scenes\":[{\"nodes\":[0]}],"
             "\"nodes\":[{\"name\":\"floor\",\"mesh\":0,\"children\":[1,2]},"
             "{\"name\":\"pillar\",\"mesh\":1,\"translation\":[2,0,0]},"
             "{\"name\":\"points_lamps\",\"mesh\":2}],"
             "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":%d,\"TEXCOORD_0\":%d,\"COLOR_0\":%d},"
             "\"indices\":%d,\"material\":0}]},"
             "{\"primitives\":[{\"attributes\":{\"POSITION\":%d}}]},"
             "{\"primitives\":[{\"attributes\":{\"POSITION\":%d},\"mode\":0}]}],"
             "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}},\"alphaMode\":\"BLEND\","
             "\"doubleSided\":true}],"
             "\"textures\":[{\"source\":0}],"
             "\"images\":[{\"bufferView\":%d,\"mimeType\":\"image/png\"}]",
             quad, uv, colour, idx, tri, lamps, picture);
    return glb_file(b, rest);
}

}  // namespace tw
