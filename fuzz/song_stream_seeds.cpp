// Seeds for the song stream fuzzer: song 0 as each song file version, as raw and cooked sectors,
// and as an XA file of eight channels, each behind its form byte.
#include "format/song_file.h"
#include "util/core.h"
#include "writers/seeds.h"
#include "writers/xa.h"

namespace {

tw::bytes with_form(uint8_t form, const std::vector<uint8_t> &body) {
    tw::bytes b{form};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

tw::bytes song_file(bool raw, bool train) {
    std::vector<uint8_t> s = xaw::song_sectors(3, raw);
    size_t n = 0;
    uint8_t *f = tarn_music_song_entry(s.data(), uint32_t(s.size() / (raw ? 2352 : 2048)), raw, train, &n);
    tw::bytes out(f, f + n);
    tarn_free(f);
    return with_form(0, out);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<xaw::channel> channels(8);
    for (auto &c : channels) c.audible = 2;
    return tw::write_seeds(argc, argv,
                           {song_file(false, false), song_file(true, false), song_file(true, true),
                            with_form(1, xaw::song_sectors(3, true)), with_form(2, xaw::song_sectors(3, false)),
                            with_form(3, xaw::xa_file(channels, 2))});
}
