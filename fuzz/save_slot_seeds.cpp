// Seeds for the save-slot fuzzer: progress files of versions 0, 2 and 3 and key files of both forms.
#include "writers/save_slot.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    tw::save_fields f;
    f.played = 5;
    f.name = "SEED";
    tw::save_fields v2 = f, v0 = f;
    v2.version = 2;
    v0.version = 0;
    const std::vector<std::pair<int32_t, int32_t>> rebind = {{'a', 0x400}, {'s', 0x200}, {'d', 0x800}};
    return tw::write_seeds(argc, argv,
                           {tw::save_file(f), tw::save_file(v2), tw::save_file(v0),
                            tw::act1_keys(2, {{13, -1}, {32, 'x'}}, rebind),
                            tw::legacy_keys({{'q', 16}, {'w', 32}}, rebind)});
}
