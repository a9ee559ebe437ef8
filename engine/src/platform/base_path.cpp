// The program's base path from SDL. The answer is copied out at once so that SDL's allocation never
// leaves this file.
#include "platform/base_path.h"

#include <SDL.h>

#include <cstring>

int tarn_platform_base_path(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    char *base = SDL_GetBasePath();
    if (!base) return 0;
    size_t len = strlen(base);
    int ok = len > 0 && len < size;
    if (ok) memcpy(buf, base, len + 1);
    SDL_free(base);
    return ok;
}
