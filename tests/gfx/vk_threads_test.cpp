// ctest-labels: gpu tsan
// ctest-timeout: 300
// The Vulkan back end's own threads on lavapipe, also under ThreadSanitizer: the posting rule
// between running a post on the main thread and queuing it for the submission thread (by an
// injected clock and a loader that sees which thread submits), and the warm-up thread that
// builds the mesh pipelines.
#include "gfx/gfx.h"
#include "gfx/vk_backend.h"
#include "support/vk_loader.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Under ThreadSanitizer: the software device's own threads share its memory in ways the
// sanitizer cannot follow through the uninstrumented driver, so what happens inside the driver
// is left out; the back end's threads and their locks are all seen.
extern "C" const char *__tsan_default_suppressions();
extern "C" const char *__tsan_default_suppressions() {
    return "race:libvulkan_lvp.so\nrace:libLLVM-15.so.1\n";
}

namespace {

tarn_vk *make_vk(int32_t w, int32_t h, void *loader = (void *)tt::vk_loader()) {
    return tarn_vk_create(loader, nullptr, 0, w, h, nullptr, 0);
}

uint64_t fake_ns = 0;
uint64_t fake_clock() { return fake_ns; }

TEST(VkThreads, PostingRuleQueuesClosePostsAndLateFrames) {
    // lavapipe is a processor's device: by default every post runs on the main thread, and the
    // submission thread with its posting rule runs only when TARN_VK_THREAD asks for it.
    for (const char *thread : {"1", (const char *)nullptr}) {
        SCOPED_TRACE(thread ? thread : "unset");
        if (thread)
            setenv("TARN_VK_THREAD", thread, 1);
        else
            unsetenv("TARN_VK_THREAD");
        tt::vk_wrap &wr = tt::vk_wrap_reset();
        tarn_vk *vk = make_vk(32, 32, (void *)tt::vk_wrap_loader);
        ASSERT_NE(vk, nullptr);
        tarn_vk_set_clock(vk, fake_clock);
        tarn_gfx *g = tarn_gfx_create(32, 32);
        tarn_gfx_attach_vk(g, vk);
        tarn_gfx_begin(g, 0);
        tarn_gfx_end(g);
        tarn_gfx_pixels(g);  // everything of the set-up and the first frame is done
        // Frames at these times (ms); on time unless late. An on-time post 2 ms or more after the
        // one before runs on the main thread; a post within 2 ms, or a late one, goes to the thread.
        struct post_case {
            uint64_t at_us;
            int late;
            int inline_run;
        } posts[] = {{10000, 0, 1}, {11000, 0, 0}, {11999, 0, 0}, {14000, 0, 1}, {20000, 1, 0}, {30000, 0, 1}};
        for (const post_case &c : posts) {
            SCOPED_TRACE(c.at_us);
            fake_ns = c.at_us * 1000;
            tarn_vk_set_late(vk, c.late);
            {
                std::lock_guard<std::mutex> lk(wr.lock);
                wr.on_main.clear();
            }
            tarn_gfx_begin(g, 0x102030);
            tarn_poly q = tw::gfx_quad(0, 0, 8, 8, 0xffffff, 10);
            tarn_gfx_submit(g, &q);
            tarn_gfx_end(g);
            std::vector<uint32_t> px(32 * 32);
            // The frame's drawing was the only submission since the clear; read-backs come after.
            std::vector<int> seen;
            for (int spin = 0; spin < 2000 && seen.empty(); spin++) {
                {
                    std::lock_guard<std::mutex> lk(wr.lock);
                    seen = wr.on_main;
                }
                if (seen.empty()) usleep(1000);
            }
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen[0], thread ? c.inline_run : 1);
            EXPECT_EQ(tarn_vk_read(vk, px.data()), 1);
            EXPECT_EQ(px[0], 0xFFFFFFFFu);
            EXPECT_EQ(px[31 * 32 + 31], 0xFF102030u);
        }
        tarn_gfx_attach_vk(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_vk_destroy(vk);
        tt::vk_wrap_reset();
    }
    unsetenv("TARN_VK_THREAD");
}

TEST(VkThreads, WarmUpBuildsTheMeshPipelinesOnce) {
    tarn_vk *vk = make_vk(64, 64);
    ASSERT_NE(vk, nullptr);
    ASSERT_EQ(tarn_vk_mesh_capable(vk), 1);
    EXPECT_EQ(tarn_vk_warm_done(vk), 1);  // none runs
    EXPECT_EQ(tarn_vk_warm_begin(vk), 1);
    EXPECT_EQ(tarn_vk_warm_begin(vk), 0);  // already running
    EXPECT_EQ(tarn_vk_warm_wait(vk), 1);
    EXPECT_EQ(tarn_vk_warm_done(vk), 1);
    // Every pipeline of this look exists now: no thread starts.
    EXPECT_EQ(tarn_vk_warm_begin(vk), 0);
    EXPECT_EQ(tarn_vk_warm_done(vk), 1);
    // The other look has none yet; destruction stops a running warm-up.
    tarn_vk_set_ps1_colour(vk, 1);
    EXPECT_EQ(tarn_vk_warm_begin(vk), 1);
    tarn_vk_destroy(vk);
}

}  // namespace
