/*
 * Checks how a command line and the TARN_ environment variables become the fields of a tarn_app
 * record. Cases go through parse(), which sets the defaults first and then lets the arguments
 * override them, so an option beats its variable. Accepted lines, refused lines, environment
 * values and the usage text have a test each, with autoplay's variable apart. The process
 * environment is shared state: tests set and unset variables in it, and one may start with what
 * another left there.
 */
#include "shell/cmdline.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, so the arguments under test start at argv[1], and returns the
// parser's own result: 1 for accepted, 0 for refused. The defaults must come before the parse; the
// other way round they would overwrite what the options set.
int parse(const std::vector<std::string> &args, tarn_app *app) {
    // Static, so the texts outlive the call. The next call replaces them, so a record's text
    // fields have to be checked before anything else is parsed.
    static std::vector<std::string> keep;  // argv texts are borrowed by the record
    keep = args;
    keep.insert(keep.begin(), "tarn_a_wimble");
    std::vector<char *> argv;
    for (std::string &a : keep) argv.push_back(a.data());
    tarn_cmdline_defaults(app);
    return tarn_cmdline_parse(app, (int)argv.size(), argv.data());
}

std::string text(const char *t) { return t ? t : "<none>"; }

}  // namespace

// Each row pairs arguments with a check of the resulting record. Neighbouring rows often swap the
// order of two options to show that it doesn't matter: --music-wav alone makes music 0, while
// --music 5 gives 5 whether it stands before or after it.
TEST(Cmdline, ParseTable) {
    // The defaults read the environment, so a variable left by the caller or by
    // EnvironmentDefaults would change the row without arguments.
    for (const char *v : {"TARN_DISC", "TARN_PACK", "TARN_BATTLE", "TARN_AUTO", "TARN_AUTOPLAY"}) unsetenv(v);
    struct {
        std::vector<std::string> args;
        std::function<void(const tarn_app &)> check;
    } cases[] = {
        {{}, [](const tarn_app &a) {
             EXPECT_EQ(text(a.disc_path), "<none>");
             EXPECT_EQ(text(a.stage_code), "TOZA");
             EXPECT_EQ(text(a.p2_code), "TOZA");
             EXPECT_EQ(text(a.camera_name), "original");
             // Unset has to differ from 0 here, because --speed max is stored as 0.
             EXPECT_EQ(a.speed, -1);
             EXPECT_EQ(a.music, -1);
             EXPECT_EQ(a.autoplay, 0);
             EXPECT_EQ(a.variant, 0);
         }},
        {{"--disc", "a.cue", "--pack", "p.tarnpak", "--stage", "3", "--p1", "KUMA", "--shot", "s.png", "--fmv", "OPEN",
          "--preset", "enhanced", "--projection", "precise", "--camera", "lookat", "--settings", "d/slot2", "--depth",
          "buffer", "--lighting", "soft", "--auto", "a.lua", "--tr-dump", "t.txt", "--xa-export", "x", "--audio-wav", "w"},
         [](const tarn_app &a) {
             EXPECT_EQ(text(a.disc_path), "a.cue");
             EXPECT_EQ(text(a.pack_path), "p.tarnpak");
             EXPECT_EQ(text(a.stage_code), "3");
             EXPECT_EQ(text(a.p1_code), "KUMA");
             // p2_code holds a default even without --p2, so only this flag tells a chosen dancer
             // from the default one.
             EXPECT_EQ(a.p2_given, 0);
             EXPECT_EQ(text(a.shot_path), "s.png");
             EXPECT_EQ(text(a.fmv_name), "OPEN");
             EXPECT_EQ(text(a.preset_name), "enhanced");
             EXPECT_EQ(text(a.projection_name), "precise");
             EXPECT_EQ(text(a.camera_name), "lookat");
             EXPECT_EQ(text(a.settings_path), "d/slot2");
             EXPECT_EQ(text(a.depth_name), "buffer");
             EXPECT_EQ(text(a.lighting_name), "soft");
             EXPECT_EQ(text(a.auto_path), "a.lua");
             EXPECT_EQ(text(a.tr_dump_path), "t.txt");
             EXPECT_EQ(text(a.xa_export_dir), "x");
             EXPECT_EQ(text(a.audio_wav_path), "w");
         }},
        {{"--single", "--headless", "--choose-disc", "--pick-slot", "--battle", "--check-data", "--credits", "--selftest",
          "--gl", "--console", "--cue-debug", "--touch-sim"},
         [](const tarn_app &a) {
             EXPECT_EQ(a.single + a.headless + a.choose_disc + a.pick_slot + a.battle + a.check_data + a.credits +
                           a.selftest + a.console + a.cue_debug + a.touch_sim,
                       11);
             // --gl stays out of the sum above because it touches more than one field: it also
             // marks the renderer as forced.
             EXPECT_EQ(a.use_gl, 1);
             EXPECT_EQ(a.renderer_forced, 1);
             EXPECT_EQ(a.use_vulkan, 0);
         }},
        {{"--p2", "KUMA"}, [](const tarn_app &a) {
             EXPECT_EQ(text(a.p2_code), "KUMA");
             EXPECT_EQ(a.p2_given, 1);
         }},
        {{"x.cue", "--disc", "y"}, [](const tarn_app &a) { EXPECT_EQ(text(a.disc_path), "x.cue"); }},
        {{"--disc", "y", "x.cue"}, [](const tarn_app &a) {
             // The bare path wins over --disc on either side of it; the row above has it first.
             EXPECT_EQ(text(a.disc_path), "x.cue");
             EXPECT_EQ(text(a.bare_path), "x.cue");
         }},
        {{"--speed", "max"}, [](const tarn_app &a) { EXPECT_EQ(a.speed, 0); }},
        {{"--speed", "1"}, [](const tarn_app &a) { EXPECT_EQ(a.speed, 1); }},
        {{"--speed", "16"}, [](const tarn_app &a) { EXPECT_EQ(a.speed, 16); }},
        {{"--speed", "4x"}, [](const tarn_app &a) { EXPECT_EQ(a.speed, 4); }},
        {{"--autoplay", "--battle"}, [](const tarn_app &a) {
             // The level is optional: a following word that is no level is not consumed, so
             // --battle still takes effect and autoplay gets its default, 3.
             EXPECT_EQ(a.autoplay, 3);
             EXPECT_EQ(a.battle, 1);
         }},
        {{"--autoplay", "low"}, [](const tarn_app &a) { EXPECT_EQ(a.autoplay, 1); }},
        {{"--autoplay", "good"}, [](const tarn_app &a) { EXPECT_EQ(a.autoplay, 2); }},
        {{"--autoplay", "1"}, [](const tarn_app &a) { EXPECT_EQ(a.autoplay, 3); }},
        {{"--autoplay"}, [](const tarn_app &a) { EXPECT_EQ(a.autoplay, 3); }},
        {{"--autoplay", "Good"}, [](const tarn_app &a) {
             // Levels match by exact case. "Good" is not taken as one and falls through to become
             // the bare path.
             EXPECT_EQ(a.autoplay, 3);
             EXPECT_EQ(text(a.bare_path), "Good");
         }},
        {{"--announcer", "on", "--debug", "1", "--error-line", "off"}, [](const tarn_app &a) {
             EXPECT_EQ(a.announcer, 1);
             EXPECT_EQ(a.debug, 1);
             EXPECT_EQ(a.error_line, 0);
         }},
        {{"--announcer", "yes", "--debug", "true", "--error-line", "ON"}, [](const tarn_app &a) {
             // Only the exact words seen in the row above switch these on; "yes", "true" and "ON"
             // all read as off.
             EXPECT_EQ(a.announcer, 0);
             EXPECT_EQ(a.debug, 0);
             EXPECT_EQ(a.error_line, 0);
         }},
        {{"--variant", "B2"}, [](const tarn_app &a) { EXPECT_EQ(a.variant, 'B'); }},
        {{"--variant", "b"}, [](const tarn_app &a) { EXPECT_EQ(a.variant, 'A'); }},
        {{"--cam", "1,2,3"}, [](const tarn_app &a) {
             // Numbers are stored as they are read, so cam[2] is filled although cam_given stays
             // 0. Only all six make the camera count as given.
             EXPECT_EQ(a.cam[2], 3.0f);
             EXPECT_EQ(a.cam_given, 0);
         }},
        {{"--cam", "1,-2.5, 3,4,5e1,6"}, [](const tarn_app &a) {
             // A space after a comma is skipped and exponents are read (5e1 is 50). A space before
             // a comma ends the reading, as the next row shows.
             EXPECT_EQ(a.cam[1], -2.5f);
             EXPECT_EQ(a.cam[4], 50.0f);
             EXPECT_EQ(a.cam_given, 1);
         }},
        {{"--cam", "1 ,2,3,4,5,6"}, [](const tarn_app &a) { EXPECT_EQ(a.cam_given, 0); }},
        {{"--music-wav", "o.wav"}, [](const tarn_app &a) { EXPECT_EQ(a.music, 0); }},
        {{"--music", "5", "--music-wav", "o.wav"}, [](const tarn_app &a) { EXPECT_EQ(a.music, 5); }},
        {{"--music-wav", "o.wav", "--music", "5"}, [](const tarn_app &a) { EXPECT_EQ(a.music, 5); }},
        // Numbers read as atoi reads them in range, and clamp outside it.
        {{"--difficulty", "2", "--frames", "12abc", "--lang", " 3", "--fx", "+7", "--dview", "abc", "--shot-frame",
          "-4", "--ending", "0x10"},
         [](const tarn_app &a) {
             EXPECT_EQ(a.difficulty, 2);
             EXPECT_EQ(a.frames, 12);
             EXPECT_EQ(a.lang, 3);
             EXPECT_EQ(a.fx, 7);
             EXPECT_EQ(a.dview, 0);
             EXPECT_EQ(a.shot_frame, -4);
             // Read in base ten, "0x10" stops at the x and leaves 0, not 16.
             EXPECT_EQ(a.ending, 0);
         }},
        {{"--frames", "99999999999", "--music", "-99999999999"}, [](const tarn_app &a) {
             EXPECT_EQ(a.frames, INT32_MAX);
             EXPECT_EQ(a.music, INT32_MIN);
         }},
        // A value option takes the next argument whatever it looks like.
        {{"--p2", "--battle"}, [](const tarn_app &a) {
             EXPECT_EQ(text(a.p2_code), "--battle");
             EXPECT_EQ(a.battle, 0);
         }},
    };
    for (const auto &c : cases) {
        std::ostringstream trace;
        for (const std::string &a : c.args) trace << a << ' ';
        SCOPED_TRACE(trace.str());
        tarn_app app;
        // Stops the test at a refused row, so no check runs on a half-filled record.
        ASSERT_EQ(parse(c.args, &app), 1);
        c.check(app);
    }
}

// Covers unknown or wrongly cased options, a second bare path, missing values and speeds outside 1
// to 16. --speed 0 is refused even though max is stored as 0, and --version and --dump-api are not
// accepted by this parser even as the first argument.
TEST(Cmdline, RefusalsTable) {
    const std::vector<std::string> cases[] = {
        {"--nonsense"},
        {"--Disc", "x"},
        {"-"},
        {"a.cue", "b.cue"},
        {"--disc"},
        {"--frames"},
        {"--cam"},
        {"--stage", "x", "--p1"},
        {"--version"},
        {"--version", "--disc", "x"},
        {"--dump-api", "x"},
        {"--speed", "0"},
        {"--speed", "17"},
        {"--speed", "fast"},
        {"--speed", "-1"},
        {"--speed", "99999999999"},
        {"--speed"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        tarn_app app;
        // An expectation rather than an assertion: nothing is read from the record afterwards, so
        // the remaining rows can still run.
        EXPECT_EQ(parse(args, &app), 0);
    }
}

TEST(Cmdline, EnvironmentDefaults) {
    setenv("TARN_DISC", "/env/disc.cue", 1);
    setenv("TARN_PACK", "", 1);
    setenv("TARN_AUTO", "/env/auto.lua", 1);
    struct {
        const char *battle;  // null: unset
        // The value is compared as text, not as a number: "0" is off, but "00" and even "no" are
        // on.
        int want;
    } battles[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"00", 1}, {"1", 1}, {"no", 1}};
    for (const auto &b : battles) {
        SCOPED_TRACE(b.battle ? b.battle : "(unset)");
        if (b.battle)
            setenv("TARN_BATTLE", b.battle, 1);
        else
            unsetenv("TARN_BATTLE");
        tarn_app app;
        // Called without a parse, which shows that the defaults alone read the variable.
        tarn_cmdline_defaults(&app);
        EXPECT_EQ(app.battle, b.want);
    }
    tarn_app app;
    ASSERT_EQ(parse({}, &app), 1);
    EXPECT_EQ(text(app.disc_path), "/env/disc.cue");
    // TARN_PACK is set but empty, and that counts as not set.
    EXPECT_EQ(text(app.pack_path), "<none>");
    EXPECT_EQ(text(app.auto_path), "/env/auto.lua");
    ASSERT_EQ(parse({"--disc", "/opt.cue", "--auto", "b.lua"}, &app), 1);
    EXPECT_EQ(text(app.disc_path), "/opt.cue");
    EXPECT_EQ(text(app.auto_path), "b.lua");
}

// The tool names are searched for with a line break and two spaces before and a space after, so
// each must open its own entry, and --check-model can't pass for --check-mod.
TEST(Cmdline, UsageTextShape) {
    std::string usage = tarn_cmdline_usage();
    std::vector<std::string> lines;
    std::istringstream in(usage);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Has to be an assertion, since the checks below index up to lines[60].
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_NE(lines[0].find("tarn_a_wimble"), std::string::npos);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "  --version      print the version and exit");
    EXPECT_EQ(lines[4], "                 or $TARN_DISC; none: the last one)");
    // Every tool mode of the first argument is listed, --ui-dump with its own arguments.
    for (const char *tool : {"--check-data", "--check-mod", "--check-model", "--pack-mod", "--install-mod", "--ui-dump"})
        EXPECT_NE(usage.find(std::string("\n  ") + tool + " "), std::string::npos) << tool;
    EXPECT_NE(usage.find("--ui-dump PAGE[:TAB]"), std::string::npos);
    EXPECT_EQ(lines[60], "  --audio-wav FILE with --fmv: write the movie's soundtrack to a WAV file");
    EXPECT_NE(usage.back(), '\n');  // puts adds the last newline
}

// TARN_AUTOPLAY asks for autoplay when --autoplay is not given: "low" 1, "good" 2, any other value
// but "0" (and the empty text) 3; --autoplay wins over it.
TEST(Cmdline, AutoplayFromTheEnvironment) {
    const struct {
        const char *value;
        int level;
    } cases[] = {{"low", 1}, {"good", 2}, {"best", 3}, {"1", 3}, {"LOW", 3}, {"00", 3}, {"0", 0}, {"", 0}};
    // One record serves all the rows, because parse() sets the defaults again each time.
    tarn_app app;
    for (const auto &c : cases) {
        setenv("TARN_AUTOPLAY", c.value, 1);
        ASSERT_EQ(parse({}, &app), 1);
        EXPECT_EQ(app.autoplay, c.level) << "'" << c.value << "'";
        // The same table holds for the helper called directly, without a record.
        EXPECT_EQ(tarn_autoplay_env_level(c.value), c.level);
    }
    setenv("TARN_AUTOPLAY", "low", 1);
    ASSERT_EQ(parse({"--autoplay", "good"}, &app), 1);
    EXPECT_EQ(app.autoplay, 2);
    unsetenv("TARN_AUTOPLAY");
    ASSERT_EQ(parse({}, &app), 1);
    EXPECT_EQ(app.autoplay, 0);
    // Null is what getenv gives for an unset variable, and it means no autoplay.
    EXPECT_EQ(tarn_autoplay_env_level(nullptr), 0);
}
