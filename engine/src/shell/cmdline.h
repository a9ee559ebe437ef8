// The run's choices from the environment and the command line, and the usage text. Parsing is
// strict: an unknown option, a missing value, a second bare path or a --speed out of range answer 0
// so that the shell prints the usage text and ends with status 1.
#pragma once
#include "shell/app.h"

inline constexpr char tarn_version[] = TARN_VERSION;

// Fills the record with the defaults and the environment (TARN_DISC, TARN_PACK, TARN_BATTLE,
// TARN_AUTO, TARN_AUTOPLAY); an empty variable counts as unset.
void tarn_cmdline_defaults(tarn_app *app);
// The autoplay level a TARN_AUTOPLAY value asks for: 0 for none, empty or exactly "0"; "low" 1,
// "good" 2, any other value 3. --autoplay, when given, wins over it.
int tarn_autoplay_env_level(const char *value);
// Reads argv[1..argc-1] into the record; 1, or 0 when the usage text is due.
int tarn_cmdline_parse(tarn_app *app, int argc, char **argv);
// The usage text without its final newline (it is printed with puts).
const char *tarn_cmdline_usage(void);
