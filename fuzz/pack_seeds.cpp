// Writes seed packs for the pack fuzzer with the engine's own writer: a few small entries, stored
// and deflated, one shared.
#include "pack/pack_writer.h"

#include <string>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    std::string text;
    for (int i = 0; i < 200; i++) text += "key = " + std::to_string(i) + "\n";
    tarn_pack_writer *w = tarn_pack_writer_create((dir + "/small").c_str());
    if (!w) return 1;
    tarn_pack_writer_add(w, "content/a.bdat", 3, text.data(), text.size(), 1);
    tarn_pack_writer_add(w, "content/b.bdat", 3, text.data(), text.size(), 1);
    tarn_pack_writer_add(w, "file/EMPTY", 3, "", 0, 1);
    tarn_pack_writer_add(w, "xa/song01.xac", 3, "XAC1....", 8, 0);
    if (!tarn_pack_writer_finish(w)) return 1;
    w = tarn_pack_writer_create((dir + "/empty").c_str());
    return w && tarn_pack_writer_finish(w) ? 0 : 1;
}
