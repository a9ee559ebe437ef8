// The end of every drawn frame, whichever screen drew it: the notice box, the debug line, the
// on-screen error line, the question window in focus, the volume bar, the UI record's frame end,
// the renderer's frame end and the next frame's hit regions, in that order. Around it the notice
// (four lines for 7 s), the log pump that feeds the console's scrollback and picks the error
// line, and the help box of the item in focus with its once-a-run overflow report.
//
// The notice lives in the application record; the debug line, the error line, the help overflow
// names and this frame's question window are module state. Time is the platform's microsecond
// clock unless a test sets another. Main thread only; the log ring is read through tarn_log_get.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_app;
struct tarn_ascifont;
struct tarn_console;
struct tarn_fe;
struct tarn_gfx;
struct tarn_option_page;
struct tarn_pause;
struct tarn_slot_screen;

enum {
    TARN_NOTICE_CHARS = 71,
    TARN_DEBUG_LINE_CHARS = 47,
    TARN_ERROR_LINE_CHARS = 199,
    TARN_HELP_NAMES = 64,
    TARN_HELP_NAME_BYTES = 48,
    TARN_LOG_PUMP_LINES = 128,
};

struct tarn_error_line {
    uint8_t on;        // the error_line setting, F8, --error-line
    uint32_t next;     // the log ring's next line to read
    char text[TARN_ERROR_LINE_CHARS + 1];
    int32_t level;     // the shown line's level; 1 when none shows
    uint64_t ends_us;  // 0 none
};

// Which question window is in focus this frame, for its font and its owner label.
enum tarn_window_kind {
    TARN_WINDOW_PROMPT = 0,  // the quit question, the end prompt, the import question: the prompt font
    TARN_WINDOW_OTHER = 1,   // the Duriv Ivod window, free-play, tutorial and loss prompts: the second font
    TARN_WINDOW_PAUSE = 2,   // the pause window: the second font; owner label at the window's x
    TARN_WINDOW_VERSUS = 3,  // the versus prompt: the second font; owner label centred in 504 units
};

// The error line's record (its switch is what the console's "error_line" command flips).
tarn_error_line *tarn_error_line_get(void);
// The debug line: text (cut to 47 characters) shown for the given seconds; null clears it.
void debug_line_set(const char *text, double seconds);

// Copies the texts of the line ids passed (each cut to 71 characters, a null one empty), clears
// the fourth, and
// shows the notice for 7 seconds; logs "notice: ..." with the lines joined by " / ".
void notice_set(tarn_app *app, const char *line1, const char *line2, const char *line3);
// The same with the lines' own texts, already composed and translated (never looked up as ids).
void notice_set_text(tarn_app *app, const char *line1, const char *line2, const char *line3);
// The notice box centred above the view's bottom; a notice past its end is cleared.
void notice_draw(tarn_app *app, tarn_gfx *gfx);
// Reads the log lines new since the last pump (only the last 128) into the console's scrollback
// (when a console is given) and lets a line of level 2 or more replace the error line when its
// level is higher, or equal and it does not begin with a space. Answers the lines read.
int log_pump(tarn_console *console);

// The question window that end_frame draws this frame (null none), its kind, and the owner label
// of a two-player versus battle (0 none, 1 "P1", 2 "P2"). Cleared by every end_frame.
void end_frame_window(const tarn_pause *window, int kind, int owner);
// The prompt font of this frame (the disc's ASCII font when loaded, else the second font) and the
// second font; a window draws nothing before its font is first set.
void end_frame_fonts(const tarn_ascifont *prompt, const tarn_ascifont *second);

// The help key of the item in focus and its text (into text, empty for none), or null: an option
// page (not while it asks or calibrates; the cursor row's own help key, else its label), the slot
// screen, a window in focus, the front end's menu rows. Any of the screens may be null.
const char *help_target(const tarn_option_page *page, const tarn_slot_screen *slots, const tarn_pause *window,
                        const tarn_fe *fe, char *text, size_t size);
// The script's help for the key and text in the help box (in the bar's middle when in_bar), or
// a "lock" key's reason; an overflowing text is logged once a run by its name, at most 64 names.
void draw_menu_help(tarn_gfx *gfx, const char *key, const char *text, int in_bar);
// Forgets the overflow names (the help was turned on).
void help_overflow_reset(void);

// The frame's last overlays, then the renderer's frame end and the next frame's hit regions.
void end_frame(tarn_gfx *gfx);
void end_frame_app(tarn_app *app, tarn_gfx *gfx);
// Presents a finished picture of 0xRRGGBB pixels that the renderer did not draw (a movie's or a
// logo's frame): through the attached Vulkan or OpenGL back end (or the OpenGL presenter), else
// the platform's software path at the picture's size. 0 without pixels or a window.
int present_still(const uint32_t *pixels, int width, int height);

// For tests: the clock (null: the platform's) and cleared module state.
void end_frame_set_clock(uint64_t (*now)(void));
void end_frame_reset(void);
