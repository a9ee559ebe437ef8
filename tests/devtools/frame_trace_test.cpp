// The frame trace over a short headless round: its lines against golden lines (the microseconds
// field masked), the title screen's six fields, a hidden actor's missing root field, the draw
// fields and a file that cannot be created.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/battle_world.h"
#include "devtools/frame_trace.h"
#include "scene/scene.h"
#include "gfx/gfx.h"
#include "support/test_support.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "round/round_setup.h"

namespace {

// Splits on the newline, so the line break that ends the last record adds no empty entry and the
// size is the number of records written.
std::vector<std::string> lines_of(const std::string &path) {
    std::vector<std::string> out;
    std::istringstream in(tt::read_text(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Splits at each tab and keeps empty fields; the text after the last tab is added outside the
// loop, so even an empty line gives one field. The tests use the resulting count to prove that no
// field too many was written.
std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> out;
    size_t a = 0;
    for (size_t b; (b = line.find('\t', a)) != std::string::npos; a = b + 1) out.push_back(line.substr(a, b - a));
    out.push_back(line.substr(a));
    return out;
}

// The line with its clock field made constant.
std::string masked(const std::string &line) {
    std::string out;
    for (const std::string &f : fields_of(line)) {
        // A tab goes in once there is text before it, which holds because a trace line starts with
        // its non-empty loop field.
        if (!out.empty()) out += '\t';
        // rfind with position 0 is a starts-with test: it looks at the start of the field and
        // nowhere else.
        out += f.rfind("us=", 0) == 0 ? "us=*" : f;
    }
    return out;
}

// The "=" is part of the match, so a field is found by its whole name and not by a longer name
// that begins the same way.
bool has_field(const std::string &line, const std::string &name) {
    for (const std::string &f : fields_of(line))
        if (f.rfind(name + "=", 0) == 0) return true;
    return false;
}

// Golden lines from tests/data/devtools/frame_trace.txt; TARN_TRACE_GOLDEN names a file that gets the
// made lines instead, to write the golden file again after a deliberate change.
std::string golden(const std::string &made) {
    // The temporary stream is closed at the end of this statement, before the golden file is read
    // below. When the variable names that same file, the comparison therefore already sees the new
    // lines.
    if (const char *path = getenv("TARN_TRACE_GOLDEN")) std::ofstream(path) << made;
    return tt::read_text(std::string(tt::data_dir()) + "/devtools/frame_trace.txt");
}

// Points the trace at a fresh file for one test and puts the process-wide trace state back
// afterwards. The path is built from dir, so dir has to stay declared first; the destructor body
// closes the trace before dir itself goes.
struct trace_env {
    tt::temp_dir dir;
    std::string path = dir / "trace.txt";
    trace_env() {
        setenv("TARN_TRACE", path.c_str(), 1);
        // The path is looked up once and then kept, so an earlier test's lookup has to be dropped
        // after the variable is set and before the first trace_loop.
        trace_loop_close();
    }
    ~trace_env() {
        trace_loop_close();
        unsetenv("TARN_TRACE");
        // These globals point at objects owned by the test, so they must not outlast it and reach
        // the next one.
        g_trace_setup = nullptr;
        g_trace_draw = 0;
        g_trace_r = nullptr;
        g_trace_held = 0;
    }
};

// A scene with two dancers set up by hand, with no model loaded. A test declares it before its
// trace_env, so that the environment goes first and clears g_trace_setup while the setup still
// exists.
struct staged_scene {
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_setup> setup = std::make_unique<tarn_setup>();
    staged_scene() {
        tarn_scene_init(scene.get());
        tarn_setup_init(setup.get(), nullptr, nullptr, scene.get());
        scene->dancer_count = 2;
        for (int a = 0; a < 2; a++) {
            scene->dancers[a].mesh.node_count = 1;
            scene->dancers[a].float_posed = 1;
            // The roots differ by side, x 10 for the first and x 20 for the second, as do the
            // homes at -784 and 784, so mixed-up sides would show in the golden lines.
            scene->dancers[a].world[0] = mat_translate(10.0f * float(a + 1), -40.0f, 5.0f);
            scene->dancer_pos[a][0] = a ? 784.0f : -784.0f;
        }
        scene->dancer_hidden[1] = 1;
        setup->cam_params = {{0, -900, 3000}, {0, -700, 0}, 0};
    }
    ~staged_scene() {
        // The node counts were set without any nodes behind them, so they go back to zero before
        // the scene is freed.
        for (auto &d : scene->dancers) d.mesh.node_count = 0;
        tarn_scene_free(scene.get());
    }
};

TEST(FrameTrace, ShortHeadlessRoundMatchesGoldenLines) {
    battle_world w(TARN_REGION_PAL, tw::chart_turns());
    ASSERT_TRUE(w.loaded);
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    b->autoplay = 3;
    staged_scene staged;
    trace_env env;

    trace_loop(0, 1, "title", nullptr, -1.0);
    trace_loop(1, 1, "front_end", nullptr, -1.0);
    g_trace_setup = staged.setup.get();
    // Turns 2 to 11 give ten lines, twelve with the two above. Turns 3, 6 and 9 report two ticks
    // and run 80 battle ticks, the others 40, so the state moves on between lines; held is 1 on
    // turns 4 and 8.
    for (int turn = 2; turn < 12; turn++) {
        int ticks = turn % 3 == 0 ? 2 : 1;
        for (int i = 0; i < 40 * ticks; i++) tarn_battle_tick(b.get());
        g_trace_held = turn % 4 == 0;
        trace_loop(turn, ticks, "battle", b.get(), turn * 0.5);
    }
    tarn_battle_free(b.get());

    // The trace is still open here, so this read also depends on every line having reached the
    // file by the time trace_loop returns.
    std::vector<std::string> lines = lines_of(env.path);
    ASSERT_EQ(lines.size(), 12u);
    std::string made;
    for (const std::string &l : lines) made += masked(l) + "\n";
    EXPECT_EQ(made, golden(made));

    // A title line has only the six fields every line has.
    std::vector<std::string> title = fields_of(lines[0]);
    ASSERT_EQ(title.size(), 6u);
    const char *names[6] = {"loop=0", "us=", "frames=1", "held=0", "screen=title", "music=-1.000"};
    // Compared as prefixes, because the value after "us=" is a clock reading.
    for (int i = 0; i < 6; i++) EXPECT_EQ(title[size_t(i)].rfind(names[i], 0), 0u) << title[size_t(i)];
    // Both sides have a home; only the shown actor has a root.
    const std::string &battle = lines.back();
    EXPECT_TRUE(has_field(battle, "home0"));
    EXPECT_TRUE(has_field(battle, "home1"));
    EXPECT_TRUE(has_field(battle, "root0"));
    EXPECT_FALSE(has_field(battle, "root1"));
    EXPECT_TRUE(has_field(battle, "cam"));
    // g_trace_draw stayed 0 in this test, which leaves the draw fields out.
    EXPECT_FALSE(has_field(battle, "fb"));
}

TEST(FrameTrace, DrawFieldsGiveTheFrameAndTheMeasuredDancers) {
    trace_env env;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    ASSERT_NE(gfx, nullptr);
    tarn_gfx_begin(gfx, 0);
    // The group has to be set before the submit: its number is the one that comes back in the name
    // of the box4 field.
    tarn_gfx_set_group(gfx, 4);
    tarn_poly p{};
    p.n = 3;
    p.double_sided = 1;
    const float xs[3] = {10, 60, 10}, ys[3] = {20, 20, 80};
    for (int i = 0; i < 3; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.r[i] = p.g[i] = p.b[i] = 128;
        p.depth[i] = 100;
    }
    tarn_gfx_submit(gfx, &p);
    tarn_gfx_set_group(gfx, -1);
    tarn_gfx_end(gfx);
    g_trace_draw = 1;
    // The renderer must live until trace_loop has measured it, so it is destroyed only after the
    // line is written; trace_env clears the pointer at the end of the test.
    g_trace_r = gfx;
    g_trace_fb[0] = 512;
    g_trace_fb[1] = 240;
    trace_loop(3, 1, "battle", nullptr, -1.0);
    tarn_gfx_destroy(gfx);
    std::vector<std::string> lines = lines_of(env.path);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> f = fields_of(lines[0]);
    // Without a battle the line has the six common fields and then the two draw fields.
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[6], "fb=512x240");
    // The first four numbers are the triangle's bounds: x from 10 and y from 20, up to x 60 and y
    // 80.
    EXPECT_EQ(f[7], "box4=10.0/20.0/60.0/80.0/80.0/120.0");
}

TEST(FrameTrace, AFileThatCannotBeCreatedTurnsTheTraceOff) {
    tt::temp_dir dir;
    tt::write_file(dir / "file", std::string("x"));
    // A parent that is a file: the trace cannot be created, for root as well.
    std::string path = dir / "file/trace.txt";
    setenv("TARN_TRACE", path.c_str(), 1);
    trace_loop_close();
    trace_loop(0, 1, "title", nullptr, -1.0);
    // Looked up once: a path that works later is not tried for the rest of the run.
    setenv("TARN_TRACE", (dir / "later.txt").c_str(), 1);
    trace_loop(1, 1, "title", nullptr, -1.0);
    EXPECT_FALSE(tt::file_exists(dir / "later.txt"));
    EXPECT_TRUE(tt::log_has("trace: cannot create"));
    // Drops the failed lookup, so that a later test in this process starts with a new one.
    trace_loop_close();
    unsetenv("TARN_TRACE");
}

TEST(FrameTrace, TheProgramWritesALineEveryTurn) {
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    std::string trace = root / "trace.txt";
    // The trace variable goes to the child process only, so this test needs no trace_env. Three
    // frames must give the loop numbers 0, 1 and 2.
    tt::run_result r = tt::run_program({"--disc", root / "disc", "--headless", "--frames", "3"}, home.path,
                                       {"TARN_NO_PICKER=", "TARN_TRACE=" + trace});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.find("trace: " + trace) != std::string::npos) << r.err;
    std::vector<std::string> lines = lines_of(trace);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        std::vector<std::string> f = fields_of(lines[i]);
        ASSERT_EQ(f.size(), 6u);  // the front end: no battle fields
        EXPECT_EQ(f[0], "loop=" + std::to_string(i));
        EXPECT_EQ(f[4], "screen=front_end");
    }
}

}  // namespace
