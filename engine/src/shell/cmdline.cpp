// The command line and the environment defaults. Numbers in arguments are outside text: they are
// read with strtol (base 10, the results atoi gives for text in range) and clamped to the 32-bit
// range, so no value is undefined behaviour. Every option is matched exactly, case-sensitively.
#include "shell/cmdline.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace {

// Turns the environment and argv into fields of the application record. tarn_cmdline_defaults has
// to run first, because it rebuilds the whole record; tarn_cmdline_parse then writes over it, so
// an argument wins over its variable. Plain options are rows in two tables that pair a name with a
// member pointer, while options with a side effect or a range of their own are handled by hand in
// value_option and in the parse loop. Texts are kept as pointers into argv and the environment,
// not copied, so both must outlive the record's use of them.
constexpr const char *usage_text =
    "tarn_a_wimble: plays Tarn a Wimble from your own disc dump (tarn_a_wimble [options] [PATH])\n"
    "\n"
    "  --version      print the version and exit\n"
    "  --disc PATH    the disc, PAL, NTSC-U or Japanese: a dump (.cue, .bin, .iso; extracted once) or a disc tree (also a bare PATH,\n"
    "                 or $TARN_DISC; none: the last one)\n"
    "  --check-data        check the game data (--disc / --pack): a pack of another version or layout, content that is\n"
    "                      not whole; the DATA PROBLEM lines, exit 1 when there is one\n"
    "  --check-mod PATH    check a mod (a directory or a .zip): what it brings, what is missing; exit 1 on an error\n"
    "  --check-model FILE.glb  a dancer's model as the engine reads it: the rig, and what each of the 84 clip slots plays\n"
    "  --pack-mod DIR [ZIP]  check a mod's directory, build its shader effects for Vulkan and write it as a .zip (DIR.zip)\n"
    "  --install-mod PATH  copy a mod (a .zip, or a directory packed) into the mods' place\n"
    "  --ui-dump PAGE[:TAB]  draw an option page without a window and print what it drew as JSON (--disc / --pack;\n"
    "                      --size WxH, --touch, --phone, --cursor N, --lang E|F|G|I|S, --png FILE, --bench N)\n"
    "  --dump-api     print the script API, one entry a line (module.name(arguments) and its text), and exit\n"
    "  --credits      open the credits directly\n"
    "  --fx KIND      start spark burst KIND (6..8) on player 0 at tick 500 (debug)\n"
    "  --dview ID     open the Duriv Ivod on dancer ID\n"
    "  --shot-frame N take the --shot on frame N (default 0)\n"
    "  --speed N|max  the game's speed (the console's speed): N game frames per wall-clock frame (1..16), max one a loop;\n"
    "                 above 1 the song stands and the battle's clock runs alone (a round is the same at any speed)\n"
    "  --ending ID    play dancer ID's ending movie (needs --disc) and exit\n"
    "  --pack FILE    a pack made by the disc import (the disc window, --choose-disc, or --disc with an image;\n"
    "                 default: $TARN_PACK); replaces --disc for the game data\n"
    "  --stage CODE   stage code (default TOZA)\n"
    "  --p1 CODE      player 1 dancer code (default TOZA)\n"
    "  --p2 CODE      with --battle: the opponent (a single round; default the stage's dancer)\n"
    "  --single       with --battle: the round alone, no run after it (Free Play's end)\n"
    "  --announcer on|off  with --battle: the announcer over the setting\n"
    "  --variant A|B  force the costume of both dancers (default: the ladder picks)\n"
    "  --difficulty N 0 easy, 1 normal (default), 2 hard\n"
    "  --cue-debug    log every sound cue to stderr\n"
    "  --frames N     render N frames then exit (0 = forever)\n"
    "  --shot FILE    write a PNG screenshot of the first frame\n"
    "  --headless     run without a window (still renders)\n"
    "  --choose-disc  open the disc window first: import another disc, or switch to a pack already imported\n"
    "  --fmv NAME     play the movie STR/NAME.STR (--frames N --shot F.png dumps frame N headless)\n"
    "  --gl           draw with the OpenGL 3.3 back end (or TARN_RENDERER=gl, GL or opengl; vulkan or vk for Vulkan;\n"
    "                 any other value the software renderer)\n"
    "  --preset P     graphics preset: original (the console's look), ps1-custom, performance, enhanced or custom\n"
    "  --cam EX,EY,EZ,TX,TY,TZ  fix the camera (the path does not move it)\n"
    "  --projection P  original (default), enhanced (float) or perspective\n"
    "  --camera C       original (default) or lookat\n"
    "  --depth D        sort (default), refined (a depth buffer among each dancer's own faces) or buffer (a debug choice)\n"
    "  --lighting L     original (default), soft or off\n"
    "  --pick-slot      show the save-slot screen at start (otherwise the latest save loads; OPTIONS > SAVES opens it)\n"
    "  --settings FILE  read the settings from FILE\n"
    "  --lang N         the language, 0 E, 1 F, 2 G, 3 I, 4 S (the disc must carry it), 5 Japanese (the port's text; default: the settings')\n"
    "  --tr-dump FILE   write the port's strings that had no translation to FILE at exit (a translation template)\n"
    "  --touch-sim      play a touch device: the left mouse button is a finger, the keys ignored but Esc (back); or TARN_TOUCH_SIM=1\n"
    "  --debug on|off   the debug tools for this run (the freeze, the console, autoplay, the free camera, R; default on,\n"
    "                   EXTRA > DEBUG sets it for good; a release build has none)\n"
    "  --autoplay [low|good|best]  player 1 plays itself from the first battle (F5; default best); or TARN_AUTOPLAY=low|good|best|1\n"
    "  --error-line on|off  the error line for this run (default as the debug tools; F8 toggles it)\n"
    "  --console        open the debug console's control socket (tools/dev/tarnctl.py; or TARN_CONSOLE=1 / =PORT for TCP)\n"
    "  --music N        play the song N (0..39; 0..31 on the Japanese disc), -1 for none\n"
    "  --battle         skip the title and the selects, go straight in\n"
    "  --selftest       check the debug controls and exit\n"
    "  --auto FILE      run an automation script (Lua, src/devtools/auto; or TARN_AUTO); exits 1 on a failed expect\n"
    "  --music-wav FILE write the song N to a WAV file (stereo, 37.8 kHz; nothing else is loaded)\n"
    "  --xa-export DIR  write every XA track (the 40 songs and the extras) to DIR/music/ as WAV\n"
    "  --audio-wav FILE with --fmv: write the movie's soundtrack to a WAV file";

// A row stores the argument's pointer in the field as it stands. Words such as a preset or a depth
// name are not checked here, so an unknown one does not bring up the usage text.
struct text_option {
    const char *name;
    const char *tarn_app::*field;
};

// One row is enough to add an option that takes a text. value_option searches this table before
// the integer one, so a name must not stand in both.
constexpr text_option text_options[] = {
    {"--disc", &tarn_app::disc_path},
    {"--pack", &tarn_app::pack_path},
    {"--stage", &tarn_app::stage_code},
    {"--p1", &tarn_app::p1_code},
    {"--shot", &tarn_app::shot_path},
    {"--fmv", &tarn_app::fmv_name},
    {"--audio-wav", &tarn_app::audio_wav_path},
    {"--xa-export", &tarn_app::xa_export_dir},
    {"--preset", &tarn_app::preset_name},
    {"--projection", &tarn_app::projection_name},
    {"--camera", &tarn_app::camera_name},
    {"--settings", &tarn_app::settings_path},
    {"--tr-dump", &tarn_app::tr_dump_path},
    {"--depth", &tarn_app::depth_name},
    {"--lighting", &tarn_app::lighting_name},
    {"--auto", &tarn_app::auto_path},
};

// A number or an on_off takes the argument after it, a flag takes none. That is why value_option
// skips the flag rows and the loop in tarn_cmdline_parse looks at nothing else.
enum value_kind { number, on_off, flag };

struct int_option {
    const char *name;
    value_kind kind;
    int32_t tarn_app::*field;
};

// Numbers are stored after the 32-bit clamp only, with no check of their meaning: "--difficulty 9"
// puts 9 in the field.
constexpr int_option int_options[] = {
    {"--difficulty", number, &tarn_app::difficulty},
    {"--frames", number, &tarn_app::frames},
    {"--lang", number, &tarn_app::lang},
    {"--music", number, &tarn_app::music},
    {"--fx", number, &tarn_app::fx},
    {"--dview", number, &tarn_app::dview},
    {"--shot-frame", number, &tarn_app::shot_frame},
    {"--ending", number, &tarn_app::ending},
    {"--announcer", on_off, &tarn_app::announcer},
    {"--debug", on_off, &tarn_app::debug},
    {"--error-line", on_off, &tarn_app::error_line},
    {"--single", flag, &tarn_app::single},
    {"--cue-debug", flag, &tarn_app::cue_debug},
    {"--console", flag, &tarn_app::console},
    {"--touch-sim", flag, &tarn_app::touch_sim},
    {"--headless", flag, &tarn_app::headless},
    {"--choose-disc", flag, &tarn_app::choose_disc},
    {"--pick-slot", flag, &tarn_app::pick_slot},
    {"--battle", flag, &tarn_app::battle},
    {"--check-data", flag, &tarn_app::check_data},
    {"--credits", flag, &tarn_app::credits},
    {"--selftest", flag, &tarn_app::selftest},
};

// Text without a leading number reads as 0 and trailing text is ignored, so "12x" is 12.
// "99999999999" becomes INT32_MAX: either a 64-bit long holds it and the comparison clamps it, or
// strtol itself stops at the limit of a 32-bit long.
int32_t read_number(const char *text) {
    long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

// Folding an empty variable into null here lets the callers test for null alone.
const char *env_value(const char *name) {
    const char *v = getenv(name);
    return v && v[0] ? v : nullptr;
}

// Up to six numbers separated by commas, as "%f,%f,%f,%f,%f,%f" would read them: each value is
// stored as it is read, and only all six make the camera given.
void read_cam(tarn_app *app, const char *text) {
    int got = 0;
    const char *p = text;
    while (got < 6) {
        // Every number but the first needs a comma directly before it. strtof skips leading
        // blanks, so "1, 2" reads on, but "1 ,2" stops after the 1.
        if (got > 0) {
            if (*p != ',') break;
            p++;
        }
        char *end = nullptr;
        float v = strtof(p, &end);
        // Nothing was converted, as at the second comma of "1,,2": the numbers before it stay
        // stored and the camera does not count as given.
        if (end == p) break;
        app->cam[got++] = v;
        p = end;
    }
    // Text after the sixth number is ignored. The flag is written in both cases, so a short second
    // --cam also takes back a complete first one.
    app->cam_given = got == 6 ? 1 : 0;
}

// The answer 0 means that the word is no level, which tells the parser to leave it for its next
// turn. TARN_AUTOPLAY is read more loosely by tarn_autoplay_env_level, where an unknown word means
// 3.
int autoplay_level(const char *word) {
    if (!word) return 0;
    if (is(word, "low")) return 1;
    if (is(word, "good")) return 2;
    if (is(word, "best") || is(word, "1")) return 3;
    return 0;
}

// Handles an option that takes a value, given the argument after it; answers the number of
// arguments consumed (2), 0 when `opt` takes no value, -1 for a value out of range.
int value_option(tarn_app *app, const char *opt, const char *value) {
    for (const text_option &o : text_options)
        if (is(opt, o.name)) {
            app->*o.field = value;
            return 2;
        }
    for (const int_option &o : int_options) {
        if (o.kind == flag || !is(opt, o.name)) continue;
        // For an on_off option just "1" and "on" switch on; any other word, "yes" included, stores
        // 0.
        app->*o.field = o.kind == number ? read_number(value) : (is(value, "1") || is(value, "on")) ? 1 : 0;
        return 2;
    }
    if (is(opt, "--p2")) {
        app->p2_code = value;
        // p2_code already has a default, so this separate mark is what shows that an opponent was
        // asked for.
        app->p2_given = 1;
    } else if (is(opt, "--variant")) {
        // Only the first character counts and its case matters: "B" gives B, while "b" gives A.
        app->variant = value[0] == 'B' ? 'B' : 'A';
    } else if (is(opt, "--cam")) {
        read_cam(app, value);
    } else if (is(opt, "--speed")) {
        // The field has three meanings: -1 from the defaults is not given, 0 is max, and 1 to 16
        // are the frames per wall-clock frame.
        int32_t speed = is(value, "max") ? 0 : read_number(value);
        // A word other than "max" reads as 0, which is out of range like 17.
        if (!is(value, "max") && (speed < 1 || speed > 16)) return -1;
        app->speed = speed;
    } else if (is(opt, "--music-wav")) {
        app->music_wav_path = value;
        // Writing a song needs a song number, so the -1 for none becomes song 0. An earlier
        // "--music 5" is kept, and a later --music still replaces the 0.
        if (app->music < 0) app->music = 0;
    } else {
        // With 0 the parser tries the same argument again as a flag or a bare path.
        return 0;
    }
    return 2;
}

}  // namespace

// Whatever the record held is lost, so this belongs before anything else is stored in it.
void tarn_cmdline_defaults(tarn_app *app) {
    // The record holds atomics (the platform's mixer): it is made again in place, all zero.
    std::destroy_at(app);
    ::new (app) tarn_app{};
    app->stage_code = "TOZA";
    app->p1_code = "TOZA";
    app->p2_code = "TOZA";
    app->projection_name = "original";
    app->camera_name = "original";
    // These fields use -1 for not given because 0 is a real choice for several of them, such as
    // easy for the difficulty or max for the speed.
    for (int32_t tarn_app::*f : {&tarn_app::difficulty, &tarn_app::lang, &tarn_app::system_lang, &tarn_app::music,
                                 &tarn_app::announcer, &tarn_app::debug, &tarn_app::error_line, &tarn_app::fx,
                                 &tarn_app::dview, &tarn_app::shot_frame, &tarn_app::speed, &tarn_app::ending})
        app->*f = -1;
    app->disc_path = env_value("TARN_DISC");
    app->pack_path = env_value("TARN_PACK");
    const char *battle = env_value("TARN_BATTLE");
    // Any text that is not empty and not exactly "0" starts the battle, so "no" does too.
    app->battle = battle && !is(battle, "0") ? 1 : 0;
    app->auto_path = env_value("TARN_AUTO");
    app->autoplay = tarn_autoplay_env_level(env_value("TARN_AUTOPLAY"));
}

// Null and empty are tested here as well, so a raw getenv result may be passed in. "best" and "1"
// have no test of their own and reach 3 with every other word.
int tarn_autoplay_env_level(const char *value) {
    if (!value || !*value || is(value, "0")) return 0;
    if (is(value, "low")) return 1;
    if (is(value, "good")) return 2;
    return 3;
}

// Arguments are taken from left to right, so the later of two equal options wins. A refusal stops
// at once and leaves the fields written so far as they are.
int tarn_cmdline_parse(tarn_app *app, int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (next) {
            // The next argument is taken as the value even when it starts with a dash, which
            // "--music -1" needs. When there is no next argument this step is skipped, and an
            // option that lacks its value ends at the dash test below.
            int used = value_option(app, a, next);
            if (used < 0) return 0;
            if (used > 0) {
                // The loop's own i++ counts the option itself, so with 2 used only one more is
                // added here.
                i += used - 1;
                continue;
            }
        }
        bool known = false;
        for (const int_option &o : int_options)
            if (o.kind == flag && is(a, o.name)) {
                app->*o.field = 1;
                known = true;
                break;
            }
        if (known) continue;
        if (is(a, "--gl")) {
            app->use_gl = app->renderer_forced = 1;
        } else if (is(a, "--autoplay")) {
            // The level is optional: in "--autoplay --battle" the second word is no level, so it
            // is not consumed, autoplay becomes 3 and --battle is read on the next turn.
            int level = autoplay_level(next);
            if (level) i++;
            app->autoplay = level ? level : 3;
        } else if (a[0] == '-' || app->bare_path) {
            return 0;
        } else {
            app->bare_path = a;
        }
    }
    // Done after the loop, so the bare path wins over --disc wherever the two stand, and over
    // TARN_DISC.
    if (app->bare_path) app->disc_path = app->bare_path;
    return 1;
}

const char *tarn_cmdline_usage(void) { return usage_text; }
