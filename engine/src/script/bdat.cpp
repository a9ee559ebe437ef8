// bdat parsing and the accessors. The parser walks the private copy of the text line by line and
// stops at the first error; tokens, lines and sections only record positions and counts, so a
// value's text is copied out only when an accessor asks for it. Nothing the input says is trusted:
// every index an accessor gets is checked against the counts the parser recorded.
#include "script/bdat.h"

#include "util/core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t first_capacity = 64;

// The state one parse carries from line to line. Tokens, lines and sections go into f; err is the
// caller's buffer and may be null. Error messages and stored lines both take their number from
// line_no.
struct parser {
    tarn_bdat *f;
    char *err;
    size_t err_size;
    uint32_t line_no;
};

// Writes the "path:line: " prefix, then the formatted message cut to the room left. If the prefix
// alone fills the buffer the message is dropped, since no room would remain behind it. Parsing
// stops after a report, so no later one overwrites it.
void report(parser &p, const char *fmt, ...) TARN_PRINTF(2, 3);
void report(parser &p, const char *fmt, ...) {
    if (!p.err || p.err_size == 0) return;
    int n = snprintf(p.err, p.err_size, "%s:%u: ", p.f->path, p.line_no);
    if (n < 0 || (size_t)n >= p.err_size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(p.err + n, p.err_size - (size_t)n, fmt, ap);
    va_end(ap);
}

// Writes only into an empty buffer, so a more exact message already there stays. The entry points
// clear err first for this reason.
void report_memory(char *err, size_t size, const char *path) {
    if (err && size > 0 && !err[0]) snprintf(err, size, "%s: out of memory", path);
}

// Appends one entry, doubling the array from 64 entries when it is full.
template <class T>
bool push(T *&array, uint32_t &count, uint32_t &cap, const T &value) {
    if (count == cap) {
        // Doubling in 64 bits cannot wrap: a capacity of 2^31 gives 2^32, which is clamped to 2^32
        // - 1. Once count has reached that limit, want no longer exceeds it and the push fails.
        uint64_t want = cap ? (uint64_t)cap * 2 : first_capacity;
        if (want > UINT32_MAX) want = UINT32_MAX;
        if (want <= count) return false;
        // array and cap change only after success, so a failed growth leaves the record with the
        // pointer that bdat_free will release. Growth may move the entries, which is why the
        // records refer to each other by index and not by pointer.
        T *grown = (T *)tarn_realloc(array, (size_t)want * sizeof(T));
        if (!grown) return false;
        array = grown;
        cap = (uint32_t)want;
    }
    array[count++] = value;
    return true;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every base word_integer uses, so its one test d >= base also rejects characters
    // that are not digits.
    return 99;
}

// A word is an integer when an optional "-", then a digit, start it and a number with C-style base
// detection (0x hexadecimal, a leading 0 octal, else decimal) takes all of it. A magnitude beyond
// the signed 64-bit range leaves the word a word, so no value ever wraps or saturates.
bool word_integer(const char *s, uint32_t len, int64_t *out) {
    if (len < 1 || len > 31) return false;
    bool negative = s[0] == '-';
    uint32_t i = negative ? 1 : 0;
    if (i >= len || s[i] < '0' || s[i] > '9') return false;
    unsigned base = 10;
    // A lone "0" comes through here too and reads as octal zero. "010" gives 8 and "0x10" gives
    // 16, while "08" fails at its second digit and a bare "0x" has no digits, so both stay words.
    if (s[i] == '0') {
        base = 8;
        if (i + 1 < len && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
            if (i >= len) return false;
        }
    }
    uint64_t v = 0;
    for (; i < len; i++) {
        unsigned d = (unsigned)digit_value(s[i]);
        if (d >= base) return false;
        // Tested before the multiplication, so v * base + d always fits 64 unsigned bits. Without
        // it a long word could wrap round to a small number and pass the range test below.
        if (v > (UINT64_MAX - d) / base) return false;
        v = v * base + d;
    }
    constexpr uint64_t most = (uint64_t)INT64_MAX;
    // The negative side reaches one further: -9223372036854775808 is an integer, but
    // 9223372036854775808 stays a word. The negation is done unsigned because that lowest value
    // has no positive signed counterpart.
    if (negative ? v > most + 1 : v > most) return false;
    *out = negative ? (int64_t)(0 - v) : (int64_t)v;
    return true;
}

// The carriage return counts as a blank so that lines ending in CR LF parse like lines ending in
// LF.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Cuts text[begin, end) into tokens appended to the file. Answers the number of tokens, -1 for an
// unclosed string (already reported) and -2 when memory ran out.
long tokenise(parser &p, uint32_t begin, uint32_t end) {
    tarn_bdat *f = p.f;
    const char *t = f->text;
    long made = 0;
    uint32_t i = begin;
    while (i < end) {
        char c = t[i];
        if (is_space(c)) {
            i++;
            continue;
        }
        // Reached only between tokens, so a # inside quotes is kept as text.
        if (c == '#') break;
        tarn_bdat_token tok{};
        if (c == '"') {
            // There are no escapes: the next quote closes the string. The search stops at end, so
            // a string cannot run on into the next line, nor past the colon or bracket that bounds
            // a header's part.
            const void *close = memchr(t + i + 1, '"', end - i - 1);
            if (!close) {
                report(p, "an unclosed string");
                return -1;
            }
            uint32_t stop = (uint32_t)((const char *)close - t);
            tok.pos = i + 1;
            tok.len = stop - i - 1;
            // is_int stays 0, so a quoted "12" is text and the integer accessors refuse it.
            tok.quoted = 1;
            i = stop + 1;
        } else {
            // The byte at i is no blank, quote or #, so j moves at least one byte and the outer
            // loop advances. A quote ends a word even without a blank: ab"cd" makes two tokens, ab
            // and cd.
            uint32_t j = i;
            while (j < end && !is_space(t[j]) && t[j] != '"' && t[j] != '#') j++;
            tok.pos = i;
            tok.len = j - i;
            tok.is_int = word_integer(t + i, tok.len, &tok.value) ? 1 : 0;
            i = j;
        }
        if (!push(f->tokens, f->token_count, f->token_cap, tok)) return -2;
        made++;
    }
    return made;
}

// Parses a header line whose "[" stands at `open`. Answers 1, 0 for a reported error, -2 for
// memory.
int parse_header(parser &p, uint32_t open, uint32_t end) {
    tarn_bdat *f = p.f;
    const char *t = f->text;
    // The first ] closes the header, even one inside quotes, and whatever follows it on the line
    // is ignored.
    const void *close_at = memchr(t + open, ']', end - open);
    if (!close_at) {
        report(p, "a section without its ]");
        return 0;
    }
    uint32_t close = (uint32_t)((const char *)close_at - t);
    const void *colon_at = memchr(t + open + 1, ':', close - open - 1);
    uint32_t name_end = colon_at ? (uint32_t)((const char *)colon_at - t) : close;
    tarn_bdat_section sec{};
    // Taken before tokenise appends, because the name will be the next token stored.
    sec.name = f->token_count;
    long n = tokenise(p, open + 1, name_end);
    if (n < 0) return (int)n == -1 ? 0 : -2;
    if (n != 1) {
        report(p, "a section's name is one word");
        return 0;
    }
    if (colon_at) {
        sec.first_column = f->token_count;
        long c = tokenise(p, name_end + 1, close);
        if (c < 0) return (int)c == -1 ? 0 : -2;
        // A column count of 0 is what marks a key section, so an empty column list has to fail
        // here or the table would pass for one.
        if (c == 0) {
            report(p, "a table without its columns");
            return 0;
        }
        sec.columns = (uint32_t)c;
    }
    // Lines are only ever added to the newest section, so a section's lines form one unbroken run
    // starting here.
    sec.first_line = f->line_count;
    return push(f->sections, f->section_count, f->section_cap, sec) ? 1 : -2;
}

// Parses a key line or a row beginning at `start`. Same answers as parse_header.
int parse_item(parser &p, uint32_t start, uint32_t end) {
    tarn_bdat *f = p.f;
    const char *t = f->text;
    uint32_t eq = end;
    for (uint32_t i = start; i < end; i++) {
        char c = t[i];
        // An = behind a quote or # does not make a key line: the row "a=b" 3, with its first cell
        // quoted, stays a row. It also means that a key cannot be quoted.
        if (c == '"' || c == '#') break;
        if (c == '=') {
            eq = i;
            break;
        }
    }
    bool key_line = eq < end;
    tarn_bdat_line line{p.line_no, f->token_count, 0};
    long n;
    if (key_line) {
        // The scan above found no quote or # before eq, so an unclosed string cannot occur here.
        // What is left is a wrong word count, such as 0 for "= 5" or 2 for "a b = 5".
        n = tokenise(p, start, eq);
        if (n == -2) return -2;
        if (n != 1) {
            report(p, "a key is one word");
            return 0;
        }
        // A key without values is accepted: "k =" is stored with count 1, the key alone. A key
        // line's count is thus at least 1, and the accessors can subtract 1 from it without
        // wrapping.
        long values = tokenise(p, eq + 1, end);
        if (values < 0) return (int)values == -1 ? 0 : -2;
        n += values;
    } else {
        n = tokenise(p, start, end);
        if (n < 0) return (int)n == -1 ? 0 : -2;
    }
    line.count = (uint32_t)n;
    if (f->section_count == 0) {
        report(p, "a line before any section");
        return 0;
    }
    // The reference stays valid across the push below, which may move the lines but not the
    // sections.
    tarn_bdat_section &sec = f->sections[f->section_count - 1];
    if (key_line && sec.columns > 0) {
        report(p, "a table's row cannot be a key");
        return 0;
    }
    if (!key_line && sec.columns == 0) {
        report(p, "a key = values line is required");
        return 0;
    }
    // Rows match the header exactly, so the row accessors can check a column index against the
    // line's own count.
    if (!key_line && line.count != sec.columns) {
        report(p, "%u values for %u columns", line.count, sec.columns);
        return 0;
    }
    if (!push(f->lines, f->line_count, f->line_cap, line)) return -2;
    sec.lines++;
    return 1;
}

// Parses the file's own text; answers 1, or 0 with the message written.
int parse_text(parser &p) {
    tarn_bdat *f = p.f;
    const char *t = f->text;
    uint32_t pos = 0;
    p.line_no = 0;
    // The test is <= so that empty text, or text ending in a newline, gets one last empty line;
    // finding no newline there ends the loop. Empty text therefore parses into a record without
    // sections.
    while (pos <= f->text_len) {
        p.line_no++;
        const void *nl = memchr(t + pos, '\n', f->text_len - pos);
        uint32_t end = nl ? (uint32_t)((const char *)nl - t) : f->text_len;
        uint32_t i = pos;
        while (i < end && is_space(t[i])) i++;
        int ok = 1;
        if (i < end && t[i] != '#') ok = t[i] == '[' ? parse_header(p, i, end) : parse_item(p, i, end);
        // The line parsers report their own errors but only pass -2 upwards for memory, so its
        // message is written here.
        if (ok == -2) report_memory(p.err, p.err_size, f->path);
        if (ok != 1) return 0;
        if (!nl) break;
        // end is below text_len here, and parse_owned keeps text_len under UINT32_MAX, so the sum
        // cannot wrap.
        pos = end + 1;
    }
    return 1;
}

// Takes ownership of `text` (length bytes plus a NUL) and parses it.
tarn_bdat *parse_owned(char *text, size_t length, const char *path, char *err, size_t err_size) {
    const char *name = path ? path : "?";
    tarn_bdat *f = text && length < UINT32_MAX ? (tarn_bdat *)tarn_calloc(1, sizeof(tarn_bdat)) : nullptr;
    if (!f) {
        tarn_free(text);
        char shown[128];
        snprintf(shown, sizeof shown, "%.127s", name);
        report_memory(err, err_size, shown);
        return nullptr;
    }
    // The path must be in place before parsing, since error messages print it from the record.
    snprintf(f->path, sizeof f->path, "%.127s", name);
    f->text = text;
    f->text_len = (uint32_t)length;
    parser p{f, err, err_size, 0};
    if (!parse_text(p)) {
        bdat_free(f);
        return nullptr;
    }
    return f;
}

// Checks the sign before the cast, as a negative index would otherwise become a huge unsigned one.
// The other accessors reach sections by number through this check.
const tarn_bdat_section *section_at(const tarn_bdat *f, int s) {
    if (!f || s < 0 || (uint32_t)s >= f->section_count) return nullptr;
    return &f->sections[s];
}

// Tokens have no NUL of their own, so the lengths are compared first and then the bytes. The match
// is exact, including case.
bool token_is(const tarn_bdat *f, uint32_t tok, const char *name) {
    const tarn_bdat_token &t = f->tokens[tok];
    return strlen(name) == t.len && memcmp(f->text + t.pos, name, t.len) == 0;
}

// A token that does not fit is cut and still answers 1: "hello" into 4 bytes gives "hel". When the
// answer is 0 the buffer is untouched.
int copy_token(const tarn_bdat *f, uint32_t tok, char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    const tarn_bdat_token &t = f->tokens[tok];
    size_t n = t.len < size - 1 ? t.len : size - 1;
    memcpy(buf, f->text + t.pos, n);
    buf[n] = 0;
    return 1;
}

// The section's line at index i, or null.
const tarn_bdat_line *line_at(const tarn_bdat *f, int s, int i) {
    const tarn_bdat_section *sec = section_at(f, s);
    if (!sec || i < 0 || (uint32_t)i >= sec->lines) return nullptr;
    return &f->lines[sec->first_line + (uint32_t)i];
}

// The k-th line of a key section; a table section answers null, so a row's first cell is never
// taken for a key.
const tarn_bdat_line *key_line_at(const tarn_bdat *f, int s, int k) {
    const tarn_bdat_section *sec = section_at(f, s);
    return sec && sec->columns == 0 ? line_at(f, s, k) : nullptr;
}

const tarn_bdat_line *row_at(const tarn_bdat *f, int s, int r) {
    const tarn_bdat_section *sec = section_at(f, s);
    return sec && sec->columns > 0 ? line_at(f, s, r) : nullptr;
}

// Searches from the top of the section, so the first of several equal keys wins. Later ones can
// still be reached by index.
const tarn_bdat_line *key_named(const tarn_bdat *f, int s, const char *key) {
    const tarn_bdat_section *sec = section_at(f, s);
    if (!sec || sec->columns > 0 || !key) return nullptr;
    for (uint32_t i = 0; i < sec->lines; i++) {
        const tarn_bdat_line *l = &f->lines[sec->first_line + i];
        if (token_is(f, l->first, key)) return l;
    }
    return nullptr;
}

// Stores the first min(capacity, count) integer tokens from `first`: n, 0 for nothing to store,
// -1 at the first non-integer.
int store_ints(const tarn_bdat *f, uint32_t first, uint32_t count, int64_t *out, int capacity) {
    if (count == 0 || capacity <= 0 || !out) return 0;
    uint32_t n = count < (uint32_t)capacity ? count : (uint32_t)capacity;
    for (uint32_t i = 0; i < n; i++) {
        const tarn_bdat_token &t = f->tokens[first + i];
        if (!t.is_int) return -1;
        out[i] = t.value;
    }
    return (int)n;
}

// Skips the key token itself. A missing key answers -1, like a non-integer value, but a key
// without values answers 0.
int key_ints(const tarn_bdat *f, const tarn_bdat_line *l, int64_t *out, int capacity) {
    if (!l) return -1;
    return store_ints(f, l->first + 1, l->count - 1, out, capacity);
}

// value and buf may each be null when the caller wants only the other. The kinds start at 1, so
// callers can use 0 for "no such value".
int token_value(const tarn_bdat *f, uint32_t tok, int64_t *value, char *buf, size_t size) {
    const tarn_bdat_token &t = f->tokens[tok];
    if (value) *value = t.is_int ? t.value : 0;
    copy_token(f, tok, buf, size);
    return t.is_int ? TARN_BDAT_INT : t.quoted ? TARN_BDAT_QUOTED : TARN_BDAT_WORD;
}

}  // namespace

// Parses a copy, so the caller's text may go away afterwards. A length of UINT32_MAX or more
// leaves the copy null and parse_owned reports it, because positions are 32-bit.
tarn_bdat *bdat_parse(const char *text, size_t length, const char *path, char *err, size_t err_size) {
    if (err && err_size > 0) err[0] = 0;
    if (!text) length = 0;
    char *copy = length < UINT32_MAX ? (char *)tarn_alloc(length + 1) : nullptr;
    if (copy) {
        if (length) memcpy(copy, text, length);
        copy[length] = 0;
    }
    return parse_owned(copy, length, path, err, err_size);
}

tarn_bdat *bdat_load(const char *path, char *err, size_t err_size) {
    if (err && err_size > 0) err[0] = 0;
    tarn_blob blob{};
    if (!path) return nullptr;
    char why[96];
    // A negative result puts the reason into err; a result of 0 answers null and leaves err empty.
    int read = blob_read_file_max(&blob, path, TARN_BLOB_MAX, why, sizeof why);
    if (read < 0 && err && err_size > 0) snprintf(err, err_size, "%s: %s", path, why);
    if (read <= 0) return nullptr;
    // Hands the blob's buffer over without copying; parse_owned frees it if parsing fails.
    return parse_owned(blob.data, blob.length, path, err, err_size);
}

void bdat_free(tarn_bdat *f) {
    if (!f) return;
    tarn_free(f->text);
    tarn_free(f->tokens);
    tarn_free(f->lines);
    tarn_free(f->sections);
    tarn_free(f);
}

// buf must hold a string, even an empty one, before the first call, because its first byte decides
// whether to write.
void bdat_fail(const tarn_bdat *f, int line, char *buf, size_t size, const char *message) {
    if (!buf || size == 0 || buf[0]) return;
    const char *path = f ? f->path : "?";
    if (!message) message = "";
    if (line > 0)
        snprintf(buf, size, "%s:%d: %s", path, line, message);
    else
        snprintf(buf, size, "%s: %s", path, message);
}

int bdat_sections(const tarn_bdat *f) { return f ? (int)f->section_count : 0; }

int bdat_section(const tarn_bdat *f, const char *name) { return bdat_section_next(f, -1, name); }

// Starts just after index, or at section 0 for any negative one. To visit all sections of one
// name, start with bdat_section and pass each answer back in until -1 comes.
int bdat_section_next(const tarn_bdat *f, int index, const char *name) {
    if (!f || !name) return -1;
    uint32_t from = index < 0 ? 0 : (uint32_t)index + 1;
    for (uint32_t s = from; s < f->section_count; s++)
        if (token_is(f, f->sections[s].name, name)) return (int)s;
    return -1;
}

int bdat_section_name(const tarn_bdat *f, int s, char *buf, size_t size) {
    const tarn_bdat_section *sec = section_at(f, s);
    return sec ? copy_token(f, sec->name, buf, size) : 0;
}

// 0 means either a key section or a bad index.
int bdat_columns(const tarn_bdat *f, int s) {
    const tarn_bdat_section *sec = section_at(f, s);
    return sec ? (int)sec->columns : 0;
}

int bdat_column(const tarn_bdat *f, int s, const char *name) {
    const tarn_bdat_section *sec = section_at(f, s);
    if (!sec || !name) return -1;
    for (uint32_t c = 0; c < sec->columns; c++)
        if (token_is(f, sec->first_column + c, name)) return (int)c;
    return -1;
}

int bdat_column_name(const tarn_bdat *f, int s, int column, char *buf, size_t size) {
    const tarn_bdat_section *sec = section_at(f, s);
    if (!sec || column < 0 || (uint32_t)column >= sec->columns) return 0;
    return copy_token(f, sec->first_column + (uint32_t)column, buf, size);
}

int bdat_keys(const tarn_bdat *f, int s) {
    const tarn_bdat_section *sec = section_at(f, s);
    return sec && sec->columns == 0 ? (int)sec->lines : 0;
}

int bdat_rows(const tarn_bdat *f, int s) {
    const tarn_bdat_section *sec = section_at(f, s);
    return sec && sec->columns > 0 ? (int)sec->lines : 0;
}

// Works for key lines and rows alike, unlike bdat_key_line and bdat_row_line.
int bdat_item_line(const tarn_bdat *f, int s, int index) {
    const tarn_bdat_line *l = line_at(f, s, index);
    return l ? (int)l->number : 0;
}

int bdat_has(const tarn_bdat *f, int s, const char *key) { return key_named(f, s, key) ? 1 : 0; }

int bdat_count(const tarn_bdat *f, int s, const char *key) {
    const tarn_bdat_line *l = key_named(f, s, key);
    return l ? (int)l->count - 1 : -1;
}

int bdat_ints(const tarn_bdat *f, int s, const char *key, int64_t *out, int capacity) {
    return key_ints(f, key_named(f, s, key), out, capacity);
}

// The fallback covers a missing key, a key without values and a first value that is not an
// integer. Further values are ignored: "k = 3 4" gives 3.
int64_t bdat_int(const tarn_bdat *f, int s, const char *key, int64_t fallback) {
    int64_t v = 0;
    return bdat_ints(f, s, key, &v, 1) == 1 ? v : fallback;
}

int bdat_text(const tarn_bdat *f, int s, const char *key, char *buf, size_t size) {
    return bdat_text_at(f, s, key, 0, buf, size);
}

// Copies the value as written, so an integer 0x10 comes out as the text "0x10".
int bdat_text_at(const tarn_bdat *f, int s, const char *key, int index, char *buf, size_t size) {
    const tarn_bdat_line *l = key_named(f, s, key);
    if (!l || index < 0 || (uint32_t)index >= l->count - 1) return 0;
    return copy_token(f, l->first + 1 + (uint32_t)index, buf, size);
}

int bdat_key_line(const tarn_bdat *f, int s, const char *key) {
    const tarn_bdat_line *l = key_named(f, s, key);
    return l ? (int)l->number : 0;
}

int bdat_key_name(const tarn_bdat *f, int s, int k, char *buf, size_t size) {
    const tarn_bdat_line *l = key_line_at(f, s, k);
    return l ? copy_token(f, l->first, buf, size) : 0;
}

int bdat_key_count(const tarn_bdat *f, int s, int k) {
    const tarn_bdat_line *l = key_line_at(f, s, k);
    return l ? (int)l->count - 1 : -1;
}

int bdat_key_ints(const tarn_bdat *f, int s, int k, int64_t *out, int capacity) {
    return key_ints(f, key_line_at(f, s, k), out, capacity);
}

int bdat_key_value(const tarn_bdat *f, int s, int k, int index, int64_t *value, char *buf, size_t size) {
    const tarn_bdat_line *l = key_line_at(f, s, k);
    if (!l || index < 0 || (uint32_t)index >= l->count - 1) return 0;
    return token_value(f, l->first + 1 + (uint32_t)index, value, buf, size);
}

// Points into the record, so it is valid only until bdat_free. Its len shows the full size of a
// value that the copying accessors might cut.
const tarn_bdat_token *bdat_key_token(const tarn_bdat *f, int s, int k, int index) {
    const tarn_bdat_line *l = key_line_at(f, s, k);
    if (!l || index < 0 || (uint32_t)index >= l->count - 1) return nullptr;
    return &f->tokens[l->first + 1 + (uint32_t)index];
}

// A row has no key token, so storing starts at its first cell.
int bdat_row_ints(const tarn_bdat *f, int s, int r, int64_t *out, int capacity) {
    const tarn_bdat_line *l = row_at(f, s, r);
    if (!l) return -1;
    return store_ints(f, l->first, l->count, out, capacity);
}

int bdat_row_text(const tarn_bdat *f, int s, int r, int c, char *buf, size_t size) {
    const tarn_bdat_line *l = row_at(f, s, r);
    if (!l || c < 0 || (uint32_t)c >= l->count) return 0;
    return copy_token(f, l->first + (uint32_t)c, buf, size);
}

// The answer is the cell's kind, or 0 for a bad row or column, in which case value and buf are
// left alone.
int bdat_row_value(const tarn_bdat *f, int s, int r, int c, int64_t *value, char *buf, size_t size) {
    const tarn_bdat_line *l = row_at(f, s, r);
    if (!l || c < 0 || (uint32_t)c >= l->count) return 0;
    return token_value(f, l->first + (uint32_t)c, value, buf, size);
}

int bdat_row_line(const tarn_bdat *f, int s, int r) {
    const tarn_bdat_line *l = row_at(f, s, r);
    return l ? (int)l->number : 0;
}
