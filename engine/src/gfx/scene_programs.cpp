// The scene and picture program texts. Both dialects compute the same colours: the texel
// coordinate wrapped into the texture, the palette lookup, the transparent colour and the
// semi-transparency passes by the texel's alpha code (0 clear, 128 opaque, 255 flagged), the
// modulation (texel x shade) >> 7 with 128 neutral, and in the console's look the 4 x 4 dither
// for shaded polygons and the 15-bit step c5 x 8 + (c5 >> 2).
#include "gfx/scene_programs.h"

const char *const tarn_scene_vert_330 = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in float aRow;
layout(location = 3) in vec4 aCol;
layout(location = 4) in float aW;
layout(location = 5) in uvec4 aTex;
layout(location = 6) in uvec4 aPal;
uniform vec2 uSize;
uniform int uPass;
out vec2 vUV;
out vec3 vCol;
flat out vec4 vTexF;
flat out vec4 vPalF;
flat out vec2 vKill;
flat out float vScene;
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    vec3 p = vec3(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, aPos.z * 2.0 - 1.0);
    gl_Position = vec4(p * w, w);
    int row = int(aRow + 0.5);
    if (aPal.z != 2u && row >= int(aPal.y)) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vUV = aUV;
    vCol = aCol.rgb;
    vTexF = vec4(aTex);
    vPalF = vec4(1.0 / max(float(aTex.z), 1.0), 1.0 / max(float(aTex.w), 1.0), float(aPal.x) + float(row), aCol.a);
    vKill = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : (uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0));
    vScene = float(aPal.w);
}
)";

const char *const tarn_scene_frag_330 = R"(
uniform usampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform vec2 uSize;
uniform int uDither;
in vec2 vUV;
in vec3 vCol;
flat in vec4 vTexF;
flat in vec4 vPalF;
flat in vec2 vKill;
flat in float vScene;
out vec4 oColour;
const float DITHER[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                   -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
void main() {
    vec3 sh = floor(vCol * 255.0 + 0.5);
    vec2 size = vTexF.zw;
    vec2 tf = floor(vUV);
    tf -= size * floor(tf * vPalF.xy);
    tf -= size * vec2(greaterThanEqual(tf, size));
    tf += size * vec2(lessThan(tf, vec2(0.0)));
    ivec2 t = ivec2(tf + vTexF.xy);
#if DIRECT
    vec4 texel = texelFetch(uDirect, t, 0);
#else
    uint index = texelFetch(uIndex, t, 0).r;
    vec4 texel = texelFetch(uPal, ivec2(int(index), int(vPalF.z)), 0);
#endif
#ifndef SOLID
    if (texel.a < vKill.x || texel.a > vKill.y) discard;
#endif
    vec3 texc = floor(texel.rgb * 255.0 + 0.5);
    vec3 c = floor(texc * sh * (1.0 / 128.0));
#ifdef FX_SHADE
    c = min(c, vec3(255.0));
    if (vScene != 0.0) c = clamp(floor(fx_shade(c, sh, texc) + 0.5), 0.0, 255.0);
#endif
#if PS1
    int px = int(gl_FragCoord.x);
    int py = int(uSize.y) - 1 - int(gl_FragCoord.y);
    float d = (vPalF.w > 0.5 && uDither != 0) ? DITHER[(py & 3) * 4 + (px & 3)] : 0.0;
    vec3 c5 = floor(clamp(c + d, 0.0, 255.0) * 0.125);
    c = c5 * 8.0 + floor(c5 * 0.25);
#endif
#ifdef FX_SHADE
    oColour = vec4(c / 255.0, vScene != 0.0 ? 1.0 : 0.5);
#else
    oColour = vec4(c / 255.0, 1.0);
#endif
}
)";

const char *const tarn_scene_vert_100 = R"(
attribute vec3 aPos;
attribute vec2 aUV;
attribute float aRow;
attribute vec4 aCol;
attribute float aW;
attribute vec4 aTex;
attribute vec4 aPal;
uniform vec2 uSize;
varying vec2 vUV;
varying vec3 vCol;
varying float vRow;
varying float vShaded;
varying vec4 vTex;
varying vec4 vPal;
varying vec3 vPix;
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    vec3 p = vec3(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, aPos.z * 2.0 - 1.0);
    gl_Position = vec4(p * w, w);
    // The pixel place from the bottom left, times w, with w beside it: divided in the fragment
    // program it interpolates linearly across the screen, at full precision where the dialect's
    // gl_FragCoord is only medium.
    vPix = vec3((p.xy * 0.5 + 0.5) * uSize * w, w);
    vUV = aUV;
    vCol = aCol.rgb;
    vRow = aRow;
    vShaded = aCol.a;
    vTex = aTex;
    vPal = aPal;
}
)";

const char *const tarn_scene_frag_100 = R"(
uniform sampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform vec2 uSize;
uniform vec2 uIndexSize;
uniform float uPalH;
uniform int uPass;
uniform int uDither;
varying vec2 vUV;
varying vec3 vCol;
varying float vRow;
varying float vShaded;
varying vec4 vTex;
varying vec4 vPal;
varying vec3 vPix;
void main() {
    vec3 sh = min(floor(vCol * 255.0 + 0.5), vec3(255.0));
    vec4 tex = floor(vTex + 0.5);
    vec4 pal = floor(vPal + 0.5);
    vec2 size = max(tex.zw, vec2(1.0));
    vec2 tf = floor(vUV);
    if (tf.x < 0.0 || tf.y < 0.0 || tf.x >= size.x || tf.y >= size.y) {
        tf -= size * floor(tf / size);
        if (tf.x >= size.x) tf.x -= size.x;
        if (tf.y >= size.y) tf.y -= size.y;
        if (tf.x < 0.0) tf.x += size.x;
        if (tf.y < 0.0) tf.y += size.y;
    }
#if DIRECT
    vec4 texel = texture2D(uDirect, (tf + 0.5) / size);
#else
    float row = floor(vRow + 0.5);
    if (row >= pal.y) discard;
    float index = floor(texture2D(uIndex, (tf + tex.xy + 0.5) / uIndexSize).r * 255.0 + 0.5);
    vec4 texel = texture2D(uPal, vec2((index + 0.5) / 256.0, (pal.x + row + 0.5) / uPalH));
#endif
    if (texel.a < 0.25) discard;
    bool semi = texel.a > 0.75;
    if (uPass == 1 && semi) discard;
    if (uPass == 2 && !semi) discard;
    vec3 c = min(floor(floor(texel.rgb * 255.0 + 0.5) * sh / 128.0), vec3(255.0));
#if PS1
    vec2 pix = floor(vPix.xy / vPix.z);
    vec2 p = vec2(pix.x, uSize.y - 1.0 - pix.y);
    // p mod 2 and p mod 4 with half a unit of margin: a driver's mod() by a reciprocal can land
    // on the wrong side of a whole number at large coordinates.
    vec2 lo = p - 2.0 * floor((p + 0.5) * 0.5);
    vec2 q = p - 4.0 * floor((p + 0.5) * 0.25);
    vec2 hi = floor((q + 0.5) * 0.5);
    float m = 4.0 * (2.0 * lo.x + 3.0 * lo.y - 4.0 * lo.x * lo.y) + (2.0 * hi.x + 3.0 * hi.y - 4.0 * hi.x * hi.y);
    float d = (vShaded > 0.5 && uDither != 0) ? floor(m / 2.0) - 4.0 : 0.0;
    vec3 c5 = floor(clamp(c + d, 0.0, 255.0) * 0.125);
    c = c5 * 8.0 + floor(c5 * 0.25);
#endif
    gl_FragColor = vec4(c / 255.0, 1.0);
}
)";

const char *const tarn_picture_vert_330 = R"(
out vec2 vUV;
void main() {
    int n = gl_VertexID;
    vec2 p = vec2(float((n << 1) & 2), float(n & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char *const tarn_picture_frag_330 = R"(
uniform sampler2D uTex;
uniform int uSoft;
in vec2 vUV;
out vec4 oColour;
void main() {
    if (uSoft != 0) oColour = vec4(texture(uTex, vec2(vUV.x, 1.0 - vUV.y)).bgr, 1.0);
    else oColour = vec4(texture(uTex, vUV).rgb, 1.0);
}
)";

const char *const tarn_picture_vert_100 = R"(
attribute vec2 aPos;
varying vec2 vUV;
void main() {
    vUV = aPos;
    gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char *const tarn_picture_frag_100 = R"(
uniform sampler2D uTex;
uniform int uSoft;
varying vec2 vUV;
void main() {
    if (uSoft != 0) gl_FragColor = vec4(texture2D(uTex, vec2(vUV.x, 1.0 - vUV.y)).bgr, 1.0);
    else gl_FragColor = vec4(texture2D(uTex, vUV).rgb, 1.0);
}
)";
