// Seeds for the translation fuzzer: a words file with comments, accents and doubled keys, and a
// sentences file after the "--" line.
#include "writers/seeds.h"

int main(int argc, char **argv) {
    tw::bytes a, b;
    tw::put_text(a, "# words\nOPTIONS=Options d'\xc3\xa9t\xc3\xa9\nPLAY=Jouer\nPLAY=JOUER\n=x\nEMPTY=\n\xc3\x80=\xc3\x9f\xc3\xbf\n");
    tw::put_text(b, "PLAY=JOUER\n--\nPress start=Appuyez\nmenu.help=Aide\n");
    return tw::write_seeds(argc, argv, {a, b});
}
