// Feeds arbitrary bytes to the bdat parser and, when they parse, walks every section, key line and
// row through the accessors, including indexes one past each end.
#include "script/bdat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char err[160];
    tarn_bdat *f = bdat_parse((const char *)data, size, "fuzz", err, sizeof err);
    if (!f) return 0;
    char buf[32];
    int64_t ints[8];
    int64_t v;
    for (int s = 0; s <= bdat_sections(f); s++) {
        bdat_section_name(f, s, buf, sizeof buf);
        bdat_section_next(f, s, buf);
        int cols = bdat_columns(f, s);
        for (int c = 0; c <= cols; c++) {
            bdat_column_name(f, s, c, buf, sizeof buf);
            bdat_column(f, s, buf);
        }
        for (int k = 0; k <= bdat_keys(f, s); k++) {
            bdat_key_name(f, s, k, buf, sizeof buf);
            bdat_ints(f, s, buf, ints, 8);
            bdat_text(f, s, buf, buf, sizeof buf);
            bdat_key_ints(f, s, k, ints, 8);
            int n = bdat_key_count(f, s, k);
            for (int i = -1; i <= n; i++) bdat_key_value(f, s, k, i, &v, buf, sizeof buf);
        }
        for (int r = 0; r <= bdat_rows(f, s); r++) {
            bdat_row_ints(f, s, r, ints, 8);
            bdat_row_line(f, s, r);
            for (int c = -1; c <= cols; c++) bdat_row_value(f, s, r, c, &v, buf, sizeof buf);
        }
    }
    bdat_free(f);
    return 0;
}
