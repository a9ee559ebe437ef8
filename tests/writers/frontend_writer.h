// Builds a language's "frontend.bdat" for the tests: every section the front-end reader needs,
// held as rows that a test changes before it writes the text. Values are small and made up; the
// shapes (column and row counts, key lengths) are those the reader requires.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace tw {

using bdat_rows = std::vector<std::vector<std::string>>;

struct frontend_tables {
    bdat_rows fonts, font_glyphs, credit_glyphs, credit_emblem_offsets, view_moves;
    // key, values; an empty list leaves its section out
    std::vector<std::pair<std::string, std::string>> view;
    std::vector<std::pair<std::string, std::string>> view_labels;  // key, quoted text
    bool options = false;
    std::string test_xa;
    bdat_rows option_prims, option_texts, option_page0, option_page1, option_page2, option_tests, option_sfx;
};

// A complete block; with_options adds the option pages (12 sprites, 4 texts).
frontend_tables frontend_sample(bool with_options);
std::string frontend_text(const frontend_tables &t);

}  // namespace tw
