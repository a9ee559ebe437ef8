// The content tree for whole rounds.
#include "writers/battle_content.h"

#include <vector>

#include "writers/clip_mem.h"

namespace tw {

// Both chart headings must be present in each stage file, [chart] first: substr(b) throws if
// [alt_chart] is not found.
synth_content_tree battle_content(int stages, int dancers, const chart_shape &chart) {
    synth_content_tree tree = synth_content(stages, dancers);
    for (auto &[path, text] : tree.files) {
        // The list file stages.bdat also begins with "stages/s", so the prefix test alone would
        // let it through.
        if (path.rfind("stages/s", 0) == 0 && path != "stages/stages.bdat") {
            size_t a = text.find("[chart]"), b = text.find("[alt_chart]");
            text = text.substr(0, a) + chart_text(chart) + "\n" + text.substr(b);
        } else if (path == "rules.bdat") {
            uint8_t masks[10];
            slot_masks(masks);
            std::string line = "slot_mask =";
            for (uint8_t m : masks) line += " " + std::to_string(m);
            // Only the text up to the line's end is replaced; its newline stays, so the following
            // key keeps its own line.
            size_t a = text.find("slot_mask ="), b = text.find('\n', a);
            text = text.substr(0, a) + line + text.substr(b);
        } else if (path.rfind("dancers/s", 0) == 0 && path != "dancers/dancers.bdat") {
            text += "\n" + step_text(steps_free(), "free_lists") + "\n" + step_text(steps_turn(), "turn_lists");
        }
    }
    return tree;
}

void battle_clips(tarn_anim *anim) {
    std::vector<clip_mem_spec> specs(84);
    // Lengths run 20, 24 .. 48 and then start over, so clips 0 and 8 both have 20 frames.
    for (size_t i = 0; i < specs.size(); i++) specs[i].frames = static_cast<uint16_t>(20 + 4 * (i % 8));
    clip_mem(anim, specs);
}

}  // namespace tw
