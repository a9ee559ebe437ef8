// Writers of the console's container, image and sound formats, from the formats as this project
// documents them: DFS archives, BPE packing, TIM images, VAG ADPCM clips, VAB bank headers and
// SEDT effect tables with their cue tables. Each returns the file's bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

bytes dfs(const std::vector<bytes> &entries);
// Byte-pair packs `data` into blocks of at most `block` input bytes each.
bytes bpe(const bytes &data, size_t block = 4096);

// A TIM: `mode` 0..3, the image as 16-bit units (w units by h rows of raw unit bytes), and an
// optional colour table of clut_w colours per row (the table's rows are clut.size() / clut_w).
bytes tim(int mode, uint16_t w_units, uint16_t h, const bytes &data, uint16_t clut_w = 0,
          const std::vector<uint16_t> &clut = {}, uint16_t x = 0, uint16_t y = 0);
// Convenience forms from pixels: 4- or 8-bit indices, 16-bit console colours, 24-bit RGB.
bytes tim_indexed(int bits, uint32_t width, uint32_t height, const std::vector<uint8_t> &indices,
                  uint16_t clut_w, const std::vector<uint16_t> &clut, uint16_t x = 0, uint16_t y = 0);
bytes tim_16(uint32_t width, uint32_t height, const std::vector<uint16_t> &colours);
bytes tim_24(uint32_t width_units, uint32_t height, const bytes &rgb_rows);

// One VAG block: shift, filter, flags and 28 4-bit samples (values -8..7).
bytes vag_block(int shift, int filter, uint8_t flags, const std::vector<int> &nibbles);
// A clip of filter-0 blocks encoding `samples` (quantised); `loop_start_block` >= 0 marks a loop
// start there and a repeat flag on the last block. An end block (flags 7) follows.
bytes vag_clip(const std::vector<int16_t> &samples, int loop_start_block = -1);

struct vab_tone {
    uint8_t volume = 127, pan = 64, centre = 60, low = 0, high = 127;
    int16_t vag = 1;  // 1-based VAG number
};
struct vab_program {
    uint8_t volume = 127, pan = 64;
    std::vector<vab_tone> tones;  // at most 16
};
// A "pBAV" header of the given programs with the sizes of VAG 1, 2, ... (multiples of 8).
bytes vab_header(const std::vector<vab_program> &programs, const std::vector<uint32_t> &vag_sizes,
                 uint8_t master = 127);

struct sedt_cue {
    uint16_t id;
    uint8_t level;
    uint8_t note;
    uint8_t fine = 0;
};
bytes cue_table(const std::vector<sedt_cue> &cues);
bytes sedt(const std::vector<bytes> &entries);

}  // namespace tw
