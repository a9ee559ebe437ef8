// The program's shell. It reads the environment, runs a tool mode recognised by the first argument
// or parses the options, then walks the start-up in its fixed order: the log file in the state
// directory first, so that everything worth logging reaches it, then the engine directories. Tool
// modes and start-up steps whose subsystems do not exist yet end the run with status 1 and say so.
#include "app/shell.h"

#include "app/app.h"
#include "app/cmdline.h"
#include "app/settings.h"
#include "format/assets.h"
#include "game/edition.h"
#include "platform/input.h"
#include "script/api.h"
#include "script/content_dir.h"
#include "script/data_problems.h"
#include "script/mods.h"
#include "util/core.h"
#include "util/dirs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

tarn_app app;

int not_built(const char *what) {
    tarn_log_at(TARN_LOG_ERROR, "shell: %s is not built yet\n", what);
    return 1;
}

struct tool_mode {
    const char *name;
    int min_args;  // arguments after the program's name
    const char *target;
};

// --version and --dump-api count only as the single argument; --ui-dump needs no value.
constexpr tool_mode later_tool_modes[] = {
    {"--check-mod", 2, "--check-mod (the mod checker)"},
    {"--check-model", 2, "--check-model (the model checker)"},
    {"--pack-mod", 2, "--pack-mod (mod packing)"},
    {"--install-mod", 2, "--install-mod (mod installing)"},
    {"--ui-dump", 1, "--ui-dump (the UI probe)"},
};

// Answers the tool mode's status, or -1 when the command line holds none.
int run_tool_mode(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("Marshlight %s\n", tarn_version);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--dump-api") == 0) {
        tarn_api_dump(stdout);
        return 0;
    }
    for (const tool_mode &m : later_tool_modes)
        if (argc - 1 >= m.min_args && strcmp(argv[1], m.name) == 0) return not_built(m.target);
    return -1;
}

bool is_image(const char *disc) {
    size_t n = strlen(disc);
    if (n < 5) return false;
    char tail[5];
    for (int i = 0; i < 4; i++) tail[i] = static_cast<char>(tolower(static_cast<unsigned char>(disc[n - 4 + i])));
    tail[4] = 0;
    return strcmp(tail, ".cue") == 0 || strcmp(tail, ".bin") == 0 || strcmp(tail, ".iso") == 0;
}

// Opens the game data named on the command line or in the environment, makes its content ready
// and reports the data problems; the steps after these are not built yet.
int open_game_data() {
    const char *disc = app.disc_path ? app.disc_path : "";
    const char *pack = app.pack_path && *app.pack_path ? app.pack_path : nullptr;
    if (!*disc && !pack) return not_built("finding the game data (the disc window and the remembered disc)");
    if (is_image(disc)) return not_built("disc images (extracting the image)");
    tarn_assets *assets = pack ? (*disc ? tarn_assets_open_both(disc, pack) : tarn_assets_open_pack_file(pack))
                               : tarn_assets_open(disc);
    if (!assets) {
        tarn_log_at(TARN_LOG_ERROR, "cannot open %s\n", pack ? pack : disc);
        return 1;
    }
    if (tarn_region_detected())
        tarn_log_at(TARN_LOG_INFO, "disc: %s (%s)\n", tarn_region_name(tarn_region_get()),
                    tarn_region_exe_name(tarn_region_get()));
    else
        tarn_log_at(TARN_LOG_INFO, "disc: none found (the PAL edition's rules and timing; the content's own data)\n");
    tarn_modfiles_install();
    int status;
    const char *strict = getenv("TARN_STRICT_DATA");
    if (!tarn_content_ensure_default(assets)) {
        tarn_log_at(TARN_LOG_ERROR, "cannot load the content scripts\n");
        status = 1;
    } else if (app.check_data) {
        int n = tarn_content_data_problems();
        if (n > 0)
            printf("game data: %d problems\n", n);
        else
            printf("game data: as expected\n");
        status = n > 0 ? 1 : 0;
    } else if (strict && *strict && strict[0] != '0' && tarn_content_data_problems() > 0) {
        tarn_log_at(TARN_LOG_ERROR, "DATA PROBLEM: TARN_STRICT_DATA is set: stopping\n");
        status = 3;
    } else {
        status = not_built("the game itself (front end and battle)");
    }
    tarn_assets_close(assets);
    return status;
}

int start_up(const char *argv0) {
    // The options that act on other subsystems at once.
    if (app.console) return not_built("--console (the debug console's control socket)");
    if (app.cue_debug) return not_built("--cue-debug (the battle's cue log)");
    if (app.touch_sim) tarn_platform_set_touch_sim(1);

    if (!tarn_log_has_file() && tarn_make_dirs(tarn_state_dir())) {
        char path[1200];
        snprintf(path, sizeof path, "%slast_run.log", tarn_state_dir());
        tarn_log_to_file(path);
    }
    tarn_log("Marshlight %s", tarn_version);
    if (app.headless && app.frames == 0) app.frames = 1;
    if (app.selftest) return not_built("--selftest (the debug controls)");
    tarn_engine_dirs_init(argv0);
    return open_game_data();
}

}  // namespace

void print_finding(void *, int level, const char *text) {
    printf("%s%s\n", level == 3 ? "error: " : level == 2 ? "warning: " : "", text);
}

void print_build(void *, int ok, const char *text) { printf("%s%s\n", ok ? "" : "warning: ", text); }

int tarn_shell_main(int argc, char **argv) {
    const char *argv0 = argc > 0 ? argv[0] : "";
    tarn_exe_dir(argv0);
    tarn_heap_setup(argc, argv);
    tarn_cmdline_defaults(&app);
    int status = run_tool_mode(argc, argv);
    if (status >= 0) return status;
    if (!tarn_cmdline_parse(&app, argc, argv)) {
        puts(tarn_cmdline_usage());
        return 1;
    }
    // Only the error-line choice outlives the parse: the debug tools stay off whatever --debug says.
    tarn_debug_override(app.debug, app.error_line);
    return start_up(argv0);
}
