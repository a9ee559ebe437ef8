// A whole game-shaped disc tree made from the test kit's writers, as an image extraction leaves
// it: SYSTEM.CNF and the PAL boot file with every table the import reads (stage names and charts,
// volumes, the alternate song's volume code, the song lengths, the dancers' eight archive paths,
// scales, name cues and routine tables, the move tables, the rule tables), twelve stage archives
// (an overlay whose routines build a floor grid and hand over lights, a sound bank, TIMs, a stage
// mesh and a camera-path blob), fourteen dancers' texture archives (overlay routines, own TIMs,
// voice banks) and mesh archives (mesh, clip set with kind-1 cues) for both costumes and players,
// the test kit's menu art words, the BIN1 overlays ADVER (option page routines that set up sprites and print texts per state),
// VIEW and ENDING (the Duriv Ivod tables; the credit font's cells and the credits table), with 12-byte headers
// (ENDING's with its data's size at offset 4), five interleaved XA song files and STR movies. XA and
// STR files hold raw 2352-byte sectors. Every stage has a floor and every dancer a rig.
//
// A target size grows the songs, the movies and the archives' art until the tree is about that
// large (the full-size tree of a real disc is about 650 MB); it is then best written straight to a
// directory with synth_tree_write, which holds one file in memory at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "writers/bytes_out.h"
#include "writers/iso9660.h"
#include "writers/psx_exe.h"

namespace tw {

constexpr int tree_stages = 12, tree_dancers = 14, tree_songs = 40;

// A plain description of the tree, so that a test can bend one value and see the import refuse it.
struct tree_spec {
    std::string stage_paths[tree_stages];      // as the executable holds them, "\" separators
    std::string dancer_paths[tree_dancers][8];  // A1 texture, A1 mesh, A2 texture, A2 mesh, then B
    uint32_t song_seconds[tree_songs];
    int chart_codes[24];         // codes of chart c before its 0xffff
    int chart_ticks = 0;         // every chart's total ticks (0: 3000 + 50 c, a minute a round)
    bool rules = true;           // the rule tables (else the executable lacks them)
    bool alt_volume_code = true; // the code that picks the alternate song's volume
    uint64_t target_bytes = 0;   // 0: the small tree (a few MB)
    bool ending_marked = true;   // ENDING.DBI begins "DBI_"
    int bad_track = -1;          // the test track whose label has three sprites
    int32_t overlay_shift = 0;   // the BIN1 overlays' code and pointers made for a load address this
                                 // many bytes from PAL's (another edition's overlay base)
    int opening_frames = 0;      // pictures of STR/OPENING.STR (0: as the tree's size gives)
    bool fe_art = false;         // the front end's disc art (tests/writers/fe_art): its archives, the
                                 // ASCII font's glyph places, the title texts and the practice
                                 // screen's words and places in the executable,
                                 // the credit font's cells in ENDING; the engine scripts' art table
                                 // then comes from synth_engine_scripts(true)
};

// The default tree: stage codes from the code tables the light extraction knows, so the rich
// sections appear; made-up dancer codes of four letters.
tree_spec tree_default();
const char *tree_stage_code(int stage);
const char *tree_dancer_code(int dancer);
// Light tables of stage s (every stage but 9 hands lights over) and its floor grid size.
bool tree_stage_has_lights(int stage);
void tree_floor_size(int stage, int *cols, int *rows);
// Values the tables hold, for tests that compare.
uint8_t tree_master_volume(int stage);
uint8_t tree_dancer_scale(int dancer);
uint32_t tree_announce(int dancer);  // player 1 low half, player 2 high half

// The credit lines of ENDING's credits table (at PAL 0x8009e71c, 12-byte rows of x, y, a word and
// the text's address, ended by a row whose text address is 0), in table order: names, a line of
// 60 characters, a line with the five emblem codes 177..181, lines spread down to the roll's end.
struct tree_credit {
    int16_t x;
    uint16_t y;
    std::string text;
};
std::vector<tree_credit> tree_credits();
constexpr uint32_t tree_credits_table = 0x8009e71c;

psx_exe tree_exe(const tree_spec &spec);
bytes tree_stage_archive(const tree_spec &spec, int stage);
// Variant 0..3: A1, A2, B1, B2 (their own TIMs and art differ).
bytes tree_dancer_textures(const tree_spec &spec, int dancer, int variant = 0);
bytes tree_dancer_meshes(const tree_spec &spec, int dancer);
// The kind-1 cue values of dancer d's clip set, in clip and cue order.
std::vector<uint16_t> tree_dancer_cues(int dancer);

// Every file of the tree in a fixed order; false when the sink refused one.
bool synth_tree_files(const tree_spec &spec, const std::function<bool(iso_file &&)> &sink);
std::vector<iso_file> synth_tree(const tree_spec &spec = tree_default());
bool synth_tree_write(const std::string &dir, const tree_spec &spec = tree_default());

// An engine-scripts fixture: "data/stages/<code>.bdat" files whose stage-module parameters read
// overlay values through disc descriptors ("@u16(0x801e1900, 3)" and the like), and the menu
// art's word table "assets/art/intl.bdat" for the tree's menu art; with fe_art that file also
// holds the "[art]" section of the front end's disc art.
std::map<std::string, std::string> synth_engine_scripts(bool fe_art = false);
bool synth_write_engine_scripts(const std::string &dir, bool fe_art = false);

}  // namespace tw
