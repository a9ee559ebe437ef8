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
// What presentation shows, as window-sized 0xAARRGGBB pixels allocated with tarn_alloc (freed by
// the caller); null when the window has no size or the read fails.
uint32_t *tarn_platform_read_vk(tarn_platform *platform, tarn_vk *vk, int *out_width, int *out_height);
