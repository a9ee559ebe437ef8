// The disc import's entry points that the shell calls: the disc-setup window, the bundled pack,
// the system language. The import itself is not built yet: the window does not exist (answers -1),
// no bundled pack is installed and no background import ever runs. The system language is whole.
#pragma once
#include <cstddef>

// 0 when the window failed to open or was closed, 1 a pack chosen, 2 a disc imported; -1 when
// this build has no disc window (the start-up then goes on as if the window were blocked).
int tarn_disc_setup_run(const char *exe_dir, const char *settings_file, int choose, char *chosen, size_t chosen_size);
// 1 when a pack beside the program was installed (and recorded in "last_disc").
int tarn_bundled_pack_install_desktop(void);
// The system's preferred language: "en" 0, "fr" 1, "de" 2, "it" 3, "es" 4, "ja" 5, else 0.
int tarn_system_language(void);
// The language number of a two-letter code (the rule above), for any text.
int tarn_language_of_code(const char *code);
// The background import's state: 0 idle (always, until the import exists).
int tarn_import_status(int *done, int *total, const char **error_key);
