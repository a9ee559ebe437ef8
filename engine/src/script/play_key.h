// The play key: a 64-bit fingerprint of exactly the parts of the data files that change what a
// saved game means (roster, ladder, select and story order, default rules, the dancers' unlock
// conditions, move sets and rules, the stages' conditions and charts, custom stages) as the mods
// replace them. It is 0 when no mod changes any of them, so an unmodded game's saves stay where
// they are; otherwise the save slots keep a folder of their own named by it. Only files that mods
// hold are read. The key never fails: a file that cannot be read or parsed counts as a digest of
// 0. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

uint64_t tarn_play_key(void);
// The digest of one file's contents under its relative path: for "data/dancers/..." and
// "data/stages/..." the digest of its play-relevant sections (0 when the text does not parse or has
// none), for any other path the FNV-1a of all its bytes (0 for an empty file).
uint64_t tarn_play_key_bdat(const char *relative, const uint8_t *bytes, size_t length);
