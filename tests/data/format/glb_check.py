#!/usr/bin/env python3
"""A second reader of GLB files for the tests: checks the container's chunk layout and that every
accessor, image view and index lies inside the BIN chunk, from the glTF 2.0 binary format as
published. Prints "ok <file>" for each good file, or the first problem, and exits 1 on any."""
import json
import struct
import sys

SIZES = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
COMPONENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}
FORMATS = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}


def check(path):
    data = open(path, "rb").read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    assert magic == 0x46546C67 and version == 2, "header"
    assert length <= len(data) and length % 4 == 0, "length"
    chunks, off = [], 12
    while off < length:
        size, kind = struct.unpack_from("<II", data, off)
        assert size % 4 == 0 and off + 8 + size <= length, "chunk at %d" % off
        chunks.append((kind, data[off + 8:off + 8 + size]))
        off += 8 + size
    assert chunks and chunks[0][0] == 0x4E4F534A, "the first chunk is not JSON"
    doc = json.loads(chunks[0][1].decode("utf-8"))
    bins = [c for k, c in chunks if k == 0x004E4942]
    assert len(bins) <= 1 and (not bins or chunks[1][0] == 0x004E4942), "BIN chunk"
    binary = bins[0] if bins else b""
    assert doc["asset"]["version"] == "2.0", "asset"
    buffers = doc.get("buffers", [])
    assert len(buffers) <= 1 and all("uri" not in b for b in buffers), "buffers"
    if buffers:
        assert buffers[0]["byteLength"] <= len(binary), "buffer length"
    views = doc.get("bufferViews", [])
    for v in views:
        assert v.get("buffer", 0) == 0 and v.get("byteOffset", 0) + v["byteLength"] <= len(binary), "view"

    def values(a):
        acc = doc["accessors"][a]
        v = views[acc["bufferView"]]
        n, size = COMPONENTS[acc["type"]], SIZES[acc["componentType"]]
        stride = v.get("byteStride") or n * size
        start = v.get("byteOffset", 0) + acc.get("byteOffset", 0)
        end = start + (acc["count"] - 1) * stride + n * size
        assert end <= v.get("byteOffset", 0) + v["byteLength"], "accessor %d runs past its view" % a
        return [struct.unpack_from("<%d%s" % (n, FORMATS[acc["componentType"]]), binary, start + i * stride)
                for i in range(acc["count"])]

    for a in range(len(doc.get("accessors", []))):
        values(a)
    nodes = doc.get("nodes", [])
    for mesh in doc.get("meshes", []):
        for p in mesh["primitives"]:
            count = len(values(p["attributes"]["POSITION"]))
            for name, a in p["attributes"].items():
                assert len(values(a)) == count, "attribute %s" % name
            for t in p.get("targets", []):
                for a in t.values():
                    assert len(values(a)) == count, "target"
            if "indices" in p:
                assert all(0 <= i[0] < count for i in values(p["indices"])), "index"
    for skin in doc.get("skins", []):
        assert all(0 <= j < len(nodes) for j in skin["joints"]), "joint"
        if "inverseBindMatrices" in skin:
            assert len(values(skin["inverseBindMatrices"])) == len(skin["joints"]), "bind matrices"
    parents = {}
    for i, n in enumerate(nodes):
        for c in n.get("children", []):
            assert c not in parents and c != i, "hierarchy"
            parents[c] = i
    for i in range(len(nodes)):
        seen, p = set(), i
        while p in parents:
            assert p not in seen, "cycle"
            seen.add(p)
            p = parents[p]
    for im in doc.get("images", []):
        if "bufferView" in im:
            v = views[im["bufferView"]]
            assert binary[v.get("byteOffset", 0):][:8] in (b"\x89PNG\r\n\x1a\n",) or im.get("mimeType") != "image/png"
    for anim in doc.get("animations", []):
        for ch in anim["channels"]:
            s = anim["samplers"][ch["sampler"]]
            times = [t[0] for t in values(s["input"])]
            assert times == sorted(times), "times"
            assert 0 <= ch["target"]["node"] < len(nodes), "channel node"


status = 0
for path in sys.argv[1:]:
    try:
        check(path)
        print("ok", path)
    except Exception as e:  # noqa: BLE001 - any failure is reported the same way
        print("bad", path, repr(e))
        status = 1
sys.exit(status)
