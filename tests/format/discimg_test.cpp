/*
 * Builds ISO 9660 images in memory, some of them damaged on purpose, writes them to a temporary
 * folder and checks how the reader opens and extracts them. The usual path is a file list, a raw
 * or cooked image made from it, an opened handle, then one extraction whose result, totals, log
 * lines and output tree are compared. Damage is made by patching directory records in the image
 * bytes before they are written. Handles and log streams belong to small owner types, so an
 * assertion that returns early still releases them.
 */
#include "format/discimg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "writers/cd_sectors.h"
#include "writers/iso9660.h"
#include "writers/synth_game.h"

namespace {

// Owns one image handle for the length of a test. A failed open leaves img null with the reason in
// err, and the destructor then passes that null to the close call.
struct opened {
    tarn_discimg *img = nullptr;
    char err[1024] = "";
    explicit opened(const std::string &path) { img = tarn_discimg_open(path.c_str(), err, sizeof err); }
    ~opened() { tarn_discimg_close(img); }
};

// The log lines of one extraction.
struct log_capture {
    // Both must be declared before f: members are initialised in declaration order, so further
    // down their own initialisers would run after open_memstream had been given their addresses.
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    // Call it once. The stream has to be closed before text and size are read, since
    // open_memstream brings them up to date only on a flush or close; clearing f and text keeps
    // the destructor from releasing them again.
    std::string done() {
        std::fclose(f);
        f = nullptr;
        std::string s(text ? text : "", size);
        free(text);
        text = nullptr;
        return s;
    }
    ~log_capture() {
        if (f) std::fclose(f);
        free(text);
    }
};

void collect(void *user, const char *rel) { static_cast<std::vector<std::string> *>(user)->push_back(rel); }

bool is_form2(const tw::iso_file &f) { return f.path.rfind("XA/", 0) == 0 || f.path.rfind("STR/", 0) == 0; }

// Every plain file of the disc came out with its bytes; DUMMY.BIN did not.
void expect_tree(const tt::temp_dir &out, const tw::synth_disc &d) {
    // Form 2 files fall through both branches, because what becomes of them depends on the kind of
    // image; the tests check them on their own.
    for (const tw::iso_file &f : d.files) {
        SCOPED_TRACE(f.path);
        if (f.path == "DUMMY.BIN") {
            EXPECT_FALSE(tt::file_exists(out / f.path));
        } else if (!is_form2(f)) {
            EXPECT_EQ(tt::read_file(out / f.path), f.data);
        }
    }
}

TEST(DiscImage, RawMode2WithCueSheetExtractsTheWholeTree) {
    tw::synth_disc d = tw::synth_game();
    tt::temp_dir tmp;
    tw::bytes bin = tw::iso_raw(d.files);
    // Every Form 1 sector the kit writes carries P and Q parity that an independent check accepts.
    for (size_t at = 0; at < bin.size(); at += 2352) {
        // Byte 18 is the submode byte of the subheader, after 12 sync and 4 header bytes, and its
        // bit 0x20 marks Form 2. Such sectors carry no P and Q parity, so they are passed over.
        if (!(bin[at + 18] & 0x20)) {
            ASSERT_TRUE(cdw::form1_parity_checks(bin.data() + at)) << at / 2352;
        }
    }
    ASSERT_TRUE(tt::write_file(tmp / "game.bin", bin));
    ASSERT_TRUE(tt::write_file(tmp / "Game.CUE", tw::cue_sheet("game.bin")));
    opened o(tmp / "Game.CUE");
    ASSERT_NE(o.img, nullptr) << o.err;
    EXPECT_EQ(tarn_discimg_is_raw(o.img), 1);
    // 12 sync bytes, 4 header bytes and 8 subheader bytes come before the user data.
    EXPECT_EQ(o.img->user_offset, 24);
    EXPECT_EQ(tarn_discimg_has_root_file(o.img, "SYSTEM.CNF"), 1);
    EXPECT_EQ(tarn_discimg_has_root_file(o.img, "DFS1"), 0);  // a directory, not a file
    char cnf[64] = {};
    // The buffer is zeroed and larger than the 10 bytes asked for, so what was read can be
    // compared as a string.
    size_t got = tarn_discimg_read_root_file(o.img, "SYSTEM.CNF", cnf, 10);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(cnf), std::string(d.files[0].data.begin(), d.files[0].data.begin() + 10));

    tt::temp_dir out;
    std::vector<std::string> seen;
    tarn_discimg_totals t;
    log_capture log;
    ASSERT_EQ(tarn_discimg_extract(o.img, out.path.c_str(), log.f, collect, &seen, &t), 1);
    EXPECT_EQ(log.done(), "");
    expect_tree(out, d);
    EXPECT_EQ(t.dummies, 1u);
    EXPECT_EQ(t.form2_skipped, 0u);
    EXPECT_EQ(t.files, (uint32_t)d.files.size() - 1);
    EXPECT_EQ(seen.size(), t.files);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "DFS1/G_COMM_E.DFS"), seen.end());
    // A Form 2 file comes out as whole raw sectors, with its data after the subheader.
    const tw::iso_file &xa = d.files[4];
    tw::bytes raw = tt::read_file(out / xa.path);
    // Each sector has 24 bytes of framing, 2324 of data and 4 of checksum, 2352 in all; data byte
    // 2324 therefore lands at raw byte 2352 + 24 = 2376.
    ASSERT_EQ(raw.size(), 3u * 2352);
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(raw[(size_t)s * 2352 + 18] & 0x20, 0x20);
        EXPECT_TRUE(std::equal(xa.data.begin() + s * 2324, xa.data.begin() + (s + 1) * 2324,
                               raw.begin() + s * 2352 + 24));
    }
}

TEST(DiscImage, CookedImagesLeaveOutSongsAndMovies) {
    tw::synth_disc d = tw::synth_game();
    tt::temp_dir tmp;
    std::vector<std::string> images = {tmp / "ours.iso"};
    ASSERT_TRUE(tt::write_file(images[0], tw::iso_cooked(d.files)));
    // When genisoimage is installed, a second image of the same tree tests the reader against a
    // writer other than the kit's.
    if (tt::have_tool("genisoimage")) {
        ASSERT_TRUE(tw::synth_write_tree(d.files, tmp / "tree"));
        tt::run_result r = tt::run_command("genisoimage", {"-quiet", "-iso-level", "2", "-o", tmp / "made.iso", tmp / "tree"});
        ASSERT_EQ(r.status, 0) << r.err;
        images.push_back(tmp / "made.iso");
    }
    for (const std::string &path : images) {
        SCOPED_TRACE(path);
        opened o(path);
        ASSERT_NE(o.img, nullptr) << o.err;
        EXPECT_EQ(tarn_discimg_is_raw(o.img), 0);
        tt::temp_dir out;
        tarn_discimg_totals t;
        log_capture log;
        ASSERT_EQ(tarn_discimg_extract(o.img, out.path.c_str(), log.f, nullptr, nullptr, &t), 1);
        std::string lines = log.done();
        expect_tree(out, d);
        // One song and one movie: a 2048-byte sector has no room for the 2324 data bytes of a Form
        // 2 sector.
        EXPECT_EQ(t.form2_skipped, 2u);
        EXPECT_FALSE(tt::file_exists(out / "XA/VIVIDAV1.XA"));
        EXPECT_NE(lines.find("discimg: XA/VIVIDAV1.XA holds Mode 2 Form 2 sectors, which a cooked (2048-byte) image "
                             "has cut short: extract it from the .bin / .cue\n"),
                  std::string::npos);
        EXPECT_NE(lines.find("discimg: STR/OPEN.STR holds"), std::string::npos);
    }
}

TEST(DiscImage, TheKitsCookedImageReadsWithIsoinfo) {
    if (!tt::have_tool("isoinfo")) GTEST_SKIP() << "isoinfo is not installed";
    tw::synth_disc d = tw::synth_game();
    tt::temp_dir tmp;
    ASSERT_TRUE(tt::write_file(tmp / "ours.iso", tw::iso_cooked(d.files)));
    tt::run_result list = tt::run_command("isoinfo", {"-f", "-i", tmp / "ours.iso"});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const tw::iso_file &f : d.files) EXPECT_NE(list.out.find("/" + f.path + ";1\n"), std::string::npos) << f.path;
    tt::run_result one = tt::run_command("isoinfo", {"-i", tmp / "ours.iso", "-x", "/DFS1/G_COMM_E.DFS;1"});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(tw::bytes(one.out.begin(), one.out.end()), d.archive);
}

TEST(DiscImage, OpeningReportsOneReason) {
    tt::temp_dir tmp;
    std::vector<tw::iso_file> files = {{"A.TXT", {1, 2, 3}}};
    tw::bytes cooked = tw::iso_cooked(files);
    tt::write_file(tmp / "a.iso", cooked);
    // 2049 is a multiple of neither sector size. The blank image below has 20 sectors, so sector
    // 16 is there to be read but holds no descriptor.
    tt::write_file(tmp / "odd.img", tw::bytes(2049, 0));
    tt::write_file(tmp / "blank.iso", tw::bytes(2048 * 20, 0));
    tt::write_file(tmp / "audio.cue", "FILE \"a.iso\" BINARY\n  TRACK 01 AUDIO\n");
    tt::write_file(tmp / "empty.cue", "REM nothing here\n");
    tt::write_file(tmp / "lost.cue", "FILE lost.bin BINARY\nTRACK 01 MODE1/2048\n");
    struct {
        std::string path, error;
    } cases[] = {
        {tmp / "audio.cue", "the first track is not a data track: TRACK 01 AUDIO"},
        {tmp / "empty.cue", "no FILE / TRACK in the cue sheet: " + (tmp / "empty.cue")},
        {tmp / "none.cue", "cannot open the cue sheet: " + (tmp / "none.cue")},
        {tmp / "lost.cue", "cannot open the image: " + (tmp / "lost.bin")},
        {tmp / "odd.img", "neither 2352- nor 2048-byte sectors: " + (tmp / "odd.img")},
        {tmp / "blank.iso", "no ISO 9660 primary volume descriptor at sector 16: " + (tmp / "blank.iso")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        opened o(c.path);
        EXPECT_EQ(o.img, nullptr);
        EXPECT_EQ(std::string(o.err), c.error);
    }
    // This sheet names the image by its path under tmp, not by a bare name beside the sheet, and
    // its track type gives the 2048-byte sectors.
    tt::write_file(tmp / "cooked.cue", "FILE \"" + (tmp / "a.iso") + "\" BINARY\nTRACK 01 MODE2/2048\n");
    opened via_cue(tmp / "cooked.cue");
    ASSERT_NE(via_cue.img, nullptr) << via_cue.err;
    EXPECT_EQ(via_cue.img->sector_size, 2048);
}

TEST(DiscImage, RawMode1WithoutCueSheetUsesOffset16) {
    tt::temp_dir tmp;
    std::vector<tw::iso_file> files = {{"BOOT.EXE", tw::bytes(5000, 0x42)}};
    // Mode 1 sectors have no subheader, so user data starts right after 12 sync and 4 header
    // bytes.
    tt::write_file(tmp / "m1.bin", tw::iso_raw(files, 1));
    opened o(tmp / "m1.bin");
    ASSERT_NE(o.img, nullptr) << o.err;
    EXPECT_EQ(o.img->user_offset, 16);
    // The buffer is larger than the file, so the count returned must be the file's own 5000 and
    // not 6000 or whole sectors. The data spans three sectors: 2048 + 2048 + 904.
    tw::bytes back(6000);
    EXPECT_EQ(tarn_discimg_read_root_file(o.img, "BOOT.EXE", back.data(), back.size()), 5000u);
    back.resize(5000);
    EXPECT_EQ(back, files[0].data);
}

TEST(DiscImage, InheritedDescriptorOpensRewound) {
    tt::temp_dir tmp;
    std::vector<tw::iso_file> files = {{"A.TXT", {7}}};
    tt::write_file(tmp / "a.iso", tw::iso_cooked(files));
    int fd = open((tmp / "a.iso").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The offset is moved off zero so that the open works only if the reader does not depend on
    // where the descriptor stood.
    ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
    opened o("fd:" + std::to_string(fd));
    ASSERT_NE(o.img, nullptr) << o.err;
    EXPECT_EQ(tarn_discimg_has_root_file(o.img, "A.TXT"), 1);
    // Closed by hand so that the descriptor can be examined afterwards; img is cleared so that the
    // destructor does not close the handle a second time.
    tarn_discimg_close(o.img);
    o.img = nullptr;
    EXPECT_GE(fcntl(fd, F_GETFD), 0);  // still open for its owner
    close(fd);
    EXPECT_EQ(tarn_discimg_fopen("fd:12x"), nullptr);
}

// The offset of the directory record whose name begins with `name` in a cooked image (searched
// from the root directory on, past the path tables).
size_t record_of(const tw::bytes &img, const std::string &name) {
    // The root directory record sits at byte 156 of the volume descriptor in sector 16, with its
    // start sector two bytes in. Only the low 16 bits are read, which is enough while the root
    // lies below sector 65536.
    uint32_t root = img[16 * 2048 + 158] | img[16 * 2048 + 159] << 8;
    auto at = std::search(img.begin() + root * 2048, img.end(), name.begin(), name.end());
    // A record's name starts at its byte 33. The name must be present: a failed search gives an
    // offset near the end of the image, not an error.
    return (size_t)(at - img.begin()) - 33;
}

// A cooked image's song is left out by its folder alone, even when its recorded size reaches past
// the image (a size that counts Form 2 sectors); the rest of the tree still comes out.
TEST(DiscImage, CookedSongsAreLeftOutWhateverTheirRecordedSize) {
    std::vector<tw::iso_file> files = {{"XA/SONG.XA", tw::bytes(4096, 9)}, {"A.TXT", {1}}};
    tw::bytes img = tw::iso_cooked(files);
    // Byte 10 of a record starts its little-endian data size; the value set here is close to 2
    // GiB, far more than the image holds.
    tw::set32le(img, record_of(img, "SONG.XA") + 10, 0x7FFFF000);
    tt::temp_dir tmp;
    tt::write_file(tmp / "a.iso", img);
    opened o(tmp / "a.iso");
    ASSERT_NE(o.img, nullptr);
    tarn_discimg_totals t;
    log_capture log;
    EXPECT_EQ(tarn_discimg_extract(o.img, (tmp / "out").c_str(), log.f, nullptr, nullptr, &t), 1);
    EXPECT_EQ(log.done().find("runs past the image"), std::string::npos);
    EXPECT_EQ(t.form2_skipped, 1u);
    EXPECT_EQ(tt::read_file(tmp / "out/A.TXT"), tw::bytes{1});
}

TEST(DiscImage, NamesFromTheDiscNeverLeaveTheTarget) {
    // The optional last string is the name stored on the disc. DUMMY.BINX shows that the dummy
    // file is matched by its whole name, and README that the version and the trailing dot are
    // dropped. The name with a control byte is split into two literals because \x01B would be read
    // as a single escape.
    std::vector<tw::iso_file> files = {
        {"SUB/DUMMY.BIN", {1}},
        {"SUB/DUMMY.BINX", {2}},
        {"DOT", {3}, false, "README.;1"},
        {"ESC", {4}, false, "../ESCAPE.TXT;1"},
        {"UP", {5}, false, "..;1"},
        {"CTL", {6}, false, "A\x01" "B;1"},
        {"KEEP.TXT", {7}},
    };
    tt::temp_dir tmp;
    tt::write_file(tmp / "a.iso", tw::iso_cooked(files));
    opened o(tmp / "a.iso");
    ASSERT_NE(o.img, nullptr);
    std::string out = tmp / "out";
    tarn_discimg_totals t;
    log_capture log;
    ASSERT_EQ(tarn_discimg_extract(o.img, out.c_str(), log.f, nullptr, nullptr, &t), 1);
    std::string lines = log.done();
    EXPECT_FALSE(tt::file_exists(tmp / "ESCAPE.TXT"));
    EXPECT_FALSE(tt::file_exists(out + "/SUB/DUMMY.BIN"));
    EXPECT_EQ(tt::read_file(out + "/SUB/DUMMY.BINX"), tw::bytes{2});
    EXPECT_EQ(tt::read_file(out + "/README"), tw::bytes{3});
    EXPECT_EQ(tt::read_file(out + "/KEEP.TXT"), tw::bytes{7});
    EXPECT_EQ(t.dummies, 1u);
    // DUMMY.BINX, README and KEEP.TXT; the names with a slash, with two dots and with a control
    // byte are refused.
    EXPECT_EQ(t.files, 3u);
    EXPECT_NE(lines.find("not a plain file name"), std::string::npos);
}

TEST(DiscImage, DirectoriesThatLoopOrRunPastTheImage) {
    std::vector<tw::iso_file> files = {{"LOOPA.DAT", {1}},
                                       {"LOOPB.DAT", {2}},
                                       {"SUB/IN.TXT", {3}},
                                       {"TOP.TXT", {4}},
                                       {"D1/D2/D3/D4/D5/D6/D7/D8/AT8.TXT", {5}},
                                       {"D1/D2/D3/D4/D5/D6/D7/D8/D9/AT9.TXT", {6}}};
    tw::bytes img = tw::iso_cooked(files);
    uint32_t root = img[16 * 2048 + 158] | img[16 * 2048 + 159] << 8;
    // Turn both files into directories that point back at the root.
    for (const char *name : {"LOOPA.DAT", "LOOPB.DAT"}) {
        size_t r = record_of(img, name);
        // Byte 25 holds the flags, where 2 marks a directory; bytes 2 and 10 start the first
        // sector and the size.
        img[r + 25] = 2;
        tw::set32le(img, r + 2, root);
        tw::set32le(img, r + 10, 2048);
    }
    tt::temp_dir tmp;
    tt::write_file(tmp / "loop.iso", img);
    {
        opened o(tmp / "loop.iso");
        ASSERT_NE(o.img, nullptr);
        tarn_discimg_totals t;
        log_capture log;
        EXPECT_EQ(tarn_discimg_extract(o.img, (tmp / "out").c_str(), log.f, nullptr, nullptr, &t), 1);
        EXPECT_EQ(log.done(), "");
        // IN.TXT, TOP.TXT and AT8.TXT, each once: the two looping entries are passed over, and
        // like the depth limit they put nothing in the log.
        EXPECT_EQ(t.files, 3u);
        EXPECT_FALSE(tt::file_exists(tmp / "out/LOOPA.DAT/TOP.TXT"));
        // Eight levels below the root are walked; the ninth is skipped without a message.
        EXPECT_TRUE(tt::file_exists(tmp / "out/D1/D2/D3/D4/D5/D6/D7/D8/AT8.TXT"));
        EXPECT_FALSE(tt::file_exists(tmp / "out/D1/D2/D3/D4/D5/D6/D7/D8/D9"));
    }
    tw::bytes past = tw::iso_cooked(files);
    // Sector 99999 is far past the end, so this fails the whole extraction, unlike a loop or the
    // depth limit, with which it still returns 1.
    tw::set32le(past, record_of(past, "SUB") + 2, 99999);
    tt::write_file(tmp / "past.iso", past);
    opened o(tmp / "past.iso");
    ASSERT_NE(o.img, nullptr);
    log_capture log;
    EXPECT_EQ(tarn_discimg_extract(o.img, (tmp / "out2").c_str(), log.f, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(log.done().find("discimg: a directory runs past the image\n"), std::string::npos);
}

TEST(DiscImage, DamagedRecordLengthsEndTheSector) {
    std::vector<tw::iso_file> files = {{"A.TXT", {1}}, {"B.TXT", {2}}};
    tw::bytes img = tw::iso_cooked(files);
    size_t a = record_of(img, "A.TXT");
    // Byte 32 is the name length. A record's own length is one byte, at most 255, so a name ending
    // at 33 + 250 = 283 can fit in no record.
    img[a + 32] = 250;  // the name would run past its record
    tt::temp_dir tmp;
    tt::write_file(tmp / "bad.iso", img);
    opened o(tmp / "bad.iso");
    ASSERT_NE(o.img, nullptr);
    // B.TXT follows in the same sector and is lost with the damaged record, yet the extraction
    // below still succeeds, with no files.
    EXPECT_EQ(tarn_discimg_has_root_file(o.img, "B.TXT"), 0);
    tarn_discimg_totals t;
    log_capture log;
    EXPECT_EQ(tarn_discimg_extract(o.img, (tmp / "out").c_str(), log.f, nullptr, nullptr, &t), 1);
    EXPECT_EQ(t.files, 0u);
}

}  // namespace
