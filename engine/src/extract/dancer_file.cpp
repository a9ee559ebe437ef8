// Dancer files in one pass each; every table its routine cannot produce leaves its key or section
// out, so a dancer file always has its identity keys, voices and costumes.
#include "extract/dancer_file.h"

#include <cstdio>
#include <cstring>

#include "extract/content.h"
#include "extract/dancer.h"
#include "format/assets.h"
#include "game/data.h"
#include "game/edition.h"
#include "game/exe.h"
#include "model/anim.h"
#include "script/rules.h"
#include "script/stages.h"
#include "util/core.h"

namespace {

constexpr int DANCERS = 14;
// Indexed by costume, then player. Each table holds one pointer per dancer: 14 pointers take 56
// bytes, the distance from 0x80059510 to 0x80059548.
constexpr uint32_t TEXTURE_TABLES[2][2] = {{0x80059510, 0x80059548}, {0x80059580, 0x800595b8}};
constexpr uint32_t MESH_TABLES[2][2] = {{0x80059970, 0x800599a8}, {0x800599e0, 0x80059a18}};
constexpr uint32_t SCALES = 0x80055950;
constexpr uint32_t ANNOUNCE = 0x80059bd0;
constexpr const char *HEADER = "# Generated from the disc's EXE by tarn_content_extract: game data, never commit.\n";

// 32 bytes fit the longest path tarn_extract_exe_path returns, 31 characters and the terminator.
struct slot_paths {
    char texture[2][2][32];  // costume, player
    char mesh[2][2][32];
};

// The eight paths of a slot; 0 after the stop message when one is not a dancer archive's path or
// cannot stand between quotes.
int read_paths(const tarn_exe *view, int s, slot_paths *p) {
    for (int c = 0; c < 2; c++)
        for (int pl = 0; pl < 2; pl++)
            for (int k = 0; k < 2; k++) {
                char *out = k ? p->mesh[c][pl] : p->texture[c][pl];
                uint32_t table = k ? MESH_TABLES[c][pl] : TEXTURE_TABLES[c][pl];
                tarn_extract_exe_path(view, table + 4 * uint32_t(s), out);
                const char *at = strstr(out, "P_");
                // An empty path fails here too, since it has no "P_". Passing this test means that
                // the dancer's code can be cut from the path later and that the path can be
                // printed between quotes unescaped.
                if (!at || strlen(at + 2) < 6 || !tarn_extract_quotable(out)) {
                    tarn_extract_stop(__LINE__);
                    return 0;
                }
            }
    return 1;
}

// Prints bytes as signed numbers, so the 0xff preset of an unwritten map entry appears as -1. The
// comment argument must bring the line end, because none is added here.
void put_signed_bytes(FILE *f, const char *key, const uint8_t *v, int n, const char *comment) {
    fprintf(f, "%s =", key);
    for (int i = 0; i < n; i++) fprintf(f, " %d", int(int8_t(v[i])));
    fprintf(f, "%s", comment);
}

// Scratch tables shared by all dancers; the array sizes match the limits passed to the extraction
// calls. Nothing clears them between dancers, so a table may be printed only after its own
// extraction succeeded for the current one.
struct dancer_work {
    uint8_t node_map[30], companion_map[30], shadow_nodes[20], heads[2];
    tarn_hand_swap hands[32];
    tarn_shadow_write shadow_writes[32];
    tarn_rig_node rig[64];
    tarn_rig_write rig_writes[192];
    tarn_palette_copy palette[4];
    tarn_blink blinks[16];
    tarn_attack_art attack;
    int32_t commands[TARN_RIG_COMMANDS];
};

// Lists the indices of at most the first four sound entries. A null archive still gives the key,
// with no numbers after it.
void put_voices(FILE *f, tarn_archive *textures) {
    fputs("voices =", f);
    int n = 0;
    uint32_t count = textures ? tarn_archive_count(textures) : 0;
    for (uint32_t i = 0; i < count && n < 4; i++)
        if (tarn_archive_kind(textures, i) == TARN_ENTRY_SOUNDS) {
            fprintf(f, " %u", i);
            n++;
        }
    fputs("   # the voice banks (SEDT entries of the texture file)\n", f);
}

// Prints the same keys for every dancer; a table that the dancer lacks appears as zeros.
void put_attack(FILE *f, const tarn_attack_art &a) {
    fprintf(f, "\n[attack]   # the attack effect's art\ntexture = %d   # its texture entry, -1 the shared effects sheet\nframes =",
            a.texture);
    for (int k = 0; k < 14; k++) fprintf(f, " %d %d", a.frames[k][0], a.frames[k][1]);
    fprintf(f, "   # 14 frames' u v\norigin = %d %d   # the page origin\n", a.origin[0], a.origin[1]);
    fprintf(f, "vectors = %d %d %d %d %d %d   # two node offsets x y z\n", a.vectors[0][0], a.vectors[0][1],
            a.vectors[0][2], a.vectors[1][0], a.vectors[1][1], a.vectors[1][2]);
    fprintf(f, "rows = %d %d %d %d\ntable =", a.rows[0], a.rows[1], a.rows[2], a.rows[3]);
    for (int k = 0; k < 14; k++) fprintf(f, " %d", a.table[k]);
    fputs("\ncells =", f);
    for (const tarn_attack_cell &c : a.cells) fprintf(f, " %d %d %d %d", c.u, c.v, c.w, c.h);
    fputs("   # 16 cells' u v w h\npoints =", f);
    for (int k = 0; k < 4; k++)
        for (int l = 0; l < 3; l++) fprintf(f, " %d", a.points[k][l]);
    fputs("   # 4 offsets x y z\n", f);
}

// One dancer file; 0 after the stop message when it cannot be opened or closed.
int write_dancer(tarn_assets *assets, const tarn_exe *view, const uint8_t *exe, size_t exe_length, const char *dir,
                 int s, const char *code, const slot_paths &p, const tarn_data *rules) {
    static dancer_work w;
    char lower[16], path[1200];
    tarn_lower_code(code, lower, sizeof lower);
    snprintf(path, sizeof path, "%s/dancers/%s.bdat", dir, lower);

    size_t tex_length = 0;
    // Every table in the file is taken from the archives of costume A, player 1; the other paths
    // are only listed under [costumes].
    uint8_t *tex = tarn_assets_read(assets, p.texture[0][0], &tex_length);
    tarn_archive *textures = tarn_assets_archive(assets, p.texture[0][0]);
    tarn_archive *meshes = tarn_assets_archive(assets, p.mesh[0][0]);
    size_t mesh_length = 0, clips_length = 0;
    // Entry 0 of the mesh archive is used as the mesh and entry 1 as the clips. Either may be
    // missing: no mesh means no rig sections, and no clips means only the fixed rig commands.
    const uint8_t *mesh = meshes && tarn_archive_count(meshes) > 0 ? tarn_archive_raw(meshes, 0, &mesh_length) : nullptr;
    const uint8_t *clips = meshes && tarn_archive_count(meshes) > 1 ? tarn_archive_raw(meshes, 1, &clips_length) : nullptr;
    // Without the executable's bytes or the texture file no overlay can run, and the file gets
    // only what the view, the paths and the rules provide.
    bool both = exe && tex;

    FILE *f = fopen(path, "w");
    if (!f) {
        tarn_free(tex);
        tarn_extract_stop(__LINE__);
        return 0;
    }
    fprintf(f, "%s\n[dancer]\nid = %d\ncode = %s\nscale = %d\n", HEADER, s, code, tarn_exe_u8(view, SCALES + uint32_t(s)));
    // A name with a quote or a control byte is left out instead of escaped.
    if (rules && rules->hud_name[s][0] && !strchr(rules->hud_name[s], '"') && tarn_extract_quotable(rules->hud_name[s]))
        fprintf(f, "name = \"%.15s\"   # the EXE's name table (0x80054d98)\n", rules->hud_name[s]);
    // Two 16-bit cues per dancer, 4 bytes in all, so dancer 3's pair starts at 0x80059bdc.
    fprintf(f, "announce = 0x%x 0x%x   # the loading page's name cues (as player 1, as player 2)\n",
            tarn_exe_u16(view, ANNOUNCE + 4 * uint32_t(s)), tarn_exe_u16(view, ANNOUNCE + 4 * uint32_t(s) + 2));
    put_voices(f, textures);

    // Declared outside the block because the blinks are found here, for the blink_b key, but their
    // rows are printed much later.
    int blinks = 0, blinks_b = 0;
    if (both) {
        // These keys belong to [dancer], so they must be printed before the first section below
        // opens. A failed extraction just leaves its key out.
        if (tarn_extract_node_map(exe, exe_length, tex, tex_length, s, w.node_map))
            put_signed_bytes(f, "node_map", w.node_map, 30, "   # WorkCel node -> clip node group, -1 not clip-driven\n");
        if (s == 5 && tarn_extract_companion_node_map(exe, exe_length, tex, tex_length, s, w.companion_map))
            put_signed_bytes(f, "companion_node_map", w.companion_map, 30, "   # the companion's, by its own init\n");
        int count = 0;
        if (tarn_extract_shadow_nodes(exe, exe_length, tex, tex_length, s, w.shadow_nodes, &count, w.heads)) {
            fprintf(f, "head_nodes = %d %d   # CharStruct + 0x36f2 / 0x36f3 after the init\nshadow_nodes =", w.heads[0],
                    w.heads[1]);
            for (int i = 0; i < count; i++) fprintf(f, " %d", w.shadow_nodes[i]);
            fputs("   # each shadow piece's body node\n", f);
        }
        blinks = tarn_extract_blinks(exe, exe_length, tex, tex_length, s, 0, w.blinks, 16);
        if (blinks > 0) {
            // Costume B gets an array of its own, since only its count matters and w.blinks must
            // keep costume A's rows for the [blinks] section.
            static tarn_blink other[16];
            blinks_b = tarn_extract_blinks(exe, exe_length, tex, tex_length, s, 1, other, 16);
            fprintf(f, "blink_b = %d   # the blink runs in costume B too (CharStruct + 4)\n", blinks_b > 0 ? 1 : 0);
        }
    }
    // Written whether or not the overlay could be run.
    fputs("\n[costumes: costume player texture mesh]\n", f);
    for (int c = 0; c < 2; c++)
        for (int pl = 0; pl < 2; pl++)
            fprintf(f, "%s %d \"%s\" \"%s\"\n", c ? "B" : "A", pl + 1, p.texture[c][pl], p.mesh[c][pl]);
    if (s == 3) fputs("\n[cue_chance: cue one_in]   # clip sound cues played one time in n\n0x1302 4\n", f);
    if (both) {
        int hands = tarn_extract_hands(exe, exe_length, tex, tex_length, s, w.hands, 32);
        // A count of 0 and the failure result -1 both leave the section out, as with the other
        // counted tables below.
        if (hands > 0) {
            fputs("\n[hand_swaps: command body_node replacement]   # the node that replaces the body node's first "
                  "child\n",
                  f);
            for (int i = 0; i < hands; i++)
                fprintf(f, "0x%x %d %d\n", w.hands[i].command, w.hands[i].node, w.hands[i].replacement);
        }
        // The commands found in the clips decide which link writes the rig extraction looks for,
        // so this has to come first.
        int commands = tarn_dancer_rig_commands(clips, clips_length, w.commands);
        int writes = 0;
        int nodes = mesh ? tarn_extract_rig(exe, exe_length, tex, tex_length, s, mesh, mesh_length, w.commands, commands,
                                            w.rig, w.rig_writes, 192, &writes)
                         : 0;
        // A rig with no writes still gets both section headings, the second one empty.
        if (nodes > 0) {
            fputs("\n[rig: node first_child next_sibling matrix_from rest_from]   # after the loader and the "
                  "post-build\n",
                  f);
            for (int n = 0; n < nodes && n < 64; n++)
                fprintf(f, "%d %d %d %d %d\n", n, w.rig[n].first_child, w.rig[n].next_sibling, w.rig[n].matrix_from,
                        w.rig[n].rest_from);
            fputs("\n[rig_writes: command node field value]   # field 0 child, 1 sibling, 2 matrix, 3 rest; value a "
                  "node or -1\n",
                  f);
            for (int i = 0; i < writes && i < 192; i++)
                fprintf(f, "0x%x %d %d %d\n", unsigned(w.rig_writes[i].command), w.rig_writes[i].node,
                        w.rig_writes[i].field, w.rig_writes[i].value);
        }
        if (tarn_extract_attack(exe, exe_length, tex, tex_length, s, &w.attack)) put_attack(f, w.attack);
        if (s == 8) {
            int copies = tarn_extract_palette_copies(exe, exe_length, tex, tex_length, s, w.palette, 4);
            if (copies > 0) {
                fputs("\n[palette_copies: own_tim source_row target_row]   # at the round's start\n", f);
                for (int i = 0; i < copies; i++)
                    fprintf(f, "%d %d %d\n", w.palette[i].own_tim, w.palette[i].source_row, w.palette[i].target_row);
            }
        }
        if (blinks > 0) {
            fputs("\n[blinks: command source_tim x y w h target_tim tx ty]   # texels of the own TIMs\n", f);
            for (int i = 0; i < blinks; i++) {
                const tarn_blink &b = w.blinks[i];
                fprintf(f, "0x%x %d %d %d %d %d %d %d %d\n", b.command, b.source_tim, b.x, b.y, b.w, b.h, b.target_tim,
                        b.tx, b.ty);
            }
        }
        int shadows = tarn_extract_shadow_writes(exe, exe_length, tex, tex_length, s, w.shadow_writes, 32);
        if (shadows > 0) {
            fputs("\n[shadow_writes: command piece node]   # a shadow piece's new body node\n", f);
            for (int i = 0; i < shadows; i++)
                fprintf(f, "0x%x %d %d\n", unsigned(w.shadow_writes[i].command), w.shadow_writes[i].piece,
                        w.shadow_writes[i].node);
        }
    }
    // Appends to the still open file, so it has to come before the close.
    if (rules) tarn_rules_extract_dancer(f, rules, s);
    tarn_free(tex);
    // The individual prints are not checked; a failed write shows up in this result.
    if (!tarn_extract_close(f)) {
        tarn_extract_stop(__LINE__);
        return 0;
    }
    return 1;
}

int write_list(const char *dir, const char (*codes)[8]) {
    char path[1200];
    snprintf(path, sizeof path, "%s/dancers/dancers.bdat", dir);
    return tarn_extract_list(path,
                             "# Generated by tarn_content_extract: the dancers in id order (each is "
                             "dancers/<code>.bdat).\n\n[dancers: id code]\n",
                             codes, DANCERS);
}

int write_moves(const tarn_exe *view, const char *dir) {
    // The 36 command bytes end at 0x800558a8, where the 15 four-byte alternates start, and those
    // end at 0x800558e4, where the solos start. Changing a count here would read into the
    // neighbouring table.
    static constexpr struct {
        const char *key;
        int count;
        uint32_t at;
    } KEYS[] = {{"commands", 36, 0x80055884}, {"solos", 9, 0x800558e4}, {"states", 80, 0x800558f0},
                {"pairs_first", 8, 0x80055940}, {"pairs_second", 8, 0x80055948}};
    char path[1200];
    snprintf(path, sizeof path, "%s/moves.bdat", dir);
    FILE *f = fopen(path, "w");
    // Returns 0 without a stop message; the caller logs it, as it does for the list.
    if (!f) return 0;
    fprintf(f, "%s# The move id -> clip tables (dancer_cmd 0x80030160), the same for every dancer.\n\n[moves]\n", HEADER);
    for (const auto &k : KEYS) {
        fprintf(f, "%s =", k.key);
        for (int i = 0; i < k.count; i++) fprintf(f, " %d", tarn_exe_u8(view, k.at + uint32_t(i)));
        fputc('\n', f);
    }
    fputs("\n[alternates: base alt cond0 cond1]   # alt plays when the current clip is cond0 or cond1\n", f);
    for (uint32_t i = 0; i < 15; i++) {
        uint32_t a = 0x800558a8 + 4 * i;
        fprintf(f, "%d %d %d %d\n", tarn_exe_u8(view, a), tarn_exe_u8(view, a + 1), tarn_exe_u8(view, a + 2),
                tarn_exe_u8(view, a + 3));
    }
    return tarn_extract_close(f);
}

}  // namespace

// The dancer's code from its costume A, player 1 texture path: up to four characters after the
// first "P_", ending at "_" or the path's end; 0 when the path has no "P_".
static int tarn_dancer_code_of(const char *path, char code[8]) {
    code[0] = 0;
    const char *at = path ? strstr(path, "P_") : nullptr;
    if (!at) return 0;
    at += 2;
    int n = 0;
    // "P_ABCD12" gives "ABCD" and "P_AB_1" gives "AB". The limit of four leaves room for the
    // terminator in the 8-byte code.
    while (n < 4 && at[n] && at[n] != '_') {
        code[n] = at[n];
        n++;
    }
    code[n] = 0;
    return 1;
}

// Builds the list of commands whose link writes are worth recording: three fixed ones, then the
// value of each kind 1 cue in the clips, in order of first appearance. out must have room for
// TARN_RIG_COMMANDS entries; cues beyond that are dropped.
int tarn_dancer_rig_commands(const uint8_t *clips, size_t length, int32_t *out) {
    int n = 0;
    out[n++] = 1;
    out[n++] = 4;
    out[n++] = 0x10001;
    static tarn_anim anim;
    // Missing or unreadable clips are no error: the three fixed commands are still returned.
    if (!clips || !tarn_anim_load(&anim, clips, length)) return n;
    for (int c = 0; c < anim.clip_count && n < TARN_RIG_COMMANDS; c++) {
        const tarn_clip &clip = anim.clips[c];
        // The cue count is read from data, so it is also held to the size of the cue array.
        for (int k = 0; k < clip.cue_count && k < TARN_CLIP_CUES && n < TARN_RIG_COMMANDS; k++) {
            if (clip.cues[k].kind != 1) continue;
            int32_t v = clip.cues[k].value;
            bool seen = false;
            // The search covers the fixed commands as well, so a cue with value 4 is not added
            // again.
            for (int i = 0; i < n && !seen; i++) seen = out[i] == v;
            if (!seen) out[n++] = v;
        }
    }
    tarn_anim_free(&anim);
    return n;
}

// Writes the dancers' files in slot order, then the rules, the list and the moves. The result is 1
// when all are written, -1 when a slot's paths or code are refused and 0 when a writing step
// fails. Files finished before a failure stay.
int tarn_dancer_files_write(tarn_assets *assets, const tarn_exe *view, const uint8_t *exe, size_t exe_length,
                            const char *dir, const tarn_data *rules) {
    static char codes[DANCERS][8];
    static slot_paths paths;
    for (int s = 0; s < DANCERS; s++) {
        // Selects the slot before anything of this dancer is read from the executable.
        tarn_region_set_slot(s);
        if (!read_paths(view, s, &paths)) return -1;
        tarn_dancer_code_of(paths.texture[0][0], codes[s]);
        // The code names the dancer's file: the loader's rule, so it cannot lead out of the folder.
        if (!tarn_code_ok(codes[s])) {
            tarn_extract_stop(__LINE__);
            return -1;
        }
        // write_dancer() has already logged its stop message, so none is added here.
        if (!write_dancer(assets, view, exe, exe_length, dir, s, codes[s], paths, rules)) return 0;
    }
    // Needs the codes of all dancers, so it can run only after the loop has filled them in.
    if (rules && !tarn_rules_extract(view, rules, dir, codes, DANCERS)) {
        tarn_extract_stop(__LINE__);
        return 0;
    }
    if (!write_list(dir, codes)) {
        tarn_extract_stop(__LINE__);
        return 0;
    }
    if (!write_moves(view, dir)) {
        tarn_extract_stop(__LINE__);
        return 0;
    }
    return 1;
}
