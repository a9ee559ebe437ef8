// The renderer benchmark's record: its file both ways, the tolerant reading, the mode key and the
// choice between the two renderers.
#include "render/renderer_bench.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

int entries(const std::string &dir) {
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
        closedir(d);
    }
    return n;
}

TEST(RendererBench, SavesAndLoadsTheRecord) {
    tt::temp_dir dir;
    std::string path = dir / "renderer_bench.txt";
    tarn_bench b{};
    strcpy(b.opengl, "llvmpipe\nLLVM 15");
    strcpy(b.vulkan, "lavapipe");
    tarn_bench_mode(b.mode, sizeof b.mode, 1280, 960, 60);
    b.renderer = 3;
    b.opengl_ms = 4.25f;
    b.vulkan_ms = 3.5f;
    ASSERT_EQ(tarn_bench_save(path.c_str(), &b), 1);
    EXPECT_EQ(entries(dir.path), 1);  // no temporary file left behind
    std::string text = tt::read_text(path);
    EXPECT_EQ(text[0], '#');
    EXPECT_NE(text.find("\nopengl llvmpipe LLVM 15\nvulkan lavapipe\nmode 1280 x 960 at 60 Hz, build "),
              std::string::npos);
    EXPECT_NE(text.find("\nrenderer 3\nopengl_ms 4.2500\nvulkan_ms 3.5000\n"), std::string::npos);

    tarn_bench got;
    ASSERT_EQ(tarn_bench_load(path.c_str(), &got), 1);
    EXPECT_STREQ(got.opengl, "llvmpipe LLVM 15");
    EXPECT_STREQ(got.vulkan, "lavapipe");
    EXPECT_STREQ(got.mode, b.mode);
    EXPECT_EQ(got.renderer, 3);
    EXPECT_FLOAT_EQ(got.opengl_ms, 4.25f);
    EXPECT_FLOAT_EQ(got.vulkan_ms, 3.5f);
    // The device name with its line feed is still this device; another device or mode is not.
    EXPECT_EQ(tarn_bench_holds(&got, 0, "llvmpipe\nLLVM 15", b.mode), 1);
    EXPECT_EQ(tarn_bench_holds(&got, 1, "lavapipe", b.mode), 1);
    EXPECT_EQ(tarn_bench_holds(&got, 1, "llvmpipe LLVM 15", b.mode), 0);
    EXPECT_EQ(tarn_bench_holds(&got, 1, "lavapipe", "640 x 480 at 60 Hz"), 0);
    EXPECT_EQ(tarn_bench_holds(&got, 1, "", b.mode), 0);
    EXPECT_EQ(tarn_bench_holds(&got, 1, nullptr, b.mode), 0);

    // A record without device names writes no device lines.
    tarn_bench bare{};
    strcpy(bare.mode, "m");
    bare.renderer = 2;
    ASSERT_EQ(tarn_bench_save(path.c_str(), &bare), 1);
    EXPECT_EQ(tt::read_text(path).find("\nopengl "), std::string::npos);
}

TEST(RendererBench, LoadsOnlyUsableRecords) {
    struct {
        const char *text;
        int usable;
        int32_t renderer;
    } cases[] = {
        {"mode m\nrenderer 2\n", 1, 2},
        {"mode m\nrenderer 4\n", 0, 4},
        {"renderer 3\n", 0, 3},                             // no mode key
        {"mode m\nrenderer 2\nrenderer 3\n", 1, 3},         // the later line wins
        {"# renderer 3\nmode m\nrenderer  +3\r\n", 1, 3},   // comments ignored, CR cut
        {"mode m\nrenderer 99999999999999999999\n", 0, -1}, // too large: unusable, not undefined
        {"mode m\nrenderer 3\nrenderer -4294967294\n", 0, -1},
        {"mode m\nrenderer x\n", 0, -1},                    // not a number: the line is ignored
        {"mode m\nrenderer_x 3\n", 0, -1},
    };
    tt::temp_dir dir;
    std::string path = dir / "renderer_bench.txt";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        tt::write_file(path, std::string(c.text));
        tarn_bench b;
        EXPECT_EQ(tarn_bench_load(path.c_str(), &b), c.usable);
        EXPECT_EQ(b.renderer, c.renderer);
    }
    // An over-long line is passed over whole: its tail is not read as a line of its own.
    tt::write_file(path, "mode m\nvulkan " + std::string(700, 'x') + "renderer 3\nrenderer 2\n");
    tarn_bench b;
    ASSERT_EQ(tarn_bench_load(path.c_str(), &b), 1);
    EXPECT_EQ(b.renderer, 2);
    EXPECT_EQ(strlen(b.vulkan), 255u);
    EXPECT_EQ(tarn_bench_load((dir / "missing.txt").c_str(), &b), 0);
    // A FIFO without a writer under the name is refused at once, as is a directory.
    ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
    EXPECT_EQ(tarn_bench_load((dir / "fifo.txt").c_str(), &b), 0);
    EXPECT_EQ(tarn_bench_load(dir.path.c_str(), &b), 0);
    EXPECT_EQ(tarn_bench_load(nullptr, &b), 0);
    EXPECT_EQ(tarn_bench_load(path.c_str(), nullptr), 0);
}

TEST(RendererBench, FailedSaveLeavesTheOldFile) {
    tt::temp_dir dir;
    tarn_bench b{};
    strcpy(b.mode, "m");
    b.renderer = 2;
    // The parent is a file: nothing can be written under it.
    tt::write_file(dir / "file", std::string("x"));
    EXPECT_EQ(tarn_bench_save((dir / "file/renderer_bench.txt").c_str(), &b), 0);
    EXPECT_EQ(tarn_bench_save(nullptr, &b), 0);
    // The name is taken by a directory: the finished file cannot replace it, and nothing is left.
    std::string path = dir / "renderer_bench.txt";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(tarn_bench_save(path.c_str(), &b), 0);
    EXPECT_EQ(entries(dir.path), 2);  // "file" and the directory
}

TEST(RendererBench, ModeKeyEndsWithTheBuild) {
    char key[160];
    size_t n = tarn_bench_mode(key, sizeof key, 1280, 960, 60);
    std::string want = std::string("1280 x 960 at 60 Hz, build ") + tarn_bench_build();
    EXPECT_EQ(key, want);
    EXPECT_EQ(n, want.size());
    EXPECT_EQ(strlen(tarn_bench_build()), 20u);  // "Dec  7 2026 18:15:46"
    char small[8];
    EXPECT_EQ(tarn_bench_mode(small, sizeof small, 1280, 960, 60), want.size());
    EXPECT_STREQ(small, "1280 x ");
    EXPECT_EQ(tarn_bench_mode(nullptr, 0, 1, 1, 1), 0u);
}

TEST(RendererBench, PicksVulkanOnlyWhenClearlyFaster) {
    struct {
        float gl, vk;
        int32_t pick;
    } cases[] = {{10, 9.5f, 3}, {10, 9.6f, 2}, {0, 5, 3}, {5, 0, 2}, {0, 0, 2}, {-1, 2, 3}, {3, -1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gl << " / " << c.vk);
        EXPECT_EQ(tarn_bench_pick(c.gl, c.vk), c.pick);
    }
}

// The benchmark starts by itself only under the enhanced preset, in a run without an end of its
// own or a forced renderer, on a video driver with a screen.
TEST(RendererBench, RunsByItselfOnlyInAnOpenEndedEnhancedRunOnAScreen) {
    struct {
        int preset, shot, frames, forced, automation;
        const char *video;
        int runs;
    } cases[] = {
        {2, 0, 0, 0, 0, nullptr, 1}, {2, 0, 0, 0, 0, "x11", 1},     {2, 0, 0, 0, 0, "dummy", 0},
        {2, 0, 0, 0, 0, "offscreen", 0}, {1, 0, 0, 0, 0, nullptr, 0}, {0, 0, 0, 0, 0, nullptr, 0},
        {2, 1, 0, 0, 0, nullptr, 0},    {2, 0, 3, 0, 0, nullptr, 0}, {2, 0, 0, 1, 0, nullptr, 0},
        {2, 0, 0, 0, 1, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << c.shot << c.frames << c.forced << c.automation << " "
                                        << (c.video ? c.video : "(default)"));
        EXPECT_EQ(tarn_bench_by_itself(c.preset, c.shot, c.frames, c.forced, c.automation, c.video), c.runs);
    }
}

}  // namespace
