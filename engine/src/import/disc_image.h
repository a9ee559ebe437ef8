// A disc image given as the game data is extracted once into a plain tree under "discs/" of the
// data directory, named after the image's file name less its four-character extension. The
// tree's ".extracted" marker records which image it came from (absolute path, size and time of the
// named file and of the data file behind it), so another dump of the same name or a changed image
// is extracted again, and an unchanged one is used as it stands.
#pragma once
#include <cstddef>

// 1 when the name ends (in any case) in ".cue", ".bin" or ".iso" and is at least 5 characters.
int tarn_disc_is_image(const char *path);
// Makes the tree ready (extracting when the marker does not match the image) and writes its path;
// 1 on success, 0 after logging why not.
int tarn_disc_from_image(const char *image, char *tree, size_t size);
