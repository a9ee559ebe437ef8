// ctest-timeout: 240
#include "import/disc_pack.h"
#include "import/xa_export.h"
#include "extract/content.h"
#include "format/assets.h"
#include "format/flac.h"
#include "format/sound.h"
#include "format/texture.h"
#include "format/tim.h"
#include "game/edition.h"
#include "pack/pack.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/pool.h"
#include "writers/console_formats.h"
#include "writers/dbi.h"
#include "writers/str.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Plain substring search; the result is the same wherever in the text the part stands.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Walks the slots of the log ring and stops at the first line that contains the needle. Nothing
// here clears the ring, so a hit says the line is among those still held, not which call wrote it.
bool logged(const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES];
    // A slot for which tarn_log_get answers zero is skipped rather than ending the search, since
    // the test of the text runs only after a successful read.
    for (uint32_t i = 0; i < TARN_LOG_RING_LINES; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && has(line, needle)) return true;
    return false;
}

tw::bytes filled(size_t n, uint8_t v) { return tw::bytes(n, v); }

// Compares two decoded textures by content. Kind and sizes are compared first because the lengths
// of the later memcmp calls come from the first texture alone.
bool same_texture(const tarn_texture &a, const tarn_texture &b) {
    if (a.kind != b.kind || a.width != b.width || a.height != b.height || a.palette_count != b.palette_count) return false;
    size_t n = size_t(a.width) * a.height;
    // Kind 0 has one index byte a pixel and palettes of 256 two-byte colours each; other kinds are
    // compared as four bytes a pixel. A 16 by 16 texture thus compares 256 index bytes, or 1024
    // pixel bytes.
    if (a.kind == 0)
        return std::memcmp(a.indices, b.indices, n) == 0 &&
               std::memcmp(a.palettes, b.palettes, size_t(a.palette_count) * 256 * 2) == 0;
    return std::memcmp(a.pixels, b.pixels, n * 4) == 0;
}

// The main archive: a placed 4-bit texture, a 16-bit texture, sound banks, raw entries of every
// size (entry 7 holds 1234 bytes, entry 8 a bank).
std::vector<tw::bytes> main_entries() {
    // One index per byte here, although the TIM is made as 4-bit; i % 16 makes each 16-pixel row
    // run from 0 to 15, so every colour of the table is used.
    std::vector<uint8_t> idx(16 * 16);
    for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t(i % 16);
    std::vector<uint16_t> clut(16);
    // 0x0421 has the lowest bit of each of the three 5-bit colour fields set, so colour i has the
    // value i in all three: greys from 0 up to 0x3DEF at i = 15.
    for (size_t i = 0; i < clut.size(); i++) clut[i] = uint16_t(i * 0x0421);
    std::vector<uint16_t> colours(8 * 4);
    // With 32 pixels, i stays within the low five bits, so the values run from 0x7C00 to 0x7C1F
    // and no two pixels are the same.
    for (size_t i = 0; i < colours.size(); i++) colours[i] = uint16_t(0x7c00 + i);
    // The position in this list is the entry number in the archive. The expected names, index
    // lines and log counts below depend on it, so a new entry belongs at the end, with those
    // expectations updated.
    return {
        tw::tim_indexed(4, 16, 16, idx, 16, clut, 320, 64),
        tw::tim_16(8, 4, colours),
        tw::synth_sedt(),
        {'h', 'e', 'l', 'l', 'o'},
        {},
        filled(3000, 0),
        {1, 2, 3},
        filled(1234, 7),
        tw::synth_sedt(),
    };
}

// An 8-bit TIM without the colour table it needs: it classifies as a texture but does not decode.
tw::bytes broken_tim() { return tw::tim(1, 4, 4, filled(32, 1)); }

// Writes a small disc tree into its own temporary directory. The pack goes beside that directory,
// not inside it, so packing never meets its own output among the input files.
struct disc_tree {
    tt::temp_dir dir;
    // The list mixes files that must be packed with ones that must stay out: SYSTEM.CNF, a text
    // file among the archives, files one folder deeper, and a folder named OTHER. The movies cover
    // one made by the STR writer, one of 100 bytes and an empty one.
    explicit disc_tree(bool xa = false, bool boot = true) {
        std::vector<tw::iso_file> files = {
            {"SYSTEM.CNF", {'B', 'O', 'O', 'T'}},
            {"DFS1/G_A.DFS", tw::dfs(main_entries())},
            {"DFS1/G_B.BPE", tw::bpe(tw::dfs({{'p', 'a', 'c', 'k', 'e', 'd'}}))},
            {"DFS1/NOTES.TXT", {'n'}},
            {"DFS1/SUB/G_C.DFS", tw::dfs({{1}})},
            {"OTHER/G_D.DFS", tw::dfs({{1}})},
            {"BIN1/OVL.BIN", filled(5000, 3)},
            {"BIN1/SUB/X.BIN", {1}},
            {"STR/MOV.STR", tw::str_sample_movie(3, false)},
            {"STR/ODD.STR", filled(100, 9)},
            {"STR/ZERO.STR", {}},
        };
        // The stage archive holds this overlay image and 40 plain bytes. Both are expected as raw
        // entries, 000.raw and 001.raw.
        tw::dbi overlay(tw::dbi_form::stage, 64);
        overlay.poke32(tw::dbi_stage_base, 0x12345678);
        files.push_back({"STAGEE/ST_AA.DFS", tw::dfs({overlay.image, filled(40, 2)})});
        // Left out on request, so that a test can pack a tree without a boot file.
        if (boot) files.push_back({"QRPE_410.27", filled(2048, 0x42)});
        if (xa) {
            // Forty songs: every channel of the five files holds a little music.
            std::vector<xaw::channel> ch(8);
            for (int c = 0; c < 8; c++) {
                // Each channel gets its own left frequency, 200 to 550 in steps of 50, and its own
                // seed from 1 to 8, so channels taken in the wrong order would not sound alike.
                ch[size_t(c)].audible = 2;
                ch[size_t(c)].sig.freq_left = 200 + 50 * c;
                ch[size_t(c)].sig.seed = uint32_t(c + 1);
            }
            // Five files of eight channels give the forty songs. Files 2 to 5 are built first,
            // while channel 0 is still as short as the others.
            for (int k = 2; k <= 5; k++) files.push_back({"XA/VIVIDAV" + std::to_string(k) + ".XA", xaw::xa_file(ch, 2)});
            // The first file's channel 0 is long enough for a track of its own (two seconds).
            ch[0].audible = 40;
            // The four files just added are the last in the list, so end() - 4 points at VIVIDAV2
            // and the first file lands in front of it. Adding anything between the loop and this
            // line would break that position.
            files.insert(files.end() - 4, {"XA/VIVIDAV1.XA", xaw::xa_file(ch, 40)});
        }
        // An EXPECT, because the ASSERT macros of GoogleTest return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(tw::synth_write_tree(files, dir.path));
    }
    // Packs the tree and returns the pack's path whatever the outcome; result and why are filled
    // only when asked for. Each call on the same tree uses the same path.
    std::string pack(int options = 0, int *result = nullptr, std::string *why = nullptr) {
        std::string path = dir.path + ".tarnpak";
        // Starts as "?" so that a call which never writes the message can be told from one that
        // writes an empty message.
        char text[600] = "?";
        int r = tarn_disc_pack_why(dir.path.c_str(), path.c_str(), options, nullptr, nullptr, text, sizeof text);
        if (result) *result = r;
        if (why) *why = text;
        return path;
    }
};

// A content extraction that writes a small tree; failing instead when told.
bool g_extract_fails = false;
// Stands in for the content extraction while extract_hook is alive. The three files it writes are
// exactly the content/ entries the first test expects, so a change here must be made there too.
int fake_extract(tarn_assets *assets, const char *dir) {
    EXPECT_NE(assets, nullptr);
    // Returns before creating anything, so whatever the scratch directory holds after a failure
    // did not come from here.
    if (g_extract_fails) return 0;
    std::string d = dir;
    tarn_make_dirs((d + "/stages").c_str());
    // The fonts folder stays empty, and the first test's exact list has no entry for it: a
    // directory without files leaves no trace in the pack.
    tarn_make_dirs((d + "/language-e/fonts").c_str());
    tt::write_file(d + "/version.bdat", "[content]\nversion = 97\n");
    tt::write_file(d + "/stages/sa.bdat", "[stage]\ncode = SA\n");
    tt::write_file(d + "/language-e/frontend.bdat", "# front\n");
    return 1;
}

// Installs the fake extraction for the life of a test. Declare it before the first packing call; a
// test without it runs the import's own extraction.
struct extract_hook {
    extract_hook() {
        g_extract_fails = false;
        tarn_disc_pack_set_extract(fake_extract);
    }
    // The hook and the processor count outlive a test, so both are put back here, even when an
    // ASSERT leaves the test early.
    ~extract_hook() {
        tarn_disc_pack_set_extract(nullptr);
        tarn_pool_set_processors(0);
    }
};

// Opens a finished pack for reading and closes it at the end of the scope. The handle may be null
// when the pack does not open. Do not copy a view: both copies would close the same handle.
struct pack_view {
    tarn_pack *p;
    explicit pack_view(const std::string &path) : p(tarn_pack_open(path.c_str())) {}
    ~pack_view() { tarn_pack_close(p); }
    // Collects the names in a map, so comparing it with an expected map ignores the order in the
    // pack but fails on an entry too many as well as one too few.
    std::map<std::string, int> kinds() const {
        std::map<std::string, int> out;
        for (uint32_t i = 0; i < tarn_pack_count(p); i++) out[tarn_pack_name(p, i)] = tarn_pack_kind_at(p, i);
        return out;
    }
    // An absent entry gives "(none)", so it cannot pass for an empty one. The string is built from
    // the returned length, then the buffer is freed.
    std::string text(const std::string &name) {
        uint64_t n = 0;
        char *t = tarn_pack_get_text(p, name.c_str(), &n);
        std::string s = t ? std::string(t, n) : "(none)";
        tarn_free(t);
        return s;
    }
    // True only when the call answers 1, meaning the entry's bytes lie in the pack uncompressed;
    // any other answer counts as not stored.
    bool stored(const std::string &name) const {
        uint64_t o = 0, n = 0;
        return tarn_pack_stored_range(p, name.c_str(), &o, &n) == 1;
    }
};

TEST(DiscPack, EntriesKindsAndIndexes) {
    extract_hook hook;
    disc_tree t;
    int result = -1;
    std::string path = t.pack(0, &result);
    EXPECT_EQ(result, 0);
    pack_view v(path);
    ASSERT_NE(v.p, nullptr);
    // The complete list of what the pack may hold. It is compared for equality, so the files meant
    // to stay out are checked here without being named.
    std::map<std::string, int> want;
    const char *a = "arc/DFS1/G_A.DFS/";
    for (const char *e : {"000.tim", "001.tim", "003.raw", "004.raw", "005.raw", "006.raw", "007.raw", "index"})
        want[std::string(a) + e] = 3;
    // Each bank becomes one text entry and one .vag entry per clip, for example 002.snd with
    // 002.0.vag, 002.1.vag and 002.2.vag.
    for (int bank : {2, 8}) {
        char n[32];
        std::snprintf(n, sizeof n, "%03d.snd", bank);
        want[std::string(a) + n] = 3;
        for (int k = 0; k < 3; k++) {
            std::snprintf(n, sizeof n, "%03d.%d.vag", bank, k);
            want[std::string(a) + n] = 3;
        }
    }
    for (const char *n : {"arc/DFS1/G_B.BPE/000.raw", "arc/DFS1/G_B.BPE/index", "arc/STAGEE/ST_AA.DFS/000.raw",
                          "arc/STAGEE/ST_AA.DFS/001.raw", "arc/STAGEE/ST_AA.DFS/index", "file/BIN1/OVL.BIN",
                          "cds/STR/MOV.STR", "file/STR/ODD.STR", "file/STR/ZERO.STR", "file/QRPE_410.27",
                          "content/version.bdat", "content/stages/sa.bdat", "content/language-e/frontend.bdat"})
        want[n] = 3;
    EXPECT_EQ(v.kinds(), want);

    // Numbers match the entries made above: "3 raw 5" is the five letters of hello, and the empty
    // entry 4 still has its line. For the first texture, 320 64 is its place and 4 16 its size in
    // 16-bit words: 16 pixels of 4 bits fill 4 words. The second has 16-bit pixels, so 8 pixels
    // are 8 words.
    EXPECT_EQ(v.text(std::string(a) + "index"),
              "TARNARC 1\n0 tex 0 8 320 64 4 16\n1 tex 0 2 0 0 8 4\n2 snd 0\n3 raw 5\n4 raw 0\n5 raw 3000\n6 raw 3\n"
              "7 raw 1234\n8 snd 0\n");
    // A compressed archive keeps its .BPE name in the pack, but its entries are those of the
    // archive inside: "packed" has six bytes.
    EXPECT_EQ(v.text("arc/DFS1/G_B.BPE/index"), "TARNARC 1\n0 raw 6\n");
    // Compressible entries are deflated; movies that are no whole number of sectors are stored.
    EXPECT_FALSE(v.stored(std::string(a) + "005.raw"));
    EXPECT_FALSE(v.stored("file/BIN1/OVL.BIN"));
    EXPECT_TRUE(v.stored("file/STR/ODD.STR"));
    EXPECT_EQ(v.text("content/stages/sa.bdat"), "[stage]\ncode = SA\n");

    // The sound-bank text: one line per clip ("name rate loop"), then one per cue with eight fields.
    std::string snd = v.text(std::string(a) + "002.snd");
    // The expected text is built by decoding the same bank directly, so the test follows the
    // synthetic bank instead of repeating its values.
    tarn_sound_bank bank{};
    tw::bytes sedt = tw::synth_sedt();
    ASSERT_EQ(tarn_sound_decode_sedt(&bank, sedt.data(), sedt.size()), 1);
    std::string expect;
    for (int k = 0; k < bank.clip_count; k++)
        expect += std::string(bank.clips[k].name) + " " + std::to_string(bank.clips[k].rate) + " " +
                  std::to_string(bank.clips[k].loop_start) + "\n";
    for (int k = 0; k < bank.cue_count; k++) {
        const tarn_sound_cue &q = bank.cues[k];
        char line[160];
        // The cue's id is written in hexadecimal and the other seven fields in decimal; a reader
        // of this text has to keep to that.
        std::snprintf(line, sizeof line, "cue %x %d %u %d %d %d %d %d\n", q.id, q.clip, q.rate, q.level, q.bank, q.gain,
                      q.pan, q.program_pan);
        expect += line;
    }
    EXPECT_EQ(snd, expect);
    // Fixed counts make sure the two loops above really produced lines; without them a bank
    // decoded as empty could match an empty text.
    EXPECT_EQ(bank.clip_count, 3);
    EXPECT_EQ(bank.cue_count, 5);
    tarn_sound_bank_free(&bank);

    // The scratch directory is gone.
    EXPECT_FALSE(tt::file_exists(path + ".content"));
    // The raw count is five in G_A.DFS, one in G_B.BPE and two in ST_AA.DFS. The five files are
    // OVL.BIN, the three movies and the boot file.
    EXPECT_TRUE(logged("pack: packed 3 archives (2 textures, 2 sound banks of 6 clips, 8 raw entries), 5 files, 0 songs"));
    EXPECT_TRUE(logged("pack: packed 3 content scripts"));
}

// Every entry of the archive reads back the same through both lookups.
void expect_same_archive(tarn_assets *tree, tarn_assets *pack, const char *name) {
    SCOPED_TRACE(name);
    tarn_archive *x = tarn_assets_archive(tree, name), *y = tarn_assets_archive(pack, name);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // Proves that the second archive really came out of the pack; if it were read from loose
    // files, the comparison would show nothing about packing.
    EXPECT_FALSE(tarn_archive_from_tree(y));
    ASSERT_EQ(tarn_archive_count(x), tarn_archive_count(y));
    for (uint32_t i = 0; i < tarn_archive_count(x); i++) {
        SCOPED_TRACE(i);
        int kind = tarn_archive_kind(x, i);
        // The kinds must agree before either side is decoded, because one kind chooses the branch
        // for both. ASSERT ends this helper only, and the calling test goes on.
        ASSERT_EQ(kind, tarn_archive_kind(y, i));
        if (kind == TARN_ENTRY_TEXTURE) {
            tarn_texture a{}, b{};
            ASSERT_EQ(tarn_archive_texture(x, i, &a), 1);
            ASSERT_EQ(tarn_archive_texture(y, i, &b), 1);
            EXPECT_TRUE(same_texture(a, b));
            tarn_texture_free(&a);
            tarn_texture_free(&b);
            uint32_t fa = 0, fb = 0;
            tarn_vram_rect ra{}, rb{};
            // The return values are compared as well as the places, so a texture without a place
            // must be without one on both sides. Flags and rectangles start at zero, so values
            // neither call fills in still agree.
            EXPECT_EQ(tarn_archive_tim_place(x, i, &fa, &ra), tarn_archive_tim_place(y, i, &fb, &rb));
            EXPECT_EQ(fa, fb);
            EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
        } else if (kind == TARN_ENTRY_SOUNDS) {
            tarn_sound_bank a{}, b{};
            ASSERT_EQ(tarn_archive_sounds(x, i, &a), 1);
            ASSERT_EQ(tarn_archive_sounds(y, i, &b), 1);
            ASSERT_EQ(a.clip_count, b.clip_count);
            for (int k = 0; k < a.clip_count; k++) {
                EXPECT_STREQ(a.clips[k].name, b.clips[k].name);
                EXPECT_EQ(a.clips[k].rate, b.clips[k].rate);
                EXPECT_EQ(a.clips[k].loop_start, b.clips[k].loop_start);
                EXPECT_EQ(a.clips[k].frames, b.clips[k].frames);
                // The sizes must be equal before the bytes are compared, as the memcmp length is
                // taken from the first bank only. The counts of clips and cues are asserted for
                // the same reason.
                ASSERT_EQ(a.clips[k].encoded_size, b.clips[k].encoded_size);
                EXPECT_EQ(std::memcmp(a.clips[k].encoded, b.clips[k].encoded, a.clips[k].encoded_size), 0);
            }
            ASSERT_EQ(a.cue_count, b.cue_count);
            for (int k = 0; k < a.cue_count; k++) {
                const tarn_sound_cue &p = a.cues[k], &q = b.cues[k];
                EXPECT_EQ(p.id, q.id);
                EXPECT_EQ(p.clip, q.clip);
                EXPECT_EQ(p.rate, q.rate);
                EXPECT_EQ(p.level, q.level);
                EXPECT_EQ(p.bank, q.bank);
                EXPECT_EQ(p.gain, q.gain);
                EXPECT_EQ(p.pan, q.pan);
                EXPECT_EQ(p.program_pan, q.program_pan);
            }
            tarn_sound_bank_free(&a);
            tarn_sound_bank_free(&b);
        } else {
            size_t na = 0, nb = 0;
            // These pointers are not freed here, unlike the decoded textures and banks. The pack
            // must give a non-null pointer even for an empty entry, while the tree's pointer is
            // used only when there are bytes.
            const uint8_t *pa = tarn_archive_raw(x, i, &na), *pb = tarn_archive_raw(y, i, &nb);
            ASSERT_EQ(na, nb);
            ASSERT_NE(pb, nullptr);
            if (na) {
                EXPECT_EQ(std::memcmp(pa, pb, na), 0);
            }
        }
    }
    // Comes last because x and y, and the raw pointers taken from them, are not to be used once
    // their archives are dropped.
    tarn_assets_drop_archives(tree);
    tarn_assets_drop_archives(pack);
}

// Uses EXPECT throughout so that both buffers are freed on every path. An empty file must come
// back as a non-null buffer of size zero, which keeps it apart from a missing one.
void expect_same_file(tarn_assets *tree, tarn_assets *pack, const char *file) {
    SCOPED_TRACE(file);
    size_t na = 0, nb = 0;
    uint8_t *pa = tarn_assets_read(tree, file, &na), *pb = tarn_assets_read(pack, file, &nb);
    EXPECT_NE(pa, nullptr);
    EXPECT_NE(pb, nullptr);
    EXPECT_EQ(na, nb);
    // Guards the memcmp after failed expectations: it runs only with two buffers of the same,
    // non-zero size.
    if (pa && pb && na == nb && na) {
        EXPECT_EQ(std::memcmp(pa, pb, na), 0);
    }
    tarn_free(pa);
    tarn_free(pb);
}

// Both lookups over a packed tree; movies come back from the pack with their error codes rebuilt,
// byte for byte.
struct both_lookups {
    tarn_assets *tree, *pack;
    both_lookups(const std::string &dir, const std::string &path)
        : tree(tarn_assets_open(dir.c_str())), pack(tarn_assets_open_pack_file(path.c_str())) {
        // Set before any read, so that the movie comparisons below see whole sectors with the
        // codes in place.
        tarn_assets_set_exact(pack, 1);
    }
    ~both_lookups() {
        tarn_assets_close(tree);
        tarn_assets_close(pack);
    }
};

// The asset lookup over the pack gives back what the lookup over the tree gives.
TEST(DiscPack, LookupOverThePackEqualsTheTree) {
    extract_hook hook;
    disc_tree t;
    int result = -1;
    std::string path = t.pack(0, &result);
    ASSERT_EQ(result, 0);
    both_lookups l(t.dir.path, path);
    ASSERT_NE(l.pack, nullptr);
    for (const char *name : {"DFS1/G_A.DFS", "DFS1/G_B.BPE", "STAGEE/ST_AA.DFS"}) expect_same_archive(l.tree, l.pack, name);
    // Files are asked for by their path on the disc. The file/ and cds/ prefixes belong to the
    // pack's own names and never appear in a lookup.
    for (const char *file : {"BIN1/OVL.BIN", "STR/MOV.STR", "STR/ODD.STR", "STR/ZERO.STR", "QRPE_410.27"})
        expect_same_file(l.tree, l.pack, file);
    // Nothing outside the listed directories and files entered.
    for (const char *file : {"SYSTEM.CNF", "BIN1/SUB/X.BIN", "DFS1/NOTES.TXT"})
        EXPECT_EQ(tarn_assets_read(l.pack, file, nullptr), nullptr) << file;
    EXPECT_EQ(tarn_assets_archive(l.pack, "OTHER/G_D.DFS"), nullptr);
    EXPECT_EQ(tarn_assets_archive(l.pack, "DFS1/SUB/G_C.DFS"), nullptr);
}

// The game-shaped tree: every archive, BIN1 file, movie and the boot file read back the same.
TEST(DiscPack, GameTreeReadsBackThroughThePack) {
    extract_hook hook;
    tt::temp_dir dir;
    ASSERT_TRUE(tw::synth_tree_write(dir.path));
    std::string path = dir.path + ".tarnpak";
    // Packs with TARN_PACK_QUICK and still expects every byte to read back the same.
    EXPECT_EQ(tarn_disc_pack(dir.path.c_str(), path.c_str(), TARN_PACK_QUICK, nullptr, nullptr), 0);
    both_lookups l(dir.path, path);
    ASSERT_NE(l.pack, nullptr);
    int archives = 0, files = 0;
    // Lists the tree itself instead of using fixed names, so an archive that was skipped by the
    // packing shows up as a null lookup.
    for (const char *d : tarn_disc_dfs_dirs)
        for (const char *suffix : {".DFS", ".BPE"}) {
            int n = 0;
            char **names = tarn_disc_list_dir((dir.path + "/" + d).c_str(), suffix, &n);
            // The lists of both suffixes are counted together in archives; the minimum below keeps
            // the test from passing on empty listings.
            for (int i = 0; i < n; i++, archives++) expect_same_archive(l.tree, l.pack, (std::string(d) + "/" + names[i]).c_str());
            tarn_disc_free_names(names, n);
        }
    for (const char *d : {"BIN1", "STR"}) {
        int n = 0;
        // A null suffix lists whatever the suffix would otherwise filter out, so each file of
        // these two folders is compared.
        char **names = tarn_disc_list_dir((dir.path + "/" + d).c_str(), nullptr, &n);
        for (int i = 0; i < n; i++, files++) expect_same_file(l.tree, l.pack, (std::string(d) + "/" + names[i]).c_str());
        tarn_disc_free_names(names, n);
    }
    expect_same_file(l.tree, l.pack, "QRPE_410.27");
    // Twelve stages and fourteen dancers' archives at the least, the BIN1 overlays and movies.
    EXPECT_GE(archives, 12 + 14);
    EXPECT_GE(files, 4);
    pack_view v(path);
    for (int k = 0; k < 40; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "xa/song%02d.xac", k);
        EXPECT_GE(tarn_pack_find(v.p, name), 0) << name;
    }
}

// With the import's own extraction: when it completes, the pack holds exactly the files it writes;
// when it stops, the pack holds no content and answers 1.
TEST(DiscPack, GameTreeWithItsContent) {
    tt::temp_dir dir;
    ASSERT_TRUE(tw::synth_tree_write(dir / "disc"));
    tarn_assets *assets = tarn_assets_open((dir / "disc").c_str());
    // Extracts straight from the tree first, as the reference. Whether this works decides which of
    // the two outcomes the pack must show.
    int extracted = tarn_content_extract(assets, (dir / "direct").c_str());
    tarn_assets_close(assets);
    std::string path = dir / "disc.tarnpak";
    EXPECT_EQ(tarn_disc_pack((dir / "disc").c_str(), path.c_str(), TARN_PACK_QUICK, nullptr, nullptr), extracted ? 0 : 1);
    EXPECT_FALSE(tt::file_exists(path + ".content"));
    pack_view v(path);
    int content = 0;
    for (uint32_t i = 0; i < tarn_pack_count(v.p); i++) {
        std::string name = tarn_pack_name(v.p, i);
        // rfind with position 0 looks only at the start of the name, so this skips entries that do
        // not begin with content/.
        if (name.rfind("content/", 0) != 0) continue;
        content++;
        SCOPED_TRACE(name);
        // The eight characters of "content/" are cut off, so content/music.bdat is compared with
        // direct/music.bdat.
        EXPECT_EQ(v.text(name), tt::read_text(dir / ("direct/" + name.substr(8))));
    }
    if (extracted) {
        for (const char *name : {"content/version.bdat", "content/edition.bdat", "content/stages/stages.bdat",
                                 "content/dancers/dancers.bdat", "content/music.bdat"})
            EXPECT_GE(tarn_pack_find(v.p, name), 0) << name;
        // At least one script for each of twelve stages and fourteen dancers, plus the five named
        // above: 31.
        EXPECT_GE(content, 12 + 14 + 5);
    } else {
        EXPECT_EQ(content, 0);
        EXPECT_TRUE(logged("pack: the content scripts do not extract"));
    }
}

// The same tree gives the same bytes on every run and at any thread count.
TEST(DiscPack, BytesDoNotDependOnThreads) {
    extract_hook hook;
    disc_tree t(true);
    std::vector<uint8_t> first;
    // The first pass, with 0, supplies the reference bytes; 0 is also the value extract_hook puts
    // back. Each later pass packs the same tree over the same path.
    for (int threads : {0, 1, 3, 16}) {
        SCOPED_TRACE(threads);
        tarn_pool_set_processors(threads);
        int result = -1;
        std::string path = t.pack(0, &result);
        EXPECT_EQ(result, 0);
        std::vector<uint8_t> bytes = tt::read_file(path);
        // An empty read has to stop the test: first would stay empty, and the next pass would
        // become the reference without any comparison.
        ASSERT_FALSE(bytes.empty());
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first);
    }
}

TEST(DiscPack, Songs) {
    extract_hook hook;
    disc_tree t(true);
    int result = -1;
    std::string path = t.pack(TARN_PACK_FLAC_SONGS, &result);
    EXPECT_EQ(result, 0);
    pack_view v(path);
    std::map<std::string, int> kinds = v.kinds();
    for (int k = 0; k < 40; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "xa/song%02d.xac", k);
        // Looking up a missing name in the map adds it with kind 0, so a missing song fails here
        // instead of throwing. The added names begin with xa/ and do not disturb the FLAC count
        // below.
        EXPECT_EQ(kinds[name], 3) << name;
        EXPECT_TRUE(v.stored(name)) << name;
    }
    // The FLAC songs are the XA tracks, each decoding to the track's frames.
    struct track {
        std::string name;
        std::vector<int16_t> pcm;
    };
    std::vector<track> tracks;
    // Walks the XA files directly to get the reference sound. The lambda captures nothing, so it
    // can serve as a plain function pointer, and the list travels through the user pointer.
    tarn_audio_for_each_xa_track(
        t.dir.path.c_str(),
        [](void *user, const char *name, const int16_t *s, uint32_t frames, uint32_t) {
            // A frame is one left and one right sample, hence twice as many values as frames. The
            // samples are copied so that they can be compared after the walk has ended.
            static_cast<std::vector<track> *>(user)->push_back({name, std::vector<int16_t>(s, s + 2 * size_t(frames))});
        },
        &tracks);
    ASSERT_FALSE(tracks.empty());
    int flacs = 0;
    for (auto &[name, kind] : kinds)
        if (name.rfind("audio/music/", 0) == 0) {
            EXPECT_EQ(kind, 2);
            flacs++;
        }
    // Equal counts, together with the lookup of each track by name below, rule out FLAC entries
    // that belong to no track.
    EXPECT_EQ(flacs, int(tracks.size()));
    for (const track &tr : tracks) {
        SCOPED_TRACE(tr.name);
        uint64_t n = 0;
        uint8_t *flac = tarn_pack_get(v.p, ("audio/music/" + tr.name + ".flac").c_str(), &n);
        ASSERT_NE(flac, nullptr);
        tarn_flac_pcm pcm{};
        ASSERT_EQ(tarn_flac_decode(flac, size_t(n), &pcm), 1);
        EXPECT_EQ(pcm.channels, 2);
        // 37800 Hz is the higher of the two sample rates of CD-ROM XA audio.
        EXPECT_EQ(pcm.rate, 37800u);
        // Frames times two channels gives the number of samples. It must match before the memcmp,
        // which multiplies by two again for the bytes of a sample.
        ASSERT_EQ(size_t(pcm.frames) * 2, tr.pcm.size());
        EXPECT_EQ(std::memcmp(pcm.samples, tr.pcm.data(), tr.pcm.size() * 2), 0);
        tarn_free(pcm.samples);
        tarn_free(flac);
    }
}

// Problems along the way are logged and make the result 1; the packing still runs to its end.
TEST(DiscPack, Failures) {
    extract_hook hook;
    {
        // A broken TIM leaves a gap in its archive's index lines.
        disc_tree t;
        ASSERT_TRUE(tt::write_file(t.dir / "DFS1/G_E.DFS", tw::dfs({{1, 2}, broken_tim(), {3}})));
        // Makes sure the broken picture is still recognised as a texture. If it were classified as
        // raw it would simply be packed, and this case would test nothing.
        ASSERT_EQ(tarn_entry_classify(broken_tim().data(), broken_tim().size()), TARN_ENTRY_TEXTURE);
        int result = -1;
        std::string why;
        pack_view v(t.pack(0, &result, &why));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(why, "The disc's file DFS1/G_E.DFS is damaged (a picture in it, entry 1): copy it from the disc again");
        // Entry 2 keeps its own number after the gap. Closing the gap would shift every later
        // entry and break lookups by number.
        EXPECT_EQ(v.text("arc/DFS1/G_E.DFS/index"), "TARNARC 1\n0 raw 2\n2 raw 1\n");
        EXPECT_TRUE(logged("pack: texture DFS1/G_E.DFS entry 1 does not convert"));
        // The content is still packed after the damaged picture, so the failure did not end the
        // run.
        EXPECT_NE(tarn_pack_find(v.p, "content/version.bdat"), -1);
    }
    {
        // A failed extraction; what an earlier run left in the scratch directory is cleared first.
        disc_tree t;
        std::string path = t.dir.path + ".tarnpak";
        // The path must be the one disc_tree::pack derives, since the scratch directory is named
        // after the pack with .content added.
        ASSERT_TRUE(tt::write_file(path + ".content/old.bdat", "old\n"));
        g_extract_fails = true;
        int result = -1;
        pack_view v(t.pack(0, &result));
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(logged("pack: the content scripts do not extract"));
        EXPECT_FALSE(tt::file_exists(path + ".content"));
        EXPECT_EQ(tarn_pack_find(v.p, "content/old.bdat"), -1);
        // extract_hook resets this flag only when it is constructed, so the blocks that follow in
        // this test need it cleared here.
        g_extract_fails = false;
    }
    {
        // An archive that does not open; the others are still packed.
        disc_tree t;
        ASSERT_TRUE(tt::write_file(t.dir / "DFS1/BAD.DFS", "not an archive"));
        int result = -1;
        std::string why;
        pack_view v(t.pack(0, &result, &why));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(why, "The disc's file DFS1/BAD.DFS is damaged or cut short: copy it from the disc again");
        EXPECT_TRUE(logged("pack: cannot pack DFS1/BAD.DFS"));
        EXPECT_NE(tarn_pack_find(v.p, "arc/DFS1/G_A.DFS/index"), -1);
        EXPECT_EQ(tarn_pack_find(v.p, "arc/DFS1/BAD.DFS/index"), -1);
    }
    {
        // The pack cannot be written under a file.
        disc_tree t;
        ASSERT_TRUE(tt::write_file(t.dir / "file", "x"));
        // The pack's parent is a plain file, so it cannot be created. Result 2 means there is no
        // pack, whereas 1 in the cases above comes with a pack that can be opened.
        EXPECT_EQ(tarn_disc_pack(t.dir.path.c_str(), (t.dir / "file/p.tarnpak").c_str(), 0, nullptr, nullptr), 2);
        // The division binds tighter than the plus, so the path is joined first and then added to
        // the message.
        EXPECT_TRUE(logged("pack: cannot write " + t.dir / "file/p.tarnpak"));
    }
}

// A bank whose VAB headers lost their magic: it still reads as a sound bank, but holds no clip.
tw::bytes headless_bank() {
    tw::bytes b = tw::synth_sedt();
    // The magic stands in the file as pBAV. The bound i + 4 <= size keeps the four-byte look-ahead
    // inside the buffer, also for one shorter than four bytes.
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (b[i] == 'p' && b[i + 1] == 'B' && b[i + 2] == 'A' && b[i + 3] == 'V') b[i + 3] = 'X';
    return b;
}

// The bank check finds what the packing refuses, in the packing's words; a tree whose banks are
// all whole gives nothing.
TEST(DiscPack, BankCheckFindsWhatThePackingRefuses) {
    extract_hook hook;
    std::vector<std::string> found;
    auto collect = [](void *user, const char *why) { static_cast<std::vector<std::string> *>(user)->push_back(why); };
    disc_tree whole;
    EXPECT_EQ(tarn_disc_check_banks(whole.dir.path.c_str(), collect, &found), 0);
    EXPECT_TRUE(found.empty());

    disc_tree t;
    const tw::bytes bank = headless_bank();
    // The changed bank must still count as sounds, or the packing would take it as a raw entry and
    // refuse nothing.
    ASSERT_EQ(tarn_entry_classify(bank.data(), bank.size()), TARN_ENTRY_SOUNDS);
    // Entries 0 and 1 are whole, 2 and 3 are headless. Both the packing and the check are to name
    // entry 2, the first bad one, and the check reports the archive once although two banks fail.
    ASSERT_TRUE(tt::write_file(t.dir / "STAGEE/ST_AB.DFS", tw::dfs({{1, 2}, tw::synth_sedt(), bank, bank})));
    int result = -1;
    std::string why;
    t.pack(0, &result, &why);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(why, "The disc's file STAGEE/ST_AB.DFS is damaged (a sound bank in it, entry 2): copy it from the disc "
                   "again");
    EXPECT_EQ(tarn_disc_check_banks(t.dir.path.c_str(), collect, &found), 1) << "one archive, told once";
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], why);
    // A tree that does not exist has no banks to refuse, so the answer is 0 and not an error.
    EXPECT_EQ(tarn_disc_check_banks((t.dir / "nowhere").c_str(), collect, &found), 0);
}

// The Japanese disc names three archive folders without their letter (PLAYER1, PLAYER3, STAGE):
// its archives are packed under its own paths, and the archives the content names (a stage's
// file, a dancer's eight texture and mesh archives) must all have packed, else the pack fails
// naming the first one missing.
const char *g_ja_stage = "STAGEE/ST_AA.DFS";
// Writes the two scripts that name archives: the stage's file line, and the dancer code ABCD,
// which matches the P_ABCD archives the test creates.
int ja_extract(tarn_assets *, const char *dir) {
    std::string d = dir;
    tarn_make_dirs((d + "/stages").c_str());
    tarn_make_dirs((d + "/dancers").c_str());
    tt::write_file(d + "/version.bdat", "[content]\nversion = 97\n");
    tt::write_file(d + "/stages/aa.bdat", std::string("[stage]\nid = 0\ncode = AA\nfile = \"") + g_ja_stage + "\"\n");
    tt::write_file(d + "/dancers/dancers.bdat", "# the dancers\n[dancers: id code]\n0 ABCD\n");
    return 1;
}

TEST(DiscPack, JapaneseFoldersAndTheArchivesTheContentNames) {
    extract_hook hook;
    // Replaces the fake that extract_hook has just installed; the hook's destructor still removes
    // it at the end.
    tarn_disc_pack_set_extract(ja_extract);
    // The dancer's archives in the folders the disc keeps them in: costume A and B, players 1
    // and 2, texture archives in PLAYER1 / PLAYER2, mesh archives in PLAYER3 / PLAYER4.
    std::vector<std::string> dancer;
    for (char costume : {'A', 'B'})
        for (const char *folder : {"PLAYER1/", "PLAYER2/", "PLAYER3/", "PLAYER4/"})
            dancer.push_back(std::string(folder) + "P_ABCD" + costume + (folder[6] == '1' || folder[6] == '3' ? '1' : '2') +
                             ".DFS");
    struct {
        const char *name;
        const char *stage;         // the stage file the content names
        const char *left_out;      // a dancer archive the tree lacks, or null
        const char *why;           // the player's message, or null when the pack is whole
    } cases[] = {
        {"whole", "STAGEE/ST_AA.DFS", nullptr, nullptr},
        {"stage missing", "STAGEE/ST_BB.DFS", nullptr,
         "The disc's file STAGE/ST_BB.DFS is missing or damaged, and the game needs it: copy it from the disc again"},
        {"dancer mesh missing", "STAGEE/ST_AA.DFS", "PLAYER4/P_ABCDB2.DFS",
         "The disc's file PLAYER4/P_ABCDB2.DFS is missing or damaged, and the game needs it: copy it from the disc "
         "again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_ja_stage = c.stage;
        tt::temp_dir dir;
        std::vector<tw::iso_file> files = {
            {"SYSTEM.CNF", {'B', 'O', 'O', 'T'}},
            {"QRPJ_736.48", filled(2048, 0x42)},
            {"DFS1/G_COMMON.DFS", tw::dfs({{1}})},
            {"STAGE/ST_AA.DFS", tw::dfs({{2}})},
        };
        for (const std::string &p : dancer)
            if (!c.left_out || p != c.left_out) files.push_back({p, tw::dfs({{3}})});
        ASSERT_TRUE(tw::synth_write_tree(files, dir.path));
        std::string path = dir.path + ".tarnpak";
        char why[600] = "?";
        int result = tarn_disc_pack_why(dir.path.c_str(), path.c_str(), 0, nullptr, nullptr, why, sizeof why);
        EXPECT_EQ(result, c.why ? 1 : 0);
        // A whole pack must turn the initial "?" into an empty message.
        EXPECT_STREQ(why, c.why ? c.why : "");
        pack_view v(path);
        ASSERT_NE(v.p, nullptr);
        // None of these four is the archive left out, so they must be in the pack in all three
        // cases, also when the result is 1.
        for (const char *a : {"DFS1/G_COMMON.DFS", "STAGE/ST_AA.DFS", "PLAYER1/P_ABCDA1.DFS", "PLAYER3/P_ABCDB1.DFS"})
            EXPECT_NE(tarn_pack_find(v.p, (std::string("arc/") + a + "/index").c_str()), -1) << a;
        // Read back the way play asks: by the lettered name, renamed by the edition.
        tarn_assets *assets = tarn_assets_open_pack_file(path.c_str());
        ASSERT_NE(assets, nullptr);
        EXPECT_NE(tarn_assets_archive(assets, "STAGEE/ST_AA.DFS"), nullptr);
        EXPECT_NE(tarn_assets_archive(assets, "PLAYER1E/P_ABCDA1.DFS"), nullptr);
        tarn_assets_close(assets);
    }
    // The region is not tied to any object here, so it is set back to PAL by hand for the tests
    // that follow in the same process.
    tarn_region_set(TARN_REGION_PAL);
}

// No XA directory, an empty one, no boot file: nothing of them enters and nothing fails.
TEST(DiscPack, AbsentPartsAreNoError) {
    extract_hook hook;
    // Form 0 has no XA directory at all and form 1 has an empty one. FLAC songs are asked for in
    // both, and the result must still be 0.
    for (int form : {0, 1}) {
        SCOPED_TRACE(form);
        disc_tree t(false, false);
        if (form == 1) mkdir((t.dir / "XA").c_str(), 0755);
        int result = -1;
        pack_view v(t.pack(TARN_PACK_FLAC_SONGS, &result));
        EXPECT_EQ(result, 0);
        for (auto &[name, kind] : v.kinds()) {
            EXPECT_NE(name.rfind("xa/", 0), 0u) << name;
            EXPECT_NE(name.rfind("audio/", 0), 0u) << name;
        }
        EXPECT_EQ(tarn_pack_find(v.p, "file/QRPE_410.27"), -1);
        EXPECT_TRUE(logged("pack: no boot file (QRPE_410.27, QRPU_582.16 or QRPJ_736.48)"));
        EXPECT_TRUE(logged("pack: no RAW XA files in " + t.dir.path + "/XA: no FLAC songs"));
    }
}

TEST(DiscPack, Progress) {
    extract_hook hook;
    disc_tree t(true);
    std::vector<std::pair<int, int>> seen;
    std::string path = t.dir.path + ".tarnpak";
    EXPECT_EQ(tarn_disc_pack(
                  t.dir.path.c_str(), path.c_str(), TARN_PACK_QUICK,
                  [](void *user, int phase, int done, int total) {
                      // The callback gets progress in thousandths, so the total must be 1000 on
                      // every call, whatever the phase.
                      EXPECT_EQ(total, 1000);
                      static_cast<std::vector<std::pair<int, int>> *>(user)->push_back({phase, done});
                  },
                  &seen),
              0);
    ASSERT_FALSE(seen.empty());
    // Neither the phase nor the amount done may go back between two reports; equal values are
    // allowed, since a new phase begins at the amount where the last one ended.
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_LE(seen[i - 1].first, seen[i].first);
        EXPECT_LE(seen[i - 1].second, seen[i].second);
    }
    // Quick shares: graphics 280, movies 120, songs 570, finishing 30.
    EXPECT_EQ(seen.front(), std::make_pair(0, 280));
    EXPECT_EQ(seen.back(), std::make_pair(3, 1000));
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(1, 280)) != seen.end());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(2, 400)) != seen.end());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(3, 970)) != seen.end());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::make_pair(3, 985)) != seen.end());
}

TEST(DiscPack, ListDir) {
    tt::temp_dir d;
    for (const char *n : {"b.DFS", "a.DFS", "C.DFS", "x.dfs", ".h.DFS", "z.BPE"}) ASSERT_TRUE(tt::write_file(d / n, "x"));
    int n = 0;
    char **names = tarn_disc_list_dir(d.path.c_str(), ".DFS", &n);
    // The suffix is matched with its case, so x.dfs is out, and the name with a leading dot is out
    // too. The order is by byte value, which puts the capital C before a and b.
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(names[0], "C.DFS");
    EXPECT_STREQ(names[1], "a.DFS");
    EXPECT_STREQ(names[2], "b.DFS");
    tarn_disc_free_names(names, n);
    names = tarn_disc_list_dir(d.path.c_str(), nullptr, &n);
    // Without a suffix x.dfs and z.BPE join the three, while .h.DFS stays hidden.
    EXPECT_EQ(n, 5);
    tarn_disc_free_names(names, n);
    // A missing directory gives a null list and sets the count to 0, overwriting the 5 left from
    // the call before.
    EXPECT_EQ(tarn_disc_list_dir((d / "none").c_str(), nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
}

}  // namespace
