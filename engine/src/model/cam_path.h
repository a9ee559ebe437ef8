// Camera paths: the blob of path records that stage archives, custom stages and the built-in
// cuts share, its parsed set, linear sampling and a small playhead. A record is its size word,
// key count, flags (speed, target-per-key, roll-per-key), an optional fixed target and the keys;
// records start on word boundaries and the blob may end with one zero word. Any thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_CAM_PATHS = 24, TARN_CAM_KEYS = 512 };

struct tarn_cam_key {
    int16_t eye[3];
    int16_t target[3];  // the key's own or the record's fixed target
    int16_t roll;       // 0 when absent
    uint8_t has_roll;
};

struct tarn_cam_path {
    uint16_t flags;     // bits 0-11 speed (0: 384), bit 14 targets in keys, bit 15 rolls in keys
    int32_t key_count;  // at most 512 (longer records keep their first 512 keys)
    tarn_cam_key keys[TARN_CAM_KEYS];
};

struct tarn_cam_set {
    int32_t path_count;
    tarn_cam_path paths[TARN_CAM_PATHS];
};

// The position in 1/4096 of a key from the start of the path, and the path.
struct tarn_cam_playhead {
    uint32_t position;
    int32_t path;
};

// The path count, or 0 when a record is bad or the records do not end exactly at the data's end
// (a final zero word included); the set then holds the records read so far.
int tarn_cam_parse(tarn_cam_set *set, const uint8_t *data, size_t size);
// The records of a blob tarn_cam_parse accepts, each pointed at past its size word (the form the
// camera director plays), at most max of them; 0 when the blob does not parse.
int tarn_cam_records(const uint8_t *data, size_t size, const uint8_t **out, int max);
int tarn_cam_sample(const tarn_cam_set *set, int path, float t, float eye[3], float target[3], float *roll);
void tarn_cam_playhead_start(tarn_cam_playhead *playhead, int path);
// 1 when the step passed the end of the path and moved on to the next one.
int tarn_cam_playhead_advance(tarn_cam_playhead *playhead, const tarn_cam_set *set);
int tarn_cam_playhead_sample(const tarn_cam_playhead *playhead, const tarn_cam_set *set, float eye[3], float target[3],
                             float *roll);
