// The round-staging record's life, its small texture caches, the shared common sheet, the
// announcer and voice banks and the list of files a round reads. The caches hold 4 entries each
// and never replace one: a full cache answers 0 and the caller draws nothing. Palette blocks are
// read from raw TIM bytes of the archives, so every size they imply is checked in 64 bits before
// a byte is read. Main thread.
#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "round/gltf_body.h"
#include "round/round_stage.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "format/tim.h"
#include "ui/ui_sounds.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/effect.h"
#include "script/host.h"
#include "util/core.h"

namespace {

// Both names are used twice: for the archive lookups below and in tarn_setup_round_files, so the
// files read ahead are the ones the round then opens.
constexpr const char *common_archive = "DFS1/G_COMM_E.DFS";
constexpr const char *announcer_archive = "DFS1/DEZORE_E.DFS";

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift: a byte of 0x80 or more shifted by 24 as a plain int
// would not fit its positive range.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// The header of a TIM with a palette block: magic, palette flag, width at least 16 and a row.
// Width and rows come back; the caller checks the sizes it needs.
bool clut_header(const uint8_t *b, size_t size, uint32_t *width, uint32_t *rows) {
    // Twenty bytes cover every field read here: the magic at 0, the flags at 4, the width at 16
    // and the row count at 18. The colours themselves are not covered, so each caller checks the
    // size again.
    if (!b || size < 20 || le32(b) != TIM_MAGIC || !(le32(b + 4) & TIM_HAS_CLUT)) return false;
    *width = le16(b + 16);
    *rows = le16(b + 18);
    return *width >= 16 && *rows >= 1;
}

// An archive entry as a texture: the archive's own decoding, else its raw bytes as a TIM.
bool decode_entry(tarn_archive *archive, uint32_t entry, tarn_texture *out) {
    // Zeroed before any check, so that a caller can hand the texture to tarn_texture_free even
    // after an early false, as tarn_setup_compose does.
    memset(out, 0, sizeof *out);
    if (!archive || entry >= tarn_archive_count(archive)) return false;
    // A texture entry that fails to decode is not given up here: it falls through to the raw TIM
    // attempt below.
    if (tarn_archive_kind(archive, entry) == TARN_ENTRY_TEXTURE && tarn_archive_texture(archive, entry, out)) return true;
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(archive, entry, &size);
    return raw && tarn_tim_decode(raw, size, out);
}

const tarn_stage *loaded_stage(const tarn_setup *s) { return s && s->stage_loaded ? &s->stage : nullptr; }

// Turns an index into the stage's image list into an archive entry number; the two numberings
// differ. The index has to lie within both the stage's count and the fixed array.
bool stage_entry(const tarn_stage *st, int index, uint32_t *entry) {
    if (!st || !st->archive || index < 0 || index >= st->image_count || index >= TARN_STAGE_IMAGES) return false;
    *entry = uint32_t(st->images[index].entry);
    return true;
}

// Palettes from a raw TIM block: rows palettes of 256 colours, each the first min(width, 256)
// colours of its row and zeros after.
bool clut_palettes(const uint8_t *b, size_t size, tarn_texture *tex) {
    uint32_t width = 0, rows = 0;
    if (!clut_header(b, size, &width, &rows)) return false;
    // Width and rows are 16-bit fields, so their product times two can pass 32 bits. A block of
    // 256 colours and 2 rows needs 20 + 1024 = 1044 bytes.
    if (uint64_t(size) < 20 + 2ull * width * rows) return false;
    // The zeroed allocation supplies the zeros after a narrow row's last colour; the loop below
    // writes only the colours that exist.
    auto *pal = static_cast<uint16_t *>(tarn_calloc(size_t(rows) * TARN_PALETTE_COLOURS, sizeof(uint16_t)));
    if (!pal) return false;
    const uint32_t n = width < TARN_PALETTE_COLOURS ? width : TARN_PALETTE_COLOURS;
    for (uint32_t r = 0; r < rows; r++) {
        // The step is the block's full width even when only 256 colours are taken. With a width of
        // 16, row 3 starts at 20 + 3 x 32 = 116.
        const uint8_t *row = b + 20 + size_t(r) * width * 2;
        for (uint32_t c = 0; c < n; c++) pal[size_t(r) * TARN_PALETTE_COLOURS + c] = le16(row + 2 * c);
    }
    // The old palettes go only once the new ones are complete, so each failure above leaves the
    // texture as it was.
    tarn_free(tex->palettes);
    tex->palettes = pal;
    tex->palette_count = rows;
    return true;
}

template <typename Entry>
Entry *free_entry(Entry (&cache)[TARN_SETUP_CACHE]) {
    // An id of 0 marks an entry as free, so an entry may be filled only after its upload gave a
    // nonzero id.
    for (Entry &e : cache)
        if (!e.id) return &e;
    return nullptr;
}

// Takes over the decoded texture: the memory copy is freed whether or not the upload worked, so
// callers must not use or free it afterwards.
tarn_texture_id upload(tarn_setup *s, tarn_texture *t) {
    tarn_texture_id id = tarn_gfx_upload_texture(s->gfx, t);
    tarn_texture_free(t);
    return id;
}

// The stage index the battle's round plays: 0 when negative or past the content's stages (12
// without content).
int round_stage(const tarn_battle *battle) {
    const int count = tarn_content_get()->loaded ? tarn_content_stage_count() : 12;
    const int index = battle ? battle->stage : 0;
    return index < 0 || index >= count ? 0 : index;
}

void add_name(char out[][TARN_SETUP_FILE], int max, int *n, const char *name) {
    // Past the limit a name is dropped silently and the count stays, so the count is the number of
    // names really written.
    if (!name || !name[0] || *n >= max) return;
    snprintf(out[*n], TARN_SETUP_FILE, "%s", name);
    (*n)++;
}

}  // namespace

// ---- life ----

void tarn_setup_drop_texture(tarn_setup *setup, tarn_texture_id *id) {
    // Setting the id to 0 lets the same slot be dropped again without a second free.
    if (*id) tarn_gfx_free_texture(setup->gfx, *id);
    *id = 0;
}

void tarn_setup_drop_bank(tarn_sound_bank **bank) {
    if (!*bank) return;
    tarn_sound_bank_free(*bank);
    tarn_free(*bank);
    *bank = nullptr;
}

void tarn_setup_init(tarn_setup *setup, tarn_assets *assets, tarn_gfx *gfx, tarn_scene *scene) {
    if (!setup) return;
    memset(static_cast<void *>(setup), 0, sizeof *setup);
    setup->assets = assets;
    setup->gfx = gfx;
    setup->scene = scene;
    // Zero is a valid stage index and a valid asset mark, so both need -1 to say that there is
    // none.
    setup->stage_index = -1;
    setup->asset_mark = -1;
}

void tarn_setup_free(tarn_setup *setup) {
    if (!setup) return;
    // The effects draw from a random state inside the bound battle; the pointer is taken back so
    // that they do not keep an address in a battle that may go away.
    if (setup->battle) tarn_effect_set_shared_rng(nullptr);
    tarn_host_round_end(setup);
    tarn_round_unload_dancers(setup);
    tarn_setup_drop_texture(setup, &setup->common_texture);
    for (tarn_setup_named &e : setup->named) tarn_setup_drop_texture(setup, &e.id);
    // The cue player was built from the announcer bank as well, so it is destroyed here before
    // that bank is dropped on the next line.
    tarn_round_unload_sounds(setup);
    tarn_setup_drop_bank(&setup->announcer);
    setup->announcer_loaded = 0;
    for (int side = 0; side < 2; side++) {
        tarn_effect_free(&setup->attack[side].effect);
        tarn_effect_free(&setup->ahead[side].effect);
        tarn_effect_free(&setup->ahead1[side].effect);
        tarn_setup_drop_texture(setup, &setup->figure_tex[side]);
        for (tarn_texture &t : setup->sheets[side]) tarn_texture_free(&t);
    }
    tarn_round_stage_free(setup);
    // tarn_round_stage_free frees these clips only when a stage was loaded and then sets the count
    // to 0. This loop handles clips left without a stage.
    for (int i = 0; i < setup->script_clip_count && i < 2; i++) tarn_anim_free(&setup->script_clips[i]);
    setup->script_clip_count = 0;
    // Released after the dancers and the stage have given up the archives they kept.
    if (setup->asset_mark >= 0) tarn_assets_release_since(setup->assets, setup->asset_mark);
    setup->asset_mark = -1;
}

// ---- texture caches ----

tarn_texture_id tarn_setup_composed_texture(tarn_setup *setup, int entry_a, int entry_b) {
    if (!setup || !setup->gfx) return 0;
    // The search comes before the look for a free slot, so a full cache still answers for the
    // pairs it holds.
    for (const tarn_setup_composed &e : setup->composed)
        if (e.id && e.a == entry_a && e.b == entry_b) return e.id;
    tarn_setup_composed *slot = free_entry(setup->composed);
    if (!slot) return 0;
    tarn_texture tex;
    if (!tarn_setup_compose(setup, entry_a, entry_b, &tex)) return 0;
    tarn_texture_id id = upload(setup, &tex);
    // A failed upload leaves the slot free, and the next call for the same pair tries again.
    if (id) *slot = {entry_a, entry_b, id};
    return id;
}

int tarn_setup_compose(tarn_setup *setup, int entry_a, int entry_b, tarn_texture *out) {
    memset(out, 0, sizeof *out);
    const tarn_stage *st = loaded_stage(setup);
    uint32_t a = 0, b = 0;
    if (!stage_entry(st, entry_a, &a) || !stage_entry(st, entry_b, &b)) return 0;
    if (!decode_entry(st->archive, a, out)) return 0;
    tarn_texture other;
    // First case: entry b decodes as an indexed image with palettes of its own, and these move
    // into out without a copy.
    if (decode_entry(st->archive, b, &other) && other.kind == TARN_TEXTURE_INDEXED && other.palettes &&
        other.palette_count) {
        tarn_free(out->palettes);
        out->palettes = other.palettes;
        out->palette_count = other.palette_count;
        // The palettes now belong to out; without this null the next line would free them under
        // it.
        other.palettes = nullptr;
        tarn_texture_free(&other);
        return 1;
    }
    // Second case: b did not yield palettes by decoding, as with a palette block that has no
    // image, so its raw bytes are tried.
    tarn_texture_free(&other);
    size_t size = 0;
    const uint8_t *raw = tarn_archive_raw(st->archive, b, &size);
    if (clut_palettes(raw, size, out)) return 1;
    // An image without the palettes asked for counts as a failure, so the decoded entry a is given
    // up too.
    tarn_texture_free(out);
    return 0;
}

tarn_texture_id tarn_setup_archive_texture(tarn_setup *setup, const char *archive, int entry) {
    // A longer name would be cut when stored, would then match no later search, and each call
    // would take another slot.
    if (!setup || !setup->gfx || !archive || strlen(archive) >= TARN_SETUP_NAME) return 0;
    for (const tarn_setup_named &e : setup->named)
        if (e.id && e.entry == entry && strcmp(e.name, archive) == 0) return e.id;
    tarn_setup_named *slot = free_entry(setup->named);
    if (!slot || entry < 0) return 0;
    tarn_texture tex;
    if (!decode_entry(tarn_assets_archive(setup->assets, archive), uint32_t(entry), &tex)) return 0;
    tarn_texture_id id = upload(setup, &tex);
    if (id) {
        snprintf(slot->name, sizeof slot->name, "%s", archive);
        slot->entry = entry;
        slot->id = id;
    }
    return id;
}

// The common sheet decoded, with its palette block laid over the first colours of its palettes.
static int common_sheet(tarn_setup *setup, tarn_texture *out) {
    memset(out, 0, sizeof *out);
    tarn_archive *ar = setup ? tarn_assets_archive(setup->assets, common_archive) : nullptr;
    // Entry 1 holds the sheet and entry 4 the palette block. Only a missing sheet is a failure; if
    // the block does not fit, the sheet is answered with its own palettes.
    if (!decode_entry(ar, 1, out)) return 0;
    size_t size = 0;
    const uint8_t *b = tarn_archive_raw(ar, 4, &size);
    uint32_t width = 0, rows = 0;
    // The palette step applies to a block exactly 16 colours wide whose rows the sheet has.
    if (b && size >= 24 && clut_header(b, size, &width, &rows) && width == 16 && out->palettes &&
        rows <= out->palette_count && uint64_t(size) >= 20 + 32ull * rows)
        for (uint32_t r = 0; r < rows; r++)
            for (int c = 0; c < 16; c++) out->palettes[size_t(r) * TARN_PALETTE_COLOURS + c] = le16(b + 20 + 32 * r + 2 * c);
    return 1;
}

tarn_texture_id tarn_setup_common_texture(tarn_setup *setup) {
    if (!setup) return 0;
    // Without a drawing context nothing is decoded. A failed load leaves the id at 0, so the next
    // call tries once more.
    if (setup->common_texture || !setup->gfx) return setup->common_texture;
    tarn_texture tex;
    if (common_sheet(setup, &tex)) setup->common_texture = upload(setup, &tex);
    return setup->common_texture;
}

int tarn_setup_stage_clut_row(tarn_setup *setup, int entry, int row, uint16_t out[16]) {
    const tarn_stage *st = loaded_stage(setup);
    uint32_t e = 0;
    if (!out || !stage_entry(st, entry, &e) || row < 0) return 0;
    size_t size = 0;
    const uint8_t *b = tarn_archive_raw(st->archive, e, &size);
    uint32_t width = 0, rows = 0;
    if (!clut_header(b, size, &width, &rows) || uint32_t(row) >= rows) return 0;
    // The row starts 20 + 2 x row x width bytes in and its 16 colours take 32 more.
    if (uint64_t(size) < 52 + 2ull * uint64_t(row) * width) return 0;
    // With a width of 16, row 2 starts at 20 + 64 = 84 and needs 116 bytes. Only the 16 colours
    // copied have to be present, not the rest of a wider row.
    const uint8_t *p = b + 20 + 2 * size_t(row) * width;
    for (int i = 0; i < 16; i++) out[i] = le16(p + 2 * i);
    return 1;
}

int tarn_char_atlas_entry(tarn_archive *archive) {
    const uint32_t n = tarn_archive_count(archive);
    for (uint32_t i = 0; i < n; i++) {
        if (tarn_archive_kind(archive, i) != TARN_ENTRY_TEXTURE) continue;
        tarn_texture t;
        memset(&t, 0, sizeof t);
        if (!tarn_archive_texture(archive, i, &t)) continue;
        // The decoded texture is examined before it is freed. The index returned is an archive
        // entry number, and load_sheets counts on the dancer's further sheets following it
        // directly.
        const bool atlas = t.kind == TARN_TEXTURE_INDEXED && t.width == 256 && t.height == 256 && t.palettes &&
                           t.palette_count > 0;
        tarn_texture_free(&t);
        if (atlas) return int(i);
    }
    return -1;
}

// ---- sound banks ----

tarn_sound_bank *tarn_setup_load_announcer(tarn_setup *setup) {
    if (!setup) return nullptr;
    if (setup->announcer_loaded) return setup->announcer;
    auto *bank = static_cast<tarn_sound_bank *>(tarn_calloc(1, sizeof(tarn_sound_bank)));
    if (!bank) return nullptr;
    // A mark of its own brackets this lookup, so what it opened is released once the bank is read
    // instead of staying until the round's mark is released.
    const int mark = tarn_assets_mark(setup->assets);
    tarn_archive *ar = tarn_assets_archive(setup->assets, announcer_archive);
    const bool disc = ar && tarn_archive_sounds(ar, 0, bank);
    tarn_assets_release_since(setup->assets, mark);
    if (disc) tarn_announcer_fallback_take(nullptr);  // the disc's own bank: none is made
    if (!disc) {
        // A failed read may have filled part of the bank, so it is emptied before the fallback is
        // put into it.
        tarn_sound_bank_free(bank);
        memset(bank, 0, sizeof *bank);
        if (tarn_announcer_fallback_take(bank)) {
            printf("sound: the engine's announcer bank (no DEZORE bank): %d cues\n", bank->cue_count);
            fflush(stdout);
        } else {
            // The loaded flag stays 0 here, so a later call tries again and tarn_setup_round_files
            // goes on listing the announcer archive.
            tarn_free(bank);
            return nullptr;
        }
    }
    setup->announcer = bank;
    setup->announcer_loaded = 1;
    return bank;
}

tarn_sound_bank *tarn_setup_reload_announcer(tarn_setup *setup) {
    if (!setup) return nullptr;
    tarn_setup_drop_bank(&setup->announcer);
    // With the flag still set, the load would answer the pointer just cleared instead of reading
    // the bank.
    setup->announcer_loaded = 0;
    return tarn_setup_load_announcer(setup);
}

int tarn_setup_load_voices(tarn_setup *setup, int dancer, const char *path, tarn_sound_bank *out, int max) {
    if (!setup || !out || dancer < 0 || dancer >= 64 || !path || !path[0] || !tarn_content_get()->loaded) return 0;
    const tarn_character_def *def = tarn_content_character_id(dancer);
    tarn_archive *ar = tarn_assets_archive(setup->assets, path);
    if (!def || !ar) return 0;
    int n = 0;
    for (int i = 0; i < def->voice_count && i < 4 && n < max; i++) {
        memset(&out[n], 0, sizeof out[n]);
        // The position moves on only after a success, so the loaded banks lie without gaps:
        // entries 3, -1 and 5 fill out[0] and out[1] if both sounds load.
        if (def->voices[i] >= 0 && tarn_archive_sounds(ar, uint32_t(def->voices[i]), &out[n])) n++;
    }
    return n;
}

// ---- the round's files ----

int tarn_setup_round_files(tarn_setup *setup, const tarn_battle *battle, char out[][TARN_SETUP_FILE], int max,
                           int32_t out_ids[2], char out_sheets[2][TARN_SETUP_FILE]) {
    if (!setup || !battle || !out) return 0;
    int n = 0;
    const tarn_content *content = tarn_content_get();
    const int stage = round_stage(battle);
    const char *code = tarn_stage_code(stage);
    const char *path = code && code[0] ? tarn_assets_stage_path(setup->assets, code) : nullptr;
    // A file named by the content replaces the default path. The loop does not stop at a match, so
    // the last definition of a code wins, the same choice stage_def makes when the round loads.
    if (code && code[0] && content->loaded)
        for (int i = 0; i < content->stage_count && i < 21; i++)
            if (strcmp(content->stages[i].code, code) == 0 && content->stages[i].file[0]) path = content->stages[i].file;
    add_name(out, max, &n, path);
    for (int side = 0; side < 2; side++) {
        int id = battle->ladder.dancers[side];
        // The fallback to dancer 0 and the costume rule below are the same as in load_side. If
        // they drifted apart, the wrong files would be read ahead.
        if (id < 0 || id >= 64) id = 0;
        const int b = setup->variant ? setup->variant == 'B' : battle->ladder.mirror[side] != 0;
        char sheet[TARN_SETUP_FILE], body[TARN_SETUP_FILE];
        tarn_roster_path(sheet, sizeof sheet, id, side, b, 1);
        tarn_roster_path(body, sizeof body, id, side, b, 0);
        add_name(out, max, &n, sheet);
        add_name(out, max, &n, body);
        if (out_ids) out_ids[side] = id;
        if (out_sheets) snprintf(out_sheets[side], TARN_SETUP_FILE, "%s", sheet);
    }
    // With the announcer the list reaches seven names at most: one stage, two files for each side,
    // and these two.
    add_name(out, max, &n, common_archive);
    if (!setup->announcer_loaded) add_name(out, max, &n, announcer_archive);
    return n;
}
