// Exploding archives uses the engine's own readers to find entry kinds and decode banks, as the
// import does; the written entries are then read back through the pack by the tests.
#include "writers/synth_pack.h"

#include <algorithm>
#include <cstdio>

#include "format/assets.h"
#include "format/dfs.h"
#include "format/sound.h"
#include "format/tim.h"
#include "format/vab.h"
#include "pack/pack_writer.h"
#include "pack/png.h"
#include "util/core.h"
#include "writers/flac_writer.h"
#include "writers/png_writer.h"

namespace tw {
namespace {

// The name holds the entry's position padded to three digits, and the suffix brings its own dot:
// archive "A", position 7 and ".snd" give "arc/A/007.snd". The padding keeps names in entry order
// when sorted as text, up to position 999.
std::string entry(const std::string &archive, uint32_t i, const std::string &suffix) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%03u", i);
    return "arc/" + archive + "/" + buf + suffix;
}

// Clips come first, one line each in bank order, then the cues, whose lines begin with "cue". A
// cue's id is printed in hexadecimal and every other number in decimal. Clip lines have no number
// of their own; their order matches the k that synth_explode puts in the clip file names.
std::string bank_text(const tarn_sound_bank &b) {
    std::string t;
    char line[128];
    for (int i = 0; i < b.clip_count; i++) {
        std::snprintf(line, sizeof line, "%s %u %d\n", b.clips[i].name, b.clips[i].rate, b.clips[i].loop_start);
        t += line;
    }
    for (int i = 0; i < b.cue_count; i++) {
        const tarn_sound_cue &c = b.cues[i];
        std::snprintf(line, sizeof line, "cue %x %d %u %d %d %d %d %d\n", c.id, c.clip, c.rate, c.level, c.bank, c.gain,
                      c.pan, c.program_pan);
        t += line;
    }
    return t;
}

}  // namespace

// Walks the archive once, adding one index line per entry and the items that hold its content.
// Each branch must fill the shared line buffer, which is appended after the branches. A file that
// dfs_open refuses gives an empty list, without even an index.
std::vector<pack_item> synth_explode(const std::string &archive, const bytes &dfs_file, const std::vector<int> &flac_clips,
                                     bool png) {
    std::vector<pack_item> out;
    tarn_dfs d;
    if (!dfs_open(&d, dfs_file.data(), dfs_file.size())) return out;
    std::string index = "TARNARC 1\n";
    char line[128];
    for (uint32_t i = 0; i < d.count; i++) {
        uint32_t size = 0;
        const uint8_t *p = dfs_entry_data(&d, i, &size);
        bytes data(p, p + size);
        int kind = tarn_entry_classify(p, size);
        if (kind == TARN_ENTRY_TEXTURE) {
            uint32_t flags = 0;
            tarn_vram_rect r{};
            tarn_tim_place(p, size, &flags, &r);
            // The casts through uint16_t print the place and size as 0 to 65535, never with a
            // minus sign.
            std::snprintf(line, sizeof line, "%u tex %zu %u %u %u %u %u\n", i, (size_t)0, flags, (unsigned)(uint16_t)r.x,
                          (unsigned)(uint16_t)r.y, (unsigned)(uint16_t)r.w, (unsigned)(uint16_t)r.h);
            tarn_texture t;
            tarn_texture_png files{};
            // Encoding is tried only on a texture that decoded. If either step fails, or png is
            // false, the entry's original bytes are kept as ".tim", so the index line still has an
            // item behind it. PNG items are stored, being compressed already, while TIM bytes ask
            // for DEFLATE.
            if (png && tarn_tim_decode(p, size, &t) && tarn_texture_encode(&t, &files)) {
                out.push_back({entry(archive, i, ".png"), bytes(files.image, files.image + files.image_length), 1, 0});
                if (files.palette)
                    out.push_back({entry(archive, i, ".pal.png"), bytes(files.palette, files.palette + files.palette_length), 1, 0});
            } else {
                out.push_back({entry(archive, i, ".tim"), data, 3, 1});
            }
            tarn_free(files.image);
            tarn_free(files.palette);
            tarn_texture_free(&t);
        } else if (kind == TARN_ENTRY_SOUNDS) {
            tarn_sound_bank b;
            tarn_sound_decode_sedt(&b, p, size);
            std::snprintf(line, sizeof line, "%u snd %zu\n", i, (size_t)0);
            std::string text = bank_text(b);
            out.push_back({entry(archive, i, ".snd"), bytes(text.begin(), text.end()), 3, 1});
            for (int k = 0; k < b.clip_count; k++) {
                const tarn_sound_clip &c = b.clips[k];
                char suffix[32];
                if (std::find(flac_clips.begin(), flac_clips.end(), k) != flac_clips.end()) {
                    // The buffer has one sample per frame of the clip, and its size is passed on
                    // as the decoder's limit.
                    std::vector<int16_t> pcm((size_t)c.frames);
                    vag_decode(c.encoded, c.encoded_size, pcm.data(), pcm.size());
                    std::snprintf(suffix, sizeof suffix, ".%d.flac", k);
                    out.push_back({entry(archive, i, suffix), flac_pcm_file(c.rate, 1, pcm), 2, 0});
                } else {
                    std::snprintf(suffix, sizeof suffix, ".%d.vag", k);
                    out.push_back({entry(archive, i, suffix), bytes(c.encoded, c.encoded + c.encoded_size), 3, 1});
                }
            }
            tarn_sound_bank_free(&b);
        } else {
            std::snprintf(line, sizeof line, "%u %s %zu\n", i, "raw", (size_t)size);
            // An empty entry gets only its index line, such as "4 raw 0", and no item.
            if (size) out.push_back({entry(archive, i, ".raw"), data, 3, 1});
        }
        index += line;
    }
    dfs_close(&d);
    // The index goes in last because its text is complete only after the loop.
    out.push_back({"arc/" + archive + "/index", bytes(index.begin(), index.end()), 3, 1});
    return out;
}

std::vector<pack_item> synth_pack_files(const std::vector<iso_file> &files) {
    std::vector<pack_item> out;
    for (const iso_file &f : files) out.push_back({"file/" + f.path, f.data, 3, 1});
    return out;
}

bool synth_write_pack(const std::string &path, const std::vector<pack_item> &items) {
    tarn_pack_writer *w = tarn_pack_writer_create(path.c_str());
    if (!w) return false;
    for (const pack_item &it : items)
        tarn_pack_writer_add(w, it.name.c_str(), it.kind, it.data.data(), it.data.size(), it.compression);
    return tarn_pack_writer_finish(w) == 1;
}

// Lays out a 32-byte header, the entries' data at multiples of 8, then the table of contents, also
// at a multiple of 8. One item named "a" with 3 bytes has its data at 32; the end at 35 is padded
// to 40, where a table of 39 bytes starts: 4 for the count and 34 plus the name's length for the
// row. Pointers are sorted, so the caller's items keep their order.
bytes synth_pack_bytes(const std::vector<pack_item> &items) {
    std::vector<const pack_item *> sorted;
    for (const pack_item &it : items) sorted.push_back(&it);
    std::sort(sorted.begin(), sorted.end(), [](const pack_item *a, const pack_item *b) { return a->name < b->name; });
    bytes file(32, 0), toc;
    put32le(toc, uint32_t(sorted.size()));
    for (const pack_item *it : sorted) {
        while (file.size() % 8) file.push_back(0);
        uint64_t at = file.size(), n = it->data.size();
        put_bytes(file, it->data);
        put16le(toc, uint32_t(it->name.size()));
        put_text(toc, it->name);
        put8(toc, uint32_t(it->kind)), put8(toc, 0), put16le(toc, 0);
        // Offset and length are 64-bit, low word first. The length is written twice because a
        // stored entry is as long packed as unpacked; the item's own compression value is not used
        // here.
        for (uint64_t v : {at, n, n}) put32le(toc, uint32_t(v)), put32le(toc, uint32_t(v >> 32));
        put32le(toc, crc32_bits(0, it->data.data(), it->data.size()));
    }
    while (file.size() % 8) file.push_back(0);
    uint64_t toc_at = file.size();
    put_bytes(file, toc);
    // Exactly eight characters without a terminator. The header is filled in last, since the
    // table's place, size and checksum are known only now; bytes 12 to 15 keep their initial
    // zeros.
    const char magic[8] = {'T', 'A', 'R', 'N', 'P', 'A', 'K', '1'};
    std::copy(magic, magic + 8, file.begin());
    set32le(file, 8, 1);
    set32le(file, 16, uint32_t(toc_at));
    set32le(file, 20, uint32_t(toc_at >> 32));
    set32le(file, 24, uint32_t(toc.size()));
    set32le(file, 28, crc32_bits(0, toc.data(), toc.size()));
    return file;
}

namespace {

size_t memory_read_at(void *user, uint64_t offset, void *buffer, size_t length) {
    const bytes *b = static_cast<const bytes *>(user);
    if (offset >= b->size()) return 0;
    // The check above keeps this subtraction from wrapping. A read across the end is cut short: 32
    // bytes at offset 90 of a 100-byte pack return 10.
    size_t n = std::min(length, size_t(b->size() - offset));
    std::copy(b->begin() + long(offset), b->begin() + long(offset + n), static_cast<uint8_t *>(buffer));
    return n;
}

void memory_close(void *user) { delete static_cast<bytes *>(user); }

}  // namespace

tarn_pack *synth_pack_open_memory(const bytes &file) {
    // The heap copy lets the caller's bytes go away while the pack is open; memory_close deletes
    // that copy.
    tarn_pack_io io{new bytes(file), memory_read_at, memory_close, file.size()};
    return tarn_pack_open_io(&io);
}

}  // namespace tw
