// The UI record and its JSON form.
#include "ui/ui_record.h"

#include <algorithm>
#include <cstring>

#include "util/core.h"

// Records the boxes that drawing code reports, links them into a tree and writes the tree as JSON.
// tarn_ui_record names the caller's array; from then on reports go through add, which fills in the
// role, size and clip bands set last and answers whether to draw. Bit k of this mask makes that
// answer 0 for kind k, recording or not. tarn_ui_link comes after recording and appends the
// groups, and the keys and the JSON output rely on its links.
uint32_t tarn_ui_hide = 0;

namespace {

// Null nodes mean that recording is off. The array and the counter belong to the caller and must
// outlive the recording. A clip band whose end is not above its start does not clip.
struct record_state {
    tarn_ui_node *nodes = nullptr;
    int capacity = 0;
    int *count = nullptr;
    char role[TARN_UI_ROLE] = {};
    uint8_t centred = 0, size = 0;
    int clip_y0 = 0, clip_y1 = 0, clip_x0 = 0, clip_x1 = 0;
};

record_state g_rec;

// Indexed by node kind, so the order must follow the kind numbers, with TARN_UI_GROUP as the last
// one that the readers look up.
constexpr const char *g_kinds[] = {"text", "plate", "icon", "mark", "target", "group"};
constexpr const char *g_size_names[] = {"", "fixed", "content", "shared", "fill"};

// Copies at most max bytes of src and terminates; a cut never splits a UTF-8 character.
void copy_cut(char *dst, const char *src, size_t max) {
    // Looks one byte past the limit, enough to tell whether the text is too long. dst must hold
    // max + 1 bytes; a null src gives an empty string.
    size_t n = src ? strnlen(src, max + 1) : 0;
    if (n > max) {
        // With max 4, "abcé" has 5 bytes and the cut would fall inside é. Stepping back to its
        // lead byte leaves "abc".
        n = max;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
    }
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// Out-of-range values stick at the limits instead of wrapping to the other side.
int16_t s16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Two 16-bit spans can multiply to more than 32 bits hold, hence the 64-bit product.
int64_t area(const tarn_ui_node &n) { return int64_t(n.x1 - n.x0) * (n.y1 - n.y0); }
bool empty(const tarn_ui_node &n) { return n.x1 <= n.x0 || n.y1 <= n.y0; }
// The right and bottom edges are outside, so a point on the border of two touching boxes belongs
// to one of them.
bool holds(const tarn_ui_node &n, int x, int y) { return n.x0 <= x && x < n.x1 && n.y0 <= y && y < n.y1; }
int mid_x(const tarn_ui_node &n) { return (n.x0 + n.x1) / 2; }
int mid_y(const tarn_ui_node &n) { return (n.y0 + n.y1) / 2; }

void unite(tarn_ui_node &to, const tarn_ui_node &by) {
    to.x0 = std::min(to.x0, by.x0), to.y0 = std::min(to.y0, by.y0);
    to.x1 = std::max(to.x1, by.x1), to.y1 = std::max(to.y1, by.y1);
}

// A group's box grows by a non-empty box; a group still empty takes it whole.
void widen(tarn_ui_node &to, const tarn_ui_node &by) {
    // A new group starts as a zero box at the origin; uniting with that would stretch the group to
    // (0, 0).
    if (empty(to)) {
        to.x0 = by.x0, to.y0 = by.y0, to.x1 = by.x1, to.y1 = by.y1;
        return;
    }
    unite(to, by);
}

// Clips one axis to a band; 1 when the box reached out of it.
bool clip_axis(int16_t &lo, int16_t &hi, int band0, int band1) {
    if (band1 <= band0 || (hi <= band1 && lo >= band0)) return false;
    // lo is settled first, and hi may not fall below it. A box 10..20 against the band 30..50
    // becomes 30..30, empty but not inverted.
    lo = s16(std::max<int>(lo, band0));
    hi = s16(std::max<int>(lo, std::min<int>(hi, band1)));
    return true;
}

// Decides whether a new box continues the previous one, with the same kind, row and role. Plates
// join left to right at equal height: 0..8 followed by 8..16 becomes 0..16. Marks join on any
// touching side if they overlap along it.
bool merges(const tarn_ui_node &p, const tarn_ui_node &n) {
    if (p.kind != n.kind || p.row != n.row || strcmp(p.role, n.role) != 0) return false;
    if (n.kind == TARN_UI_PLATE) return n.y0 == p.y0 && n.y1 == p.y1 && n.x0 >= p.x0 && n.x0 <= p.x1;
    bool beside = (n.x0 == p.x1 || n.x1 == p.x0) && n.y0 < p.y1 && p.y0 < n.y1;
    bool stacked = (n.y0 == p.y1 || n.y1 == p.y0) && n.x0 < p.x1 && p.x0 < n.x1;
    return beside || stacked;
}

int add(int kind, const char *role, int row, int x0, int y0, int x1, int y1, int a, int b, const char *text,
        int flags, int size) {
    // A kind outside 0..31 has no bit in the mask, so it is drawn.
    int draw = kind >= 0 && kind < 32 && ((tarn_ui_hide >> kind) & 1) ? 0 : 1;
    // Without a recording the hide mask still has its say, so callers can use the answer at any
    // time.
    if (!g_rec.nodes) return draw;
    tarn_ui_node n{};
    n.x0 = s16(x0), n.y0 = s16(y0), n.x1 = s16(x1), n.y1 = s16(y1);
    n.row = s16(row);
    n.a = s16(a), n.b = s16(b);
    n.parent = n.first = n.next = -1;
    n.kind = static_cast<uint8_t>(kind);
    n.flags = static_cast<uint8_t>(flags);
    n.size = static_cast<uint8_t>(size);
    // A null role means the values of tarn_ui_set_role: the role for any kind, the centred flag
    // for plates, and the size for plates and marks.
    if (!role) {
        role = g_rec.role;
        if (kind == TARN_UI_PLATE) n.flags |= g_rec.centred;
        if (kind == TARN_UI_PLATE || kind == TARN_UI_MARK) n.size = g_rec.size;
    }
    // The size byte holds two size kinds, the low four bits printed first: 0x12 is "content",
    // "fixed".
    if (kind == TARN_UI_TEXT) n.size = 0x12;
    if (kind == TARN_UI_ICON) n.size = 0x11;
    // Targets keep their full box. The others are clipped before the merge test, so the comparison
    // works on the visible parts.
    if (kind != TARN_UI_TARGET) {
        if (clip_axis(n.y0, n.y1, g_rec.clip_y0, g_rec.clip_y1)) n.flags |= TARN_UI_CUT;
        if (clip_axis(n.x0, n.x1, g_rec.clip_x0, g_rec.clip_x1)) n.flags |= TARN_UI_CUT;
    }
    copy_cut(n.role, role, TARN_UI_ROLE - 1);
    int &count = *g_rec.count;
    // Only the latest node is tried, so pieces must be reported one after another to merge. This
    // comes before the capacity test, so a full array can still extend its last box.
    if ((kind == TARN_UI_PLATE || kind == TARN_UI_MARK) && count > 0 && merges(g_rec.nodes[count - 1], n)) {
        unite(g_rec.nodes[count - 1], n);
        return draw;
    }
    // A full array drops the node but does not change whether it is drawn.
    if (count >= g_rec.capacity) return draw;
    copy_cut(n.text, text, TARN_UI_TEXT_BYTES - 1);
    g_rec.nodes[count++] = n;
    return draw;
}

// Linking's groups: the page, the list, one group per row and one per named prefix.
struct linker {
    tarn_ui_node *nodes;
    int count, capacity;
    // list stays -1 until the first item with a row asks for it; last remembers the group found
    // most recently.
    int list = -1, last = -1;
    // Groups are stored behind the items, so a search starts here.
    int first_group;

    int make(const char *role, size_t role_len, int row, int parent) {
        if (count >= capacity) return -1;
        tarn_ui_node &g = nodes[count];
        g = {};
        g.row = s16(row);
        g.parent = s16(parent);
        g.first = g.next = -1;
        g.kind = TARN_UI_GROUP;
        g.size = 0x22;
        char piece[TARN_UI_ROLE];
        // The role may be the front part of a longer string, such as "head" in "head.title", so it
        // is copied by length and terminated here.
        memcpy(piece, role, std::min(role_len, sizeof piece - 1));
        piece[std::min(role_len, sizeof piece - 1)] = 0;
        copy_cut(g.role, piece, TARN_UI_ROLE - 1);
        return count++;
    }
    bool is(int g, const char *role, size_t role_len, int row) const {
        const tarn_ui_node &n = nodes[g];
        // The length is compared as well, otherwise "head" would match a group called "header".
        return n.row == row && strlen(n.role) == role_len && memcmp(n.role, role, role_len) == 0;
    }
    // The group of that role and row, made under parent when new; -1 when it does not fit.
    int group(const char *role, size_t role_len, int row, int parent) {
        // Neighbouring items often share a group, so the last one is tried before the search.
        if (last >= 0 && is(last, role, role_len, row)) return last;
        for (int g = first_group; g < count; g++)
            if (is(g, role, role_len, row)) return last = g;
        int g = make(role, role_len, row, parent);
        if (g >= 0) last = g;
        return g;
    }
};

// The parent plate of node i among the plates of its group, else the group.
int parent_plate(const tarn_ui_node *nodes, int items, const int *group, int i) {
    const tarn_ui_node &n = nodes[i];
    int cx = mid_x(n), cy = mid_y(n);
    int64_t own = area(n), best_area = 0;
    int best = -1;
    for (int p = 0; p < items; p++) {
        const tarn_ui_node &q = nodes[p];
        if (p == i || q.kind != TARN_UI_PLATE || group[p] != group[i] || !holds(q, cx, cy)) continue;
        int64_t a = area(q);
        // A plate needs a strictly larger parent. Without that, two plates of equal size could
        // become each other's parent and close a loop.
        if (n.kind == TARN_UI_PLATE ? a <= own : a < 0) continue;
        // A target may be up to 16 wider than its plate: a target of width 100 accepts a plate of
        // 84 but not one of 80.
        if (n.kind == TARN_UI_TARGET && q.x1 - q.x0 < n.x1 - n.x0 - 16) continue;
        if (best < 0 || a <= best_area) best = p, best_area = a;
    }
    return best >= 0 ? best : group[i];
}

}  // namespace

// Starts a recording at zero nodes, or stops it when either pointer is null. The role, centred
// flag and size are reset, while the clip bands stay as last set.
void tarn_ui_record(tarn_ui_node *nodes, int capacity, int *count) {
    if (!nodes || !count) {
        g_rec.nodes = nullptr;
        g_rec.count = nullptr;
        g_rec.capacity = 0;
        return;
    }
    g_rec.nodes = nodes;
    g_rec.capacity = capacity > 0 ? capacity : 0;
    g_rec.count = count;
    *count = 0;
    g_rec.role[0] = 0;
    g_rec.centred = 0;
    g_rec.size = 0;
}

int tarn_ui_recording(void) { return g_rec.nodes ? 1 : 0; }

void tarn_ui_set_clip(int y0, int y1) { g_rec.clip_y0 = y0, g_rec.clip_y1 = y1; }
void tarn_ui_set_clip_x(int x0, int x1) { g_rec.clip_x0 = x0, g_rec.clip_x1 = x1; }

void tarn_ui_set_role(const char *role, const char *sub, int centred, int size) {
    g_rec.size = static_cast<uint8_t>(size);
    g_rec.centred = centred ? TARN_UI_CENTRED : 0;
    bool has_sub = sub && *sub;
    // A sub-role without a role belongs to "row", so "name" alone becomes "row.name".
    if (!role) role = has_sub ? "row" : "";
    copy_cut(g_rec.role, role, TARN_UI_ROLE - 1);
    size_t n = strlen(g_rec.role);
    // There must be room for the dot and at least one character, or the sub-role is left off. The
    // length passed below leaves the last byte of the buffer for the terminator.
    if (has_sub && n <= TARN_UI_ROLE - 2) {
        g_rec.role[n] = '.';
        copy_cut(g_rec.role + n + 1, sub, TARN_UI_ROLE - 2 - n);
    }
}

int tarn_ui_add(int kind, const char *role, int row, int x0, int y0, int x1, int y1, int a, int b,
                const char *text) {
    // A mark with a role of its own gets a fixed size; one without takes the size from
    // tarn_ui_set_role.
    return add(kind, role, row, x0, y0, x1, y1, a, b, text, 0, role && kind == TARN_UI_MARK ? 0x11 : 0);
}

int tarn_ui_plate(const char *role, int row, int x0, int y0, int x1, int y1, int flags, int size) {
    return add(TARN_UI_PLATE, role, row, x0, y0, x1, y1, 0, 0, nullptr, flags, size);
}

const char *tarn_ui_size_name(int kind) { return kind >= 0 && kind <= 4 ? g_size_names[kind] : ""; }

int tarn_ui_size_of(const char *name) {
    if (!name) return 0;
    // Starts at 1 because 0 stands for no size, which is also the answer for unknown names.
    for (int k = 1; k <= 4; k++)
        if (strcmp(name, g_size_names[k]) == 0) return k;
    return 0;
}

// Appends the groups behind the recorded items, sets parents and child chains, and answers the
// page's index. It needs at least one free slot for the page. On -1 the count is unchanged, though
// nodes may have been written to.
int tarn_ui_link(tarn_ui_node *nodes, int *count, int capacity) {
    if (!nodes || !count || *count < 0 || *count >= capacity) return -1;
    const int items = *count;
    // Work memory: a group number per item, then the ordering's node numbers and line numbers.
    int *work = static_cast<int *>(tarn_alloc(sizeof(int) * 3 * static_cast<size_t>(capacity)));
    if (!work) return -1;
    int *group = work, *order = work + capacity, *line = work + 2 * capacity;
    linker lk{nodes, items, capacity, -1, -1, items};
    const int page = lk.make("page", 4, -1, -1);
    for (int i = 0; i < items; i++) nodes[i].first = nodes[i].next = -1;

    bool fits = true;
    // Items are sorted by row or by role prefix. Targets wait, because they are placed by position
    // and the group boxes are not known yet.
    for (int i = 0; i < items && fits; i++) {
        const tarn_ui_node &n = nodes[i];
        if (n.kind == TARN_UI_TARGET) continue;
        int g = page;
        const char *dot = strchr(n.role, '.');
        if (n.row >= 0) {
            if (lk.list < 0) lk.list = lk.group("list", 4, -1, page);
            g = lk.list < 0 ? -1 : lk.group("row", 3, n.row, lk.list);
        } else if (dot && dot > n.role) {
            // "head.title" goes to the group "head". A role that starts with a dot has no prefix
            // and stays on the page.
            g = lk.group(n.role, static_cast<size_t>(dot - n.role), -1, page);
        }
        if (g < 0) fits = false;
        group[i] = g;
    }
    if (!fits) {
        tarn_free(work);
        return -1;
    }
    const int total = lk.count;
    for (int i = 0; i < items; i++)
        if (nodes[i].kind != TARN_UI_TARGET && !empty(nodes[i])) widen(nodes[group[i]], nodes[i]);
    // A group is made after its parent and so has the higher index. Going backwards completes a
    // row's box before it widens the list, and the list's before it widens the page.
    for (int g = total - 1; g > page; g--)
        if (!empty(nodes[g])) widen(nodes[nodes[g].parent], nodes[g]);
    for (int g = page; g < total; g++)
        if (empty(nodes[g])) nodes[g].x0 = nodes[g].y0 = nodes[g].x1 = nodes[g].y1 = 0;

    for (int i = 0; i < items; i++) {
        const tarn_ui_node &n = nodes[i];
        if (n.kind != TARN_UI_TARGET) continue;
        int cx = mid_x(n), cy = mid_y(n), best = -1;
        for (int g = page; g < total; g++) {
            // The list is passed over here and serves as a fallback below, ahead of the page.
            if (g == lk.list || !holds(nodes[g], cx, cy)) continue;
            if (best < 0 || area(nodes[g]) < area(nodes[best])) best = g;
        }
        if (best < 0) best = lk.list >= 0 && holds(nodes[lk.list], cx, cy) ? lk.list : page;
        group[i] = best;
    }
    // This must follow the loop above: parent_plate compares group numbers, and those of the
    // targets have just been filled in.
    for (int i = 0; i < items; i++) nodes[i].parent = s16(parent_plate(nodes, items, group, i));

    // Children in reading order: by parent and middle first, then into lines, then by line and x.
    int m = 0;
    for (int i = 0; i < total; i++)
        if (i != page) order[m++] = i;
    // The sums are twice the middles and avoid rounding. Comparing the indices last leaves no
    // ties, so the order is the same on each run.
    std::sort(order, order + m, [&](int a, int b) {
        const tarn_ui_node &p = nodes[a], &q = nodes[b];
        if (p.parent != q.parent) return p.parent < q.parent;
        if (p.y0 + p.y1 != q.y0 + q.y1) return p.y0 + p.y1 < q.y0 + q.y1;
        if (p.x0 != q.x0) return p.x0 < q.x0;
        return a < b;
    });
    for (int k = 0; k < m;) {
        int parent = nodes[order[k]].parent, ln = 0, bottom = nodes[order[k]].y1;
        int end = k;
        for (; end < m && nodes[order[end]].parent == parent; end++) {
            const tarn_ui_node &c = nodes[order[end]];
            // A box whose middle is at or below the line's bottom opens a new line. With the
            // bottom at 20, a box 18..26 (44 >= 40) starts one, while 10..26 (36) joins and moves
            // the bottom to 26.
            if (c.y0 + c.y1 >= 2 * bottom) {
                ln++;
                bottom = c.y1;
            } else {
                bottom = std::max<int>(bottom, c.y1);
            }
            line[order[end]] = ln;
        }
        std::sort(order + k, order + end, [&](int a, int b) {
            if (line[a] != line[b]) return line[a] < line[b];
            if (nodes[a].x0 != nodes[b].x0) return nodes[a].x0 < nodes[b].x0;
            return a < b;
        });
        // Chains the sorted children: the parent's first points to the leftmost of the top line,
        // and next leads on from there.
        int prev = -1;
        for (int j = k; j < end; j++) {
            if (prev < 0)
                nodes[parent].first = s16(order[j]);
            else
                nodes[prev].next = s16(order[j]);
            prev = order[j];
        }
        k = end;
    }
    tarn_free(work);
    *count = total;
    return page;
}

// Builds a path from below the root down to the node, such as "list/row3/text:row.name". The nodes
// must be linked.
void tarn_ui_key(const tarn_ui_node *nodes, int n, char *buffer, int size) {
    if (!buffer || size < 1) return;
    buffer[0] = 0;
    if (!nodes || n < 0) return;
    if (nodes[n].parent < 0) {
        copy_cut(buffer, nodes[n].role, static_cast<size_t>(size - 1));
        return;
    }
    int path[16], depth = 0;
    // Climbs from the node and stops below the root or after 16 steps; on a deeper tree the upper
    // levels are left out.
    for (int c = n; c >= 0 && nodes[c].parent >= 0 && depth < 16; c = nodes[c].parent) path[depth++] = c;
    size_t used = 0, room = static_cast<size_t>(size - 1);
    for (int d = depth - 1; d >= 0; d--) {
        const tarn_ui_node &node = nodes[path[d]];
        char piece[64];
        if (node.kind == TARN_UI_GROUP) {
            if (node.row < 0)
                snprintf(piece, sizeof piece, "%s", node.role);
            else
                snprintf(piece, sizeof piece, "row%d", node.row);
        } else {
            // Counts siblings of the same kind and role. A number is added only when there are
            // several, so a lone child keeps a plain name.
            int same = 0, at = 0;
            for (int s = nodes[node.parent].first; s >= 0; s = nodes[s].next) {
                if (nodes[s].kind != node.kind || strcmp(nodes[s].role, node.role) != 0) continue;
                if (s == path[d]) at = same;
                same++;
            }
            const char *kind = node.kind <= TARN_UI_GROUP ? g_kinds[node.kind] : "text";
            if (same >= 2)
                snprintf(piece, sizeof piece, "%s:%s[%d]", kind, node.role, at);
            else
                snprintf(piece, sizeof piece, "%s:%s", kind, node.role);
        }
        char cut[48];
        copy_cut(cut, piece, 47);
        // The slash is written only while there is room, so used stays within the buffer and the
        // copy after it may add nothing.
        if (d != depth - 1 && used < room) buffer[used++] = '/';
        copy_cut(buffer + used, cut, room - used);
        used += strlen(buffer + used);
    }
    buffer[used] = 0;
}

namespace {

void json_string(FILE *f, const char *s) {
    fputc('"', f);
    for (; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') fputc('\\', f);
        // Control characters are replaced by '?', and bytes from 0x80 up pass through, so UTF-8
        // text is kept.
        fputc(c < 0x20 ? '?' : c, f);
    }
    fputc('"', f);
}

}  // namespace

// Writes one object per node and answers 1 on success. ink is optional and holds four values per
// node: x0, y0, x1, y1.
int tarn_ui_write_json(FILE *file, const tarn_ui_node *nodes, int count, int root, int w, int h,
                       const int16_t *ink) {
    if (!file || (!nodes && count > 0)) return 0;
    fprintf(file, "{\"w\": %d, \"h\": %d, \"root\": %d, \"nodes\": [\n", w, h, root);
    // Sixteen pieces of 47 bytes with 15 slashes make 767, so a full path fits.
    char key[1024];
    for (int i = 0; i < count; i++) {
        const tarn_ui_node &n = nodes[i];
        fprintf(file, "  {\"id\": %d, \"kind\": \"%s\", \"role\": ", i, n.kind <= TARN_UI_GROUP ? g_kinds[n.kind] : "text");
        json_string(file, n.role);
        tarn_ui_key(nodes, i, key, sizeof key);
        fputs(", \"key\": ", file);
        json_string(file, key);
        fprintf(file, ", \"row\": %d, \"box\": [%d, %d, %d, %d], \"parent\": %d", n.row, n.x0, n.y0, n.x1, n.y1,
                n.parent);
        if (n.size)
            fprintf(file, ", \"size\": [\"%s\", \"%s\"]", tarn_ui_size_name(n.size & 15), tarn_ui_size_name(n.size >> 4));
        if (n.first >= 0) {
            fputs(", \"children\": [", file);
            for (int c = n.first; c >= 0; c = nodes[c].next) fprintf(file, c == n.first ? "%d" : ", %d", c);
            fputc(']', file);
        }
        // The meaning of a and b depends on the kind: hit and index for a target, font and palette
        // for a text.
        if (n.kind == TARN_UI_TARGET) fprintf(file, ", \"hit\": %d, \"index\": %d", n.a, n.b);
        if (n.kind == TARN_UI_TEXT) {
            fprintf(file, ", \"font\": %d, \"pal\": %d, \"text\": ", n.a, n.b);
            json_string(file, n.text);
        }
        if (n.flags & TARN_UI_CENTRED) fputs(", \"centred\": true", file);
        if (n.flags & TARN_UI_CUT) fputs(", \"cut\": true", file);
        // A node whose ink has no width is written without one.
        if (ink && ink[4 * i] < ink[4 * i + 2])
            fprintf(file, ", \"ink\": [%d, %d, %d, %d]", ink[4 * i], ink[4 * i + 1], ink[4 * i + 2], ink[4 * i + 3]);
        fputs(i + 1 < count ? "},\n" : "}\n", file);
    }
    fputs("]}\n", file);
    // Flushing first brings out errors of writes still held in the buffer.
    return fflush(file) == 0 && !ferror(file) ? 1 : 0;
}
