/*
 * Prepares an interpreter with the executable and one stage's overlay loaded, and gives the run
 * limits and table lookups that go with it. Table words are read from the machine's memory, so the
 * machine must be loaded first.
 */
#include "extract/stage_run.h"

#include "game/edition.h"

int64_t tarn_stage_machine(tarn_mips *m, const uint8_t *exe, size_t exe_length, const uint8_t *overlay,
                           size_t overlay_length, int stage) {
    tarn_mips_init(m, TARN_MIPS_CAPTURE);
    uint32_t length = 0;
    if (!tarn_ovl_load(m, exe, exe_length, overlay, overlay_length, tarn_ra(TARN_STAGE_OVERLAY), &length)) return -1;
    uint32_t tims = tarn_stage_word(m, TARN_STAGE_TIMS, stage);
    for (uint32_t j = 0; j < 16; j++) {
        // Descriptor 3, for example, is tagged with CLUT word 259 and page word 3.
        tarn_mips_w(m, tims + 48 * j + 20, 256 + j, 2);  // the CLUT word
        tarn_mips_w(m, tims + 48 * j + 22, j, 2);        // the texture-page word
    }
    return length;
}

tarn_ovl_cfg tarn_stage_cfg(uint32_t length) {
    tarn_ovl_cfg cfg{};
    cfg.lo = tarn_ra(TARN_STAGE_OVERLAY);
    cfg.hi = cfg.lo + length;
    cfg.budget = TARN_STAGE_BUDGET;
    return cfg;
}

uint32_t tarn_stage_word(const tarn_mips *m, uint32_t table, int stage) {
    return tarn_mips_r(m, tarn_ra(table + uint32_t(stage) * 4), 4);
}
