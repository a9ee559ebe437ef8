// Seeds for the XA fuzzer: raw audio sectors of every coding, a silent and a data sector, and the
// cooked user data of an audio sector behind its channel byte.
#include "writers/cd_sectors.h"
#include "writers/seeds.h"
#include "writers/xa.h"

int main(int argc, char **argv) {
    xaw::encoder enc;
    tw::bytes run;
    for (uint8_t coding : {xaw::coding_stereo, xaw::coding_mono, xaw::coding_stereo_half, xaw::coding_eight_bit}) {
        std::vector<uint8_t> s = xaw::audio_sector(enc, xaw::signal{}, 100, 0, coding);
        run.insert(run.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> silent = xaw::silent_sector(7, 1), data = cdw::form1_sector(8, 3);
    tw::bytes cooked{0};
    std::vector<uint8_t> c = xaw::cooked(xaw::audio_sector(enc, xaw::signal{}, 9, 0));
    cooked.insert(cooked.end(), c.begin(), c.end());
    return tw::write_seeds(argc, argv, {run, tw::bytes(silent.begin(), silent.end()), tw::bytes(data.begin(), data.end()), cooked});
}
