// The art font's extraction belongs to the menus' art font; until that is built this weak form
// answers that no font was written, which the language step logs and survives. The real
// definition replaces it at link time.
#include <cstdbool>

struct tarn_assets;

__attribute__((weak)) bool tarn_art_font_extract(tarn_assets *, const char *) { return false; }
