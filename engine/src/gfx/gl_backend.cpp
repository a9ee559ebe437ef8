// The OpenGL back end. It looks its entry points up by name, decides the context kind from the
// version text (OpenGL 3.3 core, ES 3.0, or the ES 2.0 path without integer textures, vertex
// arrays and ordered drawing), links the scene and picture programs, and draws each GPU frame
// into a render target of its own: by batch in the front's depth mode, or in painter's order
// through the depth buffer. Console textures live as index texels and palette rows in a shared
// atlas of two GL textures; direct-colour textures and textures that do not fit get their own.
#include "gfx/gl_backend.h"

#include "gfx/effects.h"
#include "gfx/gpu_frame.h"
#include "gfx/scene_programs.h"
#include "util/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using GLenum = unsigned;
using GLuint = unsigned;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLbitfield = unsigned;
using GLintptr = ptrdiff_t;
using GLsizeiptr = ptrdiff_t;
using GLchar = char;

// The GL constants this back end uses.
enum : GLenum {
    GL_NO_ERROR = 0,
    GL_TRIANGLES = 0x0004,
    GL_NEVER = 0x0200,
    GL_LESS = 0x0201,
    GL_EQUAL = 0x0202,
    GL_LEQUAL = 0x0203,
    GL_NOTEQUAL = 0x0205,
    GL_ALWAYS = 0x0207,
    GL_ZERO = 0,
    GL_ONE = 1,
    GL_CONSTANT_COLOR = 0x8001,
    GL_FUNC_ADD = 0x8006,
    GL_FUNC_REVERSE_SUBTRACT = 0x800B,
    GL_CULL_FACE = 0x0B44,
    GL_DEPTH_TEST = 0x0B71,
    GL_STENCIL_TEST = 0x0B90,
    GL_BLEND = 0x0BE2,
    GL_SCISSOR_TEST = 0x0C11,
    GL_UNPACK_ROW_LENGTH = 0x0CF2,
    GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_PACK_ALIGNMENT = 0x0D05,
    GL_MAX_TEXTURE_SIZE = 0x0D33,
    GL_TEXTURE_2D = 0x0DE1,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_UNSIGNED_SHORT = 0x1403,
    GL_INT = 0x1404,
    GL_UNSIGNED_INT = 0x1405,
    GL_FLOAT = 0x1406,
    GL_RED = 0x1903,
    GL_RGBA = 0x1908,
    GL_LUMINANCE = 0x1909,
    GL_KEEP = 0x1E00,
    GL_REPLACE = 0x1E01,
    GL_VENDOR = 0x1F00,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
    GL_EXTENSIONS = 0x1F03,
    GL_NEAREST = 0x2600,
    GL_LINEAR = 0x2601,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_CLAMP_TO_EDGE = 0x812F,
    GL_DEPTH_BUFFER_BIT = 0x0100,
    GL_STENCIL_BUFFER_BIT = 0x0400,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_RGBA8 = 0x8058,
    GL_TEXTURE0 = 0x84C0,
    GL_ARRAY_BUFFER = 0x8892,
    GL_ELEMENT_ARRAY_BUFFER = 0x8893,
    GL_PIXEL_UNPACK_BUFFER = 0x88EC,
    GL_STREAM_DRAW = 0x88E0,
    GL_STATIC_DRAW = 0x88E4,
    GL_FRAGMENT_SHADER = 0x8B30,
    GL_VERTEX_SHADER = 0x8B31,
    GL_COMPILE_STATUS = 0x8B81,
    GL_LINK_STATUS = 0x8B82,
    GL_FRAMEBUFFER_BINDING = 0x8CA6,
    GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
    GL_COLOR_ATTACHMENT0 = 0x8CE0,
    GL_DEPTH_ATTACHMENT = 0x8D00,
    GL_STENCIL_ATTACHMENT = 0x8D20,
    GL_DEPTH_STENCIL_ATTACHMENT = 0x821A,
    GL_FRAMEBUFFER = 0x8D40,
    GL_RENDERBUFFER = 0x8D41,
    GL_DEPTH_COMPONENT16 = 0x81A5,
    GL_STENCIL_INDEX8 = 0x8D48,
    GL_DEPTH24_STENCIL8 = 0x88F0,
    GL_MAX_RENDERBUFFER_SIZE = 0x84E8,
    GL_R8UI = 0x8232,
    GL_RED_INTEGER = 0x8D94,
    GL_RGBA_INTEGER = 0x8D99,
    GL_DEPTH = 0x1801,
    GL_STENCIL = 0x1802,
    GL_MAP_WRITE_BIT = 0x0002,
    GL_MAP_INVALIDATE_BUFFER_BIT = 0x0008,
    GL_UNIFORM_BUFFER = 0x8A11,
    GL_MAX_UNIFORM_BLOCK_SIZE = 0x8A30,
    GL_RGBA32I = 0x8D82,
};

// glGetUniformBlockIndex answers this for a block the linked program does not use; mesh_programs
// tests for it before it assigns a binding point, since passing it on would raise a GL error.
constexpr GLuint GL_INVALID_INDEX = 0xFFFFFFFFu;

// The entry points: the first 65 are required, the rest are tested where they are needed.
#define TARN_GL_REQUIRED(X)                                                                         \
    X(void, glActiveTexture, (GLenum))                                                              \
    X(void, glAttachShader, (GLuint, GLuint))                                                       \
    X(void, glBindAttribLocation, (GLuint, GLuint, const GLchar *))                                 \
    X(void, glDisableVertexAttribArray, (GLuint))                                                   \
    X(void, glBindBuffer, (GLenum, GLuint))                                                         \
    X(void, glBindFramebuffer, (GLenum, GLuint))                                                    \
    X(void, glBindRenderbuffer, (GLenum, GLuint))                                                   \
    X(void, glBindTexture, (GLenum, GLuint))                                                        \
    X(void, glBlendEquation, (GLenum))                                                              \
    X(void, glBlendEquationSeparate, (GLenum, GLenum))                                              \
    X(void, glBlendFunc, (GLenum, GLenum))                                                          \
    X(void, glBlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum))                                  \
    X(void, glBlendColor, (float, float, float, float))                                             \
    X(void, glBufferData, (GLenum, GLsizeiptr, const void *, GLenum))                               \
    X(GLenum, glCheckFramebufferStatus, (GLenum))                                                   \
    X(void, glClear, (GLbitfield))                                                                  \
    X(void, glClearColor, (float, float, float, float))                                             \
    X(const unsigned char *, glGetString, (GLenum))                                                 \
    X(void, glStencilFunc, (GLenum, GLint, GLuint))                                                 \
    X(void, glStencilOp, (GLenum, GLenum, GLenum))                                                  \
    X(void, glCompileShader, (GLuint))                                                              \
    X(GLuint, glCreateProgram, ())                                                                  \
    X(GLuint, glCreateShader, (GLenum))                                                             \
    X(void, glDeleteBuffers, (GLsizei, const GLuint *))                                             \
    X(void, glDeleteFramebuffers, (GLsizei, const GLuint *))                                        \
    X(void, glDeleteProgram, (GLuint))                                                              \
    X(void, glDeleteRenderbuffers, (GLsizei, const GLuint *))                                       \
    X(void, glDeleteShader, (GLuint))                                                               \
    X(void, glDeleteTextures, (GLsizei, const GLuint *))                                            \
    X(void, glDepthFunc, (GLenum))                                                                  \
    X(void, glDepthMask, (GLboolean))                                                               \
    X(void, glDisable, (GLenum))                                                                    \
    X(void, glDrawArrays, (GLenum, GLint, GLsizei))                                                 \
    X(void, glDrawElements, (GLenum, GLsizei, GLenum, const void *))                                \
    X(void, glEnable, (GLenum))                                                                     \
    X(void, glEnableVertexAttribArray, (GLuint))                                                    \
    X(void, glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                            \
    X(void, glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                        \
    X(void, glGenBuffers, (GLsizei, GLuint *))                                                      \
    X(void, glGenFramebuffers, (GLsizei, GLuint *))                                                 \
    X(void, glGenRenderbuffers, (GLsizei, GLuint *))                                                \
    X(void, glGenTextures, (GLsizei, GLuint *))                                                     \
    X(GLenum, glGetError, ())                                                                       \
    X(void, glGetProgramInfoLog, (GLuint, GLsizei, GLsizei *, GLchar *))                            \
    X(void, glGetProgramiv, (GLuint, GLenum, GLint *))                                              \
    X(void, glGetShaderInfoLog, (GLuint, GLsizei, GLsizei *, GLchar *))                             \
    X(void, glGetShaderiv, (GLuint, GLenum, GLint *))                                               \
    X(GLint, glGetUniformLocation, (GLuint, const GLchar *))                                        \
    X(void, glLinkProgram, (GLuint))                                                                \
    X(void, glPixelStorei, (GLenum, GLint))                                                         \
    X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *))                 \
    X(void, glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))                              \
    X(void, glShaderSource, (GLuint, GLsizei, const GLchar *const *, const GLint *))                \
    X(void, glCopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei))     \
    X(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *)) \
    X(void, glTexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *)) \
    X(void, glGetIntegerv, (GLenum, GLint *))                                                       \
    X(void, glTexParameteri, (GLenum, GLenum, GLint))                                               \
    X(void, glUniform1f, (GLint, float))                                                            \
    X(void, glUniform1i, (GLint, GLint))                                                            \
    X(void, glUniform2f, (GLint, float, float))                                                     \
    X(void, glUniform2i, (GLint, GLint, GLint))                                                     \
    X(void, glUseProgram, (GLuint))                                                                 \
    X(void, glVertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void *))       \
    X(void, glViewport, (GLint, GLint, GLsizei, GLsizei))

// A missing name here does not stop creation by itself. tarn_gl_create then demands the six
// vertex-array and buffer-mapping calls unless the context is ES 2.0, and one glClearDepth form
// chosen by is_es. The others are tested where they are called, so a new use of one needs its own
// null test or a place in that check.
#define TARN_GL_OPTIONAL(X)                                                                         \
    X(void, glClearDepth, (double))                                                                 \
    X(void, glClearDepthf, (float))                                                                 \
    X(void, glDepthRange, (double, double))                                                         \
    X(void, glDepthRangef, (float, float))                                                          \
    X(void, glInvalidateFramebuffer, (GLenum, GLsizei, const GLenum *))                             \
    X(void, glDiscardFramebufferEXT, (GLenum, GLsizei, const GLenum *))                             \
    X(void, glBindBufferBase, (GLenum, GLuint, GLuint))                                             \
    X(GLuint, glGetUniformBlockIndex, (GLuint, const GLchar *))                                     \
    X(void, glUniformBlockBinding, (GLuint, GLuint, GLuint))                                        \
    X(void, glBufferSubData, (GLenum, GLintptr, GLsizeiptr, const void *))                          \
    X(void, glBindVertexArray, (GLuint))                                                            \
    X(void, glDeleteVertexArrays, (GLsizei, const GLuint *))                                        \
    X(void, glGenVertexArrays, (GLsizei, GLuint *))                                                 \
    X(void *, glMapBufferRange, (GLenum, GLintptr, GLsizeiptr, GLbitfield))                         \
    X(GLboolean, glUnmapBuffer, (GLenum))                                                           \
    X(void, glVertexAttribIPointer, (GLuint, GLint, GLenum, GLsizei, const void *))

// Fields and loader both expand from the two lists, so an entry point is added by one line there.
// The signatures written in the lists are the types the looked-up pointers are cast to; a wrong
// one compiles without complaint and breaks at the call.
struct gl_fns {
#define TARN_GL_FIELD(ret, name, args) ret(*name) args;
    TARN_GL_REQUIRED(TARN_GL_FIELD)
    TARN_GL_OPTIONAL(TARN_GL_FIELD)
#undef TARN_GL_FIELD
};

// A location is -1 where the linked program has no such uniform, and the setters test for that.
// The last two cached values mirror what the program object itself holds: GL keeps uniform values
// in the program over glUseProgram, so the caches live here and not in the per-drawing state.
struct gl_program {
    GLuint program;
    GLint uSize, uPass, uIndex, uPal, uDirect, uDither;
    GLint uIndexSize, uPalH;
    GLint uOrdered;
    GLint fx_time;
    GLint fx_params[8];
    GLint ordered_value;
    // Per draw_batches call: the program was set up; the last uPass given.
    uint32_t setup_serial;
    // Starts at -1 after a link, which no pass number equals, so the first set_pass always sends
    // its value.
    GLint pass;
};

// A program of an effect's post or screen stage with its uniforms' locations.
struct fx_program {
    // 0 means the stage is absent; tarn_gl_present and the effect_on calls test this field to
    // decide whether the stage runs.
    GLuint program;
    GLint tex, soft, src_size, out_size, time;
    GLint params[8];
};

// A texture record: the shared part first, then this back end's own textures.
struct gl_tex {
    // Must stay the first member: cover hands the shared frame code a pointer to the first
    // record's base together with sizeof(gl_tex) as the step, and that code walks the records by
    // it.
    tarn_gpu_tex base;
    // All 0 while the texture lives in the atlas. Otherwise an indexed texture has index_tex, and
    // palette_tex when it has at least one palette row, while a direct-colour one has direct_tex
    // alone.
    GLuint index_tex, palette_tex, direct_tex;
};

// The position encodes the choice: PS1 adds 1 and DIRECT adds 2, so direct colour in the console's
// look is entry 3. use_program computes the same sum to pick a program, so the order here and the
// order of each set of four must stay equal.
const char *const scene_defines[4] = {
    "#define DIRECT 0\n#define PS1 0\n",
    "#define DIRECT 0\n#define PS1 1\n",
    "#define DIRECT 1\n#define PS1 0\n",
    "#define DIRECT 1\n#define PS1 1\n",
};

// One triangle whose corners (0,0), (2,0) and (0,2) enclose the whole unit square, since (1,1)
// lies on its long edge. A single triangle fills the picture without the diagonal seam two would
// share.
const float tri[6] = {0, 0, 2, 0, 0, 2};
// The single index texel that atlas_reserve_flat writes for untextured polygons: index 0 of the
// flat palette row.
const uint8_t zero[4] = {0, 0, 0, 0};
// The attachments whose contents are given up at the frame's end; both invalidation calls take
// this list.
const GLenum gone[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};

}  // namespace

// Allocated zeroed, and the code leans on that: 0 is "no object" for each GL name, so the del_
// helpers skip what was not made and tarn_gl_destroy can take down a half-built object. Every call
// needs the context it was created on to be current.
struct tarn_gl {
    gl_fns f;
    // is_es is set for ES 2.0 too, so is_es2 implies is_es and tests for the older dialect have to
    // come first. wide says that 32-bit indices may be drawn; discard says that the ES 2.0
    // extension for dropping attachments is there.
    uint8_t is_es, is_es2, discard, wide;
    // Scratch for narrowing indices to 16 bits, used by upload when wide is 0. It grows to the
    // largest frame seen and is freed with the object.
    uint16_t *index16;
    int32_t index16_cap;
    uint8_t index16_warned;
    uint32_t stat_draws, stat_vertices;

    // plain is linked for each context. solid is linked just when ordered frames are possible, and
    // draw_ordered uses it for its first list.
    gl_program plain[4], solid[4], picture;
    // The untextured polygons' programs without the texel fetches (by PS1), made at first use;
    // a program that failed to link leaves those polygons to the plain programs.
    gl_program flat[4];
    // Set before the link is tried, so a driver that refuses the flat program is asked once and
    // not at every untextured batch.
    uint8_t flat_tried[2];

    // GPU meshes: setup tried and its answer, the shared vertex shader, the mesh programs in the
    // order of the scene programs, the vertex array of the shared index buffer and the aOrder
    // attribute, the uniform blocks Nodes, Lights and Meshes, and the face-record texture.
    uint8_t mesh_tried, mesh_ready;
    // Kept after the first mesh programs are linked, because tarn_gl_set_effect links a further
    // set against it each time a shading effect is installed.
    GLuint mesh_vs;
    gl_program mesh_plain[4], mesh_solid[4];
    GLuint mesh_vao, order_buffer;
    // Capacity of order_buffer in floats, one per face-depth slot of the frame.
    int32_t order_cap;
    GLuint mesh_blocks[3];
    GLuint face_tex;
    int32_t face_rows;

    // Shader effects: the scene effect's shaded scene and mesh programs with the shade-stage
    // flag, its post program and parameters; the screen effect's program, parameters and
    // intermediate target; the time both see.
    gl_program shaded[4], mesh_shaded[4];
    // Raised once the shaded programs are all linked. draw_batches then draws the scene with them,
    // and mesh capability depends on their mesh versions too.
    uint8_t fx_shade;
    fx_program post;
    int32_t fx_count;
    float fx_values[8];
    fx_program screen;
    int32_t screen_count;
    float screen_values[8];
    GLuint inter_fbo, inter_tex;
    int32_t inter_w, inter_h;
    float fx_time;
    GLint picture_tex, picture_soft;

    GLuint vao, vbo, ibo, tri_buffer;

    // The target the frame is drawn to. tarn_gl_use_aux exchanges these names with the aux ones,
    // so drawing code should read them afresh and not hold on to them. stencil is non-zero only
    // where an ES 2.0 driver needed depth and stencil apart.
    GLuint fbo, colour, depth, stencil;
    GLuint aux_fbo, aux_colour, aux_depth;
    int32_t aux_w, aux_h;
    uint8_t aux_on;

    GLuint window_fbo, window_rb;
    // 0 until the first present is through. While it is 0, early_errors asks GL for errors at
    // several points of the frame; afterwards those checks cost nothing.
    uint8_t presented;

    tarn_gpu_frame frame;
    tarn_gpu_atlas atlas;
    GLuint index_plane, palette_plane;
    gl_tex *records;
    int32_t record_cap;

    // The previous frame's picture.
    GLuint picture_texture;
    gl_tex picture_record;
    // Whether the last and the current frame draw with the previous picture; picture_pass shifts
    // the second into the first at each frame's end and uses both to decide if the targets must
    // swap.
    uint8_t picture_used_before, picture_used_now;
    int32_t picture_idle;

    // Dithering is stored inverted so that the zeroed object starts with it on.
    uint8_t ps1, no_dither;
    // The largest side of a frame: the smaller of the texture and renderbuffer limits, as a target
    // needs one of each. Below 1 it means the driver gave no limit, and the size checks are
    // skipped.
    int32_t max_side;
    char driver[256];

    GLuint read_fbo;
    // Two pixel buffers used in turn, so that filling one for a new software frame does not have
    // to wait for the upload still running from the other.
    GLuint unpack[2];
    int32_t unpack_next;
    // The target holds a software frame and not a drawn one. Such a frame lies top row first with
    // its bytes as blue, green, red, alpha, so presenting and reading back both have to ask this
    // flag.
    uint8_t soft_frame;
    // Set while a flat or screen layer is drawn, which keeps the scene's shading effect off it.
    uint8_t layer_drawing;
    // Raised at each drawing. A program whose setup_serial differs has not yet been given this
    // drawing's size, dither, time and effect values.
    uint32_t draw_serial;
};

namespace {

// GL may hold several error flags at once and hands out one per call, hence the loop. The bound
// ends it on a driver that goes on answering an error, as can happen with a lost context.
void gl_errors_after(tarn_gl *gl, const char *label) {
    for (int i = 0; i < 8; i++) {
        GLenum e = gl->f.glGetError();
        if (e == GL_NO_ERROR) return;
        tarn_log_at(TARN_LOG_ERROR, "gl: error 0x%x after %s\n", e, label);
    }
}

// Called before a step whose own glGetError decides what happens next; an older error left in the
// queue would be taken for that step's failure.
void drain_errors(tarn_gl *gl) {
    for (int i = 0; i < 16 && gl->f.glGetError() != GL_NO_ERROR; i++) {
    }
}

// glGetError can make the driver wait for its queue, so frames after the first present go without
// it.
void early_errors(tarn_gl *gl, const char *label) {
    if (!gl->presented) gl_errors_after(gl, label);
}

void mesh_free(tarn_gl *gl);
void fx_free(tarn_gl *gl);
void screen_free(tarn_gl *gl);

// GLSL wants the version line before anything else, so compile passes this text as its first part.
// The ES texts also set precisions: ES has no default float precision in fragment shaders, and ES
// 3.0 none for usampler2D.
const char *header(const tarn_gl *gl) {
    if (gl->is_es2) return "#version 100\nprecision highp float;\nprecision highp int;\n";
    if (gl->is_es)
        return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp usampler2D;\n";
    return "#version 330 core\n";
}

// GL joins the four parts in order: header, defines, effect text, source. Answers 0 with the
// driver's log in `error` when that buffer is given; otherwise the caller owns the shader and has
// to delete it.
GLuint compile(tarn_gl *gl, GLenum type, const char *a, const char *b, const char *c, char *error,
               size_t error_size) {
    GLuint s = gl->f.glCreateShader(type);
    if (!s) {
        if (error && error_size) snprintf(error, error_size, "shader compile: %s", "no shader object");
        return 0;
    }
    const char *parts[4] = {header(gl), a ? a : "", b ? b : "", c ? c : ""};
    gl->f.glShaderSource(s, 4, parts, nullptr);
    gl->f.glCompileShader(s);
    GLint ok = 0;
    gl->f.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The driver may write 512 bytes, its terminator included; the zero fill and the forced
        // last byte keep the text ended even if the driver writes nothing.
        char log[513] = "";
        gl->f.glGetShaderInfoLog(s, 512, nullptr, log);
        log[512] = 0;
        if (error && error_size) snprintf(error, error_size, "shader compile: %s", log);
        gl->f.glDeleteShader(s);
        return 0;
    }
    return s;
}

// Links a program from a define string, an optional effect text, an optional vertex shader
// already compiled (kept for other programs) and the two sources.
GLuint link_program_vs(tarn_gl *gl, const char *defines, const char *effect, GLuint given_vs, const char *vs_src,
                       const char *fs_src, char *error, size_t error_size) {
    GLuint vs = given_vs;
    // The defines and the effect text go to the fragment stage alone; a vertex shader gets none,
    // which is why one mesh vertex shader can serve each mesh program.
    if (!vs) vs = compile(gl, GL_VERTEX_SHADER, "", "", vs_src, error, error_size);
    if (!vs) return 0;
    GLuint fs = compile(gl, GL_FRAGMENT_SHADER, defines, effect, fs_src, error, error_size);
    if (!fs) {
        // A shader passed in belongs to the caller and stays; one compiled here is deleted on both
        // the failing and the normal path.
        if (!given_vs) gl->f.glDeleteShader(vs);
        return 0;
    }
    GLuint p = gl->f.glCreateProgram();
    gl->f.glAttachShader(p, vs);
    gl->f.glAttachShader(p, fs);
    // The ES 2.0 dialect cannot state attribute locations in the shader, so they are bound by
    // name, in the order scene_layout sets them up. This only takes effect at the next link and
    // therefore stands before it. Names a program lacks are ignored by GL.
    if (gl->is_es2) {
        static const char *const names[7] = {"aPos", "aUV", "aRow", "aCol", "aW", "aTex", "aPal"};
        for (GLuint i = 0; i < 7; i++) gl->f.glBindAttribLocation(p, i, names[i]);
    }
    gl->f.glLinkProgram(p);
    // Deleting an attached shader merely marks it: it lives on until the program is deleted, so
    // nothing needs to remember it.
    gl->f.glDeleteShader(fs);
    if (!given_vs) gl->f.glDeleteShader(vs);
    GLint ok = 0;
    gl->f.glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[513] = "";
        gl->f.glGetProgramInfoLog(p, 512, nullptr, log);
        log[512] = 0;
        if (error && error_size) snprintf(error, error_size, "program link: %s", log);
        gl->f.glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Has to run after each link: locations are valid for that link alone, and the cached values must
// match a fresh program. Effect locations start at -1, so use_program passes over them in programs
// without an effect.
void scene_uniforms(tarn_gl *gl, gl_program *p) {
    GLuint n = p->program;
    p->uIndexSize = gl->f.glGetUniformLocation(n, "uIndexSize");
    p->uPalH = gl->f.glGetUniformLocation(n, "uPalH");
    p->uSize = gl->f.glGetUniformLocation(n, "uSize");
    p->uPass = gl->f.glGetUniformLocation(n, "uPass");
    p->uIndex = gl->f.glGetUniformLocation(n, "uIndex");
    p->uPal = gl->f.glGetUniformLocation(n, "uPal");
    p->uDirect = gl->f.glGetUniformLocation(n, "uDirect");
    p->uDither = gl->f.glGetUniformLocation(n, "uDither");
    p->uOrdered = gl->f.glGetUniformLocation(n, "uOrdered");
    p->fx_time = -1;
    for (GLint &l : p->fx_params) l = -1;
    // GL sets each uniform to 0 at link time, so 0 is the true starting value and a first request
    // for 0 needs no call.
    p->ordered_value = 0;
    p->pass = -1;
}

// Stops at the first program that fails. Those already linked stay in the set for the caller to
// delete; during creation tarn_gl_destroy does that.
int link_scene_set(tarn_gl *gl, gl_program set[4], const char *extra, char *error, size_t error_size) {
    const char *vs = gl->is_es2 ? tarn_scene_vert_100 : tarn_scene_vert_330;
    const char *fs = gl->is_es2 ? tarn_scene_frag_100 : tarn_scene_frag_330;
    for (int i = 0; i < 4; i++) {
        char defines[96];
        // A scene define takes 31 characters, which leaves 64 for `extra`; the SOLID line's 16
        // make 47. A longer text would be cut off by snprintf without an error, so grow the buffer
        // along with the defines.
        snprintf(defines, sizeof defines, "%s%s", scene_defines[i], extra);
        set[i].program = link_program_vs(gl, defines, "", 0, vs, fs, error, error_size);
        if (!set[i].program) return 0;
        scene_uniforms(gl, &set[i]);
    }
    return 1;
}

// Leaves the new texture bound on the active unit, and screen_target relies on that to change its
// filters. Nearest filtering is needed as well as wanted: the default minifying filter asks for
// mipmaps that are not there, and integer textures cannot be filtered linearly. With null data the
// contents are undefined until written.
GLuint new_texture(tarn_gl *gl, GLint format, int32_t w, int32_t h, GLenum pixel_format, const void *data) {
    GLuint t = 0;
    gl->f.glGenTextures(1, &t);
    gl->f.glBindTexture(GL_TEXTURE_2D, t);
    // Index rows are one byte a texel, so a width such as 37 would be read wrongly with GL's
    // default alignment of 4.
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->f.glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, pixel_format, GL_UNSIGNED_BYTE, data);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// ES 2.0 has no integer textures, so indices go into a luminance texture there. That dialect also
// wants the internal format to equal the pixel format, which is why these three helpers answer in
// step with each other.
GLint index_format(const tarn_gl *gl) { return gl->is_es2 ? (GLint)GL_LUMINANCE : (GLint)GL_R8UI; }
GLenum index_pixels(const tarn_gl *gl) { return gl->is_es2 ? GL_LUMINANCE : GL_RED_INTEGER; }
GLint colour_format(const tarn_gl *gl) { return gl->is_es2 ? (GLint)GL_RGBA : (GLint)GL_RGBA8; }

// This helper and those after it zero the name they delete. A second call then does nothing, and
// code that makes objects on demand can test the name.
void del_texture(tarn_gl *gl, GLuint *t) {
    if (*t) gl->f.glDeleteTextures(1, t);
    *t = 0;
}
void del_renderbuffer(tarn_gl *gl, GLuint *r) {
    if (*r) gl->f.glDeleteRenderbuffers(1, r);
    *r = 0;
}
void del_framebuffer(tarn_gl *gl, GLuint *b) {
    if (*b) gl->f.glDeleteFramebuffers(1, b);
    *b = 0;
}
void del_buffer(tarn_gl *gl, GLuint *b) {
    if (*b) gl->f.glDeleteBuffers(1, b);
    *b = 0;
}
void del_program(tarn_gl *gl, gl_program *p) {
    if (p->program) gl->f.glDeleteProgram(p->program);
    p->program = 0;
}

// Afterwards batch_textures finds no picture and skips the batches that use one, until
// picture_pass makes a new texture.
void drop_picture(tarn_gl *gl) {
    del_texture(gl, &gl->picture_texture);
    gl->picture_record.base.kind = TARN_GPU_NONE;
}

// Builds the colour texture and the depth and stencil storage of the frame at w by h. Answers 0 if
// the size is refused or the framebuffer is incomplete. The size test comes before anything is
// deleted, so a refused size leaves the old target working.
int make_target(tarn_gl *gl, int32_t w, int32_t h) {
    if (gl->max_side >= 1 && (w > gl->max_side || h > gl->max_side)) return 0;
    // The picture texture changes places with the colour texture, so both must have the same size;
    // one left from the old size would become a target that does not match its depth buffer.
    drop_picture(gl);
    del_texture(gl, &gl->colour);
    del_renderbuffer(gl, &gl->depth);
    del_renderbuffer(gl, &gl->stencil);
    if (!gl->fbo) gl->f.glGenFramebuffers(1, &gl->fbo);
    gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->fbo);
    gl->colour = new_texture(gl, colour_format(gl), w, h, GL_RGBA, nullptr);
    gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->colour, 0);
    gl->f.glGenRenderbuffers(1, &gl->depth);
    gl->f.glBindRenderbuffer(GL_RENDERBUFFER, gl->depth);
    if (!gl->is_es2) {
        gl->f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl->depth);
    } else {
        // ES 2.0 promises no packed depth and stencil format, so it is tried and the result looked
        // at. The queue is emptied first so that the error read afterwards is this call's own.
        drain_errors(gl);
        gl->f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        bool failed = gl->f.glGetError() != GL_NO_ERROR;
        // ES 2.0 has no combined attachment point, so the one renderbuffer is attached twice.
        gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl->depth);
        gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl->depth);
        if (failed || gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            gl->f.glBindRenderbuffer(GL_RENDERBUFFER, gl->depth);
            // Second try: 16-bit depth with a separate 8-bit stencil. Some drivers refuse that
            // pairing too, and then the stencil is detached and the target goes on with depth
            // alone.
            gl->f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
            gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl->depth);
            gl->f.glGenRenderbuffers(1, &gl->stencil);
            gl->f.glBindRenderbuffer(GL_RENDERBUFFER, gl->stencil);
            gl->f.glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
            gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl->stencil);
            if (gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                del_renderbuffer(gl, &gl->stencil);
                tarn_log_at(TARN_LOG_WARN,
                            "gl: no stencil with the depth on this OpenGL ES 2.0 driver: the mask bit is not drawn\n");
            }
        }
    }
    gl->frame.width = w;
    gl->frame.height = h;
    return gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Describes the shared vertex to attributes 0 to 6. The pointers refer to the buffer bound to
// GL_ARRAY_BUFFER at this moment, so vbo has to be bound first. With a vertex array this is needed
// once; on ES 2.0 upload repeats it.
void scene_layout(tarn_gl *gl) {
    const GLsizei stride = (GLsizei)sizeof(tarn_gpu_vertex);
    for (GLuint i = 0; i < 7; i++) gl->f.glEnableVertexAttribArray(i);
    gl->f.glVertexAttribPointer(0, 3, GL_FLOAT, 0, stride, (const void *)offsetof(tarn_gpu_vertex, x));
    gl->f.glVertexAttribPointer(1, 2, GL_FLOAT, 0, stride, (const void *)offsetof(tarn_gpu_vertex, u));
    gl->f.glVertexAttribPointer(2, 1, GL_FLOAT, 0, stride, (const void *)offsetof(tarn_gpu_vertex, row));
    // Normalised: a colour byte of 255 reaches the shader as 1.0.
    gl->f.glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, 1, stride, (const void *)offsetof(tarn_gpu_vertex, r));
    gl->f.glVertexAttribPointer(4, 1, GL_FLOAT, 0, stride, (const void *)offsetof(tarn_gpu_vertex, w));
    const void *tex = (const void *)offsetof(tarn_gpu_vertex, tex);
    // The texture words are eight 16-bit values; the second four begin 4 x 2 = 8 bytes after the
    // first.
    const void *pal = (const void *)(offsetof(tarn_gpu_vertex, tex) + 8);
    if (gl->is_es2) {
        gl->f.glVertexAttribPointer(5, 4, GL_UNSIGNED_SHORT, 0, stride, tex);
        gl->f.glVertexAttribPointer(6, 4, GL_UNSIGNED_SHORT, 0, stride, pal);
    } else {
        gl->f.glVertexAttribIPointer(5, 4, GL_UNSIGNED_SHORT, stride, tex);
        gl->f.glVertexAttribIPointer(6, 4, GL_UNSIGNED_SHORT, stride, pal);
    }
}

// --- textures and the atlas ---

bool cover(tarn_gl *gl, int32_t id) {
    // Makes records[id - 1] valid. Capacity starts at 16 and doubles, so id 40 leads to 64. False
    // means no memory or an id beyond the growth limit, with the old array still in place.
    if (id <= gl->record_cap) return true;
    int32_t cap = gl->record_cap ? gl->record_cap : 16;
    while (cap < id) {
        if (cap > (1 << 24)) return false;
        cap *= 2;
    }
    gl_tex *n = (gl_tex *)tarn_realloc(gl->records, (size_t)cap * sizeof(gl_tex));
    if (!n) return false;
    // New records must be zero: a record that was never uploaded then owns no GL texture and no
    // atlas place.
    memset(n + gl->record_cap, 0, (size_t)(cap - gl->record_cap) * sizeof(gl_tex));
    gl->records = n;
    gl->record_cap = cap;
    // The reallocation may have moved the array, and the frame code keeps its own pointer to it;
    // without this it would read freed memory.
    gl->frame.textures = &n[0].base;
    gl->frame.texture_count = cap;
    gl->frame.texture_size = (int32_t)sizeof(gl_tex);
    return true;
}

// Asks whether this context can draw frames in painter's order through the depth buffer. Copies of
// the texels are kept in memory for that case, so the texture functions ask this before they keep
// or update one.
bool ordered_ok(const tarn_gl *gl) { return gl->frame.ordered_ok != 0; }

// Gives untextured polygons a place in the atlas, one texel of index 0 and a palette row of 256
// RGBA entries (1024 bytes), so that they can share batches with atlas textures. It has to run
// again whenever the atlas is emptied, as the place is lost with the rest.
void atlas_reserve_flat(tarn_gl *gl) {
    uint8_t row[1024];
    if (!tarn_gpu_frame_flat_place(&gl->frame, &gl->atlas, row)) return;
    const tarn_gpu_texinfo &t = gl->frame.flat_tex;
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->index_plane);
    gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, t.x, t.y, 1, 1, index_pixels(gl), GL_UNSIGNED_BYTE, zero);
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->palette_plane);
    gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, t.pal_base, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
}

// Null colours or no rows do nothing, so a caller may pass the result of a texture without
// palettes straight in.
void upload_rows(tarn_gl *gl, GLuint tex, int32_t row, int32_t rows, const uint8_t *rgba) {
    if (!rgba || rows < 1) return;
    gl->f.glBindTexture(GL_TEXTURE_2D, tex);
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, 256, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// Needs a record that already has its atlas place. A texture without index texels still gets its
// palette rows written.
void atlas_write(tarn_gl *gl, const tarn_gpu_tex &b, const tarn_texture *t, const uint8_t *rgba) {
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (t->indices) {
        gl->f.glBindTexture(GL_TEXTURE_2D, gl->index_plane);
        gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, b.atlas_x, b.atlas_y, b.width, b.height, index_pixels(gl),
                              GL_UNSIGNED_BYTE, t->indices);
    }
    upload_rows(gl, gl->palette_plane, b.atlas_row, b.rows, rgba);
}

void release_own(tarn_gl *gl, gl_tex &r) {
    del_texture(gl, &r.index_tex);
    del_texture(gl, &r.palette_tex);
    del_texture(gl, &r.direct_tex);
}

}  // namespace

// Brings record `id` in line with the front's texture; null drops it. In order it tries: rewriting
// an atlas place that still fits, keeping what an emptied atlas did not touch, and otherwise
// releasing the record and building it anew. A null texture for an id past the array has nothing
// to drop.
void tarn_gl_texture(tarn_gl *gl, int32_t id, const tarn_texture *t) {
    if (!gl || id < 1) return;
    if (!t) {
        if (id > gl->record_cap) return;
    } else if (!cover(gl, id)) {
        return;
    }
    gl_tex &r = gl->records[id - 1];
    tarn_gpu_tex &b = r.base;
    bool indexed = t && t->kind == TARN_TEXTURE_INDEXED;
    // Same size and no more palette rows than were reserved: the place is reused. With 4 rows
    // reserved, a texture coming back with 3 is rewritten here, while one with 5 needs a new
    // place. This keeps textures that change often from eating up the atlas.
    if (indexed && b.in_atlas && (int32_t)t->width == b.width && (int32_t)t->height == b.height &&
        (int32_t)t->palette_count <= b.atlas_rows) {
        // The epoch goes up when a texture's place or row count changes, here and on the
        // rebuilding path below; rewriting the same shape leaves it alone.
        if ((int32_t)t->palette_count != b.rows) gl->atlas.epoch++;
        b.rows = (int32_t)t->palette_count;
        uint8_t *rgba = b.rows > 0 ? tarn_gpu_palette_rgba(t) : nullptr;
        atlas_write(gl, b, t, rgba);
        tarn_free(rgba);
        if (ordered_ok(gl)) tarn_gpu_tex_keep(&gl->atlas, &b, t, 0, 0, b.width, b.height, 1);
        return;
    }
    tarn_texels aside{};
    bool kept = false;
    // While the atlas is marked as cleared, textures come back unchanged in shape merely to get a
    // new place. The texel copy in memory is then still good and is moved aside instead of being
    // built again.
    if (t && gl->atlas.cleared && b.kind != TARN_GPU_NONE && (int32_t)t->width == b.width &&
        (int32_t)t->height == b.height) {
        if (b.kind == TARN_GPU_INDEXED && indexed && (int32_t)t->palette_count == b.rows) {
            aside = b.texels;
            // The copy now belongs to `aside`. Without this the tarn_texels_free below would free
            // the same memory.
            memset(&b.texels, 0, sizeof b.texels);
            kept = true;
        } else if (b.kind == TARN_GPU_DIRECT && t->kind == TARN_TEXTURE_RGBA) {
            // A direct-colour texture has its own GL texture, which emptying the atlas does not
            // touch, so there is nothing to send again.
            return;
        }
    }
    gl->atlas.epoch++;
    tarn_texels_free(&b.texels);
    release_own(gl, r);
    // The old area is not handed back to the atlas, merely counted as lost; it returns when the
    // atlas is emptied. This has to be read before the record is zeroed.
    if (b.in_atlas) gl->atlas.lost += (int64_t)b.width * b.height;
    memset(&r, 0, sizeof r);
    // Dropping a texture ends here, as does one without width or height: the record stays zeroed.
    if (!t || !t->width || !t->height) {
        if (kept) tarn_texels_free(&aside);
        return;
    }
    b.width = (int32_t)t->width;
    b.height = (int32_t)t->height;
    if (t->kind == TARN_TEXTURE_RGBA) {
        uint8_t *rgba = tarn_gpu_direct_rgba(t);
        if (rgba) {
            b.kind = TARN_GPU_DIRECT;
            r.direct_tex = new_texture(gl, colour_format(gl), b.width, b.height, GL_RGBA, rgba);
        }
        tarn_free(rgba);
    } else {
        b.kind = TARN_GPU_INDEXED;
        b.rows = (int32_t)t->palette_count;
        uint8_t *rgba = nullptr;
        if (b.rows > 0) {
            rgba = tarn_gpu_palette_rgba(t);
            // With no memory for the converted palette the record gets no kind at all, and batches
            // that name it are skipped instead of drawn in wrong colours.
            if (!rgba) b.kind = TARN_GPU_NONE;
        }
        if (b.kind != TARN_GPU_NONE) {
            // Without room in the atlas the texture gets textures of its own, which costs a batch
            // break but draws the same. One without palette rows gets no palette texture, and
            // batch_textures then binds the shared palette plane in its place.
            if (tarn_gpu_atlas_put(&gl->atlas, &b)) {
                atlas_write(gl, b, t, rgba);
            } else {
                r.index_tex = new_texture(gl, index_format(gl), b.width, b.height, index_pixels(gl), t->indices);
                if (b.rows > 0) r.palette_tex = new_texture(gl, colour_format(gl), 256, b.rows, GL_RGBA, rgba);
            }
        }
        tarn_free(rgba);
    }
    if (kept) {
        b.texels = aside;
        return;
    }
    if (ordered_ok(gl) && b.kind != TARN_GPU_NONE)
        tarn_gpu_tex_keep(&gl->atlas, &b, t, 0, 0, b.width, b.height, b.kind == TARN_GPU_INDEXED);
}

// Replaces the palette colours of an unchanged indexed texture without sending its texels. Answers
// 0, with nothing uploaded, if the shape or row count differs, there is no GL storage, or the
// colours cannot be converted.
int tarn_gl_texture_palette(tarn_gl *gl, int32_t id, const tarn_texture *t) {
    if (!gl || !t || id < 1 || id > gl->record_cap) return 0;
    gl_tex &r = gl->records[id - 1];
    tarn_gpu_tex &b = r.base;
    if (b.kind != TARN_GPU_INDEXED || t->kind != TARN_TEXTURE_INDEXED || (int32_t)t->width != b.width ||
        (int32_t)t->height != b.height || (int32_t)t->palette_count != b.rows || b.rows < 1)
        return 0;
    if (!b.in_atlas && !r.palette_tex) return 0;
    // The texel copy kept for ordered frames depends on the palette as well. If the new colours do
    // not suit it, the call refuses before anything is uploaded, so the GPU and the copy cannot
    // drift apart.
    if (ordered_ok(gl) && !tarn_texels_palette_keeps(&b.texels, t, b.rows)) return 0;
    uint8_t *rgba = tarn_gpu_palette_rgba(t);
    if (!rgba) return 0;
    if (b.in_atlas)
        upload_rows(gl, gl->palette_plane, b.atlas_row, b.rows, rgba);
    else
        upload_rows(gl, r.palette_tex, 0, b.rows, rgba);
    tarn_free(rgba);
    if (ordered_ok(gl)) tarn_texels_palette(&b.texels, t, b.rows, &gl->atlas.texel_gen);
    return 1;
}

// True when record and texture still have the same shape and the rectangle is non-empty and lies
// within it. The sums are 64-bit, so a large x plus w cannot wrap round and pass.
static bool rect_inside(const tarn_gpu_tex &b, const tarn_texture *t, int32_t x, int32_t y, int32_t w, int32_t h) {
    return b.kind == TARN_GPU_INDEXED && t->kind == TARN_TEXTURE_INDEXED && (int32_t)t->width == b.width &&
           (int32_t)t->height == b.height && x >= 0 && y >= 0 && w > 0 && h > 0 && (int64_t)x + w <= b.width &&
           (int64_t)y + h <= b.height;
}

// First half of a partial update: it refreshes the texel copy in memory and answers 1, which
// leaves the GPU's texels to tarn_gl_texture_rect_upload. If the record does not match, the whole
// texture is sent at once and the answer is 0, so no rectangle upload is needed after it.
int tarn_gl_texture_rect_texels(tarn_gl *gl, int32_t id, const tarn_texture *t, int32_t x, int32_t y, int32_t w,
                                int32_t h) {
    if (!gl || !t || id < 1) return 0;
    tarn_gpu_tex *b = id <= gl->record_cap ? &gl->records[id - 1].base : nullptr;
    if (b && rect_inside(*b, t, x, y, w, h)) {
        if (ordered_ok(gl)) tarn_gpu_tex_keep(&gl->atlas, b, t, x, y, w, h, 0);
        return 1;
    }
    tarn_gl_texture(gl, id, t);
    return 0;
}

void tarn_gl_texture_rect_upload(tarn_gl *gl, int32_t id, const tarn_texture *t, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
    if (!gl || !t || !t->indices || id < 1 || id > gl->record_cap) return;
    gl_tex &r = gl->records[id - 1];
    if (!rect_inside(r.base, t, x, y, w, h)) return;
    // The same rectangle lands either in the shared plane, shifted by the texture's place, or in
    // the texture's own storage at its plain coordinates.
    GLuint tex = r.base.in_atlas ? gl->index_plane : r.index_tex;
    if (!tex) return;
    int32_t px = r.base.in_atlas ? r.base.atlas_x : 0, py = r.base.in_atlas ? r.base.atlas_y : 0;
    gl->f.glBindTexture(GL_TEXTURE_2D, tex);
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Points into the full image: for a texture 64 wide, x = 8 and y = 2 give offset 2 x 64 + 8 =
    // 136. The source rows are a whole texture width apart, not w.
    const uint8_t *src = t->indices + (size_t)y * t->width + x;
    // ES 2.0 cannot be told a source row length, so the rectangle goes up one row at a time.
    if (gl->is_es2) {
        for (int32_t i = 0; i < h; i++)
            gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, px + x, py + y + i, w, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                                  src + (size_t)i * t->width);
    } else {
        gl->f.glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)t->width);
        gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, px + x, py + y, w, h, GL_RED_INTEGER, GL_UNSIGNED_BYTE, src);
        // Back to 0 because the other uploads here pass tightly packed rows; a length left behind
        // would shear them.
        gl->f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
}

int tarn_gl_reads_textures(tarn_gl *gl) { return gl && !gl->is_es2 ? 1 : 0; }

// Copies a texture's texels back from the GPU: four bytes a texel for direct colour, one index
// byte otherwise, which `out` must have room for. The texture is attached to a scratch framebuffer
// and read from there, since OpenGL ES cannot read a texture directly. The caller's framebuffer
// binding is put back before returning.
int tarn_gl_texture_read(tarn_gl *gl, int32_t id, void *out) {
    if (!gl || gl->is_es2 || !out || id < 1 || id > gl->record_cap) return 0;
    gl_tex &r = gl->records[id - 1];
    const tarn_gpu_tex &b = r.base;
    GLuint src = 0;
    int32_t sx = 0, sy = 0;
    if (b.kind == TARN_GPU_DIRECT) {
        src = r.direct_tex;
    } else if (b.kind == TARN_GPU_INDEXED) {
        src = b.in_atlas ? gl->index_plane : r.index_tex;
        if (b.in_atlas) {
            sx = b.atlas_x;
            sy = b.atlas_y;
        }
    }
    if (!src || b.width < 1 || b.height < 1) return 0;
    GLint bound = 0;
    gl->f.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (!gl->read_fbo) gl->f.glGenFramebuffers(1, &gl->read_fbo);
    gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->read_fbo);
    gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src, 0);
    gl->f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The answer depends on glGetError after the read, so earlier errors are cleared away first.
    drain_errors(gl);
    int ok = 0;
    if (gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        bool read = true;
        if (b.kind == TARN_GPU_DIRECT) {
            gl->f.glReadPixels(0, 0, b.width, b.height, GL_RGBA, GL_UNSIGNED_BYTE, out);
            tarn_gpu_direct_alpha_back((uint8_t *)out, (uint64_t)b.width * b.height);
        } else if (!gl->is_es) {
            gl->f.glReadPixels(sx, sy, b.width, b.height, GL_RED_INTEGER, GL_UNSIGNED_BYTE, out);
        } else {
            // For unsigned integer targets ES promises the four-channel 32-bit format, so each
            // index arrives as 16 bytes and the first channel is picked out. A 256 x 256 texture
            // needs 1 MB here for the moment.
            size_t n = (size_t)b.width * b.height;
            uint32_t *tmp = (uint32_t *)tarn_alloc(n * 16);
            if (tmp) {
                gl->f.glReadPixels(sx, sy, b.width, b.height, GL_RGBA_INTEGER, GL_UNSIGNED_INT, tmp);
                for (size_t i = 0; i < n; i++) ((uint8_t *)out)[i] = (uint8_t)tmp[4 * i];
                tarn_free(tmp);
            } else {
                read = false;
            }
        }
        ok = read && gl->f.glGetError() == GL_NO_ERROR ? 1 : 0;
    }
    // Detached again, since a texture deleted while it hangs on an unbound framebuffer would keep
    // its memory.
    gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl->f.glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)bound);
    return ok;
}

// Empties the atlas, enlarging it first if an earlier placement asked for more room. Height and
// rows double up to their limits: with a limit of 3072 the height goes 1024, 2048, 3072. The
// texels are not carried over, so the textures have to be sent again through tarn_gl_texture
// before they can be drawn.
void tarn_gl_atlas_clear(tarn_gl *gl) {
    if (!gl) return;
    tarn_gpu_atlas &a = gl->atlas;
    if (a.want_taller) {
        a.height = 2 * a.height < a.max_height ? 2 * a.height : a.max_height;
        del_texture(gl, &gl->index_plane);
        gl->index_plane = new_texture(gl, index_format(gl), a.width, a.height, index_pixels(gl), nullptr);
    }
    if (a.want_rows) {
        a.rows = 2 * a.rows < a.max_rows ? 2 * a.rows : a.max_rows;
        del_texture(gl, &gl->palette_plane);
        gl->palette_plane = new_texture(gl, colour_format(gl), 256, a.rows, GL_RGBA, nullptr);
    }
    tarn_gpu_atlas_empty(&a);
    // A record that still claimed its old place would draw whatever is put there next. Without the
    // flag, and with no texture of its own, batch_textures skips it until it is sent again.
    for (int32_t i = 0; i < gl->record_cap; i++) gl->records[i].base.in_atlas = 0;
    atlas_reserve_flat(gl);
}

// --- creation and destruction ---

static void *find(void *(*getproc)(const char *), const char *name) { return getproc ? getproc(name) : nullptr; }

// Builds the back end on the calling thread's current context. The order matters: entry points,
// then the context kind, which decides the shader dialect and formats, then programs, vertex
// layout, atlas and target. Null on failure, with the reason in `error` for each failure after the
// first allocation.
tarn_gl *tarn_gl_create(void *(*getproc)(const char *), int32_t width, int32_t height, char *error,
                        size_t error_size) {
    tarn_gl *gl = (tarn_gl *)tarn_calloc(1, sizeof(tarn_gl));
    if (!gl) return nullptr;
    gl->frame.flip_reads = 1;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    // Used while no GL object exists yet: it merely frees the memory. Failures after the programs
    // are started go through fail_destroy instead.
    auto fail = [&](const char *fmt, const char *arg) -> tarn_gl * {
        if (error && error_size) snprintf(error, error_size, fmt, arg);
        tarn_free(gl);
        return nullptr;
    };
#define TARN_GL_LOAD(ret, name, args)                                         \
    gl->f.name = (ret(*) args)find(getproc, #name);                           \
    if (!gl->f.name) return fail("missing GL function %s", #name);
    TARN_GL_REQUIRED(TARN_GL_LOAD)
#undef TARN_GL_LOAD
#define TARN_GL_LOAD_OPT(ret, name, args) gl->f.name = (ret(*) args)find(getproc, #name);
    TARN_GL_OPTIONAL(TARN_GL_LOAD_OPT)
#undef TARN_GL_LOAD_OPT

    const char *version = (const char *)gl->f.glGetString(GL_VERSION);
    const char *renderer = (const char *)gl->f.glGetString(GL_RENDERER);
    tarn_log_at(TARN_LOG_INFO, "gl: %s, %s\n", version ? version : "(no version)",
                renderer ? renderer : "(no renderer)");
    snprintf(gl->driver, sizeof gl->driver, "%s, %s", version ? version : "", renderer ? renderer : "");
    // Reports errors the host left behind under their own label, so that they are not blamed on
    // the first steps here.
    gl_errors_after(gl, "the context's creation (before the back end's first call)");

    // The context kind. TARN_GLES=2 forces the ES 2.0 path only on an ES context: a desktop core
    // context cannot compile the 100 dialect's programs.
    const char *v = version ? version : "";
    // "OpenGL ES 3.2 ..." sets is_es alone, "OpenGL ES 2.0 ..." sets both, and a desktop text such
    // as "3.3.0 ..." sets neither.
    gl->is_es = strncmp(v, "OpenGL ES", 9) == 0;
    gl->is_es2 = strncmp(v, "OpenGL ES 2", 11) == 0;
    const char *gles = getenv("TARN_GLES");
    if (gles && gles[0] == '2' && !gl->is_es2) {
        if (gl->is_es)
            gl->is_es2 = 1;
        else
            tarn_log_at(TARN_LOG_WARN, "gl: TARN_GLES=2 is ignored on a desktop OpenGL context\n");
    }
    if (gl->is_es2) {
        const char *ext = (const char *)gl->f.glGetString(GL_EXTENSIONS);
        // Without this extension ES 2.0 draws with 16-bit indices, and upload has to narrow them.
        gl->wide = ext && strstr(ext, "GL_OES_element_index_uint") ? 1 : 0;
        gl->discard = ext && gl->f.glDiscardFramebufferEXT && strstr(ext, "GL_EXT_discard_framebuffer") ? 1 : 0;
    } else {
        // OpenGL 3.3 and ES 3.0 both include these six, and the code calls them without further
        // tests on such contexts, so a missing one has to end the creation here.
        const void *need[6] = {(const void *)gl->f.glBindVertexArray,     (const void *)gl->f.glDeleteVertexArrays,
                               (const void *)gl->f.glGenVertexArrays,     (const void *)gl->f.glMapBufferRange,
                               (const void *)gl->f.glUnmapBuffer,         (const void *)gl->f.glVertexAttribIPointer};
        static const char *const names[6] = {"glBindVertexArray", "glDeleteVertexArrays", "glGenVertexArrays",
                                             "glMapBufferRange",  "glUnmapBuffer",        "glVertexAttribIPointer"};
        for (int i = 0; i < 6; i++)
            if (!need[i]) return fail("missing GL function %s", names[i]);
        gl->wide = 1;
    }
    if (gl->is_es ? !gl->f.glClearDepthf : !gl->f.glClearDepth)
        return fail("missing GL function %s", gl->is_es ? "glClearDepthf" : "glClearDepth");

    // From here on a failure destroys the object with its GL names.
    char msg[256] = "";
    auto fail_destroy = [&](const char *m) -> tarn_gl * {
        if (error && error_size) snprintf(error, error_size, "%s", m);
        tarn_gl_destroy(gl);
        return nullptr;
    };
    if (!link_scene_set(gl, gl->plain, "", msg, sizeof msg)) return fail_destroy(msg);
    // Ordered drawing needs glBufferSubData to lay three index lists into one buffer. It is on by
    // default on ES 3.0 and off on desktop; TARN_GL_ORDER set to 1 turns it on, and any other
    // non-empty value turns it off.
    if (!gl->is_es2 && gl->f.glBufferSubData) {
        const char *order = getenv("TARN_GL_ORDER");
        gl->frame.ordered_ok = order && order[0] ? order[0] == '1' : gl->is_es;
    }
    if (gl->frame.ordered_ok && !link_scene_set(gl, gl->solid, "#define SOLID 1\n", msg, sizeof msg))
        return fail_destroy(msg);
    gl->picture.program =
        link_program_vs(gl, "", "", 0, gl->is_es2 ? tarn_picture_vert_100 : tarn_picture_vert_330,
                        gl->is_es2 ? tarn_picture_frag_100 : tarn_picture_frag_330, msg, sizeof msg);
    if (!gl->picture.program) return fail_destroy(msg);
    gl->picture_tex = gl->f.glGetUniformLocation(gl->picture.program, "uTex");
    gl->picture_soft = gl->f.glGetUniformLocation(gl->picture.program, "uSoft");
    gl_errors_after(gl, "the programs");

    if (!gl->is_es2) {
        // A core context draws nothing without a vertex array. This one stays bound between
        // drawings, and code that binds the mesh array has to bring it back.
        gl->f.glGenVertexArrays(1, &gl->vao);
        gl->f.glBindVertexArray(gl->vao);
    }
    gl->f.glGenBuffers(1, &gl->vbo);
    gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
    gl->f.glGenBuffers(1, &gl->ibo);
    // The index buffer binding is part of the bound vertex array's state, so the array has to be
    // bound before it.
    gl->f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl->ibo);
    scene_layout(gl);
    if (gl->is_es2) {
        gl->f.glGenBuffers(1, &gl->tri_buffer);
        gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->tri_buffer);
        gl->f.glBufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
        // The scene's buffer goes back, as later uploads write to whatever is bound here.
        gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
    }
    gl_errors_after(gl, "the vertex layout");

    GLint tmax = 0, rmax = 0;
    gl->f.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tmax);
    gl->f.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rmax);
    gl->max_side = rmax < 1 ? tmax : (tmax < rmax ? tmax : rmax);
    tarn_gpu_atlas &a = gl->atlas;
    // A 4096 limit gives a 4096 x 1024 index plane that may grow to 3072 rows; 2048 gives 2048 x
    // 1024 growing to 2048; anything less stays at 1024 x 1024. Palettes start with 512 rows of
    // 256 colours.
    a.width = tmax >= 4096 ? 4096 : (tmax >= 2048 ? 2048 : 1024);
    a.height = 1024;
    a.rows = 512;
    a.max_height = tmax >= 4096 ? 3072 : (tmax >= 2048 ? 2048 : 1024);
    a.max_rows = tmax >= 2048 ? 2048 : 1024;
    gl->frame.atlas = &gl->atlas;
    gl->index_plane = new_texture(gl, index_format(gl), a.width, a.height, index_pixels(gl), nullptr);
    gl->palette_plane = new_texture(gl, colour_format(gl), 256, a.rows, GL_RGBA, nullptr);
    atlas_reserve_flat(gl);
    gl_errors_after(gl, "the atlas");

    if (!make_target(gl, width, height)) {
        if (gl->max_side >= 1 && (width > gl->max_side || height > gl->max_side))
            snprintf(msg, sizeof msg, "a frame of %d x %d is past the device's largest (%d a side)", width, height,
                     gl->max_side);
        else
            snprintf(msg, sizeof msg, "framebuffer incomplete");
        return fail_destroy(msg);
    }
    // Together with the test in stencil_state this gives "drawn once": a pixel that passes is set
    // to 1, and the test then turns later ones away. draw_ordered changes the operation for its
    // own drawing and puts this one back.
    gl->f.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    gl_errors_after(gl, "the render target");
    return gl;
}

// Needs the context to be current. It also serves creation that stopped half way, which works
// because names not yet made are 0. The records are walked for their textures before the array
// itself is freed.
void tarn_gl_destroy(tarn_gl *gl) {
    if (!gl) return;
    if (gl->f.glDeleteTextures) {
        for (int32_t i = 0; i < gl->record_cap; i++) {
            tarn_texels_free(&gl->records[i].base.texels);
            release_own(gl, gl->records[i]);
        }
        del_texture(gl, &gl->colour);
        del_texture(gl, &gl->picture_texture);
        del_texture(gl, &gl->index_plane);
        del_texture(gl, &gl->palette_plane);
        del_renderbuffer(gl, &gl->depth);
        del_renderbuffer(gl, &gl->stencil);
        del_framebuffer(gl, &gl->fbo);
        del_framebuffer(gl, &gl->read_fbo);
        del_framebuffer(gl, &gl->aux_fbo);
        del_texture(gl, &gl->aux_colour);
        del_renderbuffer(gl, &gl->aux_depth);
        del_buffer(gl, &gl->vbo);
        del_buffer(gl, &gl->ibo);
        del_buffer(gl, &gl->tri_buffer);
        for (GLuint &b : gl->unpack) del_buffer(gl, &b);
        if (gl->vao && gl->f.glDeleteVertexArrays) gl->f.glDeleteVertexArrays(1, &gl->vao);
        for (gl_program &p : gl->plain) del_program(gl, &p);
        for (gl_program &p : gl->solid) del_program(gl, &p);
        for (gl_program &p : gl->flat) del_program(gl, &p);
        del_program(gl, &gl->picture);
        mesh_free(gl);
        fx_free(gl);
        screen_free(gl);
        del_framebuffer(gl, &gl->inter_fbo);
        del_texture(gl, &gl->inter_tex);
    }
    tarn_free(gl->index16);
    tarn_gpu_atlas_free(&gl->atlas);
    tarn_gpu_frame_free(&gl->frame);
    tarn_free(gl->records);
    tarn_free(gl);
}

// --- small setters and accessors ---

tarn_gpu_frame *tarn_gl_base(tarn_gl *gl) { return gl ? &gl->frame : nullptr; }
// Takes effect at the next drawing, where it selects among programs already linked; nothing is
// rebuilt.
void tarn_gl_set_ps1_colour(tarn_gl *gl, int on) {
    if (gl) gl->ps1 = on ? 1 : 0;
}
void tarn_gl_set_dither(tarn_gl *gl, int on) {
    if (gl) gl->no_dither = on ? 0 : 1;
}
int tarn_gl_is_es(const tarn_gl *gl) { return gl ? gl->is_es : 0; }
int tarn_gl_is_es2(const tarn_gl *gl) { return gl ? gl->is_es2 : 0; }
const char *tarn_gl_driver(const tarn_gl *gl) { return gl ? gl->driver : ""; }
const char *tarn_gl_name(const tarn_gl *gl) {
    if (!gl) return "";
    return gl->is_es2 ? "OpenGL ES 2.0" : (gl->is_es ? "OpenGL ES 3.0" : "OpenGL 3.3");
}
int32_t tarn_gl_max_frame(tarn_gl *gl) { return gl ? gl->max_side : 0; }
int tarn_gl_frame_ordered(tarn_gl *gl) { return gl && gl->frame.order == TARN_GPU_ORDERED ? 1 : 0; }

// Sizes below 2 become 1. An unchanged size returns early, which also keeps the previous picture,
// and a size past the device's limit leaves the old target in use.
void tarn_gl_resize(tarn_gl *gl, int32_t w, int32_t h) {
    if (!gl) return;
    if (w < 2) w = 1;
    if (h < 2) h = 1;
    if (w == gl->frame.width && h == gl->frame.height) return;
    if (gl->max_side >= 1 && (w > gl->max_side || h > gl->max_side)) return;
    make_target(gl, w, h);
}

// Redirects drawing to a second target of the same size and back. The names are exchanged, so the
// rest of the code draws to fbo, colour and depth without knowing. The first test keeps the
// exchanges in pairs: a second "on" in a row would otherwise swap back.
void tarn_gl_use_aux(tarn_gl *gl, int on) {
    if (!gl || (on ? 1 : 0) == gl->aux_on) return;
    if (on) {
        int32_t w = gl->frame.width, h = gl->frame.height;
        if (!gl->aux_fbo || gl->aux_w != w || gl->aux_h != h) {
            del_texture(gl, &gl->aux_colour);
            del_renderbuffer(gl, &gl->aux_depth);
            if (!gl->aux_fbo) gl->f.glGenFramebuffers(1, &gl->aux_fbo);
            gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->aux_fbo);
            gl->aux_colour = new_texture(gl, colour_format(gl), w, h, GL_RGBA, nullptr);
            gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->aux_colour, 0);
            gl->f.glGenRenderbuffers(1, &gl->aux_depth);
            gl->f.glBindRenderbuffer(GL_RENDERBUFFER, gl->aux_depth);
            gl->f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            gl->f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                            gl->aux_depth);
            gl->aux_w = w;
            gl->aux_h = h;
            if (gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                // Nothing has been swapped yet, so the main target stays in use; the zero size
                // makes the next call build the second one again.
                gl->aux_w = gl->aux_h = 0;
                gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->fbo);
                return;
            }
        }
    }
    GLuint t = gl->fbo;
    gl->fbo = gl->aux_fbo;
    gl->aux_fbo = t;
    t = gl->colour;
    gl->colour = gl->aux_colour;
    gl->aux_colour = t;
    t = gl->depth;
    gl->depth = gl->aux_depth;
    gl->aux_depth = t;
    gl->aux_on = on ? 1 : 0;
}

// --- GPU meshes ---

namespace {

// Links a set of four mesh programs: the shared mesh vertex shader with the 330 scene fragment
// text under each of the scene defines followed by `extra`, and the effect text. The first
// failure stops the set.
int mesh_programs(tarn_gl *gl, gl_program set[4], const char *extra, const char *effect, char *error,
                  size_t error_size) {
    static const char *const blocks[3] = {"Nodes", "Lights", "Meshes"};
    for (int i = 0; i < 4; i++) {
        char defines[96];
        snprintf(defines, sizeof defines, "%s%s", scene_defines[i], extra);
        set[i].program = link_program_vs(gl, defines, effect, gl->mesh_vs, nullptr, tarn_scene_frag_330, error,
                                         error_size);
        if (!set[i].program) return 0;
        scene_uniforms(gl, &set[i]);
        // Ties the blocks to binding points 0, 1 and 2, the order in which tarn_gl_mesh_frame
        // fills mesh_blocks and vertex_kind binds them. A block the program does not use is
        // skipped.
        for (GLuint b = 0; b < 3; b++) {
            GLuint at = gl->f.glGetUniformBlockIndex(set[i].program, blocks[b]);
            if (at != GL_INVALID_INDEX) gl->f.glUniformBlockBinding(set[i].program, at, b);
        }
        GLint faces = gl->f.glGetUniformLocation(set[i].program, "uFaces");
        if (faces >= 0) {
            gl->f.glUseProgram(set[i].program);
            // The face records sit on texture unit 3, clear of units 0 to 2 that change with the
            // batches. It is the same in each drawing, so it is set once, and that needs the
            // program to be current.
            gl->f.glUniform1i(faces, 3);
        }
    }
    gl->f.glUseProgram(0);
    return 1;
}

void mesh_programs_free(tarn_gl *gl, gl_program set[4]) {
    for (int i = 0; i < 4; i++) del_program(gl, &set[i]);
}

// The one-time mesh setup; later calls answer its first result.
bool mesh_init(tarn_gl *gl) {
    // The mark is set before any work, so a driver that cannot do meshes is not asked again each
    // frame.
    if (gl->mesh_tried) return gl->mesh_ready != 0;
    gl->mesh_tried = 1;
    if (gl->is_es2 || !gl->f.glBindBufferBase || !gl->f.glGetUniformBlockIndex || !gl->f.glUniformBlockBinding ||
        !gl->f.glBufferSubData)
        return false;
    GLint block = 0;
    gl->f.glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &block);
    // The node block holds 336 nodes of 48 bytes, three rows of four words each, which makes 16128
    // bytes; the light block is as large.
    if (block < 16128) {
        tarn_log_at(TARN_LOG_INFO, "gl: no GPU meshes (uniform blocks of %d bytes)\n", block);
        return false;
    }
    char msg[600] = "";
    gl->mesh_vs = compile(gl, GL_VERTEX_SHADER, "", "", tarn_mesh_vert, msg, sizeof msg);
    bool ok = gl->mesh_vs && mesh_programs(gl, gl->mesh_plain, "", "", msg, sizeof msg) &&
              (!gl->frame.ordered_ok || mesh_programs(gl, gl->mesh_solid, "#define SOLID 1\n", "", msg, sizeof msg));
    if (!ok) {
        tarn_log_at(TARN_LOG_WARN, "gl: no GPU meshes: %s\n", msg);
        // Leaves no half-made set behind: the tests elsewhere go by program names and by
        // mesh_ready.
        mesh_programs_free(gl, gl->mesh_plain);
        mesh_programs_free(gl, gl->mesh_solid);
        if (gl->mesh_vs) gl->f.glDeleteShader(gl->mesh_vs);
        gl->mesh_vs = 0;
        return false;
    }
    gl->f.glGenVertexArrays(1, &gl->mesh_vao);
    gl->f.glBindVertexArray(gl->mesh_vao);
    // The mesh array shares the scene's index buffer, so one upload serves both kinds of batch.
    // This binding is stored in the array, hence its place after glBindVertexArray.
    gl->f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl->ibo);
    gl->f.glGenBuffers(1, &gl->order_buffer);
    gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->order_buffer);
    // One float per vertex, read from order_buffer, which must be bound at this point. It starts
    // disabled, and order_upload enables it for drawings that have values; while it is disabled
    // the shader sees a constant.
    gl->f.glVertexAttribPointer(0, 1, GL_FLOAT, 0, 4, nullptr);
    gl->f.glDisableVertexAttribArray(0);
    gl->f.glBindVertexArray(gl->vao);
    gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
    gl->f.glGenBuffers(3, gl->mesh_blocks);
    gl_errors_after(gl, "the meshes' setup");
    gl->mesh_ready = 1;
    return true;
}

// Also runs when no mesh was ever set up. The vertex-array call is behind its name's test, since
// ES 2.0 may lack that function.
void mesh_free(tarn_gl *gl) {
    mesh_programs_free(gl, gl->mesh_plain);
    mesh_programs_free(gl, gl->mesh_solid);
    if (gl->mesh_vs) gl->f.glDeleteShader(gl->mesh_vs);
    gl->mesh_vs = 0;
    if (gl->mesh_vao) gl->f.glDeleteVertexArrays(1, &gl->mesh_vao);
    gl->mesh_vao = 0;
    del_buffer(gl, &gl->order_buffer);
    for (GLuint &b : gl->mesh_blocks) del_buffer(gl, &b);
    del_texture(gl, &gl->face_tex);
}

}  // namespace

// The first call does the whole mesh setup. With a shading effect on, the meshes need its programs
// too; that set is linked as a whole or freed as a whole, so its first entry speaks for all four.
int tarn_gl_mesh_capable(tarn_gl *gl) {
    if (!gl || !mesh_init(gl)) return 0;
    return !gl->fx_shade || gl->mesh_shaded[0].program ? 1 : 0;
}

// Stores face records in an integer texture. `records` is the whole array of `total` records, and
// first and count tell which of them changed; the upload is widened to whole texture rows.
void tarn_gl_mesh_records(tarn_gl *gl, const void *records, int32_t first, int32_t count, int32_t total) {
    if (!gl || !gl->mesh_ready || !records || count <= 0 || total <= 0 || first < 0) return;
    // 128 faces a row, eight RGBA integer texels (the record's eight groups) a face.
    int32_t rows = (int32_t)(((int64_t)total + 127) / 128);
    // Rows start at 8 and double, so that adding meshes does not rebuild the texture each time. If
    // doubling passes the device's limit the exact number is tried, and past that nothing is
    // stored.
    if (gl->face_rows < rows) {
        int32_t n = gl->face_rows ? gl->face_rows : 8;
        while (n < rows) n *= 2;
        if (gl->max_side >= 1 && n > gl->max_side) n = rows;
        if (gl->max_side >= 1 && n > gl->max_side) return;
        del_texture(gl, &gl->face_tex);
        gl->f.glGenTextures(1, &gl->face_tex);
        gl->f.glBindTexture(GL_TEXTURE_2D, gl->face_tex);
        gl->f.glTexImage2D(GL_TEXTURE_2D, 0, (GLint)GL_RGBA32I, 1024, n, 0, GL_RGBA_INTEGER, GL_INT, nullptr);
        gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->face_rows = n;
        // The new texture is empty, so all records go up and not just the changed ones.
        first = 0;
        count = total;
    }
    if (first >= total) return;
    if (count > total - first) count = total - first;
    const tarn_mesh_rec *recs = (const tarn_mesh_rec *)records;
    // Example with 300 faces: whole is 2 and the last row holds 44. A change at 130 to 139 sends
    // row 1 in full. A change at 290 to 294 sends no full row, just 44 x 8 = 352 texels of row 2;
    // a full row there would read past the array's end.
    int32_t r0 = first / 128, r1 = (first + count - 1) / 128, whole = total / 128;
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->face_tex);
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    int32_t full_end = r1 + 1 < whole ? r1 + 1 : whole;
    if (full_end > r0)
        gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r0, 1024, full_end - r0, GL_RGBA_INTEGER, GL_INT,
                              recs + (size_t)r0 * 128);
    if (r1 >= whole && total % 128)
        gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, whole, (total % 128) * 8, 1, GL_RGBA_INTEGER, GL_INT,
                              recs + (size_t)whole * 128);
}

// Hands the frame's uniform blocks over. The third joins two arrays, 1024 bytes of integers and
// then 512 of floats, so it must match the shader's Meshes block byte for byte. nodes and lights
// must each hold 16128 bytes.
void tarn_gl_mesh_frame(tarn_gl *gl, const uint32_t *nodes, const uint32_t *lights, const uint32_t *meshes,
                        const float *floats, int original) {
    if (!gl || !gl->mesh_ready || !nodes || !lights || !meshes || !floats) return;
    gl->frame.meshes_drawn = 1;
    gl->frame.meshes_original = original ? 1 : 0;
    uint8_t mesh_block[1536];
    memcpy(mesh_block, meshes, 1024);
    memcpy(mesh_block + 1024, floats, 512);
    const void *data[3] = {nodes, lights, mesh_block};
    const GLsizeiptr size[3] = {16128, 16128, 1536};
    for (int i = 0; i < 3; i++) {
        gl->f.glBindBuffer(GL_UNIFORM_BUFFER, gl->mesh_blocks[i]);
        // glBufferData gives the buffer fresh storage, so the GPU can go on reading last frame's
        // values while these are written.
        gl->f.glBufferData(GL_UNIFORM_BUFFER, size[i], data[i], GL_STREAM_DRAW);
    }
    gl->f.glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// --- shader effects ---

namespace {

// fx_time and the parameters' "fx_<id>" uniforms of a program.
void fx_locations(tarn_gl *gl, GLuint program, const tarn_fx_glsl *r, GLint *time, GLint params[8]) {
    *time = gl->f.glGetUniformLocation(program, "fx_time");
    // Each of the eight slots gets a value: -1 for those past the effect's count or without a
    // name, so that no location of an earlier effect remains.
    for (int i = 0; i < 8; i++) {
        params[i] = -1;
        if (i >= r->param_count || !r->param_ids[i]) continue;
        char name[64];
        // An identifier of more than 60 characters would be cut here and its uniform not found.
        snprintf(name, sizeof name, "fx_%s", r->param_ids[i]);
        params[i] = gl->f.glGetUniformLocation(program, name);
    }
}

void fx_program_free(tarn_gl *gl, fx_program *p) {
    if (p->program) gl->f.glDeleteProgram(p->program);
    *p = fx_program{};
}

// Links a post or screen program: its head, the effect text and its main over a new picture
// vertex shader.
bool fx_link(tarn_gl *gl, fx_program *p, const char *head, const char *effect, const char *main_text,
             const tarn_fx_glsl *r, char *error, size_t error_size) {
    *p = fx_program{};
    // The 330 picture vertex text suffices because fx_text has already refused ES 2.0.
    p->program = link_program_vs(gl, head, effect, 0, tarn_picture_vert_330, main_text, error, error_size);
    if (!p->program) return false;
    p->tex = gl->f.glGetUniformLocation(p->program, "uTex");
    p->soft = gl->f.glGetUniformLocation(p->program, "uSoft");
    p->src_size = gl->f.glGetUniformLocation(p->program, "fx_src_size");
    p->out_size = gl->f.glGetUniformLocation(p->program, "fx_out_size");
    fx_locations(gl, p->program, r, &p->time, p->params);
    return true;
}

// The checks both setters share, then the effect text: the uniforms text, the stage's text and a
// newline. Null with the reason in `error` on failure; the caller frees the text.
char *fx_text(tarn_gl *gl, const tarn_fx_glsl *r, const char *stage, char *error, size_t error_size) {
    if (gl->is_es2) {
        snprintf(error, error_size, "shader effects need OpenGL 3.3 or OpenGL ES 3.0 (this is OpenGL ES 2.0)");
        return nullptr;
    }
    if (r->param_count > 8 || r->param_count < 0) {
        snprintf(error, error_size, "too many parameters");
        return nullptr;
    }
    // The first call has no buffer and measures; the second writes. The 2 extra bytes are for the
    // newline and the terminator.
    size_t uniforms = tarn_fx_uniforms(nullptr, 0, r->param_ids, r->param_count);
    size_t size = uniforms + strlen(stage) + 2;
    char *text = (char *)tarn_alloc(size);
    if (!text) {
        snprintf(error, error_size, "out of memory");
        return nullptr;
    }
    tarn_fx_uniforms(text, size, r->param_ids, r->param_count);
    snprintf(text + uniforms, size - uniforms, "%s\n", stage);
    return text;
}

// The caller's error buffer, or a spare one whose messages are lost; emptied.
struct error_buffer {
    // Spares the setters and their helpers from testing for a missing buffer at each message. It
    // is emptied at the start, so after success the caller finds an empty text and not an old
    // message.
    char spare[600];
    char *text;
    size_t size;
    error_buffer(char *given, size_t n) : text(given && n ? given : spare), size(given && n ? n : sizeof spare) {
        text[0] = 0;
    }
};

// Copies as many values as both sides have; parameters the caller does not supply keep what they
// had.
void set_values(float *dest, int32_t have, const float *values, int32_t count) {
    if (!values) return;
    for (int32_t i = 0; i < have && i < count; i++) dest[i] = values[i];
}

// Takes the whole scene effect off, shading and post stage together. The screen effect has its own
// call and is not touched.
void fx_free(tarn_gl *gl) {
    for (int i = 0; i < 4; i++) {
        del_program(gl, &gl->shaded[i]);
        del_program(gl, &gl->mesh_shaded[i]);
    }
    fx_program_free(gl, &gl->post);
    gl->frame.effect_on = 0;
    gl->fx_shade = 0;
    gl->fx_count = 0;
}

void screen_free(tarn_gl *gl) {
    fx_program_free(gl, &gl->screen);
    gl->screen_count = 0;
}

}  // namespace

// Installs a scene effect in place of the old one. The old one goes first, so after a failure
// there is no effect at all and the answer is 0 with a message. Null, or an effect with neither
// stage, clears it and answers 1.
int tarn_gl_set_effect(tarn_gl *gl, const tarn_fx_glsl *r, char *error, size_t error_size) {
    error_buffer e(error, error_size);
    error = e.text;
    error_size = e.size;
    if (!gl) return 0;
    fx_free(gl);
    if (!r || (!r->shade && !r->post)) return 1;
    if (r->shade) {
        char *text = fx_text(gl, r, r->shade, error, error_size);
        if (!text) return 0;
        for (int i = 0; i < 4; i++) {
            char defines[96];
            snprintf(defines, sizeof defines, "%s%s", scene_defines[i], tarn_fx_shade_define);
            gl_program &p = gl->shaded[i];
            p.program = link_program_vs(gl, defines, text, 0, tarn_scene_vert_330, tarn_scene_frag_330, error,
                                        error_size);
            if (!p.program) {
                tarn_free(text);
                fx_free(gl);
                return 0;
            }
            scene_uniforms(gl, &p);
            fx_locations(gl, p.program, r, &p.fx_time, p.fx_params);
        }
        // A failure here does not fail the effect: polygons are drawn with it, and
        // tarn_gl_mesh_capable answers 0 so that the caller can draw the meshes another way.
        if (mesh_init(gl)) {
            char msg[600] = "";
            if (mesh_programs(gl, gl->mesh_shaded, tarn_fx_shade_define, text, msg, sizeof msg)) {
                for (gl_program &p : gl->mesh_shaded) fx_locations(gl, p.program, r, &p.fx_time, p.fx_params);
            } else {
                tarn_log_at(TARN_LOG_WARN, "gl: the shader effect's mesh programs: %s\n", msg);
                for (gl_program &p : gl->mesh_shaded) del_program(gl, &p);
            }
        }
        tarn_free(text);
        gl->fx_shade = 1;
        gl->frame.effect_on = 1;
    }
    if (r->post) {
        char *text = fx_text(gl, r, r->post, error, error_size);
        bool ok = text && fx_link(gl, &gl->post, tarn_fx_post_head, text, tarn_fx_post_main, r, error, error_size);
        tarn_free(text);
        if (!ok) {
            // A post stage that does not link takes the shade stage down too, so that an effect is
            // not left half applied.
            fx_free(gl);
            return 0;
        }
    }
    gl->fx_count = r->param_count;
    set_values(gl->fx_values, gl->fx_count, r->values, 8);
    return 1;
}

// The values are sent when a program is next set up for a drawing or a present. Values past the
// effect's own count are ignored.
void tarn_gl_set_effect_params(tarn_gl *gl, const float *values, int32_t count) {
    if (gl) set_values(gl->fx_values, gl->fx_count, values, count);
}

// Works apart from the scene effect: either can be set, changed or cleared without the other. As
// there, the old one is gone even if the new one fails.
int tarn_gl_set_screen_effect(tarn_gl *gl, const tarn_fx_glsl *r, char *error, size_t error_size) {
    error_buffer e(error, error_size);
    error = e.text;
    error_size = e.size;
    if (!gl) return 0;
    screen_free(gl);
    if (!r || !r->screen) return 1;
    char *text = fx_text(gl, r, r->screen, error, error_size);
    bool ok = text && fx_link(gl, &gl->screen, tarn_fx_screen_head, text, tarn_fx_screen_main, r, error, error_size);
    tarn_free(text);
    if (!ok) return 0;
    gl->screen_count = r->param_count;
    set_values(gl->screen_values, gl->screen_count, r->values, 8);
    return 1;
}

void tarn_gl_set_screen_effect_params(tarn_gl *gl, const float *values, int32_t count) {
    if (gl) set_values(gl->screen_values, gl->screen_count, values, count);
}

void tarn_gl_set_time(tarn_gl *gl, float seconds) {
    if (gl) gl->fx_time = seconds;
}

int tarn_gl_effect_on(const tarn_gl *gl) { return gl && (gl->fx_shade || gl->post.program) ? 1 : 0; }
int tarn_gl_screen_effect_on(const tarn_gl *gl) { return gl && gl->screen.program ? 1 : 0; }

// --- frame drawing ---

namespace {

// What GL was last told within one drawing, so that repeated requests cost nothing. -1 and 0 stand
// for "not known" and force the first call. `far` starts at a real value instead, which holds
// because draw_end puts the depth range back. Make a new one per drawing: bindings change in
// between.
struct draw_state {
    int32_t depth_func = -1, depth_write = -1, far = 0, stencil = -1, blend = -1;
    GLuint program = 0;
    bool meshes = false, order_on = false;
    GLuint unit[3] = {0, 0, 0};
    float index_w = -1, index_h = -1, pal_h = -1;
};

// With B the target and F the polygon, B = 200 and F = 100 give 255 (300, clamped) for 1, 100 for
// 2, 225 for 3 and 150 for 5. The quarter and the half come from the blend colour, which the
// constant factors read.
void set_blend(tarn_gl *gl, int32_t blend) {
    switch (blend) {
    case 1:
        gl->f.glEnable(GL_BLEND);
        gl->f.glBlendEquation(GL_FUNC_ADD);
        gl->f.glBlendFunc(GL_ONE, GL_ONE);
        break;
    case 2:
        // B - F on the colour only: the target's alpha (the picture's semi-transparency mark and
        // the effects' scene mark) stays as it was, as the software frame's does; subtracting it
        // too would leave 0 there and make the next frame's picture transparent.
        gl->f.glEnable(GL_BLEND);
        gl->f.glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        gl->f.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
        break;
    case 3:
        gl->f.glEnable(GL_BLEND);
        gl->f.glBlendEquation(GL_FUNC_ADD);
        gl->f.glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        gl->f.glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
        break;
    case 5:
        gl->f.glEnable(GL_BLEND);
        gl->f.glBlendEquation(GL_FUNC_ADD);
        gl->f.glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        gl->f.glBlendFunc(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR);
        break;
    default:
        gl->f.glDisable(GL_BLEND);
        break;
    }
}

void blend_state(tarn_gl *gl, draw_state &s, int32_t blend) {
    // Unknown modes become 0 before the comparison, so they are drawn opaque and share its cached
    // state.
    int32_t b = blend == 1 || blend == 2 || blend == 3 || blend == 5 ? blend : 0;
    if (b == s.blend) return;
    set_blend(gl, b);
    s.blend = b;
}

void depth_range(tarn_gl *gl, float n, float f) {
    if (gl->is_es) {
        if (gl->f.glDepthRangef) gl->f.glDepthRangef(n, f);
    } else if (gl->f.glDepthRange) {
        gl->f.glDepthRange(n, f);
    }
}

// `far` narrows the depth range to 1..1, so whatever is drawn writes the farthest depth. Refined
// mode uses it for polygons without their own depth: they paint over what is there and leave the
// depth clear for own-depth polygons that follow.
void depth_state(tarn_gl *gl, draw_state &s, GLenum func, int write, int far) {
    if ((int32_t)func != s.depth_func) {
        gl->f.glDepthFunc(func);
        s.depth_func = (int32_t)func;
    }
    if (write != s.depth_write) {
        gl->f.glDepthMask(write ? 1 : 0);
        s.depth_write = write;
    }
    if (far != s.far) {
        depth_range(gl, far ? 1.0f : 0.0f, 1.0f);
        s.far = far;
    }
}

void stencil_state(tarn_gl *gl, draw_state &s, int on) {
    if (on == s.stencil) return;
    if (on) {
        gl->f.glEnable(GL_STENCIL_TEST);
        // A pixel passes unless it already holds 1, and passing writes 1. Drawings with the test
        // off neither look at nor change the marks.
        gl->f.glStencilFunc(GL_NOTEQUAL, 1, 0xff);
    } else {
        gl->f.glDisable(GL_STENCIL_TEST);
    }
    s.stencil = on;
}

void bind_unit(tarn_gl *gl, draw_state &s, int unit, GLuint tex) {
    // A name of 0 means the batch has no use for this unit; what is bound there may stay.
    if (!tex || s.unit[unit] == tex) return;
    gl->f.glActiveTexture(GL_TEXTURE0 + unit);
    gl->f.glBindTexture(GL_TEXTURE_2D, tex);
    s.unit[unit] = tex;
}

// The textures of a batch: index, palette, direct, with the ES 2.0 plane sizes; false skips it.
struct batch_tex {
    GLuint index, palette, direct;
    float index_w, index_h, pal_h;
    bool direct_kind;
};

// Fills in what a batch samples. False means that it cannot be drawn: no previous picture yet, an
// unknown id, a dropped texture, or one still waiting to be sent again after the atlas was
// cleared. The plane sizes are filled for the ES 2.0 programs.
bool batch_textures(tarn_gl *gl, const tarn_gpu_batch &b, batch_tex &t) {
    t = batch_tex{};
    auto planes = [&] {
        t.index = gl->index_plane;
        t.palette = gl->palette_plane;
        t.index_w = (float)gl->atlas.width;
        t.index_h = (float)gl->atlas.height;
        t.pal_h = (float)gl->atlas.rows;
    };
    if (b.texture == TARN_GPU_ATLAS) {
        planes();
        return true;
    }
    if (b.texture == TARN_GPU_PICTURE) {
        if (!gl->picture_texture) return false;
        t.direct = gl->picture_texture;
        t.direct_kind = true;
        return true;
    }
    if (b.texture < 1 || b.texture > gl->record_cap) return false;
    const gl_tex &r = gl->records[b.texture - 1];
    if (r.base.kind == TARN_GPU_DIRECT) {
        if (!r.direct_tex) return false;
        t.direct = r.direct_tex;
        t.direct_kind = true;
        return true;
    }
    if (r.base.kind != TARN_GPU_INDEXED) return false;
    if (r.base.in_atlas) {
        planes();
        return true;
    }
    if (!r.index_tex) return false;
    t.index = r.index_tex;
    // A texture without palette rows has no palette texture; the shared plane keeps the unit
    // filled, with a height of 1 assumed below.
    t.palette = r.palette_tex ? r.palette_tex : gl->palette_plane;
    t.index_w = (float)r.base.width;
    t.index_h = (float)r.base.height;
    t.pal_h = (float)(r.base.rows > 0 ? r.base.rows : 1);
    return true;
}

// Makes the program current and gives it what it needs the first time in this drawing.
gl_program *use_program(tarn_gl *gl, draw_state &s, gl_program *set, bool direct, int ps1, float w, float h,
                        int ordered_value) {
    // The same sum that scene_defines is laid out by. A null answer makes the caller skip the
    // batch.
    gl_program *p = &set[(ps1 ? 1 : 0) + (direct ? 2 : 0)];
    if (!p->program) return nullptr;
    if (s.program != p->program) {
        gl->f.glUseProgram(p->program);
        s.program = p->program;
    }
    // Runs once per program and drawing. Size, dither and effect values hold for the whole
    // drawing; what varies by batch goes through set_pass and plane_sizes.
    if (p->setup_serial != gl->draw_serial) {
        p->setup_serial = gl->draw_serial;
        if (p->uSize >= 0) gl->f.glUniform2f(p->uSize, w, h);
        if (p->uIndex >= 0) gl->f.glUniform1i(p->uIndex, 0);
        if (p->uPal >= 0) gl->f.glUniform1i(p->uPal, 1);
        if (p->uDirect >= 0) gl->f.glUniform1i(p->uDirect, 2);
        if (p->uDither >= 0) gl->f.glUniform1i(p->uDither, gl->no_dither ? 0 : 1);
        if (p->fx_time >= 0) gl->f.glUniform1f(p->fx_time, gl->fx_time);
        for (int32_t i = 0; i < gl->fx_count; i++)
            if (p->fx_params[i] >= 0) gl->f.glUniform1f(p->fx_params[i], gl->fx_values[i]);
        if (p->uOrdered >= 0 && p->ordered_value != ordered_value) {
            gl->f.glUniform1i(p->uOrdered, ordered_value);
            p->ordered_value = ordered_value;
        }
    }
    return p;
}

// As drawn here, pass 0 takes a batch whole, while pass 1 runs with blending off and pass 2 with
// it on, to split one batch between its opaque and its blended texels. The value stays in the
// program, so it is compared per program.
void set_pass(tarn_gl *gl, gl_program *p, int pass) {
    if (p->uPass < 0 || p->pass == pass) return;
    gl->f.glUniform1i(p->uPass, pass);
    p->pass = pass;
}

void plane_sizes(tarn_gl *gl, draw_state &s, gl_program *p, const batch_tex &t) {
    // The ES 2.0 dialect cannot ask a texture for its size. Remembering the sizes per drawing is
    // enough, although uniforms belong to programs: an ES 2.0 drawing uses a single indexed
    // program, the plain one for its look.
    if (!gl->is_es2 || t.direct_kind) return;
    if (t.index_w != s.index_w || t.index_h != s.index_h) {
        if (p->uIndexSize >= 0) gl->f.glUniform2f(p->uIndexSize, t.index_w, t.index_h);
    }
    if (t.pal_h != s.pal_h) {
        if (p->uPalH >= 0) gl->f.glUniform1f(p->uPalH, t.pal_h);
    }
    s.index_w = t.index_w;
    s.index_h = t.index_h;
    s.pal_h = t.pal_h;
}

void draw(tarn_gl *gl, int32_t first, int32_t count) {
    size_t size = gl->wide ? 4 : 2;
    // `first` counts indices, while GL wants a byte offset into the bound index buffer: index 300
    // is byte 1200 with 32-bit indices and 600 with 16-bit ones.
    gl->f.glDrawElements(GL_TRIANGLES, count, gl->wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                         (const void *)((size_t)first * size));
    gl->stat_draws++;
    gl->stat_vertices += (uint32_t)count;
}

// Uploads the stream's vertices and `n` indices (from up to three arrays laid end to end).
bool upload(tarn_gl *gl, const tarn_gpu_stream &s, const uint32_t *const *parts, const int32_t *counts, int nparts) {
    // Batches of the second and third array are later drawn with the lengths of the earlier ones
    // added to their start, so nothing may be left out in between. False means that there is
    // nothing to draw or no memory, and the callers then draw nothing.
    int64_t n = 0;
    for (int i = 0; i < nparts; i++) n += counts[i];
    if (n <= 0) return false;
    if (gl->vao) gl->f.glBindVertexArray(gl->vao);
    gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
    gl->f.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)s.vertex_count * sizeof(tarn_gpu_vertex)), s.vertices,
                       GL_STREAM_DRAW);
    gl->f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl->ibo);
    // ES 2.0 has no vertex array to remember the layout, and draw_triangle changes it at each
    // present.
    if (gl->is_es2) scene_layout(gl);
    if (gl->wide) {
        if (nparts == 1) {
            gl->f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(n * 4), parts[0], GL_STREAM_DRAW);
            return true;
        }
        // Reserves the full size first, since glBufferSubData can fill a buffer but not enlarge
        // it.
        gl->f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(n * 4), nullptr, GL_STREAM_DRAW);
        int64_t at = 0;
        for (int i = 0; i < nparts; i++) {
            if (counts[i] > 0)
                gl->f.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, (GLintptr)(at * 4), (GLsizeiptr)counts[i] * 4,
                                      parts[i]);
            at += counts[i];
        }
        return true;
    }
    if (n > gl->index16_cap) {
        uint16_t *c = (uint16_t *)tarn_realloc(gl->index16, (size_t)n * 2);
        if (!c) return false;
        gl->index16 = c;
        gl->index16_cap = (int32_t)n;
    }
    int64_t at = 0;
    for (int i = 0; i < nparts; i++) {
        const uint32_t *idx = parts[i];
        // Goes by triangle, because one corner out of 16-bit range spoils all three.
        for (int32_t k = 0; k < counts[i]; k += 3) {
            int32_t m = counts[i] - k < 3 ? counts[i] - k : 3;
            bool over = false;
            for (int32_t j = 0; j < m; j++) over = over || idx[k + j] >= 65536;
            if (over && !gl->index16_warned) {
                gl->index16_warned = 1;
                tarn_log_at(TARN_LOG_WARN, "gl: more than 65536 vertices in a draw on a driver with 16-bit indices: "
                                           "the rest is left out\n");
            }
            // A triangle that does not fit becomes 0, 0, 0: it covers no pixel but keeps its three
            // places, so the batches after it still start where they should. Corners 65534, 65535,
            // 65536 are such a case.
            for (int32_t j = 0; j < m; j++) gl->index16[at + k + j] = over ? 0 : (uint16_t)idx[k + j];
        }
        at += counts[i];
    }
    gl->f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(n * 2), gl->index16, GL_STREAM_DRAW);
    return true;
}

// Gives the mesh vertex array the frame's aOrder values (the face slots [face_lo, face_hi)) and
// enables the attribute; false when there are none to give.
bool order_upload(tarn_gl *gl, draw_state &s) {
    tarn_gpu_frame &f = gl->frame;
    if (!gl->mesh_ready || f.face_hi <= f.face_lo || !f.face_depth || f.face_hi > f.face_depth_cap) return false;
    gl->f.glBindVertexArray(gl->mesh_vao);
    gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->order_buffer);
    // The buffer takes the size of the whole slot array, then just the slots in use this frame are
    // written. It is made again only when that array has grown.
    if (gl->order_cap < f.face_depth_cap) {
        gl->f.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)f.face_depth_cap * 4, nullptr, GL_STREAM_DRAW);
        gl->order_cap = f.face_depth_cap;
    }
    gl->f.glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)f.face_lo * 4, (GLsizeiptr)(f.face_hi - f.face_lo) * 4,
                          f.face_depth + f.face_lo);
    gl->f.glEnableVertexAttribArray(0);
    // Back to the polygons' array, because draw_state starts out with meshes off and vertex_kind
    // acts on a change alone.
    gl->f.glBindVertexArray(gl->vao);
    gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
    s.order_on = true;
    return true;
}

// Binds the vertex array of polygon or of mesh batches when it changes; switching to meshes also
// binds the uniform blocks and the face texture (unit 3).
void vertex_kind(tarn_gl *gl, draw_state &s, bool meshes) {
    if (meshes == s.meshes) return;
    s.meshes = meshes;
    if (!meshes) {
        gl->f.glBindVertexArray(gl->vao);
        return;
    }
    gl->f.glBindVertexArray(gl->mesh_vao);
    for (GLuint i = 0; i < 3; i++) gl->f.glBindBufferBase(GL_UNIFORM_BUFFER, i, gl->mesh_blocks[i]);
    // Bound anew on each switch, since a texture upload between drawings binds on whichever unit
    // happens to be active and may have displaced it.
    gl->f.glActiveTexture(GL_TEXTURE0 + 3);
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->face_tex);
}

// Puts back what the next draw_state takes for granted: full depth range, polygon vertex array,
// aOrder disabled. Depth writes are turned on again because glClear obeys the depth mask.
void draw_end(tarn_gl *gl, draw_state &s) {
    gl->f.glDisable(GL_STENCIL_TEST);
    gl->f.glDisable(GL_BLEND);
    if (s.far) depth_range(gl, 0.0f, 1.0f);
    gl->f.glDepthMask(1);
    if (s.order_on) {
        gl->f.glBindVertexArray(gl->mesh_vao);
        gl->f.glDisableVertexAttribArray(0);
    }
    if (s.order_on || s.meshes) gl->f.glBindVertexArray(gl->vao);
    s.order_on = s.meshes = false;
}

// The flat program for untextured polygons in the console's look or not, linked at first use;
// null where there is none (the ES 2.0 dialect, or a failed link).
gl_program *flat_set(tarn_gl *gl, int ps1) {
    int i = ps1 ? 1 : 0;
    if (gl->is_es2) return nullptr;
    if (!gl->flat_tried[i]) {
        gl->flat_tried[i] = 1;
        char defines[96], msg[256] = "";
        snprintf(defines, sizeof defines, "%s#define FLAT 1\n", scene_defines[i]);
        gl->flat[i].program = link_program_vs(gl, defines, "", 0, tarn_scene_vert_330, tarn_scene_frag_330, msg,
                                              sizeof msg);
        if (gl->flat[i].program)
            scene_uniforms(gl, &gl->flat[i]);
        else
            tarn_log_at(TARN_LOG_WARN, "gl: the flat program: %s\n", msg);
    }
    // Laid out as the scene sets (by PS1, then DIRECT): the flat texel is indexed, so only the
    // first two are ever made.
    return gl->flat[i].program ? gl->flat : nullptr;
}

// Draws the batches of the main stream in a depth mode, with uSize = (w, h).
void draw_batches(tarn_gl *gl, int32_t depth_mode, float w, float h, int ps1) {
    // Draws one stream in submission order. Mode 0 has no depth test at all, so later batches
    // cover earlier ones; the layers and rectangles use that as well. Each batch sets depth,
    // stencil, textures and program through draw_state, which drops repeated calls.
    tarn_gpu_stream &m = gl->frame.main;
    const uint32_t *parts[1] = {m.indices};
    int32_t counts[1] = {m.index_count};
    if (m.index_count <= 0 || !upload(gl, m, parts, counts, 1)) return;
    gl->draw_serial++;
    draw_state s;
    if (depth_mode == 0) {
        gl->f.glDisable(GL_DEPTH_TEST);
    } else {
        gl->f.glEnable(GL_DEPTH_TEST);
        depth_state(gl, s, depth_mode == 1 ? GL_LEQUAL : GL_LESS, 1, 0);
    }
    // Only this mode uses the faces' order values among the depth modes; the others draw meshes
    // with aOrder disabled.
    if (depth_mode == 3) order_upload(gl, s);
    bool shade = gl->fx_shade && !gl->layer_drawing;
    gl_program *polys = shade ? gl->shaded : gl->plain, *meshes = shade ? gl->mesh_shaded : gl->mesh_plain;
    for (int32_t i = 0; i < m.batch_count; i++) {
        const tarn_gpu_batch &b = m.batches[i];
        if (b.mesh && !gl->mesh_ready) continue;
        int32_t blend = b.mode & 0xff;
        bool scene = (b.mode & TARN_GPU_OWN_DEPTH) != 0;
        bool masked = (b.mode & TARN_GPU_ONCE) != 0;
        // In buffer mode blended batches test depth but do not write it, so they cannot hide what
        // comes after. Late batches pass whatever the depth says.
        if (depth_mode == 1)
            depth_state(gl, s, (b.mode & TARN_GPU_LATE) ? GL_ALWAYS : GL_LEQUAL, blend == 0, 0);
        else if (depth_mode == 2)
            depth_state(gl, s, scene ? GL_LESS : GL_ALWAYS, 1, scene ? 0 : 1);
        else if (depth_mode == 3)
            depth_state(gl, s, scene ? GL_LEQUAL : GL_ALWAYS, scene && blend == 0 && !masked, 0);
        stencil_state(gl, s, masked ? 1 : 0);
        batch_tex t;
        if (!batch_textures(gl, b, t)) continue;
        gl_program *set = b.mesh ? meshes : polys;
        // A batch of untextured polygons samples only the flat texel, opaque, in pass 0: the
        // flat program gives the same colours without the two fetches and the discard.
        if (b.flat && !b.mesh && polys == gl->plain && !t.direct_kind)
            if (gl_program *f = flat_set(gl, ps1)) set = f;
        gl_program *p = use_program(gl, s, set, t.direct_kind, ps1, w, h, depth_mode == 3 ? 2 : 0);
        if (!p) continue;
        vertex_kind(gl, s, b.mesh != 0);
        plane_sizes(gl, s, p, t);
        bind_unit(gl, s, 0, t.index);
        bind_unit(gl, s, 1, t.palette);
        bind_unit(gl, s, 2, t.direct);
        bool blended = blend == 1 || blend == 2 || blend == 3 || blend == 5;
        // Opaque batches, and blended ones of kind 0, need one draw.
        if (!blended || b.kind == 0) {
            blend_state(gl, s, blend);
            set_pass(gl, p, 0);
            draw(gl, b.first, b.count);
        } else {
            // The batch is drawn twice over the same triangles: first unblended in pass 1, then
            // blended in pass 2.
            blend_state(gl, s, 0);
            set_pass(gl, p, 1);
            bool write_once = depth_mode == 3 && scene && !masked;
            // Blended batches have depth writes off in this mode, yet the unblended pass must
            // leave its depth as opaque polygons do. The mask is switched around draw_state, so
            // the value it remembers has to be put back straight after.
            if (write_once) gl->f.glDepthMask(1);
            draw(gl, b.first, b.count);
            if (write_once) {
                gl->f.glDepthMask(s.depth_write ? 1 : 0);
            }
            blend_state(gl, s, blend);
            set_pass(gl, p, 2);
            draw(gl, b.first, b.count);
        }
    }
    draw_end(gl, s);
}

// Painter's order through the depth buffer: solid triangles nearest first, then the alpha-tested
// ones, then the blended ones in submission order.
void draw_ordered(tarn_gl *gl) {
    tarn_gpu_frame &f = gl->frame;
    tarn_gpu_stream &m = f.main;
    // The lists arrive in painter's order, farthest first. Reversed, the nearest triangle is drawn
    // first and the depth test turns away the hidden pixels before they are shaded. The batch
    // records are not reversed, which the index arithmetic below makes up for.
    tarn_gpu_triangles_reverse(m.indices, m.index_count);
    tarn_gpu_triangles_reverse(f.holes.indices, f.holes.index_count);
    const uint32_t *parts[3] = {m.indices, f.holes.indices, f.blended.indices};
    int32_t counts[3] = {m.index_count, f.holes.index_count, f.blended.index_count};
    if (!upload(gl, m, parts, counts, 3)) return;
    gl->draw_serial++;
    draw_state s;
    bool meshes = order_upload(gl, s);
    gl->f.glEnable(GL_DEPTH_TEST);
    depth_state(gl, s, GL_LESS, 1, 0);
    blend_state(gl, s, 0);
    gl->f.glStencilFunc(GL_NOTEQUAL, 1, 0xff);
    // Marks the pixel even where the depth test hides the polygon: in painter's order it would
    // have been drawn there and covered later, and so would have used up the pixel. The usual
    // operation marks visible pixels alone and is put back at the end.
    gl->f.glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    float w = (float)f.width, h = (float)f.height;
    struct list_view {
        const tarn_gpu_batch *batches;
        int32_t batch_count, index_count, base;
    } lists[3] = {{m.batches, m.batch_count, m.index_count, 0},
                  {f.holes.batches, f.holes.batch_count, f.holes.index_count, m.index_count},
                  {f.blended.batches, f.blended.batch_count, f.blended.index_count,
                   m.index_count + f.holes.index_count}};
    for (int l = 0; l < 3; l++) {
        const list_view &lv = lists[l];
        // Blended triangles are hidden by nearer solid ones but leave no depth, so that all of
        // them that are in view mix in submission order.
        if (l == 2) depth_state(gl, s, GL_LEQUAL, 0, 0);
        for (int32_t k = 0; k < lv.batch_count; k++) {
            int32_t i = l == 2 ? k : lv.batch_count - 1 - k;
            const tarn_gpu_batch &b = lv.batches[i];
            if (b.mesh && !meshes) continue;
            // A reversed list turns its batches' places round: with 12 indices, the batch at 6
            // with 6 of them now starts at 12 - (6 + 6) = 0. `base` skips the lists uploaded
            // before this one.
            int32_t first = l == 2 ? lv.base + b.first : lv.base + lv.index_count - (b.first + b.count);
            int32_t blend = b.mode & 0xff;
            bool masked = (b.mode & TARN_GPU_ONCE) != 0;
            stencil_state(gl, s, masked ? 1 : 0);
            batch_tex t;
            if (!batch_textures(gl, b, t)) continue;
            // The first list is fully opaque and uses the SOLID programs; the other two need those
            // that look at the texel.
            gl_program *set = b.mesh ? (l == 0 ? gl->mesh_solid : gl->mesh_plain) : (l == 0 ? gl->solid : gl->plain);
            gl_program *p = use_program(gl, s, set, t.direct_kind, gl->ps1, w, h, 1);
            if (!p) continue;
            vertex_kind(gl, s, b.mesh != 0);
            bind_unit(gl, s, 0, t.index);
            bind_unit(gl, s, 1, t.palette);
            bind_unit(gl, s, 2, t.direct);
            bool blended = blend == 1 || blend == 2 || blend == 3 || blend == 5;
            if (l == 0) {
                blend_state(gl, s, 0);
                set_pass(gl, p, 0);
            } else if (l == 1) {
                blend_state(gl, s, 0);
                set_pass(gl, p, (b.mode & TARN_GPU_HOLES_OF_SEMI) ? 1 : 0);
            } else if (b.kind == 0 || !blended) {
                blend_state(gl, s, b.kind == 0 ? blend : 0);
                set_pass(gl, p, 0);
            } else {
                // A draw-once batch has its unblended pass drawn here, right before the blended
                // one, so that both go through the stencil in submission order. Other batches get
                // the blended pass alone in this list.
                if (masked) {
                    blend_state(gl, s, 0);
                    set_pass(gl, p, 1);
                    draw(gl, first, b.count);
                }
                blend_state(gl, s, blend);
                set_pass(gl, p, 2);
            }
            draw(gl, first, b.count);
        }
    }
    gl->f.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    draw_end(gl, s);
}

void bind_target(tarn_gl *gl) {
    gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->fbo);
    gl->f.glViewport(0, 0, gl->frame.width, gl->frame.height);
}

// Draws `rects` as quads at the back in depth mode 0, keeping the main stream's counts and
// batches for the frame's own drawing. Without room for the copy the rectangles are left out.
void draw_rects(tarn_gl *gl, const tarn_gpu_rect *rects, int32_t n) {
    tarn_gpu_frame &f = gl->frame;
    tarn_gpu_stream &m = f.main;
    if (n <= 0) return;
    // The quads are added behind the frame's vertices and indices, so for those it is enough to
    // put the counts back. The batches are written from 0 on to draw the quads alone, which
    // overwrites the frame's own and is why they are copied.
    int32_t vc = m.vertex_count, ic = m.index_count, bc = m.batch_count;
    tarn_gpu_batch *copy = nullptr;
    if (bc > 0) {
        copy = (tarn_gpu_batch *)tarn_alloc((size_t)bc * sizeof *copy);
        if (!copy) return;
        memcpy(copy, m.batches, (size_t)bc * sizeof *copy);
    }
    m.batch_count = 0;
    float depth = f.quad_depth;
    // The farthest depth while the quads are made; the frame's own value is restored before its
    // drawing goes on.
    f.quad_depth = 1.0f;
    for (int32_t i = 0; i < n; i++)
        tarn_gpu_frame_quad(&f, rects[i].x, rects[i].y, rects[i].width, rects[i].height, rects[i].rgb);
    f.quad_depth = depth;
    draw_batches(gl, 0, (float)f.width, (float)f.height, gl->ps1);
    m.vertex_count = vc;
    m.index_count = ic;
    // The batch array only grew, so the copy fits back.
    if (copy) memcpy(m.batches, copy, (size_t)bc * sizeof *copy);
    m.batch_count = bc;
    tarn_free(copy);
}

// Turns the finished frame into the previous picture by exchanging two textures, without copying
// pixels. tarn_gl_end must have the target bound, as the new colour texture is attached to it
// here, and must clear afterwards: the clear would otherwise wipe the picture. Drawing to the
// second target leaves the picture alone.
void picture_pass(tarn_gl *gl) {
    if (gl->aux_on) return;
    // The exchange goes on for one frame after the last use, so a frame that pauses for a moment
    // finds a recent picture. After 120 frames without use the texture is freed.
    if (gl->picture_used_before || gl->picture_used_now) {
        if (!gl->picture_texture) {
            gl->picture_texture =
                new_texture(gl, colour_format(gl), gl->frame.width, gl->frame.height, GL_RGBA, nullptr);
        }
        gl->picture_record.base.width = gl->frame.width;
        gl->picture_record.base.height = gl->frame.height;
        gl->picture_record.base.kind = TARN_GPU_DIRECT;
        GLuint t = gl->picture_texture;
        gl->picture_texture = gl->colour;
        gl->colour = t;
        gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->colour, 0);
        gl->picture_idle = 0;
    } else if (gl->picture_texture && ++gl->picture_idle >= 120) {
        drop_picture(gl);
    }
    gl->picture_used_before = gl->picture_used_now;
    gl->picture_used_now = 0;
}

}  // namespace

void tarn_gl_begin(tarn_gl *gl, uint32_t clear) {
    if (gl) tarn_gpu_frame_begin(&gl->frame, clear);
}

// To be called before tarn_gl_end in each frame that draws with the picture; picture_pass clears
// the mark.
void tarn_gl_frame_used(tarn_gl *gl) {
    if (gl) gl->picture_used_now = 1;
}

// Draws the collected frame into the target: picture exchange, clear, background rectangles, then
// the polygons by depth mode or in painter's order. The target keeps the result for
// tarn_gl_present and the read-back calls; the window is not touched.
void tarn_gl_end(tarn_gl *gl) {
    if (!gl) return;
    tarn_gpu_frame &f = gl->frame;
    f.ended = 1;
    gl->soft_frame = 0;
    early_errors(gl, "the first frame's uploads and setup");
    bind_target(gl);
    // State the host may have changed since the last frame. The scissor and the depth mask matter
    // even to the clear, which obeys both.
    gl->f.glDisable(GL_SCISSOR_TEST);
    gl->f.glDisable(GL_CULL_FACE);
    gl->f.glDepthMask(1);
    // The clear colour is a 0xRRGGBB word: 0x204060 gives 32, 64 and 96 out of 255.
    uint32_t c = (uint32_t)f.clear;
    gl->f.glClearColor((float)((c >> 16) & 255) / 255.0f, (float)((c >> 8) & 255) / 255.0f,
                       (float)(c & 255) / 255.0f, 1.0f);
    if (gl->is_es)
        gl->f.glClearDepthf(1.0f);
    else
        gl->f.glClearDepth(1.0);
    picture_pass(gl);
    gl->f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    draw_rects(gl, f.rects, f.rect_count);
    if (f.order == TARN_GPU_ORDERED)
        draw_ordered(gl);
    else
        draw_batches(gl, f.depth_mode, (float)f.width, (float)f.height, gl->ps1);
    early_errors(gl, "the first frame's batches");
    if (gl->is_es2) {
        // Depth and stencil are not needed once the frame is drawn, and what follows draws without
        // depth. Saying so spares tile-based GPUs from writing them to memory.
        if (gl->discard) gl->f.glDiscardFramebufferEXT(GL_FRAMEBUFFER, 2, gone);
    } else if (gl->f.glInvalidateFramebuffer) {
        gl->f.glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, gone);
        early_errors(gl, "the depth and stencil's invalidation");
    }
}

// Draws the rectangles added after tarn_gl_end over the finished frame. Presenting, baking and
// both read calls go through it first. The count is zeroed, so a further call does nothing until
// more are added. The main stream is reused for the quads, as its frame has already been drawn.
void tarn_gl_finish(tarn_gl *gl) {
    if (!gl) return;
    tarn_gpu_frame &f = gl->frame;
    if (!f.ended || f.late_rect_count <= 0) return;
    tarn_gpu_stream &m = f.main;
    m.vertex_count = m.index_count = m.batch_count = 0;
    for (int32_t i = 0; i < f.late_rect_count; i++) {
        const tarn_gpu_rect &r = f.late_rects[i];
        tarn_gpu_frame_quad(&f, r.x, r.y, r.width, r.height, r.rgb);
    }
    f.late_rect_count = 0;
    bind_target(gl);
    draw_batches(gl, 0, (float)f.width, (float)f.height, gl->ps1);
    m.vertex_count = m.index_count = m.batch_count = 0;
}

// Exchanges the records, array pointers included, so that draw_batches, which reads the main
// stream, can draw another. Callers swap back afterwards; each array keeps a single owner
// throughout.
static void swap_streams(tarn_gpu_stream &a, tarn_gpu_stream &b) {
    tarn_gpu_stream t = a;
    a = b;
    b = t;
}

// Draws the flat layer into the frame's own target, stretched from the layer's units over the
// whole frame. The late rectangles are drawn first and so end up beneath it.
void tarn_gl_flat_bake(tarn_gl *gl, int) {
    if (!gl) return;
    tarn_gpu_frame &f = gl->frame;
    if (f.flat.vertex_count <= 0 || f.flat_width <= 0 || f.flat_height <= 0) return;
    tarn_gl_finish(gl);
    bind_target(gl);
    swap_streams(f.main, f.flat);
    draw_batches(gl, 0, (float)f.flat_width, (float)f.flat_height, gl->ps1);
    swap_streams(f.main, f.flat);
}

// --- presentation and read-back ---

void tarn_gl_set_window_framebuffer(tarn_gl *gl, uint32_t framebuffer, uint32_t renderbuffer) {
    if (!gl) return;
    gl->window_fbo = framebuffer;
    gl->window_rb = renderbuffer;
}

// Draws into whatever framebuffer and viewport are set, unlike the frame's drawing, which binds
// its own target. The layer's w by h units fill that viewport. The console's look and the shading
// effect are both left off.
static void draw_layer(tarn_gl *gl, tarn_gpu_stream &layer, int32_t w, int32_t h) {
    tarn_gpu_frame &f = gl->frame;
    swap_streams(f.main, layer);
    gl->layer_drawing = 1;
    draw_batches(gl, 0, (float)w, (float)h, 0);
    gl->layer_drawing = 0;
    swap_streams(f.main, layer);
}

// The picture triangle over the viewport.
static void draw_triangle(tarn_gl *gl) {
    if (gl->is_es2) {
        gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->tri_buffer);
        // With no vertex array on ES 2.0, attributes left enabled would still be read from the
        // scene's buffer. scene_layout enables them again at the next upload.
        for (GLuint i = 1; i < 7; i++) gl->f.glDisableVertexAttribArray(i);
        gl->f.glEnableVertexAttribArray(0);
        gl->f.glVertexAttribPointer(0, 2, GL_FLOAT, 0, 0, nullptr);
    } else {
        gl->f.glBindVertexArray(gl->vao);
    }
    gl->f.glDrawArrays(GL_TRIANGLES, 0, 3);
    if (gl->is_es2) gl->f.glBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
}

// An effect program's inputs at a present: its texture on unit 0, the sizes, time and values.
static void fx_inputs(tarn_gl *gl, const fx_program &p, const float *values, int32_t count, int32_t w, int32_t h) {
    // Source size is the frame's, output size the picture's place on the screen, so an effect can
    // tell how far it is being scaled.
    gl->f.glUseProgram(p.program);
    if (p.tex >= 0) gl->f.glUniform1i(p.tex, 0);
    if (p.soft >= 0) gl->f.glUniform1i(p.soft, gl->soft_frame);
    if (p.src_size >= 0) gl->f.glUniform2f(p.src_size, (float)gl->frame.width, (float)gl->frame.height);
    if (p.out_size >= 0) gl->f.glUniform2f(p.out_size, (float)w, (float)h);
    if (p.time >= 0) gl->f.glUniform1f(p.time, gl->fx_time);
    for (int32_t i = 0; i < count && i < 8; i++)
        if (p.params[i] >= 0) gl->f.glUniform1f(p.params[i], values[i]);
}

// The screen effect's intermediate target at the picture's size; false when it cannot be made.
static bool screen_target(tarn_gl *gl, int32_t w, int32_t h) {
    // Kept from present to present while the size stays the same. After a failure the size is 0,
    // so the next present tries again, and this one draws straight to the window.
    if (gl->inter_tex && gl->inter_w == w && gl->inter_h == h) return true;
    del_texture(gl, &gl->inter_tex);
    gl->inter_w = gl->inter_h = 0;
    if (!gl->inter_fbo) gl->f.glGenFramebuffers(1, &gl->inter_fbo);
    gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->inter_fbo);
    gl->inter_tex = new_texture(gl, colour_format(gl), w, h, GL_RGBA, nullptr);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->inter_tex, 0);
    if (gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        gl->f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        del_texture(gl, &gl->inter_tex);
        return false;
    }
    gl->inter_w = w;
    gl->inter_h = h;
    return true;
}

// Puts the frame on the window: black all over, the picture in its rectangle through the post
// effect if there is one, the flat layer over it, then the screen effect, and last the screen
// layer. With a screen effect, picture and flat layer go to an intermediate texture first, so the
// effect covers both.
void tarn_gl_present(tarn_gl *gl, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!gl) return;
    tarn_gl_finish(gl);
    early_errors(gl, "the first frame's scene");
    gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->window_fbo);
    gl->f.glViewport(0, 0, ww, wh);
    gl->f.glDisable(GL_SCISSOR_TEST);
    gl->f.glClearColor(0, 0, 0, 1);
    gl->f.glClear(GL_COLOR_BUFFER_BIT);
    // Without a picture rectangle the picture fills the window.
    if (w < 1 || h < 1) {
        x = y = 0;
        w = ww;
        h = wh;
    }
    // The caller counts y from the top and GL from the bottom: in a window 600 high, a picture at
    // 50 and 400 high starts at 600 - 450 = 150.
    int32_t vy = wh - (y + h);
    bool inter = gl->screen.program && w > 0 && h > 0 && screen_target(gl, w, h);
    if (inter) {
        gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->inter_fbo);
        gl->f.glViewport(0, 0, w, h);
    } else {
        gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->window_fbo);
        gl->f.glViewport(x, vy, w, h);
    }
    gl->f.glDisable(GL_DEPTH_TEST);
    gl->f.glDisable(GL_BLEND);
    gl->f.glActiveTexture(GL_TEXTURE0);
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->colour);
    GLint filter = smooth ? (GLint)GL_LINEAR : (GLint)GL_NEAREST;
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // The post program takes the place of the plain picture program and reads the same texture on
    // unit 0.
    if (gl->post.program) {
        fx_inputs(gl, gl->post, gl->fx_values, gl->fx_count, w, h);
    } else {
        gl->f.glUseProgram(gl->picture.program);
        if (gl->picture_tex >= 0) gl->f.glUniform1i(gl->picture_tex, 0);
        if (gl->picture_soft >= 0) gl->f.glUniform1i(gl->picture_soft, gl->soft_frame);
    }
    draw_triangle(gl);
    // The target's texture goes back to nearest filtering for its use as the previous picture.
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->colour);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    tarn_gpu_frame &f = gl->frame;
    // Drawn at the window's resolution, not the frame's, so it stays sharp on a small frame. Left
    // out when the target holds a software frame.
    if (f.flat.vertex_count > 0 && f.flat_width > 0 && f.flat_height > 0 && !gl->soft_frame)
        draw_layer(gl, f.flat, f.flat_width, f.flat_height);
    if (inter) {
        gl->f.glBindFramebuffer(GL_FRAMEBUFFER, gl->window_fbo);
        gl->f.glViewport(x, vy, w, h);
        gl->f.glDisable(GL_DEPTH_TEST);
        gl->f.glDisable(GL_BLEND);
        gl->f.glActiveTexture(GL_TEXTURE0);
        gl->f.glBindTexture(GL_TEXTURE_2D, gl->inter_tex);
        fx_inputs(gl, gl->screen, gl->screen_values, gl->screen_count, w, h);
        draw_triangle(gl);
    }
    // After the effects and over the whole window, not just the picture's rectangle, so neither
    // effect changes it.
    if (f.screen.vertex_count > 0 && f.screen_width > 0 && f.screen_height > 0) {
        gl->f.glViewport(0, 0, ww, wh);
        draw_layer(gl, f.screen, f.screen_width, f.screen_height);
    }
    // For hosts whose window shows the renderbuffer that is bound when buffers are swapped; 0
    // means there is none to bind.
    if (gl->window_rb) gl->f.glBindRenderbuffer(GL_RENDERBUFFER, gl->window_rb);
    if (!gl->presented) {
        gl->presented = 1;
        GLint bound = 0;
        gl->f.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        GLenum status = gl->f.glCheckFramebufferStatus(GL_FRAMEBUFFER);
        GLenum err = gl->f.glGetError();
        tarn_log_at(TARN_LOG_ERROR,
                    "gl: first present: window framebuffer %u (bound %d), renderbuffer %u, status 0x%x, error 0x%x, "
                    "%d x %d, picture %d,%d %d x %d\n",
                    gl->window_fbo, bound, gl->window_rb, status, err, ww, wh, x, vy, w, h);
    }
}

// Puts a software-drawn frame in the target so that it is presented like any other, rebuilding the
// target if the size differs. The pixels are tightly packed 32-bit words, top row first.
void tarn_gl_upload_frame(tarn_gl *gl, const uint32_t *pixels, int32_t w, int32_t h) {
    if (!gl || !pixels || w <= 0 || h <= 0) return;
    if ((w != gl->frame.width || h != gl->frame.height) && !make_target(gl, w, h)) return;
    size_t bytes = (size_t)w * h * 4;
    gl->f.glBindTexture(GL_TEXTURE_2D, gl->colour);
    gl->f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (gl->is_es2) {
        gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        if (!gl->unpack[0]) gl->f.glGenBuffers(2, gl->unpack);
        GLuint b = gl->unpack[gl->unpack_next];
        gl->unpack_next ^= 1;
        gl->f.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b);
        // New storage before mapping, so the map need not wait for the GPU to finish with the old
        // contents.
        gl->f.glBufferData(GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr)bytes, nullptr, GL_STREAM_DRAW);
        void *map = gl->f.glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, (GLsizeiptr)bytes,
                                           GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (map) {
            memcpy(map, pixels, bytes);
            gl->f.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            // With an unpack buffer bound the last argument is an offset into it, so null means
            // its start and not "no data".
            gl->f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        // Must be unbound even after a failed map: while it is bound, each later texture upload
        // would take its memory pointer for an offset.
        gl->f.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        if (!map) return;
    }
    // Set last, so a failed upload leaves the flag as it was, in step with what the target holds.
    gl->soft_frame = 1;
}

// One target row of RGBA bytes into 0xFFRRGGBB words; a soft frame holds its words' bytes as
// blue, green, red, alpha.
static void row_words(const uint8_t *rgba, int32_t n, bool soft, uint32_t *out) {
    // Reads a pixel's bytes before it writes the word, so `out` may be the same memory as `rgba`,
    // as tarn_gl_read has it. Bytes 10 20 30 40 (hex) become 0xFF102030, or 0xFF302010 for a soft
    // frame; the alpha read is replaced by FF.
    for (int32_t i = 0; i < n; i++) {
        const uint8_t *p = rgba + 4 * i;
        uint32_t r = soft ? p[2] : p[0], g = p[1], b = soft ? p[0] : p[2];
        out[i] = 0xff000000u | r << 16 | g << 8 | b;
    }
}

int tarn_gl_read(tarn_gl *gl, uint32_t *out) {
    if (!gl || !out) return 0;
    tarn_gl_finish(gl);
    int32_t w = gl->frame.width, h = gl->frame.height;
    bind_target(gl);
    gl->f.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Read straight into the output (rows of w words, so the layout matches), then put the rows
    // in order and convert in place: no allocation that could fail and leave the output stale.
    gl->f.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    bool soft = gl->soft_frame != 0;
    // GL returns rows bottom first, so a drawn frame is turned over; the middle row of an odd
    // height stays. A soft frame was stored top row first and comes back the right way up.
    if (!soft) {
        for (int32_t i = 0; i < h / 2; i++) {
            uint32_t *a = out + (size_t)i * w, *b = out + (size_t)(h - 1 - i) * w;
            for (int32_t k = 0; k < w; k++) {
                uint32_t t = a[k];
                a[k] = b[k];
                b[k] = t;
            }
        }
    }
    for (int32_t i = 0; i < h; i++) {
        uint32_t *row = out + (size_t)i * w;
        row_words((const uint8_t *)row, w, soft, row);
    }
    return 1;
}

int tarn_gl_read_rect(tarn_gl *gl, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *out) {
    if (!gl || !out || x < 0 || y < 0 || w <= 0 || h <= 0) return 0;
    if ((int64_t)x + w > gl->frame.width || (int64_t)y + h > gl->frame.height) return 0;
    tarn_gl_finish(gl);
    bind_target(gl);
    gl->f.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    int32_t n = w < 64 ? w : 64;
    bool soft = gl->soft_frame != 0;
    uint8_t buf[64 * 4];
    for (int32_t i = 0; i < h; i++) {
        // The same turning over, one row at a time: in a drawn frame 240 high, y = 10 is row 229
        // of GL's.
        int32_t row = soft ? y + i : gl->frame.height - 1 - y - i;
        gl->f.glReadPixels(x, row, n, 1, GL_RGBA, GL_UNSIGNED_BYTE, buf);
        row_words(buf, n, soft, out + (size_t)i * w);
    }
    return 1;
}

// Gives up memory between uses. The pixel buffers' names become 0, and the next
// tarn_gl_upload_frame makes them again.
void tarn_gl_release_readback(tarn_gl *gl) {
    if (!gl) return;
    tarn_gpu_frame_trim(&gl->frame);
    for (GLuint &b : gl->unpack) del_buffer(gl, &b);
}

// Counts since the last call, as reading sets them to 0. Batches drawn in two passes count twice,
// and the vertex figure counts indices drawn, not distinct vertices.
void tarn_gl_take_stats(tarn_gl *gl, uint32_t *draws, uint32_t *vertices) {
    if (draws) *draws = gl ? gl->stat_draws : 0;
    if (vertices) *vertices = gl ? gl->stat_vertices : 0;
    if (gl) gl->stat_draws = gl->stat_vertices = 0;
}
