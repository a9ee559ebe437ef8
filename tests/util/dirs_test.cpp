/*
 * Checks where the program keeps its files and how it makes directories, writes files and resolves
 * paths. The user directories are worked out from the environment once and then kept, so those
 * tests call tt::rerun_alone first and set the variables before the first lookup. The engine
 * script choice is also shared by the process, but its environment variable is looked at on each
 * call. The helpers below search the log for messages that these lookups leave behind.
 */
#include "util/core.h"
#include "util/dirs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// stat follows symbolic links, so a link to a directory counts as one, and a missing path is
// simply false.
bool is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Starts at index 0 although the ring may have dropped early lines; tarn_log_get fails for those
// and they are skipped.
int log_lines_with(const char *needle) {
    int n = 0;
    char buf[256];
    for (uint32_t i = 0; i < tarn_log_count(); i++)
        if (tarn_log_get(i, buf, sizeof buf, nullptr) && strstr(buf, needle)) n++;
    return n;
}

// Keeps overwriting its find, so the newest match wins over lines logged by earlier tests.
std::string last_line_with(const char *needle) {
    std::string found;
    char buf[256];
    for (uint32_t i = 0; i < tarn_log_count(); i++)
        if (tarn_log_get(i, buf, sizeof buf, nullptr) && strstr(buf, needle)) found = buf;
    return found;
}

}  // namespace

TEST(Dirs, UserDirsFollowXdgThenHome) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    setenv("HOME", "/home/u", 1);
    // An empty variable counts as unset, so the configuration directory falls back to HOME here,
    // just as the state directory does with its variable removed.
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    unsetenv("XDG_STATE_HOME");
    EXPECT_STREQ(tarn_config_dir(), "/home/u/.config/tarn_a_wimble/");
    EXPECT_STREQ(tarn_data_dir(), "/x/data/tarn_a_wimble/");
    EXPECT_STREQ(tarn_state_dir(), "/home/u/.local/state/tarn_a_wimble/");
    EXPECT_STREQ(tarn_default_settings_path(), "/home/u/.config/tarn_a_wimble/settings.txt");

    const char *a = tarn_config_path("a.txt");
    const char *b = tarn_config_path(nullptr);
    // Both calls return the same buffer, so the path for "a.txt" is already overwritten. A caller
    // that needs two paths must copy the first.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(b, "/home/u/.config/tarn_a_wimble/");
    EXPECT_STREQ(tarn_config_path("mods"), "/home/u/.config/tarn_a_wimble/mods");
}

TEST(Dirs, UserDirsWithoutHomeUseWorkingDirectory) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_STREQ(tarn_state_dir(), "./.local/state/tarn_a_wimble/");
    // An empty HOME is treated like a missing one. Setting it this late still works because the
    // configuration directory has not been looked up yet.
    setenv("HOME", "", 1);
    EXPECT_STREQ(tarn_config_dir(), "./.config/tarn_a_wimble/");
}

// A directory that does not fit its 1024-byte buffer is the empty text, and the log says so once.
TEST(Dirs, TooLongDirectoryIsEmptyAndLoggedOnce) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    const std::string suffix = "/tarn_a_wimble/";
    // The suffix is 15 characters. 1008 + 15 = 1023 just fits with its terminator in 1024 bytes,
    // while the 1009 of the next line make 1024 and are refused.
    setenv("XDG_DATA_HOME", std::string(1023 - suffix.size(), 'd').c_str(), 1);
    setenv("XDG_STATE_HOME", std::string(1024 - suffix.size(), 's').c_str(), 1);
    setenv("XDG_CONFIG_HOME", std::string(5000, 'c').c_str(), 1);
    EXPECT_EQ(strlen(tarn_data_dir()), 1023u);
    EXPECT_STREQ(tarn_state_dir(), "");
    EXPECT_STREQ(tarn_config_dir(), "");
    EXPECT_STREQ(tarn_config_dir(), "");
    // With an empty directory the path is the bare name, which the system resolves against the
    // working directory.
    EXPECT_STREQ(tarn_config_path("settings.txt"), "settings.txt");
    EXPECT_EQ(log_lines_with("the configuration directory would be"), 1);
    EXPECT_EQ(log_lines_with("the state directory would be"), 1);
    EXPECT_EQ(log_lines_with("the data directory would be"), 0);
}

// Missing levels are made from the top down, and trailing or repeated slashes add no level. An
// existing directory is a success, but a plain file at the end or in the middle of the chain is a
// failure.
TEST(Dirs, MakeDirsCreatesChains) {
    tt::temp_dir t;
    EXPECT_EQ(tarn_make_dirs((t / "a/b/c/").c_str()), 1);
    EXPECT_TRUE(is_dir(t / "a") && is_dir(t / "a/b") && is_dir(t / "a/b/c"));
    EXPECT_EQ(tarn_make_dirs((t / "a/b").c_str()), 1);  // already there
    EXPECT_EQ(tarn_make_dirs((t / "x///").c_str()), 1);
    EXPECT_EQ(tarn_make_dirs((t / "d\\e").c_str()), 1);  // a backslash cuts like "/"
    EXPECT_TRUE(is_dir(t / "d/e"));

    ASSERT_TRUE(tt::write_file(t / "file", std::string("x")));
    EXPECT_EQ(tarn_make_dirs((t / "file").c_str()), 0);
    EXPECT_EQ(tarn_make_dirs((t / "file/sub").c_str()), 0);
    EXPECT_EQ(tarn_make_dirs(""), 0);
    EXPECT_EQ(tarn_make_dirs(nullptr), 0);

    // Too long for the working copy: refused whole, nothing made from a cut prefix.
    std::string deep = t / "long/" + std::string(1300, 'n');
    EXPECT_EQ(tarn_make_dirs(deep.c_str()), 0);
    // The long last name could not be created anyway, so the return value alone proves little. The
    // absence of its parent shows that the length was checked before the first directory was made.
    EXPECT_FALSE(tt::file_exists(t / "long"));
}

// The last argument asks for missing parents to be made: the first call fails without it and the
// second succeeds. A later write replaces the contents, so "z" leaves nothing of "abc". Null data
// is accepted for zero bytes and refused for two.
TEST(Dirs, WriteFileWholeAndParents) {
    tt::temp_dir t;
    EXPECT_EQ(tarn_write_file((t / "p/q/f.txt").c_str(), "abc", 3, 0), 0);
    EXPECT_EQ(tarn_write_file((t / "p/q/f.txt").c_str(), "abc", 3, 1), 1);
    EXPECT_EQ(tt::read_text(t / "p/q/f.txt"), "abc");
    EXPECT_EQ(tarn_write_file((t / "p/q/f.txt").c_str(), "z", 1, 0), 1);
    EXPECT_EQ(tt::read_text(t / "p/q/f.txt"), "z");
    EXPECT_EQ(tarn_write_file((t / "empty").c_str(), nullptr, 0, 0), 1);
    EXPECT_EQ(tt::read_text(t / "empty"), "");
    EXPECT_EQ(tarn_write_file((t / "bad").c_str(), nullptr, 2, 0), 0);
    EXPECT_EQ(tarn_write_file(nullptr, "a", 1, 1), 0);
    ASSERT_TRUE(tt::write_file(t / "plain", std::string("x")));
    EXPECT_EQ(tarn_write_file((t / "plain/f").c_str(), "a", 1, 1), 0);
}

TEST(Dirs, AbsolutePath) {
    tt::temp_dir t;
    ASSERT_EQ(chdir(t.path.c_str()), 0);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The expected base comes from getcwd, since the temporary path may run through a symbolic
    // link and then differ from what the system reports.
    const std::string here = cwd;
    // A leading "./" or ".\" is dropped, but ".." is kept as written and not resolved. A leading
    // slash, backslash or drive letter counts as absolute and passes through unchanged.
    struct {
        const char *in;
        std::string want;
    } cases[] = {
        {"./x", here + "/x"},      {".\\y", here + "/y"},   {"x/y", here + "/x/y"},
        {"../z", here + "/../z"},  {"/a/b", "/a/b"},        {"\\a", "\\a"},
        {"C:\\x", "C:\\x"},        {"", here + "/"},
    };
    char buf[PATH_MAX + 64];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(tarn_absolute_path(c.in, buf, sizeof buf), (int)c.want.size());
        EXPECT_EQ(std::string(buf), c.want);
    }
    char small[4];
    // Returns the full length needed, 7, even though only three characters and the terminator fit,
    // so a caller can detect a cut by comparing with its buffer size.
    EXPECT_EQ(tarn_absolute_path("/abcdef", small, sizeof small), 7);
    EXPECT_STREQ(small, "/ab");
}

// A non-empty environment variable wins over the folder set by the program, which wins over the
// plain "scripts". Clearing one uncovers the next.
TEST(Dirs, EngineScriptsChoice) {
    unsetenv("TARN_ENGINE_SCRIPTS");
    EXPECT_STREQ(tarn_content_engine_scripts(), "scripts");
    tarn_content_set_engine_scripts("/s/scripts");
    EXPECT_STREQ(tarn_content_engine_scripts(), "/s/scripts");
    setenv("TARN_ENGINE_SCRIPTS", "", 1);
    EXPECT_STREQ(tarn_content_engine_scripts(), "/s/scripts");
    setenv("TARN_ENGINE_SCRIPTS", "/env", 1);
    EXPECT_STREQ(tarn_content_engine_scripts(), "/env");
    unsetenv("TARN_ENGINE_SCRIPTS");
    tarn_content_set_engine_scripts(nullptr);
    EXPECT_STREQ(tarn_content_engine_scripts(), "scripts");
    // 1024 characters leave no room for a terminator and are not taken, so the default still
    // shows. 1023 is the longest accepted.
    tarn_content_set_engine_scripts(std::string(1024, 'p').c_str());
    EXPECT_STREQ(tarn_content_engine_scripts(), "scripts");
    tarn_content_set_engine_scripts(std::string(1023, 'p').c_str());
    EXPECT_EQ(strlen(tarn_content_engine_scripts()), 1023u);
}

// The test program lies in the build tree's tests/ folder, beside which ../scripts holds the
// engine scripts, so the first candidate is the one found.
TEST(Dirs, ExeDirAndEngineDirs) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink does not terminate its result, which is why the call above held back one byte.
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/') + 1);
    EXPECT_EQ(std::string(tarn_exe_dir("ignored/argv0")), dir);
    // The variable would override the folder that tarn_engine_dirs_init finds, so it must be gone
    // before the check.
    unsetenv("TARN_ENGINE_SCRIPTS");
    tarn_engine_dirs_init("ignored/argv0");
    EXPECT_EQ(std::string(tarn_content_engine_scripts()), dir + "../scripts");
    // No fonts folder lies beside the test program: the data directory's is the one named.
    ASSERT_FALSE(std::filesystem::exists(dir + "fonts"));
    const std::string fonts = std::string(tarn_data_dir()) + "fonts";
    EXPECT_EQ(std::string(tarn_engine_fonts_dir()), fonts);
    // The ring keeps 199 bytes of a line.
    std::string want = "dirs: engine scripts " + dir + "../scripts, fonts " + fonts;
    // A deep build directory can make the line longer than the ring keeps, so the expected text is
    // cut at the same point.
    EXPECT_EQ(last_line_with("dirs: engine scripts"), want.substr(0, 199));
}
