// The UI dump: one option page opened with fresh default settings, drawn once in the renderer's
// software frame without a window, and its record of drawn UI nodes printed as JSON with each
// node's ink box (where its drawing really changed pixels). Optionally the frame as a PNG and a
// timing of the page's drawing. Nothing reaches standard output before the page opens.
#include "devtools/ui_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/action_bar.h"
#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "frontend/option_page.h"
#include "ui/pad_icons.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "frontend/staging.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "format/asset_lang.h"
#include "game/mods.h"
#include "platform/frame_clock.h"
#include "script/content_dir.h"
#include "util/dirs.h"

namespace {

// The room for recorded nodes and for their ink boxes, at four values a node; both arrays must be
// sized from it.
enum { NODES = 1024 };

const char usage[] =
    "--ui-dump PAGE[:TAB] [--size WxH] [--touch] [--phone] [--cursor N] [--lang E|F|G|I|S] [--png FILE] [--bench N]\n";

struct dump_args {
    char page[32] = {}, tab[32] = {};
    int w = 512, h = 256;
    bool touch = false, phone = false;
    int cursor = -1;
    int lang = 0;
    const char *png = nullptr;
    int bench = 0;
};

// Takes a whole decimal number and nothing after it; *out is written on success only. The range
// test also catches strtol's overflow results and makes the cast to int fit.
bool whole(const char *s, int *out) {
    if (!s || !*s) return false;
    char *end = nullptr;
    const long v = strtol(s, &end, 10);
    if (*end || v < -1000000 || v > 1000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// Fills *a from the arguments and returns false for bad usage. An option that lacks its value
// fails its "more" test and ends in the last branch, as an unknown one does. The size limits are
// tested once at the end.
bool parse(int argc, char **argv, dump_args *a) {
    bool have_page = false;
    for (int i = 0; i < argc; i++) {
        const char *s = argv[i];
        const bool more = i + 1 < argc;
        if (s[0] != '-') {
            if (have_page) return false;
            const char *colon = strchr(s, ':');
            // "system:two" gives pn 6 and the tab "two". Names stop at 31 characters, so the
            // zero-filled 32-byte page array keeps its terminator although memcpy writes none.
            const size_t pn = colon ? static_cast<size_t>(colon - s) : strlen(s);
            if (pn < 1 || pn > 31 || (colon && strlen(colon + 1) > 31)) return false;
            memcpy(a->page, s, pn);
            if (colon) snprintf(a->tab, sizeof a->tab, "%s", colon + 1);
            have_page = true;
        } else if (strcmp(s, "--size") == 0 && more) {
            // tail catches text after the height: "640x480" converts two fields and passes, while
            // "640x480p" converts three and is refused.
            char tail = 0;
            if (sscanf(argv[++i], "%dx%d%c", &a->w, &a->h, &tail) != 2) return false;
        } else if (strcmp(s, "--touch") == 0) {
            a->touch = true;
        } else if (strcmp(s, "--phone") == 0) {
            a->phone = true;
        } else if (strcmp(s, "--cursor") == 0 && more) {
            if (!whole(argv[++i], &a->cursor)) return false;
        } else if (strcmp(s, "--lang") == 0 && more) {
            const char *l = argv[++i];
            // The place in the string is the language number: E 0, F 1, G 2, I 3, S 4. Other text
            // falls back to 0 without an error. l[0] is tested as well because strchr finds the
            // terminator when asked for a zero character.
            const char *at = strchr("EFGIS", l[0]);
            a->lang = l[0] && !l[1] && at ? static_cast<int>(at - "EFGIS") : 0;
        } else if (strcmp(s, "--png") == 0 && more) {
            a->png = argv[++i];
        } else if (strcmp(s, "--bench") == 0 && more) {
            if (!whole(argv[++i], &a->bench) || a->bench < 1) return false;
        } else if ((strcmp(s, "--disc") == 0 || strcmp(s, "--pack") == 0) && more) {
            // These two are accepted and passed over together with their value.
            i++;
        } else {
            return false;
        }
    }
    return have_page && a->w >= 64 && a->w <= 4096 && a->h >= 64 && a->h <= 4096;
}

// One whole frame of the page: the list look, or the plain drawing when it cannot draw.
void draw_page(tarn_option_page *page, tarn_gfx *gfx, const tarn_fe_art *art) {
    // The probe's passes and the PNG frame share this sequence. Frames that are to be compared
    // must come from the same calls, with tarn_ui_hide as the one thing changed between them.
    tarn_gfx_begin(gfx, 0x000000);
    tarn_fe_frame_end(gfx);
    tarn_option_page_draw_art(page, gfx, art, 0);
    tarn_option_page_draw(page, gfx);
    tarn_fe_frame_end(gfx);
    tarn_gfx_end(gfx);
}

}  // namespace

void diff_box(const uint32_t *before, const uint32_t *after, int width, int height, const tarn_ui_node *node,
              int threshold, int16_t ink[4]) {
    // The empty box, with its start above its end, stands until a changed pixel is found.
    ink[0] = ink[1] = 1;
    ink[2] = ink[3] = 0;
    if (!before || !after || !node) return;
    // The search area is the node's box grown by two pixels and clipped to the frame, so a node
    // that lies partly outside reads no pixel beyond the buffers.
    const int x0 = std::max(node->x0 - 2, 0), y0 = std::max(node->y0 - 2, 0);
    const int x1 = std::min(node->x1 + 2, width), y1 = std::min(node->y1 + 2, height);
    // Starts inside out, so that the first changed pixel sets all four edges through min and max.
    int bx0 = x1, by0 = y1, bx1 = x0, by1 = y0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint32_t a = before[y * width + x], b = after[y * width + x];
            bool differs = false;
            // Compares the bytes at shifts 0, 8 and 16 and ignores the top one. Between 0x102030
            // and 0x103030 the middle byte moves by 16: a change at threshold 1, none at 32.
            for (int sh = 0; sh <= 16 && !differs; sh += 8)
                differs = std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)) >= threshold;
            if (!differs) continue;
            // The far edges are exclusive, hence the + 1: a single changed pixel at x 7 gives 7 to
            // 8.
            bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x + 1), by1 = std::max(by1, y + 1);
        }
    if (bx1 <= bx0) return;
    ink[0] = static_cast<int16_t>(bx0), ink[1] = static_cast<int16_t>(by0);
    ink[2] = static_cast<int16_t>(bx1), ink[3] = static_cast<int16_t>(by1);
}

// Draws an open page while recording its UI nodes, links them and, with ink (4 values a node),
// measures where each really changed pixels; the node count, the root in *root.
static int tarn_ui_probe_page(tarn_option_page *page, tarn_gfx *gfx, const tarn_fe_art *art, tarn_ui_node *nodes,
                       int capacity, int16_t *ink, int *root) {
    if (root) *root = -1;
    if (!page || !gfx || !nodes || capacity < 2) return 0;
    // The hide mask is global. It is cleared so that the first pass draws everything, and put back
    // at the end for later drawing.
    const uint32_t hide = tarn_ui_hide;
    tarn_ui_hide = 0;
    int count = 0;
    tarn_hit_begin();
    tarn_ui_record(nodes, capacity, &count);
    draw_page(page, gfx, art);
    // Recording stops after the first pass, before the hidden passes draw the same page again.
    tarn_ui_record(nullptr, 0, nullptr);
    // The nodes recorded by drawing lie below items; those that tarn_ui_link appends from there on
    // are the groups.
    const int items = count;
    const int r = tarn_ui_link(nodes, &count, capacity);
    if (root) *root = r;
    if (ink) {
        const int W = tarn_gfx_pixel_width(gfx), H = tarn_gfx_pixel_height(gfx);
        const size_t px = static_cast<size_t>(W) * static_cast<size_t>(H);
        // The frame is copied because the next draw_page draws over it. The third pass is the last
        // one and can be read in place.
        std::vector<uint32_t> pass1(tarn_gfx_pixels(gfx), tarn_gfx_pixels(gfx) + px);
        tarn_ui_hide = 5;  // texts and icons recorded but not drawn
        draw_page(page, gfx, art);
        std::vector<uint32_t> pass2(tarn_gfx_pixels(gfx), tarn_gfx_pixels(gfx) + px);
        tarn_ui_hide = 7;  // plates hidden too
        draw_page(page, gfx, art);
        const uint32_t *pass3 = tarn_gfx_pixels(gfx);
        for (int i = 0; i < count; i++) {
            int16_t *box = ink + 4 * i;
            box[0] = box[1] = box[2] = box[3] = 0;
            // Groups draw nothing themselves and get their box in the second loop.
            if (i >= items) continue;
            const tarn_ui_node &n = nodes[i];
            // The first two passes differ by texts and icons, the last two by plates, so each kind
            // is measured against the pass in which it went missing. Texts and icons need a byte
            // to move by 32, plates by 1.
            if (n.kind == TARN_UI_TEXT || n.kind == TARN_UI_ICON)
                diff_box(pass1.data(), pass2.data(), W, H, &n, 32, box);
            else if (n.kind == TARN_UI_PLATE)
                diff_box(pass2.data(), pass3, W, H, &n, 1, box);
            // diff_box marks "no ink" with 1, 1, 0, 0; here it is turned into four zeros, the form
            // the group loop and the other kinds use.
            if (box[2] <= box[0]) box[0] = box[1] = box[2] = box[3] = 0;
        }
        // Groups, last first: the union of their children's ink boxes.
        for (int g = count - 1; g >= items; g--) {
            int16_t *box = ink + 4 * g;
            bool any = false;
            for (int c = nodes[g].first; c >= 0 && c < count; c = nodes[c].next) {
                const int16_t *cb = ink + 4 * c;
                if (cb[2] <= cb[0]) continue;
                // The first child with ink is copied, not merged: merging with the zero box would
                // pin the left and top edges to 0.
                if (!any) {
                    memcpy(box, cb, 4 * sizeof(int16_t));
                    any = true;
                } else {
                    box[0] = std::min(box[0], cb[0]), box[1] = std::min(box[1], cb[1]);
                    box[2] = std::max(box[2], cb[2]), box[3] = std::max(box[3], cb[3]);
                }
            }
        }
    }
    tarn_ui_hide = hide;
    return count;
}

// Sets up content, language, settings and input icons, in that order, then opens the page, probes
// it and prints the JSON. A failure to open the page or to write the PNG still runs through the
// cleanup at the end.
int tarn_ui_dump_main(tarn_assets *assets, int argc, char **argv, tarn_png_writer png_writer) {
    dump_args a;
    if (!parse(argc, argv, &a)) {
        fputs(usage, stderr);
        return 2;
    }
    if (!assets || !tarn_content_ensure_default(assets)) {
        fputs("ui-dump: no game data\n", stderr);
        return 1;
    }
    // The language is chosen before the translations are reloaded, and both come before the page
    // opens, since its tab names are translated below.
    tarn_lang_choose(a.lang);
    tarn_tr_reload(tarn_content_engine_scripts());

    tarn_settings *settings = tarn_settings_create();
    // A phone counts as a touch device, so the touch setting and the icons below follow it without
    // --touch.
    if (a.phone) {
        tarn_settings_set_device(settings, 1, 0);
        a.touch = true;
    }
    tarn_settings_set_has_touch(settings, a.touch ? 1 : 0);
    tarn_padicons_set_hand(!a.touch, nullptr, a.touch ? 1 : 0);
    const tarn_icon_scheme scheme = tarn_padicons_resolve_now(settings);
    tarn_padicons_set_scheme(&scheme);
    tarn_page_values_set_settings(settings);
    tarn_mods mods;
    tarn_mods_default(&mods);

    tarn_gfx *gfx = tarn_gfx_create(a.w, a.h);
    if (gfx) {
        tarn_gfx_set_dither(gfx, 0);
    }
    tarn_fe_art art{};
    tarn_fe_art_load(&art, assets, gfx);
    auto page = std::make_unique<tarn_option_page>();
    int status = 0;
    if (!gfx || !tarn_option_page_open(page.get(), a.page, &mods, nullptr)) {
        fprintf(stderr, "ui-dump: page \"%s\" does not open\n", a.page);
        status = 1;
    } else {
        // A tab can be given by its own name or by its translation in the chosen language. A name
        // that matches no tab leaves the page on the tab it opened with.
        if (a.tab[0])
            for (int t = 0; t < page->tab_count; t++)
                if (strcmp(page->tab_names[t], a.tab) == 0 || strcmp(tarn_tr(page->tab_names[t]), a.tab) == 0)
                    tarn_option_page_tab(page.get(), t);
        // A cursor outside the page's rows is ignored, as is the default of -1.
        if (a.cursor >= 0 && a.cursor < page->count) page->cursor = a.cursor;
        std::vector<tarn_ui_node> nodes(NODES);
        std::vector<int16_t> ink(4 * NODES);
        int root = -1;
        const int n = tarn_ui_probe_page(page.get(), gfx, &art, nodes.data(), NODES, ink.data(), &root);
        tarn_ui_write_json(stdout, nodes.data(), n, root, a.w, a.h, ink.data());
        fflush(stdout);
        if (a.png && png_writer) {
            // The frame still holds the probe's last pass, without plates, texts and icons, so the
            // page is drawn again in full for the picture.
            draw_page(page.get(), gfx, &art);
            if (!png_writer(a.png, tarn_gfx_pixels(gfx), tarn_gfx_pixel_width(gfx), tarn_gfx_pixel_height(gfx))) {
                fprintf(stderr, "ui-dump: cannot write %s\n", a.png);
                status = 1;
            }
        }
        if (a.bench > 0) {
            // Keeps the fastest of five runs, which leaves out runs slowed by other work. The
            // clock covers the two page calls and not the frame's begin and end. A best run of
            // 5,000,000 ns at --bench 100 prints 50.00 us.
            uint64_t best = UINT64_MAX;
            for (int pass = 0; pass < 5; pass++) {
                uint64_t spent = 0;
                for (int k = 0; k < a.bench; k++) {
                    tarn_gfx_begin(gfx, 0);
                    const uint64_t t0 = tarn_platform_ticks_ns();
                    tarn_option_page_draw_art(page.get(), gfx, &art, 0);
                    tarn_option_page_draw(page.get(), gfx);
                    spent += tarn_platform_ticks_ns() - t0;
                    tarn_fe_frame_end(gfx);
                    tarn_gfx_end(gfx);
                }
                best = std::min(best, spent);
            }
            fprintf(stderr, "bench: %s%s%s drawn in %.2f us\n", a.page, a.tab[0] ? ":" : "", a.tab,
                    static_cast<double>(best) / 1000.0 / a.bench);
        }
        tarn_option_page_abandon(page.get());
    }
    tarn_staging_release(&page->staging);
    tarn_fe_art_free(&art, gfx);
    tarn_gfx_destroy(gfx);
    // The page values are let go of the settings before the settings are destroyed, so they keep
    // no dangling pointer.
    tarn_page_values_set_settings(nullptr);
    tarn_settings_destroy(settings);
    return status;
}
