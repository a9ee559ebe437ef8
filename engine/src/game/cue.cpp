/*
 * Keeps the sink with its user pointer and calls it before play returns.
 */
#include "game/cue.h"

namespace {
tarn_cue_sink g_sink = nullptr;
void *g_user = nullptr;
}  // namespace

void tarn_cue_set_sink(tarn_cue_sink sink, void *user) {
    g_sink = sink;
    g_user = user;
}

void tarn_cue_play(const tarn_cue *cue) {
    if (cue && g_sink) g_sink(cue, g_user);
}
