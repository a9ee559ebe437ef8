// Writes the engine data fuzzer's seed corpus: the shipped engine scripts tree's data files and
// small menu, page and layout files of every section kind.
#include <string>
#include <vector>

#include "writers/seeds.h"

// Collects whole script files as strings, hand-written ones first and the shipped ones after them,
// and hands the list to write_text_seeds, whose result is the exit status. Each string becomes a
// separate seed.
int main(int argc, char **argv) {
    // Adjacent literals with no comma between them join into one string, so only a comma ends a
    // file. A missing comma would merge two seeds without a compile error.
    std::vector<std::string> seeds = {
        "[menu]\ntitle = t\nback = b\n[row]\naction = ladder\n[row]\naction = menu\nmenu = m\nlabel = x\n"
        "available = has_rows m\n[row]\naction = script\nscript = s\nlabel = y\nvisible = not two_pads\n",
        "[menu]\nback = B\n[tab]\nlabel = T\n[header]\nlabel = settings.h\n[row]\nlabel = a\noption = o\n"
        "range = 0 10 2\nbadge_art = 1 2 3 4\ncolour = 1 2 3\nconfirm = x y\n[legend]\nplay = p\nstop = s\n"
        "[rows]\nheading = settings.x\nrows = a b c\n",
        "[hud]\npos = r 40 12\npos@PAL = lt 0x10 010 70000\nbad = 1 abc\n[hud]\nmore = -5\n",
        "[text: id text]\nmenu.a \"A\"\n[help: name context text]\nm * x\nm battle y\n",
        "[art]\nlogo = ARCH 12 0x20 abc\nnone = none\n[order]\nspread = 0.5\n[place: code weight]\nTOZA 1.5\n",
        "[setting]\nname = fast\nlabel = Fast\nchoices = off on\n[setting]\nname = r\nlabel = R\nrange = 0 100 30\n"
        "default = 95\n[row]\noption = fuzz_mod.fast\n",
    };
    // Shipped files go in beside the short ones, giving the fuzzer full-length text to mutate.
    for (const char *shipped : {"data/menus/main.bdat", "data/menus/options.bdat", "data/menus/system.bdat",
                                "data/menus/help.bdat", "data/layout/intl.bdat", "data/text.bdat"})
        seeds.push_back(tw::shipped_script(shipped));
    return tw::write_text_seeds(argc, argv, seeds);
}
