// Seeds for the module table fuzzer: stage behaviours with parameters and scripts, and character
// modules of each kind.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    auto text = [](const std::string &t) { return tw::bytes(t.begin(), t.end()); };
    return tw::write_seeds(
        argc, argv,
        {text("[module]\nname = clear_fade\n\n[module]\nname = panorama\nsky = 3\nrow = 1 2 3\nlit = true\n\n"
              "[behaviour]\nscript = \"sway\"\n"),
         text("[module]\nname = clear_tier\n--\n[dancer]\nstage = SB\nrules = SB\nselect_name = \"Ess\"\n"
              "signature_row = 2\n\n[dangle]\nkind = tail\n"),
         text("--\n[dancer]\nspecial_voice = 5 2\n\n[effect]\nname = sparkle\nspeed = 1\n\n[result_shot]\nswap = far\n")});
}
