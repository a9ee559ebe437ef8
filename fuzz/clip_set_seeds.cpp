// Seeds for the clip set fuzzer: the kit's sample set (escapes, trailers, padding, a missing
// channel) and a single clip of one group.
#include "writers/clip_set.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    tw::clip_spec one;
    one.nodes = {2};
    one.marks = {1, 2};
    one.cues = {{1, 0, 5}};
    one.channels = {{1, {2, 3}, {}}, {0, {}, {}}, {0, {}, {}}, {5, {300, -300}, {}}, {0, {1}, {}}, {0, {2}, {}}};
    return tw::write_seeds(argc, argv, {tw::clip_set_sample(), tw::clip_set({one})});
}
