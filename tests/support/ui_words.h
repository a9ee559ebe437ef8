// The texts a road's script logged from the UI record of its screens ("auto: ui: NAME: TEXT" lines,
// "auto: ui: NAME" for a frame that recorded none), checked as a player reads them: no text is an
// id of the engine's texts or labels, or looks like one ("word.word").
#pragma once
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tt {

// Screen name -> the texts logged for it, in order.
inline std::map<std::string, std::vector<std::string>> logged_ui_words(const std::string &log) {
    std::map<std::string, std::vector<std::string>> screens;
    std::istringstream in(log);
    const std::string mark = "auto: ui: ";
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + mark.size());
        size_t colon = rest.find(": ");
        if (colon == std::string::npos) {
            screens[rest];
            continue;
        }
        screens[rest.substr(0, colon)].push_back(rest.substr(colon + 2));
    }
    return screens;
}

// The ids in column 0 of the engine's "text" and "labels" tables.
inline std::set<std::string> text_ids() {
    std::set<std::string> ids;
    for (const char *table : {"text", "labels"}) {
        std::istringstream in(read_text(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts/data/" + table + ".bdat"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#' || line[0] == '[') continue;
            ids.insert(line.substr(0, line.find(' ')));
        }
    }
    return ids;
}

// Every screen named has at least one text, and no screen's text is an id or shaped like one.
inline void expect_ui_words(const std::string &log, const std::vector<std::string> &with_texts) {
    const auto screens = logged_ui_words(log);
    const std::set<std::string> ids = text_ids();
    ASSERT_GT(ids.size(), 50u);
    const std::regex id_shape("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z0-9_]+)+$");
    for (const std::string &name : with_texts) {
        auto it = screens.find(name);
        EXPECT_TRUE(it != screens.end() && !it->second.empty()) << name << ": no texts recorded";
    }
    for (const auto &[name, texts] : screens)
        for (const std::string &t : texts) {
            EXPECT_EQ(ids.count(t), 0u) << name << ": the id \"" << t << "\" shown as its text";
            EXPECT_FALSE(std::regex_match(t, id_shape)) << name << ": \"" << t << "\" looks like an id";
        }
}

}  // namespace tt
