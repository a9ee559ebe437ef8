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
};

// "BOOT = cdrom:\NAME;1" and the usual lines after it.
std::string syscnf(const std::string &boot_name);

}  // namespace tw
