// The console's text side. The history file is always rewritten whole through the atomic
// replacement (never appended to in place), so a crash mid-save leaves the previous history.
#include "devtools/console_edit.h"

#include "ui/ui_font.h"
#include "devtools/settings_console.h"
#include "ui/shapes.h"
#include "game/mods.h"
#include "gfx/gfx.h"
#include "util/core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest text one stored line can hold; the record's line buffers are cap + 1 = 120 bytes, so the
// terminating null fits.
constexpr int cap = TARN_CONSOLE_LINE_CHARS;

// Cuts a longer source to 119 characters, still terminated; a null source gives an empty line.
void copy_line(char *dst, const char *src) { snprintf(dst, cap + 1, "%s", src ? src : ""); }

// Keeps the newest lines in a plain array with the oldest at index 0. With most 64 and 64 lines
// held, entries 1..63 move to 0..62, the count drops to 63 and the new line lands in entry 63. The
// text must not point into the array, because the shift comes before the copy.
void push(char (*lines)[cap + 1], int32_t *count, int most, const char *text) {
    if (*count >= most) {
        memmove(lines[0], lines[1], sizeof lines[0] * static_cast<size_t>(most - 1));
        *count = most - 1;
    }
    copy_line(lines[(*count)++], text);
}

// The history file's text: each kept line and a line end.
std::string history_text(const tarn_console *c) {
    std::string text;
    for (int i = 0; i < c->history_count; i++) (text += c->history[i]) += '\n';
    return text;
}

// Without a path the history lives in memory only. A failed save is just logged; the entries stay
// usable and the next newly stored command saves the whole list again.
void save_history(tarn_console *c) {
    if (!c->history_path[0]) return;
    char tmp[600];
    FILE *f = tarn_atomic_open(c->history_path, tmp, sizeof tmp, "wb");
    if (!f) {
        tarn_log_at(TARN_LOG_WARN, "console: cannot save the history %s\n", c->history_path);
        return;
    }
    const std::string text = history_text(c);
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!tarn_atomic_close(f, tmp, c->history_path, ok))
        tarn_log_at(TARN_LOG_WARN, "console: cannot save the history %s\n", c->history_path);
}

// Runs a line with its echo, the reply lines going into the scrollback.
int run_logged(tarn_console *c, const char *line, const char *echo, char *reply, size_t size) {
    // The echo is logged before the command runs so that it stands above its reply; an exact
    // "clear" gets none.
    if (strcmp(line, "clear") != 0) {
        // The longest prefix and line need 5 + 119 + 1 = 125 bytes. The scrollback then cuts the
        // echo to 119 characters, while the command itself runs uncut.
        char shown[128];
        snprintf(shown, sizeof shown, "%s%s", echo, line);
        tarn_console_log(c, shown);
    }
    int ok = tarn_console_exec(c, line, reply, size);
    // Each reply line becomes its own scrollback entry. Empty ones vanish, since tarn_console_log
    // ignores empty text: "a\n\nb" logs "a" and "b". The size test comes first so that a reply
    // without room is not read.
    for (const char *p = reply; size && *p;) {
        const char *nl = strchr(p, '\n');
        size_t len = nl ? static_cast<size_t>(nl - p) : strlen(p);
        std::string one(p, len);
        tarn_console_log(c, one.c_str());
        p += len + (nl ? 1 : 0);
    }
    // Returns the view to the newest line. The serial moves even when nothing was logged, so that
    // the cached text follows the reset scroll and the input line emptied by the enter key.
    c->scroll = 0;
    c->text_changes++;
    return ok;
}

struct hint {
    const char *command, *words;
};
// Suggestions for the first word after a command; nothing here checks typed lines against them.
// Commands with deeper completion, such as system and cheat, are answered in candidates before
// this table is reached.
constexpr hint hints[] = {
    {"help", "battle menu"},        {"end", "win lose fever"},       {"audio", "music sfx crowd cue"},
    {"dancers", "on off 1 2"},      {"auto", "on off low good best"}, {"tier", "off 0 1 2"},
    {"level", "0 1 2 3 4 5 6"},     {"mod", "list check install pack"}, {"battle", "single p1 p2 announcer"},
    {"hud", "on off"},              {"light", "on off"},             {"shadows", "on off"},
    {"fog", "on off"},              {"freecam", "on off"},           {"errors", "on off"},
    {"hold", "on off"},             {"stage", "on off"},             {"live", "on off"},
    {"sky", "early late auto 0 1 2 3 4 5 6 only all gradient order halves interleave reset help"},
    {"prof", "on off reset"},       {"speed", "1 2 4 8 16 max"},
};

// Splits at single spaces and skips empty pieces, adding nothing once the list holds 96. For "on
// off" the first word ends at 2, the search resumes at 3, and the end of the string closes the
// second.
void add_words(std::vector<std::string> *out, const char *words) {
    std::string all(words);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(' ', pos);
        if (end == std::string::npos) end = all.size();
        if (end > pos && out->size() < 96) out->push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
}

// The candidates for the word after the complete words.
std::vector<std::string> candidates(const tarn_console *c, const std::vector<std::string> &done) {
    // The caller filters by prefix, so whole sets are returned here; an empty set means that there
    // is nothing to offer at this position.
    std::vector<std::string> out;
    if (done.empty()) {
        int n = 0;
        const char *const *names = tarn_console_commands(&n);
        for (int i = 0; i < n; i++) out.push_back(names[i]);
        return out;
    }
    const std::string &cmd = done[0];
    if (cmd == "system") {
        // Static to keep the table off the stack. Its names are copied into strings before the
        // next call overwrites it, which relies on the single thread.
        static char names[64][TARN_SYSTEM_NAME];
        // The first position offers "changes" and the names listed for a null argument, the second
        // the names listed under the chosen one. "changes" is tested before the general case, or
        // it would be looked up as a settings name.
        if (done.size() == 1) {
            out.push_back("changes");
            int n = tarn_settings_console_names(c->settings, nullptr, names, 64);
            for (int i = 0; i < n; i++) out.push_back(names[i]);
        } else if (done.size() == 2 && done[1] == "changes") {
            out = {"apply", "revert"};
        } else if (done.size() == 2) {
            int n = tarn_settings_console_names(c->settings, done[1].c_str(), names, 64);
            for (int i = 0; i < n; i++) out.push_back(names[i]);
        }
        return out;
    }
    if (cmd == "cheat") {
        int n = 0;
        const char *const *names = tarn_console_cheat_names(&n);
        if (done.size() == 1) out.assign(names, names + n);
        // Offers the value numbers from 0, at most 16 of them: a count of 3 gives 0, 1 and 2.
        if (done.size() == 2)
            for (int i = 0; i < tarn_mods_count(done[1].c_str()) && i < 16; i++) out.push_back(std::to_string(i));
        return out;
    }
    if (cmd == "audio" && done.size() == 2 && done[1] != "cue") return {"on", "off"};
    // Looks at the last word instead of a fixed position, so "battle single announcer " offers on
    // and off, while "battle single " offers nothing.
    if (cmd == "battle" && done.size() >= 2 && done.back() == "announcer") return {"on", "off"};
    if (done.size() == 1)
        for (const hint &h : hints)
            if (cmd == h.command) add_words(&out, h.words);
    return out;
}

}  // namespace

// Empty text is dropped without touching the serial. The scroll offset counts from the newest
// line, so a logged line also moves a scrolled-back view by one.
void tarn_console_log(tarn_console *console, const char *text) {
    if (!console || !text || !*text) return;
    push(console->lines, &console->line_count, TARN_CONSOLE_LINES, text);
    console->text_changes++;
}

// Unwanted bytes are skipped one at a time and the rest still goes in: "a\tb" adds "ab". The
// serial moves once per call, and only if something was added, so idle frames keep the cached
// text.
void tarn_console_type(tarn_console *console, const char *text) {
    if (!console || !text) return;
    bool changed = false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 32 || *p > 126 || console->input_len >= cap) continue;
        console->input[console->input_len++] = static_cast<char>(*p);
        console->input[console->input_len] = 0;
        changed = true;
    }
    if (changed) console->text_changes++;
}

// The keys act in a fixed order: backspace, history step, enter. Up and enter in the same frame
// therefore run the recalled line.
void tarn_console_key(tarn_console *console, int enter, int backspace, int up, int down) {
    if (!console) return;
    tarn_console *c = console;
    if (backspace && c->input_len > 0) {
        c->input[--c->input_len] = 0;
        c->text_changes++;
    }
    if (up || down) {
        // The cursor ranges over 0..history_count, the last value standing for an empty new line.
        // With 3 entries it starts at 3; up recalls entry 2, and down returns to 3 and empties the
        // input. Recalling overwrites whatever was typed.
        if (up && c->history_cursor > 0) c->history_cursor--;
        if (down && c->history_cursor < c->history_count) c->history_cursor++;
        if (c->history_cursor < c->history_count)
            copy_line(c->input, c->history[c->history_cursor]);
        else
            c->input[0] = 0;
        c->input_len = static_cast<int32_t>(strlen(c->input));
        c->text_changes++;
    }
    if (enter && c->input_len > 0) {
        // Only a repeat of the newest entry is skipped, which also saves a file write: "a", "a" is
        // kept once, but "a", "b", "a" is kept in full.
        if (c->history_count == 0 || strcmp(c->history[c->history_count - 1], c->input) != 0) {
            push(c->history, &c->history_count, TARN_CONSOLE_HISTORY, c->input);
            save_history(c);
        }
        c->history_cursor = c->history_count;
        // The line is copied and the input emptied before the command runs, so the command works
        // on its own copy and finds a fresh prompt.
        char line[cap + 1], reply[1024];
        copy_line(line, c->input);
        c->input[0] = 0;
        c->input_len = 0;
        run_logged(c, line, "> ", reply, sizeof reply);
    }
}

// Limits the offset so that at least the oldest line stays in view. With 10 lines and an offset of
// 8, scrolling by 5 gives 13, which is held at 9.
void tarn_console_scroll(tarn_console *console, int n) {
    if (!console) return;
    long s = static_cast<long>(console->scroll) + n;
    long top = console->line_count > 0 ? console->line_count - 1 : 0;
    console->scroll = static_cast<int32_t>(std::clamp(s, 0L, top));
    console->text_changes++;
}

// One press extends the unfinished word as far as its matches agree; if it cannot grow, a further
// press with no change between lists the matches. The armed flag, serial and listed flag describe
// the previous press, and a press right after a listing does not list again.
void tarn_console_complete(tarn_console *console) {
    if (!console) return;
    tarn_console *c = console;
    bool may_list = c->complete_armed && c->complete_serial == c->text_changes && !c->complete_listed;
    std::vector<std::string> words;
    std::string line(c->input, static_cast<size_t>(c->input_len));
    size_t pos = 0;
    while (pos < line.size() && words.size() < 12) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        if (end > pos) words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    // The unfinished word is split off from the complete ones. "battle si" gives the complete word
    // "battle" and the prefix "si"; "battle " leaves an empty prefix, which matches every
    // candidate.
    std::string word;
    if (!line.empty() && line.back() != ' ' && !words.empty()) {
        word = words.back();
        words.pop_back();
    }
    bool listed = false;
    if (words.size() <= 10) {
        std::vector<std::string> matches;
        for (const std::string &cand : candidates(c, words))
            if (cand.compare(0, word.size(), word) == 0) matches.push_back(cand);
        std::string common = matches.empty() ? "" : matches[0];
        // Shortens the first match to the prefix shared by all: "halves" and "help" leave "h".
        for (const std::string &m : matches) {
            size_t k = 0;
            while (k < common.size() && k < m.size() && common[k] == m[k]) k++;
            common.resize(k);
        }
        std::string head = line.substr(0, line.size() - word.size());
        // A single match gets a space after it, ready for the next word: "sky gr" becomes "sky
        // gradient ". Several matches extend the input only if they share more than was typed;
        // "sky h" cannot grow, so it falls through to the listing.
        if (matches.size() == 1 || (matches.size() > 1 && common.size() > word.size())) {
            std::string next = head + (matches.size() == 1 ? matches[0] + " " : common);
            copy_line(c->input, next.c_str());
            // Measured again because copy_line may have cut the completed line.
            c->input_len = static_cast<int32_t>(strlen(c->input));
            c->text_changes++;
        } else if (matches.size() > 1 && may_list) {
            std::string row;
            for (const std::string &m : matches) {
                // Wraps before a row would pass 77 characters, the two separating spaces included:
                // 70 held plus a 6-letter match makes 78 and starts a new row.
                if (!row.empty() && row.size() + 2 + m.size() > 77) {
                    tarn_console_log(c, row.c_str());
                    row.clear();
                }
                row += (row.empty() ? "" : "  ") + m;
            }
            tarn_console_log(c, row.c_str());
            c->scroll = 0;
            listed = true;
        }
    }
    // Recorded after this press's own changes, so that they do not count as edits in between.
    // After a partial extension the next press can therefore list at once.
    c->complete_serial = c->text_changes;
    c->complete_armed = 1;
    c->complete_listed = listed;
}

// Leaves the input line and the history alone. The reply is emptied first, so a refused call still
// hands back a valid string.
int tarn_console_remote(tarn_console *console, const char *line, char *reply, size_t size) {
    if (reply && size) reply[0] = 0;
    if (!console || !line) return 0;
    char text[cap + 1];
    copy_line(text, line);
    // Line ends and trailing spaces are stripped so that "clear\r\n" compares equal to "clear" in
    // run_logged.
    size_t n = strlen(text);
    while (n > 0 && strchr(" \r\n", text[n - 1])) text[--n] = 0;
    return run_logged(console, text, "net> ", reply, size);
}

// The path is stored before reading, since later saves use it. An empty path turns saving off and
// keeps the entries already in the record.
int tarn_console_history_file(tarn_console *console, const char *path) {
    if (!console) return 0;
    tarn_console *c = console;
    snprintf(c->history_path, sizeof c->history_path, "%s", path ? path : "");
    if (!c->history_path[0]) return 1;
    FILE *f = fopen(c->history_path, "rb");
    int ok = 1;
    // The bytes read, so that a file already holding exactly the kept lines is not written again
    // (and synced) at every start; a missing file reads as an empty one.
    std::string read;
    if (f) {
        c->history_count = 0;
        // 122 bytes take a full line with its ending: 119 characters, CR, LF and the null.
        char buf[122], before[cap + 1] = "";
        bool have_before = false;
        while (fgets(buf, sizeof buf, f)) {
            // Collected before stripping, so that CR LF endings, blank lines and dropped repeats
            // show up as differences below. A file of "a\r\na\n" keeps one "a" and is rewritten as
            // "a\n".
            read += buf;
            size_t n = strlen(buf);
            while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
            if (n == 0) continue;
            buf[std::min<size_t>(n, cap)] = 0;
            if (have_before && strcmp(buf, before) == 0) continue;
            copy_line(before, buf);
            have_before = true;
            push(c->history, &c->history_count, TARN_CONSOLE_HISTORY, buf);
        }
        fclose(f);
    }
    c->history_cursor = c->history_count;
    if (read != history_text(c)) save_history(c);
    return ok;
}

// The scale is one whole step per 256 rows, and at least 1. For 1280 x 720 it is 2, giving (1280 -
// 16) / 12 = 105 columns and (360 - 38) / 18 = 17 rows. Columns stay at 1 or more because
// draw_text divides by them.
tarn_console_layout tarn_console_geometry(int width, int height) {
    tarn_console_layout l{};
    int s = std::max(height, 256) / 256;
    l.scale = s;
    l.half = height / 2;
    l.margin = 4 * s;
    l.line_height = 9 * s;
    l.columns = std::max((width - 8 * s) / (6 * s), 1);
    l.rows = std::max((height / 2 - 19 * s) / (9 * s), 0);
    return l;
}

namespace {

struct frame {
    uint32_t *pixels;
    int width, height;
};

// Clips to the frame, so callers may pass rectangles that stick out: x -2 with width 5 fills
// columns 0..2.
void fill(const frame &f, int x, int y, int w, int h, uint32_t colour) {
    int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, f.width), y1 = std::min(y + h, f.height);
    for (int yy = y0; yy < y1; yy++)
        for (int xx = x0; xx < x1; xx++) f.pixels[static_cast<size_t>(yy) * static_cast<size_t>(f.width) + xx] = colour;
}

// A glyph is five column bytes with bit 0 as the top row. Each set bit becomes an s x s block, and
// the step of 6 * s leaves one blank column. Unset bits leave the background as it is.
void text(const frame &f, int x, int y, int s, const char *t, size_t len, uint32_t colour) {
    for (size_t i = 0; i < len; i++, x += 6 * s) {
        const uint8_t *g = tarn_hud_glyph5x7(static_cast<unsigned char>(t[i]));
        for (int col = 0; col < 5; col++)
            for (int row = 0; row < 7; row++)
                if (g[col] >> row & 1) fill(f, x + col * s, y + row * s, s, s, colour);
    }
}

// The prefixes must match the echoes that run_logged writes, or commands lose their colour.
uint32_t line_colour(const char *line) {
    if (strncmp(line, "> ", 2) == 0) return 0xffff60;
    if (strncmp(line, "net> ", 5) == 0) return 0x60c0ff;
    return 0xe0e0e0;
}

// The text of the console laid out for the frame: band, prompt, scroll mark and lines.
void draw_text(const tarn_console *c, const frame &f) {
    tarn_console_layout l = tarn_console_geometry(f.width, f.height);
    int s = l.scale, h = f.height;
    fill(f, 0, h / 2, f.width, std::min(h / 2 + s, h) - h / 2, 0xc08030);
    std::string prompt = std::string("] ") + std::string(c->input, static_cast<size_t>(std::max(c->input_len, 0))) + "_";
    size_t cols = static_cast<size_t>(l.columns);
    // A prompt wider than the frame shows its end, which keeps the cursor visible: 122 characters
    // in 105 columns skip the first 17.
    const char *shown = prompt.c_str() + (prompt.size() > cols ? prompt.size() - cols : 0);
    int y = h / 2 - 12 * s;
    text(f, 4 * s, y, s, shown, strlen(shown), 0x80ff80);
    if (c->scroll > 0) {
        y -= 10 * s;
        text(f, 4 * s, y, s, "^^^ (Page Down)", 15, 0x808080);
    }
    // Works upwards from the newest line in view and stops at the top margin.
    for (int i = c->line_count - 1 - c->scroll; i >= 0 && y > 4 * s; i--) {
        const char *line = c->lines[i];
        size_t len = strlen(line);
        // Rounds up: 119 characters in 105 columns take (119 + 104) / 105 = 2 rows. The last row
        // is drawn first because y moves upwards.
        int rows = len == 0 ? 1 : static_cast<int>((len + cols - 1) / cols);
        uint32_t colour = line_colour(line);
        for (int r = rows - 1; r >= 0; r--) {
            y -= l.line_height;
            if (y < 4 * s) return;
            size_t at = static_cast<size_t>(r) * cols;
            text(f, 4 * s, y, s, line + at, std::min(cols, len - std::min(len, at)), colour);
        }
    }
}

}  // namespace

void tarn_console_compose(const tarn_console *console, uint32_t *pixels, int width, int height) {
    if (!console || !pixels || width <= 0 || height <= 0) return;
    frame f{pixels, width, height};
    // The shift quarters all three channels at once and the mask removes bits that slid in from
    // the neighbour. White becomes 0x3f3f3f + 0x080810 = 0x47474f; no channel can carry into the
    // next.
    for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height / 2); i < n; i++)
        pixels[i] = ((pixels[i] >> 2) & 0x3f3f3f) + 0x080810;
    draw_text(console, f);
}

namespace {

// The renderer's cached text texture: rebuilt only when the renderer, the console's serial or
// the texture's size changed.
struct draw_cache {
    uint64_t renderer;
    tarn_texture_id tex;
    uint32_t serial;
    int width, height;
};
// The key does not include the console record, so the cache serves a single console. A tex of 0
// means that it is empty.
draw_cache cache;

tarn_texture_id text_texture(const tarn_console *c, tarn_gfx *gfx, int lw, int lh, int tw, int th) {
    uint64_t renderer = tarn_gfx_serial(gfx);
    if (cache.tex && cache.renderer == renderer && cache.serial == c->text_changes && cache.width == tw &&
        cache.height == th)
        return cache.tex;
    // The old texture is freed only through the renderer that made it. The cache is then cleared
    // before building, so a failure below cannot leave a freed id behind; the next draw tries
    // again.
    if (cache.tex && cache.renderer == renderer) tarn_gfx_free_texture(gfx, cache.tex);
    cache = draw_cache{};
    // The text laid out for the whole scaled frame; the texture keeps its top half and the band.
    std::vector<uint32_t> frame_px(static_cast<size_t>(lw) * static_cast<size_t>(lh), 0);
    draw_text(c, frame{frame_px.data(), lw, lh});
    tarn_texture t{};
    t.width = static_cast<uint32_t>(tw);
    t.height = static_cast<uint32_t>(th);
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = static_cast<uint8_t *>(tarn_alloc(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4));
    if (!t.pixels) return 0;
    // One index serves both buffers, which needs tw equal to lw and th no larger than lh. Pixels
    // still 0 were not drawn on and become transparent.
    for (size_t i = 0, n = static_cast<size_t>(tw) * static_cast<size_t>(th); i < n; i++) {
        uint32_t p = frame_px[i];
        uint8_t *o = t.pixels + i * 4;
        o[0] = static_cast<uint8_t>(p >> 16);
        o[1] = static_cast<uint8_t>(p >> 8);
        o[2] = static_cast<uint8_t>(p);
        o[3] = p ? 255 : 0;
    }
    tarn_texture_id id = tarn_gfx_upload_texture(gfx, &t);
    if (!id) {
        tarn_texture_free(&t);
        return 0;
    }
    cache = draw_cache{renderer, id, c->text_changes, tw, th};
    return id;
}

}  // namespace

int tarn_console_draw(const tarn_console *console, tarn_gfx *gfx, int width, int height) {
    if (!console || !gfx || width <= 0 || height <= 0) return 0;
    // Above 360 rows the text is drawn at a whole pixel scale of the layout for a smaller frame.
    int e = height < 360 ? 1 : height / 360;
    // At 1920 x 1080 e is 3, so the layout is made for 640 x 360 and the texture is 181 rows high:
    // the half of 180 and a band of 1.
    int lw = width / e, lh = height / e;
    int tw = lw, th = std::min(lh / 2 + std::max(lh, 256) / 256, lh);
    if (tw < 1 || th < 1) return 0;
    tarn_texture_id tex = text_texture(console, gfx, lw, lh, tw, th);
    // The texture is prepared before the screen layer is begun, so a failure there leaves no layer
    // open.
    if (!tex || !tarn_gfx_screen_begin(gfx, width, height)) return 0;
    // The top half at a quarter of its brightness (halved twice) with the blue tint added.
    float half = static_cast<float>(height / 2);
    tarn_shape_rect(gfx, 0, 0, static_cast<float>(width), half, 0x000000, 5);
    tarn_shape_rect(gfx, 0, 0, static_cast<float>(width), half, 0x000000, 5);
    tarn_shape_rect(gfx, 0, 0, static_cast<float>(width), half, 0x080810, 1);
    tarn_poly p{};
    p.n = 4;
    p.tex = tex;
    const float xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    // Positions are multiplied by e while texture coordinates stay in texels, so each texel covers
    // e x e pixels.
    for (int k = 0; k < 4; k++) {
        p.x[k] = xs[k] * static_cast<float>(tw * e);
        p.y[k] = ys[k] * static_cast<float>(th * e);
        p.u[k] = xs[k] * static_cast<float>(tw);
        p.v[k] = ys[k] * static_cast<float>(th);
        p.r[k] = p.g[k] = p.b[k] = 128;
    }
    tarn_gfx_submit(gfx, &p);
    // The division can leave columns uncovered at the right: a width of 1922 with e 3 covers 1920.
    // The band is continued over the remaining 2.
    if (tw * e < width) {
        int s = std::max(lh, 256) / 256;
        tarn_shape_rect(gfx, static_cast<float>(tw * e), static_cast<float>(lh / 2 * e), static_cast<float>(width - tw * e),
                        static_cast<float>((std::min(lh / 2 + s, lh) - lh / 2) * e), 0xc08030, 0);
    }
    tarn_gfx_screen_end(gfx);
    return 1;
}
