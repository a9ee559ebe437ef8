#!/usr/bin/env python3
"""Writes save_slot_filled.bin: the 264-byte version-3 slot file of the filled slot that the
SaveRecord test packs, laid out field by field, with the XOR word and zlib's CRC-32."""
import struct
import zlib

rec = bytearray(256)
rec[0:13] = b"TARN_A_WIMBLE"
rec[16:20] = bytes([1, 0, 1, 0])                               # clear and unlock flags
rec[20:34] = bytes([1 if d % 3 == 0 else 0 for d in range(14)])  # cleared dancers 0..13
rec[40] = 2                                                     # difficulty hard
rec[56:64] = bytes([0x4D, 1, 2, 1, 0, 0, 1, 4])                 # 'M' form
rec[64:68] = bytes([0x47, 1, 3, 3])                             # 'G' form
struct.pack_into("<ii", rec, 68, 7, 123456)                     # story wins and score
rec[76] = 2                                                     # stage_order 1, plus 1
struct.pack_into("<iiiii", rec, 80, 98765, 42, 1234567, 5, 11)
name = b"ANNA-7?"
rec[100:100 + len(name)] = name
for d in range(14):
    struct.pack_into("<ii", rec, 112 + 8 * d, 1000 + 111 * d, 50000 + 7777 * d)
struct.pack_into("<ii", rec, 224, 300, 200)
for d in range(14):
    rec[232 + d] = min(30 * d, 255)
rec[255] = 3

x = 0
for w in range(31):
    x ^= struct.unpack_from("<I", rec, 4 * w)[0]
out = bytes(rec) + struct.pack("<I", x) + struct.pack("<I", zlib.crc32(bytes(rec)) & 0xFFFFFFFF)
assert len(out) == 264
with open("save_slot_filled.bin", "wb") as f:
    f.write(out)
print("crc32 %08x xor %08x" % (zlib.crc32(bytes(rec)) & 0xFFFFFFFF, x))
