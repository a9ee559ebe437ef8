// A synthetic content tree, written the way the disc import writes it: "version.bdat" (content
// version 97), "edition.bdat", "music.bdat", "moves.bdat", "rules.bdat", the stage list and
// files, the dancer list and files (with their rule sections), and one language folder with its
// "version.bdat" and "frontend.bdat". Values are small and made up; the shapes are those the
// content loader requires. A test changes the texts before it writes the tree.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tw {

struct synth_content_tree {
    std::map<std::string, std::string> files;  // path relative to the content directory -> text
};

// The code of stage or dancer i of the synthetic tree ("SA", "SB", ...): dancer i's home is stage i.
std::string synth_content_code(int i);

std::string synth_stage_file(int id, const std::string &code);
std::string synth_dancer_file(int id, const std::string &code);
std::string synth_rules_file(const std::vector<std::string> &codes);
std::string synth_moves_file();
std::string synth_music_file(int songs);
std::string synth_version_file(int version);

// A tree of `stages` disc stages (at most 12) and `dancers` disc dancers (at most 14), for the
// language folder "language-<letter>".
synth_content_tree synth_content(int stages, int dancers, char language = 'e');
// Writes the tree under dir, making folders; false when any write fails.
bool synth_write_content(const std::string &dir, const synth_content_tree &tree);

}  // namespace tw
