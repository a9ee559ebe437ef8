// Writes seed CDS1 blocks for the sector-pack fuzzer, packed from the test kit's Form 1, Form 2
// and XA audio sectors, with and without parts held apart.
#include "pack/cds.h"
#include "util/core.h"
#include "writers/cd_sectors.h"
#include "writers/xa.h"
#include "writers/seed_file.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    std::vector<uint8_t> in;
    auto add = [&](const std::vector<uint8_t> &s) { in.insert(in.end(), s.begin(), s.end()); };
    xaw::encoder enc;
    add(cdw::form1_sector(20, 1));
    add(xaw::audio_sector(enc, xaw::signal{}, 21, 1));
    add(xaw::random_sector(2, 22, 1));
    add(cdw::form2_sector(23, 3));
    std::vector<uint8_t> odd = cdw::form1_sector(40, 4);
    odd[2100] ^= 1;
    add(odd);
    std::vector<uint8_t> raw(2352, 0x5A);
    add(raw);
    uint32_t count = uint32_t(in.size() / 2352);
    size_t n = 0;
    uint8_t *b = tarn_cds_pack(in.data(), count, &n);
    if (b) tw::save_seed(dir, "plain", b, n);
    tarn_free(b);
    std::vector<uint8_t> sound(count * TARN_CDS_SOUND_RECORD), stereo(count);
    std::vector<uint8_t> mask(count, 0);
    mask[0] = 1;
    uint32_t sounds = 0;
    b = tarn_cds_pack_apart(in.data(), count, &n, sound.data(), stereo.data(), &sounds, mask.data());
    if (b) tw::save_seed(dir, "apart", b, n);
    tarn_free(b);
    return 0;
}
