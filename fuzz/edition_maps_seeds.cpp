// Seeds for the edition map fuzzer: rows of each table form, and the shipped (empty) file's form.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    auto text = [](const std::string &t) { return tw::bytes(t.begin(), t.end()); };
    return tw::write_seeds(argc, argv,
                           {text("ja_exe 0x80010000 0x80010100 0x80010008\nja_view 0x80100000 0x80100100 0x80100008\n"),
                            text("# comment\nntsc_exe 0x80020000 0x80020100 0x80020004\nntsc_exe 0x80020100 0x80020200 0x80020104\nja_stage3 0x80030000 0x80030010 0x80031000\n"),
                            text("ja_exe 0x80010000 0x80010100 0x80010008\nja_exe 0x80010080 0x80010180 0x80010000\n")});
}
