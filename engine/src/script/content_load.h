// The content load sequence: the whole imported content read, in a fixed order, into a staging
// record and a new script state, and committed in one step only when every step that can fail
// has succeeded. A failed load changes nothing that is live: the content record, the song table,
// the rules, the roster and the generation keep what the last successful load gave them. Main
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;
struct tarn_assets;
struct tarn_content;
struct tarn_script;
struct tarn_xa_song;

// 1 after a commit; 0 on a whole-load failure (logged) or a null script.
int tarn_content_load(tarn_script *script);

// The script functions of the rooms above (the stage scripts, the UI toolkit) are installed into
// every committed state by the installers registered here, in their order, after the content's
// own (effects, settings). The program registers them once at start; a second registration of
// the same installer, a null one, or one past the eighth, is ignored. 1 when it is in the list.
typedef void (*tarn_content_installer)(lua_State *L);
int tarn_content_add_installer(tarn_content_installer install);

// The full path of an engine data file ("data/..."): the first mod that holds it, else the engine
// scripts directory.
void tarn_content_engine_path(const char *relative, char *path, size_t size);

// The asset lookup of the load in progress (null outside a load).
void tarn_content_set_load_assets(tarn_assets *assets);
tarn_assets *tarn_content_load_assets(void);

// "music.bdat" into at most 40 songs: the row count, or -1 when the file cannot be read.
int tarn_content_read_music(const char *path, tarn_xa_song *songs);
// "moves.bdat" into the move table: 1 when read, 0 with the message in err on a bad file, -1 when
// the file does not exist.
int tarn_content_read_moves(const char *path, tarn_content *staging, char *err, size_t err_size);
