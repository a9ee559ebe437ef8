// The GLB reader. One pass over the JSON chunk builds a flat array of items linked by index
// (a container before its members, members chained by their next-sibling links); the sections are
// then read from it, every accessor through one bounded path into the BIN chunk. Strings are kept
// as the raw bytes between their quotes and compared that way; the escapes are decoded only when a
// text is copied into the record.
#include "format/gltf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/core.h"

// Turns a GLB held in memory into a tarn_gltf record that owns its arrays, and samples the
// animation channels of such a record. tarn_gltf_read passes a tarn_json to read_all, which finds
// the chunks, parses the JSON into items and runs the section readers. Their order matters: skins,
// animations and roots use the node count, materials the image count. A lookup that misses gives
// -1, which the next lookup accepts, so the readers chain lookups without tests between them.
// Results are stored in the record as they are allocated, so one tarn_gltf_free cleans up after a
// failure.
struct tarn_json_item {
    uint8_t kind;  // 0 null, 1 false, 2 true, 3 number, 4 string, 5 array, 6 object
    // Indices into items, -1 for none. For {"a":[1,2],"b":3} item 0 is the object, 1 the array, 2
    // and 3 its numbers and 4 the last number; items[0].first is 1, items[1].first is 2 and
    // items[1].next is 4.
    int32_t first, next, count;
    double number;
    // Points into the caller's file bytes without a terminator, so len must bound every read. key
    // works the same way and is null for array members.
    const char *str;
    uint32_t len;
    const char *key;
    uint32_t key_len;
};

struct tarn_json {
    const char *cur, *end;
    // Growth can move this array, so code that may call jnew holds indices, not pointers or
    // references to items.
    tarn_json_item *items;
    int32_t count, cap;
    int error;
    // Stays null until read_all meets a BIN chunk; view refuses every request while it is null.
    const uint8_t *bin;
    uint32_t bin_len;
    char *err;
    size_t err_size;
};

namespace {

enum { J_NULL, J_FALSE, J_TRUE, J_NUMBER, J_STRING, J_ARRAY, J_OBJECT };
// jvalue and jmembers recurse once per nesting level, so this bounds the stack a file can use. The
// root is at depth 0; a value at depth 64 is still read, one at 65 fails the parse.
constexpr int MAX_DEPTH = 64;
// Doubling from 256 lands exactly on this value, and jnew stops there because one more doubling
// would overflow int32_t.
constexpr int32_t MAX_ITEMS = 1 << 30;

// Reports the first failure only; the sections stop at it.
int fail(tarn_json &j, const char *text) {
    // The error flag is kept apart from the text, so failures are still recorded when the caller
    // gave no buffer. snprintf cuts a long text to the buffer and terminates it.
    if (!j.error && j.err && j.err_size) snprintf(j.err, j.err_size, "%s", text);
    j.error = 1;
    return 0;
}

const tarn_json_item *at(const tarn_json &j, int i) { return i >= 0 && i < j.count ? &j.items[i] : nullptr; }

// Appends a blank item and returns its index, or -1 when the array cannot grow.
int jnew(tarn_json &j, uint8_t kind) {
    if (j.count == j.cap) {
        if (j.cap >= MAX_ITEMS) return -1;
        int32_t cap = j.cap ? j.cap * 2 : 256;
        void *p = tarn_realloc(j.items, size_t(cap) * sizeof(tarn_json_item));
        // The result is tested before j.items is replaced, so the old pointer is not lost when
        // growing fails.
        if (!p) return -1;
        j.items = static_cast<tarn_json_item *>(p);
        j.cap = cap;
    }
    tarn_json_item &it = j.items[j.count];
    it = {};
    it.kind = kind;
    // Zero cannot mean "none" here, because 0 is the root's index.
    it.first = it.next = -1;
    return j.count++;
}

void skip_ws(tarn_json &j) {
    while (j.cur < j.end && (*j.cur == ' ' || *j.cur == '\t' || *j.cur == '\n' || *j.cur == '\r')) j.cur++;
}

// Matches a prefix only and moves the cursor only on success. Letters left behind, as in
// "trueish", are refused by jmembers, which expects a comma or a bracket next.
bool word(tarn_json &j, const char *w) {
    size_t n = strlen(w);
    if (size_t(j.end - j.cur) < n || memcmp(j.cur, w, n) != 0) return false;
    j.cur += n;
    return true;
}

// The raw bytes between a string's quotes; the cursor stands on the opening quote.
bool scan_string(tarn_json &j, const char **s, uint32_t *len) {
    // A backslash steps over the byte after it, so an escaped quote does not end the string:
    // "a\"b" gives the four raw bytes a, \, " and b.
    const char *p = j.cur + 1;
    while (p < j.end && *p != '"') p += *p == '\\' ? 2 : 1;
    // Also catches a backslash as the last byte, whose double step carries p past the end.
    if (p >= j.end || size_t(p - (j.cur + 1)) > UINT32_MAX) return false;
    *s = j.cur + 1;
    *len = uint32_t(p - (j.cur + 1));
    j.cur = p + 1;
    return true;
}

// Wider than JSON's own number syntax: letters, brackets and underscore let through whatever
// strtod may understand, such as exponents, hex digits or nan(...). strtod then decides how much
// of the run is a number.
bool number_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '(' || c == ')' || c == '_';
}

int jvalue(tarn_json &j, int depth);

// Appends the members of an array or object up to its closing bracket.
bool jmembers(tarn_json &j, int self, bool object, int depth) {
    char close = object ? '}' : ']';
    j.cur++;
    skip_ws(j);
    // An empty container is settled here, because the loop below demands a value on every turn.
    if (j.cur < j.end && *j.cur == close) {
        j.cur++;
        return true;
    }
    // Index of the member read last, so that appending does not have to walk the chain.
    int last = -1;
    for (;;) {
        skip_ws(j);
        const char *key = nullptr;
        uint32_t key_len = 0;
        if (object) {
            if (j.cur >= j.end || *j.cur != '"' || !scan_string(j, &key, &key_len)) return false;
            skip_ws(j);
            if (j.cur >= j.end || *j.cur != ':') return false;
            j.cur++;
            skip_ws(j);
        }
        int v = jvalue(j, depth + 1);
        if (v < 0) return false;
        // The key is read before its value's item exists, so it is attached afterwards. items is
        // indexed afresh here because the nested jvalue call may have moved the array.
        j.items[v].key = key;
        j.items[v].key_len = key_len;
        if (last < 0) j.items[self].first = v;
        else j.items[last].next = v;
        last = v;
        j.items[self].count++;
        skip_ws(j);
        if (j.cur >= j.end) return false;
        // After a comma another member must follow: "[1,]" fails because jvalue finds no number at
        // the closing bracket.
        if (*j.cur == ',') {
            j.cur++;
            continue;
        }
        if (*j.cur != close) return false;
        j.cur++;
        return true;
    }
}

// Parses one value at the cursor and returns its item index, or -1 on malformed text, too much
// depth or no memory. Items made before a failure stay in the array, which tarn_gltf_read frees
// whole.
int jvalue(tarn_json &j, int depth) {
    if (depth > MAX_DEPTH) return -1;
    skip_ws(j);
    if (j.cur >= j.end) return -1;
    char c = *j.cur;
    if (c == '{' || c == '[') {
        // The container's item is made before its members, so it has a lower index than they do.
        // This is what puts the root at index 0, the index the section readers start from.
        int self = jnew(j, c == '{' ? J_OBJECT : J_ARRAY);
        if (self < 0 || !jmembers(j, self, c == '{', depth)) return -1;
        return self;
    }
    if (c == '"') {
        const char *s;
        uint32_t len;
        if (!scan_string(j, &s, &len)) return -1;
        int i = jnew(j, J_STRING);
        if (i < 0) return -1;
        j.items[i].str = s;
        j.items[i].len = len;
        return i;
    }
    if (word(j, "true")) return jnew(j, J_TRUE);
    if (word(j, "false")) return jnew(j, J_FALSE);
    if (word(j, "null")) return jnew(j, J_NULL);
    const char *p = j.cur;
    while (p < j.end && number_byte(*p)) p++;
    // strtod needs a terminated string and the JSON chunk has none, so the run is copied first.
    std::string text(j.cur, p);
    char *stop = nullptr;
    double v = strtod(text.c_str(), &stop);
    // strtod consumed nothing: either the run was empty, as at a stray bracket, or it does not
    // start with a number.
    if (stop == text.c_str()) return -1;
    // Advances only by what strtod used. For "1.5x" the x stays under the cursor and jmembers then
    // refuses it.
    j.cur += stop - text.c_str();
    int i = jnew(j, J_NUMBER);
    if (i < 0) return -1;
    j.items[i].number = v;
    return i;
}

// Gives -1 for a missing item, which equals none of the J_ values, so a kind test also serves as
// an existence test.
int kind(const tarn_json &j, int i) {
    const tarn_json_item *it = at(j, i);
    return it ? it->kind : -1;
}

bool container(const tarn_json &j, int i) { return kind(j, i) == J_ARRAY || kind(j, i) == J_OBJECT; }

// Counts the members of an array or an object; a scalar or a missing item has 0.
int entries(const tarn_json &j, int i) { return container(j, i) ? j.items[i].count : 0; }

// Finds a member by name with a linear walk; the first of duplicate keys wins. Keys are compared
// raw, so one written with an escape does not match the plain name.
int jget(const tarn_json &j, int obj, const char *name) {
    if (kind(j, obj) != J_OBJECT) return -1;
    size_t n = strlen(name);
    for (int c = j.items[obj].first; c >= 0; c = j.items[c].next)
        if (j.items[c].key_len == n && memcmp(j.items[c].key, name, n) == 0) return c;
    return -1;
}

// Follows the chain from the start, so its cost grows with n; loops over a whole section follow
// next themselves instead. A negative n or one past the end gives -1.
int jat(const tarn_json &j, int arr, int n) {
    if (!container(j, arr) || n < 0) return -1;
    int c = j.items[arr].first;
    for (int k = 0; c >= 0 && k < n; k++) c = j.items[c].next;
    return c;
}

bool jnumber(const tarn_json &j, int i, double *out) {
    if (kind(j, i) != J_NUMBER) return false;
    *out = j.items[i].number;
    return true;
}

int32_t to_int(const tarn_json &j, int i, int32_t fallback) {
    double v;
    // The test is negated so that NaN fails it too; converting a double outside the int32_t range
    // would be undefined. 2.9 becomes 2, while 3000000000 gives the fallback.
    if (!jnumber(j, i, &v) || !(v >= -2147483648.0 && v < 2147483648.0)) return fallback;
    return int32_t(v);
}

int32_t jint(const tarn_json &j, int obj, const char *name, int32_t fallback) {
    return to_int(j, jget(j, obj, name), fallback);
}

float jfloat(const tarn_json &j, int i, float fallback) {
    double v;
    return jnumber(j, i, &v) ? float(v) : fallback;
}

bool jstreq(const tarn_json &j, int i, const char *text) {
    if (kind(j, i) != J_STRING) return false;
    size_t n = strlen(text);
    return j.items[i].len == n && memcmp(j.items[i].str, text, n) == 0;
}

// Copies a string with the reader's escape rules, cut at the field's capacity.
void copy_text(const tarn_json &j, int i, char *out, size_t cap) {
    // Terminated before the kind test, so a missing or non-string item leaves an empty text. cap
    // must be at least 1.
    out[0] = 0;
    if (kind(j, i) != J_STRING) return;
    const char *s = j.items[i].str;
    uint32_t n = j.items[i].len, k = 0;
    size_t o = 0;
    // o + 1 keeps one byte free for the terminator: a capacity of 8 holds at most 7 characters.
    while (k < n && o + 1 < cap) {
        char c = s[k++];
        if (c == '\\' && k < n) {
            char e = s[k++];
            if (e == 'n') c = '\n';
            else if (e == 't') c = '\t';
            else if (e == 'u') {
                c = '?';
                // The four hex digits are skipped and a single '?' stands for the character. With
                // fewer than four left, the rest of the string is consumed.
                k = k + 4 < n ? k + 4 : n;
            } else c = e;
        }
        out[o++] = c;
    }
    out[o] = 0;
}

// Saturates where to_int would fall back: 40000 gives 32767 and -40000 gives -32768. A missing
// item, a non-number and NaN give 0.
int16_t to_s16(const tarn_json &j, int i) {
    double v;
    if (!jnumber(j, i, &v) || std::isnan(v)) return 0;
    if (v >= 32767) return 32767;
    if (v <= -32768) return -32768;
    return int16_t(v);
}

// A buffer view's bytes inside the BIN chunk.
bool view(const tarn_json &j, int index, const uint8_t **data, uint64_t *length, uint32_t *stride) {
    int v = jat(j, jget(j, 0, "bufferViews"), index);
    if (v < 0 || !j.bin) return false;
    // An entry that is not an object reads as an empty view. accessor_f then refuses it for lack
    // of bytes, while read_images turns it into an image of length 0.
    if (kind(j, v) != J_OBJECT) {
        *data = j.bin;
        *length = 0;
        *stride = 0;
        return true;
    }
    int buffer = jget(j, v, "buffer");
    // A missing buffer member is accepted as the one buffer there can be; any index other than 0
    // is refused.
    if (buffer >= 0 && to_int(j, buffer, -1) != 0) return false;
    int32_t off = jint(j, v, "byteOffset", 0), len = jint(j, v, "byteLength", 0), st = jint(j, v, "byteStride", 0);
    // The sum is taken in 64 bits so two large int32_t values cannot wrap. Callers rely on this
    // check: data up to length stays inside the chunk.
    if (off < 0 || len < 0 || st < 0 || uint64_t(off) + uint64_t(len) > j.bin_len) return false;
    *data = j.bin + off;
    *length = uint64_t(len);
    *stride = uint32_t(st);
    return true;
}

// Converts one little-endian component. Values are built byte by byte, so p needs no alignment and
// the host's byte order does not matter.
float element(const uint8_t *p, int type, bool normalized) {
    switch (type) {
    case 5120: {
        float v = float(int8_t(p[0]));
        // Signed types have one more negative value than positive: -128 / 127 is about -1.008, and
        // the clamp brings it to -1.
        return normalized ? fmaxf(v / 127.0f, -1.0f) : v;
    }
    case 5121: return normalized ? p[0] / 255.0f : float(p[0]);
    case 5122: {
        float v = float(int16_t(uint16_t(p[0] | p[1] << 8)));
        return normalized ? fmaxf(v / 32767.0f, -1.0f) : v;
    }
    case 5123: {
        float v = float(uint16_t(p[0] | p[1] << 8));
        return normalized ? v / 65535.0f : v;
    }
    case 5125: return float(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    case 5126: {
        uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        float f;
        memcpy(&f, &u, 4);
        return f;
    }
    default: return 0.0f;
    }
}

// An accessor's elements as floats with exactly `comps` components each (the accessor's own
// first, `fill` for the rest). Null when it does not read; *out_count is the accessor's count.
float *accessor_f(tarn_json &j, int index, int comps, float fill, int32_t *out_count, bool *oom) {
    int a = jat(j, jget(j, 0, "accessors"), index);
    // A sparse accessor is refused outright, since reading only its base values would give wrong
    // data.
    if (kind(j, a) != J_OBJECT || jget(j, a, "sparse") >= 0) return nullptr;
    int32_t count = jint(j, a, "count", 0);
    if (count <= 0) return nullptr;
    int type = jint(j, a, "componentType", 0);
    int size = type == 5120 || type == 5121 ? 1 : type == 5122 || type == 5123 ? 2 : 4;
    int own = 0, t = jget(j, a, "type");
    if (jstreq(j, t, "SCALAR")) own = 1;
    else if (jstreq(j, t, "VEC2")) own = 2;
    else if (jstreq(j, t, "VEC3")) own = 3;
    else if (jstreq(j, t, "VEC4")) own = 4;
    else if (jstreq(j, t, "MAT4") && type == 5126) own = 16;
    if (!own) return nullptr;
    bool normalized = kind(j, jget(j, a, "normalized")) == J_TRUE;
    const uint8_t *data;
    uint64_t length;
    uint32_t stride;
    if (!view(j, jint(j, a, "bufferView", -1), &data, &length, &stride)) return nullptr;
    uint64_t elem = uint64_t(own) * uint64_t(size);
    // A stride of 0 means the elements are packed one after another.
    uint64_t step = stride ? stride : elem;
    int32_t off = jint(j, a, "byteOffset", 0);
    if (off < 0 || uint64_t(off) > length) return nullptr;
    // The last element needs only its own bytes, not a full stride. Three float VEC3 elements with
    // stride 16 need 2 * 16 + 12 = 44 bytes, not 48.
    uint64_t need = uint64_t(count - 1) * step + elem;
    // The subtraction cannot wrap because off was checked against length just above. With this
    // test passed, the loop below needs no further bounds checks.
    if (need > length - uint64_t(off)) return nullptr;
    float *out = static_cast<float *>(tarn_alloc(size_t(count) * size_t(comps) * sizeof(float)));
    if (!out) {
        *oom = true;
        return nullptr;
    }
    for (int32_t e = 0; e < count; e++) {
        const uint8_t *p = data + off + uint64_t(e) * step;
        for (int c = 0; c < comps; c++)
            out[size_t(e) * comps + c] = c < own ? element(p + size_t(c) * size, type, normalized) : fill;
    }
    *out_count = count;
    return out;
}

// An accessor named by a member of obj, read as accessor_f does; -1 in *count when the member
// is missing, 0 when it is there but does not read.
float *member_accessor(tarn_json &j, int obj, const char *name, int comps, float fill, int32_t *count, bool *oom) {
    int m = jget(j, obj, name);
    *count = m < 0 ? -1 : 0;
    if (m < 0) return nullptr;
    // oom is set on failure and never cleared, so a caller may make several reads and test it once
    // afterwards.
    return accessor_f(j, to_int(j, m, -1), comps, fill, count, oom);
}

void identity(float *m) {
    // Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; i++) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// Null with ok untouched means there are no weights, which is not an error; ok turns false only
// when memory runs out. Entries that are not numbers become 0.
float *read_weights(tarn_json &j, int arr, int32_t *count, bool *ok) {
    *count = 0;
    int n = kind(j, arr) == J_ARRAY ? j.items[arr].count : 0;
    if (n <= 0) return nullptr;
    float *w = static_cast<float *>(tarn_alloc(size_t(n) * sizeof(float)));
    if (!w) {
        *ok = false;
        return nullptr;
    }
    int k = 0;
    for (int c = j.items[arr].first; c >= 0 && k < n; c = j.items[c].next) w[k++] = jfloat(j, c, 0.0f);
    *count = n;
    return w;
}

int read_nodes(tarn_json &j, tarn_gltf *g) {
    int sec = jget(j, 0, "nodes");
    int n = entries(j, sec);
    if (n <= 0) return 1;
    g->nodes = static_cast<tarn_gltf_node *>(tarn_calloc(size_t(n), sizeof(tarn_gltf_node)));
    if (!g->nodes) return fail(j, "out of memory");
    g->node_count = n;
    // Defaults are set for all nodes before any is read, because a node's children list writes the
    // parent of nodes that may come later. Set inside the reading loop, they would wipe those
    // links.
    for (int i = 0; i < n; i++) {
        tarn_gltf_node &d = g->nodes[i];
        d.parent = d.mesh = d.skin = -1;
        identity(d.matrix);
        d.rotation[3] = 1.0f;
        d.scale[0] = d.scale[1] = d.scale[2] = 1.0f;
    }
    int e = j.items[sec].first;
    for (int i = 0; i < n; i++, e = j.items[e].next) {
        tarn_gltf_node &d = g->nodes[i];
        if (kind(j, e) != J_OBJECT) continue;
        copy_text(j, jget(j, e, "name"), d.name, sizeof d.name);
        d.mesh = jint(j, e, "mesh", -1);
        d.skin = jint(j, e, "skin", -1);
        bool ok = true;
        d.weights = read_weights(j, jget(j, e, "weights"), &d.weight_count, &ok);
        if (!ok) return fail(j, "out of memory");
        int m = jget(j, e, "matrix");
        // A full matrix wins over separate parts. It is not taken apart: only the translation is
        // copied from elements 12 to 14, and rotation and scale keep their identity defaults.
        if (entries(j, m) == 16) {
            int c = j.items[m].first;
            for (int k = 0; k < 16; k++, c = j.items[c].next) d.matrix[k] = jfloat(j, c, 0.0f);
            for (int k = 0; k < 3; k++) d.translation[k] = d.matrix[12 + k];
        } else {
            int t = jget(j, e, "translation"), r = jget(j, e, "rotation"), s = jget(j, e, "scale");
            for (int k = 0; k < 3; k++) {
                d.translation[k] = jfloat(j, jat(j, t, k), 0.0f);
                d.scale[k] = jfloat(j, jat(j, s, k), 1.0f);
            }
            for (int k = 0; k < 4; k++) d.rotation[k] = jfloat(j, jat(j, r, k), k == 3 ? 1.0f : 0.0f);
            tarn_gltf_trs_matrix(d.matrix, d.translation, d.rotation, d.scale);
        }
        int ch = jget(j, e, "children");
        for (int c = container(j, ch) ? j.items[ch].first : -1; c >= 0; c = j.items[c].next) {
            int32_t child = to_int(j, c, -1);
            // A child that already has a parent is refused, which covers both two parents claiming
            // it and one list naming it twice. The child == i test catches a node that lists
            // itself.
            if (child < 0 || child >= n || child == i || g->nodes[child].parent >= 0)
                return fail(j, "a bad node hierarchy");
            g->nodes[child].parent = i;
        }
    }
    // Each node has one parent at most, but the links may still close a loop through several
    // nodes; every user walks up the parents, so such a file is refused here. Marks: 0 unseen,
    // 1 on the current walk, 2 known to reach a top node.
    uint8_t *mark = static_cast<uint8_t *>(tarn_calloc(size_t(n), 1));
    if (!mark) return fail(j, "out of memory");
    int bad = 0;
    for (int i = 0; i < n && !bad; i++) {
        int p = i;
        // Climbs until it leaves the tree or meets a marked node. If nodes 0 and 1 are each
        // other's parent, the climb marks 0, then 1, and comes back to 0 with mark 1, which is a
        // loop.
        while (p >= 0 && mark[p] == 0) {
            mark[p] = 1;
            p = g->nodes[p].parent;
        }
        if (p >= 0 && mark[p] == 1) bad = 1;
        // Turns this walk's marks into 2 so that later climbs stop there. Each node is marked once
        // per value, which keeps the whole check linear in the node count.
        for (int q = i; q >= 0 && mark[q] == 1; q = g->nodes[q].parent) mark[q] = 2;
    }
    tarn_free(mark);
    return bad ? fail(j, "a bad node hierarchy") : 1;
}

// Fills one zeroed primitive. Arrays go into p as soon as they are read, so on failure the
// caller's record frees them.
int read_prim(tarn_json &j, int e, tarn_gltf_prim &p) {
    bool oom = false;
    p.material = jint(j, e, "material", -1);
    int mode = jint(j, e, "mode", 4);
    // 4 is glTF's triangle list and also its default; 0 is points. Strips, fans and lines are
    // refused.
    if (mode != 4 && mode != 0) return fail(j, "only triangle (and point) primitives are read");
    int attrs = jget(j, e, "attributes");
    int32_t vc = 0, c = 0;
    p.positions = kind(j, attrs) == J_OBJECT ? member_accessor(j, attrs, "POSITION", 3, 0.0f, &vc, &oom) : nullptr;
    if (oom) return fail(j, "out of memory");
    if (!p.positions) return fail(j, "a primitive without readable positions");
    p.vertex_count = vc;
    // One row per optional attribute. The fill value matters for colours: a three-component
    // COLOR_0 gets an alpha of 1.
    struct extra {
        const char *name;
        int comps;
        float fill;
        float **out;
        const char *wrong;
    } extras[] = {{"TEXCOORD_0", 2, 0.0f, &p.texcoords, "texture coordinates of another count"},
                  {"COLOR_0", 4, 1.0f, &p.colours, "vertex colours of another count"},
                  {"NORMAL", 3, 0.0f, &p.normals, "normals of another count"}};
    for (const extra &x : extras) {
        *x.out = member_accessor(j, attrs, x.name, x.comps, x.fill, &c, &oom);
        if (oom) return fail(j, "out of memory");
        // An attribute that is missing or does not read leaves its array null and is accepted.
        // Only one that was read with a count other than the positions' fails the file.
        if (*x.out && c != vc) return fail(j, x.wrong);
    }
    if (jget(j, attrs, "JOINTS_0") >= 0) {
        int32_t jc = 0, wc = 0;
        // accessor_f yields floats, so the joint numbers pass through a temporary array that is
        // converted and then freed here before any failure is reported.
        float *jf = member_accessor(j, attrs, "JOINTS_0", 4, 0.0f, &jc, &oom);
        p.weights = member_accessor(j, attrs, "WEIGHTS_0", 4, 0.0f, &wc, &oom);
        if (jf && !oom) {
            p.joints = static_cast<uint16_t *>(tarn_alloc(size_t(jc) * 4 * sizeof(uint16_t)));
            if (p.joints)
                for (size_t k = 0; k < size_t(jc) * 4; k++)
                    p.joints[k] = !(jf[k] > 0.0f) ? 0 : jf[k] > 65535.0f ? 65535 : uint16_t(jf[k]);
            else oom = true;
        }
        tarn_free(jf);
        if (oom) return fail(j, "out of memory");
        // Joints and weights come as a pair: once JOINTS_0 is present, both must read and both
        // must match the vertex count.
        if (!p.joints || !p.weights || jc != vc || wc != vc) return fail(j, "joints or weights of another count");
    }
    int targets = jget(j, e, "targets");
    int tc = entries(j, targets);
    if (tc > 0) {
        p.targets = static_cast<float **>(tarn_calloc(size_t(tc), sizeof(float *)));
        if (!p.targets) return fail(j, "out of memory");
        p.target_count = tc;
        int t = j.items[targets].first;
        for (int k = 0; k < tc; k++, t = j.items[t].next) {
            // The zeroed array leaves a null entry for a target without POSITION, so users of
            // targets must test each pointer.
            if (jget(j, t, "POSITION") < 0) continue;
            p.targets[k] = member_accessor(j, t, "POSITION", 3, 0.0f, &c, &oom);
            if (oom) return fail(j, "out of memory");
            if (!p.targets[k] || c != vc) return fail(j, "a morph target of another count");
        }
    }
    // Points carry no index list; indices stays null and index_count 0.
    if (mode == 0) return 1;
    // Without indices the vertices are taken in order, 0, 1, 2 and so on, so users always find an
    // index list on a triangle primitive.
    if (jget(j, e, "indices") < 0) {
        if (vc % 3) return fail(j, "an unindexed primitive not in triangles");
        p.indices = static_cast<uint32_t *>(tarn_alloc(size_t(vc) * sizeof(uint32_t)));
        if (!p.indices) return fail(j, "out of memory");
        for (int32_t k = 0; k < vc; k++) p.indices[k] = uint32_t(k);
        p.index_count = vc;
        return 1;
    }
    int32_t ic = 0;
    float *fi = member_accessor(j, e, "indices", 1, 0.0f, &ic, &oom);
    if (oom) return fail(j, "out of memory");
    if (!fi || ic % 3) {
        tarn_free(fi);
        return fail(j, "bad indices");
    }
    p.indices = static_cast<uint32_t *>(tarn_alloc(size_t(ic) * sizeof(uint32_t)));
    if (!p.indices) {
        tarn_free(fi);
        return fail(j, "out of memory");
    }
    p.index_count = ic;
    bool past = false;
    for (int32_t k = 0; k < ic; k++) {
        // A bad index is only noted, so that fi is freed in one place after the loop. The entry
        // left unwritten never reaches the caller, because the failure frees the record. The
        // negated test refuses NaN as well.
        if (!(fi[k] >= 0.0f && fi[k] < float(vc))) past = true;
        else p.indices[k] = uint32_t(fi[k]);
    }
    tarn_free(fi);
    return past ? fail(j, "an index past the vertices") : 1;
}

int read_meshes(tarn_json &j, tarn_gltf *g) {
    int sec = jget(j, 0, "meshes");
    int n = entries(j, sec);
    if (n <= 0) return 1;
    g->meshes = static_cast<tarn_gltf_mesh *>(tarn_calloc(size_t(n), sizeof(tarn_gltf_mesh)));
    if (!g->meshes) return fail(j, "out of memory");
    g->mesh_count = n;
    int e = j.items[sec].first;
    for (int i = 0; i < n; i++, e = j.items[e].next) {
        tarn_gltf_mesh &m = g->meshes[i];
        copy_text(j, jget(j, e, "name"), m.name, sizeof m.name);
        bool ok = true;
        m.weights = read_weights(j, jget(j, e, "weights"), &m.weight_count, &ok);
        if (!ok) return fail(j, "out of memory");
        int prims = jget(j, e, "primitives");
        int pc = entries(j, prims);
        if (pc <= 0) continue;
        m.prims = static_cast<tarn_gltf_prim *>(tarn_calloc(size_t(pc), sizeof(tarn_gltf_prim)));
        if (!m.prims) return fail(j, "out of memory");
        // The count is set before the primitives are read; tarn_gltf_free uses it to reach those
        // already filled when a later one fails. The rest are still zeroed.
        m.prim_count = pc;
        int p = j.items[prims].first;
        for (int k = 0; k < pc; k++, p = j.items[p].next)
            if (!read_prim(j, p, m.prims[k])) return 0;
    }
    return 1;
}

// Returns the 6-bit value of a base64 character, or -1 for anything else, including the '='
// padding and white space.
int b64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes the base64 payload of a data uri as written in the JSON text: escapes are taken as the
// characters they stand for (an escaped line break is white space, "\/" a slash), and every
// character outside the alphabet is skipped.
uint8_t *decode_b64(const char *s, size_t n, size_t *out_len) {
    // Four characters give three bytes, and the extra 3 cover an incomplete group: 7 characters
    // reserve 6 bytes and yield at most 5. It also keeps the request above zero for an empty
    // payload.
    uint8_t *out = static_cast<uint8_t *>(tarn_alloc(n / 4 * 3 + 3));
    if (!out) return nullptr;
    size_t o = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t k = 0; k < n; k++) {
        char c = s[k];
        if (c == '\\' && k + 1 < n) {
            char e = s[++k];
            if (e == 'u') {
                k = k + 4 < n ? k + 4 : n - 1;
                continue;
            }
            c = e == 'n' || e == 't' ? ' ' : e;
        }
        int v = b64(c);
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // A byte is written whenever 8 bits have gathered. "TWE=" adds 19, 22 and 4: after two
        // characters 12 bits give 77 ('M') and keep 4, after the third 10 bits give 97 ('a'). The
        // 2 bits left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            out[o++] = uint8_t(acc >> bits);
        }
    }
    *out_len = o;
    return out;
}

int read_images(tarn_json &j, tarn_gltf *g) {
    int sec = jget(j, 0, "images");
    int n = entries(j, sec);
    if (n <= 0) return 1;
    g->images = static_cast<tarn_gltf_image *>(tarn_calloc(size_t(n), sizeof(tarn_gltf_image)));
    if (!g->images) return fail(j, "out of memory");
    g->image_count = n;
    int e = j.items[sec].first;
    for (int i = 0; i < n; i++, e = j.items[e].next) {
        tarn_gltf_image &im = g->images[i];
        if (kind(j, e) != J_OBJECT) return fail(j, "an image without data");
        copy_text(j, jget(j, e, "mimeType"), im.mime, sizeof im.mime);
        int bv = jget(j, e, "bufferView");
        // A numeric bufferView takes precedence over a uri in the same image.
        if (kind(j, bv) == J_NUMBER) {
            const uint8_t *data;
            uint64_t length;
            uint32_t stride;
            if (!view(j, to_int(j, bv, -1), &data, &length, &stride)) return fail(j, "an image's bufferView");
            // At least one byte is requested, so a null result means lack of memory and not an
            // empty image.
            im.data = static_cast<uint8_t *>(tarn_alloc(length ? size_t(length) : 1));
            if (!im.data) return fail(j, "out of memory");
            if (length) memcpy(im.data, data, size_t(length));
            im.length = size_t(length);
            continue;
        }
        int uri = jget(j, e, "uri");
        if (kind(j, uri) != J_STRING) return fail(j, "an image without data");
        const char *s = j.items[uri].str;
        uint32_t len = j.items[uri].len;
        // The payload is whatever follows the first comma; the media type in front of it is not
        // copied to mime.
        if (len >= 6 && memcmp(s, "data:", 5) == 0) {
            const char *comma = static_cast<const char *>(memchr(s, ',', len));
            if (!comma) return fail(j, "a bad data uri");
            im.data = decode_b64(comma + 1, size_t(s + len - comma - 1), &im.length);
            if (!im.data) return fail(j, "out of memory");
            continue;
        }
        // A reference to an outside file is only recorded: uri holds its text and data stays null,
        // leaving the loading to the user of the record.
        copy_text(j, uri, im.uri, sizeof im.uri);
    }
    return 1;
}

int read_materials(tarn_json &j, tarn_gltf *g) {
    int sec = jget(j, 0, "materials");
    int n = entries(j, sec);
    if (n <= 0) return 1;
    g->materials = static_cast<tarn_gltf_material *>(tarn_calloc(size_t(n), sizeof(tarn_gltf_material)));
    if (!g->materials) return fail(j, "out of memory");
    g->material_count = n;
    int e = j.items[sec].first;
    for (int i = 0; i < n; i++, e = j.items[e].next) {
        tarn_gltf_material &m = g->materials[i];
        copy_text(j, jget(j, e, "name"), m.name, sizeof m.name);
        int pbr = jget(j, e, "pbrMetallicRoughness");
        int f = jget(j, pbr, "baseColorFactor");
        for (int k = 0; k < 4; k++) m.colour[k] = jfloat(j, jat(j, f, k), 1.0f);
        // The image is reached in steps: material to texture number, that entry of textures, then
        // its source. A missing link anywhere gives -1 and the material has no image.
        int tex = jint(j, jget(j, pbr, "baseColorTexture"), "index", -1);
        int32_t image = jint(j, jat(j, jget(j, 0, "textures"), tex), "source", -1);
        // Needs image_count, so read_images must have run. A source out of range is dropped rather
        // than failing the file.
        m.image = image >= 0 && image < g->image_count ? image : -1;
        int alpha = jget(j, e, "alphaMode");
        m.alpha_mode = jstreq(j, alpha, "MASK") ? 1 : jstreq(j, alpha, "BLEND") ? 2 : 0;
        m.double_sided = kind(j, jget(j, e, "doubleSided")) == J_TRUE;
    }
    return 1;
}

int read_skins(tarn_json &j, tarn_gltf *g) {
    int sec = jget(j, 0, "skins");
    int n = entries(j, sec);
    if (n <= 0) return 1;
    g->skins = static_cast<tarn_gltf_skin *>(tarn_calloc(size_t(n), sizeof(tarn_gltf_skin)));
    if (!g->skins) return fail(j, "out of memory");
    g->skin_count = n;
    int e = j.items[sec].first;
    for (int i = 0; i < n; i++, e = j.items[e].next) {
        tarn_gltf_skin &s = g->skins[i];
        copy_text(j, jget(j, e, "name"), s.name, sizeof s.name);
        s.skeleton = jint(j, e, "skeleton", -1);
        int joints = jget(j, e, "joints");
        int jc = kind(j, joints) == J_ARRAY ? j.items[joints].count : 0;
        if (jc <= 0) return fail(j, "a skin without joints");
        s.joints = static_cast<int32_t *>(tarn_alloc(size_t(jc) * sizeof(int32_t)));
        s.inverse_bind = static_cast<float *>(tarn_alloc(size_t(jc) * 16 * sizeof(float)));
        if (!s.joints || !s.inverse_bind) return fail(j, "out of memory");
        // Set only once both arrays exist, so a skin with a joint count always has both of them.
        s.joint_count = jc;
        int c = j.items[joints].first;
        for (int k = 0; k < jc; k++, c = j.items[c].next) {
            int32_t node = to_int(j, c, -1);
            // Relies on read_nodes having set node_count. The stored joints can therefore index
            // nodes directly.
            if (node < 0 || node >= g->node_count) return fail(j, "a skin joint that is not a node");
            s.joints[k] = node;
            // Identity is the default for a skin without inverseBindMatrices; the block below
            // overwrites all of it when they are given.
            identity(s.inverse_bind + 16 * k);
        }
        if (jget(j, e, "inverseBindMatrices") >= 0) {
            bool oom = false;
            int32_t count = 0;
            float *m = member_accessor(j, e, "inverseBindMatrices", 16, 0.0f, &count, &oom);
            if (oom) return fail(j, "out of memory");
            // Too many matrices are refused as well as too few; the copy below relies on exactly
            // jc of them.
            if (!m || count != jc) {
                tarn_free(m);
                return fail(j, "inverse bind matrices of another count");
            }
            memcpy(s.inverse_bind, m, size_t(jc) * 16 * sizeof(float));
            tarn_free(m);
        }
    }
    return 1;
}

// Accepts a JSON boolean as 0 or 1 as well as a number, and gives -1 when the member is missing or
// of another kind.
int32_t extra_int(const tarn_json &j, int extras, const char *name) {
    int v = jget(j, extras, name);
    if (kind(j, v) == J_FALSE) return 0;
    if (kind(j, v) == J_TRUE) return 1;
    return to_int(j, v, -1);
}

int read_extras(tarn_json &j, int e, tarn_gltf_anim &a) {
    // Written before extras is looked at, so -1 means "not given" even for an animation without
    // extras. The sync and event counts start at 0 from the zeroed allocation.
    a.frames = a.rate = a.phase = a.no_wrap = a.hold = -1;
    int x = jget(j, e, "extras");
    if (kind(j, x) != J_OBJECT) return 1;
    a.frames = extra_int(j, x, "frames");
    a.rate = extra_int(j, x, "rate");
    a.phase = extra_int(j, x, "phase");
    a.no_wrap = extra_int(j, x, "no_wrap");
    a.hold = extra_int(j, x, "hold");
    int sync = jget(j, x, "sync");
    // Entries beyond TARN_GLTF_SYNC are dropped without an error.
    if (kind(j, sync) == J_ARRAY)
        for (int c = j.items[sync].first; c >= 0 && a.sync_count < TARN_GLTF_SYNC; c = j.items[c].next)
            a.sync[a.sync_count++] = to_s16(j, c);
    int events = jget(j, x, "events");
    if (kind(j, events) == J_ARRAY)
        for (int c = j.items[events].first; c >= 0 && a.event_count < TARN_GLTF_EVENTS; c = j.items[c].next) {
            // The loop stops at TARN_GLTF_EVENTS, so entries after that are not checked either.
            if (entries(j, c) != 3) return fail(j, "an animation event that is not [type, frame, arg]");
            int16_t *ev = a.events[a.event_count++];
            ev[0] = ev[1] = ev[2] = 0;
            if (kind(j, c) == J_ARRAY)
                for (int k = 0; k < 3; k++) ev[k] = to_s16(j, jat(j, c, k));
        }
    return 1;
}

int read_channel(tarn_json &j, tarn_gltf *g, int samplers, int c, tarn_gltf_anim &a) {
    int target = jget(j, c, "target");
    if (kind(j, target) != J_OBJECT) return 1;
    int path = jget(j, target, "path");
    int p = jstreq(j, path, "translation") ? TARN_GLTF_TRANSLATION
            : jstreq(j, path, "rotation")  ? TARN_GLTF_ROTATION
            : jstreq(j, path, "scale")     ? TARN_GLTF_SCALE
            : jstreq(j, path, "weights")   ? TARN_GLTF_WEIGHTS
                                           : -1;
    int32_t node = jint(j, target, "node", -1);
    // A channel with an unknown path or no target node is skipped, not refused. channel_count can
    // therefore end below the number of channels in the file.
    if (p < 0 || node < 0) return 1;
    if (node >= g->node_count) return fail(j, "an animation channel on no node");
    int s = jat(j, samplers, jint(j, c, "sampler", -1));
    if (s < 0) return fail(j, "an animation channel without its sampler");
    // The slot is counted before its arrays are read, so that tarn_gltf_free finds the times even
    // when the values fail.
    tarn_gltf_channel &ch = a.channels[a.channel_count++];
    ch.node = node;
    ch.path = p;
    int interp = jget(j, s, "interpolation");
    ch.interpolation = jstreq(j, interp, "STEP") ? TARN_GLTF_STEP : jstreq(j, interp, "CUBICSPLINE") ? TARN_GLTF_CUBIC : 0;
    bool oom = false;
    int32_t keys = 0, vals = 0;
    ch.times = accessor_f(j, jint(j, s, "input", -1), 1, 0.0f, &keys, &oom);
    if (oom) return fail(j, "out of memory");
    if (!ch.times) return fail(j, "an animation sampler without times");
    ch.key_count = keys;
    // Value elements expected for these keys; a cubic key has three: in-tangent, value and
    // out-tangent.
    int64_t per = int64_t(keys) * (ch.interpolation == TARN_GLTF_CUBIC ? 3 : 1);
    if (p == TARN_GLTF_WEIGHTS) {
        ch.values = accessor_f(j, jint(j, s, "output", -1), 1, 0.0f, &vals, &oom);
        if (oom) return fail(j, "out of memory");
        // The number of morph weights is not stated in the file, so it follows from the division:
        // 5 linear keys with 40 values give 8 weights, 5 cubic keys with 30 values give 30 / 15 =
        // 2. A remainder means the counts do not fit.
        if (!ch.values || vals % per) return fail(j, "morph weights of another count");
        ch.components = int32_t(vals / per);
    } else {
        ch.components = p == TARN_GLTF_ROTATION ? 4 : 3;
        ch.values = accessor_f(j, jint(j, s, "output", -1), ch.components, 0.0f, &vals, &oom);
        if (oom) return fail(j, "out of memory");
        if (!ch.values || vals != per) return fail(j, "an animation sampler's values of another count");
    }
    // The binary search in tarn_gltf_sample depends on this order. Equal neighbours are allowed.
    for (int32_t k = 1; k < keys; k++)
        if (ch.times[k] < ch.times[k - 1]) return fail(j, "an animation's times out of order");
    // Times are sorted, so the last key is the channel's end; the animation lasts as long as its
    // longest channel.
    if (ch.times[keys - 1] > a.duration) a.duration = ch.times[keys - 1];
    return 1;
}

int read_animations(tarn_json &j, tarn_gltf *g) {
    int sec = jget(j, 0, "animations");
    int n = entries(j, sec);
    if (n <= 0) return 1;
    g->anims = static_cast<tarn_gltf_anim *>(tarn_calloc(size_t(n), sizeof(tarn_gltf_anim)));
    if (!g->anims) return fail(j, "out of memory");
    g->anim_count = n;
    int e = j.items[sec].first;
    for (int i = 0; i < n; i++, e = j.items[e].next) {
        tarn_gltf_anim &a = g->anims[i];
        copy_text(j, jget(j, e, "name"), a.name, sizeof a.name);
        if (!read_extras(j, e, a)) return 0;
        int channels = jget(j, e, "channels");
        int cc = entries(j, channels);
        if (cc <= 0) continue;
        a.channels = static_cast<tarn_gltf_channel *>(tarn_calloc(size_t(cc), sizeof(tarn_gltf_channel)));
        if (!a.channels) return fail(j, "out of memory");
        int samplers = jget(j, e, "samplers");
        int c = j.items[channels].first;
        for (int k = 0; k < cc; k++, c = j.items[c].next)
            if (!read_channel(j, g, samplers, c, a)) return 0;
    }
    return 1;
}

int read_roots(tarn_json &j, tarn_gltf *g) {
    // Without a scene member, scene 0 is used.
    int scene = jat(j, jget(j, 0, "scenes"), jint(j, 0, "scene", 0));
    int nodes = jget(j, scene, "nodes");
    int n = kind(j, nodes) == J_ARRAY ? j.items[nodes].count : 0;
    if (n > 0) {
        g->roots = static_cast<int32_t *>(tarn_alloc(size_t(n) * sizeof(int32_t)));
        if (!g->roots) return fail(j, "out of memory");
        for (int c = j.items[nodes].first; c >= 0 && g->root_count < n; c = j.items[c].next)
            g->roots[g->root_count++] = to_int(j, c, -1);
        return 1;
    }
    // No scene names any nodes, so every node without a parent becomes a root.
    int tops = 0;
    for (int i = 0; i < g->node_count; i++) tops += g->nodes[i].parent < 0;
    // read_nodes refuses loops, so any nodes at all include at least one top node; reaching this
    // with 0 means the file has none.
    if (!tops) return 1;
    g->roots = static_cast<int32_t *>(tarn_alloc(size_t(tops) * sizeof(int32_t)));
    if (!g->roots) return fail(j, "out of memory");
    for (int i = 0; i < g->node_count; i++)
        if (g->nodes[i].parent < 0) g->roots[g->root_count++] = i;
    return 1;
}

int read_all(tarn_json &j, tarn_gltf *g, const uint8_t *data, size_t size) {
    // 20 bytes are the 12-byte header and the first chunk's 8-byte header. The test on size comes
    // first so the reads after it stay in range.
    if (size < 20 || memcmp(data, "glTF", 4) != 0 || (data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24) != 2)
        return fail(j, "not a glTF 2.0 binary");
    uint64_t total = data[8] | data[9] << 8 | data[10] << 16 | uint64_t(data[11]) << 24;
    // The smaller of the declared and the real length counts: bytes after the declared end are
    // ignored, and a declared length that is too large cannot lead past the buffer.
    uint64_t used = total < size ? total : size;
    const uint8_t *json = nullptr;
    uint64_t json_len = 0;
    for (uint64_t off = 12; off + 8 <= used;) {
        const uint8_t *h = data + off;
        uint64_t len = h[0] | h[1] << 8 | h[2] << 16 | uint64_t(h[3]) << 24;
        uint32_t type = h[4] | h[5] << 8 | h[6] << 16 | uint32_t(h[7]) << 24;
        // The loop condition guarantees off + 8 <= used, so this subtraction cannot wrap.
        if (len > used - off - 8) return fail(j, "a truncated chunk");
        // The first chunk of each type is used; repeats and unknown types are stepped over.
        if (type == 0x4E4F534Au && !json) {
            json = h + 8;
            json_len = len;
        } else if (type == 0x004E4942u && !j.bin) {
            j.bin = h + 8;
            j.bin_len = uint32_t(len);
        }
        // Chunks start on 4-byte boundaries: a length of 21 moves on by 8 + 24 = 32 bytes.
        off += 8 + ((len + 3) & ~uint64_t(3));
    }
    if (!json) return fail(j, "no JSON chunk");
    j.cur = reinterpret_cast<const char *>(json);
    j.end = j.cur + json_len;
    // The root is the first item made, so success is index 0, not just any non-negative result.
    if (jvalue(j, 0) != 0 || j.items[0].kind != J_OBJECT) return fail(j, "malformed JSON");
    int buffers = jget(j, 0, "buffers");
    if (entries(j, buffers) > 1) return fail(j, "more than one buffer");
    // The one buffer must be the BIN chunk, so one that points elsewhere with a uri is refused.
    if (jget(j, jat(j, buffers, 0), "uri") >= 0) return fail(j, "an external buffer");
    // Evaluation stops at the first section that returns 0, and each of them has set the error
    // text by then.
    return read_nodes(j, g) && read_meshes(j, g) && read_images(j, g) && read_materials(j, g) && read_skins(j, g) &&
           read_animations(j, g) && read_roots(j, g);
}

void free_prim(tarn_gltf_prim &p) {
    tarn_free(p.positions);
    tarn_free(p.texcoords);
    tarn_free(p.colours);
    tarn_free(p.normals);
    tarn_free(p.joints);
    tarn_free(p.weights);
    for (int t = 0; p.targets && t < p.target_count; t++) tarn_free(p.targets[t]);
    tarn_free(p.targets);
    tarn_free(p.indices);
}

// A zero or NaN length cannot be divided by, so such a quaternion becomes the identity rotation.
void normalise4(float *q) {
    float l = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(l > 0.0f)) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    for (int k = 0; k < 4; k++) q[k] /= l;
}

}  // namespace

int tarn_gltf_read(tarn_gltf *g, const uint8_t *data, size_t size, char *err, size_t err_size) {
    // The record is cleared next without freeing what it held, so a caller reusing one must call
    // tarn_gltf_free first.
    if (!g) return 0;
    *g = {};
    if (err && err_size) err[0] = 0;
    tarn_json j{};
    j.err = err;
    j.err_size = err_size;
    int ok = data ? read_all(j, g, data, size) : fail(j, "not a glTF 2.0 binary");
    // Items are needed only while reading. Names, images and accessor data were copied, so the
    // record does not point into data and the caller may release it afterwards.
    tarn_free(j.items);
    if (!ok) tarn_gltf_free(g);
    return ok;
}

// Also handles a partly filled record, as left by a failed read: each array is tested before its
// count is used. The record is zeroed at the end, so a second call finds nothing to free.
void tarn_gltf_free(tarn_gltf *g) {
    if (!g) return;
    for (int i = 0; g->nodes && i < g->node_count; i++) tarn_free(g->nodes[i].weights);
    for (int i = 0; g->meshes && i < g->mesh_count; i++) {
        for (int k = 0; g->meshes[i].prims && k < g->meshes[i].prim_count; k++) free_prim(g->meshes[i].prims[k]);
        tarn_free(g->meshes[i].prims);
        tarn_free(g->meshes[i].weights);
    }
    for (int i = 0; g->images && i < g->image_count; i++) tarn_free(g->images[i].data);
    for (int i = 0; g->skins && i < g->skin_count; i++) {
        tarn_free(g->skins[i].joints);
        tarn_free(g->skins[i].inverse_bind);
    }
    for (int i = 0; g->anims && i < g->anim_count; i++) {
        for (int k = 0; g->anims[i].channels && k < g->anims[i].channel_count; k++) {
            tarn_free(g->anims[i].channels[k].times);
            tarn_free(g->anims[i].channels[k].values);
        }
        tarn_free(g->anims[i].channels);
    }
    tarn_free(g->nodes);
    tarn_free(g->meshes);
    tarn_free(g->materials);
    tarn_free(g->images);
    tarn_free(g->skins);
    tarn_free(g->anims);
    tarn_free(g->roots);
    *g = {};
}

void tarn_gltf_sample(const tarn_gltf_channel *ch, float *out, float time) {
    if (!ch || !out || ch->components <= 0) return;
    int n = ch->components, keys = ch->key_count;
    bool cubic = ch->interpolation == TARN_GLTF_CUBIC;
    // A cubic key stores in-tangent, value and out-tangent, n floats each. For n = 3 the stride is
    // 9, the value starts at 3 and the out-tangent at 6. Other modes store just the value.
    int stride = cubic ? 3 * n : n, mid = cubic ? n : 0;
    auto value = [&](int k) { return ch->values + size_t(k) * stride + mid; };
    if (keys <= 0 || !ch->times || !ch->values) {
        for (int c = 0; c < n; c++) out[c] = 0.0f;
        return;
    }
    const float *v;
    // Times outside the keys are clamped to the first or last value, not extrapolated. The negated
    // test also sends a NaN time to the first key.
    if (keys == 1 || !(time > ch->times[0])) v = value(0);
    else if (time >= ch->times[keys - 1]) v = value(keys - 1);
    else {
        int lo = 0, hi = keys - 1;  // times[lo] <= time < times[hi]
        // Halves the interval while keeping the condition above true. With times 0, 1, 2 and time
        // 1.5, m = 1 moves lo to 1 and the loop ends with lo = 1, hi = 2, which gives t = 0.5.
        while (hi - lo > 1) {
            int m = lo + (hi - lo) / 2;
            if (ch->times[m] <= time) lo = m;
            else hi = m;
        }
        float d = ch->times[hi] - ch->times[lo];
        float t = d > 0.0f ? (time - ch->times[lo]) / d : 0.0f;
        const float *a = value(lo), *b = value(hi);
        if (ch->interpolation == TARN_GLTF_STEP) v = a;
        else if (cubic) {
            // The curve leaves lo along its out-tangent and enters hi along its in-tangent.
            // Tangents are per unit of time, so the Hermite sum scales them by the key distance d.
            const float *b0 = ch->values + size_t(lo) * stride + 2 * n, *a1 = ch->values + size_t(hi) * stride;
            float t2 = t * t, t3 = t2 * t;
            for (int c = 0; c < n; c++)
                out[c] = a[c] * (2 * t3 - 3 * t2 + 1) + d * b0[c] * (t3 - 2 * t2 + t) + b[c] * (-2 * t3 + 3 * t2) +
                         d * a1[c] * (t3 - t2);
            if (ch->path == TARN_GLTF_ROTATION && n == 4) normalise4(out);
            return;
        } else if (ch->path == TARN_GLTF_ROTATION && n == 4) {
            float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
            // q and -q are the same rotation. When the dot product is negative, b is negated so
            // the blend takes the shorter way round.
            float sign = dot < 0.0f ? -1.0f : 1.0f;
            dot = fabsf(dot);
            float wa = 1.0f - t, wb = t;
            // Spherical weights divide by the sine of the angle, which nears 0 for almost equal
            // rotations; above this limit the plain linear weights are kept instead.
            if (dot < 0.9995f) {
                float th = acosf(dot), s = sinf(th);
                wa = sinf((1.0f - t) * th) / s;
                wb = sinf(t * th) / s;
            }
            for (int c = 0; c < 4; c++) out[c] = wa * a[c] + sign * wb * b[c];
            // The linear weights shorten the result slightly, so it is brought back to unit
            // length.
            normalise4(out);
            return;
        } else {
            for (int c = 0; c < n; c++) out[c] = a[c] + (b[c] - a[c]) * t;
            return;
        }
    }
    for (int c = 0; c < n; c++) out[c] = v[c];
    // Clamped and stepped rotations come straight from the file, so they are normalised here like
    // the blended ones.
    if (ch->path == TARN_GLTF_ROTATION && n == 4) normalise4(out);
}

// Builds translation * rotation * scale as a column-major matrix and returns out. The rotation
// formula holds for a unit quaternion; q is not normalised here.
float *tarn_gltf_trs_matrix(float *out, const float *t, const float *q, const float *s) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                     {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                     {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int c = 0; c < 3; c++) {
        // r is indexed by row, out by column, and each column is scaled by its own axis. A quarter
        // turn about z, q = (0, 0, 0.7071, 0.7071), with scale 2 makes the first column about (0,
        // 2, 0): the x axis turns into y at double length.
        for (int row = 0; row < 3; row++) out[c * 4 + row] = r[row][c] * s[c];
        out[c * 4 + 3] = 0.0f;
    }
    out[12] = t[0];
    out[13] = t[1];
    out[14] = t[2];
    out[15] = 1.0f;
    return out;
}
