// Seeds for custom stages laid over a disc stage, each a definition text, a NUL byte and the GLB
// it names: a chain of four nodes with two embedded pictures and a camera of two records; a
// two-node model whose named animation is sampled; a definition whose pictures lie outside the
// model's folder; and a mesh that does not read beside a camera that does not parse.
#include <string>
#include <vector>

#include "writers/glb.h"
#include "writers/png_writer.h"
#include "writers/seeds.h"

namespace {

tw::bytes with_glb(const std::string &defs, const tw::bytes &glb) {
    tw::bytes out(defs.begin(), defs.end());
    out.push_back(0);
    out.insert(out.end(), glb.begin(), glb.end());
    return out;
}

std::string embedded_png(uint32_t w, uint32_t h, uint8_t grey) {
    tw::png_header hd;
    hd.width = w;
    hd.height = h;
    const tw::bytes png = tw::png_file(hd, tw::png_rows(tw::bytes(size_t(w) * h * 4, grey), w, h, 4));
    return "{\"uri\":\"data:image/png;base64," + tw::base64(png) + "\"}";
}

// A chain of `nodes` nodes, each with one triangle through material i % images.
tw::bytes chain(int nodes, const std::vector<std::string> &images) {
    tw::glb_builder b;
    const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    std::string meshes, node_list, mats, texs, imgs;
    for (int i = 0; i < nodes; i++) {
        const std::string sep = i ? "," : "";
        const std::string mat = images.empty() ? "" : ",\"material\":" + std::to_string(i % images.size());
        meshes += sep + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"TEXCOORD_0\":" +
                  std::to_string(uv) + "}" + mat + "}]}";
        node_list += sep + "{\"mesh\":" + std::to_string(i) + ",\"translation\":[0,1,0]" +
                     (i + 1 < nodes ? ",\"children\":[" + std::to_string(i + 1) + "]" : "") + "}";
    }
    for (size_t i = 0; i < images.size(); i++) {
        const std::string k = std::to_string(i), sep = i ? "," : "";
        mats += sep + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + k + "}}}";
        texs += sep + "{\"source\":" + k + "}";
        imgs += sep + images[i];
    }
    std::string rest = "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + node_list + "],\"meshes\":[" + meshes + "]";
    if (!images.empty()) rest += ",\"materials\":[" + mats + "],\"textures\":[" + texs + "],\"images\":[" + imgs + "]";
    return tw::glb_file(b, rest);
}

// Two nodes, the second moved along x over `seconds` by the animation `name`.
tw::bytes swaying(const std::string &name, float seconds) {
    tw::glb_builder b;
    const int t = b.floats({0, seconds}, "SCALAR", "\"min\":[0],\"max\":[" + std::to_string(seconds) + "]");
    const int v = b.floats({0, 1, 0, 1, 1, 0}, "VEC3");
    const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::string rest =
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"mesh\":0,\"children\":[1]},{\"mesh\":0,\"translation\":[0,1,0]}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}]}],"
        "\"animations\":[{\"name\":\"" + name + "\",\"samplers\":[{\"input\":" + std::to_string(t) +
        ",\"output\":" + std::to_string(v) + "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}]";
    return tw::glb_file(b, rest);
}

}  // namespace

int main(int argc, char **argv) {
    return tw::write_seeds(
        argc, argv,
        {with_glb("return { AA = { base = 'SA', mesh = 'over.glb', unit = 2,\n"
                  "  camera = { { records = { {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12} } } } } }\n",
                  chain(4, {embedded_png(4, 2, 40), embedded_png(5, 2, 80)})),
         with_glb("return { AA = { base = 'SA', mesh = 'over.glb', unit = 10, animation = 'sway' },\n"
                  "  BB = { base = 'SA', mesh = 'over.glb', animation = 'other' } }\n",
                  swaying("sway", 3.0f)),
         with_glb("return { AA = { base = 'SA', mesh = 'over.glb' } }\n",
                  chain(2, {"{\"uri\":\"pic.png\"}", "{\"uri\":\"../outside.png\"}"})),
         with_glb("return { AA = { base = 'SA', mesh = 'over.glb', camera = { { records = { {1} } }, 7 } },\n"
                  "  BB = { base = 'SA', mesh = 'missing.glb' } }\n",
                  tw::bytes{'g', 'l', 'T', 'F'})});
}
