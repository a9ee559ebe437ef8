// The movie pack "MOV1" and its frame codec. A movie's sectors go into a CDS1 block in which the
// video sectors of coded frames keep only their 32-byte movie header, and every such frame's
// bitstream is re-coded losslessly by a context-modelling range coder that knows the bitstream's
// blocks, DC values and run/level codes and predicts each block from its neighbours and from
// the same block of the previous frame. Frames that cannot be re-coded bit for bit stay whole.
// A codec state or a fill state is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_MDC_SLOTS = 70701, TARN_MOVIE_PIECE = 2016 };

// One 8 x 8 block of a frame as the codec models it.
struct tarn_mdc_block {
    int16_t levels[64];  // [0] the stored 10-bit DC; [1..63] run/level levels by scan position
    int16_t spatial;     // spatial DC prediction
    int16_t spatial_error;
    int16_t temporal_error;  // 99 without a previous frame
    uint8_t last;            // scan position of the last nonzero level, 0 for none
    uint8_t copied;          // coded as a copy of the previous frame's block
};

struct tarn_mdc {
    uint16_t prob[TARN_MDC_SLOTS];
    tarn_mdc_block *grid;       // current frame
    tarn_mdc_block *prev_grid;  // previous frame
    uint32_t cols, rows;        // macroblocks of the grids
    int have_prev;
    int decoding;
    int failed;
    int finished;
    // Range coder.
    uint32_t range;
    uint64_t low;
    uint8_t cache;
    uint64_t pending;
    uint32_t code;
    const uint8_t *in;
    const uint8_t *in_end;
    uint8_t *out;
    size_t out_len, out_cap;
};

tarn_mdc *tarn_mdc_new(void);
void tarn_mdc_free(tarn_mdc *codec);
// 1 when the frame was coded; a refused frame leaves the codec as it was.
int tarn_mdc_encode_frame(tarn_mdc *codec, const uint8_t *bitstream, size_t length, uint32_t width, uint32_t height);
// Flushes and hands over the stream (caller frees; 1 byte allocated when empty); no more frames.
uint8_t *tarn_mdc_encode_end(tarn_mdc *codec, size_t *length);
void tarn_mdc_decode_begin(tarn_mdc *codec, const uint8_t *stream, size_t length);
// 1 when the next frame was decoded into out (exactly `length` bytes).
int tarn_mdc_decode_frame(tarn_mdc *codec, uint32_t width, uint32_t height, uint8_t *out, size_t length);

// The state of a streaming unpack: the decoder over the container's stream (which must outlive
// it), one video mark per sector, a frame buffer, and the next sector to fill.
struct tarn_movie_fill;

// A new MOV1 container, or a plain CDS1 block when no frame could be coded (or the parts would
// not fit 32-bit lengths), or null.
uint8_t *tarn_movie_pack(const uint8_t *sectors, uint32_t count, size_t *out_length);
// Every raw sector of a CDS1 block or MOV1 container (rebuild as for the CDS1 reader), or null.
uint8_t *tarn_movie_unpack(const uint8_t *bytes, size_t length, int rebuild, size_t *out_length);
// The raw sectors with the coded frames' video payloads still zero, and for MOV1 a fill state
// (null for CDS1). Error codes are not rebuilt.
uint8_t *tarn_movie_unpack_begin(const uint8_t *bytes, size_t length, size_t *out_length, tarn_movie_fill **fill);
// Fills the next coded frame's payloads into `sectors`; 1 when a frame was filled. *ready is the
// number of leading sectors complete so far: the sector count whenever it answers 0.
int tarn_movie_fill_next(tarn_movie_fill *fill, uint8_t *sectors, uint32_t *ready);
void tarn_movie_fill_end(tarn_movie_fill *fill);
