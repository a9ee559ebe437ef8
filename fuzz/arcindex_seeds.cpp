// Seeds for the archive index fuzzer: indexes of every entry form with a bank text after "--".
#include <string>

#include "writers/seeds.h"

static tw::bytes text(const std::string &s) { return tw::bytes(s.begin(), s.end()); }

int main(int argc, char **argv) {
    return tw::write_seeds(argc, argv,
                           {text("TARNARC 1\n0 snd 0\n1 snd 0\n2 raw 32\n--\nv01 22050 -1\ncue 1f 0 0 100 2 1 64 64\n"),
                            text("TARNARC 1\n0 snd 0\n1 tex 0 8 320 0 4 4\n2 raw 10\n--\nv01 11025\ncue 2 -1 0 1 0\n"),
                            text("TARNARC 1\n")});
}
