// Seeds for "last_disc": lines of the forms the program writes (a disc tree, a cue sheet, a pack),
// one with CR LF and a second line, one with no newline, an empty file and a lone newline.
#include "writers/seeds.h"

int main(int argc, char **argv) {
    return tw::write_text_seeds(argc, argv,
                                {"/home/player/games/tarn\n", "/home/player/games/Tarn a Wimble.cue\n",
                                 "/home/player/.local/share/tarn_a_wimble/packs/QRPE_410.27.tarnpak\r\nold\n",
                                 "/media/disc", "", "\n"});
}
