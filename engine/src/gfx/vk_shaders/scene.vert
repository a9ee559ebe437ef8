#version 450
#include "common.glsl"
#define uSize pc.size
#define uPass pc.pass
#define main scene_main
#include "scene_vert.glsl"
#undef main

// The shared text computes an OpenGL clip position: y up and z from -w to w. Vulkan's y points
// down and z runs from 0 to w; then the picture's quarter turns and the sub-pixel nudge.
void main() {
    scene_main();
    vec4 p = gl_Position;
    p.y = -p.y;
    p.z = (p.z + p.w) * 0.5;
    if (pc.turns == 1) p.xy = vec2(-p.y, p.x);
    else if (pc.turns == 2) p.xy = -p.xy;
    else if (pc.turns == 3) p.xy = vec2(p.y, -p.x);
    p.xy += pc.offset * p.w;
    gl_Position = p;
}
