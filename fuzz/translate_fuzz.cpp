// Reads arbitrary bytes as the French words file and, after the first line that is exactly "--",
// as its sentences file; loads them, looks a few keys up, reloads and dumps the template.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/translate.h"
#include "format/asset_lang.h"
#include "scratch.h"

static void put(const std::string &path, const std::string &text) {
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string dir = [] {
        std::string d = fuzz_scratch() + "/tr";
        std::error_code ec;
        std::filesystem::create_directories(d + "/lang", ec);
        return d;
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    put(dir + "/lang/f.txt", cut == std::string::npos ? text : text.substr(0, cut + 1));
    put(dir + "/lang/f_text.txt", cut == std::string::npos ? "" : text.substr(cut + 4));
    tarn_lang_choose(1);
    tarn_tr_record(1);
    tarn_tr_load(dir.c_str());
    for (const char *k : {"OPTIONS", "PLAY", "A", "Press start", ""}) {
        tarn_tr(k);
        tarn_tr_sentence(k);
        tarn_tr_id(k, "x");
    }
    tarn_tr_reload(dir.c_str());
    tarn_tr_dump((dir + "/dump.txt").c_str());
    tarn_tr_free();
    return 0;
}
