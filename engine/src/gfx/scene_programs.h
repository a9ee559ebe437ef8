// The shading-language texts of the scene's polygon programs and of the picture program, in the
// two dialects the GPU back ends compile: "330" (OpenGL 3.3 core and, behind its own header,
// OpenGL ES 3.0) and "100" (OpenGL ES 2.0). The texts carry no version line: the back end puts its
// header, the variant's defines and any effect text in front of them.
#pragma once

// Vertex and fragment texts of the polygon programs. Variants by macro: DIRECT (0 palette lookup,
// 1 direct colour), PS1 (1 the console's dither and 15-bit colour), SOLID (defined: no discard by
// alpha, for painter's order).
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
