// Writes the option page fuzzer's seed corpus: the shipped pages of the engine scripts tree and
// small pages of every row kind, tabs, ranges and settings lists.
#include <string>
#include <vector>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    std::vector<std::string> seeds = {
        "[menu]\n[tab]\nlabel = V\n[rows]\nheading = h\nrows = vsync renderer confirm pad_square graphics_type\n"
        "[tab]\nlabel = A\n[row]\nlabel = m\noption = music_volume\nrange = 0 100 5\n[tab]\nlabel = V\n"
        "[row]\nlabel = g\noption = giant\naction = calibrate\n[tab]\n[row]\nlabel = r\naction = reset\n",
        "[menu]\n[row]\nlabel = s\noption = test_song\naction = play_song\n[legend]\nplay = p\nstop = s\n"
        "[row]\nlabel = x\naction = shader_x\nconfirm = a b c\n[row]\nlabel = d\noption = difficulty\nchoices = a b c\n"
        "[row]\nlabel = b\noption = bt_delay\nrange = -200 500 10\nunit = ms\n",
        "[setting]\nname = fast\nlabel = Fast\nchoices = off on\n[setting]\nname = r\nlabel = R\nrange = 0 100 30\n"
        "[row]\noption = fuzz_mod.fast\n[row]\noption = fuzz_mod.r\n",
    };
    for (const char *page : {"system", "controls", "sound", "game"}) seeds.push_back(tw::shipped_script(std::string("data/menus/") + page + ".bdat"));
    return tw::write_text_seeds(argc, argv, seeds);
}
