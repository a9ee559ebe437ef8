// Presenting the Vulkan back end's picture into the Vulkan window, and reading back what it shows.
// Kept in a source of its own so that programs which link a stand-in back end do not pull the
// real one in through the platform.
#pragma once
#include <cstdint>

struct tarn_platform;
struct tarn_vk;

// Pumps the events, fits the picture into the drawable and presents it through the back end:
// its result code (0 when presented, or when there is nothing to present into).
int tarn_platform_present_vk(tarn_platform *platform, tarn_vk *vk);
// Whether frames are better shown through the window's own framebuffer than the swapchain: a
// processor's device on X11, whose swapchain sends every image through the X socket and asks
// the server for the window's size before each acquisition. TARN_VK_COPY_PRESENT decides (1
// always, 0 never) when set.
int tarn_platform_vk_copy_wanted(tarn_vk *vk);
// The same as tarn_platform_present_vk through the window's framebuffer (the window system's
// shared image): 1 when shown, 0 when the framebuffer cannot take it.
int tarn_platform_present_vk_copied(tarn_platform *platform, tarn_vk *vk);
// What presentation shows, as window-sized 0xAARRGGBB pixels allocated with tarn_alloc (freed by
// the caller); null when the window has no size or the read fails.
uint32_t *tarn_platform_read_vk(tarn_platform *platform, tarn_vk *vk, int *out_width, int *out_height);
