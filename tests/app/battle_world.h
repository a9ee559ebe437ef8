// A battle's world for the round tests: a synthetic content tree whose stages play the battle
// rules' worked chart and whose dancers enter the rules' step lists, loaded through the content
// loader; two clip sets in memory; and a cue sink that records every cue with its tick. The
// content, edition and cue sink are put back as they were when the world goes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "app/battle.h"
#include "game/cues.h"
#include "game/edition.h"
#include "script/content_fixture.h"
#include "writers/battle_rules.h"
#include "writers/clip_mem.h"

struct battle_world {
    content_dirs dirs{3, 3};
    tarn_anim sets[2] = {};
    const tarn_battle *watched = nullptr;
    std::vector<std::string> cues;

    explicit battle_world(tarn_region region, const tw::chart_shape &chart = tw::chart_worked()) {
        tarn_region_set(region);
        for (auto &[path, text] : dirs.tree.files) {
            if (path.rfind("stages/s", 0) == 0 && path != "stages/stages.bdat") {
                size_t a = text.find("[chart]"), b = text.find("[alt_chart]");
                text = text.substr(0, a) + tw::chart_text(chart) + "\n" + text.substr(b);
            } else if (path.rfind("dancers/s", 0) == 0 && path != "dancers/dancers.bdat") {
                text += "\n" + tw::step_text(tw::steps_free(), "free_lists") + "\n" +
                        tw::step_text(tw::steps_turn(), "turn_lists");
            }
        }
        loaded = dirs.load() == 1;
        // Clip i has 20 + 4 x (i mod 8) frames, so the ready pose, the intro, the dance and the
        // poses all differ in length.
        std::vector<tw::clip_mem_spec> specs(84);
        for (size_t i = 0; i < specs.size(); i++) specs[i].frames = static_cast<uint16_t>(20 + 4 * (i % 8));
        tw::clip_mem(&sets[0], specs);
        tw::clip_mem(&sets[1], specs);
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
