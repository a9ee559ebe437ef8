// Seeds for the disc image fuzzer: small cooked, raw Mode 2 and raw Mode 1 images.
#include "writers/iso9660.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    std::vector<tw::iso_file> files = {{"SYSTEM.CNF", {'B', 'O', 'O', 'T'}}, {"DIR/A.DAT", tw::bytes(3000, 7)},
                                       {"XA/S.XA", tw::bytes(2324, 1), true}, {"DUMMY.BIN", {0}}};
    return tw::write_seeds(argc, argv, {tw::iso_cooked(files), tw::iso_raw(files), tw::iso_raw(files, 1)});
}
