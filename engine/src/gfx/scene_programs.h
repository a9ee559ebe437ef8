// The shading-language texts of the scene's polygon programs and of the picture program, in the
// two dialects the GPU back ends compile: "330" (OpenGL 3.3 core and, behind its own header,
// OpenGL ES 3.0) and "100" (OpenGL ES 2.0). The texts carry no version line: the back end puts its
// header, the variant's defines and any effect text in front of them.
#pragma once

// Vertex and fragment texts of the polygon programs. Variants by macro: DIRECT (0 palette lookup,
// 1 direct colour), PS1 (1 the console's dither and 15-bit colour), SOLID (defined: no discard by
// alpha, for painter's order), FLAT (defined, 330 only: the untextured polygons' flat texel, 128 in
// every channel, as a constant instead of two fetches; opaque, so nothing is discarded).
extern const char *const tarn_scene_vert_330;
extern const char *const tarn_scene_frag_330;
extern const char *const tarn_scene_vert_100;
extern const char *const tarn_scene_frag_100;

// The picture program: one triangle over the viewport sampling uTex, with uSoft for an uploaded
// software frame (upside down, red and blue exchanged).
extern const char *const tarn_picture_vert_330;
extern const char *const tarn_picture_frag_330;
extern const char *const tarn_picture_vert_100;
extern const char *const tarn_picture_frag_100;

// The GPU mesh vertex program, shared by both GPU back ends: OpenGL compiles it behind its 330 or
// 300 es header and links it with the 330 scene fragment text; Vulkan compiles it with VULKAN
// defined (its inputs in descriptor set 1 and the push constants, its outputs at locations 0..5
// in the order vUV, vCol, vTexF, vPalF, vKill, vScene). Variants by macro: SOLID as for the scene
// programs, FX_SHADE through the fragment text.
extern const char *const tarn_mesh_vert;
