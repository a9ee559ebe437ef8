// Seeds for the FLAC fuzzer: a few of the committed reference vectors (made by the flac program)
// and files from the test kit's writer in every stereo assignment.
#include <cstdio>
#include <string>

#include "writers/flac_writer.h"
#include "writers/seeds.h"

static tw::bytes slurp(const std::string &path) {
    tw::bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back((uint8_t)c);
    std::fclose(f);
    return b;
}

int main(int argc, char **argv) {
    std::vector<tw::bytes> seeds;
    std::vector<int16_t> pcm(600);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(i * 37);
    seeds.push_back(tw::flac_pcm_file(22050, 1, pcm, 256));
    seeds.push_back(tw::flac_pcm_file(44100, 2, pcm, 100));
    for (int a : {8, 9, 10}) {
        tw::flac_frame f;
        f.assignment = a;
        f.channels = {{1, -2, 3, 40}, {5, 6, -7, 8}};
        tw::bytes file = tw::flac_header(44100, 2, 16, 4);
        tw::put_bytes(file, tw::flac_frame_bytes(f, 0));
        seeds.push_back(file);
    }
    const std::string dir = std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/') + 1) + "../../tests/data/flac/";
    for (const char *name : {"level0.flac", "level8.flac", "midside.flac", "noise_stereo.flac", "block192.flac"}) {
        tw::bytes b = slurp(dir + name);
        if (!b.empty()) seeds.push_back(b);
    }
    return tw::write_seeds(argc, argv, seeds);
}
