// The slot screen's states and input. Every change to the slots goes through the slot store;
// the screen keeps its cursors, the name being typed and the requests the screen flow takes
// after each input.
#include "frontend/slot_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/completion.h"
#include "game/rand.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/pages.h"

// Four rows of ten keys. The pointer numbers them row by row, so key 23 is row 2, column 3, the
// "X".
const char *const tarn_slot_grid[TARN_SLOT_GRID_ROWS] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789-.!?"};
// The order is fixed by press_key, which takes column 0 as space, 1 as backspace and 2 as finish;
// START jumps to column 2 as well.
const char *const tarn_slot_grid_buttons[3] = {"slots.rename_space", "slots.rename_backspace", "slots.rename_finish"};

namespace {

enum : uint32_t {
    SQUARE = TARN_SLOT_BTN_SQUARE,
    CIRCLE = TARN_SLOT_BTN_CIRCLE,
    TRIANGLE = TARN_SLOT_BTN_TRIANGLE,
    START = TARN_SLOT_BTN_START,
    UP = TARN_SLOT_BTN_UP,
    DOWN = TARN_SLOT_BTN_DOWN,
    LEFT = TARN_SLOT_BTN_LEFT,
    RIGHT = TARN_SLOT_BTN_RIGHT,
    CROSS = TARN_SLOT_BTN_CROSS,
    L1 = TARN_SLOT_BTN_L1,
    R1 = TARN_SLOT_BTN_R1,
    DIRECTIONS = UP | DOWN | LEFT | RIGHT,
};

// CUE_BACK also sounds for an edit that was refused, such as deleting from an empty name.
enum : uint16_t { CUE_BACK = 31, CUE_CHOICE = 256, CUE_MOVE = 257 };

// The row of the three buttons sits just below the letter rows, so the keyboard has
// TARN_SLOT_GRID_ROWS + 1 rows in all.
constexpr int button_row = TARN_SLOT_GRID_ROWS;

// The range check lets callers pass -1 for "no slot", which reads as unused, as does every slot
// when there is no store.
bool used(const tarn_slot_screen *s, int i) {
    return s->store && i >= 0 && i < TARN_SLOTS && s->store->slots[i].used;
}

int current(const tarn_slot_screen *s) { return s->store ? s->store->current : -1; }

// The remainder of a negative number is negative in C++, so n is added before the second one:
// wrap(-1, 5) is (-1 + 5) % 5 = 4. An empty range gives 0.
int wrap(int v, int n) { return n > 0 ? ((v % n) + n) % n : 0; }

// Clears no more than these two fields: the cue, the save requests and closed_by_back must survive
// for the screen flow to read after the input that closed the screen.
void close_screen(tarn_slot_screen *s) {
    s->open = 0;
    s->state = TARN_SLOT_SCREEN_LIST;
}

// A target of -1 means no slot is chosen. The list cursor is left alone, so the list reopens on
// the same slot.
void to_list(tarn_slot_screen *s) {
    s->state = TARN_SLOT_SCREEN_LIST;
    s->target = -1;
    s->menu = 0;
}

// The action menu with its cursor on the action (the first one when it is not offered).
void to_menu(tarn_slot_screen *s, int action) {
    // The list is built again because the slot's contents decide which actions are offered, and so
    // at which index the action stands.
    int codes[6];
    const int n = tarn_slot_screen_actions(s, codes);
    s->state = TARN_SLOT_SCREEN_MENU;
    s->menu = 0;
    for (int i = 0; i < n; i++)
        if (codes[i] == action) s->menu = i;
}

// The current slot's game into the target, which becomes current; the player's choice settles
// any conflict the target waited on.
void copy_here(tarn_slot_screen *s) {
    tarn_slots *st = s->store;
    const int from = st->current, to = s->target;
    // A missing source, a missing target or a copy onto itself changes nothing, not even the
    // screen's state.
    if (from < 0 || from >= TARN_SLOTS || to < 0 || to >= TARN_SLOTS || from == to) return;
    st->slots[to] = st->slots[from];
    st->slots[to].used = 1;
    // The kept roster is stored beside the slots, not inside them, so the assignment above does
    // not carry it along.
    memcpy(st->roster_keep[to], st->roster_keep[from], sizeof st->roster_keep[to]);
    st->conflict[to] = 0;
    tarn_slots_select(st, to);
    s->cursor = to;
    s->autosave_request = 1;
    to_list(s);
}

// The slot is emptied through the store before it becomes current, then marked used so that the
// list and the action menu treat it as a game.
void new_game(tarn_slot_screen *s) {
    const int to = s->target;
    tarn_slots_delete(s->store, to);
    tarn_slots_select(s->store, to);
    s->store->slots[to].used = 1;
    s->cursor = to;
    s->autosave_request = 1;
    to_list(s);
}

// The count stops at TARN_SLOT_NAME, so the answer is a valid index into the text even when the
// name is full.
int text_length(const tarn_slot_screen *s) { return static_cast<int>(strnlen(s->text, TARN_SLOT_NAME)); }

// Overwrites at the cursor instead of inserting: "ABC" with the cursor at 1 and an X becomes "AXC"
// with the cursor at 2. At the end of the text the character is appended. Answers false when the
// cursor is already past the last place.
bool put_char(tarn_slot_screen *s, char c) {
    if (s->text_cursor >= TARN_SLOT_NAME || s->text_cursor < 0) return false;
    int n = text_length(s);
    while (n < s->text_cursor) s->text[n++] = ' ';
    s->text[s->text_cursor] = c;
    // Only an appended character lengthens the text; overwriting leaves the terminator where it
    // was.
    if (s->text_cursor == n) n++;
    s->text[n] = 0;
    s->text_cursor++;
    return true;
}

// Removes the character before the cursor. For "ABC" with the cursor at 2, the memmove shifts 3 -
// 2 + 1 = 2 bytes, the C and the terminator, giving "AC" with the cursor at 1.
bool delete_char(tarn_slot_screen *s) {
    const int n = text_length(s);
    if (n == 0 || s->text_cursor <= 0 || s->text_cursor > n) return false;
    memmove(s->text + s->text_cursor - 1, s->text + s->text_cursor, static_cast<size_t>(n - s->text_cursor + 1));
    s->text_cursor--;
    return true;
}

// A dancer's select name as a slot name, different from the text being typed.
bool random_name(tarn_slot_screen *s) {
    const int count = tarn_roster_count();
    if (count <= 0) return false;
    // A draw can hit an id without a character, a name with no usable letters or the name already
    // typed, so it is repeated; after 16 tries the call fails and the text stays as it was.
    for (int attempt = 0; attempt < 16; attempt++) {
        const int id = tarn_rand(&s->rand) % count;
        const tarn_character_def *c = tarn_content_character_id(id);
        if (!c) continue;
        char name[TARN_SLOT_NAME + 1] = {};
        int n = 0;
        for (const char *p = c->select_name; *p && p < c->select_name + sizeof c->select_name && n < TARN_SLOT_NAME; p++) {
            const int ch = tarn_slot_name_char(static_cast<unsigned char>(*p));
            if (ch) name[n++] = static_cast<char>(ch);
        }
        if (n == 0 || strcmp(name, s->text) == 0) continue;
        // The name buffer began zeroed, so this copy brings its own terminator and clears what was
        // left of a longer old text.
        memcpy(s->text, name, sizeof s->text);
        s->text_cursor = n;
        return true;
    }
    return false;
}

uint16_t edit_cue(bool ok) { return ok ? CUE_MOVE : CUE_BACK; }

// Starts from the slot's stored name with the cursor after its last character, so typing appends
// and backspace works at once.
void start_rename(tarn_slot_screen *s) {
    snprintf(s->text, sizeof s->text, "%s", s->store->slots[s->target].name);
    s->text_cursor = text_length(s);
    s->key_column = s->key_row = 0;
    // The states of a rename: 0 is typing, 1 asks whether to leave without saving the name, 2 asks
    // whether to take the typed name.
    s->rename_state = 0;
    s->state = TARN_SLOT_SCREEN_RENAME;
}

// Both ways out return to the action menu with its cursor on the rename row; the name is stored
// and a save requested only when store_name is set.
void finish_rename(tarn_slot_screen *s, bool store_name) {
    if (store_name) {
        tarn_slots_set_name(s->store, s->target, s->text);
        s->save_request = 1;
    }
    s->rename_state = 0;
    to_menu(s, TARN_SLOT_ACT_RENAME);
}

int keys_in_row(int row) { return row == button_row ? 3 : TARN_SLOT_GRID_COLUMNS; }

void move_key_row(tarn_slot_screen *s, int step) {
    const int from = s->key_row, to = wrap(from + step, TARN_SLOT_GRID_ROWS + 1);
    // Ten columns map onto three buttons and back. Going in, columns 0..3 give button 0, 4..6 give
    // 1 and 7..9 give 2; coming out, the buttons give columns 1, 4 and 7. A trip through the
    // button row can therefore change the column.
    if (to == button_row)
        s->key_column = s->key_column * 3 / 10;
    else if (from == button_row)
        s->key_column = std::min(s->key_column * 10 / 3 + 1, TARN_SLOT_GRID_COLUMNS - 1);
    s->key_row = to;
}

// Confirm on the keyboard's key.
uint16_t press_key(tarn_slot_screen *s) {
    if (s->key_row < button_row) {
        const char *row = tarn_slot_grid[s->key_row];
        const int c = s->key_column;
        // The column is checked against the row's own length before it is read; a column outside
        // it sounds the refusal cue.
        return edit_cue(c >= 0 && c < static_cast<int>(strlen(row)) && put_char(s, row[c]));
    }
    switch (s->key_column) {
    case 0: return edit_cue(put_char(s, ' '));
    case 1: return edit_cue(delete_char(s));
    default:
        // The finish button does not store the name yet. It opens the question with the cursor on
        // no, and the yes there calls finish_rename.
        s->rename_state = 2;
        s->menu = 0;
        return CUE_CHOICE;
    }
}

// One action for each call: when several buttons arrive together the first branch that matches
// wins, directions before confirm and confirm before back.
int typing_input(tarn_slot_screen *s, uint32_t b) {
    if (b & (UP | DOWN)) {
        move_key_row(s, b & UP ? -1 : 1);
        s->sound = CUE_MOVE;
    } else if (b & (LEFT | RIGHT)) {
        s->key_column = wrap(s->key_column + (b & LEFT ? -1 : 1), keys_in_row(s->key_row));
        s->sound = CUE_MOVE;
    } else if (b & (L1 | R1)) {
        const int to = s->text_cursor + (b & L1 ? -1 : 1);
        // The cursor may stand one place past the last character, where typing appends, but no
        // further.
        const bool ok = to >= 0 && to <= text_length(s);
        if (ok) s->text_cursor = to;
        s->sound = edit_cue(ok);
    } else if (b & CROSS) {
        s->sound = press_key(s);
    } else if (b & START) {
        // START takes two presses: the first moves the cursor to the finish button, the second,
        // pressed there, opens the question.
        if (s->key_row == button_row && s->key_column == 2) {
            s->rename_state = 2;
            s->menu = 0;
            s->sound = CUE_CHOICE;
        } else {
            s->key_row = button_row;
            s->key_column = 2;
            s->sound = CUE_MOVE;
        }
    } else if (b & CIRCLE) {
        // Back does not drop the typed name at once; it asks first, with the answer on no.
        s->rename_state = 1;
        s->menu = 0;
        s->sound = CUE_BACK;
    } else if (b & SQUARE) {
        s->sound = edit_cue(delete_char(s));
    } else if (b & TRIANGLE) {
        s->sound = edit_cue(random_name(s));
    } else {
        return 0;
    }
    return 1;
}

// A yes/no question: directions toggle the answer; answers 1 for yes, 0 for no, -1 for back and
// 2 for a toggle, 3 for nothing handled.
int question_input(tarn_slot_screen *s, uint32_t b) {
    if (b & DIRECTIONS) {
        // On every question menu 0 is no and menu 1 is yes, so any direction simply flips the two.
        s->menu = s->menu ? 0 : 1;
        s->sound = CUE_MOVE;
        return 2;
    }
    if (b & (CROSS | START)) return s->menu ? 1 : 0;
    if (b & CIRCLE) return -1;
    return 3;
}

// Runs after each answer and asks the store again, so several waiting conflicts are put to the
// player one after another. When none is left the screen closes or shows the list, depending on
// how it was opened.
void next_conflict(tarn_slot_screen *s) {
    const int next = tarn_slots_conflict(s->store);
    if (next >= 0) {
        // The list cursor stays where it was (on the current slot): answering a question about
        // another slot never makes that slot current.
        s->target = next;
        s->menu = 0;
        s->state = TARN_SLOT_SCREEN_RESTORE;
    } else if (s->close_after) {
        close_screen(s);
    } else {
        to_list(s);
    }
}

void run_action(tarn_slot_screen *s, int code) {
    switch (code) {
    case TARN_SLOT_ACT_LOAD:
        tarn_slots_select(s->store, s->target);
        close_screen(s);
        break;
    case TARN_SLOT_ACT_NEW: new_game(s); break;
    case TARN_SLOT_ACT_COPY:
        // A copy onto a used slot would replace a game, so it asks first; an empty slot is filled
        // straight away.
        if (used(s, s->target)) {
            s->state = TARN_SLOT_SCREEN_COPY_OVER;
            s->menu = 0;
        } else {
            copy_here(s);
        }
        break;
    case TARN_SLOT_ACT_RENAME: start_rename(s); break;
    case TARN_SLOT_ACT_ERASE:
        // Nothing is erased here; the deletion waits for a yes in the question's state.
        s->state = TARN_SLOT_SCREEN_ERASE;
        s->menu = 0;
        break;
    default: to_list(s); break;
    }
}

// Applies one input to the state the screen is in and sets its cue. Answers 0 when the buttons
// mean nothing there, and then nothing has changed.
int handle(tarn_slot_screen *s, uint32_t b) {
    switch (s->state) {
    case TARN_SLOT_SCREEN_LIST:
        if (b & (UP | DOWN)) {
            s->cursor = wrap(s->cursor + (b & UP ? -1 : 1), TARN_SLOTS);
            s->sound = CUE_MOVE;
        } else if (b & (CROSS | START)) {
            // The target is fixed when the menu opens; the questions and the rename that follow
            // act on it and not on the list cursor.
            s->target = s->cursor;
            s->state = TARN_SLOT_SCREEN_MENU;
            s->menu = 0;
            s->sound = CUE_CHOICE;
        } else if (b & CIRCLE) {
            // Tells a screen left with back from one closed by loading a slot, since both end in
            // close_screen.
            s->closed_by_back = 1;
            close_screen(s);
            s->sound = CUE_BACK;
        } else {
            return 0;
        }
        return 1;
    case TARN_SLOT_SCREEN_MENU: {
        int codes[6];
        const int n = tarn_slot_screen_actions(s, codes);
        if (b & (UP | DOWN)) {
            s->menu = wrap(s->menu + (b & UP ? -1 : 1), n);
            s->sound = CUE_MOVE;
        } else if (b & (CROSS | START)) {
            s->sound = CUE_CHOICE;
            // The list holds at least the cancel row, so the clamp has a valid range and the index
            // stays inside the codes.
            run_action(s, codes[std::clamp(s->menu, 0, n - 1)]);
        } else if (b & CIRCLE) {
            to_list(s);
            s->sound = CUE_BACK;
        } else {
            return 0;
        }
        return 1;
    }
    case TARN_SLOT_SCREEN_ERASE:
    case TARN_SLOT_SCREEN_COPY_OVER: {
        const int a = question_input(s, b);
        if (a == 3) return 0;
        if (a == 2) return 1;
        // Worked out before the calls below change the state. When the answer is no or back, it
        // also puts the menu cursor on the action that opened the question.
        const int action = s->state == TARN_SLOT_SCREEN_ERASE ? TARN_SLOT_ACT_ERASE : TARN_SLOT_ACT_COPY;
        if (a == 1) {
            s->sound = CUE_CHOICE;
            if (action == TARN_SLOT_ACT_ERASE) {
                tarn_slots_delete(s->store, s->target);
                to_list(s);
            } else {
                copy_here(s);
            }
        } else {
            s->sound = a < 0 ? CUE_BACK : CUE_CHOICE;
            to_menu(s, action);
        }
        return 1;
    }
    case TARN_SLOT_SCREEN_RESTORE:
        if (b & DIRECTIONS) {
            s->menu = s->menu ? 0 : 1;
            s->sound = CUE_MOVE;
        } else if (b & (CROSS | START | CIRCLE)) {
            const bool take = (b & CROSS) && s->menu == 1;
            s->sound = b & (CROSS | START) ? CUE_CHOICE : CUE_BACK;
            tarn_slots_resolve(s->store, s->target, take ? 1 : 0);
            // Back counts as an answer too, so a conflict question cannot be left open; the next
            // one is put right away.
            next_conflict(s);
        } else {
            return 0;
        }
        return 1;
    case TARN_SLOT_SCREEN_RENAME: {
        if (s->rename_state == 0) return typing_input(s, b);
        const int a = question_input(s, b);
        if (a == 3) return 0;
        if (a == 2) return 1;
        if (a == 1) {
            s->sound = CUE_CHOICE;
            // A yes means different things: for the rename question it stores the text, for the
            // leave question it drops it.
            finish_rename(s, s->rename_state == 2);
        } else {
            // No and back both return to typing with the text and its cursor as they were.
            s->rename_state = 0;
            s->sound = CUE_BACK;
        }
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

void tarn_slot_screen_open(tarn_slot_screen *screen, tarn_slots *store) {
    if (!screen) return;
    // The random state outlives the reset, so the suggested names do not start over at each
    // opening. It is read before the struct is cleared, so the struct must be initialised before
    // the first call.
    const uint32_t rand = screen->rand;
    *screen = {};
    screen->rand = rand;
    screen->store = store;
    const int cur = store ? store->current : -1;
    screen->cursor = cur >= 0 && cur < TARN_SLOTS ? cur : 0;
    screen->target = -1;
    screen->open = 1;
    tarn_slot_screen_refresh(screen);
}

void tarn_slot_screen_open_restore(tarn_slot_screen *screen, tarn_slots *store, int close_after) {
    if (!screen) return;
    const int slot = tarn_slots_conflict(store);
    // With no conflict waiting the screen is left as it was and is not opened.
    if (slot < 0) return;
    tarn_slot_screen_open(screen, store);
    // These fields are set after the open call, which resets the whole screen to the list.
    screen->state = TARN_SLOT_SCREEN_RESTORE;
    screen->target = slot;
    screen->menu = 0;
    screen->close_after = close_after ? 1 : 0;
}

// Recomputes each slot's completion, with -1 for an unused slot. It runs on opening and after each
// handled button input, because such an input may have copied, erased or loaded a game.
void tarn_slot_screen_refresh(tarn_slot_screen *screen) {
    if (!screen) return;
    for (int i = 0; i < TARN_SLOTS; i++)
        screen->percent[i] = used(screen, i) ? tarn_completion_percent(&screen->store->slots[i]) : -1;
}

// Holds through the two rename questions as well, although tarn_slot_screen_type then takes no
// text.
int tarn_slot_screen_typing(const tarn_slot_screen *screen) {
    return screen && screen->open && screen->state == TARN_SLOT_SCREEN_RENAME;
}

int tarn_slot_screen_icons_slot(const tarn_slot_screen *screen) {
    if (!screen || !screen->open) return -1;
    // The slot under the cursor in the list, the chosen one in the action menu, and none during
    // questions and renaming. An unused slot gives -1 too.
    const int slot = screen->state == TARN_SLOT_SCREEN_LIST ? screen->cursor
                     : screen->state == TARN_SLOT_SCREEN_MENU ? screen->target
                                                              : -1;
    return used(screen, slot) ? slot : -1;
}

int tarn_slot_screen_bar_text(const tarn_slot_screen *screen, char *buffer, size_t size) {
    if (!screen || !buffer || size < 1 || !screen->open || screen->state != TARN_SLOT_SCREEN_RENAME) return 0;
    const int t = screen->target;
    if (t < 0 || t >= TARN_SLOTS) return 0;
    char name[64];
    tarn_slots_slot_name(screen->store, t, name, sizeof name);
    if (!used(screen, t))
        snprintf(buffer, size, "%s\n%s", name, tarn_text("slots.empty"));
    else if (screen->percent[t] < 0)
        snprintf(buffer, size, "%s\n??%%", name);
    else
        snprintf(buffer, size, "%s\n%d%%", name, screen->percent[t]);
    return 1;
}

// Builds the menu from the target and the current slot. Another used slot offers load, copy,
// rename, erase and cancel, five at most; the current slot, when used, offers rename, erase and
// cancel. The caller's array must have room for them.
int tarn_slot_screen_actions(const tarn_slot_screen *s, int *codes) {
    if (!s || !codes) return 0;
    const int t = s->target, cur = current(s);
    const bool u = used(s, t);
    int n = 0;
    if (u && t != cur) codes[n++] = TARN_SLOT_ACT_LOAD;
    if (!u) codes[n++] = TARN_SLOT_ACT_NEW;
    if (used(s, cur) && cur != t) codes[n++] = TARN_SLOT_ACT_COPY;
    if (u) codes[n++] = TARN_SLOT_ACT_RENAME;
    if (u) codes[n++] = TARN_SLOT_ACT_ERASE;
    // Cancel is added without a condition, so the list is not empty for a valid call and the wrap
    // and clamp on the menu cursor have a range.
    codes[n++] = TARN_SLOT_ACT_CANCEL;
    return n;
}

namespace {

const char *act_label(int code) {
    // Indexed by action code, so the order here must follow the values of the TARN_SLOT_ACT
    // constants.
    static const char *const labels[6] = {"slots.load",   "slots.new_game", "slots.copy_current_here",
                                          "slots.rename", "slots.erase",    "slots.cancel"};
    return code >= 0 && code < 6 ? labels[code] : "";
}

}  // namespace

int tarn_slot_screen_rows_v(const tarn_slot_screen *s, char (*labels)[TARN_SLOT_LABEL], char (*values)[TARN_SLOT_VALUE],
                            int count, int *cursor, char *title, size_t size) {
    if (!s || !labels || count < 1) return 0;
    // The value column is optional: tarn_slot_screen_rows passes null to get the labels alone.
    auto value = [&](int i, const char *text) {
        if (values) snprintf(values[i], TARN_SLOT_VALUE, "%s", text);
    };
    // Lays a question out as three rows, the text, then no, then yes, cut to the caller's count.
    // The cursor is one more than the menu because row 0 is the text: menu 0 points at row 1, no.
    auto question = [&](const char *text) {
        const int n = std::min(count, 3);
        snprintf(labels[0], TARN_SLOT_LABEL, "%s", text);
        if (n > 1) snprintf(labels[1], TARN_SLOT_LABEL, "%s", tarn_text("list.no"));
        if (n > 2) snprintf(labels[2], TARN_SLOT_LABEL, "%s", tarn_text("list.yes"));
        for (int i = 0; i < n; i++) value(i, "");
        if (cursor) *cursor = s->menu + 1;
        return n;
    };
    if (title && size) snprintf(title, size, "%s", tarn_text(s->state == TARN_SLOT_SCREEN_RENAME ? "slots.rename" : "slots.saves"));
    char name[64];
    const int t = s->target;
    // In the list no target is chosen, so the name is empty; the questions and the rename below
    // use it.
    if (t >= 0 && t < TARN_SLOTS)
        tarn_slots_slot_name(s->store, t, name, sizeof name);
    else
        name[0] = 0;
    switch (s->state) {
    case TARN_SLOT_SCREEN_LIST: {
        const int n = std::min(count, static_cast<int>(TARN_SLOTS));
        for (int i = 0; i < n; i++) {
            tarn_slots_slot_name(s->store, i, labels[i], TARN_SLOT_LABEL);
            char v[TARN_SLOT_VALUE];
            if (!used(s, i))
                snprintf(v, sizeof v, "%.15s", tarn_text("slots.empty"));
            else if (s->percent[i] < 0)
                snprintf(v, sizeof v, "??%%");
            else
                snprintf(v, sizeof v, "%d%%", s->percent[i]);
            value(i, v);
        }
        if (cursor) *cursor = s->cursor;
        return n;
    }
    case TARN_SLOT_SCREEN_MENU: {
        int codes[6];
        const int n = std::min(tarn_slot_screen_actions(s, codes), count);
        for (int i = 0; i < n; i++) {
            snprintf(labels[i], TARN_SLOT_LABEL, "%s", tarn_text(act_label(codes[i])));
            value(i, "");
        }
        if (cursor) *cursor = s->menu;
        return n;
    }
    case TARN_SLOT_SCREEN_ERASE:
    case TARN_SLOT_SCREEN_COPY_OVER:
    case TARN_SLOT_SCREEN_RESTORE: {
        const char *key = s->state == TARN_SLOT_SCREEN_ERASE       ? "slots.erase"
                          : s->state == TARN_SLOT_SCREEN_COPY_OVER ? "slots.copy_over"
                                                                   : "slots.use_autosave";
        char q[TARN_SLOT_LABEL];
        snprintf(q, sizeof q, "%s %.20s?", tarn_text(key), name);
        return question(q);
    }
    case TARN_SLOT_SCREEN_RENAME: {
        // An empty text shows the slot's own name instead of a blank row, while the counter below
        // still counts what is typed and reads 0.
        const char *typed = s->text[0] ? s->text : name;
        if (s->rename_state == 0) {
            snprintf(labels[0], TARN_SLOT_LABEL, "%s", typed);
            char v[TARN_SLOT_VALUE];
            snprintf(v, sizeof v, "%d/%d", static_cast<int>(strnlen(s->text, TARN_SLOT_NAME)), static_cast<int>(TARN_SLOT_NAME));
            value(0, v);
            if (cursor) *cursor = 0;
            return 1;
        }
        char q[TARN_SLOT_LABEL];
        if (s->rename_state == 1)
            snprintf(q, sizeof q, "%s", tarn_text("slots.rename_leave"));
        else
            snprintf(q, sizeof q, "%s %.*s?", tarn_text("slots.rename_to"), static_cast<int>(TARN_SLOT_NAME), typed);
        return question(q);
    }
    default: return 0;
    }
}

int tarn_slot_screen_rows(const tarn_slot_screen *screen, char (*labels)[TARN_SLOT_LABEL], int count, int *cursor,
                          char *title, size_t size) {
    return tarn_slot_screen_rows_v(screen, labels, nullptr, count, cursor, title, size);
}

int tarn_slot_screen_input(tarn_slot_screen *screen, uint32_t buttons) {
    if (!screen || !screen->open || !screen->store) return 0;
    // Cleared before each input, so a cue found afterwards belongs to this input and 0 means
    // silence.
    screen->sound = 0;
    const int handled = handle(screen, buttons);
    if (handled) tarn_slot_screen_refresh(screen);
    return handled;
}

// Text from a real keyboard, taken only while the name is being typed and not while a rename
// question is up.
int tarn_slot_screen_type(tarn_slot_screen *s, const char *text, int backspace, int enter, int escape) {
    if (!s || !s->open || !s->store || s->state != TARN_SLOT_SCREEN_RENAME || s->rename_state != 0) return 0;
    int handled = 0;
    for (const char *p = text; p && *p; p++) {
        const int c = tarn_slot_name_char(static_cast<unsigned char>(*p));
        // A character that names cannot hold sounds the refusal cue but still counts as handled.
        // With several characters the cue of the last one remains.
        s->sound = edit_cue(c && put_char(s, static_cast<char>(c)));
        handled = 1;
    }
    if (backspace) {
        s->sound = edit_cue(delete_char(s));
        handled = 1;
    }
    // Enter and escape end the rename directly, without the question the buttons go through. If
    // both arrive, enter wins and the name is stored.
    if (enter || escape) {
        finish_rename(s, enter != 0);
        s->sound = enter ? CUE_CHOICE : CUE_BACK;
        handled = 1;
    }
    return handled;
}

// Moves the cursor to the pointed entry without confirming it; answers 1 when the index names an
// entry that can hold the cursor.
int tarn_slot_screen_point(tarn_slot_screen *s, int index) {
    if (!s || !s->open || !s->store || index < 0) return 0;
    if (s->state == TARN_SLOT_SCREEN_RENAME && s->rename_state == 0) {
        const int keys = TARN_SLOT_GRID_ROWS * TARN_SLOT_GRID_COLUMNS;
        if (index < keys) {
            s->key_row = index / TARN_SLOT_GRID_COLUMNS;
            s->key_column = index % TARN_SLOT_GRID_COLUMNS;
            return 1;
        }
        if (index < keys + 3) {
            s->key_row = button_row;
            s->key_column = index - keys;
            return 1;
        }
        // The index after the three buttons asks for the keyboard through a request flag; the
        // answer is 0 because no cursor moved.
        if (index == keys + 3) s->keyboard_request = 1;
        return 0;
    }
    char labels[8][TARN_SLOT_LABEL];
    const int n = tarn_slot_screen_rows(s, labels, 8, nullptr, nullptr, 0);
    if (index >= n) return 0;
    switch (s->state) {
    case TARN_SLOT_SCREEN_LIST: s->cursor = index; return 1;
    case TARN_SLOT_SCREEN_MENU: s->menu = index; return 1;
    default:
        // Row 0 of a question is its text and cannot be chosen; rows 1 and 2 become menu 0, no,
        // and menu 1, yes.
        if (index == 0) return 0;
        s->menu = index - 1;
        return 1;
    }
}
