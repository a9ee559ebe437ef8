// Writes seed archives for the ZIP fuzzer: one from the engine's writer (deflated and stored
// files under a top folder) and one from the test kit with a folder and a comment.
#include "pack/zip.h"
#include "writers/seed_file.h"
#include "writers/zip_writer.h"

#include <string>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    std::string text;
    for (int i = 0; i < 100; i++) text += "name = step" + std::to_string(i) + "\n";
    tarn_zip *z = tarn_zip_create((dir + "/engine").c_str());
    if (!z) return 1;
    tarn_zip_add(z, "mod/mod.bdat", text.data(), text.size());
    tarn_zip_add(z, "mod/a.bin", "\x01\x02\x03", 3);
    tarn_zip_add(z, "mod/empty", nullptr, 0);
    tarn_zip_finish(z);
    tw::bytes kit = tw::zip_archive({tw::zip_folder("top"), tw::zip_stored("top/x.txt", {'x', 'y'})}, {'c', 'c'});
    return tw::save_seed(dir, "kit", kit.data(), kit.size()) ? 0 : 1;
}
