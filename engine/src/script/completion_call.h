// The content's completion script: the module "completion" of the content's scripts returns a
// function that is handed one table of a slot's facts and answers its completion percentage. The
// facts are plain values copied in; nothing of the script's answer is trusted but a number.
// Main thread only.
#pragma once

struct tarn_script;

struct tarn_completion_dancer {
    const char *code;
    int id;
    int open, cleared, locked, played, best_score;
};

struct tarn_completion_facts {
    int disc;     // the disc's whole roster and stages are there
    int builtin;  // the built-in answer, -1 for none
    int stages;
    int story_wins, songs_played, songs_cleared, best_score;
    const tarn_completion_dancer *dancers;
    int dancer_count;
};

// Calls the module's function in the state: 1 with *percent set to 0..100 when it answered a
// number; 0 without the module, or when the module is not a function, the call fails or the
// answer is no number (the first two logged once per run).
int tarn_completion_script(tarn_script *script, const tarn_completion_facts *facts, int *percent);
// Forgets which messages were logged, as at the start of a run.
void tarn_completion_script_reset_log(void);
