// "settings.txt": a settings record kept between runs as plain text, one item a line. The writer
// goes through the hashing sink, so one pass yields the file and its 64-bit FNV-1a fingerprint;
// the file is replaced atomically (written under a temporary name, then renamed), so a reader
// never sees half a file and a crash mid-write keeps the old one. The reader takes words separated
// by white space, skips what it does not know and never trusts a length or a number it reads.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_settings;

// One of the 52 keys written as "%s %d": where its value lives in the record, its range, what
// the reader does with a value outside it, and when the writer writes it.
enum : uint8_t { TARN_KEY_IGNORED, TARN_KEY_CLAMPED, TARN_KEY_BOOLEAN, TARN_KEY_MINIMUM };
enum : uint8_t { TARN_WRITE_ALWAYS, TARN_WRITE_CHOSEN, TARN_WRITE_NONZERO };
struct tarn_settings_key {
    const char *name;
    size_t offset;  // of an int32_t in tarn_settings
    int32_t lo, hi;
    uint8_t read;
    uint8_t write;
};
const tarn_settings_key *tarn_settings_keys(size_t *count);

int tarn_settings_save(const tarn_settings *s, const char *path);
int tarn_settings_save_with_projection(const tarn_settings *s, const char *path, int projection, int preset);
uint64_t tarn_settings_fingerprint(const tarn_settings *s, int projection, int preset);
int tarn_settings_load(tarn_settings *s, const char *path);
// The reader itself, on a text in memory (the file's whole contents); 0 only for a null record.
int tarn_settings_load_text(tarn_settings *s, const char *text, size_t length);
