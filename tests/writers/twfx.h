// Vulkan builds of shader effects (".spv" files, "TWFX" version 2) made by hand: the parameter
// ids and, per stage, its number, the hash of its text and its words. Tests make broken and
// stale builds with it; the real ones come from tools/vk_effect.py.
#pragma once
#include "writers/bytes_out.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct twfx_stage {
    uint32_t stage;  // 0 shade, 1 post, 2 screen
    uint32_t hash;   // of the stage's text (twfx_hash)
    std::vector<uint32_t> words;
};

// FNV-1a 32-bit over the text with every carriage return skipped.
uint32_t twfx_hash(const std::string &text);

bytes twfx_file(const std::vector<std::string> &param_ids, const std::vector<twfx_stage> &stages);

}  // namespace tw
