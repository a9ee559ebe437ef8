// Seeds for the roster fuzzer: custom dancers copied from a disc dancer or standing alone, with
// and without a dancer file of their own.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    auto text = [](const std::string &t) { return tw::bytes(t.begin(), t.end()); };
    return tw::write_seeds(argc, argv,
                           {text("[dancers: code base]\nx SA\n"),
                            text("[dancers: code base]\nx -\ny SB\nSA SB\n--\n[dancer]\nscale = 200\n"),
                            text("[dancers: code base]\nx SA\n--\n[dancer]\nscale = 0\nmodel = \"x.glb\"\n")});
}
