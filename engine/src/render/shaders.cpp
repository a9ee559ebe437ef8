// Shader effects. The effect files are Lua modules run in their own sandboxed script state,
// one per file, whose only search path is their folder; their tables are read with raw accesses
// only, so no metamethod of a file's table runs outside the state's protected calls. Every
// problem of a file is logged with its folder and stem and costs only that effect or parameter.
// Folder listings are sorted before the first 48 names are taken, so the same files load on
// every filesystem. "shaders.txt" is written through a temporary and a rename.
#include "render/shaders.h"

#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "script/pages.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/core.h"
#include "util/dirs.h"

#include <lua.hpp>

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns folders of effect files into one table of definitions, keeps a chosen effect for row 0
// (scene) and row 1 (screen) with its parameter values, and hands both to the backend that draws.
// A scan fills the table and restores the saved choice; later changes write the file and raise a
// generation number. The sync compares that number and the backend's address with those it last
// saw, and sets effects again when either differs. All of this shares one global state without a
// lock, so calls must not overlap.
extern char **environ;

namespace {

// Longest folder path in bytes that scan_folder accepts; the path buffers further down are sized
// to hold it plus a file name.
constexpr size_t PATH_CUT = 1200;
// read_whole wants fewer bytes than its limit, so a stage file may have at most 1048575.
constexpr long STAGE_FILE_MAX = 1048576;
// Passed to read_whole as SPV_MAX + 1, so a build of exactly this many bytes is still read.
constexpr long SPV_MAX = 4194303;

// The first `count` entries of `defs` are live and own their texts and words. Other fields refer
// to effects by index into `defs`, so an index is meaningful only until the next scan.
struct shaders_state {
    tarn_shader_def defs[TARN_SHADERS_MAX];
    int count;
    // Index of the chosen effect by row, -1 for off.
    int32_t current[2] = {-1, -1};
    // By row and parameter, the index of the chosen value in that parameter's `values`, not the
    // value itself.
    int32_t param[2][8];
    // Raised by a scan and by each change of choice or value; the sync compares it with `seen`.
    uint32_t gen;
    // The sync's memory.
    const void *last;
    // The generation the last sync acted on.
    uint32_t seen;
    uint8_t available, vulkan, es2;
    // The effect the backend last accepted by row. It can differ from `current` until the next
    // sync, and that difference decides between a full set and a mere update of values.
    int32_t applied[2] = {-1, -1};
};
shaders_state S;

// Zeroing afterwards clears the owned pointers, so the entry can be reused or freed again.
void def_free(tarn_shader_def *d) {
    tarn_free(d->shade);
    tarn_free(d->post);
    tarn_free(d->screen);
    tarn_free(d->shade_spv);
    tarn_free(d->post_spv);
    tarn_free(d->screen_spv);
    memset(d, 0, sizeof *d);
}

void drop_spirv(tarn_shader_def *d) {
    tarn_free(d->shade_spv);
    tarn_free(d->post_spv);
    tarn_free(d->screen_spv);
    d->shade_spv = d->post_spv = d->screen_spv = nullptr;
    d->shade_words = d->post_words = d->screen_words = 0;
}

// A scene effect has a shade or post stage; a screen effect the screen stage alone.
int row_of(const tarn_shader_def *d) { return d->screen ? 1 : 0; }

// `size` must be at least 1, since `size - 1` would wrap at 0. The text may not overlap the
// output, because of the memcpy.
void cut_copy(char *out, size_t size, const char *text) {
    size_t n = strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

// `len` is taken as given, so bytes after an embedded zero are copied too; the caller frees the
// result with tarn_free.
char *dup_text(const char *text, size_t len) {
    char *c = (char *)tarn_alloc(len + 1);
    if (!c) return nullptr;
    memcpy(c, text, len);
    c[len] = 0;
    return c;
}

// The whole file when it is shorter than `limit` bytes; null otherwise.
char *read_whole(const char *path, long limit, long *size) {
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    char *data = nullptr;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    if (n >= 0 && n < limit && fseek(f, 0, SEEK_SET) == 0) {
        data = (char *)tarn_alloc((size_t)n + 1);
        if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
            tarn_free(data);
            data = nullptr;
        }
        if (data) data[n] = 0;
    }
    fclose(f);
    if (size) *size = n;
    return data;
}

// The value at t[key] by raw access, pushed; its type.
int raw_field(lua_State *L, int t, const char *key) {
    lua_pushstring(L, key);
    return lua_rawget(L, t);
}

// Asks for a real string, so a number is not converted. On false `out` is untouched, which lets
// callers put a default there first.
bool string_field(lua_State *L, int t, const char *key, char *out, size_t size) {
    bool ok = raw_field(L, t, key) == LUA_TSTRING;
    if (ok) cut_copy(out, size, lua_tostring(L, -1));
    lua_pop(L, 1);
    return ok;
}

// Ids are written to the choice file as words parted by spaces and read back with %63s, so a space
// in one would break its line.
bool valid_id(const char *id) {
    if (!id[0]) return false;
    for (const char *p = id; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

// The index of the value nearest to v, the earliest on a tie.
int32_t nearest(const tarn_shader_param &p, double v) {
    // For values 0, 0.5 and 1, v = 0.75 is equally far from the last two; the strict comparison
    // keeps index 1.
    int32_t best = 0;
    for (int32_t i = 1; i < p.count; i++)
        if (std::fabs((double)p.values[i] - v) < std::fabs((double)p.values[best] - v)) best = i;
    return best;
}

// One parameter table at index t; false when it has no valid id or no values.
bool read_param(lua_State *L, int t, tarn_shader_param *p) {
    memset(p, 0, sizeof *p);
    if (!string_field(L, t, "id", p->id, sizeof p->id) || !valid_id(p->id)) return false;
    if (!string_field(L, t, "label", p->label, sizeof p->label)) cut_copy(p->label, sizeof p->label, p->id);
    if (raw_field(L, t, "values") == LUA_TTABLE) {
        int v = lua_gettop(L);
        // Takes values from index 1 until the first entry that is not a number, at most 8. With
        // {1, 2, "x", 4} two values remain.
        while (p->count < 8) {
            bool number = lua_rawgeti(L, v, p->count + 1) == LUA_TNUMBER;
            if (number) p->values[p->count++] = (float)lua_tonumber(L, -1);
            lua_pop(L, 1);
            if (!number) break;
        }
    }
    lua_pop(L, 1);
    if (p->count < 1) return false;
    bool labels = raw_field(L, t, "labels") == LUA_TTABLE;
    // The top is the `labels` field whatever its type; it is indexed only when it is a table, and
    // popped after the loop in either case.
    int lt = lua_gettop(L);
    for (int32_t i = 0; i < p->count; i++) {
        // Labels are optional one by one: a missing or non-string entry falls back to the number's
        // text, so 0.5 shows as "0.5".
        bool given = labels && lua_rawgeti(L, lt, i + 1) == LUA_TSTRING;
        if (given)
            cut_copy(p->value_labels[i], sizeof p->value_labels[i], lua_tostring(L, -1));
        else
            snprintf(p->value_labels[i], sizeof p->value_labels[i], "%g", (double)p->values[i]);
        if (labels) lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // The default is given as a value, not an index, and need not match exactly: 0.6 among 0, 0.5
    // and 1 selects index 1.
    if (raw_field(L, t, "default") == LUA_TNUMBER && p->count > 1) p->default_index = nearest(*p, lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

// A stage's text: the field itself, else the file "<stage>_file" names in the folder.
char *read_stage(lua_State *L, int t, const char *stage, const char *folder) {
    // Text in the table wins over a file. Both ways return a buffer of the caller's own, which
    // outlives the Lua state.
    if (raw_field(L, t, stage) == LUA_TSTRING) {
        size_t len = 0;
        const char *s = lua_tolstring(L, -1, &len);
        char *c = dup_text(s, len);
        lua_pop(L, 1);
        return c;
    }
    lua_pop(L, 1);
    char key[16], name[256];
    snprintf(key, sizeof key, "%s_file", stage);
    // A name containing ".." gives no text, just as a missing or empty one does. The remaining
    // name is joined to the folder, so a leading slash does not make it absolute.
    if (!string_field(L, t, key, name, sizeof name) || !name[0] || strstr(name, "..")) return nullptr;
    char path[1600];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    return read_whole(path, STAGE_FILE_MAX, nullptr);
}

// 32-bit FNV-1a over the text up to its terminator, leaving out carriage returns so that LF and
// CRLF copies of a text hash alike. The .spv build stores the same hash, so a change here would
// make existing builds mismatch.
uint32_t text_hash(const char *text) {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == 0x0d) continue;
        h = (h ^ *p) * 16777619u;
    }
    return h;
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of `p` matters.
uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads and checks the ".spv" build beside the effect; false (words dropped) when one exists
// and does not belong to the effect's texts.
bool read_spirv(tarn_shader_def *d, const char *path) {
    FILE *probe = fopen(path, "rb");
    // A missing build counts as success and leaves the word pointers null, which has_spirv later
    // reports as not runnable under Vulkan.
    if (!probe) return true;  // no build: OpenGL's alone, nothing to say
    fclose(probe);
    long size = 0;
    unsigned char *f = (unsigned char *)read_whole(path, SPV_MAX + 1, &size);
    if (!f) return false;
    // The size test comes first because the other terms read the 16 header bytes: a tag, a
    // version, the parameter count and the stage count.
    bool ok = size >= 16 && memcmp(f, "TWFX", 4) == 0 && le32(f + 4) == 2 &&
              le32(f + 8) == (uint32_t)d->param_count && le32(f + 12) <= 3;
    long at = 16;
    if (ok) {
        // One 32-byte zero-padded id per parameter, in the effect's order. With two parameters the
        // stages begin at 16 + 2 * 32 = 80.
        for (int32_t i = 0; i < d->param_count && ok; i++, at += 32) {
            char id[32] = {};
            cut_copy(id, sizeof id, d->params[i].id);
            ok = at + 32 <= size && memcmp(f + at, id, 32) == 0;
        }
    }
    const char *texts[3] = {d->shade, d->post, d->screen};
    uint32_t **words[3] = {&d->shade_spv, &d->post_spv, &d->screen_spv};
    int64_t *counts[3] = {&d->shade_words, &d->post_words, &d->screen_words};
    uint32_t stages = ok ? le32(f + 12) : 0;
    for (uint32_t s = 0; s < stages && ok; s++) {
        // A stage record is three words (stage number, text hash, word count) and then its SPIR-V
        // words. At offset 80 with 100 words it takes 12 + 400 bytes, so the next one starts at
        // 492.
        ok = at + 12 <= size;
        uint32_t stage = ok ? le32(f + at) : 3;
        // The range test precedes the array lookups. A stage the effect lacks, a repeated stage or
        // a hash of some other text fails the whole build; a repeat would otherwise leak the first
        // buffer.
        ok = ok && stage < 3 && texts[stage] && !*words[stage] && le32(f + at + 4) == text_hash(texts[stage]);
        uint64_t n = ok ? le32(f + at + 8) : 0;
        // Computed in 64 bits, so a huge word count cannot wrap and pass the size test.
        ok = ok && n > 0 && (uint64_t)at + 12 + n * 4 <= (uint64_t)size;
        if (!ok) break;
        *words[stage] = (uint32_t *)tarn_alloc((size_t)n * 4);
        ok = *words[stage] != nullptr;
        for (uint64_t i = 0; ok && i < n; i++) (*words[stage])[i] = le32(f + at + 12 + 4 * i);
        *counts[stage] = (int64_t)n;
        at += 12 + (long)n * 4;
    }
    // A stage with text but no words makes the build fail as well: an effect has all its stages
    // for Vulkan or none.
    for (int s = 0; s < 3 && ok; s++) ok = !texts[s] || *words[s];
    tarn_free(f);
    if (!ok) drop_spirv(d);
    return ok;
}

// The effect stems of a folder: of the names of 5 to 63 bytes ending in ".lua", the first 48 in
// byte order. All of them are sorted before the cut, so the listing's own order does not matter.
struct stem_list {
    char (*names)[64] = nullptr;
    int count = 0, cap = 0;
    ~stem_list() { tarn_free(names); }
};

int by_bytes(const void *a, const void *b) { return strcmp((const char *)a, (const char *)b); }

// Adds nothing when the folder cannot be opened. If the list cannot grow, the names gathered so
// far are kept, sorted and used.
void effect_stems(const char *folder, stem_list *out) {
    DIR *dir = opendir(folder);
    if (!dir) return;
    while (dirent *e = readdir(dir)) {
        size_t n = strlen(e->d_name);
        // Five bytes is the least that leaves a stem before ".lua"; 63 bounds the stem to 59,
        // which fits a 64-byte entry with its terminator.
        if (n < 5 || n > 63 || strcmp(e->d_name + n - 4, ".lua") != 0) continue;
        if (out->count == out->cap) {
            int cap = out->cap ? out->cap * 2 : 64;
            char(*grown)[64] = (char(*)[64])tarn_realloc(out->names, (size_t)cap * 64);
            if (!grown) break;
            out->names = grown;
            out->cap = cap;
        }
        memcpy(out->names[out->count], e->d_name, n - 4);
        out->names[out->count++][n - 4] = 0;
    }
    closedir(dir);
    if (out->count) qsort(out->names, (size_t)out->count, 64, by_bytes);
    if (out->count > TARN_SHADER_FILES_MAX) out->count = TARN_SHADER_FILES_MAX;
}

// Takes over the buffers of `d`, whose contents the caller must not use or free afterwards. An
// effect with a known id replaces the earlier one at the same index, so a later folder overrides
// an earlier one; when the table is full a new id is freed instead.
void add_def(tarn_shader_def *d) {
    for (int i = 0; i < S.count; i++) {
        if (strcmp(S.defs[i].id, d->id) != 0) continue;
        def_free(&S.defs[i]);
        S.defs[i] = *d;
        return;
    }
    if (S.count < TARN_SHADERS_MAX)
        S.defs[S.count++] = *d;
    else
        def_free(d);
}

// Runs one module and adds its definition, or logs why not. The texts and labels are copied out
// before the script state is destroyed, so nothing in the definition points into Lua.
void load_effect(const char *folder, const char *s) {
    const char *dirs[1] = {folder};
    tarn_script *script = tarn_script_create(dirs, 1);
    if (!script) return;
    lua_State *L = tarn_script_state(script);
    if (!tarn_script_require(script, s)) {
        tarn_log_at(TARN_LOG_ERROR, "shaders: %s/%s.lua: %s\n", folder, s, tarn_script_error(script));
        tarn_script_destroy(script);
        return;
    }
    if (lua_type(L, -1) != LUA_TTABLE) {
        tarn_log_at(TARN_LOG_ERROR, "shaders: %s/%s.lua: does not return a table\n", folder, s);
        tarn_script_destroy(script);
        return;
    }
    int t = lua_gettop(L);
    tarn_shader_def d;
    memset(&d, 0, sizeof d);
    // The stem is the id, and also the name until the table's own "name" field replaces it.
    cut_copy(d.id, sizeof d.id, s);
    cut_copy(d.name, sizeof d.name, s);
    string_field(L, t, "name", d.name, sizeof d.name);
    string_field(L, t, "description", d.description, sizeof d.description);
    if (raw_field(L, t, "params") == LUA_TTABLE) {
        int pt = lua_gettop(L);
        // `i` walks the Lua list while `param_count` counts accepted entries, so a bad parameter
        // is logged and skipped without leaving a gap. The first entry that is not a table ends
        // the list.
        for (int i = 1; d.param_count < 8; i++) {
            if (lua_rawgeti(L, pt, i) != LUA_TTABLE) {
                lua_pop(L, 1);
                break;
            }
            if (read_param(L, lua_gettop(L), &d.params[d.param_count]))
                d.param_count++;
            else
                tarn_log_at(TARN_LOG_ERROR,
                            "shaders: %s/%s.lua: parameter %d needs an id (letters, digits, _) and values\n", folder,
                            s, i);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    d.shade = read_stage(L, t, "shade", folder);
    d.post = read_stage(L, t, "post", folder);
    d.screen = read_stage(L, t, "screen", folder);
    // Closed before the checks that follow, so their early returns have just the definition left
    // to free.
    tarn_script_destroy(script);
    if (d.screen && (d.shade || d.post)) {
        tarn_log_at(TARN_LOG_ERROR,
                    "shaders: %s/%s.lua: a screen shader has the screen stage alone (shade and post are a scene "
                    "shader's)\n",
                    folder, s);
        def_free(&d);
        return;
    }
    if (!d.shade && !d.post && !d.screen) {
        tarn_log_at(TARN_LOG_ERROR, "shaders: %s/%s.lua: no stage (shade, post or screen)\n", folder, s);
        def_free(&d);
        return;
    }
    char spv[1400];
    snprintf(spv, sizeof spv, "%.1200s/%.100s.spv", folder, s);
    // Needs the stage texts and parameters read above, since the build is checked against them. A
    // mismatch costs the Vulkan words and the effect is still added.
    if (!read_spirv(&d, spv))
        tarn_log_at(TARN_LOG_ERROR,
                    "shaders: %s is not %s.lua's build: run tools/vk_effect.py on it (the effect is OpenGL's alone "
                    "until then)\n",
                    spv, s);
    add_def(&d);
}

void scan_folder(const char *base) {
    if (!base || !base[0]) return;
    char folder[PATH_CUT + 2];
    // snprintf returns the length the full path would need, which is how the test below notices a
    // cut.
    int n = snprintf(folder, sizeof folder, "%s/shaders", base);
    // A path cut short could name another folder: such a folder is skipped.
    if (n < 0 || (size_t)n > PATH_CUT) {
        tarn_log_at(TARN_LOG_ERROR, "shaders: a shaders folder's path is longer than %d bytes: skipped (%.100s...)\n",
                    (int)PATH_CUT, folder);
        return;
    }
    stem_list stems;
    effect_stems(folder, &stems);
    for (int i = 0; i < stems.count; i++) load_effect(folder, stems.names[i]);
}

// Clears all eight slots first, so values of the previous effect do not linger behind a shorter
// parameter list. Call it after `current[row]` is set, because the defaults come from the new
// effect.
void reset_params(int row) {
    for (int i = 0; i < 8; i++) S.param[row][i] = 0;
    int32_t c = S.current[row];
    if (c < 0) return;
    for (int32_t i = 0; i < S.defs[c].param_count; i++) S.param[row][i] = S.defs[c].params[i].default_index;
}

// Restores the choice by id and by value, so it survives a changed order of effects or values. An
// effect line must come before its param lines: it selects the effect and resets the values, and a
// param line counts only for an effect already selected.
void read_choice() {
    const char *path = tarn_config_path("shaders.txt");
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char a[64], b[64];
        double v = 0;
        if (sscanf(line, "effect %63s", a) == 1 || sscanf(line, "screen %63s", a) == 1) {
            int n = tarn_shaders_find(a);
            if (n < 0) continue;
            // The row comes from the effect itself, not from the keyword, so an effect that
            // changed its kind lands in its present row.
            int row = row_of(&S.defs[n]);
            S.current[row] = n;
            reset_params(row);
        } else if (sscanf(line, "param %63s %63s %lf", a, b, &v) == 3) {
            for (int row = 0; row < 2; row++) {
                int32_t c = S.current[row];
                if (c < 0 || strcmp(S.defs[c].id, a) != 0) continue;
                for (int32_t i = 0; i < S.defs[c].param_count; i++)
                    if (strcmp(S.defs[c].params[i].id, b) == 0) S.param[row][i] = nearest(S.defs[c].params[i], v);
            }
        }
    }
    fclose(f);
}

void write_choice() {
    const char *dir = tarn_config_dir();
    const char *path = tarn_config_path("shaders.txt");
    if (!dir || !path || !tarn_make_dirs(dir)) return;
    char target[1100], tmp[1400];
    snprintf(target, sizeof target, "%s", path);
    FILE *f = tarn_atomic_open(target, tmp, sizeof tmp, "w");
    if (!f) {
        tarn_log_at(TARN_LOG_ERROR, "shaders: %s could not be written\n", target);
        return;
    }
    // Each effect line is followed by its params, the order read_choice depends on. Values are
    // stored rather than indices; a row that is off writes no line.
    fprintf(f, "# shader effects (EXTRA > SHADERS): the scene shader, the screen shader\n");
    static const char *const keyword[2] = {"effect", "screen"};
    for (int row = 0; row < 2; row++) {
        int32_t c = S.current[row];
        if (c < 0) continue;
        const tarn_shader_def &d = S.defs[c];
        fprintf(f, "%s %s\n", keyword[row], d.id);
        for (int32_t i = 0; i < d.param_count; i++)
            fprintf(f, "param %s %s %g\n", d.id, d.params[i].id, (double)d.params[i].values[S.param[row][i]]);
    }
    if (!tarn_atomic_close(f, tmp, target, 1)) tarn_log_at(TARN_LOG_ERROR, "shaders: %s could not be written\n", target);
}

// Call after the state holds the new choice, because the file is written from it. The higher
// generation makes the next sync act.
void changed() {
    write_choice();
    S.gen++;
}

bool has_spirv(const tarn_shader_def *d) {
    return (d->shade_spv || d->post_spv) ? true : d->screen_spv != nullptr;
}

// Borrows the texts and ids from the definition, so a request must be used before the next scan
// frees them. Stored value indices become the actual numbers here.
tarn_fx_glsl glsl_request(const tarn_shader_def *d, int row) {
    tarn_fx_glsl r{};
    if (row == 0) {
        r.shade = d->shade;
        r.post = d->post;
    } else {
        r.screen = d->screen;
    }
    r.param_count = d->param_count;
    for (int32_t i = 0; i < d->param_count; i++) {
        r.param_ids[i] = d->params[i].id;
        r.values[i] = d->params[i].values[S.param[row][i]];
    }
    return r;
}

// The Vulkan counterpart of glsl_request: it passes values by position, without the ids, which is
// why read_spirv insists on the same parameter order.
tarn_fx_spirv spirv_request(const tarn_shader_def *d, int row) {
    tarn_fx_spirv r{};
    if (row == 0) {
        r.shade = d->shade_spv;
        r.shade_words = d->shade_words;
        r.post = d->post_spv;
        r.post_words = d->post_words;
    } else {
        r.screen = d->screen_spv;
        r.screen_words = d->screen_words;
    }
    r.param_count = d->param_count;
    for (int32_t i = 0; i < d->param_count; i++) r.values[i] = d->params[i].values[S.param[row][i]];
    return r;
}

}  // namespace

// Frees the old definitions, then loads the engine's folder before the mod folders in their given
// order, so that a mod can replace an engine effect of the same id. Pointers from tarn_shaders_get
// are stale afterwards.
int tarn_shaders_scan(void) {
    for (int i = 0; i < S.count; i++) def_free(&S.defs[i]);
    S.count = 0;
    scan_folder(tarn_content_engine_scripts());
    int mods = tarn_modfiles_count();
    for (int i = 0; i < mods; i++) scan_folder(tarn_modfiles_dir(i));
    // The old indices belong to the freed table. read_choice finds the saved effects again by id,
    // and one that is gone leaves its row off.
    S.current[0] = S.current[1] = -1;
    memset(S.param, 0, sizeof S.param);
    read_choice();
    S.gen++;
    return S.count;
}

const tarn_shader_def *tarn_shaders_get(int index) {
    return index >= 0 && index < S.count ? &S.defs[index] : nullptr;
}

int tarn_shaders_find(const char *id) {
    if (!id) return -1;
    for (int i = 0; i < S.count; i++)
        if (strcmp(S.defs[i].id, id) == 0) return i;
    return -1;
}

int tarn_shaders_current_of(int row) { return row >= 0 && row <= 1 ? S.current[row] : -1; }

void tarn_shaders_choose(int n) {
    // An index outside the table turns the scene row off and leaves the screen row alone;
    // tarn_shaders_choose_off handles either row.
    if (n < 0 || n >= S.count) {
        if (S.current[0] < 0) return;
        S.current[0] = -1;
        reset_params(0);
        changed();
        return;
    }
    int row = row_of(&S.defs[n]);
    // Choosing the current effect again returns early, which keeps its adjusted values instead of
    // resetting them to the defaults.
    if (S.current[row] == n) return;
    S.current[row] = n;
    reset_params(row);
    changed();
}

void tarn_shaders_choose_off(int row) {
    if (row < 0 || row > 1 || S.current[row] < 0) return;
    S.current[row] = -1;
    reset_params(row);
    changed();
}

int tarn_shaders_param_of(int row, int param) {
    return row >= 0 && row <= 1 && param >= 0 && param < 8 ? S.param[row][param] : 0;
}

void tarn_shaders_set_param_of(int row, int i, int v) {
    if (row < 0 || row > 1 || S.current[row] < 0) return;
    const tarn_shader_def &d = S.defs[S.current[row]];
    if (i < 0 || i >= d.param_count) return;
    int32_t count = d.params[i].count;
    // Wraps in both directions because % keeps the sign in C++: with three values -1 becomes (-1 +
    // 3) % 3 = 2, and 3 becomes 0. `count` is at least 1, as read_param refuses a parameter
    // without values.
    v = ((v % count) + count) % count;
    if (S.param[row][i] == v) return;
    S.param[row][i] = v;
    changed();
}

// The sync knows a backend by its address, and a new one may get the address of a destroyed one.
// Call this when a backend goes away, so the next sync sets the effects in full.
void tarn_shaders_forget_backend(void) { S.last = nullptr; }

int tarn_shaders_available(void) { return S.available; }

// Tells whether the effect could run on the backend of the last sync; before the first sync the
// answer is 0. It does not tell whether the effect is chosen.
int tarn_shaders_runs(int index) {
    if (index < 0 || index >= S.count || !S.available) return 0;
    return !S.vulkan || has_spirv(&S.defs[index]) ? 1 : 0;
}

// `gl` takes precedence when both backends are given. An ES 2 context or no backend marks effects
// unavailable and forgets the target, so the choice is kept and applied in full once a usable
// backend appears.
void tarn_shaders_sync(tarn_gl *gl, tarn_vk *vk, double seconds) {
    S.es2 = gl ? (uint8_t)tarn_gl_is_es2(gl) : 0;
    if (S.es2) {
        S.available = S.vulkan = 0;
        S.last = nullptr;
        return;
    }
    const void *target = gl ? (const void *)gl : (const void *)vk;
    S.available = target ? 1 : 0;
    S.vulkan = !gl && vk ? 1 : 0;
    if (!target) {
        S.last = nullptr;
        return;
    }
    if (target != S.last || S.gen != S.seen) {
        // Must be taken before `last` is overwritten. On a new target the effect's shaders are not
        // there yet, so sending values alone would not do.
        bool same = target == S.last;
        S.last = target;
        S.seen = S.gen;
        for (int row = 0; row < 2; row++) {
            int32_t c = S.current[row];
            const tarn_shader_def *d = c >= 0 ? &S.defs[c] : nullptr;
            bool runs = d && S.available && (!S.vulkan || has_spirv(d));
            bool on = gl ? (row == 0 ? tarn_gl_effect_on(gl) : tarn_gl_screen_effect_on(gl))
                         : (row == 0 ? tarn_vk_effect_on(vk) : tarn_vk_screen_effect_on(vk));
            // The cheap path: the same backend still runs the same effect, so a moved parameter
            // sends just the numbers and builds no shader.
            if (same && runs && on && S.applied[row] == c) {
                if (gl) {
                    tarn_fx_glsl r = glsl_request(d, row);
                    (row == 0 ? tarn_gl_set_effect_params : tarn_gl_set_screen_effect_params)(gl, r.values,
                                                                                             r.param_count);
                } else {
                    tarn_fx_spirv r = spirv_request(d, row);
                    (row == 0 ? tarn_vk_set_effect_params : tarn_vk_set_screen_effect_params)(vk, r.values,
                                                                                             r.param_count);
                }
                continue;
            }
            char error[600] = "";
            int ok = 1;
            // A null request asks the backend for no effect in that row; it covers both a row that
            // is off and an effect that cannot run here.
            if (gl) {
                tarn_fx_glsl r{};
                if (runs) r = glsl_request(d, row);
                ok = row == 0 ? tarn_gl_set_effect(gl, runs ? &r : nullptr, error, sizeof error)
                              : tarn_gl_set_screen_effect(gl, runs ? &r : nullptr, error, sizeof error);
            } else {
                tarn_fx_spirv r{};
                if (runs) r = spirv_request(d, row);
                ok = row == 0 ? tarn_vk_set_effect(vk, runs ? &r : nullptr, error, sizeof error)
                              : tarn_vk_set_screen_effect(vk, runs ? &r : nullptr, error, sizeof error);
            }
            if (!ok) {
                tarn_log_at(TARN_LOG_ERROR, "shaders: %s: %s\n", d ? d->id : "(none)", error);
                // The row goes off for this session, and as `seen` is already current a failing
                // effect is not tried again at each sync. The choice file is not rewritten here,
                // so the saved choice stands until the next change.
                S.current[row] = -1;
                for (int32_t &p : S.param[row]) p = 0;
                S.applied[row] = -1;
            } else if (runs) {
                S.applied[row] = c;
                printf("shaders: %s on (%s shader)\n", d->id, row == 0 ? "scene" : "screen");
            } else {
                S.applied[row] = -1;
                // With a target present, an effect fails to run for one reason: Vulkan without
                // SPIR-V words. `current` is kept, so it comes back on under OpenGL.
                if (d) printf("shaders: %s has no Vulkan build (tools/vk_effect.py): off under Vulkan\n", d->id);
            }
        }
    }
    // Reached at each call with a usable backend, changed or not, as the clock moves on. A null
    // `gl` here means `vk` is set, because having neither returned earlier.
    if (gl)
        tarn_gl_set_time(gl, (float)seconds);
    else
        tarn_vk_set_time(vk, (float)seconds);
}

// Hashes the table, the choice and the availability into one number that changes when any of them
// does. Fixed-size fields go in whole, bytes after the terminator included, which is why
// definitions are zeroed before they are filled.
uint32_t tarn_shaders_fold(uint32_t seed) {
    uint32_t h = tarn_fnv(seed, &S.count, sizeof S.count);
    for (int i = 0; i < S.count; i++) {
        const tarn_shader_def &d = S.defs[i];
        h = tarn_fnv(h, d.id, sizeof d.id);
        h = tarn_fnv(h, d.name, sizeof d.name);
        h = tarn_fnv(h, d.description, sizeof d.description);
        h = tarn_fnv(h, &d.param_count, sizeof d.param_count);
        h = tarn_fnv(h, d.params, sizeof d.params);
        const char *texts[3] = {d.shade, d.post, d.screen};
        // The terminator is hashed with the text, so moving characters from one stage to the next
        // alters the hash. A missing stage still feeds one byte and keeps its place.
        for (const char *t : texts) h = t ? tarn_fnv(h, t, strlen(t) + 1) : tarn_fnv(h, "", 1);
        const int64_t words[3] = {d.shade_words, d.post_words, d.screen_words};
        // The word counts alone are folded, not the SPIR-V words themselves.
        h = tarn_fnv(h, words, sizeof words);
    }
    h = tarn_fnv(h, S.current, sizeof S.current);
    h = tarn_fnv(h, S.param, sizeof S.param);
    const uint8_t tail[2] = {S.available, S.es2};
    return tarn_fnv(h, tail, 2);
}

// Runs the tool once for each effect in the folder, waiting for each. Returns the number built, 0
// when the folder has no effects and -1 when the tool cannot be opened. A failed effect is
// reported and the rest go on. The definitions in memory are not touched, so new builds count
// after the next scan.
int tarn_shaders_build_vulkan(const char *tool, const char *folder, void (*report)(void *, int, const char *),
                              void *user) {
    // The text sits in a buffer that the next message reuses, so a receiver that keeps it must
    // copy it.
    auto say = [&](const char *text) {
        if (report) report(user, 0, text);
    };
    char dir[1100];
    snprintf(dir, sizeof dir, "%.1000s/shaders", folder ? folder : "");
    stem_list stems;
    effect_stems(dir, &stems);
    if (!stems.count) return 0;
    char msg[1200];
    const char *missing = tool ? tool : "tools/vk_effect.py";
    FILE *probe = tool ? fopen(tool, "r") : nullptr;
    if (!probe) {
        snprintf(msg, sizeof msg, "the effects are not built for Vulkan (OpenGL alone): %.1000s is not there", missing);
        say(msg);
        return -1;
    }
    fclose(probe);
    int built = 0;
    for (int i = 0; i < stems.count; i++) {
        // The child shares this standard output; flushing first keeps earlier lines ahead of what
        // it prints.
        fflush(stdout);
        char file[1200];
        snprintf(file, sizeof file, "%s/%s.lua", dir, stems.names[i]);
        // An argument vector, never a command line: no shell reads the paths.
        char *argv[4] = {(char *)"python3", (char *)tool, file, nullptr};
        pid_t pid = 0;
        // Starts as a failure, so a program that cannot be spawned or waited for is not counted as
        // built.
        int status = -1;
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ) == 0) {
            // A signal can interrupt the wait; it is repeated, or the child would be left unreaped
            // and its result unknown.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (status == 0 && WIFEXITED(status)) {
            built++;
        } else {
            snprintf(msg, sizeof msg,
                     "shaders/%.59s.lua is not built for Vulkan (OpenGL alone): the tool failed (it needs python3 and "
                     "glslc)",
                     stems.names[i]);
            say(msg);
        }
    }
    return built;
}

// Fills at most `capacity` rows and returns how many: a note if effects are unavailable, the two
// radio lists, then the options of the chosen effects. The title is written even when no rows are
// wanted.
int tarn_shaders_page_rows(tarn_page_row *rows, int capacity, char *title, size_t title_size) {
    if (title && title_size) snprintf(title, title_size, "SHADERS");
    if (!rows || capacity <= 0) return 0;
    int n = 0;
    // Hands out the next row, zeroed and labelled, or null once the page is full; callers that
    // fill in more must test for that.
    auto add = [&](int kind, const char *label) -> tarn_page_row * {
        if (n >= capacity) return nullptr;
        tarn_page_row *r = &rows[n++];
        memset(static_cast<void *>(r), 0, sizeof *r);
        r->kind = static_cast<uint8_t>(kind);
        r->option_index = -1;
        snprintf(r->label, sizeof r->label, "%s", label);
        return r;
    };
    // Both notes fit the row's 40-byte label.
    if (!S.available) add(TARN_PAGE_HEADING, S.es2 ? "NEEDS OPENGL 3.3, ES 3.0 OR VULKAN" : "NEEDS THE OPENGL OR VULKAN RENDERER");
    static const char *const head[2] = {"SCENE", "SCREEN"};
    for (int row = 0; row < 2; row++) {
        add(TARN_PAGE_HEADING, head[row]);
        if (tarn_page_row *off = add(TARN_PAGE_ACTION, "OFF")) {
            snprintf(off->action, sizeof off->action, "%s", row ? "shader_soff" : "shader_off");
            snprintf(off->text, sizeof off->text, "%s", row ? "SCREEN OFF" : "SCENE OFF");
            off->radio = 1;
            off->available = 1;
            off->marked = S.current[row] < 0;
        }
        for (int i = 0; i < S.count; i++) {
            if (row_of(&S.defs[i]) != row) continue;
            tarn_page_row *r = add(TARN_PAGE_ACTION, S.defs[i].name);
            if (!r) break;
            // The action carries the table index, the number tarn_shaders_choose takes, so rows
            // built before a scan must be rebuilt after it.
            snprintf(r->action, sizeof r->action, "shader_%d", i);
            r->radio = 1;
            r->marked = S.current[row] == i;
            // Blocked only under Vulkan without a build. With no usable backend `vulkan` is 0, so
            // effects can still be picked and take hold later.
            r->available = !(S.vulkan && !tarn_shaders_runs(i));
        }
    }
    for (int row = 0; row < 2; row++) {
        const tarn_shader_def *d = tarn_shaders_get(S.current[row]);
        if (!d || d->param_count <= 0) continue;
        add(TARN_PAGE_HEADING, d->name);
        for (int i = 0; i < d->param_count && i < 8; i++) {
            tarn_page_row *r = add(TARN_PAGE_OPTION, d->params[i].label);
            if (!r) break;
            // The letter gives the row and the digit the parameter: "shader_p0" is the scene
            // effect's first, "shader_q1" the screen effect's second.
            snprintf(r->option, sizeof r->option, "shader_%c%d", row ? 'q' : 'p', i);
            r->available = 1;
            int count = d->params[i].count < 0 ? 0 : d->params[i].count > 8 ? 8 : d->params[i].count;
            for (int k = 0; k < count; k++) {
                // Copies the full size of a choice, so a value label's array must be no smaller
                // than that; the last byte is then forced to zero in case the label was longer.
                memcpy(r->choices[k], d->params[i].value_labels[k], sizeof r->choices[k]);
                r->choices[k][sizeof r->choices[k] - 1] = 0;
            }
            r->choice_count = count;
        }
    }
    return n;
}
