// Builds bdat text for the tests and the fuzzer's seeds: sections, key lines and rows written the
// way the engine's own files are, plus a few files that exercise every line form of the grammar.
#pragma once
#include <string>
#include <vector>

namespace tw {

struct bdat_writer {
    std::string text;

    void section(const std::string &name);
    void table(const std::string &name, const std::vector<std::string> &columns);
    // Values and cells are written as given, separated by one space; quote them yourself.
    void key(const std::string &name, const std::vector<std::string> &values);
    void row(const std::vector<std::string> &cells);
    void comment(const std::string &words);
};

// Small well-formed files covering key sections, tables, comments, quoting, CRLF and every
// integer form, and a few broken ones (one per parse error).
std::vector<std::string> bdat_samples();

}  // namespace tw
