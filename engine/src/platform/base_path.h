// The directory the running program was started from, as the platform layer reports it.
#pragma once
#include <cstddef>

// Copies the platform's base path of the program into buf. Answers 1 when the platform gave a
// non-empty path that fits, else 0 with buf empty (when size > 0).
int tarn_platform_base_path(char *buf, size_t size);
