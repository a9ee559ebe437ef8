// The game-shaped tree. Every value is made up and regular; the layout of the executable's tables
// is the one the import reads.
#include "writers/synth_game_tree.h"

#include <cstdio>
#include <cstring>

#include "util/dirs.h"
#include "writers/art_words.h"
#include "writers/cam_path.h"
#include "writers/console_formats.h"
#include "writers/dbi.h"
#include "writers/fe_art.h"
#include "writers/mips_asm.h"
#include "writers/rules_exe.h"
#include "writers/str.h"
#include "writers/synth_dancer.h"
#include "writers/synth_game.h"
#include "writers/synth_routines.h"
#include "writers/xa.h"

namespace tw {

using namespace mips;

namespace {

// A dancer's home stage has its code; the last two dancers have none.
constexpr const char *STAGE_CODES[tree_stages] = {"QUIB", "TOZA", "DRAL", "BRUP", "ZEMB", "YUST",
                                                  "MURL", "WIXO", "VOD",  "CHUV", "PELK", "SOR"};
constexpr const char *DANCER_CODES[tree_dancers] = {"QUIB", "TOZA", "DRAL", "BRUP", "ZEMB", "YUST", "MURL",
                                                    "WIXO", "VOD",  "CHUV", "PELK", "SOR",  "GOTI", "HEBU"};

// The executable's tables (PAL addresses).
constexpr uint32_t STAGE_NAMES = 0x80059a50;
constexpr uint32_t CHARTS = 0x80051530;
constexpr uint32_t MASTER = 0x80054fc0;
constexpr uint32_t ALT_CODE = 0x80025404;
constexpr uint32_t SONGS = 0x80059c40;
// Even and odd entries form two runs of tables 0x38 bytes apart, room for 14 dancer pointers each.
// Even tables name texture files and odd ones mesh files, the split synth_tree_files follows.
constexpr uint32_t PATH_TABLES[8] = {0x80059510, 0x80059970, 0x80059548, 0x800599a8,
                                     0x80059580, 0x800599e0, 0x800595b8, 0x80059a18};
constexpr uint32_t SCALES = 0x80055950;
constexpr uint32_t ANNOUNCE = 0x80059bd0;
constexpr uint32_t OWN_TIM_NAMES = 0x800591fc;
constexpr uint32_t OWN_TIM_PLACES = 0x8005937c;
constexpr uint32_t OWN_TIM_RECORDS = 0x80057eac;
// The block is 204 bytes long and ends at 0x80055950, exactly where SCALES begins; a longer one
// would overwrite the dancer scales.
constexpr uint32_t MOVES = 0x80055884;  // commands, alternates, solos, states, pairs: one block
constexpr uint32_t HEAP = 0x80098000;   // strings and charts, above the rule tables

// Where the light tables go in a stage overlay: above the floor's records and the sites the
// retarget and table reads look at.
constexpr uint32_t STAGE_LIGHTS_AT = dbi_stage_base + 0x5000;

// Hands out space upward from HEAP in 4-byte steps and never takes any back. tree_exe passes one
// placer to its helpers, so texts and charts cannot overlap.
struct placer {
    psx_exe &exe;
    uint32_t next = HEAP;
    uint32_t text(const std::string &t) {
        uint32_t at = next;
        exe.str(at, t);
        // Adding 4 and masking leaves room for the terminator: 3 characters take 4 bytes and 4
        // characters take 8.
        next += (uint32_t(t.size()) + 4) & ~3u;
        return at;
    }
    uint32_t take(uint32_t n) {
        uint32_t at = next;
        next += (n + 3) & ~3u;
        return at;
    }
};

uint32_t lcg(uint32_t &s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// An 8-bit TIM of `side` x `side` pixels with smooth bands and a little noise, so that it packs
// somewhat, like disc art does.
bytes art_tim(uint32_t side, uint32_t seed) {
    // The noise is XORed into the low three bits, so a pixel stays within its group of eight
    // palette indices: band value 9 with noise 5 gives 12.
    std::vector<uint8_t> idx(size_t(side) * side);
    uint32_t s = seed;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) idx[y * side + x] = uint8_t((x / 4 + y / 8 + seed) ^ (lcg(s) & 7));
    std::vector<uint16_t> clut(256);
    for (size_t i = 0; i < clut.size(); i++) clut[i] = uint16_t((i * 0x83 + seed) & 0x7fff);
    return tim_indexed(8, side, side, idx, 256, clut, uint16_t(320 + (seed % 8) * 32), uint16_t(256));
}

// Two banks with one constant-level clip each. The first has two cues and the second one, numbered
// 16 apart so that they stay distinct inside a file; bank 4 gives 0x304, 0x314 and 0x324.
bytes sound_bank(int which) {
    bytes v1 = vag_clip(std::vector<int16_t>(56, int16_t(300 + which))), v2 = vag_clip(std::vector<int16_t>(28, -200));
    vab_program p0{100, 64, {{100, 64, 60, 0, 127, 1}}};
    vab_program p1{90, 40, {{90, 40, 62, 0, 127, 2}}};
    bytes head_a = vab_header({p0}, {uint32_t(v1.size())});
    bytes head_b = vab_header({p1}, {uint32_t(v2.size())});
    bytes cues_a = cue_table({{uint16_t(0x300 + which), 90, 60}, {uint16_t(0x310 + which), 64, 62}});
    bytes cues_b = cue_table({{uint16_t(0x320 + which), 100, 64}});
    return sedt({head_a, head_b, v1, v2, cues_a, cues_b});
}

// How the target size is shared: songs, movies and art.
struct sizes {
    int song_sectors;    // per song
    int movie_frames[4];
    int art_tims;        // extra 256 x 256 TIMs per stage archive and dancer texture file
};

// A zero target keeps the smallest tree. Otherwise songs get 41 percent of the bytes, movies 23
// and extra art 27, which leaves the rest for the fixed files. The counts are truncated, so the
// target is approximate.
sizes sizes_of(const tree_spec &spec) {
    sizes z{2, {3, 4, 5, 6}, 0};
    if (spec.target_bytes == 0) return z;
    double t = double(spec.target_bytes);
    z.song_sectors = int(t * 0.41 / (tree_songs * 2352.0)) + 2;
    // A sample movie frame takes about 1.7 sectors with its audio.
    double frames = t * 0.23 / (2352.0 * 1.7);
    // Frames split 10, 20, 30 and 40 percent, plus the small tree's 3 to 6 frames as a minimum. A
    // target of 100,000,000 bytes gives 5752 frames to share, so the first movie has 575 + 3 and
    // the last 2300 + 6.
    for (int i = 0; i < 4; i++) z.movie_frames[i] = int(frames * (i + 1) / 10) + 3 + i;
    // 66100 is about one 256 x 256 TIM: 65536 indices, a 512-byte palette and headers. Each dancer
    // counts four times, once per texture variant.
    z.art_tims = int(t * 0.27 / ((tree_stages + 4 * tree_dancers) * 66100.0));
    return z;
}

// The header takes 8 bytes and is followed by one half per code and an 0xffff end mark. Codes have
// a high byte of 0 to 2 and a low byte of 4 to 11, so none can look like the end: code 5 of chart
// 0 is 0x209.
bytes chart_bytes(int codes, int c, int ticks) {
    bytes b;
    put16le(b, uint32_t(120 + 7 * c));   // start tick
    put16le(b, uint32_t(ticks > 0 ? ticks : 3000 + 50 * c)); // total ticks
    put16le(b, uint32_t(64 + c));        // beats
    put16le(b, 8);                       // packed
    for (int k = 0; k < codes; k++) put16le(b, uint32_t((k % 3) * 256 + 4 + (k + c) % 8));
    put16le(b, 0xffff);
    return b;
}

void front_end_exe(psx_exe &exe, placer &p, bool fe_art);

// The practice screen's places and words for every language, as the edition's own tables hold
// them (the miss word is the rule tables').
void practice_exe(psx_exe &exe, placer &p) {
    static const uint16_t words_x[6] = {200, 176, 220, 150, 72, 64};
    static const uint16_t play_x[8] = {80, 342, 80, 95, 357, 111, 100, 90};
    static const uint32_t more_x[4] = {0x80055a46, 0x800559e8, 0x80055a00, 0x800559f4};
    static const struct {
        uint32_t table, stride;
        const char *text;
    } words[] = {
        {0x8005567c, 4, "PRACTICE MODE"}, {0x80055690, 4, "SELECT YOUR LEVEL"}, {0x800556a8, 4, "RESULTS"},
        {0x800556bc, 4, "DANCE POINTS"},  {0x800556d0, 4, "GOOD BARS"},         {0x800556e4, 4, "FINISHERS"},
        {0x800556f8, 4, "TOTAL"},         {0x800555d4, 4, "RETRY"},             {0x800555ac, 4, "QUIT"},
        {0x800555e8, 4, "LEVEL"},         {0x800555fc, 4, "SCORE"},             {0x80055610, 4, "BEATS TO GO"},
        {0x80055628, 4, "LEVEL UP"},      {0x80055648, 4, "TOP LEVEL"},         {0x80055668, 4, "GREAT"},
        {0x80054fec, 12, "DANCING"},      {0x80054ff0, 12, "NO MOVE"},
    };
    // Each language gets its own copy of each text, 85 strings on the heap, and a pointer at the
    // table's stride. The two tables of stride 12 interleave inside the same records.
    for (uint32_t l = 0; l < 5; l++) {
        for (uint32_t i = 0; i < 6; i++) exe.poke16(0x80055a50 + 2 * l + 12 * i, words_x[i]);
        for (uint32_t i = 0; i < 4; i++) exe.poke16(0x80055a0c + 2 * l + 16 * i, play_x[i]);
        for (uint32_t i = 0; i < 4; i++) exe.poke16(more_x[i] + 2 * l, play_x[4 + i]);
        for (const auto &w : words) exe.poke32(w.table + w.stride * l, p.text(w.text));
    }
}

// Emits a store of one byte at a0 + offset, using t1 as scratch; register 4 must still hold the
// argument when the code runs.
mips_asm &store_byte(mips_asm &a, int value, int offset) { return a.op(addiu(9, 0, value)).op(sb(9, offset, 4)); }

// When a1 is the command, the body; else on to the label.
void when(mips_asm &a, uint32_t command, const std::string &skip) {
    // The nop fills the branch delay slot, which runs whether or not the branch is taken. The
    // caller must place the skip label after the body, and t0 is overwritten.
    a.li(8, command).branch(bne(5, 8, 0), skip).op(nop());
}

// Shared by the routines, mesh and clips of a dancer, so the node map written by the init code
// matches the node and group counts in the mesh file.
constexpr int DANCER_OBJECTS = 7, DANCER_SHADOWS = 2, DANCER_GROUPS = 5;

dancer_routines routines_of(int d) {
    dancer_routines r;
    r.id = d;
    // Init: the node map (object node -> clip group), two shadow pieces and the head nodes.
    mips_asm a(dancer_init_at);
    // Rotates the five groups by dancer: dancer 3 maps its seven nodes to 3, 4, 0, 1, 2, 3, 4.
    for (int i = 0; i < DANCER_OBJECTS; i++) store_byte(a, (i + d) % DANCER_GROUPS, 0x36b4 + i);
    store_byte(a, 1, 0x36d2).op(nop());
    store_byte(a, 2 + d % 3, 0x36d3);
    store_byte(a, 3, 0x36f2);
    store_byte(a, 4, 0x36f3);
    a.op(jr(31)).op(nop());
    a.finish();
    r.init = a.words;
    // Command: a hand swap on command 5, a shadow piece's new node on 7, a rig link on the
    // dancer's first kind-1 cue.
    mips_asm c(dancer_command_at);
    when(c, 5, "not5");
    // Stores the address of 256-byte record 6, 0x80100614, into record 2 at offset 0xe8, which is
    // a0 + 0x2fc. Both sides use the same 0x14 lead, so the pointer assumes the block sits at
    // 0x80100000.
    c.li(9, 0x80100014 + 256 * 6).op(sw(9, 0x14 + 256 * 2 + 0xe8, 4));
    c.label("not5");
    when(c, 7, "not7");
    store_byte(c, 5, 0x36d2 + 1);
    c.label("not7");
    when(c, tree_dancer_cues(d)[0], "done");
    c.li(9, 0x80100014 + 256 * 4).op(sw(9, 0x14 + 256 * 1 + 0xe4, 4));
    c.label("done").op(jr(31)).op(nop());
    c.finish();
    r.command = c.words;
    if (d == 5) {
        mips_asm m(dancer_companion_at);
        for (int i = 0; i < 3; i++) store_byte(m, i, 0x36b4 + i);
        m.op(jr(31)).op(nop());
        m.finish();
        r.companion = m.words;
    }
    return r;
}

}  // namespace

const char *tree_stage_code(int stage) { return stage >= 0 && stage < tree_stages ? STAGE_CODES[stage] : ""; }
const char *tree_dancer_code(int dancer) { return dancer >= 0 && dancer < tree_dancers ? DANCER_CODES[dancer] : ""; }
// Stage 9 is the case without lights: tree_exe points it at the overlay base and
// tree_stage_archive writes no light tables. Both ask here, so they agree.
bool tree_stage_has_lights(int stage) { return stage != 9; }
void tree_floor_size(int stage, int *cols, int *rows) {
    *cols = 5 + stage % 2;
    *rows = 2 + stage % 3;
}
uint8_t tree_master_volume(int stage) { return uint8_t(60 + 5 * stage); }
uint8_t tree_dancer_scale(int dancer) { return uint8_t(90 + dancer); }
// Two halves in one word, the 0x21 one low: dancer 3 gives 0x22032103.
uint32_t tree_announce(int dancer) { return uint32_t(0x2100 + dancer) | uint32_t(0x2200 + dancer) << 16; }

// The third value repeats the first, so code that reads these cues meets a duplicate within each
// dancer.
std::vector<uint16_t> tree_dancer_cues(int dancer) {
    return {uint16_t(0x1300 + dancer), uint16_t(0x1400 + dancer), uint16_t(0x1300 + dancer)};
}

tree_spec tree_default() {
    tree_spec s;
    for (int i = 0; i < tree_stages; i++) s.stage_paths[i] = std::string("STAGEE\\ST_") + STAGE_CODES[i] + ".DFS";
    static const char *const folders[8] = {"PLAYER1E", "PLAYER3E", "PLAYER2", "PLAYER4",
                                           "PLAYER1E", "PLAYER3E", "PLAYER2", "PLAYER4"};
    for (int d = 0; d < tree_dancers; d++)
        for (int k = 0; k < 8; k++) {
            // The eight paths run costume, then player, then file type: index 5 of VOD is
            // PLAYER3E\P_VOD_B1.DFS, costume B, player 1, a mesh file. Three-letter codes get an
            // underscore to keep the names equally long.
            char costume = k < 4 ? 'A' : 'B';
            int player = (k / 2) % 2 + 1;
            s.dancer_paths[d][k] = std::string(folders[k]) + "\\P_" + DANCER_CODES[d] +
                                  (strlen(DANCER_CODES[d]) == 4 ? "" : "_") + costume + char('0' + player) + ".DFS";
        }
    for (int i = 0; i < tree_songs; i++) s.song_seconds[i] = uint32_t(100 + 3 * i);
    for (int c = 0; c < 24; c++) s.chart_codes[c] = 6 + c % 5;
    return s;
}

// Starts from the rule tables, or from a bare executable when spec.rules is off, then writes this
// tree's tables into it. The per-stage and per-dancer values come from the public tree_ functions,
// so what is read out of the image can be checked against them.
psx_exe tree_exe(const tree_spec &spec) {
    psx_exe exe = spec.rules ? rules_exe() : psx_exe(0x60000);
    placer p{exe};
    for (int s = 0; s < tree_stages; s++) {
        exe.poke32(STAGE_NAMES + 4 * uint32_t(s), p.text(spec.stage_paths[s]));
        exe.poke8(MASTER + uint32_t(s), tree_master_volume(s));
        uint32_t u = uint32_t(s) * 4;
        exe.poke32(0x80058fec + u, 0x80070000);  // the TIM descriptors
        // The pointer lies 0x200 past the place where tree_stage_archive adds the light tables;
        // the two must move together.
        exe.poke32(0x8005901c + u, tree_stage_has_lights(s) ? STAGE_LIGHTS_AT + 0x200 : dbi_stage_base);
        exe.poke32(0x80056dd0 + u, dbi_stage_base + 0x200);
    }
    exe.poke32(0x80097a2c, 0x80123450);
    for (int c = 0; c < 24; c++) {
        bytes b = chart_bytes(spec.chart_codes[c], c, spec.chart_ticks);
        uint32_t at = p.take(uint32_t(b.size()));
        for (size_t i = 0; i < b.size(); i++) exe.poke8(at + uint32_t(i), b[i]);
        exe.poke32(CHARTS + 4 * uint32_t(c), at);
    }
    if (spec.alt_volume_code) {
        // Stage 3 and stage 10 have their own alternate volumes; the others 0x90.
        exe.code(ALT_CODE, {addiu(2, 0, 3), nop(), addiu(3, 0, 0x90), addiu(3, 0, 0xb0), addiu(2, 0, 10), nop(), nop(),
                            addiu(3, 0, 0xc8)});
    }
    for (int i = 0; i < tree_songs; i++) exe.poke32(SONGS + 4 * uint32_t(i), spec.song_seconds[i]);
    for (int d = 0; d < tree_dancers; d++) {
        uint32_t u = uint32_t(d) * 4;
        for (int k = 0; k < 8; k++) exe.poke32(PATH_TABLES[k] + u, p.text(spec.dancer_paths[d][k]));
        exe.poke8(SCALES + uint32_t(d), tree_dancer_scale(d));
        exe.poke32(ANNOUNCE + u, tree_announce(d));
        // All dancers share these addresses because routines_of assembles each dancer's code for
        // the same place.
        exe.poke32(0x80057f1c + u, dancer_init_at);
        exe.poke32(0x8005940c + u, dancer_command_at);
        exe.poke32(OWN_TIM_RECORDS + u, 0x8010a000);
    }
    // Two named records ahead of the own TIMs: the dancers' own TIMs are texture entries 3..5.
    for (uint32_t k = 0; k < 2; k++) exe.poke32(OWN_TIM_NAMES + 48 * k, p.text(k ? "SHADOW" : "EFFECT"));
    // Each record is two words with x in the low half and y in the high half; for k = 2 they are
    // 0x01e20320 and 0x010002a0.
    for (uint32_t k = 0; k < 3; k++) {
        exe.poke32(OWN_TIM_PLACES + 8 * k, uint32_t(0x300 + 16 * k) | uint32_t(480 + k) << 16);
        exe.poke32(OWN_TIM_PLACES + 8 * k + 4, uint32_t(640 + 16 * k) | 256u << 16);
    }
    for (uint32_t i = 0; i < 36 + 60 + 9 + 3 + 80 + 16; i++) exe.poke8(MOVES + i, (i * 7 + 3) % 84);
    front_end_exe(exe, p, spec.fe_art);
    return exe;
}

// Builds the archive entries in a fixed order: overlay, sounds, stage picture, set mesh, camera
// path, five small images, then filler art. The filler comes last so that the target size never
// shifts the index of the others.
bytes tree_stage_archive(const tree_spec &spec, int s) {
    int cols, rows;
    tree_floor_size(s, &cols, &rows);
    // Tiles of 768 units: a floor some 3800 to 4600 units across and 1500 to 3000 deep, under both
    // dancers and most of the view as the built-in camera cuts frame them.
    floor_routines f = floor_grid(cols, rows, -cols * 384, -rows * 384, 768);
    // Every tile shows the whole 64 x 64 stage picture through its one palette row.
    const uint8_t tile_uv[4][2] = {{0, 63}, {63, 63}, {0, 0}, {63, 0}};
    for (floor_quad &q : f.quads) {
        for (int k = 0; k < 4; k++) q.uv[k][0] = tile_uv[k][0], q.uv[k][1] = tile_uv[k][1];
        q.clut_row = 0;
    }
    f.stage = s;
    f.lit = s == 5;
    routines_image img = build_floor(f);
    dbi &o = img.overlay;
    // Values at the sites the retarget and table reads look at.
    for (uint32_t a = dbi_stage_base + 0x1900; a < STAGE_LIGHTS_AT; a += 2) o.poke16(a, (a * 3 + uint32_t(s)) & 0x3ff);
    if (tree_stage_has_lights(s)) {
        light_tables t{};
        // In the 3 x 3 matrix k % 4 == 0 picks the diagonal, near 3000; row set 1, element 5 of
        // stage 2 is 500 + 10 + 2 = 512.
        for (int i = 0; i < 3; i++) {
            t.bk[i] = uint32_t(0x101010 * (i + 1) + s);
            for (int k = 0; k < 9; k++) t.lcm[i][k] = int16_t((k % 4 == 0 ? 3000 : 100 * k) + 10 * i + s);
            for (int k = 0; k < 3; k++) {
                t.e0[i][k] = int16_t(256 * k + i + s);
                t.e2[i][k] = int16_t(-128 * k - i);
            }
        }
        add_setup_lights(o, t, STAGE_LIGHTS_AT);
    }
    // The overlay image is taken here, after the fill and the lights, because o is edited in place
    // up to this point.
    std::vector<bytes> entries = {o.image, sound_bank(s)};
    entries.push_back(art_tim(64, uint32_t(s)));
    entries.push_back(stage_set_mesh(24 + 4 * s));
    cam_record r;
    r.flags = 0x4000;
    for (int k = 0; k < 4; k++) r.keys.push_back({{int16_t(100 * k), 700, int16_t(3000 + s)}, {0, 450, 0}, 0});
    entries.push_back(cam_path({r}));
    // The floor routines draw their tiles from the sixth image: five more small TIMs make it.
    for (int k = 0; k < 5; k++) entries.push_back(art_tim(32, uint32_t(100 * s + 10 + k)));
    sizes z = sizes_of(spec);
    for (int k = 0; k < z.art_tims; k++) entries.push_back(art_tim(256, uint32_t(1000 * s + k)));
    return dfs(entries);
}

// Variants 0 to 3 differ in their images alone; routines and sound banks are the same for a
// dancer. The three small images go in first, since the executable's own-TIM records expect them
// at entries 3 to 5, and filler goes last.
bytes tree_dancer_textures(const tree_spec &spec, int d, int variant) {
    dancer_routines r = routines_of(d);
    for (int k = 0; k < 3; k++) r.extra.push_back(art_tim(32, uint32_t(100 * d + 10 * variant + k)));
    r.extra.push_back(sound_bank(20 + d));
    r.extra.push_back(sound_bank(40 + d));
    sizes z = sizes_of(spec);
    for (int k = 0; k < z.art_tims; k++) r.extra.push_back(art_tim(256, uint32_t(5000 + 1000 * d + 250 * variant + k)));
    return build_dancer(r).tex;
}

// One mesh file serves all of a dancer's odd paths, so nothing here depends on the spec. The three
// kind-1 cues sit at 2, 3 and 4, and a kind-2 cue shares place 3 with the second.
bytes tree_dancer_meshes(const tree_spec &, int d) {
    std::vector<clip_cue> cues;
    std::vector<uint16_t> values = tree_dancer_cues(d);
    for (size_t i = 0; i < values.size(); i++) cues.push_back({1, uint16_t(2 + i), values[i]});
    cues.push_back({2, 3, 0x77});
    return dfs({dancer_mesh(DANCER_OBJECTS, DANCER_SHADOWS, battle_dancer_size), dancer_clips(4, DANCER_GROUPS, cues)});
}

namespace {

// Five files of eight songs each, one sector of each channel in turn.
bytes xa_song_file(int file, int per_channel, bool small) {
    // The small form encodes a tone per channel, 40 Hz apart across all files: file 1, channel 2
    // gets 220 + 400 = 620 Hz.
    if (small) {
        std::vector<xaw::channel> ch(8);
        for (int c = 0; c < 8; c++) {
            ch[size_t(c)].sig.freq_left = 220.0 + 40 * (8 * file + c);
            ch[size_t(c)].sig.seed = uint32_t(8 * file + c + 1);
            ch[size_t(c)].audible = 1;
        }
        return xaw::xa_file(ch, per_channel, true);
    }
    bytes out;
    out.reserve(size_t(per_channel) * 8 * 2352);
    // Sector i belongs to channel i % 8, the interleave from which a player has to pick its song.
    // The seed stays unique across files while a file has fewer than 1000003 sectors.
    for (int i = 0; i < per_channel * 8; i++) {
        std::vector<uint8_t> s = xaw::random_sector(uint32_t(file * 1000003 + i), uint32_t(i), uint8_t(i % 8));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// The BIN1 overlays keep a 12-byte header: the test kit's overlay image without its last 4.
bytes bin1_file(const dbi &o) {
    // Erases from a copy, so the overlay itself keeps its longer header. Bytes 12 to 15 go, and
    // the data that began at 16 then begins at 12.
    bytes b = o.image;
    b.erase(b.begin() + 12, b.begin() + 16);
    return b;
}

dbi bin1_overlay(uint32_t seed, uint32_t body) {
    dbi o(dbi_form::bin1, body);
    uint32_t s = seed;
    for (uint32_t a = 0; a < body; a += 4) o.poke32(dbi_bin1_base + a, lcg(s) & 0xff00ff);
    return o;
}

// A text pool inside an overlay. Texts are placed by their PAL address; the address handed back
// is the one the overlay's code sees when loaded `shift` bytes from PAL's load address.
struct pool {
    dbi &o;
    uint32_t next;
    // Added to returned addresses but not to the place written: with a shift of 0x100, a text at
    // 0x800ad000 is handed back as 0x800ad100.
    uint32_t shift = 0;
    uint32_t text(const std::string &t) {
        uint32_t at = next;
        for (size_t i = 0; i < t.size(); i++) o.poke8(at + uint32_t(i), uint8_t(t[i]));
        o.poke8(at + uint32_t(t.size()), 0);
        next += (uint32_t(t.size()) + 4) & ~3u;
        return at + shift;
    }
};

constexpr uint32_t SET_SPRITE = 0x8004fcc0, SET_FLAT_QUAD = 0x8004fc40, MATERIAL = 0x8004fd40, TEXT = 0x8001ea68;
constexpr uint32_t FONT_VAR = 0x80068458, PALETTE_VAR = 0x8006845a, SLOTS = 0x80067528, PACKETS = 0x80056d9c;
constexpr uint32_t PAGE_AT[3] = {0x800a3898, 0x800a5618, 0x800a877c};
constexpr uint32_t STATE_VAR[3] = {0x801a4528, 0x801a452a, 0x801a452c};
constexpr int PAGE_STATES[3] = {4, 8, 3};
constexpr uint32_t TEST_TRACK_VAR = 0x801a454e, TEST_TABLE = 0x800aec64, SOUND_NAMES = 0x800aed10;

// Writes through s0. The value is loaded with li since addiu would sign-extend halves of 0x8000
// and up; the byte version below needs no such care.
void store_half(mips_asm &a, uint32_t value, int offset) { a.li(9, value).op(sh(9, offset, 16)); }
void store_byte_at(mips_asm &a, int value, int offset) { a.op(addiu(9, 0, value)).op(sb(9, offset, 16)); }

// One sprite at s0, its x and y plus the switch registers s2 and 2 x s3; then s0 moves on.
void sprite(mips_asm &a, int x, int y, int u, int v, uint32_t clut, int material, bool semi) {
    a.li(9, uint32_t(x)).op(addu(9, 9, 18)).op(sh(9, 8, 16));
    a.li(9, uint32_t(y)).op(addu(9, 9, 19)).op(addu(9, 9, 19)).op(sh(9, 10, 16));
    store_byte_at(a, u, 12), store_byte_at(a, v, 13);
    store_half(a, clut, 14), store_half(a, 16, 16), store_half(a, 8, 18);
    // A negative material leaves the call out. Otherwise a0 points 8 bytes before the sprite and
    // a3 carries the number.
    if (material >= 0) a.op(addiu(4, 16, -8)).op(addiu(7, 0, material)).op(jal(MATERIAL)).op(nop());
    a.op(addu(4, 16, 0)).op(jal(SET_SPRITE)).op(nop());
    // Comes after the SET_SPRITE call so that the call cannot overwrite the code byte; 0x66 is the
    // GPU's semi-transparent form of a textured sprite.
    if (semi) a.op(addiu(9, 0, 0x66)).op(sb(9, 7, 16));
    a.op(addiu(16, 16, 20));
}

// Sets up the text call: position into the slot's 128-byte record, font and palette into their
// global bytes, then slot in a1 and text address in a2. Slot 20 lies at 0x80067f28.
void print(mips_asm &a, uint32_t slot, int x, int y, int font, int palette, uint32_t text) {
    a.li(8, SLOTS + 128 * slot).li(9, uint32_t(x)).op(sh(9, 4, 8)).li(9, uint32_t(y)).op(sh(9, 6, 8));
    a.li(8, FONT_VAR).op(addiu(9, 0, font)).op(sb(9, 0, 8)).li(8, PALETTE_VAR).op(addiu(9, 0, palette)).op(sb(9, 0, 8));
    a.op(addiu(5, 0, int(slot))).li(6, text).op(jal(TEXT)).op(nop());
}

// A page routine: per state a few sprites (one through the material call, one semi-transparent),
// a flat quad in state 0 and a printed text; page 1 state 3 adds the test track's label sprites
// (one for track 0, three for bad_track), page 1 state 0 the sound test's name in font 3.
std::vector<uint32_t> page_routine(int page, pool &texts, int bad_track, uint32_t sound_name) {
    // Assembled for the shifted load address so that its absolute jumps land right, while
    // adver_file stores the words at the unshifted place.
    mips_asm a(PAGE_AT[page] + texts.shift);
    // The calls below overwrite ra, so it is kept in s7 and the final jump returns through that.
    a.op(addu(23, 31, 0));
    a.li(8, PACKETS).op(lw(16, 0, 8)).li(8, STATE_VAR[page]).op(lhu(17, 0, 8));
    uint32_t va = page == 1 ? 0x801a4548 : 0x801a4538, vb = page == 1 ? 0x801a454a : 0x801a453a;
    if (page == 0) {
        a.op(addu(18, 0, 0)).op(addu(19, 0, 0));
    } else {
        a.li(8, va).op(lhu(18, 0, 8)).li(8, vb).op(lhu(19, 0, 8));
    }
    // The states form a chain of tests on s1. A match draws and jumps to done; a state past the
    // page's count fails all tests and draws nothing.
    for (int s = 0; s < PAGE_STATES[page]; s++) {
        std::string next = "s" + std::to_string(s + 1);
        a.op(addiu(8, 0, s)).branch(bne(17, 8, 0), next).op(nop());
        int n = 1 + (s + page) % 3;
        for (int i = 0; i < n; i++)
            sprite(a, 16 * i + 4 * s, 30 + 10 * page + i, 8 * i, 4 * s, uint32_t(0x7800 + 64 * page + i), i == 0 ? 5 + s : -1,
                   i == 1);
        if (s == 0) {
            static const int corners[4][2] = {{0, 0}, {40, 0}, {0, 12}, {40, 12}};
            for (int k = 0; k < 4; k++) {
                store_half(a, uint32_t(100 + corners[k][0]), 8 + 4 * k);
                store_half(a, uint32_t(60 + corners[k][1] + page), 10 + 4 * k);
            }
            store_byte_at(a, 0x10 + page, 4), store_byte_at(a, 0x20, 5), store_byte_at(a, 0x30, 6);
            a.op(addu(4, 16, 0)).op(jal(SET_FLAT_QUAD)).op(nop()).op(addiu(16, 16, 24));
        }
        print(a, uint32_t(s), 40 + s, 100 + 8 * page, s % 2, 1 + page,
              texts.text("P" + std::to_string(page) + " STATE " + std::to_string(s)));
        // Zero is tested first, so track 0 draws one sprite even if bad_track is 0; any other
        // track that isn't bad_track draws two.
        if (page == 1 && s == 3) {
            a.li(8, TEST_TRACK_VAR).op(lhu(20, 0, 8));
            sprite(a, 200, 116, 16, 64, 0x208, 9, false);
            a.branch(beq(20, 0, 0), "one").op(nop());
            sprite(a, 220, 116, 32, 64, 0x208, -1, false);
            a.op(addiu(8, 0, bad_track)).branch(bne(20, 8, 0), "one").op(nop());
            sprite(a, 240, 116, 48, 64, 0x208, -1, false);
            a.label("one");
        }
        if (page == 1 && s == 0) print(a, 20, 150, 180, 3, 2, sound_name);
        a.j("done").op(nop());
        a.label(next);
    }
    // Writes the advanced packet pointer back, so that later drawing can continue after these
    // packets.
    a.label("done").li(8, PACKETS).op(sw(16, 0, 8)).op(jr(23)).op(nop());
    a.finish();
    return a.words;
}

bytes adver_file(const tree_spec &spec) {
    dbi o = bin1_overlay(1, 0x12400);
    o.code(0x800a3570, {jr(31), nop()});
    pool texts{o, 0x800ad000, uint32_t(spec.overlay_shift)};
    for (uint32_t j = 0; j < 12; j++) o.poke32(TEST_TABLE + 4 * j, 0x300 + (j * 3) % 16);
    // The names go in before the page routines because page 1 embeds the address of the first.
    uint32_t first = 0;
    for (uint32_t l = 0; l < 5; l++)
        for (uint32_t i = 0; i < 37; i++) {
            // The 185 names take 8 bytes each and end at 0x800ad5c8, and the page texts follow;
            // the pool has to stay below TEST_TABLE.
            uint32_t at = texts.text("SE " + std::to_string(l) + "-" + std::to_string(i));
            if (l == 0 && i == 0) first = at;
            o.poke32(SOUND_NAMES + 4 * (37 * l + i), at);
        }
    for (int page = 0; page < 3; page++) o.code(PAGE_AT[page], page_routine(page, texts, spec.bad_track, first));
    return bin1_file(o);
}

bytes view_file(const tree_spec &spec) {
    dbi o = bin1_overlay(2, 0x4000);
    pool texts{o, 0x8009d200, uint32_t(spec.overlay_shift)};
    // A pointer stored inside the overlay needs the shift added, unlike the addresses the pokes go
    // to.
    o.poke32(0x8009fdec, 0x8009d000 + texts.shift);
    for (uint32_t l = 0; l < 66; l++) {
        std::string name = l == 1 ? "A MOVE NAME OF 31 CHARACTERS OK" : "MOVE " + std::to_string(l);
        o.poke32(0x8009d000 + 4 * l, texts.text(name));
        o.poke8(0x8009fe00 + l, l % 36);
        o.poke8(0x8009fe44 + l, l % 4);
    }
    for (uint32_t i = 0; i < 8; i++) o.poke8(0x8009fe88 + i, 2 * i + 1);
    for (uint32_t i = 0; i < 4; i++) o.poke16(0x8009fe90 + 12 * i, 30 + 40 * i);
    for (uint32_t i = 0; i < 10; i++) o.poke16(0x8009fec0 + 2 * i, 100 + 11 * i);
    o.poke16(0x8009ff24, 250);
    return bin1_file(o);
}

}  // namespace

std::vector<tree_credit> tree_credits() {
    // Rows run down the roll in rising y. In the emblem line a space follows each hex escape but
    // the last, because an escape would take in any hex digits after it.
    std::vector<tree_credit> out = {
        {0, 0, "MARSHLIGHT STAFF"},
        {-40, 40, "PRODUCER"},
        {20, 60, "A. N. OTHER"},
        {-40, 100, "A LINE OF SIXTY CHARACTERS THAT THE ROLL CUTS TO FORTY SEVEN"},
        {-40, 140, "\xb1 \xb2 EMBLEMS \xb3 \xb4 \xb5"},
        {-40, 180, "MUSIC"},
        {20, 200, "W. M. WIMBLE"},
    };
    for (int i = 0; i < 12; i++)
        out.push_back({int16_t(-20 + 10 * (i % 3)), uint16_t(600 + 500 * i), "PART " + std::to_string(i + 1)});
    out.push_back({0, 6400, "THE END"});
    return out;
}

namespace {

bytes ending_file(const tree_spec &spec) {
    dbi o = bin1_overlay(3, 0x2400);
    for (uint32_t i = 0; i < 96; i++)
        for (uint32_t k = 0; k < 4; k++) o.poke8(0x8009e59c + 4 * i + k, (i * 5 + k) & 0xff);
    for (uint32_t i = 0; i < 90; i++) o.poke8(0x8009ef14 + i, (i % 2 ? 250 : 3) + i / 2);
    if (spec.fe_art)
        for (uint32_t i = 0; i < 96; i++) {
            uint8_t cell[4];
            credit_font_cell(int(i), cell);
            for (uint32_t k = 0; k < 4; k++) o.poke8(0x8009e59c + 4 * i + k, cell[k]);
        }
    // The credits table; its texts in a pool past the emblem offsets, which grows the data.
    pool texts{o, 0x8009f100, uint32_t(spec.overlay_shift)};
    const std::vector<tree_credit> lines = tree_credits();
    // Runs one row past the lines to write the end row. Its x, y and text pointer are zero, though
    // the word at 4 is still set, so the end shows in the text pointer.
    for (size_t i = 0; i <= lines.size(); i++) {
        const uint32_t row = tree_credits_table + 12 * uint32_t(i);
        const bool last = i == lines.size();
        o.poke16(row, last ? 0 : uint16_t(lines[i].x));
        o.poke16(row + 2, last ? 0 : lines[i].y);
        o.poke32(row + 4, 0x01020304);
        o.poke32(row + 8, last ? 0 : texts.text(lines[i].text));
    }
    bytes b = bin1_file(o);
    // The size is taken after all texts are in and the header is cut, then stored low byte first
    // at offset 4, so that it covers the text pool.
    const uint32_t data = uint32_t(b.size() - 12);
    for (int k = 0; k < 4; k++) b[4 + k] = uint8_t(data >> (8 * k));
    if (!spec.ending_marked) b[3] = 'X';
    return b;
}

// The executable's front-end tables: the font routine (it returns at once, the records are
// already in place), the four fonts' records and faces, and the view labels. With the disc art
// the records place the ASCII font's letters and the title's push-start and demo texts are set.
void front_end_exe(psx_exe &exe, placer &p, bool fe_art) {
    exe.code(0x8001e860, {jr(31), nop()});
    const ascii_font_tables font = ascii_font_places();
    for (uint32_t k = 0; k < 4; k++) {
        // A record is 4 bytes and 160 glyphs of 3 bytes, 484 in all. Without art, glyph 17 of font
        // 1 becomes 8, 13, 7.
        uint32_t rec = 0x80054558 + 484 * k;
        exe.poke8(rec + 2, fe_art ? uint32_t(font.cell[k]) : 10 + k);
        for (uint32_t g = 0; g < 160; g++)
            for (uint32_t i = 0; i < 3; i++) {
                const uint32_t made_up[3] = {(g % 16) * 8, (g / 16) * 12 + k, 4 + (g + k) % 5};
                exe.poke8(rec + 4 + 3 * g + i, fe_art ? font.glyph[k][g][i] : made_up[i]);
            }
        exe.poke16(0x80068438 + 8 * k, fe_art ? uint32_t(font.face_u[k]) : 64 * k);
        exe.poke16(0x80068438 + 8 * k + 2, fe_art ? uint32_t(font.face_v[k]) : 200 + k);
        // A palette id holds the row from bit 6 up: font 2 without art gives 242 << 6 = 0x3c80.
        exe.poke16(0x80068438 + 8 * k + 6, (240 + (fe_art ? uint32_t(font.face_row[k]) : k)) << 6);
    }
    if (fe_art)
        for (uint32_t l = 0; l < 5; l++) {
            exe.poke32(0x80055810 + 4 * l, p.text("PRESS START BUTTON"));
            exe.poke32(0x800555c0 + 4 * l, p.text("DEMO PLAY"));
        }
    if (fe_art) practice_exe(exe, p);
    static const uint32_t LABELS[12] = {0x800554bc, 0x80055838, 0x800554d0, 0x800554e4, 0x8005550c, 0x800554f8,
                                        0x80055520, 0x80055534, 0x80055548, 0x8005555c, 0x80055570, 0x80055584};
    for (int i = 0; i < 12; i++) exe.poke32(LABELS[i], p.text("LABEL " + std::to_string(i)));
}

}  // namespace

// Hands files to the sink one at a time and stops at the first refusal, so a caller that writes
// them out need not hold a large tree in memory.
bool synth_tree_files(const tree_spec &spec, const std::function<bool(iso_file &&)> &sink) {
    std::string cnf = syscnf(synth_boot);
    if (!sink({"SYSTEM.CNF", bytes(cnf.begin(), cnf.end())})) return false;
    if (!sink({synth_boot, tree_exe(spec).image})) return false;
    synth_disc common = synth_game();
    if (!sink({synth_archive, common.archive}) || !sink({synth_packed, bpe(common.archive, 2000)})) return false;
    for (iso_file &f : art_words_sample().files())
        if (!sink(std::move(f))) return false;
    if (spec.fe_art)
        for (iso_file &f : fe_art_sample().files)
            if (!sink(std::move(f))) return false;
    for (int s = 0; s < tree_stages; s++) {
        std::string path = spec.stage_paths[s];
        for (char &c : path)
            if (c == '\\') c = '/';
        // A spec path without ST_ yields no file, though the executable still names it; dancer
        // paths are treated alike with P_.
        if (path.find("ST_") == std::string::npos) continue;
        if (!sink({path, tree_stage_archive(spec, s)})) return false;
    }
    for (int d = 0; d < tree_dancers; d++) {
        bytes mesh = tree_dancer_meshes(spec, d);
        for (int k = 0; k < 8; k++) {
            std::string path = spec.dancer_paths[d][k];
            for (char &c : path)
                if (c == '\\') c = '/';
            if (path.find("P_") == std::string::npos) continue;
            // Odd paths get the shared mesh and even ones texture variant k / 2: path 6 is variant
            // 3.
            if (!sink({path, k % 2 ? mesh : tree_dancer_textures(spec, d, k / 2)})) return false;
        }
    }
    if (!sink({"BIN1/ADVER.DBI", adver_file(spec)}) || !sink({"BIN1/VIEW.DBI", view_file(spec)}) ||
        !sink({"BIN1/ENDING.DBI", ending_file(spec)}))
        return false;
    sizes z = sizes_of(spec);
    for (int f = 0; f < 5; f++) {
        char name[32];
        snprintf(name, sizeof name, "XA/VIVIDAV%d.XA", f + 1);
        iso_file songs{name, xa_song_file(f, z.song_sectors, spec.target_bytes == 0)};
        songs.sectors = true;
        if (!sink(std::move(songs))) return false;
    }
    static const char *const movies[4] = {"STR/OPENING.STR", "STR/LOGO.STR", "STR/ENDING.STR", "STR/STAFF.STR"};
    for (int m = 0; m < 4; m++) {
        // A positive opening_frames sets the first movie's length whatever the target size.
        const int frames = m == 0 && spec.opening_frames > 0 ? spec.opening_frames : z.movie_frames[m];
        iso_file movie{movies[m], str_sample_movie(frames, false)};
        movie.sectors = true;
        if (!sink(std::move(movie))) return false;
    }
    return sink({"DUMMY.BIN", bytes(4096, 0)});
}

std::vector<iso_file> synth_tree(const tree_spec &spec) {
    std::vector<iso_file> out;
    synth_tree_files(spec, [&](iso_file &&f) {
        out.push_back(std::move(f));
        return true;
    });
    return out;
}

// Files written before a failure stay on disk.
bool synth_tree_write(const std::string &dir, const tree_spec &spec) {
    return synth_tree_files(spec, [&](iso_file &&f) {
        std::string path = dir + "/" + f.path;
        return tarn_write_file(path.c_str(), f.data.data(), f.data.size(), 1) != 0;
    });
}

// Keys are paths below the output directory. The art table has to describe the art on the disc, so
// fe_art must be the same as in the tree's spec.
std::map<std::string, std::string> synth_engine_scripts(bool fe_art) {
    std::map<std::string, std::string> files;
    // TOZA reads a run of halves, a wide immediate and a strided byte table; QUIB a nested
    // sequence; DRAL an address below the overlay, which reads nothing.
    files["data/stages/toza.bdat"] =
        "# Disc descriptors of the test stage.\n\n[disc]\n"
        "glow = @u16(0x801e1900,3)\n"
        "jump = @imm(0x801e182c,wide)\n"
        "steps = @u8(0x801e1830,2,stride=4)\n\n"
        "[disc_rows: name value]\n"
        "run @u32(0x801e1a00,40)\n";
    files["data/stages/quib.bdat"] =
        "[disc]\nlist = @seq(@u8(0x801e1840),@u16(0x801e1850,2))\n";
    files["data/stages/dral.bdat"] = "[disc]\nlow = @u16(0x801e1800,2)\n";
    // Where the menu art's words lie, for the art font.
    files["assets/art/intl.bdat"] = fe_art ? fe_art_intl_table() : art_words_sample().table();
    return files;
}

bool synth_write_engine_scripts(const std::string &dir, bool fe_art) {
    for (const auto &[name, text] : synth_engine_scripts(fe_art)) {
        std::string path = dir + "/" + name;
        if (!tarn_write_file(path.c_str(), text.data(), text.size(), 1)) return false;
    }
    return true;
}

}  // namespace tw
