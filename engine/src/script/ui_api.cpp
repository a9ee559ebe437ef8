// The row-style API's registration. Row styles are not built yet: this is their stand-in,
// registering every documented tarn.ui function under its name with one function that raises
// "the engine function <name> is not built yet". The row styles' own rows replace these.
#include "script/ui_api.h"

#include "script/api.h"

namespace {

// Every row stands in for a function that is not built yet.
constexpr auto *later = tarn_api_not_built;

constexpr tarn_api_reg rows[] = {
    {"ui", "look", later}, {"ui", "has", later}, {"ui", "sprite", later}, {"ui", "pieces", later},
    {"ui", "picture", later}, {"ui", "fill", later}, {"ui", "pill", later},
    {"ui", "section", later}, {"ui", "text", later}, {"ui", "width", later}, {"ui", "cell", later},
    {"ui", "fit", later}, {"ui", "tick", later}, {"ui", "icon", later}, {"ui", "tap_choice", later},
    {"ui", "tap_button", later}, {"ui", "tap_slider", later}, {"ui", "tap_row", later},
    {"ui", "clip", later}, {"ui", "tap_swipe", later}, {"ui", "role", later}, {"ui", "open", later},
    {"ui", "close", later}, {"ui", "leaf", later}, {"ui", "layout", later}, {"ui", "box", later},
};

}  // namespace

void tarn_ui_api_install(lua_State *L) {
    if (!L) return;
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
}
