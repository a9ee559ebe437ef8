#include "script/mod_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "script/mods.h"
#include "support/test_support.h"
#include "writers/zip_writer.h"

namespace {

// A small mod: text, a binary that compresses badly, a nested folder, a dot file and a path too
// long to be packed.
std::string make_mod(const tt::temp_dir &dir, const std::string &name) {
    std::string mod = dir / name;
    EXPECT_TRUE(tt::write_file(mod + "/mod.bdat", "[mod]\nname = \"" + name + "\"\nauthor = A\n"));
    EXPECT_TRUE(tt::write_file(mod + "/data/text.bdat", "[text]\nhello = \"hi\"\n"));
    std::vector<uint8_t> noise(5000);
    uint32_t x = 7;
    for (uint8_t &b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    EXPECT_TRUE(tt::write_file(mod + "/textures/ARC/001.png", noise));
    EXPECT_TRUE(tt::write_file(mod + "/.git/config", "hidden"));
    EXPECT_TRUE(tt::write_file(mod + "/" + std::string(150, 'd') + "/" + std::string(150, 'f'), "too long"));
    return mod;
}

struct pack_result {
    int files;
    std::string error;
};

pack_result pack(const std::string &folder, const std::string &zip) {
    char error[400] = "";
    int n = tarn_mod_pack(folder.c_str(), zip.c_str(), error, sizeof error);
    return {n, error};
}

// Python's zipfile reads the archive back and compares it with the folder walked by os.walk, with
// the same rules for what is left out.
const char *same_as_folder =
    "import os, sys, zipfile\n"
    "z, top = sys.argv[1], sys.argv[2]\n"
    "want = {}\n"
    "for d, dirs, files in os.walk(top):\n"
    "    dirs[:] = [x for x in dirs if not x.startswith('.')]\n"
    "    for f in files:\n"
    "        if f.startswith('.'): continue\n"
    "        rel = os.path.relpath(os.path.join(d, f), top)\n"
    "        if len(rel) <= 299: want[rel] = open(os.path.join(d, f), 'rb').read()\n"
    "with zipfile.ZipFile(z) as a:\n"
    "    assert a.testzip() is None\n"
    "    got = {i.filename: a.read(i) for i in a.infolist()}\n"
    "print('same' if got == want else 'differ: %s vs %s' % (sorted(got), sorted(want)))\n";

TEST(ModPack, WritesTheFolderAsAZip) {
    tt::temp_dir dir;
    std::string mod = make_mod(dir, "dancefloor");
    pack_result r = pack(mod, dir / "out.zip");
    ASSERT_EQ(r.files, 3) << r.error;
    EXPECT_TRUE(tt::temporaries_of(dir / "out.zip").empty());
    if (tt::have_tool("unzip")) {
        tt::run_result t = tt::run_command("unzip", {"-t", dir / "out.zip"});
        EXPECT_EQ(t.status, 0) << t.out;
    }
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    tt::run_result py = tt::run_command("python3", {"-c", same_as_folder, dir / "out.zip", mod});
    EXPECT_EQ(py.out, "same\n") << py.err;
}

// An archive written inside the folder it packs does not hold itself, nor an older copy of itself.
TEST(ModPack, ArchiveInsideTheFolder) {
    tt::temp_dir dir;
    std::string mod = make_mod(dir, "m");
    ASSERT_EQ(pack(mod, mod + "/m.zip").files, 3);
    ASSERT_EQ(pack(mod, mod + "/m.zip").files, 3);
}

TEST(ModPack, FailuresLeaveNoFile) {
    tt::temp_dir dir;
    std::string mod = make_mod(dir, "m");
    ASSERT_TRUE(tt::write_file(dir / "plain", "a file"));
    ASSERT_TRUE(tt::write_file(dir / "empty/readme.txt", "no mod.bdat"));

    pack_result r = pack(dir / "empty", dir / "e.zip");
    EXPECT_EQ(r.files, -1);
    EXPECT_EQ(r.error, dir / "empty" + ": no mod.bdat: not a mod");
    EXPECT_FALSE(tt::file_exists(dir / "e.zip"));

    r = pack(mod, dir / "plain/m.zip");  // the parent is a file
    EXPECT_EQ(r.files, -1);
    EXPECT_EQ(r.error, dir / "plain/m.zip" + ": cannot be written");

    // Only a ZIP archive is replaced: a text file or a folder at the target stays as it was.
    ASSERT_TRUE(tt::write_file(dir / "notes.txt", "my notes"));
    r = pack(mod, dir / "notes.txt");
    EXPECT_EQ(r.files, -1);
    EXPECT_EQ(r.error, dir / "notes.txt" + ": something that is not a ZIP archive is there: not replaced");
    EXPECT_EQ(tt::read_text(dir / "notes.txt"), "my notes");
    EXPECT_EQ(pack(mod, dir / "empty").files, -1);
    EXPECT_TRUE(tt::file_exists(dir / "empty/readme.txt"));

    // A write that fails half-way removes the partial archive and keeps an older one whole.
    ASSERT_EQ(pack(mod, dir / "m.zip").files, 3);
    ASSERT_EQ(pack(mod, dir / "m.zip").files, 3);  // an archive is replaced
    std::vector<uint8_t> before = tt::read_file(dir / "m.zip");
    {
        tt::file_size_limit limit(2000);
        r = pack(mod, dir / "m.zip");
    }
    EXPECT_EQ(r.files, -1);
    EXPECT_EQ(r.error, dir / "m.zip" + ": writing failed");
    EXPECT_EQ(tt::read_file(dir / "m.zip"), before);
    EXPECT_TRUE(tt::temporaries_of(dir / "m.zip").empty());
    {
        tt::file_size_limit limit(2000);
        r = pack(mod, dir / "new.zip");
    }
    EXPECT_EQ(r.files, -1);
    EXPECT_FALSE(tt::file_exists(dir / "new.zip"));
    EXPECT_TRUE(tt::temporaries_of(dir / "new.zip").empty());
}

struct install_result {
    int ok;
    std::string name, error;
};

install_result install(const std::string &path, const std::string &root) {
    char name[128] = "", error[400] = "";
    int ok = tarn_mod_install(path.c_str(), root.c_str(), name, sizeof name, error, sizeof error);
    return {ok, name, error};
}

// The mods' scan unpacks ".zip" mods into the data directory, fixed once for the process.
void data_dir_once() {
    static tt::temp_dir data;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
}

// A folder given with a trailing "/" is packed under its name; a ".zip" is copied as it is; both
// are found by the next scan of the mods root.
TEST(ModInstall, InstalledModsAreFound) {
    data_dir_once();
    tt::temp_dir dir;
    std::string root = dir / "config/mods";
    make_mod(dir, "stageset");
    install_result r = install(dir / "stageset/", root);
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(r.name, "stageset.zip");
    EXPECT_TRUE(tt::file_exists(root + "/stageset.zip"));

    ASSERT_TRUE(tt::write_file(dir / "zipped.zip",
                               tw::zip_archive({tw::zip_stored("top/mod.bdat", tw::bytes{'[', 'm', 'o', 'd', ']', '\n'}),
                                                tw::zip_stored("top/data/a.bdat", tw::bytes{'#', '\n'})})));
    r = install(dir / "zipped.zip", root);
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(r.name, "zipped.zip");
    EXPECT_EQ(tt::read_file(root + "/zipped.zip"), tt::read_file(dir / "zipped.zip"));

    setenv("TARN_MODS", root.c_str(), 1);
    tarn_modfiles_reset();
    ASSERT_EQ(tarn_modfiles_count(), 2);
    std::vector<std::string> names = {tarn_modfiles_name(0), tarn_modfiles_name(1)};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"stageset", "zipped.zip"}));  // no name in its mod.bdat
    unsetenv("TARN_MODS");
    tarn_modfiles_reset();
}

TEST(ModInstall, Refusals) {
    tt::temp_dir dir;
    std::string root = dir / "mods";
    make_mod(dir, "good");
    ASSERT_TRUE(tt::write_file(dir / "plain", "a file"));
    ASSERT_TRUE(tt::write_file(dir / "notzip.zip", "PK but not really"));
    ASSERT_TRUE(tt::write_file(dir / "bare.zip", tw::zip_archive({tw::zip_stored("readme.txt", tw::bytes{'x'})})));
    ASSERT_TRUE(tt::write_file(dir / "mod.txt", "[mod]\n"));
    std::string long_name(97, 'n');
    make_mod(dir, long_name);
    make_mod(dir, ".hidden");
    ASSERT_TRUE(tt::write_file(dir / ".dotted.zip", tw::zip_archive({tw::zip_stored("mod.bdat", tw::bytes{'#'})})));
    struct row {
        std::string path, root, error;
    } rows[] = {
        {dir / "mod.txt", root, dir / "mod.txt" + ": not a .zip or a mod's directory"},
        {dir / "bare.zip", root, dir / "bare.zip" + ": no mod.bdat at its top: not a mod"},
        {dir / "missing.zip", root, dir / "missing.zip" + ":"},
        {dir / "notzip.zip", root, dir / "notzip.zip" + ":"},
        {dir / "good", dir / "plain/mods", dir / "plain/mods" + ": cannot be made"},
        {dir / "..", root, dir / "..: the mod's name is not a plain file name"},
        {dir / "bad\x01name.zip", root, dir / "bad\x01name.zip: the mod's name is not a plain file name"},
        {dir / long_name, root, dir / long_name + ": the mod's name is longer than 96 characters"},
        {dir / ".hidden", root, dir / ".hidden: the mod's name begins with '.'"},
        {dir / ".dotted.zip", root, dir / ".dotted.zip: the mod's name begins with '.'"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        install_result got = install(r.path, r.root);
        EXPECT_EQ(got.ok, 0);
        EXPECT_EQ(got.error.compare(0, r.error.size(), r.error), 0) << got.error;
        EXPECT_EQ(got.name, "");
    }
    EXPECT_FALSE(tt::file_exists(root + "/bare.zip"));
    EXPECT_FALSE(tt::file_exists(root + "/notzip.zip"));
    EXPECT_FALSE(tt::file_exists(root + "/.dotted.zip"));
    EXPECT_FALSE(tt::file_exists(root + "/.hidden.zip"));
}

// A copy that fails half-way is removed; the mods root holds nothing of it.
TEST(ModInstall, FailedCopyLeavesNothing) {
    tt::temp_dir dir;
    std::string root = dir / "mods";
    std::vector<uint8_t> big(6000, 'x');
    ASSERT_TRUE(tt::write_file(dir / "big.zip",
                               tw::zip_archive({tw::zip_stored("mod.bdat", tw::bytes{'#', '\n'}), tw::zip_stored("blob", big)})));
    install_result r;
    {
        tt::file_size_limit limit(3000);
        r = install(dir / "big.zip", root);
    }
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, root + "/big.zip: cannot be written");
    EXPECT_FALSE(tt::file_exists(root + "/big.zip"));
    EXPECT_TRUE(tt::temporaries_of(root + "/big.zip").empty());
}

}  // namespace
