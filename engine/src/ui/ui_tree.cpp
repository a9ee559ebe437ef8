// The UI layout tree. Every division truncates toward zero, as the layout numbers it serves were
// designed with that rounding.
#include "ui/ui_tree.h"

namespace {

int kind_w(const tarn_ui_box &b) { return b.size & 15; }
int kind_h(const tarn_ui_box &b) { return b.size >> 4; }

// Cuts to 16 bits without clamping, so sizes and coordinates have to stay within -32768 to 32767.
int16_t s16(int v) { return static_cast<int16_t>(v); }

// Main-axis sum (with gaps), largest cross size and count of the flowing children.
void flow_sums(const tarn_ui_tree *t, const tarn_ui_box &b, int *sum, int *cross, int *n) {
    *sum = *cross = *n = 0;
    for (int c = b.first; c >= 0; c = t->boxes[c].next) {
        const tarn_ui_box &k = t->boxes[c];
        if (k.floating != TARN_UI_FLOW) continue;
        int main = b.dir == TARN_UI_ROW ? k.pw : k.ph, other = b.dir == TARN_UI_ROW ? k.ph : k.pw;
        *sum += main;
        if (other > *cross) *cross = other;
        ++*n;
    }
    // Gaps lie only between children: three with a gap of 4 add 8, a lone child adds none.
    if (*n >= 2) *sum += (*n - 1) * b.gap;
}

// shared: the widest width of each share group, or null outside the shared pass.
void measure(tarn_ui_tree *t, int i, const int16_t *shared) {
    // The children's pw and ph are summed here, so they must be measured first. A fixed side
    // ignores its content, even when that is larger.
    tarn_ui_box &b = t->boxes[i];
    int sum, cross, n;
    flow_sums(t, b, &sum, &cross, &n);
    int content_w = b.pad[0] + b.pad[1] + (b.dir == TARN_UI_ROW ? sum : cross);
    int content_h = b.pad[2] + b.pad[3] + (b.dir == TARN_UI_ROW ? cross : sum);
    if (kind_w(b) == TARN_UI_FIXED) {
        b.pw = b.w;
    } else {
        int w = content_w > b.w ? content_w : b.w;
        // Share 0 means no group, so such a box keeps its own width.
        if (shared && kind_w(b) == TARN_UI_SHARED && b.share && shared[b.share] > w) w = shared[b.share];
        b.pw = s16(w);
    }
    b.ph = kind_h(b) == TARN_UI_FIXED ? b.h : s16(content_h > b.h ? content_h : b.h);
}

// Shares the free space o among the flowing fill children of b on its main axis and answers what
// is left (non-zero only when no child can take part any more). Growing raises the smallest
// children to the next size up, shrinking lowers the largest to the next size down but never
// below a child's asked size; an uneven split gives its leftover pixels to the first children.
int level(tarn_ui_tree *t, const tarn_ui_box &b, int o) {
    const bool row = b.dir == TARN_UI_ROW;
    auto is_fill = [&](const tarn_ui_box &k) {
        return k.floating == TARN_UI_FLOW && (row ? kind_w(k) : kind_h(k)) == TARN_UI_FILL;
    };
    auto size_of = [&](tarn_ui_box &k) -> int16_t & { return row ? k.pw : k.ph; };
    auto asked = [&](const tarn_ui_box &k) { return static_cast<int>(row ? k.w : k.h); };
    constexpr int unlimited = 1 << 30;
    // Each round moves the children at the extreme size together to the next limit. With 11 pixels
    // free and fill sizes 10, 14 and 30, the first round lifts 10 to 14 and leaves 7; the second
    // splits those as 4 and 3, giving 18, 17 and 30.
    while (o != 0) {
        const bool grow = o > 0;
        int level_at = 0, takers = 0;
        for (int c = b.first; c >= 0; c = t->boxes[c].next) {
            tarn_ui_box &k = t->boxes[c];
            if (!is_fill(k)) continue;
            int s = size_of(k);
            // When shrinking, a child at or below its asked size sits out; once none is above it,
            // the loop ends with o still negative.
            if (!grow && s <= asked(k)) continue;
            if (!takers || (grow ? s < level_at : s > level_at)) level_at = s;
            takers++;
        }
        if (!takers) break;
        int at = 0, step = unlimited;
        for (int c = b.first; c >= 0; c = t->boxes[c].next) {
            tarn_ui_box &k = t->boxes[c];
            if (!is_fill(k)) continue;
            int s = size_of(k);
            if (!grow && s <= asked(k)) continue;
            if (s == level_at) {
                at++;
                // Each child's own floor also bounds the common step, so the step stops where the
                // first of them reaches its asked size.
                if (!grow && s - asked(k) < step) step = s - asked(k);
            } else {
                int d = grow ? s - level_at : level_at - s;
                if (d < step) step = d;
            }
        }
        int m = o < 0 ? -o : o, rest = 0;
        // With no other size or floor in reach the step is still unlimited, so the space is
        // divided instead, as it is when a full step would cost more than is left. 2 pixels over 3
        // children give step 0 and rest 2: the first two get one pixel each and o still reaches
        // zero.
        if (step > 32766 || static_cast<int64_t>(step) * at > m) {
            step = m / at;
            rest = m % at;
        }
        for (int c = b.first; c >= 0; c = t->boxes[c].next) {
            tarn_ui_box &k = t->boxes[c];
            if (!is_fill(k) || size_of(k) != level_at || (!grow && size_of(k) <= asked(k))) continue;
            int d = step + (rest > 0 ? 1 : 0);
            if (rest > 0) rest--;
            size_of(k) = s16(grow ? size_of(k) + d : size_of(k) - d);
            o += grow ? -d : d;
        }
    }
    return o;
}

int align_offset(int align, int free_space, int inner, int total) {
    switch (align) {
    // With 5 pixels free, CENTRE gives 2 and CENTRE_UP gives 3.
    case TARN_UI_CENTRE: return free_space / 2;
    case TARN_UI_CENTRE_UP: return (free_space + 1) / 2;
    // Halving the lengths separately rounds differently: inner 10 and total 5 give 5 - 2 = 3,
    // where CENTRE gives 2.
    case TARN_UI_MIDDLE: return inner / 2 - total / 2;
    case TARN_UI_END: return free_space;
    default: return 0;
    }
}

int cross_offset(int align, int inner, int size) {
    switch (align) {
    case TARN_UI_CENTRE: return (inner - size) / 2;
    case TARN_UI_CENTRE_UP: return (inner + 1 - size) / 2;
    case TARN_UI_MIDDLE: return inner / 2 - size / 2;
    case TARN_UI_END: return inner - size;
    default: return 0;
    }
}

void place_children(tarn_ui_tree *t, int i) {
    // The rectangle of b must be final by now. Sizes changed here reach the grandchildren when
    // their own parent's turn comes.
    const tarn_ui_box &b = t->boxes[i];
    const bool row = b.dir == TARN_UI_ROW;
    int inner_main = row ? b.pw - b.pad[0] - b.pad[1] : b.ph - b.pad[2] - b.pad[3];
    int inner_cross = row ? b.ph - b.pad[2] - b.pad[3] : b.pw - b.pad[0] - b.pad[1];
    int sum, cross, n;
    flow_sums(t, b, &sum, &cross, &n);
    int free_space = inner_main - sum;
    if (free_space != 0) {
        int left = level(t, b, free_space);
        // Once fill children have changed size, the total must follow, because MIDDLE halves it.
        // If none could take part, both values stay as measured.
        if (left != free_space) {
            free_space = left;
            sum = inner_main - free_space;
        }
    }
    int cursor = (row ? b.px + b.pad[0] : b.py + b.pad[2]) - b.scroll +
                 align_offset(row ? b.align_x : b.align_y, free_space, inner_main, sum);
    int cross_start = row ? b.py + b.pad[2] : b.px + b.pad[0];
    for (int c = b.first; c >= 0; c = t->boxes[c].next) {
        tarn_ui_box &k = t->boxes[c];
        if (k.floating == TARN_UI_FLOW) {
            // Across the axis a fill child takes the whole inner size, even below its asked size;
            // on the main axis level has already sized it.
            if ((row ? kind_h(k) : kind_w(k)) == TARN_UI_FILL) (row ? k.ph : k.pw) = s16(inner_cross);
            int size = row ? k.ph : k.pw;
            int across = cross_start + cross_offset(row ? b.align_y : b.align_x, inner_cross, size);
            // dx and dy shift the box but not the cursor, so its siblings stay in place.
            k.px = s16((row ? cursor : across) + k.dx);
            k.py = s16((row ? across : cursor) + k.dy);
            cursor += (row ? k.pw : k.ph) + b.gap;
            continue;
        }
        const tarn_ui_box &p = k.floating == TARN_UI_FLOAT_ROOT ? t->boxes[0] : b;
        // A floating fill box covers the full rectangle of its parent or the root, padding
        // included.
        if (kind_w(k) == TARN_UI_FILL) k.pw = p.pw;
        if (kind_h(k) == TARN_UI_FILL) k.ph = p.ph;
        int ax = k.anchor % 3, ay = k.anchor / 3;
        int ox = ax == 1 ? p.pw / 2 - k.pw / 2 : ax == 2 ? p.pw - k.pw : 0;
        int oy = ay == 1 ? p.ph / 2 - k.ph / 2 : ay == 2 ? p.ph - k.ph : 0;
        k.px = s16(p.px + ox + k.fx + k.dx);
        k.py = s16(p.py + oy + k.fy + k.dy);
    }
}

int add(tarn_ui_tree *t, const tarn_ui_box *box) {
    // After a refused open, everything opened inside it is refused too, and overflow_depth counts
    // these opens so that their closes match up. overflowed stays set until the next begin and
    // makes the run answer 0.
    if (t->overflow_depth > 0 || t->count >= t->capacity || !box) {
        t->overflowed = 1;
        t->overflow_depth++;
        return -1;
    }
    int i = t->count++;
    tarn_ui_box &b = t->boxes[i];
    b = *box;
    b.parent = s16(t->current);
    b.first = b.next = b.last = -1;
    if (t->current >= 0) {
        tarn_ui_box &p = t->boxes[t->current];
        if (p.last >= 0)
            t->boxes[p.last].next = s16(i);
        else
            p.first = s16(i);
        p.last = s16(i);
    }
    t->current = i;
    return i;
}

}  // namespace

void tarn_ui_tree_begin(tarn_ui_tree *tree, tarn_ui_box *boxes, int capacity) {
    if (!tree) return;
    *tree = {};
    tree->boxes = boxes;
    // Box links are 16-bit, which limits the capacity to 32767. A null array gets capacity 0, so
    // the first open is refused instead of writing.
    tree->capacity = boxes && capacity > 0 ? (capacity < 32767 ? capacity : 32767) : 0;
    tree->current = -1;
}

int tarn_ui_open(tarn_ui_tree *tree, const tarn_ui_box *box) { return tree ? add(tree, box) : -1; }

void tarn_ui_close(tarn_ui_tree *tree) {
    if (!tree) return;
    // Closes of refused boxes are used up first, which keeps current on the innermost open box
    // that was really stored.
    if (tree->overflow_depth > 0) {
        tree->overflow_depth--;
        return;
    }
    if (tree->current >= 0) tree->current = tree->boxes[tree->current].parent;
}

int tarn_ui_leaf(tarn_ui_tree *tree, const tarn_ui_box *box) {
    int i = tarn_ui_open(tree, box);
    tarn_ui_close(tree);
    return i;
}

int tarn_ui_tree_run(tarn_ui_tree *tree, int x, int y, int w, int h) {
    if (!tree || tree->overflowed || tree->count == 0) return 0;
    // Children have higher numbers than their parent, so counting down measures them before the
    // box that sums them.
    for (int i = tree->count - 1; i >= 0; i--) measure(tree, i, nullptr);
    bool shares = false;
    for (int i = 0; i < tree->count && !shares; i++)
        shares = kind_w(tree->boxes[i]) == TARN_UI_SHARED && tree->boxes[i].share;
    if (shares) {
        int16_t widest[256] = {};
        for (int i = 0; i < tree->count; i++) {
            const tarn_ui_box &b = tree->boxes[i];
            if (kind_w(b) == TARN_UI_SHARED && b.share && b.pw > widest[b.share]) widest[b.share] = b.pw;
        }
        // A widened box also widens the content of its ancestors, so the whole tree is measured
        // again.
        for (int i = tree->count - 1; i >= 0; i--) measure(tree, i, widest);
    }
    tarn_ui_box &root = tree->boxes[0];
    root.px = s16(x + root.dx);
    root.py = s16(y + root.dy);
    // The caller's size replaces the root's measured one whatever its size kind; the difference
    // becomes free space for level and the alignment.
    root.pw = s16(w);
    root.ph = s16(h);
    for (int i = 0; i < tree->count; i++) place_children(tree, i);
    return 1;
}
