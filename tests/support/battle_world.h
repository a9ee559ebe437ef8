// A battle's world for the round tests: the synthetic content tree made ready for whole rounds
// (tw::battle_content), loaded through the content loader; two clip sets in memory; and a cue
// sink that records every cue with its tick. The content, edition and cue sink are put back as
// they were when the world goes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "game/cues.h"
#include "game/edition.h"
#include "script/content_fixture.h"
#include "writers/battle_content.h"

struct battle_world {
    content_dirs dirs{3, 3};
    tarn_anim sets[2] = {};
    const tarn_battle *watched = nullptr;
    std::vector<std::string> cues;

    explicit battle_world(tarn_region region, const tw::chart_shape &chart = tw::chart_worked()) {
        tarn_region_set(region);
        dirs.tree = tw::battle_content(3, 3, chart);
        loaded = dirs.load() == 1;
        // The content's edition file names the PAL edition: the test's own edition wins.
        tarn_region_set(region);
        tw::battle_clips(&sets[0]);
        tw::battle_clips(&sets[1]);
        tarn_cue_set_sink(record, this);
    }
    ~battle_world() {
        tarn_cue_set_sink(nullptr, nullptr);
        tarn_anim_free(&sets[0]);
        tarn_anim_free(&sets[1]);
    }
    battle_world(const battle_world &) = delete;
    battle_world &operator=(const battle_world &) = delete;

    bool loaded = false;

    static void record(void *user, const tarn_cue *cue) {
        auto *w = static_cast<battle_world *>(user);
        char b[64];
        snprintf(b, sizeof b, "%d cue %d 0x%x", w->watched ? static_cast<int>(w->watched->beat.tick) : -1, cue->slot,
                 cue->sound);
        w->cues.push_back(b);
    }
};
