#version 450
// One triangle over the viewport from the vertex number.
layout(location = 0) out vec2 vUV;
void main() {
    int n = gl_VertexIndex;
    vec2 c = vec2(float((n << 1) & 2), float(n & 2));
    vUV = c;
    gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
}
