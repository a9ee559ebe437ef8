// The option pages and views from the front-end overlays: the executable's font set-up and the
// BIN1 overlays VIEW, ENDING and ADVER are run or read in the interpreter to fill one language's
// front-end tables. Static capture lists: one extraction at a time.
#pragma once

struct tarn_assets;
struct tarn_fe_tables;

// Clears the tables and fills them; 1 when every step succeeded, else 0 (tables partly filled).
int tarn_extract_ui(tarn_assets *assets, tarn_fe_tables *tables);
