/*
 * Packs raw 2352-byte disc sectors into a CDS1 block and checks that unpacking gives the same
 * bytes back. A block is an 8-byte head with the magic and the sector count, one flag byte per
 * sector, a stream of addresses and subheaders, then a stream of bodies; what can be predicted or
 * recomputed is left out. The helpers copy the library's buffers into vectors and free them, so
 * most tests compare whole vectors or exact block sizes. The last test reads sector by sector
 * instead, since there the caller must supply the parts that were kept out of the block.
 */
#include "pack/cds.h"
#include "util/core.h"
#include "writers/bytes_out.h"
#include "writers/cd_sectors.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sectors = std::vector<uint8_t>;

void append(sectors &all, const std::vector<uint8_t> &s) { all.insert(all.end(), s.begin(), s.end()); }

// The input must be whole sectors, as the division drops a remainder.
std::vector<uint8_t> pack(const sectors &in, size_t *length = nullptr) {
    size_t n = 0;
    uint8_t *b = tarn_cds_pack(in.data(), uint32_t(in.size() / 2352), &n);
    EXPECT_NE(b, nullptr);
    std::vector<uint8_t> out(b, b + n);
    tarn_free(b);
    if (length) *length = n;
    return out;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t> &block, int rebuild) {
    size_t n = 0;
    uint8_t *b = tarn_cds_unpack(block.data(), block.size(), rebuild, &n);
    // A refusal comes back as the single byte 0xEE. It cannot be mistaken for a result, since
    // unpacked data is empty or a multiple of 2352 bytes.
    if (!b) return {0xEE};
    std::vector<uint8_t> out(b, b + n);
    tarn_free(b);
    return out;
}

// Every kind of sector the packer meets, well formed and damaged.
sectors crafted() {
    sectors all;
    // Addresses run on from sector to sector, so the packer can predict them except where one is
    // damaged below.
    uint32_t lba = 1000;
    append(all, cdw::form1_sector(lba++, 1));
    append(all, cdw::form1_sector(lba++, 2));
    xaw::encoder enc;
    append(all, xaw::audio_sector(enc, xaw::signal{}, lba++, 1));
    append(all, xaw::audio_sector(enc, xaw::signal{}, lba++, 1, xaw::coding_mono));
    append(all, xaw::random_sector(5, lba++, 2));  // parameter copies disagree
    append(all, xaw::silent_sector(lba++, 0, xaw::coding_eight_bit));
    append(all, cdw::form2_sector(lba++, 3));
    // The change is made after the writer has computed the error codes, so a flipped code byte no
    // longer matches its sector. The address advances before the change, which keeps the sectors
    // after it in sequence.
    auto damaged = [&](auto change) {
        std::vector<uint8_t> s = cdw::form1_sector(lba, lba + 17);
        lba++;
        change(s);
        append(all, s);
    };
    damaged([](std::vector<uint8_t> &s) { s[5] = 0x7F; });                   // bad sync: raw
    damaged([](std::vector<uint8_t> &s) { s[15] = 1; });                     // mode 1: raw
    damaged([](std::vector<uint8_t> &s) { s[14] = 0x42; });                  // address jump
    damaged([](std::vector<uint8_t> &s) { s[21] ^= 1; });                    // subheader copies differ
    // In a Form 1 sector the EDC is bytes 2072 to 2075 and the ECC 2076 to 2351, so this and the
    // next line each break one of the two.
    damaged([](std::vector<uint8_t> &s) { s[2073] ^= 4; });                  // wrong EDC
    damaged([](std::vector<uint8_t> &s) { s[2300] ^= 0x80; });               // wrong ECC
    // The low digit F is not decimal, so no next address can be counted from it in the usual way.
    damaged([](std::vector<uint8_t> &s) { s[14] = 0x3F; });                  // non-BCD frame
    std::vector<uint8_t> z = cdw::form2_sector(lba++, 9);
    // A Form 2 sector may carry zeros in place of its EDC. The block has to tell that apart from
    // an EDC that was left out because it matched.
    std::memset(z.data() + 2348, 0, 4);  // Form 2 without EDC
    append(all, z);
    std::vector<uint8_t> w = cdw::form2_sector(lba++, 10);
    w[2350] ^= 1;  // wrong Form 2 EDC
    append(all, w);
    return all;
}

}  // namespace

// The writer's independently computed codes satisfy every parity check, and the packer's own
// EDC and ECC agree with them: a good Form 1 sector keeps no error codes in its block.
TEST(SectorPack, ErrorCodesFollowTheStandard) {
    std::vector<uint8_t> s = cdw::form1_sector(77, 4);
    EXPECT_TRUE(cdw::form1_parity_checks(s.data()));
    size_t n = 0;
    std::vector<uint8_t> b = pack(s, &n);
    // Eight head bytes and one flag make 9; then come the address, one of the two equal subheader
    // copies and the user data. The 280 bytes of EDC and ECC are gone.
    ASSERT_EQ(b.size(), 9u + 4 + 4 + 2048);
    // Flag 0x02 means the address is stored. A first sector needs it, having no sector before it
    // to predict from.
    EXPECT_EQ(b[8], 0x02);
    EXPECT_TRUE(tarn_cds_form1(s.data()));

    xaw::encoder enc;
    std::vector<uint8_t> a = xaw::audio_sector(enc, xaw::signal{}, 78, 1);
    b = pack(a, &n);
    EXPECT_EQ(b[8], 0x02 | 0x08 | 0x40) << "Form 2 audio with consistent copies and a matching EDC";
    // Each of the 18 sound groups has 16 parameter bytes of which 8 are copies, so 18 * 8 = 144
    // bytes drop out of the 2324.
    EXPECT_EQ(b.size(), 9u + 4 + 4 + 2180);
    EXPECT_FALSE(tarn_cds_form1(a.data()));
}

TEST(SectorPack, RoundTripIsBitExact) {
    sectors in = crafted();
    std::vector<uint8_t> block = pack(in);
    EXPECT_TRUE(tarn_cds_is(block.data(), block.size()));
    EXPECT_EQ(tarn_cds_sectors(block.data(), block.size()), in.size() / 2352);
    EXPECT_LT(block.size(), in.size());
    EXPECT_EQ(unpack(block, 1), in);
    std::vector<uint8_t> into(in.size());
    EXPECT_EQ(tarn_cds_unpack_into(block.data(), block.size(), 1, into.data(), into.size()), 1);
    EXPECT_EQ(into, in);
    // A destination one byte too small is refused, not filled in part.
    EXPECT_EQ(tarn_cds_unpack_into(block.data(), block.size(), 1, into.data(), into.size() - 1), 0);
}

TEST(SectorPack, WithoutRebuildMatchingCodesStayZero) {
    std::vector<uint8_t> good = cdw::form1_sector(5, 1), bad = cdw::form1_sector(6, 2);
    // Byte 2100 lies in the ECC, so the stored code no longer matches the data and the packer has
    // to keep it.
    bad[2100] ^= 1;
    xaw::encoder enc;
    std::vector<uint8_t> audio = xaw::audio_sector(enc, xaw::signal{}, 7, 1);
    sectors in;
    append(in, good);
    append(in, bad);
    append(in, audio);
    std::vector<uint8_t> out = unpack(pack(in), 0);
    ASSERT_EQ(out.size(), in.size());
    // Without rebuilding, codes that were left out of the block read as zeros: 4 bytes of EDC and
    // 276 of ECC from offset 2072.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 2072, out.begin() + 2352), std::vector<uint8_t>(280, 0));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2072, good.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 2352, out.begin() + 4704, bad.begin())) << "stored codes come back";
    // The third sector starts at 4704, and a Form 2 sector has only its 4-byte EDC to lose, at
    // offset 2348.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4704 + 2348, out.end()), std::vector<uint8_t>(4, 0));
}

TEST(SectorPack, AddressesArePredictedAcrossBoundaries) {
    struct row {
        const char *what;
        uint8_t second[3];
        size_t header_bytes;
    };
    // Addresses are minute, second and frame in decimal digits, with 75 frames to a second, so
    // frame 74 carries into the second and second 59 into the minute. A predicted address costs
    // nothing: the sum is one address and two subheaders. The jump adds a second address.
    const row rows[] = {
        {"00:01:74 then 00:02:00", {0x00, 0x02, 0x00}, 4 + 4 + 4},
        {"00:59:74 then 01:00:00", {0x01, 0x00, 0x00}, 4 + 4 + 4},
        {"a jump", {0x00, 0x02, 0x05}, 4 + 4 + 4 + 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> a = cdw::form2_sector(0, 1), b = cdw::form2_sector(0, 2);
        a[12] = r.second[0] == 0x01 ? 0x00 : 0x00;
        a[13] = r.second[0] == 0x01 ? 0x59 : 0x01;
        a[14] = 0x74;
        std::memcpy(b.data() + 12, r.second, 3);
        cdw::form2_edc(a.data());
        cdw::form2_edc(b.data());
        sectors in;
        append(in, a);
        append(in, b);
        std::vector<uint8_t> block = pack(in);
        // The 2 is the two flag bytes. Both EDCs match and so take no room.
        EXPECT_EQ(block.size(), 8 + 2 + r.header_bytes + 2 * 2324);
        EXPECT_EQ(unpack(block, 1), in);
    }
}

// A block written out by hand: four sectors, Form 2 with its address stored and a zero EDC; Form 2
// with the address predicted, the subheader copies apart and a stored EDC that is not the computed
// one; a raw sector; and Form 2 again, whose address is stored after the raw one. The reader
// rebuilds the sectors as they are built here field by field, and the packer gives the same block.
TEST(SectorPack, ReadsAHandWrittenBlock) {
    using namespace tw;
    auto user = [](int seed) {
        bytes d(2324);
        for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(i * 7 + size_t(seed));
        return d;
    };
    bytes raw(2352);
    // The first byte is 5 where a sync pattern has 0, so this sector can only be stored raw.
    for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 13 + 5);
    const bytes sync = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    auto sector = [&](bytes address, bytes sub, bytes copy, const bytes &data, bytes edc) {
        bytes out = sync;
        put_bytes(out, address), put_bytes(out, sub), put_bytes(out, copy), put_bytes(out, data), put_bytes(out, edc);
        return out;
    };
    bytes want = sector({0x00, 0x02, 0x00, 0x02}, {1, 0, 0x28, 0}, {1, 0, 0x28, 0}, user(1), {0, 0, 0, 0});
    put_bytes(want, sector({0x00, 0x02, 0x01, 0x02}, {1, 0, 0x28, 0}, {1, 0, 0x28, 1}, user(2), {0xDE, 0xAD, 0xBE, 0xEF}));
    put_bytes(want, raw);
    // The address fits its place in the sequence, two after the last one, but it is stored all the
    // same: prediction does not reach across a raw sector.
    put_bytes(want, sector({0x00, 0x02, 0x03, 0x02}, {1, 0, 0x28, 0}, {1, 0, 0x28, 0}, user(3), {0, 0, 0, 0}));

    bytes block;
    put_text(block, "CDS1"), put32le(block, 4);
    // As used here, 0x01 is a raw sector, 0x02 a stored address, 0x04 differing subheader copies,
    // 0x08 Form 2, 0x10 stored codes and 0x20 a zero EDC.
    put_bytes(block, {0x02 | 0x08 | 0x20, 0x08 | 0x04 | 0x10, 0x01, 0x02 | 0x08 | 0x20});  // flags
    put_bytes(block, {0x00, 0x02, 0x00, 0x02, 1, 0, 0x28, 0});                              // header stream
    // The address is predicted and so absent, but both subheader copies are present because they
    // differ in the last byte.
    put_bytes(block, {1, 0, 0x28, 0, 1, 0, 0x28, 1});
    put_bytes(block, {0x00, 0x02, 0x03, 0x02, 1, 0, 0x28, 0});
    put_bytes(block, user(1));                                                              // body stream
    put_bytes(block, user(2)), put_bytes(block, {0xDE, 0xAD, 0xBE, 0xEF});
    put_bytes(block, raw);
    put_bytes(block, user(3));
    ASSERT_EQ(block.size(), 8u + 4 + 24 + 2324 * 3 + 4 + 2352);

    EXPECT_EQ(tarn_cds_sectors(block.data(), block.size()), 4u);
    // Rebuilding makes no difference, because no sector in this block had a matching code left
    // out.
    for (int rebuild : {0, 1}) EXPECT_EQ(unpack(block, rebuild), want) << rebuild;
    EXPECT_EQ(pack(want), block);
    bytes longer = block;
    longer.push_back(0);
    EXPECT_EQ(unpack(longer, 1), bytes{0xEE});
}

TEST(SectorPack, EmptyBlock) {
    std::vector<uint8_t> block = pack({});
    EXPECT_EQ(block, (std::vector<uint8_t>{'C', 'D', 'S', '1', 0, 0, 0, 0}));
    // The length starts at 99 to show that it is written. An empty block unpacks to a non-null
    // buffer of length 0, which sets it apart from a refusal.
    size_t n = 99;
    uint8_t *b = tarn_cds_unpack(block.data(), block.size(), 1, &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 0u);
    tarn_free(b);
    EXPECT_EQ(tarn_cds_unpack_into(block.data(), block.size(), 1, nullptr, 0), 1);
}

TEST(SectorPack, RefusesBlocksThatDoNotAddUp) {
    std::vector<uint8_t> good = pack(crafted());
    std::vector<uint8_t> longer = good, shorter = good, bad_flag = good, huge = good;
    longer.push_back(0);
    shorter.pop_back();
    bad_flag[8] = 0x03;   // raw with another bit
    // Byte 7 is the top byte of the little-endian sector count, so the count exceeds two thousand
    // million.
    huge[7] = 0x7F;       // more sectors than flag bytes
    std::vector<uint8_t> no_address = pack(cdw::form1_sector(1, 1));
    no_address[8] &= uint8_t(~0x02);
    // Bytes 9 to 12 are the address of the only sector. With flag and address both gone the
    // lengths still agree, so only the rule that a first sector stores its address can refuse the
    // block.
    no_address.erase(no_address.begin() + 9, no_address.begin() + 13);  // keeps the lengths adding up
    const std::pair<const char *, std::vector<uint8_t>> cases[] = {
        {"one byte longer", longer}, {"one byte shorter", shorter}, {"raw with another flag", bad_flag},
        {"more sectors than flags", huge}, {"first sector without its address", no_address},
        {"not CDS1", {'C', 'D', 'S', '2', 0, 0, 0, 0}}, {"seven bytes", {'C', 'D', 'S', '1', 0, 0, 0}},
    };
    for (const auto &[what, block] : cases) {
        SCOPED_TRACE(what);
        tarn_cds r;
        // The reader refuses the block at the start, before a sector has been handed out.
        EXPECT_EQ(tarn_cds_read_begin(&r, block.data(), block.size(), 1), 0);
        EXPECT_EQ(unpack(block, 1), std::vector<uint8_t>{0xEE});
    }
}

// Sound groups and video payloads held apart come back only from the caller's parts.
TEST(SectorPack, PartsHeldApart) {
    xaw::encoder enc;
    sectors in;
    append(in, xaw::audio_sector(enc, xaw::signal{}, 10, 1));                     // stereo, consistent
    append(in, xaw::random_sector(3, 11, 1, xaw::coding_mono));                   // mono, copies differ
    append(in, xaw::silent_sector(12, 1, xaw::coding_eight_bit));                 // never held apart
    append(in, cdw::form1_sector(13, 8));                                         // video
    append(in, cdw::form1_sector(14, 9));                                         // plain data
    // The caller decides which sectors are video; the mask picks the Form 1 sector at index 3, and
    // the similar one after it stays whole in the block.
    const uint8_t mask[5] = {0, 0, 0, 1, 0};
    // There is room for one sound record per sector, the most that could be needed. Records are
    // written one after another, so the second sound sector's record starts at 2160 = 18 * 120.
    std::vector<uint8_t> sound(5 * TARN_CDS_SOUND_RECORD), stereo(5, 9);
    uint32_t sounds = 0;
    size_t n = 0;
    uint8_t *b = tarn_cds_pack_apart(in.data(), 5, &n, sound.data(), stereo.data(), &sounds, mask);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> block(b, b + n);
    tarn_free(b);
    ASSERT_EQ(sounds, 2u);
    EXPECT_EQ(stereo[0], 1);
    EXPECT_EQ(stereo[1], 0);
    for (int g = 0; g < 18; g++) {
        SCOPED_TRACE(g);
        // Per group: the inner parameter bytes 4..11, then the 112 sample bytes.
        EXPECT_EQ(std::memcmp(sound.data() + 120 * g, in.data() + 24 + 128 * g + 4, 8), 0);
        EXPECT_EQ(std::memcmp(sound.data() + 120 * g + 8, in.data() + 24 + 128 * g + 16, 112), 0);
    }
    EXPECT_EQ(unpack(block, 1), std::vector<uint8_t>{0xEE}) << "plain unpacking cannot supply the parts";

    tarn_cds r;
    ASSERT_EQ(tarn_cds_read_begin(&r, block.data(), block.size(), 1), 1);
    uint8_t out[2352];
    // The video part starts at 56 = 24 + 32: the first 32 bytes of the payload stay in the block,
    // where the reader can show them to help find the rest.
    const uint8_t *kept[5] = {sound.data(), sound.data() + 2160, nullptr, in.data() + 3 * 2352 + 56, nullptr};
    // The number is the channel count of the sound that the next sector needs, or 0 when it needs
    // none.
    const int want_sound[5] = {2, 1, 0, 0, 0};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tarn_cds_read_sound(&r), want_sound[i]);
        const uint8_t *video = tarn_cds_read_video(&r);
        EXPECT_EQ(video != nullptr, i == 3);
        if (video) {
            EXPECT_EQ(std::memcmp(video, in.data() + 3 * 2352 + 24, 32), 0);
        }
        if (kept[i]) {
            EXPECT_EQ(tarn_cds_read_sector(&r, nullptr, out), 0);
            // Since a refusal leaves the reader where it was, the same sector can be asked for
            // again with its part, as happens next.
            EXPECT_EQ(r.index, uint32_t(i)) << "a refused sector is not passed";
        }
        ASSERT_EQ(tarn_cds_read_sector(&r, kept[i], out), 1);
        EXPECT_EQ(std::memcmp(out, in.data() + size_t(i) * 2352, 2352), 0);
    }
    // Reading past the last sector returns 0.
    EXPECT_EQ(tarn_cds_read_sector(&r, nullptr, out), 0);
}
