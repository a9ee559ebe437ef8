// The draw constants every stage of the Vulkan back end sees (72 bytes, vertex and fragment).
layout(push_constant) uniform DrawConstants {
    vec2 size;        // the drawing area; for the picture stage the filter at 8
    int dither;
    int pass;         // semi-transparency pass; the turn stage's quarter turns
    float time;       // effect time
    float params[8];  // effect parameters; the picture stage's affine map
    int turns;        // quarter turns of the clip position
    vec2 offset;      // clip-space offset, times w
    int ordered;
} pc;
