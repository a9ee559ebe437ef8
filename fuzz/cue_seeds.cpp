// Seeds for the cue sheet fuzzer: sheets in the forms the reader knows.
#include <string>

#include "writers/iso9660.h"
#include "writers/seeds.h"

static tw::bytes text(const std::string &s) { return tw::bytes(s.begin(), s.end()); }

int main(int argc, char **argv) {
    return tw::write_seeds(argc, argv,
                           {text(tw::cue_sheet("img.bin")), text(tw::cue_sheet("img.bin", "MODE1/2352")),
                            text("FILE img.bin BINARY\n\tTRACK 01 MODE2/2352\n"), text("FILE \"x\"\nTRACK 01 AUDIO\n")});
}
