// Runs drawing code inside one frame of a 512 x 240 renderer with the polygon dump open and
// answers the dump's text.
#pragma once
#include <cstdio>
#include <string>

#include "gfx/gfx.h"

namespace tt {

template <typename F>
std::string poly_dump_of(F draw) {
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    FILE *f = tmpfile();
    if (!gfx || !f) {
        if (f) fclose(f);
        tarn_gfx_destroy(gfx);
        return "";
    }
    tarn_gfx_poly_dump = f;
    tarn_gfx_begin(gfx, 0);
    draw(gfx);
    tarn_gfx_end(gfx);
    tarn_gfx_poly_dump = nullptr;
    std::string text;
    rewind(f);
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    tarn_gfx_destroy(gfx);
    return text;
}

}  // namespace tt
