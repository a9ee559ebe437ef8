// Feeds arbitrary bytes to the stage loader as a stage's DFS archive in a disc tree: the loader
// sorts the archive's entries into pictures, the mesh, the camera paths and the floor, and every
// the face texture map is then asked for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/assets.h"
#include "model/mesh.h"
#include "model/stage.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string tree = fuzz_scratch() + "/tree";
    if (!fuzz_put(tree + "/DFS1/ST_FUZZ.DFS", data, size)) return 0;
    tarn_assets *assets = tarn_assets_open(tree.c_str());
    if (!assets) return 0;
    tarn_stage *stage = new tarn_stage;
    if (tarn_stage_load(stage, tarn_assets_archive(assets, "DFS1/ST_FUZZ.DFS"))) {
        tarn_mesh_tex tex;
        tarn_stage_face_texmap(stage, &tex);
    }
    tarn_stage_free(stage);
    delete stage;
    tarn_assets_close(assets);
    return 0;
}
