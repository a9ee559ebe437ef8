#!/usr/bin/env python3
"""Builds a shader effect for the Vulkan renderer.

    python3 tools/vk_effect.py path/to/shaders/NAME.lua

writes NAME.spv beside the effect file: the effect's parameter ids and, per stage, the hash of
the stage's GLSL text and its SPIR-V words, compiled by glslc from the text wrapped as the
Vulkan renderer runs it. The effect file is read, never run: it may be a returned table
constructor, or locals holding tables and strings followed by "return name". It reads the
fields as the engine does, so the parameter list and texts are the ones the engine checks the
build against. Exit status 0 only when the build was written whole.
"""
import os
import struct
import subprocess
import sys
import tempfile

STAGES = ("shade", "post", "screen")
STAGE_FILE_MAX = 1048576


class Refused(Exception):
    pass


# --- the Lua subset effect files use ---

class Lexer:
    def __init__(self, data):
        self.s = data
        self.i = 0
        self.line = 1

    def fail(self, what):
        raise Refused("line %d: %s" % (self.line, what))

    def skip_space(self):
        s = self.s
        while self.i < len(s):
            c = s[self.i:self.i + 1]
            if c == b"\n":
                self.line += 1
                self.i += 1
            elif c in b" \t\r\f\v":
                self.i += 1
            elif s.startswith(b"--", self.i):
                self.i += 2
                level = self.long_open()
                if level >= 0:
                    self.long_body(level)
                else:
                    while self.i < len(s) and s[self.i:self.i + 1] != b"\n":
                        self.i += 1
            else:
                break

    # A long bracket's level when one opens at the cursor (cursor moved past it), else -1.
    def long_open(self):
        s, j = self.s, self.i
        if s[j:j + 1] != b"[":
            return -1
        j += 1
        level = 0
        while s[j:j + 1] == b"=":
            level += 1
            j += 1
        if s[j:j + 1] != b"[":
            return -1
        self.i = j + 1
        return level

    def long_body(self, level):
        s = self.s
        if s.startswith(b"\r\n", self.i) or s.startswith(b"\n\r", self.i):
            self.i += 2
            self.line += 1
        elif s[self.i:self.i + 1] in (b"\n", b"\r"):
            self.i += 1
            self.line += 1
        close = b"]" + b"=" * level + b"]"
        end = s.find(close, self.i)
        if end < 0:
            self.fail("unfinished long string or comment")
        body = s[self.i:end]
        self.line += body.count(b"\n")
        self.i = end + len(close)
        # Lua reads any end of line inside a long string as one newline.
        return body.replace(b"\r\n", b"\n").replace(b"\n\r", b"\n").replace(b"\r", b"\n")

    def quoted(self, quote):
        s = self.s
        out = bytearray()
        self.i += 1
        while True:
            if self.i >= len(s):
                self.fail("unfinished string")
            c = s[self.i]
            if c == quote:
                self.i += 1
                return bytes(out)
            if c in (10, 13):
                self.fail("unfinished string")
            if c != 92:
                out.append(c)
                self.i += 1
                continue
            self.i += 1
            e = s[self.i:self.i + 1]
            simple = {b"a": 7, b"b": 8, b"f": 12, b"n": 10, b"r": 13, b"t": 9, b"v": 11,
                      b"\\": 92, b"\"": 34, b"'": 39}
            if e in simple:
                out.append(simple[e])
                self.i += 1
            elif e in (b"\n", b"\r"):
                self.i += 1
                nxt = s[self.i:self.i + 1]
                if nxt in (b"\n", b"\r") and nxt != e:
                    self.i += 1
                out.append(10)
                self.line += 1
            elif e == b"x":
                h = s[self.i + 1:self.i + 3]
                if len(h) != 2 or any(ch not in b"0123456789abcdefABCDEF" for ch in h):
                    self.fail("bad \\x escape")
                out.append(int(h, 16))
                self.i += 3
            elif e == b"z":
                self.i += 1
                while self.i < len(s) and s[self.i] in b" \t\r\n\f\v":
                    if s[self.i] == 10:
                        self.line += 1
                    self.i += 1
            elif e.isdigit():
                j = self.i
                while j < self.i + 3 and s[j:j + 1].isdigit():
                    j += 1
                v = int(s[self.i:j])
                if v > 255:
                    self.fail("decimal escape too large")
                out.append(v)
                self.i = j
            elif e == b"u":
                if s[self.i + 1:self.i + 2] != b"{":
                    self.fail("bad \\u escape")
                end = s.find(b"}", self.i + 2)
                digits = s[self.i + 2:end] if end > 0 else b""
                if not digits or any(ch not in b"0123456789abcdefABCDEF" for ch in digits):
                    self.fail("bad \\u escape")
                v = int(digits, 16)
                if v >= 0x80000000:
                    self.fail("UTF-8 value too large")
                out += utf8(v)
                self.i = end + 1
            else:
                self.fail("invalid escape sequence")

    def number(self):
        s = self.s
        j = self.i
        if s.startswith((b"0x", b"0X"), j):
            j += 2
            while j < len(s) and (s[j:j + 1].isalnum() or s[j:j + 1] in b".+-"):
                if s[j:j + 1] in b"+-" and s[j - 1:j] not in b"pP":
                    break
                j += 1
        else:
            while j < len(s) and (s[j:j + 1].isalnum() or s[j:j + 1] == b"." or
                                  (s[j:j + 1] in b"+-" and s[j - 1:j] in b"eE")):
                j += 1
        text = s[self.i:j].decode("ascii", "replace")
        self.i = j
        try:
            if text[:2].lower() == "0x":
                if any(ch in text for ch in ".pP"):
                    return float.fromhex(text)
                return to_int64(int(text, 16))
            if any(ch in text for ch in ".eEnN"):
                v = float(text)
                if text.lower().lstrip("0123456789.e+-"):
                    raise ValueError
                return v
            v = int(text)
            return v if -2 ** 63 <= v < 2 ** 63 else float(v)
        except ValueError:
            self.fail("malformed number near '%s'" % text)

    def next(self):
        """The next token: (kind, value), kind one of name, string, number, op, eof."""
        self.skip_space()
        s = self.s
        if self.i >= len(s):
            return ("eof", None)
        c = s[self.i:self.i + 1]
        if c.isalpha() or c == b"_":
            j = self.i
            while j < len(s) and (s[j:j + 1].isalnum() or s[j:j + 1] == b"_"):
                j += 1
            word = s[self.i:j].decode("ascii")
            self.i = j
            return ("name", word)
        if c.isdigit() or (c == b"." and s[self.i + 1:self.i + 2].isdigit()):
            return ("number", self.number())
        if c in (b"'", b"\""):
            return ("string", self.quoted(c[0]))
        if c == b"[":
            level = self.long_open()
            if level >= 0:
                return ("string", self.long_body(level))
        if c in b"{}[]=,;-()":
            self.i += 1
            return ("op", c.decode())
        self.fail("unexpected symbol '%s'" % c.decode("latin-1"))


def utf8(v):
    if v < 0x80:
        return bytes([v])
    n = 1
    limit = 0x3F
    tail = bytearray()
    while v > limit:
        tail.insert(0, 0x80 | (v & 0x3F))
        v >>= 6
        limit >>= 1
        n += 1
    return bytes([((0xFF << (8 - n)) & 0xFF) | v]) + bytes(tail)


def to_int64(v):
    v &= 2 ** 64 - 1
    return v - 2 ** 64 if v >= 2 ** 63 else v


class Table:
    def __init__(self):
        self.fields = {}

    @staticmethod
    def key(k):
        if isinstance(k, float) and k.is_integer():
            return int(k)
        return k

    def get(self, k):
        return self.fields.get(Table.key(k))

    def set(self, k, v):
        if k is None or (isinstance(k, float) and k != k):
            raise Refused("a table key is nil or NaN")
        k = Table.key(k)
        if v is None:
            self.fields.pop(k, None)
        else:
            self.fields[k] = v


KEYWORDS = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if",
            "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"}


class Parser:
    def __init__(self, data):
        self.lex = Lexer(data)
        self.locals = {}
        self.tok = self.lex.next()

    def fail(self, what):
        self.lex.fail(what)

    def take(self):
        t = self.tok
        self.tok = self.lex.next()
        return t

    def is_op(self, op):
        return self.tok == ("op", op)

    def expect_op(self, op):
        if not self.is_op(op):
            self.fail("'%s' expected" % op)
        self.take()

    def value(self):
        kind, v = self.tok
        if kind in ("string", "number"):
            self.take()
            return v
        if self.is_op("-"):
            self.take()
            if self.tok[0] != "number":
                self.fail("a number expected after '-'")
            n = self.take()[1]
            return -n if isinstance(n, float) else to_int64(-n)
        if self.is_op("{"):
            return self.table()
        if kind == "name":
            if v == "true" or v == "false":
                self.take()
                return v == "true"
            if v == "nil":
                self.take()
                return None
            if v in self.locals and v not in KEYWORDS:
                self.take()
                return self.locals[v]
            self.fail("'%s' is not a value an effect file may hold (strings, numbers, true, false, nil, "
                      "tables or earlier locals)" % v)
        self.fail("a value expected")

    def table(self):
        self.expect_op("{")
        t = Table()
        index = 1
        positional = []
        while not self.is_op("}"):
            if self.is_op("["):
                self.take()
                k = self.value()
                self.expect_op("]")
                self.expect_op("=")
                t.set(k, self.value())
            elif self.tok[0] == "name" and self.tok[1] not in KEYWORDS and self.peek_is_assign():
                k = self.take()[1].encode()
                self.expect_op("=")
                t.set(k, self.value())
            else:
                positional.append((index, self.value()))
                index += 1
            if self.is_op(",") or self.is_op(";"):
                self.take()
            elif not self.is_op("}"):
                self.fail("'}' expected")
        self.take()
        # Positional entries are stored last, over any explicit key of the same index.
        for i, v in positional:
            t.set(i, v)
        return t

    def peek_is_assign(self):
        lex = self.lex
        saved = (lex.i, lex.line)
        nxt = lex.next()
        lex.i, lex.line = saved
        return nxt == ("op", "=")

    def chunk(self):
        while self.tok == ("name", "local"):
            self.take()
            names = [self.name()]
            while self.is_op(","):
                self.take()
                names.append(self.name())
            values = []
            if self.is_op("="):
                self.take()
                values.append(self.value())
                while self.is_op(","):
                    self.take()
                    values.append(self.value())
            for n, name in enumerate(names):
                self.locals[name] = values[n] if n < len(values) else None
            if self.is_op(";"):
                self.take()
        if self.tok != ("name", "return"):
            self.fail("an effect file is locals and a return of its table (anything else is not read)")
        self.take()
        result = self.value()
        if self.is_op(";"):
            self.take()
        if self.tok[0] != "eof":
            self.fail("nothing may follow the return")
        return result

    def name(self):
        kind, v = self.tok
        if kind != "name" or v in KEYWORDS:
            self.fail("a name expected")
        self.take()
        return v


# --- the engine's field rules ---

def c_text(b, size):
    """A C string copy into a buffer of `size` bytes: up to the first NUL, cut at size - 1."""
    return b.split(b"\0", 1)[0][:size - 1]


def valid_id(b):
    return len(b) > 0 and all(chr(c).isascii() and (chr(c).isalnum() or c == 95) for c in b)


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def read_param(t):
    ident = t.get(b"id")
    if not isinstance(ident, bytes):
        return None
    ident = c_text(ident, 24)
    if not valid_id(ident):
        return None
    values = t.get(b"values")
    count = 0
    if isinstance(values, Table):
        while count < 8 and is_number(values.get(count + 1)):
            count += 1
    return ident if count >= 1 else None


def read_stage(t, stage, folder):
    text = t.get(stage.encode())
    if isinstance(text, bytes):
        return text
    name = t.get(("%s_file" % stage).encode())
    if not isinstance(name, bytes):
        return None
    name = c_text(name, 256)
    if not name or b".." in name:
        return None
    path = os.path.join(os.fsencode(folder), name)
    try:
        with open(path, "rb") as f:
            data = f.read(STAGE_FILE_MAX)
    except OSError:
        return None
    if len(data) >= STAGE_FILE_MAX:
        return None
    return data


def read_effect(path):
    with open(path, "rb") as f:
        data = f.read()
    t = Parser(data).chunk()
    if not isinstance(t, Table):
        raise Refused("does not return a table")
    ids = []
    params = t.get(b"params")
    if isinstance(params, Table):
        i = 1
        while len(ids) < 8 and isinstance(params.get(i), Table):
            ident = read_param(params.get(i))
            if ident is not None:
                ids.append(ident)
            i += 1
    folder = os.path.dirname(path) or "."
    texts = {s: read_stage(t, s, folder) for s in STAGES}
    # The engine holds each text as a C string: it ends at its first NUL.
    texts = {s: (v.split(b"\0", 1)[0] if v is not None else None) for s, v in texts.items()}
    if texts["screen"] is not None and (texts["shade"] is not None or texts["post"] is not None):
        raise Refused("a screen shader has the screen stage alone (shade and post are a scene shader's)")
    if all(v is None for v in texts.values()):
        raise Refused("no stage (shade, post or screen)")
    return ids, texts


def text_hash(text):
    h = 2166136261
    for c in text:
        if c == 0x0D:
            continue
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return h


# --- the Vulkan wrapping ---

# The draw constants at the renderer's offsets: the effect time and parameters, and for the
# post and screen stages the frame's size and the picture's size.
CONSTANTS = b"""layout(push_constant) uniform DrawConstants {
    vec2 size;
    int dither;
    int pass;
    float time;
    float params[8];
    int turns;
    vec2 src_size;
    vec2 out_size;
} pc;
"""

# The picture comes upright, rows from the top, with the scene marked by alpha 1.0 (the shaded
# scene stage writes 0.5 elsewhere); a still frame has alpha 1.0 everywhere.
POST_HEAD = b"""layout(set = 0, binding = 2) uniform sampler2D uTex;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
const int uSoft = 0;
#define fx_src_size pc.src_size
#define fx_out_size pc.out_size
vec3 fx_src(vec2 uv) { return texture(uTex, uv).rgb; }
float fx_scene(vec2 uv) { return step(0.75, texture(uTex, uv).a); }
"""

SCREEN_HEAD = b"""layout(set = 0, binding = 2) uniform sampler2D uTex;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
#define fx_src_size pc.src_size
#define fx_out_size pc.out_size
vec3 fx_src(vec2 uv) { return texture(uTex, uv).rgb; }
float fx_scene(vec2 uv) { return 1.0; }
"""

POST_MAIN = b"void main() { outColor = vec4(clamp(fx_post(vUV), 0.0, 1.0), 1.0); }\n"
SCREEN_MAIN = b"void main() { outColor = vec4(clamp(fx_screen(vUV), 0.0, 1.0), 1.0); }\n"

# The renderer's scene fragment text (its OpenGL form, as the engine holds it).
SCENE_FRAG = r"""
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
"""

# Its Vulkan form: the uniforms are draw constants, the samplers set 0 bindings 0 to 2, the
# inputs in declaration order, the dither row counted from the top, a discarded fragment
# demoted, and DIRECT, PS1 and SOLID the specialisation constants 0, 1 and 2.
SCENE_EDITS = [
    ("uniform vec2 uSize;\n", ""),
    ("uniform int uDither;\n", ""),
    ("uniform usampler2D uIndex;", "layout(set = 0, binding = 0) uniform usampler2D uIndex;"),
    ("uniform sampler2D uPal;", "layout(set = 0, binding = 1) uniform sampler2D uPal;"),
    ("uniform sampler2D uDirect;", "layout(set = 0, binding = 2) uniform sampler2D uDirect;"),
    ("in vec2 vUV;", "layout(location = 0) in vec2 vUV;"),
    ("in vec3 vCol;", "layout(location = 1) in vec3 vCol;"),
    ("flat in vec4 vTexF;", "layout(location = 2) flat in vec4 vTexF;"),
    ("flat in vec4 vPalF;", "layout(location = 3) flat in vec4 vPalF;"),
    ("flat in vec2 vKill;", "layout(location = 4) flat in vec2 vKill;"),
    ("flat in float vScene;", "layout(location = 5) flat in float vScene;"),
    ("out vec4 oColour;", "layout(location = 0) out vec4 oColour;"),
    ("int(uSize.y) - 1 - int(gl_FragCoord.y)", "int(gl_FragCoord.y)"),
    ("uDither != 0", "pc.dither != 0"),
    ("#if DIRECT\n    vec4 texel = texelFetch(uDirect, t, 0);\n#else\n"
     "    uint index = texelFetch(uIndex, t, 0).r;\n"
     "    vec4 texel = texelFetch(uPal, ivec2(int(index), int(vPalF.z)), 0);\n#endif\n",
     "    vec4 texel;\n    if (DIRECT != 0) {\n        texel = texelFetch(uDirect, t, 0);\n    } else {\n"
     "        uint index = texelFetch(uIndex, t, 0).r;\n"
     "        texel = texelFetch(uPal, ivec2(int(index), int(vPalF.z)), 0);\n    }\n"),
    ("#ifndef SOLID\n    if (texel.a < vKill.x || texel.a > vKill.y) discard;\n#endif\n",
     "    if (SOLID == 0 && (texel.a < vKill.x || texel.a > vKill.y)) demote;\n"),
    ("#if PS1\n", "    if (PS1 != 0) {\n"),
    ("    c = c5 * 8.0 + floor(c5 * 0.25);\n#endif\n", "    c = c5 * 8.0 + floor(c5 * 0.25);\n    }\n"),
]

SHADE_HEAD = b"""#extension GL_EXT_demote_to_helper_invocation : require
layout(constant_id = 0) const int DIRECT = 0;
layout(constant_id = 1) const int PS1 = 0;
layout(constant_id = 2) const int SOLID = 0;
#define FX_SHADE 1
"""


def scene_frag_vulkan():
    text = SCENE_FRAG
    for old, new in SCENE_EDITS:
        if old not in text:
            raise Refused("the scene fragment text no longer holds %r" % old)
        text = text.replace(old, new)
    return text.encode()


def uniforms(ids):
    """The effect's values: fx_time and fx_<id> read from the draw constants."""
    out = b"#define fx_time pc.time\n"
    for i, ident in enumerate(ids):
        out += b"#define fx_%s pc.params[%d]\n" % (ident, i)
    return out


def wrapped(stage, text, ids):
    head = b"#version 450\n"
    user = uniforms(ids) + b"#line 1\n" + text + b"\n"
    if stage == "shade":
        return head + SHADE_HEAD + CONSTANTS + user + b"#line 1\n" + scene_frag_vulkan()
    if stage == "post":
        return head + CONSTANTS + POST_HEAD + user + POST_MAIN
    return head + CONSTANTS + SCREEN_HEAD + user + SCREEN_MAIN


def compile_stage(stage, source, work):
    src = os.path.join(work, stage + ".frag")
    out = os.path.join(work, stage + ".spv")
    with open(src, "wb") as f:
        f.write(source)
    glslc = os.environ.get("GLSLC", "glslc")
    try:
        r = subprocess.run([glslc, "--target-env=vulkan1.3", "-O", "-fshader-stage=frag", src, "-o", out],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        raise Refused("glslc could not be run: %s" % e)
    if r.returncode != 0:
        raise Refused("the %s stage does not compile:\n%s" % (stage, r.stderr.decode("utf-8", "replace").strip()))
    with open(out, "rb") as f:
        data = f.read()
    if len(data) < 20 or len(data) % 4:
        raise Refused("glslc wrote no SPIR-V for the %s stage" % stage)
    return data


def build(path):
    ids, texts = read_effect(path)
    body = bytearray(b"TWFX")
    present = [s for s in STAGES if texts[s] is not None]
    body += struct.pack("<III", 2, len(ids), len(present))
    for ident in ids:
        body += ident.ljust(32, b"\0")
    with tempfile.TemporaryDirectory() as work:
        for s in present:
            words = compile_stage(s, wrapped(s, texts[s], ids), work)
            body += struct.pack("<III", STAGES.index(s), text_hash(texts[s]), len(words) // 4) + words
    if len(body) > 4194303:
        raise Refused("the build would be %d bytes, more than the engine reads" % len(body))
    stem = path[:-4] if path.endswith(".lua") else path
    target = stem + ".spv"
    fd, tmp = tempfile.mkstemp(prefix=".vk_effect.", dir=os.path.dirname(target) or ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(body)
            f.flush()
            os.fsync(f.fileno())
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(tmp, 0o666 & ~mask)
        os.replace(tmp, target)
    except OSError:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
    return target


def main(argv):
    if len(argv) != 2 or not argv[1].endswith(".lua"):
        sys.stderr.write("usage: vk_effect.py path/to/shaders/NAME.lua\n")
        return 2
    path = argv[1]
    try:
        target = build(path)
    except Refused as e:
        sys.stderr.write("vk_effect: %s: %s\n" % (path, e))
        return 1
    except OSError as e:
        sys.stderr.write("vk_effect: %s: %s\n" % (path, e))
        return 1
    sys.stdout.write("vk_effect: wrote %s\n" % target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
