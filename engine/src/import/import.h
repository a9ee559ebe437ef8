// The import's entry points that the shell and the main loop call: the disc-setup window, the pack
// beside the program ("game.tarnpak" in the program's base directory), the background import on a
// thread of its own, and the system language. The disc window itself lives in import/disc_setup.
#pragma once
#include <cstddef>
#include <cstdint>

// The disc-setup window: 0 when it failed to open or was closed without a choice, 1 a pack chosen
// (or the existing pack of the dropped disc's edition kept), 2 a disc imported; for 1 and 2 the
// pack's path is in chosen.
int tarn_disc_setup_run(const char *exe_dir, const char *settings_file, int choose, char *chosen, size_t chosen_size);

// The pack beside the program: 1 with its path in buf and its size when it opens and is not empty.
int tarn_bundled_pack_find(char *buf, size_t size, int64_t *size_out);
// Copies source to target through "<target>.part" unless the target has the source's size already
// (1 at once); 1 on success. progress(user, MiB copied, MiB total) after each 1 MiB block.
int tarn_bundled_pack_copy(const char *source, const char *target, void (*progress)(void *user, int done, int total),
                           void *user);
// Installs the pack beside the program into the packs directory under its edition's name and
// records it in "last_disc": 1 when it copied it, 0 when there is none, it is there already, or
// the copy failed.
int tarn_bundled_pack_install_desktop(void);
// The directory (with its final "/") to look for the pack in instead of the program's base path;
// null goes back to the base path (tests).
void tarn_bundled_pack_set_base(const char *dir);

// The system's preferred language: "en" 0, "fr" 1, "de" 2, "it" 3, "es" 4, "ja" 5, else 0.
int tarn_system_language(void);

// The background import's states.
enum {
    TARN_IMPORT_IDLE = 0,
    TARN_IMPORT_STARTED = 1,
    TARN_IMPORT_COPYING = 2,     // a pack, progress in MiB
    TARN_IMPORT_EXTRACTING = 3,  // a disc image into a temporary tree
    TARN_IMPORT_PACKING = 4,     // progress in permille of 1000
    TARN_IMPORT_DONE = 5,
    TARN_IMPORT_FAILED = 6,      // the error key says why
};

// Starts importing source ("bundled:", a path, or "fd:%d" with fd the descriptor) into the pack at
// target, with work_dir for the temporary tree; name is the user's file name (may be null). 0 when
// an import is still running, or when the thread cannot start (state 6, "import.cannot_read").
int tarn_import_start(const char *source, int fd, const char *name, const char *target, const char *work_dir);
// The state; each out-parameter is optional. The key is one of "import.cannot_read",
// "import.cannot_write", "import.no_space", "import.pick_bin", "import.not_a_disc", or null.
int tarn_import_status(int *done, int *total, const char **error_key);
// Closes a descriptor that is not negative: close's result, or fd.
int tarn_import_close_fd(int fd);
// Joins a started thread and returns to idle.
void tarn_import_reset(void);

// The free space in bytes of the file system holding dir, -1 when unknown; the default asks
// statvfs. Null restores it (tests).
typedef int64_t (*tarn_free_space_fn)(const char *dir);
void tarn_import_set_free_space(tarn_free_space_fn fn);
