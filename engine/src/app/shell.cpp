// The program's shell. It reads the environment, runs a tool mode recognised by the first argument
// or parses the options, then walks the start-up in its fixed order: the log file in the state
// directory first, so that everything worth logging reaches it, then the engine directories. Tool
// modes and start-up steps whose subsystems do not exist yet end the run with status 1 and say so.
#include "app/shell.h"

#include "app/app.h"
#include "app/cmdline.h"
#include "script/api.h"
#include "util/core.h"
#include "util/dirs.h"

#include <cstdio>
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

int start_up(const char *argv0) {
    // The options that act on other subsystems at once.
    if (app.console) return not_built("--console (the debug console's control socket)");
    if (app.cue_debug) return not_built("--cue-debug (the battle's cue log)");
    if (app.touch_sim) return not_built("--touch-sim (touch simulation)");

    if (!tarn_log_has_file() && tarn_make_dirs(tarn_state_dir())) {
        char path[1200];
        snprintf(path, sizeof path, "%slast_run.log", tarn_state_dir());
        tarn_log_to_file(path);
    }
    tarn_log("Marshlight %s", tarn_version);
    if (app.headless && app.frames == 0) app.frames = 1;
    if (app.selftest) return not_built("--selftest (the debug controls)");
    tarn_engine_dirs_init(argv0);
    return not_built("finding and opening the game data");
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
    return start_up(argv0);
}
