// Movie file writer for the tests.
#include "writers/str.h"

#include "writers/mdec.h"

#include <cstring>

namespace tw {

namespace {

// Packs two decimal digits into a byte, the tens in the high nibble: 47 becomes 0x47. The value
// must be below 100.
uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Rounds up to whole 2016-byte pieces: 2016 bytes need one, 2017 need two. An empty bitstream
// still gets one sector, so that its frame header appears in the movie.
uint16_t pieces_of(const str_frame &f) {
    if (f.sectors) return f.sectors;
    size_t n = (f.bitstream.size() + 2015) / 2016;
    return (uint16_t)(n ? n : 1);
}

}  // namespace

std::vector<uint8_t> str_video_sector(const str_frame &f, uint16_t index, uint32_t lba) {
    // Starting from zeros settles what is not written below: the outer bytes of the sync pattern,
    // the padding after a short last piece and the error codes.
    std::vector<uint8_t> s(2352, 0);
    memset(s.data() + 1, 0xFF, 10);
    // Disc addresses count from two seconds (150 sectors at 75 a second) before sector 0, so lba 0
    // is stamped 00:02:00.
    uint32_t a = lba + 150;
    s[12] = bcd(a / (75 * 60));
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {1, 1, 0x48, 0};  // real-time data, Form 1
    memcpy(s.data() + 16, sub, 4);
    // Mode 2 sectors carry the four subheader bytes twice.
    memcpy(s.data() + 20, sub, 4);
    uint8_t *h = s.data() + 24;
    put16(h, 0x0160);
    put16(h + 2, 0x8001);
    put16(h + 4, index);
    put16(h + 6, pieces_of(f));
    put32(h + 8, f.number);
    put32(h + 12, (uint32_t)(f.length_field >= 0 ? (uint64_t)f.length_field : f.bitstream.size()));
    put16(h + 16, f.width);
    put16(h + 18, f.height);
    // A frame may name more sectors than its bitstream fills; pieces that start past the end keep
    // their header and an all-zero body.
    size_t from = (size_t)index * 2016;
    if (from < f.bitstream.size()) {
        size_t n = f.bitstream.size() - from < 2016 ? f.bitstream.size() - from : 2016;
        memcpy(s.data() + 56, f.bitstream.data() + from, n);
    }
    return s;
}

std::vector<uint8_t> str_movie(const std::vector<str_frame> &frames, const str_options &o, uint32_t *audio_sectors) {
    std::vector<uint8_t> out;
    uint32_t lba = 0, audio = 0, video = 0;
    xaw::encoder enc;
    // Counts the address on for audio and video alike, so the sector stamps run without gaps.
    auto add = [&](const std::vector<uint8_t> &s) {
        out.insert(out.end(), s.begin(), s.end());
        lba++;
    };
    for (const str_frame &f : frames)
        for (uint16_t i = 0; i < pieces_of(f); i++) {
            add(str_video_sector(f, i, lba));
            // The video count runs on across frames. With audio_every 3, audio follows the third,
            // sixth and ninth video sectors, even in the middle of a frame.
            if (o.audio_every > 0 && ++video % (uint32_t)o.audio_every == 0) {
                add(o.random_audio ? xaw::random_sector(audio + 1, lba, 1, o.coding)
                                   : xaw::audio_sector(enc, o.sig, lba, 1, o.coding));
                audio++;
            }
        }
    if (audio_sectors) *audio_sectors = audio;
    return out;
}

}  // namespace tw

namespace tw {

namespace {

// A linear congruential generator that wraps modulo 2^32. The low eight bits are dropped because
// they repeat with short periods.
struct lcg {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

// Makes 3 x 2 macroblocks of six blocks each, which is 48 x 32 pixels. About a quarter of the
// blocks are copied from keep when it is given; without it, no number is drawn for that choice.
std::vector<mdec_block> sample_blocks(lcg &rng, const std::vector<mdec_block> *keep) {
    std::vector<mdec_block> blocks(3 * 2 * 6);
    for (size_t i = 0; i < blocks.size(); i++) {
        if (keep && rng.next() % 4 == 0) {
            blocks[i] = (*keep)[i];
            continue;
        }
        mdec_block &b = blocks[i];
        b.dc = (int)(rng.next() % 1024) - 512;
        int index = 0;
        while (rng.next() % 5 != 0) {
            int run = (int)(rng.next() % 6);
            // Stops before a code would pass coefficient 63, the last of an 8 x 8 block.
            if (index + run + 1 > 63) break;
            index += run + 1;
            int level = rng.next() % 12 == 0 ? (int)(rng.next() % 300) + 1 : (int)(rng.next() % 5) + 1;
            b.ac.push_back({run, rng.next() % 2 ? -level : level});
        }
    }
    return blocks;
}

}  // namespace

std::vector<uint8_t> str_sample_movie(int count, bool awkward, std::vector<uint32_t> *awkward_numbers) {
    lcg rng{2024};
    std::vector<str_frame> frames;
    std::vector<mdec_block> prev;
    uint32_t number = 0;
    for (int i = 0; i < count; i++) {
        std::vector<mdec_block> blocks = sample_blocks(rng, i ? &prev : nullptr);
        str_frame f;
        f.width = 48;
        f.height = 32;
        // Numbers are drawn from one counter shared with the awkward frames. With awkward set,
        // those take 2, 3 and 4, and the frame of i = 2 is number 5.
        f.number = number++;
        // Every other frame grows past one sector with a long run of zero padding.
        f.bitstream = mdec_frame(blocks, (uint16_t)(2 + i), 2, true, (uint16_t)i, i % 2 ? 2500 : 0);
        frames.push_back(f);
        // The next frame keeps blocks from this one; the awkward frames never become the source.
        prev = blocks;
        if (awkward && i == 1) {
            str_frame junk = f, odd = f, esc = f;
            junk.number = number++;
            junk.length_field = (int64_t)junk.bitstream.size() - 2;  // two nonzero bytes beyond
            junk.bitstream[junk.bitstream.size() - 1] = 0x5A;
            odd.number = number++;
            odd.bitstream.push_back(0);  // the header's length is now odd
            esc.number = number++;
            std::vector<mdec_block> escaped = blocks;
            escaped[0].ac = {{0, 1}};
            escaped[0].escape = true;
            esc.bitstream = mdec_frame(escaped, 3);
            for (const str_frame *a : {&junk, &odd, &esc}) {
                frames.push_back(*a);
                if (awkward_numbers) awkward_numbers->push_back(a->number);
            }
        }
    }
    str_options opt;
    opt.audio_every = 3;
    opt.random_audio = true;
    return str_movie(frames, opt);
}

}  // namespace tw
