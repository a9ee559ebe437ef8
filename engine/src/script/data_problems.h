// Data problems: content or a pack made by another version of the engine, or cut short, loads
// without error yet plays wrong. Each ensure runs these checks and keeps at most 12 problem lines
// of at most 1599 characters (room for whole paths: a line never cuts one), logged between two
// banner lines after the content load; the shell reports them. The list describes the last check
// only. Main thread only.
#pragma once

struct tarn_assets;

enum { TARN_DATA_PROBLEMS = 12, TARN_DATA_PROBLEM_BYTES = 1600 };

// The warnings and errors the content's extraction and load logged that no problem holds (the
// first of them, without its line end): added as one problem, which the report then logs.
void tarn_content_data_note_load(int count, const char *first);
// Runs every check on the game data and the content directories, from an empty list; the content
// load then adds its own problems and logs the report, so the banner counts them all.
void tarn_content_check_data(tarn_assets *assets, const char *dir, const char *language_dir);
// A disc tree's song files as the import packs them: with any XA file there, every file the
// edition's songs lie in must be whole 2352-byte sectors, or the import refuses the tree. Adds a
// problem (and logs a DATA PROBLEM line) for each one that is not; answers how many. Read by
// --check-data, which must agree with the import.
int tarn_content_check_disc_songs(tarn_assets *assets);
int tarn_content_data_problems(void);
// The text of problem i, or "" outside 0..count-1.
const char *tarn_content_data_problem(int i);
// Adds one problem (cut to 1599 characters); nothing when 12 are held.
void tarn_content_data_problem_add(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A load step that skipped a file of the game data or left out a row of it: logs "content: <text>"
// at the level and adds the text as a problem, so that the verdict on the data counts it.
void tarn_content_load_problem(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Empties the list.
void tarn_content_data_problems_clear(void);
// Logs the banner, the problems and the closing banner when there is any.
void tarn_content_data_problems_report(void);
// Of the ".bdat" files in dir/folder other than skip_name, how many have no line beginning with
// prefix; the number of files opened and the first such file's name (without ".bdat").
int tarn_content_files_without(const char *dir, const char *folder, const char *skip_name, const char *prefix,
                               int *out_count, char *out_first, int first_size);
