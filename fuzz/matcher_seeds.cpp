// Seeds for the matcher fuzzer: the fixture step lists after a header and a short pad ring.
#include <cstring>
#include <vector>

#include "writers/battle_rules.h"
#include "writers/seeds.h"

// Builds one seed per fixture step set in the byte layout the matcher fuzzer reads: a 16-byte
// header, the pad words low byte first, then the raw bytes of the tarn_match_set.
int main(int argc, char **argv) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const tw::step_set &set : {tw::steps_free(), tw::steps_turn()}) {
        const uint16_t ring[] = {0x2000, 0, 0x4000, 0x4040, 0x1000, 0x1040};
        std::vector<uint8_t> s(16, 0);
        int32_t head = 6, len = 80;
        memcpy(s.data(), &head, 4);
        memcpy(s.data() + 4, &len, 4);
        s[8] = 0x0f;
        // The push count must equal the length of ring; with a smaller one, the leftover words
        // would be read as list bytes.
        s[9] = 6;
        s[11] = 4;
        s[12] = 2;
        s[13] = 8;
        for (uint16_t b : ring) {
            s.push_back(static_cast<uint8_t>(b));
            s.push_back(static_cast<uint8_t>(b >> 8));
        }
        tarn_match_set rec = tw::step_record(set);
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&rec);
        s.insert(s.end(), p, p + sizeof rec);
        seeds.push_back(s);
    }
    return tw::write_seeds(argc, argv, seeds);
}
