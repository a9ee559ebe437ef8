// The texts that wrap the user's effect stages. The post stage reads the render target as the
// back end left it: a drawn frame upside down (GL rows from the bottom) with the scene marked by
// alpha 1.0 (the shaded scene programs write 0.5 elsewhere), an uploaded whole frame upright
// with red and blue exchanged and no mark, so fx_scene is 1 everywhere on it.
#include "gfx/effects.h"

#include <cstdio>

const char *const tarn_fx_post_head = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform int uSoft;
uniform vec2 fx_src_size;
uniform vec2 fx_out_size;
out vec4 outColor;
vec3 fx_src(vec2 uv) {
    if (uSoft != 0) return texture(uTex, uv).bgr;
    return texture(uTex, vec2(uv.x, 1.0 - uv.y)).rgb;
}
float fx_scene(vec2 uv) {
    if (uSoft != 0) return 1.0;
    return step(0.75, texture(uTex, vec2(uv.x, 1.0 - uv.y)).a);
}
)";

const char *const tarn_fx_screen_head = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform vec2 fx_src_size;
uniform vec2 fx_out_size;
out vec4 outColor;
vec3 fx_src(vec2 uv) { return texture(uTex, vec2(uv.x, 1.0 - uv.y)).rgb; }
float fx_scene(vec2 uv) { return 1.0; }
)";

const char *const tarn_fx_post_main =
    "void main() { outColor = vec4(clamp(fx_post(vec2(vUV.x, 1.0 - vUV.y)), 0.0, 1.0), 1.0); }\n";
const char *const tarn_fx_screen_main =
    "void main() { outColor = vec4(clamp(fx_screen(vec2(vUV.x, 1.0 - vUV.y)), 0.0, 1.0), 1.0); }\n";
const char *const tarn_fx_shade_define = "#define FX_SHADE 1\n";

size_t tarn_fx_uniforms(char *out, size_t size, const char *const *ids, int32_t count) {
    size_t n = 0;
    auto put = [&](const char *fmt, const char *id) {
        int k = snprintf(out && n < size ? out + n : nullptr, out && n < size ? size - n : 0, fmt, id);
        if (k > 0) n += (size_t)k;
    };
    if (out && size) out[0] = 0;
    put("uniform float fx_time;\n%s", "");
    for (int32_t i = 0; i < count && i < TARN_FX_PARAMS; i++) put("uniform float fx_%s;\n", ids && ids[i] ? ids[i] : "");
    return n;
}
