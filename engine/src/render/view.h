// The drawing view: the size of the engine's drawing space for a framebuffer, chosen so that the
// console's 512 x 256 picture keeps its proportions on any screen and sits centred in it.
#pragma once

struct tarn_view {
    int fb_width, fb_height;      // each at least 1
    int width, height;            // the view in drawing units
    int x_margin, y_margin;       // where the console's 512 x 256 area starts in the view
    float ratio;                  // always 2/3
    float aspect;                 // the picture's aspect
};

// 1 when both sides are above 0 and the width is exactly twice the height: the console's shape.
int tarn_view_is_console_shape(int width, int height);
void tarn_view_for(int fb_width, int fb_height, tarn_view *out);
