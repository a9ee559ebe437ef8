// The freeze overlay. Blocks of lines start at x 5, 9 units a line, from y 5 with 6 units between
// blocks; the help line sits 12 units above the frame's bottom.
#include "devtools/debug_layer.h"

#include "battle/battle.h"
#include "battle/hud.h"
#include "scene/scene.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "script/content.h"

#include <cstdio>

namespace {

constexpr uint32_t outline_rgb = 0x101010, title_rgb = 0xffff60, white = 0xffffff, help_rgb = 0xb0b0b0;

// One line: the outline at the eight neighbouring offsets, then the text in its colour.
void line(tarn_gfx *gfx, int x, int y, const char *text, uint32_t rgb) {
    // The outline goes first so that the text covers it where they overlap; one line costs nine
    // text draws.
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dy) tarn_hud_text(gfx, x + dx, y + dy, text, outline_rgb);
    tarn_hud_text(gfx, x, y, text, rgb);
}

// Any other value gives "?", so the result can go straight into a %s.
const char *phase_name(int phase) {
    switch (phase) {
    case TARN_PHASE_PLAY: return "PLAY";
    case TARN_PHASE_SONG_END: return "SONG END";
    case TARN_PHASE_RESULT: return "RESULT";
    case TARN_PHASE_DONE: return "DONE";
    default: return "?";
    }
}

// The range is checked before the table is indexed; a missing roster or an empty code also gives
// "?".
const char *dancer_code(int id) {
    const tarn_roster *r = tarn_roster_codes_store();
    return id >= 0 && id < 64 && r && r->codes[id][0] ? r->codes[id] : "?";
}

}  // namespace

int tarn_debug_layer_draw(tarn_gfx *gfx, const tarn_battle *b, const tarn_scene *scene, int in_battle, int screen,
                          int frame) {
    const int x = 5, step = 9;
    char text[160];
    // Drawn before the branch below because both the front end and a battle show it.
    line(gfx, x, tarn_gfx_height(gfx) - 12, "F9 resume   N one frame (hold: on)   H hide   console: state, dancers",
         help_rgb);
    int y = 5;
    // Returning here lets the rest use the battle without further null checks. The answer is 5 + 9
    // = 14.
    if (!b || !in_battle) {
        snprintf(text, sizeof text, "DEBUG FREEZE   frame %d   front end, screen %d", frame, screen);
        line(gfx, x, y, text, title_rgb);
        return y + step;
    }
    const char *stage = tarn_stage_code(b->stage);
    snprintf(text, sizeof text, "DEBUG FREEZE   %s   frame %d", stage ? stage : "?", frame);
    line(gfx, x, y, text, title_rgb);
    y += step;
    snprintf(text, sizeof text, "tick %u   beat %d / %u   %s", b->beat.tick, (int)b->beat.beat, b->beat.span_beats,
             phase_name(b->phase));
    line(gfx, x, y, text, white);
    // The extra 6 opens the next block: the title is at 5, the tick line at 14 and the players at
    // 29 and 38.
    y += step + 6;
    for (int p = 0; p < 2; p++) {
        const tarn_rules_player &pl = b->ctx.players[p];
        // The star marks the human side, and the padded code keeps the columns aligned.
        snprintf(text, sizeof text, "P%d %-4s%s  score %d   level %d   combo %d", p + 1, dancer_code(b->ladder.dancers[p]),
                 p == b->human_side ? "*" : " ", (int)b->ctx.score[p], (int)pl.level, (int)pl.combo);
        line(gfx, x, y, text, white);
        y += step;
    }
    // Without a scene the block and its gap are both left out, so the answer is 47 instead of 62.
    if (scene) {
        const tarn_camera_params &c = scene->view.params;
        y += 6;
        snprintf(text, sizeof text, "camera   eye %.0f %.0f %.0f   target %.0f %.0f %.0f", c.eye[0], c.eye[1], c.eye[2],
                 c.target[0], c.target[1], c.target[2]);
        line(gfx, x, y, text, white);
        y += step;
    }
    return y;
}
