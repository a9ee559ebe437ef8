/*
 * Checks reading and writing of zip archives against Python's zipfile, unzip when it is installed,
 * and archives that the test kit builds with chosen damage. Reading goes through a callback that
 * gathers the files, and the result is kept with the count, the shared top folder and the error
 * text. The reader works in two stages: it checks the whole directory before handing out anything,
 * then delivers entries one by one, so a later failure leaves earlier files delivered. On the
 * writing side one refused entry spoils the archive, and finishing it reports the failure.
 */
#include "pack/zip.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/zip_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Passed to the reader as its user pointer. Keys are the names as the callback gets them, without
// the shared top folder.
struct collected {
    std::map<std::string, std::vector<uint8_t>> files;
    int refuse_after = -1;  // the callback fails on this call (0-based)
};

int collect(void *user, const char *name, const uint8_t *bytes, size_t size) {
    auto *c = static_cast<collected *>(user);
    // The number of files kept so far serves as the call number, which works while names don't
    // repeat. The default of -1 never matches a size, so nothing is refused.
    if (c->refuse_after == int(c->files.size())) return 0;
    // Copies the bytes, so the result doesn't depend on the reader's buffer after the callback
    // returns.
    c->files[name] = std::vector<uint8_t>(bytes, bytes + size);
    return 1;
}

// count is the number of files handed out, without folder entries, or -1 when the archive is
// refused or fails part way.
struct read_result {
    int count;
    std::string top, error;
    collected got;
};

read_result read_zip(const std::string &path, int refuse_after = -1) {
    read_result r;
    r.got.refuse_after = refuse_after;
    // The marker text in top lets a test that expects an empty string show that the reader wrote
    // it. The error starts empty, so it can be turned into a string after a success too.
    char top[256] = "untouched", err[1024] = "";
    r.count = tarn_zip_read(path.c_str(), collect, &r.got, top, sizeof top, err, sizeof err);
    r.top = top;
    r.error = err;
    return r;
}

// The same seed gives the same bytes. They hardly compress, so the writer is expected to store
// them instead of deflating them.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return v;
}

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

const char *python_archives = R"(
import sys, zipfile
d = sys.argv[1]
text = ('[mod]\nname = "x"\n' * 300).encode()
noise = bytes((i * 7919 + (i >> 3)) & 255 for i in range(5000))
def make(path, top_level, comment=b'', trailing=b''):
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('mod/', b'')
        z.writestr('mod/mod.bdat', text, zipfile.ZIP_DEFLATED)
        z.writestr('mod/art/', b'')
        z.writestr('mod/art/noise.bin', noise, zipfile.ZIP_STORED)
        z.writestr('mod/empty.txt', b'', zipfile.ZIP_DEFLATED)
        z.writestr('mod/caf\u00e9.txt', b'cafe', zipfile.ZIP_DEFLATED)
        if top_level:
            z.writestr('readme.txt', b'hello', zipfile.ZIP_DEFLATED)
        z.comment = comment
    if trailing:
        open(path, 'ab').write(trailing)
make(d + '/top.zip', False)
make(d + '/flat.zip', True)
make(d + '/comment.zip', False, b'c' * 65535)
make(d + '/trailing.zip', False, b'', b'T' * 1000)
open(d + '/text', 'wb').write(text)
open(d + '/noise', 'wb').write(noise)
)";

}  // namespace

TEST(Zip, ReadsPythonArchives) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    tt::temp_dir dir;
    tt::run_result py = tt::run_command("python3", {"-c", python_archives, dir.path});
    ASSERT_EQ(py.status, 0) << py.err;
    // The expected contents come from files that the script wrote beside the archives, so the
    // generators needn't be repeated here.
    const std::vector<uint8_t> text = tt::read_file(dir / "text"), nz = tt::read_file(dir / "noise");
    // The three archives hold the same entries. The second has a comment of 65535 bytes, the
    // longest a zip allows, and the third has 1000 stray bytes after its end record.
    for (const char *name : {"top.zip", "comment.zip", "trailing.zip"}) {
        SCOPED_TRACE(name);
        read_result r = read_zip(dir / name);
        // Six entries are in the archive, but mod/ and mod/art/ are folders and aren't counted.
        ASSERT_EQ(r.count, 4) << r.error;
        EXPECT_EQ(r.top, "mod");
        EXPECT_EQ(r.got.files["caf\xC3\xA9.txt"], bytes_of("cafe"));  // flagged UTF-8 by Python
        EXPECT_EQ(r.got.files["mod.bdat"], text);
        EXPECT_EQ(r.got.files["art/noise.bin"], nz);
        // The presence check must come first: operator[] adds a missing key with an empty vector,
        // which would pass the next line.
        ASSERT_EQ(r.got.files.count("empty.txt"), 1u);
        EXPECT_TRUE(r.got.files["empty.txt"].empty());
    }
    // With readme.txt at the root there is no shared folder, so top is empty and the other names
    // keep their mod/ prefix.
    read_result flat = read_zip(dir / "flat.zip");
    ASSERT_EQ(flat.count, 5) << flat.error;
    EXPECT_EQ(flat.top, "");
    EXPECT_EQ(flat.got.files["mod/mod.bdat"], text);
    EXPECT_EQ(flat.got.files["readme.txt"], bytes_of("hello"));
}

TEST(Zip, IndependentReadersAcceptOurArchives) {
    tt::temp_dir dir;
    std::string path = dir / "out.zip";
    // The long run of one letter should be deflated and the noise stored; the Python check below
    // confirms both methods, 8 and 0.
    const std::vector<uint8_t> text = bytes_of(std::string(4000, 'a') + "tail"), nz = noise(3000, 4);
    tarn_zip *z = tarn_zip_create(path.c_str());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(tarn_zip_add(z, "pack/mod.bdat", text.data(), text.size()), 1);
    EXPECT_EQ(tarn_zip_add(z, "pack/art/noise.bin", nz.data(), nz.size()), 1);
    // A null pointer is accepted with a size of 0.
    EXPECT_EQ(tarn_zip_add(z, "pack/empty", nullptr, 0), 1);
    EXPECT_EQ(tarn_zip_add(z, "pack/\xC3\xA9t\xC3\xA9.txt", "x", 1), 1) << "bytes of 128 and above are allowed";
    // Finishing must come before any reading, because a zip's directory stands at the end of the
    // file.
    ASSERT_EQ(tarn_zip_finish(z), 1);

    read_result r = read_zip(path);
    ASSERT_EQ(r.count, 4) << r.error;
    EXPECT_EQ(r.top, "pack");
    EXPECT_EQ(r.got.files["mod.bdat"], text);
    EXPECT_EQ(r.got.files["art/noise.bin"], nz);
    EXPECT_TRUE(r.got.files["empty"].empty());
    EXPECT_EQ(r.got.files["\xC3\xA9t\xC3\xA9.txt"], bytes_of("x"));

    if (tt::have_tool("unzip")) {
        tt::run_result u = tt::run_command("unzip", {"-t", path});
        EXPECT_EQ(u.status, 0) << u.out << u.err;
    }
    if (tt::have_tool("python3")) {
        const char *check =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "i = {x.filename: x for x in z.infolist()}\n"
            "assert i['pack/mod.bdat'].compress_type == 8\n"
            "assert i['pack/art/noise.bin'].compress_type == 0\n"
            "assert i['pack/empty'].compress_type == 0 and i['pack/empty'].file_size == 0\n"
            "assert z.read('pack/mod.bdat') == b'a' * 4000 + b'tail'\n"
            "assert i['pack/\\u00e9t\\u00e9.txt'].flag_bits & 0x800 and not i['pack/mod.bdat'].flag_bits & 0x800\n"
            "assert z.read('pack/\\u00e9t\\u00e9.txt') == b'x'\n"
            "print('ok')\n";
        tt::run_result p = tt::run_command("python3", {"-c", check, path});
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.out, "ok\n");
    }
}

// Anything wrong in the directory refuses the whole archive before the first file is handed out,
// even when good files come first.
TEST(Zip, RefusesBeforeHandingOutAnything) {
    tt::temp_dir dir;
    // Comes first in each row below, so an empty result shows that the refusal came before the
    // first callback.
    const tw::zip_item good = tw::zip_stored("mod/a.txt", bytes_of("fine"));
    // Only the declared size is large and no data goes with it, so the limits can be tested with
    // tiny files.
    auto huge = [](const std::string &name, uint32_t size) {
        tw::zip_item z = tw::zip_stored(name, {});
        z.usize = size;
        return z;
    };
    // Built in pieces because a literal turned into a std::string would end at the zero byte.
    std::string zero_name = "mod/a";
    zero_name += '\0';
    zero_name += "b";
    struct row {
        std::vector<tw::zip_item> items;
        std::string error;
    };
    const std::string p = dir / "t.zip";
    // Folder entries are checked too, as the ".." row shows. 268435457 is one byte over 256 MiB.
    // The last row tests the total: each entry is 250 MiB and passes alone, four make 1000 MiB,
    // and the fifth brings 1250 MiB and is the one named.
    const row rows[] = {
        {{good, tw::zip_stored("mod/../x", {})}, p + ": an entry outside the archive's directory: mod/../x"},
        {{good, tw::zip_stored("/etc/x", {})}, p + ": an entry outside the archive's directory: /etc/x"},
        {{good, tw::zip_stored("mod\\x", {})}, p + ": an entry outside the archive's directory: mod\\x"},
        {{good, tw::zip_stored("c:x", {})}, p + ": an entry outside the archive's directory: c:x"},
        {{good, tw::zip_stored("mod/./x", {})}, p + ": an entry outside the archive's directory: mod/./x"},
        {{good, tw::zip_stored("mod//x", {})}, p + ": an entry outside the archive's directory: mod//x"},
        {{good, tw::zip_stored("mod/\x01x", {})}, p + ": an entry outside the archive's directory: mod/\x01x"},
        {{good, tw::zip_folder("..")}, p + ": an entry outside the archive's directory: .."},
        {{good, tw::zip_stored(std::string(701, 'n'), {})}, p + ": a name too long"},
        {{good, tw::zip_stored(zero_name, {})}, p + ": a name with a zero byte"},
        {{good, huge("mod/big", 268435457)}, p + ": too large: mod/big"},
        {{good, huge("mod/1", 262144000), huge("mod/2", 262144000), huge("mod/3", 262144000),
          huge("mod/4", 262144000), huge("mod/5", 262144000)},
         p + ": too large: mod/5"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.error);
        ASSERT_TRUE(tt::write_file(p, tw::zip_archive(r.items)));
        read_result got = read_zip(p);
        EXPECT_EQ(got.count, -1);
        EXPECT_EQ(got.error, r.error);
        EXPECT_TRUE(got.got.files.empty());
    }
    // 256 MiB exactly is allowed by the first pass (the entry itself is then damaged: no data).
    ASSERT_TRUE(tt::write_file(p, tw::zip_archive({huge("mod/edge", 268435456)})));
    EXPECT_EQ(read_zip(p).error, p + ": a damaged entry: mod/edge");
}

TEST(Zip, DirectoryAndEndRecordDamage) {
    tt::temp_dir dir;
    const std::string p = dir / "t.zip";
    // Has no comment, so the end record is the last 22 bytes and f.size() - 22 is its start. In
    // it, offset 8 holds the entry count for this disk, 10 the total count and 12 the directory
    // size.
    const tw::bytes plain = tw::zip_archive({tw::zip_stored("a.txt", bytes_of("hi"))});
    struct row {
        const char *what;
        tw::bytes file;
        std::string error;
    };
    std::vector<row> rows;
    // 21 bytes are one too few for even an end record without a comment.
    rows.push_back({"shorter than an end record", tw::bytes(plain.end() - 21, plain.end()), "not a zip archive"});
    // A comment can have at most 65535 bytes, so with 65536 bytes behind it the end record lies
    // just outside the range worth searching.
    rows.push_back({"end record followed by 65536 bytes", tw::zip_archive({tw::zip_stored("a", {})}, {}, tw::bytes(65536, 'T')),
                    "not a zip archive"});
    {
        tw::bytes f = plain;
        // 0xFFFF in the total count is the value that sends a reader to a ZIP64 record, which this
        // reader doesn't support.
        f[f.size() - 22 + 10] = 0xFF;
        f[f.size() - 22 + 11] = 0xFF;
        rows.push_back({"entry count 0xFFFF", f, "a ZIP64 or damaged directory"});
        f = plain;
        f[f.size() - 22 + 12] = 0xF0;  // directory size past the end record
        rows.push_back({"directory past the end record", f, "a ZIP64 or damaged directory"});
        // Both counts are raised so that they still agree, and the fault shows when the second
        // header is looked for.
        f = plain;
        f[f.size() - 22 + 8] = 2;  // two entries, one header
        f[f.size() - 22 + 10] = 2;
        rows.push_back({"more entries than headers", f, "a damaged directory"});
    }
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(tt::write_file(p, r.file));
        EXPECT_EQ(read_zip(p).error, p + ": " + r.error);
    }
    // A comment of 65535 bytes still lets the end record be found.
    ASSERT_TRUE(tt::write_file(p, tw::zip_archive({tw::zip_stored("top/a", bytes_of("x"))}, tw::bytes(65535, 'c'))));
    read_result r = read_zip(p);
    EXPECT_EQ(r.count, 1) << r.error;
    EXPECT_EQ(r.top, "top");
    EXPECT_EQ(r.got.files["a"], bytes_of("x"));
    // No entries at all.
    ASSERT_TRUE(tt::write_file(p, tw::zip_archive({tw::zip_folder("only")})));
    // An archive with just a folder is valid: the count is 0 and not -1, and the folder isn't
    // reported as the top.
    r = read_zip(p);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.top, "");
    EXPECT_EQ(read_zip(dir / "missing.zip").error, dir / "missing.zip" + ": cannot be read");
}

TEST(Zip, EntryFailuresNameTheEntry) {
    tt::temp_dir dir;
    const std::string p = dir / "t.zip";
    // Starts from a sound stored entry of 7 bytes and lets each case spoil it, so the expected
    // error has one cause.
    auto entry = [](auto change) {
        tw::zip_item z = tw::zip_stored("mod/b.bin", bytes_of("payload"));
        change(z);
        return z;
    };
    struct row {
        const char *what;
        tw::zip_item item;
        std::string error;
    };
    // Bit 0 of the flags means encrypted. Both sizes become 99999 in the case past the end, so
    // that they still agree and the bounds are what fails. Read as deflate, "payload" starts a
    // stored block whose length 0x7961 isn't matched by its complement, since 0x6F6C follows where
    // 0x869E is needed.
    const row rows[] = {
        {"encrypted", entry([](tw::zip_item &z) { z.flags = 1; }), "an encrypted entry: mod/b.bin"},
        {"method 12", entry([](tw::zip_item &z) { z.method = 12; }), "a compression method the engine does not read: mod/b.bin"},
        {"stored sizes differ", entry([](tw::zip_item &z) { z.usize = 6; }), "a damaged entry: mod/b.bin"},
        {"bad CRC", entry([](tw::zip_item &z) { z.crc ^= 1; }), "a damaged entry: mod/b.bin"},
        {"data past the end", entry([](tw::zip_item &z) { z.csize = z.usize = 99999; }), "a damaged entry: mod/b.bin"},
        {"deflate that does not inflate", entry([](tw::zip_item &z) { z.method = 8; }), "a damaged entry: mod/b.bin"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(tt::write_file(p, tw::zip_archive({tw::zip_stored("mod/a.txt", bytes_of("first")), r.item})));
        read_result got = read_zip(p);
        EXPECT_EQ(got.count, -1);
        EXPECT_EQ(got.error, p + ": " + r.error);
        // These faults pass the directory check and are found when the entry itself is read, after
        // mod/a.txt was delivered.
        EXPECT_EQ(got.got.files.size(), 1u) << "what came before the failing entry was handed out";
    }
    ASSERT_TRUE(tt::write_file(p, tw::zip_archive({tw::zip_stored("mod/a.txt", bytes_of("1")), tw::zip_stored("mod/b/c.txt", bytes_of("2"))})));
    // Call 0 is accepted and call 1 refused. The error then gives the name as the callback saw it,
    // without mod/, while the reader's own errors above give the full name.
    read_result got = read_zip(p, 1);
    EXPECT_EQ(got.error, p + ": cannot write: b/c.txt");
}

TEST(Zip, WriterRefusesUnsafeNamesAndFailsWhole) {
    tt::temp_dir dir;
    // Besides paths that leave the directory, the writer refuses an empty name and one that ends
    // in a slash, so folder entries can't be added this way.
    for (const char *bad : {"../x", "/x", "a\\b", "c:d", "a/./b", "a//b", "", "a/"}) {
        SCOPED_TRACE(bad);
        std::string path = dir / "w.zip";
        tarn_zip *z = tarn_zip_create(path.c_str());
        ASSERT_NE(z, nullptr);
        // A good entry goes in first, so the failure at the end can be put down to the bad name.
        EXPECT_EQ(tarn_zip_add(z, "ok.txt", "x", 1), 1);
        EXPECT_EQ(tarn_zip_add(z, bad, "x", 1), 0);
        EXPECT_EQ(tarn_zip_add(z, "later.txt", "x", 1), 0) << "a failed archive takes nothing more";
        // Finishing is still called after a refused entry, and it reports the archive as failed
        // although ok.txt had been accepted.
        EXPECT_EQ(tarn_zip_finish(z), 0);
    }
    tarn_zip *z = tarn_zip_create((dir / "n.zip").c_str());
    EXPECT_EQ(tarn_zip_add(z, std::string(701, 'n').c_str(), "x", 1), 0);
    EXPECT_EQ(tarn_zip_finish(z), 0);
    // A file that can't be created gives null at once, before any entry is added.
    EXPECT_EQ(tarn_zip_create("/nonexistent-dir/x.zip"), nullptr);
}
