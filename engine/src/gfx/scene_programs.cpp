// The scene and picture program texts. Both dialects compute the same colours: the texel
// coordinate wrapped into the texture, the palette lookup, the transparent colour and the
// semi-transparency passes by the texel's alpha code (0 clear, 128 opaque, 255 flagged), the
// modulation (texel x shade) >> 7 with 128 neutral, and in the console's look the 4 x 4 dither
// for shaded polygons and the 15-bit step c5 x 8 + (c5 >> 2).
#include "gfx/scene_programs.h"

// Supplies GLSL source as string constants for drawing textured polygons, drawing meshes from
// stored face records, and drawing one texture across the viewport. The scene vertex programs turn
// pixel positions into clip space and pass on the texture rectangle, palette row and shade. The
// matching fragment program wraps the texel, looks up its colour, discards by alpha for the
// current pass and modulates. The strings carry no version line and give DIRECT and PS1 no value,
// so the text placed in front of them has to. Outputs of a vertex program must match its fragment
// program's inputs in name and type, or linking fails.
const char *const tarn_scene_vert_330 = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in float aRow;
layout(location = 3) in vec4 aCol;
layout(location = 4) in float aW;
layout(location = 5) in uvec4 aTex;
layout(location = 6) in uvec4 aPal;
uniform vec2 uSize;
uniform int uPass;
out vec2 vUV;
out vec3 vCol;
flat out vec4 vTexF;
flat out vec4 vPalF;
flat out vec2 vKill;
flat out float vScene;
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    vec3 p = vec3(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, aPos.z * 2.0 - 1.0);
    gl_Position = vec4(p * w, w);
    int row = int(aRow + 0.5);
    if (aPal.z != 2u && row >= int(aPal.y)) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vUV = aUV;
    vCol = aCol.rgb;
    vTexF = vec4(aTex);
    vPalF = vec4(1.0 / max(float(aTex.z), 1.0), 1.0 / max(float(aTex.w), 1.0), float(aPal.x) + float(row), aCol.a);
    vKill = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : (uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0));
    vScene = float(aPal.w);
}
)";

// Wrapping multiplies by a reciprocal, which can round to the wrong side of a whole number, so two
// corrections follow: for width 64, u = -3.2 floors to -4 and wraps to 60. FLAT uses a texel of
// 128, which leaves the shade unchanged, and like SOLID it skips the alpha test. FX_SHADE needs
// fx_shade declared ahead of this text, and writes alpha 1 for scene polygons and 0.5 for others.
// Dither adds -4 to 3, with rows counted from the top: shade 200 at pixel (0, 0) gets -4 and
// becomes 198, while at (0, 1) it gets 2 and becomes 206.
const char *const tarn_scene_frag_330 = R"(
uniform usampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform vec2 uSize;
uniform int uDither;
in vec2 vUV;
in vec3 vCol;
flat in vec4 vTexF;
flat in vec4 vPalF;
flat in vec2 vKill;
flat in float vScene;
out vec4 oColour;
void main() {
    vec3 sh = floor(vCol * 255.0 + 0.5);
    vec2 size = vTexF.zw;
    vec2 tf = floor(vUV);
    tf -= size * floor(tf * vPalF.xy);
    tf -= size * vec2(greaterThanEqual(tf, size));
    tf += size * vec2(lessThan(tf, vec2(0.0)));
    ivec2 t = ivec2(tf + vTexF.xy);
#ifdef FLAT
    vec4 texel = vec4(128.0 / 255.0);
#else
#if DIRECT
    vec4 texel = texelFetch(uDirect, t, 0);
#else
    uint index = texelFetch(uIndex, t, 0).r;
    vec4 texel = texelFetch(uPal, ivec2(int(index), int(vPalF.z)), 0);
#endif
#ifndef SOLID
    if (texel.a < vKill.x || texel.a > vKill.y) discard;
#endif
#endif
    vec3 texc = floor(texel.rgb * 255.0 + 0.5);
    vec3 c = floor(texc * sh * (1.0 / 128.0));
#ifdef FX_SHADE
    c = min(c, vec3(255.0));
    if (vScene != 0.0) c = clamp(floor(fx_shade(c, sh, texc) + 0.5), 0.0, 255.0);
#endif
#if PS1
    int px = int(gl_FragCoord.x);
    int py = int(uSize.y) - 1 - int(gl_FragCoord.y);
    // The 4 x 4 matrix by arithmetic on the place's bits (a table indexed per pixel costs a
    // gather on a processor's driver): b(a, c) = 2a + 3c - 4ac of the low and the high bits.
    int lx = px & 1, ly = py & 1, hx = (px >> 1) & 1, hy = (py >> 1) & 1;
    int m = 4 * (2 * lx + 3 * ly - 4 * lx * ly) + (2 * hx + 3 * hy - 4 * hx * hy);
    float d = (vPalF.w > 0.5 && uDither != 0) ? float((m >> 1) - 4) : 0.0;
    vec3 c5 = floor(clamp(c + d, 0.0, 255.0) * 0.125);
    c = c5 * 8.0 + floor(c5 * 0.25);
#endif
#ifdef FX_SHADE
    oColour = vec4(c / 255.0, vScene != 0.0 ? 1.0 : 0.5);
#else
    oColour = vec4(c / 255.0, 1.0);
#endif
}
)";

// This dialect has no flat varyings and no integer attributes, so the texture rectangle and
// palette words travel as interpolated floats. Each corner of a primitive must carry equal values
// for them, and the fragment program rounds off the interpolation error. A row beyond the palette
// is not dropped here but discarded per pixel, and the alpha range for the pass is also tested
// there. For vPix, with uSize 320 x 240, a corner at (160, 60) and w = 2 gives (320, 360, 2),
// which divides back to (160, 180), counted from the bottom. Seven varyings are in use, and ES 2
// guarantees room for only eight vectors.
const char *const tarn_scene_vert_100 = R"(
attribute vec3 aPos;
attribute vec2 aUV;
attribute float aRow;
attribute vec4 aCol;
attribute float aW;
attribute vec4 aTex;
attribute vec4 aPal;
uniform vec2 uSize;
varying vec2 vUV;
varying vec3 vCol;
varying float vRow;
varying float vShaded;
varying vec4 vTex;
varying vec4 vPal;
varying vec3 vPix;
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    vec3 p = vec3(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, aPos.z * 2.0 - 1.0);
    gl_Position = vec4(p * w, w);
    // The pixel place from the bottom left, times w, with w beside it: divided in the fragment
    // program it interpolates linearly across the screen, at full precision where the dialect's
    // gl_FragCoord is only medium.
    vPix = vec3((p.xy * 0.5 + 0.5) * uSize * w, w);
    vUV = aUV;
    vCol = aCol.rgb;
    vRow = aRow;
    vShaded = aCol.a;
    vTex = aTex;
    vPal = aPal;
}
)";

// There is no texelFetch here, so every lookup aims at a texel centre by adding a half before
// dividing by the texture size; the index and palette textures need nearest filtering, because a
// blend of two indices names an unrelated colour. The index comes back as a fraction: byte 37
// reads as 37 / 255 and is scaled and rounded to 37. The palette must be 256 texels wide and uPalH
// its real height. DIRECT ignores tex.xy, so that texture holds one image, not a sheet. For the
// dither, coordinate 7 gives lo = 1, q = 3 and hi = 1, its two lowest bits.
const char *const tarn_scene_frag_100 = R"(
uniform sampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform vec2 uSize;
uniform vec2 uIndexSize;
uniform float uPalH;
uniform int uPass;
uniform int uDither;
varying vec2 vUV;
varying vec3 vCol;
varying float vRow;
varying float vShaded;
varying vec4 vTex;
varying vec4 vPal;
varying vec3 vPix;
void main() {
    vec3 sh = min(floor(vCol * 255.0 + 0.5), vec3(255.0));
    vec4 tex = floor(vTex + 0.5);
    vec4 pal = floor(vPal + 0.5);
    vec2 size = max(tex.zw, vec2(1.0));
    vec2 tf = floor(vUV);
    if (tf.x < 0.0 || tf.y < 0.0 || tf.x >= size.x || tf.y >= size.y) {
        tf -= size * floor(tf / size);
        if (tf.x >= size.x) tf.x -= size.x;
        if (tf.y >= size.y) tf.y -= size.y;
        if (tf.x < 0.0) tf.x += size.x;
        if (tf.y < 0.0) tf.y += size.y;
    }
#if DIRECT
    vec4 texel = texture2D(uDirect, (tf + 0.5) / size);
#else
    float row = floor(vRow + 0.5);
    if (row >= pal.y) discard;
    float index = floor(texture2D(uIndex, (tf + tex.xy + 0.5) / uIndexSize).r * 255.0 + 0.5);
    vec4 texel = texture2D(uPal, vec2((index + 0.5) / 256.0, (pal.x + row + 0.5) / uPalH));
#endif
    if (texel.a < 0.25) discard;
    bool semi = texel.a > 0.75;
    if (uPass == 1 && semi) discard;
    if (uPass == 2 && !semi) discard;
    vec3 c = min(floor(floor(texel.rgb * 255.0 + 0.5) * sh / 128.0), vec3(255.0));
#if PS1
    vec2 pix = floor(vPix.xy / vPix.z);
    vec2 p = vec2(pix.x, uSize.y - 1.0 - pix.y);
    // p mod 2 and p mod 4 with half a unit of margin: a driver's mod() by a reciprocal can land
    // on the wrong side of a whole number at large coordinates.
    vec2 lo = p - 2.0 * floor((p + 0.5) * 0.5);
    vec2 q = p - 4.0 * floor((p + 0.5) * 0.25);
    vec2 hi = floor((q + 0.5) * 0.5);
    float m = 4.0 * (2.0 * lo.x + 3.0 * lo.y - 4.0 * lo.x * lo.y) + (2.0 * hi.x + 3.0 * hi.y - 4.0 * hi.x * hi.y);
    float d = (vShaded > 0.5 && uDither != 0) ? floor(m / 2.0) - 4.0 : 0.0;
    vec3 c5 = floor(clamp(c + d, 0.0, 255.0) * 0.125);
    c = c5 * 8.0 + floor(c5 * 0.25);
#endif
    gl_FragColor = vec4(c / 255.0, 1.0);
}
)";

// Covers the viewport with one triangle made from the vertex number alone, so no attribute is read
// and the draw call asks for three vertices; a core profile still wants a vertex array object
// bound. Vertices 0, 1 and 2 give p = (0, 0), (2, 0) and (0, 2), hence clip positions (-1, -1),
// (3, -1) and (-1, 3). Clipping cuts off the overhang, and in the part left vUV runs exactly from
// 0 to 1 in both directions. A single triangle also has no inner diagonal edge. The order is
// counter-clockwise, which matters if face culling is left on.
const char *const tarn_picture_vert_330 = R"(
out vec2 vUV;
void main() {
    int n = gl_VertexID;
    vec2 p = vec2(float((n << 1) & 2), float(n & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// A non-zero uSoft is for a picture stored with its top row first and blue before red: y is
// flipped and the channels are swapped. The top of the viewport, vUV.y = 1, then samples at 0, the
// first row uploaded, and a stored (10, 20, 30) comes out as (30, 20, 10). With uSoft zero the
// texture is read as it lies, bottom row first, the way GL renders into one. Alpha is forced to 1
// so that the source's alpha, which the scene program may have set to 0.5, cannot affect blending.
// Coordinates are normalised, so scaling follows the sampler's filter.
const char *const tarn_picture_frag_330 = R"(
uniform sampler2D uTex;
uniform int uSoft;
in vec2 vUV;
out vec4 oColour;
void main() {
    if (uSoft != 0) oColour = vec4(texture(uTex, vec2(vUV.x, 1.0 - vUV.y)).bgr, 1.0);
    else oColour = vec4(texture(uTex, vUV).rgb, 1.0);
}
)";

// This dialect has no gl_VertexID, so the corners have to come from a buffer bound to aPos. They
// are given in 0 to 1 units, which serve directly as texture coordinates: (0, 0) goes to clip (-1,
// -1), the bottom left, and (1, 1) to the top right. Two triangles over the unit square fill the
// viewport, and so does the single triangle (0, 0), (2, 0), (0, 2) that the 330 text builds for
// itself. Data in pixels or in -1 to 1 would land in the wrong place, because the scaling here is
// fixed.
const char *const tarn_picture_vert_100 = R"(
attribute vec2 aPos;
varying vec2 vUV;
void main() {
    vUV = aPos;
    gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Gives the same result as the 330 text, with the same uniform names, so one piece of calling code
// can set up either; a change to the flip or the channel swap belongs in both. With uSoft set,
// vUV.y = 0.25 samples at 0.75. ES fragment programs have no default precision for float and this
// text declares none, so the text in front of it must, or the varying fails to compile. On ES 2 a
// picture whose sides are not powers of two also needs clamped wrapping and a filter without
// mipmaps, or it samples as black.
const char *const tarn_picture_frag_100 = R"(
uniform sampler2D uTex;
uniform int uSoft;
varying vec2 vUV;
void main() {
    if (uSoft != 0) gl_FragColor = vec4(texture2D(uTex, vec2(vUV.x, 1.0 - vUV.y)).bgr, 1.0);
    else gl_FragColor = vec4(texture2D(uTex, vUV).rgb, 1.0);
}
)";

// The GPU mesh vertex program: four vertices per face, vertex n being corner n & 3 of face n >> 2.
// It reads the face's record, places the corners under their nodes, projects them with the
// console's integer transform (its MAC sums, saturations and reciprocal divide) or the float one,
// drops the faces that polygon submission would drop, lights the corners as the console does and
// hands the scene fragment program what the polygon vertex program hands it.
const char *const tarn_mesh_vert = R"(
#ifdef VULKAN
layout(location = 0) in float aOrder;
layout(push_constant) uniform Draw {
    vec2 size;
    int dither;
    int pass;
    layout(offset = 64) int ordered;
} pc;
layout(std140, set = 1, binding = 0) uniform Nodes { ivec4 nodes[1008]; };
layout(std140, set = 1, binding = 1) uniform Lights { ivec4 lights[1008]; };
layout(std140, set = 1, binding = 2) uniform Meshes { ivec4 mesh_i[64]; vec4 mesh_f[32]; };
layout(std430, set = 1, binding = 3) readonly buffer Faces { ivec4 faces[]; };
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec3 vCol;
layout(location = 2) flat out vec4 vTexF;
layout(location = 3) flat out vec4 vPalF;
layout(location = 4) flat out vec2 vKill;
layout(location = 5) flat out float vScene;
#define uSize pc.size
#define uPass pc.pass
#define uOrdered pc.ordered
#define VERTEX_NUMBER gl_VertexIndex
ivec4 group(int face, int k) { return faces[face * 8 + k]; }
#else
#ifdef GL_ES
precision highp isampler2D;
#endif
layout(location = 0) in float aOrder;
uniform vec2 uSize;
uniform int uPass;
uniform int uOrdered;
uniform isampler2D uFaces;
layout(std140) uniform Nodes { ivec4 nodes[1008]; };
layout(std140) uniform Lights { ivec4 lights[1008]; };
layout(std140) uniform Meshes { ivec4 mesh_i[64]; vec4 mesh_f[32]; };
out vec2 vUV;
out vec3 vCol;
flat out vec4 vTexF;
flat out vec4 vPalF;
flat out vec2 vKill;
flat out float vScene;
#define VERTEX_NUMBER gl_VertexID
ivec4 group(int face, int k) { return texelFetch(uFaces, ivec2((face & 127) * 8 + k, face >> 7), 0); }
#endif

const int FLAG_DOUBLE = 1;
const int FLAG_LIT = 2;
const int FLAG_BIAS = 4;
const int FLAG_SHADED = 8;
const int FLAG_REC_VARY = 16;
const int FLAG_BASE_VARY = 32;
const int FLAG_MESH_COLOUR = 64;
const float OFX = 256.0;
const float OFY = 128.0;
const float DEPTH_UNIT = 4096.0 / 341.0;

int lo16(int w) { return (w << 16) >> 16; }
int hi16(int w) { return w >> 16; }
int ulo16(int w) { return w & 0xffff; }
int uhi16(int w) { return (w >> 16) & 0xffff; }

int dot3(ivec3 a, ivec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// floor((t + c . v) / 4096) without a product past 32 bits: the coefficients and t split into
// their 4096ths and the rest.
int mac(ivec3 c, int t, ivec3 v) {
    int h = (t >> 12) + dot3(c >> 12, v);
    int l = (t & 4095) + dot3(c & 4095, v);
    return h + (l >> 12);
}

ivec3 node_mac(int node, ivec3 v) {
    ivec4 r0 = nodes[node * 3], r1 = nodes[node * 3 + 1], r2 = nodes[node * 3 + 2];
    return ivec3(mac(r0.xyz, r0.w, v), mac(r1.xyz, r1.w, v), mac(r2.xyz, r2.w, v));
}

// The console's h x 0x10000 / sz, at most 0x1ffff, by its reciprocal table and one
// Newton-Raphson step.
int gte_div(int h, int sz) {
    if (h >= 2 * sz) return 0x1ffff;
    int s = 0;
    if (sz < 0x100) { sz <<= 8; s += 8; }
    if (sz < 0x1000) { sz <<= 4; s += 4; }
    if (sz < 0x4000) { sz <<= 2; s += 2; }
    if (sz < 0x8000) { sz <<= 1; s += 1; }
    uint n = uint(h) << uint(s);
    int d = (((sz & 0x7fff) + 0x40) >> 7) + 0x100;
    int q = int(262144.0 / float(d));
    if (q * d > 0x40000) q -= 1;
    if ((q + 1) * d <= 0x40000) q += 1;
    int u = max(0, (q + 1) / 2 - 0x101) + 0x101;
    int r = ((0x80 - u * sz) >> 8) & 0x1ffff;
    uint recip = uint((u * r + 0x80) >> 8);
    // (recip x n + 0x8000) >> 16 from 16-bit halves.
    uint rh = recip >> 16u, rl = recip & 0xffffu, nh = n >> 16u, nl = n & 0xffffu;
    if (rh * nh >= 2u) return 0x1ffff;
    uint b = rl * nh, c = rh * nl;
    if (b > 0x1ffffu || c > 0x1ffffu) return 0x1ffff;
    uint total = rh * nh * 65536u + b + c + ((rl * nl + 0x8000u) >> 16u);
    return int(min(total, 0x1ffffu));
}

// Screen x, y and the depth otz of a corner under the console's transform.
ivec3 project_int(ivec3 p, int node, int h) {
    ivec3 m = node_mac(node, p);
    int sz = clamp(m.z, 0, 0xffff);
    int dv = gte_div(h, sz);
    int ir1 = clamp(m.x, -0x8000, 0x7fff), ir2 = clamp(m.y, -0x8000, 0x7fff);
    int x = 256 + ir1 * (dv >> 16) + ((ir1 * (dv & 0xffff)) >> 16);
    int y = 128 + ir2 * (dv >> 16) + ((ir2 * (dv & 0xffff)) >> 16);
    return ivec3(clamp(x, -1024, 1023), clamp(y, -1024, 1023), (sz * 341) >> 12);
}

vec3 view_point(ivec3 p, int node) {
    vec4 r0 = intBitsToFloat(nodes[node * 3]), r1 = intBitsToFloat(nodes[node * 3 + 1]);
    vec4 r2 = intBitsToFloat(nodes[node * 3 + 2]);
    vec3 v = vec3(p);
    return vec3(dot(r0.xyz, v) + r0.w, dot(r1.xyz, v) + r1.w, dot(r2.xyz, v) + r2.w);
}

vec2 project_view(vec3 p, float h, float near) {
    float k = h / max(p.z, near);
    return vec2(OFX + p.x * k, OFY + p.y * k);
}

// The console's light calculation for one corner: the normal under the lighting node's light
// matrix, the soft model or the plain one, the colour word's squarings, the light colour matrix
// with the back colour, the base colour and the depth cue.
ivec3 lit_colour(ivec3 n, int ln, int word, int mesh, int model) {
    ivec3 ir = ivec3(mac(lights[ln * 3].xyz, 0, n), mac(lights[ln * 3 + 1].xyz, 0, n),
                     mac(lights[ln * 3 + 2].xyz, 0, n));
    ivec3 io = clamp(ir, 0, 0x7fff);
    if (model == 1) {
        ivec3 d = clamp(ir, -0x1000, 0x7fff);
        ivec3 hh = (min(d, ivec3(0x1000)) + 0x1000) >> 1;
        ir = max((hh * hh) >> 12, d);
    } else {
        ir = io;
    }
    int squarings = min((word >> 24) & 255, 4);
    for (int i = 0; i < squarings; i++) {
        ir = clamp((ir * ir) >> 12, 0, 0x7fff);
        io = clamp((io * io) >> 12, 0, 0x7fff);
    }
    ivec3 base = ivec3(word & 255, (word >> 8) & 255, (word >> 16) & 255);
    ivec3 o;
    for (int j = 0; j < 3; j++) {
        ivec4 row = mesh_i[mesh * 4 + j];
        ivec3 t = ivec3(row.x > 0 ? ir.x : io.x, row.y > 0 ? ir.y : io.y, row.z > 0 ? ir.z : io.z);
        int l = clamp(16 * row.w + dot3(row.xyz, t >> 12) + (dot3(row.xyz, t & 4095) >> 12), 0, 0x7fff);
        o[j] = clamp((base[j] * l) >> 12, 0, 255);
    }
    int ir0 = lights[ln * 3].w;
    return o - ((o * ir0) >> 12);
}

// The corner's base colour word: the mesh's own colour or the corner's.
int colour_word(ivec4 g4, int corner, int flags, int own) {
    return (flags & FLAG_MESH_COLOUR) != 0 ? own : g4[corner];
}

void main() {
    int face = VERTEX_NUMBER >> 2, corner = VERTEX_NUMBER & 3;
    ivec4 g[8];
    for (int k = 0; k < 8; k++) g[k] = group(face, k);
    ivec3 P[4];
    int pnode[4];
    ivec3 N[4];
    int nnode[4];
    for (int i = 0; i < 4; i++) {
        ivec4 pg = g[i >> 1], ng = g[2 + (i >> 1)];
        int a = (i & 1) * 2;
        P[i] = ivec3(lo16(pg[a]), hi16(pg[a]), lo16(pg[a + 1]));
        pnode[i] = hi16(pg[a + 1]);
        N[i] = ivec3(lo16(ng[a]), hi16(ng[a]), lo16(ng[a + 1]));
        nnode[i] = hi16(ng[a + 1]);
    }
    uvec4 aTex = uvec4(ulo16(g[6].x), uhi16(g[6].x), ulo16(g[6].y), uhi16(g[6].y));
    uvec4 aPal = uvec4(ulo16(g[6].z), uhi16(g[6].z), ulo16(g[6].w), uhi16(g[6].w));
    int fnode = lo16(g[7].x), row = uhi16(g[7].x);
    int count = g[7].y & 255, flags = (g[7].y >> 8) & 255;
    int n = count == 3 ? 3 : 4;

    int mesh = lights[fnode * 3 + 2].w;
    bool hidden = lights[fnode * 3 + 1].w != 0;
    ivec4 m3 = mesh_i[mesh * 4 + 3];
    int kind = m3.x, h = m3.y, lit = m3.z, model = m3.w;
    vec4 view = mesh_f[mesh * 2];
    vec4 more = mesh_f[mesh * 2 + 1];
    float near = more.x;
    float bias = (flags & FLAG_BIAS) != 0 ? 1.0 : 0.0;
    bool drop = hidden;
    vec4 pos = vec4(2.0, 2.0, 2.0, 1.0);

    if (kind == 1) {
        ivec3 s[4];
        for (int i = 0; i < 4; i++) s[i] = i < n ? project_int(P[i], pnode[i], h) : ivec3(0);
        int area = 0;
        ivec2 lo = s[0].xy, hi = s[0].xy;
        for (int i = 0; i < n; i++) {
            ivec3 a = s[i], b = s[i + 1 < n ? i + 1 : 0];
            area += a.x * b.y - b.x * a.y;
            lo = min(lo, a.xy);
            hi = max(hi, a.xy);
        }
        if (hi.x - lo.x > 1023 || hi.y - lo.y > 511) drop = true;
        if ((flags & FLAG_DOUBLE) == 0 && area <= 0) drop = true;
        ivec3 c = s[corner];
        float x = (float(c.x) + view.w) * view.x, y = (float(c.y) - view.z) * view.y;
        float d = max(float(c.z) - bias, 0.0);
        float z = d < 17.0 ? 0.5 * (1.0 - 192.0 / (17.0 * DEPTH_UNIT)) * d / 17.0 : 0.5 * (1.0 - 192.0 / (d * DEPTH_UNIT));
        if (uOrdered == 1) z = aOrder;
        if (uOrdered == 2) z = max(z - aOrder, 0.0);
#ifdef VULKAN
        pos = vec4(x / uSize.x * 2.0 - 1.0, y / uSize.y * 2.0 - 1.0, z, 1.0);
#else
        pos = vec4(x / uSize.x * 2.0 - 1.0, 1.0 - y / uSize.y * 2.0, z * 2.0 - 1.0, 1.0);
#endif
    } else {
        float hf = float(h);
        vec3 V[4];
        for (int i = 0; i < 4; i++) V[i] = i < n ? view_point(P[i], pnode[i]) : vec3(0.0);
        // The outline cut at the near plane, for the winding and the size only: the GPU clips the
        // triangles themselves.
        vec2 q[8];
        int kept = 0;
        for (int i = 0; i < n; i++) {
            vec3 a = V[i], b = V[i + 1 < n ? i + 1 : 0];
            bool ain = a.z >= near, bin = b.z >= near;
            if (ain) q[kept++] = project_view(a, hf, near);
            if (ain != bin) {
                float t = (near - a.z) / (b.z - a.z);
                vec3 p = a + (b - a) * t;
                p.z = near;
                q[kept++] = project_view(p, hf, near);
            }
        }
        float area = 0.0;
        vec2 lo = q[0], hi = q[0];
        for (int i = 0; i < kept; i++) {
            vec2 a = q[i], b = q[i + 1 < kept ? i + 1 : 0];
            area += a.x * b.y - b.x * a.y;
            lo = min(lo, a);
            hi = max(hi, a);
        }
        if (kept < 3 || hi.x - lo.x > 1023.0 || hi.y - lo.y > 511.0) drop = true;
        if ((flags & FLAG_DOUBLE) == 0 && !(area > 0.0)) drop = true;
        vec3 v = V[corner];
        float sx = 2.0 * view.x / uSize.x, sy = 2.0 * view.y / uSize.y;
        float zc = 0.5 * (v.z - near - bias * DEPTH_UNIT * near / max(V[0].z, near));
        if (uOrdered == 2) zc -= aOrder * v.z;
        float xc = ((OFX + view.w) * sx - 1.0) * v.z + v.x * hf * sx;
        float yc = ((OFY - view.z) * sy - 1.0) * v.z + v.y * hf * sy;
#ifdef VULKAN
        pos = vec4(xc, yc, zc, v.z);
#else
        pos = vec4(xc, -yc, 2.0 * zc - v.z, v.z);
#endif
    }
    if (aPal.z != 2u && uint(row) >= aPal.y) drop = true;
    gl_Position = drop ? vec4(2.0, 2.0, 2.0, 1.0) : pos;

    bool lights_on = (flags & FLAG_LIT) != 0 && lit != 0;
    int own = int(more.y);
    ivec3 colour;
    bool shaded = (flags & FLAG_SHADED) != 0;
    if (lights_on) {
        colour = lit_colour(N[corner], nnode[corner], colour_word(g[4], corner, flags, own), mesh, model);
        if (!shaded && (flags & FLAG_REC_VARY) != 0) {
            ivec3 first = lit_colour(N[0], nnode[0], colour_word(g[4], 0, flags, own), mesh, model);
            for (int i = 1; i < n; i++)
                if (lit_colour(N[i], nnode[i], colour_word(g[4], i, flags, own), mesh, model) != first) shaded = true;
        }
    } else {
        int w = colour_word(g[4], corner, flags, own);
        colour = ivec3(w & 255, (w >> 8) & 255, (w >> 16) & 255);
        if ((flags & FLAG_BASE_VARY) != 0) shaded = true;
    }
    vCol = vec3(colour) / 255.0;
    int texel = g[5][corner];
    vUV = vec2(float(lo16(texel)), float(hi16(texel)));
    vTexF = vec4(aTex);
    vPalF = vec4(1.0 / max(float(aTex.z), 1.0), 1.0 / max(float(aTex.w), 1.0), float(aPal.x) + float(row),
                 shaded ? 1.0 : 0.0);
    vKill = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : (uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0));
    vScene = float(aPal.w);
}
)";
