// The asset and text languages, and the rewriting of disc paths. Every part of the engine names
// disc files as they stand on the English PAL disc; this module turns such a path into the one to
// read on the running disc, either by swapping the language letter or, on a disc without language
// letters, through the rename table the edition installs. The state is process-wide and written on
// the main thread (start-up, language change, edition detection) while no lookup runs.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int32_t tarn_lang_index;

// One rename of a disc path: a `from` ending in "/" is a folder prefix, any other is a whole path.
struct tarn_path_rename {
    const char *from;
    const char *to;
};

tarn_lang_index tarn_lang(void);       // the asset language, 0..4 ("EFGIS")
tarn_lang_index tarn_lang_text(void);  // the text language, 0..5 ("EFGISJ")
char tarn_lang_letter(void);
char tarn_lang_text_letter(void);
// The asset language becomes the index (0 when 5 or more); the text language follows unless it
// is the Japanese text (5).
void tarn_lang_set(tarn_lang_index index);
// The text language becomes the index (0 when 6 or more); the asset language too (0 when 5 or
// more: Japanese text plays English voices).
void tarn_lang_choose(tarn_lang_index index);
const char *tarn_lang_name(tarn_lang_index index);
// Installs the rename table (not copied: it must outlive its use); count is taken as 0 for null.
void tarn_lang_set_unlocalised(const tarn_path_rename *table, size_t count);
// The path to read: `path` itself or `buffer` holding the rewritten path; null for null.
const char *tarn_lang_path(char *buffer, size_t size, const char *path);
