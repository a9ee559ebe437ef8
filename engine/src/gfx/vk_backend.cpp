// The Vulkan back end. One record holds the dispatch table, the device and its objects, the
// texture records with the atlas, the two frame slots and the submission ring. Colour images stay
// in the general layout from their creation on and depth-stencil images in the attachment
// layout; uses are ordered by full memory barriers, so no image ever changes layout.
//
// Submission: the main thread records a frame's command buffer and posts it. A post runs on the
// main thread when the ring is empty and the frame is on time, or goes to the submission thread's
// ring of four records. A fence is waited for only when a submission that signals it succeeded;
// once a submission fails or the device is lost, every operation returns at once.
#include "gfx/vk_backend.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gfx/effects.h"
#include "gfx/gpu_frame.h"
#include "gfx/vk_spirv.h"
#include "util/core.h"

// Vulkan's info records are written as {sType} with every later field zero, as the API intends.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The commands reachable without an instance. Each list takes a macro X and is expanded twice,
// once with VK_SLOT to declare a pointer and once to fetch it, but these two are fetched by hand
// in make_instance, because they need a null instance and the second may be absent on an old
// loader.
#define VK_GLOBAL_FNS(X) X(vkCreateInstance) X(vkEnumerateInstanceVersion)

// Fetched by make_instance once the instance exists. A missing one simply stays null here, so the
// callers test the ones they depend on: make_instance before it picks a device, create_rest before
// it makes one.
#define VK_INSTANCE_FNS(X)                                                                                  \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                     \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)                      \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceImageFormatProperties)                      \
    X(vkGetPhysicalDeviceFeatures2) X(vkGetPhysicalDeviceProperties2) X(vkEnumerateDeviceExtensionProperties) \
    X(vkCreateDevice) X(vkGetDeviceProcAddr) X(vkDestroySurfaceKHR) X(vkGetPhysicalDeviceSurfaceSupportKHR)  \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)                    \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)

// Every device command the back end calls; creation fails when one is missing (the swapchain's
// only when the swapchain extension is enabled).
#define VK_DEVICE_FNS(X)                                                                                     \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueSubmit) X(vkCreateCommandPool)       \
    X(vkDestroyCommandPool) X(vkAllocateCommandBuffers) X(vkFreeCommandBuffers) X(vkBeginCommandBuffer)      \
    X(vkEndCommandBuffer) X(vkResetCommandBuffer) X(vkCreateFence) X(vkDestroyFence) X(vkWaitForFences)      \
    X(vkResetFences) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateBuffer) X(vkDestroyBuffer)         \
    X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkCreateImage) X(vkDestroyImage)                \
    X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory)  \
    X(vkUnmapMemory) X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateSampler) X(vkDestroySampler)       \
    X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)                 \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkFreeDescriptorSets) X(vkUpdateDescriptorSets) \
    X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateShaderModule) X(vkDestroyShaderModule)    \
    X(vkCreateGraphicsPipelines) X(vkDestroyPipeline) X(vkCmdPipelineBarrier) X(vkCmdCopyBufferToImage)      \
    X(vkCmdCopyImageToBuffer) X(vkCmdCopyImage) X(vkCmdBlitImage) X(vkCmdClearColorImage)                   \
    X(vkCmdBeginRendering) X(vkCmdEndRendering) X(vkCmdBindPipeline) X(vkCmdBindDescriptorSets)             \
    X(vkCmdBindVertexBuffers) X(vkCmdBindIndexBuffer) X(vkCmdPushConstants) X(vkCmdSetViewport)             \
    X(vkCmdSetScissor) X(vkCmdSetBlendConstants) X(vkCmdSetDepthTestEnable) X(vkCmdSetDepthWriteEnable)     \
    X(vkCmdSetDepthCompareOp) X(vkCmdSetStencilTestEnable) X(vkCmdSetStencilOp) X(vkCmdSetStencilCompareMask) \
    X(vkCmdSetStencilWriteMask) X(vkCmdSetStencilReference) X(vkCmdDrawIndexed) X(vkCmdDraw)

// Fetched by create_rest only when swapchain_ext is set; without the extension these slots stay
// null, and a missing one counts as a creation failure only when the extension was enabled.
#define VK_SWAPCHAIN_FNS(X)                                                                                  \
    X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR)     \
    X(vkQueuePresentKHR)

// The dispatch table. VK_NO_PROTOTYPES leaves the Vulkan functions undeclared, so every command
// goes through a slot here. The slots carry the commands' own names, which lets the fetching
// macros build the slot, the pointer type and the lookup string from one word.
struct vk_fns {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
// Turns vkCreateFence, for example, into the member "PFN_vkCreateFence vkCreateFence". Adding a
// name to a list is therefore enough to declare it and have it fetched.
#define VK_SLOT(name) PFN_##name name;
    VK_GLOBAL_FNS(VK_SLOT)
    VK_INSTANCE_FNS(VK_SLOT)
    VK_DEVICE_FNS(VK_SLOT)
    VK_SWAPCHAIN_FNS(VK_SLOT)
#undef VK_SLOT
};

// An image with its own memory and view, filled by image_make and emptied by image_free. All zero
// means no image. Copying the record moves the handles without counting them, so after a copy one
// of the two must be overwritten or dropped, as the exchange in picture_exchange and the atlas
// growth do.
struct vk_image {
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
    int32_t width, height;
    VkFormat format;
    // Set when the memory type that was found is lazily allocated; it changes only what the log
    // says about the image.
    uint8_t lazy;
    // The bytes the driver asked for, which can exceed width times height times the texel size;
    // zero when there is no image, which the memory report uses as its test.
    uint64_t size;
};

// A buffer in host-visible, host-coherent memory that stays mapped from buffer_make_for to
// buffer_free. Writes through the map need no flush, but nothing guards them against the GPU: the
// caller first waits for the work that reads the buffer.
struct vk_buffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    void *map;
    // The size that was asked for, not the size allocated. The fit tests compare against it.
    uint64_t size;
};

// The back end's record of one texture id, at index id - 1. The base is the part shared with the
// frame code, which gets the address of the first base and a stride of sizeof(vk_tex). A texture
// in the atlas has no images or set of its own; a direct-colour one uses `direct` and `set`, an
// indexed one outside the atlas `index`, `palette` and `set`.
struct vk_tex {
    tarn_gpu_tex base;
    vk_image index, palette, direct;
    VkDescriptorSet set;
};

// One queued copy. Its buffer offset refers to the staging buffer of the slot that was current
// when it was queued, so the queue must be recorded before the slot changes; frame_next refuses to
// switch while entries remain.
struct vk_upload {
    VkImage image;
    VkBufferImageCopy region;
};

// One frame in flight. `frame_armed` and `present_armed`: a submission that signals the fence
// succeeded (or the fence was made signalled), so waiting for it ends.
struct vk_slot {
    // `draw` serves the frame's end and, after a wait for its fence, also the late rectangles and
    // the flat bakes. `present` holds the swapchain presentation and has its own fence, as the two
    // are posted separately.
    VkCommandBuffer draw, present;
    VkFence frame_fence, present_fence;
    // Signalled by the image acquisition and waited for by the presentation's submission. Waiting
    // for present_fence before the next acquisition makes sure the earlier wait on it has
    // completed.
    VkSemaphore acquired;
    vk_buffer vertices, indices;
    // The layers' vertices and indices, written while a presentation is recorded. They are guarded
    // by the presentation's fence, not by the frame's.
    vk_buffer screen_v, screen_i, flat_v, flat_i;
    // Upload memory filled from the front up to staging_fill. Once a submitted frame copies from
    // it, new uploads go to the other slot.
    vk_buffer staging;
    vk_buffer order, uniforms[3];  // GPU meshes: the corners' order depths and the uniform blocks
    VkDescriptorSet mesh_set;
    uint8_t frame_armed, present_armed;
    uint8_t outstanding;     // the drawing post was made and not yet waited for
    uint8_t draw_queued, present_queued;  // the last posts went into the ring, as number *_seq
    // The value of `posted` right after the post was added, so the post has run as soon as `done`
    // reaches it. Meaningful only while the matching queued flag is set.
    uint32_t draw_seq, present_seq;
};

// All that a submission needs, copied by value into the ring. A null `wait` or `signal` is left
// out and a null `swapchain` means there is nothing to present. `armed` is written by the thread
// that runs the post, so what it points at must outlive that run.
struct vk_post {
    VkCommandBuffer cmd;
    VkFence fence;
    VkSemaphore wait, signal;
    VkSwapchainKHR swapchain;
    uint32_t image;
    uint8_t *armed;  // set to 1 when the submission succeeded
};

// The draw constants (72 bytes), as the stages declare them.
struct vk_pc {
    // The size of the space the vertices are given in. It can differ from the viewport: a flat
    // layer of its own size is drawn across the whole target.
    float size[2];
    // Whether to dither in the scene and layer draws; the sampled picture pass passes its filter
    // choice here instead.
    int32_t dither;
    // 0 for a single draw, 1 and 2 for the two draws of a textured blended batch. The turn stage
    // reads the number of quarter turns from this place.
    int32_t pass;
    float time;
    // The effect's parameters, or, for the sampled picture pass, six numbers of a 2 x 3 matrix
    // followed by the reciprocals of the target's width and height.
    float params[8];
    int32_t turns;
    // A tiny shift for turned layers; in the effect stages over the picture it holds the render
    // target's size.
    float offset[2];
    // Which ordering the scene is drawn with: 1 for the painter's order through the depth buffer,
    // 2 for depth mode 3, otherwise 0. stage_draw writes two floats over this field and the
    // padding after it.
    int32_t ordered;
    int32_t pad;
};
// The struct is pushed as raw bytes, so a field added or moved here without the same change in the
// shaders would shift what they read. Vulkan guarantees room for at least 128 bytes.
static_assert(sizeof(vk_pc) == 72, "the draw constants are 72 bytes");
static_assert(offsetof(vk_pc, turns) == 52 && offsetof(vk_pc, offset) == 56 && offsetof(vk_pc, ordered) == 64,
              "the draw constants' layout is fixed");

// The ring's capacity. `posted` and `done` are running 32-bit counters reduced modulo this number;
// as 4 divides 2 to the 32nd, the positions stay in step even when the counters wrap.
constexpr int RING = 4;
// The smallest staging buffer, which staging_fit doubles from.
constexpr VkDeviceSize MIB = 1048576;
// The number of pipeline kinds, 0 to 5, and the bound of the pipeline arrays. 1, 2, 3 and 5 blend,
// 4 selects another fragment shader without blending, and 0 writes plainly.
constexpr uint32_t KINDS = 6;

}  // namespace

// Allocated zeroed, so zero has to be a valid starting value for every plain field; the atomics
// are constructed in place afterwards. The submission thread touches the ring under its mutex, the
// armed flags its posts point at, the two atomics `stale` and `lost`, and the queue. The warm-up
// thread writes only its own results and flag until it is joined. The rest belongs to the main
// thread.
struct tarn_vk {
    vk_fns f;
    VkInstance instance;
    VkPhysicalDevice physical;
    VkDevice device;
    VkQueue queue;
    uint32_t family;
    VkPhysicalDeviceMemoryProperties memory;
    char label[300];
    uint32_t driver_version;
    uint8_t swapchain_ext;

    VkCommandPool pool;
    // The command buffer for work that is run and waited for at once. There is a single one and
    // image_make uses it, so no image may be made between its begin_cmd and one_end.
    VkCommandBuffer one_cmd;
    VkFence one_fence;
    // One semaphore for each swapchain image rather than for each slot: the presentation may still
    // be waiting on it when the slot's fence has already signalled, and an image comes back only
    // after its earlier presentation let it go.
    VkSemaphore finished[8];
    vk_slot slots[2];
    // The slot being built, 0 or 1; the other one is always cur ^ 1.
    int cur;
    uint8_t submitted;      // the current slot was submitted since the last switch
    uint8_t staging_used;   // the current slot's command buffer recorded copies from its staging
    uint8_t one_frame;      // TARN_VK_FRAMES=1
    // How many coming frame waits go straight to a blocking wait. wait_frame sets it to 64 after
    // polling did not pay off.
    uint32_t spin_budget;

    // The submission ring.
    pthread_t thread;
    // thread_running also decides whether posts use the ring at all. locks_made is set only when
    // all four objects exist, so that destruction does not touch a half-made group.
    uint8_t thread_running, locks_made;
    // ring_mutex guards the ring, its counters and `stop`. queue_mutex keeps an acquisition on the
    // main thread and a presentation on the submission thread from using the swapchain at the same
    // time.
    pthread_mutex_t ring_mutex, queue_mutex;
    pthread_cond_t work_cond, done_cond;
    vk_post ring[RING];
    // Both only grow. Their difference is the number of posts not yet finished, including the one
    // being run, because `done` is raised after the run.
    uint32_t posted, done;
    uint8_t stop;
    // When the last drawing was posted, by the clock in use; zero means none was posted yet.
    uint64_t last_draw_ns;
    // inline_next is the choice made at the last drawing post, which the presentation after it
    // follows. late comes from the caller and sends the posts to the ring.
    uint8_t inline_next, late;
    // A clock to use in place of the system's; null selects system_now_ns.
    uint64_t (*now_ns)(void);
    // Set by whichever thread presented when the swapchain no longer fits; the next
    // tarn_vk_present takes it and remakes the swapchain.
    std::atomic<uint8_t> stale;
    // Once set it is not cleared again. Every operation checks it through dead() or directly.
    std::atomic<uint8_t> lost;

    VkFormat depth_format;
    VkSampler nearest, linear;
    VkDescriptorSetLayout tex_layout, mesh_layout;
    VkDescriptorPool desc_pool;
    VkPipelineLayout layout;
    VkShaderModule scene_vert, scene_frag[8], blit_vert, turn_vert, turn_frag, picture_frag;

    // The largest image side the device takes. It is zero until create_rest reads the limits, and
    // image_make skips its test while it is.
    int32_t max_side;
    // The rasteriser's smallest step in pixels, 1 / 2^bits: with 4 bits it is 0.0625.
    float subpixel;

    // Textures and the atlas.
    vk_tex *records;
    // The number of records, not of textures in use; unused ones are zeroed.
    int32_t record_cap;
    // The placement state shared with the frame code; the images it describes are the two below.
    tarn_gpu_atlas atlas;
    // The index plane holds the texels of many textures side by side, the palette image one row of
    // 256 colours for each palette.
    vk_image index_plane, palette_image;
    VkDescriptorSet atlas_set;
    // One-texel images for the bindings a texture does not use, as a set has three and each must
    // name a real view of the right kind.
    vk_image dummy_index, dummy_rgba;

    // Uploads.
    vk_upload *uploads;
    // Entries waiting for record_uploads. The array grows by doubling and is kept when the queue
    // empties.
    int32_t upload_count, upload_cap;
    // The first free byte of the current slot's staging buffer; reset together with upload_count.
    VkDeviceSize staging_fill;
    // The buffer image_read copies into, kept between calls and valid until the next one.
    vk_buffer readback;

    // The render target and the last frame's picture.
    vk_image colour, depth, copy;
    VkDescriptorSet target_sets[2];  // sample the target as direct colour: nearest, linear
    VkDescriptorSet copy_sets[2];    // sample the copy (texture -16 uses the nearest one)
    // Whether the frame being built, and the one before it, draw the last frame's picture. Keeping
    // the older flag lets the exchange go on for one more frame.
    uint8_t used_now, used_before;
    // Frames in a row without such a use while the copy exists; at 120 the copy is given back.
    int32_t unused_frames;

    // Pipelines: [direct][ps1][kind] for the scene, [direct][kind] for the layers.
    VkPipeline scene_pipes[2][2][KINDS];
    VkPipeline layer_pipes[2][KINDS];
    // The format layer_pipes were built for. A pipeline is tied to its attachment's format, so
    // they are rebuilt when present_format differs.
    VkFormat layer_format;

    // The late flat bake.
    uint8_t bake_pending;
    // The target rectangle the bake may touch; one without an area means the whole target.
    int32_t bake_rect[4];
    // bake_stream keeps the flat layer for a bake at the next end. rect_stream is filled anew at
    // each end and kept as a member for its memory.
    tarn_gpu_stream bake_stream, rect_stream;
    int32_t bake_w, bake_h;

    // The second flag is stored the other way round from its setter, so that a zeroed record
    // dithers.
    uint8_t ps1, no_dither;
    // The target holds a picture uploaded by the caller, over which the flat layer is not drawn.
    // The next tarn_vk_end clears it.
    uint8_t still_frame;
    uint32_t stat_draws, stat_indices;
    uint8_t lost_logged;

    // Presentation (vk_present's half).
    VkSurfaceKHR surface;
    VkSwapchainKHR swapchain;
    uint32_t swap_count;
    // Owned by the swapchain; only the views beside them are ours to destroy. The size of 8 bounds
    // how many images are taken over.
    VkImage swap_images[8];
    VkImageView swap_views[8];
    VkFormat swap_format;
    VkColorSpaceKHR swap_space;
    // The window size the swapchain was made for, which tarn_vk_present compares. The images' own
    // size below can differ, by the surface's extent or by a quarter turn.
    int32_t swap_window_w, swap_window_h;
    uint32_t swap_w, swap_h;
    int swap_vsync;
    // The quarter turns the surface asks for, which the picture is drawn with so that it need not
    // be turned afterwards.
    int turns;
    int32_t last_mode;
    uint8_t surface_logged;
    uint8_t cpu_device;  // the device is the processor's own (its images live in host memory)
    VkFormat present_format;
    // The copy presentation's picture and the buffer it is read into, kept from frame to frame.
    vk_image shown;
    vk_buffer shown_buf;
    VkPipeline picture_pipe, turn_pipe;
    // The format picture_pipe and turn_pipe were built for.
    VkFormat cover_format;
    // The window-size picture that is drawn unturned and then turned as a whole, for presentations
    // that cannot be drawn turned directly.
    vk_image upright;
    VkDescriptorSet upright_set;

    // Effects.
    VkShaderModule shade_module, post_module, screen_module;
    // The scene's pipelines with the shade stage: [mesh][direct][look][kind], made on first use.
    VkPipeline fx_pipes[2][2][2][KINDS];
    VkPipeline post_pipe, screen_pipe;
    VkFormat post_format, screen_format;
    vk_image window_pic;  // the screen effect's input: the picture rectangle's size
    VkDescriptorSet window_pic_set;
    // Held apart for the scene and post stages and for the screen stage, as the two effects are
    // set independently.
    float fx_params[8], screen_params[8];
    int32_t fx_count, screen_count;
    float fx_time;

    // GPU meshes: the face records' storage buffer, the hand-over until the next end, the mesh
    // pipelines [direct][ps1][kind] and the warm-up that builds them.
    uint8_t mesh_ok;
    VkShaderModule mesh_vert;
    // Shared by both slots, unlike the order depths and uniforms, so writing to it means waiting
    // for both frames in flight.
    vk_buffer faces;
    // The caller's memory, not a copy. It has to stay valid until mesh_upload has read it at the
    // next end.
    const void *recs;
    int32_t rec_first, rec_count, rec_total;
    uint8_t rec_pending;
    // Borrowed like the records, and set back to null once copied, so that a frame without a new
    // hand-over copies nothing.
    const uint32_t *u_nodes, *u_lights, *u_meshes;
    const float *u_floats;
    VkPipeline mesh_pipes[2][2][KINDS];
    pthread_t warm_thread;
    uint8_t warm_running;
    // The look the warm-up builds for, fixed when it starts so that a later change of ps1 does not
    // mix two looks.
    int warm_look;
    uint8_t warm_want[KINDS];
    // Written by the warm-up thread and read only after the join, when warm_join moves them into
    // mesh_pipes.
    VkPipeline warm_result[KINDS];
    std::atomic<uint8_t> warm_stop, warm_done;

    // The frame state that does not depend on the back end: the streams, rectangles and batches
    // that the recording below reads.
    tarn_gpu_frame frame;
};

namespace {

// --- small helpers ---

void fail_text(char *error, size_t size, const char *fmt, ...) TARN_PRINTF(3, 4);
void fail_text(char *error, size_t size, const char *fmt, ...) {
    // Accepts a missing buffer, as tarn_vk_best_gpu passes none.
    if (!error || !size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(error, size, fmt, ap);
    va_end(ap);
}

uint64_t system_now_ns() {
    // The monotonic clock does not jump when the wall clock is set, and the posting rule needs
    // only differences.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// True for a null record, one without a device, or one whose device was lost. The acquiring load
// pairs with the exchange in mark_lost, which may run on the submission thread.
bool dead(const tarn_vk *vk) { return !vk || !vk->device || vk->lost.load(std::memory_order_acquire); }

// Marks the device lost after a failed submission or wait; logged once.
void mark_lost(tarn_vk *vk, const char *what, VkResult r) {
    // The exchange returns the earlier value, so of several failures, even on two threads, only
    // the first is logged.
    uint8_t was = vk->lost.exchange(1, std::memory_order_acq_rel);
    if (!was) tarn_log_at(TARN_LOG_ERROR, "vulkan: %s failed (%d): the back end stops drawing\n", what, (int)r);
}

void lock(pthread_mutex_t *m) { pthread_mutex_lock(m); }
void unlock(pthread_mutex_t *m) { pthread_mutex_unlock(m); }

// Waits for a fence that a successful submission armed; a failed wait marks the device lost.
void fence_wait(tarn_vk *vk, VkFence fence, uint8_t *armed) {
    // Waiting for a fence that nothing will signal would not end, hence the armed test first. The
    // flag stays set after a successful wait, so waiting again returns at once until fence_reset
    // clears it.
    if (!fence || !*armed || vk->lost.load(std::memory_order_acquire)) return;
    VkResult r = vk->f.vkWaitForFences(vk->device, 1, &fence, VK_TRUE, UINT64_MAX);
    if (r != VK_SUCCESS) {
        *armed = 0;
        // Reached after the flag was cleared, so no later call waits for this fence again.
        mark_lost(vk, "vkWaitForFences", r);
    }
}

// Disarms before resetting: from here until a submission succeeds no signal is on its way, and a
// wait in between must return. The fence may not be in use, so callers wait for it first.
bool fence_reset(tarn_vk *vk, VkFence fence, uint8_t *armed) {
    *armed = 0;
    VkResult r = vk->f.vkResetFences(vk->device, 1, &fence);
    if (r != VK_SUCCESS) {
        mark_lost(vk, "vkResetFences", r);
        return false;
    }
    return true;
}

// Orders all earlier writes before all later reads and writes on the queue. As the images stay in
// one layout, this one global barrier does for copies, draws and reads alike, with no tracking of
// single images.
void full_barrier(tarn_vk *vk, VkCommandBuffer cmd) {
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                      VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    vk->f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b, 0,
                               nullptr, 0, nullptr);
}

// For the places where a layout does change: a new image's first transition, and the swapchain
// images on their way into and out of a presentation. A change from the undefined layout lets the
// old contents go.
void layout_barrier(tarn_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                    VkImageAspectFlags aspect) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // One level and one layer, which is all the images here have. A depth-stencil image needs both
    // aspects named.
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vk->f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &b);
}

// Restarts a command buffer for a single submission. The GPU must have finished with its last
// recording, which the callers make sure of by waiting for the fence that goes with it. The pool
// was created with the flag that allows resetting one buffer alone.
bool begin_cmd(tarn_vk *vk, VkCommandBuffer cmd) {
    if (vk->f.vkResetCommandBuffer(cmd, 0) != VK_SUCCESS) return false;
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vk->f.vkBeginCommandBuffer(cmd, &bi) == VK_SUCCESS;
}

// --- the submission ring ---

// Runs one record on the calling thread: submit, then present when it names a swapchain.
void sub_run(tarn_vk *vk, const vk_post &p) {
    // After a loss the post is dropped and its fence stays unarmed, so the waits on it return
    // instead of hanging.
    if (vk->lost.load(std::memory_order_acquire)) return;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &p.cmd;
    // Only a swapchain presentation waits, for the acquired image; other work is ordered by the
    // barriers recorded at its start and end.
    if (p.wait) {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &p.wait;
        si.pWaitDstStageMask = &stage;
    }
    if (p.signal) {
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &p.signal;
    }
    VkResult r = vk->f.vkQueueSubmit(vk->queue, 1, &si, p.fence);
    if (r != VK_SUCCESS) {
        mark_lost(vk, "vkQueueSubmit", r);
        return;
    }
    // Set before the presentation is tried: the submission went through, so the fence will signal
    // whatever the presentation answers.
    if (p.armed) *p.armed = 1;
    if (!p.swapchain) return;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = p.signal ? 1 : 0;
    pi.pWaitSemaphores = &p.signal;
    pi.swapchainCount = 1;
    pi.pSwapchains = &p.swapchain;
    pi.pImageIndices = &p.image;
    // The main thread may be acquiring the next image under the same lock. The submission above
    // needs no lock, because the main thread submits only after it has seen the ring empty.
    lock(&vk->queue_mutex);
    r = vk->f.vkQueuePresentKHR(vk->queue, &pi);
    unlock(&vk->queue_mutex);
    // Both answers mean that the swapchain no longer matches the surface, and so does any other
    // failure except a lost device. The swapchain is not touched here, since this may be the
    // submission thread; the flag hands the job to the next tarn_vk_present.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        vk->stale.store(1, std::memory_order_release);
    else if (r == VK_ERROR_DEVICE_LOST)
        mark_lost(vk, "vkQueuePresentKHR", r);
    else if (r != VK_SUCCESS)
        vk->stale.store(1, std::memory_order_release);
}

// Takes posts in order until asked to stop. `stop` ends the wait, but the loop leaves only when
// the ring is empty as well, so posts made before the shutdown still run.
void *sub_work(void *arg) {
    tarn_vk *vk = (tarn_vk *)arg;
    lock(&vk->ring_mutex);
    for (;;) {
        while (!vk->stop && vk->done == vk->posted) pthread_cond_wait(&vk->work_cond, &vk->ring_mutex);
        if (vk->done == vk->posted) break;
        // Copied out so that the lock can be released while the submission runs, letting the main
        // thread post meanwhile. The place in the ring still counts as taken until `done` is
        // raised, so it cannot be overwritten.
        vk_post p = vk->ring[vk->done % RING];
        unlock(&vk->ring_mutex);
        sub_run(vk, p);
        lock(&vk->ring_mutex);
        // Raised after the run, under the lock: a waiter that sees the new value also sees the
        // armed flag the run has set.
        vk->done++;
        pthread_cond_broadcast(&vk->done_cond);
    }
    unlock(&vk->ring_mutex);
    return nullptr;
}

// Waits until the thread has run the post with sequence number `seq` when it was queued.
void wait_seq(tarn_vk *vk, uint8_t queued, uint32_t seq) {
    // A post that ran inline needs no wait. The signed difference in the loop below survives the
    // counters' wrap: with done 2 and seq 3 it is -1 and the wait goes on; with seq 0xffffffff and
    // done 0 it is 1 and the wait ends.
    if (!vk->thread_running || !queued) return;
    lock(&vk->ring_mutex);
    while ((int32_t)(vk->done - seq) < 0) pthread_cond_wait(&vk->done_cond, &vk->ring_mutex);
    unlock(&vk->ring_mutex);
}

// Afterwards the submission thread is idle and stays so until the main thread posts again, which
// is what allows the main thread to use the queue itself.
void wait_empty(tarn_vk *vk) {
    if (!vk->thread_running) return;
    lock(&vk->ring_mutex);
    while (vk->done != vk->posted) pthread_cond_wait(&vk->done_cond, &vk->ring_mutex);
    unlock(&vk->ring_mutex);
}

// Posts a record: inline when no thread runs, or by the posting rule; else into the ring. Answers
// 1 when it was queued, with its sequence number in `seq`.
uint8_t sub_post(tarn_vk *vk, const vk_post &p, bool presentation, uint32_t *seq) {
    // Without a thread every post runs here, in order, and `seq` is left alone.
    if (!vk->thread_running) {
        sub_run(vk, p);
        return 0;
    }
    bool run_inline;
    if (!presentation) {
        uint64_t now = vk->now_ns ? vk->now_ns() : system_now_ns();
        // The posting rule for a drawing. Less than 2 ms after the last one it goes to the ring;
        // otherwise it runs inline unless the caller reported being late. A gap of 1.5 ms queues,
        // one of 16 ms runs inline. The first drawing finds last_draw_ns zero and takes the second
        // branch.
        if (vk->last_draw_ns && now - vk->last_draw_ns <= 1999999) {
            vk->inline_next = 0;
        } else {
            vk->inline_next = vk->late ? 0 : 1;
        }
        vk->last_draw_ns = now;
        run_inline = vk->inline_next != 0;
    } else {
        // A presentation goes the way of the drawing before it, so the time between the two has no
        // say.
        run_inline = vk->inline_next != 0;
    }
    if (run_inline) {
        // Keeps the order of posts and makes sure that two threads are not submitting to the queue
        // at once.
        wait_empty(vk);
        sub_run(vk, p);
        return 0;
    }
    lock(&vk->ring_mutex);
    while (vk->posted - vk->done >= (uint32_t)RING) pthread_cond_wait(&vk->done_cond, &vk->ring_mutex);
    // There is a free place here, as the loop above waited while four posts were unfinished. The
    // main thread is the only one that adds.
    vk->ring[vk->posted % RING] = p;
    vk->posted++;
    *seq = vk->posted;
    pthread_cond_signal(&vk->work_cond);
    unlock(&vk->ring_mutex);
    return 1;
}

}  // namespace

namespace {

// --- frames in flight ---

void wait_frame(tarn_vk *vk) {
    // Waits until the current slot's last drawing is finished, after which its command buffer and
    // buffers may be written again. It polls the fence briefly before it blocks, and stops polling
    // for a while when that did not help.
    vk_slot &s = vk->slots[vk->cur];
    if (!s.outstanding) return;
    // Cleared first, so that a second call before the next post returns at once.
    s.outstanding = 0;
    // The submission thread arms the fence, so frame_armed means nothing until that post has run.
    wait_seq(vk, s.draw_queued, s.draw_seq);
    if (!s.frame_armed || vk->lost.load(std::memory_order_acquire)) return;
    if (vk->spin_budget > 0) {
        // Each wait taken this way uses up one of the 64; when they are gone polling is tried
        // again.
        vk->spin_budget--;
        fence_wait(vk, s.frame_fence, &s.frame_armed);
        return;
    }
    // A zero timeout only asks for the state. A drawing that is nearly done is caught here without
    // putting the thread to sleep.
    for (int i = 0; i < 256; i++) {
        VkResult r = vk->f.vkWaitForFences(vk->device, 1, &s.frame_fence, VK_TRUE, 0);
        if (r == VK_SUCCESS) return;
        if (r != VK_TIMEOUT) {
            s.frame_armed = 0;
            mark_lost(vk, "vkWaitForFences", r);
            return;
        }
    }
    // 256 polls were not enough, so this wait blocks, and so do the next 64.
    vk->spin_budget = 64;
    fence_wait(vk, s.frame_fence, &s.frame_armed);
}

// The same for the other slot, without polling. Needed before changing anything both frames use,
// such as the face records.
void wait_other(tarn_vk *vk) {
    vk_slot &o = vk->slots[vk->cur ^ 1];
    if (!o.outstanding) return;
    o.outstanding = 0;
    wait_seq(vk, o.draw_queued, o.draw_seq);
    fence_wait(vk, o.frame_fence, &o.frame_armed);
}

// Waits for everything in flight: both drawings, the ring, and then both presentations. The ring
// has to be empty before the presentation fences are looked at, because only then are their armed
// flags final. Call this before destroying or replacing an object that recorded work may use.
void wait_all(tarn_vk *vk) {
    wait_frame(vk);
    wait_other(vk);
    wait_empty(vk);
    for (vk_slot &s : vk->slots) fence_wait(vk, s.present_fence, &s.present_armed);
}

void flush_uploads(tarn_vk *vk);

// Moves on to the other slot and waits until its last drawing and presentation are over, so that
// its buffers can be refilled.
void frame_next(tarn_vk *vk) {
    // Queued copies point into this slot's staging buffer; after a switch they would be recorded
    // against the other one. So the slot stays, and `submitted` stays set with it.
    if (vk->upload_count > 0) return;
    vk->submitted = 0;
    vk->staging_used = 0;
    vk->cur ^= 1;
    vk_slot &s = vk->slots[vk->cur];
    wait_frame(vk);
    // The presentation's armed flag is settled only once its post has run, so the ring is waited
    // for before the fence.
    wait_seq(vk, s.present_queued, s.present_seq);
    fence_wait(vk, s.present_fence, &s.present_armed);
}

// Ends the one-off command buffer and runs it on the calling thread, once the ring is empty.
bool one_end(tarn_vk *vk) {
    // On false the recorded work did not complete, and the caller gives up what depended on it.
    if (vk->f.vkEndCommandBuffer(vk->one_cmd) != VK_SUCCESS) return false;
    // Puts this work behind everything already posted, and leaves the queue to this thread.
    wait_empty(vk);
    if (dead(vk)) return false;
    uint8_t armed = 0;
    if (!fence_reset(vk, vk->one_fence, &armed)) return false;
    // The flag may be a local one because the post runs right here and does not go through the
    // ring.
    vk_post p{vk->one_cmd, vk->one_fence, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, 0, &armed};
    sub_run(vk, p);
    fence_wait(vk, vk->one_fence, &armed);
    return !dead(vk);
}

// --- memory, images and buffers ---

int32_t memory_type(const tarn_vk *vk, uint32_t allowed, VkMemoryPropertyFlags want) {
    // Takes the first memory type that the resource allows and that has all the wanted properties;
    // with `want` zero any allowed type will do. Bit i of `allowed` stands for type i.
    for (uint32_t i = 0; i < vk->memory.memoryTypeCount; i++)
        if ((allowed & (1u << i)) && (vk->memory.memoryTypes[i].propertyFlags & want) == want) return (int32_t)i;
    return -1;
}

// Frees whatever parts exist, which lets image_make use it at any point of failure, and leaves the
// record empty so that a second call does nothing. The GPU must be finished with the image.
void image_free(tarn_vk *vk, vk_image *im) {
    if (im->view) vk->f.vkDestroyImageView(vk->device, im->view, nullptr);
    if (im->image) vk->f.vkDestroyImage(vk->device, im->image, nullptr);
    if (im->memory) vk->f.vkFreeMemory(vk->device, im->memory, nullptr);
    *im = vk_image{};
}

// Whether image_make may try a linear image in place of an optimal one. The environment is read
// once and the answer kept for the process: TARN_VK_TILING=optimal turns the trial off, anything
// else leaves it on.
bool linear_trial_on() {
    static int on = -1;
    if (on < 0) {
        const char *t = getenv("TARN_VK_TILING");
        on = t && strcmp(t, "optimal") == 0 ? 0 : 1;
    }
    return on == 1;
}

// The plain two-dimensional image all callers share: one level, one layer, one sample. It starts
// in the undefined layout, so a transition has to follow before use.
VkImage create_image(tarn_vk *vk, VkFormat format, int32_t w, int32_t h, VkImageUsageFlags usage,
                     VkImageTiling tiling) {
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {(uint32_t)w, (uint32_t)h, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = tiling;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    if (vk->f.vkCreateImage(vk->device, &ci, nullptr, &image) != VK_SUCCESS) return VK_NULL_HANDLE;
    return image;
}

bool image_make(tarn_vk *vk, vk_image *im, VkFormat format, int32_t w, int32_t h, VkImageUsageFlags usage,
                VkImageAspectFlags aspect) {
    *im = vk_image{};
    // Makes an image with memory and view, moves it to the layout it keeps for life, and clears it
    // if it can be copied into. All of it has run on the GPU when this returns, through the
    // one-off command buffer. On failure the record is left empty.
    if (dead(vk) || w < 1 || h < 1) return false;
    if (vk->max_side >= 1 && (w > vk->max_side || h > vk->max_side)) return false;
    VkImage image = create_image(vk, format, w, h, usage, VK_IMAGE_TILING_OPTIMAL);
    if (!image) return false;
    VkMemoryRequirements req{};
    vk->f.vkGetImageMemoryRequirements(vk->device, image, &req);
    bool attachment = (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT));
    // Asks whether the driver wants more than 6 bytes a pixel for an attachment. At 320 x 240 the
    // line is 460800 bytes, where 4 bytes a pixel would come to 307200. Only then is a linear
    // image worth a look.
    if (attachment && (uint64_t)w * (uint64_t)h * 6 < req.size && linear_trial_on()) {
        VkImageFormatProperties fp{};
        // Linear tiling need not support this format, usage or size, so the device is asked before
        // one is created.
        if (vk->f.vkGetPhysicalDeviceImageFormatProperties(vk->physical, format, VK_IMAGE_TYPE_2D,
                                                           VK_IMAGE_TILING_LINEAR, usage, 0, &fp) == VK_SUCCESS &&
            fp.maxExtent.width >= (uint32_t)w && fp.maxExtent.height >= (uint32_t)h) {
            VkImage lin = create_image(vk, format, w, h, usage, VK_IMAGE_TILING_LINEAR);
            if (lin) {
                VkMemoryRequirements lreq{};
                vk->f.vkGetImageMemoryRequirements(vk->device, lin, &lreq);
                // The linear image is taken when it needs at most three quarters of the other's
                // memory: against 900000 bytes it may need up to 675000. The loser is destroyed
                // before any memory is bound.
                if (lreq.size * 4 <= req.size * 3) {
                    vk->f.vkDestroyImage(vk->device, image, nullptr);
                    image = lin;
                    req = lreq;
                } else {
                    vk->f.vkDestroyImage(vk->device, lin, nullptr);
                }
            }
        }
    }
    int32_t type = -1;
    // Among the usages passed in this file the comparison holds for the depth-stencil image only,
    // whose transient bit lies above the bits of the others. Such contents need not outlive a
    // rendering, so lazily allocated memory is preferred.
    if (usage >= VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)
        type = memory_type(vk, req.memoryTypeBits,
                           VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT);
    // Falls back from lazily allocated to ordinary device-local memory, and then to any type the
    // image accepts.
    if (type < 0) type = memory_type(vk, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) type = memory_type(vk, req.memoryTypeBits, 0);
    // From here the record owns the image, so each failure below can leave the cleaning up to
    // image_free.
    im->image = image;
    if (type < 0) {
        image_free(vk, im);
        return false;
    }
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    if (vk->f.vkAllocateMemory(vk->device, &ai, nullptr, &im->memory) != VK_SUCCESS ||
        vk->f.vkBindImageMemory(vk->device, image, im->memory, 0) != VK_SUCCESS) {
        image_free(vk, im);
        return false;
    }
    im->lazy = (vk->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) ? 1 : 0;
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (vk->f.vkCreateImageView(vk->device, &vi, nullptr, &im->view) != VK_SUCCESS) {
        image_free(vk, im);
        return false;
    }
    im->width = w;
    im->height = h;
    im->format = format;
    im->size = req.size;
    if (!begin_cmd(vk, vk->one_cmd)) {
        image_free(vk, im);
        return false;
    }
    bool colour = aspect == VK_IMAGE_ASPECT_COLOR_BIT;
    layout_barrier(vk, vk->one_cmd, image, VK_IMAGE_LAYOUT_UNDEFINED,
                   colour ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, aspect);
    // New memory holds anything at all. Clearing to zeros gives a defined value to every texel
    // that is sampled before it was uploaded, in the atlas above all. Depth images cannot be
    // copied into and are cleared when a rendering begins.
    if (colour && (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        VkClearColorValue clear{};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vk->f.vkCmdClearColorImage(vk->one_cmd, image, VK_IMAGE_LAYOUT_GENERAL, &clear, 1, &range);
        full_barrier(vk, vk->one_cmd);
    }
    if (!one_end(vk)) {
        image_free(vk, im);
        return false;
    }
    return true;
}

// Unmaps before the memory goes and leaves the record empty. The GPU must be finished with the
// buffer.
void buffer_free(tarn_vk *vk, vk_buffer *b) {
    if (b->map) vk->f.vkUnmapMemory(vk->device, b->memory);
    if (b->buffer) vk->f.vkDestroyBuffer(vk->device, b->buffer, nullptr);
    if (b->memory) vk->f.vkFreeMemory(vk->device, b->memory, nullptr);
    *b = vk_buffer{};
}

// Makes a buffer that stays mapped. `cached` is asked for by the buffers the processor reads back
// from, as reading uncached memory is slow; where no such type exists the plain host-visible one
// serves.
bool buffer_make_for(tarn_vk *vk, vk_buffer *b, VkDeviceSize size, VkBufferUsageFlags usage, bool cached) {
    *b = vk_buffer{};
    if (dead(vk) || size < 1) return false;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vk->f.vkCreateBuffer(vk->device, &ci, nullptr, &b->buffer) != VK_SUCCESS) {
        b->buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req{};
    vk->f.vkGetBufferMemoryRequirements(vk->device, b->buffer, &req);
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    int32_t type = cached ? memory_type(vk, req.memoryTypeBits, host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT) : -1;
    if (type < 0) type = memory_type(vk, req.memoryTypeBits, host);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    // The type test comes first in the chain, so the -1 converted above is not used for an
    // allocation.
    if (type < 0 || vk->f.vkAllocateMemory(vk->device, &ai, nullptr, &b->memory) != VK_SUCCESS ||
        vk->f.vkBindBufferMemory(vk->device, b->buffer, b->memory, 0) != VK_SUCCESS ||
        vk->f.vkMapMemory(vk->device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->map) != VK_SUCCESS) {
        // A failed mapping leaves the pointer undefined, and buffer_free would unmap by it.
        b->map = nullptr;
        buffer_free(vk, b);
        return false;
    }
    b->size = size;
    return true;
}

// --- uploads ---

bool staging_fit(tarn_vk *vk, VkDeviceSize need) {
    // Makes the current slot's staging buffer hold at least `need` bytes, doubling from 1 MiB: a
    // need of 3000000 gives 4 MiB. A larger buffer replaces the old one without copying, so the
    // queue must have been flushed.
    vk_buffer &st = vk->slots[vk->cur].staging;
    if (st.buffer && st.size >= need) return true;
    VkDeviceSize size = MIB;
    while (size < need) size *= 2;
    buffer_free(vk, &st);
    return buffer_make_for(vk, &st, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false);
}

void record_uploads(tarn_vk *vk, VkCommandBuffer cmd) {
    // Puts the copies behind all earlier work that may still read or write the same images.
    full_barrier(vk, cmd);
    VkBuffer src = vk->slots[vk->cur].staging.buffer;
    // `start` is the first copy since the last barrier and `since` counts the copies from there.
    // Only these can run side by side with the next one, so only these are compared with it.
    int32_t since = 0, start = 0;
    for (int32_t i = 0; i < vk->upload_count; i++) {
        const vk_upload &u = vk->uploads[i];
        bool overlap = false;
        for (int32_t k = start; k < i && !overlap; k++) {
            const vk_upload &o = vk->uploads[k];
            if (o.image != u.image) continue;
            const VkOffset3D &a = o.region.imageOffset, &b = u.region.imageOffset;
            const VkExtent3D &ae = o.region.imageExtent, &be = u.region.imageExtent;
            // Two rectangles overlap when each begins before the other ends, on both axes. Columns
            // 0 to 15 and 16 to 31 only touch: 16 < 0 + 16 is false, and no barrier is needed.
            overlap = a.x < b.x + (int32_t)be.width && b.x < a.x + (int32_t)ae.width && a.y < b.y + (int32_t)be.height &&
                      b.y < a.y + (int32_t)ae.height;
        }
        // Overlapping copies need a barrier, or the older texels could land last. The limit of 256
        // keeps the comparison above short when very many small copies are queued.
        if (since == 256 || overlap) {
            full_barrier(vk, cmd);
            since = 0;
            start = i;
        }
        vk->f.vkCmdCopyBufferToImage(cmd, src, u.image, VK_IMAGE_LAYOUT_GENERAL, 1, &u.region);
        since++;
    }
    full_barrier(vk, cmd);
}

void flush_uploads(tarn_vk *vk) {
    // Runs the queued copies at once instead of at the frame's end: before a read-back, before an
    // image they name is freed, or when the staging buffer is full.
    if (vk->upload_count <= 0) return;
    if (!dead(vk)) {
        wait_frame(vk);
        if (begin_cmd(vk, vk->one_cmd)) {
            record_uploads(vk, vk->one_cmd);
            one_end(vk);
        }
    }
    // Emptied even when nothing could be recorded, so that entries do not pile up or name images
    // that are gone.
    vk->upload_count = 0;
    vk->staging_fill = 0;
}

// Queues texels for a rectangle of an image; `stride` is the source's row length in texels.
void image_upload(tarn_vk *vk, const vk_image &im, int32_t x, int32_t y, int32_t w, int32_t h, const void *texels,
                  int32_t bpt, int32_t stride) {
    // The texels are copied into staging memory before this returns, so the caller may free or
    // change its own at once. The image is written when the queue is recorded.
    if (dead(vk) || !im.image || w < 1 || h < 1 || !texels) return;
    // A submitted frame may still be copying from this slot's staging buffer, so move to the other
    // slot, which frame_next waits for.
    if (vk->submitted && vk->staging_used) frame_next(vk);
    VkDeviceSize bytes = (VkDeviceSize)w * h * bpt;
    // The first round can fail for lack of room; the flush and the fit at the bottom then make
    // sure that the second has it.
    for (int attempt = 0; attempt < 2; attempt++) {
        vk_buffer &st = vk->slots[vk->cur].staging;
        // Rounded up to a multiple of 16, which suits the 1-byte and 4-byte texels used here: a
        // fill of 20 places the next copy at 32.
        VkDeviceSize at = (vk->staging_fill + 15) & ~(VkDeviceSize)15;
        if (st.buffer && at + bytes <= st.size) {
            if (vk->upload_count == vk->upload_cap) {
                int32_t cap = vk->upload_cap ? vk->upload_cap * 2 : 64;
                vk_upload *n = (vk_upload *)tarn_realloc(vk->uploads, (size_t)cap * sizeof *n);
                if (!n) return;
                vk->uploads = n;
                vk->upload_cap = cap;
            }
            uint8_t *dst = (uint8_t *)st.map + at;
            const uint8_t *src = (const uint8_t *)texels;
            size_t row = (size_t)w * bpt;
            // The rows are packed tightly in staging, whatever the source's row length. That is
            // why the region leaves its own row length zero, which Vulkan reads as tightly packed.
            for (int32_t r = 0; r < h; r++) memcpy(dst + r * row, src + (size_t)r * stride * bpt, row);
            vk_upload &u = vk->uploads[vk->upload_count++];
            u.image = im.image;
            u.region = VkBufferImageCopy{};
            u.region.bufferOffset = at;
            u.region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            u.region.imageOffset = {x, y, 0};
            u.region.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
            vk->staging_fill = at + bytes;
            return;
        }
        // Empties the queue and sets the fill back to zero, so the whole buffer is free for the
        // second round.
        flush_uploads(vk);
        if (!staging_fit(vk, bytes)) return;
    }
}

// Copies a rectangle of a colour image into the read-back buffer; 1 when it holds the texels.
bool image_read(tarn_vk *vk, const vk_image &im, int32_t x, int32_t y, int32_t w, int32_t h, int32_t bpt) {
    // The result is in vk->readback.map as tightly packed rows. Queued uploads are not part of it;
    // callers flush them first when they matter.
    if (dead(vk) || !im.image) return false;
    VkDeviceSize need = (VkDeviceSize)w * h * bpt;
    if (!vk->readback.buffer || vk->readback.size < need) {
        buffer_free(vk, &vk->readback);
        // At least 64 KiB, so that small reads of varying size do not remake the buffer again and
        // again.
        if (!buffer_make_for(vk, &vk->readback, need > 65536 ? need : 65536, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true))
            return false;
    }
    if (!begin_cmd(vk, vk->one_cmd)) return false;
    full_barrier(vk, vk->one_cmd);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
    vk->f.vkCmdCopyImageToBuffer(vk->one_cmd, im.image, VK_IMAGE_LAYOUT_GENERAL, vk->readback.buffer, 1, &region);
    full_barrier(vk, vk->one_cmd);
    return one_end(vk);
}

}  // namespace

namespace {

// --- descriptor sets ---

VkDescriptorSet set_make_with(tarn_vk *vk, VkSampler sampler, const vk_image *index, const vk_image *palette,
                              const vk_image *direct) {
    // Allocates a set and points its three bindings at the index, palette and direct images. The
    // views are written into the set, so it has to be made again when one of the images is
    // replaced.
    if (dead(vk)) return VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = vk->desc_pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &vk->tex_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vk->f.vkAllocateDescriptorSets(vk->device, &ai, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
    // A missing image is replaced by a dummy of the matching format: the index binding needs an
    // integer view, the other two a normalised one.
    const vk_image *im[3] = {index && index->view ? index : &vk->dummy_index,
                             palette && palette->view ? palette : &vk->dummy_rgba,
                             direct && direct->view ? direct : &vk->dummy_rgba};
    VkDescriptorImageInfo info[3];
    VkWriteDescriptorSet w[3];
    for (uint32_t i = 0; i < 3; i++) {
        info[i] = {sampler, im[i]->view, VK_IMAGE_LAYOUT_GENERAL};
        w[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w[i].dstSet = set;
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[i].pImageInfo = &info[i];
    }
    vk->f.vkUpdateDescriptorSets(vk->device, 3, w, 0, nullptr);
    return set;
}

// The pool was created with the flag that allows freeing single sets. No submitted work may still
// use the set.
void set_free(tarn_vk *vk, VkDescriptorSet *set) {
    if (*set) vk->f.vkFreeDescriptorSets(vk->device, vk->desc_pool, 1, set);
    *set = VK_NULL_HANDLE;
}

// --- textures and the atlas ---

bool cover(tarn_vk *vk, int32_t id) {
    // Makes sure that a record exists for `id`, doubling from 16: an id of 40 gives 64. On failure
    // the old array stays as it was.
    if (id <= vk->record_cap) return true;
    int32_t cap = vk->record_cap ? vk->record_cap : 16;
    while (cap < id) {
        if (cap > (1 << 24)) return false;
        cap *= 2;
    }
    vk_tex *n = (vk_tex *)tarn_realloc(vk->records, (size_t)cap * sizeof(vk_tex));
    if (!n) return false;
    // Zeroed records count as empty: no images, no set and no place in the atlas.
    memset(n + vk->record_cap, 0, (size_t)(cap - vk->record_cap) * sizeof(vk_tex));
    vk->records = n;
    vk->record_cap = cap;
    // Reallocation may have moved the array, so the frame code gets the new address, together with
    // the count and the stride it walks by.
    vk->frame.textures = &n[0].base;
    vk->frame.texture_count = cap;
    vk->frame.texture_size = (int32_t)sizeof(vk_tex);
    return true;
}

// Whether the painter's order may be used. Only then are processor-side copies of the texels kept
// beside the images, since that order is worked out from them.
bool ordered_ok(const tarn_vk *vk) { return vk->frame.ordered_ok != 0; }

void atlas_reserve_flat(tarn_vk *vk) {
    // Gives the flat colours a place of their own in the atlas: one texel and one palette row,
    // which tarn_gpu_frame_flat_place fills in as 256 colours of 4 bytes. Polygons without a
    // texture can then share the atlas set. Has to be repeated whenever the atlas is emptied.
    uint8_t row[1024];
    if (!tarn_gpu_frame_flat_place(&vk->frame, &vk->atlas, row)) return;
    const tarn_gpu_texinfo &t = vk->frame.flat_tex;
    static const uint8_t zero = 0;
    image_upload(vk, vk->index_plane, t.x, t.y, 1, 1, &zero, 1, 1);
    image_upload(vk, vk->palette_image, 0, t.pal_base, 256, 1, row, 4, 256);
}

// Uploads a texture to the place the atlas has given it. Indices may be missing, as may the
// colours of a texture without palettes; each part is then skipped.
void atlas_write(tarn_vk *vk, const tarn_gpu_tex &b, const tarn_texture *t, const uint8_t *rgba) {
    if (t->indices) image_upload(vk, vk->index_plane, b.atlas_x, b.atlas_y, b.width, b.height, t->indices, 1, b.width);
    if (rgba && b.rows > 0) image_upload(vk, vk->palette_image, 0, b.atlas_row, 256, b.rows, rgba, 4, 256);
}

bool has_own(const vk_tex &r) { return r.index.image || r.palette.image || r.direct.image; }

// Frees the images and the set a record owns. A texture in the atlas owns none, and nothing is
// waited for.
void release_own(tarn_vk *vk, vk_tex &r) {
    // Queued copies may still name these images, so they are run before the images go.
    if (has_own(r)) flush_uploads(vk);
    if (r.set) {
        wait_all(vk);
        set_free(vk, &r.set);
    }
    if (has_own(r)) {
        wait_all(vk);
        image_free(vk, &r.index);
        image_free(vk, &r.palette);
        image_free(vk, &r.direct);
    }
}

// Copying from a texture is needed for tarn_vk_texture_read, copying into it for uploads and for
// the clear in image_make.
const VkImageUsageFlags TEXTURE_USAGE =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Makes the atlas images that are asked for; a null pointer leaves that one out. It gives both or
// neither: when the palette fails, the new index plane is freed again.
bool atlas_images(tarn_vk *vk, vk_image *index, vk_image *palette, int32_t height, int32_t rows) {
    if (index && !image_make(vk, index, VK_FORMAT_R8_UINT, vk->atlas.width, height, TEXTURE_USAGE,
                             VK_IMAGE_ASPECT_COLOR_BIT))
        return false;
    if (palette && !image_make(vk, palette, VK_FORMAT_R8G8B8A8_UNORM, 256, rows, TEXTURE_USAGE,
                               VK_IMAGE_ASPECT_COLOR_BIT)) {
        if (index) image_free(vk, index);
        return false;
    }
    return true;
}

}  // namespace

void tarn_vk_texture(tarn_vk *vk, int32_t id, const tarn_texture *t) {
    // Sets, replaces or, with a null `t`, drops a texture. The paths in order: overwrite in place
    // when the atlas spot still fits, keep what survives an emptied atlas, or else release the
    // record and build it anew in the atlas or with images of its own.
    if (dead(vk) || id < 1) return;
    if (!t) {
        // An id that never had a record has nothing to drop, and no record is made for it.
        if (id > vk->record_cap) return;
    } else if (!cover(vk, id)) {
        return;
    }
    vk_tex &r = vk->records[id - 1];
    tarn_gpu_tex &b = r.base;
    bool indexed = t && t->kind == TARN_TEXTURE_INDEXED;
    // Same size and no more palettes than rows were set aside: the texture keeps its place and
    // only its contents are uploaded. A texture with 4 rows set aside takes 3 palettes this way,
    // but not 5.
    if (indexed && b.in_atlas && (int32_t)t->width == b.width && (int32_t)t->height == b.height &&
        (int32_t)t->palette_count <= b.atlas_rows) {
        if ((int32_t)t->palette_count != b.rows) vk->atlas.epoch++;
        b.rows = (int32_t)t->palette_count;
        uint8_t *rgba = b.rows > 0 ? tarn_gpu_palette_rgba(t) : nullptr;
        atlas_write(vk, b, t, rgba);
        tarn_free(rgba);
        if (ordered_ok(vk)) tarn_gpu_tex_keep(&vk->atlas, &b, t, 0, 0, b.width, b.height, 1);
        return;
    }
    tarn_texels aside{};
    bool kept = false;
    // The atlas was emptied and textures of unchanged size are being sent again. What the emptying
    // did not touch need not be rebuilt.
    if (t && vk->atlas.cleared && b.kind != TARN_GPU_NONE && (int32_t)t->width == b.width &&
        (int32_t)t->height == b.height) {
        if (b.kind == TARN_GPU_INDEXED && indexed && (int32_t)t->palette_count == b.rows) {
            // Moves the kept texels out and clears the record's copy, so that the release below
            // does not free them. They are put back at the end.
            aside = b.texels;
            memset(&b.texels, 0, sizeof b.texels);
            kept = true;
        } else if (b.kind == TARN_GPU_DIRECT && t->kind == TARN_TEXTURE_RGBA) {
            // A direct-colour texture has an image of its own, which the emptied atlas does not
            // affect.
            return;
        }
    }
    vk->atlas.epoch++;
    tarn_texels_free(&b.texels);
    release_own(vk, r);
    // Counted before the record is wiped, because the area comes from its width and height.
    if (b.in_atlas) vk->atlas.lost += (int64_t)b.width * b.height;
    memset(&r, 0, sizeof r);
    if (!t || !t->width || !t->height) {
        if (kept) tarn_texels_free(&aside);
        return;
    }
    b.width = (int32_t)t->width;
    b.height = (int32_t)t->height;
    if (t->kind == TARN_TEXTURE_RGBA) {
        uint8_t *rgba = tarn_gpu_direct_rgba(t);
        if (rgba && image_make(vk, &r.direct, VK_FORMAT_R8G8B8A8_UNORM, b.width, b.height, TEXTURE_USAGE,
                               VK_IMAGE_ASPECT_COLOR_BIT)) {
            image_upload(vk, r.direct, 0, 0, b.width, b.height, rgba, 4, b.width);
            // Without its set the texture cannot be drawn, and its kind then says so; batch_set
            // leaves such batches out.
            r.set = set_make_with(vk, vk->nearest, nullptr, nullptr, &r.direct);
            b.kind = r.set ? TARN_GPU_DIRECT : TARN_GPU_NONE;
        }
        // The upload has copied the texels to staging, so the converted pixels can go.
        tarn_free(rgba);
    } else {
        b.kind = TARN_GPU_INDEXED;
        b.rows = (int32_t)t->palette_count;
        uint8_t *rgba = nullptr;
        // A texture without palettes needs no colours. One that has palettes but got no memory for
        // the converted colours is marked as not drawable.
        if (b.rows > 0) {
            rgba = tarn_gpu_palette_rgba(t);
            if (!rgba) b.kind = TARN_GPU_NONE;
        }
        if (b.kind != TARN_GPU_NONE) {
            // A false answer means that the atlas has no room. The texture then gets its own
            // images and can still be drawn, at the price of a change of set for its batches.
            if (tarn_gpu_atlas_put(&vk->atlas, &b)) {
                atlas_write(vk, b, t, rgba);
            } else {
                // Images of its own; without them (or their set) it is not drawn.
                bool ok = image_make(vk, &r.index, VK_FORMAT_R8_UINT, b.width, b.height, TEXTURE_USAGE,
                                     VK_IMAGE_ASPECT_COLOR_BIT);
                if (ok && b.rows > 0)
                    ok = image_make(vk, &r.palette, VK_FORMAT_R8G8B8A8_UNORM, 256, b.rows, TEXTURE_USAGE,
                                    VK_IMAGE_ASPECT_COLOR_BIT);
                if (ok) {
                    if (t->indices) image_upload(vk, r.index, 0, 0, b.width, b.height, t->indices, 1, b.width);
                    if (b.rows > 0) image_upload(vk, r.palette, 0, 0, 256, b.rows, rgba, 4, 256);
                    r.set = set_make_with(vk, vk->nearest, &r.index, &r.palette, nullptr);
                    ok = r.set != VK_NULL_HANDLE;
                }
                if (!ok) {
                    image_free(vk, &r.index);
                    image_free(vk, &r.palette);
                    b.kind = TARN_GPU_NONE;
                }
            }
        }
        tarn_free(rgba);
    }
    // The texels set aside above are still valid, as only the place in the atlas has changed.
    if (kept) {
        b.texels = aside;
        return;
    }
    if (ordered_ok(vk) && b.kind != TARN_GPU_NONE)
        tarn_gpu_tex_keep(&vk->atlas, &b, t, 0, 0, b.width, b.height, b.kind == TARN_GPU_INDEXED);
}

int tarn_vk_texture_palette(tarn_vk *vk, int32_t id, const tarn_texture *t) {
    // Uploads new colours without touching the texels. An answer of 0 means that this was not
    // possible, and the registry then sends the whole texture, fetching its texels first if they
    // were evicted.
    if (dead(vk) || !t || id < 1 || id > vk->record_cap) return 0;
    vk_tex &r = vk->records[id - 1];
    tarn_gpu_tex &b = r.base;
    // Size, kind and row count must match what is held, as the rows are overwritten where they
    // are.
    if (b.kind != TARN_GPU_INDEXED || t->kind != TARN_TEXTURE_INDEXED || (int32_t)t->width != b.width ||
        (int32_t)t->height != b.height || (int32_t)t->palette_count != b.rows || b.rows < 1)
        return 0;
    if (!b.in_atlas && !r.palette.image) return 0;
    // Asked before anything is uploaded: when the kept texels do not stand for the new colours,
    // the whole texture has to be sent.
    if (ordered_ok(vk) && !tarn_texels_palette_keeps(&b.texels, t, b.rows)) return 0;
    uint8_t *rgba = tarn_gpu_palette_rgba(t);
    if (!rgba) return 0;
    if (b.in_atlas)
        image_upload(vk, vk->palette_image, 0, b.atlas_row, 256, b.rows, rgba, 4, 256);
    else
        image_upload(vk, r.palette, 0, 0, 256, b.rows, rgba, 4, 256);
    tarn_free(rgba);
    if (ordered_ok(vk)) tarn_texels_palette(&b.texels, t, b.rows, &vk->atlas.texel_gen);
    return 1;
}

void tarn_vk_texture_rect(tarn_vk *vk, int32_t id, const tarn_texture *t, int32_t x, int32_t y, int32_t w,
                          int32_t h) {
    // Uploads a changed block of a texture. `t` is the whole texture with the change already made,
    // so any case that does not fit falls back to sending it all.
    if (dead(vk) || !t || id < 1) return;
    vk_tex *r = id <= vk->record_cap ? &vk->records[id - 1] : nullptr;
    // The block must lie inside the texture as this back end knows it; the sums are 64-bit so that
    // they cannot wrap. An evicted texture has no indices here and fails the test too.
    bool inside = r && t->indices && r->base.kind == TARN_GPU_INDEXED && t->kind == TARN_TEXTURE_INDEXED &&
                  (int32_t)t->width == r->base.width && (int32_t)t->height == r->base.height && x >= 0 && y >= 0 &&
                  w > 0 && h > 0 && (int64_t)x + w <= r->base.width && (int64_t)y + h <= r->base.height &&
                  (r->base.in_atlas || r->index.image);
    if (!inside) {
        tarn_vk_texture(vk, id, t);
        return;
    }
    // Points at the block's first texel inside the full texture, and the row length passed on is
    // the texture's width. In a texture 64 wide, block (8, 2) starts at 2 * 64 + 8 = 136.
    const uint8_t *src = t->indices + (size_t)y * t->width + x;
    if (r->base.in_atlas)
        image_upload(vk, vk->index_plane, r->base.atlas_x + x, r->base.atlas_y + y, w, h, src, 1, (int32_t)t->width);
    else
        image_upload(vk, r->index, x, y, w, h, src, 1, (int32_t)t->width);
    if (ordered_ok(vk)) tarn_gpu_tex_keep(&vk->atlas, &r->base, t, x, y, w, h, 0);
}

int tarn_vk_texture_read(tarn_vk *vk, int32_t id, void *out) {
    // Reads a texture's texels back from the GPU; the registry relies on this to restore what it
    // evicted. `out` needs width times height bytes for an indexed texture and four times that for
    // direct colour.
    if (dead(vk) || !out || id < 1 || id > vk->record_cap) return 0;
    vk_tex &r = vk->records[id - 1];
    const tarn_gpu_tex &b = r.base;
    const vk_image *src = nullptr;
    int32_t sx = 0, sy = 0, bpt = 1;
    if (b.kind == TARN_GPU_DIRECT) {
        src = &r.direct;
        bpt = 4;
    } else if (b.kind == TARN_GPU_INDEXED) {
        src = b.in_atlas ? &vk->index_plane : &r.index;
        if (b.in_atlas) {
            sx = b.atlas_x;
            sy = b.atlas_y;
        }
    }
    if (!src || !src->image || b.width < 1 || b.height < 1) return 0;
    // Texels still in the queue are not in the image yet, so they are written first.
    flush_uploads(vk);
    if (!image_read(vk, *src, sx, sy, b.width, b.height, bpt)) return 0;
    memcpy(out, vk->readback.map, (size_t)b.width * b.height * bpt);
    // Undoes the change made to the alpha when the direct colours were converted for upload.
    if (bpt == 4) tarn_gpu_direct_alpha_back((uint8_t *)out, (uint64_t)b.width * b.height);
    return 1;
}

void tarn_vk_atlas_clear(tarn_vk *vk) {
    // Empties the atlas, growing its images first when room was asked for. All textures in it lose
    // their place, so they have to be sent again before they can be drawn from it.
    if (dead(vk)) return;
    tarn_gpu_atlas &a = vk->atlas;
    if (a.want_taller || a.want_rows) {
        // Doubles up to the limit. With the usual sizes the height goes 1024, 2048, 3072, the last
        // step cut short, and the palette rows 512, 1024, 2048.
        int32_t height = a.want_taller ? (2 * a.height < a.max_height ? 2 * a.height : a.max_height) : a.height;
        int32_t rows = a.want_rows ? (2 * a.rows < a.max_rows ? 2 * a.rows : a.max_rows) : a.rows;
        flush_uploads(vk);
        wait_all(vk);
        vk_image index{}, palette{};
        // If the larger images cannot be made the old ones stay, with their sizes, and the atlas
        // is only emptied.
        if (atlas_images(vk, a.want_taller ? &index : nullptr, a.want_rows ? &palette : nullptr, height, rows)) {
            if (index.image) {
                image_free(vk, &vk->index_plane);
                vk->index_plane = index;
                a.height = height;
            }
            if (palette.image) {
                image_free(vk, &vk->palette_image);
                vk->palette_image = palette;
                a.rows = rows;
            }
            set_free(vk, &vk->atlas_set);
            // The old set named the views that were just destroyed.
            vk->atlas_set = set_make_with(vk, vk->nearest, &vk->index_plane, &vk->palette_image, nullptr);
        }
    }
    tarn_gpu_atlas_empty(&a);
    // With the flag gone, tarn_vk_texture no longer takes the in-place path for these records and
    // asks for a new place.
    for (int32_t i = 0; i < vk->record_cap; i++) vk->records[i].base.in_atlas = 0;
    atlas_reserve_flat(vk);
}

namespace {

// --- the render target ---

const VkImageUsageFlags TARGET_USAGE = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

// The sets go before the image they refer to. The caller has waited for the work that samples the
// copy.
void drop_copy(tarn_vk *vk) {
    for (VkDescriptorSet &set : vk->copy_sets) set_free(vk, &set);
    image_free(vk, &vk->copy);
}

// Only the counts are zeroed; the arrays stay for the next bake.
void drop_bake(tarn_vk *vk) {
    vk->bake_pending = 0;
    vk->bake_stream.vertex_count = vk->bake_stream.index_count = vk->bake_stream.batch_count = 0;
}

// Remakes the two sets that sample the render target, nearest and linear, after the target was
// replaced.
void target_sets(tarn_vk *vk) {
    for (VkDescriptorSet &s : vk->target_sets) set_free(vk, &s);
    if (!vk->colour.view) return;
    vk->target_sets[0] = set_make_with(vk, vk->nearest, nullptr, nullptr, &vk->colour);
    vk->target_sets[1] = set_make_with(vk, vk->linear, nullptr, nullptr, &vk->colour);
}

bool make_target(tarn_vk *vk, int32_t w, int32_t h) {
    // Replaces the render target. Everything in flight is waited for, then the sets, the copy and
    // the old images are freed before the new ones are made, so both sizes do not take up memory
    // together. A bake set aside was meant for the old picture and is dropped.
    wait_all(vk);
    drop_bake(vk);
    for (VkDescriptorSet &s : vk->target_sets) set_free(vk, &s);
    drop_copy(vk);
    image_free(vk, &vk->colour);
    image_free(vk, &vk->depth);
    vk->frame.width = w;
    vk->frame.height = h;
    if (!image_make(vk, &vk->colour, VK_FORMAT_R8G8B8A8_UNORM, w, h, TARGET_USAGE, VK_IMAGE_ASPECT_COLOR_BIT))
        return false;
    if (!image_make(vk, &vk->depth, vk->depth_format, w, h,
                    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) {
        image_free(vk, &vk->colour);
        return false;
    }
    if (vk->depth.lazy)
        tarn_log_at(TARN_LOG_INFO, "vulkan: the depth and stencil %d x %d in lazily allocated memory\n", w, h);
    target_sets(vk);
    return true;
}

// --- creation ---

struct pick_entry {
    // What the device choice looks at. tarn_vk_pick takes the table as an untyped pointer, so a
    // caller elsewhere must lay its entries out in the same way.
    uint32_t api;
    VkPhysicalDeviceType type;
    int32_t graphics;  // the first family with the graphics bit, or -1
};

// The physical devices of the last enumeration (at most 16).
thread_local VkPhysicalDevice g_devices[16];  // one creation's device list, on its own thread

// TARN_VK_DEVICE as a position in the enumeration, or -1.
int32_t wanted_device() {
    // Reads a whole number of 0 or more; an empty, negative or unreadable value gives -1, which
    // matches no position. Only the leading digits count.
    const char *v = getenv("TARN_VK_DEVICE");
    if (!v || !v[0]) return -1;
    errno = 0;
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    if (end == v || errno || n < 0 || n > 1000000) return -1;
    return (int32_t)n;
}

}  // namespace

// The device choice over a table of candidates: 3 discrete, 2 integrated, 1 other, 100 for the
// TARN_VK_DEVICE position; devices below Vulkan 1.3 or without a graphics queue are skipped; the
// earlier wins a tie. Answers the position, or -1.
int32_t tarn_vk_pick(const void *entries, int32_t count, int32_t wanted, int32_t *non_cpu);
int32_t tarn_vk_pick(const void *entries, int32_t count, int32_t wanted, int32_t *non_cpu) {
    // With an integrated device at position 0 and a discrete one at 1, the scores 2 and 3 choose
    // position 1; with `wanted` 0 the first scores 100 and wins.
    const pick_entry *e = (const pick_entry *)entries;
    int32_t best = -1, best_score = 0, others = 0;
    for (int32_t i = 0; i < count; i++) {
        // Counted before the suitability test, so devices too old to be used are included.
        if (e[i].type != VK_PHYSICAL_DEVICE_TYPE_CPU) others++;
        // This comes before the wanted position is looked at: asking for an unsuitable device does
        // not select it, and the best of the others is taken.
        if (e[i].api < VK_API_VERSION_1_3 || e[i].graphics < 0) continue;
        int32_t score = e[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU
                            ? 3
                            : (e[i].type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2 : 1);
        if (i == wanted) score = 100;
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    if (non_cpu) *non_cpu = others;
    return best;
}

namespace {

// Enumerates and chooses; fills the family. -1 when no device fits.
int32_t pick_device(tarn_vk *vk, uint32_t *family, int32_t *non_cpu) {
    memset(g_devices, 0, sizeof g_devices);
    // Asks for at most 16. VK_INCOMPLETE says there were more, and the first 16 are still good to
    // choose from; any other failure counts as none.
    uint32_t n = 16;
    VkResult r = vk->f.vkEnumeratePhysicalDevices(vk->instance, &n, g_devices);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || n > 16) n = 0;
    pick_entry e[16];
    for (uint32_t i = 0; i < n; i++) {
        VkPhysicalDeviceProperties p{};
        vk->f.vkGetPhysicalDeviceProperties(g_devices[i], &p);
        e[i] = {p.apiVersion, p.deviceType, -1};
        VkQueueFamilyProperties q[16];
        uint32_t qn = 16;
        vk->f.vkGetPhysicalDeviceQueueFamilyProperties(g_devices[i], &qn, q);
        for (uint32_t k = 0; k < qn && k < 16; k++)
            if (q[k].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                e[i].graphics = (int32_t)k;
                break;
            }
    }
    int32_t best = tarn_vk_pick(e, (int32_t)n, wanted_device(), non_cpu);
    // Filled only when a device was found, so on -1 the caller's value stays as it was.
    if (best >= 0) *family = (uint32_t)e[best].graphics;
    return best;
}

void *instance_fn(tarn_vk *vk, const char *name) { return (void *)vk->f.vkGetInstanceProcAddr(vk->instance, name); }

// Steps 1 to 4 of creation: the instance and the device choice. 0 on success, else the step.
int make_instance(tarn_vk *vk, void *loader, const char *const *exts, uint32_t ext_count, char *error,
                  size_t error_size, bool quiet_version) {
    // Goes from the loader's entry point to a chosen physical device. The number returned names
    // the step that failed. Whatever was made stays in the record for the caller to destroy.
    vk->f.vkGetInstanceProcAddr = (PFN_vkGetInstanceProcAddr)loader;
    if (!loader) {
        fail_text(error, error_size, "no Vulkan loader");
        return 1;
    }
    vk->f.vkCreateInstance = (PFN_vkCreateInstance)vk->f.vkGetInstanceProcAddr(nullptr, "vkCreateInstance");
    vk->f.vkEnumerateInstanceVersion =
        (PFN_vkEnumerateInstanceVersion)vk->f.vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion");
    if (!vk->f.vkCreateInstance) {
        fail_text(error, error_size, "no Vulkan loader");
        return 1;
    }
    // Loaders of Vulkan 1.0 lack the version query, so its absence means 1.0.
    uint32_t version = VK_API_VERSION_1_0;
    if (vk->f.vkEnumerateInstanceVersion && vk->f.vkEnumerateInstanceVersion(&version) != VK_SUCCESS)
        version = VK_API_VERSION_1_0;
    if (version < VK_API_VERSION_1_3) {
        // The minor version lies in bits 12 to 21 and the major above them, hence the shifts and
        // the mask.
        if (!quiet_version)
            fail_text(error, error_size, "the Vulkan loader is %u.%u; 1.3 is needed", version >> 22,
                      (version >> 12) & 0x3FF);
        return 2;
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Marshlight";
    app.applicationVersion = 1;
    app.pEngineName = "Marshlight";
    app.engineVersion = 1;
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = exts ? ext_count : 0;
    ci.ppEnabledExtensionNames = exts;
    if (vk->f.vkCreateInstance(&ci, nullptr, &vk->instance) != VK_SUCCESS) {
        // A failed creation may leave the handle undefined; null keeps the destruction from using
        // it.
        vk->instance = VK_NULL_HANDLE;
        fail_text(error, error_size, "vkCreateInstance failed");
        return 3;
    }
#define VK_FETCH(name) vk->f.name = (PFN_##name)instance_fn(vk, #name);
    VK_INSTANCE_FNS(VK_FETCH)
#undef VK_FETCH
    int32_t non_cpu = 0;
    // The three commands the choice calls are tested first; without one of them the result is as
    // if no device fitted.
    int32_t at = vk->f.vkEnumeratePhysicalDevices && vk->f.vkGetPhysicalDeviceProperties &&
                         vk->f.vkGetPhysicalDeviceQueueFamilyProperties
                     ? pick_device(vk, &vk->family, &non_cpu)
                     : -1;
    if (at < 0) {
        fail_text(error, error_size, "no device with Vulkan 1.3 and a graphics queue");
        return 4;
    }
    vk->physical = g_devices[at];
    return 0;
}

// A search by exact name; the caller passes no more entries than were filled.
bool has_ext(const VkExtensionProperties *list, uint32_t n, const char *name) {
    for (uint32_t i = 0; i < n; i++)
        if (strcmp(list[i].extensionName, name) == 0) return true;
    return false;
}

// `bytes` is the size in bytes although the words are 32 bits each; Vulkan expects it that way.
VkShaderModule module_make(tarn_vk *vk, const uint32_t *words, size_t bytes) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = bytes;
    ci.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    if (vk->f.vkCreateShaderModule(vk->device, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

// Both samplers clamp at the edge and use a single level; they differ only in the filter.
VkSampler sampler_make(tarn_vk *vk, VkFilter filter) {
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = ci.minFilter = filter;
    ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = ci.addressModeV = ci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    ci.maxAnisotropy = 1.0f;
    ci.compareOp = VK_COMPARE_OP_ALWAYS;
    ci.minLod = ci.maxLod = 0.0f;
    VkSampler s = VK_NULL_HANDLE;
    if (vk->f.vkCreateSampler(vk->device, &ci, nullptr, &s) != VK_SUCCESS) return VK_NULL_HANDLE;
    return s;
}

}  // namespace

namespace {
void mesh_setup(tarn_vk *vk, const VkPhysicalDeviceLimits &limits);
void warm_join(tarn_vk *vk);
}  // namespace

// The device half of creation, from the device itself on; answers the failure's text or null.
static bool create_rest(tarn_vk *vk, bool surface_ext, int32_t width, int32_t height, char *msg, size_t msg_size);

tarn_vk *tarn_vk_create(void *loader, const char *const *exts, uint32_t ext_count, int32_t width, int32_t height,
                        char *error, size_t error_size) {
    // Makes a back end or answers null with a message. A record made halfway can be given to
    // tarn_vk_destroy, since whatever is still zero there is skipped.
    if (error && error_size) error[0] = 0;
    tarn_vk *vk = (tarn_vk *)tarn_calloc(1, sizeof(tarn_vk));
    if (!vk) {
        fail_text(error, error_size, "out of memory");
        return nullptr;
    }
    // The record comes from zeroed memory, not from a constructor, so the atomics are started by
    // hand before anything reads them.
    new (&vk->stale) std::atomic<uint8_t>(0);
    new (&vk->lost) std::atomic<uint8_t>(0);
    new (&vk->warm_stop) std::atomic<uint8_t>(0);
    new (&vk->warm_done) std::atomic<uint8_t>(0);
    // 0 is a real present mode, so -1 stands for "none logged yet".
    vk->last_mode = -1;
    // The format used for layers and read-backs until a swapchain brings its own.
    vk->present_format = VK_FORMAT_B8G8R8A8_UNORM;
    char msg[256] = "";
    if (width < 1 || height < 1) {
        fail_text(error, error_size, "no target of %d x %d", width, height);
        tarn_free(vk);
        return nullptr;
    }
    bool surface_ext = false;
    // The device's swapchain extension depends on the instance's surface extension, so create_rest
    // looks for it only if this one was asked for.
    for (uint32_t i = 0; exts && i < ext_count; i++) surface_ext = surface_ext || (exts[i] && strcmp(exts[i], "VK_KHR_surface") == 0);
    if (make_instance(vk, loader, exts, ext_count, msg, sizeof msg, false) != 0 ||
        !create_rest(vk, surface_ext, width, height, msg, sizeof msg)) {
        fail_text(error, error_size, "%s", msg);
        tarn_vk_destroy(vk);
        return nullptr;
    }
    return vk;
}

// Answers the loader's entry point. The library is left open on success, because the pointer leads
// into it, and closed when the entry is missing.
void *tarn_vk_open_loader(const char *library) {
    if (!library || !*library) return nullptr;
    void *lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    void *entry = dlsym(lib, "vkGetInstanceProcAddr");
    if (!entry) dlclose(lib);
    return entry;
}

tarn_vk *tarn_vk_create_for_window(void *loader, int32_t width, int32_t height, char *error, size_t error_size) {
    // Creates a back end that can present to any kind of window the loader knows, by enabling
    // every instance extension whose name ends in "_surface", such as VK_KHR_surface.
    auto get = (PFN_vkGetInstanceProcAddr)loader;
    auto list = get ? (PFN_vkEnumerateInstanceExtensionProperties)get(nullptr, "vkEnumerateInstanceExtensionProperties")
                    : nullptr;
    constexpr uint32_t most = 64;
    VkExtensionProperties props[most];
    uint32_t n = most;
    // Only negative results are errors. VK_INCOMPLETE is positive and means that the first 64 were
    // delivered.
    if (!list || list(nullptr, &n, props) < 0) n = 0;
    const char *names[most];
    uint32_t count = 0;
    for (uint32_t i = 0; i < n && i < most; i++) {
        const char *name = props[i].extensionName;
        const size_t len = strnlen(name, sizeof props[i].extensionName);
        // The name must be longer than the 8 characters compared and end inside its array. The
        // pointers kept refer to `props`, which lives until the creation below has returned.
        if (len > 8 && len < sizeof props[i].extensionName && strcmp(name + len - 8, "_surface") == 0) names[count++] = name;
    }
    return tarn_vk_create(loader, names, count, width, height, error, error_size);
}

static bool create_rest(tarn_vk *vk, bool surface_ext, int32_t width, int32_t height, char *msg, size_t msg_size) {
    // Builds everything from the logical device to the render target. Each failing step leaves a
    // message and returns; it frees only what tarn_vk_destroy could not recognise, and the rest is
    // left to that function.
    VkPhysicalDeviceProperties props{};
    vk->f.vkGetPhysicalDeviceProperties(vk->physical, &props);
    snprintf(vk->label, sizeof vk->label, "%s (Vulkan %u.%u)", props.deviceName, props.apiVersion >> 22,
             (props.apiVersion >> 12) & 0x3FF);
    vk->driver_version = props.driverVersion;
    vk->cpu_device = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? 1 : 0;
    if (!vk->f.vkGetPhysicalDeviceMemoryProperties || !vk->f.vkGetPhysicalDeviceFeatures2 || !vk->f.vkCreateDevice ||
        !vk->f.vkGetDeviceProcAddr || !vk->f.vkEnumerateDeviceExtensionProperties ||
        !vk->f.vkGetPhysicalDeviceFormatProperties || !vk->f.vkGetPhysicalDeviceImageFormatProperties) {
        fail_text(msg, msg_size, "vkCreateDevice failed on %s", vk->label);
        return false;
    }
    vk->f.vkGetPhysicalDeviceMemoryProperties(vk->physical, &vk->memory);
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    f2.pNext = &f13;
    vk->f.vkGetPhysicalDeviceFeatures2(vk->physical, &f2);
    // Rendering begins straight on image views, without render passes, so there is no way to draw
    // on a device that lacks this.
    if (!f13.dynamicRendering) {
        fail_text(msg, msg_size, "%s has no dynamic rendering", vk->label);
        return false;
    }
    if (!f13.shaderDemoteToHelperInvocation) {
        fail_text(msg, msg_size, "%s cannot demote a fragment (the shaders' discard)", vk->label);
        return false;
    }
    if (surface_ext) {
        uint32_t n = 0;
        if (vk->f.vkEnumerateDeviceExtensionProperties(vk->physical, nullptr, &n, nullptr) == VK_SUCCESS && n > 0) {
            VkExtensionProperties *list = (VkExtensionProperties *)tarn_calloc(n, sizeof *list);
            if (list && vk->f.vkEnumerateDeviceExtensionProperties(vk->physical, nullptr, &n, list) >= 0)
                vk->swapchain_ext = has_ext(list, n, "VK_KHR_swapchain") ? 1 : 0;
            tarn_free(list);
        }
    }
    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = vk->family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    // Only the two features tested above are switched on, whatever else the device offers.
    VkPhysicalDeviceVulkan13Features on{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    on.dynamicRendering = VK_TRUE;
    on.shaderDemoteToHelperInvocation = VK_TRUE;
    const char *swap_name = "VK_KHR_swapchain";
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.pNext = &on;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = vk->swapchain_ext ? 1 : 0;
    di.ppEnabledExtensionNames = vk->swapchain_ext ? &swap_name : nullptr;
    if (vk->f.vkCreateDevice(vk->physical, &di, nullptr, &vk->device) != VK_SUCCESS) {
        vk->device = VK_NULL_HANDLE;
        fail_text(msg, msg_size, "vkCreateDevice failed on %s", vk->label);
        return false;
    }
    // Remembers the first command that could not be fetched, for the message.
    const char *missing = nullptr;
#define VK_FETCH_DEVICE(name)                                                              \
    vk->f.name = (PFN_##name)vk->f.vkGetDeviceProcAddr(vk->device, #name);                 \
    if (!vk->f.name && !missing) missing = #name;
    VK_DEVICE_FNS(VK_FETCH_DEVICE)
    if (vk->swapchain_ext) {
        VK_SWAPCHAIN_FNS(VK_FETCH_DEVICE)
    }
#undef VK_FETCH_DEVICE
    if (missing) {
        // Nothing of the device may be called through a missing slot, not even its destruction.
        PFN_vkDestroyDevice destroy = vk->f.vkDestroyDevice;
        // Destroyed here because clearing the handle makes tarn_vk_destroy skip its whole device
        // part, which would call through the missing slots.
        if (destroy) destroy(vk->device, nullptr);
        vk->device = VK_NULL_HANDLE;
        fail_text(msg, msg_size, "missing Vulkan command %s", missing);
        return false;
    }
    vk->f.vkGetDeviceQueue(vk->device, vk->family, 0, &vk->queue);

    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = vk->family;
    if (vk->f.vkCreateCommandPool(vk->device, &pi, nullptr, &vk->pool) != VK_SUCCESS) {
        vk->pool = VK_NULL_HANDLE;
        fail_text(msg, msg_size, "no command pool");
        return false;
    }
    // Two for each slot and one for one-off work, all from one pool that only the main thread
    // records with.
    VkCommandBuffer cmds[5] = {};
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = vk->pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 5;
    if (vk->f.vkAllocateCommandBuffers(vk->device, &ai, cmds) != VK_SUCCESS) {
        fail_text(msg, msg_size, "no command buffers");
        return false;
    }
    vk->slots[0].draw = cmds[0];
    vk->slots[0].present = cmds[1];
    vk->slots[1].draw = cmds[2];
    vk->slots[1].present = cmds[3];
    vk->one_cmd = cmds[4];
    bool made = true;
    // The frame fences start unsignalled and unarmed, the presentation fences signalled and armed.
    // Either way the first wait on a slot returns at once.
    VkFenceCreateInfo unsignalled{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFenceCreateInfo signalled{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (vk_slot &s : vk->slots) {
        made = made && vk->f.vkCreateFence(vk->device, &unsignalled, nullptr, &s.frame_fence) == VK_SUCCESS;
        made = made && vk->f.vkCreateFence(vk->device, &signalled, nullptr, &s.present_fence) == VK_SUCCESS;
        made = made && vk->f.vkCreateSemaphore(vk->device, &sem, nullptr, &s.acquired) == VK_SUCCESS;
        s.present_armed = 1;
    }
    made = made && vk->f.vkCreateFence(vk->device, &unsignalled, nullptr, &vk->one_fence) == VK_SUCCESS;
    if (!made) {
        fail_text(msg, msg_size, "no fences or semaphores");
        return false;
    }
    const char *frames = getenv("TARN_VK_FRAMES");
    // Any value starting with 1 makes each frame wait for the one before it, so that only one is
    // in flight.
    vk->one_frame = frames && frames[0] == '1';
    // Each failure below undoes the objects made before it, because locks_made covers the group of
    // four and is not set yet.
    if (pthread_mutex_init(&vk->ring_mutex, nullptr) != 0) {
        fail_text(msg, msg_size, "no submission locks");
        return false;
    }
    if (pthread_mutex_init(&vk->queue_mutex, nullptr) != 0) {
        pthread_mutex_destroy(&vk->ring_mutex);
        fail_text(msg, msg_size, "no submission locks");
        return false;
    }
    if (pthread_cond_init(&vk->work_cond, nullptr) != 0) {
        pthread_mutex_destroy(&vk->ring_mutex);
        pthread_mutex_destroy(&vk->queue_mutex);
        fail_text(msg, msg_size, "no submission locks");
        return false;
    }
    if (pthread_cond_init(&vk->done_cond, nullptr) != 0) {
        pthread_mutex_destroy(&vk->ring_mutex);
        pthread_mutex_destroy(&vk->queue_mutex);
        pthread_cond_destroy(&vk->work_cond);
        fail_text(msg, msg_size, "no submission locks");
        return false;
    }
    vk->locks_made = 1;
    // On a processor's device a submission only hands the work to the driver's own threads, and
    // its presentation waits there for the picture to be drawn, holding the queue: a thread of
    // ours in between buys no overlap and adds two wake-ups to every frame, which a busy machine
    // makes late by a scheduler slice each. The thread runs for a GPU; TARN_VK_THREAD decides.
    const char *thread = getenv("TARN_VK_THREAD");
    bool threaded = thread && thread[0] ? thread[0] != '0' : props.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
    // If the thread cannot be started the flag stays 0, and sub_post then runs every post on the
    // caller's thread.
    if (threaded) vk->thread_running = pthread_create(&vk->thread, nullptr, sub_work, vk) == 0;

    for (VkSemaphore &s : vk->finished)
        if (vk->f.vkCreateSemaphore(vk->device, &sem, nullptr, &s) != VK_SUCCESS) made = false;
    if (!made) {
        fail_text(msg, msg_size, "no fences or semaphores");
        return false;
    }
    VkFormatProperties fp{};
    vk->f.vkGetPhysicalDeviceFormatProperties(vk->physical, VK_FORMAT_D24_UNORM_S8_UINT, &fp);
    // Vulkan requires support for at least one of the two formats, so the second needs no test.
    vk->depth_format = (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
                           ? VK_FORMAT_D24_UNORM_S8_UINT
                           : VK_FORMAT_D32_SFLOAT_S8_UINT;

    vk->nearest = sampler_make(vk, VK_FILTER_NEAREST);
    vk->linear = vk->nearest ? sampler_make(vk, VK_FILTER_LINEAR) : VK_NULL_HANDLE;
    if (!vk->linear) {
        fail_text(msg, msg_size, "no sampler");
        return false;
    }
    // The fragment stage's three images: binding 0 the indices, 1 the palettes, 2 the direct
    // colour, in the order set_make_with writes them.
    VkDescriptorSetLayoutBinding tb[3];
    for (uint32_t i = 0; i < 3; i++)
        tb[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    // The mesh vertex stage's buffers: three uniform blocks at 0 to 2 and the face records at 3.
    VkDescriptorSetLayoutBinding mb[4];
    for (uint32_t i = 0; i < 4; i++)
        mb[i] = {i, i < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                 VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    li.bindingCount = 3;
    li.pBindings = tb;
    VkDescriptorSetLayoutCreateInfo mi{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    mi.bindingCount = 4;
    mi.pBindings = mb;
    if (vk->f.vkCreateDescriptorSetLayout(vk->device, &li, nullptr, &vk->tex_layout) != VK_SUCCESS ||
        vk->f.vkCreateDescriptorSetLayout(vk->device, &mi, nullptr, &vk->mesh_layout) != VK_SUCCESS) {
        fail_text(msg, msg_size, "no descriptor set layout");
        return false;
    }
    // Room for 4096 texture sets of three images, 12288 in all, and for the two slots' mesh sets
    // with three uniform blocks and one storage buffer each, which makes the 4098 sets below.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12288},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 6},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dp.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    dp.maxSets = 4098;
    dp.poolSizeCount = 3;
    dp.pPoolSizes = sizes;
    if (vk->f.vkCreateDescriptorPool(vk->device, &dp, nullptr, &vk->desc_pool) != VK_SUCCESS) {
        fail_text(msg, msg_size, "no descriptor pool");
        return false;
    }
    // Set 0 is the texture and set 1 the mesh. All pipelines share this one layout, so a bound set
    // stays valid when the pipeline changes.
    VkDescriptorSetLayout set_layouts[2] = {vk->tex_layout, vk->mesh_layout};
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(vk_pc)};
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 2;
    pl.pSetLayouts = set_layouts;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &range;
    if (vk->f.vkCreatePipelineLayout(vk->device, &pl, nullptr, &vk->layout) != VK_SUCCESS) {
        fail_text(msg, msg_size, "no pipeline layout");
        return false;
    }
    bool loaded = (vk->scene_vert = module_make(vk, tarn_vk_scene_vert.words, tarn_vk_scene_vert.size)) != nullptr;
    for (int i = 0; i < 8; i++)
        loaded = loaded && (vk->scene_frag[i] = module_make(vk, tarn_vk_scene_frag[i].words,
                                                            tarn_vk_scene_frag[i].size)) != nullptr;
    loaded = loaded && (vk->blit_vert = module_make(vk, tarn_vk_blit_vert.words, tarn_vk_blit_vert.size)) != nullptr;
    loaded = loaded && (vk->turn_vert = module_make(vk, tarn_vk_turn_vert.words, tarn_vk_turn_vert.size)) != nullptr;
    loaded = loaded && (vk->turn_frag = module_make(vk, tarn_vk_turn_frag.words, tarn_vk_turn_frag.size)) != nullptr;
    loaded = loaded &&
             (vk->picture_frag = module_make(vk, tarn_vk_picture_frag.words, tarn_vk_picture_frag.size)) != nullptr;
    if (!loaded) {
        fail_text(msg, msg_size, "the shaders did not load");
        return false;
    }
    // Needed before any other set can be made, since they fill the unused bindings.
    if (!image_make(vk, &vk->dummy_index, VK_FORMAT_R8_UINT, 1, 1, TEXTURE_USAGE, VK_IMAGE_ASPECT_COLOR_BIT) ||
        !image_make(vk, &vk->dummy_rgba, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, TEXTURE_USAGE, VK_IMAGE_ASPECT_COLOR_BIT)) {
        fail_text(msg, msg_size, "no dummy images");
        return false;
    }
    vk->f.vkGetPhysicalDeviceProperties(vk->physical, &props);
    // Capped at 2 to the 30th so that it fits a signed int and doubled sizes are still some way
    // from overflowing.
    int32_t side = (int32_t)(props.limits.maxImageDimension2D > 1 << 30 ? 1 << 30 : props.limits.maxImageDimension2D);
    vk->max_side = side;
    // At most 12 bits are used: 8 bits give a step of 1/256 pixel.
    uint32_t bits = props.limits.subPixelPrecisionBits < 12 ? props.limits.subPixelPrecisionBits : 12;
    vk->subpixel = 1.0f / (float)(1u << bits);
    tarn_gpu_atlas &a = vk->atlas;
    // Each atlas size is what is wanted or the device's largest side, whichever is smaller.
    auto at_most = [side](int32_t v) { return v < side ? v : side; };
    a.width = at_most(4096);
    a.height = at_most(1024);
    a.max_height = at_most(3072);
    a.rows = at_most(512);
    a.max_rows = at_most(2048);
    vk->frame.atlas = &vk->atlas;
    const char *order = getenv("TARN_VK_ORDER");
    // On unless TARN_VK_ORDER starts with 0. It is set before the first texture arrives, because
    // it decides whether texels are kept.
    vk->frame.ordered_ok = !(order && order[0] == '0');
    if (!atlas_images(vk, &vk->index_plane, &vk->palette_image, a.height, a.rows) ||
        !(vk->atlas_set = set_make_with(vk, vk->nearest, &vk->index_plane, &vk->palette_image, nullptr))) {
        fail_text(msg, msg_size, "no atlas");
        return false;
    }
    atlas_reserve_flat(vk);
    // Tested here for the sake of a clearer message; make_target would fail as well.
    if (width > side || height > side) {
        fail_text(msg, msg_size, "a frame of %d x %d is past the device's largest (%d a side)", width, height, side);
        return false;
    }
    if (!make_target(vk, width, height)) {
        fail_text(msg, msg_size, "no target of %d x %d", width, height);
        return false;
    }
    // Failing to set up meshes does not fail the creation; it only leaves mesh_ok at 0.
    mesh_setup(vk, props.limits);
    return !dead(vk);
}

namespace {

void pipelines_free(tarn_vk *vk) {
    // Destroys the scene, layer, picture and turn pipelines; the mesh and effect pipelines are
    // freed apart from them. No submitted work may still use them.
    for (auto &a : vk->scene_pipes)
        for (auto &b : a)
            for (VkPipeline &p : b) {
                if (p) vk->f.vkDestroyPipeline(vk->device, p, nullptr);
                p = VK_NULL_HANDLE;
            }
    for (auto &a : vk->layer_pipes)
        for (VkPipeline &p : a) {
            if (p) vk->f.vkDestroyPipeline(vk->device, p, nullptr);
            p = VK_NULL_HANDLE;
        }
    for (VkPipeline *p : {&vk->picture_pipe, &vk->turn_pipe}) {
        if (*p) vk->f.vkDestroyPipeline(vk->device, *p, nullptr);
        *p = VK_NULL_HANDLE;
    }
}

// The pipelines with the effect's shade stage (dropped with the stage).
void fx_pipes_free(tarn_vk *vk) {
    // Indexed by [mesh][direct][look][kind]. Needed whenever the shade module changes, as each of
    // these was built from it.
    for (auto &m : vk->fx_pipes)
        for (auto &a : m)
            for (auto &b : a)
                for (VkPipeline &p : b) {
                    if (p) vk->f.vkDestroyPipeline(vk->device, p, nullptr);
                    p = VK_NULL_HANDLE;
                }
}

void swapchain_free(tarn_vk *vk) {
    // A post in the ring may still present this swapchain, so the ring is drained before the
    // device is waited for and anything is destroyed.
    wait_empty(vk);
    if (!vk->swapchain) return;
    vk->f.vkDeviceWaitIdle(vk->device);
    for (uint32_t i = 0; i < vk->swap_count; i++)
        if (vk->swap_views[i]) vk->f.vkDestroyImageView(vk->device, vk->swap_views[i], nullptr);
    vk->f.vkDestroySwapchainKHR(vk->device, vk->swapchain, nullptr);
    vk->swapchain = VK_NULL_HANDLE;
    vk->swap_count = 0;
    memset(vk->swap_views, 0, sizeof vk->swap_views);
}

}  // namespace

void tarn_vk_destroy(tarn_vk *vk) {
    // Takes down a complete or a half-made back end. Order matters: the threads first, as they use
    // the device, then the device's objects, the device itself, the locks, the surface and the
    // instance.
    if (!vk) return;
    if (vk->device) {
        // Asks the warm-up to stop after the pipeline it is building. The join then adopts its
        // results into mesh_pipes, where they are freed with the others.
        vk->warm_stop.store(1, std::memory_order_release);
        warm_join(vk);
    }
    if (vk->thread_running) {
        lock(&vk->ring_mutex);
        // The submission thread still runs what is in the ring before it ends, so no post is left
        // with a pointer into the record.
        vk->stop = 1;
        pthread_cond_signal(&vk->work_cond);
        unlock(&vk->ring_mutex);
        pthread_join(vk->thread, nullptr);
        vk->thread_running = 0;
    }
    if (vk->device) {
        VkDevice d = vk->device;
        vk->f.vkDeviceWaitIdle(d);
        swapchain_free(vk);
        for (int32_t i = 0; i < vk->record_cap; i++) {
            vk_tex &r = vk->records[i];
            image_free(vk, &r.index);
            image_free(vk, &r.palette);
            image_free(vk, &r.direct);
        }
        for (vk_image *im : {&vk->colour, &vk->depth, &vk->copy, &vk->upright, &vk->window_pic, &vk->index_plane,
                             &vk->palette_image, &vk->dummy_index, &vk->dummy_rgba, &vk->shown})
            image_free(vk, im);
        buffer_free(vk, &vk->readback);
        buffer_free(vk, &vk->shown_buf);
        for (vk_slot &s : vk->slots) {
            for (vk_buffer *b : {&s.vertices, &s.indices, &s.screen_v, &s.screen_i, &s.flat_v, &s.flat_i, &s.staging})
                buffer_free(vk, b);
            if (s.frame_fence) vk->f.vkDestroyFence(d, s.frame_fence, nullptr);
            if (s.present_fence) vk->f.vkDestroyFence(d, s.present_fence, nullptr);
            if (s.acquired) vk->f.vkDestroySemaphore(d, s.acquired, nullptr);
        }
        pipelines_free(vk);
        for (auto &a : vk->mesh_pipes)
            for (auto &b : a)
                for (VkPipeline p : b)
                    if (p) vk->f.vkDestroyPipeline(d, p, nullptr);
        for (VkPipeline p : {vk->post_pipe, vk->screen_pipe})
            if (p) vk->f.vkDestroyPipeline(d, p, nullptr);
        fx_pipes_free(vk);
        buffer_free(vk, &vk->faces);
        for (vk_slot &s : vk->slots) {
            buffer_free(vk, &s.order);
            for (vk_buffer &b : s.uniforms) buffer_free(vk, &b);
        }
        VkShaderModule mods[] = {vk->scene_vert,    vk->blit_vert,   vk->turn_vert,     vk->turn_frag, vk->picture_frag,
                                 vk->mesh_vert,     vk->shade_module, vk->post_module, vk->screen_module};
        for (VkShaderModule m : mods)
            if (m) vk->f.vkDestroyShaderModule(d, m, nullptr);
        for (VkShaderModule m : vk->scene_frag)
            if (m) vk->f.vkDestroyShaderModule(d, m, nullptr);
        if (vk->layout) vk->f.vkDestroyPipelineLayout(d, vk->layout, nullptr);
        // Destroying the pool frees all sets with it, and destroying the command pool below frees
        // the command buffers, so neither is freed singly.
        if (vk->desc_pool) vk->f.vkDestroyDescriptorPool(d, vk->desc_pool, nullptr);
        if (vk->tex_layout) vk->f.vkDestroyDescriptorSetLayout(d, vk->tex_layout, nullptr);
        if (vk->mesh_layout) vk->f.vkDestroyDescriptorSetLayout(d, vk->mesh_layout, nullptr);
        if (vk->nearest) vk->f.vkDestroySampler(d, vk->nearest, nullptr);
        if (vk->linear) vk->f.vkDestroySampler(d, vk->linear, nullptr);
        if (vk->one_fence) vk->f.vkDestroyFence(d, vk->one_fence, nullptr);
        for (VkSemaphore s : vk->finished)
            if (s) vk->f.vkDestroySemaphore(d, s, nullptr);
        if (vk->pool) vk->f.vkDestroyCommandPool(d, vk->pool, nullptr);
        vk->f.vkDestroyDevice(d, nullptr);
        vk->device = VK_NULL_HANDLE;
    }
    if (vk->locks_made) {
        pthread_mutex_destroy(&vk->ring_mutex);
        pthread_mutex_destroy(&vk->queue_mutex);
        pthread_cond_destroy(&vk->work_cond);
        pthread_cond_destroy(&vk->done_cond);
    }
    if (vk->instance) {
        // The surface belongs to the instance and has to go after the swapchain made from it and
        // before the instance.
        if (vk->surface && vk->f.vkDestroySurfaceKHR) vk->f.vkDestroySurfaceKHR(vk->instance, vk->surface, nullptr);
        if (vk->f.vkDestroyInstance) vk->f.vkDestroyInstance(vk->instance, nullptr);
    }
    // Processor-side memory, freed even when no device was ever made.
    for (int32_t i = 0; i < vk->record_cap; i++) tarn_texels_free(&vk->records[i].base.texels);
    tarn_free(vk->records);
    tarn_gpu_atlas_free(&vk->atlas);
    tarn_free(vk->uploads);
    tarn_gpu_stream_free(&vk->bake_stream);
    tarn_gpu_stream_free(&vk->rect_stream);
    tarn_gpu_frame_free(&vk->frame);
    tarn_free(vk);
}

int tarn_vk_best_gpu(void *loader, tarn_vk_gpu_info *info) {
    if (!info) return 0;
    // Describes the device that creation would choose, by way of a short-lived instance and
    // without making a device. On 0 the info is all zero.
    memset(info, 0, sizeof *info);
    if (!loader) return 0;
    tarn_vk *vk = (tarn_vk *)tarn_calloc(1, sizeof(tarn_vk));
    if (!vk) return 0;
    int found = 0;
    if (make_instance(vk, loader, nullptr, 0, nullptr, 0, true) == 0) {
        VkPhysicalDeviceProperties p{};
        vk->f.vkGetPhysicalDeviceProperties(vk->physical, &p);
        snprintf(info->name, sizeof info->name, "%s", p.deviceName);
        info->vendor_id = p.vendorID;
        info->device_id = p.deviceID;
        info->discrete = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        bool pci = false;
        if (vk->f.vkEnumerateDeviceExtensionProperties) {
            VkExtensionProperties list[512];
            uint32_t n = 512;
            if (vk->f.vkEnumerateDeviceExtensionProperties(vk->physical, nullptr, &n, list) >= 0)
                pci = has_ext(list, n < 512 ? n : 512, "VK_EXT_pci_bus_info");
        }
        if (vk->f.vkGetPhysicalDeviceProperties2) {
            VkPhysicalDevicePCIBusInfoPropertiesEXT bus{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT};
            VkPhysicalDeviceDriverProperties drv{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
            // The bus structure may be chained only when the device has the extension, and its
            // fields are read under the same condition.
            if (pci) drv.pNext = &bus;
            VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
            p2.pNext = &drv;
            vk->f.vkGetPhysicalDeviceProperties2(vk->physical, &p2);
            info->nvidia_proprietary = drv.driverID == VK_DRIVER_ID_NVIDIA_PROPRIETARY;
            if (pci) {
                info->pci_present = 1;
                info->pci_domain = bus.pciDomain;
                info->pci_bus = bus.pciBus;
                info->pci_device = bus.pciDevice;
                info->pci_function = bus.pciFunction;
            }
        }
        uint32_t family = 0;
        // Run a second time because make_instance keeps the count of non-processor devices to
        // itself.
        pick_device(vk, &family, &info->non_cpu_devices);
        found = 1;
    }
    if (vk->instance && vk->f.vkDestroyInstance) vk->f.vkDestroyInstance(vk->instance, nullptr);
    tarn_free(vk);
    return found;
}

void *tarn_vk_instance(tarn_vk *vk) { return vk ? (void *)vk->instance : nullptr; }
const char *tarn_vk_device_name(tarn_vk *vk) { return vk ? vk->label : ""; }
uint32_t tarn_vk_driver_version(tarn_vk *vk) { return vk ? vk->driver_version : 0; }
// Lets the caller notice a loss, as the drawing calls just stop doing anything after one.
int tarn_vk_lost(tarn_vk *vk) { return vk && vk->lost.load(std::memory_order_acquire) ? 1 : 0; }
tarn_gpu_frame *tarn_vk_base(tarn_vk *vk) { return vk ? &vk->frame : nullptr; }
void tarn_vk_set_ps1_colour(tarn_vk *vk, int on) {
    if (vk) vk->ps1 = on ? 1 : 0;
}
// Taken up by the next state_begin, so no pipeline has to be rebuilt.
void tarn_vk_set_dither(tarn_vk *vk, int on) {
    if (vk) vk->no_dither = on ? 0 : 1;
}
int32_t tarn_vk_max_frame(tarn_vk *vk) { return vk ? vk->max_side : 0; }
void tarn_vk_set_late(tarn_vk *vk, int late) {
    if (vk) vk->late = late ? 1 : 0;
}
void tarn_vk_set_clock(tarn_vk *vk, uint64_t (*now_ns)(void)) {
    if (vk) vk->now_ns = now_ns;
}
void tarn_vk_frame_size(tarn_vk *vk, int32_t *width, int32_t *height) {
    if (width) *width = vk ? vk->frame.width : 0;
    if (height) *height = vk ? vk->frame.height : 0;
}
// Does nothing for the current size or one past the limit. A real change waits for all work in
// flight and loses the picture.
void tarn_vk_resize(tarn_vk *vk, int32_t w, int32_t h) {
    if (dead(vk) || w < 1 || h < 1 || (w == vk->frame.width && h == vk->frame.height)) return;
    if (w > vk->max_side || h > vk->max_side) return;
    make_target(vk, w, h);
}
// Tells picture_exchange that the frame being built draws the last frame's picture, so the copy is
// kept up.
void tarn_vk_frame_used(tarn_vk *vk) {
    if (vk) vk->used_now = 1;
}
// Hands out the counts since the last call and starts them again from zero.
void tarn_vk_take_stats(tarn_vk *vk, uint32_t *draws, uint32_t *indices) {
    if (draws) *draws = vk ? vk->stat_draws : 0;
    if (indices) *indices = vk ? vk->stat_indices : 0;
    if (vk) vk->stat_draws = vk->stat_indices = 0;
}


namespace {

// --- pipelines ---

// What differs between the back end's pipelines; everything else is common: triangle lists, no
// culling, one sample, the common layout, dynamic viewport and scissor (and the rest of the
// dynamic states when `dynamic` is 11).
struct pipe_desc {
    VkShaderModule vert, frag;
    const VkPipelineVertexInputStateCreateInfo *input;
    VkPipelineColorBlendAttachmentState blend;
    // How many entries of the dynamic state list to use, from the front: 2 for viewport and
    // scissor, 3 with the blend constants, 11 with all the depth and stencil states.
    uint32_t dynamic;
    VkFormat colour;
    bool depth;
    const VkSpecializationInfo *spec = nullptr;  // the fragment stage's
};

// Builds one pipeline; null means failure, and draws with it are skipped. The warm-up thread runs
// this too, so it only reads from the record fields that stay unchanged meanwhile.
VkPipeline pipeline_build(tarn_vk *vk, const pipe_desc &d) {
    if (dead(vk) || !d.vert || !d.frag) return VK_NULL_HANDLE;
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = d.vert;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.frag;
    stages[1].pName = "main";
    stages[1].pSpecializationInfo = d.spec;
    VkPipelineVertexInputStateCreateInfo none{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed here; the rectangles themselves are set while recording.
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    ds.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &d.blend;
    // The order matters, as pipe_desc picks a leading part of the list.
    VkDynamicState dyn[11] = {VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
                              VK_DYNAMIC_STATE_BLEND_CONSTANTS,    VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
                              VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
                              VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
                              VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
                              VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = d.dynamic;
    dy.pDynamicStates = dyn;
    // Takes the place of a render pass. The formats must be those of the attachments the pipeline
    // is later used with.
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = 1;
    ri.pColorAttachmentFormats = &d.colour;
    ri.depthAttachmentFormat = d.depth ? vk->depth_format : VK_FORMAT_UNDEFINED;
    ri.stencilAttachmentFormat = d.depth ? vk->depth_format : VK_FORMAT_UNDEFINED;
    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &ri;
    ci.stageCount = 2;
    ci.pStages = stages;
    // The full-screen stages bring no vertex buffer; they draw three vertices without any input.
    ci.pVertexInputState = d.input ? d.input : &none;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = d.depth ? &ds : nullptr;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = vk->layout;
    VkPipeline p = VK_NULL_HANDLE;
    if (vk->f.vkCreateGraphicsPipelines(vk->device, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return p;
}

// Writes all four channels with blending off, the state a kind without blending keeps.
VkPipelineColorBlendAttachmentState write_all() {
    VkPipelineColorBlendAttachmentState att{};
    att.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
    return att;
}

// The colour blending of a pipeline kind: 1 B + F, 2 B - F, 3 B + F/4, 5 (B + F)/2 by the blend
// constants; the others write. Kind 2 subtracts the colour only and keeps the target's alpha (the
// picture's semi-transparency mark and the effects' scene mark), as the software frame does:
// subtracting it too would leave 0 there and make the next frame's picture transparent.
VkPipelineColorBlendAttachmentState kind_blend(uint32_t kind) {
    VkPipelineColorBlendAttachmentState att = write_all();
    // With F = 200 and B = 100, kind 3 gives 100 + 200 * 0.25 = 150 and kind 5 gives 200 * 0.5 +
    // 100 * 0.5 = 150. The constants come from draw_pass, so those two kinds depend on it.
    VkBlendFactor sf = VK_BLEND_FACTOR_ONE, df = VK_BLEND_FACTOR_ONE;
    VkBlendOp op = VK_BLEND_OP_ADD;
    // The reversed operation computes target minus source; clamping at zero comes from the
    // normalised format.
    if (kind == 2) op = VK_BLEND_OP_REVERSE_SUBTRACT;
    if (kind == 3) sf = VK_BLEND_FACTOR_CONSTANT_COLOR;
    if (kind == 5) sf = df = VK_BLEND_FACTOR_CONSTANT_COLOR;
    if (kind == 1 || kind == 2 || kind == 3 || kind == 5) {
        att.blendEnable = VK_TRUE;
        att.srcColorBlendFactor = att.srcAlphaBlendFactor = sf;
        att.dstColorBlendFactor = att.dstAlphaBlendFactor = df;
        att.colorBlendOp = att.alphaBlendOp = op;
    }
    if (kind == 2) {
        att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        att.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    return att;
}

// The vertex input of polygon pipelines: the GPU frame's vertices; of mesh pipelines: one float a
// vertex (the corner's order depth), the rest fetched.
const VkVertexInputBindingDescription POLY_BIND{0, sizeof(tarn_gpu_vertex), VK_VERTEX_INPUT_RATE_VERTEX};
// Matches tarn_gpu_vertex by byte offsets; the last attribute takes 8 bytes from offset 40, which
// makes the 48 bytes a vertex that the buffer copies count with.
const VkVertexInputAttributeDescription POLY_ATTRS[7] = {
    {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
    {2, 0, VK_FORMAT_R32_SFLOAT, 20},      {3, 0, VK_FORMAT_R8G8B8A8_UNORM, 24},
    {4, 0, VK_FORMAT_R32_SFLOAT, 28},      {5, 0, VK_FORMAT_R16G16B16A16_UINT, 32},
    {6, 0, VK_FORMAT_R16G16B16A16_UINT, 40}};
const VkVertexInputBindingDescription MESH_BIND{0, 4, VK_VERTEX_INPUT_RATE_VERTEX};
const VkVertexInputAttributeDescription MESH_ATTR{0, 0, VK_FORMAT_R32_SFLOAT, 0};

// The pointers lead to constants that live as long as the program, so the structure can be
// returned by value.
VkPipelineVertexInputStateCreateInfo vertex_input(bool mesh) {
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = mesh ? &MESH_BIND : &POLY_BIND;
    vi.vertexAttributeDescriptionCount = mesh ? 1 : 7;
    vi.pVertexAttributeDescriptions = mesh ? &MESH_ATTR : POLY_ATTRS;
    return vi;
}

VkPipeline pipeline_make(tarn_vk *vk, bool direct, bool ps1, uint32_t kind, bool layer) {
    VkPipelineVertexInputStateCreateInfo vi = vertex_input(false);
    // The eight shaders are numbered by bits: 4 for direct colour, 2 for the ps1 look, 1 for kind
    // 4. Direct colour with the ps1 look and kind 0 uses shader 6. Layers differ further: fewer
    // dynamic states, the presentation's format and no depth.
    pipe_desc d{vk->scene_vert, vk->scene_frag[(direct ? 4 : 0) | (ps1 ? 2 : 0) | (kind == 4 ? 1 : 0)], &vi, kind_blend(kind),
                layer ? 3u : 11u, layer ? vk->present_format : VK_FORMAT_R8G8B8A8_UNORM, !layer};
    return pipeline_build(vk, d);
}

// A scene pipeline (polygons or GPU meshes) with the effect's shade stage as its fragment stage,
// its variant chosen by the specialisation constants {direct, look, kind == 4}.
VkPipeline fx_pipeline_make(tarn_vk *vk, bool direct, bool ps1, uint32_t kind, bool mesh) {
    // Pointed to by `spec`, as is the entry list. Locals will do, because the pipeline is built
    // before this returns.
    const uint32_t values[3] = {direct ? 1u : 0u, ps1 ? 1u : 0u, kind == 4 ? 1u : 0u};
    const VkSpecializationMapEntry entries[3] = {{0, 0, 4}, {1, 4, 4}, {2, 8, 4}};
    VkSpecializationInfo spec{3, entries, sizeof values, values};
    VkPipelineVertexInputStateCreateInfo vi = vertex_input(mesh);
    pipe_desc d{mesh ? vk->mesh_vert : vk->scene_vert, vk->shade_module, &vi, kind_blend(kind), 11u,
                VK_FORMAT_R8G8B8A8_UNORM, true, &spec};
    return pipeline_build(vk, d);
}

// Built on first use and then kept. A failed build leaves the place empty, so it is tried again at
// the next draw.
VkPipeline fx_pipeline_for(tarn_vk *vk, bool direct, bool ps1, uint32_t kind, bool mesh) {
    if (kind >= KINDS || !vk->shade_module) return VK_NULL_HANDLE;
    VkPipeline &p = vk->fx_pipes[mesh][direct][ps1][kind];
    if (!p) p = fx_pipeline_make(vk, direct, ps1, kind, mesh);
    return p;
}

VkPipeline pipeline_for(tarn_vk *vk, bool direct, bool ps1, uint32_t kind, bool layer) {
    if (kind >= KINDS) return VK_NULL_HANDLE;
    if (layer) {
        // The window's format has changed since these were built, or none were built yet. Work
        // that uses the old ones must end before they are destroyed.
        if (vk->layer_format != vk->present_format) {
            wait_all(vk);
            for (auto &a : vk->layer_pipes)
                for (VkPipeline &p : a) {
                    if (p) vk->f.vkDestroyPipeline(vk->device, p, nullptr);
                    p = VK_NULL_HANDLE;
                }
            vk->layer_format = vk->present_format;
        }
        VkPipeline &p = vk->layer_pipes[direct][kind];
        // Layers pass false for the look, so they need no second dimension.
        if (!p) p = pipeline_make(vk, direct, false, kind, true);
        return p;
    }
    VkPipeline &p = vk->scene_pipes[direct][ps1][kind];
    if (!p) p = pipeline_make(vk, direct, ps1, kind, false);
    return p;
}

}  // namespace

// --- GPU meshes and the warm-up ---

namespace {

void module_free(tarn_vk *vk, VkShaderModule *m) {
    if (*m) vk->f.vkDestroyShaderModule(vk->device, *m, nullptr);
    *m = VK_NULL_HANDLE;
}

const VkBufferUsageFlags UNIFORM_USAGE = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
// The first two stay below the 16384 bytes every Vulkan device accepts for a uniform block. The
// third holds 1024 bytes of mesh words followed by 512 bytes of floats.
const VkDeviceSize UNIFORM_SIZES[3] = {16128, 16128, 1536};

VkPipeline mesh_pipeline_make(tarn_vk *vk, bool direct, bool ps1, uint32_t kind) {
    // Like pipeline_make for the scene, with the mesh vertex stage in front of the same fragment
    // shaders. It runs on the warm-up thread as well as on the main one.
    VkPipelineVertexInputStateCreateInfo vi = vertex_input(true);
    pipe_desc d{vk->mesh_vert, vk->scene_frag[(direct ? 4 : 0) | (ps1 ? 2 : 0) | (kind == 4 ? 1 : 0)], &vi,
                kind_blend(kind), 11u, VK_FORMAT_R8G8B8A8_UNORM, true};
    return pipeline_build(vk, d);
}

VkPipeline mesh_pipeline_for(tarn_vk *vk, bool direct, bool ps1, uint32_t kind) {
    if (kind >= KINDS) return VK_NULL_HANDLE;
    VkPipeline &p = vk->mesh_pipes[direct][ps1][kind];
    // The warm-up is building this very look, so wait for it and take over its pipelines rather
    // than build the same one twice. It covers indexed textures only, hence the test of `direct`.
    if (!p && !direct && vk->warm_running && vk->warm_look == (ps1 ? 1 : 0)) warm_join(vk);
    if (!p) p = mesh_pipeline_make(vk, direct, ps1, kind);
    return p;
}

void mesh_set_faces(tarn_vk *vk) {
    // Points both slots' sets at a new records buffer. A set may not be changed while submitted
    // work uses it; mesh_upload has waited for both frames.
    for (vk_slot &s : vk->slots) {
        VkDescriptorBufferInfo bi{vk->faces.buffer, 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = s.mesh_set;
        w.dstBinding = 3;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w.pBufferInfo = &bi;
        vk->f.vkUpdateDescriptorSets(vk->device, 1, &w, 0, nullptr);
    }
}

// Sets up GPU meshes at creation; a device that cannot run them only lacks them.
void mesh_setup(tarn_vk *vk, const VkPhysicalDeviceLimits &limits) {
    // The largest uniform block is 16128 bytes.
    if (limits.maxUniformBufferRange < 16128) return;
    vk->mesh_vert = module_make(vk, tarn_vk_mesh_vert.words, tarn_vk_mesh_vert.size);
    bool ok = vk->mesh_vert != VK_NULL_HANDLE;
    for (vk_slot &s : vk->slots) {
        if (!ok) break;
        VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = vk->desc_pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &vk->mesh_layout;
        ok = vk->f.vkAllocateDescriptorSets(vk->device, &ai, &s.mesh_set) == VK_SUCCESS;
        VkDescriptorBufferInfo bi[3];
        VkWriteDescriptorSet w[3];
        for (int i = 0; i < 3 && ok; i++) {
            ok = buffer_make_for(vk, &s.uniforms[i], UNIFORM_SIZES[i], UNIFORM_USAGE, false);
            if (!ok) break;
            // Zeroed so that a mesh drawn before the first hand-over reads defined values.
            memset(s.uniforms[i].map, 0, (size_t)UNIFORM_SIZES[i]);
            bi[i] = {s.uniforms[i].buffer, 0, UNIFORM_SIZES[i]};
            w[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            w[i].dstSet = s.mesh_set;
            w[i].dstBinding = (uint32_t)i;
            w[i].descriptorCount = 1;
            w[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            w[i].pBufferInfo = &bi[i];
        }
        if (ok) vk->f.vkUpdateDescriptorSets(vk->device, 3, w, 0, nullptr);
    }
    if (!ok) {
        // Takes back what both slots got, so that a half-made setup leaves nothing behind; mesh_ok
        // stays 0.
        for (vk_slot &s : vk->slots) {
            for (vk_buffer &b : s.uniforms) buffer_free(vk, &b);
            set_free(vk, &s.mesh_set);
        }
        module_free(vk, &vk->mesh_vert);
        return;
    }
    vk->mesh_ok = 1;
}

// Step 6 of the end: the face records, the corners' order depths and the uniform blocks into
// the buffers; false when a buffer could not be made (the frame is not posted).
bool mesh_upload(tarn_vk *vk) {
    if (!vk->mesh_ok) return true;
    tarn_gpu_frame &f = vk->frame;
    vk_slot &s = vk->slots[vk->cur];
    if (vk->rec_pending && vk->rec_total > 0) {
        // The records are shared by both frames in flight, so neither may still be reading them
        // when they change.
        wait_frame(vk);
        wait_other(vk);
        // Each face record takes 128 bytes.
        VkDeviceSize need = (VkDeviceSize)vk->rec_total * 128;
        if (vk->faces.size < need) {
            buffer_free(vk, &vk->faces);
            // A quarter more than needed, so that a slowly growing scene does not remake it each
            // time: 1000 records need 128000 bytes and get 160000. The new buffer is empty, so all
            // records are copied, not only the changed ones.
            if (!buffer_make_for(vk, &vk->faces, need + need / 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false))
                return false;
            mesh_set_faces(vk);
            memcpy(vk->faces.map, vk->recs, (size_t)need);
        } else {
            // The buffer still holds the earlier records, so only the changed range is copied, cut
            // off at the total.
            int32_t first = vk->rec_first, end = vk->rec_first + vk->rec_count;
            if (end > vk->rec_total) end = vk->rec_total;
            if (first < end)
                memcpy((uint8_t *)vk->faces.map + (size_t)first * 128, (const uint8_t *)vk->recs + (size_t)first * 128,
                       (size_t)(end - first) * 128);
        }
        vk->rec_pending = 0;
    }
    if (vk->faces.buffer) {
        // 16 bytes of order depths for each record the buffer has room for, one float for each of
        // four corners: 160000 bytes of records give 1250 * 16 = 20000.
        VkDeviceSize need = vk->faces.size / 128 * 16;
        if (s.order.size < need) {
            buffer_free(vk, &s.order);
            if (!buffer_make_for(vk, &s.order, need, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false)) return false;
        }
        // Copies only the range of depths the frame filled in, and only if it lies within both the
        // source and the buffer.
        if (f.face_depth && f.face_hi > f.face_lo && f.face_hi <= f.face_depth_cap &&
            (VkDeviceSize)f.face_hi * 4 <= s.order.size)
            memcpy((float *)s.order.map + f.face_lo, f.face_depth + f.face_lo, (size_t)(f.face_hi - f.face_lo) * 4);
    }
    // Each slot has its own uniform buffers, already free because the frame's end waited for this
    // slot. Without a hand-over they keep what they held.
    if (vk->u_nodes) {
        memcpy(s.uniforms[0].map, vk->u_nodes, 16128);
        memcpy(s.uniforms[1].map, vk->u_lights, 16128);
        memcpy(s.uniforms[2].map, vk->u_meshes, 1024);
        memcpy((uint8_t *)s.uniforms[2].map + 1024, vk->u_floats, 512);
        vk->u_nodes = vk->u_lights = vk->u_meshes = nullptr;
        vk->u_floats = nullptr;
    }
    return true;
}

// The warm-up thread: the wanted mesh pipelines of its look, kinds 4, 0, 5, 1, 2, 3.
void *warm_work(void *arg) {
    tarn_vk *vk = (tarn_vk *)arg;
    static const uint32_t order[6] = {4, 0, 5, 1, 2, 3};
    for (uint32_t k : order) {
        // Looked at between two pipelines; the one being built is always finished.
        if (vk->warm_stop.load(std::memory_order_acquire)) break;
        if (vk->warm_want[k]) vk->warm_result[k] = mesh_pipeline_make(vk, false, vk->warm_look != 0, k);
    }
    // Released after all results are written. It lets a poll see that joining will not block for
    // long.
    vk->warm_done.store(1, std::memory_order_release);
    return nullptr;
}

// Joins the warm-up and adopts what it built.
void warm_join(tarn_vk *vk) {
    // May be called when nothing is running; the results are then null and the loop does nothing.
    if (vk->warm_running) {
        pthread_join(vk->warm_thread, nullptr);
        vk->warm_running = 0;
    }
    for (uint32_t k = 0; k < KINDS; k++) {
        VkPipeline p = vk->warm_result[k];
        vk->warm_result[k] = VK_NULL_HANDLE;
        if (!p) continue;
        VkPipeline &slot = vk->mesh_pipes[0][vk->warm_look][k];
        // The place was filled on the main thread in the meantime, so the spare one is destroyed.
        if (slot)
            vk->f.vkDestroyPipeline(vk->device, p, nullptr);
        else
            slot = p;
    }
}

}  // namespace

int tarn_vk_mesh_capable(tarn_vk *vk) { return vk && vk->mesh_ok && !dead(vk) ? 1 : 0; }

void tarn_vk_mesh_records(tarn_vk *vk, const void *records, int32_t first, int32_t count, int32_t total) {
    // Hands over the face records for the next end: the whole array of `total`, of which `count`
    // from `first` have changed. Only the pointer is kept. A null pointer or an empty array
    // withdraws whatever was handed over before, the uniforms included.
    if (!vk || !vk->mesh_ok) return;
    if (!records || total < 1) {
        vk->rec_pending = 0;
        vk->u_nodes = vk->u_lights = vk->u_meshes = nullptr;
        vk->u_floats = nullptr;
        return;
    }
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // Two hand-overs before one end are merged into the range that spans both: 10 to 20 and 30 to
    // 35 become 10 to 35. Otherwise the first change would be lost.
    if (vk->rec_pending) {
        int32_t end = vk->rec_first + vk->rec_count > first + count ? vk->rec_first + vk->rec_count : first + count;
        first = first < vk->rec_first ? first : vk->rec_first;
        count = end - first;
    }
    vk->recs = records;
    vk->rec_first = first;
    vk->rec_count = count;
    vk->rec_total = total;
    vk->rec_pending = 1;
}

void tarn_vk_mesh_frame(tarn_vk *vk, const uint32_t *nodes, const uint32_t *lights, const uint32_t *meshes,
                        const float *floats, int original) {
    // Hands over the uniform blocks for the next end. The four arrays are read there, not here, so
    // they must stay valid and hold 16128, 16128, 1024 and 512 bytes.
    if (!vk || !vk->mesh_ok || !nodes || !lights || !meshes || !floats) return;
    vk->frame.meshes_drawn = 1;
    vk->frame.meshes_original = original ? 1 : 0;
    vk->u_nodes = nodes;
    vk->u_lights = lights;
    vk->u_meshes = meshes;
    vk->u_floats = floats;
}

int tarn_vk_warm_begin(tarn_vk *vk) {
    // Starts building the mesh pipelines of the current look on a thread of its own. Answers 1
    // when it was started, 0 when it is not possible, one is already running or nothing is
    // missing.
    if (dead(vk) || !vk->mesh_ok || !vk->mesh_vert || vk->warm_running) return 0;
    vk->warm_look = vk->ps1 ? 1 : 0;
    bool any = false;
    for (uint32_t k = 0; k < KINDS; k++) {
        vk->warm_want[k] = vk->mesh_pipes[0][vk->warm_look][k] ? 0 : 1;
        vk->warm_result[k] = VK_NULL_HANDLE;
        any = any || vk->warm_want[k];
    }
    if (!any) return 0;
    // Reset before the thread starts, as it reads one and sets the other.
    vk->warm_stop.store(0, std::memory_order_release);
    vk->warm_done.store(0, std::memory_order_release);
    vk->warm_running = pthread_create(&vk->warm_thread, nullptr, warm_work, vk) == 0;
    return vk->warm_running ? 1 : 0;
}

int tarn_vk_warm_wait(tarn_vk *vk) {
    if (!vk) return 0;
    // Answers whether there was a warm-up to wait for.
    bool was = vk->warm_running != 0;
    warm_join(vk);
    return was ? 1 : 0;
}

int tarn_vk_warm_done(tarn_vk *vk) {
    // A poll that does not block while pipelines are being built. Once they are finished it joins
    // the thread, so this is also where they come into use. Nothing running counts as done.
    if (!vk || !vk->warm_running) return 1;
    if (!vk->warm_done.load(std::memory_order_acquire)) return 0;
    warm_join(vk);
    return 1;
}

namespace {

// --- drawing batches ---

bool blended_value(int32_t blend) { return blend == 1 || blend == 2 || blend == 3 || blend == 5; }

// The set a batch samples and whether it is direct colour; null skips the batch.
VkDescriptorSet batch_set(tarn_vk *vk, const tarn_gpu_batch &b, bool *direct) {
    *direct = false;
    if (b.texture == 0) return VK_NULL_HANDLE;
    // Texture number and place are already in the vertices, so batches of different atlas textures
    // can share this set.
    if (b.texture == TARN_GPU_ATLAS) return vk->atlas_set;
    if (b.texture == TARN_GPU_PICTURE) {
        *direct = true;
        // Null while no copy exists, which leaves the batch out.
        return vk->copy_sets[0];
    }
    if (b.texture < 1 || b.texture > vk->record_cap) return VK_NULL_HANDLE;
    const vk_tex &r = vk->records[b.texture - 1];
    if (r.base.kind == TARN_GPU_DIRECT) {
        *direct = true;
        return r.set;
    }
    if (r.base.kind != TARN_GPU_INDEXED) return VK_NULL_HANDLE;
    // An indexed texture without a place in the atlas has its own images and the set that goes
    // with them.
    return r.base.in_atlas ? vk->atlas_set : r.set;
}

// What a recording has set, so that only changes are recorded.
struct draw_state {
    // The starting values of -1, and the impossible compare operation, match no real state, so the
    // first use of each is recorded. `far` starts at 0 because rendering begins with the full
    // depth range.
    VkCommandBuffer cmd;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    int depth_test = -1, depth_write = -1, far = 0, stencil = -1;
    VkCompareOp compare = VK_COMPARE_OP_MAX_ENUM;
    float constant = -1;
    int pass = -1;
    vk_pc pc{};
    float vp_w = 0, vp_h = 0;
    bool layer = false, ps1 = false, mesh = false;
    bool fx = false;  // the scene frame's draws while a shade stage is loaded
    int32_t vertex_base = 0, index_base = 0;
};

void st_depth(tarn_vk *vk, draw_state &s, int test, VkCompareOp compare, int write, int far) {
    // Each state is recorded only when it differs from the last one recorded.
    if (test != s.depth_test) {
        vk->f.vkCmdSetDepthTestEnable(s.cmd, (VkBool32)test);
        s.depth_test = test;
    }
    if (test && compare != s.compare) {
        vk->f.vkCmdSetDepthCompareOp(s.cmd, compare);
        s.compare = compare;
    }
    if (write != s.depth_write) {
        vk->f.vkCmdSetDepthWriteEnable(s.cmd, (VkBool32)write);
        s.depth_write = write;
    }
    if (far != s.far) {
        // A minimum depth of 1 maps every vertex to depth 1, the farthest value, whatever its own
        // depth is.
        VkViewport v{0, 0, s.vp_w, s.vp_h, far ? 1.0f : 0.0f, 1.0f};
        vk->f.vkCmdSetViewport(s.cmd, 0, 1, &v);
        s.far = far;
    }
}

void st_stencil(tarn_vk *vk, draw_state &s, int on) {
    if (on == s.stencil) return;
    vk->f.vkCmdSetStencilTestEnable(s.cmd, (VkBool32)on);
    s.stencil = on;
}

// One pass of a batch: pipeline, blend constant, constants, the indexed draw.
void draw_pass(tarn_vk *vk, draw_state &s, bool direct, uint32_t kind, int pass, int32_t first, int32_t count) {
    // A loaded shade stage takes over the scene's draws; otherwise meshes and polygons each have
    // their own pipelines. All are made on first use.
    VkPipeline p = s.fx     ? fx_pipeline_for(vk, direct, s.ps1, kind, s.mesh)
                   : s.mesh ? mesh_pipeline_for(vk, direct, s.ps1, kind)
                            : pipeline_for(vk, direct, s.ps1, kind, s.layer);
    if (!p) return;
    if (p != s.pipeline) {
        vk->f.vkCmdBindPipeline(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
        s.pipeline = p;
    }
    // Kind 3 needs a quarter, kind 5 a half, and the others do not use the constant.
    float c = kind == 3 ? 0.25f : 0.5f;
    if (c != s.constant) {
        float k[4] = {c, c, c, c};
        vk->f.vkCmdSetBlendConstants(s.cmd, k);
        s.constant = c;
    }
    // The whole block is sent each time the pass changes, so fields set by state_begin and
    // state_fx reach the shaders with the first draw.
    if (pass != s.pass) {
        s.pc.pass = pass;
        vk->f.vkCmdPushConstants(s.cmd, vk->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof s.pc, &s.pc);
        s.pass = pass;
    }
    // A mesh's indices address its order depths directly, so the stream's vertex base applies to
    // polygons only.
    vk->f.vkCmdDrawIndexed(s.cmd, (uint32_t)count, 1, (uint32_t)(s.index_base + first), s.mesh ? 0 : s.vertex_base,
                           0);
    vk->stat_draws++;
    vk->stat_indices += (uint32_t)count;
}

// The vertex source of a batch: a mesh batch reads the slot's order buffer and mesh set, a
// polygon batch the vertex buffer; false skips the batch.
bool bind_source(tarn_vk *vk, draw_state &s, bool mesh) {
    vk_slot &slot = vk->slots[vk->cur];
    // Without records, order depths or the mesh set the shader would have nothing to read.
    if (mesh && (!vk->faces.buffer || !slot.order.buffer || !slot.mesh_set)) return false;
    if (mesh == s.mesh) return true;
    VkDeviceSize zero = 0;
    if (mesh) {
        vk->f.vkCmdBindVertexBuffers(s.cmd, 0, 1, &slot.order.buffer, &zero);
        // Set 1 is bound beside the texture in set 0, which stays bound as both belong to the same
        // pipeline layout.
        vk->f.vkCmdBindDescriptorSets(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->layout, 1, 1, &slot.mesh_set, 0,
                                      nullptr);
    } else {
        vk->f.vkCmdBindVertexBuffers(s.cmd, 0, 1, &slot.vertices.buffer, &zero);
    }
    s.mesh = mesh;
    return true;
}

bool bind_batch(tarn_vk *vk, draw_state &s, const tarn_gpu_batch &b, bool *direct) {
    // The source is switched only for a batch that has a set, so a skipped batch leaves the
    // recorded state alone.
    VkDescriptorSet set = batch_set(vk, b, direct);
    if (!set || !bind_source(vk, s, b.mesh != 0)) return false;
    if (set != s.set) {
        vk->f.vkCmdBindDescriptorSets(s.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->layout, 0, 1, &set, 0, nullptr);
        s.set = set;
    }
    return true;
}

void state_begin(tarn_vk *vk, draw_state &s, VkCommandBuffer cmd, float w, float h, bool layer, int ordered,
                 float vp_w, float vp_h) {
    // Starting from fresh values makes the next draw record everything again, which is necessary
    // after a new rendering was begun. (w, h) is the space of the vertices, (vp_w, vp_h) the
    // viewport that st_depth restores.
    s = draw_state{};
    s.cmd = cmd;
    s.layer = layer;
    s.ps1 = !layer && vk->ps1;
    s.vp_w = vp_w;
    s.vp_h = vp_h;
    s.pc.size[0] = w;
    s.pc.size[1] = h;
    s.pc.dither = vk->no_dither ? 0 : 1;
    s.pc.ordered = ordered;
}

// The scene frame's draws go through the shade stage while one is loaded, with the effect's
// time and parameters in the draw constants.
void state_fx(tarn_vk *vk, draw_state &s) {
    // Has to come after state_begin, which wipes the constants, and before the first draw sends
    // them.
    if (!vk->shade_module) return;
    s.fx = true;
    s.pc.time = vk->fx_time;
    memcpy(s.pc.params, vk->fx_params, sizeof s.pc.params);
}

void stencil_ops(tarn_vk *vk, VkCommandBuffer cmd, VkStencilOp depth_fail) {
    // With reference 1 and "not equal", a pixel passes while its stencil value is not 1, and is
    // set to 1 as it is drawn: a masked batch touches each pixel once. `depth_fail` says whether a
    // pixel hidden by depth is marked as well.
    vk->f.vkCmdSetStencilOp(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, depth_fail,
                            VK_COMPARE_OP_NOT_EQUAL);
    vk->f.vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 255);
    vk->f.vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 255);
    vk->f.vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 1);
}

// The batches of a stream in a depth mode; the stream's indices start at `index_base` of the
// bound index buffer and its vertices at `vertex_base`.
void draw_batches_in(tarn_vk *vk, draw_state &s, const tarn_gpu_batch *batches, int32_t n, int32_t depth_mode) {
    // The depth modes: 0 draws without depth; 1 tests all batches and lets only the unblended ones
    // write; 2 tests batches with their own depth and pushes the others to the far end; 3 tests
    // and writes for own depth, and leaves the buffer alone for the rest.
    if (!s.layer) {
        if (depth_mode == 0)
            st_depth(vk, s, 0, VK_COMPARE_OP_LESS, 0, 0);
        else
            st_depth(vk, s, 1, depth_mode == 1 ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_LESS, 1, 0);
        st_stencil(vk, s, 0);
        stencil_ops(vk, s.cmd, VK_STENCIL_OP_KEEP);
    }
    for (int32_t i = 0; i < n; i++) {
        const tarn_gpu_batch &b = batches[i];
        // The mode's low byte is the blending, the bits above it are flags.
        int32_t blend = b.mode & 0xff;
        bool own = (b.mode & TARN_GPU_OWN_DEPTH) != 0;
        bool masked = (b.mode & TARN_GPU_ONCE) != 0;
        if (!s.layer) {
            if (depth_mode == 1)
                st_depth(vk, s, 1, (b.mode & TARN_GPU_LATE) ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_LESS_OR_EQUAL,
                         blend == 0, 0);
            else if (depth_mode == 2)
                st_depth(vk, s, 1, own ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_ALWAYS, 1, own ? 0 : 1);
            else if (depth_mode == 3)
                st_depth(vk, s, 1, own ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_ALWAYS,
                         own && blend == 0 && !masked, 0);
            st_stencil(vk, s, masked ? 1 : 0);
        }
        bool direct = false;
        if (!bind_batch(vk, s, b, &direct)) continue;
        // A batch without blending, or of kind 0, takes a single draw.
        if (!blended_value(blend) || b.kind == 0) {
            draw_pass(vk, s, direct, blended_value(blend) ? (uint32_t)blend : 0, 0, b.first, b.count);
            continue;
        }
        // In mode 3 a blended batch does not write depth, but the unblended first draw of its
        // texels should hide what lies behind. So writing is switched on for that draw alone.
        bool write_once = !s.layer && depth_mode == 3 && own && !masked;
        int was = s.depth_write;
        if (write_once) st_depth(vk, s, s.depth_test, s.compare, 1, s.far);
        // Two draws of the same triangles: pass 1 without blending, then pass 2 with it. The
        // shader tells by the pass number which texels belong to which draw.
        draw_pass(vk, s, direct, 0, 1, b.first, b.count);
        if (write_once) st_depth(vk, s, s.depth_test, s.compare, was, s.far);
        draw_pass(vk, s, direct, (uint32_t)blend, 2, b.first, b.count);
    }
    // Leaves the viewport and the vertex buffer as the next user of the command buffer expects
    // them.
    if (s.far) st_depth(vk, s, s.depth_test, s.compare, s.depth_write, 0);
    if (!s.layer) bind_source(vk, s, false);
}

// Painter's order through the depth buffer: solid triangles nearest first, then the alpha-tested
// ones, then the blended ones in submission order.
void draw_ordered(tarn_vk *vk, draw_state &s) {
    tarn_gpu_frame &f = vk->frame;
    tarn_gpu_stream &m = f.main;
    st_depth(vk, s, 1, VK_COMPARE_OP_LESS, 1, 0);
    st_stencil(vk, s, 0);
    stencil_ops(vk, s.cmd, VK_STENCIL_OP_REPLACE);
    // The three lists lie one after another in the index buffer, in the order in which tarn_vk_end
    // copies them. `base` is where each begins.
    struct list_view {
        const tarn_gpu_batch *batches;
        int32_t batch_count, index_count, base;
    } lists[3] = {{m.batches, m.batch_count, m.index_count, 0},
                  {f.holes.batches, f.holes.batch_count, f.holes.index_count, m.index_count},
                  {f.blended.batches, f.blended.batch_count, f.blended.index_count,
                   m.index_count + f.holes.index_count}};
    for (int l = 0; l < 3; l++) {
        const list_view &lv = lists[l];
        // Blended triangles are tested against the finished depth but do not write, so they do not
        // hide each other.
        if (l == 2) st_depth(vk, s, 1, VK_COMPARE_OP_LESS_OR_EQUAL, 0, 0);
        for (int32_t k = 0; k < lv.batch_count; k++) {
            // The first two lists were submitted back to front and their triangles have been
            // reversed in the buffer, so walking the batches from the last to the first draws the
            // nearest first.
            int32_t i = l == 2 ? k : lv.batch_count - 1 - k;
            const tarn_gpu_batch &b = lv.batches[i];
            // Where a batch lies after its list was reversed: with 30 indices, a batch at 6 of 9
            // indices now begins at 30 - (6 + 9) = 15. The blended list was not reversed.
            int32_t first = l == 2 ? lv.base + b.first : lv.base + lv.index_count - (b.first + b.count);
            int32_t blend = b.mode & 0xff;
            bool masked = (b.mode & TARN_GPU_ONCE) != 0;
            st_stencil(vk, s, masked ? 1 : 0);
            bool direct = false;
            if (!bind_batch(vk, s, b, &direct)) continue;
            if (l == 0) {
                // Kind 4 has a fragment shader of its own for this list.
                draw_pass(vk, s, direct, 4, 0, first, b.count);
            } else if (l == 1) {
                draw_pass(vk, s, direct, 0, (b.mode & TARN_GPU_HOLES_OF_SEMI) ? 1 : 0, first, b.count);
            } else if (b.kind == 0 || !blended_value(blend)) {
                draw_pass(vk, s, direct, b.kind == 0 && blended_value(blend) ? (uint32_t)blend : 0, 0, first, b.count);
            } else {
                // A masked batch draws its unblended part here as well; for the others only the
                // blended draw is made in this list.
                if (masked) draw_pass(vk, s, direct, 0, 1, first, b.count);
                draw_pass(vk, s, direct, (uint32_t)blend, 2, first, b.count);
            }
        }
    }
    bind_source(vk, s, false);
}

// --- the frame's buffers ---

bool buffer_fit(tarn_vk *vk, vk_buffer *b, VkDeviceSize need, VkBufferUsageFlags usage) {
    // Grows to twice the need, dropping the old contents, so it has to be called before anything
    // is written. The buffer may not be in use by the GPU.
    if (b->buffer && b->size >= need) return true;
    buffer_free(vk, b);
    return buffer_make_for(vk, b, need * 2, usage, false);
}

bool buffers_fit(tarn_vk *vk, int64_t vertices, int64_t indices) {
    vk_slot &s = vk->slots[vk->cur];
    // 48 bytes a vertex and 4 an index. The fixed extra, room for 4096 vertices and 6144 indices,
    // keeps small frames from remaking the buffers as they grow.
    return buffer_fit(vk, &s.vertices, (VkDeviceSize)vertices * 48 + 0x30000, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
           buffer_fit(vk, &s.indices, (VkDeviceSize)indices * 4 + 0x6000, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
}

// Copies a stream's vertices and indices to the slot's buffers at the given places.
void stream_copy(tarn_vk *vk, const tarn_gpu_stream &st, int32_t vertex_at, int32_t index_at) {
    // `vertex_at` and `index_at` count elements, not bytes. The indices stay relative to their own
    // stream; the vertex base given to the draws makes up for the offset.
    vk_slot &s = vk->slots[vk->cur];
    if (st.vertex_count > 0)
        memcpy((uint8_t *)s.vertices.map + (size_t)vertex_at * 48, st.vertices, (size_t)st.vertex_count * 48);
    if (st.index_count > 0)
        memcpy((uint32_t *)s.indices.map + index_at, st.indices, (size_t)st.index_count * 4);
}

void rendering_begin_in(tarn_vk *vk, VkCommandBuffer cmd, bool clear_colour, bool clear_depth, int32_t x, int32_t y,
                        int32_t w, int32_t h) {
    // A rectangle without an area stands for the whole target.
    if (w < 1 || h < 1) {
        x = y = 0;
        w = vk->frame.width;
        h = vk->frame.height;
    }
    // The clear colour is 0xRRGGBB.
    uint32_t c = (uint32_t)vk->frame.clear;
    VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    ca.imageView = vk->colour.view;
    ca.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    ca.loadOp = clear_colour ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    ca.clearValue.color = {{(float)((c >> 16) & 255) / 255.0f, (float)((c >> 8) & 255) / 255.0f,
                            (float)(c & 255) / 255.0f, 1.0f}};
    VkRenderingAttachmentInfo da{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    da.imageView = vk->depth.view;
    da.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // The depth and stencil do not survive a rendering, so they are either cleared or left
    // undefined; a caller that uses them has to ask for the clear.
    da.loadOp = clear_depth ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    da.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    da.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{x, y}, {(uint32_t)w, (uint32_t)h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    ri.pDepthAttachment = &da;
    ri.pStencilAttachment = &da;
    vk->f.vkCmdBeginRendering(cmd, &ri);
    // Always the full target, even for a partial rectangle: the rectangle cuts the picture off but
    // does not scale it.
    VkViewport v{0, 0, (float)vk->frame.width, (float)vk->frame.height, 0.0f, 1.0f};
    vk->f.vkCmdSetViewport(cmd, 0, 1, &v);
    VkRect2D sc{{x, y}, {(uint32_t)w, (uint32_t)h}};
    vk->f.vkCmdSetScissor(cmd, 0, 1, &sc);
    float k[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    vk->f.vkCmdSetBlendConstants(cmd, k);
    vk_slot &s = vk->slots[vk->cur];
    VkDeviceSize zero = 0;
    vk->f.vkCmdBindVertexBuffers(cmd, 0, 1, &s.vertices.buffer, &zero);
    vk->f.vkCmdBindIndexBuffer(cmd, s.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
}

// Ends the slot's drawing buffer and posts it.
void post_drawing(tarn_vk *vk) {
    vk_slot &s = vk->slots[vk->cur];
    if (vk->f.vkEndCommandBuffer(s.draw) != VK_SUCCESS) {
        mark_lost(vk, "vkEndCommandBuffer", VK_ERROR_UNKNOWN);
        return;
    }
    // From here the fence is unsignalled, and only the post below can arm it again.
    if (!fence_reset(vk, s.frame_fence, &s.frame_armed)) return;
    vk_post p{s.draw, s.frame_fence, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, 0, &s.frame_armed};
    s.draw_queued = sub_post(vk, p, false, &s.draw_seq);
    s.outstanding = 1;
    // Tells the next tarn_vk_begin to move on to the other slot.
    vk->submitted = 1;
}

// Records the flat layer's streams (kept at vertex_at / index_at of the slot's buffers) over the
// rectangle of the target.
void bake_record(tarn_vk *vk, VkCommandBuffer cmd, const tarn_gpu_stream &st, int32_t w, int32_t h,
                 const int32_t rect[4], int32_t vertex_at, int32_t index_at) {
    bool stencil = false;
    // The stencil needs a defined start only if some batch is masked; the flat layer is drawn
    // without depth.
    for (int32_t i = 0; i < st.batch_count; i++) stencil = stencil || (st.batches[i].mode & TARN_GPU_ONCE);
    full_barrier(vk, cmd);
    rendering_begin_in(vk, cmd, false, stencil, rect[0], rect[1], rect[2], rect[3]);
    draw_state s;
    // The layer's own size is the vertex space and the target's the viewport, so the layer is
    // stretched over the target.
    state_begin(vk, s, cmd, (float)w, (float)h, false, 0, (float)vk->frame.width, (float)vk->frame.height);
    s.vertex_base = vertex_at;
    s.index_base = index_at;
    draw_batches_in(vk, s, st.batches, st.batch_count, 0);
    vk->f.vkCmdEndRendering(cmd);
    full_barrier(vk, cmd);
}

// The last frame's picture: the target and its copy change places while frames draw texture -16.
void picture_exchange(tarn_vk *vk) {
    // Has to run before the rendering begins, because it decides which image is the target. After
    // the exchange `copy` holds the last frame's picture and the new frame overwrites the older
    // one, so nothing is copied.
    if (vk->used_now || vk->used_before) {
        if (!vk->copy.image &&
            image_make(vk, &vk->copy, VK_FORMAT_R8G8B8A8_UNORM, vk->frame.width, vk->frame.height, TARGET_USAGE,
                       VK_IMAGE_ASPECT_COLOR_BIT)) {
            vk->copy_sets[0] = set_make_with(vk, vk->nearest, nullptr, nullptr, &vk->copy);
            vk->copy_sets[1] = set_make_with(vk, vk->linear, nullptr, nullptr, &vk->copy);
        }
        // If the copy could not be made nothing changes, and batches that draw the picture are
        // skipped.
        if (vk->copy.image) {
            vk_image t = vk->colour;
            vk->colour = vk->copy;
            vk->copy = t;
            // The sets name the images' views, so they change places with them.
            for (int i = 0; i < 2; i++) {
                VkDescriptorSet set = vk->target_sets[i];
                vk->target_sets[i] = vk->copy_sets[i];
                vk->copy_sets[i] = set;
            }
        }
        vk->unused_frames = 0;
    } else if (vk->copy.image && ++vk->unused_frames >= 120) {
        // Frames in flight may still sample the copy, so they are waited for first.
        wait_all(vk);
        drop_copy(vk);
        vk->unused_frames = 0;
    }
    vk->used_before = vk->used_now;
    vk->used_now = 0;
}

}  // namespace

void tarn_vk_begin(tarn_vk *vk, uint32_t clear) {
    if (dead(vk)) return;
    // A slot that was not submitted, for example because its frame was dropped, is simply used
    // again.
    if (vk->submitted) frame_next(vk);
    tarn_gpu_frame_begin(&vk->frame, clear);
}

void tarn_vk_end(tarn_vk *vk) {
    // Turns the collected frame into one command buffer and posts it. All streams are first copied
    // into the slot's two buffers; then come, in order, a bake left from the last frame, the
    // uploads, the exchange of target and copy, and the rendering.
    if (dead(vk)) return;
    tarn_gpu_frame &f = vk->frame;
    f.ended = 1;
    vk->still_frame = 0;
    bool ordered = f.order == TARN_GPU_ORDERED;
    // The rectangles queued before the end, as quads of a stream of their own drawn first.
    tarn_gpu_stream &rs = vk->rect_stream;
    rs.vertex_count = rs.index_count = rs.batch_count = 0;
    if (f.rect_count > 0) {
        // tarn_gpu_frame_quad appends to the frame's main stream, so the two streams change places
        // while the rectangles are added.
        std::swap(f.main, rs);
        float depth = f.quad_depth;
        f.quad_depth = ordered ? 0.99998474f : 0.0f;
        for (int32_t i = 0; i < f.rect_count; i++)
            tarn_gpu_frame_quad(&f, f.rects[i].x, f.rects[i].y, f.rects[i].width, f.rects[i].height, f.rects[i].rgb);
        f.quad_depth = depth;
        std::swap(f.main, rs);
    }
    // The slot's buffers and command buffer are written from here on.
    wait_frame(vk);
    if (vk->one_frame) wait_other(vk);
    const tarn_gpu_stream &bk = vk->bake_stream;
    bool bake = vk->bake_pending != 0;
    int64_t vertices = (int64_t)f.main.vertex_count + rs.vertex_count + (bake ? bk.vertex_count : 0);
    int64_t indices = (int64_t)f.main.index_count + f.holes.index_count + f.blended.index_count + rs.index_count +
                      (bake ? bk.index_count : 0);
    // Without buffers the frame is dropped. The main stream is emptied and nothing is posted, so
    // the target keeps its old picture.
    if (!buffers_fit(vk, vertices, indices)) {
        f.main.vertex_count = f.main.index_count = f.main.batch_count = 0;
        return;
    }
    // Reverses the triangles so that the nearest come first; draw_ordered counts on this when it
    // works out where each batch begins.
    if (ordered) {
        tarn_gpu_triangles_reverse(f.main.indices, f.main.index_count);
        tarn_gpu_triangles_reverse(f.holes.indices, f.holes.index_count);
    }
    if (!mesh_upload(vk)) {
        f.main.vertex_count = f.main.index_count = f.main.batch_count = 0;
        return;
    }
    vk_slot &s = vk->slots[vk->cur];
    stream_copy(vk, f.main, 0, 0);
    uint32_t *idx = (uint32_t *)s.indices.map;
    // The index buffer holds the main, hole and blended lists, then the rectangles and the bake.
    // The first three share the main stream's vertices, which begin at 0.
    int32_t at = f.main.index_count;
    if (f.holes.index_count > 0) memcpy(idx + at, f.holes.indices, (size_t)f.holes.index_count * 4);
    at += f.holes.index_count;
    if (f.blended.index_count > 0) memcpy(idx + at, f.blended.indices, (size_t)f.blended.index_count * 4);
    at += f.blended.index_count;
    int32_t rect_v = f.main.vertex_count, rect_i = at;
    stream_copy(vk, rs, rect_v, rect_i);
    int32_t bake_v = rect_v + rs.vertex_count, bake_i = rect_i + rs.index_count;
    if (bake) stream_copy(vk, bk, bake_v, bake_i);

    if (!begin_cmd(vk, s.draw)) {
        mark_lost(vk, "vkBeginCommandBuffer", VK_ERROR_UNKNOWN);
        return;
    }
    if (bake) {
        // The bake completes the last frame's picture, so it has to come before the exchange turns
        // that picture into the copy.
        bake_record(vk, s.draw, bk, vk->bake_w, vk->bake_h, vk->bake_rect, bake_v, bake_i);
        drop_bake(vk);
    }
    // The copies go in front of the rendering that samples them. No image upload may happen
    // between here and the post, as the queue is reset now.
    record_uploads(vk, s.draw);
    vk->upload_count = 0;
    vk->staging_fill = 0;
    // From here on the staging buffer is read by this frame, and image_upload moves to the other
    // slot.
    vk->staging_used = 1;
    full_barrier(vk, s.draw);
    picture_exchange(vk);
    rendering_begin_in(vk, s.draw, true, true, 0, 0, 0, 0);
    draw_state ds;
    float w = (float)f.width, h = (float)f.height;
    if (rs.batch_count > 0) {
        // The rectangles lie behind everything else and are drawn first, without depth.
        state_begin(vk, ds, s.draw, w, h, false, 0, w, h);
        state_fx(vk, ds);
        ds.vertex_base = rect_v;
        ds.index_base = rect_i;
        draw_batches_in(vk, ds, rs.batches, rs.batch_count, 0);
    }
    if (ordered) {
        state_begin(vk, ds, s.draw, w, h, false, 1, w, h);
        state_fx(vk, ds);
        draw_ordered(vk, ds);
    } else {
        // In depth mode 3 the shaders are told by the value 2.
        state_begin(vk, ds, s.draw, w, h, false, f.depth_mode == 3 ? 2 : 0, w, h);
        state_fx(vk, ds);
        draw_batches_in(vk, ds, f.main.batches, f.main.batch_count, f.depth_mode);
    }
    vk->f.vkCmdEndRendering(s.draw);
    full_barrier(vk, s.draw);
    post_drawing(vk);
    // Emptied so that tarn_vk_finish can collect late rectangles in the same stream.
    f.main.vertex_count = f.main.index_count = f.main.batch_count = 0;
}

// Draws the rectangles that arrived after the end.
static void tarn_vk_finish(tarn_vk *vk) {
    if (dead(vk)) return;
    tarn_gpu_frame &f = vk->frame;
    // Runs before anything that shows or reads the picture. Nothing is done before the end or when
    // no rectangle came late.
    if (!f.ended || f.late_rect_count <= 0) return;
    // The slot's drawing buffer is recorded a second time, so its first submission has to be over.
    wait_frame(vk);
    tarn_gpu_stream &m = f.main;
    m.vertex_count = m.index_count = m.batch_count = 0;
    for (int32_t i = 0; i < f.late_rect_count; i++) {
        const tarn_gpu_rect &r = f.late_rects[i];
        tarn_gpu_frame_quad(&f, r.x, r.y, r.width, r.height, r.rgb);
    }
    f.late_rect_count = 0;
    vk_slot &s = vk->slots[vk->cur];
    if (buffers_fit(vk, m.vertex_count, m.index_count) && begin_cmd(vk, s.draw)) {
        stream_copy(vk, m, 0, 0);
        full_barrier(vk, s.draw);
        // Keeps the picture and draws over it.
        rendering_begin_in(vk, s.draw, false, true, 0, 0, 0, 0);
        draw_state ds;
        state_begin(vk, ds, s.draw, (float)f.width, (float)f.height, false, 0, (float)f.width, (float)f.height);
        state_fx(vk, ds);
        draw_batches_in(vk, ds, m.batches, m.batch_count, 0);
        vk->f.vkCmdEndRendering(s.draw);
        full_barrier(vk, s.draw);
        post_drawing(vk);
    }
    m.vertex_count = m.index_count = m.batch_count = 0;
}

namespace {

// A bake needs a finished frame to draw on and a flat layer with something in it.
bool bake_wanted(const tarn_vk *vk) {
    const tarn_gpu_frame &f = vk->frame;
    return f.ended && f.flat.index_count > 0 && f.flat_width > 0 && f.flat_height > 0;
}

void bake_submit(tarn_vk *vk, const tarn_gpu_stream &st, int32_t w, int32_t h, const int32_t rect[4]) {
    // Uses the current slot's command buffer and geometry buffers again, after waiting for what
    // they were last used for.
    wait_frame(vk);
    vk_slot &s = vk->slots[vk->cur];
    if (!buffers_fit(vk, st.vertex_count, st.index_count) || !begin_cmd(vk, s.draw)) return;
    stream_copy(vk, st, 0, 0);
    bake_record(vk, s.draw, st, w, h, rect, 0, 0);
    post_drawing(vk);
}

// A bake set aside is drawn now (before a read-back).
void bake_now(tarn_vk *vk) {
    // A read-back must show the flat layer too, so it cannot wait for the next end.
    if (!vk->bake_pending) return;
    bake_submit(vk, vk->bake_stream, vk->bake_w, vk->bake_h, vk->bake_rect);
    drop_bake(vk);
}

}  // namespace

void tarn_vk_flat_bake(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Draws the flat layer into the target right away, as a submission of its own. The layer's
    // stream is left as it is.
    if (dead(vk) || !bake_wanted(vk)) return;
    tarn_vk_finish(vk);
    int32_t rect[4] = {x, y, w, h};
    bake_submit(vk, vk->frame.flat, vk->frame.flat_width, vk->frame.flat_height, rect);
}

void tarn_vk_flat_bake_later(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (dead(vk) || !bake_wanted(vk)) return;
    tarn_vk_finish(vk);
    tarn_gpu_frame &f = vk->frame;
    // The streams change places, so nothing is copied and the flat layer goes on with the other
    // one's memory. The next tarn_vk_end records the bake in front of its own drawing, which saves
    // a submission.
    std::swap(vk->bake_stream, f.flat);
    f.flat.vertex_count = f.flat.index_count = f.flat.batch_count = 0;
    vk->bake_w = f.flat_width;
    vk->bake_h = f.flat_height;
    vk->bake_rect[0] = x;
    vk->bake_rect[1] = y;
    vk->bake_rect[2] = w;
    vk->bake_rect[3] = h;
    vk->bake_pending = 1;
}

int tarn_vk_read_rect(tarn_vk *vk, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out) {
    // Reads a rectangle of the finished picture. The 64-bit sums keep a large x or w from wrapping
    // past the bounds test.
    if (dead(vk) || !out || x < 0 || y < 0 || w < 1 || h < 1 || (int64_t)x + w > vk->frame.width ||
        (int64_t)y + h > vk->frame.height)
        return 0;
    // Each step adds something the picture should show: late rectangles, a bake set aside, queued
    // uploads. The wait comes last.
    tarn_vk_finish(vk);
    bake_now(vk);
    flush_uploads(vk);
    wait_frame(vk);
    if (!image_read(vk, vk->colour, x, y, w, h, 4)) return 0;
    const uint8_t *p = (const uint8_t *)vk->readback.map;
    // The target holds R, G, B, A bytes: 0x10, 0x20, 0x30 become 0xFF102030. The alpha is
    // replaced, as it carries marks and not opacity.
    for (size_t i = 0; i < (size_t)w * h; i++, p += 4)
        out[i] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    return 1;
}

int tarn_vk_read(tarn_vk *vk, uint32_t *pixels) {
    if (dead(vk)) return 0;
    return tarn_vk_read_rect(vk, 0, 0, vk->frame.width, vk->frame.height, pixels);
}

void tarn_vk_upload_frame(tarn_vk *vk, const uint32_t *pixels, int32_t w, int32_t h) {
    // Replaces the target's contents with a finished picture, changing the target's size to fit
    // when the device allows it; otherwise nothing happens.
    if (dead(vk) || !pixels || w < 1 || h < 1) return;
    if ((w != vk->frame.width || h != vk->frame.height) && w <= vk->max_side && h <= vk->max_side) make_target(vk, w, h);
    if (!vk->colour.image || w != vk->frame.width || h != vk->frame.height) return;
    size_t n = (size_t)w * h;
    uint8_t *rgba = (uint8_t *)tarn_alloc(n * 4);
    if (!rgba) return;
    for (size_t i = 0; i < n; i++) {
        rgba[4 * i] = (uint8_t)(pixels[i] >> 16);
        rgba[4 * i + 1] = (uint8_t)(pixels[i] >> 8);
        rgba[4 * i + 2] = (uint8_t)pixels[i];
        // The source's alpha is not used; the target is made fully opaque.
        rgba[4 * i + 3] = 255;
    }
    wait_all(vk);
    image_upload(vk, vk->colour, 0, 0, w, h, rgba, 4, w);
    flush_uploads(vk);
    tarn_free(rgba);
    vk->still_frame = 1;
}

void tarn_vk_release_readback(tarn_vk *vk) {
    // Gives back memory that is only needed now and then: the read-back, staging and geometry
    // buffers. All are made again on demand.
    if (dead(vk)) return;
    flush_uploads(vk);
    wait_all(vk);
    buffer_free(vk, &vk->readback);
    for (vk_slot &s : vk->slots) buffer_free(vk, &s.staging);
    vk->staging_fill = 0;
    // A bake set aside still needs its stream, so the geometry stays until it has been drawn.
    if (vk->bake_pending) return;
    tarn_gpu_frame_trim(&vk->frame);
    tarn_gpu_stream_free(&vk->bake_stream);
    for (vk_slot &s : vk->slots)
        for (vk_buffer *b : {&s.vertices, &s.indices, &s.screen_v, &s.screen_i, &s.flat_v, &s.flat_i})
            buffer_free(vk, b);
}

// --- presentation ---

namespace {

// The full-screen pipelines: no vertex input, the presentation format, no depth.
VkPipeline cover_pipeline(tarn_vk *vk, VkShaderModule vert, VkShaderModule frag) {
    // Two dynamic states, no input and no depth: the shape shared by the picture, turn, post and
    // screen stages.
    pipe_desc d{vert, frag, nullptr, write_all(), 2, vk->present_format, false};
    return pipeline_build(vk, d);
}

// The picture and turn pipelines for the presentation format; 1 when both exist.
bool picture_ready(tarn_vk *vk) {
    // Drops both pipelines when the format has changed. Making them is tried again on each call as
    // long as one is missing.
    if (vk->cover_format != vk->present_format) {
        wait_all(vk);
        for (VkPipeline *p : {&vk->picture_pipe, &vk->turn_pipe}) {
            if (*p) vk->f.vkDestroyPipeline(vk->device, *p, nullptr);
            *p = VK_NULL_HANDLE;
        }
        vk->cover_format = vk->present_format;
    }
    if (!vk->picture_pipe) vk->picture_pipe = cover_pipeline(vk, vk->blit_vert, vk->picture_frag);
    if (!vk->turn_pipe) vk->turn_pipe = cover_pipeline(vk, vk->turn_vert, vk->turn_frag);
    return vk->picture_pipe && vk->turn_pipe && vk->target_sets[0] && vk->target_sets[1];
}

// A window rectangle in the image of a destination turned by `turns` quarter turns; the window
// is ww x wh.
VkRect2D turned_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh, int turns) {
    // For a window of 1280 x 720 turned once, the rectangle (100, 50) of 200 x 100 lies at (720 -
    // 150, 100) = (570, 100) and is 100 x 200.
    switch (turns & 3) {
    case 1: return {{wh - (y + h), x}, {(uint32_t)h, (uint32_t)w}};
    case 2: return {{ww - (x + w), wh - (y + h)}, {(uint32_t)w, (uint32_t)h}};
    case 3: return {{y, ww - (x + w)}, {(uint32_t)h, (uint32_t)w}};
    default: return {{x, y}, {(uint32_t)w, (uint32_t)h}};
    }
}

// Clips a rectangle to the destination; false when nothing is left.
bool clip_rect(VkRect2D r, int32_t dw, int32_t dh, VkRect2D *out) {
    // The scissor must not be negative or reach past the image, while the viewport keeps the
    // unclipped rectangle, so that clipping does not scale the picture. From -10 with a width of
    // 100, columns 0 to 89 remain.
    int64_t x0 = r.offset.x < 0 ? 0 : r.offset.x, y0 = r.offset.y < 0 ? 0 : r.offset.y;
    int64_t x1 = (int64_t)r.offset.x + r.extent.width, y1 = (int64_t)r.offset.y + r.extent.height;
    if (x1 > dw) x1 = dw;
    if (y1 > dh) y1 = dh;
    if (x1 <= x0 || y1 <= y0) return false;
    *out = {{(int32_t)x0, (int32_t)y0}, {(uint32_t)(x1 - x0), (uint32_t)(y1 - y0)}};
    return true;
}

// Begins a rendering into a view without depth. The clear value is opaque black, the colour of the
// bars around the picture.
void begin_view_op(tarn_vk *vk, VkCommandBuffer cmd, VkImageView view, int32_t dw, int32_t dh,
                   VkAttachmentLoadOp load) {
    VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    ca.imageView = view;
    ca.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    ca.loadOp = load;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    ca.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {(uint32_t)dw, (uint32_t)dh}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    vk->f.vkCmdBeginRendering(cmd, &ri);
}

void begin_view(tarn_vk *vk, VkCommandBuffer cmd, VkImageView view, int32_t dw, int32_t dh, bool clear) {
    begin_view_op(vk, cmd, view, dw, dh, clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD);
}

// Draws a layer stream at a window rectangle of the destination (its own size mapped onto it).
void layer_draw(tarn_vk *vk, VkCommandBuffer cmd, tarn_gpu_stream &layer, int32_t lw, int32_t lh, vk_buffer *vb,
                vk_buffer *ib, int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh, int turns,
                int32_t dw, int32_t dh) {
    if (layer.index_count <= 0 || layer.batch_count <= 0 || lw < 1 || lh < 1 || w < 1 || h < 1) return;
    // These buffers belong to the slot's presentation, whose fence the caller has waited for, so
    // they may be replaced or filled while the command buffer is being recorded.
    if (!buffer_fit(vk, vb, (VkDeviceSize)layer.vertex_count * 48, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !buffer_fit(vk, ib, (VkDeviceSize)layer.index_count * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT))
        return;
    memcpy(vb->map, layer.vertices, (size_t)layer.vertex_count * 48);
    memcpy(ib->map, layer.indices, (size_t)layer.index_count * 4);
    VkRect2D r = turned_rect(x, y, w, h, ww, wh, turns), sc;
    if (!clip_rect(r, dw, dh, &sc)) return;
    VkViewport v{(float)r.offset.x, (float)r.offset.y, (float)r.extent.width, (float)r.extent.height, 0.0f, 1.0f};
    vk->f.vkCmdSetViewport(cmd, 0, 1, &v);
    vk->f.vkCmdSetScissor(cmd, 0, 1, &sc);
    float k[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    vk->f.vkCmdSetBlendConstants(cmd, k);
    VkDeviceSize zero = 0;
    vk->f.vkCmdBindVertexBuffers(cmd, 0, 1, &vb->buffer, &zero);
    vk->f.vkCmdBindIndexBuffer(cmd, ib->buffer, 0, VK_INDEX_TYPE_UINT32);
    draw_state s;
    state_begin(vk, s, cmd, (float)lw, (float)lh, true, 0, v.width, v.height);
    // Matches the constant recorded above, so the first draw with a half does not repeat it.
    s.constant = 0.5f;
    s.pc.turns = turns & 3;
    if (turns & 3) {
        // One rasteriser step in clip space, which is 2 units across: with a step of 1/16 and a
        // width of 1280 it is about 0.0001. Turning changes which side of a pixel an edge falls
        // on, and the signs move it back for each turn.
        float ox = 2.0f * vk->subpixel / v.width, oy = 2.0f * vk->subpixel / v.height;
        s.pc.offset[0] = (turns & 3) == 3 ? -ox : ox;
        s.pc.offset[1] = (turns & 3) == 1 ? -oy : oy;
    }
    draw_batches_in(vk, s, layer.batches, layer.batch_count, 0);
}

// The post stage's pipeline for the presentation format; 1 when it and the picture set exist.
bool post_ready(tarn_vk *vk, int filter) {
    // Without a post stage this is false and the picture is drawn in the ordinary way.
    if (!vk->post_module) return false;
    if (vk->post_pipe && vk->post_format != vk->present_format) {
        wait_all(vk);
        vk->f.vkDestroyPipeline(vk->device, vk->post_pipe, nullptr);
        vk->post_pipe = VK_NULL_HANDLE;
    }
    if (!vk->post_pipe) {
        vk->post_pipe = cover_pipeline(vk, vk->blit_vert, vk->post_module);
        vk->post_format = vk->present_format;
    }
    return vk->post_pipe && vk->target_sets[filter ? 1 : 0];
}

// An effect stage over the rectangle r of the destination: the effect time and parameters, the
// render target's size and the output's size in the draw constants.
void stage_draw(tarn_vk *vk, VkCommandBuffer cmd, VkPipeline pipe, VkDescriptorSet set, const float *params,
                VkRect2D r, int32_t dw, int32_t dh) {
    VkRect2D sc;
    if (!clip_rect(r, dw, dh, &sc)) return;
    VkViewport v{(float)r.offset.x, (float)r.offset.y, (float)r.extent.width, (float)r.extent.height, 0.0f, 1.0f};
    vk->f.vkCmdSetViewport(cmd, 0, 1, &v);
    vk->f.vkCmdSetScissor(cmd, 0, 1, &sc);
    vk_pc pc{};
    pc.time = vk->fx_time;
    memcpy(pc.params, params, sizeof pc.params);
    pc.offset[0] = (float)vk->frame.width;
    pc.offset[1] = (float)vk->frame.height;
    float out[2] = {v.width, v.height};
    // The output size goes as two floats into the bytes of `ordered` and `pad`, at offset 64,
    // where the effect stages read it. memcpy keeps the bits as they are.
    memcpy(&pc.ordered, out, sizeof out);
    vk->f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vk->f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->layout, 0, 1, &set, 0, nullptr);
    vk->f.vkCmdPushConstants(cmd, vk->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                             &pc);
    // Three vertices without a buffer; the vertex stage makes a triangle from them that covers the
    // viewport.
    vk->f.vkCmdDraw(cmd, 3, 1, 0, 0);
}

// Keeps a presentation picture (the window-size or the upright one) at w x h in the
// presentation format, remade otherwise once the work using it is done, with its set sampling
// through `sampler`; 1 when both exist.
bool picture_fit(tarn_vk *vk, vk_image *pic, VkDescriptorSet *set, VkSampler sampler, int32_t w, int32_t h) {
    // The window's size or format has changed. A picture that still fits is kept from frame to
    // frame.
    if (pic->image && (pic->width != w || pic->height != h || pic->format != vk->present_format)) {
        wait_all(vk);
        set_free(vk, set);
        image_free(vk, pic);
    }
    if (!pic->image) {
        if (!image_make(vk, pic, vk->present_format, w, h,
                        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                        VK_IMAGE_ASPECT_COLOR_BIT))
            return false;
        *set = set_make_with(vk, sampler, nullptr, nullptr, pic);
    }
    return *set != VK_NULL_HANDLE;
}

// The screen stage's pipeline and the window-size picture (the rectangle's size, in the
// presentation format) with its linear set; 1 when the screen effect applies.
bool screen_ready(tarn_vk *vk, int32_t w, int32_t h) {
    // False without a screen stage, which sends present_record down the direct path.
    if (!vk->screen_module || w < 1 || h < 1) return false;
    if (vk->screen_pipe && vk->screen_format != vk->present_format) {
        wait_all(vk);
        vk->f.vkDestroyPipeline(vk->device, vk->screen_pipe, nullptr);
        vk->screen_pipe = VK_NULL_HANDLE;
    }
    if (!vk->screen_pipe) {
        vk->screen_pipe = cover_pipeline(vk, vk->blit_vert, vk->screen_module);
        vk->screen_format = vk->present_format;
    }
    return vk->screen_pipe && picture_fit(vk, &vk->window_pic, &vk->window_pic_set, vk->linear, w, h);
}

void picture_record(tarn_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageView view, int32_t dw, int32_t dh,
                    int32_t ww, int32_t wh, int filter, int32_t x, int32_t y, int32_t w, int32_t h, int turns,
                    bool screen_layer);

// The picture into a destination image of dw x dh (the window ww x wh turned by `turns`): the
// render target scaled into the window rectangle, then the flat layer over the rectangle and the
// screen layer over the window.
void picture_record(tarn_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageView view, int32_t dw, int32_t dh,
                    int32_t ww, int32_t wh, int filter, int32_t x, int32_t y, int32_t w, int32_t h, int turns,
                    bool screen_layer) {
    tarn_gpu_frame &f = vk->frame;
    vk_slot &slot = vk->slots[vk->cur];
    bool flat = f.flat.index_count > 0 && f.flat_width > 0 && f.flat_height > 0 && view && !vk->still_frame;
    bool screen = screen_layer && f.screen.index_count > 0 && f.screen_width > 0 && f.screen_height > 0 && view;
    // When the rectangle covers the whole window there are no bars, and the clear can be left out.
    bool cover = x < 1 && y < 1 && (int64_t)x + w >= ww && (int64_t)y + h >= wh;
    bool post = view && post_ready(vk, filter);
    // The picture can be drawn in three ways: by the post stage if there is one, by sampling when
    // it is turned or has a layer on top, and otherwise by a plain blit. Sampling allows picture
    // and layers to share one rendering.
    bool sampled = !post && view && (turns || flat || screen) && picture_ready(vk);
    if (post) {
        begin_view(vk, cmd, view, dw, dh, !cover);
        VkRect2D r = turned_rect(x, y, w, h, ww, wh, turns);
        stage_draw(vk, cmd, vk->post_pipe, vk->target_sets[filter ? 1 : 0], vk->fx_params, r, dw, dh);
    } else if (sampled) {
        begin_view(vk, cmd, view, dw, dh, !cover);
        VkRect2D r = turned_rect(x, y, w, h, ww, wh, turns), sc;
        if (clip_rect(r, dw, dh, &sc)) {
            VkViewport v{(float)r.offset.x, (float)r.offset.y, (float)r.extent.width, (float)r.extent.height, 0, 1};
            vk->f.vkCmdSetViewport(cmd, 0, 1, &v);
            vk->f.vkCmdSetScissor(cmd, 0, 1, &sc);
            vk_pc pc{};
            pc.dither = filter;
            // Source texels for each window pixel.
            float sx = (float)f.width / (float)w, sy = (float)f.height / (float)h;
            float a[6];
            switch (turns & 3) {
            case 1: a[0] = 0, a[1] = sx, a[2] = -x * sx, a[3] = -sy, a[4] = 0, a[5] = sy * (float)(wh - y); break;
            case 2: a[0] = -sx, a[1] = 0, a[2] = sx * (float)(ww - x), a[3] = 0, a[4] = -sy, a[5] = sy * (float)(wh - y); break;
            case 3: a[0] = 0, a[1] = -sx, a[2] = sx * (float)(ww - x), a[3] = sy, a[4] = 0, a[5] = -sy * (float)y; break;
            // The rows map a destination pixel to a target texel. A target 320 wide shown at x =
            // 100 with a width of 960 has sx = 1/3, so pixel 400 reads 400/3 - 100/3 = 100. The
            // turned cases are the same mapping with the turn undone.
            default: a[0] = sx, a[1] = 0, a[2] = -x * sx, a[3] = 0, a[4] = sy, a[5] = -y * sy; break;
            }
            // A position exactly on the edge between two texels could fall to either side by
            // rounding. Moving it back by 1/2048 of a texel settles it on the lower one.
            if (!filter) {
                a[2] -= 1.0f / 2048.0f;
                a[5] -= 1.0f / 2048.0f;
            }
            memcpy(pc.params, a, sizeof a);
            // Lets the shader turn texel positions into texture coordinates.
            pc.params[6] = 1.0f / (float)f.width;
            pc.params[7] = 1.0f / (float)f.height;
            vk->f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->picture_pipe);
            vk->f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->layout, 0, 1,
                                          &vk->target_sets[filter ? 1 : 0], 0, nullptr);
            vk->f.vkCmdPushConstants(cmd, vk->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                     sizeof pc, &pc);
            vk->f.vkCmdDraw(cmd, 3, 1, 0, 0);
        }
    } else {
        // The blit path works outside a rendering, so the bars are cleared by a command of their
        // own.
        if (!cover) {
            VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vk->f.vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
            full_barrier(vk, cmd);
        }
        if (vk->colour.image && w > 0 && h > 0) {
            VkImageBlit b{};
            b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            b.srcOffsets[1] = {f.width, f.height, 1};
            b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            b.dstOffsets[0] = {x, y, 0};
            b.dstOffsets[1] = {x + w, y + h, 1};
            vk->f.vkCmdBlitImage(cmd, vk->colour.image, VK_IMAGE_LAYOUT_GENERAL, image, VK_IMAGE_LAYOUT_GENERAL, 1, &b,
                                 filter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        }
        // Nothing goes on top, so no rendering has to be begun.
        if (!flat && !screen) {
            full_barrier(vk, cmd);
            return;
        }
        full_barrier(vk, cmd);
        // Loads what the blit wrote, so that the layers are drawn over it.
        begin_view(vk, cmd, view, dw, dh, false);
    }
    if (flat)
        layer_draw(vk, cmd, f.flat, f.flat_width, f.flat_height, &slot.flat_v, &slot.flat_i, x, y, w, h, ww, wh, turns,
                   dw, dh);
    if (screen)
        layer_draw(vk, cmd, f.screen, f.screen_width, f.screen_height, &slot.screen_v, &slot.screen_i, 0, 0, ww, wh,
                   ww, wh, turns, dw, dh);
    vk->f.vkCmdEndRendering(cmd);
    full_barrier(vk, cmd);
}

// The picture, the flat layer and the screen layer into the destination. With the screen
// effect the picture and the flat layer go into the window-size picture first, and the screen
// stage draws that into the rectangle, under the screen layer.
void present_record(tarn_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageView view, int32_t dw, int32_t dh,
                    int32_t ww, int32_t wh, int filter, int32_t x, int32_t y, int32_t w, int32_t h, int turns) {
    if (!view || !screen_ready(vk, w, h)) {
        picture_record(vk, cmd, image, view, dw, dh, ww, wh, filter, x, y, w, h, turns, true);
        return;
    }
    vk_image &pic = vk->window_pic;
    // The inner picture is its own window: size w x h, at the origin and unturned. Position and
    // turn are applied when the screen stage draws it. The screen layer is left out here because
    // the effect should not touch it.
    picture_record(vk, cmd, pic.image, pic.view, w, h, w, h, filter, 0, 0, w, h, 0, false);
    begin_view(vk, cmd, view, dw, dh, true);
    stage_draw(vk, cmd, vk->screen_pipe, vk->window_pic_set, vk->screen_params, turned_rect(x, y, w, h, ww, wh, turns),
               dw, dh);
    tarn_gpu_frame &f = vk->frame;
    vk_slot &slot = vk->slots[vk->cur];
    if (f.screen.index_count > 0 && f.screen_width > 0 && f.screen_height > 0)
        layer_draw(vk, cmd, f.screen, f.screen_width, f.screen_height, &slot.screen_v, &slot.screen_i, 0, 0, ww, wh,
                   ww, wh, turns, dw, dh);
    vk->f.vkCmdEndRendering(cmd);
    full_barrier(vk, cmd);
}

// Makes what the picture's recording will need (pipelines, the window-size picture) before the
// command buffer is begun: making an image runs one-off work of its own. 1 when the screen
// effect applies.
bool present_prepare(tarn_vk *vk, int filter, int32_t w, int32_t h) {
    // Called for what it makes; the first two answers are asked for again during the recording.
    picture_ready(vk);
    post_ready(vk, filter);
    return screen_ready(vk, w, h);
}

// Whether a turned presentation goes through the upright picture, made here (before recording,
// like the others) at the window's size in the presentation format with its nearest set. The
// effect stages and the blit draw only upright, so when one of them draws the picture, or the
// sampled picture pass is missing, the picture is recorded upright and then turned whole.
bool upright_ready(tarn_vk *vk, int turns, int filter, bool screen, int32_t ww, int32_t wh) {
    if (!(turns & 3)) return false;
    // Sampling can turn the picture by itself, so the detour is taken only when an effect stage
    // draws it or the sampled pass is missing.
    if (picture_ready(vk) && !screen && !post_ready(vk, filter)) return false;
    return vk->turn_pipe && picture_fit(vk, &vk->upright, &vk->upright_set, vk->nearest, ww, wh);
}

// The presentation's picture into its destination (dw x dh: the window ww x wh turned by
// `turns`). Through the upright picture: recorded there unturned, then drawn into the
// destination by the turn stage's triangle over the whole viewport, which covers every pixel
// (so the destination is not loaded). Otherwise straight, turned by the sampled picture pass.
void present_draw(tarn_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageView view, int32_t dw, int32_t dh,
                  int32_t ww, int32_t wh, int filter, int32_t x, int32_t y, int32_t w, int32_t h, int turns,
                  bool upright) {
    if (!upright || !view) {
        present_record(vk, cmd, image, view, dw, dh, ww, wh, filter, x, y, w, h, turns);
        return;
    }
    vk_image &up = vk->upright;
    // The same window, unturned, so every path below works as it would without a turn.
    present_record(vk, cmd, up.image, up.view, ww, wh, ww, wh, filter, x, y, w, h, 0);
    begin_view_op(vk, cmd, view, dw, dh, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    VkViewport v{0.0f, 0.0f, (float)dw, (float)dh, 0.0f, 1.0f};
    VkRect2D sc{{0, 0}, {(uint32_t)dw, (uint32_t)dh}};
    vk->f.vkCmdSetViewport(cmd, 0, 1, &v);
    vk->f.vkCmdSetScissor(cmd, 0, 1, &sc);
    vk_pc pc{};
    // The turn stage reads the number of quarter turns from the pass field.
    pc.pass = turns & 3;
    vk->f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->turn_pipe);
    vk->f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->layout, 0, 1, &vk->upright_set, 0,
                                  nullptr);
    vk->f.vkCmdPushConstants(cmd, vk->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                             &pc);
    vk->f.vkCmdDraw(cmd, 3, 1, 0, 0);
    vk->f.vkCmdEndRendering(cmd);
    full_barrier(vk, cmd);
}

const char *mode_name(VkPresentModeKHR m) {
    return m == VK_PRESENT_MODE_MAILBOX_KHR ? "MAILBOX" : (m == VK_PRESENT_MODE_IMMEDIATE_KHR ? "IMMEDIATE" : "FIFO");
}

// Makes the swapchain for the window; 0, or the failed step's result (1 for a zero extent).
VkResult swapchain_make(tarn_vk *vk, int32_t ww, int32_t wh, int vsync) {
    VkSurfaceCapabilitiesKHR caps{};
    VkResult r = vk->f.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk->physical, vk->surface, &caps);
    if (r != VK_SUCCESS) return r;
    VkExtent2D ext = caps.currentExtent;
    // This width means that the surface has no size of its own and takes the swapchain's, so the
    // window's is used.
    if (ext.width == 0xFFFFFFFFu) ext = {(uint32_t)ww, (uint32_t)wh};
    // A minimised window, for instance. The caller treats this answer as nothing to show, not as
    // an error.
    if (ext.width == 0 || ext.height == 0) return VK_NOT_READY;
    VkSurfaceFormatKHR formats[32];
    uint32_t n = 32;
    r = vk->f.vkGetPhysicalDeviceSurfaceFormatsKHR(vk->physical, vk->surface, &n, formats);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || n == 0) return r != VK_SUCCESS ? r : VK_ERROR_FORMAT_NOT_SUPPORTED;
    // The first format on offer serves when neither of the two preferred 8-bit ones is there.
    VkSurfaceFormatKHR chosen = formats[0];
    for (uint32_t i = 0; i < n; i++)
        if ((formats[i].format == VK_FORMAT_B8G8R8A8_UNORM || formats[i].format == VK_FORMAT_R8G8B8A8_UNORM) &&
            formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            chosen = formats[i];
            break;
        }
    // FIFO waits for the display and is the one mode every surface supports. Without vsync,
    // mailbox is preferred to immediate, and FIFO remains when both are missing.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if (!vsync) {
        VkPresentModeKHR modes[8];
        uint32_t mn = 8;
        if (vk->f.vkGetPhysicalDeviceSurfacePresentModesKHR(vk->physical, vk->surface, &mn, modes) >= 0) {
            bool mailbox = false, immediate = false;
            for (uint32_t i = 0; i < mn && i < 8; i++) {
                mailbox = mailbox || modes[i] == VK_PRESENT_MODE_MAILBOX_KHR;
                immediate = immediate || modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR;
            }
            mode = mailbox ? VK_PRESENT_MODE_MAILBOX_KHR
                           : (immediate ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_FIFO_KHR);
        }
    }
    if ((int32_t)mode != vk->last_mode) {
        tarn_log_at(TARN_LOG_INFO, "vulkan: present mode %s\n", mode_name(mode));
        vk->last_mode = (int32_t)mode;
    }
    VkSurfaceTransformFlagBitsKHR t = caps.currentTransform;
    int turns = t == VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR
                    ? 1
                    : (t == VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR ? 2
                                                                    : (t == VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR ? 3 : 0));
    // After an odd number of quarter turns the images have width and height exchanged: a 1280 x
    // 720 extent gives images of 720 x 1280.
    VkExtent2D image = turns & 1 ? VkExtent2D{ext.height, ext.width} : ext;
    if (!vk->surface_logged) {
        vk->surface_logged = 1;
        tarn_log_at(TARN_LOG_INFO, "vulkan: surface %u x %u, transform 0x%x: %d quarter turns, images %u x %u\n",
                    ext.width, ext.height, (unsigned)t, turns, image.width, image.height);
    }
    // One more than the least, so that an image can be free while the others wait to be shown. A
    // maximum of 0 means no limit.
    uint32_t count = caps.minImageCount + 1;
    if (caps.maxImageCount && count > caps.maxImageCount) count = caps.maxImageCount;
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = vk->surface;
    ci.minImageCount = count;
    ci.imageFormat = chosen.format;
    ci.imageColorSpace = chosen.colorSpace;
    ci.imageExtent = image;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Says that the images are already turned the way the surface is, so the presentation engine
    // need not turn them.
    ci.preTransform = t;
    ci.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    r = vk->f.vkCreateSwapchainKHR(vk->device, &ci, nullptr, &vk->swapchain);
    if (r != VK_SUCCESS) {
        vk->swapchain = VK_NULL_HANDLE;
        return r;
    }
    // The arrays hold 8; VK_INCOMPLETE means that there are more, and the first 8 are taken.
    uint32_t in = 8;
    r = vk->f.vkGetSwapchainImagesKHR(vk->device, vk->swapchain, &in, vk->swap_images);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
        swapchain_free(vk);
        return r;
    }
    // Set before the views are made, so that swapchain_free can destroy the ones that exist when a
    // later one fails.
    vk->swap_count = in;
    for (uint32_t i = 0; i < in; i++) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = vk->swap_images[i];
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = chosen.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        r = vk->f.vkCreateImageView(vk->device, &vi, nullptr, &vk->swap_views[i]);
        if (r != VK_SUCCESS) {
            vk->swap_views[i] = VK_NULL_HANDLE;
            swapchain_free(vk);
            return r;
        }
    }
    vk->swap_format = chosen.format;
    // Layer, picture and stage pipelines made for another format notice the difference at their
    // next use.
    vk->present_format = chosen.format;
    vk->swap_space = chosen.colorSpace;
    vk->swap_window_w = ww;
    vk->swap_window_h = wh;
    vk->swap_w = image.width;
    vk->swap_h = image.height;
    vk->swap_vsync = vsync;
    vk->turns = turns;
    return VK_SUCCESS;
}

}  // namespace

int tarn_vk_set_surface(tarn_vk *vk, uint64_t surface, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (dead(vk)) return 0;
    // The back end takes over the surface: the earlier one is destroyed here and the last one with
    // the back end. The swapchain has to go first, as it was made from it. A zero handle only lets
    // go of the window.
    swapchain_free(vk);
    if (vk->surface && vk->f.vkDestroySurfaceKHR) vk->f.vkDestroySurfaceKHR(vk->instance, vk->surface, nullptr);
    vk->surface = (VkSurfaceKHR)surface;
    if (!vk->surface) return 1;
    VkBool32 ok = VK_FALSE;
    // The support query may be called only when it exists, and a queue family that can draw need
    // not be able to present to this surface.
    if (!vk->swapchain_ext || !vk->f.vkGetPhysicalDeviceSurfaceSupportKHR ||
        vk->f.vkGetPhysicalDeviceSurfaceSupportKHR(vk->physical, vk->family, vk->surface, &ok) != VK_SUCCESS || !ok) {
        fail_text(error, error_size, "%s cannot present to the window", vk->label);
        return 0;
    }
    return 1;
}

int tarn_vk_present(tarn_vk *vk, int32_t ww, int32_t wh, int smooth, int vsync, int32_t x, int32_t y, int32_t w,
                    int32_t h) {
    // Shows the finished picture in the window. Answers 0 when it was posted or there was nothing
    // to show, otherwise the Vulkan result of the step that failed.
    if (dead(vk) || !vk->surface || ww < 1 || wh < 1) return 0;
    tarn_vk_finish(vk);
    // Takes the flag and clears it in one step, so that a report from the submission thread is not
    // lost in between.
    if (vk->stale.exchange(0, std::memory_order_acq_rel)) swapchain_free(vk);
    if (w < 1 || h < 1) {
        x = y = 0;
        w = ww;
        h = wh;
    }
    if (vk->swapchain && (vk->swap_window_w != ww || vk->swap_window_h != wh || vk->swap_vsync != (vsync ? 1 : 0)))
        swapchain_free(vk);
    if (!vk->swapchain) {
        VkResult r = swapchain_make(vk, ww, wh, vsync ? 1 : 0);
        if (r == VK_NOT_READY) return 0;  // a zero extent: nothing to show
        if (r != VK_SUCCESS) return (int)r;
    }
    vk_slot &s = vk->slots[vk->cur];
    // The slot's presentation buffer, its layer buffers and its semaphore are about to be used
    // again, so their last use has to be over.
    wait_seq(vk, s.present_queued, s.present_seq);
    fence_wait(vk, s.present_fence, &s.present_armed);
    if (vk->one_frame) {
        vk_slot &o = vk->slots[vk->cur ^ 1];
        wait_seq(vk, o.present_queued, o.present_seq);
        fence_wait(vk, o.present_fence, &o.present_armed);
    }
    if (dead(vk)) return (int)VK_ERROR_DEVICE_LOST;
    uint32_t index = 0;
    lock(&vk->queue_mutex);
    VkResult r = vk->f.vkAcquireNextImageKHR(vk->device, vk->swapchain, UINT64_MAX, s.acquired, VK_NULL_HANDLE, &index);
    unlock(&vk->queue_mutex);
    // The swapchain is dropped and this picture is not shown; the next call makes a new one.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        swapchain_free(vk);
        return (int)r;
    }
    // A suboptimal image was acquired all the same and has to be presented; its presentation then
    // marks the swapchain as stale.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
        if (r == VK_ERROR_DEVICE_LOST) mark_lost(vk, "vkAcquireNextImageKHR", r);
        return (int)r;
    }
    // Everything that may run one-off work or wait for the GPU is done before the recording
    // begins.
    bool screen = present_prepare(vk, smooth ? 1 : 0, w, h);
    bool upright = upright_ready(vk, vk->turns, smooth ? 1 : 0, screen, ww, wh);
    if (!fence_reset(vk, s.present_fence, &s.present_armed) || !begin_cmd(vk, s.present))
        return (int)VK_ERROR_DEVICE_LOST;
    VkImage image = vk->swap_images[index];
    // The old contents are not needed, as the whole image is drawn, so the undefined layout is
    // right whatever the image was last used for.
    layout_barrier(vk, s.present, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_ASPECT_COLOR_BIT);
    present_draw(vk, s.present, image, vk->swap_views[index], (int32_t)vk->swap_w, (int32_t)vk->swap_h, ww, wh,
                 smooth ? 1 : 0, x, y, w, h, vk->turns, upright);
    layout_barrier(vk, s.present, image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                   VK_IMAGE_ASPECT_COLOR_BIT);
    if (vk->f.vkEndCommandBuffer(s.present) != VK_SUCCESS) return (int)VK_ERROR_DEVICE_LOST;
    // The semaphore goes by the image's index, not by the slot.
    vk_post p{s.present, s.present_fence, s.acquired, vk->finished[index % 8], vk->swapchain, index, &s.present_armed};
    s.present_queued = sub_post(vk, p, true, &s.present_seq);
    vk->submitted = 1;
    return dead(vk) ? (int)VK_ERROR_DEVICE_LOST : 0;
}

int tarn_vk_present_read_turned(tarn_vk *vk, int turns, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y,
                                int32_t w, int32_t h, uint32_t *pixels) {
    // Draws the presentation into an image of its own and hands the pixels back in the window's
    // orientation, so that a turned presentation can be compared with an unturned one.
    if (dead(vk) || !pixels || ww < 1 || wh < 1) return 0;
    turns &= 3;
    tarn_vk_finish(vk);
    bake_now(vk);
    flush_uploads(vk);
    wait_all(vk);
    if (w < 1 || h < 1) {
        x = y = 0;
        w = ww;
        h = wh;
    }
    int32_t dw = turns & 1 ? wh : ww, dh = turns & 1 ? ww : wh;
    // Without a swapchain the format goes back to the default, so that the result does not depend
    // on an earlier window.
    if (!vk->swapchain) vk->present_format = VK_FORMAT_B8G8R8A8_UNORM;
    vk_image im{};
    if (!image_make(vk, &im, vk->present_format, dw, dh,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT))
        return 0;
    int ok = 0;
    vk_buffer buf{};
    bool screen = present_prepare(vk, smooth ? 1 : 0, w, h);
    bool upright = upright_ready(vk, turns, smooth ? 1 : 0, screen, ww, wh);
    if (buffer_make_for(vk, &buf, (VkDeviceSize)dw * dh * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true) &&
        begin_cmd(vk, vk->one_cmd)) {
        full_barrier(vk, vk->one_cmd);
        present_draw(vk, vk->one_cmd, im.image, im.view, dw, dh, ww, wh, smooth ? 1 : 0, x, y, w, h, turns, upright);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {(uint32_t)dw, (uint32_t)dh, 1};
        vk->f.vkCmdCopyImageToBuffer(vk->one_cmd, im.image, VK_IMAGE_LAYOUT_GENERAL, buf.buffer, 1, &region);
        full_barrier(vk, vk->one_cmd);
        if (one_end(vk)) {
            bool bgr = im.format == VK_FORMAT_B8G8R8A8_UNORM || im.format == VK_FORMAT_B8G8R8A8_SRGB;
            const uint8_t *src = (const uint8_t *)buf.map;
            for (int32_t i = 0; i < wh; i++)
                for (int32_t j = 0; j < ww; j++) {
                    int32_t sx = j, sy = i;
                    // Finds where window pixel (j, i) lies in the turned image. With one turn and
                    // a window 720 high, pixel (0, 0) is at column 719 of row 0.
                    if (turns == 1) sx = wh - 1 - i, sy = j;
                    if (turns == 2) sx = ww - 1 - j, sy = wh - 1 - i;
                    if (turns == 3) sx = i, sy = ww - 1 - j;
                    const uint8_t *p = src + ((size_t)sy * dw + sx) * 4;
                    uint32_t r = bgr ? p[2] : p[0], b = bgr ? p[0] : p[2];
                    pixels[(size_t)i * ww + j] = 0xFF000000u | r << 16 | (uint32_t)p[1] << 8 | b;
                }
            ok = 1;
        }
    }
    buffer_free(vk, &buf);
    image_free(vk, &im);
    return ok;
}

int tarn_vk_present_read(tarn_vk *vk, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y, int32_t w, int32_t h,
                         uint32_t *pixels) {
    return tarn_vk_present_read_turned(vk, 0, ww, wh, smooth, x, y, w, h, pixels);
}

int tarn_vk_processor_device(const tarn_vk *vk) { return vk && vk->cpu_device ? 1 : 0; }

// The presentation's picture drawn as tarn_vk_present_read draws it, into an image and a buffer
// kept while the window keeps its size, and copied row by row into the caller's pixels; the
// caller shows them. Nothing is made or freed from frame to frame.
int tarn_vk_present_copy(tarn_vk *vk, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y, int32_t w, int32_t h,
                         uint32_t *pixels, int32_t pitch) {
    // `pitch` counts pixels, not bytes, and may exceed the width.
    if (dead(vk) || !pixels || ww < 1 || wh < 1 || pitch < ww) return 0;
    tarn_vk_finish(vk);
    bake_now(vk);
    flush_uploads(vk);
    // No wait for the frame here: the one-off buffer follows its drawing on the one queue behind
    // a full barrier, so a single wait (its own) covers both. The layers' buffers it fills were
    // last read by the previous copy, which was waited for, or by a swapchain presentation.
    vk_slot &slot = vk->slots[vk->cur];
    wait_seq(vk, slot.present_queued, slot.present_seq);
    fence_wait(vk, slot.present_fence, &slot.present_armed);
    if (w < 1 || h < 1) {
        x = y = 0;
        w = ww;
        h = wh;
    }
    if (!vk->swapchain) vk->present_format = VK_FORMAT_B8G8R8A8_UNORM;
    vk_image &im = vk->shown;
    // No wait is needed before freeing: the image was last used by the previous copy, whose
    // one-off work had finished when it returned.
    if (im.image && (im.width != ww || im.height != wh || im.format != vk->present_format)) {
        image_free(vk, &vk->shown);
        buffer_free(vk, &vk->shown_buf);
    }
    if (!vk->shown.image &&
        (!image_make(vk, &vk->shown, vk->present_format, ww, wh,
                     VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                     VK_IMAGE_ASPECT_COLOR_BIT) ||
         !buffer_make_for(vk, &vk->shown_buf, (VkDeviceSize)ww * wh * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true))) {
        image_free(vk, &vk->shown);
        buffer_free(vk, &vk->shown_buf);
        return 0;
    }
    present_prepare(vk, smooth ? 1 : 0, w, h);
    if (!begin_cmd(vk, vk->one_cmd)) return 0;
    full_barrier(vk, vk->one_cmd);
    // This path is not turned, so the upright picture is not needed.
    present_draw(vk, vk->one_cmd, im.image, im.view, ww, wh, ww, wh, smooth ? 1 : 0, x, y, w, h, 0, false);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {(uint32_t)ww, (uint32_t)wh, 1};
    vk->f.vkCmdCopyImageToBuffer(vk->one_cmd, im.image, VK_IMAGE_LAYOUT_GENERAL, vk->shown_buf.buffer, 1, &region);
    full_barrier(vk, vk->one_cmd);
    if (!one_end(vk)) return 0;
    // As after a swapchain presentation, the next tarn_vk_begin moves to the other slot.
    vk->submitted = 1;
    bool bgr = im.format == VK_FORMAT_B8G8R8A8_UNORM || im.format == VK_FORMAT_B8G8R8A8_SRGB;
    const uint32_t *src = (const uint32_t *)vk->shown_buf.map;
    for (int32_t i = 0; i < wh; i++) {
        const uint32_t *from = src + (size_t)i * ww;
        uint32_t *to = pixels + (size_t)i * pitch;
        if (bgr) {
            // B, G, R, A in memory is 0xAARRGGBB read as a word: only the alpha is set.
            for (int32_t j = 0; j < ww; j++) to[j] = from[j] | 0xFF000000u;
        } else {
            // R, G, B, A in memory reads as 0xAABBGGRR on a little-endian machine, so red and blue
            // change places: 0xFF302010 becomes 0xFF102030.
            for (int32_t j = 0; j < ww; j++) {
                uint32_t v = from[j];
                to[j] = 0xFF000000u | (v & 0xFFu) << 16 | (v & 0xFF00u) | (v >> 16 & 0xFFu);
            }
        }
    }
    return 1;
}

// --- effects, statistics and the memory report ---

namespace {

// A stage's words as SPIR-V: the magic number, a version up to 1.6, and an instruction stream
// whose every word count is at least 1 and stays inside the module.
bool spirv_sound(const uint32_t *words, int64_t words_count) {
    // The header is five words long. The upper bound keeps the size in bytes within 32 bits.
    if (!words || words_count < 5 || words_count > (int64_t)(UINT32_MAX / 4) || words[0] != 0x07230203u) return false;
    uint32_t count = (uint32_t)words_count;
    uint32_t version = words[1];
    // The version word is 0x00MMmm00: the outer bytes must be zero, and 0x00010600 is version 1.6.
    if ((version & 0xFF0000FFu) != 0 || version > 0x00010600u) return false;
    for (uint32_t at = 5; at < count;) {
        // The upper half of an instruction's first word is its length in words, that word
        // included. Zero would keep the loop in place; comparing with what is left avoids a sum
        // that could wrap.
        uint32_t n = words[at] >> 16;
        if (n < 1 || n > count - at) return false;
        at += n;
    }
    return true;
}

// The module of a stage, or null (with the message) when the words are not sound SPIR-V.
bool stage_module(tarn_vk *vk, const uint32_t *words, int64_t count, const char *name, VkShaderModule *out,
                  char *error, size_t error_size) {
    *out = VK_NULL_HANDLE;
    // `out` stays null when the words are refused or the module cannot be made; both end in the
    // same message.
    if (spirv_sound(words, count)) *out = module_make(vk, words, (size_t)count * 4);
    if (*out) return true;
    fail_text(error, error_size, "the %s stage is not SPIR-V", name);
    return false;
}

void fx_free(tarn_vk *vk) {
    // Drops the shade and post stages with all pipelines built from them. They may be in use by
    // frames in flight, hence the wait.
    wait_all(vk);
    fx_pipes_free(vk);
    vk->frame.effect_on = 0;
    if (vk->post_pipe) vk->f.vkDestroyPipeline(vk->device, vk->post_pipe, nullptr);
    vk->post_pipe = VK_NULL_HANDLE;
    module_free(vk, &vk->shade_module);
    module_free(vk, &vk->post_module);
    vk->fx_count = 0;
}

void screen_fx_free(tarn_vk *vk) {
    // The window-size picture goes too, as only the screen effect needs it.
    wait_all(vk);
    if (vk->screen_pipe) vk->f.vkDestroyPipeline(vk->device, vk->screen_pipe, nullptr);
    vk->screen_pipe = VK_NULL_HANDLE;
    module_free(vk, &vk->screen_module);
    set_free(vk, &vk->window_pic_set);
    image_free(vk, &vk->window_pic);
    vk->screen_count = 0;
}

void params_take(float *dst, int32_t *dst_count, const tarn_fx_spirv *e) {
    // At most 8 values are taken and the rest set to zero, so nothing is left over from an earlier
    // effect. The count also limits what the parameter setters may change later.
    int32_t n = e->param_count < 0 ? 0 : (e->param_count > 8 ? 8 : e->param_count);
    for (int32_t i = 0; i < 8; i++) dst[i] = i < n ? e->values[i] : 0.0f;
    *dst_count = n;
}

}  // namespace

int tarn_vk_set_effect(tarn_vk *vk, const tarn_fx_spirv *e, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (dead(vk)) return 0;
    // The old effect goes first in any case, so a failure leaves no effect at all and not the
    // earlier one. A null `e` just turns the effect off.
    fx_free(vk);
    if (!e) return 1;
    bool shade = e->shade && e->shade_words > 0, post = e->post && e->post_words > 0;
    // The post stage is not tried once the shade stage has failed. fx_free then also takes back a
    // shade stage that did load.
    if ((shade && !stage_module(vk, e->shade, e->shade_words, "shade", &vk->shade_module, error, error_size)) ||
        (post && !stage_module(vk, e->post, e->post_words, "post", &vk->post_module, error, error_size))) {
        fx_free(vk);
        return 0;
    }
    if (shade || post) params_take(vk->fx_params, &vk->fx_count, e);
    // With a shade stage the frame is drawn by depth, never in the painter's order.
    vk->frame.effect_on = shade ? 1 : 0;
    return 1;
}

int tarn_vk_set_screen_effect(tarn_vk *vk, const tarn_fx_spirv *e, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (dead(vk)) return 0;
    screen_fx_free(vk);
    // Without a screen stage the call only removes the effect and counts as a success.
    if (!e || !e->screen || e->screen_words < 1) return 1;
    if (!stage_module(vk, e->screen, e->screen_words, "screen", &vk->screen_module, error, error_size)) {
        screen_fx_free(vk);
        return 0;
    }
    params_take(vk->screen_params, &vk->screen_count, e);
    return 1;
}

void tarn_vk_set_effect_params(tarn_vk *vk, const float *values, int32_t count) {
    if (!vk || !values || count < 1) return;
    // Values beyond those the effect was set with are ignored. The new ones reach the shaders with
    // the next recording, without rebuilding anything.
    for (int32_t i = 0; i < count && i < vk->fx_count; i++) vk->fx_params[i] = values[i];
}

void tarn_vk_set_screen_effect_params(tarn_vk *vk, const float *values, int32_t count) {
    if (!vk || !values || count < 1) return;
    for (int32_t i = 0; i < count && i < vk->screen_count; i++) vk->screen_params[i] = values[i];
}

// The one time shared by all three stages.
void tarn_vk_set_time(tarn_vk *vk, float seconds) {
    if (vk) vk->fx_time = seconds;
}
int tarn_vk_effect_on(tarn_vk *vk) { return vk && (vk->shade_module || vk->post_module) ? 1 : 0; }
int tarn_vk_screen_effect_on(tarn_vk *vk) { return vk && vk->screen_module ? 1 : 0; }

namespace {

// Writes the lines of the memory report and adds up what they name. Entries of size zero leave no
// line.
struct report {
    uint64_t total = 0;
    static double mb(uint64_t bytes) { return (double)bytes / 1048576.0; }
    void image(const char *name, const vk_image &im) {
        if (!im.size) return;
        const char *suffix = im.lazy ? "  (lazily allocated: committed by the GPU as it needs)" : "";
        if (im.width >= 1)
            tarn_log_at(TARN_LOG_INFO, "vulkan memory: %-22s %8.2f MB  %d x %d%s\n", name, mb(im.size), im.width,
                        im.height, suffix);
        else
            tarn_log_at(TARN_LOG_INFO, "vulkan memory: %-22s %8.2f MB%s\n", name, mb(im.size), suffix);
        total += im.size;
    }
    // `counted` false prints a line without adding it, for the swapchain, whose memory belongs to
    // the window system, and for the sum itself.
    void bytes(const char *name, uint64_t size, const char *suffix = "", bool counted = true) {
        if (!size) return;
        tarn_log_at(TARN_LOG_INFO, "vulkan memory: %-22s %8.2f MB%s\n", name, mb(size), suffix);
        if (counted) total += size;
    }
};

}  // namespace

void tarn_vk_memory_report(tarn_vk *vk) {
    if (!vk) return;
    report r;
    r.image("target colour", vk->colour);
    r.image("target depth+stencil", vk->depth);
    r.image("last frame's copy", vk->copy);
    r.image("window-size picture", vk->window_pic);
    r.image("upright picture", vk->upright);
    r.image("atlas, index planes", vk->index_plane);
    r.image("atlas, palettes", vk->palette_image);
    // Textures outside the atlas are reported as one sum with the number of their images, not one
    // by one.
    uint64_t own = 0;
    int32_t images = 0;
    for (int32_t i = 0; i < vk->record_cap; i++)
        for (const vk_image *im : {&vk->records[i].index, &vk->records[i].palette, &vk->records[i].direct})
            if (im->size) {
                own += im->size;
                images++;
            }
    char suffix[64];
    snprintf(suffix, sizeof suffix, "  (%d images)", images);
    r.bytes("textures of their own", own, suffix);
    if (vk->swapchain) {
        char s[128];
        snprintf(s, sizeof s, "  (%u images of %d x %d, the window system's; estimated)", vk->swap_count,
                 (int32_t)vk->swap_w, (int32_t)vk->swap_h);
        // Estimated at 4 bytes a pixel: three images of 1280 x 720 make 11059200 bytes, or 10.55
        // MB.
        r.bytes("swapchain", (uint64_t)vk->swap_count * vk->swap_w * vk->swap_h * 4, s, false);
    }
    uint64_t scene = 0, layer = 0, staging = 0;
    for (const vk_slot &s : vk->slots) {
        scene += s.vertices.size + s.indices.size;
        layer += s.screen_v.size + s.screen_i.size + s.flat_v.size + s.flat_i.size;
        staging += s.staging.size;
    }
    r.bytes("scene vertices+indices", scene);
    r.bytes("layer vertices+indices", layer);
    r.bytes("upload staging", staging);
    r.bytes("read-back", vk->readback.size);
    r.image("copied presentation", vk->shown);
    r.bytes("copied presentation's rows", vk->shown_buf.size);
    r.bytes("the engine's total", r.total, "  (without the swapchain)", false);
}
