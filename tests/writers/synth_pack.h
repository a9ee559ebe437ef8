// The synthetic disc exploded into pack entries the way the import stores it: "file/" entries for
// plain files and, per archive, the "TARNARC 1" index with one pack entry per archive entry
// (".tim" textures, ".snd" bank texts with ".vag" or ".flac" clips, ".raw" bytes).
#pragma once
#include <string>
#include <vector>

#include "pack/pack.h"
#include "writers/bytes_out.h"
#include "writers/iso9660.h"

namespace tw {

struct pack_item {
    std::string name;
    bytes data;
    int kind;         // 1 PNG, 2 FLAC, 3 other data
    int compression;  // 0 stored, 1 DEFLATE
};

// Each DFS entry of the archive as the import writes it: textures as ".png" with ".pal.png" (or as
// their ".tim" when png is false); clips listed in flac_clips (by their position in the bank) as
// mono FLAC, the others as VAG.
std::vector<pack_item> synth_explode(const std::string &archive, const bytes &dfs_file,
                                     const std::vector<int> &flac_clips = {}, bool png = true);
std::vector<pack_item> synth_pack_files(const std::vector<iso_file> &files);
bool synth_write_pack(const std::string &path, const std::vector<pack_item> &items);
// The same items laid out as a pack file in memory, every entry stored (no compression, no shared
// bytes), in a few microseconds and without the writer's worker pool: for fuzz targets.
bytes synth_pack_bytes(const std::vector<pack_item> &items);
// A pack read from its own copy of the bytes (the pack frees it when closed), or null.
tarn_pack *synth_pack_open_memory(const bytes &file);

}  // namespace tw
