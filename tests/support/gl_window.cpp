/*
 * Gives GL tests a context of a chosen kind, an offscreen colour target to draw into and read
 * back, and a loader that can alter what a back end hears from the driver. GL functions are looked
 * up by name through the platform, so a window has to be open before a target is made, read or
 * destroyed. The loader's wrappers share the gl_wrapping settings, which a test fills in before it
 * creates a back end. Pictures travel as 0xRRGGBB words, top row first.
 */
#include "support/gl_window.h"

#include "gfx/gl_backend.h"
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>

namespace tt {

// The first field is the TARN_GLES value that gl_window takes; null removes the variable instead
// of setting it empty.
const gl_kind gl_kinds[3] = {{nullptr, "OpenGL 3.3"}, {"1", "OpenGL ES 3.0"}, {"2", "OpenGL ES 2.0"}};

void set_env(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// A failed open shows only in the open field, so check that before making any GL call.
gl_window::gl_window(const char *gles) {
    set_env("TARN_GLES", gles);
    open = tarn_platform_open_gl(&p, "gl back end", 160, 120) == 1;
}

gl_window::~gl_window() {
    tarn_platform_close(&p);
    unsetenv("TARN_GLES");
}

namespace {
// Nothing checks the cast: F has to match the GL function's real signature.
template <typename F> F real(const char *name) { return (F)tarn_platform_gl_getproc(name); }
}  // namespace

// The framebuffer is still bound on return, so drawing that follows lands in the texture.
gl_target::gl_target(int width, int height) : w(width), h(height) {
    using gen_t = void (*)(int, unsigned *);
    using bind_t = void (*)(unsigned, unsigned);
    real<gen_t>("glGenFramebuffers")(1, &fbo);
    real<gen_t>("glGenTextures")(1, &tex);
    real<bind_t>("glBindTexture")(0x0DE1, tex);  // GL_TEXTURE_2D
    real<void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void *)>("glTexImage2D")(
        0x0DE1, 0, 0x8058, w, h, 0, 0x1908, 0x1401, nullptr);  // RGBA8 from RGBA bytes
    real<bind_t>("glBindFramebuffer")(0x8D40, fbo);
    real<void (*)(unsigned, unsigned, unsigned, unsigned, int)>("glFramebufferTexture2D")(0x8D40, 0x8CE0, 0x0DE1,
                                                                                         tex, 0);
}

gl_target::~gl_target() {
    real<void (*)(int, const unsigned *)>("glDeleteFramebuffers")(1, &fbo);
    real<void (*)(int, const unsigned *)>("glDeleteTextures")(1, &tex);
}

// GL counts rows from the bottom: with h = 120, y = 0 reads row 119. The target stays bound
// afterwards, and alpha is dropped.
uint32_t gl_target::at(int x, int y) {
    real<void (*)(unsigned, unsigned)>("glBindFramebuffer")(0x8D40, fbo);
    uint8_t px[4] = {};
    real<void (*)(int, int, int, int, unsigned, unsigned, void *)>("glReadPixels")(x, h - 1 - y, 1, 1, 0x1908, 0x1401,
                                                                                    px);
    return (uint32_t)px[0] << 16 | (uint32_t)px[1] << 8 | px[2];
}

std::vector<uint32_t> gl_target::pixels() {
    real<void (*)(unsigned, unsigned)>("glBindFramebuffer")(0x8D40, fbo);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    real<void (*)(int, int, int, int, unsigned, unsigned, void *)>("glReadPixels")(0, 0, w, h, 0x1908, 0x1401,
                                                                                    rgba.data());
    std::vector<uint32_t> out(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &rgba[(size_t(h - 1 - y) * w + x) * 4];
            out[size_t(y) * w + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    return out;
}

gl_wrap gl_wrapping;

void gl_wrap_reset() { gl_wrapping = gl_wrap{}; }

namespace {

enum : unsigned {
    EXTENSIONS = 0x1F03,
    MAX_TEXTURE_SIZE = 0x0D33,
    MAX_UNIFORM_BLOCK_SIZE = 0x8A30,
    DEPTH24_STENCIL8 = 0x88F0,
    OUT_OF_MEMORY = 0x0505,
};

// Outlives the call because wrap_get_string returns a pointer into it; the next filtered query
// overwrites the text.
std::string extensions;
// Set by wrap_storage and cleared by the next wrap_get_error, so one refused allocation reports
// one error.
bool storage_failed;

const unsigned char *wrap_get_string(unsigned name) {
    auto get = real<const unsigned char *(*)(unsigned)>("glGetString");
    const unsigned char *text = get(name);
    // A null text, as a core profile gives for this query, is passed on untouched.
    if (name != EXTENSIONS || !text || !gl_wrapping.drop_extension) return text;
    extensions = (const char *)text;
    size_t at = extensions.find(gl_wrapping.drop_extension);
    if (at != std::string::npos) extensions.erase(at, strlen(gl_wrapping.drop_extension));
    return (const unsigned char *)extensions.c_str();
}

void wrap_get_integer(unsigned name, int *out) {
    real<void (*)(unsigned, int *)>("glGetIntegerv")(name, out);
    // Zero keeps the driver's own limit.
    if (name == MAX_TEXTURE_SIZE && gl_wrapping.max_texture > 0) *out = gl_wrapping.max_texture;
    if (name == MAX_UNIFORM_BLOCK_SIZE && gl_wrapping.max_uniform_block > 0) *out = gl_wrapping.max_uniform_block;
}

void wrap_storage(unsigned target, unsigned format, int w, int h) {
    // The driver never sees the refused request, so the failure has to be reported through
    // wrap_get_error.
    if (format == DEPTH24_STENCIL8 && gl_wrapping.fail_packed_storage) {
        storage_failed = true;
        return;
    }
    real<void (*)(unsigned, unsigned, int, int)>("glRenderbufferStorage")(target, format, w, h);
}

unsigned wrap_get_error() {
    // The made-up error goes first; errors queued in the driver wait for later calls.
    if (storage_failed) {
        storage_failed = false;
        return OUT_OF_MEMORY;
    }
    return real<unsigned (*)()>("glGetError")();
}

}  // namespace

// The hidden name is tested first, so even a wrapped function can be hidden. It counts only at
// lookup, whereas the wrappers read their settings at each call.
void *gl_wrapping_loader(const char *name) {
    if (gl_wrapping.hide && strcmp(name, gl_wrapping.hide) == 0) return nullptr;
    if (strcmp(name, "glGetString") == 0) return (void *)wrap_get_string;
    if (strcmp(name, "glGetIntegerv") == 0) return (void *)wrap_get_integer;
    if (strcmp(name, "glRenderbufferStorage") == 0) return (void *)wrap_storage;
    if (strcmp(name, "glGetError") == 0) return (void *)wrap_get_error;
    return tarn_platform_gl_getproc(name);
}

tarn_gl *make_gl(int32_t w, int32_t h, std::string *error, void *(*loader)(const char *)) {
    char msg[256] = "";
    tarn_gl *gl = tarn_gl_create(loader, w, h, msg, sizeof msg);
    if (error) *error = msg;
    return gl;
}

void write_png(const std::string &name, const std::vector<uint32_t> &px, int32_t w, int32_t h) {
    // A picture with fewer pixels than w * h is skipped silently, since writing it would read past
    // its end.
    if ((size_t)w * (size_t)h <= px.size()) write_rgb_png(std::string(build_dir()) + "/" + name, px.data(), w, h);
}

// The tolerance is inclusive and per channel: at tol 2, 0x102030 matches 0x122030 but not
// 0x132030. Empty or unequal sizes give 0, though diff still marks mismatches in the shared part
// white.
double share_within(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol,
                    std::vector<uint32_t> *diff) {
    size_t good = 0;
    if (diff) diff->assign(a.size(), 0);
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        bool ok = true;
        for (int s = 0; s < 24; s += 8) {
            int d = (int)((a[i] >> s) & 255) - (int)((b[i] >> s) & 255);
            ok = ok && d <= tol && d >= -tol;
        }
        good += ok;
        if (diff && !ok) (*diff)[i] = 0xffffff;
    }
    return a.empty() || a.size() != b.size() ? 0 : (double)good / (double)a.size();
}

// Pass a tarn_log_count() taken before the step under test, so that older lines can't match.
bool logged_since(uint32_t before, const char *part) {
    for (uint32_t i = before; i < tarn_log_count(); i++) {
        char line[256] = "";
        tarn_log_get(i, line, sizeof line, nullptr);
        if (std::string(line).find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace tt
