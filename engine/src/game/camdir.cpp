// The camera director's tables read from the executable, by PAL address.
#include "game/camdir.h"

#include <cstring>

#include "game/exe.h"

int tarn_camdir_load(tarn_camdir *camdir, const tarn_exe *exe) {
    if (!camdir) return 0;
    memset(camdir, 0, sizeof *camdir);
    if (!exe || !tarn_exe_has(exe, 0x80051cc8, 10240)) return 0;
    for (uint32_t i = 0; i < 5120; i++) camdir->path[i] = static_cast<int16_t>(tarn_exe_s16(exe, 0x80051cc8 + 2 * i));
    for (uint32_t i = 0; i < 162; i++) camdir->timeline[i] = static_cast<uint16_t>(tarn_exe_u16(exe, 0x80051b00 + 2 * i));
    for (uint32_t r = 0; r < 7; r++)
        for (uint32_t b = 0; b < 194; b++) camdir->cuts[r][b] = static_cast<uint8_t>(tarn_exe_u8(exe, 0x80051590 + 194 * r + b));
    camdir->cut_count = 7;
    for (uint32_t i = 0; i < 3; i++) {
        camdir->neutral_eye[i] = static_cast<int32_t>(tarn_exe_u32(exe, 0x80051ae0 + 4 * i));
        camdir->neutral_target[i] = static_cast<int32_t>(tarn_exe_u32(exe, 0x80051af0 + 4 * i));
    }
    return 1;
}
