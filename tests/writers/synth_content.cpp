// The synthetic content tree: every file is text built from small, regular made-up values.
#include "writers/synth_content.h"

#include <sys/stat.h>

#include <cstdio>

#include "writers/bdat_writer.h"
#include "writers/frontend_writer.h"

namespace tw {

namespace {

std::string n(long v) { return std::to_string(v); }

// Gives count numbers as text, each step apart: run(9, 100, 10) is 100, 110 and so on to 180.
std::vector<std::string> run(int count, int first, int step) {
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) out.push_back(n(first + i * step));
    return out;
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char *header = "# Generated from the disc's EXE by tarn_content_extract: game data, never commit.\n\n";

// Adds one chart section whose ticks depend on id, so that two charts can be told apart: id 3
// starts at tick 103 and has 2503 ticks in total.
void chart(bdat_writer &w, const std::string &name, int id) {
    w.text += "\n";
    w.section(name);
    w.key("start_tick", {n(100 + id)});
    w.key("total_ticks", {n(2500 + id)});
    w.key("beats", {"100"});
    w.key("packed", {"8"});
    w.key("codes", {"0x0108", "0x0208", "0x0104"});
}

// Writes one light's keys under its name as prefix. dir chooses between a single nine-value key
// and a pair of three-value keys.
void light_keys(bdat_writer &w, const std::string &light, bool dir) {
    w.key(light + "_lcm", run(9, -4, 1));
    w.key(light + "_bk", {"16", "32", "48"});
    if (dir) {
        w.key(light + "_dir", run(9, 100, 10));
    } else {
        w.key(light + "_e0", {"0", "1024", "0"});
        w.key(light + "_e2", {"0", "-1024", "0"});
    }
}

bool make_dirs(const std::string &path) {
    // Tries each prefix that ends at a slash or at the end of the path, parents first: "a/b" makes
    // "a", then "a/b". Starting at 1 keeps the leading slash of an absolute path from giving an
    // empty part.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            struct stat st;
            if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0755) != 0) return false;
        }
    return true;
}

}  // namespace

// Gives "SA" to "SZ" for 0 to 25, then a third letter for the number of full alphabets: 26 is
// "SAB" and 27 is "SBB".
std::string synth_content_code(int i) {
    std::string c = "S";
    c += static_cast<char>('A' + i % 26);
    if (i >= 26) c += static_cast<char>('A' + i / 26);
    return c;
}

std::string synth_version_file(int version) { return "[content]\nversion = " + n(version) + "\n"; }

std::string synth_stage_file(int id, const std::string &code) {
    bdat_writer w;
    w.text = header;
    w.section("stage");
    w.key("id", {n(id)});
    w.key("code", {code});
    w.key("file", {"\"DFS1/ST_" + code + ".DFS\""});
    // For the ids below 12 that the tree uses, setting bit 0x10 adds 16, so stage 3 names songs 3
    // and 19. The highest is 27, within the 40 songs of the tree's music file.
    w.key("music", {n(id), n(id | 0x10)});
    w.key("master", {"0x50"});
    w.key("alt_volume", {"0xe1"});
    w.key("shadows", {"all"});
    w.text += "\n";
    w.section("sounds");
    w.key("entry", {"1"});
    w.key("always", {"0"});
    w.key("pick", {"1", "2"});
    chart(w, "chart", id);
    // The offset of 12 keeps the alternate charts' ticks apart from those of the main charts, as
    // stage ids in the tree end at 11.
    chart(w, "alt_chart", id + 12);
    w.text += "\n";
    w.section("floor");
    w.key("x0", {"-512"});
    w.key("z0", {"-256"});
    w.key("step", {"256"});
    w.key("cols", {"2"});
    w.key("rows", {"2"});
    w.key("tim", {"3"});
    w.key("colour", {"rgb"});
    w.key("rgb", {"128", "120", "110"});
    w.key("normal", {"0", "-4096", "0"});
    w.text += "\n";
    w.table("floor_tiles", {"u0", "v0", "u1", "v1", "u2", "v2", "u3", "v3", "clut_row", "bin"});
    // One row for each cell of the 2 x 2 floor declared above; change cols or rows and this count
    // must follow.
    for (int t = 0; t < 4; t++) w.row({n(t), "0", "31", "0", "0", "31", "31", "31", n(t % 2), n(t)});
    w.text += "\n";
    w.section("lights");
    light_keys(w, "light1", false);
    light_keys(w, "light2", false);
    // light0 alone takes the direction form, while the other two take the vector pair that the
    // retarget section below also sets for them.
    light_keys(w, "light0", true);
    w.text += "\n";
    w.section("retarget");
    w.key("trigger", {"tier2_early"});
    w.key("interval", {"30"});
    w.key("blends", {"colour", "matrix"});
    w.key("beat", {"4"});
    // Only light1 and light2 get target values, and these differ from the ones in the lights
    // section, so a change of light can be seen.
    for (const char *l : {"light1", "light2"}) {
        w.key(std::string(l) + "_bk", {"1", "2", "3"});
        w.key(std::string(l) + "_lcm", run(9, 0, 2));
        w.key(std::string(l) + "_e0", {"4", "5", "6"});
        w.key(std::string(l) + "_e2", {"7", "8", "9"});
    }
    w.text += "\n";
    w.table("disc_bytes", {"offset", "bytes"});
    w.row({"0x10", "\"0a0b0c\""});
    w.row({"0x40", "\"ff\""});
    w.text += "\n";
    w.section("tables");
    w.key("steps", {"1", "2", "3", "300"});
    return w.text;
}

std::string synth_dancer_file(int id, const std::string &code) {
    bdat_writer w;
    w.text = header;
    w.section("dancer");
    w.key("code", {code});
    w.key("scale", {n(4096 + id)});
    w.key("name", {"\"Dancer " + n(id) + "\""});
    w.key("announce", {n(10 + id), n(20 + id)});
    w.key("voices", {"1", "2"});
    w.key("head_nodes", {"1", "2"});
    w.key("shadow_nodes", {"0", "1", "2"});
    w.key("frame_rands", {"3"});
    w.text += "\n";
    w.table("costumes", {"costume", "player", "texture", "mesh"});
    // Two costumes for each of two players, with names made unique by code, costume and player:
    // for "SA", costume B of player 2 has texture "saB2" and mesh "m_saB2".
    for (const char *c : {"A", "B"})
        for (int p = 1; p <= 2; p++)
            w.row({c, n(p), "\"" + lower(code) + c + n(p) + "\"", "\"m_" + lower(code) + c + n(p) + "\""});
    w.text += "\n";
    w.table("rig", {"node", "child", "sibling", "matrix", "rest"});
    // The smallest rig with a link in it: node 0 has node 1 as its child, and node 1 has neither
    // child nor sibling.
    w.row({"0", "1", "-1", "-1", "-1"});
    w.row({"1", "-1", "-1", "0", "0"});
    w.text += "\n";
    w.section("rules");
    w.key("idle_anim", run(8, 1, 1));
    w.key("attack_anim", {"3", "0xff"});
    // The decimal digits are put after the 0x prefix as they are, so dancer 3 gets "0x13", which
    // is 19 and not 13.
    w.key("win_reaction", {"0x" + n(10 + id)});
    w.key("hud_name", {"\"HUD" + n(id) + "\""});
    w.key("name_x_p1", {"-2"});
    w.text += "\n";
    w.section("moveset");
    // The last two columns cycle through 0 to 3, the second one step ahead: entry 3 ends in 3, 0.
    for (int e = 0; e < 12; e++) w.key("entry[]", {n(e), n(10 * e), "1", n(e % 4), n((e + 1) % 4)});
    return w.text;
}

// The codes go into the ladder row in the order given, so they should be those of the dancers in
// the same tree.
std::string synth_rules_file(const std::vector<std::string> &codes) {
    bdat_writer w;
    w.text = header;
    w.section("rules");
    w.key("level_thresh", run(7, 10, 10));
    w.key("slot_mask", run(10, 1, 1));
    w.key("combo_effect", run(10, 0x20, 1));
    w.key("dummy_steps", {"1", "0", "1"});
    w.text += "\n";
    w.section("ladder");
    w.key("row[]", codes);
    w.text += "\n";
    w.table("signature", {"move_a", "move_b", "move_c"});
    for (int r = 0; r < 5; r++) w.row({n(r), n(r + 1), n(r + 2)});
    w.text += "\n";
    w.section("moves");
    // Has as many rows as there are commands in synth_moves_file, numbered 0 to 35 as they are
    // there.
    for (int c = 0; c < 36; c++) w.key("move[]", {n(c), n(c), n(2 * c), "1", n(c % 4)});
    return w.text;
}

// The groups use separate number ranges (0 to 35, 40 to 48, 60 to 67 and 70 to 77), and the states
// run over 0 to 79, which covers them all.
std::string synth_moves_file() {
    bdat_writer w;
    w.text = header;
    w.section("moves");
    w.key("commands", run(36, 0, 1));
    w.key("solos", run(9, 40, 1));
    w.key("states", run(80, 0, 1));
    w.key("pairs_first", run(8, 60, 1));
    w.key("pairs_second", run(8, 70, 1));
    w.text += "\n";
    w.table("alternates", {"base", "alt", "cond0", "cond1"});
    for (int r = 0; r < 15; r++) w.row({n(r), n(r + 1), n(r + 2), n(r + 3)});
    return w.text;
}

std::string synth_music_file(int songs) {
    bdat_writer w;
    w.table("songs", {"song", "file", "channel", "seconds"});
    // The file repeats every 5 songs and the channel every 8, so the pair first repeats after 40:
    // each song of a 40-song file has its own pair.
    for (int s = 0; s < songs; s++) w.row({n(s), n(s % 5), n(s % 8), n(60 + s)});
    return w.text;
}

// Gathers the texts in memory and touches no disk, so a test can alter an entry before it is
// written. The content version 97 stands in both version files and in the edition file; a change
// to one needs the same change in the others.
synth_content_tree synth_content(int stages, int dancers, char language) {
    synth_content_tree t;
    t.files["version.bdat"] = synth_version_file(97);
    t.files["edition.bdat"] = "[edition]\nregion = \"PAL\"\nexe = \"QRPE_410.27\"\nhz = 50\ncontent_version = 97\n";
    t.files["music.bdat"] = synth_music_file(40);
    t.files["moves.bdat"] = synth_moves_file();
    std::vector<std::string> codes;
    std::string list = "[stages: id code]\n";
    // Counts above the limit are cut without an error. The list text and the stage files grow in
    // the same loop, so each listed code has its file.
    for (int i = 0; i < stages && i < 12; i++) {
        std::string c = synth_content_code(i);
        list += n(i) + " " + c + "\n";
        t.files["stages/" + lower(c) + ".bdat"] = synth_stage_file(i, c);
    }
    t.files["stages/stages.bdat"] = list;
    list = "[dancers: id code]\n";
    for (int i = 0; i < dancers && i < 14; i++) {
        std::string c = synth_content_code(i);
        // Collected here for the rules file, which is therefore built after this loop.
        codes.push_back(c);
        list += n(i) + " " + c + "\n";
        t.files["dancers/" + lower(c) + ".bdat"] = synth_dancer_file(i, c);
    }
    t.files["dancers/dancers.bdat"] = list;
    t.files["rules.bdat"] = synth_rules_file(codes);
    std::string lang = std::string("language-") + language + "/";
    t.files[lang + "version.bdat"] = synth_version_file(97);
    t.files[lang + "frontend.bdat"] = frontend_text(frontend_sample(false));
    return t;
}

bool synth_write_content(const std::string &dir, const synth_content_tree &tree) {
    for (const auto &[path, text] : tree.files) {
        // The slash added here means that rfind always finds one, even for a file at the top of
        // the tree.
        std::string full = dir + "/" + path;
        size_t slash = full.rfind('/');
        if (!make_dirs(full.substr(0, slash))) return false;
        FILE *f = fopen(full.c_str(), "wb");
        if (!f) return false;
        bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        // The close comes first in the condition so that the file is closed even after a short
        // write. Files written before a failure stay on disk.
        ok = fclose(f) == 0 && ok;
        if (!ok) return false;
    }
    return true;
}

}  // namespace tw
