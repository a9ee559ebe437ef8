#version 450
// The shared GPU-mesh text in its Vulkan form: its own draw-constant block (the same offsets),
// face records from set 1 binding 3 and the uniform blocks from set 1 bindings 0 to 2.
#include "mesh_vert.glsl"
