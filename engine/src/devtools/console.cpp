// The console record, its command interpreter and the debug keys. The keys are edge-triggered
// against the previous poll; R's cooldown counts polls, so holding R resets once, not every frame.
#include "devtools/console.h"

#include "devtools/settings_console.h"

#include "battle/battle.h"
#include "scene/pano_draw.h"
#include "format/sfx.h"
#include "game/chart.h"
#include "game/mods.h"
#include "game/roster.h"
#include "script/chunk_run.h"
#include "script/mod_check.h"
#include "script/mod_pack.h"
#include "script/content.h"
#include "script/mods.h"
#include "script/profiler.h"
#include "util/core.h"
#include "util/dirs.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// Zero means "none" or "off" for nearly the whole record, so two fields need other values after
// the memset: a pause_request of 0 would be a resume and a speed of 0 would be max. The memset
// also nulls the pointers that commands test before use (tier_override, autoplay, free_camera,
// slot_mods, lua), so set those after this call, not before.
void tarn_console_init(tarn_console *console) {
    if (!console) return;
    memset(console, 0, sizeof *console);
    console->pause_request = -1;
    console->speed = 1;
}

namespace {

// run_command looks a typed name up here before anything else, and tarn_console_commands hands the
// same table out. A new command needs its entry here, the count in the assertion below, a branch
// in run_command, and an entry in battle_only if it must be refused outside a battle.
constexpr const char *commands[] = {
    "help",  "battle", "end",   "audio",   "system", "cheat", "state", "dancers", "hud",  "light", "shadows",
    "fog",   "auto",   "freecam", "tier",  "level",  "reset", "restart", "pause", "resume", "step", "speed",
    "lua",   "mod",    "errors", "clear",  "sky",    "hold",  "live",  "stage",   "prof", "fx"};
constexpr int command_count = sizeof commands / sizeof commands[0];
static_assert(command_count == 32);

// The commands that only act inside a battle.
constexpr const char *battle_only[] = {"end",   "state",   "dancers", "hud",  "light", "shadows", "fog",
                                       "auto",  "freecam", "tier",    "level", "reset", "restart", "sky",
                                       "hold",  "stage",   "fx"};

// The reply being built: lines separated by newlines, cut to the buffer.
struct reply_text {
    // The caller's buffer, borrowed for one command. It may be null or of size 0, in which case
    // say drops the text and the command still does its work.
    char *buf;
    // used counts the characters written so far without the terminating zero and stays below size,
    // so buf + used is where the next line starts.
    size_t size, used;
};

void say(reply_text *r, const char *fmt, ...) TARN_PRINTF(2, 3);
// Appends one line, putting the newline in front of it rather than behind, so a reply never ends
// in a stray line break. Text that doesn't fit is cut without an error, and once the buffer is
// full later calls do nothing.
void say(reply_text *r, const char *fmt, ...) {
    if (!r->buf || r->size == 0 || r->used + 1 >= r->size) return;
    if (r->used > 0) {
        r->buf[r->used++] = '\n';
        r->buf[r->used] = 0;
        // The newline may have taken the last free place. Stopping here keeps the zero just
        // written as the end of the text.
        if (r->used + 1 >= r->size) return;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(r->buf + r->used, r->size - r->used, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote, so the sum has to be capped. With
    // size 16 and used 10, a text of 8 characters gets 5 in: 8 is not below 6, so used grows by 16
    // - 1 - 10 = 5 to 15, and the next call sees a full buffer.
    if (n > 0) r->used += static_cast<size_t>(n) < r->size - r->used ? static_cast<size_t>(n) : r->size - 1 - r->used;
}

// A null word equals nothing, not even another null, so callers can pass a missing argument
// straight in. The comparison is case-sensitive.
bool same(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// 1 on, 0 off, -1 a word that is neither; no word gives the opposite of current.
int on_off(const char *word, int current) {
    // Only a missing word toggles. Callers that must not toggle make sure a word is there, or pass
    // one and use current as a dummy.
    if (!word) return !current;
    for (const char *on : {"1", "on", "true"})
        if (same(word, on)) return 1;
    for (const char *off : {"0", "off", "false"})
        if (same(word, off)) return 0;
    return -1;
}

// A switch command over a byte; inverted bytes store "off" (the HUD-off byte is cleared by "hud on").
int switch_cmd(reply_text *r, const char *name, uint8_t *byte, bool inverted, const char *word) {
    // A null byte means the owner of the switch hasn't connected it, as with autoplay or
    // free_camera. It's reported as a failure rather than ignored.
    if (!byte) {
        say(r, "%s: not available here", name);
        return 0;
    }
    // Works in the sense the player reads, and converts back only when storing. For "hud" with
    // hud_off at 0, shown is 1, the missing word gives value 0, the byte becomes 1 and the reply
    // is "hud off".
    int shown = inverted ? !*byte : *byte;
    int value = on_off(word, shown);
    if (value < 0) {
        say(r, "%s: on or off", name);
        return 0;
    }
    *byte = static_cast<uint8_t>(inverted ? !value : value);
    say(r, "%s %s", name, value ? "on" : "off");
    return 1;
}

// A whole number in any C base.
bool whole(const char *word, long *out) {
    // Base 0 lets the prefix choose: 0x15 is 21, 010 is octal 8, 15 is 15. Trailing characters
    // refuse the word, as in "3x", and on a refusal out keeps its old value, so callers' defaults
    // survive.
    if (!word || !*word) return false;
    char *end = nullptr;
    long v = strtol(word, &end, 0);
    if (*end) return false;
    *out = v;
    return true;
}

// Codes are looked up in upper case, so the player may type them either way. The result is cut to
// size - 1 characters and always ended; size must be at least 1.
void upper(char *out, size_t size, const char *word) {
    size_t i = 0;
    for (; word[i] && i + 1 < size; i++) out[i] = static_cast<char>(toupper(static_cast<unsigned char>(word[i])));
    out[i] = 0;
}

void help(reply_text *r, const char *word) {
    if (same(word, "menu")) {
        say(r, "on any screen: battle [N|CODE] [p1 CODE] [p2 CODE] [single] [announcer on|off]");
        say(r, "cheat [NAME [VALUE]] | audio [music|sfx|crowd|cue ID] [on|off]");
        say(r, "system [ROW [VALUE|next|prev]]: OPTIONS > SYSTEM (system lists the rows); for this run only");
        say(r, "system changes [apply|revert]: keep the run's changes in the settings, or put the saved ones back");
    } else if (same(word, "battle")) {
        say(r, "in a battle: state | dancers [on|off|1|2] | hud | light | shadows | fog [on|off]");
        say(r, "auto [on|off|low|good|best] | freecam [on|off] | tier [off|0|1|2] | reset (the switches) | restart (the stage) | end win|lose|fever");
        say(r, "hold [on|off] (the round stands, the stage goes on) | stage [on|off] | sky ... (MURL's late sky: sky help)");
        say(r, "fx 1|2 KIND (an effect on a dancer: 1 the hit's orbit, 2 the rising puffs, 4..8 the bursts)");
    } else {
        say(r, "help battle | help menu | battle ... (help menu) | audio ... | cheat ... | system ...");
        say(r, "pause | resume | step [N] | speed [N|max] | live [on|off] | lua CHUNK | errors [on|off] | clear");
        say(r, "mod list | check PATH | install PATH | pack DIR [ZIP]");
        say(r, "prof [on|off|reset] (the scripts' cost per module and hook)");
    }
}

// Reads the words in any order into locals and copies them to the console only when all were
// accepted, so a mistyped line leaves an earlier request untouched. A repeated option takes its
// last value, and -1 stands for a dancer, stage code or announcer that wasn't given.
int battle(tarn_console *c, reply_text *r, char **words, int count) {
    int stage_id = -1, stage_index = 0, p1 = -1, p2 = -1, announcer = -1;
    uint8_t single = 0, tutorial = 0;
    char code[16];
    for (int i = 1; i < count; i++) {
        const char *w = words[i];
        if (same(w, "single")) {
            single = 1;
        } else if (same(w, "tutorial")) {
            // The p1 and p2 branch needs a following word. As the last word of the line, "p1"
            // falls through to the last branch and is looked up as a stage code.
            tutorial = 1;
        } else if ((same(w, "p1") || same(w, "p2")) && i + 1 < count) {
            upper(code, sizeof code, words[++i]);
            int id = tarn_roster_id(code);
            if (id < 0) {
                say(r, "battle: no dancer %s", code);
                return 0;
            }
            (same(w, "p1") ? p1 : p2) = id;
        } else if (same(w, "announcer")) {
            // The word is required here: a missing one gives -1 and the error below, not the
            // toggle on_off would do for null.
            int v = i + 1 < count ? on_off(words[++i], 0) : -1;
            if (v < 0) {
                say(r, "battle: announcer on or off");
                return 0;
            }
            // The first character decides between the two ways to name a stage: a digit must be a
            // position 1..12 and goes to battle_stage_index, anything else is taken as a stage
            // code and goes to battle_stage_id.
            announcer = v;
        } else if (isdigit(static_cast<unsigned char>(w[0]))) {
            long n = 0;
            if (!whole(w, &n) || n < 1 || n > 12) {
                say(r, "battle: stage 1..12 of the run");
                return 0;
            }
            stage_index = static_cast<int>(n);
        } else {
            upper(code, sizeof code, w);
            stage_id = tarn_chart_stage_of(code);
            if (stage_id < 0) {
                say(r, "battle: no stage %s", code);
                return 0;
            }
        }
    }
    c->battle_stage_id = stage_id;
    c->battle_stage_index = stage_index;
    c->battle_p1 = p1;
    c->battle_p2 = p2;
    c->battle_announcer = announcer;
    c->battle_single = single;
    c->battle_tutorial = tutorial;
    // The flag that marks the request as present, set after the fields it covers are complete.
    c->battle_on = 1;
    say(r, "battle: starting");
    return 1;
}

// With 1 or 2 it flips just that dancer; otherwise it sets both together. Without a word, any
// hidden dancer makes it show both, and only when both are visible does it hide them: hide_p1 = 0
// and hide_p2 = 1 gives show = 1.
int dancers(tarn_console *c, reply_text *r, const char *w) {
    if (same(w, "1") || same(w, "2")) {
        uint8_t *hide = same(w, "1") ? &c->hide_p1 : &c->hide_p2;
        *hide = !*hide;
        say(r, "dancer %s %s", w, *hide ? "hidden" : "shown");
        return 1;
    }
    int show;
    if (!w)
        show = c->hide_p1 ? 1 : c->hide_p2;
    else if ((show = on_off(w, 0)) < 0 || same(w, "true") || same(w, "false")) {
        say(r, "dancers: on, off, 1 or 2");
        return 0;
    }
    // The fields store "hidden", the opposite of show.
    c->hide_p1 = c->hide_p2 = static_cast<uint8_t>(!show);
    say(r, "dancers %s", show ? "on" : "off");
    return 1;
}

// The names the cheat command accepts, spelled as tarn_mods_get, tarn_mods_set and tarn_mods_count
// take them. tarn_console_cheat_names shares this table.
constexpr const char *cheat_names[] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth",
                                       "cpu_growth",     "limit",       "broken",       "self_attack", "giant"};

// No name lists every cheat with its range, a name alone shows its value, and a name with a value
// sets it. All of this works on the loaded save's values, hence the refusal while slot_mods is
// null.
int cheat(tarn_console *c, reply_text *r, char **words, int count) {
    if (!c->slot_mods) {
        say(r, "no save loaded: no cheats");
        return 0;
    }
    if (count < 2) {
        for (const char *name : cheat_names)
            say(r, "%s %d (0..%d)", name, tarn_mods_get(c->slot_mods, name), tarn_mods_count(name) - 1);
        return 1;
    }
    const char *name = words[1];
    // Checked against the table first, so an unknown name gets its own message and never reaches
    // the tarn_mods functions.
    bool known = false;
    for (const char *n : cheat_names) known = known || same(n, name);
    if (!known) {
        say(r, "cheat: no %s (cheat lists them)", name);
        return 0;
    }
    long v = 0;
    if (count < 3) {
        say(r, "%s %d", name, tarn_mods_get(c->slot_mods, name));
        return 1;
    }
    // The 0..255 test runs before the cast to int, and tarn_mods_set then has the final say on the
    // cheat's own range. The || order matters: the setter runs only for a word that is a whole
    // number.
    if (!whole(words[2], &v) || v < 0 || v > 255 || !tarn_mods_set(c->slot_mods, name, static_cast<int>(v))) {
        say(r, "cheat: %s takes 0..%d", name, tarn_mods_count(name) - 1);
        return 0;
    }
    // Hands the changed values to the battle code as well; the reply below reads the stored value
    // back instead of echoing the word.
    tarn_battle_set_mods(c->slot_mods);
    say(r, "%s %d", name, tarn_mods_get(c->slot_mods, name));
    return 1;
}

// The words after the sub-command, blanks kept, from the original line.
const char *rest_after(const char *line, const char *sub) {
    // Searching for the first match is enough because the line starts with "mod" and sub is its
    // second word, so the match is the sub-command and not a part of the path. Taking the rest of
    // the line whole is what lets a path contain blanks.
    const char *p = strstr(line, sub);
    if (!p) return "";
    p += strlen(sub);
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// Carries the reply through the void pointer of the checker's callback.
struct check_report {
    reply_text *r;
};

// Findings go into the same reply as everything else, so a long list is cut at the buffer's end
// while the error count still covers it. Levels other than error and warning get no prefix.
void check_line(void *user, int level, const char *text) {
    auto *rep = static_cast<check_report *>(user);
    say(rep->r, "%s%s", level == TARN_FINDING_ERROR ? "error: " : level == TARN_FINDING_WARNING ? "warning: " : "", text);
}

// Returns 0 for failure, 1 for success and 2 for a finished install, which run_command turns into
// mods_changed. It gets the unsplit line too, because check and install take a path with blanks,
// while pack works on single words.
int mod(reply_text *r, const char *line, char **words, int count) {
    const char *sub = count > 1 ? words[1] : "";
    char error[400], name[128];
    if (same(sub, "check") && count > 2) {
        check_report rep{r};
        int errors = 0;
        int ran = tarn_console_mod_check(rest_after(line, "check"), check_line, &rep, &errors);
        // Passes only if the check ran and found no errors; warnings alone don't fail it.
        return ran && errors == 0;
    }
    if (same(sub, "install") && count > 2) {
        const char *root = tarn_modfiles_root();
        if (!tarn_mod_install(rest_after(line, "install"), root, name, sizeof name, error, sizeof error)) {
            say(r, "mod: %s", error);
            return 0;
        }
        say(r, "installed %s into %s", name, root);
        return 2;  // the caller raises the mods-changed flag
    }
    if (same(sub, "pack") && count > 2) {
        // Without a second name the archive is named after the folder: "mod pack foo" writes
        // foo.zip. The folder's name is cut at 1000 characters so that the suffix always fits.
        char zip[1100];
        if (count > 3)
            snprintf(zip, sizeof zip, "%s", words[3]);
        else
            snprintf(zip, sizeof zip, "%.1000s.zip", words[2]);
        int files = tarn_mod_pack(words[2], zip, error, sizeof error);
        if (files < 0) {
            say(r, "mod: %s", error);
            return 0;
        }
        say(r, "packed %d files into %s", files, zip);
        return 1;
    }
    if (same(sub, "list")) {
        const int mods = tarn_modfiles_count();
        if (mods == 0) say(r, "no mods (%s)", tarn_modfiles_root());
        for (int i = 0; i < mods; i++) {
            const tarn_mod *m = tarn_modfiles_info(i);
            if (!m) continue;
            say(r, "%s%s%s%s%s", m->name, m->author[0] ? " by " : "", m->author, m->license[0] ? ", " : "",
                m->license);
            // Bounded by TARN_MOD_CREDITS as well as by the count, so a larger credit_count can't
            // carry the loop beyond that limit.
            for (int k = 0; k < m->credit_count && k < TARN_MOD_CREDITS; k++) {
                const tarn_mod_credit &cr = m->credits[k];
                say(r, "  %s: %s%s%s", cr.what, cr.who, cr.license[0] ? ", " : "", cr.license);
            }
        }
        return 1;
    }
    say(r, "mod list | check PATH | install PATH | pack DIR [ZIP]");
    return 0;
}

// Switches or empties the script profiler, then says whether it runs and what it measured.
int profiler(reply_text *r, const char *w) {
    // Each accepted word falls through to the report below, so "prof off" still shows what was
    // measured up to then.
    if (w && same(w, "on"))
        tarn_script_prof_set(1);
    else if (w && same(w, "off"))
        tarn_script_prof_set(0);
    else if (w && same(w, "reset"))
        tarn_script_prof_reset();
    else if (w) {
        say(r, "prof [on|off|reset]");
        return 0;
    }
    say(r, "script profile %s", tarn_script_prof_on() ? "on" : "off (prof on)");
    char report[8192];
    tarn_script_prof_report(report, sizeof report);
    say(r, "%s", report);
    return 1;
}

// Both switches are globals of the scene code, not console fields, so they outlive a battle until
// changed again or put back by reset.
int sky(reply_text *r, char **words, int count) {
    const char *w = count > 2 ? words[2] : nullptr;
    if (count > 1 && same(words[1], "interleave")) {
        int v = on_off(w, tarn_scene_pano_interleave);
        if (v < 0) {
            say(r, "sky interleave: on or off");
            return 0;
        }
        tarn_scene_pano_interleave = static_cast<uint8_t>(v);
        say(r, "interleave %s", v ? "on (strip by strip across the halves: the default)"
                                  : "off (half by half: far strips over near ones in the overhang)");
        return 1;
    }
    if (count > 1 && same(words[1], "halves")) {
        // No word flips the current order, flip gives 1, orig gives 0, and any other word gives
        // -1, the same scheme on_off uses.
        int v = !w ? !tarn_scene_pano_halves_flip : same(w, "flip") ? 1 : same(w, "orig") ? 0 : -1;
        if (v < 0) {
            say(r, "sky halves: orig or flip");
            return 0;
        }
        tarn_scene_pano_halves_flip = static_cast<uint8_t>(v);
        say(r, "halves %s", v ? "flip (first to last: each half over the one after it)" : "orig (last to first)");
        return 1;
    }
    say(r, "sky: not available here");
    return 0;
}

// Puts the switches back directly instead of running their commands, so there is one reply line.
// Cheats, live, errors and the autoplay level are left as they are.
void reset(tarn_console *c, reply_text *r) {
    c->hold = 0;
    c->hide_p1 = c->hide_p2 = c->hud_off = c->lights_off = c->shadows_off = c->fog_off = 0;
    c->speed = 1;
    c->mute_music = c->mute_effects = c->mute_crowd = 0;
    // Clearing mute_crowd isn't enough: the crowd command also muted these two cues in the sound
    // code, and they have to be released there.
    tarn_sfx_mute_cue(12, 0);
    tarn_sfx_mute_cue(13, 0);
    c->stage_off = 0;
    // -1 hands the tier back to the score; 0 would force tier 0.
    if (c->tier_override) *c->tier_override = -1;
    if (c->autoplay) *c->autoplay = 0;
    if (c->free_camera) *c->free_camera = 0;
    tarn_scene_pano_halves_flip = 0;
    tarn_scene_pano_interleave = 1;
    // The sky module is a script and may not exist, so require runs under pcall and a failure is
    // passed over. The chunk's output is discarded.
    if (c->lua) {
        char out[241];
        tarn_lua_run_chunk(c->lua,
                           "local ok, m = pcall(require, 'stages.horizon.murl_sky') if ok and m.console then "
                           "m.console('reset') m.console('auto') end",
                           out, sizeof out);
    }
    say(r, "reset: dancers, hud, light, shadows, fog, stage, hold, audio, tier, auto, freecam and sky as at the start");
}

int audio(tarn_console *c, reply_text *r, char **words, int count) {
    const char *w = count > 1 ? words[1] : nullptr, *v = count > 2 ? words[2] : nullptr;
    if (!w) {
        say(r, "music %s  sfx %s  crowd %s", c->mute_music ? "off" : "on", c->mute_effects ? "off" : "on",
            c->mute_crowd ? "off" : "on");
        return 1;
    }
    if (same(w, "music")) return switch_cmd(r, "music", &c->mute_music, true, v);
    if (same(w, "sfx")) return switch_cmd(r, "sfx", &c->mute_effects, true, v);
    if (same(w, "crowd")) {
        // If the word is refused the cues must stay as they are, so the result is tested before
        // they're touched. On success the new mute_crowd value is passed on to both cues.
        if (!switch_cmd(r, "crowd", &c->mute_crowd, true, v)) return 0;
        tarn_sfx_mute_cue(12, c->mute_crowd);
        tarn_sfx_mute_cue(13, c->mute_crowd);
        return 1;
    }
    if (same(w, "cue")) {
        long id = -1;
        if (!v || !whole(v, &id) || id < 0 || id >= 0x10000) {
            say(r, "audio cue: an id (0x15)");
            return 0;
        }
        // The mute state of a single cue lives in the sound code, so it's copied into a local
        // byte, changed by switch_cmd and written back. "audio cue 0x15 off" handles id 21: value
        // 0 is inverted to muted = 1.
        uint8_t muted = static_cast<uint8_t>(tarn_sfx_cue_muted(static_cast<int>(id)) != 0);
        char name[24];
        snprintf(name, sizeof name, "cue %s", v);
        if (!switch_cmd(r, name, &muted, true, count > 3 ? words[3] : nullptr)) return 0;
        tarn_sfx_mute_cue(static_cast<int>(id), muted);
        return 1;
    }
    say(r, "audio: music, sfx, crowd or cue ID");
    return 0;
}

// The override holds -1 for "by the score" or a forced tier 0..2. Without a word the command only
// reports, unlike the on/off switches, which toggle.
int tier(tarn_console *c, reply_text *r, const char *w) {
    if (!c->tier_override) {
        say(r, "tier: not available here");
        return 0;
    }
    if (!w) {
        if (*c->tier_override < 0)
            say(r, "tier off (by the score)");
        else
            say(r, "tier %d", *c->tier_override);
        return 1;
    }
    long v = 0;
    if (same(w, "off"))
        v = -1;
    else if (!whole(w, &v) || v < 0 || v > 2) {
        say(r, "tier: off, 0, 1 or 2");
        return 0;
    }
    *c->tier_override = static_cast<int32_t>(v);
    if (v < 0)
        say(r, "tier off (by the score)");
    else
        say(r, "tier %ld", v);
    return 1;
}

// Four lines of the battle's state: the stage and clock, each player, the switches.
int state(tarn_console *c, reply_text *r) {
    const tarn_battle *b = c->battle;
    if (!b) {
        say(r, "not in a battle");
        return 0;
    }
    const tarn_roster *roster = tarn_roster_codes_store();
    // Ids outside 0..63 and slots with an empty code print as "?", so an unset dancer doesn't
    // index past the table.
    auto code = [&](int id) { return id >= 0 && id < 64 && roster->codes[id][0] ? roster->codes[id] : "?"; };
    // The tier shown is the one in force: the override when it's 0 or more, else stage_tier.
    bool forced = c->tier_override && *c->tier_override >= 0;
    say(r, "stage %s (%d)  tick %u  beat %d/%u  phase %d  tier %d%s", tarn_stage_code(b->stage), b->stage, b->beat.tick,
        (int)b->beat.beat, b->beat.span_beats, b->phase, forced ? *c->tier_override : c->stage_tier,
        forced ? " (forced)" : "");
    for (int p = 0; p < 2; p++) {
        const tarn_rules_player &pl = b->ctx.players[p];
        int id = b->ladder.dancers[p];
        say(r, "P%d %s (%d)  score %d  gauge %d  level %d  attacks %d  combo %d%s", p + 1, code(id), id,
            (int)b->ctx.score[p], (int)b->ctx.meter[p], (int)pl.level, (int)pl.stock, (int)pl.combo,
            p == (b->human_side & 1) ? "  (human)" : "");
    }
    auto on = [](bool v) { return v ? "on" : "off"; };
    say(r, "auto %s  freecam %s  dancers %s%s  hud %s  light %s  shadows %s  fog %s", on(c->autoplay && *c->autoplay),
        on(c->free_camera && *c->free_camera), c->hide_p1 ? "-1" : "1", c->hide_p2 ? " -2" : " 2", on(!c->hud_off),
        on(!c->lights_off), on(!c->shadows_off), on(!c->fog_off));
    return 1;
}

// A level word both picks the level and turns autoplay on. Levels are stored from 1, so "good"
// stores 2. Anything else goes to the plain switch, which leaves the level alone.
int autoplay(tarn_console *c, reply_text *r, const char *w) {
    const char *levels[] = {"low", "good", "best"};
    for (int i = 0; i < 3; i++)
        if (same(w, levels[i])) {
            if (!c->autoplay || !c->autoplay_level) {
                say(r, "auto: not available here");
                return 0;
            }
            *c->autoplay_level = i + 1;
            *c->autoplay = 1;
            say(r, "auto on (%s)", levels[i]);
            return 1;
        }
    return switch_cmd(r, "auto", c->autoplay, false, w);
}

// Checks in a fixed order: is the name known, may it run here, then the branch for it. The
// branches can therefore rely on in_battle for the battle_only names. Returns non-zero on success.
int run_command(tarn_console *c, reply_text *r, const char *line, char **words, int count) {
    const char *cmd = words[0], *w = count > 1 ? words[1] : nullptr;
    bool known = false;
    for (const char *name : commands) known = known || same(cmd, name);
    if (!known) {
        say(r, "unknown command: %s (help)", cmd);
        return 0;
    }
    for (const char *name : battle_only)
        if (same(cmd, name) && !c->in_battle) {
            say(r, "%s: only in a battle (help battle)", cmd);
            return 0;
        }
    if (same(cmd, "help")) {
        help(r, w);
        return 1;
    }
    if (same(cmd, "battle")) return battle(c, r, words, count);
    if (same(cmd, "pause") || same(cmd, "resume")) {
        // Stores 1 for pause and 0 for resume; -1, set at init, means nothing was asked.
        c->pause_request = same(cmd, "pause");
        say(r, "%s", c->pause_request ? "paused" : "resumed");
        return 1;
    }
    if (same(cmd, "step")) {
        long n = 1;
        if (w && (!whole(w, &n) || n < 1 || n > 100000)) {
            say(r, "step: 1..100000 frames");
            return 0;
        }
        c->step_request = static_cast<int32_t>(n);
        say(r, "stepping %ld frame%s", n, n == 1 ? "" : "s");
        return 1;
    }
    if (same(cmd, "speed")) {
        // No word leaves the speed alone and just reports it. Max is stored as 0, but typing 0 is
        // refused, since numbers must be 1..16.
        long n = 0;
        if (!w) {
        } else if (same(w, "max")) {
            c->speed = 0;
        } else if (whole(w, &n) && n >= 1 && n <= 16) {
            c->speed = static_cast<int32_t>(n);
        } else {
            say(r, "speed: 1..%d or max", 16);
            return 0;
        }
        if (c->speed == 0)
            say(r, "speed max (a game frame a loop)");
        else
            say(r, "speed %d", c->speed);
        return 1;
    }
    if (same(cmd, "end")) {
        const char *kinds[] = {"win", "lose", "fever"};
        for (int i = 0; i < 3; i++)
            if (same(w, kinds[i])) {
                // Stored from 1 (win 1, lose 2, fever 3), which leaves 0 for "no request".
                c->end_request = i + 1;
                say(r, "ending the battle: %s", w);
                return 1;
            }
        say(r, "end: win, lose or fever");
        return 0;
    }
    if (same(cmd, "audio")) return audio(c, r, words, count);
    if (same(cmd, "system")) {
        char out[1600];
        int done = tarn_settings_console(c->settings, count > 1 ? words[1] : nullptr, count > 2 ? words[2] : nullptr,
                                         out, sizeof out);
        if (out[0]) say(r, "%s", out);
        // A negative result from the settings code is the failure; 0 counts as success here.
        return done >= 0;
    }
    if (same(cmd, "cheat")) return cheat(c, r, words, count);
    if (same(cmd, "sky")) return sky(r, words, count);
    if (same(cmd, "tier")) return tier(c, r, w);
    if (same(cmd, "auto")) return autoplay(c, r, w);
    if (same(cmd, "state")) return state(c, r);
    if (same(cmd, "freecam")) return switch_cmd(r, cmd, c->free_camera, false, w);
    if (same(cmd, "reset")) {
        reset(c, r);
        return 1;
    }
    if (same(cmd, "mod")) {
        int ok = mod(r, line, words, count);
        if (ok == 2) c->mods_changed = 1;
        return ok != 0;
    }
    if (same(cmd, "dancers")) return dancers(c, r, w);
    if (same(cmd, "hud")) return switch_cmd(r, cmd, &c->hud_off, true, w);
    if (same(cmd, "light")) return switch_cmd(r, cmd, &c->lights_off, true, w);
    if (same(cmd, "shadows")) return switch_cmd(r, cmd, &c->shadows_off, true, w);
    if (same(cmd, "fog")) return switch_cmd(r, cmd, &c->fog_off, true, w);
    if (same(cmd, "stage")) return switch_cmd(r, cmd, &c->stage_off, true, w);
    if (same(cmd, "hold")) return switch_cmd(r, cmd, &c->hold, false, w);
    if (same(cmd, "live")) return switch_cmd(r, cmd, &c->live, false, w);
    if (same(cmd, "errors")) {
        if (!c->error_line) {
            say(r, "errors: not available");
            return 0;
        }
        return switch_cmd(r, cmd, c->error_line, false, w);
    }
    if (same(cmd, "restart")) {
        c->restart_request = 1;
        say(r, "restart");
        return 1;
    }
    if (same(cmd, "lua")) {
        // A bare "lua" ends up here with an empty chunk; "lua " followed by text is run by
        // tarn_console_exec before the words are split.
        char out[241];
        int ok = tarn_lua_run_chunk(c->lua, "", out, sizeof out);
        say(r, "%s", out);
        return ok;
    }
    if (same(cmd, "prof")) return profiler(r, w);
    if (same(cmd, "clear")) {
        c->line_count = 0;
        c->scroll = 0;
        c->text_changes++;
        return 1;
    }
    say(r, "%s: not available here", cmd);
    return 0;
}

}  // namespace

// Returns the static table itself, so the caller must not free it. count may be null.
const char *const *tarn_console_cheat_names(int *count) {
    if (count) *count = static_cast<int>(sizeof cheat_names / sizeof cheat_names[0]);
    return cheat_names;
}

const char *const *tarn_console_commands(int *count) {
    if (count) *count = command_count;
    return commands;
}

// Runs one line and writes the reply, which is emptied first so that it's a valid string even on
// an early return. The line is copied because splitting changes it; the copy holds 511 characters
// and the rest is dropped. A blank line succeeds and does nothing.
int tarn_console_exec(tarn_console *console, const char *line, char *reply, size_t size) {
    if (reply && size) reply[0] = 0;
    reply_text r{reply, size, 0};
    if (!console || !line) return 0;
    char text[512];
    while (*line == ' ' || *line == '\t') line++;
    snprintf(text, sizeof text, "%s", line);
    size_t n = strlen(text);
    while (n > 0 && strchr(" \t\r\n", text[n - 1])) text[--n] = 0;
    if (n == 0) return 1;
    // Handled before the words are split, since a chunk's own blanks must survive and it may have
    // more than 12 words.
    if (strncmp(text, "lua ", 4) == 0) {
        // The reply of a chunk is one line of at most 240 characters.
        char out[241];
        int ok = tarn_lua_run_chunk(console->lua, text + 4, out, sizeof out);
        say(&r, "%s", out);
        return ok;
    }
    // strtok_r writes zeros into text, so the whole line is kept here for commands that need it
    // uncut, such as mod check.
    char original[512];
    memcpy(original, text, sizeof original);
    char *words[12] = {};
    int count = 0;
    char *save = nullptr;
    // Words after the twelfth are ignored.
    for (char *p = strtok_r(text, " \t", &save); p && count < 12; p = strtok_r(nullptr, " \t", &save))
        words[count++] = p;
    if (count == 0) return 1;
    return run_command(console, &r, original, words, count);
}

// With both "before" flags at 0, a key already down at the first poll counts as a new press.
void tarn_debug_init(tarn_debug *debug) {
    if (debug) memset(debug, 0, sizeof *debug);
}

// Keys are packed eight to a byte, lowest bit first: key 19 is bit 3 of byte 2. count is in keys,
// not bytes. A null array or a key at or beyond count reads as up.
static bool key_down(const uint8_t *keys, int count, int key) {
    return keys && key < count && (keys[key >> 3] >> (key & 7) & 1);
}

// Call once per frame. Returns 0 for nothing, 1 when R asks for a reset, 2 when F9 changed the
// pause. If both are pressed in the same poll, 1 wins the return value, but the pause has still
// been toggled.
int tarn_debug_poll(tarn_debug *debug, const uint8_t *keys, int key_count, uint8_t *paused) {
    if (!debug) return 0;
    bool f9 = key_down(keys, key_count, TARN_DEBUG_KEY_F9);
    bool r = key_down(keys, key_count, TARN_DEBUG_KEY_R);
    int result = 0;
    if (f9 && !debug->f9_before) {
        // The caller's flag, when given, is the one toggled: the freeze may have been set elsewhere.
        debug->paused = !(paused ? *paused : debug->paused);
        if (paused) *paused = debug->paused;
        result = 2;
    }
    // A cooldown of 0 or 1 before this frame's decrease lets a new press through.
    if (debug->cooldown > 0) debug->cooldown--;
    // A press at poll 0 sets 25, and the decreases in polls 1 to 25 bring it to 0, so poll 25 is
    // the first that can accept another. A press in between is lost, not postponed: r_before is
    // updated anyway, so R has to be released and pressed again.
    if (r && !debug->r_before && debug->cooldown == 0) {
        debug->cooldown = 25;
        result = 1;
    }
    debug->f9_before = f9;
    debug->r_before = r;
    return result;
}

// Accepts a folder or a .zip, which is unpacked first and then checked as a folder. The return
// value says whether the check ran, and errors how many it found; both matter, since a completed
// check can still report errors. report and errors may be null.
int tarn_console_mod_check(const char *path, void (*report)(void *user, int level, const char *text), void *user,
                           int *errors) {
    if (errors) *errors = 0;
    char folder[1100];
    // Cutting at 1000 characters leaves room in the 1100 bytes. Trailing slashes go next, so
    // "mymod.zip/" is still recognised as an archive, while a lone "/" is kept.
    snprintf(folder, sizeof folder, "%.1000s", path ? path : "");
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
    if (n >= 4 && strcmp(folder + n - 4, ".zip") == 0) {
        char unpacked[1100], why[600];
        // The name is joined on without a separator, so the state directory's text has to end in
        // one for the folder to lie inside it. The folder is the same for each archive.
        snprintf(unpacked, sizeof unpacked, "%.1000smod-check", tarn_state_dir());
        if (!tarn_modfiles_unpack(folder, unpacked, why, sizeof why)) {
            if (report) report(user, TARN_FINDING_ERROR, why);
            // A failed unpack counts as one error even though the checker never ran, so a caller
            // that looks only at the count still sees the failure.
            if (errors) *errors = 1;
            return 0;
        }
        memcpy(folder, unpacked, sizeof folder);
    }
    tarn_mod_check_summary summary{};
    int ran = tarn_mod_check(folder, tarn_content_engine_scripts(), &summary, report, user);
    if (errors) *errors = static_cast<int>(summary.errors);
    return ran;
}
