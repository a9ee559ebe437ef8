// A game-shaped disc made from the test kit's writers: SYSTEM.CNF naming the PAL boot file, an
// executable, a DFS archive holding TIMs of every depth, a SEDT table with two VAB banks, raw
// entries, a BPE-packed copy of that archive, Form 2 song and movie files and a DUMMY.BIN.
// Nothing in it comes from the real game.
#pragma once
#include <string>
#include <vector>

#include "writers/bytes_out.h"
#include "writers/iso9660.h"

namespace tw {

constexpr const char *synth_boot = "QRPE_410.27";
constexpr const char *synth_archive = "DFS1/G_COMM_E.DFS";
constexpr const char *synth_packed = "DFS1/SELECT_E.BPE";

// Entry kinds of the synthetic archive, in order.
enum { synth_tim4, synth_tim8, synth_tim16, synth_tim24, synth_sounds, synth_raw, synth_empty, synth_entries };

struct synth_disc {
    std::vector<iso_file> files;
    std::vector<bytes> entries;  // the archive's entries
    bytes archive;               // the DFS file
};

// Two VABs in the thirds layout (headers, bodies, cue tables) with five cues.
bytes synth_sedt();
synth_disc synth_game();
// Writes the files under dir (making folders); false when any write fails.
bool synth_write_tree(const std::vector<iso_file> &files, const std::string &dir);

}  // namespace tw
