// Shared helpers of the OpenGL tests: the platform's GL window of a chosen context kind, a back
// end made on it, a wrapping loader that changes what the driver reports, picture comparison and
// PNG output into the build directory. Main thread only, one window at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct tarn_gl;

namespace tt {

// The context kinds a test runs through: TARN_GLES for the window, and the back end's name.
struct gl_kind {
    const char *gles;
    const char *name;
};
extern const gl_kind gl_kinds[3];  // 3.3 core, ES 3.0, the ES 2.0 path

void set_env(const char *name, const char *value);

// An OpenGL window of the kind TARN_GLES asks for, closed with the object.
struct gl_window {
    tarn_platform p{};
    bool open = false;
    explicit gl_window(const char *gles);
    ~gl_window();
    gl_window(const gl_window &) = delete;
    gl_window &operator=(const gl_window &) = delete;
};

// A framebuffer of its own standing in for a window's, to present into and read back.
struct gl_target {
    unsigned fbo = 0, tex = 0;
    int w, h;
    gl_target(int width, int height);
    ~gl_target();
    gl_target(const gl_target &) = delete;
    gl_target &operator=(const gl_target &) = delete;
    // The pixel at (x, y) from the top left as 0xRRGGBB.
    uint32_t at(int x, int y);
    // Every pixel as 0xRRGGBB, rows from the top.
    std::vector<uint32_t> pixels();
};

// What the wrapping loader changes; all off by default. The loader reads the settings at each
// call of the wrapped entry points, so a test sets them before creating the back end and resets
// them with gl_wrap_reset.
struct gl_wrap {
    const char *hide = nullptr;            // this entry point is reported missing
    int32_t max_texture = 0;               // GL_MAX_TEXTURE_SIZE reported when above 0
    int32_t max_uniform_block = 0;         // GL_MAX_UNIFORM_BLOCK_SIZE reported when above 0
    bool fail_packed_storage = false;      // depth-stencil renderbuffer storage fails, out of memory
    const char *drop_extension = nullptr;  // left out of the GL_EXTENSIONS text
};
extern gl_wrap gl_wrapping;
void gl_wrap_reset();
void *gl_wrapping_loader(const char *name);

// A back end of w x h on the current window through `loader` (the platform's by default).
tarn_gl *make_gl(int32_t w, int32_t h, std::string *error = nullptr,
                 void *(*loader)(const char *) = tarn_platform_gl_getproc);

// Writes 0xAARRGGBB pixels as an RGB PNG named `name` in the build directory.
void write_png(const std::string &name, const std::vector<uint32_t> &px, int32_t w, int32_t h);
// The share of pixels whose channels all lie within `tol`; the others white in `diff`.
double share_within(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol,
                    std::vector<uint32_t> *diff = nullptr);
// A log line since `before` holds `part`.
bool logged_since(uint32_t before, const char *part);

}  // namespace tt
