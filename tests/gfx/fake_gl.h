// A recording OpenGL back end without GL, for the GPU frame builder's tests. It defines every
// operation of gfx/gl_backend.h (so the engine's stand-in is not linked into a program that
// includes this header, once, in one source), keeps real texture records, the atlas and the
// texel summaries through the builder's own calls the way the OpenGL back end does, and at each
// frame's end writes the built frame as text.
#pragma once
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "support/call_log.h"
#include "util/core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// A back end's texture record: the shared part first, then what only this back end keeps.
struct fake_tex {
    // The only part the frame builder knows. It walks the array through frame.textures with
    // frame.texture_size as the stride, so fields can be added after it as long as tables() passes
    // sizeof(fake_tex).
    tarn_gpu_tex base;
    // The first two are set when the atlas has no room for an indexed texture, the third for every
    // RGBA texture that converted, since those are not put into the atlas.
    uint8_t own_index, own_palette, own_direct;  // textures of its own outside the atlas
    uint32_t palette_hash;                       // of the RGBA rows last converted
};

// Holds real builder state next to the recording: the calls as strings, the texture records and
// atlas as the builder fills them, and the text of the ended frames. It must not be copied or
// moved, because frame points to the atlas inside it and to the records array.
struct tarn_gl {
    std::vector<std::string> calls;
    std::map<int32_t, std::vector<uint8_t>> texels;  // the back end's copy, for read-back
    tarn_gpu_frame frame{};
    tarn_gpu_atlas atlas{};
    // Slot id - 1 belongs to texture id. The array is raw memory that cover() may move, so
    // references into it must not be held across a call that can grow it.
    fake_tex *records = nullptr;
    int32_t record_cap = 0;
    int mesh_capable = 0;
    std::string text;  // every ended frame, as text
    // When off, an ended frame adds nothing to text and open stays false, so the late part at the
    // next begin is skipped too.
    bool write_text = true;
    int frames = 0;
    bool open = false;  // a frame ended whose late rectangles are not written yet
    // The last mesh uploads.
    std::vector<uint32_t> mesh_records;  // 32 words a face
    std::vector<std::string> mesh_calls;
};

namespace fake {

// Publishes the records array to the builder. It has to run whenever the array moves or grows, or
// the frame would keep a pointer to released memory and an old count.
inline void tables(tarn_gl *gl) {
    gl->frame.textures = gl->records ? &gl->records[0].base : nullptr;
    gl->frame.texture_count = gl->record_cap;
    gl->frame.texture_size = (int32_t)sizeof(fake_tex);
}

// Makes sure slot id - 1 exists. The capacity starts at 16 and doubles until it reaches the id:
// for id 40 it goes 16, 32, 64. On a failed allocation the record pointer and capacity stay as
// they were and the caller gets false.
inline bool cover(tarn_gl *gl, int32_t id) {
    if (id <= gl->record_cap) return true;
    int32_t cap = gl->record_cap ? gl->record_cap : 16;
    while (cap < id) cap *= 2;
    fake_tex *n = (fake_tex *)tarn_realloc(gl->records, (size_t)cap * sizeof(fake_tex));
    if (!n) return false;
    // Only the new tail is cleared, so existing records keep their contents and the new slots read
    // as empty.
    memset(n + gl->record_cap, 0, (size_t)(cap - gl->record_cap) * sizeof(fake_tex));
    gl->records = n;
    gl->record_cap = cap;
    tables(gl);
    return true;
}

// Gives the flat colour its place in the atlas. Emptying the atlas loses that place, so this runs
// at creation and again after each clear, before textures are put back. The row it fills is 256
// colours of 4 bytes, and is dropped because there is no GPU texture to write it to.
inline void reserve_flat(tarn_gl *gl) {
    uint8_t row[1024];
    tarn_gpu_frame_flat_place(&gl->frame, &gl->atlas, row);
}

// Texel summaries are kept only when the frame may use ordered drawing; the texture operations
// below check this before touching them.
inline bool ordered(const tarn_gl *gl) { return gl->frame.ordered_ok != 0; }

// A failed conversion arrives as null and shows up as hash 0 in the text.
inline uint32_t hash_rows(const uint8_t *rgba, size_t n) { return rgba ? tarn_fnv(TARN_FNV_BASIS, rgba, n) : 0; }

inline std::string fmt(const char *f, ...) TARN_PRINTF(1, 2);
inline std::string fmt(const char *f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    // Output is cut at 511 characters, so callers format one line at a time and append it.
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

inline void batches(std::string &out, const char *name, const tarn_gpu_batch *b, int32_t n) {
    out += fmt("%s batches %d\n", name, n);
    for (int32_t i = 0; i < n; i++)
        out += fmt("  tex %d mode 0x%x first %d count %d kind %d mesh %d\n", b[i].texture, b[i].mode, b[i].first,
                   b[i].count, b[i].kind, b[i].mesh);
}

inline void indices(std::string &out, const char *name, const uint32_t *idx, int32_t n) {
    out += fmt("%s indices %d\n", name, n);
    // At most 24 indices go on a line, which keeps text differences short: 30 indices print as a
    // line of 24 and a line of 6.
    for (int32_t i = 0; i < n; i += 24) {
        out += " ";
        for (int32_t k = i; k < n && k < i + 24; k++) out += fmt(" %u", idx[k]);
        out += "\n";
    }
}

inline void stream(std::string &out, const char *name, const tarn_gpu_stream &s) {
    out += fmt("%s vertices %d\n", name, s.vertex_count);
    for (int32_t i = 0; i < s.vertex_count; i++) {
        const tarn_gpu_vertex &v = s.vertices[i];
        // The depth gets seven significant digits where plain %g gives six, so that depths lying
        // close together remain distinguishable in the text.
        out += fmt("  %g %g %.7g  %g %g  row %g  %02x%02x%02x %d  w %g  tex %u %u %u %u pal %u %u kind %u scene %u\n",
                   v.x, v.y, v.z, v.u, v.v, v.row, v.r, v.g, v.b, v.shaded, v.w, v.tex.x, v.tex.y, v.tex.width,
                   v.tex.height, v.tex.pal_base, v.tex.pal_rows, v.tex.kind, v.tex.scene);
    }
    indices(out, name, s.indices, s.index_count);
    batches(out, name, s.batches, s.batch_count);
}

inline void rects(std::string &out, const char *name, const tarn_gpu_rect *r, int32_t n) {
    out += fmt("%s %d\n", name, n);
    for (int32_t i = 0; i < n; i++)
        out += fmt("  %u %u %u %u %06x\n", r[i].x, r[i].y, r[i].width, r[i].height, r[i].rgb);
}

// The frame as the back end's end sees it: streams, lists, rectangles, atlas places.
inline std::string frame_text(const tarn_gl *gl) {
    const tarn_gpu_frame &f = gl->frame;
    std::string out = fmt("frame %d clear %06x order %d order_count %d step_count %d screen %dx%d flat %dx%d\n",
                          gl->frames, f.clear, f.order, f.order_count, f.step_count, f.screen_width, f.screen_height,
                          f.flat_width, f.flat_height);
    stream(out, "main", f.main);
    stream(out, "screen", f.screen);
    stream(out, "flat", f.flat);
    indices(out, "holes", f.holes.indices, f.holes.index_count);
    batches(out, "holes", f.holes.batches, f.holes.batch_count);
    indices(out, "blended", f.blended.indices, f.blended.index_count);
    batches(out, "blended", f.blended.batches, f.blended.batch_count);
    rects(out, "rects", f.rects, f.rect_count);
    out += fmt("atlas %dx%d rows %d used_rows %d shelves %d total %d full %d\n", gl->atlas.width, gl->atlas.height,
               gl->atlas.rows, gl->atlas.used_rows, gl->atlas.shelves.count, gl->atlas.shelves.total, gl->atlas.full);
    out += fmt("  flat texel %u %u row %u\n", f.flat_tex.x, f.flat_tex.y, f.flat_tex.pal_base);
    // Walks the slots in id order and skips empty ones, so the text does not depend on the array's
    // capacity.
    for (int32_t i = 0; i < gl->record_cap; i++) {
        const fake_tex &r = gl->records[i];
        if (r.base.kind == TARN_GPU_NONE) continue;
        out += fmt("  texture %d kind %d %dx%d rows %d atlas %d at %d %d row %d rows %d own %d%d%d palette %08x\n",
                   i + 1, r.base.kind, r.base.width, r.base.height, r.base.rows, r.base.in_atlas, r.base.atlas_x,
                   r.base.atlas_y, r.base.atlas_row, r.base.atlas_rows, r.own_index, r.own_palette, r.own_direct,
                   r.palette_hash);
    }
    return out;
}

// The bounding box {x0, y0, x1, y1} of the last frame's screen-layer vertices of one colour
// 0xRRGGBB (1e9 and -1e9 when none has it).
inline std::vector<float> screen_box(const tarn_gl *gl, uint32_t rgb) {
    // The box starts inside out, so the first matching vertex replaces all four values.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    const tarn_gpu_stream &s = gl->frame.screen;
    for (int32_t i = 0; i < s.vertex_count; i++) {
        const tarn_gpu_vertex &v = s.vertices[i];
        // The three bytes are packed as 0xRRGGBB before comparing: 0x12, 0x34 and 0x56 make
        // 0x123456. Only vertices of exactly that colour count.
        if (((uint32_t)v.r << 16 | (uint32_t)v.g << 8 | v.b) != rgb) continue;
        x0 = v.x < x0 ? v.x : x0;
        y0 = v.y < y0 ? v.y : y0;
        x1 = v.x > x1 ? v.x : x1;
        y1 = v.y > y1 ? v.y : y1;
    }
    return {x0, y0, x1, y1};
}

// Writes what was added to a frame after its end. It must run before the builder starts the next
// frame, and the open flag makes a second call do nothing. For the last frame the late part
// appears only if another begin follows or a test calls this itself.
inline void close_frame(tarn_gl *gl) {
    if (!gl->open) return;
    rects(gl->text, "late rects", gl->frame.late_rects, gl->frame.late_rect_count);
    // The flat layer takes the rectangles drawn after the end.
    stream(gl->text, "flat at the next begin", gl->frame.flat);
    gl->open = false;
}

}  // namespace fake

tarn_gl *tarn_gl_create(void *(*)(const char *), int32_t, int32_t, char *, size_t) {
    tarn_gl *gl = new tarn_gl;
    // Height and palette rows both start at half of their maximum, so one clear with a wish to
    // grow already reaches the limit.
    gl->atlas.width = 1024;
    gl->atlas.height = 1024;
    gl->atlas.rows = 512;
    gl->atlas.max_height = 2048;
    gl->atlas.max_rows = 1024;
    gl->frame.atlas = &gl->atlas;
    fake::tables(gl);
    // Comes after the atlas sizes are set, as the flat colour is placed in that atlas.
    fake::reserve_flat(gl);
    return gl;
}

void tarn_gl_destroy(tarn_gl *gl) {
    if (!gl) return;
    // Each record owns the memory of its texel summary, so these are freed before the array that
    // holds them.
    for (int32_t i = 0; i < gl->record_cap; i++) tarn_texels_free(&gl->records[i].base.texels);
    tarn_free(gl->records);
    tarn_gpu_frame_free(&gl->frame);
    tarn_gpu_atlas_free(&gl->atlas);
    delete gl;
}

tarn_gpu_frame *tarn_gl_base(tarn_gl *gl) { return &gl->frame; }
void tarn_gl_set_ps1_colour(tarn_gl *gl, int on) { gl->calls.push_back(tt::call("ps1", {on})); }
void tarn_gl_set_dither(tarn_gl *gl, int on) { gl->calls.push_back(tt::call("dither", {on})); }
void tarn_gl_resize(tarn_gl *gl, int32_t w, int32_t h) {
    gl->calls.push_back(tt::call("resize", {w, h}));
    gl->frame.width = w;
    gl->frame.height = h;
}

// Takes one of four ways: free the record, update it where it lies in the atlas, keep its summary
// while placing it again after an atlas clear, or build it anew. The front's call is recorded
// first, whichever way is taken.
void tarn_gl_texture(tarn_gl *gl, int32_t id, const tarn_texture *t) {
    gl->calls.push_back(tt::call(t ? "texture" : "free", {id}));
    if (id < 1) return;
    if (!t) {
        gl->texels.erase(id);
        // An id beyond the capacity never had a record, so there is nothing to release.
        if (id > gl->record_cap) return;
    } else {
        if (!fake::cover(gl, id)) return;
        size_t n = (size_t)t->width * t->height * (t->kind == TARN_TEXTURE_RGBA ? 4 : 1);
        const uint8_t *src = t->kind == TARN_TEXTURE_RGBA ? t->pixels : t->indices;
        if (src) gl->texels[id].assign(src, src + n);
    }
    // Taken only after cover(), which may have moved the array.
    fake_tex &r = gl->records[id - 1];
    tarn_gpu_tex &b = r.base;
    bool indexed = t && t->kind == TARN_TEXTURE_INDEXED;
    // Same size, no more palette rows than it has in the atlas: palette and texels in place.
    if (indexed && b.in_atlas && (int32_t)t->width == b.width && (int32_t)t->height == b.height &&
        (int32_t)t->palette_count <= b.atlas_rows) {
        // The place stays the same, so the epoch moves only when the number of rows does. A
        // texture placed with 4 rows and now holding 2 stays here with rows 2; one with 5 rows
        // fails the test above and is placed anew.
        if ((int32_t)t->palette_count != b.rows) gl->atlas.epoch++;
        b.rows = (int32_t)t->palette_count;
        if (b.rows > 0) {
            uint8_t *rgba = tarn_gpu_palette_rgba(t);
            r.palette_hash = fake::hash_rows(rgba, (size_t)b.rows * 1024);
            tarn_free(rgba);
        }
        if (fake::ordered(gl)) tarn_gpu_tex_keep(&gl->atlas, &b, t, 0, 0, b.width, b.height, 1);
        return;
    }
    // Placed again after an atlas clear: a record of the same size keeps its summary.
    tarn_texels aside{};
    bool kept = false;
    if (t && gl->atlas.cleared && b.kind != TARN_GPU_NONE && (int32_t)t->width == b.width &&
        (int32_t)t->height == b.height) {
        if (b.kind == TARN_GPU_INDEXED && indexed && (int32_t)t->palette_count == b.rows) {
            // The summary's memory changes hands: the record's copy is zeroed so that the
            // tarn_texels_free below cannot release what aside now owns.
            aside = b.texels;
            memset(&b.texels, 0, sizeof b.texels);
            kept = true;
        } else if (b.kind == TARN_GPU_DIRECT && t->kind == TARN_TEXTURE_RGBA) {
            // RGBA textures do not live in the atlas, so clearing it took nothing from this record
            // and it stays as it is.
            return;
        }
    }
    gl->atlas.epoch++;
    tarn_texels_free(&b.texels);
    // The old place becomes unusable space until the atlas is cleared: a 64x32 texture adds 2048.
    // After a clear in_atlas is 0, so a texture placed again adds nothing.
    if (b.in_atlas) gl->atlas.lost += (int64_t)b.width * b.height;
    // Clears the own flags and the hash as well, so nothing of the previous texture shows in the
    // text.
    memset(&r, 0, sizeof r);
    // A freed or zero-sized texture ends here with an empty record.
    if (!t || !t->width || !t->height) {
        if (kept) tarn_texels_free(&aside);
        return;
    }
    b.width = (int32_t)t->width;
    b.height = (int32_t)t->height;
    if (t->kind == TARN_TEXTURE_RGBA) {
        uint8_t *rgba = tarn_gpu_direct_rgba(t);
        // If the conversion fails the record counts as no texture, and frame_text leaves it out.
        b.kind = rgba ? TARN_GPU_DIRECT : TARN_GPU_NONE;
        r.own_direct = rgba ? 1 : 0;
        r.palette_hash = fake::hash_rows(rgba, (size_t)b.width * b.height * 4);
        tarn_free(rgba);
    } else {
        b.kind = TARN_GPU_INDEXED;
        b.rows = (int32_t)t->palette_count;
        if (b.rows > 0) {
            uint8_t *rgba = tarn_gpu_palette_rgba(t);
            if (!rgba) b.kind = TARN_GPU_NONE;
            r.palette_hash = fake::hash_rows(rgba, (size_t)b.rows * 1024);
            tarn_free(rgba);
        }
        // Without room in the atlas the texture is still usable: it gets an index texture of its
        // own, and a palette of its own when it has rows.
        if (b.kind != TARN_GPU_NONE && !tarn_gpu_atlas_put(&gl->atlas, &b)) {
            r.own_index = 1;
            r.own_palette = b.rows > 0 ? 1 : 0;
        }
    }
    if (kept) {
        // The texels did not change in the clear, so the summary goes back as it was and the work
        // of building it again is saved.
        b.texels = aside;
        return;
    }
    if (fake::ordered(gl) && b.kind != TARN_GPU_NONE)
        tarn_gpu_tex_keep(&gl->atlas, &b, t, 0, 0, b.width, b.height, b.kind == TARN_GPU_INDEXED);
}

// Returns 1 only if the new palette can replace the old one in place; 0 makes the front send the
// whole texture. The checks come before any change, so a refusal leaves the record untouched.
int tarn_gl_texture_palette(tarn_gl *gl, int32_t id, const tarn_texture *t) {
    gl->calls.push_back(tt::call("palette", {id}));
    if (!t || id < 1 || id > gl->record_cap) return 0;
    fake_tex &r = gl->records[id - 1];
    tarn_gpu_tex &b = r.base;
    if (b.kind != TARN_GPU_INDEXED || t->kind != TARN_TEXTURE_INDEXED || (int32_t)t->width != b.width ||
        (int32_t)t->height != b.height || (int32_t)t->palette_count != b.rows || b.rows < 1)
        return 0;
    // There must be a palette to overwrite, either rows in the atlas or a palette texture of its
    // own.
    if (!b.in_atlas && !r.own_palette) return 0;
    // With ordered drawing, a palette that the existing summary cannot carry over is refused, so
    // the summary gets rebuilt with the texture.
    if (fake::ordered(gl) && !tarn_texels_palette_keeps(&b.texels, t, b.rows)) return 0;
    uint8_t *rgba = tarn_gpu_palette_rgba(t);
    if (!rgba) return 0;
    r.palette_hash = fake::hash_rows(rgba, (size_t)b.rows * 1024);
    tarn_free(rgba);
    if (fake::ordered(gl)) tarn_texels_palette(&b.texels, t, b.rows, &gl->atlas.texel_gen);
    return 1;
}

int tarn_gl_texture_read(tarn_gl *gl, int32_t id, void *out) {
    gl->calls.push_back(tt::call("read", {id}));
    auto it = gl->texels.find(id);
    // With no copy for this id, out is left unwritten and the 0 tells the front that the pixels
    // are unavailable.
    if (it == gl->texels.end()) return 0;
    memcpy(out, it->second.data(), it->second.size());
    return 1;
}

// Accepts a texel edit when the record still matches the texture and the rectangle lies inside it,
// and answers 1 so that the front uploads later. Otherwise the whole texture is sent at once and
// the 0 says that nothing is pending.
int tarn_gl_texture_rect_texels(tarn_gl *gl, int32_t id, const tarn_texture *t, int32_t x, int32_t y, int32_t w,
                                int32_t h) {
    gl->calls.push_back(tt::call("rect", {id, x, y, w, h}));
    tarn_gpu_tex *b = id >= 1 && id <= gl->record_cap ? &gl->records[id - 1].base : nullptr;
    // The sums are made in 64 bits, because x + w near the int32_t limit would overflow and could
    // slip past the bounds test.
    if (b && t && b->kind == TARN_GPU_INDEXED && t->kind == TARN_TEXTURE_INDEXED && (int32_t)t->width == b->width &&
        (int32_t)t->height == b->height && x >= 0 && y >= 0 && w > 0 && h > 0 && (int64_t)x + w <= b->width &&
        (int64_t)y + h <= b->height) {
        if (t->indices) {
            std::vector<uint8_t> &copy = gl->texels[id];
            // The texture already contains the edit, so the whole copy is taken again. A later
            // eviction and fetch-back then returns the edited texels.
            copy.assign(t->indices, t->indices + (size_t)t->width * t->height);
        }
        // The summary follows the edited rectangle right away, without waiting for the upload, so
        // the builder can work with current texels in this frame.
        if (fake::ordered(gl)) tarn_gpu_tex_keep(&gl->atlas, b, t, x, y, w, h, 0);
        return 1;
    }
    if (t) tarn_gl_texture(gl, id, t);
    return 0;
}

void tarn_gl_texture_rect_upload(tarn_gl *gl, int32_t id, const tarn_texture *, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
    // Recording is enough here, as tarn_gl_texture_rect_texels has already taken the texels.
    gl->calls.push_back(tt::call("upload", {id, x, y, w, h}));
}

void tarn_gl_atlas_clear(tarn_gl *gl) {
    gl->calls.push_back("atlas_clear");
    tarn_gpu_atlas &a = gl->atlas;
    // Doubles up to the limit: 1024 becomes 2048, and a further wish leaves it at 2048. The sizes
    // change before the atlas is emptied, so it starts again with the new ones.
    if (a.want_taller) a.height = 2 * a.height < a.max_height ? 2 * a.height : a.max_height;
    if (a.want_rows) a.rows = 2 * a.rows < a.max_rows ? 2 * a.rows : a.max_rows;
    tarn_gpu_atlas_empty(&a);
    // Only the place is dropped. Kind, size, rows and summary stay, which lets tarn_gl_texture
    // recognise the same texture when it is sent again.
    for (int32_t i = 0; i < gl->record_cap; i++) gl->records[i].base.in_atlas = 0;
    fake::reserve_flat(gl);
}

int tarn_gl_reads_textures(tarn_gl *) { return 1; }
int tarn_gl_mesh_capable(tarn_gl *gl) { return gl->mesh_capable; }

void tarn_gl_mesh_records(tarn_gl *gl, const void *records, int32_t first, int32_t count, int32_t total) {
    gl->mesh_calls.push_back(tt::call("records", {first, count, total}));
    if (!records || total <= 0) return;
    const uint32_t *w = (const uint32_t *)records;
    // The copy covers all faces from the start of records, whatever first and count say, so the
    // pointer must reach total * 32 words. Those two are only noted in mesh_calls.
    gl->mesh_records.assign(w, w + (size_t)total * 32);
}

void tarn_gl_mesh_frame(tarn_gl *gl, const uint32_t *, const uint32_t *, const uint32_t *, const float *,
                        int original) {
    gl->mesh_calls.push_back(tt::call("mesh_frame", {original}));
    gl->frame.meshes_drawn = 1;
    // Any value other than 0 is stored as 1, while mesh_calls keeps the value as it was passed.
    gl->frame.meshes_original = (uint8_t)(original ? 1 : 0);
}

int32_t tarn_gl_max_frame(tarn_gl *) { return 8192; }

void tarn_gl_begin(tarn_gl *gl, uint32_t clear) {
    gl->calls.push_back(tt::call("begin", {(long)clear}));
    // The finished frame's late rectangles and flat layer must be written down before
    // tarn_gpu_frame_begin starts the streams over.
    fake::close_frame(gl);
    tarn_gpu_frame_begin(&gl->frame, clear);
}

void tarn_gl_frame_used(tarn_gl *gl) { gl->calls.push_back("frame_used"); }
void tarn_gl_flat_bake(tarn_gl *gl, int later) { gl->calls.push_back(tt::call("flat_bake", {later})); }

// The end of a frame as the back end draws it: rectangles become quads at the back, then the
// frame is written down.
void tarn_gl_end(tarn_gl *gl) {
    gl->calls.push_back("end");
    tarn_gpu_frame &f = gl->frame;
    f.ended = 1;
    // Applies to the quads of the loop below only and is set back to 0 after it, so later quads do
    // not land at the back.
    f.quad_depth = 1.0f;
    for (int32_t i = 0; i < f.rect_count; i++)
        tarn_gpu_frame_quad(&f, f.rects[i].x, f.rects[i].y, f.rects[i].width, f.rects[i].height, f.rects[i].rgb);
    f.quad_depth = 0.0f;
    if (gl->write_text) {
        // Written after the loop, so the rectangles appear in the text twice: in their own list
        // and as quads in a vertex stream.
        gl->text += fake::frame_text(gl);
        gl->open = true;
    }
    // Counted after the text is written, so the first frame is called frame 0. Frames count even
    // when write_text is off.
    gl->frames++;
}

int tarn_gl_read(tarn_gl *gl, uint32_t *) {
    gl->calls.push_back("read_frame");
    // Reports success without writing pixels, so a test using this fake can check that a read was
    // requested but not what it returned.
    return 1;
}
int tarn_gl_read_rect(tarn_gl *gl, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *) {
    gl->calls.push_back(tt::call("read_rect", {x, y, w, h}));
    return 1;
}
void tarn_gl_release_readback(tarn_gl *gl) {
    gl->calls.push_back("release");
    // The builder's own memory is trimmed here too; the text written so far is a separate copy and
    // stays.
    tarn_gpu_frame_trim(&gl->frame);
}

// The rest of the back end's operations, recorded, so that a program linking this fake never
// needs the real back end for them.
void tarn_gl_use_aux(tarn_gl *gl, int on) { gl->calls.push_back(tt::call("aux", {on})); }
int tarn_gl_is_es(const tarn_gl *) { return 0; }
int tarn_gl_is_es2(const tarn_gl *) { return 0; }
const char *tarn_gl_driver(const tarn_gl *) { return "recording"; }
const char *tarn_gl_name(const tarn_gl *) { return "OpenGL 3.3"; }
// Tells how the current frame was actually built, unlike fake::ordered, which asks whether ordered
// drawing is allowed.
int tarn_gl_frame_ordered(tarn_gl *gl) { return gl->frame.order == TARN_GPU_ORDERED ? 1 : 0; }
void tarn_gl_finish(tarn_gl *gl) { gl->calls.push_back("finish"); }
void tarn_gl_present(tarn_gl *gl, int32_t ww, int32_t wh, int smooth, int32_t x, int32_t y, int32_t w, int32_t h) {
    gl->calls.push_back(tt::call("present", {ww, wh, smooth, x, y, w, h}));
}
void tarn_gl_set_window_framebuffer(tarn_gl *gl, uint32_t fb, uint32_t rb) {
    gl->calls.push_back(tt::call("window_framebuffer", {(long)fb, (long)rb}));
}
void tarn_gl_upload_frame(tarn_gl *gl, const uint32_t *, int32_t w, int32_t h) {
    gl->calls.push_back(tt::call("upload_frame", {w, h}));
}
void tarn_gl_take_stats(tarn_gl *, uint32_t *draws, uint32_t *vertices) {
    // Nothing is drawn on a GPU, so both counts are 0; either pointer may be null.
    if (draws) *draws = 0;
    if (vertices) *vertices = 0;
}
// No shader effects: a request for one is refused with its reason, none is the success of no
// effect, and the effects stay off.
int tarn_gl_set_effect(tarn_gl *gl, const tarn_fx_glsl *request, char *error, size_t error_size) {
    gl->calls.push_back(tt::call("effect", {request ? 1 : 0}));
    if (request && error && error_size) std::snprintf(error, error_size, "the recording back end has no shader effects");
    return request ? 0 : 1;
}
int tarn_gl_set_screen_effect(tarn_gl *gl, const tarn_fx_glsl *request, char *error, size_t error_size) {
    gl->calls.push_back(tt::call("screen_effect", {request ? 1 : 0}));
    if (request && error && error_size) std::snprintf(error, error_size, "the recording back end has no shader effects");
    return request ? 0 : 1;
}
void tarn_gl_set_effect_params(tarn_gl *, const float *, int32_t) {}
void tarn_gl_set_screen_effect_params(tarn_gl *, const float *, int32_t) {}
void tarn_gl_set_time(tarn_gl *, float) {}
int tarn_gl_effect_on(const tarn_gl *) { return 0; }
int tarn_gl_screen_effect_on(const tarn_gl *) { return 0; }
