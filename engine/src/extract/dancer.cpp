/*
 * Runs a dancer's own overlay routines in the MIPS interpreter and turns what they leave behind
 * into plain tables. Each run opens the dancer by finding its overlay in the texture archive,
 * takes a routine from an executable table or a fixed address, loads a fresh machine and calls it.
 * Results come from memory after the run, or from hooks that watch stores and calls into the
 * executable as they happen. Own-TIM places and attack art are decoded straight from file bytes
 * instead. The machines and the rig log are static, so no two extractions may overlap.
 */
#include "extract/dancer.h"

#include <cstring>

#include "emu/mips.h"
#include "emu/overlay.h"
#include "format/dfs.h"
#include "game/edition.h"

namespace {

// Executable and overlay addresses in this block go through tarn_ra when used; the work record
// addresses from CHAR to HEADS are used as written.
constexpr uint32_t OVERLAY_AT = 0x801da7e4;  // the overlay entry, header included
constexpr uint32_t INIT = 0x80057f1c;
constexpr uint32_t INIT2 = 0x80057f8c;
constexpr uint32_t COMMAND = 0x8005940c;
constexpr uint32_t COMPANION_INIT = 0x801daa68;
constexpr uint32_t CHAR = 0x80100000;        // the dancer work record
constexpr uint32_t NODES = 0x80100014;       // 256-byte node records
constexpr uint32_t MATRICES = 0x80102f14;    // 32-byte matrix slots
constexpr uint32_t NODE_MAP = 0x801036b4;    // 30 bytes
constexpr uint32_t SHADOWS = 0x801036d2;     // 20 bytes
constexpr uint32_t HEADS = 0x801036f2;       // 2 bytes
// The high half marks a node's word at offset 0 and the low half holds a node index, so node 5
// starts as 0x52490005.
constexpr uint32_t TAG = 0x52490000;
constexpr uint32_t OWN_TIM_RECORDS = 0x80057eac;  // per dancer: where its own-TIM records lie
constexpr uint32_t NAMED_ENTRIES = 0x800591fc;    // 48-byte records naming the leading entries
constexpr uint32_t TIM_PLACES = 0x8005937c;       // per own TIM: CLUT and image positions
constexpr uint32_t MOVE_IMAGE = 0x8004d198;       // the library's video-memory copy
constexpr uint32_t PALETTE_ROUTINE = 0x801dbb14;
// Interpreted instructions and skipped calls draw on the same budget, so a routine that waits on
// the result of a skipped call still ends.
constexpr int STEPS = 20000;

// The executable, the texture archive and its overlay entry.
struct dancer {
    const uint8_t *exe;
    size_t exe_length;
    const uint8_t *ovl;
    uint32_t length;
    // Console address of the overlay's first byte. run() also uses it as the upper end of the
    // executable's code.
    uint32_t base;
    int id;

    // The executable word at a PAL address; false past the file.
    bool word(uint32_t address, uint32_t *out) const {
        // The file has a 2048-byte header before the bytes that load at 0x80010000, so 0x80057f1c,
        // if tarn_ra leaves it alone, is at file offset 0x4871c. An address below the load address
        // wraps to a huge 32-bit value, and the 64-bit sum keeps it huge, so the length test
        // refuses it.
        uint64_t at = uint64_t(tarn_ra(address) - 0x80010000u) + 2048;
        if (at + 4 > exe_length) return false;
        memcpy(out, exe + at, 4);
        return true;
    }
    // A routine of a table, 0 unless it lies inside the overlay.
    uint32_t routine(uint32_t table) const {
        uint32_t v = 0;
        // The subtraction is unsigned: an address below the overlay wraps and fails the same test
        // as one past its end.
        if (!word(table + 4 * uint32_t(id), &v) || v == 0 || v - base >= length) return 0;
        return v;
    }
};

// Takes the first archive entry that starts with "DBI_" as the overlay and fails when there is
// none. The length test guarantees load() some bytes after the executable's header. The result
// only borrows the caller's buffers.
bool open_dancer(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id, dancer *d) {
    if (!exe || exe_length <= 2048 || !tex || id < 0) return false;
    tarn_dfs dfs;
    if (!dfs_open(&dfs, tex, tex_length)) return false;
    *d = {exe, exe_length, nullptr, 0, tarn_ra(OVERLAY_AT), id};
    for (uint32_t i = 0; i < dfs.count && !d->ovl; i++) {
        uint32_t size = 0;
        const uint8_t *p = dfs_entry_data(&dfs, i, &size);
        if (p && size >= 4 && memcmp(p, "DBI_", 4) == 0) d->ovl = p, d->length = size;
    }
    // The overlay pointer is used long after this close, so the code relies on entry data staying
    // valid without the open archive.
    dfs_close(&dfs);
    return d->ovl != nullptr;
}

// Starts a run from a newly initialised machine with both images at their console addresses, so
// nothing an earlier run changed carries over. Each load is paired with a tarn_mips_free by the
// caller.
void load(tarn_mips *m, const dancer &d) {
    tarn_mips_init(m, TARN_MIPS_CAPTURE);
    tarn_mips_load(m, 0x80010000, d.exe + 2048, d.exe_length - 2048);
    tarn_mips_load(m, d.base, d.ovl, d.length);
}

// Callers preset areas to 0xff with this, because 0 is a valid node index and could not be told
// from a byte the routine never wrote.
void fill(tarn_mips *m, uint32_t address, uint8_t value, int n) {
    for (int i = 0; i < n; i++) tarn_mips_wb(m, address + uint32_t(i), value);
}

// Told about each call into the executable before it is skipped.
typedef void (*exe_call)(void *user, tarn_mips *m);

// Calls a routine; executable calls are skipped. True when it returned within the steps.
bool run(tarn_mips *m, const dancer &d, uint32_t routine, uint32_t a1, exe_call on_call = nullptr,
         void *user = nullptr) {
    m->pc = routine;
    // By the MIPS calling convention these are a0, a1, the stack pointer and the return address.
    // The return address is a marker at which the loop recognises that the routine has finished.
    m->r[4] = CHAR, m->r[5] = a1, m->r[29] = 0x801ffc00, m->r[31] = TARN_OVL_RETURN;
    for (int steps = 0; steps < STEPS; steps++) {
        if (m->pc == TARN_OVL_RETURN) return true;
        // A pc between the load address and the overlay means a call into the executable. The hook
        // goes first, while pc still names the callee and a0 to a3 hold its arguments; then v0
        // becomes 0 and control resumes at the return address.
        if (m->pc >= 0x80010000u && m->pc < d.base) {
            if (on_call) on_call(user, m);
            m->r[2] = 0;
            m->pc = m->r[31];
        } else if (!tarn_mips_step(m)) {
            // A step the interpreter refuses fails the run, but stores made up to then stay in
            // memory and in the hooks' logs; each caller decides whether they count.
            return false;
        }
    }
    // The last permitted step may itself have reached the return address, with no loop turn left
    // to notice it.
    return m->pc == TARN_OVL_RETURN;
}

// Fills out even when the run failed, so a caller must go by the result and not by the bytes.
int node_map(const dancer &d, uint32_t routine, uint8_t out[30]) {
    static tarn_mips m;
    load(&m, d);
    fill(&m, NODE_MAP, 0xff, 30);
    bool ok = run(&m, d, routine, 0);
    for (uint32_t i = 0; i < 30; i++) out[i] = tarn_mips_rb(&m, NODE_MAP + i);
    tarn_mips_free(&m);
    return ok ? 1 : 0;
}

// The commands the hand and shadow runs try: 1..106 and 0x700..0x71f.
int command_at(int i) { return i < 106 ? i + 1 : 0x700 + (i - 106); }
// Index 105 is command 106, index 106 is 0x700 and index 137 is 0x71f.
constexpr int COMMANDS = 106 + 32;

// The hook sees only an address and a value, so the caller sets the command before each run. The
// count keeps rising past max while storing stops, and is clamped at the end.
struct hand_log {
    int command;
    tarn_hand_swap *out;
    int max, count;
};

// Keeps stores into offset 0xe8 of a node record whose value is the start of a node record. For
// example, 0x80100514 stored at 0x801003fc gives at = 0x3e8 and to = 0x500: node 3 now has node 5
// as its first child. Addresses below NODES wrap and drop out, as does a stored null, and both
// indices stay within 0 to 63.
void on_store(void *user, uint32_t address, uint32_t value) {
    auto *h = static_cast<hand_log *>(user);
    uint32_t at = address - NODES, to = value - NODES;
    if (at >= 0x4000 || (at & 0xff) != 0xe8 || (to & 0xff) != 0 || to > 0x3f00) return;
    if (h->count < h->max) h->out[h->count] = {uint16_t(h->command), uint8_t(at >> 8), uint8_t(to >> 8)};
    h->count++;
}

// A node-record pointer's index: -1 for none, -2 for anything else.
int node_of(uint32_t pointer, int n) {
    if (pointer == 0) return -1;
    uint32_t at = pointer - NODES;
    // With n = 20, 0x80100514 gives 5, while 0x80100518 is no record start and gives -2. A pointer
    // below NODES wraps to an index far above n.
    return (at & 0xff) == 0 && at / 256 < uint32_t(n) ? int(at / 256) : -2;
}

// The recognised stores of one command's run, in order. n must be set and count cleared before the
// run, since the hook uses n to bound its indices.
struct rig_log {
    int n;
    int count;
    struct {
        uint8_t node, field;
        int8_t value;
    } rows[256];
};

// Sorts a store by its offset in the node record into field 0 (child), 1 (sibling), 2 (matrix) or
// 3 (rest). For example, 0x80102f94 stored at offset 0x28 of node 2 is matrix slot 4, logged as
// {2, 2, 4}. Unlike on_store, it keeps a null link, as -1; values that name no node or slot are
// dropped.
void rig_store(void *user, uint32_t address, uint32_t value) {
    auto *r = static_cast<rig_log *>(user);
    uint32_t at = address - NODES;
    if (at / 256 >= uint32_t(r->n) || r->count >= 256) return;
    uint32_t field = at & 0xff;
    int node = int(at / 256), kind = -1, v = 0;
    if (field == 0x00 && (value >> 16) == 0x5249 && (value & 0xffff) < uint32_t(r->n)) {
        kind = 3, v = int(value & 0xffff);
    } else if (field == 0x28 && (value - MATRICES) % 32 == 0 && (value - MATRICES) / 32 < uint32_t(r->n)) {
        kind = 2, v = int((value - MATRICES) / 32);
    } else if (field == 0xe4 || field == 0xe8) {
        v = node_of(value, r->n);
        if (v == -2) return;
        kind = field == 0xe4 ? 1 : 0;
    }
    if (kind < 0) return;
    r->rows[r->count++] = {uint8_t(node), uint8_t(kind), int8_t(v)};
}

// A new machine with the rig laid out from the mesh header, the init routine run and the links
// the game cuts after loading cut; false when the init routine did not return.
bool rig_machine(tarn_mips *m, const dancer &d, const uint8_t *mesh, int n) {
    // A missing init routine fails here before the machine is loaded; the caller frees the machine
    // on either kind of failure.
    uint32_t init = d.routine(INIT);
    if (!init) return false;
    load(m, d);
    tarn_mips_wb(m, CHAR + 2, uint8_t(d.id));
    tarn_mips_wb(m, CHAR + 3, 0);
    // Reads word k of a node's 16-byte row, which follows the mesh's 4-byte node count: word 1 of
    // node 2 is at byte 40. An index not below n, such as 0xffffffff, becomes a null link. The
    // caller has already checked that the mesh holds all n rows.
    auto header = [&](int node, int k) {
        uint32_t v;
        memcpy(&v, mesh + 4 + 16 * node + 4 * k, 4);
        return v < uint32_t(n) ? NODES + 256 * v : 0;
    };
    for (int i = 0; i < n; i++) {
        uint32_t rec = NODES + 256 * uint32_t(i);
        // Each node starts with its own tag and matrix slot, so a different index after the run
        // shows that a routine changed it.
        tarn_mips_w(m, rec, TAG | uint32_t(i), 4);
        tarn_mips_w(m, rec + 0x28, MATRICES + 32 * uint32_t(i), 4);
        tarn_mips_w(m, rec + 0xe4, header(i, 1), 4);
        tarn_mips_w(m, rec + 0xe8, header(i, 2), 4);
        tarn_mips_w(m, rec + 0xec, header(i, 3), 4);
    }
    fill(m, NODE_MAP, 0xff, 30);
    if (!run(m, d, init, 0)) return false;
    // Starts at the node linked from offset 0xec of record 0 and clears the first-child link of
    // each node down the chain, so a chain of three ends as three childless nodes. The next
    // pointer has to be read before the link is cleared, and at most n - 1 links are cut.
    uint32_t p = tarn_mips_r(m, NODES + 0xec, 4);
    for (int k = 0; k < n - 1 && p; k++) {
        uint32_t next = tarn_mips_r(m, p + 0xe8, 4);
        tarn_mips_w(m, p + 0xe8, 0, 4);
        p = next;
    }
    // Runs on the tree after the cut. Its result is not checked, and a dancer without this routine
    // keeps the rig as the cut left it.
    if (uint32_t init2 = d.routine(INIT2)) run(m, d, init2, 0);
    return true;
}

// An executable word straight from the file (false past its end).
bool exe_word(const uint8_t *exe, size_t exe_length, uint32_t address, uint32_t *out) {
    // A throwaway record is enough, because word() looks only at the executable and its length.
    dancer d{exe, exe_length, nullptr, 0, 0, 0};
    return d.word(address, out);
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Writes the own-TIM records into console memory as the game's loader would.
void fill_records(tarn_mips *m, uint32_t address, const tarn_own_tim *t) {
    // Address 0 means no record table is known for the dancer, so nothing is written.
    if (!address) return;
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t r = address + 48 * k;
        const tarn_own_tim &o = t[k];
        tarn_mips_w(m, r + 6, o.clut_x, 2);
        tarn_mips_w(m, r + 8, o.clut_y, 2);
        tarn_mips_w(m, r + 10, o.x, 2);
        tarn_mips_w(m, r + 12, o.y, 2);
        // A video-memory unit holds four 4-bit texels. An x of 336 is texel 1344, and the byte
        // keeps 64, the position inside its 256-texel page.
        tarn_mips_wb(m, r + 14, uint8_t(o.x * 4));
        tarn_mips_wb(m, r + 15, uint8_t(o.y));
        // Packs the GPU's palette id: the row from bit 6 up and x / 16 below. For clut_x 32 and
        // clut_y 480 that is 0x7802.
        tarn_mips_w(m, r + 20, uint32_t((o.clut_y & 0x3ff) << 6 | o.clut_x >> 4), 2);
        // Packs the texture page: x / 64 in the low four bits and bit 8 of y in bit 4. An image at
        // 640, 256 gives 0x1a.
        tarn_mips_w(m, r + 22, uint32_t(((o.x >> 6) & 0xf) | ((o.y >> 4) & 0x10)), 2);
        // Two rectangles of x, y, width and height: the palette, 16 units wide, then the image.
        const uint16_t rects[8] = {o.clut_x, o.clut_y, 16, o.clut_rows, o.x, o.y, o.width, o.height};
        for (uint32_t i = 0; i < 8; i++) tarn_mips_w(m, r + 32 + 2 * i, rects[i], 2);
    }
}

struct palette_log {
    const tarn_own_tim *tims;
    tarn_palette_copy *out;
    int max, count;
};

void on_palette_move(void *user, tarn_mips *m) {
    auto *p = static_cast<palette_log *>(user);
    // run() hands over every executable call, so pc picks out the video-memory copy. Its a0 points
    // to the source rectangle, and a1 and a2 hold the target x and y.
    if (m->pc != tarn_ra(MOVE_IMAGE)) return;
    uint32_t rect = m->r[4];
    int x = int16_t(tarn_mips_r(m, rect, 2)), y = int16_t(tarn_mips_r(m, rect + 2, 2));
    int h = int16_t(tarn_mips_r(m, rect + 6, 2));
    int dx = int32_t(m->r[5]), dy = int32_t(m->r[6]);
    for (int k = 0; k < 3; k++) {
        const tarn_own_tim &t = p->tims[k];
        // Only a one-row copy that stays in the same palette column of a valid own TIM counts,
        // with both rows inside that palette. With clut_y 480 and 4 rows, a copy from row 482 to
        // row 480 of TIM k is stored as {k, 2, 0}.
        if (!t.valid || h != 1 || x != t.clut_x || dx != t.clut_x) continue;
        int lo = t.clut_y, hi = t.clut_y + t.clut_rows;
        if (y < lo || y >= hi || dy < lo || dy >= hi) continue;
        if (p->count < p->max) p->out[p->count++] = {uint8_t(k), uint8_t(y - lo), uint8_t(dy - lo)};
    }
}

struct blink_log {
    const tarn_own_tim *tims;
    tarn_blink *out;
    int max, count;
    int command;
    // False during a run made only for its effect on the machine's state.
    bool record;
};

// The last valid own TIM whose image area holds the rectangle, -1 none.
int holder(const tarn_own_tim *t, int x, int y, int w, int h) {
    int found = -1;
    for (int k = 0; k < 3; k++) {
        // The rectangle must fit entirely; one that ends exactly on the TIM's right or bottom edge
        // still does.
        if (t[k].valid && x >= t[k].x && x + w <= t[k].x + t[k].width && y >= t[k].y && y + h <= t[k].y + t[k].height)
            found = k;
    }
    return found;
}

void on_blink_move(void *user, tarn_mips *m) {
    auto *b = static_cast<blink_log *>(user);
    if (!b->record || m->pc != tarn_ra(MOVE_IMAGE)) return;
    uint32_t rect = m->r[4];
    int x = int16_t(tarn_mips_r(m, rect, 2)), y = int16_t(tarn_mips_r(m, rect + 2, 2));
    int w = int16_t(tarn_mips_r(m, rect + 4, 2)), h = int16_t(tarn_mips_r(m, rect + 6, 2));
    int dx = int16_t(m->r[5] & 0xffff), dy = int16_t(m->r[6] & 0xffff);
    int s = holder(b->tims, x, y, w, h), t = holder(b->tims, dx, dy, w, h);
    // Copies with either end outside the own TIMs are ignored, and so are those past max.
    if (s < 0 || t < 0 || b->count >= b->max) return;
    const tarn_own_tim &src = b->tims[s], &dst = b->tims[t];
    // Positions become relative to the TIM's corner, and horizontal units become 4-bit texels: x
    // 660 in a TIM at x 640 gives 80. Rows need no scaling.
    b->out[b->count++] = {uint16_t(b->command), uint8_t(s), uint8_t(t), int16_t((x - src.x) * 4), int16_t(y - src.y),
                          int16_t(w * 4), int16_t(h), int16_t((dx - dst.x) * 4), int16_t(dy - dst.y)};
}

// Overlay addresses of one dancer's attack art, where 0 means the dancer lacks that table. base is
// the index of the own TIM holding the art, or -1 for none. vector_format 1 means vector
// components lie 4 bytes apart instead of 2.
struct port {
    int base;
    uint32_t frames, vector1, vector2, rows, table, cells, points;
    int vector_format;
};

// Indexed by dancer id. Rows 7 and 11 give the same address twice, so both vectors come out equal.
// In row 9 the cells, table and points follow one another: 128 bytes from 0x801dcec4, then 56 from
// 0x801dcf44, then the points at 0x801dcf7c.
constexpr port PORTS[14] = {
    {1, 0x801dca90, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0x801dbcfc, 0x801dbd04, 0x801dbcf8, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0x801dbf20, 0x801dbf28, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0x801dc7bc, 0x801dc7bc, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0x801dcf44, 0x801dcec4, 0x801dcf7c, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0x801dc9ac, 0x801dc9ac, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0x801dbd4c, 0x801dbd54, 0, 0, 0, 0, 0},
};

}  // namespace

int tarn_extract_node_map(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                          uint8_t out[30]) {
    dancer d;
    if (!open_dancer(exe, exe_length, tex, tex_length, id, &d)) return 0;
    uint32_t init = d.routine(INIT);
    return init ? node_map(d, init, out) : 0;
}

int tarn_extract_companion_node_map(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length,
                                    int id, uint8_t out[30]) {
    dancer d;
    // This init routine has a fixed address 0x284 bytes into the overlay instead of a table entry,
    // so the length test here replaces the one in routine().
    if (id != 5 || !open_dancer(exe, exe_length, tex, tex_length, id, &d) || d.length <= 0x284) return 0;
    return node_map(d, tarn_ra(COMPANION_INIT), out);
}

int tarn_extract_hands(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                       tarn_hand_swap *out, int max) {
    dancer d;
    if (!open_dancer(exe, exe_length, tex, tex_length, id, &d)) return -1;
    uint32_t routine = d.routine(COMMAND);
    if (!routine) return -1;
    hand_log log{0, out, max, 0};
    static tarn_mips m;
    // Each command gets a fresh machine, so a swap is credited to the command that stored it.
    for (int i = 0; i < COMMANDS; i++) {
        load(&m, d);
        log.command = command_at(i);
        m.store_hook = on_store;
        m.store_user = &log;
        // The result is ignored on purpose of the log: swaps stored before a run failed or ran out
        // of steps still count.
        run(&m, d, routine, uint32_t(log.command));
        tarn_mips_free(&m);
    }
    return log.count < max ? log.count : max;
}

int tarn_extract_shadow_writes(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                               tarn_shadow_write *out, int max) {
    dancer d;
    if (!open_dancer(exe, exe_length, tex, tex_length, id, &d)) return -1;
    uint32_t routine = d.routine(COMMAND);
    if (!routine) return -1;
    int count = 0;
    static tarn_mips m;
    // The extra turn, at i == COMMANDS, tries 0x10001, which command_at() does not produce.
    for (int i = 0; i <= COMMANDS; i++) {
        int command = i < COMMANDS ? command_at(i) : 0x10001;
        load(&m, d);
        fill(&m, SHADOWS, 0xff, 20);
        run(&m, d, routine, uint32_t(command));
        for (uint32_t l = 0; l < 20; l++) {
            uint8_t b = tarn_mips_rb(&m, SHADOWS + l);
            // No init routine ran on this machine, so a byte other than the preset 0xff is one
            // that this command wrote.
            if (b == 0xff) continue;
            if (count < max) out[count] = {command, uint8_t(l), b};
            count++;
        }
        tarn_mips_free(&m);
    }
    return count < max ? count : max;
}

int tarn_extract_shadow_nodes(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                              uint8_t nodes[20], int *count, uint8_t heads[2]) {
    *count = 0;
    dancer d;
    if (!open_dancer(exe, exe_length, tex, tex_length, id, &d)) return 0;
    uint32_t init = d.routine(INIT);
    if (!init) return 0;
    static tarn_mips m;
    load(&m, d);
    fill(&m, NODE_MAP, 0xff, 30);
    fill(&m, SHADOWS, 0xff, 20);
    bool ok = run(&m, d, init, 0);
    uint32_t init2 = d.routine(INIT2);
    // The second routine runs on the same machine, on top of the first one's results. Its absence
    // is fine, but its failure fails the extraction.
    if (ok && init2) ok = run(&m, d, init2, 0);
    int n = 0;
    while (n < 20) {
        uint8_t b = tarn_mips_rb(&m, SHADOWS + uint32_t(n));
        // The list ends at the first untouched byte: 3, 7, 0xff gives a count of 2.
        if (b == 0xff) break;
        nodes[n++] = b;
    }
    *count = n;
    heads[0] = tarn_mips_rb(&m, HEADS);
    heads[1] = tarn_mips_rb(&m, HEADS + 1);
    tarn_mips_free(&m);
    return ok && n > 0 ? 1 : 0;
}

int tarn_extract_rig(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                     const uint8_t *mesh, size_t mesh_length, const int32_t *commands, int command_count,
                     tarn_rig_node *rig, tarn_rig_write *writes, int max_writes, int *write_count) {
    if (write_count) *write_count = 0;
    dancer d;
    if (!mesh || mesh_length < 4 || !open_dancer(exe, exe_length, tex, tex_length, id, &d)) return 0;
    uint32_t n32;
    memcpy(&n32, mesh, 4);
    // The node count is bounded before it is multiplied, so the size test cannot overflow. With 20
    // nodes the mesh needs at least 324 bytes, and 64 is also the largest rig a caller has to make
    // room for.
    if (n32 < 1 || n32 > 64 || mesh_length < 16 * n32 + 4) return 0;
    int n = int(n32);
    static tarn_mips m;
    if (!rig_machine(&m, d, mesh, n)) {
        tarn_mips_free(&m);
        return 0;
    }
    for (int i = 0; i < n; i++) {
        uint32_t rec = NODES + 256 * uint32_t(i);
        uint32_t tag = tarn_mips_r(&m, rec, 4), matrix = tarn_mips_r(&m, rec + 0x28, 4);
        // The rig is read before any command runs. A link that is neither null nor a node record
        // becomes -2.
        rig[i].first_child = int8_t(node_of(tarn_mips_r(&m, rec + 0xe8, 4), n));
        rig[i].next_sibling = int8_t(node_of(tarn_mips_r(&m, rec + 0xe4, 4), n));
        rig[i].matrix_from = int8_t((matrix - MATRICES) % 32 == 0 && (matrix - MATRICES) / 32 < n32
                                        ? int((matrix - MATRICES) / 32) : -2);
        rig[i].rest_from = int8_t((tag >> 16) == 0x5249 && (tag & 0xffff) < n32 ? int(tag & 0xffff) : -2);
    }
    tarn_mips_free(&m);
    uint32_t routine = d.routine(COMMAND);
    int held = 0;
    if (routine && commands && writes) {
        static rig_log log;
        for (int c = 0; c < command_count; c++) {
            // Rebuilding the rig for every command lets each one start from the same state. A
            // failure here gives up the whole rig, with the write count still 0.
            if (!rig_machine(&m, d, mesh, n)) {
                tarn_mips_free(&m);
                return 0;
            }
            log.n = n, log.count = 0;
            // Set only after rig_machine(), so the init routines' own stores stay out of the log.
            m.store_hook = rig_store;
            m.store_user = &log;
            run(&m, d, routine, uint32_t(commands[c]));
            tarn_mips_free(&m);
            // Only the last store of each node and field stays, in the order stored.
            for (int i = 0; i < log.count; i++) {
                bool later = false;
                for (int k = i + 1; k < log.count && !later; k++)
                    later = log.rows[k].node == log.rows[i].node && log.rows[k].field == log.rows[i].field;
                // If a command stores child 3 and then child 5 in the same node, only child 5 is
                // written out.
                if (later || held >= max_writes) continue;
                writes[held++] = {commands[c], log.rows[i].node, log.rows[i].field, log.rows[i].value};
            }
        }
    }
    if (write_count) *write_count = held;
    return n;
}

int tarn_extract_own_tims(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length,
                          tarn_own_tim records[3]) {
    // Clearing first leaves valid at 0 for each TIM skipped below.
    memset(records, 0, 3 * sizeof *records);
    tarn_dfs dfs;
    if (!tex || !dfs_open(&dfs, tex, tex_length)) return -1;
    int n = 0;
    for (; n < 16; n++) {
        uint32_t name = 0;
        if (!exe_word(exe, exe_length, NAMED_ENTRIES + 48 * uint32_t(n), &name) || name == 0) break;
        // The pointer was read from this very executable, so it is used without tarn_ra. Counting
        // ends at a null or outside pointer, an empty name, or 16 names.
        uint64_t at = uint64_t(name - 0x80010000u) + 2048;
        if (name < 0x80010000u || at >= exe_length || exe[at] == 0) break;
    }
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t size = 0;
        const uint8_t *e = dfs_entry_data(&dfs, uint32_t(n) + 1 + k, &size);
        // 0x10 is the TIM format's identifying byte. The palette height is read from bytes 18 and
        // 19, hence the minimum of 20.
        if (!e || size < 20 || e[0] != 0x10) continue;
        tarn_own_tim &r = records[k];
        uint32_t clut = 0, image = 0;
        exe_word(exe, exe_length, TIM_PLACES + 8 * k, &clut);
        r.clut_x = uint16_t(clut), r.clut_y = uint16_t(clut >> 16);
        uint64_t block = 8;
        // Bit 3 of the flags says that a palette block precedes the image block. Its length field
        // covers the block itself, so a length of 44 puts the image block at 52 and the image
        // width at 60.
        if (e[4] & 8) {
            r.clut_rows = le16(e + 18);
            uint32_t clut_length;
            memcpy(&clut_length, e + 8, 4);
            block = 8 + uint64_t(clut_length);
        }
        if (block + 12 > size) continue;
        exe_word(exe, exe_length, TIM_PLACES + 8 * k + 4, &image);
        r.x = uint16_t(image), r.y = uint16_t(image >> 16);
        r.width = le16(e + block + 8);
        r.height = le16(e + block + 10);
        r.valid = 1;
    }
    dfs_close(&dfs);
    return n;
}

int tarn_extract_palette_copies(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                                tarn_palette_copy *out, int max) {
    if (id != 8) return 0;
    dancer d;
    // The palette routine has a fixed address 0x1330 bytes into the overlay, so the overlay must
    // reach past it.
    if (!open_dancer(exe, exe_length, tex, tex_length, id, &d) || d.length <= 0x1330) return -1;
    tarn_own_tim tims[3];
    if (tarn_extract_own_tims(exe, exe_length, tex, tex_length, tims) < 0) return -1;
    uint32_t records = 0;
    d.word(OWN_TIM_RECORDS + 4 * uint32_t(id), &records);
    static tarn_mips m;
    load(&m, d);
    fill_records(&m, records, tims);
    // Runs without a hook, so its own copies are not listed. The own-TIM records are already in
    // memory before either routine starts.
    if (uint32_t init2 = d.routine(INIT2)) run(&m, d, init2, 0);
    palette_log log{tims, out, max, 0};
    run(&m, d, tarn_ra(PALETTE_ROUTINE), 0, on_palette_move, &log);
    tarn_mips_free(&m);
    return log.count;
}

int tarn_extract_blinks(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                        int costume, tarn_blink *out, int max) {
    dancer d;
    if (!open_dancer(exe, exe_length, tex, tex_length, id, &d)) return -1;
    uint32_t routine = d.routine(COMMAND);
    tarn_own_tim tims[3];
    if (!routine || tarn_extract_own_tims(exe, exe_length, tex, tex_length, tims) < 0) return -1;
    uint32_t records = 0;
    if (!d.word(OWN_TIM_RECORDS + 4 * uint32_t(id), &records)) records = 0;
    blink_log log{tims, out, max, 0, 0, false};
    static tarn_mips m;
    for (int c = 101; c <= 109; c++) {
        load(&m, d);
        tarn_mips_wb(&m, CHAR + 3, 0);
        tarn_mips_wb(&m, CHAR + 4, uint8_t(costume));
        fill_records(&m, records, tims);
        log.command = c;
        if (c == 101 || c == 104 || c == 107) {
            // The closing frame first, unrecorded, as the game runs it before the opening one.
            log.record = false;
            // Commands 102, 105 and 108 run here on the same machine, so the recorded run that
            // follows starts from the state they left.
            run(&m, d, routine, uint32_t(c + 1), on_blink_move, &log);
        }
        log.record = true;
        run(&m, d, routine, uint32_t(c), on_blink_move, &log);
        tarn_mips_free(&m);
    }
    return log.count;
}

int tarn_extract_attack(const uint8_t *exe, size_t exe_length, const uint8_t *tex, size_t tex_length, int id,
                        tarn_attack_art *art) {
    memset(art, 0, sizeof *art);
    dancer d;
    // The id range also protects the index into PORTS, which has 14 rows.
    if (id < 0 || id > 13 || !open_dancer(exe, exe_length, tex, tex_length, id, &d)) return 0;
    const port &p = PORTS[id];
    auto inside = [&](uint32_t a, uint32_t n) { return a == 0 || (a >= d.base && uint64_t(a - d.base) + n <= d.length); };
    // An address of 0 passes, as the table is simply absent. The tests come before the first copy,
    // so a refused dancer leaves the art all zero.
    if (!inside(p.frames, 28) || !inside(p.vector1, 6) || !inside(p.vector2, 6) || !inside(p.rows, 4) ||
        !inside(p.table, 56) || !inside(p.cells, 128) || !inside(p.points, 60))
        return 0;
    auto u8 = [&](uint32_t a) { return d.ovl[a - d.base]; };
    auto s16 = [&](uint32_t a) { return int16_t(le16(d.ovl + (a - d.base))); };
    tarn_own_tim tims[3];
    int n = tarn_extract_own_tims(exe, exe_length, tex, tex_length, tims);
    // With n = 5 named entries and base 1 this is entry 7, the second own TIM.
    art->texture = p.base < 0 ? -1 : p.base + n + 1;
    if (p.frames)
        for (uint32_t k = 0; k < 14; k++) art->frames[k][0] = u8(p.frames + 2 * k), art->frames[k][1] = u8(p.frames + 2 * k + 1);
    const uint32_t vectors[2] = {p.vector1, p.vector2};
    for (int v = 0; v < 2; v++) {
        if (!vectors[v]) continue;
        uint32_t step = p.vector_format == 1 ? 4 : 2;
        for (uint32_t i = 0; i < 3; i++) art->vectors[v][i] = s16(vectors[v] + step * i);
    }
    if (p.rows)
        for (uint32_t k = 0; k < 4; k++) art->rows[k] = u8(p.rows + k);
    if (p.table)
        for (uint32_t k = 0; k < 14; k++) art->table[k] = s16(p.table + 4 * k);
    if (p.cells) {
        for (uint32_t k = 0; k < 16; k++) {
            uint32_t c = p.cells + 8 * k;
            art->cells[k] = {u8(c), u8(c + 2), s16(c + 4), s16(c + 6)};
        }
    }
    if (p.points)
        for (uint32_t k = 0; k < 4; k++)
            for (uint32_t l = 0; l < 3; l++) art->points[k][l] = s16(p.points + 16 * k + 4 * l);
    if (p.base >= 0) {
        uint32_t w = 0;
        // The second word of a TIM's place is its image position, x low and y high. Scaled to
        // texels and cut to a byte, it is the corner within the texture page.
        if (exe_word(exe, exe_length, TIM_PLACES + 8 * uint32_t(p.base) + 4, &w)) {
            art->origin[0] = uint8_t((w & 0xffff) * 4);
            art->origin[1] = uint8_t(w >> 16);
        }
    }
    return 1;
}
