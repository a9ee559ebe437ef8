// Runs drawing code inside one frame of a 512 x 240 renderer with the polygon dump open and
// answers the dump's text.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

// One polygon line of the dump: its texture, palette, blend, corners (x, y, u, v, colour), the
// first corner's depth, the back flag and the tag.
struct dumped_poly {
    int tex, palette, blend, n;
    float x[4], y[4], u[4], v[4];
    unsigned rgb[4];
    int depth0, back, tag;
};

// One "P" line of the dump (without its "P " prefix) parsed.
inline dumped_poly parse_dumped_poly(const std::string &fields) {
    std::istringstream s(fields);
    dumped_poly d{};
    s >> d.tex >> d.palette >> d.blend >> d.n;
    for (int i = 0; i < d.n && i < 4; i++) {
        std::string rgb;
        s >> d.x[i] >> d.y[i] >> d.u[i] >> d.v[i] >> rgb;
        d.rgb[i] = unsigned(std::stoul(rgb, nullptr, 16));
    }
    s >> d.depth0 >> d.back >> d.tag;
    return d;
}

// Runs draw as poly_dump_of does and parses the dump's polygon lines.
template <typename F>
std::vector<dumped_poly> poly_dump_polys(F draw) {
    std::istringstream lines(poly_dump_of(draw));
    std::vector<dumped_poly> out;
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("P ", 0) == 0) out.push_back(parse_dumped_poly(line.substr(2)));
    return out;
}

// The parsed polygon lines of one frame of draw on the caller's renderer.
template <typename F>
std::vector<dumped_poly> poly_dump_polys_on(tarn_gfx *gfx, F draw) {
    std::vector<dumped_poly> out;
    FILE *f = tmpfile();
    if (!gfx || !f) {
        if (f) fclose(f);
        return out;
    }
    tarn_gfx_poly_dump = f;
    tarn_gfx_begin(gfx, 0);
    draw(gfx);
    tarn_gfx_end(gfx);
    tarn_gfx_poly_dump = nullptr;
    rewind(f);
    char line[1024];
    while (fgets(line, sizeof line, f))
        if (line[0] == 'P' && line[1] == ' ') out.push_back(parse_dumped_poly(std::string(line + 2)));
    fclose(f);
    return out;
}

}  // namespace tt
