// The bdat text builder and its sample files.
#include "writers/bdat_writer.h"

namespace tw {

// Puts spaces between words only, so there is no trailing space, and an empty list adds nothing.
static void append_words(std::string &out, const std::vector<std::string> &words) {
    for (size_t i = 0; i < words.size(); i++) {
        if (i) out += ' ';
        out += words[i];
    }
}

void bdat_writer::section(const std::string &name) { text += "[" + name + "]\n"; }

// The colon touches the name and each column brings its own leading space, as in "[moves: id name
// beats]".
void bdat_writer::table(const std::string &name, const std::vector<std::string> &columns) {
    text += "[" + name + ":";
    for (const std::string &c : columns) text += " " + c;
    text += "]\n";
}

void bdat_writer::key(const std::string &name, const std::vector<std::string> &values) {
    text += name + " =";
    // A key without values ends right after the equals sign.
    if (!values.empty()) text += ' ';
    append_words(text, values);
    text += '\n';
}

// A row without cells comes out as a blank line.
void bdat_writer::row(const std::vector<std::string> &cells) {
    append_words(text, cells);
    text += '\n';
}

void bdat_writer::comment(const std::string &words) { text += "# " + words + "\n"; }

std::vector<std::string> bdat_samples() {
    std::vector<std::string> out;
    bdat_writer w;
    w.comment("a stage file");
    w.section("stage");
    w.key("name", {"\"The Tarn\"", "TOZA"});
    // Decimal, hexadecimal, and leading zeros with and without a sign.
    w.key("tempo", {"120", "0x1F", "-010", "08"});
    w.key("empty", {});
    w.table("moves", {"id", "name", "beats"});
    w.row({"1", "step", "4"});
    w.row({"2", "\"spin # twice\"", "-8"});
    w.section("stage");
    // The second equals sign is one of the values, not a separator.
    w.key("x", {"1", "=", "2"});
    out.push_back(w.text);
    out.push_back("[t: a b]\r\n1 2\r\n# c\r\n3 \"\"\r\n");
    // The largest and smallest signed 64-bit values, then one past the largest, then all 64 bits
    // set.
    out.push_back("[k]\nbig = 9223372036854775807 -9223372036854775808 9223372036854775808 0xffffffffffffffff\n");
    // Words after a heading, quotes in the middle of a word and a comment with no space before it.
    out.push_back("[s] trailing words\nk=abc\"def\"ghi#c\n");
    // Each broken text is added as it stands, without a final newline, and kept separate so that
    // one error cannot hide another.
    for (const char *broken : {"[a", "[a b]", "[t:]", "[s]\n= 1", "k = 1", "[t: a]\nk = 1", "[s]\n\"a=b\"",
                               "[t: a b]\n1 2 3", "[s]\nk = \"open"})
        out.push_back(broken);
    return out;
}

}  // namespace tw
