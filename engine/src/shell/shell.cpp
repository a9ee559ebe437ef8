// The program's shell. It reads the environment, runs a tool mode recognised by the first argument
// or parses the options, then walks the start-up in its fixed order: the log file in the state
// directory first, so that everything worth logging reaches it; then the game data (named, or
// remembered in "last_disc"; a disc image is extracted into its tree once); the language before
// the content; the edition before anything asks for executable addresses; the content before the
// data check and the game's records. Then the window, the main loop and the shutdown. Every
// failure on the way ends the program with a status and a message; nothing is retried.
#include "shell/shell.h"
#include "render/shaders.h"
#include "ui/translate.h"

#include "shell/app.h"
#include "shell/battle_sound.h"
#include "battle/hud.h"
#include "shell/cmdline.h"
#include "shell/lang_reload.h"
#include "import/extract_window.h"
#include "import/disc_image.h"
#include "import/disc_pack.h"
#include "ui/icon.h"
#include "ui/font_text.h"
#include "import/import.h"
#include "import/last_disc.h"
#include "devtools/ui_dump.h"
#include "import/xa_export.h"
#include "shell/front_end.h"
#include "shell/import_pass.h"
#include "shell/loop.h"
#include "shell/outputs.h"
#include "frontend/page_values.h"
#include "shell/renderer.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "frontend/slots.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "ui/ui_sounds.h"
#include "game/chart.h"
#include "game/cues.h"
#include "game/edition.h"
#include "game/ladder.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "pack/pack.h"
#include "pack/png.h"
#include "platform/debugd.h"
#include "platform/frame_clock.h"
#include "platform/input.h"
#include "devtools/auto.h"
#include "script/api.h"
#include "round/stage_api.h"
#include "script/content.h"
#include "script/content_load.h"
#include "script/content_dir.h"
#include "script/data_problems.h"
#include "script/mod_check.h"
#include "script/mod_pack.h"
#include "script/mods.h"
#include "script/play_key.h"
#include "script/profiler.h"
#include "ui/ui_api.h"
#include "util/core.h"
#include "util/dirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

tarn_app app;

// The start-up's buffers: the remembered game data, the extracted tree, the absolute disc path.
char remembered[1200];
char tree[1200];
// A touch device started without game data: the run opens an empty lookup and waits for the
// background import.
bool awaiting_import;

// The engine directories beside the program; the text faces load from the fonts directory found.
void engine_dirs(const char *argv0) {
    tarn_engine_dirs_init(argv0);
    tarn_font_text_set_dir(tarn_engine_fonts_dir());
}

// The UI dump's PNG: the frame's pixels as RGB.
int write_dump_png(const char *path, const uint32_t *pixels, int width, int height) {
    if (!path || !pixels || width < 1 || height < 1) return 0;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t *rgb = static_cast<uint8_t *>(tarn_alloc(n * 3));
    if (!rgb) return 0;
    for (size_t i = 0; i < n; i++) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    size_t size = 0;
    uint8_t *png = tarn_png_encode(rgb, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 3, &size);
    tarn_free(rgb);
    FILE *f = png ? fopen(path, "wb") : nullptr;
    bool ok = f && fwrite(png, 1, size, f) == size;
    if (f && fclose(f) != 0) ok = false;
    tarn_free(png);
    return ok ? 1 : 0;
}

// --ui-dump: the game data from --disc or --pack among its arguments (else TARN_DISC, TARN_PACK).
int ui_dump(int argc, char **argv) {
    engine_dirs(argv[0]);
    const char *disc = getenv("TARN_DISC"), *pack = getenv("TARN_PACK");
    for (int i = 2; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--disc") == 0) disc = argv[++i];
        else if (strcmp(argv[i], "--pack") == 0) pack = argv[++i];
    }
    tarn_assets *assets = pack && *pack ? tarn_assets_open_pack_file(pack) : disc && *disc ? tarn_assets_open(disc) : nullptr;
    const int status = tarn_ui_dump_main(assets, argc - 2, argv + 2, write_dump_png);
    tarn_assets_close(assets);
    return status;
}

// The mod checker's status: 1 on any error or when there was no mod to check.
int check_mod(const char *argv0, const char *path, bool *passed) {
    engine_dirs(argv0);
    int errors = 0;
    int ran = tarn_console_mod_check(path, print_finding, nullptr, &errors);
    *passed = ran && errors == 0;
    return *passed ? 0 : 1;
}

// Builds the mod's shader effects for Vulkan with the build script beside the program.
int build_shaders(const char *argv0, const char *dir) {
    char script[1300];
    snprintf(script, sizeof script, "%s../tools/vk_effect.py", tarn_exe_dir(argv0));
    return tarn_shaders_build_vulkan(script, dir, print_build, nullptr);
}

int pack_mod(int argc, char **argv) {
    bool passed = false;
    check_mod(argv[0], argv[2], &passed);
    if (!passed) {
        puts("not packed: the mod has errors");
        return 1;
    }
    char dir[1024];
    snprintf(dir, sizeof dir, "%s", argv[2]);
    size_t n = strlen(dir);
    while (n > 1 && dir[n - 1] == '/') dir[--n] = 0;
    // The shader build writes its modules into the mod's folder.
    if (tarn_in_engine_scripts(dir)) {
        printf("error: %s lies in the engine's own scripts tree, which the engine never writes: copy the mod out of it "
               "first\n", dir);
        return 1;
    }
    int built = build_shaders(argv[0], dir);
    if (built > 0) printf("built %d shader effect%s for Vulkan\n", built, built == 1 ? "" : "s");
    char zip[1100];
    if (argc > 3)
        snprintf(zip, sizeof zip, "%s", argv[3]);
    else
        snprintf(zip, sizeof zip, "%.1000s.zip", dir);
    char error[400];
    if (tarn_in_engine_scripts(zip)) {
        printf("error: %s lies in the engine's own scripts tree, which the engine never writes: name another .zip\n", zip);
        return 1;
    }
    int files = tarn_mod_pack(dir, zip, error, sizeof error);
    if (files < 0) {
        printf("error: %s\n", error);
        return 1;
    }
    printf("packed %d files into %s\n", files, zip);
    return 0;
}

int install_mod(const char *path) {
    char name[128], error[400];
    const char *root = tarn_modfiles_root();
    if (!tarn_mod_install(path, root, name, sizeof name, error, sizeof error)) {
        printf("error: %s\n", error);
        return 1;
    }
    printf("installed %s into %s\n", name, root);
    return 0;
}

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
    if (argc >= 3) {
        bool passed = false;
        if (strcmp(argv[1], "--check-mod") == 0) return check_mod(argv[0], argv[2], &passed);
        if (strcmp(argv[1], "--check-model") == 0)
            return tarn_model_check(argv[2], nullptr, 0, print_finding, nullptr, nullptr) ? 0 : 1;
        if (strcmp(argv[1], "--pack-mod") == 0) return pack_mod(argc, argv);
        if (strcmp(argv[1], "--install-mod") == 0) return install_mod(argv[2]);
    }
    if (argc >= 2 && strcmp(argv[1], "--ui-dump") == 0) return ui_dump(argc, argv);
    return -1;
}

bool env_set(const char *name) { return getenv(name) != nullptr; }

bool env_on(const char *name) {
    const char *v = getenv(name);
    return v && *v && v[0] != '0';
}

// The debug controls checked on synthetic key sets, without a window.
int selftest(const char *argv0) {
    tarn_debug d;
    tarn_debug_init(&d);
    uint8_t keys[TARN_KEY_SET_BYTES] = {};
    uint8_t paused = 0;
    keys[TARN_DEBUG_KEY_F9 >> 3] |= (uint8_t)(1u << (TARN_DEBUG_KEY_F9 & 7));
    int r = tarn_debug_poll(&d, keys, TARN_KEY_COUNT, &paused);
    printf("self-test: F9 -> %s\n", r == 2 ? "pause" : "nothing");
    printf("self-test: paused = %s\n", paused ? "yes" : "no");
    memset(keys, 0, sizeof keys);
    keys[TARN_DEBUG_KEY_R >> 3] |= (uint8_t)(1u << (TARN_DEBUG_KEY_R & 7));
    r = tarn_debug_poll(&d, keys, TARN_KEY_COUNT, &paused);
    printf("self-test: R -> %s\n", r == 1 ? "reset" : "nothing");
    r = tarn_debug_poll(&d, keys, TARN_KEY_COUNT, &paused);
    printf("self-test: R held -> %s\n", r == 1 ? "reset" : "nothing (the cooldown holds)");
    engine_dirs(argv0);
    return 0;
}

// The settings file of this run: beside a --settings file, else in the configuration directory.
void settings_file(char *out, size_t size) {
    const char *sp = app.settings_path;
    if (sp) {
        const char *slash = strrchr(sp, '/');
        if (slash)
            snprintf(out, size, "%.*s/settings.txt", (int)(slash - sp), sp);
        else
            snprintf(out, size, "./settings.txt");
    } else {
        snprintf(out, size, "%s", tarn_default_settings_path());
    }
}

// Why a game-data path the user named cannot be read, or null when it can be tried.
const char *unreadable_disc(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return "no such directory";
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    DIR *d = opendir(path);
    if (!d) return "the directory cannot be read";
    bool any = false;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            any = true;
            break;
        }
    closedir(d);
    return any ? nullptr : "the directory is empty";
}

const char *unreadable_pack(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return "no such file";
    if (S_ISDIR(st.st_mode)) return "not a pack (a directory)";
    return nullptr;
}

// Finds the game data: the options, the remembered line, the disc window. Answers -1 to go on,
// else the exit status.
int find_game_data() {
    bool blocked = app.headless || (app.auto_path && *app.auto_path) || app.shot_path || env_set("TARN_NO_PICKER");
    // A touch device (or the desktop's mobile simulation) has no disc window: without game data
    // the front end comes up and its import pass offers the pack beside the program or the
    // platform's picker, importing in the background. The pack such an import made is its game
    // data from then on.
    const bool touch = tarn_platform_mobile() && !app.headless && !env_set("TARN_NO_PICKER");
    if (!app.disc_path && !app.pack_path && !blocked && !touch) tarn_bundled_pack_install_desktop();
    static char imported[1200];
    char work[1200];
    struct stat st;
    if (touch && !app.disc_path && !app.pack_path && import_pass_paths(imported, work, sizeof imported) &&
        stat(imported, &st) == 0)
        app.pack_path = imported;
    bool from_memory = false;
    if (!app.disc_path && !app.pack_path) {
        tarn_last_disc_read(remembered, sizeof remembered);
        size_t n = strlen(remembered);
        if (n > 8 && strcmp(remembered + n - 8, ".tarnpak") == 0)
            app.pack_path = remembered;
        else if (n)
            app.disc_path = remembered;
        from_memory = n > 0;
        if (from_memory && stat(remembered, &st) != 0) {
            tarn_log_at(TARN_LOG_WARN, "the remembered disc %s is gone\n", remembered);
            app.disc_path = app.pack_path = nullptr;
            from_memory = false;
        }
    }
    bool none = !app.disc_path && !app.pack_path;
    if (touch && none) {
        tarn_log_at(TARN_LOG_INFO, "no game data yet: the front end offers the import\n");
        awaiting_import = true;
        app.disc_path = "";
        return -1;
    }
    if (!blocked && !touch && (none || from_memory) && (app.choose_disc || none)) {
        char sf[1200];
        settings_file(sf, sizeof sf);
        tarn_make_dirs(tarn_config_dir());
        static char chosen[1200];
        int r = tarn_disc_setup_run(tarn_exe_dir(nullptr), sf, app.choose_disc, chosen, sizeof chosen);
        if (r > 0) tarn_last_disc_write(chosen);
        if (r == 1) {
            app.disc_path = nullptr;
            app.pack_path = chosen;
        } else if (r == 2) {
            if (!env_set("TARN_SETUP_DROP")) return relaunch(app.argv0, nullptr) ? 0 : 1;
            tarn_log_at(TARN_LOG_INFO, "setup: imported %s\n", chosen);
            return 0;
        } else if (r == 0 && !app.choose_disc) {
            return 0;
        }
    }
    if (!app.disc_path && !app.pack_path) {
        tarn_log_at(TARN_LOG_ERROR,
                    "no disc: give your Tarn a Wimble dump (PAL or NTSC-U; a .cue / .bin, a cooked .iso, or an "
                    "extracted tree):\n  tarn_a_wimble \"Tarn a Wimble.cue\"   (or --disc PATH, or $TARN_DISC); later "
                    "runs reuse it\n");
        return 1;
    }
    if (!app.disc_path) {
        if (app.xa_export_dir || app.fmv_name || app.music_wav_path) {
            tarn_log_at(TARN_LOG_ERROR, "that option reads the disc: give --disc\n");
            return 1;
        }
        app.disc_path = "";
    }
    return -1;
}

// The extracted tree for a disc image, the remembered line, the disc tools. -1 to go on.
int prepare_disc() {
    if (tarn_disc_is_image(app.disc_path)) {
        if (!tarn_disc_from_image(app.disc_path, tree, sizeof tree)) {
            app.disc_path = "";
            return 1;
        }
        app.disc_path = tree;
    }
    if (*app.disc_path) {
        char abs[1200];
        tarn_absolute_path(app.disc_path, abs, sizeof abs);
        bool quiet = app.headless || (app.auto_path && *app.auto_path) || app.shot_path;
        // The game data named on the command line is compared with the remembered line too.
        if (!quiet && !remembered[0]) tarn_last_disc_read(remembered, sizeof remembered);
        if (!quiet && strcmp(abs, remembered) != 0) tarn_last_disc_write(abs);
    }
    if (app.xa_export_dir) {
        int n = tarn_audio_export_xa(app.disc_path, app.xa_export_dir);
        if (n >= 0) {
            printf("wrote %d tracks to %s/music/\n", n, app.xa_export_dir);
            return 0;
        }
        tarn_log_at(TARN_LOG_ERROR, "cannot read %s/XA (RAW sectors needed)\n", app.disc_path);
        return 1;
    }
    if (app.fmv_name) return tarn_fmv_tool(&app, app.disc_path);
    if (app.music_wav_path) return tarn_music_wav_tool(&app, app.disc_path);
    return -1;
}

void choose_language() {
    char sf[1200];
    settings_file(sf, sizeof sf);
    tarn_settings *scratch = tarn_settings_create();
    int language;
    if (scratch && tarn_settings_load(scratch, sf)) {
        language = tarn_settings_language(scratch);
    } else {
        language = tarn_system_language();
        app.system_lang = language;
    }
    tarn_lang_choose((tarn_lang_index)language);
    tarn_settings_destroy(scratch);
    if (app.lang >= 0) tarn_lang_choose((tarn_lang_index)app.lang);
}

// Opens the game data; a path the user named that cannot be read is an error with its reason.
int open_game_data() {
    const char *disc = app.disc_path;
    const char *pack = app.pack_path && *app.pack_path ? app.pack_path : nullptr;
    const char *why = nullptr;
    const char *what = nullptr;
    if (*disc && (why = unreadable_disc(disc))) what = disc;
    else if (pack && (why = unreadable_pack(pack))) what = pack;
    if (!*disc && !pack && awaiting_import) {
        app.assets = tarn_assets_open_both("", nullptr);
        return app.assets ? -1 : 1;
    }
    if (!*disc && !pack) {
        what = "the game data";
        why = "the disc's path is empty";
    }
    if (why) {
        tarn_log_at(TARN_LOG_ERROR, "cannot open %s: %s\n", what, why);
        return 1;
    }
    app.assets = pack ? (*disc ? tarn_assets_open_both(disc, pack) : tarn_assets_open_pack_file(pack))
                      : tarn_assets_open(disc);
    if (app.assets && pack && !tarn_assets_pack(app.assets)) {
        tarn_assets_close(app.assets);
        app.assets = nullptr;
        tarn_log_at(TARN_LOG_ERROR, "cannot open %s: not a pack\n", pack);
        return 1;
    }
    if (!app.assets) {
        tarn_log_at(TARN_LOG_ERROR, "cannot open %s%s\n", pack ? pack : disc, pack ? ": not a pack" : "");
        return 1;
    }
    return -1;
}

// The position of the name in the list, -1 when it is not there.
int name_index(const char *name, std::initializer_list<const char *> names) {
    int i = 0;
    for (const char *n : names) {
        if (strcmp(name, n) == 0) return i;
        i++;
    }
    return -1;
}

// A --battle run with parameters (one dancer against another, a second player, the announcer or
// a numbered stage) asks for its battle through the console's battle request once the window is
// open; a plain one, headless or not, stands its first round at start-up.
bool battle_with_parameters() {
    return app.battle && (app.single || app.p2_given || app.announcer >= 0 || isdigit((unsigned char)app.stage_code[0]));
}

bool battle_at_once() { return app.battle && !battle_with_parameters(); }

// The game's long-lived records. -1 to go on, else the exit status.
int boot_game() {
    app.front_end_on = !app.battle;
    app.slots = tarn_slots_create();
    if (!app.slots) {
        tarn_log_at(TARN_LOG_ERROR, "no slots\n");
        return 1;
    }
    if (app.settings_path) {
        const char *slash = strrchr(app.settings_path, '/');
        if (slash)
            snprintf(app.slots_dir, sizeof app.slots_dir, "%.*s", (int)(slash - app.settings_path), app.settings_path);
        else
            snprintf(app.slots_dir, sizeof app.slots_dir, ".");
    } else {
        snprintf(app.slots_dir, sizeof app.slots_dir, "%s", tarn_config_dir());
    }
    // Modded content that changes what a save means keeps slots of its own.
    tarn_slots_set_content(app.slots, tarn_play_key());
    if (app.slots->content_key)
        tarn_log_at(TARN_LOG_INFO, "slots: the modded content's own (content/%016llx)\n",
                    (unsigned long long)app.slots->content_key);
    if (!tarn_slots_load(app.slots, app.slots_dir))
        tarn_log_at(TARN_LOG_WARN, "could not read the slots in %s\n", app.slots_dir);
    if (app.settings_path) {
        const char *slash = strrchr(app.settings_path, '/');
        const char *name = slash ? slash + 1 : app.settings_path;
        int n = -1;
        if (sscanf(name, "slot%d", &n) == 1 && n >= 0 && n <= 5) tarn_slots_select(app.slots, n);
    }
    if (!tarn_slots_current(app.slots)) tarn_slots_select(app.slots, 0);
    tarn_settings *s = app.settings = tarn_slots_settings(app.slots);
    if (app.system_lang > 0) tarn_settings_set_language(s, app.system_lang);
    if (app.preset_name) {
        int p = name_index(app.preset_name, {"original", "custom", "enhanced", "performance", "ps1-custom"});
        if (p < 0) {
            tarn_log_at(TARN_LOG_ERROR, "unknown preset '%s'\n", app.preset_name);
            return 1;
        }
        tarn_settings_set_preset(s, p);
    }
    if (app.difficulty >= 0 && app.difficulty <= 2)
        tarn_settings_set_difficulty(s, app.difficulty);
    else if (app.difficulty != -1) {
        tarn_log_at(TARN_LOG_ERROR, "difficulty is 0, 1 or 2\n");
        return 1;
    }
    tarn_settings_set_device(s, tarn_platform_mobile(), 0);
    if (!app.use_gl) app.use_gl = tarn_settings_renderer(s) == TARN_RENDERER_OPENGL;
    app.use_vulkan = tarn_settings_renderer(s) == TARN_RENDERER_VULKAN && !app.use_gl;
    if (const char *r = getenv("TARN_RENDERER"); r && *r) {
        app.use_gl = strcmp(r, "gl") == 0 || strcmp(r, "GL") == 0 || strcmp(r, "opengl") == 0;
        app.use_vulkan = strcmp(r, "vulkan") == 0 || strcmp(r, "vk") == 0;
    }
    // The slot screen shows at start only for --pick-slot, or on its restore question when a slot
    // and its autosave copy each hold progress the other lacks; else the latest save stays current.
    tarn_slot_screen_open(&app.saves, app.slots);
    memset(static_cast<void *>(&app.page), 0, sizeof app.page);
    tarn_page_values_set_settings(s);
    if (!app.pick_slot) app.saves.open = 0;
    tarn_slot_screen_open_restore(&app.saves, app.slots, !app.pick_slot);
    take_current_slot(&app);
    tarn_settings_resolution(s, &app.frame_w, &app.frame_h);
    app.gfx = tarn_gfx_create(app.frame_w, app.frame_h);
    if (!app.gfx) {
        tarn_log_at(TARN_LOG_ERROR, "no renderer\n");
        return 1;
    }
    tarn_gfx_set_ps1_colour(app.gfx, tarn_settings_ps1_colour(s));
    tarn_gfx_set_dither(app.gfx, tarn_settings_dither(s));
    tarn_scene_init(&app.scene);
    if (strcmp(app.projection_name, "perspective") == 0)
        app.perspective = 1;
    else if (strcmp(app.projection_name, "enhanced") == 0)
        tarn_slots_run_projection(app.slots, 1);
    else if (strcmp(app.projection_name, "original") != 0) {
        tarn_log_at(TARN_LOG_ERROR, "unknown projection '%s'\n", app.projection_name);
        return 1;
    }
    if (strcmp(app.camera_name, "lookat") == 0) {
        tarn_camera_destroy(&app.scene.camera);
        app.scene.camera = tarn_camera_lookat();
    }
    else if (strcmp(app.camera_name, "original") != 0) {
        tarn_log_at(TARN_LOG_ERROR, "unknown camera '%s'\n", app.camera_name);
        return 1;
    }
    app.change = tarn_change_context{s, app.gfx, &app.scene, app.perspective};
    tarn_settings_set_change_handler(s, apply_settings, &app.change);
    apply_view(app.gfx, &app.scene, app.perspective, tarn_settings_projection(s) == 1);
    app.scene.enhanced_texturing = tarn_settings_texturing(s) == 1 && tarn_settings_projection(s) == 1;
    if (app.lighting_name) {
        int m = name_index(app.lighting_name, {"original", "off", "soft"});
        if (m < 0) {
            tarn_log_at(TARN_LOG_ERROR, "unknown lighting mode '%s'\n", app.lighting_name);
            return 1;
        }
        tarn_settings_set_lighting(s, m);
    }
    if (app.depth_name) {
        int m = name_index(app.depth_name, {"sort", "buffer", "refined"});
        if (m < 0) {
            tarn_log_at(TARN_LOG_ERROR, "unknown depth mode '%s'\n", app.depth_name);
            return 1;
        }
        tarn_settings_set_depth(s, m);
    }
    tarn_gfx_set_depth_mode(app.gfx, tarn_depth_mode_for(tarn_settings_depth(s), tarn_settings_projection(s)));
    int stage = tarn_chart_stage_of(app.stage_code);
    app.p1_id = tarn_roster_id(app.p1_code);
    if (app.p1_id < 0) app.p1_id = 0;
    app.difficulty_now = tarn_settings_difficulty(s);
    app.seed = 12345;
    tarn_battle_set_alt_song(tarn_settings_alt_song(s));
    tarn_battle_start(&app.fight, app.assets, app.seed, app.p1_id, app.difficulty_now, stage < 0 ? 0 : stage);
    tarn_setup_init(&app.setup, app.assets, app.gfx, &app.scene);
    app.setup.variant = (uint8_t)app.variant;
    app.setup.cam_given = (uint8_t)app.cam_given;
    memcpy(app.setup.cam, app.cam, sizeof app.cam);
    if (battle_at_once()) {
        // The battle the command line names, at the ladder's step of its opponent as if every
        // earlier step had been won; its round stands before the first turn, without the page.
        tarn_battle *b = &app.fight;
        int other = b->ladder.dancers[1 - (b->human_side & 1)];
        if (b->loaded && tarn_ladder_seek(&b->ladder, &b->data, other, 45000) >= 0)
            tarn_battle_set_ai_level(b, b->ladder.cpu_level);
        tarn_run_start(&app.run, app.p1_id, app.difficulty_now,
                       app.current_slot ? &app.current_slot->records : nullptr);
        tarn_run_set_hook(&app.run, run_ended, nullptr);
        if (!round_load_now(&app)) {
            tarn_log_at(TARN_LOG_ERROR, "cannot load the first round: %s\n", app.setup.banner);
            return 1;
        }
        print_round(b);
        if (app.current_slot) {
            app.current_slot->last_dancer = app.p1_id;
            app.current_slot->last_stage = b->stage;
        }
        // The slot screen asked for at start would hide under the round and take its presses.
        app.saves.open = 0;
    } else if (app.headless && !app.battle) {
        // The Vulkan back end's pipelines are warmed before the round is built (nothing without it).
        tarn_gfx_load_begin(app.gfx);
        tarn_gfx_load_wait(app.gfx);
        // Missing files never stop a round: it plays with what loaded.
        if (!tarn_setup_load_round(&app.setup, &app.fight))
            tarn_log_at(TARN_LOG_WARN, "setup: the first round misses files: %s\n", app.setup.banner);
        print_round(&app.fight);
    }
    tarn_fe_set_title_fade_out(1);
    tarn_fe_init(&app.fe, app.current_slot ? &app.current_slot->records : nullptr, 1);
    tarn_flow_init(&app.flow);
    app.prompts = tarn_prompts{};
    app.input = tarn_frame_input{};
    return -1;
}

// The script profiler's report, at process exit.
void script_prof_at_exit() {
    static char text[16384];
    tarn_script_prof_report(text, sizeof text);
    fprintf(stderr, "script profile:\n%s\n", text);
}

// A direct battle with parameters is asked for through the console's battle request, which the
// loop serves like a console "battle" command: the loading page shows and the round loads behind it.
void request_battle() {
    bool digit = isdigit((unsigned char)app.stage_code[0]);
    if (!battle_with_parameters()) return;
    tarn_console &c = app.dev_console;
    c.battle_on = 1;
    c.battle_single = (uint8_t)app.single;
    c.battle_announcer = app.announcer;
    c.battle_p1 = tarn_roster_id(app.p1_code);
    c.battle_p2 = app.p2_given ? tarn_roster_id(app.p2_code) : -1;
    if (digit) {
        c.battle_stage_index = atoi(app.stage_code);
        c.battle_stage_id = c.battle_stage_index == 0 ? tarn_chart_stage_of(app.stage_code) : -1;
    } else {
        c.battle_stage_index = 0;
        c.battle_stage_id = tarn_chart_stage_of(app.stage_code);
    }
}

// The control socket for --console or TARN_CONSOLE (a port of 1024..65535 listens on TCP at
// 127.0.0.1 behind a token, any other value makes the Unix socket). A socket that cannot be made
// is logged and the game runs without it.
void start_console() {
    const char *v = getenv("TARN_CONSOLE");
    bool env = v && *v && strcmp(v, "0") != 0 && strcmp(v, "off") != 0;
    if (!app.console && !env) return;
    tarn_debugd_start_socket(env ? atoi(v) : 0);
}

// The window icon from the game data (the drawn disc without it); the platform keeps a copy and
// gives it to every window it opens.
void set_window_icon(tarn_assets *assets) {
    if (app.headless) return;
    tarn_icon icon;
    if (!tarn_icon_window(assets, 64, &icon)) return;
    tarn_platform_set_icon(&app.platform, icon.pixels, (int)icon.width, (int)icon.height);
    tarn_icon_free(&icon);
}

// A sound bank the import would refuse, counted and told as the data problem it is.
void bank_problem(void *, const char *why) {
    tarn_content_data_problem_add("%s", why);
    tarn_log_at(TARN_LOG_ERROR, "DATA PROBLEM: %s\n", why);
}

int start_up() {
    set_window_icon(nullptr);
    loop_catch_stop_signals();
    start_console();
    if (app.cue_debug) tarn_cue_set_debug(1);
    if (app.touch_sim) tarn_platform_set_touch_sim(1);
    if (env_on("TARN_SCRIPT_PROF")) {
        tarn_script_prof_set(1);
        atexit(script_prof_at_exit);
    }

    if (!tarn_log_has_file() && tarn_make_dirs(tarn_state_dir())) {
        char path[1200];
        snprintf(path, sizeof path, "%slast_run.log", tarn_state_dir());
        tarn_log_to_file(path);
    }
    tarn_log("Marshlight %s", tarn_version);
    if (app.headless && app.frames == 0) app.frames = 1;
    if (app.bare_path) app.disc_path = app.bare_path;
    if (app.selftest) return selftest(app.argv0);
    engine_dirs(app.argv0);

    int status = find_game_data();
    if (status >= 0) return status;
    if ((status = prepare_disc()) >= 0) return status;
    choose_language();
    if ((status = open_game_data()) >= 0) return status;
    set_window_icon(app.assets);
    if (!tarn_region_has_lang(tarn_lang())) tarn_lang_set(0);
    if (tarn_region_detected())
        tarn_log_at(TARN_LOG_INFO, "disc: %s (%s)\n", tarn_region_name(tarn_region_get()),
                    tarn_region_exe_name(tarn_region_get()));
    else
        tarn_log_at(TARN_LOG_INFO, "disc: none found (the PAL edition's rules and timing; the content's own data)\n");
    tarn_modfiles_install();
    // Without game data there is nothing to extract yet, so no extraction window either.
    if (!tarn_extract_window_run(app.assets, app.headless || app.check_data || awaiting_import)) {
        tarn_log_at(TARN_LOG_ERROR, "cannot load the content scripts\n");
        return 1;
    }
    // Nor anything to diagnose: the import's notice speaks for the missing data.
    if (awaiting_import) tarn_content_data_problems_clear();
    // The engine's own sound banks take a while to synthesise: a window's run builds them on a
    // thread of their own while the rest of the start-up and the window opening go on. The sound
    // loaders take them where they built them before, so nothing heard changes.
    if (!app.headless && !app.check_data) tarn_sound_banks_prepare();
    tarn_shaders_scan();
    int translations = tarn_tr_load(tarn_content_engine_scripts());
    if (tarn_lang_text_letter() != 'E')
        tarn_log_at(TARN_LOG_INFO, "language %c: %d translations\n", tarn_lang_text_letter(), translations);
    tarn_tr_record(app.tr_dump_path != nullptr);
    if (app.auto_path && *app.auto_path && !tarn_auto_start(app.auto_path)) return 1;
    if (app.check_data) {
        tarn_content_check_disc_songs(app.assets);
        // The archives' sound banks are decoded here only, not at every start: it takes a while.
        const char *root = tarn_assets_root(app.assets);
        if (root && *root && tarn_region_detected()) tarn_disc_check_banks(root, bank_problem, nullptr);
        int n = tarn_content_data_problems();
        if (n > 0)
            printf("game data: %d problems\n", n);
        else
            printf("game data: as expected\n");
        return n > 0 ? 1 : 0;
    }
    if (env_on("TARN_STRICT_DATA") && tarn_content_data_problems() > 0) {
        tarn_log_at(TARN_LOG_ERROR, "DATA PROBLEM: TARN_STRICT_DATA is set: stopping\n");
        return 3;
    }
    if ((status = boot_game()) >= 0) return status;
    if (tarn_hud_art_load(&app.hud_art, app.assets, app.gfx)) tarn_hud_set_art(&app.hud_art);
    tarn_fe_art_load(&app.fe_art, app.assets, app.gfx);
    fe_art_hud_pages(&app.fe_art, app.assets, app.gfx);
    // The art look's name plates and "miss" word are written in the disc's ASCII font; the record
    // stays in place when the art is made again, and a freed font reads as not ready.
    tarn_hud_set_font(&app.fe_art.ascii);
    // The Vulkan device takes a while to come up: it is made on a thread of its own while the
    // window system and the window open, and attached where it always was.
    renderer_prepare(&app);
    if ((status = boot_window(&app)) >= 0) return status;
    tarn_slots_mark_start(app.slots);
    // The round that stood at start-up begins with its song, as the loading page's round does when
    // the page gives way.
    if (battle_at_once()) start_round_music(app.music_player, app.music, app.fight.stage, &app.round_song);
    request_battle();
    run_loop(&app);
    close_window(&app);
    return app_close(&app);
}

}  // namespace

tarn_app *tarn_app_get(void) { return &app; }

void print_finding(void *, int level, const char *text) {
    printf("%s%s\n", level == 3 ? "error: " : level == 2 ? "warning: " : "", text);
}

void print_build(void *, int ok, const char *text) { printf("%s%s\n", ok ? "" : "warning: ", text); }

int tarn_shell_main(int argc, char **argv) {
    const char *argv0 = argc > 0 ? argv[0] : "";
    tarn_exe_dir(argv0);
    // A file-size limit makes a write fail with EFBIG, reported like any failed write, instead of
    // ending the program at its first log line.
    signal(SIGXFSZ, SIG_IGN);
    tarn_heap_setup(argc, argv);
    // Every content load installs the stage scripts' and the UI toolkit's functions too.
    tarn_content_add_installer(tarn_stage_api_install);
    tarn_content_add_installer(tarn_ui_api_install);
    tarn_cmdline_defaults(&app);
    app.argv0 = argv0;
    app.start_us = tarn_platform_micros();
    int status = run_tool_mode(argc, argv);
    if (status >= 0) return status;
    if (!tarn_cmdline_parse(&app, argc, argv)) {
        puts(tarn_cmdline_usage());
        return 1;
    }
    // Only the error-line choice outlives the parse: the debug tools stay off whatever --debug says.
    tarn_debug_override(app.debug, app.error_line);
    status = start_up();
    tarn_sound_banks_drop();
    renderer_prepare_drop();
    // A failure after the game data opened still closes what the start-up built.
    if (app.assets || app.slots) {
        if (app.platform.window) close_window(&app);
        tarn_slots_destroy(app.slots);
        app.slots = nullptr;
        tarn_hud_set_art(nullptr);
        tarn_hud_art_free(&app.hud_art, app.gfx);
        tarn_fe_art_free(&app.fe_art, app.gfx);
        tarn_dview_free(&app.view, app.gfx);
        tarn_calibrate_close(&app.calibrate);
        tarn_gfx_destroy(app.gfx);
        app.gfx = nullptr;
        tarn_scene_free(&app.scene);
        tarn_assets_close(app.assets);
        app.assets = nullptr;
    }
    // A background import that finished asks for a fresh start on its pack.
    if (tarn_platform_restart_asked()) return restart_in_place(argv0);
    return status;
}
