// ISO 9660 images for tests: a tree of files laid out in a cooked image of 2048-byte sectors, or a
// raw image of 2352-byte sectors (Mode 2 with sync, header, subheader, EDC and ECC as the CD-ROM
// standard defines them, or Mode 1), and the cue sheet that names a raw image.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct iso_file {
    std::string path;          // "DIR/SUB/NAME.EXT"; parent directories are made as needed
    bytes data;
    bool form2 = false;        // raw Mode 2 images store it in Form 2 sectors of 2324 data bytes
    std::string record_name;   // the name recorded on the disc, when not the last path component + ";1"
    bool sectors = false;      // data is whole 2352-byte Mode 2 sectors (XA songs, STR movies as a raw
                               // dump holds them): a raw Mode 2 image takes them as they are, with
                               // their own subheaders and only their address rewritten, and records
                               // 2048 bytes a sector; other images take the bytes as plain data

    iso_file(std::string p, bytes d, bool f2 = false, std::string name = {})
        : path(std::move(p)), data(std::move(d)), form2(f2), record_name(std::move(name)) {}
};

bytes iso_cooked(const std::vector<iso_file> &files);
// mode 2: Mode 2 Form 1 and Form 2 sectors; mode 1: Mode 1 sectors (Form 2 files then as Form 1).
bytes iso_raw(const std::vector<iso_file> &files, int mode = 2);
std::string cue_sheet(const std::string &image_name, const std::string &track_mode = "MODE2/2352");

// Sector building blocks, also used by other writers of raw sectors.
void cd_sector_mode2(uint8_t *sector, uint32_t lba, const uint8_t *data, bool form2, uint8_t submode);
void cd_sector_mode1(uint8_t *sector, uint32_t lba, const uint8_t *data);

}  // namespace tw
