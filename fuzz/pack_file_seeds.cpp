// Seeds for the pack file fuzzer: packs of the engine's writer with stored, deflated and shared
// entries, and an empty one.
#include <string>

#include "pack/pack_writer.h"

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1], text;
    for (int i = 0; i < 100; i++) text += "row " + std::to_string(i) + "\n";
    tarn_pack_writer *w = tarn_pack_writer_create((dir + "/entries").c_str());
    if (!w) return 1;
    tarn_pack_writer_add(w, "content/version.bdat", 3, text.data(), text.size(), 1);
    tarn_pack_writer_add(w, "content/same.bdat", 3, text.data(), text.size(), 1);
    tarn_pack_writer_add(w, "file/BIN1/A.BIN", 3, "stored", 6, 0);
    if (!tarn_pack_writer_finish(w)) return 1;
    w = tarn_pack_writer_create((dir + "/empty").c_str());
    return w && tarn_pack_writer_finish(w) ? 0 : 1;
}
