// Key maps for tests: a map with nothing bound, to bind from scratch.
#pragma once
#include "settings/input_map.h"

// Every binding of every action becomes -1.
inline void input_map_clear(tarn_input_map *map) {
    for (auto &k : map->keys) k[0] = k[1] = -1;
}
