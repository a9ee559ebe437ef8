/*
 * Hands use one damaged copy at a time, each made afresh from base: 4 bytes give 4 prefixes and 12
 * corruptions.
 */
#include "writers/damage.h"

namespace tw {

void each_damaged(const bytes &base, const std::function<void(const bytes &)> &use) {
    for (size_t len = 0; len < base.size(); len++) use(bytes(base.begin(), base.begin() + long(len)));
    for (size_t at = 0; at < base.size(); at++)
        for (uint8_t mask : {0x01, 0x80, 0xff}) {
            bytes b = base;
            flip(b, at, mask);
            use(b);
        }
}

}  // namespace tw
