// The program's shell: command line, tool modes, start-up, main loop and shutdown.
#pragma once

// Runs the whole program and answers its exit status.
int tarn_shell_main(int argc, char **argv);
