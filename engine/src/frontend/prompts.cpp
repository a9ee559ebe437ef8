// The rules of the escape-like keys and the windows' set.
#include "frontend/prompts.h"

#include <cstring>

namespace {

// Some screen other than the battle is up over it.
bool covered(const tarn_escape_facts *f) { return f->credits || f->manual || f->loading || f->slot_screen || f->page; }

}  // namespace

int tarn_pausable(const tarn_escape_facts *f) {
    if (!f || f->front_end || covered(f)) return 0;
    if (f->dance_view) return !f->dance_view_window;
    return !f->pause_open && f->free_state != 2 && f->practice_state != 3 && f->phase == 0 &&
           (f->practice_state == 1 || f->practice_state == 2 || f->free_state || f->versus_state ||
            !f->run_end_reported);
}

int tarn_escape_action(const tarn_escape_facts *f) {
    // The loading page takes no escape-like key.
    if (!f || f->loading) return TARN_ESCAPE_NOTHING;
    if (f->front_end) return f->phone ? TARN_ESCAPE_CIRCLE : TARN_ESCAPE_QUIT_QUESTION;
    if (f->free_state == 2 || f->versus_state == 2 || f->practice_state == 3) return TARN_ESCAPE_NOTHING;
    if (f->manual && f->escape_key) return TARN_ESCAPE_CIRCLE;
    if (f->battle && f->phase == 2) {
        if (f->continue_state == 1) return f->platform_pause ? TARN_ESCAPE_NOTHING : TARN_ESCAPE_CROSS;
        if (f->continue_state == 2 || f->continue_state == 4) return TARN_ESCAPE_NOTHING;
    }
    if (f->attract || (f->dance_view && !covered(f))) return TARN_ESCAPE_START;
    if (f->pause_open) return TARN_ESCAPE_NOTHING;
    if (tarn_pausable(f)) return TARN_ESCAPE_START;
    if (f->battle && !covered(f)) return f->phase != 0 ? TARN_ESCAPE_END_PROMPT : TARN_ESCAPE_NOTHING;
    return f->phone ? TARN_ESCAPE_CIRCLE : TARN_ESCAPE_QUIT_QUESTION;
}

int tarn_prompt_window(const tarn_window_facts *f) {
    if (!f) return TARN_WIN_NONE;
    if (f->import_open) return TARN_WIN_IMPORT;
    if (f->quit_open) return TARN_WIN_QUIT;
    if (f->end_open) return TARN_WIN_END;
    if (f->view_open) return TARN_WIN_VIEW;
    if (f->front_end || f->credits || f->dance_view || f->practice_result || f->slot_screen) return TARN_WIN_NONE;
    if (f->free_state == 2) return f->tutorial ? TARN_WIN_TUTORIAL : TARN_WIN_FREE;
    if (f->versus_state == 2) return TARN_WIN_VERSUS;
    if (f->loss_open) return TARN_WIN_LOSS;
    if (f->pause_open && !f->manual) return TARN_WIN_PAUSE;
    return TARN_WIN_NONE;
}

int tarn_prompt_act(const tarn_answer_facts *f) {
    if (!f || !f->choice) return TARN_ACT_NONE;
    if (f->window == TARN_WIN_LOSS) return f->choice == 1 ? TARN_ACT_LOSS_YES : TARN_ACT_LOSS_NO;
    if (f->choice == 1) return f->practice_state ? TARN_ACT_PRACTICE_AGAIN : TARN_ACT_RESTART;
    if (f->choice != 2 && f->choice != 3) return TARN_ACT_NONE;
    if (f->versus_state) return TARN_ACT_TO_VERSUS;
    // A prompt's quit row, a battle that was not free play and the tutorial go back to the menu;
    // leaving a free-play battle any other way returns to its dancer select.
    bool prompt = f->window == TARN_WIN_FREE || f->window == TARN_WIN_TUTORIAL || f->window == TARN_WIN_END;
    if ((prompt && f->choice == 2) || !f->free_state || f->tutorial) return TARN_ACT_TO_MENU;
    return TARN_ACT_TO_FREE_SELECT;
}
