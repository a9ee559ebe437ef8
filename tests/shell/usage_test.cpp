// The program's own words point at things that exist: the usage text lists exactly the options the
// command line and the tool modes know, nothing the program prints names a tool or an option that is
// not there, and every environment variable the program reads is written down for its users.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/cmdline.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string root() { return TARN_TEST_SOURCE_DIR; }

std::string source(const std::string &rel) {
    bool ok = false;
    std::string text = tt::read_text(root() + "/" + rel, &ok);
    EXPECT_TRUE(ok) << rel;
    return text;
}

// The C++ text with its comments taken out, and its string literals' contents, each literal a
// separate item (adjacent literals stay separate items: a name is never split across two).
struct cpp_text {
    std::string code;
    std::vector<std::string> literals;
};

cpp_text split_cpp(const std::string &s) {
    cpp_text out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < n && s[i] != '\n') i++;
        } else if (s.compare(i, 2, "/*") == 0) {
            size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (s[i] == 'R' && i + 1 < n && s[i + 1] == '"' && (i == 0 || !isalnum((unsigned char)s[i - 1]))) {
            size_t open = s.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
            size_t end = s.find(close, open + 1);
            if (end == std::string::npos) end = n;
            out.literals.push_back(s.substr(open + 1, end - open - 1));
            out.code += "\"\"";
            i = end == n ? n : end + close.size();
        } else if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i++];
            std::string lit;
            while (i < n && s[i] != quote && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n) lit += s[i++];
                lit += s[i++];
            }
            i++;
            if (quote == '"') {
                out.literals.push_back(lit);
                out.code += "\"" + lit + "\"";
            } else {
                out.code += "' '";
            }
        } else {
            out.code += s[i++];
        }
    }
    return out;
}

std::set<std::string> matches(const std::string &text, const std::regex &re, int group = 1) {
    std::set<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.insert((*it)[group].str());
    return out;
}

const std::regex option_word(R"((?:^|[^\w-])(--[a-z][a-z0-9]*(?:-[a-z0-9]+)*))");

// The options the command-line reader matches: the "--name" literals of cmdline.cpp (its tables
// and its comparisons), and those the shell's tool modes compare argv with.
std::set<std::string> reader_options() {
    // A usage line is never a literal that is one option name alone, so the usage text drops out.
    std::set<std::string> known;
    for (const std::string &lit : split_cpp(source("engine/src/shell/cmdline.cpp")).literals)
        if (std::regex_match(lit, std::regex("--[a-z0-9-]+"))) known.insert(lit);
    const std::string shell = split_cpp(source("engine/src/shell/shell.cpp")).code;
    for (const std::string &o : matches(shell, std::regex(R"re(strcmp\s*\(\s*argv\s*\[[^\]]+\]\s*,\s*"(--[a-z0-9-]+)")re")))
        known.insert(o);
    return known;
}

// The "  --name" lines of the usage text.
std::set<std::string> usage_options() {
    std::set<std::string> out;
    std::istringstream in(tarn_cmdline_usage());
    std::smatch m;
    static const std::regex line("^  (--[a-z0-9-]+)(?: |$)");
    for (std::string l; std::getline(in, l);)
        if (std::regex_search(l, m, line)) out.insert(m[1].str());
    return out;
}

std::vector<fs::path> files_under(const std::string &rel, const std::string &ext) {
    std::vector<fs::path> out;
    for (const auto &e : fs::recursive_directory_iterator(root() + "/" + rel))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    EXPECT_FALSE(out.empty()) << rel;
    return out;
}

std::string rel_name(const fs::path &p) { return fs::relative(p, root()).generic_string(); }

}  // namespace

TEST(Usage, ListsExactlyTheOptionsTheReaderKnows) {
    const std::set<std::string> known = reader_options(), listed = usage_options();
    // The scans find each way an option is matched: a text table, a number table, a comparison in
    // the reader, and a tool mode of the shell; if one comes back empty the scan is broken.
    for (const char *o : {"--disc", "--frames", "--single", "--p2", "--gl", "--autoplay", "--version", "--dump-api",
                          "--check-mod", "--ui-dump"})
        EXPECT_EQ(known.count(o), 1u) << "the scan of the reader misses " << o;
    for (const std::string &o : known) EXPECT_EQ(listed.count(o), 1u) << o << " is read but has no usage line";
    for (const std::string &o : listed) EXPECT_EQ(known.count(o), 1u) << o << " has a usage line but is not read";
}

// Texts the program prints (the C++ string literals and the scripts' data) name no tool the
// project lacks and no option that no reader knows.
TEST(Usage, PrintedTextsNameOnlyWhatExists) {
    std::set<std::string> known = reader_options();
    // The --ui-dump page's own arguments.
    const std::string ui_dump = split_cpp(source("engine/src/devtools/ui_dump.cpp")).code;
    for (const std::string &o : matches(ui_dump, std::regex(R"re(strcmp\s*\(\s*\w+\s*,\s*"(--[a-z0-9-]+)")re")))
        known.insert(o);
    EXPECT_EQ(known.count("--png"), 1u) << "the scan of --ui-dump's arguments is broken";
    // The control socket's client, which the program's log line names with its options.
    const std::string ctl = source("tools/dev/tarnctl.py");
    for (const std::string &o : matches(ctl, std::regex(R"re(add_argument\(\s*"(--[a-z0-9-]+)")re"))) known.insert(o);
    EXPECT_EQ(known.count("--token-file"), 1u) << "the scan of tarnctl.py's options is broken";
    // Options of other programs the engine runs or tells of.
    for (const char *o : {"--file-selection", "--file-filter", "--title",  // zenity (the file picker)
                          "--getopenfilename",                            // kdialog (the file picker)
                          "--read-raw"})                                   // cdrdao (reading a disc)
        known.insert(o);

    const std::regex lacking("tarnpack|(^|[^A-Za-z0-9_])obb([^A-Za-z0-9_]|$)", std::regex::icase);
    const std::regex tool_path("(^|[^\\w/])(tools/[A-Za-z0-9_./-]*[A-Za-z0-9_])");
    auto check = [&](const std::string &where, const std::vector<std::string> &texts) {
        for (const std::string &t : texts) {
            EXPECT_FALSE(std::regex_search(t, lacking)) << where << ": \"" << t << "\"";
            for (const std::string &o : matches(t, option_word))
                EXPECT_EQ(known.count(o), 1u) << where << " names " << o << ": \"" << t << "\"";
            for (const std::string &p : matches(t, tool_path, 2))
                EXPECT_TRUE(fs::exists(root() + "/" + p)) << where << " names " << p;
        }
    };
    for (const fs::path &p : files_under("engine/src", ".cpp"))
        check(rel_name(p), split_cpp(tt::read_text(p.string())).literals);
    for (const fs::path &p : files_under("engine/scripts", ".bdat")) check(rel_name(p), {tt::read_text(p.string())});
}

// Every TARN_ variable the engine reads (any "TARN_NAME" literal: getenv and its wrappers take
// the name as one) and every SDL_ one it reads with getenv is named in the README, in
// docs/environment.md or in the usage text; and docs/environment.md lists only variables that
// are read, each once.
TEST(Usage, EveryEnvironmentVariableIsDocumented) {
    // "TARN_..." literals that are no variable.
    const std::set<std::string> not_variables = {"TARN_A_WIMBLE"};  // the save record's magic
    std::set<std::string> read;
    const std::regex tarn_name("^TARN_[A-Z0-9_]+$");
    const std::regex sdl_getenv(R"re(getenv\s*\(\s*"(SDL_[A-Z0-9_]+)"\s*\))re");
    for (const fs::path &p : files_under("engine/src", ".cpp")) {
        const cpp_text t = split_cpp(tt::read_text(p.string()));
        for (const std::string &lit : t.literals)
            if (std::regex_match(lit, tarn_name) && !not_variables.count(lit)) read.insert(lit);
        for (const std::string &v : matches(t.code, sdl_getenv)) read.insert(v);
    }
    for (const char *v : {"TARN_DISC", "TARN_RENDERER", "TARN_TOUCH_LOG", "TARN_DVIEW_CAM", "SDL_VIDEODRIVER"})
        EXPECT_EQ(read.count(v), 1u) << "the scan misses " << v;

    const std::string environment = source("docs/environment.md");
    const std::string named = tt::read_text(root() + "/README.md") + "\n" + environment + "\n" + tarn_cmdline_usage();
    for (const std::string &v : read)
        EXPECT_TRUE(std::regex_search(named, std::regex("(^|[^A-Z0-9_])" + v + "([^A-Z0-9_]|$)")))
            << v << " is read but named nowhere";

    std::istringstream in(environment);
    std::set<std::string> listed;
    const std::regex entry("^- `([A-Z0-9_]+)`: \\S");
    std::smatch m;
    for (std::string l; std::getline(in, l);) {
        if (!std::regex_search(l, m, entry)) continue;
        EXPECT_TRUE(listed.insert(m[1].str()).second) << m[1] << " is listed twice";
        EXPECT_EQ(read.count(m[1].str()), 1u) << m[1] << " is listed but not read";
    }
    for (const std::string &v : read)
        if (v.rfind("TARN_", 0) == 0) {
            EXPECT_EQ(listed.count(v), 1u) << v << " has no line in docs/environment.md";
        }
}
