// Seeds for the executable fuzzer: the synthetic executable with every rules table. Its tables lie
// far into the image, so the seed is large; the fuzzer mutates it in place.
#include "writers/rules_exe.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    tw::psx_exe small(0x100);
    small.str(0x80010010, "TEXT");
    return tw::write_seeds(argc, argv, {tw::rules_exe().image, small.image});
}
