// Seeds for the control socket: the socket's own lines ("loop", the empty help line), console
// commands with CR line ends, a line over the reader's buffer followed by a line that still runs,
// and a stream whose last line has no end.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    return tw::write_text_seeds(argc, argv,
                                {"loop\n\nhelp\n", "speed 4\r\npause\r\nstep 2\r\n", std::string(5000, 'x') + "\nloop\n",
                                 "lua return 1\nbattle 0 1 2\nspeed"});
}
