// The import's turn in the main loop: the progress line, the import screen's notice while an
// import runs, the restart 1.5 s after it finished, and a failure logged, shown and cleared.
#include "shell/app.h"
#include "import/import.h"
#include "shell/import_pass.h"
#include "ui/translate.h"
#include "game/pause.h"
#include "gfx/gfx.h"
#include "pack/pack_writer.h"
#include "support/test_support.h"
#include "util/dirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The engine's own texts, whichever directory the test runs in.
const bool scripts_set = (tarn_content_set_engine_scripts(TARN_SOURCE_SCRIPTS), true);

uint64_t g_now = 1000000;
uint64_t fake_now() { return g_now; }
int g_restarts = 0;
void fake_restart() { g_restarts++; }

struct pass_env {
    tt::temp_dir root;
    tarn_app *a = tarn_app_get();
    pass_env() {
        import_pass_reset();
        import_pass_set_clock(fake_now);
        import_pass_set_restart(fake_restart);
        g_restarts = 0;
        a->gfx = tarn_gfx_create(64, 32);
        a->front_end_on = 1;
        a->notice_deadline_us = 0;
    }
    ~pass_env() {
        tarn_import_reset();
        import_pass_set_clock(nullptr);
        import_pass_set_restart(nullptr);
        tarn_gfx_destroy(a->gfx);
        a->gfx = nullptr;
    }
    // Runs turns until a turn has run with the import already in `state` (answering what that turn
    // answered), at most 10 s; the notice's second lines seen on the way go to lines. The state is
    // read before the turn, so the import thread moving on during a turn cannot end the wait on a
    // turn that saw the earlier state.
    int turns_until(int state, std::vector<std::string> *lines) {
        int drew = -1;
        for (int i = 0; i < 1000; i++) {
            const int before = tarn_import_status(nullptr, nullptr, nullptr);
            drew = import_pass(a);
            if (lines && (lines->empty() || lines->back() != a->notice[1])) lines->push_back(a->notice[1]);
            if (before == state) return drew;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -2;
    }
};

std::string tr(const char *id) { return tarn_tr_text(id); }

}  // namespace

TEST(ImportPass, ProgressLine) {
    const struct {
        int state, done, total;
        std::string want;
    } cases[] = {
        {TARN_IMPORT_PACKING, 3, 10, tr("import.packing") + " 3 / 10"},
        {TARN_IMPORT_PACKING, 0, 0, tr("import.checking")},
        {TARN_IMPORT_COPYING, 1, 5, tr("import.copying") + " 1 / 5 MB"},
        {TARN_IMPORT_COPYING, 0, 0, tr("import.checking")},
        {TARN_IMPORT_EXTRACTING, 2, 9, tr("import.reading")},
        {TARN_IMPORT_DONE, 0, 0, tr("import.done")},
        {TARN_IMPORT_STARTED, 0, 0, tr("import.checking")},
    };
    for (const auto &c : cases) {
        char out[72];
        tarn_import_progress(c.state, c.done, c.total, out, sizeof out);
        EXPECT_EQ(out, c.want) << c.state;
    }
    for (const char *id : {"import.packing", "import.copying", "import.reading", "import.done", "import.checking",
                           "import.title", "import.wait", "import.language", "import.failed", "import.none",
                           "import.pick", "import.how"})
        EXPECT_NE(tr(id), id) << "a text for " << id;
}

// A pack copied in the background: every turn draws the import screen under its notice; once
// done, the program starts again after 1.5 s, not before.
TEST(ImportPass, ScreenWhileRunningThenRestart) {
    pass_env env;
    EXPECT_EQ(import_pass(env.a), 0) << "nothing runs";
    std::string pack = env.root / "picked.tarnpak";
    tarn_pack_writer *w = tarn_pack_writer_create(pack.c_str());
    ASSERT_NE(w, nullptr);
    std::string pad(1 << 20, 'p');
    ASSERT_EQ(tarn_pack_writer_add(w, "file/QRPE_410.27", 3, "x", 1, 0), 1);
    ASSERT_EQ(tarn_pack_writer_add(w, "pad", 3, pad.data(), pad.size(), 0), 1);
    ASSERT_EQ(tarn_pack_writer_finish(w), 1);
    ASSERT_EQ(tarn_import_start(pack.c_str(), -1, "picked.tarnpak", (env.root / "out.tarnpak").c_str(),
                                (env.root / "work").c_str()),
              1);
    std::vector<std::string> lines;
    EXPECT_EQ(env.turns_until(TARN_IMPORT_DONE, &lines), 1);
    EXPECT_EQ(import_pass(env.a), 1);
    EXPECT_EQ(env.a->notice[0], tr("import.title"));
    EXPECT_EQ(env.a->notice[1], tr("import.done"));
    EXPECT_EQ(env.a->notice[2], tr("import.wait"));
    EXPECT_EQ(env.a->notice[3], tr("import.language"));
    EXPECT_EQ(lines.back(), tr("import.done"));
    EXPECT_EQ(g_restarts, 0);
    g_now += 1400000;
    EXPECT_EQ(import_pass(env.a), 1);
    EXPECT_EQ(g_restarts, 0) << "1.4 s after the end";
    g_now += 200000;
    EXPECT_EQ(import_pass(env.a), 1);
    EXPECT_EQ(g_restarts, 1) << "1.6 s after the end";
    EXPECT_TRUE(tt::file_exists(env.root / "out.tarnpak"));
}

// A file that is neither a pack nor a disc: the failure is shown with its text and the import is
// idle again; TARN_IMPORT_FAIL shows its text once, in the front end.
TEST(ImportPass, FailureShownAndCleared) {
    pass_env env;
    std::string junk = env.root / "junk.bin";
    ASSERT_TRUE(tt::write_file(junk, std::string(4096, 'j')));
    ASSERT_EQ(tarn_import_start(junk.c_str(), -1, "junk.bin", (env.root / "out.tarnpak").c_str(),
                                (env.root / "work").c_str()),
              1);
    EXPECT_EQ(env.turns_until(TARN_IMPORT_IDLE, nullptr), 0);
    const tarn_pause &q = env.a->ask[1];
    EXPECT_TRUE(q.open);
    EXPECT_STREQ(q.question, "import.try_again");
    ASSERT_EQ(q.message_count, 5);
    EXPECT_STREQ(q.message[0], "import.failed");
    EXPECT_NE(q.message[1][0], 0) << "the failure's reason";
    EXPECT_EQ(import_pass(env.a), 0);

    setenv("TARN_IMPORT_FAIL", "import.no_space", 1);
    import_pass_reset();
    env.a->front_end_on = 0;
    env.a->ask[1] = tarn_pause{};
    import_pass(env.a);
    EXPECT_FALSE(env.a->ask[1].open) << "only in the front end";
    env.a->front_end_on = 1;
    import_pass(env.a);
    EXPECT_TRUE(env.a->ask[1].open);
    EXPECT_STREQ(env.a->ask[1].message[1], "import.no_space");
    env.a->ask[1] = tarn_pause{};
    import_pass(env.a);
    EXPECT_FALSE(env.a->ask[1].open) << "once a run";
    unsetenv("TARN_IMPORT_FAIL");
}
