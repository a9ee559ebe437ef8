// Test kit: ZIP archives assembled header by header, so that a test can give any entry any
// method, flag, size or CRC-32 it wants (the sizes and CRC a real archive would carry are the
// defaults). Data is written as given: a "deflated" entry's bytes must already be compressed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct zip_item {
    std::string name;
    bytes data;            // the bytes after the local header
    uint32_t method = 0;
    uint32_t flags = 0;
    uint32_t crc = 0;
    uint32_t usize = 0;    // uncompressed size written in the headers
    uint32_t csize = 0;    // compressed size written in the headers
};

// A stored entry with its true CRC-32 and sizes.
zip_item zip_stored(const std::string &name, const bytes &data);
// A folder entry ("name/").
zip_item zip_folder(const std::string &name);
// Local headers and data, the central directory, the end record with the comment, then trailing
// bytes after the archive.
bytes zip_archive(const std::vector<zip_item> &items, const bytes &comment = {}, const bytes &trailing = {});

}  // namespace tw
