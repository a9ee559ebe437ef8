/*
 * Checks and unpacks blobs of camera path records into fixed arrays, then interpolates eye, target
 * and roll between keys. Parsing and listing go through one walker, so they accept the same blobs.
 * A playhead adds its path's speed at each advance and rolls on to the next path at the end;
 * sampling it turns the position into a fraction of the path and hands that to the plain sampler.
 * Nothing here allocates, and the caller owns both set and playhead.
 */
#include "model/cam_path.h"

#include <cmath>
#include <cstring>

#include "format/bytes.h"

namespace {

// Key stride by flags >> 14: eye; eye and target; eye and roll; eye, target and roll.
constexpr int key_stride[4] = {6, 12, 8, 14};

int16_t s16(const uint8_t *p) { return int16_t(rd_u16le(p)); }

const tarn_cam_path *path_at(const tarn_cam_set *set, int path) {
    if (!set || path < 0 || path >= set->path_count || path >= TARN_CAM_PATHS) return nullptr;
    const tarn_cam_path *p = &set->paths[path];
    return p->key_count > 0 ? p : nullptr;
}

// Walks the blob's records as the parser accepts them, calling each(offset) for every good
// record; the record count, or 0 when a record is bad, there are more than 24, or the records do
// not end exactly at the data's end (a final zero word included).
template <typename F>
int walk_records(const uint8_t *data, size_t size, F each) {
    if (!data) return 0;
    uint64_t p = 0;
    int count = 0;
    while (p < size) {
        uint64_t left = size - p;
        if (left == 4 && rd_u32le(data + p) == 0) break;
        if (left < 8) return 0;
        uint32_t s = rd_u32le(data + p);
        // left is at least 8 here, so left - 4 cannot wrap. The count test comes before each(),
        // which keeps both callers within their arrays of TARN_CAM_PATHS entries.
        if (s < 8 || s > left - 4 || count >= TARN_CAM_PATHS) return 0;
        uint32_t k = rd_u16le(data + p + 4), flags = rd_u16le(data + p + 6);
        bool targets = flags & 0x4000;
        // The size must match the key count exactly. Two keys with targets need 12 * 2 + 4 = 28;
        // two with the eye alone need 6 * 2 + 10 = 22, where the extra 6 bytes are the fixed
        // target.
        if (s != uint32_t(key_stride[flags >> 14]) * k + (targets ? 4 : 10)) return 0;
        each(p);
        count++;
        uint64_t end = p + 4 + s;
        // The last record may end without padding. Otherwise a record ending at 26 is followed by
        // one at 28.
        if (end == size) break;
        p = (end + 3) & ~uint64_t(3);
        if (p > size) return 0;
    }
    return count;
}

}  // namespace

int tarn_cam_parse(tarn_cam_set *set, const uint8_t *data, size_t size) {
    if (!set) return 0;
    set->path_count = 0;
    return walk_records(data, size, [&](uint64_t p) {
        uint32_t k = rd_u16le(data + p + 4), flags = rd_u16le(data + p + 6);
        bool targets = flags & 0x4000, rolls = flags & 0x8000;
        uint32_t stride = uint32_t(key_stride[flags >> 14]);
        tarn_cam_path &path = set->paths[set->path_count];
        path.flags = uint16_t(flags);
        path.key_count = int32_t(k < uint32_t(TARN_CAM_KEYS) ? k : uint32_t(TARN_CAM_KEYS));
        // Without targets in the keys, the fixed target takes bytes 8 to 13 of the record and the
        // keys start at 14.
        const uint8_t *fixed = data + p + 8, *key = data + p + (targets ? 8 : 14);
        for (int i = 0; i < path.key_count; i++, key += stride) {
            tarn_cam_key &e = path.keys[i];
            memset(&e, 0, sizeof e);
            for (int a = 0; a < 3; a++) {
                e.eye[a] = s16(key + 2 * a);
                e.target[a] = targets ? s16(key + 6 + 2 * a) : s16(fixed + 2 * a);
            }
            if (rolls) {
                e.roll = s16(key + (targets ? 12 : 6));
                e.has_roll = 1;
            }
        }
        set->path_count++;
    });
}

int tarn_cam_records(const uint8_t *data, size_t size, const uint8_t **out, int max) {
    // Gathered locally because a later record may still be bad; out is written once the whole blob
    // has passed.
    const uint8_t *found[TARN_CAM_PATHS];
    int seen = 0;
    int n = walk_records(data, size, [&](uint64_t p) { found[seen++] = data + p + 4; });
    if (n <= 0) return 0;
    if (n > max) n = max;
    for (int i = 0; i < n && out; i++) out[i] = found[i];
    return out ? n : 0;
}

int tarn_cam_sample(const tarn_cam_set *set, int path, float t, float eye[3], float target[3], float *roll) {
    const tarn_cam_path *p = path_at(set, path);
    if (!p) return 0;
    int k = p->key_count;
    int i = 0;
    float f = 0;
    if (k > 1) {
        float s = t * float(k - 1);
        float whole = std::trunc(s);
        // whole is compared as a float before the cast, so a NaN or huge t is not converted to
        // int. With 5 keys, t = 0.6 gives s = 2.4, key 2 and f = 0.4. The index stays within 0 to
        // k - 2 but f is not clamped, so t outside 0 to 1 extrapolates along the end segment.
        i = whole > 0 ? (whole < float(k - 2) ? int(whole) : k - 2) : 0;
        if (!(s == s)) s = 0;
        f = s - float(i);
    }
    const tarn_cam_key &a = p->keys[i], &b = p->keys[k > 1 ? i + 1 : i];
    for (int c = 0; c < 3; c++) {
        if (eye) eye[c] = float(a.eye[c]) + (float(b.eye[c]) - float(a.eye[c])) * f;
        if (target) target[c] = float(a.target[c]) + (float(b.target[c]) - float(a.target[c])) * f;
    }
    if (roll) {
        float ra = a.has_roll ? a.roll : 0, rb = b.has_roll ? b.roll : 0;
        *roll = ra + (rb - ra) * f;
    }
    return 1;
}

void tarn_cam_playhead_start(tarn_cam_playhead *playhead, int path) {
    if (!playhead) return;
    playhead->position = 0;
    playhead->path = path;
}

int tarn_cam_playhead_advance(tarn_cam_playhead *playhead, const tarn_cam_set *set) {
    if (!playhead || !set || playhead->path < 0 || playhead->path >= set->path_count) return 0;
    const tarn_cam_path &p = set->paths[playhead->path];
    uint32_t speed = p.flags & 0xfff ? p.flags & 0xfff : 384;
    // A key interval is 4096 units, and a single key is held for as long as one interval. At speed
    // 384, three keys (8192 units) end on step 22, at 8448.
    uint32_t length = p.key_count >= 2 ? uint32_t(p.key_count - 1) * 4096 : 4096;
    playhead->position += speed;
    if (playhead->position < length) return 0;
    // The overshoot, 256 in that case, carries into the next path. It is below 4096, the shortest
    // length, so one subtraction is enough.
    playhead->position -= length;
    playhead->path = playhead->path + 1 < set->path_count ? playhead->path + 1 : 0;
    return 1;
}

int tarn_cam_playhead_sample(const tarn_cam_playhead *playhead, const tarn_cam_set *set, float eye[3], float target[3],
                             float *roll) {
    if (!playhead) return 0;
    const tarn_cam_path *p = path_at(set, playhead->path);
    if (!p) return 0;
    float t = p->key_count > 1 ? float(playhead->position) / 4096.0f / float(p->key_count - 1) : 0.0f;
    return tarn_cam_sample(set, playhead->path, t, eye, target, roll);
}
