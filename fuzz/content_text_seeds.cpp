// Writes the seed corpus of the content-text fuzzer: a front-end file and the rules text extracted
// from the test kit's synthetic executable, with one dancer's rule sections.
#include <cstdio>
#include <string>

#include "game/data.h"
#include "game/exe.h"
#include "script/rules.h"
#include "writers/frontend_writer.h"
#include "writers/rules_exe.h"
#include "writers/seed_file.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: content_text_seeds DIR\n");
        return 1;
    }
    std::string dir = argv[1];
    std::string fe = tw::frontend_text(tw::frontend_sample(true));
    if (!tw::save_seed(dir, "frontend.bdat", fe.data(), fe.size())) return 1;
    tw::psx_exe exe = tw::rules_exe();
    tarn_exe view{};
    tarn_data data{};
    if (!tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()) || !tarn_data_load(&data, &view)) return 1;
    char codes[14][8];
    for (int i = 0; i < 14; i++) snprintf(codes[i], sizeof codes[i], "D%02d", i);
    bool ok = tarn_rules_extract(&view, &data, dir.c_str(), codes, 14);
    std::string dancer = dir + "/dancer.bdat";
    if (FILE *f = fopen(dancer.c_str(), "w")) {
        tarn_rules_extract_dancer(f, &data, 2);
        ok = fclose(f) == 0 && ok;
    }
    tarn_data_free(&data);
    return ok ? 0 : 1;
}
