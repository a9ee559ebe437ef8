// Where the imported content lies, whether it is of this engine's content version, when it must be
// written again (unpacked from the game-data pack or extracted from the disc), and the runtime
// script state: each load runs in a new state that replaces the previous one only when the whole
// load succeeded, so a failed ensure or reload leaves the content and the state as they were.
// Pack entry names are confined to the content directory before anything is written. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_assets;
struct tarn_pack;
struct tarn_script;

enum { TARN_CONTENT_VERSION = 97 };

int tarn_content_version(void);
// The pack's content version, or -1.
int tarn_content_pack_version(tarn_pack *pack);
int tarn_content_up_to_date(tarn_assets *assets);
int tarn_content_ensure(tarn_assets *assets, const char *engine_dir, const char *dir);
int tarn_content_ensure_default(tarn_assets *assets);
// Loads the content again (after a language or mod change); a failed reload keeps what was live.
int tarn_content_reload(tarn_assets *assets);

// The language content directory of the last ensure, or null before the first.
const char *tarn_content_dir(void);
// The shared content directory of the last ensure ("" before the first).
const char *tarn_content_shared_dir(void);
int tarn_content_language_dir(const char *dir, char *buf, size_t size);
tarn_script *tarn_content_runtime(void);
int32_t tarn_content_runtime_gen(void);

// The default content directory for the game data (the empty text when it would not fit).
void tarn_content_default_dir(tarn_assets *assets, char *buf, size_t size);
// Writes the pack's "content/" entries under dir: 1 when at least one was written. Unless
// any_version, only a pack of this engine's content version is unpacked.
int tarn_content_unpack(tarn_assets *assets, const char *dir, int any_version);
// 1 when the name (relative to the content directory) stays inside it: not empty, not absolute,
// no empty, "." or ".." component and no backslash.
int tarn_content_name_ok(const char *name);
// The `version` of section `content` in dir/"version.bdat", or -1.
int tarn_content_dir_version(const char *dir);
