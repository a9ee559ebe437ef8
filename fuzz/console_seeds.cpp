// Seeds for the console: a history of every command name alone and with words after it, and a
// history with blank lines, CR line ends and an over-long line.
#include <string>

#include "devtools/console.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    int count = 0;
    const char *const *names = tarn_console_commands(&count);
    std::string plain, worded;
    for (int i = 0; i < count; i++) {
        plain += std::string(names[i]) + "\n";
        worded += std::string(names[i]) + " 1 on x\n";
    }
    return tw::write_text_seeds(argc, argv,
                                {plain, worded, "speed 4\r\n\nstep 3\npause\n" + std::string(300, 'q') + "\nhelp\n",
                                 "cheat all\nbattle 0 1 2\nspeed max\nend win\n"});
}
