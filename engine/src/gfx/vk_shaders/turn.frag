#version 450
layout(set = 0, binding = 2) uniform sampler2D uPicture;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 oColour;
void main() { oColour = vec4(texture(uPicture, vUV).rgb, 1.0); }
