#!/usr/bin/env python3
"""Lists the tarn_ functions the engine's headers declare that no other engine source reaches.

A function counts as reached when its name appears in an engine/src file other than the one that
defines it and the headers that declare it: a call, a pointer stored in a table (the Lua
registration arrays, the back ends' operation tables) or a name made by a macro that pastes
tokens (`#define S(name) tarn_settings_##name`). Comments are stripped first, so a name only
mentioned in prose does not count.

  uncalled.py [ROOT]                  list each unreached function with its file and kind:
                                      "unused" (nothing in engine/src names it) or "local" (only
                                      its own file calls it), and which of tests/, bench/, fuzz/
                                      and tools/ name it
  uncalled.py --check ALLOW [ROOT]    exit 1 naming every "unused" function not in the ALLOW
                                      file, every ALLOW entry that is called now (or gone), and
                                      every "local" one that nothing outside engine/src names
                                      either (it belongs in its own file as a static helper); a
                                      "local" one that tests, benches or fuzzers call is the
                                      module's tested seam and passes
"""
import os
import re
import sys

NAME = re.compile(r"\btarn_[A-Za-z0-9_]+")
DECL = re.compile(r"(?:[\w>\]*&]|::)\s+\**&?\s*(tarn_[A-Za-z0-9_]+)\s*\(")
PASTE_DEF = re.compile(r"#\s*define\s+(\w+)\s*\(\s*(\w+)\s*\)(.*)")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")


def strip_comments(text):
    """Removes // and /* */ comments, keeping string literals (a name in a string is a lookup)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_tree(top):
    files = {}
    if not os.path.isdir(top):
        return files
    for dirpath, _, names in os.walk(top):
        for name in sorted(names):
            if name.endswith(SOURCE_EXT):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    files[os.path.relpath(path, top)] = strip_comments(f.read())
    return files


def pasted_names(text):
    """Names a one-argument macro builds by pasting its argument onto a tarn_ prefix."""
    out = set()
    for m in PASTE_DEF.finditer(text):
        macro, arg, body = m.group(1), m.group(2), m.group(3)
        parts = re.findall(r"\b(tarn_\w*?)\s*##\s*" + re.escape(arg) + r"\b", body)
        if not parts:
            continue
        for use in re.finditer(r"\b" + re.escape(macro) + r"\s*\(\s*(\w+)\s*\)", text[m.end():]):
            out.update(p + use.group(1) for p in parts)
    return out


def defines(text, name):
    """1 when text holds a body for name: the name, a balanced parameter list, then '{'."""
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        rest = text[i:i + 200].lstrip()
        rest = re.sub(r"^(const|noexcept|override)\b\s*", "", rest)
        if rest.startswith("{"):
            before = text[max(0, m.start() - 80):m.start()].rstrip()
            if not re.search(r"(return|=|\(|,|!|&&|\|\||\?|:)\s*$", before) or before.endswith("::"):
                return True
    return False


def scan(root):
    src = read_tree(os.path.join(root, "engine", "src"))
    declared = {}  # name -> headers declaring it
    for path, text in src.items():
        if path.endswith((".h", ".hpp")):
            for m in DECL.finditer(text):
                declared.setdefault(m.group(1), set()).add(path)
    mentions = {}  # name -> {file: count}
    for path, text in src.items():
        for m in NAME.finditer(text):
            counts = mentions.setdefault(m.group(0), {})
            counts[path] = counts.get(path, 0) + 1
        for name in pasted_names(text):
            counts = mentions.setdefault(name, {})
            counts[path] = counts.get(path, 0) + 1
    others = {}
    for top in ("tests", "bench", "fuzz", "tools"):
        for path, text in read_tree(os.path.join(root, top)).items():
            for name in set(NAME.findall(text)):
                others.setdefault(name, set()).add(top)
    result = []
    decl_counts = {}  # (header, name) -> declarations of name in that header
    for path in {h for hs in declared.values() for h in hs}:
        for m in DECL.finditer(src[path]):
            key = (path, m.group(1))
            decl_counts[key] = decl_counts.get(key, 0) + 1
    for name in sorted(declared):
        counts = mentions.get(name, {})
        named = [p for p, n in counts.items() if n > decl_counts.get((p, name), 0)]
        if len(named) > 1:
            continue  # two files besides the declarations: one of them is not its own
        homes = [p for p in counts if defines(src[p], name)]
        if not homes:
            continue  # declared only: a type, a macro or a function pointer field
        home = homes[0]
        users = []
        for path, count in counts.items():
            if path == home:
                continue
            if count <= decl_counts.get((path, name), 0):
                continue  # a header's own declarations are not uses; anything beyond them is
            users.append(path)
        if users:
            continue
        kind = "local" if counts.get(home, 0) > 1 else "unused"
        result.append((name, home, kind, sorted(others.get(name, ()))))
    return result


def main(argv):
    allow_path = None
    if len(argv) > 1 and argv[1] == "--check":
        if len(argv) < 3:
            print(__doc__)
            return 2
        allow_path = argv[2]
        argv = argv[2:]
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = scan(root)
    if allow_path is None:
        for name, home, kind, elsewhere in found:
            print(f"{home:40} {name:50} {kind:6} {' '.join(elsewhere) or '-'}")
        print(f"{len(found)} unreached", file=sys.stderr)
        return 0
    allowed = set()
    with open(allow_path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(line.split()[0])
    bad = 0
    for name, home, kind, elsewhere in found:
        if kind == "local" and not elsewhere:
            print(f"{home}: {name} is called only in its own file: make it static and drop its declaration")
            bad = 1
        elif kind == "unused" and name not in allowed:
            print(f"{home}: {name} is declared but nothing in engine/src calls it")
            bad = 1
    names = {name for name, _, kind, _ in found if kind == "unused"}
    for name in sorted(allowed - names):
        print(f"{allow_path}: {name} is reached now (or gone): take it off the list")
        bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv))
