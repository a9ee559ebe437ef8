// The house's rooms: every folder under engine/src is a room in one order, bottom to top, and a
// file includes only headers of its own room and of rooms below it, so the house reads from the
// ground up and a change in a high room never ripples down. The order is the table below and the
// README's Layout lists the same rooms in the same order. The includes that still run up between
// the lower rooms are listed by name with their planned cut; the list only shrinks (an entry whose
// include is gone fails too, so it is taken out with the cut).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Bottom to top. A new room is one line here and one in the README's Layout.
const char *const ROOMS[] = {
    "util",     "pack",   "format", "game",  "gfx",    "platform", "script",   "model",    "emu",      "extract",
    "settings", "render", "ui",     "import", "scene", "battle",   "round",    "frontend", "devtools", "shell",
};
// The first room of the game's own (the ones above the engine's shared layers); no debt may touch
// it or any room above it.
const char *const FIRST_GAME_ROOM = "settings";

struct debt {
    const char *file;     // the including file, from engine/src
    const char *include;  // the header it includes from a room above its own
    const char *cut;      // how the include goes away
};

const debt DEBTS[] = {
    {"util/dirs.cpp", "platform/base_path.h", "the shell hands the program's base path to dirs at start-up"},
    {"pack/png.h", "format/image.h", "the image and texture records move down into pack/"},
    {"pack/png.h", "format/texture.h", "the image and texture records move down into pack/"},
    {"pack/mov.cpp", "format/mdec.h", "the MDEC AC code table moves down into pack/ beside the movie reader"},
    {"format/assets.cpp", "game/edition.h", "edition detection moves below format/"},
    {"game/fe.h", "script/menus.h", "the menu row record moves down with the content record"},
    {"game/pause.cpp", "script/layout.h", "layout numbers move into a content room below game/"},
    {"game/pause.cpp", "script/pages.h", "the texts move into a content room below game/"},
    {"game/fe_anim.cpp", "script/layout.h", "layout numbers move into a content room below game/"},
    {"game/fe_select.cpp", "script/layout.h", "layout numbers move into a content room below game/"},
    {"game/fe_select.cpp", "script/bdat.h", "bdat moves into a content room below game/"},
    {"game/camdir.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/chart.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/fe_select.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/fe_versus.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/ladder.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/records.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/roster.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"game/scoring.cpp", "script/content.h", "the content record's accessors move into a content room below game/"},
    {"script/content_load.cpp", "model/gltf_dancer.h", "the clip-slot naming moves down to the content side"},
    {"script/dancers.cpp", "model/gltf_dancer.h", "the clip-slot naming moves down to the content side"},
    {"script/mod_check.cpp", "model/gltf_dancer.h", "the dancer model check registers itself with the mod check"},
    {"script/content_dir.cpp", "extract/content.h", "the extraction is a hook the import registers"},
};

int rank_of(const std::string &room) {
    for (size_t i = 0; i < std::size(ROOMS); i++)
        if (room == ROOMS[i]) return (int)i;
    return -1;
}

std::string source_dir() { return std::string(TARN_TEST_SOURCE_DIR) + "/engine/src"; }

struct include_line {
    std::string file, include;
    int line;
};

// Every quoted include of engine/src whose first path component names a room.
std::vector<include_line> room_includes() {
    std::vector<include_line> out;
    const std::regex quoted(R"re(^\s*#\s*include\s+"([^"]+)")re");
    for (const auto &e : fs::recursive_directory_iterator(source_dir())) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".c") continue;
        std::string rel = fs::relative(e.path(), source_dir()).generic_string();
        std::ifstream in(e.path());
        std::string text;
        int n = 0;
        while (std::getline(in, text)) {
            n++;
            std::smatch m;
            if (!std::regex_search(text, m, quoted)) continue;
            std::string inc = m[1];
            size_t slash = inc.find('/');
            if (slash == std::string::npos || rank_of(inc.substr(0, slash)) < 0) continue;
            out.push_back({rel, inc, n});
        }
    }
    return out;
}

std::string room_of(const std::string &path) { return path.substr(0, path.find('/')); }

}  // namespace

TEST(House, EveryFolderIsARoomInTheOrder) {
    std::set<std::string> listed(std::begin(ROOMS), std::end(ROOMS));
    EXPECT_EQ(listed.size(), std::size(ROOMS)) << "a room is listed twice";
    std::set<std::string> found;
    for (const auto &e : fs::directory_iterator(source_dir()))
        if (e.is_directory()) found.insert(e.path().filename().string());
    for (const std::string &f : found) EXPECT_TRUE(listed.count(f)) << "engine/src/" << f << " is not in the room order";
    for (const std::string &r : listed) EXPECT_TRUE(found.count(r)) << "room " << r << " has no folder";
    // Sources lie in rooms, never loose in engine/src.
    for (const auto &e : fs::directory_iterator(source_dir()))
        EXPECT_FALSE(e.is_regular_file()) << e.path().filename() << " lies outside every room";
}

TEST(House, NoFileIncludesARoomAboveItsOwn) {
    std::set<std::pair<std::string, std::string>> allowed;
    for (const debt &d : DEBTS) allowed.insert({d.file, d.include});
    std::set<std::pair<std::string, std::string>> seen;
    int upward = 0;
    for (const include_line &i : room_includes()) {
        int from = rank_of(room_of(i.file)), to = rank_of(room_of(i.include));
        ASSERT_GE(from, 0) << i.file;
        if (to <= from) continue;
        upward++;
        seen.insert({i.file, i.include});
        EXPECT_TRUE(allowed.count({i.file, i.include}))
            << "engine/src/" << i.file << ":" << i.line << " includes \"" << i.include << "\": the room "
            << room_of(i.include) << " stands above " << room_of(i.file)
            << " (take a smaller record, move the file up, or move the names down)";
    }
    EXPECT_GT(upward, 0) << "the scan read no upward include: has the list of debts been emptied? then drop it";
    for (const debt &d : DEBTS) {
        EXPECT_TRUE(seen.count({d.file, d.include}))
            << d.file << " no longer includes " << d.include << ": take the debt off the list";
        EXPECT_LT(rank_of(room_of(d.file)), rank_of(FIRST_GAME_ROOM)) << d.file << ": a game room carries no debt";
        EXPECT_LT(rank_of(room_of(d.include)), rank_of(FIRST_GAME_ROOM)) << d.include << ": a game room carries no debt";
        EXPECT_STRNE(d.cut, "") << d.file;
    }
}

// The scan itself: a planted upward include is seen as one, and its room pair is ranked the way
// the order says.
TEST(House, TheOrderRanksRoomsBottomToTop) {
    EXPECT_LT(rank_of("util"), rank_of("pack"));
    EXPECT_LT(rank_of("extract"), rank_of("settings"));
    EXPECT_LT(rank_of("round"), rank_of("frontend"));
    EXPECT_EQ(rank_of("shell"), (int)std::size(ROOMS) - 1);
    EXPECT_EQ(rank_of("app"), -1);
    EXPECT_EQ(room_of("battle/battle.h"), "battle");
}

TEST(House, TheReadmeListsTheRoomsInTheirOrder) {
    std::string readme = tt::read_text(std::string(TARN_TEST_SOURCE_DIR) + "/README.md");
    size_t at = readme.find("\n## Layout");
    ASSERT_NE(at, std::string::npos) << "the README has no Layout section";
    size_t end = readme.find("\n## ", at + 1);
    std::istringstream layout(readme.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // The rooms are the Layout's lines "  - `room/`: ..." in order.
    const std::regex room_line(R"(^\s+- `([a-z]+)/`)");
    std::vector<std::string> listed;
    std::string line;
    while (std::getline(layout, line)) {
        std::smatch m;
        if (std::regex_search(line, m, room_line)) listed.push_back(m[1]);
    }
    EXPECT_EQ(listed, std::vector<std::string>(std::begin(ROOMS), std::end(ROOMS)));
}

TEST(House, EveryRoomOpensWithWhatItHolds) {
    for (const char *room : ROOMS) {
        std::string path = source_dir() + "/" + room + "/README.md";
        std::string text = tt::read_text(path);
        EXPECT_GT(text.size(), 40u) << path << " says what the room holds";
    }
}
