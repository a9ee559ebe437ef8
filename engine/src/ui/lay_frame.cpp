// The anchored screen frame: the output laid out as a UI tree (the root spans the output, the
// 512 x 256 composition sits centred in its flow, boxes floated over its corners and over the
// view give the side and top/bottom anchors), so a layout key's anchor word turns its numbers into
// pixels of any output width the same way the UI tree places boxes.
#include "ui/lay_frame.h"

#include "gfx/gfx.h"
#include "ui/ui_tree.h"

namespace {

int pick_x(int anchor, const tarn_lay_frame *f) {
    if (!f) return 0;
    return anchor & TARN_LAY_LEFT ? f->left_x : anchor & TARN_LAY_RIGHT ? f->right_x : f->centre_x;
}

int pick_y(int anchor, const tarn_lay_frame *f) {
    if (!f) return 0;
    return anchor & TARN_LAY_TOP ? f->top_y : anchor & TARN_LAY_BOTTOM ? f->bottom_y : f->centre_y;
}

}  // namespace

tarn_lay_frame tarn_lay_frame_make(int width, int view_top, int view_bottom) {
    // The root spans the output; the composition in its flow gives the centre anchors, two floated
    // over its corners the left and right ones, and two floated over the view the top and bottom.
    tarn_ui_box boxes[7];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 7);
    tarn_ui_box root{};
    root.w = static_cast<int16_t>(width);
    root.h = 256;
    root.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    root.dir = TARN_UI_ROW;
    root.align_x = TARN_UI_CENTRE;
    root.key = "frame";
    tarn_ui_box comp{};
    comp.w = 512;
    comp.h = 256;
    comp.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    comp.key = "frame.composition";
    tarn_ui_open(&tree, &root);
    int centre = tarn_ui_leaf(&tree, &comp);
    tarn_ui_box corner = comp;
    corner.floating = TARN_UI_FLOAT_PARENT;
    corner.anchor = 0;
    int left = tarn_ui_leaf(&tree, &corner);
    corner.anchor = 2;
    int right = tarn_ui_leaf(&tree, &corner);
    tarn_ui_box view{};
    view.h = static_cast<int16_t>(view_bottom - view_top);
    view.fy = static_cast<int16_t>(view_top);
    view.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_FIXED);
    view.floating = TARN_UI_FLOAT_PARENT;
    view.key = "frame.view";
    tarn_ui_open(&tree, &view);
    corner.anchor = 0;
    int top = tarn_ui_leaf(&tree, &corner);
    corner.anchor = 6;
    int bottom = tarn_ui_leaf(&tree, &corner);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);

    tarn_lay_frame f{};
    f.width = width;
    f.view_top = view_top;
    f.view_bottom = view_bottom;
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return f;
    f.centre_x = boxes[centre].px;
    f.left_x = boxes[left].px;
    f.right_x = boxes[right].px;
    f.centre_y = boxes[centre].py;
    f.top_y = boxes[top].py;
    f.bottom_y = boxes[bottom].py;
    return f;
}

tarn_lay_frame tarn_lay_frame_of(const tarn_gfx *gfx) {
    return tarn_lay_frame_make(tarn_gfx_width(gfx), tarn_gfx_view_top(gfx), tarn_gfx_view_bottom(gfx));
}

int tarn_lay_x(const char *name, int index, const tarn_lay_frame *frame) {
    return tarn_lay_i(name, index) + pick_x(tarn_lay_anchor(name), frame);
}

int tarn_lay_y(const char *name, int index, const tarn_lay_frame *frame) {
    return tarn_lay_i(name, index) + pick_y(tarn_lay_anchor(name), frame);
}
