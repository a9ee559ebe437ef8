// Presenting the OpenGL back end's picture into the OpenGL window. Kept in a source of its own so
// that programs which link a stand-in back end do not pull the real one in through the platform.
#pragma once

struct tarn_platform;
struct tarn_gl;

// Pumps the events, fits the picture into the drawable, draws it through the back end and swaps
// the window's buffers; 1 when presented, 0 without an OpenGL window or back end.
int tarn_platform_present_gl(tarn_platform *platform, tarn_gl *gl);
