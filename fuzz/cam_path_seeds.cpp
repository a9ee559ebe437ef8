// Seeds for the camera path fuzzer: blobs of every key stride, with and without the closing word.
#include "writers/cam_path.h"
#include "writers/seeds.h"

static tw::cam_record rec(uint16_t flags, int keys) {
    tw::cam_record r;
    r.flags = flags;
    r.fixed = {1, 2, 3};
    for (int i = 0; i < keys; i++) {
        tw::cam_key k;
        k.eye = {int16_t(i * 50), int16_t(-i), 7};
        k.target = {0, int16_t(i), 0};
        k.roll = int16_t(i * 16);
        r.keys.push_back(k);
    }
    return r;
}

int main(int argc, char **argv) {
    return tw::write_seeds(argc, argv,
                           {tw::cam_path({rec(0, 2), rec(0x4000, 3), rec(0x8000, 1), rec(0xc000, 4)}),
                            tw::cam_path({rec(0x4100, 5)}, false)});
}
