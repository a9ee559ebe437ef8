// Stage files, written section by section in one pass; the values are those the floor, light and
// table steps produce, or the executable's tables read through the edition mapping.
#include "extract/stage_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/content.h"
#include "extract/floor.h"
#include "extract/lights.h"
#include "extract/stage_run.h"
#include "format/assets.h"
#include "game/edition.h"
#include "game/exe.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/stages.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Start of a table of 4-byte pointers to charts, indexed by stage id; the alternate song's chart
// sits 12 entries further on. Stage 3 reads its pointers at 0x8005153c and 0x8005156c.
constexpr uint32_t CHARTS = 0x80051530;
constexpr uint32_t MASTER = 0x80054fc0;
// First of eight consecutive instruction words that tarn_stage_alt_volume picks constants out of;
// this is code, not a table.
constexpr uint32_t ALT_CODE = 0x80025404;

constexpr const char *HEADER = "# Generated from the disc's EXE by tarn_content_extract: game data, never commit.\n\n";

struct chart {
    int16_t start_tick, total_ticks, beats, packed;
    uint16_t codes[64];
    int count;
};

// Follows table entry c to the chart and copies its four 16-bit header values, then the codes
// behind them. The record is cleared first, so a pointer whose 8 header bytes are not in the
// executable leaves zeros and no codes, which put_chart still writes as a complete section.
void read_chart(const tarn_exe *view, int c, chart *out) {
    memset(out, 0, sizeof *out);
    uint32_t p = tarn_exe_ptr(view, CHARTS + 4 * uint32_t(c));
    if (!tarn_exe_has(view, p, 8)) return;
    out->start_tick = int16_t(tarn_exe_s16(view, p));
    out->total_ticks = int16_t(tarn_exe_s16(view, p + 2));
    out->beats = int16_t(tarn_exe_s16(view, p + 4));
    out->packed = int16_t(tarn_exe_s16(view, p + 6));
    // Three things end the list: the 0xffff terminator, which is not stored, 64 codes, which is
    // all the record holds, or the end of the readable executable.
    for (uint32_t a = p + 8; out->count < 64 && tarn_exe_has(view, a, 2); a += 2) {
        uint32_t code = tarn_exe_u16(view, a);
        if (code == 0xffff) break;
        out->codes[out->count++] = uint16_t(code);
    }
}

void put_chart(FILE *f, const char *name, const chart &c) {
    fprintf(f, "\n[%s]\nstart_tick = %d\ntotal_ticks = %d\nbeats = %d\npacked = %d\ncodes =", name, c.start_tick,
            c.total_ticks, c.beats, c.packed);
    for (int i = 0; i < c.count; i++) fprintf(f, " 0x%04x", c.codes[i]);
    fputc('\n', f);
}

void put_values(FILE *f, const char *key, const int16_t *v, int n) {
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++) fprintf(f, " %d", v[i]);
    fputc('\n', f);
}

void put_bytes(FILE *f, const char *key, const uint8_t *v, int n) {
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++) fprintf(f, " %d", v[i]);
    fputc('\n', f);
}

// Returns a temporary string. The callers pass its c_str() straight into a call, where it lives
// until the full expression ends; keeping that pointer longer would leave it dangling.
std::string key_of(int light, const char *suffix) { return std::string(tarn_light_key_name(light)) + suffix; }

void bd_lights(FILE *f, const char *name, const char *comment, const tarn_stage_lights &set) {
    fprintf(f, "\n[%s]   # %s\n", name, comment);
    for (int i = 0; i < 3; i++) {
        const tarn_stage_light &l = set.lights[i];
        put_values(f, key_of(i, "_lcm").c_str(), l.lcm, 9);
        put_bytes(f, key_of(i, "_bk").c_str(), l.bk, 3);
        // The direction is written in one of two forms, a nine-value matrix or the pair e0 and e2,
        // so the key present in the file tells a reader which form the light has.
        if (l.has_dir) {
            put_values(f, key_of(i, "_dir").c_str(), l.dir, 9);
        } else {
            put_values(f, key_of(i, "_e0").c_str(), l.e0, 3);
            put_values(f, key_of(i, "_e2").c_str(), l.e2, 3);
        }
    }
}

// Writes one retarget section, or nothing when the trigger has no name, since a row without a
// trigger could not be matched. The blends value is a bit set spelled out as words: 5 has bits 1
// and 4 and gives "colour euler".
void put_retarget(FILE *f, const tarn_light_retarget &r) {
    const char *trigger = tarn_light_trigger_name(r.trigger);
    if (!trigger) return;
    fprintf(f,
            "\n[retarget]   # the overlay's targets for lights 1, 2 and 0 on a trigger\ntrigger = %s\ninterval = "
            "%d\nblends =%s%s%s\n",
            trigger, r.interval, r.blends & 1 ? " colour" : "", r.blends & 2 ? " matrix" : "",
            r.blends & 4 ? " euler" : "");
    // The beat is written for these two triggers alone; for the others the key is absent rather
    // than zero.
    if (strcmp(trigger, "tier2_early") == 0 || strcmp(trigger, "tier2_late") == 0) fprintf(f, "beat = %d\n", r.beat);
    for (int k = 0; k < r.light_count && k < 3; k++) {
        const tarn_light_key &l = r.lights[k];
        put_bytes(f, key_of(k, "_bk").c_str(), l.bk, 3);
        put_values(f, key_of(k, "_lcm").c_str(), l.lcm, 9);
        put_values(f, key_of(k, "_e0").c_str(), l.e0, 3);
        put_values(f, key_of(k, "_e2").c_str(), l.e2, 3);
    }
}

// The sound-bank choice: how many table pairs the bank's cues come from.
bool bank_tables(tarn_archive *archive, int *tables) {
    // The bank is entry 1 of the stage archive, so an archive with fewer than two entries has
    // none. On a false answer *tables is left as it was.
    tarn_sound_bank bank{};
    if (!archive || tarn_archive_count(archive) < 2 || !tarn_archive_sounds(archive, 1, &bank)) return false;
    int n = 0;
    // The number of tables is the highest bank index any cue uses plus one, so gaps count too:
    // cues in banks 0 and 2 give 3. A bank without cues gives 0.
    for (int i = 0; i < bank.cue_count; i++)
        if (bank.cues[i].bank + 1 > n) n = bank.cues[i].bank + 1;
    tarn_sound_bank_free(&bank);
    *tables = n;
    return true;
}

// Splits the n tables between the two keys. For the listed ids table 0 goes under always and the
// choice starts at 1; otherwise every table is a choice. With n = 3, stage 2 gets always 0 and
// pick 1 2, while stage 5 gets an empty always and pick 0 1 2.
void put_sounds(FILE *f, int id, int n) {
    bool first_always = id == 0 || id == 1 || id == 2 || id == 10 || id == 11;
    fprintf(f, "\n[sounds]   # stage_load's sound banks\nentry = 1\nalways =%s\npick =", first_always ? " 0" : "");
    for (int i = first_always ? 1 : 0; i < n; i++) fprintf(f, " %d", i);
    fputc('\n', f);
}

// Pairs of a cue and its replacement, written in this order into stage 1's file. Several cues
// share one replacement, so the mapping cannot be reversed.
constexpr uint16_t CUE_REMAP[14][2] = {
    {0x1105, 0x4100}, {0x120b, 0x4100}, {0x1404, 0x4100}, {0x1505, 0x4100}, {0x1809, 0x4100},
    {0x1906, 0x4100}, {0x1a02, 0x4100}, {0x1c04, 0x4100}, {0x1d06, 0x4100}, {0x1006, 0x4101},
    {0x1605, 0x4101}, {0x1706, 0x4101}, {0x120a, 0x4102}, {0x130b, 0x4102},
};

void put_floor(FILE *f, const tarn_floor_grid &g) {
    // The TIM number is held unsigned but written through int8_t, so a stored 255 appears in the
    // file as -1.
    fprintf(f, "\n[floor]\nx0 = %d\nz0 = %d\nstep = %d\ncols = %d\nrows = %d\ntim = %d\ncolour = %s\n", g.x0, g.z0,
            g.step, g.cols, g.rows, int(int8_t(g.tim)), g.lit ? "ncds" : "rgb");
    put_bytes(f, "rgb", g.rgb, 3);
    put_values(f, "normal", g.normal, 3);
    if (g.eye_above == 1) fputs("eye_above = 1\n", f);
    fputs("\n[floor_tiles: u0 v0 u1 v1 u2 v2 u3 v3 clut_row bin]   # row by row, cols a row; bin: the tile's word "
          "+0x1e (linked at 4095 - bin)\n",
          f);
    int n = int(g.cols) * int(g.rows);
    // cols and rows are bytes whose product can reach 65025, far beyond the grid's arrays, so the
    // count is cut to their size before they are indexed.
    if (n > TARN_FLOOR_GRID_TILES) n = TARN_FLOOR_GRID_TILES;
    for (int t = 0; t < n; t++) {
        for (int k = 0; k < 8; k++) fprintf(f, "%d ", g.uv[t][k]);
        // Cells without a tile are written as well, with clut_row 255. A row's position is the
        // only thing that says which cell it describes, so leaving one out would shift all that
        // follow.
        fprintf(f, "%d %d\n", g.clut_row[t], g.bin[t]);
    }
}

// The marked overlay bytes as runs of at most 64 bytes; at most the runs and bytes the content
// holds are written, the rest is logged.
void put_disc_bytes(FILE *f, const char *code, const uint8_t *body, const uint8_t *marks, size_t n) {
    bool header = false;
    int runs = 0, bytes = 0;
    size_t left_out = 0;
    for (size_t i = 0; i < n;) {
        if (!marks[i]) {
            i++;
            continue;
        }
        // Takes the next stretch of marked bytes, cut at the run limit: 150 adjacent marked bytes
        // become runs of 64, 64 and 22. The index moves past the whole run here, even if less of
        // it is written below.
        size_t start = i;
        while (i < n && marks[i] && i - start < TARN_DISC_RUN_BYTES) i++;
        size_t length = i - start;
        // Once the runs are used up the room is 0, otherwise it is the rest of the byte budget. A
        // run that does not fit is shortened, and the loop carries on to the end so that left_out
        // counts everything dropped.
        size_t room = runs < TARN_DISC_RUNS ? size_t(TARN_DISC_BYTES - bytes) : 0;
        size_t take = length < room ? length : room;
        left_out += length - take;
        if (take == 0) continue;
        // The section header waits for the first run that is written, so a stage without marked
        // bytes gets no empty section.
        if (!header) {
            fprintf(f, "\n[disc_bytes: offset bytes]   # the overlay bytes data/stages/%s's disc descriptors read\n", code);
            header = true;
        }
        fprintf(f, "0x%zx \"", start);
        for (size_t k = 0; k < take; k++) fprintf(f, "%02x", body[start + k]);
        fputs("\"\n", f);
        runs++;
        bytes += int(take);
    }
    if (left_out)
        tarn_log_at(TARN_LOG_WARN,
                    "content: %s: %zu overlay bytes its disc descriptors read are left out (the content holds %d runs "
                    "of %d bytes)\n",
                    code, left_out, TARN_DISC_RUNS, TARN_DISC_BYTES);
}

// Marking.

struct marker {
    uint8_t *marks;
    size_t length;
};

void mark_at(const marker &m, uint32_t address, uint32_t n) {
    if (address < TARN_STAGE_OVERLAY) return;
    // Both addresses are mapped to the running edition before the subtraction, because the
    // distance between them may differ from one edition to another. The result is the index into
    // the marks.
    uint32_t offset = tarn_ra(address) - tarn_ra(TARN_STAGE_OVERLAY);
    // The sum is made in 64 bits so that a large offset cannot wrap past the check. A range that
    // runs over the end is dropped whole, not clipped.
    if (uint64_t(offset) + n > m.length) return;
    memset(m.marks + offset, 1, n);
}

// A whole number of 1 to 31 characters (decimal, 0x hex or 0 octal).
bool number_of(const std::string &t, int64_t *out) {
    if (t.empty() || t.size() > 31) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(t.c_str(), &end, 0);
    // Requires that something was converted and that the conversion reached the end of the text,
    // so "12k" is refused. *out is untouched on failure.
    if (errno || !end || *end || end == t.c_str()) return false;
    *out = v;
    return true;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Parses a descriptor of the form @name(arguments) and marks the overlay bytes it reads. Arguments
// that are descriptors themselves are handled by recursion. Text of another shape, or with a name
// longer than 7 characters, marks nothing.
void mark_text(const marker &m, const std::string &text) {
    if (text.size() < 3 || text[0] != '@' || text.back() != ')') return;
    size_t open = text.find('(');
    if (open == std::string::npos || open - 1 > 7) return;
    std::string name = text.substr(1, open - 1);
    std::string inner = text.substr(open + 1, text.size() - open - 2);
    std::vector<std::string> args;
    int depth = 0;
    size_t from = 0;
    // Splits at commas outside inner parentheses, so a nested descriptor with its own commas stays
    // one argument. The loop runs one step past the last character to push the final argument.
    for (size_t i = 0; i <= inner.size(); i++) {
        if (i == inner.size() || (inner[i] == ',' && depth == 0)) {
            args.push_back(inner.substr(from, i - from));
            from = i + 1;
        } else if (inner[i] == '(') {
            depth++;
        } else if (inner[i] == ')') {
            depth--;
        }
    }
    // The split yields one empty argument for empty parentheses; it is removed so that it does not
    // count as a place.
    if (inner.empty()) args.clear();
    int64_t value[4] = {0, 0, 0, 0};
    bool valid[4] = {false, false, false, false};
    int place = 0;
    bool wide = false;
    int64_t stride = 0;
    for (const std::string &a : args) {
        if (a == "wide") {
            wide = true;
        } else if (!a.empty() && a[0] == '@') {
            // A nested descriptor takes up a positional place but its value is not known here, so
            // the place is marked invalid. In first place this means the outer address is unknown
            // and only the nested reads are marked.
            if (place < 4) {
                mark_text(m, a);
                valid[place++] = false;
            }
        } else if (a.find('=') != std::string::npos) {
            size_t eq = a.find('=');
            // Of the key=value arguments only stride matters for marking. A stride given by a
            // nested descriptor has that descriptor marked, and the step then falls back to the
            // element width.
            if (a.compare(0, eq, "stride") != 0) continue;
            std::string v = a.substr(eq + 1);
            int64_t s = 0;
            if (!v.empty() && v[0] == '@')
                mark_text(m, v);
            else if (number_of(v, &s))
                stride = s;
        } else if (!a.empty() && is_letter(a[0])) {
            continue;
        } else if (place < 4) {
            valid[place] = number_of(a, &value[place]);
            place++;
        }
    }
    // This test must come after the argument loop, since the nested descriptors have to be marked
    // even when the outer one has no usable address.
    if (name == "seq" || !valid[0]) return;
    uint32_t address = uint32_t(value[0]);
    if (name == "imm" || name == "node") {
        mark_at(m, address, 4);
        if (wide) mark_at(m, address + 4, 4);
        return;
    }
    if (name == "shamt") {
        mark_at(m, address, 4);
        return;
    }
    // The second character of the name gives the element width: '8' is one byte, '1' two, anything
    // else four. For example, @s16(A, 3, stride=8) marks two bytes at each of A, A + 8 and A + 16.
    uint32_t width = name.size() > 1 && name[1] == '8' ? 1 : name.size() > 1 && name[1] == '1' ? 2 : 4;
    int64_t count = valid[1] && value[1] > 0 ? value[1] : 1;
    // Bounds the loop against a huge count in the script; a missing, zero or negative count has
    // already become 1.
    if (count > 65536) count = 65536;
    // A negative stride works too: the conversion and the multiplication wrap modulo 2^32, so the
    // addresses step downwards.
    uint32_t step = stride ? uint32_t(stride) : width;
    for (int64_t i = 0; i < count; i++) mark_at(m, address + uint32_t(i) * step, width);
}

}  // namespace

void tarn_stage_mark_descriptor(uint8_t *marks, size_t length, const char *text) {
    if (!marks || !text) return;
    mark_text({marks, length}, text);
}

// Marks what every unquoted token beginning with '@' in a bdat file reads. Answers 0 with the
// marks unchanged when the file cannot be loaded, in which case the caller writes no disc bytes.
int tarn_stage_mark_file(uint8_t *marks, size_t length, const char *path) {
    char err[300];
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) return 0;
    for (uint32_t s = 0; s < f->section_count; s++) {
        const tarn_bdat_section &sec = f->sections[s];
        for (uint32_t l = 0; l < sec.lines; l++) {
            const tarn_bdat_line &line = f->lines[sec.first_line + l];
            // A key line's first token is its key.
            for (uint32_t t = sec.columns ? 0 : 1; t < line.count; t++) {
                const tarn_bdat_token &tok = f->tokens[line.first + t];
                if (tok.quoted || tok.len == 0 || tok.len > 512 || f->text[tok.pos] != '@') continue;
                // Tokens are a position and a length within the file's text, so each is copied to
                // get the terminated string the call needs.
                tarn_stage_mark_descriptor(marks, length, std::string(f->text + tok.pos, tok.len).c_str());
            }
        }
    }
    bdat_free(f);
    return 1;
}

// The alternate song's CD volume of the stage, from the executable's code that picks it (0xe1
// without that code).
static int tarn_stage_alt_volume(const tarn_exe *view, int stage) {
    auto upper = [&](uint32_t a) { return tarn_exe_u32(view, a) >> 16; };
    auto imm = [&](uint32_t a) { return int(tarn_exe_u32(view, a) & 0xffff); };
    // Checks the instruction words before trusting their constants: 0x2402 and 0x2403 are the
    // upper halves of addiu from register zero into v0 and v1, whose lower halves hold the value
    // loaded.
    if (!tarn_exe_has(view, ALT_CODE, 32) || upper(ALT_CODE) != 0x2402 || upper(ALT_CODE + 0x10) != 0x2402 ||
        upper(ALT_CODE + 8) != 0x2403 || upper(ALT_CODE + 0x1c) != 0x2403)
        return 0xe1;
    // The constant at +8 is the default. The stages named at +0 and +0x10 take theirs from +0xc
    // and +0x1c instead; should both name the same stage, the later test wins.
    int v = imm(ALT_CODE + 8);
    if (stage == imm(ALT_CODE)) v = imm(ALT_CODE + 0xc);
    if (stage == imm(ALT_CODE + 0x10)) v = imm(ALT_CODE + 0x1c);
    return v;
}

// Writes one stage's file and answers 1 once it is closed without error. A missing overlay, floor,
// light set or sound bank does not fail the stage: its section is left out. Only failing to open
// or to finish the file gives 0.
int tarn_stage_file_write(tarn_assets *assets, const tarn_exe *view, const char *dir, int id, const char *code,
                          const char *path) {
    char lower[16], file_path[1200];
    tarn_lower_code(code, lower, sizeof lower);
    snprintf(file_path, sizeof file_path, "%s/stages/%s.bdat", dir, lower);

    // The overlay and what the extraction steps make of it.
    tarn_archive *archive = tarn_assets_archive(assets, path);
    size_t overlay_length = 0;
    const uint8_t *overlay = archive && tarn_archive_count(archive) > 0 ? tarn_archive_raw(archive, 0, &overlay_length) : nullptr;
    if (overlay_length == 0) overlay = nullptr;
    static tarn_floor_grid grid;
    static tarn_stage_lights lights, lights_alt;
    static tarn_light_retarget retargets[8];
    static tarn_stage_table tables[24];
    // The work records are static and still hold the previous stage's results, so they are cleared
    // before each use.
    memset(&grid, 0, sizeof grid);
    char why[200] = "";
    int floor_ok = 0, lights_ok = 0, retarget_count = 0, table_count = 0;
    memset(&lights, 0, sizeof lights);
    memset(&lights_alt, 0, sizeof lights_alt);
    if (overlay && view->image) {
        floor_ok = tarn_extract_floor(view->image, size_t(view->size), overlay, overlay_length, id, &grid, why, sizeof why);
        lights_ok = tarn_extract_stage_lights(view->image, size_t(view->size), overlay, overlay_length, id, &lights,
                                              &lights_alt);
        retarget_count = tarn_extract_light_retargets(overlay, overlay_length, code, retargets, 8);
        table_count = tarn_extract_stage_tables(overlay, overlay_length, code, tables, 24);
    }
    if (!floor_ok || !grid.ok) {
        tarn_log_at(TARN_LOG_WARN, "content: %s: no floor (%s)\n", code, why[0] ? why : "the overlay is missing");
        // Folds the grid's own flag into floor_ok, so that one test decides about the floor
        // section further down.
        floor_ok = 0;
    }

    FILE *f = fopen(file_path, "w");
    if (!f) {
        tarn_extract_stop(__LINE__);
        return 0;
    }
    fputs(HEADER, f);
    // The alternate's channel is the id with bit 4 set: stage 3 gives 3 and 19.
    fprintf(f, "[stage]\nid = %d\ncode = %s\nfile = \"%s\"\nmusic = %d %d   # the song's channel, the alternate's\n", id,
            code, path, id, id | 0x10);
    fprintf(f, "master = 0x%x   # the stage's master volume (stage_volume_table 0x80054fc0)\n",
            tarn_exe_u8(view, MASTER + uint32_t(id)));
    fprintf(f, "alt_volume = 0x%x   # the alternate song's CD volume, against the song's 0xe1 (0x80025404)\n",
            tarn_stage_alt_volume(view, id));
    fputs("shadows = all   # who casts a planar shadow: all, none, special (data/stages sets the others)\n", f);
    int tables_n = 0;
    if (bank_tables(archive, &tables_n)) put_sounds(f, id, tables_n);
    static chart c;
    read_chart(view, id, &c);
    put_chart(f, "chart", c);
    read_chart(view, id + 12, &c);
    put_chart(f, "alt_chart", c);
    if (id == 1) {
        fputs("\n[cue_remap: cue replacement]   # the dancers' clip sound cues played as the stage's own\n", f);
        for (const auto &r : CUE_REMAP) fprintf(f, "0x%x 0x%x\n", r[0], r[1]);
    }
    if (floor_ok) put_floor(f, grid);
    if (lights_ok && lights.present)
        bd_lights(f, "lights",
                  "the dancers' lights 1 and 2, then light 0 (the stage's): colour matrix, back colour, direction or e0 "
                  "/ e2",
                  lights);
    if (lights_ok && lights_alt.present)
        bd_lights(f, "lights_alt",
                  "the set the setup takes when dancer slot 0 is the CPU, or in practice and Duriv Ivod when the active "
                  "player is port 1",
                  lights_alt);
    for (int r = 0; r < retarget_count; r++) put_retarget(f, retargets[r]);

    if (overlay && overlay_length >= 16 && memcmp(overlay, "DBI_", 4) == 0) {
        // Addresses in descriptors count from the body, which begins after the 16-byte header. The
        // marks are sized for the body and overlay + 16 is passed along with them; mixing the two
        // bases would shift every byte written.
        size_t body = overlay_length - 16;
        uint8_t *marks = body ? static_cast<uint8_t *>(tarn_calloc(body, 1)) : nullptr;
        if (marks) {
            char data_path[1300];
            snprintf(data_path, sizeof data_path, "%s/data/stages/%s.bdat", tarn_content_engine_scripts(), lower);
            if (tarn_stage_mark_file(marks, body, data_path)) put_disc_bytes(f, code, overlay + 16, marks, body);
            tarn_free(marks);
        }
    }
    if (table_count > 0) {
        fputs("\n[tables]   # overlay data the stage's code reads, by name\n", f);
        for (int t = 0; t < table_count; t++) {
            fprintf(f, "%s =", tables[t].name);
            for (int k = 0; k < tables[t].count && k < 64; k++) fprintf(f, " %d", tables[t].values16[k]);
            fputc('\n', f);
        }
    }
    // The results of the many writes above are not looked at; this close reports an error from any
    // of them.
    if (!tarn_extract_close(f)) {
        tarn_extract_stop(__LINE__);
        return 0;
    }
    return 1;
}

// The codes must already be in id order, as nothing here sorts them.
int tarn_stage_list_write(const char *dir, const char (*codes)[8], int count) {
    char path[1200];
    snprintf(path, sizeof path, "%s/stages/stages.bdat", dir);
    return tarn_extract_list(path,
                             "# Generated by tarn_content_extract: the stages in id order (each is "
                             "stages/<code>.bdat).\n\n[stages: id code]\n",
                             codes, count);
}
