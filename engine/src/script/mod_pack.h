// Mod packing and installing: a mod's folder written as a ".zip", and a mod (a ".zip" or a folder)
// put into the mods root. Both write only their one archive, first under a temporary name beside
// it that replaces the target when it is whole and is removed on any failure, so a failed write
// leaves neither a partial file nor a damaged older one. Nothing is ever written into the mod.
// Main thread only.
#pragma once
#include <cstddef>

// Writes every file of the folder (as tarn_mod_walk lists them; paths over 299 characters are left
// out) into zip_path under its path relative to the folder. Something already at zip_path is
// replaced only when it is a ZIP archive. The number of files written, or -1 with the reason.
int tarn_mod_pack(const char *folder, const char *zip_path, char *error, size_t error_size);
// Installs the mod at path into mods_root: a folder is packed into "<name>.zip" there, a ".zip"
// that reads as a ZIP archive with "mod.bdat" at its top is copied whole under its own name. The
// name is the path's last part after trailing "/" and "\" are cut, and must be a plain file name
// of at most 100 characters, not beginning with "." (the mods' scan passes over those). 1 with the installed file's name in name_out, else 0 with the reason.
int tarn_mod_install(const char *path, const char *mods_root, char *name_out, size_t name_size, char *error,
                     size_t error_size);
