// The "CDS1" sector pack: a lossless packing of raw 2352-byte CD-ROM XA sectors that leaves out
// what can be rebuilt (sync, the next address, the subheader copy, EDC and ECC) and keeps everything
// else, so damaged or unusual sectors pass through unchanged. Movie and song codecs may take the
// MDEC payload of Form 1 video sectors or the sound groups of XA audio sectors out of the block and
// hand them back when reading. A reader checks that the block's streams add up before reading any
// sector and never reads past them. A reader or a packing run belongs to one thread; the EDC and ECC
// tables are constants shared by all.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    TARN_CDS_SECTOR = 2352,
    TARN_CDS_SOUND_RECORD = 2160,  // per sound group: parameter bytes 4..11 and 112 sample bytes
    TARN_CDS_VIDEO_PAYLOAD = 2016, // Form 1 user data after its first 32 bytes
};

// Flag bits of a sector.
enum {
    TARN_CDS_RAW = 0x01,
    TARN_CDS_ADDRESS = 0x02,
    TARN_CDS_SUBHEADER_COPY = 0x04,
    TARN_CDS_FORM2 = 0x08,
    TARN_CDS_CODES = 0x10,
    TARN_CDS_EDC_ZERO = 0x20,
    TARN_CDS_COMPACT = 0x40,
    TARN_CDS_SOUND_APART = 0x80,
};

// Reader state over a CDS1 block (which must outlive it).
struct tarn_cds {
    const uint8_t *flags;
    const uint8_t *head;  // header-stream cursor
    const uint8_t *body;  // body-stream cursor
    uint32_t count;
    uint32_t index;
    uint8_t predicted[4];
    int has_prediction;
    int rebuild;  // 1: left-out error codes are computed; otherwise they stay 0
};

uint8_t *tarn_cds_pack(const uint8_t *sectors, uint32_t count, size_t *out_length);
// As tarn_cds_pack, holding the sound groups of 4-bit XA audio sectors apart: the k-th such sector
// fills sound record k (2160 bytes) and stereo flag k; their number goes to *out_sound_count.
uint8_t *tarn_cds_pack_sound(const uint8_t *sectors, uint32_t count, size_t *out_length, uint8_t *sound,
                             uint8_t *stereo, uint32_t *out_sound_count);
// The general packer: sound records as above (or null), and a video mask of one byte per sector
// (or null) whose nonzero bytes mark Form 1 video sectors whose payload the caller keeps.
uint8_t *tarn_cds_pack_apart(const uint8_t *sectors, uint32_t count, size_t *out_length, uint8_t *sound,
                             uint8_t *stereo, uint32_t *out_sound_count, const uint8_t *video_mask);

int tarn_cds_form1(const uint8_t *sector);
int tarn_cds_is(const void *bytes, size_t length);
uint32_t tarn_cds_sectors(const void *bytes, size_t length);

int tarn_cds_read_begin(tarn_cds *reader, const void *bytes, size_t length, int rebuild);
// 0 unless the next sector's sound is held apart; then 1 mono, 2 stereo.
int tarn_cds_read_sound(const tarn_cds *reader);
// The next sector's 32 stored user-data bytes when its payload is held apart, else null.
const uint8_t *tarn_cds_read_video(const tarn_cds *reader);
// Rebuilds the next sector into out (2352 bytes). kept is the part held apart (a sound record or
// a video payload) for a sector that needs one; without it that sector fails and is not passed.
int tarn_cds_read_sector(tarn_cds *reader, const uint8_t *kept, uint8_t *out);

int tarn_cds_unpack_into(const void *bytes, size_t length, int rebuild, uint8_t *out, size_t capacity);
// A new buffer of count x 2352 rebuilt sectors (one byte for none), or null.
uint8_t *tarn_cds_unpack(const void *bytes, size_t length, int rebuild, size_t *out_length);
