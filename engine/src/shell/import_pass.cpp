// The import screen and the offers that start a background import.
#include "shell/import_pass.h"

#include "shell/app.h"
#include "shell/end_frame.h"
#include "shell/front_end.h"
#include "import/import.h"
#include "ui/translate.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/pages.h"
#include "util/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the import's share of a turn. Each pass first makes the one offer and takes a picked file,
// then reads the importer's status, so an import started in this turn already shows in it. Idle
// and failed states give the frame back to the caller; other states keep a progress notice alive
// and, once done, lead to a restart. The small state here holds what must happen once a run and
// the hooks the tests replace.
struct pass_state {
    uint8_t fail_told;  // TARN_IMPORT_FAIL shown
    uint8_t offered;    // the bundled pack or the picker offered
    uint64_t done_us;   // when the finished state was first seen, 0 not yet
    uint64_t (*now)(void);
    void (*restart)(void);
};

pass_state g;

// Only the wait before the restart reads this clock; notice deadlines stay on the platform's clock
// even when a test sets its own.
uint64_t now_us() { return g.now ? g.now() : tarn_platform_micros(); }

// The notice's deadline, on the clock the notice box reads.
uint64_t notice_deadline() { return tarn_platform_micros() + 7000000; }

// The notice's four lines as texts (not text ids), shown for 7 seconds.
void notice_lines(tarn_app *a, const char *l1, const char *l2, const char *l3, const char *l4) {
    const char *in[4] = {l1, l2, l3, l4};
    for (int i = 0; i < 4; i++) snprintf(a->notice[i], sizeof a->notice[i], "%.71s", in[i] ? in[i] : "");
    a->notice_deadline_us = notice_deadline();
}

// The pack beside the program, or else the platform's picker, once a run.
void offer(tarn_app *a) {
    // The offer is marked as made only once all of these hold, so turns before the front end is up
    // do not use it up.
    if (g.offered || !a->front_end_on || !tarn_platform_mobile() || tarn_region_detected()) return;
    g.offered = 1;
    char bundled[1100], target[1200], work[1200];
    int64_t size = 0;
    // A missing pack and missing paths both fall through to the picker.
    if (tarn_bundled_pack_find(bundled, sizeof bundled, &size) && import_pass_paths(target, work, sizeof target)) {
        tarn_log_at(TARN_LOG_INFO, "import: the bundled pack into %s\n", target);
        tarn_import_start("bundled:", -1, "game.tarnpak", target, work);
        return;
    }
    notice_set(a, "import.none", "import.pick", nullptr);
    tarn_platform_pick_game_data(&a->platform);
}

// A file the player picked: imported from its descriptor.
void take_picked(tarn_app *a) {
    int fd = -1;
    char name[256] = "";
    if (!tarn_platform_take_picked(&a->platform, &fd, name, sizeof name)) return;
    // A pick can be reported without a usable descriptor; the player is then told how to go on.
    if (fd < 0) {
        notice_set(a, "import.none", "import.how", nullptr);
        return;
    }
    char target[1200], work[1200], source[32];
    snprintf(source, sizeof source, "fd:%d", fd);
    if (import_pass_paths(target, work, sizeof target)) {
        tarn_log_at(TARN_LOG_INFO, "import: %s into %s\n", source, target);
        if (tarn_import_start(source, fd, name, target, work)) return;
    }
    // Reached when there are no paths or the import did not start: the descriptor is still ours to
    // close.
    tarn_import_close_fd(fd);
}

}  // namespace

void tarn_import_progress(int state, int done, int total, char *out, size_t size) {
    // A count needs a total above 0: packing with a total of 0 falls through to the checking text.
    if (state == TARN_IMPORT_PACKING && total > 0)
        snprintf(out, size, "%s %d / %d", tarn_tr_text("import.packing"), done, total);
    else if (state == TARN_IMPORT_COPYING && total > 0)
        snprintf(out, size, "%s %d / %d MB", tarn_tr_text("import.copying"), done, total);
    else
        snprintf(out, size, "%s",
                 tarn_tr_text(state == TARN_IMPORT_DONE         ? "import.done"
                           : state == TARN_IMPORT_EXTRACTING ? "import.reading"
                                                             : "import.checking"));
}

int import_pass(tarn_app *a) {
    if (!g.fail_told && a->front_end_on) {
        g.fail_told = 1;
        const char *forced = getenv("TARN_IMPORT_FAIL");
        if (forced && *forced) import_failed(a, forced);
    }
    offer(a);
    take_picked(a);
    int done = 0, total = 0;
    const char *key = nullptr;
    const int state = tarn_import_status(&done, &total, &key);
    if (state == TARN_IMPORT_IDLE) return 0;
    if (state == TARN_IMPORT_FAILED) {
        tarn_log_at(TARN_LOG_ERROR, "import: %s\n", key ? tarn_text(key) : "failed");
        import_failed(a, key);
        // The reset follows the last use of key, and returning 0 lets the caller draw its own
        // frame this turn.
        tarn_import_reset();
        return 0;
    }
    char progress[72];
    tarn_import_progress(state, done, total, progress, sizeof progress);
    // Unchanged progress only moves the deadline to 7 seconds from now, so the notice cannot run
    // out while turns keep coming.
    if (!a->notice_deadline_us || strcmp(a->notice[1], progress) != 0)
        notice_lines(a, tarn_tr_text("import.title"), progress, tarn_tr_text("import.wait"),
                     tarn_tr_text("import.language"));
    else
        a->notice_deadline_us = notice_deadline();
    if (a->gfx) {
        tarn_gfx_begin(a->gfx, 0);
        end_frame(a->gfx);
    }
    if (state == TARN_IMPORT_DONE) {
        // The first turn that sees the end only notes the time. Seen at 10000000, the restart
        // comes on the first turn past 11500000.
        if (!g.done_us) {
            tarn_log_at(TARN_LOG_INFO, "import: done, starting again\n");
            g.done_us = now_us();
        } else if (now_us() - g.done_us > 1500000) {
            if (g.restart)
                g.restart();
            else
                tarn_platform_restart();
        }
    }
    return 1;
}

int import_pass_paths(char *target, char *work, size_t size) {
    char packs[1100], discs[1100];
    if (!tarn_platform_import_paths(packs, discs, sizeof packs)) return 0;
    // Nothing is put between the two parts, so the directory must end with its own separator.
    int n = snprintf(target, size, "%sgame.tarnpak", packs);
    int m = snprintf(work, size, "%s", discs);
    // snprintf returns the length it wanted: with a size of 1200, 1199 characters fit and 1200 are
    // refused as cut short. An empty work path is refused too.
    return n > 0 && (size_t)n < size && m > 0 && (size_t)m < size;
}

void import_pass_set_clock(uint64_t (*now)(void)) { g.now = now; }
void import_pass_set_restart(void (*restart)(void)) { g.restart = restart; }
// The clock and restart hooks stay set.
void import_pass_reset(void) {
    g.fail_told = g.offered = 0;
    g.done_us = 0;
}
