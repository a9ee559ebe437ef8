// The touch device's game-data services as the desktop gives them under the mobile simulation: a
// picked file handed over as a read-only descriptor, the background import's places in the data
// directory, and the restart, which ends the run with a quit so that the shell's shutdown runs
// before the program starts again. Outside the simulation each answers 0 and does nothing, as the
// desktop has no such services. Main thread only.
#include "platform/platform.h"

#include "util/core.h"
#include "util/dirs.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct picked_file {
    bool ready;  // a pick has ended and waits to be taken
    int fd;      // -1 when nothing was picked
    char name[256];
};

picked_file g_picked = {false, -1, ""};
bool g_restart;

const char *last_part(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

int tarn_platform_pick_game_data(tarn_platform *) {
    if (!tarn_platform_mobile()) return 0;
    char path[1100] = "";
    const char *named = getenv("TARN_MOBILE_PICK");
    if (named && *named)
        snprintf(path, sizeof path, "%s", named);
    else if (!tarn_platform_pick_file("Tarn a Wimble: your disc dump or pack", "disc dumps and packs",
                                      "bin;img;iso;tarnpak", path, sizeof path))
        path[0] = 0;
    // A pick not taken yet gives way to the new one.
    if (g_picked.fd >= 0) close(g_picked.fd);
    g_picked.fd = path[0] ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (path[0] && g_picked.fd < 0) {
        char why[160];
        tarn_log_at(TARN_LOG_WARN, "import: cannot open the picked file %s: %s\n", path,
                    tarn_strerror(errno, why, sizeof why));
    }
    snprintf(g_picked.name, sizeof g_picked.name, "%s", last_part(path));
    g_picked.ready = true;
    return 1;
}

int tarn_platform_take_picked(tarn_platform *, int *fd, char *name, size_t size) {
    if (!g_picked.ready) return 0;
    if (fd)
        *fd = g_picked.fd;
    else if (g_picked.fd >= 0)
        close(g_picked.fd);
    if (name && size) snprintf(name, size, "%s", g_picked.name);
    g_picked = {false, -1, ""};
    return 1;
}

int tarn_platform_import_paths(char *pack_dir, char *disc_dir, size_t size) {
    if (!tarn_platform_mobile() || !pack_dir || !disc_dir || !size) return 0;
    const char *data = tarn_data_dir();
    int n = snprintf(pack_dir, size, "%spacks/", data);
    int m = snprintf(disc_dir, size, "%simport", data);
    if (n <= 0 || (size_t)n >= size || m <= 0 || (size_t)m >= size) return 0;
    return tarn_make_dirs(pack_dir) ? 1 : 0;
}

void tarn_platform_restart(void) {
    if (!tarn_platform_mobile() || g_restart) return;
    g_restart = true;
    SDL_Event e{};
    e.type = SDL_QUIT;
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_PushEvent(&e);
}

int tarn_platform_restart_asked(void) { return g_restart ? 1 : 0; }
