// A console executable ("PS-X EXE") for tests: a 2048-byte header and a zero-filled program image
// loaded at 0x80010000, addressed by PAL address, plus the SYSTEM.CNF text that boots it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

constexpr uint32_t exe_load = 0x80010000;

struct psx_exe {
    bytes image;  // header and program

    explicit psx_exe(uint32_t program_bytes = 0x60000);
    void poke8(uint32_t address, uint32_t v);
    void poke16(uint32_t address, uint32_t v);
    void poke32(uint32_t address, uint32_t v);
    void code(uint32_t address, const std::vector<uint32_t> &words);
    // The text and its terminating zero.
    void str(uint32_t address, const std::string &text);
    size_t offset(uint32_t address) const { return address - exe_load + 0x800; }
    // The memory card's save header at its PAL address: the magic, the count byte (0x10 plus
    // the number of frames unless one is given), 16 colours at 0x60 and each frame's 256 pixel
    // indices packed two a byte, the low nibble first, from 0x80.
    void save_header(const std::vector<uint16_t> &colours, const std::vector<std::vector<uint8_t>> &frames,
                     int count_byte = -1, const char *magic = "SC");
};

constexpr uint32_t save_header_address = 0x80055044;

// "BOOT = cdrom:\NAME;1" and the usual lines after it.
std::string syscnf(const std::string &boot_name);

}  // namespace tw
