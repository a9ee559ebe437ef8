#include "game/exe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "format/assets.h"
#include "game/edition.h"
#include "support/test_support.h"
#include "writers/psx_exe.h"

namespace {

tarn_exe view_of(const tw::psx_exe &e) {
    tarn_exe v{};
    EXPECT_EQ(tarn_exe_from_bytes(&v, e.image.data(), e.image.size()), 1);
    return v;
}

TEST(ExeView, ReadsByPalAddressWithSignAndBounds) {
    tw::psx_exe e(0x100);
    e.poke32(0x80010000, 0x8001ABCD);
    e.poke16(0x80010010, 0xFF80);
    e.poke8(0x800100FF, 0x7F);
    tarn_exe v = view_of(e);
    EXPECT_EQ(tarn_exe_u32(&v, 0x80010000), 0x8001ABCDu);
    EXPECT_EQ(tarn_exe_ptr(&v, 0x80010000), 0x8001ABCDu);  // PAL: the stored word itself
    EXPECT_EQ(tarn_exe_u16(&v, 0x80010010), 0xFF80u);
    EXPECT_EQ(tarn_exe_s16(&v, 0x80010010), -128);
    EXPECT_EQ(tarn_exe_s8(&v, 0x80010010), -128);
    EXPECT_EQ(tarn_exe_u8(&v, 0x80010011), 0xFFu);
    // The last byte reads; a 16-bit read that needs one byte more does not.
    EXPECT_EQ(tarn_exe_u8(&v, 0x800100FF), 0x7Fu);
    EXPECT_EQ(tarn_exe_u16(&v, 0x800100FF), 0u);
    EXPECT_EQ(tarn_exe_has(&v, 0x800100FF, 2), 0);
    EXPECT_EQ(tarn_exe_bytes(&v, 0x800100FF, 1), v.image + v.size - 1);
    // Below the load address is never the header, even though its offset would be inside the file.
    EXPECT_EQ(tarn_exe_u8(&v, 0x8000F800), 0u);
    EXPECT_EQ(tarn_exe_has(&v, 0x8000FFFF, 1), 0);
    EXPECT_EQ(tarn_exe_u32(nullptr, 0x80010000), 0u);
    EXPECT_EQ(tarn_exe_has(&v, 0xFFFFFFFF, 2), 0);
}

TEST(ExeView, StringsStopAtTheEndOfTheImage) {
    tw::psx_exe e(0x10);
    e.str(0x80010000, "HI");
    for (uint32_t i = 0; i < 4; i++) e.poke8(0x8001000C + i, 'A' + i);  // runs to the last byte
    tarn_exe v = view_of(e);
    char buf[16];
    EXPECT_EQ(tarn_exe_string(&v, 0x80010000, buf, sizeof buf), 2u);
    EXPECT_STREQ(buf, "HI");
    EXPECT_EQ(tarn_exe_string(&v, 0x8001000C, buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "ABCD");
    EXPECT_EQ(tarn_exe_string(&v, 0x8001000C, buf, 3), 2u);
    EXPECT_STREQ(buf, "AB");
    buf[0] = 'x';
    EXPECT_EQ(tarn_exe_string(&v, 0x80010000, buf, 1), 0u);
    EXPECT_EQ(buf[0], 0);
}

TEST(ExeView, RefusesWhatIsNotAnExecutable) {
    tw::psx_exe e(0x10);
    tarn_exe v{};
    EXPECT_EQ(tarn_exe_from_bytes(&v, e.image.data(), 2047), 0);
    tw::bytes bad = e.image;
    bad[3] = 'x';
    EXPECT_EQ(tarn_exe_from_bytes(&v, bad.data(), bad.size()), 0);
    EXPECT_EQ(v.image, nullptr);
}

TEST(ExeView, OpensTheBootFileAndKeepsItPastTheFileCache) {
    tt::temp_dir dir;
    tw::psx_exe e(0x1000);
    e.poke32(0x80010100, 0x12345678);
    tt::write_file(dir / "QRPE_410.27;1", e.image);  // the disc directory's versioned name
    tarn_assets *a = tarn_assets_open(dir.path.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tarn_region_get(), TARN_REGION_PAL);
    tarn_exe v{};
    ASSERT_EQ(tarn_exe_open(&v, a), 1);
    // Fill the file cache with more than 64 other files of the same size: the view must still
    // read the executable, not a freed slot.
    for (int i = 0; i < 70; i++) {
        std::string name = "F" + std::to_string(i);
        tt::write_file(dir / name, tw::bytes(e.image.size(), (uint8_t)i));
        ASSERT_NE(tarn_assets_file(a, name.c_str(), nullptr), nullptr);
    }
    EXPECT_EQ(tarn_exe_u32(&v, 0x80010100), 0x12345678u);
    tarn_assets_close(a);

    tt::temp_dir empty;
    tt::write_file(empty / "QRPE_410.27", tw::bytes(2047, 'P'));
    a = tarn_assets_open(empty.path.c_str());
    tarn_exe kept{e.image.data(), 5};
    EXPECT_EQ(tarn_exe_open(&kept, a), 0);
    EXPECT_EQ(kept.size, 5u);  // unchanged on failure
    tarn_assets_close(a);
}

TEST(ExeView, BootFileMustBeAFileThatFitsTheConsoleMemory) {
    // A whole 2 MiB of program opens; one byte of program more, or a directory under the boot
    // file's name, is refused without being read.
    struct boot_case {
        const char *what;
        uint32_t program;  // 0: a directory
        int opens;
    } cases[] = {{"2 MiB", 2u << 20, 1}, {"past 2 MiB", (2u << 20) + 1, 0}, {"a directory", 0, 0}};
    for (const boot_case &c : cases) {
        SCOPED_TRACE(c.what);
        tt::temp_dir dir;
        if (c.program) {
            tw::psx_exe e(c.program);
            ASSERT_TRUE(tt::write_file(dir / "QRPE_410.27", e.image));
        } else {
            ASSERT_EQ(mkdir((dir / "QRPE_410.27").c_str(), 0755), 0);
        }
        tarn_assets *a = tarn_assets_open(dir.path.c_str());
        ASSERT_NE(a, nullptr);
        tarn_exe v{};
        EXPECT_EQ(tarn_exe_open(&v, a), c.opens);
        size_t size = 0;
        EXPECT_EQ(tarn_exe_file(a, &size) != nullptr, c.opens == 1);
        if (c.opens) {
            EXPECT_EQ(size, (2u << 20) + 2048);
        }
        tarn_assets_close(a);
    }
}

}  // namespace
