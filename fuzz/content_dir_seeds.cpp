// Seeds for the content directory fuzzer: version files of this and other versions, with entry
// names inside the folder, in a language folder and ones that try to leave it.
#include <string>

#include "writers/seeds.h"
#include "writers/synth_content.h"

int main(int argc, char **argv) {
    auto text = [](const std::string &t) { return tw::bytes(t.begin(), t.end()); };
    return tw::write_seeds(argc, argv,
                           {text(tw::synth_version_file(97)),
                            text("stages/sa.bdat\nlanguage-e/version.bdat\n--\n" + tw::synth_version_file(97)),
                            text("../out.bdat\nstages/../../x\n--\n" + tw::synth_version_file(95)),
                            text("edition.bdat\n--\n[edition]\nregion = \"NTSC-U\"\n")});
}
