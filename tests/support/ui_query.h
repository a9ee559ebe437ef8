// Finding nodes in a linked UI record (the tree tarn_ui_link builds), for tests that look into what
// a screen recorded.
#pragma once
#include <cstring>

#include "ui/ui_record.h"

// The node after n in a depth-first walk below root, -1 at the end.
inline int ui_next(const tarn_ui_node *nodes, int root, int n) {
    if (!nodes || n < 0) return -1;
    if (nodes[n].first >= 0) return nodes[n].first;
    for (int c = n; c >= 0 && c != root; c = nodes[c].parent)
        if (nodes[c].next >= 0) return nodes[c].next;
    return -1;
}

// The first node after start (from root's first child when start < 0) of the kind (any when < 0)
// and role (any when null; a role ending in "." matches every role beginning with it); -1 none.
inline int ui_find(const tarn_ui_node *nodes, int root, int start, int kind, const char *role) {
    if (!nodes || root < 0) return -1;
    const size_t len = role ? strlen(role) : 0;
    const bool prefix = len && role[len - 1] == '.';
    for (int n = start < 0 ? nodes[root].first : ui_next(nodes, root, start); n >= 0; n = ui_next(nodes, root, n)) {
        if (kind >= 0 && nodes[n].kind != kind) continue;
        if (role && (prefix ? strncmp(nodes[n].role, role, len) != 0 : strcmp(nodes[n].role, role) != 0)) continue;
        return n;
    }
    return -1;
}

// The "row" group of a row under the root's "list" group, -1 none.
inline int ui_row(const tarn_ui_node *nodes, int root, int row) {
    if (!nodes || root < 0) return -1;
    for (int l = nodes[root].first; l >= 0; l = nodes[l].next) {
        if (nodes[l].kind != TARN_UI_GROUP || strcmp(nodes[l].role, "list") != 0) continue;
        for (int r = nodes[l].first; r >= 0; r = nodes[r].next)
            if (nodes[r].kind == TARN_UI_GROUP && nodes[r].row == row) return r;
    }
    return -1;
}
