// The front end's record and tick: the snapshot for drawing, the pointer, the dispatch by mode, the
// cue choice, the title screen and the menu lists.
#include "game/fe.h"

#include <cstdio>
#include <cstring>

#include "format/asset_lang.h"
#include "format/xa.h"
#include "game/edition.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/records.h"
#include "game/roster.h"

namespace {

// These three belong to the process, not to a tarn_fe record: every record shares them and
// tarn_fe_init leaves them as they are.
tarn_fe_menu_source_fn source;
void *source_user;
int title_fade_out;

// The tick count starts over with the mode. tarn_fe_tick raises it before it dispatches, so the
// first full tick of a mode sees 1, and the title's idle limit counts from there.
void set_mode(tarn_fe *fe, int mode) {
    fe->mode = mode;
    fe->mode_ticks = 0;
}

// A null source gives an empty name; a longer one is cut to fit and still terminated. The two
// buffers must not overlap, as snprintf does not allow it.
void copy_name(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Action 2 can be chosen even when unavailable, so that confirming it can be refused with a cue in
// menu_tick instead of being skipped by the cursor.
int selectable(const tarn_menu_row &row) { return row.available || row.action == 2; }

// Fills both flag bytes that the menu source reads. Without records nothing counts as cleared, and
// at most the first 64 roster entries are looked at.
void menu_flags(const tarn_fe *fe, uint8_t *flags) {
    flags[TARN_MENU_FLAG_TWO_PADS] = fe->two_pads;
    flags[TARN_MENU_FLAG_ANY_CLEARED] = 0;
    if (!fe->records) return;
    for (int d = 0; d < tarn_roster_count() && d < 64; d++)
        if (fe->records->cleared[d]) flags[TARN_MENU_FLAG_ANY_CLEARED] = 1;
}

// The first selectable row from `from` on, wrapping; -1 when none is.
int first_selectable(const tarn_fe *fe, int from) {
    // With 4 rows and from = 3 the order is 3, 0, 1, 2. An empty list never enters the loop, so
    // there is no division by zero; `from` must not be negative.
    for (int i = 0; i < fe->row_count; i++) {
        int r = (from + i) % fe->row_count;
        if (selectable(fe->rows[r])) return r;
    }
    return -1;
}

// Replaces the list on screen: name, title, rows, cursor and direction repeat. Rows are asked for
// again on each load, so availability follows the current flags. The stack and list_changed are
// left to the caller.
void load_list(tarn_fe *fe, const char *name) {
    uint8_t flags[2];
    menu_flags(fe, flags);
    // The name may point at fe->list_name itself, so it goes through a separate buffer before that
    // field is written.
    char keep[24];
    copy_name(keep, sizeof keep, name);
    copy_name(fe->list_name, sizeof fe->list_name, keep);
    std::memset(fe->list_title, 0, sizeof fe->list_title);
    fe->row_count = 0;
    if (source) {
        int n = source(source_user, fe->list_name, flags, fe->rows, TARN_FE_ROWS, fe->list_title);
        // The source answers -1 for an unknown list, which becomes an empty one; a count above the
        // capacity is cut to the 16 rows that exist.
        fe->row_count = n < 0 ? 0 : n > TARN_FE_ROWS ? TARN_FE_ROWS : n;
        fe->list_title[sizeof fe->list_title - 1] = 0;
    }
    int first = first_selectable(fe, 0);
    // With no selectable row the cursor rests on 0, even in an empty list, so readers check it
    // against row_count.
    fe->cursor = first < 0 ? 0 : first;
    std::memset(&fe->repeat, 0, sizeof fe->repeat);
}

void push_list(tarn_fe *fe, const char *target) {
    if (!target || !target[0]) return;
    // With six lists stacked the target still opens, but the current list is not stored, so going
    // back then leads to the list stored last.
    if (fe->depth < TARN_FE_STACK) {
        copy_name(fe->stack[fe->depth].name, sizeof fe->stack[fe->depth].name, fe->list_name);
        fe->stack[fe->depth].cursor = fe->cursor;
        fe->depth++;
    }
    load_list(fe, target);
    fe->list_changed = 1;
}

void pop_list(tarn_fe *fe) {
    if (fe->depth <= 0) return;
    fe->depth--;
    const tarn_fe_stacked &s = fe->stack[fe->depth];
    int cursor = s.cursor;
    load_list(fe, s.name);
    // The reloaded rows may differ from those left behind. The old row is taken again only if it
    // still exists and can be selected; otherwise load_list's choice stands.
    if (cursor >= 0 && cursor < fe->row_count && selectable(fe->rows[cursor])) fe->cursor = cursor;
    fe->list_changed = 1;
    // choose_cue tests this before list_changed, so going back gives cue 31 and not the 256 of
    // opening a list.
    fe->cue31 = 1;
}

void return_to_title(tarn_fe *fe) {
    set_mode(fe, 0);
    fe->title_fade = 0;
    fe->title_blink = 1;
    fe->blink_counter = 0;
    fe->title_leaving = 0;
}

// Carries out a menu row's action and answers the tarn_fe_result for the screen flow. 0 means that
// the front end handles it itself. Only code 11 uses the index.
int run_action(tarn_fe *fe, int code, const char *target, int index) {
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
        // Without any dancer slot the select would have nothing to show, so the menu stays and
        // only the flag is raised.
        if (tarn_fe_slot_count() <= 0) {
            fe->no_dancers = 1;
            return 0;
        }
        fe->pending_select = static_cast<uint8_t>(code);
        // State 5 starts the menu's outro and shuts off input in menu_tick, which opens the chosen
        // screen from pending_select once the outro has run.
        fe->menu_intro.state = 5;
        fe->menu_intro.outro_ticks = 0;
        fe->confirm_cue = 1;
        return 0;
    case 5: push_list(fe, target); return 0;
    case 6: pop_list(fe); return 0;
    case 7:
    case 8:
        copy_name(fe->page_name, sizeof fe->page_name, code == 7 ? "sound" : "game");
        fe->confirm_cue = 1;
        return TARN_FE_PAGE;
    case 9: fe->confirm_cue = 1; return TARN_FE_SAVES;
    case 10: fe->confirm_cue = 1; return TARN_FE_SYSTEM;
    // Only the row is remembered, for tarn_fe_script_row. No confirm cue is raised, and choose_cue
    // answers 0 for a menu tick with a result.
    case 11: fe->script_row = index; return TARN_FE_SCRIPT;
    case 12:
        if (!target || !target[0]) return 0;
        copy_name(fe->page_name, sizeof fe->page_name, target);
        fe->confirm_cue = 1;
        return TARN_FE_PAGE;
    case 13: fe->confirm_cue = 1; return TARN_FE_CONTROLS;
    case 14: fe->confirm_cue = 1; return TARN_FE_MANUAL;
    default: return 0;
    }
}

int menu_tick(tarn_fe *fe, uint32_t pressed) {
    // The state is read before the step, so the tick on which the intro reaches state 4 still
    // ignores input; presses count from the next one.
    int s = fe->menu_intro.state;
    tarn_menu_intro_step(&fe->menu_intro, 1);
    if (s < 4) return 0;
    uint32_t dirs = tarn_dir_repeat_step(&fe->repeat, pressed, fe->held[0]);
    if (fe->menu_intro.state < 5) {
        // In the root list back does nothing, as there is no list to return to.
        if ((pressed & TARN_FE_BACK) && fe->depth > 0) {
            pop_list(fe);
            return 0;
        }
        if (fe->row_count <= 0) return 0;
        int d = (dirs & TARN_FE_DOWN) ? 1 : (dirs & TARN_FE_UP) ? -1 : 0;
        if (d) {
            int n = fe->row_count, c = fe->cursor;
            for (int i = 0; i < n; i++) {
                // Adding n keeps the remainder from going negative: with 4 rows, up from row 0
                // gives (0 - 1 + 4) % 4 = 3. The last step lands on the starting row, so a lone
                // selectable row keeps the cursor.
                c = (c + d + n) % n;
                if (selectable(fe->rows[c])) {
                    fe->cursor = c;
                    break;
                }
            }
            return 0;
        }
        if ((pressed & (TARN_FE_CONFIRM | TARN_FE_START)) && fe->cursor >= 0 && fe->cursor < fe->row_count) {
            const tarn_menu_row &row = fe->rows[fe->cursor];
            if (row.available) {
                // The target is copied because opening a list overwrites fe->rows, where
                // row.target lives, while the name is still in use.
                char target[24];
                copy_name(target, sizeof target, row.target);
                return run_action(fe, row.action, target, fe->cursor);
            }
            if (row.action == 2) {
                fe->refused = 1;
                fe->cue31 = 1;
            }
        }
        return 0;
    }
    if (fe->menu_intro.outro_sound) fe->music_fade = 80;
    // Both ways out of the menu end here: a chosen screen, which began at state 5, and the song's
    // end, which jumps to state 10. The switch waits until 82 outro ticks have passed.
    if (fe->menu_intro.state > 9 && fe->menu_intro.outro_ticks >= 82) {
        if (fe->menu_to_title) {
            fe->menu_to_title = 0;
            return_to_title(fe);
        } else {
            switch (fe->pending_select) {
            case 1: tarn_fe_enter_select(fe, 1); break;
            case 2: tarn_fe_open_versus(fe); break;
            case 3: tarn_fe_enter_select(fe, 3); break;
            case 4: tarn_fe_enter_select(fe, 4); break;
            default: break;
            }
        }
        fe->pending_select = 0;
    }
    return 0;
}

void title_tick(tarn_fe *fe, uint32_t pressed) {
    if (fe->title_leaving) {
        int had = fe->title_fade;
        fe->title_fade -= 64;
        // The value before the subtraction decides, so a full fade of 1024 takes 16 ticks, and a
        // start pressed at 192 during the fade-in takes 3 (192, 128, 64).
        if (had <= 64) {
            fe->title_fade = 0;
            fe->title_leaving = 0;
            tarn_fe_open_menu(fe);
        }
        return;
    }
    // The fade-in takes 1024 / 32 = 32 ticks, and blinking starts only after it. Confirm and start
    // are accepted during the fade-in too.
    if (fe->title_fade < 1024) {
        fe->title_fade += 32;
        if (fe->title_fade > 1024) fe->title_fade = 1024;
    } else if (++fe->blink_counter >= (tarn_region_is_ntsc() ? 32 : 26)) {
        fe->blink_counter = 0;
        fe->title_blink ^= 1;
    }
    if (pressed & (TARN_FE_CONFIRM | TARN_FE_START)) {
        if (title_fade_out) {
            fe->title_leaving = 1;
            fe->title_start_cue = 1;
        } else {
            tarn_fe_open_menu(fe);
        }
        return;
    }
    // Reached on tick 1800 or 1500, which is 30 seconds at 60 or 50 ticks a second. The fade is
    // set back to 0 so that the title fades in again afterwards.
    if (fe->mode_ticks > (tarn_region_is_ntsc() ? 1799u : 1499u)) {
        fe->attract = 1;
        fe->mode_ticks = 0;
        fe->title_fade = 0;
    }
}

// Packs the select's choices into one word so that a single comparison notices a change in any of
// them. Cursors 3 and 5 in free play give 0x10503.
uint32_t select_word(const tarn_fe *fe) {
    return (static_cast<uint32_t>(fe->cursor0) & 0xff) | (static_cast<uint32_t>(fe->cursor1) & 0xff) << 8 |
           static_cast<uint32_t>(fe->free_play ? 1 : 0) << 16 | static_cast<uint32_t>(fe->tutorial ? 1 : 0) << 17;
}

uint32_t cursor_word(const tarn_fe *fe) {
    if (fe->mode == 1) return static_cast<uint32_t>(fe->cursor);
    if (fe->mode == 3) return static_cast<uint32_t>(fe->cell[0]);
    return select_word(fe);
}

// Uses up the hover input, which is set back to -1 whether or not the screen accepts it. Each mode
// takes it only where its own state allows a choice, so a closed cell or a screen on its way out
// ignores the pointer.
void pointer(tarn_fe *fe) {
    int h = fe->hover;
    fe->hover = -1;
    fe->hover_moved = 0;
    if (h < 0) return;
    if (fe->mode == 3) {
        if (fe->vs_intro.state >= 5 && fe->vs_state[0] == 0 && !fe->vs_intro.leaving && tarn_fe_vs_cell_open(fe, h)) {
            fe->hover_moved = h != fe->cell[0];
            fe->cell[0] = h;
        }
    } else if (fe->mode == 2) {
        if (fe->sel_intro.state > 3 && !fe->sel_intro.exiting && fe->sel_intro.confirm == 0 &&
            tarn_fe_slot_open(fe, h) && fe->side_state != 2) {
            // The pointer moves side 1's cursor only in free play while side 1 is choosing, and
            // side 0's cursor otherwise.
            int side = fe->free_play && fe->side_state == 1 ? 1 : 0;
            int32_t *c = side ? &fe->cursor1 : &fe->cursor0;
            fe->hover_moved = *c != h;
            // Moving to a lower slot slides backwards; this must be compared before the cursor
            // takes the new value.
            fe->slide_back[side] = h < *c;
            *c = h;
        }
    } else if (fe->mode == 1) {
        if (h < fe->row_count && selectable(fe->rows[h])) fe->cursor = h;
    }
}

void step_slides(tarn_fe *fe) {
    uint16_t speed = fe->quick_slides ? 171 : 96;
    fe->slides[0].speed = fe->slides[1].speed = speed;
    fe->sel_intro.quick = fe->quick_slides;
    fe->sel_intro.fast = 0;
    tarn_sel_slide_step(&fe->slides[0], fe->cursor0, fe->slide_back[0]);
    if (fe->side_state == 1) {
        tarn_sel_slide_step(&fe->slides[1], fe->cursor1, fe->slide_back[1]);
    } else {
        // While side 1 is not choosing, its slide is not animated but set directly: to cursor1
        // during the roulette, and to side 0's cursor before that.
        tarn_sel_slide_init(&fe->slides[1], fe->side_state == 2 ? fe->cursor1 : fe->cursor0);
        // Set again after the init so that the speed holds whatever the init leaves there.
        fe->slides[1].speed = speed;
    }
    if (fe->sel_intro.state >= 2 && fe->sel_intro.confirm < 3)
        for (int s = 0; s < 2; s++)
            tarn_sel_side_step(&fe->sel_intro, s, fe->slides[s].state == 1, fe->slides[s].state == 0, 1);
}

// Picks the one cue of a tick; the first test that matches wins, so the order is the priority.
// `start` is the mode before the dispatch and fe->mode the one after it. select_sound is raised
// for 256, 257 and the animation's cue.
int choose_cue(tarn_fe *fe, int start, int result, uint32_t before, uint32_t after, int was_exiting,
               int was_leaving, int title_left_fading) {
    int stayed = (start == 2 && fe->mode == 2) || (start == 3 && fe->mode == 3);
    int changed = before != after;
    fe->select_sound = 0;
    if (fe->confirm_cue) {
        // Cleared here because tarn_fe_tick does not clear it with the other cue flags; left set,
        // it would sound on every tick.
        fe->confirm_cue = 0;
        fe->select_sound = 1;
        return 256;
    }
    if (fe->cue31) return 31;
    if (stayed && fe->anim_cue) {
        fe->select_sound = 1;
        return fe->anim_cue;
    }
    if (fe->cue36) return 36;
    // A select or versus grid that was already on its way out before this tick closes without a
    // cue.
    if (start == 2 && fe->mode != 2 && was_exiting) return 0;
    if (start == 3 && fe->mode != 3 && was_leaving) return 0;
    if ((start == 2 || start == 3) && result) return 0;
    if (stayed && changed) {
        fe->select_sound = 1;
        return 257;
    }
    if (stayed && fe->hover_moved) {
        fe->select_sound = 1;
        fe->hover_cue = 1;
        return 257;
    }
    if (fe->title_start_cue) return 36;
    // With the fade-out on, cue 36 already sounded when the title began to leave, so the menu
    // opens silently.
    if (start == 0 && fe->mode != 0 && title_left_fading) return 0;
    if (fe->list_changed) {
        fe->select_sound = 1;
        return 256;
    }
    if (start == 1) {
        if (result || fe->mode != 1) return 0;
        if (changed) {
            fe->select_sound = 1;
            return 257;
        }
        return 0;
    }
    if (!result && start == fe->mode) return changed ? 31 : 0;
    // What remains is mostly a change of screen, such as the title opening the menu without a
    // fade.
    return 36;
}

// The step is cut toward zero: from 10 to 13 at 0.5 gives 11, and from 13 to 10 gives 12.
int16_t blend16(int16_t prev, int16_t cur, float f) {
    return static_cast<int16_t>(prev + static_cast<int>(f * static_cast<float>(cur - prev)));
}

// At 0, 1 or beyond, the drawn state is the current one, unblended.
int blending(float f) { return f > 0.0f && f < 1.0f; }

}  // namespace

void tarn_fe_set_menu_source(tarn_fe_menu_source_fn fn, void *user) {
    source = fn;
    source_user = user;
}

tarn_fe_menu_source_fn tarn_fe_menu_source(void **user) {
    if (user) *user = source_user;
    return source;
}

void tarn_fe_init(tarn_fe *fe, const tarn_records *records, int two_pads) {
    std::memset(fe, 0, sizeof *fe);
    fe->title_blink = 1;
    // Only the pointer is kept, so the records must outlive this front end.
    fe->records = records;
    fe->two_pads = two_pads ? 1 : 0;
    fe->select_mode = 1;
    fe->hover = -1;
    fe->stage_pick = -1;
    fe->stage_chooser = -1;
    fe->back_order[0] = fe->back_order[1] = -1;
    fe->last_cursor_row = -1;
}

void tarn_fe_set_title_fade_out(int on) { title_fade_out = on ? 1 : 0; }

void tarn_fe_open_menu(tarn_fe *fe) {
    set_mode(fe, 1);
    // Forgets any stacked lists, so back has no effect in the main list.
    fe->depth = 0;
    fe->pending_select = 0;
    fe->intro_serial++;
    tarn_menu_intro_init(&fe->menu_intro, static_cast<uint32_t>(fe->intro_serial));
    load_list(fe, "main");
}

void tarn_fe_leave_screen(tarn_fe *fe) {
    int to_title = fe->select_to_title;
    fe->select_to_title = 0;
    if (to_title) return_to_title(fe);
    else tarn_fe_open_menu(fe);
}

int tarn_fe_perform(tarn_fe *fe, int code, const char *name) {
    // Works only while the menu is up. Code 11 is turned away because its result refers to a row,
    // and here there is only a name.
    if (code == 11 || fe->mode != 1) return 0;
    return run_action(fe, code, name, fe->cursor);
}

// The pointer is into fe->rows and holds only until another list is loaded.
const tarn_menu_row *tarn_fe_script_row(const tarn_fe *fe) {
    if (fe->script_row < 0 || fe->script_row >= fe->row_count) return nullptr;
    return &fe->rows[fe->script_row];
}

void tarn_fe_set_two_pads(tarn_fe *fe, int on) {
    uint8_t v = on ? 1 : 0;
    if (v == fe->two_pads) return;
    fe->two_pads = v;
    if (fe->mode != 1 || !fe->list_name[0]) return;
    int cursor = fe->cursor;
    char name[24];
    copy_name(name, sizeof name, fe->list_name);
    // The flag is an input of the menu source, so the open list is asked for again. The cursor
    // then stays on its row or moves to the next selectable one.
    load_list(fe, name);
    if (fe->row_count <= 0) return;
    int c = first_selectable(fe, cursor >= 0 && cursor < fe->row_count ? cursor : 0);
    fe->cursor = c < 0 ? 0 : c;
}

int tarn_fe_dancer(const tarn_fe *fe) { return fe->dancer0; }

int tarn_fe_song(const tarn_fe *fe) {
    if (!fe) return -1;
    // The edition record names them after their first screens: title_song is the menus' song,
    // menu_song the select and versus song, intl_tables the Western flag.
    const tarn_edition *ed = tarn_edition_get();
    int song;
    if (fe->mode == 1)
        song = ed->title_song;
    else if (fe->mode == 3 || (fe->mode == 2 && fe->select_mode == 1))
        song = ed->menu_song;
    else if (fe->mode == 2)
        return 12;  // a disc song, not one of the edition's: it has no language variants
    else
        return -1;
    int lang = tarn_lang();
    // A variant missing from the song table leaves the edition's own song playing.
    if (ed->intl_tables && lang != 0 && tarn_xa_song_of(song + 2 * lang)) song += 2 * lang;
    return song;
}

// Starts the screen's own exit, but only from its settled state, so an exit or confirmation
// already under way is not disturbed. The select and the grid leave a mark that
// tarn_fe_leave_screen reads; the menu uses menu_to_title.
void tarn_fe_select_song_ended(tarn_fe *fe) {
    if (fe->mode == 3) {
        if (fe->vs_intro.state == 5 && !fe->vs_intro.leaving) {
            fe->vs_intro.leaving = 1;
            fe->select_to_title = 1;
        }
    } else if (fe->mode == 2) {
        if (fe->sel_intro.state > 3 && fe->sel_intro.confirm == 0 && !fe->sel_intro.exiting) {
            fe->sel_intro.exiting = 1;
            fe->select_to_title = 1;
        }
    } else if (fe->mode == 1 && fe->menu_intro.state == 4) {
        fe->menu_intro.state = 10;
        fe->menu_intro.outro_ticks = 0;
        fe->music_fade = 80;
        fe->menu_to_title = 1;
    }
}

void tarn_fe_drawn_menu(const tarn_fe *fe, tarn_menu_intro *out) {
    *out = fe->menu_intro;
    const tarn_menu_intro &p = fe->prev_menu_intro;
    float f = fe->frame_fraction;
    // Values are blended only within one state; across a change they may jump, and a mix would
    // show a position that belongs to neither.
    if (fe->mode != 1 || !blending(f) || p.prev_state != out->prev_state) return;
    out->fade = blend16(p.fade, out->fade, f);
    out->header = blend16(p.header, out->header, f);
    out->rows = blend16(p.rows, out->rows, f);
    out->bob_x = blend16(p.bob_x, out->bob_x, f);
    out->bob_y = blend16(p.bob_y, out->bob_y, f);
    out->fade_copy = blend16(p.fade_copy, out->fade_copy, f);
}

void tarn_fe_drawn_vs(const tarn_fe *fe, tarn_vs_intro *out) {
    *out = fe->vs_intro;
    const tarn_vs_intro &p = fe->prev_vs_intro;
    float f = fe->frame_fraction;
    if (fe->mode != 3 || !blending(f) || p.prev_state != out->prev_state) return;
    out->fade = blend16(p.fade, out->fade, f);
    out->glow = blend16(p.glow, out->glow, f);
    out->header = blend16(p.header, out->header, f);
    for (int s = 0; s < 2; s++) out->names_x[s] = blend16(p.names_x[s], out->names_x[s], f);
    out->stage_x = blend16(p.stage_x, out->stage_x, f);
    for (int k = 0; k < 14; k++) out->cell_x[k] = blend16(p.cell_x[k], out->cell_x[k], f);
    out->bob = blend16(p.bob, out->bob, f);
    out->fade_copy = blend16(p.fade_copy, out->fade_copy, f);
    out->leave_fade = blend16(p.leave_fade, out->leave_fade, f);
}

void tarn_fe_drawn_select(const tarn_fe *fe, tarn_sel_intro *intro_out, tarn_sel_slide *slides_out) {
    tarn_sel_intro *o = intro_out;
    *o = fe->sel_intro;
    slides_out[0] = fe->slides[0];
    slides_out[1] = fe->slides[1];
    float f = fe->frame_fraction;
    // The previous copy is of use only if the last tick also began in the select.
    if (!fe->prev_was_select || fe->mode != 2 || !blending(f)) return;
    const tarn_sel_intro &p = fe->prev_sel_intro;
    for (int i = 0; i < 2; i++) o->shutter[i] = blend16(p.shutter[i], o->shutter[i], f);
    for (int i = 0; i < 3; i++) o->bob[i] = blend16(p.bob[i], o->bob[i], f);
    for (int s = 0; s < 2; s++) {
        // The phase is blended only forwards; one that restarted at a lower value would otherwise
        // be drawn running back.
        if (p.shown_state[s] == o->shown_state[s] && o->shown_phase[s] >= p.shown_phase[s])
            o->shown_phase[s] = blend16(p.shown_phase[s], o->shown_phase[s], f);
        const tarn_sel_slide &a = fe->prev_slides[s];
        tarn_sel_slide &b = slides_out[s];
        if (b.state != 0 && a.state == b.state && a.shown == b.shown && a.backwards == b.backwards &&
            b.phase >= a.phase)
            b.phase = static_cast<uint16_t>(a.phase + static_cast<int>(f * static_cast<float>(b.phase - a.phase)));
    }
    // The band and edges also depend on the confirm step, so they need both confirm values
    // unchanged as well.
    if (p.prev_state == o->prev_state && p.confirm == o->confirm && p.confirm_prev == o->confirm_prev) {
        o->band = blend16(p.band, o->band, f);
        for (int i = 0; i < 6; i++) o->edge[i] = blend16(p.edge[i], o->edge[i], f);
    }
}

int tarn_fe_tick2(tarn_fe *fe, uint32_t pressed, uint32_t pressed2) {
    fe->pad2 = pressed2;
    return tarn_fe_tick(fe, pressed);
}

int tarn_fe_tick(tarn_fe *fe, uint32_t pressed) {
    // The copies are taken before anything moves; the drawn-state functions blend from them to the
    // state this tick leaves.
    fe->prev_was_select = fe->mode == 2;
    fe->prev_sel_intro = fe->sel_intro;
    fe->prev_slides[0] = fe->slides[0];
    fe->prev_slides[1] = fe->slides[1];
    fe->prev_menu_intro = fe->menu_intro;
    fe->prev_vs_intro = fe->vs_intro;
    fe->hover_cue = 0;
    // Runs before the cursor word is taken, so a pointer move does not count as a button move;
    // choose_cue learns of it through hover_moved.
    pointer(fe);

    int start = fe->mode;
    uint32_t before = cursor_word(fe);
    // Read before the dispatch, which may finish the exit and change the mode.
    int was_exiting = fe->sel_intro.exiting, was_leaving = fe->vs_intro.leaving;
    int title_fading = title_fade_out;
    int32_t cell_before = fe->cell[0];
    int result = 0;
    fe->mode_ticks++;
    switch (fe->mode) {
    case 0: title_tick(fe, pressed); break;
    case 1: result = menu_tick(fe, pressed); break;
    case 2: result = tarn_fe_select_tick(fe, pressed); break;
    case 3: result = tarn_fe_versus_tick(fe, pressed, fe->pad2); break;
    default: break;
    }
    // The second pad's presses last one tick, so a later plain tarn_fe_tick does not see them
    // again.
    fe->pad2 = 0;
    if (fe->mode == 2) step_slides(fe);

    uint32_t after;
    if (start == 3) {
        // The grid reports moves through anim_cue instead of the cursor word: a changed cell gives
        // 257 unless the versus tick has already set a cue of its own.
        after = before;
        if (fe->mode == 3 && !fe->anim_cue && fe->cell[0] != cell_before) fe->anim_cue = 257;
    } else {
        after = cursor_word(fe);
    }
    fe->cue = choose_cue(fe, start, result, before, after, was_exiting, was_leaving, title_fading);
    // These flags are cleared only after the choice. One raised between ticks, as by
    // tarn_fe_perform, thus still reaches the next tick's cue.
    fe->anim_cue = 0;
    fe->title_start_cue = 0;
    fe->list_changed = 0;
    fe->cue31 = 0;
    fe->cue36 = 0;
    return result;
}
