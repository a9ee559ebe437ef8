#version 450
#include "common.glsl"
// The viewport's triangle, its clip position turned by the quarter turns in the pass field.
layout(location = 0) out vec2 vUV;
void main() {
    int n = gl_VertexIndex;
    vec2 c = vec2(float((n << 1) & 2), float(n & 2));
    vUV = c;
    vec2 p = c * 2.0 - 1.0;
    if (pc.pass == 1) p = vec2(-p.y, p.x);
    else if (pc.pass == 2) p = -p;
    else if (pc.pass == 3) p = vec2(p.y, -p.x);
    gl_Position = vec4(p, 0.0, 1.0);
}
