// bdat, the engine's one text-table format: key sections ("[name]" then "key = values" lines) and
// table sections ("[name: col col]" then rows of exactly that many cells). A parsed file keeps a
// private copy of its text, and every token, line and section is a position into it; the record is
// never changed after parsing, so any number of threads may read it at once. Every accessor takes
// a null record or a bad index and answers its fixed fallback.
#pragma once
#include <cstddef>
#include <cstdint>

enum tarn_bdat_kind { TARN_BDAT_INT = 1, TARN_BDAT_WORD = 2, TARN_BDAT_QUOTED = 3 };

struct tarn_bdat_token {
    uint32_t pos;     // offset into the text
    uint32_t len;     // bytes (a quoted token without its quotes)
    uint8_t is_int;   // never set together with quoted
    uint8_t quoted;
    int64_t value;    // 0 unless is_int
};

struct tarn_bdat_line {
    uint32_t number;  // 1-based line number in the file
    uint32_t first;   // first token: a key line's key, then its values; a row's cells
    uint32_t count;
};

struct tarn_bdat_section {
    uint32_t name;          // token index of the name
    uint32_t first_column;  // token index of the first column name
    uint32_t columns;       // 0 for a key section
    uint32_t first_line;
    uint32_t lines;
};

struct tarn_bdat {
    char path[128];  // "?" when the parser was given none
    char *text;      // the whole input plus a NUL
    uint32_t text_len;
    tarn_bdat_token *tokens;
    uint32_t token_count, token_cap;
    tarn_bdat_line *lines;
    uint32_t line_count, line_cap;
    tarn_bdat_section *sections;
    uint32_t section_count, section_cap;
};

// Parsing. On failure both answer null and write "path:line: message" into err (when size > 0).
tarn_bdat *bdat_parse(const char *text, size_t length, const char *path, char *err, size_t err_size);
// Reads the whole file and parses it; a file that cannot be read answers null with err empty.
tarn_bdat *bdat_load(const char *path, char *err, size_t err_size);
void bdat_free(tarn_bdat *f);
// Reports a caller's problem with a parsed file as "path:line: message" ("path: message" for a
// line of 0 or less), only while buf is still empty so that the first problem wins.
void bdat_fail(const tarn_bdat *f, int line, char *buf, size_t size, const char *message);

// Sections and columns; s is 0-based and a name may occur more than once.
int bdat_sections(const tarn_bdat *f);
int bdat_section(const tarn_bdat *f, const char *name);
int bdat_section_next(const tarn_bdat *f, int index, const char *name);
int bdat_section_name(const tarn_bdat *f, int s, char *buf, size_t size);
int bdat_columns(const tarn_bdat *f, int s);
int bdat_column(const tarn_bdat *f, int s, const char *name);
int bdat_column_name(const tarn_bdat *f, int s, int column, char *buf, size_t size);
int bdat_keys(const tarn_bdat *f, int s);
int bdat_rows(const tarn_bdat *f, int s);
int bdat_item_line(const tarn_bdat *f, int s, int index);

// Key sections by key name: the first key line of that name answers.
int bdat_has(const tarn_bdat *f, int s, const char *key);
int bdat_count(const tarn_bdat *f, int s, const char *key);
int bdat_ints(const tarn_bdat *f, int s, const char *key, int64_t *out, int capacity);
int64_t bdat_int(const tarn_bdat *f, int s, const char *key, int64_t fallback);
int bdat_text(const tarn_bdat *f, int s, const char *key, char *buf, size_t size);
int bdat_text_at(const tarn_bdat *f, int s, const char *key, int index, char *buf, size_t size);
int bdat_key_line(const tarn_bdat *f, int s, const char *key);

// Key lines by their index k within the section.
int bdat_key_name(const tarn_bdat *f, int s, int k, char *buf, size_t size);
int bdat_key_count(const tarn_bdat *f, int s, int k);
int bdat_key_ints(const tarn_bdat *f, int s, int k, int64_t *out, int capacity);
int bdat_key_value(const tarn_bdat *f, int s, int k, int index, int64_t *value, char *buf, size_t size);
// The value's token itself (its whole text is f->text + pos, len bytes), or null.
const tarn_bdat_token *bdat_key_token(const tarn_bdat *f, int s, int k, int index);

// Rows of a table section (r the row, c the column).
int bdat_row_ints(const tarn_bdat *f, int s, int r, int64_t *out, int capacity);
int bdat_row_text(const tarn_bdat *f, int s, int r, int c, char *buf, size_t size);
int bdat_row_value(const tarn_bdat *f, int s, int r, int c, int64_t *value, char *buf, size_t size);
int bdat_row_line(const tarn_bdat *f, int s, int r);
