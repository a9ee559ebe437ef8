/*
 * Checks the PNG and WAV writers and the program restart by their effects: files are read back
 * from a temporary directory by the image decoder or by Python, and a small shell script reports
 * the arguments it was started with. Failed writes are provoked by an impossible path and by a
 * file size limit, which is set in a forked child because it would otherwise bind the rest of the
 * test process.
 */
#include "shell/outputs.h"
#include "format/file_out.h"

#include "format/image.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs fn in a child process whose files may not grow beyond `limit` bytes; its exit status.
template <typename F>
int with_file_limit(rlim_t limit, F fn) {
    // Pending output is flushed before the fork, so the child inherits none that it could write a
    // second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // SIGXFSZ would kill the child at the limit; ignored, the write fails with an error
        // instead and the writer's own handling runs.
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The writer's 0 or 1 comes back as the exit status, and -1 marks a child that died from a
    // signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Outputs, PngIsOpaqueWhateverTheTopByte) {
    tt::temp_dir tmp;
    // The top bytes differ on purpose: 0x1200FF00 must read back as 0, 255, 0, 255.
    const uint32_t pixels[6] = {0x00FF0000, 0x1200FF00, 0xFF0000FF, 0x00123456, 0x80FFFFFF, 0};
    ASSERT_EQ(write_png((tmp / "a.png").c_str(), pixels, 3, 2), 1);
    EXPECT_FALSE(tt::file_exists(tmp / "a.png.tmp"));
    std::vector<uint8_t> file = tt::read_file(tmp / "a.png");
    tarn_image image{};
    ASSERT_EQ(tarn_image_decode(file.data(), file.size(), &image), 1);
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 2u);
    ASSERT_EQ(image.channels, 4u);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const uint8_t *p = image.pixels + i * 4;
        EXPECT_EQ(p[0], (pixels[i] >> 16) & 255);
        EXPECT_EQ(p[1], (pixels[i] >> 8) & 255);
        EXPECT_EQ(p[2], pixels[i] & 255);
        EXPECT_EQ(p[3], 255);
    }
    tarn_free(image.pixels);
}

TEST(Outputs, WaveFileReadsBackInPython) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    tt::temp_dir tmp;
    std::vector<int16_t> samples;
    for (int i = 0; i < 1000; i++) {
        samples.push_back((int16_t)(i * 7 - 3000));
        samples.push_back((int16_t)(-i * 5));
    }
    ASSERT_EQ(write_wav((tmp / "a.wav").c_str(), samples.data(), 1000, 37800), 1);
    ASSERT_EQ(write_wav((tmp / "empty.wav").c_str(), nullptr, 0, 44100), 1);
    // Without samples only the 44 header bytes remain.
    EXPECT_EQ(tt::read_file(tmp / "empty.wav").size(), 44u);
    const char *script =
        "import sys, wave, struct\n"
        "for p in sys.argv[1:]:\n"
        "    w = wave.open(p, 'rb')\n"
        "    d = w.readframes(w.getnframes())\n"
        "    s = struct.unpack('<%dh' % (len(d) // 2), d)\n"
        "    print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), sum(s))\n";
    tt::run_result r = tt::run_command("python3", {"-c", script, tmp / "a.wav", tmp / "empty.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    long long sum = 0;
    for (int16_t v : samples) sum += v;
    EXPECT_EQ(r.out, "2 2 37800 1000 " + std::to_string(sum) + "\n2 2 44100 0 0\n");
}

// A target that cannot be made, or a write that fails half-way, is reported and leaves no file.
TEST(Outputs, WriteFailuresAreReported) {
    tt::temp_dir tmp;
    ASSERT_TRUE(tt::write_file(tmp / "file", std::string("x")));
    // 20000 stereo frames of 16 bits take 80000 bytes, well over the 4096 limit below and well
    // under the 1 MiB one.
    std::vector<int16_t> samples(2 * 20000, 1000);
    const uint32_t pixels[4] = {1, 2, 3, 4};
    // "file" is a regular file, so no path beneath it can be created.
    EXPECT_EQ(write_wav((tmp / "file/a.wav").c_str(), samples.data(), 20000, 37800), 0);
    EXPECT_EQ(write_png((tmp / "file/a.png").c_str(), pixels, 2, 2), 0);
    std::string target = tmp / "big.wav";
    int status = with_file_limit(4096, [&] { return write_wav(target.c_str(), samples.data(), 20000, 37800); });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(tt::file_exists(target));
    EXPECT_FALSE(tt::file_exists(target + ".tmp"));
    status = with_file_limit(1 << 20, [&] { return write_wav(target.c_str(), samples.data(), 20000, 37800); });
    EXPECT_EQ(status, 1);
}

// The restart runs the program of that name beside the executable with an argument vector: a
// path full of shell words reaches it as one argument and runs nothing else.
TEST(Outputs, RelaunchStartsTheProgramBesideTheExecutable) {
    tt::temp_dir tmp;
    std::string name = "relaunch_probe_" + std::to_string(getpid());
    std::string exe_dir = tarn_exe_dir(nullptr);
    std::string helper = exe_dir + name;
    std::string out = tmp / "args";
    // The script renames its finished output into place, so the polling below never reads a
    // half-written file.
    ASSERT_TRUE(tt::write_file(helper, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + ".part'\nmv '" + out + ".part' '" +
                                           out + "'\n"));
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    char path[1300];
    relaunch_path(("/somewhere/else/" + name).c_str(), path, sizeof path);
    EXPECT_EQ(std::string(path), helper);
    std::string word = "--choose-disc; touch " + tmp / "pwned";
    ASSERT_EQ(relaunch(("./" + name).c_str(), word.c_str()), 1);
    // Polls every 10 ms, for about 2 seconds at most.
    for (int i = 0; i < 200 && !tt::file_exists(out); i++) usleep(10000);
    // The script prints a bar after each argument, so a single bar at the end shows that the word
    // arrived unsplit.
    EXPECT_EQ(tt::read_text(out), word + "|");
    EXPECT_FALSE(tt::file_exists(tmp / "pwned"));
    std::filesystem::remove(helper);
    EXPECT_EQ(relaunch("no_such_program_here", nullptr), 0);
}
