// Functions built and never reached: every tarn_ function an engine header declares is called from
// some other engine file (directly, through a table of pointers or a macro that pastes its name),
// or is a static helper of its own file, or is named with its reason in uncalled_allow.txt. The
// lister is tools/dev/uncalled.py; the first case runs it over the real tree, the second over
// small planted trees that show what it must and must not count as a caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string script() { return std::string(TARN_TEST_SOURCE_DIR) + "/tools/dev/uncalled.py"; }

tt::run_result check(const std::string &allow, const std::string &root) {
    return tt::run_command("python3", {script(), "--check", allow, root});
}

}  // namespace

TEST(Uncalled, EveryDeclaredFunctionHasACallerOrIsAllowed) {
    const std::string root = TARN_TEST_SOURCE_DIR;
    tt::run_result r = check(root + "/tests/house/uncalled_allow.txt", root);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Uncalled, PlantedTreesAreJudgedByTheirCallers) {
    struct file {
        const char *path, *text;
    };
    struct planted {
        const char *what;
        std::vector<file> files;
        const char *allow;
        int status;
        const char *reported;  // a word of the report, or null
    };
    const char *header = "#pragma once\nint tarn_thing_get(int x);\n";
    const char *home = "#include \"a/thing.h\"\nint tarn_thing_get(int x) {\n    return x + 1;\n}\n";
    const std::vector<planted> cases = {
        {"a call from another file", {{"a/thing.h", header}, {"a/thing.cpp", home},
                                      {"b/use.cpp", "int f() { return tarn_thing_get(2); }\n"}}, "", 0, nullptr},
        {"no caller at all", {{"a/thing.h", header}, {"a/thing.cpp", home}}, "", 1, "tarn_thing_get"},
        {"no caller but allowed", {{"a/thing.h", header}, {"a/thing.cpp", home}},
         "tarn_thing_get  # kept for a reason\n", 0, nullptr},
        {"a mention in a comment is no call", {{"a/thing.h", header}, {"a/thing.cpp", home},
                                               {"b/use.cpp", "// tarn_thing_get(2) would do\n/* tarn_thing_get */\n"}},
         "", 1, "tarn_thing_get"},
        {"a pointer in a registration table", {{"a/thing.h", header}, {"a/thing.cpp", home},
                                               {"b/reg.cpp", "struct row { const char *n; int (*f)(int); };\n"
                                                             "const row rows[] = {{\"get\", tarn_thing_get}};\n"}},
         "", 0, nullptr},
        {"a name pasted by a macro", {{"a/thing.h", header}, {"a/thing.cpp", home},
                                      {"b/paste.cpp", "#define T(name) tarn_thing_##name\nint (*p)(int) = T(get);\n"}},
         "", 0, nullptr},
        {"only its own file calls it", {{"a/thing.h", header},
                                        {"a/thing.cpp", "int tarn_thing_get(int x) { return x; }\n"
                                                        "int g() { return tarn_thing_get(1); }\n"}},
         "tarn_thing_get\n", 1, "static"},
        {"an allowed name that has a caller now", {{"a/thing.h", header}, {"a/thing.cpp", home},
                                                   {"b/use.cpp", "int f() { return tarn_thing_get(2); }\n"}},
         "tarn_thing_get\n", 1, "take it off"},
    };
    for (const planted &c : cases) {
        SCOPED_TRACE(c.what);
        tt::temp_dir root;
        for (const file &f : c.files) ASSERT_TRUE(tt::write_file(root / ("engine/src/" + std::string(f.path)), f.text));
        ASSERT_TRUE(tt::write_file(root / "allow.txt", c.allow));
        tt::run_result r = check(root / "allow.txt", root.path);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.reported) {
            EXPECT_NE(r.out.find(c.reported), std::string::npos) << r.out;
        }
    }
}
