// The rules of the escape-like keys and the windows' set.
#include "app/prompts.h"

#include <cstring>

namespace {

// Some screen other than the battle is up over it.
bool covered(const tarn_escape_facts *f) { return f->credits || f->manual || f->loading || f->slot_screen || f->page; }

}  // namespace

int tarn_pausable(const tarn_escape_facts *f) {
    if (!f || f->front_end || covered(f)) return 0;
    // The dance view answers alone: its own window blocks the pause, and the battle's phase and
    // mode states are not consulted.
    if (f->dance_view) return !f->dance_view_window;
    return !f->pause_open && f->free_state != 2 && f->practice_state != 3 && f->phase == 0 &&
           (f->practice_state == 1 || f->practice_state == 2 || f->free_state || f->versus_state ||
            !f->run_end_reported);
}

// The first matching test wins, so the order carries the rules: moving a broad test up would hide
// the narrower ones below it. A battle in phase 2 with continue_state 3 and nothing else set, for
// example, passes every test down to the battle line and opens the end prompt.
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
    // Reached with no battle, or with a screen over it that no test above took.
    return f->phone ? TARN_ESCAPE_CIRCLE : TARN_ESCAPE_QUIT_QUESTION;
}
