// The X error handler through the X library SDL has already loaded: no link to it of our own, so a
// build or a machine without X11 goes on as before.
#include "platform/x_errors.h"

#include "util/core.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
using handler_fn = int (*)(Display *, XErrorEvent *);
using set_handler_fn = handler_fn (*)(handler_fn);
using sync_fn = int (*)(Display *, int);

sync_fn g_sync = nullptr;
int g_installed = 0;
int g_errors = 0;

int count_error(Display *, XErrorEvent *e) {
    g_errors++;
    tarn_log_at(TARN_LOG_INFO, "X error %d on request %d.%d\n", e ? e->error_code : 0, e ? e->request_code : 0,
                e ? e->minor_code : 0);
    return 0;
}
#endif

}  // namespace

int tarn_x_errors_catch(void) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return 0;
    void *lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return 0;
    auto set_handler = reinterpret_cast<set_handler_fn>(dlsym(lib, "XSetErrorHandler"));
    g_sync = reinterpret_cast<sync_fn>(dlsym(lib, "XSync"));
    // The library stays loaded while SDL uses it; the handle only marks our use of it.
    dlclose(lib);
    if (!set_handler || !g_sync) return 0;
    set_handler(count_error);
    g_installed = 1;
    return 1;
#else
    return 0;
#endif
}

int tarn_x_errors_take(SDL_Window *window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!g_installed || !window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        g_sync(info.info.x11.display, 0);
    int n = g_errors;
    g_errors = 0;
    return n;
#else
    (void)window;
    return 0;
#endif
}
