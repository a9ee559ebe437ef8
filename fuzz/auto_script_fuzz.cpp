// Feeds arbitrary text to the automation scripts as a script file: it is loaded and stepped for up
// to 64 frames with a view of the title screen, then stopped. The automation state keeps the
// scripts' default runaway budget, hundreds of millions of instructions a resume, which an
// input that loops would spend at every frame; inputs that can loop or build code to run (the
// words for loops, "goto", "load", "require", "dofile", and string repetition) are left out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "devtools/auto.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string file = fuzz_scratch() + "/script.lua";
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *word : {"while", "repeat", "for", "goto", "load", "require", "dofile", "rep", "until"})
        if (text.find(word) != std::string::npos) return 0;
    if (!fuzz_put(file, data, size)) return 0;
    if (!tarn_auto_start(file.c_str())) return 0;
    tarn_auto_view view{};
    view.screen = "title";
    view.menu_name = "main";
    view.screen_x1 = 320;
    view.screen_y1 = 240;
    tarn_auto_frame frame;
    for (uint32_t loop = 0; loop < 64 && tarn_auto_active(); loop++) {
        view.loop = loop;
        view.menu_cursor = int32_t(loop % 4);
        tarn_auto_step(&view, &frame);
        if (frame.quit) break;
    }
    tarn_auto_button("cross");
    tarn_auto_stop();
    return 0;
}
