// Until the option pages are run here the tables cannot be filled: the language step then writes
// no frontend.bdat and the front end keeps its built-in tables.
#include "extract/ui.h"

#include <cstring>

#include "extract/fe_file.h"

int tarn_extract_ui(tarn_assets *, tarn_fe_tables *tables) {
    if (tables) memset(tables, 0, sizeof *tables);
    return 0;
}
