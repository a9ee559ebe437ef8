/*
 * Turns an eye, a target and a roll into the view matrix a frame draws with. A camera is a record
 * of function pointers: tarn_camera_build first copies the parameters into the view, then runs the
 * record's build, which fills in the matrix. The plain build takes a float look-at basis as it is;
 * the original build goes through the integer path of tarn_camera_gte_view or stretches the float
 * matrix, and in both cases zooms the y row last on NTSC. The region is asked for on every
 * original build, so stretch and zoom follow it without a new camera.
 */
#include "scene/camera.h"

#include <cmath>
#include <cstring>

#include "game/edition.h"

namespace {

// Fixed point with 12 fraction bits: 6150 / 4096 is about 1.501 and 6554 / 4096 about 1.600.
constexpr int32_t STRETCH_PAL = 6150, STRETCH_NTSC = 6554;
constexpr float ZOOM_NTSC = 16.0f / 15.0f;

// A float to an integer with the given rounding: non-finite values read 0 and values past 32 bits
// are clamped, so an outside value cannot make the conversion undefined.
int32_t to_int(float v, bool nearest) {
    if (!std::isfinite(v)) return 0;
    double d = nearest ? std::nearbyint(double(v)) : std::trunc(double(v));
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

struct basis {
    tarn_vec3 r, u, f;
};

basis lookat_basis(const tarn_camera_params &p, tarn_vec3 up) {
    basis b;
    tarn_vec3 eye = v3(p.eye[0], p.eye[1], p.eye[2]);
    b.f = v3_norm(v3_sub(v3(p.target[0], p.target[1], p.target[2]), eye));
    b.r = v3_cross(up, b.f);
    // Looking straight up or down makes up parallel to forward and their cross product vanishes,
    // so the z axis stands in for up.
    if (v3_len(b.r) < 1e-6f) b.r = v3_cross(v3(0, 0, 1), b.f);
    b.r = v3_norm(b.r);
    b.u = v3_norm(v3_cross(b.f, b.r));
    if (p.roll != 0) {
        // The roll is cut to whole 1/4096 turns, towards zero: 45.05 degrees is 512.57 units and
        // becomes 512. The integer path in orig_build rounds to nearest instead and gets 513.
        int32_t n = to_int(p.roll * 4096.0f / 360.0f, false);
        float a = float(n) * 6.28318530718f / 4096.0f, s = std::sin(a), c = std::cos(a);
        tarn_vec3 r = v3_sub(v3_scale(b.r, c), v3_scale(b.u, s));
        tarn_vec3 u = v3_add(v3_scale(b.r, s), v3_scale(b.u, c));
        b.r = r;
        b.u = u;
    }
    return b;
}

tarn_mat4 lookat_matrix(const tarn_camera_params &p) {
    basis b = lookat_basis(p, v3(0, -1, 0));
    tarn_vec3 eye = v3(p.eye[0], p.eye[1], p.eye[2]);
    tarn_mat4 m = {};
    const tarn_vec3 rows[3] = {b.r, b.u, b.f};
    for (int i = 0; i < 3; i++) {
        m.m[4 * i] = rows[i].x;
        m.m[4 * i + 1] = rows[i].y;
        m.m[4 * i + 2] = rows[i].z;
        // Subtracting the eye's projection on each axis sends the eye itself to the view origin.
        m.m[4 * i + 3] = -v3_dot(rows[i], eye);
    }
    m.m[15] = 1;
    return m;
}

void scale_row(tarn_mat4 &m, int row, float s) {
    for (int i = 0; i < 4; i++) m.m[4 * row + i] *= s;
}

int plain_build(tarn_camera *, const tarn_camera_params *p, tarn_frame_view *view, void *) {
    view->matrix = lookat_matrix(*p);
    return 1;
}

int orig_build(tarn_camera *camera, const tarn_camera_params *p, tarn_frame_view *view, void *) {
    tarn_mat4 m;
    if (camera->original == 1) {
        int32_t eye[3], target[3];
        for (int i = 0; i < 3; i++) {
            eye[i] = to_int(p->eye[i], true);
            target[i] = to_int(p->target[i], true);
        }
        float units = p->roll * 4096.0f / 360.0f;
        tarn_gte_matrix g;
        tarn_camera_gte_view(eye, target, to_int(units, true), &g);
        m = tarn_gte_to_mat4(g);
    } else {
        m = lookat_matrix(*p);
        // The row's translation is scaled along with its rotation, so the eye still lands on x =
        // 0. The integer path has this stretch in its matrix already.
        scale_row(m, 0, tarn_orig_x_stretch());
    }
    if (tarn_region_is_ntsc()) scale_row(m, 1, ZOOM_NTSC);
    view->matrix = m;
    return 1;
}

void lookat_forward(tarn_camera *, const tarn_camera_params *p, float direction[3]) {
    basis b = lookat_basis(*p, v3(0, -1, 0));
    direction[0] = b.f.x;
    direction[1] = b.f.y;
    direction[2] = b.f.z;
}

}  // namespace

tarn_camera tarn_camera_original(void) { return {orig_build, lookat_forward, nullptr, nullptr, 0}; }

tarn_camera tarn_camera_lookat(void) { return {plain_build, lookat_forward, nullptr, nullptr, 0}; }

void tarn_camera_destroy(tarn_camera *camera) {
    if (!camera) return;
    if (camera->destroy) camera->destroy(camera, camera->user);
    camera->build = nullptr;
    camera->forward = nullptr;
    camera->destroy = nullptr;
    camera->user = nullptr;
}

int tarn_camera_build(tarn_frame_view *view, tarn_camera *camera, const tarn_camera_params *params) {
    if (!params || !view) return 0;
    // The parameters are stored even when the camera has no build and the call returns 0; the
    // matrix then keeps its earlier value.
    view->params = *params;
    if (!camera || !camera->build) return 0;
    return camera->build(camera, params, view, camera->user);
}

tarn_mat4 tarn_camera_view(const tarn_frame_view *view) { return view ? view->matrix : mat_identity(); }

float tarn_orig_x_stretch(void) { return float(tarn_region_is_ntsc() ? STRETCH_NTSC : STRETCH_PAL) / 4096.0f; }

float tarn_orig_y_zoom(void) { return tarn_region_is_ntsc() ? ZOOM_NTSC : 1.0f; }

void tarn_camera_gte_view(const int32_t eye[3], const int32_t target[3], int32_t roll, tarn_gte_matrix *out) {
    // The console keeps these in 32 bits; they wrap as unsigned values.
    uint32_t dx = uint32_t(target[0]) - uint32_t(eye[0]);
    uint32_t dy = uint32_t(target[1]) - uint32_t(eye[1]);
    uint32_t dz = uint32_t(target[2]) - uint32_t(eye[2]);
    int32_t flat = tarn_square_root0(int32_t(dx * dx + dz * dz));
    tarn_svec3 angles = {int16_t(-tarn_ratan2(int32_t(dy), flat)), int16_t(1024 - tarn_ratan2(int32_t(dz), int32_t(dx))),
                         2048};
    tarn_rot_matrix_lib(&angles, out);
    tarn_rot_matrix_z_apply(roll, out);
    tarn_lvec3 back = {int32_t(0u - uint32_t(eye[0])), int32_t(0u - uint32_t(eye[1])), int32_t(0u - uint32_t(eye[2]))};
    tarn_lvec3 t;
    tarn_apply_matrix_lv(out, &back, &t);
    int32_t k = tarn_region_is_ntsc() ? STRETCH_NTSC : STRETCH_PAL;
    for (int i = 0; i < 3; i++) out->m[i] = int16_t((k * int32_t(out->m[i])) >> 12);
    // The product needs 64 bits, since t.x can fill 32. Only x is stretched, to match row 0 of the
    // rotation; t was computed with the rotation before its stretch.
    out->t[0] = int32_t(int64_t(t.x) * k / 4096);
    out->t[1] = t.y;
    out->t[2] = t.z;
}
