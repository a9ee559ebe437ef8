#!/usr/bin/env bash
# Builds the Vulkan back end's SPIR-V modules and writes them as C++ arrays.
#   tools/vk_spirv.sh SOURCE_DIR OUT_CPP [GLSLC]
# The scene stages are the OpenGL back end's scene texts (gfx/scene_programs.cpp) brought to
# Vulkan: their loose uniforms become the draw constants, the samplers get set 0 bindings 0 to 2,
# the dither row is counted from the top, and the fragment stage is built once for each of its
# variants (DIRECT, PS1, SOLID). The GPU-mesh vertex stage is the shared mesh text compiled for
# Vulkan (glslc defines VULKAN). The full-screen stages are gfx/vk_shaders' own.
set -euo pipefail
src=$1
out=$2
glslc=${3:-glslc}
shaders="$src/engine/src/gfx/vk_shaders"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$src/engine/src/gfx/scene_programs.cpp" "$work" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
def body(name):
    m = re.search(r'const char \*const ' + name + r' = R"\((.*?)\)";', text, re.S)
    if not m:
        sys.exit("vk_spirv: no text " + name)
    return m.group(1)
def edit(t, old, new, name):
    if old not in t:
        sys.exit("vk_spirv: %s no longer holds %r" % (name, old))
    return t.replace(old, new)
vert = body("tarn_scene_vert_330")
for u in ("uniform vec2 uSize;\n", "uniform int uPass;\n"):
    vert = edit(vert, u, "", "the scene vertex text")
frag = body("tarn_scene_frag_330")
for u in ("uniform vec2 uSize;\n", "uniform int uDither;\n"):
    frag = edit(frag, u, "", "the scene fragment text")
for i, s in enumerate(("usampler2D uIndex", "sampler2D uPal", "sampler2D uDirect")):
    frag = edit(frag, "uniform " + s + ";", "layout(set = 0, binding = %d) uniform %s;" % (i, s), "the scene fragment text")
frag = edit(frag, "int(uSize.y) - 1 - int(gl_FragCoord.y)", "int(gl_FragCoord.y)", "the scene fragment text")
open(sys.argv[2] + "/scene_vert.glsl", "w").write(vert)
open(sys.argv[2] + "/mesh_vert.glsl", "w").write(body("tarn_mesh_vert"))
open(sys.argv[2] + "/scene_frag.glsl", "w").write(frag)
PY

build() { # stage, source, output name, defines...
    local stage=$1 file=$2 name=$3
    shift 3
    "$glslc" --target-env=vulkan1.3 -O -fauto-map-locations -fshader-stage="$stage" -I "$shaders" -I "$work" "$@" \
        "$shaders/$file" -o "$work/$name.spv"
}
build vert scene.vert scene_vert
for direct in 0 1; do
    for ps1 in 0 1; do
        build frag scene.frag "scene_frag_${direct}${ps1}0" -DDIRECT=$direct -DPS1=$ps1
        build frag scene.frag "scene_frag_${direct}${ps1}1" -DDIRECT=$direct -DPS1=$ps1 -DSOLID
    done
done
build vert blit.vert blit_vert
build vert turn.vert turn_vert
build frag turn.frag turn_frag
build frag picture.frag picture_frag
build vert mesh.vert mesh_vert

python3 - "$work" "$out" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]
names = ["scene_vert"] + ["scene_frag_%d%d%d" % (d, p, s) for d in (0, 1) for p in (0, 1) for s in (0, 1)] + \
        ["blit_vert", "turn_vert", "turn_frag", "picture_frag", "mesh_vert"]
lines = ["// Written by tools/vk_spirv.sh: the Vulkan back end's SPIR-V modules.",
         '#include "gfx/vk_spirv.h"', ""]
for n in names:
    data = open(os.path.join(work, n + ".spv"), "rb").read()
    words = struct.unpack("<%dI" % (len(data) // 4), data)
    lines.append("static const uint32_t %s_words[] = {" % n)
    for i in range(0, len(words), 8):
        lines.append("    " + ", ".join("0x%08x" % w for w in words[i:i + 8]) + ",")
    lines.append("};")
frags = ", ".join("{%s_words, sizeof %s_words}" % ((n,) * 2) for n in names[1:9])
lines.append("const tarn_vk_module tarn_vk_scene_vert = {scene_vert_words, sizeof scene_vert_words};")
lines.append("const tarn_vk_module tarn_vk_scene_frag[8] = {%s};" % frags)
for n in ("blit_vert", "turn_vert", "turn_frag", "picture_frag", "mesh_vert"):
    lines.append("const tarn_vk_module tarn_vk_%s = {%s_words, sizeof %s_words};" % (n, n, n))
tmp = out + ".tmp"
open(tmp, "w").write("\n".join(lines) + "\n")
os.replace(tmp, out)
PY
