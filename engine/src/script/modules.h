// Module tables, stage behaviours and character modules: the Lua tables under
// package.loaded.character_modules and package.loaded.stage_modules, built in a load's new script
// state from the engine's data files, and the stage and character slots' module values read back
// from what those modules answer. Every read from a script's table is raw or protected, so a
// hostile table cannot raise outside a protected call. Main thread only.
#pragma once

struct tarn_content;
struct tarn_script;

// Builds both tables in the state; 0 (logged) when a source does not parse or a section cannot be
// made a table.
int tarn_modules_install(tarn_script *script, const tarn_content *staging);
// Fills each stage's module bits, parameters and scripts; a stage with a bad entry loses its
// behaviours and the load goes on. 0 when "stage_modules" cannot be required.
int tarn_modules_stages(tarn_script *script, tarn_content *staging);
// Reads each dancer's character module into its slot; 0 (logged) on the first bad value.
int tarn_modules_characters(tarn_script *script, tarn_content *staging);
