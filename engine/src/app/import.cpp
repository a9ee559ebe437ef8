// The import's entry points as far as they exist: the disc window and the bundled pack are not
// built yet; the language lookup is the one the import will use.
#include "app/import.h"

#include "platform/platform.h"
#include "util/core.h"

#include <cstring>

int tarn_disc_setup_run(const char *, const char *, int, char *chosen, size_t chosen_size) {
    if (chosen && chosen_size) chosen[0] = 0;
    return -1;
}

int tarn_bundled_pack_install_desktop(void) { return 0; }

int tarn_language_of_code(const char *code) {
    static const char *const codes[] = {"en", "fr", "de", "it", "es", "ja"};
    if (!code) return 0;
    for (int i = 0; i < 6; i++)
        if (strncmp(code, codes[i], 2) == 0 && code[0] && code[1]) return i;
    return 0;
}

int tarn_system_language(void) {
    char code[8];
    return tarn_platform_system_language(code) ? tarn_language_of_code(code) : 0;
}

int tarn_import_status(int *done, int *total, const char **error_key) {
    if (done) *done = 0;
    if (total) *total = 0;
    if (error_key) *error_key = nullptr;
    return 0;
}
