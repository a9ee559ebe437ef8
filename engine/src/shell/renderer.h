// The window's presentation back ends: Vulkan, OpenGL, or the software rasteriser's frame shown
// through the platform's renderer (or through a bare OpenGL context with TARN_PRESENT_GL). Opening
// falls back from Vulkan to OpenGL and from OpenGL to software with the reasons logged; a switch
// while the game runs closes one back end and opens the other on the same frame size, and goes
// back to the previous one when the new one fails. Whatever happens, the front ends with either a
// whole back end or none attached, and the settings' active renderer names it (3, 2 or 0).
// Main thread only (the Vulkan back end made ahead builds on a thread of its own).
#pragma once
#include <cstdint>

struct tarn_app;
struct tarn_gfx;
struct tarn_platform;
struct tarn_vk;

// The back end attached to the front: 3 Vulkan, 2 OpenGL, 0 software.
int renderer_attached(const tarn_gfx *gfx);
// Creates the Vulkan back end on the current window and attaches it; null after logging why.
tarn_vk *vulkan_attach(tarn_app *app, tarn_gfx *gfx);
// Starts making the Vulkan back end on a thread of its own when the run will open a Vulkan window,
// so that the device comes up while the window system and the window are opened; the boot's
// attach takes it. The thread uses the platform's Vulkan library, so the window's surface and
// the back end share one loader.
void renderer_prepare(tarn_app *app);
// Waits for a back end made ahead and destroys it unless it was taken.
void renderer_prepare_drop(void);
// Opens the window with the back end the run asks for, falling back as far as software; -1 when a
// window is open (or the run is headless), else the exit status 1.
int renderer_boot(tarn_app *app);
// Reopens the window for back end `kind` (2 OpenGL, 3 Vulkan, anything else software) and
// creates it at the front's pixel size; 1 on success, 0 on failure.
int renderer_open(tarn_app *app, tarn_gfx *gfx, int kind);
// Detaches and destroys the OpenGL and Vulkan back ends and the present-through-GL context.
void renderer_close(tarn_app *app, tarn_gfx *gfx);
// Serves a change of the renderer setting: switches to the wanted back end (or back to the one
// that was attached when it fails, writing that back as the setting; with neither the platform's
// quit flag is raised). 1 when the window was reopened, 0 when nothing needed doing.
int renderer_switch(tarn_app *app);
// A new orientation of a touch device: the attached back end is closed and opened again on the
// turned window (the quit flag raised when it cannot be); the display is looked at again.
void renderer_reorient(tarn_app *app);
// Presents the drawn frame through whichever back end is attached; the time it finished (us).
uint64_t present_frame(tarn_app *app, tarn_platform *platform, tarn_gfx *gfx);
// Milliseconds one frame of the benchmark scene takes on the back end attached to `gfx`: the
// least of three timed passes after a warm-up (0.001 when that is not above 0).
double bench_time(tarn_gfx *gfx);
// The renderer benchmark at the window's opening: uses a stored result that holds for this device
// and mode, else measures when asked (TARN_RENDERER_BENCH) or by itself under the "enhanced"
// preset, keeps the result in "renderer_bench.txt" and applies its choice to the enhanced preset
// (never for a run whose renderer was forced).
void renderer_benchmark(tarn_app *app);
// Writes what the window shows to `path` (the Vulkan swap chain's picture read back, or the
// composed software picture); 1 when written.
int renderer_write_shown(tarn_app *app, const char *path);
