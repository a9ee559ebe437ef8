// The system's Vulkan loader for the tests, pinned to lavapipe (Mesa's software device), and a
// wrapping loader that records chosen commands and injects faults: a command the loader lacks,
// a fence that cannot be made, a submission that reports the device lost, a surface of no size,
// a surface turned by the window system.
#pragma once
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tt {

inline PFN_vkGetInstanceProcAddr vk_loader() {
    static PFN_vkGetInstanceProcAddr entry = [] {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        void *lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
        return lib ? (PFN_vkGetInstanceProcAddr)dlsym(lib, "vkGetInstanceProcAddr") : nullptr;
    }();
    return entry;
}

// What the wrapping loader does and what it saw. One at a time (the commands are plain functions).
struct vk_wrap {
    std::vector<std::string> hidden;     // names answered with null
    int fail_fences = 0;                 // vkCreateFence fails from this call on (1-based; 0 never)
    int lose_after = 0;                  // vkQueueSubmit reports the device lost after this many (0 never)
    int fence_calls = 0, submits = 0;
    bool zero_extent = false;            // the surface reports a current extent of 0 x 0
    // Reported as the surface's current transform; the swapchain is then made untransformed,
    // the one transform the real surface takes, so its turned images show sideways.
    VkSurfaceTransformFlagBitsKHR transform = (VkSurfaceTransformFlagBitsKHR)0;
    pthread_t main_thread{};             // the thread that reset the wrapper
    std::mutex lock;                     // guards on_main: submissions come from two threads
    std::vector<int> on_main;            // for each submission: 1 when the main thread made it
    int swapchains = 0;                  // swapchains made
    std::vector<VkDeviceSize> buffers;   // sizes of the buffers made for transfer sources
    std::vector<std::string> commands;   // "barrier" and "copy W H" in recording order
    PFN_vkGetDeviceProcAddr real_device = nullptr;
    PFN_vkCreateFence real_fence = nullptr;
    PFN_vkQueueSubmit real_submit = nullptr;
    PFN_vkCreateBuffer real_buffer = nullptr;
    PFN_vkCmdPipelineBarrier real_barrier = nullptr;
    PFN_vkCmdCopyBufferToImage real_copy = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR real_caps = nullptr;
    PFN_vkCreateSwapchainKHR real_swapchain = nullptr;
};

inline vk_wrap &vk_wrapped() {
    static vk_wrap w;
    return w;
}

inline bool vk_hidden(const char *name) {
    for (const std::string &h : vk_wrapped().hidden)
        if (h == name) return true;
    return false;
}

inline VKAPI_ATTR VkResult VKAPI_CALL vk_w_fence(VkDevice d, const VkFenceCreateInfo *ci, const VkAllocationCallbacks *a,
                                                 VkFence *f) {
    vk_wrap &w = vk_wrapped();
    if (w.fail_fences && ++w.fence_calls >= w.fail_fences) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return w.real_fence(d, ci, a, f);
}

inline VKAPI_ATTR VkResult VKAPI_CALL vk_w_submit(VkQueue q, uint32_t n, const VkSubmitInfo *si, VkFence f) {
    vk_wrap &w = vk_wrapped();
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.on_main.push_back(pthread_equal(pthread_self(), w.main_thread) ? 1 : 0);
    }
    if (w.lose_after && ++w.submits > w.lose_after) return VK_ERROR_DEVICE_LOST;
    return w.real_submit(q, n, si, f);
}

inline VKAPI_ATTR VkResult VKAPI_CALL vk_w_buffer(VkDevice d, const VkBufferCreateInfo *ci,
                                                  const VkAllocationCallbacks *a, VkBuffer *b) {
    if (ci->usage == VK_BUFFER_USAGE_TRANSFER_SRC_BIT) vk_wrapped().buffers.push_back(ci->size);
    return vk_wrapped().real_buffer(d, ci, a, b);
}

inline VKAPI_ATTR void VKAPI_CALL vk_w_barrier(VkCommandBuffer c, VkPipelineStageFlags s, VkPipelineStageFlags t,
                                               VkDependencyFlags f, uint32_t mn, const VkMemoryBarrier *m,
                                               uint32_t bn, const VkBufferMemoryBarrier *b, uint32_t in,
                                               const VkImageMemoryBarrier *i) {
    vk_wrapped().commands.push_back("barrier");
    vk_wrapped().real_barrier(c, s, t, f, mn, m, bn, b, in, i);
}

inline VKAPI_ATTR void VKAPI_CALL vk_w_copy(VkCommandBuffer c, VkBuffer b, VkImage i, VkImageLayout l, uint32_t n,
                                            const VkBufferImageCopy *r) {
    for (uint32_t k = 0; k < n; k++)
        vk_wrapped().commands.push_back("copy " + std::to_string(r[k].imageExtent.width) + " " +
                                        std::to_string(r[k].imageExtent.height));
    vk_wrapped().real_copy(c, b, i, l, n, r);
}

inline VKAPI_ATTR VkResult VKAPI_CALL vk_w_caps(VkPhysicalDevice d, VkSurfaceKHR s, VkSurfaceCapabilitiesKHR *c) {
    VkResult r = vk_wrapped().real_caps(d, s, c);
    if (r == VK_SUCCESS && vk_wrapped().zero_extent) c->currentExtent = {0, 0};
    if (r == VK_SUCCESS && vk_wrapped().transform) {
        c->currentTransform = vk_wrapped().transform;
        c->supportedTransforms |= vk_wrapped().transform;
    }
    return r;
}

inline VKAPI_ATTR VkResult VKAPI_CALL vk_w_swapchain(VkDevice d, const VkSwapchainCreateInfoKHR *ci,
                                                     const VkAllocationCallbacks *a, VkSwapchainKHR *s) {
    vk_wrapped().swapchains++;
    VkSwapchainCreateInfoKHR plain = *ci;
    if (vk_wrapped().transform) plain.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    return vk_wrapped().real_swapchain(d, &plain, a, s);
}

inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_w_device(VkDevice d, const char *name) {
    vk_wrap &w = vk_wrapped();
    if (vk_hidden(name)) return nullptr;
    PFN_vkVoidFunction real = w.real_device(d, name);
    if (!real) return nullptr;
    if (!strcmp(name, "vkCreateFence")) {
        w.real_fence = (PFN_vkCreateFence)real;
        return (PFN_vkVoidFunction)vk_w_fence;
    }
    if (!strcmp(name, "vkQueueSubmit")) {
        w.real_submit = (PFN_vkQueueSubmit)real;
        return (PFN_vkVoidFunction)vk_w_submit;
    }
    if (!strcmp(name, "vkCreateBuffer")) {
        w.real_buffer = (PFN_vkCreateBuffer)real;
        return (PFN_vkVoidFunction)vk_w_buffer;
    }
    if (!strcmp(name, "vkCmdPipelineBarrier")) {
        w.real_barrier = (PFN_vkCmdPipelineBarrier)real;
        return (PFN_vkVoidFunction)vk_w_barrier;
    }
    if (!strcmp(name, "vkCreateSwapchainKHR")) {
        w.real_swapchain = (PFN_vkCreateSwapchainKHR)real;
        return (PFN_vkVoidFunction)vk_w_swapchain;
    }
    if (!strcmp(name, "vkCmdCopyBufferToImage")) {
        w.real_copy = (PFN_vkCmdCopyBufferToImage)real;
        return (PFN_vkVoidFunction)vk_w_copy;
    }
    return real;
}

// The wrapping loader's entry point.
inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_wrap_loader(VkInstance instance, const char *name) {
    if (vk_hidden(name)) return nullptr;
    PFN_vkVoidFunction real = vk_loader()(instance, name);
    if (real && !strcmp(name, "vkGetDeviceProcAddr")) {
        vk_wrapped().real_device = (PFN_vkGetDeviceProcAddr)real;
        return (PFN_vkVoidFunction)vk_w_device;
    }
    if (real && !strcmp(name, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        vk_wrapped().real_caps = (PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR)real;
        return (PFN_vkVoidFunction)vk_w_caps;
    }
    return real;
}

// Clears the wrapper's settings and records.
inline vk_wrap &vk_wrap_reset() {
    vk_wrap &w = vk_wrapped();
    w.hidden.clear();
    w.fail_fences = w.lose_after = w.fence_calls = w.submits = w.swapchains = 0;
    w.zero_extent = false;
    w.transform = (VkSurfaceTransformFlagBitsKHR)0;
    w.main_thread = pthread_self();
    w.on_main.clear();
    w.buffers.clear();
    w.commands.clear();
    return w;
}

// Runs this test program again with the tests of `filter` under the validation layers; the
// output holds any validation message. Inside that run TARN_VK_VALIDATING is set.
inline run_result vk_validated_run(const std::string &filter) {
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return run_result{};
    return run_command(self, {"--gtest_filter=" + filter, "--gtest_brief=1"}, "",
                       {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "TARN_VK_VALIDATING=1"});
}

// The tests of `filter` run again under the validation layers, and no validation message; the
// check is skipped inside that run.
inline void vk_expect_validated(const std::string &filter) {
    if (getenv("TARN_VK_VALIDATING")) GTEST_SKIP() << "inside the validation run";
    run_result r = vk_validated_run(filter);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string all = r.out + r.err;
    EXPECT_EQ(all.find("Validation Error"), std::string::npos) << all;
    EXPECT_EQ(all.find("VUID-"), std::string::npos) << all;
}

}  // namespace tt
