/*
 * Lays out a ZIP archive in one pass: each item's local header and data go to the output while its
 * directory record gathers in a second buffer, appended afterwards and closed by the end record.
 * Sizes and CRC are copied from the item, so they may disagree with its data.
 */
#include "writers/zip_writer.h"

#include "writers/png_writer.h"

namespace tw {

namespace {

// The fields both headers share, from the flags to the name length.
void put_shared(bytes &b, const zip_item &z) {
    put16le(b, z.flags);
    put16le(b, z.method);
    put16le(b, 0);
    put16le(b, 0x0021);
    put32le(b, z.crc);
    put32le(b, z.csize);
    put32le(b, z.usize);
    put16le(b, uint32_t(z.name.size()));
}

}  // namespace

zip_item zip_stored(const std::string &name, const bytes &data) {
    zip_item z;
    z.name = name;
    z.data = data;
    z.crc = crc32_bits(0, data.data(), data.size());
    z.usize = z.csize = uint32_t(data.size());
    return z;
}

zip_item zip_folder(const std::string &name) { return zip_stored(name + "/", {}); }

bytes zip_archive(const std::vector<zip_item> &items, const bytes &comment, const bytes &trailing) {
    bytes out, dir;
    for (const zip_item &z : items) {
        // Taken before the local header is written, since the directory record must point at that
        // header's first byte.
        uint32_t offset = uint32_t(out.size());
        put32le(out, 0x04034B50);
        put16le(out, 20);
        put_shared(out, z);
        put16le(out, 0);
        put_text(out, z.name);
        put_bytes(out, z.data);

        put32le(dir, 0x02014B50);
        put16le(dir, 20);
        put16le(dir, 20);
        put_shared(dir, z);
        // Extra and comment lengths, disk number and the two attribute fields: 2 + 2 + 2 + 2 + 4
        // bytes.
        put_zeros(dir, 12);
        put32le(dir, offset);
        put_text(dir, z.name);
    }
    uint32_t dir_offset = uint32_t(out.size());
    put_bytes(out, dir);
    put32le(out, 0x06054B50);
    put32le(out, 0);
    put16le(out, uint32_t(items.size()));
    put16le(out, uint32_t(items.size()));
    put32le(out, uint32_t(dir.size()));
    put32le(out, dir_offset);
    put16le(out, uint32_t(comment.size()));
    put_bytes(out, comment);
    put_bytes(out, trailing);
    return out;
}

}  // namespace tw
