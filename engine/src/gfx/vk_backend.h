// The Vulkan back end: draws the GPU frame that the front fills (gfx/gpu_frame.h) through Vulkan
// 1.3 with dynamic rendering, keeps console textures in a shared atlas of an 8-bit index plane
// and a palette image (or in images of their own), hands its command buffers to a submission
// thread, presents into a window surface and reads pixels back. Every Vulkan command is fetched
// by name from the loader entry point handed over at creation; no Vulkan library is linked.
// Every operation runs on the main thread and accepts a null back end; only creation may run on
// another thread, which hands the back end over before anything else is done with it. After the device is lost
// every operation returns at once, so that the shell can fall back to another renderer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/texture.h"

struct tarn_vk;
struct tarn_gpu_frame;
struct tarn_fx_spirv;

// What tarn_vk_best_gpu reports of the device the back end would choose.
struct tarn_vk_gpu_info {
    char name[256];
    uint32_t vendor_id, device_id;
    uint8_t discrete;
    uint8_t nvidia_proprietary;
    uint8_t pci_present;
    uint8_t pad;
    uint32_t pci_domain, pci_bus, pci_device, pci_function;
    int32_t non_cpu_devices;
};

// Creation with the loader's vkGetInstanceProcAddr, the instance extensions the window system
// needs (none for drawing without a window) and a frame of width x height pixels; on failure the
// reason goes into `error` and the answer is null.
tarn_vk *tarn_vk_create(void *loader, const char *const *extensions, uint32_t extension_count, int32_t width,
                        int32_t height, char *error, size_t error_size);
// The loader entry point of the Vulkan library of that name, opened once and kept open for the
// process (so that it is the library a window system already loaded, not a second copy); null
// when the library or its entry point is missing. Any thread.
void *tarn_vk_open_loader(const char *library);
// As tarn_vk_create, with the instance extensions of every window system's surface the loader
// offers (VK_KHR_surface and each "..._surface" extension), for a back end made before its
// window exists: the window's surface is set later with tarn_vk_set_surface.
tarn_vk *tarn_vk_create_for_window(void *loader, int32_t width, int32_t height, char *error, size_t error_size);
void tarn_vk_destroy(tarn_vk *vk);
// 1 when a device with Vulkan 1.3 and a graphics queue exists; `info` is zeroed, then filled.
int tarn_vk_best_gpu(void *loader, tarn_vk_gpu_info *info);
void *tarn_vk_instance(tarn_vk *vk);
const char *tarn_vk_device_name(tarn_vk *vk);
uint32_t tarn_vk_driver_version(tarn_vk *vk);
// 1 once the device was lost (or a submission failed): the caller should give up this back end.
int tarn_vk_lost(tarn_vk *vk);

tarn_gpu_frame *tarn_vk_base(tarn_vk *vk);
void tarn_vk_set_ps1_colour(tarn_vk *vk, int on);
void tarn_vk_set_dither(tarn_vk *vk, int on);
void tarn_vk_resize(tarn_vk *vk, int32_t width, int32_t height);
void tarn_vk_texture(tarn_vk *vk, int32_t id, const tarn_texture *texture);
int tarn_vk_texture_palette(tarn_vk *vk, int32_t id, const tarn_texture *texture);
int tarn_vk_texture_read(tarn_vk *vk, int32_t id, void *out);
void tarn_vk_texture_rect(tarn_vk *vk, int32_t id, const tarn_texture *texture, int32_t x, int32_t y, int32_t w,
                          int32_t h);
void tarn_vk_atlas_clear(tarn_vk *vk);
int tarn_vk_mesh_capable(tarn_vk *vk);
// With no records and zero counts: forget every mesh record.
void tarn_vk_mesh_records(tarn_vk *vk, const void *records, int32_t first, int32_t count, int32_t total);
// The frame's mesh uniform blocks, as tarn_gl_mesh_frame.
void tarn_vk_mesh_frame(tarn_vk *vk, const uint32_t *nodes, const uint32_t *lights, const uint32_t *meshes,
                        const float *floats, int original);
int32_t tarn_vk_max_frame(tarn_vk *vk);
int tarn_vk_warm_begin(tarn_vk *vk);
int tarn_vk_warm_wait(tarn_vk *vk);
int tarn_vk_warm_done(tarn_vk *vk);

void tarn_vk_begin(tarn_vk *vk, uint32_t clear_rgb);
void tarn_vk_frame_used(tarn_vk *vk);
void tarn_vk_flat_bake(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h);
void tarn_vk_flat_bake_later(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h);
void tarn_vk_end(tarn_vk *vk);
// The frame clock's word on whether this frame is late; late posts go through the thread.
void tarn_vk_set_late(tarn_vk *vk, int late);
// The clock the posting rule reads (monotonic nanoseconds); null restores the system's.
void tarn_vk_set_clock(tarn_vk *vk, uint64_t (*now_ns)(void));

// Presentation. The window surface (made by the platform from tarn_vk_instance) replaces the
// previous one; 0 with "%s cannot present to the window" when the queue cannot present to it.
int tarn_vk_set_surface(tarn_vk *vk, uint64_t surface, char *error, size_t error_size);
// The picture into the window of ww x wh pixels at (x, y, w, h) (the whole window when w or h is
// below 1), smooth or nearest, with the flat and the screen layer; 0, or a failed step's result.
int tarn_vk_present(tarn_vk *vk, int32_t ww, int32_t wh, int smooth, int vsync, int32_t x, int32_t y, int32_t w,
                    int32_t h);
// What presentation would show, upright, as ww x wh 0xAARRGGBB pixels; 1 when read.
int tarn_vk_present_read(tarn_vk *vk, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y, int32_t w, int32_t h,
                         uint32_t *pixels);
// The same through a destination turned by `turns` quarter turns, as a rotated display shows it.
int tarn_vk_present_read_turned(tarn_vk *vk, int turns, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y,
                                int32_t w, int32_t h, uint32_t *pixels);
// What presentation shows, as tarn_vk_present_read gives it, into rows of `pitch` pixels, through
// an image and a buffer the back end keeps while the size stays: the presentation of a window
// system that copies each swapchain image through its socket. 1 when drawn.
int tarn_vk_present_copy(tarn_vk *vk, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y, int32_t w, int32_t h,
                         uint32_t *pixels, int32_t pitch);
// 1 when the device is the processor's own (a software implementation).
int tarn_vk_processor_device(const tarn_vk *vk);

void tarn_vk_frame_size(tarn_vk *vk, int32_t *width, int32_t *height);
int tarn_vk_read(tarn_vk *vk, uint32_t *pixels);
int tarn_vk_read_rect(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out);
void tarn_vk_release_readback(tarn_vk *vk);
// A whole frame of 0x??RRGGBB pixels put into the target, shown by the next present.
void tarn_vk_upload_frame(tarn_vk *vk, const uint32_t *pixels, int32_t width, int32_t height);
// The effects (gfx/effects.h's SPIR-V request: each stage's words, absent when null, built for
// the back end's draw constants, and up to eight parameters): the scene effect's shade and post
// stages, or the screen effect's stage; a null request switches the effect off. 0 with "the %s
// stage is not SPIR-V" when a stage is refused.
int tarn_vk_set_effect(tarn_vk *vk, const tarn_fx_spirv *effect, char *error, size_t error_size);
int tarn_vk_set_screen_effect(tarn_vk *vk, const tarn_fx_spirv *effect, char *error, size_t error_size);
void tarn_vk_set_effect_params(tarn_vk *vk, const float *values, int32_t count);
void tarn_vk_set_screen_effect_params(tarn_vk *vk, const float *values, int32_t count);
void tarn_vk_set_time(tarn_vk *vk, float seconds);
int tarn_vk_effect_on(tarn_vk *vk);
int tarn_vk_screen_effect_on(tarn_vk *vk);

// Draw calls and indices drawn since the last call, then zeroed.
void tarn_vk_take_stats(tarn_vk *vk, uint32_t *draw_calls, uint32_t *indices);
// Logs the memory the back end holds, one "vulkan memory: " line an item.
void tarn_vk_memory_report(tarn_vk *vk);
