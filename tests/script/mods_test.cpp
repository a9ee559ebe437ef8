/*
 * Checks how mods are found, ordered, unpacked and searched, against real files in temporary
 * folders. The first query after a reset scans the folder in TARN_MODS, unpacks ZIP archives into
 * the data directory and keeps the sorted list, which the file, author and texture lookups follow
 * from first to last. Tests therefore write their mods before the first query, or reset after a
 * change. The closing tests take the path helpers on their own: folding a name inside a mod, and
 * walking a mod's files without leaving its folder.
 */
#include "script/mods.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/assets.h"
#include "format/texture.h"
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/synth_game.h"
#include "writers/zip_writer.h"

namespace {

// A mods root, a data directory and an engine scripts tree of the test's own. The data directory
// is fixed for the process, so it is set once.
struct mods_env {
    tt::temp_dir root, scripts;
    mods_env() {
        static tt::temp_dir data;
        setenv("XDG_DATA_HOME", data.path.c_str(), 1);
        setenv("TARN_MODS", root.path.c_str(), 1);
        setenv("TARN_ENGINE_SCRIPTS", scripts.path.c_str(), 1);
        // A list scanned under an earlier root may still be held; dropping it makes the next query
        // scan this one.
        tarn_modfiles_reset();
    }
    // The body of a destructor runs before the members are destroyed, so the list is dropped while
    // its folders still exist, and the next test does not inherit paths into a deleted root.
    ~mods_env() { tarn_modfiles_reset(); }
    // A failed ASSERT returns from this helper alone: the test is marked as failed but runs on.
    void mod(const std::string &folder, const std::string &bdat) { ASSERT_TRUE(tt::write_file(root / (folder + "/mod.bdat"), bdat)); }
    void file(const std::string &path, const std::string &text) { ASSERT_TRUE(tt::write_file(root / path, text)); }
};

std::string mod_bdat(const std::string &keys) { return "[mod]\n" + keys; }

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < tarn_modfiles_count(); i++) out.push_back(tarn_modfiles_name(i));
    return out;
}

// A higher order comes first: C with 5, then three mods at 0, then caps with -1. The three at 0
// come in descending name order: the n's, B, A.
TEST(Mods, DiscoveryAndOrder) {
    mods_env env;
    env.mod("b", mod_bdat("name = B\n"));
    env.mod("a", mod_bdat("name = A\nauthor = \"Ann\"\nlicense = CC0\n"));
    env.mod("c", mod_bdat("name = C\norder = 5\nversion = 1.2\n"));
    env.mod("off", mod_bdat("enabled = false\n"));
    // "False" with a capital is not the word that turns a mod off, so caps stays in the list.
    env.mod("caps", mod_bdat("enabled = False\norder = -1\n"));
    std::string long_name(70, 'n');
    // Without a name key the folder's name stands in, cut from 70 characters to 60. Of the two
    // credits, the one with an empty who is dropped, which leaves a count of 1.
    env.mod(long_name, "[credits: what who license]\nsong \"Someone Else\" CC-BY\n\"no who\" \"\" x\n");
    // None of these four becomes a mod: a dot folder, a folder without mod.bdat, a file with .zip
    // only in the middle of its name, and a mod.bdat that does not parse.
    env.mod(".hidden", mod_bdat(""));
    env.file("plain/readme.txt", "not a mod");
    env.file("x.zip.txt", "not a zip");
    env.mod("broken", "[mod\n");

    EXPECT_EQ(names(), (std::vector<std::string>{"C", std::string(60, 'n'), "B", "A", "caps"}));
    EXPECT_EQ(std::string(tarn_modfiles_dir(0)), env.root / "c");
    EXPECT_STREQ(tarn_modfiles_info(0)->version, "1.2");
    EXPECT_EQ(tarn_modfiles_info(0)->order, 5);
    const tarn_mod *credited = tarn_modfiles_info(1);
    ASSERT_EQ(credited->credit_count, 1);
    EXPECT_STREQ(credited->credits[0].who, "Someone Else");
    EXPECT_STREQ(credited->credits[0].license, "CC-BY");
    // Five mods were found, so 5 is the first index past the list, and 16 is past the most it can
    // hold. Both give null, as a negative index does.
    EXPECT_EQ(tarn_modfiles_dir(5), nullptr);
    EXPECT_EQ(tarn_modfiles_dir(16), nullptr);
    EXPECT_EQ(tarn_modfiles_dir(-1), nullptr);
    EXPECT_EQ(tarn_modfiles_info(-1), nullptr);
    EXPECT_TRUE(tt::log_has("mods: A by Ann, CC0 (" + env.root / "a" + ")"));
    EXPECT_TRUE(tt::log_has("mods:   song: Someone Else, CC-BY"));
    EXPECT_TRUE(tt::log_has("broken/mod.bdat:1: a section without its ]"));

    // The list is kept until a reset.
    env.mod("d", mod_bdat("order = 9\n"));
    EXPECT_EQ(tarn_modfiles_count(), 5);
    tarn_modfiles_reset();
    EXPECT_STREQ(tarn_modfiles_name(0), "d");
}

TEST(Mods, AtMostSixteenInListingOrder) {
    mods_env env;
    for (int i = 0; i < 20; i++) env.mod("m" + std::to_string(i), mod_bdat(""));
    std::vector<std::string> listed;
    // Directory order is up to the filesystem, so the test reads it for itself. The limit applies
    // to the listing, before any sorting, so that order decides which four of the twenty mods drop
    // out.
    DIR *d = opendir(env.root.path.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.' && listed.size() < 16) listed.push_back(e->d_name);
    closedir(d);
    ASSERT_EQ(tarn_modfiles_count(), 16);
    std::vector<std::string> got = names();
    // The mods come back in search order, not listing order, so both sides are sorted before they
    // are compared.
    std::sort(got.begin(), got.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(got, listed);
}

TEST(Mods, EngineFilesAndAuthors) {
    mods_env env;
    env.mod("low", mod_bdat("author = Low\n"));
    env.mod("high", mod_bdat("author = High\norder = 1\n"));
    env.file("low/data/text.bdat", "low");
    env.file("high/data/text.bdat", "high");
    env.file("low/data/only_low.bdat", "low");
    char path[1200];
    // high has order 1 against low's 0, so its copy hides the one in low.
    tarn_engine_file("data/text.bdat", path, sizeof path);
    EXPECT_EQ(std::string(path), env.root / "high/data/text.bdat");
    tarn_engine_file("data/only_low.bdat", path, sizeof path);
    EXPECT_EQ(std::string(path), env.root / "low/data/only_low.bdat");
    // A file that no mod has gets its path in the engine's scripts tree, whether or not it exists
    // there: none.bdat was never made.
    tarn_engine_file("data/none.bdat", path, sizeof path);
    EXPECT_EQ(std::string(path), env.scripts / "data/none.bdat");
    EXPECT_STREQ(tarn_modfiles_author_of("data/only_low.bdat"), "Low");
    EXPECT_STREQ(tarn_modfiles_author_of("data/text.bdat"), "High");
    // A file that comes from no mod has an empty author, not a null one.
    EXPECT_STREQ(tarn_modfiles_author_of("data/none.bdat"), "");
}

// utimensat takes the access time first and the modification time second. The tests choose the
// times themselves because the stamp counts whole seconds, and two quick writes could otherwise
// look the same.
void set_mtime(const std::string &path, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

tw::bytes text_bytes(const std::string &s) { return tw::bytes(s.begin(), s.end()); }

TEST(Mods, ZipModsAreUnpackedOnceAndAgainWhenChanged) {
    mods_env env;
    // The versions passed are one character long, so both archives have the same size and only
    // their times tell them apart. The entries lie under pack/, a top folder that unpacking takes
    // off.
    auto archive = [](const std::string &version) {
        return tw::zip_archive({tw::zip_stored("pack/mod.bdat", text_bytes("[mod]\nname = Zipped\nversion = " + version + "\n")),
                                tw::zip_stored("pack/data/text.bdat", text_bytes("from the zip"))});
    };
    std::string zip = env.root / "zipped.zip";
    ASSERT_TRUE(tt::write_file(zip, archive("1")));
    set_mtime(zip, 1000000);
    std::string folder = std::string(tarn_data_dir()) + "mods/zipped";

    ASSERT_EQ(tarn_modfiles_count(), 1);
    EXPECT_EQ(std::string(tarn_modfiles_dir(0)), folder);
    EXPECT_EQ(tt::read_text(folder + "/data/text.bdat"), "from the zip");
    // The stamp holds the archive's size and its modification time in seconds. It lies beside the
    // unpacked folder, so it does not mix with the mod's own files.
    std::string stamp = tt::read_text(folder + ".stamp");
    EXPECT_EQ(stamp, std::to_string(archive("1").size()) + " 1000000\n");
    EXPECT_TRUE(tt::log_has("mods: " + zip + " unpacked (2 files) to " + folder));

    // Unchanged: the unpacked folder is used as it is.
    ASSERT_TRUE(tt::write_file(folder + "/marker", std::string("kept")));
    // The archive holds no marker, so this file tells the two cases apart: it stays when the
    // folder is reused and goes when the archive is unpacked again.
    tarn_modfiles_reset();
    ASSERT_EQ(tarn_modfiles_count(), 1);
    EXPECT_TRUE(tt::file_exists(folder + "/marker"));

    // A newer archive of the same size is unpacked again.
    ASSERT_TRUE(tt::write_file(zip, archive("2")));
    set_mtime(zip, 2000000);
    tarn_modfiles_reset();
    ASSERT_EQ(tarn_modfiles_count(), 1);
    // Unpacking replaces the folder and does not merely write over it, so files of an older
    // version do not linger.
    EXPECT_FALSE(tt::file_exists(folder + "/marker"));
    EXPECT_STREQ(tarn_modfiles_info(0)->version, "2");

    // A removed folder is unpacked again too.
    char err[300] = "";
    std::string other = env.root / "elsewhere";
    // Called directly, the unpacker makes a folder of the caller's choice, which need not exist
    // yet, and takes off pack/ as the scan does.
    EXPECT_EQ(tarn_modfiles_unpack(zip.c_str(), other.c_str(), err, sizeof err), 1) << err;
    EXPECT_TRUE(tt::file_exists(other + "/data/text.bdat"));
}

TEST(Mods, ZipNamesCannotLeaveTheUnpackFolder) {
    mods_env env;
    std::string zip = env.root / "evil.zip";
    // From mods/evil/data the three ".." lead to evil, to mods and to the data directory, so the
    // second entry would land there as escaped.txt. That spot is checked below.
    ASSERT_TRUE(tt::write_file(zip, tw::zip_archive({tw::zip_stored("mod.bdat", text_bytes("[mod]\n")),
                                                     tw::zip_stored("data/../../../escaped.txt", text_bytes("x"))})));
    EXPECT_EQ(tarn_modfiles_count(), 0);
    std::string folder = std::string(tarn_data_dir()) + "mods/evil";
    EXPECT_FALSE(tt::file_exists(folder + ".stamp"));
    // The first entry is well formed, yet it is not left behind either: one bad name refuses the
    // whole archive.
    EXPECT_FALSE(tt::file_exists(folder + "/mod.bdat"));
    EXPECT_FALSE(tt::file_exists(std::string(tarn_data_dir()) + "escaped.txt"));
    EXPECT_TRUE(tt::log_has("mods: " + zip + ": an entry outside the archive's directory"));

    char err[300] = "";
    // The direct call refuses the same archive, and gives the reason in err where the scan puts it
    // in the log.
    EXPECT_EQ(tarn_modfiles_unpack(zip.c_str(), (env.root / "out").c_str(), err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("an entry outside the archive's directory"), std::string::npos) << err;
}

// Frees the texture when a test ends, also when an ASSERT returns early. The member starts zeroed,
// so the destructor does not see random values if nothing was loaded.
struct texture {
    tarn_texture t{};
    ~texture() { tarn_texture_free(&t); }
};

// An RGBA PNG of one colour.
std::string png_of(uint32_t w, uint32_t h, uint8_t red) {
    // The width is widened first, so the product is not computed in 32 bits. The vector starts at
    // zero, which leaves green and blue at 0.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = red;
        px[i + 3] = 255;
    }
    size_t n = 0;
    uint8_t *png = tarn_png_encode(px.data(), w, h, 4, &n);
    // The length is passed because a PNG contains zero bytes, at which a plain C string would end.
    // The encoder's buffer is then freed, as the string has its own copy.
    std::string out(reinterpret_cast<char *>(png), n);
    tarn_free(png);
    return out;
}

TEST(Mods, TextureReplacementThroughTheAssetLookup) {
    mods_env env;
    tw::synth_disc d = tw::synth_game();
    tt::temp_dir disc;
    ASSERT_TRUE(tw::synth_write_tree(d.files, disc.path));
    tarn_assets *assets = tarn_assets_open(disc.path.c_str());
    ASSERT_NE(assets, nullptr);
    tarn_archive *ar = tarn_assets_archive(assets, tw::synth_archive);
    ASSERT_NE(ar, nullptr);
    // Both originals are read before any mod is in place, to compare with what comes back later.
    texture original2, original3;
    ASSERT_EQ(tarn_archive_texture(ar, 2, &original2.t), 1);
    ASSERT_EQ(tarn_archive_texture(ar, 3, &original3.t), 1);

    // No mods: no hook.
    tarn_modfiles_install();
    texture plain;
    ASSERT_EQ(tarn_archive_texture(ar, 2, &plain.t), 1);
    EXPECT_EQ(memcmp(plain.t.pixels, original2.t.pixels, 4), 0);

    std::string dir = std::string("textures/") + tw::synth_archive;
    env.mod("first", mod_bdat("order = 2\n"));
    env.mod("second", mod_bdat("order = 1\n"));
    // first has order 2 and is asked before second. For texture 2 both images fit, so red 200 wins
    // over 100. For texture 3 the image in first is twice too wide and the one in second is no
    // PNG, so both are passed over and the original stays.
    env.file("first/" + dir + "/002.png", png_of(original2.t.width, original2.t.height, 200));
    env.file("second/" + dir + "/002.png", png_of(original2.t.width, original2.t.height, 100));
    env.file("first/" + dir + "/003.png", png_of(original3.t.width * 2, original3.t.height, 50));
    env.file("second/" + dir + "/003.png", "not a png");
    // The earlier install found an empty root, and that list is still held; without the reset the
    // new mods would not be seen.
    tarn_modfiles_reset();
    tarn_modfiles_install();
    texture replaced, kept;
    ASSERT_EQ(tarn_archive_texture(ar, 2, &replaced.t), 1);
    ASSERT_EQ(tarn_archive_texture(ar, 3, &kept.t), 1);
    // The hook is set without naming an asset tree, so it would outlast this one; it is cleared
    // before the close. The loaded textures are still read after the close, and their wrappers
    // free them.
    tarn_assets_set_texture_hook(nullptr);
    tarn_assets_close(assets);

    EXPECT_EQ(replaced.t.kind, TARN_TEXTURE_RGBA);
    EXPECT_EQ(replaced.t.width, original2.t.width);
    EXPECT_EQ(replaced.t.pixels[0], 200);  // the first mod in search order
    EXPECT_EQ(kept.t.width, original3.t.width);
    EXPECT_EQ(memcmp(kept.t.pixels, original3.t.pixels, 4), 0);
    char wrong[300];
    snprintf(wrong, sizeof wrong, "mods: %s/%s/003.png is %ux%u, the original %ux%u: not used",
             (env.root / "first").c_str(), dir.c_str(), original3.t.width * 2, original3.t.height, original3.t.width,
             original3.t.height);
    EXPECT_TRUE(tt::log_has(wrong)) << wrong;
    EXPECT_TRUE(tt::log_has("second/" + dir + "/003.png does not decode"));
}

// Names inside a mod fold onto the mod's top and never above it.
TEST(Mods, FoldsNamedPaths) {
    // A ".." takes off the last part, or nothing when none is left: a/b/../../../c goes to a/b, a,
    // empty, still empty, then c. An absolute name is refused and leaves an empty result, while an
    // empty name is accepted.
    struct row {
        const char *base, *name;
        int ok;
        const char *folded;
    } rows[] = {
        {"data/dancers", "../models/a.glb", 1, "data/models/a.glb"},
        {"", "../../../etc/passwd", 1, "etc/passwd"},
        {"data/dancers", "./x//./y.glb", 1, "data/dancers/x/y.glb"},
        {"", "a/b/../../../c", 1, "c"},
        {"", "/etc/passwd", 0, ""},
        {"", "", 1, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        char out[400];
        EXPECT_EQ(tarn_mod_fold(r.base, r.name, out, sizeof out), r.ok);
        EXPECT_STREQ(out, r.folded);
    }
    // 65 parts come to about 130 characters, well under the length accepted below, so it is the
    // number of parts that is refused here.
    std::string many;
    for (int i = 0; i < 65; i++) many += "p/";
    char out[400];
    EXPECT_EQ(tarn_mod_fold("", many.c_str(), out, sizeof out), 0);
    // The buffer has room for 400, so the refusal at 300 characters is the fold's own limit; 299
    // is the longest name it takes.
    EXPECT_EQ(tarn_mod_fold("", std::string(300, 'a').c_str(), out, sizeof out), 0);
    EXPECT_EQ(tarn_mod_fold("", std::string(299, 'a').c_str(), out, sizeof out), 1);
}

// The walk lists files in name order, skips dot names and anything that is no file, and lets no
// link lead outside the folder (those are named apart).
TEST(Mods, WalksFilesInsideOnly) {
    tt::temp_dir dir;
    std::string mod = dir / "mod";
    ASSERT_TRUE(tt::write_file(mod + "/b.txt", "b"));
    ASSERT_TRUE(tt::write_file(mod + "/a/z.txt", "z"));
    ASSERT_TRUE(tt::write_file(mod + "/.hidden/x.txt", "x"));
    ASSERT_TRUE(tt::write_file(mod + "/.dot", "x"));
    ASSERT_TRUE(tt::write_file(dir / "secret.txt", "s"));
    ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (mod + "/leak.txt").c_str()), 0);
    // A relative link is resolved from its own folder, so this one leads to b.txt inside the mod
    // and is listed as a file under its own name.
    ASSERT_EQ(symlink("b.txt", (mod + "/c_link.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.path.c_str(), (mod + "/up").c_str()), 0);
    // A pipe is neither a file nor a folder, and opening one to read can block, so the walk must
    // pass it by.
    ASSERT_EQ(mkfifo((mod + "/pipe").c_str(), 0644), 0);
    std::vector<std::string> seen;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through user. Returning 1 lets the walk go on. The marks keep links that lead out (@) and
    // overlong paths (!) apart from files.
    auto fn = [](void *user, const char *rel, int too_long) {
        const char *mark = too_long == TARN_MOD_LINK_OUT ? "@" : too_long ? "!" : "";
        static_cast<std::vector<std::string> *>(user)->push_back(std::string(rel) + mark);
        return 1;
    };
    EXPECT_EQ(tarn_mod_walk(mod.c_str(), fn, &seen), 1);
    // The links that lead out are named as such, never as files.
    EXPECT_EQ(seen, (std::vector<std::string>{"a/z.txt", "b.txt", "c_link.txt", "leak.txt@", "up@"}));
    EXPECT_EQ(tarn_mod_file_inside(mod.c_str(), "c_link.txt"), 1);
    EXPECT_EQ(tarn_mod_file_inside(mod.c_str(), "leak.txt"), 0);
    // The file name here is no link, but the folder up on the way to it is, so the whole path has
    // to be resolved and not just its last part.
    EXPECT_EQ(tarn_mod_file_inside(mod.c_str(), "up/secret.txt"), 0);
    // A folder inside the mod is refused as well: the answer is 1 for files.
    EXPECT_EQ(tarn_mod_file_inside(mod.c_str(), "a"), 0);
}

}  // namespace
