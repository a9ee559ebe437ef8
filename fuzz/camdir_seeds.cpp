// Seeds for the camera director fuzzer: the rules executable of the test kit, and shared rules
// files with a [camera] section of a few cut rows.
#include <string>

#include "writers/rules_exe.h"
#include "writers/seeds.h"

namespace {

tw::bytes rules(int cuts) {
    std::string t = "\x01[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\n"
                    "combo_effect = 1 2 3 4 5 6 7 8 9 10\n[moves]\nmove[] = 1 10 20 2 3 1\n"
                    "[camera]\nneutral_eye = 1 2 3\nneutral_target = 4 5 6\ntimeline =";
    for (int i = 0; i < 162; i++) t += " " + std::to_string(i);
    t += "\n";
    for (int c = 0; c < cuts; c++) {
        t += "cut[] =";
        for (int i = 0; i < 194; i++) t += " " + std::to_string((c + i) % 256);
        t += "\n";
    }
    return tw::bytes(t.begin(), t.end());
}

}  // namespace

int main(int argc, char **argv) {
    tw::bytes exe{0};
    tw::psx_exe e = tw::rules_exe();
    exe.insert(exe.end(), e.image.begin(), e.image.end());
    return tw::write_seeds(argc, argv, {exe, rules(1), rules(8)});
}
