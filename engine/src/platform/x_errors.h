// X protocol errors on the X11 video driver. Xlib's own handler ends the process on any error, and
// a client GL driver that cannot load makes libGL fall back to an indirect context, which a server
// without indirect GLX refuses only when the request reaches it. The handler installed here counts
// errors instead, so that a GL context or renderer made meanwhile can be checked and dropped.
#pragma once

struct SDL_Window;

// Installs the counting handler when the video driver is x11; called at each start of the video
// subsystem, since SDL puts its own handler in place there. 1 when installed.
int tarn_x_errors_catch(void);
// Sends everything queued on the window's display and waits for the server's answers; returns how
// many X errors arrived since the last call (0 off X11 or before tarn_x_errors_catch).
int tarn_x_errors_take(SDL_Window *window);
