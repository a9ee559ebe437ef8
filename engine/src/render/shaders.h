// Shader effects: the users' and mods' effect files ("shaders/<name>.lua" returning a table of
// GLSL stages and parameters, with an optional ".spv" build for Vulkan), the choice of one scene
// effect and one screen effect with their parameter values (kept in "shaders.txt" in the
// configuration directory), and the once-a-frame sync that brings the OpenGL back end in line
// with the choice. Everything here is process-wide and belongs to the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/effects.h"

struct tarn_gl;
struct tarn_vk;
struct tarn_page_row;

enum { TARN_SHADERS_MAX = 24, TARN_SHADER_FILES_MAX = 48 };

struct tarn_shader_param {
    char id[24];  // letters, digits and "_"
    char label[40];
    int32_t count;  // 1..8 values
    float values[8];
    char value_labels[8][16];
    int32_t default_index;  // into values
};

struct tarn_shader_def {
    char id[24];  // the file's stem
    char name[40];
    char description[160];
    int32_t param_count;
    tarn_shader_param params[8];
    char *shade, *post, *screen;  // owned GLSL texts, null when absent
    uint32_t *shade_spv, *post_spv, *screen_spv;  // owned SPIR-V words of the ".spv" build
    int64_t shade_words, post_words, screen_words;
};

// Rereads every effect file and "shaders.txt"; the number of effects.
int tarn_shaders_scan(void);
const tarn_shader_def *tarn_shaders_get(int index);
int tarn_shaders_find(const char *id);
// Row 0 the scene effect, row 1 the screen effect: the chosen index, -1 off.
int tarn_shaders_current_of(int row);
void tarn_shaders_choose(int index);
void tarn_shaders_choose_off(int row);
int tarn_shaders_param_of(int row, int param);
void tarn_shaders_set_param_of(int row, int param, int value);
void tarn_shaders_sync(tarn_gl *gl, tarn_vk *vk, double seconds);
void tarn_shaders_forget_backend(void);
int tarn_shaders_available(void);
int tarn_shaders_runs(int index);
uint32_t tarn_shaders_fold(uint32_t seed);
// The "shaders" option page: a note when effects cannot run, then per kind (scene, screen) a
// heading, the off choice and one choice per effect, then the chosen effects' parameters. The
// number of rows written (at most capacity); the title is "SHADERS".
int tarn_shaders_page_rows(tarn_page_row *rows, int capacity, char *title, size_t title_size);
// Builds a folder's effects for Vulkan with the tool (python3 run on each effect file); the
// number built, 0 with nothing to build, -1 when nothing could be tried.
int tarn_shaders_build_vulkan(const char *tool, const char *folder, void (*report)(void *, int, const char *),
                              void *user);
