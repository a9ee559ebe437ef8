// OpenGL throughput on the same frames as bench/raster: Mpixel/s for N upright 64 x 64 textured
// sprites (every fourth one additive) and N Gouraud-shaded triangles with legs of 64, in the same
// random layout, drawn into an offscreen framebuffer of 512 x 240, 1280 x 720 and 1920 x 1080.
// This is the reference the software rasteriser is held against (under Mesa's llvmpipe it is a
// CPU renderer too), so the GL side gets the cheaper choices: one RGBA8 texture instead of a
// palette lookup, no dithering, polygons sorted and batched by blend state before timing. A
// frame's time runs from the vertex upload to glFinish after the last draw, the clear done
// beforehand as the software frame's clear is; each figure is the median of 5 frames after one
// warm-up frame. Prints "gl: not available" and exits 0 when no context can be made. Then the
// same frames through the engine's OpenGL and Vulkan back ends (run_backend, run_vulkan).
// Usage: bench_raster_gl [sprites|shaded [WIDTHxHEIGHT [versus]]], as bench_raster; with "versus"
// only the software rasteriser against the plain OpenGL frames, interleaved (see versus).
#include "bench_clock.h"
#include "gfx/gfx.h"
#include "render/renderer_bench.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "platform/platform.h"
#include "writers/gfx_scene.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int SPRITE = 64;
constexpr int SPRITES = 2000;
constexpr int TRIANGLES = 4000;
constexpr double TRIANGLE_AREA = 2048;  // legs of 64: half of 64 x 64
constexpr uint32_t CLEAR = 0x101010;

// The entry points used, looked up by name through the platform layer.
#define GL_ENTRY_POINTS(X)                                                              \
    X(PFNGLGETSTRINGPROC, GetString)                                                    \
    X(PFNGLGETERRORPROC, GetError)                                                      \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                        \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                  \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                      \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                      \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                          \
    X(PFNGLVIEWPORTPROC, Viewport)                                                      \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                  \
    X(PFNGLCLEARPROC, Clear)                                                            \
    X(PFNGLFINISHPROC, Finish)                                                          \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                  \
    X(PFNGLCREATESHADERPROC, CreateShader)                                              \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                              \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                            \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                      \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                              \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                            \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                              \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                  \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                              \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                    \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                            \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                  \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                  \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                    \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                    \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                        \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                  \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                  \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                  \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                            \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                  \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                        \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                          \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                            \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                  \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                            \
    X(PFNGLENABLEPROC, Enable)                                                          \
    X(PFNGLDISABLEPROC, Disable)                                                        \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                    \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)

struct gl_api {
#define GL_MEMBER(type, name) type name;
    GL_ENTRY_POINTS(GL_MEMBER)
#undef GL_MEMBER
};

gl_api gl;

int gl_load() {
    int ok = 1;
#define GL_LOOKUP(type, name)                                       \
    gl.name = (type)tarn_platform_gl_getproc("gl" #name);           \
    if (!gl.name) {                                                 \
        fprintf(stderr, "gl: no entry point gl%s\n", #name);        \
        ok = 0;                                                     \
    }
    GL_ENTRY_POINTS(GL_LOOKUP)
#undef GL_LOOKUP
    return ok;
}

// Position in drawing units, texel coordinates normalised to the texture, colour (128 = 1.0 for
// a textured polygon, as the console shades).
struct vertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};

// A polygon as the frame's sort sees it: its depth, whether it blends, and its vertices' place.
struct element {
    int32_t depth;
    int32_t blend;
    int32_t first;
};

uint32_t g_seed = 12345;
uint32_t next_random() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

const char *VERTEX_SOURCE =
    "uniform vec2 scale;\n"
    "in vec2 pos;\n"
    "in vec2 uv;\n"
    "in vec4 colour;\n"
    "out vec2 v_uv;\n"
    "out vec4 v_colour;\n"
    "void main() {\n"
    "    v_uv = uv;\n"
    "    v_colour = colour;\n"
    "    gl_Position = vec4(pos * scale + vec2(-1.0, 1.0), 0.0, 1.0);\n"
    "}\n";

const char *SPRITE_SOURCE =
    "uniform sampler2D tex;\n"
    "in vec2 v_uv;\n"
    "in vec4 v_colour;\n"
    "out vec4 frag;\n"
    "void main() { frag = texture(tex, v_uv) * v_colour * (255.0 / 128.0); }\n";

const char *SHADED_SOURCE =
    "in vec2 v_uv;\n"
    "in vec4 v_colour;\n"
    "out vec4 frag;\n"
    "void main() { frag = v_colour; }\n";

// Whether a shader compiled (or a program linked); the driver's log goes to stderr when not.
int built(GLuint object, bool shader) {
    GLint ok = 0;
    char log[1024] = "";
    if (shader) {
        gl.GetShaderiv(object, GL_COMPILE_STATUS, &ok);
        if (!ok) gl.GetShaderInfoLog(object, sizeof log, nullptr, log);
    } else {
        gl.GetProgramiv(object, GL_LINK_STATUS, &ok);
        if (!ok) gl.GetProgramInfoLog(object, sizeof log, nullptr, log);
    }
    if (!ok) fprintf(stderr, "gl: %s: %s\n", shader ? "shader" : "program", log);
    return ok ? 1 : 0;
}

GLuint compile(GLenum kind, const char *header, const char *body) {
    GLuint s = gl.CreateShader(kind);
    const char *parts[2] = {header, body};
    gl.ShaderSource(s, 2, parts, nullptr);
    gl.CompileShader(s);
    if (built(s, true)) return s;
    gl.DeleteShader(s);
    return 0;
}

GLuint program(const char *vertex_header, const char *fragment_header, const char *fragment) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_header, VERTEX_SOURCE);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_header, fragment);
    GLuint p = 0;
    if (vs && fs) {
        p = gl.CreateProgram();
        gl.AttachShader(p, vs);
        gl.AttachShader(p, fs);
        gl.BindAttribLocation(p, 0, "pos");
        gl.BindAttribLocation(p, 1, "uv");
        gl.BindAttribLocation(p, 2, "colour");
        gl.LinkProgram(p);
        if (!built(p, false)) {
            gl.DeleteProgram(p);
            p = 0;
        }
    }
    if (vs) gl.DeleteShader(vs);
    if (fs) gl.DeleteShader(fs);
    return p;
}

// The sprite texture of bench/raster with its palette resolved: 15-bit colours, red in the low
// bits, widened to 8 bits a channel.
GLuint sprite_texture() {
    std::vector<uint8_t> rgba(SPRITE * SPRITE * 4);
    for (int i = 0; i < SPRITE * SPRITE; i++) {
        int index = 1 + (i * 7 + i / SPRITE) % 200;
        uint32_t c = (uint32_t)(index * 131 % 0x7fff);
        rgba[i * 4 + 0] = (uint8_t)((c & 31) * 255 / 31);
        rgba[i * 4 + 1] = (uint8_t)((c >> 5 & 31) * 255 / 31);
        rgba[i * 4 + 2] = (uint8_t)((c >> 10 & 31) * 255 / 31);
        rgba[i * 4 + 3] = 255;
    }
    GLuint t = 0;
    gl.GenTextures(1, &t);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, t);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SPRITE, SPRITE, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return t;
}

void put(std::vector<vertex> &out, float x, float y, float u, float v, uint32_t rgb) {
    out.push_back(vertex{x, y, u, v, (uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb, 255});
}

// The frame's polygons in the layout of bench/raster, as triangles in drawing order (farthest
// first, submission order among equals), with the runs of equal blend state.
struct frame_data {
    std::vector<vertex> vertices;
    std::vector<element> runs;  // first vertex and blend of each run; depth unused
};

frame_data build_frame(int w, int h, bool sprites) {
    std::vector<vertex> raw;
    std::vector<element> polys;
    g_seed = 12345;
    int count = sprites ? SPRITES : TRIANGLES;
    for (int k = 0; k < count; k++) {
        float x, y;
        int32_t first = (int32_t)raw.size(), blend = 0;
        if (sprites) {
            x = (float)(next_random() % (uint32_t)(w - SPRITE));
            y = (float)(next_random() % (uint32_t)(h - SPRITE));
            float x1 = x + SPRITE, y1 = y + SPRITE;
            const float corners[6][4] = {{x, y, 0, 0}, {x1, y, 1, 0}, {x1, y1, 1, 1},
                                         {x, y, 0, 0}, {x1, y1, 1, 1}, {x, y1, 0, 1}};
            for (const auto &c : corners) put(raw, c[0], c[1], c[2], c[3], 0x808080);
            blend = k % 4 == 0 ? 1 : 0;
        } else {
            x = (float)(next_random() % (uint32_t)(w - 64));
            y = (float)(next_random() % (uint32_t)(h - 64));
            uint32_t c0 = next_random(), c1 = next_random(), c2 = next_random();
            put(raw, x, y, 0, 0, c0);
            put(raw, x + 64, y, 0, 0, c1);
            put(raw, x, y + 64, 0, 0, c2);
        }
        polys.push_back(element{(int32_t)(next_random() % 4000), blend, first});
    }
    std::stable_sort(polys.begin(), polys.end(), [](const element &a, const element &b) { return a.depth > b.depth; });
    frame_data f;
    int per = sprites ? 6 : 3;
    for (const element &p : polys) {
        if (f.runs.empty() || f.runs.back().blend != p.blend)
            f.runs.push_back(element{0, p.blend, (int32_t)f.vertices.size()});
        f.vertices.insert(f.vertices.end(), raw.begin() + p.first, raw.begin() + p.first + per);
    }
    return f;
}

// Draws one frame into the bound framebuffer; the seconds from upload to finish.
double draw_frame(const frame_data &f, GLuint buffer) {
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Finish();
    double t0 = bench_now();
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(f.vertices.size() * sizeof(vertex)), f.vertices.data(),
                  GL_STREAM_DRAW);
    for (size_t i = 0; i < f.runs.size(); i++) {
        int32_t end = i + 1 < f.runs.size() ? f.runs[i + 1].first : (int32_t)f.vertices.size();
        if (f.runs[i].blend) {
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_ONE, GL_ONE);
        } else {
            gl.Disable(GL_BLEND);
        }
        gl.DrawArrays(GL_TRIANGLES, f.runs[i].first, end - f.runs[i].first);
    }
    gl.Finish();
    return bench_now() - t0;
}

// Whether the last frame drew anything over the clear colour.
int drew_something(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] != (CLEAR >> 16 & 255) || px[i + 1] != (CLEAR >> 8 & 255) || px[i + 2] != (CLEAR & 255)) return 1;
    return 0;
}

const char *g_kind = "";
bool g_versus = false;  // the software rasteriser and this context alternated frame by frame
float g_gl_ms = 0;  // the OpenGL back end's 1920 x 1080 sprite frame in painter's order, for the pick
const char *g_size = "";

std::vector<tarn_poly> bench_frame(tarn_gfx *g, int w, int h, bool sprites);

// The software rasteriser against this context on one frame, the two alternated frame by frame
// in this process so that both see the same load: the median of 15 frames each, in the console
// colour and in full colour (the software frame's time is its tarn_gfx_end), their ratio and the
// load average beside them. The thread counts are TARN_RASTER_THREADS and LP_NUM_THREADS.
void versus(const frame_data &f, GLuint buffer, int w, int h, bool sprites, double pixels) {
    tarn_gfx *g = tarn_gfx_create(w, h);
    std::vector<tarn_poly> polys = bench_frame(g, w, h, sprites);
    const char *what = sprites ? "sprites" : "shaded_triangles";
    for (int ps1 = 1; ps1 >= 0; ps1--) {
        tarn_gfx_set_ps1_colour(g, ps1);
        std::vector<double> soft, hard;
        for (int r = -1; r < 15; r++) {
            tarn_gfx_begin(g, CLEAR);
            for (const tarn_poly &p : polys) tarn_gfx_submit(g, &p);
            double t0 = bench_now();
            tarn_gfx_end(g);
            double t1 = bench_now();
            double gl_time = draw_frame(f, buffer);
            if (r < 0) continue;  // the first of each warms up
            soft.push_back(t1 - t0);
            hard.push_back(gl_time);
        }
        double a = pixels / bench_median(soft) / 1e6, b = pixels / bench_median(hard) / 1e6;
        const char *look = ps1 ? "console_colour" : "full_colour";
        printf("versus_%s_%dx%d_%s_engine: %.1f Mpixel/s\n", what, w, h, look, a);
        printf("versus_%s_%dx%d_%s_gl: %.1f Mpixel/s\n", what, w, h, look, b);
        printf("versus_%s_%dx%d_%s_ratio: %.2f x\n", what, w, h, look, a / b);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) printf("load_average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    tarn_gfx_destroy(g);
}

int run(GLuint sprite_program, GLuint shaded_program, GLuint tex) {
    const int sizes[3][2] = {{512, 240}, {1280, 720}, {1920, 1080}};
    GLuint vao = 0, buffer = 0;
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &buffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(vertex), (const void *)offsetof(vertex, x));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(vertex), (const void *)offsetof(vertex, u));
    gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vertex), (const void *)offsetof(vertex, r));
    for (int a = 0; a < 3; a++) gl.EnableVertexAttribArray((GLuint)a);
    gl.ClearColor((CLEAR >> 16 & 255) / 255.0f, (CLEAR >> 8 & 255) / 255.0f, (CLEAR & 255) / 255.0f, 1.0f);
    int ok = 1;
    for (int kind = 0; kind < 2 && ok; kind++) {
        bool sprites = kind == 0;
        if (g_kind[0] && strcmp(g_kind, sprites ? "sprites" : "shaded") != 0) continue;
        GLuint prog = sprites ? sprite_program : shaded_program;
        gl.UseProgram(prog);
        for (const auto &s : sizes) {
            char size[32];
            snprintf(size, sizeof size, "%dx%d", s[0], s[1]);
            if (g_size[0] && strcmp(g_size, size) != 0) continue;
            GLuint fbo = 0, colour = 0;
            gl.GenRenderbuffers(1, &colour);
            gl.BindRenderbuffer(GL_RENDERBUFFER, colour);
            gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, s[0], s[1]);
            gl.GenFramebuffers(1, &fbo);
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
            if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                fprintf(stderr, "gl: framebuffer of %dx%d incomplete\n", s[0], s[1]);
                ok = 0;
            }
            if (ok) {
                gl.Viewport(0, 0, s[0], s[1]);
                gl.Uniform2f(gl.GetUniformLocation(prog, "scale"), 2.0f / (float)s[0], -2.0f / (float)s[1]);
                if (sprites) {
                    gl.BindTexture(GL_TEXTURE_2D, tex);
                    gl.Uniform1i(gl.GetUniformLocation(prog, "tex"), 0);
                }
                frame_data f = build_frame(s[0], s[1], sprites);
                draw_frame(f, buffer);  // warm: the driver compiles its variants for this state
                GLenum err = gl.GetError();
                if (err != GL_NO_ERROR || !drew_something(s[0], s[1])) {
                    fprintf(stderr, "gl: the warm-up frame failed (error 0x%x)\n", err);
                    ok = 0;
                }
                double pixels = sprites ? (double)SPRITES * SPRITE * SPRITE : TRIANGLES * TRIANGLE_AREA;
                if (g_versus) {
                    if (ok) versus(f, buffer, s[0], s[1], sprites, pixels);
                } else {
                    std::vector<double> times;
                    for (int r = 0; r < 5 && ok; r++) times.push_back(draw_frame(f, buffer));
                    if (ok)
                        printf("gl_%s_%dx%d: %.1f Mpixel/s\n", sprites ? "sprites" : "shaded_triangles", s[0], s[1],
                               pixels / bench_median(times) / 1e6);
                }
                fflush(stdout);
            }
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.DeleteFramebuffers(1, &fbo);
            gl.DeleteRenderbuffers(1, &colour);
        }
    }
    gl.DeleteBuffers(1, &buffer);
    gl.DeleteVertexArrays(1, &vao);
    return ok;
}

// The front set up as the back-end figures draw it (console look, dither, the view) with the
// sprite texture registered, and the frame's polygons in the same random layout as the others.
std::vector<tarn_poly> bench_frame(tarn_gfx *g, int w, int h, bool sprites) {
    tarn_gfx_set_ps1_colour(g, 1);
    tarn_gfx_set_dither(g, 1);
    tarn_gfx_set_view(g, w, h);
    std::vector<uint8_t> idx(SPRITE * SPRITE);
    for (int i = 0; i < SPRITE * SPRITE; i++) idx[i] = (uint8_t)(1 + (i * 7 + i / SPRITE) % 200);
    std::vector<uint16_t> pal(256);
    for (int i = 1; i < 256; i++) pal[i] = (uint16_t)(i * 131 % 0x7fff | (i % 5 == 0 ? 0x8000 : 0));
    int32_t tex = tw::gfx_indexed_texture(g, SPRITE, SPRITE, idx.data(), pal.data(), 1);
    g_seed = 12345;
    std::vector<tarn_poly> polys;
    int count = sprites ? SPRITES : TRIANGLES;
    for (int k = 0; k < count; k++) {
        if (sprites) {
            float x = (float)(next_random() % (uint32_t)(w - SPRITE));
            float y = (float)(next_random() % (uint32_t)(h - SPRITE));
            tarn_poly p = tw::gfx_sprite(tex, x, y, SPRITE, SPRITE, 0, 0, 0);
            p.blend = k % 4 == 0 ? 1 : 0;
            polys.push_back(p);
        } else {
            float x = (float)(next_random() % (uint32_t)(w - 64));
            float y = (float)(next_random() % (uint32_t)(h - 64));
            uint32_t c0 = next_random(), c1 = next_random(), c2 = next_random();
            polys.push_back(tw::gfx_tri(x, y, x + 64, y, x, y + 64, c0, c1, c2, 0));
        }
        int32_t depth = (int32_t)(next_random() % 4000);
        for (int i = 0; i < 4; i++) polys.back().depth[i] = depth;
    }
    return polys;
}

// The same frames through the renderer front and the engine's OpenGL back end, in the console's
// look (palette lookup, dither, both semi-transparency passes), with painter's-order drawing off
// and on: Mpixel/s from the front's begin to the first pixel read back (which waits for the GPU),
// and draw calls a frame. Set TARN_GLES=1 for the ES 3.0 figures.
int run_backend() {
    const int sizes[3][2] = {{512, 240}, {1280, 720}, {1920, 1080}};
    int ok = 1;
    for (const char *order : {"0", "1"}) {
        setenv("TARN_GL_ORDER", order, 1);
        for (int kind = 0; kind < 2 && ok; kind++) {
            bool sprites = kind == 0;
            if (g_kind[0] && strcmp(g_kind, sprites ? "sprites" : "shaded") != 0) continue;
            for (const auto &s : sizes) {
                char size[32];
                snprintf(size, sizeof size, "%dx%d", s[0], s[1]);
                if (g_size[0] && strcmp(g_size, size) != 0) continue;
                char error[256] = "";
                tarn_gl *back = tarn_gl_create(tarn_platform_gl_getproc, s[0], s[1], error, sizeof error);
                if (!back) {
                    fprintf(stderr, "gl: the back end: %s\n", error);
                    ok = 0;
                    break;
                }
                tarn_gfx *g = tarn_gfx_create(s[0], s[1]);
                tarn_gfx_attach_gl(g, back);
                std::vector<tarn_poly> polys = bench_frame(g, s[0], s[1], sprites);
                std::vector<double> times;
                uint32_t draws = 0, vertices = 0;
                for (int r = 0; r < 6; r++) {
                    uint32_t px = 0;
                    tarn_gfx_read_rect(g, 0, 0, 1, 1, &px);
                    tarn_gl_take_stats(back, &draws, &vertices);
                    double t0 = bench_now();
                    tarn_gfx_begin(g, CLEAR);
                    for (const tarn_poly &p : polys) tarn_gfx_submit(g, &p);
                    tarn_gfx_end(g);
                    tarn_gfx_read_rect(g, 0, 0, 1, 1, &px);
                    if (r > 0) times.push_back(bench_now() - t0);  // the first frame warms up
                    tarn_gl_take_stats(back, &draws, &vertices);
                }
                double pixels = sprites ? (double)SPRITES * SPRITE * SPRITE : TRIANGLES * TRIANGLE_AREA;
                if (sprites && s[0] == 1920 && order[0] == '1') g_gl_ms = (float)(bench_median(times) * 1000.0);
                printf("gl_backend_%s_order%s_%s_%s: %.1f Mpixel/s\n", tarn_gl_is_es(back) ? "es3" : "core", order,
                       sprites ? "sprites" : "shaded_triangles", size, pixels / bench_median(times) / 1e6);
                printf("gl_backend_%s_order%s_%s_%s_draws: %u draw calls a frame\n", tarn_gl_is_es(back) ? "es3" : "core",
                       order, sprites ? "sprites" : "shaded_triangles", size, draws);
                fflush(stdout);
                tarn_gfx_attach_gl(g, nullptr);
                tarn_gfx_destroy(g);
                tarn_gl_destroy(back);
            }
        }
    }
    unsetenv("TARN_GL_ORDER");
    return ok;
}

// The same frames through the Vulkan back end on its own device (no window): Mpixel/s from the
// front's begin to the first pixel read back, and the main thread's milliseconds a frame (from
// the first submission to the front's end returning: building, recording and posting; the begin,
// which waits for the frame before last, is left out) with the submission thread off and on,
// frames posted back to back as a game that runs behind does, beside the whole frame's time; then the renderer the record
// would pick from the two back ends' 1920 x 1080 sprite frames. Prints "vulkan: not available"
// without a Vulkan loader.
int run_vulkan() {
    void *loader = tarn_platform_side_vk_open();
    if (!loader) {
        printf("vulkan: not available\n");
        return 1;
    }
    const int sizes[3][2] = {{512, 240}, {1280, 720}, {1920, 1080}};
    float vk_ms = 0;
    int ok = 1;
    for (const char *thread : {"0", "1"}) {
        setenv("TARN_VK_THREAD", thread, 1);
        for (int kind = 0; kind < 2 && ok; kind++) {
            bool sprites = kind == 0;
            if (g_kind[0] && strcmp(g_kind, sprites ? "sprites" : "shaded") != 0) continue;
            for (const auto &s : sizes) {
                char size[32];
                snprintf(size, sizeof size, "%dx%d", s[0], s[1]);
                if (g_size[0] && strcmp(g_size, size) != 0) continue;
                char error[256] = "";
                tarn_vk *back = tarn_vk_create(loader, nullptr, 0, s[0], s[1], error, sizeof error);
                if (!back) {
                    printf("vulkan: not available (%s)\n", error);
                    unsetenv("TARN_VK_THREAD");
                    tarn_platform_side_vk_close();
                    return 1;
                }
                tarn_gfx *g = tarn_gfx_create(s[0], s[1]);
                tarn_gfx_attach_vk(g, back);
                std::vector<tarn_poly> polys = bench_frame(g, s[0], s[1], sprites);
                std::vector<double> times, main_times;
                for (int r = 0; r < 6; r++) {
                    uint32_t px = 0;
                    tarn_gfx_read_rect(g, 0, 0, 1, 1, &px);
                    double t0 = bench_now();
                    tarn_gfx_begin(g, CLEAR);
                    for (const tarn_poly &p : polys) tarn_gfx_submit(g, &p);
                    tarn_gfx_end(g);
                    tarn_gfx_read_rect(g, 0, 0, 1, 1, &px);
                    if (r > 0) times.push_back(bench_now() - t0);
                }
                // Frames back to back, late: the main thread's share of each.
                tarn_vk_set_late(back, 1);
                double start = bench_now();
                for (int r = 0; r < 8; r++) {
                    tarn_gfx_begin(g, CLEAR);
                    double t0 = bench_now();
                    for (const tarn_poly &p : polys) tarn_gfx_submit(g, &p);
                    tarn_gfx_end(g);
                    main_times.push_back(bench_now() - t0);
                }
                uint32_t px = 0;
                tarn_gfx_read_rect(g, 0, 0, 1, 1, &px);
                double frame = (bench_now() - start) / 8;
                double pixels = sprites ? (double)SPRITES * SPRITE * SPRITE : TRIANGLES * TRIANGLE_AREA;
                const char *what = sprites ? "sprites" : "shaded_triangles";
                printf("vk_backend_thread%s_%s_%s: %.1f Mpixel/s\n", thread, what, size,
                       pixels / bench_median(times) / 1e6);
                printf("vk_backend_thread%s_%s_%s_main: %.2f ms a frame\n", thread, what, size,
                       bench_median(main_times) * 1000.0);
                printf("vk_backend_thread%s_%s_%s_frame: %.2f ms a frame\n", thread, what, size, frame * 1000.0);
                if (sprites && s[0] == 1920 && thread[0] == '1') vk_ms = (float)(bench_median(times) * 1000.0);
                fflush(stdout);
                tarn_gfx_attach_vk(g, nullptr);
                tarn_gfx_destroy(g);
                tarn_vk_destroy(back);
            }
        }
    }
    unsetenv("TARN_VK_THREAD");
    tarn_platform_side_vk_close();
    if (g_gl_ms > 0 || vk_ms > 0)
        printf("renderer_pick: %d (OpenGL %.2f ms, Vulkan %.2f ms)\n", (int)tarn_bench_pick(g_gl_ms, vk_ms),
               (double)g_gl_ms, (double)vk_ms);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) g_kind = argv[1];
    if (argc > 2) g_size = argv[2];
    if (argc > 3) g_versus = strcmp(argv[3], "versus") == 0;
    if (!tarn_platform_side_gl_open(nullptr)) {
        printf("gl: not available\n");
        return 0;
    }
    int ok = gl_load();
    if (ok) {
        const char *version = (const char *)gl.GetString(GL_VERSION);
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        printf("gl_renderer: %s\n", renderer ? renderer : "?");
        printf("gl_version: %s\n", version ? version : "?");
        fflush(stdout);
        // The side context may be OpenGL ES 3.0 when no 3.3 core context can be made.
        bool es = version && strncmp(version, "OpenGL ES", 9) == 0;
        const char *vertex_header = es ? "#version 300 es\n" : "#version 330 core\n";
        const char *fragment_header = es ? "#version 300 es\nprecision mediump float;\n" : "#version 330 core\n";
        GLuint sprite_program = program(vertex_header, fragment_header, SPRITE_SOURCE);
        GLuint shaded_program = program(vertex_header, fragment_header, SHADED_SOURCE);
        ok = sprite_program && shaded_program;
        if (ok) {
            GLuint tex = sprite_texture();
            ok = run(sprite_program, shaded_program, tex);
            gl.DeleteTextures(1, &tex);
            gl.UseProgram(0);
            if (ok && !g_versus) ok = run_backend();
            if (ok && !g_versus) ok = run_vulkan();
        }
        if (sprite_program) gl.DeleteProgram(sprite_program);
        if (shaded_program) gl.DeleteProgram(shaded_program);
    }
    tarn_platform_side_gl_close(nullptr);
    return ok ? 0 : 1;
}
