/*
 * Builds small synthetic game trees and pack files in temporary directories, opens them through
 * the asset lookup and checks that the same content comes back from either source. Data goes from
 * the writers to disk, then through a lookup to an archive handle, and from there to textures,
 * sound banks or raw bytes. Archive handles belong to their lookup, while decoded textures and
 * banks belong to the caller, so small owner structs release them even when a failed assertion
 * leaves a test early. The region and the texture hook are set without naming a lookup, so tests
 * that touch them set them explicitly around the calls that depend on them.
 */
#include "format/assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/tim.h"
#include "game/edition.h"
#include "pack/cds.h"
#include "pack/mov.h"
#include "pack/pack.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/flac_writer.h"
#include "writers/str.h"
#include "writers/synth_game.h"
#include "writers/synth_pack.h"

namespace {

// Starts zeroed, so the destructor can also run on a texture that was never filled, as happens
// when decoding is refused.
struct texture {
    tarn_texture t{};
    ~texture() { tarn_texture_free(&t); }
};
struct bank {
    tarn_sound_bank b{};
    ~bank() { tarn_sound_bank_free(&b); }
};
// Declare this after the temp_dir it reads from: locals are destroyed in reverse order, so the
// lookup closes before the directory object goes. Archives taken from it must not be used after
// that.
struct lookup {
    tarn_assets *a;
    explicit lookup(tarn_assets *x) : a(x) {}
    ~lookup() { tarn_assets_close(a); }
};

// Kind and dimensions are asserted first because the byte counts below are computed from x alone
// and must hold for y too. A failed ASSERT leaves only this helper; the calling test carries on.
void expect_same_texture(const tarn_texture &x, const tarn_texture &y) {
    ASSERT_EQ(x.kind, y.kind);
    ASSERT_EQ(x.width, y.width);
    ASSERT_EQ(x.height, y.height);
    // RGBA takes 4 bytes a pixel. The other kind takes one index byte a pixel plus palettes of 256
    // two-byte colours, so two palettes compare 1024 bytes.
    size_t n = (size_t)x.width * x.height;
    if (x.kind == TARN_TEXTURE_RGBA) {
        EXPECT_EQ(0, std::memcmp(x.pixels, y.pixels, n * 4));
    } else {
        EXPECT_EQ(0, std::memcmp(x.indices, y.indices, n));
        ASSERT_EQ(x.palette_count, y.palette_count);
        EXPECT_EQ(0, std::memcmp(x.palettes, y.palettes, 2 * 256 * (size_t)x.palette_count));
    }
}

void expect_same_bank(const tarn_sound_bank &x, const tarn_sound_bank &y) {
    ASSERT_EQ(x.clip_count, y.clip_count);
    for (int i = 0; i < x.clip_count; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(x.clips[i].name, y.clips[i].name);
        EXPECT_EQ(x.clips[i].frames, y.clips[i].frames);
        EXPECT_EQ(x.clips[i].rate, y.clips[i].rate);
        EXPECT_EQ(x.clips[i].loop_start, y.clips[i].loop_start);
        // A buffer handed back through fx or fy is the caller's to free, and px or py may point
        // into it, so both are freed only after the samples are compared.
        int16_t *fx = nullptr, *fy = nullptr;
        const int16_t *px = tarn_sound_samples(&x.clips[i], &fx), *py = tarn_sound_samples(&y.clips[i], &fy);
        ASSERT_NE(px, nullptr);
        ASSERT_NE(py, nullptr);
        // Clips have one 16-bit sample per frame, hence 2 bytes times the frame count.
        EXPECT_EQ(0, std::memcmp(px, py, 2 * (size_t)x.clips[i].frames));
        tarn_free(fx);
        tarn_free(fy);
    }
    ASSERT_EQ(x.cue_count, y.cue_count);
    for (int i = 0; i < x.cue_count; i++) {
        const tarn_sound_cue &a = x.cues[i], &b = y.cues[i];
        // Cues are compared field by field rather than with memcmp, so padding bytes cannot cause
        // a false difference.
        EXPECT_TRUE(a.id == b.id && a.clip == b.clip && a.rate == b.rate && a.level == b.level && a.bank == b.bank &&
                    a.gain == b.gain && a.pan == b.pan && a.program_pan == b.program_pan)
            << i;
    }
}

// Everything one archive gives: kinds, textures, banks, raw bytes and places.
void expect_same_archive(tarn_archive *x, tarn_archive *y) {
    ASSERT_EQ(tarn_archive_count(x), tarn_archive_count(y));
    // Entries are compared by index, so both archives must list the same content in the same
    // order. Kinds must match first, since the kind of x alone picks the accessor used on both.
    for (uint32_t i = 0; i < tarn_archive_count(x); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(tarn_archive_kind(x, i), tarn_archive_kind(y, i));
        if (tarn_archive_kind(x, i) == TARN_ENTRY_TEXTURE) {
            texture tx, ty;
            ASSERT_EQ(tarn_archive_texture(x, i, &tx.t), 1);
            ASSERT_EQ(tarn_archive_texture(y, i, &ty.t), 1);
            expect_same_texture(tx.t, ty.t);
            // The place in video memory is checked apart from the pixels, because decoding a
            // texture does not return it.
            uint32_t fx = 0, fy = 0;
            tarn_vram_rect rx{}, ry{};
            ASSERT_EQ(tarn_archive_tim_place(x, i, &fx, &rx), 1);
            ASSERT_EQ(tarn_archive_tim_place(y, i, &fy, &ry), 1);
            EXPECT_EQ(fx, fy);
            EXPECT_EQ(0, std::memcmp(&rx, &ry, sizeof rx));
        } else if (tarn_archive_kind(x, i) == TARN_ENTRY_SOUNDS) {
            bank bx, by;
            ASSERT_EQ(tarn_archive_sounds(x, i, &bx.b), 1);
            ASSERT_EQ(tarn_archive_sounds(y, i, &by.b), 1);
            expect_same_bank(bx.b, by.b);
        } else {
            size_t sx = 9, sy = 9;
            const uint8_t *px = tarn_archive_raw(x, i, &sx), *py = tarn_archive_raw(y, i, &sy);
            ASSERT_NE(px, nullptr);
            ASSERT_NE(py, nullptr);
            ASSERT_EQ(sx, sy);
            EXPECT_EQ(0, std::memcmp(px, py, sx));
        }
    }
}

TEST(Assets, DiscTreeAndPackGiveTheSameArchives) {
    tw::synth_disc d = tw::synth_game();
    tt::temp_dir tmp;
    ASSERT_TRUE(tw::synth_write_tree(d.files, tmp / "tree"));
    std::vector<tw::pack_item> items = tw::synth_pack_files({d.files[0], d.files[1]});
    std::vector<tw::pack_item> arc = tw::synth_explode(tw::synth_archive, d.archive, {2});
    // The second archive gets its textures stored in another form than the first: the pack names
    // checked below end in .pal.png for one and .tim for the other. Both forms have to decode to
    // what the disc tree gives.
    std::vector<tw::pack_item> tims = tw::synth_explode(tw::synth_packed, d.archive, {}, false);
    items.insert(items.end(), arc.begin(), arc.end());
    items.insert(items.end(), tims.begin(), tims.end());
    ASSERT_TRUE(tw::synth_write_pack(tmp / "game.pak", items));

    // Starting from another region shows that opening the tree is what switches it to PAL.
    tarn_region_set(TARN_REGION_JA);
    lookup tree(tarn_assets_open((tmp / "tree").c_str()));
    ASSERT_NE(tree.a, nullptr);
    EXPECT_EQ(tarn_region_get(), TARN_REGION_PAL);
    EXPECT_EQ(tarn_region_detected(), 1);
    tarn_archive *dir_arc = tarn_assets_archive(tree.a, tw::synth_archive);
    ASSERT_NE(dir_arc, nullptr);
    EXPECT_EQ(tarn_archive_from_tree(dir_arc), 1);
    ASSERT_EQ(tarn_archive_count(dir_arc), (uint32_t)tw::synth_entries);
    // Asking again for an open archive returns the same handle, not a second copy.
    EXPECT_EQ(tarn_assets_archive(tree.a, tw::synth_archive), dir_arc);  // opened once
    for (int k = tw::synth_tim4; k <= tw::synth_tim24; k++) EXPECT_EQ(tarn_archive_kind(dir_arc, (uint32_t)k), TARN_ENTRY_TEXTURE);
    EXPECT_EQ(tarn_archive_kind(dir_arc, tw::synth_sounds), TARN_ENTRY_SOUNDS);
    EXPECT_EQ(tarn_archive_kind(dir_arc, tw::synth_raw), TARN_ENTRY_RAW);
    uint32_t flags = 0;
    tarn_vram_rect r{};
    // In a TIM, flag word 8 means 4 bits a pixel with a palette. Places are counted in 16-bit
    // units of video memory, so a width of 4 covers 16 pixels.
    ASSERT_EQ(tarn_archive_tim_place(dir_arc, tw::synth_tim4, &flags, &r), 1);
    EXPECT_EQ(flags, 8u);
    EXPECT_EQ(r.x, 320);
    EXPECT_EQ(r.y, 64);
    EXPECT_EQ(r.w, 4);
    bank sounds;
    ASSERT_EQ(tarn_archive_sounds(dir_arc, tw::synth_sounds, &sounds.b), 1);
    EXPECT_EQ(sounds.b.clip_count, 3);
    EXPECT_EQ(sounds.b.cue_count, 5);

    // The BPE-packed copy opens like the archive it packs.
    tarn_archive *packed = tarn_assets_archive(tree.a, tw::synth_packed);
    ASSERT_NE(packed, nullptr);
    expect_same_archive(dir_arc, packed);

    lookup pak(tarn_assets_open_pack_file((tmp / "game.pak").c_str()));
    ASSERT_NE(pak.a, nullptr);
    EXPECT_EQ(tarn_region_detected(), 1);
    // A lookup over a pack alone has an empty root rather than a null one.
    EXPECT_STREQ(tarn_assets_root(pak.a), "");
    tarn_archive *pack_arc = tarn_assets_archive(pak.a, tw::synth_archive);
    ASSERT_NE(pack_arc, nullptr);
    EXPECT_EQ(tarn_archive_from_tree(pack_arc), 0);
    // The tree's archive is the reference for every comparison here, so its lookup has to stay
    // open until the last of them.
    expect_same_archive(dir_arc, pack_arc);
    tarn_archive *pack_tims = tarn_assets_archive(pak.a, tw::synth_packed);
    ASSERT_NE(pack_tims, nullptr);
    expect_same_archive(dir_arc, pack_tims);
    EXPECT_GE(tarn_pack_find(tarn_assets_pack(pak.a), "arc/DFS1/G_COMM_E.DFS/000.pal.png"), 0);
    EXPECT_GE(tarn_pack_find(tarn_assets_pack(pak.a), "arc/DFS1/SELECT_E.BPE/000.tim"), 0);
    bank through_pack;
    ASSERT_EQ(tarn_archive_sounds(pack_arc, tw::synth_sounds, &through_pack.b), 1);
    // The two clips differ in how they are stored, yet the comparison above already found their
    // samples equal to those from the disc tree. Encoding is therefore not part of what
    // expect_same_bank compares.
    EXPECT_EQ(through_pack.b.clips[2].encoding, TARN_SOUND_FLAC);
    EXPECT_EQ(through_pack.b.clips[0].encoding, TARN_SOUND_VAG);
    size_t size = 0;
    // Bytes from tarn_assets_file are borrowed from the lookup and are not freed here, unlike
    // those from tarn_assets_read.
    const uint8_t *cnf = tarn_assets_file(pak.a, "SYSTEM.CNF", &size);
    ASSERT_NE(cnf, nullptr);
    EXPECT_EQ(tw::bytes(cnf, cnf + size), d.files[0].data);
}

// Follows one name through the file cache. A and ONLY take two places and F0 to F61 take 62, which
// fills all 64. The next store must then push out the oldest one.
TEST(Assets, CacheReplacesInStoreOrderAndPrefersTheDirectory) {
    tt::temp_dir tmp;
    tt::write_file(tmp / "tree/A", "old");
    ASSERT_TRUE(tw::synth_write_pack(tmp / "p.pak", {{"file/A", {'p', 'a', 'c', 'k'}, 3, 0}, {"file/ONLY", {'o'}, 3, 0}}));
    // A exists in both sources and ONLY just in the pack, so reading "old" shows that the
    // directory wins. The root comes back without the trailing slash given here.
    lookup a(tarn_assets_open_both((tmp / "tree/").c_str(), (tmp / "p.pak").c_str()));
    ASSERT_NE(a.a, nullptr);
    EXPECT_STREQ(tarn_assets_root(a.a), (tmp / "tree").c_str());
    size_t n = 0;
    const uint8_t *p = tarn_assets_file(a.a, "A", &n);
    ASSERT_EQ(std::string((const char *)p, n), "old");
    p = tarn_assets_file(a.a, "ONLY", &n);
    ASSERT_EQ(std::string((const char *)p, n), "o");
    // The file changes on disk while its old bytes are cached, so the text returned later tells a
    // cache hit from a fresh read.
    tt::write_file(tmp / "tree/A", "new");
    for (int i = 0; i < 62; i++) {
        tt::write_file(tmp / ("tree/F" + std::to_string(i)), std::to_string(i));
        ASSERT_NE(tarn_assets_file(a.a, ("F" + std::to_string(i)).c_str(), nullptr), nullptr);
    }
    // This hit does not renew A's place. If it did, the next store would push out ONLY instead and
    // A would still read "old".
    p = tarn_assets_file(a.a, "A", &n);  // still cached: 64 files stored so far
    EXPECT_EQ(std::string((const char *)p, n), "old");
    tt::write_file(tmp / "tree/LAST", "x");
    ASSERT_NE(tarn_assets_file(a.a, "LAST", nullptr), nullptr);  // the 65th store replaces A
    p = tarn_assets_file(a.a, "A", &n);
    EXPECT_EQ(std::string((const char *)p, n), "new");
    // This copy belongs to the caller and has to be freed.
    uint8_t *own = tarn_assets_read(a.a, "ONLY", &n);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(n, 1u);
    tarn_free(own);
    EXPECT_EQ(tarn_assets_file(a.a, "MISSING", &n), nullptr);
    // An overlong name is refused with null, just like a missing one.
    EXPECT_EQ(tarn_assets_file(a.a, std::string(300, 'x').c_str(), &n), nullptr);
    tarn_assets_prefetch(a.a, "ONLY");
    tarn_assets_prefetch(a.a, "A");

    // A pack that does not open leaves a lookup over the directory alone.
    lookup dir_only(tarn_assets_open_both((tmp / "tree").c_str(), (tmp / "absent.pak").c_str()));
    ASSERT_NE(dir_only.a, nullptr);
    EXPECT_EQ(tarn_assets_pack(dir_only.a), nullptr);
    EXPECT_NE(tarn_assets_file(dir_only.a, "A", &n), nullptr);
    // ONLY lives in the pack, so null here confirms that nothing but the directory is searched.
    EXPECT_EQ(tarn_assets_file(dir_only.a, "ONLY", &n), nullptr);
    EXPECT_EQ(tarn_assets_open_pack_file((tmp / "absent.pak").c_str()), nullptr);
}

// Each index starts with a "TARNARC 1" line, followed by one line per entry with its number, kind
// and size. The broken ones differ from a good index in one respect each: SKIP jumps from 0 to 2,
// FEW lacks a size, HEAD has another version number and LONG has a kind name that is too long.
TEST(Assets, ArchiveIndexesFromThePack) {
    tt::temp_dir tmp;
    auto text = [](const std::string &s) { return tw::bytes(s.begin(), s.end()); };
    std::vector<tw::pack_item> items = {
        {"arc/GOOD/index", text("TARNARC 1\n0 raw 3\n1 raw 0\n2 raw 10\n3 odd 2\n"), 3, 1},
        {"arc/GOOD/000.raw", {1, 2, 3}, 3, 1},
        {"arc/GOOD/002.raw", {4, 5, 6, 7}, 3, 1},  // listed as 10 bytes, 4 present
        {"arc/GOOD/003.raw", {8, 9}, 3, 1},
        {"arc/SKIP/index", text("TARNARC 1\n0 raw 1\n2 raw 1\n"), 3, 1},
        {"arc/FEW/index", text("TARNARC 1\n0 raw\n"), 3, 1},
        {"arc/HEAD/index", text("TARNARC 2\n"), 3, 1},
        {"arc/EMPTY/index", text("TARNARC 1\n"), 3, 1},
        {"arc/LONG/index", text("TARNARC 1\n0 longkind 1\n"), 3, 1},
    };
    ASSERT_TRUE(tw::synth_write_pack(tmp / "p.pak", items));
    lookup a(tarn_assets_open_pack_file((tmp / "p.pak").c_str()));
    ASSERT_NE(a.a, nullptr);
    tarn_archive *good = tarn_assets_archive(a.a, "GOOD");
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(tarn_archive_count(good), 4u);
    size_t n = 99;
    const uint8_t *p = tarn_archive_raw(good, 1, &n);
    EXPECT_NE(p, nullptr);  // listed size 0 and no entry: an empty, non-null buffer
    EXPECT_EQ(n, 0u);
    p = tarn_archive_raw(good, 2, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 4u);  // the bytes present, not the listed 10
    EXPECT_EQ(tarn_archive_raw(good, 2, &n), p);  // kept by the archive
    // The unknown kind "odd" is not an error: the entry is treated as raw and the archive still
    // opens.
    EXPECT_EQ(tarn_archive_kind(good, 3), TARN_ENTRY_RAW);
    // With 4 entries the last index is 3, so 4 is the first one out of range.
    EXPECT_EQ(tarn_archive_raw(good, 4, &n), nullptr);
    // Only textures have a place, so a raw entry gives 0, even with null outputs.
    EXPECT_EQ(tarn_archive_tim_place(good, 0, nullptr, nullptr), 0);
    texture none;
    EXPECT_EQ(tarn_archive_texture(good, 0, &none.t), 0);
    for (const char *bad : {"SKIP", "FEW", "HEAD", "LONG", "ABSENT"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tarn_assets_archive(a.a, bad), nullptr);
    }
    tarn_archive *empty = tarn_assets_archive(a.a, "EMPTY");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(tarn_archive_count(empty), 0u);
    // GOOD and EMPTY count as open; the five failed attempts left nothing behind.
    EXPECT_EQ(tarn_assets_mark(a.a), 2);
}

// A bank's text lists clips as a name and a rate, then cues; the samples of clip k sit in a
// separate entry named with k. Entries 0 and 2 hold valid text, and 1, 3 and 4 each break a rule.
TEST(Assets, SoundBankTextRules) {
    tt::temp_dir tmp;
    auto text = [](const std::string &s) { return tw::bytes(s.begin(), s.end()); };
    // A VAG block is 16 bytes and decodes to 28 samples. Byte 17 is the flag byte of the second
    // block, which ends the sound without adding samples, hence the 28 frames expected below.
    tw::bytes vag = tw::bytes(16, 0);
    vag.resize(32, 0);
    vag[17] = 7;  // an end block after one block of silence
    std::vector<tw::pack_item> items = {
        {"arc/S/index", text("TARNARC 1\n0 snd 0\n1 snd 0\n2 snd 0\n3 snd 0\n4 snd 0\n"), 3, 1},
        {"arc/S/000.snd", text("a 22050\ncue 1f 0 0 100 2\n"), 3, 1},
        {"arc/S/000.0.vag", vag, 3, 1},
        {"arc/S/001.snd", text("a 22050\ncue 1f 0 0 100 2 1 2\n"), 3, 1},
        {"arc/S/001.0.vag", vag, 3, 1},
        {"arc/S/002.snd", text(""), 3, 1},
        {"arc/S/003.snd", text("missing 11025 5\n"), 3, 1},
        {"arc/S/004.snd", text("stereo 11025\n"), 3, 1},
        {"arc/S/004.0.flac", tw::flac_pcm_file(11025, 2, {1, 2, 3, 4}), 2, 0},
    };
    ASSERT_TRUE(tw::synth_write_pack(tmp / "p.pak", items));
    lookup a(tarn_assets_open_pack_file((tmp / "p.pak").c_str()));
    tarn_archive *s = tarn_assets_archive(a.a, "S");
    ASSERT_NE(s, nullptr);
    bank ok;
    ASSERT_EQ(tarn_archive_sounds(s, 0, &ok.b), 1);
    ASSERT_EQ(ok.b.clip_count, 1);
    // No loop is marked in the sample data, and -1 says so, since 0 would be a valid start.
    EXPECT_EQ(ok.b.clips[0].loop_start, -1);
    EXPECT_EQ(ok.b.clips[0].frames, 28);
    ASSERT_EQ(ok.b.cue_count, 1);
    // Cue numbers in the text are hexadecimal: "1f" is 31.
    EXPECT_EQ(ok.b.cues[0].id, 0x1f);
    // A cue with five values gets full gain and pan 64. Entry 1 carries seven values and the whole
    // bank is refused.
    EXPECT_EQ(ok.b.cues[0].gain, TARN_SOUND_FULL_GAIN);
    EXPECT_EQ(ok.b.cues[0].pan, 64);
    // Empty text is a valid bank without clips, not a failure.
    bank empty;
    EXPECT_EQ(tarn_archive_sounds(s, 2, &empty.b), 1);
    EXPECT_EQ(empty.b.clip_count, 0);
    // Entry 1 has the wrong number of cue values, entry 3 has no sample file to go with its clip,
    // and entry 4 supplies stereo samples.
    for (uint32_t bad : {1u, 3u, 4u}) {
        SCOPED_TRACE(bad);
        bank b;
        EXPECT_EQ(tarn_archive_sounds(s, bad, &b.b), 0);
        // Entry 1 fails only at its cue line, after a good clip line, and still must leave no
        // clips in the output.
        EXPECT_EQ(b.b.clips, nullptr);
    }
}

// The mark is the number of open archives, and releasing since a mark closes those opened after it
// unless they are kept.
TEST(Assets, ArchiveLimitAndScopedRelease) {
    tt::temp_dir tmp;
    std::vector<tw::pack_item> items;
    // An index with just the header line is a valid empty archive, so many can be opened cheaply.
    for (int i = 0; i < 194; i++) items.push_back({"arc/A" + std::to_string(i) + "/index", {'T', 'A', 'R', 'N', 'A', 'R', 'C', ' ', '1', '\n'}, 3, 1});
    ASSERT_TRUE(tw::synth_write_pack(tmp / "p.pak", items));
    lookup a(tarn_assets_open_pack_file((tmp / "p.pak").c_str()));
    std::vector<tarn_archive *> open;
    for (int i = 0; i < 192; i++) {
        open.push_back(tarn_assets_archive(a.a, ("A" + std::to_string(i)).c_str()));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    // Comparing the count before and after shows that the refusal logs exactly one line.
    uint32_t lines = tarn_log_count();
    EXPECT_EQ(tarn_assets_archive(a.a, "A192"), nullptr);
    ASSERT_EQ(tarn_log_count(), lines + 1);
    char line[TARN_LOG_LINE_BYTES];
    int level = 0;
    tarn_log_get(tarn_log_count() - 1, line, sizeof line, &level);
    EXPECT_STREQ(line, "assets: more than 192 archives open; A192 not opened");
    tarn_assets_release_since(a.a, 192);  // mark == count: nothing happens
    EXPECT_EQ(tarn_assets_mark(a.a), 192);
    tarn_archive_keep(open[5]);
    tarn_archive_keep(open[100]);
    // Keeps are counted: two keeps and one unkeep leave archive 100 held once, so it survives the
    // release along with archive 5.
    tarn_archive_keep(open[100]);
    tarn_archive_unkeep(open[100]);
    // Of the 192 archives only 5 and 100 stay open. The other pointers in open are stale from here
    // on and must not be used.
    tarn_assets_release_since(a.a, 0);
    EXPECT_EQ(tarn_assets_mark(a.a), 2);
    // Getting the old pointers back shows that the kept archives were not closed and reopened.
    EXPECT_EQ(tarn_assets_archive(a.a, "A5"), open[5]);
    EXPECT_EQ(tarn_assets_archive(a.a, "A100"), open[100]);
    // The release made room, so the name refused at the limit now opens.
    EXPECT_NE(tarn_assets_archive(a.a, "A192"), nullptr);
    // Unlike a release, this also closes archives that are still kept, so the mark falls to 0.
    tarn_assets_drop_archives(a.a);
    EXPECT_EQ(tarn_assets_mark(a.a), 0);
}

// Returning 0 leaves the decoded texture as it is, and 1 puts out in its place. The kind test also
// shows that the hook runs after decoding.
int replace_with_red(const char *archive, uint32_t index, const tarn_texture *decoded, tarn_texture *out) {
    if (std::strcmp(archive, "DFS1/G_COMM_E.DFS") != 0 || index != 2 || decoded->kind != TARN_TEXTURE_RGBA) return 0;
    std::memset(out, 0, sizeof *out);
    out->kind = TARN_TEXTURE_RGBA;
    out->width = out->height = 1;
    // The pixels come from tarn_alloc because the receiver releases them with tarn_texture_free.
    out->pixels = static_cast<uint8_t *>(tarn_alloc(4));
    const uint8_t red[4] = {255, 0, 0, 255};
    std::memcpy(out->pixels, red, 4);
    return 1;
}

TEST(Assets, TextureHookReplacesDecodedTextures) {
    tw::synth_disc d = tw::synth_game();
    tt::temp_dir tmp;
    ASSERT_TRUE(tw::synth_write_tree(d.files, tmp.path));
    lookup a(tarn_assets_open(tmp.path.c_str()));
    tarn_archive *ar = tarn_assets_archive(a.a, tw::synth_archive);
    ASSERT_NE(ar, nullptr);
    tarn_assets_set_texture_hook(replace_with_red);
    texture replaced, kept;
    ASSERT_EQ(tarn_archive_texture(ar, 2, &replaced.t), 1);
    ASSERT_EQ(tarn_archive_texture(ar, 3, &kept.t), 1);
    // The hook is not tied to a lookup, so it is cleared here to keep later tests from seeing it.
    tarn_assets_set_texture_hook(nullptr);
    EXPECT_EQ(replaced.t.width, 1u);
    EXPECT_EQ(replaced.t.pixels[0], 255);
    // Entry 3 went through the same hook, which returned 0, so it keeps its own width of 2 instead
    // of the replacement's 1.
    EXPECT_EQ(kept.t.width, 2u);
}

// A raw CD sector is 2352 bytes. Movies are stored packed, and the test reads them both in packed
// form and expanded back to sectors.
TEST(Assets, MoviesFromThePack) {
    std::vector<uint8_t> sectors(2 * 2352);
    for (size_t i = 0; i < sectors.size(); i++) sectors[i] = (uint8_t)(i * 7);
    size_t packed_len = 0;
    uint8_t *packed = tarn_cds_pack(sectors.data(), 2, &packed_len);
    ASSERT_NE(packed, nullptr);
    tt::temp_dir tmp;
    const std::vector<uint8_t> movie = tw::str_sample_movie(3, true);
    size_t mov_len = 0;
    uint8_t *mov = tarn_movie_pack(movie.data(), (uint32_t)(movie.size() / 2352), &mov_len);
    ASSERT_NE(mov, nullptr);
    // B.STR starts with a movie pack's magic but has only zeros after it, so it is recognised and
    // then fails to expand.
    ASSERT_TRUE(tw::synth_write_pack(tmp / "p.pak", {{"cds/STR/A.STR", tw::bytes(packed, packed + packed_len), 3, 0},
                                                     {"cds/STR/B.STR", {'M', 'O', 'V', '1', 0, 0, 0, 0}, 3, 0},
                                                     {"cds/STR/C.STR", tw::bytes(mov, mov + mov_len), 3, 0}}));
    // The pack items hold copies, so this buffer can go now; packed is still needed for the
    // comparison below.
    tarn_free(mov);
    lookup a(tarn_assets_open_pack_file((tmp / "p.pak").c_str()));
    size_t n = 0;
    int is_packed = 0;
    uint8_t *m = tarn_assets_read_movie(a.a, "STR/A.STR", &n, &is_packed);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(is_packed, 1);
    // tarn_assets_read_movie hands over the stored bytes without expanding them and reports that
    // through is_packed.
    EXPECT_EQ(tw::bytes(m, m + n), tw::bytes(packed, packed + packed_len));
    tarn_free(m);
    tarn_free(packed);
    // With exact set, a plain read has to give back every byte of the original sectors, whichever
    // of the two packers stored them.
    tarn_assets_set_exact(a.a, 1);
    uint8_t *whole = tarn_assets_read(a.a, "STR/A.STR", &n);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(n, sectors.size());
    EXPECT_EQ(0, std::memcmp(whole, sectors.data(), n));
    tarn_free(whole);
    EXPECT_EQ(tarn_assets_read(a.a, "STR/B.STR", &n), nullptr);  // a damaged movie pack
    whole = tarn_assets_read(a.a, "STR/C.STR", &n);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(tw::bytes(whole, whole + n), movie);
    tarn_free(whole);
}

// A name shorter than four characters is padded with an underscore, so "KID", 'B', 2 gives
// P_KID_B2. The last argument picks the folder: 1 and 3 have a language letter, 4 has none, and 9,
// which is out of range, falls back to PLAYER2.
TEST(Assets, DancerAndStagePaths) {
    EXPECT_STREQ(tarn_assets_char_path(nullptr, "TOZA", 'A', 1, 1), "PLAYER1E/P_TOZAA1.DFS");
    EXPECT_STREQ(tarn_assets_char_path(nullptr, "KID", 'B', 2, 3), "PLAYER3E/P_KID_B2.DFS");
    EXPECT_STREQ(tarn_assets_char_path(nullptr, "KID", 'B', 2, 9), "PLAYER2/P_KID_B2.DFS");
    EXPECT_STREQ(tarn_assets_char_path(nullptr, "TOZA", 'C', 3, 4), "PLAYER4/P_TOZAC3.DFS");
    EXPECT_STREQ(tarn_assets_stage_path(nullptr, "TOZA"), "STAGEE/ST_TOZA.DFS");
}

}  // namespace
