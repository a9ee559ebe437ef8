// The program's shell. For now it knows only the version line; the command line and the start-up
// sequence grow here.
#include "app/shell.h"

#include "util/core.h"

#include <cstdio>
#include <cstring>

int tarn_shell_main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("Marshlight %s\n", TARN_VERSION);
        return 0;
    }
    fprintf(stderr, "usage: tarn_a_wimble --version\n");
    return 1;
}
