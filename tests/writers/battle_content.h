// The synthetic content tree made ready for whole rounds: every stage plays one of the battle
// rules' charts, every dancer enters the rules' free and turn step lists, and the rules' slot
// masks are the step lists' own (cross, circle and square open slots 0, 1 and 2).
#pragma once
#include "model/anim.h"
#include "writers/battle_rules.h"
#include "writers/synth_content.h"

namespace tw {

synth_content_tree battle_content(int stages, int dancers, const chart_shape &chart);
// A dancer's clip set for whole rounds: 84 clips, clip i of 20 + 4 x (i mod 8) frames, so that the
// ready pose, the intro, the dance and the poses all differ in length (free it with tarn_anim_free).
void battle_clips(tarn_anim *anim);

}  // namespace tw
