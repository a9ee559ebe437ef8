// The executable grows to hold every poke, so tests can place tables anywhere above the load address.
#include "writers/psx_exe.h"

namespace tw {

// The size field at 0x1C counts the program without its header; poke8() updates it when a write
// makes the image grow.
psx_exe::psx_exe(uint32_t program_bytes) : image(0x800 + program_bytes, 0) {
    const char magic[] = "PS-X EXE";
    for (int i = 0; i < 8; i++) image[(size_t)i] = (uint8_t)magic[i];
    set32le(image, 0x10, exe_load);  // initial pc
    set32le(image, 0x18, exe_load);  // load address
    set32le(image, 0x1C, program_bytes);
    set32le(image, 0x30, 0x801FFFF0);  // stack
}

// The wider pokes, code(), str() and save_header() all write through here, so growth is handled
// once. address must not be below exe_load: 0x80010000 maps to offset 0x800, just after the
// header, and lower ones fall in the header or wrap round.
void psx_exe::poke8(uint32_t address, uint32_t v) {
    size_t at = offset(address);
    if (at >= image.size()) {
        image.resize(at + 1, 0);
        set32le(image, 0x1C, (uint32_t)(image.size() - 0x800));
    }
    image[at] = (uint8_t)v;
}
void psx_exe::poke16(uint32_t address, uint32_t v) {
    // Low byte first, and no alignment is needed: 0x1234 is stored as 0x34, 0x12.
    poke8(address, v & 0xFF);
    poke8(address + 1, (v >> 8) & 0xFF);
}
void psx_exe::poke32(uint32_t address, uint32_t v) {
    poke16(address, v & 0xFFFF);
    poke16(address + 2, v >> 16);
}
void psx_exe::code(uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); i++) poke32(address + 4 * (uint32_t)i, words[i]);
}
void psx_exe::str(uint32_t address, const std::string &text) {
    for (size_t i = 0; i < text.size(); i++) poke8(address + (uint32_t)i, (uint8_t)text[i]);
    poke8(address + (uint32_t)text.size(), 0);
}

void psx_exe::save_header(const std::vector<uint16_t> &colours, const std::vector<std::vector<uint8_t>> &frames,
                          int count_byte, const char *magic) {
    const uint32_t at = save_header_address;
    poke8(at, (uint8_t)magic[0]);
    poke8(at + 1, (uint8_t)magic[1]);
    poke8(at + 2, count_byte >= 0 ? (uint32_t)count_byte : 0x10 + (uint32_t)frames.size());
    // All 16 colours are written: missing ones become 0 and any past the sixteenth are dropped.
    for (size_t i = 0; i < 16; i++) poke16(at + 0x60 + 2 * (uint32_t)i, i < colours.size() ? colours[i] : 0);
    for (size_t f = 0; f < frames.size(); f++)
        for (uint32_t k = 0; k < 128; k++) {
            // Pixels past the end of a short frame read as 0, so each frame fills its 128 bytes.
            // Pixels 3 and 10 pack to 0xA3.
            auto px = [&](uint32_t i) { return i < frames[f].size() ? frames[f][i] & 15u : 0u; };
            poke8(at + 0x80 + 128 * (uint32_t)f + k, px(2 * k) | px(2 * k + 1) << 4);
        }
}

std::string syscnf(const std::string &boot_name) {
    return "BOOT = cdrom:\\" + boot_name + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
}

}  // namespace tw
