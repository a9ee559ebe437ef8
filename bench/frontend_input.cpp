// The input turn of a front-end frame (loop_input without the presentation): the devices read
// into both players' buttons, the screen named, the front end ticked once and the flow's rules
// applied, on the title and on the menu. Prints the median cost of one turn and the allocations
// made over the timed turns (none is expected).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/front_end.h"
#include "frontend/slots.h"
#include "bench_alloc.h"
#include "bench_clock.h"
#include "game/fe.h"
#include "gfx/gfx.h"

namespace {

double turn_ms(tarn_app *a, int turns, uint64_t *allocations) {
    std::vector<double> times;
    times.reserve(16);
    uint64_t before = bench_allocations;
    for (int run = 0; run < 9; run++) {
        double t0 = bench_now();
        for (int i = 0; i < turns; i++) {
            a->turn++;
            // The title's idle timer is held back, as under a question: an idle title would start
            // the attract demo (a battle and its round load) and the turns would no longer be the
            // title's.
            a->fe.mode_ticks = 0;
            loop_input(a, 1);
        }
        times.push_back((bench_now() - t0) * 1000.0 / turns);
    }
    *allocations = bench_allocations - before;
    return bench_median(times);
}

}  // namespace

int main() {
    // The per-user directories lie in a folder of the run's own.
    char home[] = "/tmp/bench_frontend.XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    tarn_app *a = tarn_app_get();
    a->slots = tarn_slots_create();
    a->settings = tarn_slots_settings(a->slots);
    tarn_slots_select(a->slots, 0);
    a->current_slot = tarn_slots_current(a->slots);
    a->gfx = tarn_gfx_create(512, 256);
    // The platform stays closed: the turn reads no device, and the frame counts as not drawn, so
    // nothing is presented.
    a->frame_held = 1;
    a->front_end_on = 1;
    tarn_fe_init(&a->fe, nullptr, 1);
    tarn_flow_init(&a->flow);
    uint64_t title_allocs = 0, menu_allocs = 0;
    for (int i = 0; i < 50; i++) loop_input(a, 1);
    double title = turn_ms(a, 2000, &title_allocs);
    int title_kept = a->front_end_on && a->fe.mode == 0;
    tarn_fe_open_menu(&a->fe);
    for (int i = 0; i < 50; i++) loop_input(a, 1);
    double menu = turn_ms(a, 2000, &menu_allocs);
    printf("loop_input_title: %.4f ms\n", title);
    printf("loop_input_menu: %.4f ms\n", menu);
    printf("loop_input_allocations: %llu\n", (unsigned long long)(title_allocs + menu_allocs));
    // Both measurements must have stayed on their screens.
    if (!title_kept || !a->front_end_on || a->fe.mode != 1) {
        fprintf(stderr, "frontend_input: the front end left its screen (mode %d)\n", a->fe.mode);
        return 1;
    }
    tarn_gfx_destroy(a->gfx);
    tarn_slots_destroy(a->slots);
    std::string rm = std::string("rm -rf ") + home;
    return system(rm.c_str()) == 0 ? 0 : 1;
}
