// The desktop's mobile simulation standing in for a touch device's game-data services: a picked
// file handed over once as a read-only descriptor with its name, a pick that cannot be opened
// handed over as none, the background import's places in the data directory, and the restart.
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(TouchSim, PickedFilesImportPlacesAndRestart) {
    if (tt::rerun_alone()) return;  // the simulation and the data directory are read once a process
    tt::temp_dir home;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("TARN_MOBILE_SIM", "1", 1);
    ASSERT_EQ(tarn_platform_mobile(), 1);
    tarn_platform p{};
    int fd = 7;
    char name[64] = "?";
    EXPECT_EQ(tarn_platform_take_picked(&p, &fd, name, sizeof name), 0) << "nothing picked yet";
    EXPECT_EQ(fd, 7);

    ASSERT_TRUE(tt::write_file(home / "dumps/game.bin", std::string("disc bytes")));
    setenv("TARN_MOBILE_PICK", (home / "dumps/game.bin").c_str(), 1);
    EXPECT_EQ(tarn_platform_pick_game_data(&p), 1);
    ASSERT_EQ(tarn_platform_take_picked(&p, &fd, name, sizeof name), 1);
    ASSERT_GE(fd, 0);
    EXPECT_STREQ(name, "game.bin");
    char bytes[16] = {};
    EXPECT_EQ(read(fd, bytes, sizeof bytes), 10);
    EXPECT_STREQ(bytes, "disc bytes");
    EXPECT_EQ(write(fd, "x", 1), -1) << "read-only";
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "never handed to a child";
    close(fd);
    EXPECT_EQ(tarn_platform_take_picked(&p, &fd, name, sizeof name), 0) << "taken once";

    // A file that cannot be opened is a pick of nothing, which the import pass tells.
    setenv("TARN_MOBILE_PICK", (home / "dumps/gone.bin").c_str(), 1);
    EXPECT_EQ(tarn_platform_pick_game_data(&p), 1);
    ASSERT_EQ(tarn_platform_take_picked(&p, &fd, name, sizeof name), 1);
    EXPECT_EQ(fd, -1);
    unsetenv("TARN_MOBILE_PICK");

    char packs[1100], work[1100];
    ASSERT_EQ(tarn_platform_import_paths(packs, work, sizeof packs), 1);
    EXPECT_EQ(std::string(packs), home / "data/tarn_a_wimble/packs/");
    EXPECT_EQ(std::string(work), home / "data/tarn_a_wimble/import");
    EXPECT_TRUE(std::filesystem::is_directory(packs));
    EXPECT_EQ(tarn_platform_import_paths(packs, work, 20), 0) << "a place that does not fit";

    EXPECT_EQ(tarn_platform_restart_asked(), 0);
    tarn_platform_restart();
    tarn_platform_restart();
    EXPECT_EQ(tarn_platform_restart_asked(), 1);
}

// Off the simulation the desktop has none of these services.
TEST(TouchSim, DesktopHasNone) {
    if (tt::rerun_alone()) return;
    unsetenv("TARN_MOBILE_SIM");
    ASSERT_EQ(tarn_platform_mobile(), 0);
    tt::temp_dir home;
    ASSERT_TRUE(tt::write_file(home / "game.bin", std::string("disc")));
    setenv("TARN_MOBILE_PICK", (home / "game.bin").c_str(), 1);
    tarn_platform p{};
    int fd = -1;
    char name[64], packs[1100], work[1100];
    EXPECT_EQ(tarn_platform_pick_game_data(&p), 0);
    EXPECT_EQ(tarn_platform_take_picked(&p, &fd, name, sizeof name), 0);
    EXPECT_EQ(tarn_platform_import_paths(packs, work, sizeof packs), 0);
    tarn_platform_restart();
    EXPECT_EQ(tarn_platform_restart_asked(), 0);
    unsetenv("TARN_MOBILE_PICK");
}
