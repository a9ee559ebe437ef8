// Seeds for the save header fuzzer: headers of one and three frames, from the header's offset on.
#include "writers/psx_exe.h"
#include "writers/seeds.h"

static tw::bytes header(int frames) {
    tw::psx_exe e(0x100);
    std::vector<std::vector<uint8_t>> f;
    for (int i = 0; i < frames; i++) f.push_back(std::vector<uint8_t>(256, (uint8_t)(i + 1)));
    e.save_header({0, 0x7FFF, 0x001F, 0x03E0}, f);
    return tw::bytes(e.image.begin() + (long)e.offset(tw::save_header_address), e.image.end());
}

int main(int argc, char **argv) { return tw::write_seeds(argc, argv, {header(1), header(3)}); }
