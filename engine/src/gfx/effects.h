// The user's shader effects as the GPU back ends receive them: the OpenGL request of GLSL texts
// and the Vulkan request of SPIR-V words, and the texts that the GLSL stages are wrapped in. A
// scene effect has a shade stage (`fx_shade`, run inside the scene programs on every scene
// fragment) and a post stage (`fx_post`, run over the finished frame in place of the picture
// pass); a screen effect has one stage (`fx_screen`, run over the presented picture with the flat
// layer on it). Both see up to eight float parameters and the effect time. The requests only
// point at their texts and words, which stay the caller's.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_FX_PARAMS = 8 };

// The OpenGL request: the stages' GLSL (null when absent), the parameters' ids (the uniforms are
// named "fx_" and the id) and their values.
struct tarn_fx_glsl {
    const char *shade;
    const char *post;
    int32_t param_count;
    const char *param_ids[TARN_FX_PARAMS];
    float values[TARN_FX_PARAMS];
    const char *screen;
};

// The Vulkan request: the stages' SPIR-V words (null when absent) and the parameter values.
struct tarn_fx_spirv {
    const uint32_t *shade;
    const uint32_t *post;
    const uint32_t *screen;
    int64_t shade_words, post_words, screen_words;
    int32_t param_count;
    float values[TARN_FX_PARAMS];
};

// The GLSL of the post and screen stages in the 330 dialect (OpenGL 3.3 core and, behind its
// own header, OpenGL ES 3.0). A stage is compiled as: version header, its head, the uniforms
// text, the user's text and a newline, its main. The heads declare vUV, uTex, fx_src_size,
// fx_out_size and outColor (the post head also uSoft) and define fx_src(uv), the picture's colour,
// and fx_scene(uv), 1 where the scene was drawn; uv runs from (0, 0) at the picture's top left to
// (1, 1) at its bottom right.
extern const char *const tarn_fx_post_head;
extern const char *const tarn_fx_screen_head;
extern const char *const tarn_fx_post_main;
extern const char *const tarn_fx_screen_main;
// The shade stage's define line, put after the scene fragment program's defines.
extern const char *const tarn_fx_shade_define;

// The uniforms text: "uniform float fx_time;\n" then "uniform float fx_<id>;\n" per parameter.
// Its length; `out` receives as much as fits, terminated (`out` may be null to measure).
size_t tarn_fx_uniforms(char *out, size_t size, const char *const *ids, int32_t count);
