// The program's entry point: everything happens in the shell's main routine.
#include "shell/shell.h"

int main(int argc, char **argv) { return tarn_shell_main(argc, argv); }
