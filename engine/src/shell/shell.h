// The program's shell: tool modes, the command line, the start-up, the main loop and the shutdown.
#pragma once

// Runs the whole program and answers its exit status.
int tarn_shell_main(int argc, char **argv);

// The finding printer handed to the mod and model checkers: "error: " for level 3, "warning: " for
// level 2, no prefix otherwise; `user` is not read.
void print_finding(void *user, int level, const char *text);
// The line printer handed to the shader-effect build: "warning: " when ok is 0.
void print_build(void *user, int ok, const char *text);
