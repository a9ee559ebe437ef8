// Writes seed GLB files for the GLB fuzzer: the test kit's dancer and stage, the stage with its
// BIN chunk first, and a minimal file with an empty scene.
#include "writers/glb.h"
#include "writers/seed_file.h"

#include <string>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    tw::bytes d = tw::glb_dancer(), s = tw::glb_stage();
    tw::save_seed(dir, "dancer", d.data(), d.size());
    tw::save_seed(dir, "stage", s.data(), s.size());
    tw::glb_builder b;
    b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    tw::glb_options o;
    o.bin_first = true;
    o.unknown_chunk = true;
    tw::bytes t = tw::glb_file(b, "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]", o);
    tw::save_seed(dir, "triangle", t.data(), t.size());
    tw::bytes e = tw::glb_file("{\"scenes\":[{\"nodes\":[]}],\"nodes\":[]}", {});
    tw::save_seed(dir, "empty", e.data(), e.size());
    return 0;
}
