// The three editions of the game disc (PAL, NTSC-U, Japanese): which one is running, its
// presentation facts, its exact video timing, and the mapping of executable addresses between
// editions. The whole engine names executable and overlay addresses as PAL addresses and passes
// every one through `tarn_ra` (or `tarn_ra_ovl`) before it reads memory.
//
// The current edition is process-wide and written at start-up and by the content check. The stage
// index, the slot index and the list of addresses already reported as unmapped are per thread, so
// an import thread can map one stage's overlay while the main thread maps another. The inverse
// tables are shared and built once, on first use, under a lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/asset_lang.h"

typedef int32_t tarn_region;
enum { TARN_REGION_PAL = 0, TARN_REGION_NTSC = 1, TARN_REGION_JA = 2, TARN_REGION_UNKNOWN = 3 };

struct tarn_edition {
    int32_t japanese;             // layout and art read their Japanese tables first
    uint8_t intl_tables;          // the executable holds per-language text tables
    uint16_t miss_x;              // HUD x of the miss word without per-language tables
    uint8_t logos;                // boot logos the front end plays
    uint8_t title_song;
    uint8_t menu_song;
    uint8_t confirm_circle;       // circle confirms, cross cancels
    uint8_t attack_refusal_flag;  // a refused attack also raises 0x800
    uint8_t credits_speed;        // divisor of the credits' scroll tick
    uint8_t songs;                // songs on the disc
    const tarn_path_rename *path_renames;
    uint8_t path_rename_count;
};

// A run of PAL addresses [start, end) that maps to target + (address - start).
struct tarn_addr_range {
    uint32_t start;
    uint32_t end;
    uint32_t target;
};

// Mode overlay kinds.
constexpr int TARN_OVL_ADVER = 0, TARN_OVL_ENDING = 1, TARN_OVL_SELECT = 2, TARN_OVL_SELECT2P = 3, TARN_OVL_VIEW = 4;

// Which range table of an edition: the executable, a mode overlay, or (Japanese edition) the
// overlay of a stage index or a slot index in the high memory areas.
constexpr int TARN_MAP_EXE = 0;
constexpr int TARN_MAP_OVERLAY = 1;  // + kind 0..4
constexpr int TARN_MAP_STAGE = 6;    // + stage index 0..11
constexpr int TARN_MAP_SLOT = 18;    // + slot index 0..13
constexpr int TARN_MAP_TABLES = 32;

tarn_region tarn_region_get(void);
void tarn_region_set(tarn_region index);
const tarn_edition *tarn_edition_get(void);
int tarn_region_is_ntsc(void);
const char *tarn_region_name(tarn_region index);
const char *tarn_region_exe_name(tarn_region index);
tarn_region tarn_region_from_system_cnf(const char *text, size_t length);
tarn_region tarn_region_by_name(const char *text);
int tarn_region_has_lang(int language);
int tarn_region_hz(void);
double tarn_region_vblank_hz(void);
double tarn_region_vblank_hz_of(tarn_region index);

// Detection through a probe that answers 1 when the disc holds a file of that name (the asset
// lookup's file query). With no probe the edition becomes PAL and the detected flag 0.
typedef int (*tarn_region_probe)(void *user, const char *name);
tarn_region tarn_region_detect_with(tarn_region_probe probe, void *user);
int tarn_region_detected(void);

void tarn_region_set_stage(int stage);
int tarn_region_stage(void);
void tarn_region_set_slot(int slot);
int tarn_region_slot(void);

uint32_t tarn_ra(uint32_t address);
uint32_t tarn_ra_ovl(int kind, uint32_t address);
uint32_t tarn_ra_pal(uint32_t address);
uint32_t tarn_region_mode_overlay_base(void);

// Replaces one range table of an edition (1 NTSC-U or 2 JA). The ranges are not copied and must
// outlive their use; they must be sorted by start, non-empty and non-overlapping, else nothing
// changes and 0 is answered. The table's inverse is rebuilt on its next use. Call it before other
// threads map addresses (start-up, tests).
int tarn_region_set_table(tarn_region edition, int table, const tarn_addr_range *ranges, size_t count);
// The range table in force (null with count 0 when empty).
const tarn_addr_range *tarn_region_table(tarn_region edition, int table, size_t *count);
// Adds rows from a text file of lines "<table> <PAL start> <PAL end> <target>" ("#" comments; the
// table named as ntsc_exe, ja_view, ja_stage3, ja_slot13 and so on; numbers in C notation) to the
// built-in rows. A table whose rows would overlap keeps its rows and is logged. 1 when the file was
// read, 0 when it cannot be. The engine scripts' "data/edition_maps.txt" is read this way the first
// time an edition other than PAL is set.
int tarn_region_load_maps(const char *path);
