#version 450
#include "common.glsl"
// The window position through the affine map in the parameters to picture pixels; with the
// filter field (the dither slot) 0 the texel centre is taken, then the picture is sampled at that place.
layout(set = 0, binding = 2) uniform sampler2D uPicture;
layout(location = 0) out vec4 oColour;
void main() {
    vec2 f = gl_FragCoord.xy;
    float a0 = pc.params[0], a1 = pc.params[1], a2 = pc.params[2];
    float a3 = pc.params[3], a4 = pc.params[4], a5 = pc.params[5];
    vec2 uv = vec2(a0 * f.x + a1 * f.y + a2, a3 * f.x + a4 * f.y + a5);
    if (pc.dither == 0) uv = floor(uv) + 0.5;
    oColour = vec4(texture(uPicture, uv * vec2(pc.params[6], pc.params[7])).rgb, 1.0);
}
