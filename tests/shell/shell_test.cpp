#include "shell/cmdline.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Shell, VersionMode) {
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--version"}, home.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Marshlight v0.2.3\n");
    EXPECT_FALSE(tt::file_exists(home / "state/tarn_a_wimble/last_run.log"));  // tool modes open no log
}

TEST(Shell, BadCommandLinePrintsUsage) {
    const std::string usage = std::string(tarn_cmdline_usage()) + "\n";
    const std::vector<std::string> cases[] = {
        {"--nonsense"}, {"--speed", "17"}, {"--version", "--disc", "x"}, {"--disc"},
        {"a.cue", "b.cue"}, {"--check-mod"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[0]);
        tt::temp_dir home;
        tt::run_result r = tt::run_program(args, home.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage);
        EXPECT_FALSE(tt::file_exists(home / "state/tarn_a_wimble/last_run.log"));
    }
}

TEST(Shell, StartUpOpensLogAndFindsEngineDirs) {
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--headless"}, home.path, {"TARN_NO_PICKER="});
    EXPECT_EQ(r.status, 1);
    bool ok = false;
    std::string log = tt::read_text(home / "state/tarn_a_wimble/last_run.log", &ok);
    ASSERT_TRUE(ok) << r.err;
    EXPECT_EQ(first_line(log), "Marshlight v0.2.3");
    std::string bin = std::filesystem::path(tt::program_path()).parent_path().string() + "/";
    EXPECT_TRUE(has(log, "dirs: engine scripts " + bin + "../scripts, fonts " + bin + "fonts\n")) << log;
    EXPECT_TRUE(has(log, "no disc: give your Tarn a Wimble dump"));
}

// The program looks for its scripts beside itself, then in the bundle layout, then in the source
// tree it was built from.
TEST(Shell, EngineDirsFollowInstallLayout) {
    namespace fs = std::filesystem;
    struct {
        const char *scripts_at;  // where main.bdat is placed, relative to the layout's root; null: none
        const char *fonts_at;    // the fonts folder, relative to the layout's root
        std::string want;        // with @ for the program's directory
    } cases[] = {
        {"scripts", "bin/fonts", "engine scripts @../scripts, fonts @fonts"},
        {"Resources/scripts", "Resources/fonts", "engine scripts @../Resources/scripts, fonts @../Resources/fonts"},
        {nullptr, "bin/fonts", std::string("engine scripts ") + tt::source_dir() + "/engine/scripts, fonts @fonts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        tt::temp_dir root, home;
        fs::create_directories(root / "bin");
        fs::copy_file(tt::program_path(), root / "bin/tarn_a_wimble");
        fs::create_directories(root / c.fonts_at);
        if (c.scripts_at) {
            ASSERT_TRUE(tt::write_file(root / c.scripts_at + "/data/menus/main.bdat", std::string("[menu]\n")));
        }
        tt::run_result r = tt::run_command(root / "bin/tarn_a_wimble", {}, home.path, {"TARN_NO_PICKER="});
        EXPECT_EQ(r.status, 1);
        std::string want = c.want;
        for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, root / "bin/");
        EXPECT_TRUE(has(r.err, "dirs: " + want + "\n")) << r.err;
    }
}

TEST(Shell, FindingAndBuildPrinters) {
    testing::internal::CaptureStdout();
    print_finding(nullptr, 3, "no mod.bdat");
    print_finding(nullptr, 2, "no credits");
    print_finding(nullptr, 1, "3 files");
    print_finding(nullptr, 7, "odd level");
    print_build(nullptr, 0, "effect a failed");
    print_build(nullptr, 1, "effect b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: no mod.bdat\nwarning: no credits\n3 files\nodd level\nwarning: effect a failed\neffect b\n");
}

// Options that act on other services at once reach them: the error-line choice becomes the run's
// override and --touch-sim switches the touch simulation on instead of stopping the run.
TEST(Shell, ErrorLineAndTouchSimReachTheirServices) {
    tt::temp_dir home;
    for (const char *v : {"TARN_DISC", "TARN_PACK", "TARN_BATTLE", "TARN_AUTO"}) unsetenv(v);
    setenv("HOME", home.path.c_str(), 1);
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    // No disc window: the run must end at once on its missing game data.
    setenv("TARN_NO_PICKER", "1", 1);
    std::vector<std::string> args = {tt::program_path(), "--error-line", "on", "--debug", "on", "--touch-sim"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    ASSERT_EQ(tarn_error_line_on(nullptr), 0);
    testing::internal::CaptureStderr();
    int status = tarn_shell_main((int)argv.size(), argv.data());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);  // no game data here
    EXPECT_EQ(tarn_error_line_on(nullptr), 1);
    EXPECT_EQ(tarn_debug_tools_on(nullptr), 0);
    EXPECT_FALSE(has(err, "--touch-sim")) << err;
    EXPECT_TRUE(has(err, "no disc: give your Tarn a Wimble dump")) << err;
    unsetenv("TARN_NO_PICKER");
}
