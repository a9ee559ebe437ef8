/*
 * Fills a set of table rows with counted sample values and turns such a set into text.
 * frontend_sample makes the rows as strings, a test may alter them, and frontend_text feeds them
 * to a bdat_writer in a fixed order. Cells pass through as they stand, so text cells must already
 * carry their quotes. The options flag alone decides whether the option tables are written,
 * whatever rows they hold.
 */
#include "writers/frontend_writer.h"

#include "writers/bdat_writer.h"

namespace tw {

namespace {

std::string n(int v) { return std::to_string(v); }

// The table is declared before the loop, so an empty row list still declares it. Each row must
// give its cells in the order of columns.
void put_table(bdat_writer &w, const std::string &name, const std::vector<std::string> &columns, const bdat_rows &rows) {
    w.table(name, columns);
    for (const auto &r : rows) w.row(r);
}

// The first and third cells cycle below 12 and 4, the numbers of option_prims and option_texts
// rows made below; the other two stay 0. Row 13 becomes 1, 0, 1, 0.
bdat_rows states(int rows) {
    bdat_rows out;
    for (int i = 0; i < rows; i++) out.push_back({n(i % 12), "0", n(i % 4), "0"});
    return out;
}

}  // namespace

frontend_tables frontend_sample(bool with_options) {
    frontend_tables t;
    for (int i = 0; i < 4; i++) t.fonts.push_back({n(8 + i), n(16 * i), n(32 + i), n(480 + i)});
    // Each of the four fonts gets 160 glyphs in a row: k 159 still belongs to font 0, k 160 starts
    // font 1.
    for (int k = 0; k < 640; k++) t.font_glyphs.push_back({n(k / 160), n(k % 256), n(k % 7), n(4 + k % 5)});
    for (int k = 0; k < 96; k++) t.credit_glyphs.push_back({n(k), n(k * 2 % 256), n(8), n(10)});
    for (int k = 0; k < 45; k++) t.credit_emblem_offsets.push_back({n(k % 5 - 2), n(-(k % 3))});
    // A move's number equals its row only in the first 36 rows: row 35 has number 35, row 36 has
    // 136.
    for (int k = 0; k < 66; k++) t.view_moves.push_back({"\"MOVE " + n(k) + "\"", n(k < 36 ? k : 100 + k), n(k % 9)});
    t.view = {{"presets", "1 2 3 4 5 6 7 8"},
              {"camera", "10 20 30 40 50 60 70 80 90 100"},
              {"x_label", "300"},
              {"x_display", "70"},
              {"x_cross", "310"},
              {"x_onoff", "220"},
              {"x_onoff_free", "221"}};
    const char *keys[] = {"route",   "no_fmt", "speed",       "camera",   "random",  "camera2",
                          "move",    "display", "cross_label", "zoom_out", "zoom_in", "back"};
    for (const char *k : keys) t.view_labels.push_back({k, std::string("\"L ") + k + "\""});
    t.options = with_options;
    if (with_options) {
        t.test_xa = "0 1 2 3 4 5 6 7 8 9 10 15";
        for (int i = 0; i < 12; i++)
            t.option_prims.push_back({n(i), n(2 * i), "16", "8", "0", "0", "16", "8", n(i % 3), n(i % 16), "1"});
        for (int i = 0; i < 4; i++) t.option_texts.push_back({n(10 * i), "20", "\"TEXT " + n(i) + "\"", "1", "0"});
        t.option_page0 = states(4);
        t.option_page1 = states(32);
        t.option_page2 = states(18);
        // Each row is the track, eight position and texture cells, then material, row and
        // text_material.
        t.option_tests = {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "0", "1", "2"},
                          {"0", "9", "9", "9", "9", "9", "9", "9", "9", "1", "2", "3"},
                          {"11", "4", "4", "4", "4", "4", "4", "4", "4", "0", "0", "0"}};
        for (int i = 0; i < 37; i++) t.option_sfx.push_back({n(i), n(i * 2), "\"SFX " + n(i) + "\"", "2", "1"});
    }
    return t;
}

std::string frontend_text(const frontend_tables &t) {
    bdat_writer w;
    put_table(w, "fonts", {"cell", "face_u", "face_v", "face_row"}, t.fonts);
    put_table(w, "font_glyphs", {"font", "u", "v", "w"}, t.font_glyphs);
    put_table(w, "credit_glyphs", {"u", "v", "w", "h"}, t.credit_glyphs);
    put_table(w, "credit_emblem_offsets", {"dx", "dy"}, t.credit_emblem_offsets);
    if (!t.view.empty()) w.section("view");
    // The value goes over as one list element, so a string such as "1 2 3 4" keeps its spaces.
    for (const auto &[k, v] : t.view) w.key(k, {v});
    if (!t.view_labels.empty()) w.section("view_labels");
    for (const auto &[k, v] : t.view_labels) w.key(k, {v});
    put_table(w, "view_moves", {"name", "number", "beats"}, t.view_moves);
    if (t.options) {
        w.section("options");
        w.key("test_xa", {t.test_xa});
        put_table(w, "option_prims", {"x", "y", "w", "h", "u0", "v0", "u1", "v1", "material", "row", "text_material"},
                  t.option_prims);
        put_table(w, "option_texts", {"x", "y", "text", "font", "palette"}, t.option_texts);
        put_table(w, "option_page0", {"sprite", "sprites", "text", "texts"}, t.option_page0);
        put_table(w, "option_page1", {"sprite", "sprites", "text", "texts"}, t.option_page1);
        put_table(w, "option_page2", {"sprite", "sprites", "text", "texts"}, t.option_page2);
        put_table(w, "option_tests",
                  {"track", "x", "y", "w", "h", "u0", "v0", "u1", "v1", "material", "row", "text_material"},
                  t.option_tests);
        put_table(w, "option_sfx", {"x", "y", "text", "font", "palette"}, t.option_sfx);
    }
    return w.text;
}

}  // namespace tw
